// Sums and products with an infinite bound.
//
// An infinite bound is never substituted into a closed form: the sum or
// product is taken with a symbol in place of the infinite bound ("hi" for
// hi = ∞, "lo" for lo = −∞, an Integer symbol), and the limit of that
// finite closed form as the symbol tends to the infinite bound is asked of
// the limit engine. Before the limit, Gamma functions of the symbol whose
// arguments differ by integers are written over one of them,
// Γ(x + m) = Γ(x)·x(x + 1)···(x + m − 1), and the result is cancelled as
// one fraction: a balanced ratio such as Γ(hi)Γ(hi + 2)/Γ(hi + 1)² becomes
// the rational function (hi + 1)/hi, which the limit engine can take.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::sum {

// Where a bound lies: a finite expression, the ∞ symbol, or (−1)·∞.
enum class BoundKind : uint8_t { Finite, PlusInfinity, MinusInfinity };
BoundKind bound_kind(ExprId bound, const ExprPool& pool);

// The value of an Integer bound, of any size; nothing for every other bound.
std::optional<Integer> integer_bound(ExprId bound, const ExprPool& pool);

// The Integer symbol that stands for an infinite bound: `base` ("hi" or
// "lo"), or base_1, base_2, ... when a symbol of that name occurs in one of
// `avoid` (so the symbol never captures one of the caller's own).
ExprId infinite_bound_symbol(std::string_view base, std::span<const ExprId> avoid, ExprPool& pool);

// The limit of a closed form in `var` as `var` tends to +∞ (to_plus) or to
// −∞.
struct BoundLimit {
  enum class Kind : uint8_t {
    Value,          // a finite value, free of var and of ∞
    PlusInfinity,   // the closed form grows without bound
    MinusInfinity,  // the closed form decreases without bound
    Undecided,      // no value: `reason` says why
    Stopped,        // the budget stopped it: `stop` is the refusal
  };
  Kind kind = Kind::Undecided;
  ExprId value = 0;
  std::string reason;
  std::optional<budget::BudgetError> stop;  // Stopped
};
BoundLimit limit_at_infinite_bound(ExprId closed_form, ExprId var, bool to_plus, ExprPool& pool);

}  // namespace tessaryn::sum
