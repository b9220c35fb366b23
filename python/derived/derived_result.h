// The folder python/derived holds `DerivedResult` with its certificate and certificate status,
// `to_lean`; the body of module functions that answer a core routine on one expression as a
// DerivedResult.
//
// The Python class DerivedResult: a value together with the derivation that
// produced it, its verification metadata, and a versioned dict and JSON form.
//
// Results are made by the library's functions through wrap_derived_result;
// the class has no Python constructor. A result is immutable; the text of
// its derivation and the texts of its steps are computed on first use and
// kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/pool.h"
#include "lean/claims.h"
#include "lib/expr_object.h"
#include "simplify/rule.h"

namespace tessaryn::lib {

// One step as texts: the rule, the expressions before and after, and the
// side conditions.
struct RenderedStep {
  std::string rule;
  std::string before;
  std::string after;
  std::vector<std::string> side_conditions;
};

// The check a producing engine ran on the result's claim before returning
// it: none (or none that concluded), the exact derivative identity, or
// agreement at numeric sample points.
enum class ClaimCheck : uint8_t { None = 0, DerivativeIdentity = 1, NumericSamples = 2 };

struct DerivedResultValue : PoolHold {
  Derived result;
  // What the result claims beyond its log (an antiderivative, an integral, a
  // limit, a sum, a product), which decides its certificate.
  lean::Claim claim;
  std::optional<std::string> derivation_text;
  std::optional<std::vector<RenderedStep>> rendered_steps;
  // The certificate and the reason when there is none, computed on first use.
  std::optional<lean::CertificateOutcome> certificate;
  // What `verification` reports for an antiderivative claim.
  ClaimCheck checked = ClaimCheck::None;

  DerivedResultValue(PyObject* pool_object, Derived r, lean::Claim c = {}, ClaimCheck k = ClaimCheck::None) noexcept
      : PoolHold(pool_object), result(std::move(r)), claim(std::move(c)), checked(k) {}
};

using PyDerivedResult = Instance<DerivedResultValue>;
extern constinit ClassSpec kDerivedResultClass;

// A new DerivedResult of the pool object (which gains a reference), with
// the claim the producing engine records.
// `checked` is the check the engine ran on an antiderivative claim.
PyObject* wrap_derived_result(PyObject* pool_object, Derived result, lean::Claim claim = {},
                              ClaimCheck checked = ClaimCheck::None);

// The Lean text `to_lean` gives for a DerivedResult object: its certificate,
// or for a result without a claim the file of its log even when the log has
// no steps; the empty text when there is none. Checks the value's depth and
// takes shared borrows of the result and its pool; nothing (with the Python
// error set) when one of them fails or a budget stop ends the writing
// (raised as BudgetExceededError). `obj` must be a DerivedResult.
std::optional<std::string> derived_result_lean_text(PyObject* obj);

// The pool object (borrowed) and value of a DerivedResult object; nothing
// for any other object.
struct DerivedResultRef {
  PyObject* pool;
  ExprId value;
};
std::optional<DerivedResultRef> derived_result_ref(PyObject* obj);

// The plain text of an expression inside a derivation, or "<expression too
// deep to render: depth <n>>" beyond depth 2048 (never an error).
std::string render_expr_text(const ExprPool& pool, ExprId id);

// The text of a side condition: "<e> ≠ 0", "<e> > 0" or "<e> ∈ <Domain>",
// the expression rendered as by render_expr_text.
std::string format_step_value(const ExprPool& pool, const AssumptionFact& fact);

}  // namespace tessaryn::lib
