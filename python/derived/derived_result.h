// The Python class DerivedResult: a value together with the derivation that
// produced it, its verification metadata, and a versioned dict and JSON form.
//
// Results are made by the library's functions through wrap_derived_result;
// the class has no Python constructor. A result is immutable; the text of
// its derivation and the texts of its steps are computed on first use and
// kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kernel/pool.h"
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

struct DerivedResultValue : PoolHold {
  Derived result;
  std::optional<std::string> derivation_text;
  std::optional<std::vector<RenderedStep>> rendered_steps;

  DerivedResultValue(PyObject* pool_object, Derived r) noexcept : PoolHold(pool_object), result(std::move(r)) {}
};

using PyDerivedResult = Instance<DerivedResultValue>;
extern constinit ClassSpec kDerivedResultClass;

// A new DerivedResult of the pool object (which gains a reference).
PyObject* wrap_derived_result(PyObject* pool_object, Derived result);

// The pool object (borrowed) and value of a DerivedResult object; nothing
// for any other object.
struct DerivedResultRef {
  PyObject* pool;
  ExprId value;
};
std::optional<DerivedResultRef> derived_result_ref(PyObject* obj);

// The plain text of an expression inside a derivation, or "<expression too
// deep to render: depth <n>>" beyond depth 2048 (never an error).
std::string render_expr_guarded(const ExprPool& pool, ExprId id);

// The text of a side condition: "<e> ≠ 0", "<e> > 0" or "<e> ∈ <Domain>",
// the expression rendered as by render_expr_guarded.
std::string format_step_value(const ExprPool& pool, const AssumptionFact& fact);

}  // namespace tessaryn::lib
