// The failure of numeric evaluation, shared by every evaluator and by the
// complex double-precision kernels of the primitives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <optional>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"

namespace tessaryn {

enum class EvalErrorKind : uint8_t {
  UnboundSymbol = 0,        // the symbol's id
  FloatInExactMode = 1,
  NonIntegerExponent = 2,
  ZeroToNegativePower = 3,
  UnknownFunction = 4,      // the name
  Unsupported = 5,          // a diagnostic word
  PredicateArity = 6,       // predicate kind, expected and actual count
  NotAPredicate = 7,
  NonFinite = 8,
  IntervalFailed = 9,
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum (Unsupported's is
// the one of a word outside those EvalError::code names).
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::EvalErrorKind> {
  static constexpr std::string_view codes[] = {"E-EVAL-001", "E-EVAL-002", "E-EVAL-003", "E-EVAL-004",
                                               "E-EVAL-005", "E-EVAL-006", "E-EVAL-007", "E-EVAL-008",
                                               "E-EVAL-009", "E-EVAL-010"};
};

namespace tessaryn {

struct EvalError {
  EvalErrorKind kind = EvalErrorKind::NonFinite;
  ExprId symbol = 0;        // UnboundSymbol
  std::string text;         // UnknownFunction: the name; Unsupported: the word
  uint8_t predicate_kind = 0;
  uint32_t expected = 0;
  uint32_t actual = 0;
  // The budget's refusal when the evaluation stopped on it (Unsupported,
  // word "budget"); callers with an error channel answer it as their stop.
  std::optional<budget::BudgetError> stop;

  static EvalError unsupported(std::string word) {
    EvalError e;
    e.kind = EvalErrorKind::Unsupported;
    e.text = std::move(word);
    return e;
  }
  static EvalError stopped(budget::BudgetError refusal) {
    EvalError e = unsupported("budget");
    e.stop = std::move(refusal);
    return e;
  }
  static EvalError of(EvalErrorKind k) {
    EvalError e;
    e.kind = k;
    return e;
  }

  // "E-EVAL-001" .. "E-EVAL-010" by kind, from the family's table;
  // Unsupported is "E-EVAL-011" for "branch_cut", "E-EVAL-012" for
  // "unrepresentable_exponent" and "exact_pow_overflow", the table's
  // "E-EVAL-006" for any other word. Callers make and read those words as
  // Unsupported, so the word, not the kind, names their code.
  std::string_view code() const noexcept {
    if (kind == EvalErrorKind::Unsupported) {
      if (text == "exact_pow_overflow" || text == "unrepresentable_exponent") return "E-EVAL-012";
      if (text == "branch_cut") return "E-EVAL-011";
    }
    return error_catalog::code_of(kind);
  }
};

}  // namespace tessaryn
