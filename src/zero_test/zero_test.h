// The folder src/zero_test holds the zero test every subsystem asks (Zero, NonZero or Undecided:
// exact numbers, structure, ball probes, an expanding and cancelling cascade) and the record of an
// undecided expression that errors carry (`ZeroTestDetail`).
//
// The zero test: is an expression the zero function?
//
// The answer is three-valued and never a guess. Zero is proved only by exact
// symbolic reasoning (a simplification that yields exactly 0); NonZero only
// by exact structure (a product of non-zero factors, exp of something
// finite) or by a rigorous ball evaluation at a point that excludes 0;
// everything else is Undecided, and callers refuse rather than assume an
// answer. Every subsystem that must know whether a pivot, an entry, a
// determinant or a coefficient vanishes asks `check_zero`.
//
// `check_decide` runs four stages and answers at the first that decides:
//   0. numbers: an Integer, Rational or signed-zero Float 0 is Zero, any
//      other number NonZero (NaN and infinite floats included);
//   1. structure, while depth < 8: products, integer powers, exp and sqrt
//      are decided from their operands;
//   2. probes: three evaluations to 128-bit balls at fixed, deterministic
//      points (no symbol that can be infinite, no imaginary unit, at most
//      144 symbols and 250,000 distinct nodes); a ball that excludes 0
//      proves NonZero;
//   3. a cascade that can only prove Zero: the exact expansion of a
//      constant in square roots of rationals, the expanded simplification,
//      the folding of integer powers of square roots of rational constants, and
//      the cancellation of the expression as a rational function (at most
//      12 symbols and 4,000 nodes, and only when a bound on the expanded
//      size of its numerator and denominator is admitted).
//
// The test never fails on its input. The simplifications it runs poll the
// budget; when one stops on a refusal, `check_zero` and `check_decide`
// answer that refusal as their error value (it is also recorded in the
// thread's pending slot, for enclosing code without an error channel).
//
// The record of an undecided expression. A caller that cannot work around
// an Undecided verdict builds the record of the expression it gives up on
// (`undecided_detail`) and returns it inside its own error value; the error
// conversion at the Python boundary reads it from there to name the
// expression.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/id_hash.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::zero_test {

enum class ZeroVerdict : uint8_t { Zero = 0, NonZero = 1, Undecided = 2 };

// An undecided expression: its plain text, and whether it is a determinant
// (the inverse) or an entry or pivot (elimination, factorisations).
struct ZeroTestDetail {
  std::string text;
  bool is_determinant = false;
  friend bool operator==(const ZeroTestDetail&, const ZeroTestDetail&) = default;
};

// A verdict, or the budget refusal that stopped the test.
using CheckedVerdict = std::expected<ZeroVerdict, budget::BudgetError>;
// An expression, or the budget refusal that stopped its computation.
using CheckedExpr = std::expected<ExprId, budget::BudgetError>;

// The entry point: the default simplification of `expr`, then
// `check_decide`; a stop is the error value.
CheckedVerdict check_zero(ExprPool& pool, ExprId expr);
// The four stages on `expr` as given; `depth` counts the structural
// recursion (0 from outside). A refusal already pending on the thread is
// answered as the stop (after stage 0, which decides numbers at once).
CheckedVerdict check_decide(ExprPool& pool, ExprId expr, uint32_t depth);

// --- the stages' parts ------------------------------------------------------------

// Zero or NonZero for an Integer, Rational or Float node; nothing for any
// other node.
std::optional<ZeroVerdict> exact_verdict(const ExprPool& pool, ExprId expr);
// The node is exactly zero: Integer 0, Rational 0 or a signed-zero Float.
bool is_exact_zero(const ExprPool& pool, ExprId expr);
// The value of an Integer or Rational node.
std::optional<Rational> rational_value(const ExprPool& pool, ExprId expr);

// Whether `expr` may involve an infinity or a NaN: a symbol named
// "infinity", "inf", "oo", "zoo", "nan", "NaN" or the kernel's "∞", a
// non-finite Float, a node kind other than numbers, symbols, sums,
// products, powers and function applications, or a nesting deeper than 7
// levels from `depth`.
bool mentions_non_finite(const ExprPool& pool, ExprId expr, uint32_t depth);

// The distinct probe symbols of `expr` in ascending id order and the number
// of distinct nodes, or nothing when something in it cannot be probed.
struct ProbeSymbols {
  std::vector<ExprId> symbols;
  std::size_t nodes = 0;
};
using CheckedProbeSymbols = std::expected<std::optional<ProbeSymbols>, budget::BudgetError>;
CheckedProbeSymbols check_probe_symbols(const ExprPool& pool, ExprId expr);
// Stage 2 on its own: NonZero when one of the three probes excludes 0,
// nothing otherwise (also when the expression cannot be probed); a stop of
// the walk or of an evaluation is the error value.
using CheckedProbe = std::expected<std::optional<ZeroVerdict>, budget::BudgetError>;
CheckedProbe check_probe(const ExprPool& pool, ExprId expr);

// The radicand r of sqrt(r) or r^(1/2).
std::optional<ExprId> sqrt_radicand(const ExprPool& pool, ExprId expr);
// Integer powers of square roots of non-negative rational constants
// rewritten as rational powers: sqrt(3)^3 -> 3^(3/2), sqrt(3)^4 -> 3^2;
// sums, products and function arguments rebuilt, at most 9 levels deep.
// The walk polls the budget; a stop is the error value.
CheckedExpr check_fold_sqrt_powers(ExprPool& pool, ExprId expr, uint32_t depth);
// Whether cancelling `expr` as one rational function gives exactly 0
// (false when it has more than 12 symbols or 4,000 distinct nodes, when the
// size bound of the expansion is past the process's ceilings, or when it is
// no rational function of its atoms). A stop, including a refusal by the
// frame's byte limit of the expansion's size, is the error value (and is
// recorded in the pending slot).
std::expected<bool, budget::BudgetError> check_cancel_is_zero(ExprPool& pool, ExprId expr);

// Whether `expr`, a constant built from Integer and Rational nodes by sums,
// products, integer powers and square roots of non-negative rationals
// (sqrt(r), r^(p/2)), is exactly 0: its value is expanded as a sum of
// rational multiples of square roots of integers, and it is 0 exactly when
// the coefficients of each class of roots that differ by a rational factor
// cancel. False for any other expression and past the limits (256 terms,
// 16,384 term products, 4,096-bit radicands and coefficients, exponents up
// to 64, 48 levels; a negative power only of a single term). The walk polls
// the budget; a stop is the error value.
std::expected<bool, budget::BudgetError> check_radical_sum_is_zero(const ExprPool& pool, ExprId expr);

// The value of the default rules with expansion switched on (the
// expanded simplification), derivation dropped; a stop being the error
// value.
CheckedExpr check_expanded(ExprPool& pool, ExprId expr);

// --- the record of an undecided expression -------------------------------------------

// {plain text of expr, is_determinant}.
ZeroTestDetail undecided_detail(const ExprPool& pool, ExprId expr, bool is_determinant);

// The refusal text of an undecided record:
//   determinant: "cannot decide whether the determinant `<text>` is zero;
//     refusing to report an inverse that assumes it is not"
//   entry: "cannot decide whether the entry `<text>` is zero; refusing
//     rather than report a rank, a factorisation or a minimal polynomial
//     that silently assumes an answer"
std::string fmt_undecided(const ZeroTestDetail& detail);
// "E-MAT-004" for a determinant, "E-LINALG-010" for an entry.
std::string_view undecided_code(const ZeroTestDetail& detail) noexcept;

}  // namespace tessaryn::zero_test
