// Read-only walks over expressions: occurrence and size, the shape tests
// with which the certificate writers pick the form of a limit, integral or
// sum certificate, and the sample values of the antiderivative check.
//
// Conventions as in lean/render.h: the variable v (or the target t) is
// compared by id, a number is an Integer or Rational node, "fits" means a
// signed 64-bit value. Every walk keeps an explicit stack or a memo, so
// shared subexpressions are visited once and deep expressions do not
// exhaust the thread's stack.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::lean {

// --- general walkers -------------------------------------------------------------

// The number of nodes below `e` counted as a tree (shared subexpressions
// each time): Add, Mul and Func give the sum of (size + 1) over their
// arguments, Pow size(base) + size(exponent) + 2, every other kind 0. Sizes
// beyond 2^64 - 1 saturate. A budget stop of the walk is the error.
std::expected<uint64_t, budget::BudgetError> tree_size(ExprId e, const ExprPool& pool);

// An application of "ln", "exp" or "log" whose argument involves v: the
// argument when it is v itself, id 0 when it only involves v. The search
// steps into children at most 256 levels deep below the starting `depth`; a
// child beyond that ends it as found, with that child's id.
struct FoundNode {
  bool found = false;
  ExprId id = 0;
};
FoundNode find_exp_or_log_of(ExprId e, ExprId v, const ExprPool& pool, uint32_t depth = 0);

// --- shape tests of certificates -----------------------------------------------

// The answer of a shape test, or the budget's stop of its walk (a stop is
// never read as "not of the shape").
using CheckedShape = std::expected<bool, budget::BudgetError>;

// Some Pow with a negative Integer exponent has a base in which t occurs
// free (searched through Add/Mul and Func arguments and Pow base and exponent).
CheckedShape in_denominator(ExprId e, ExprId t, const ExprPool& pool);
// Built from numbers and t by Add, Mul and Pow only (`e` itself must not be
// t; another symbol, a Float or a Func fails).
CheckedShape is_polynomial_in(ExprId e, ExprId t, const ExprPool& pool);
// Some Pow has an exponent in which t occurs free (Add/Mul and Func search
// their arguments, Pow its base).
CheckedShape in_exponent(ExprId e, ExprId t, const ExprPool& pool);
// Numbers; the allowed symbol (when given, and not "∞"); Add, Mul and Pow of
// operands that differ from `excluded` and pass. Floats and every other
// node fail.
CheckedShape is_polynomial_avoiding(ExprId e, std::optional<ExprId> allowed, ExprId excluded, const ExprPool& pool);
// Every Pow with t free in its exponent has an Integer base greater than 1
// (and its exponent passes), and every other power's base and exponent
// pass; nodes other than Add, Mul and Pow pass.
CheckedShape integer_base_exponentials(ExprId e, ExprId t, const ExprPool& pool);
// Symbols and numbers (Float included), sums and products of such, and v^k
// with an Integer k < 0 that fits (each sets `has_reciprocal`, which a stop
// leaves as far as the walk came).
CheckedShape is_polynomial_in_reciprocal(ExprId e, ExprId v, const ExprPool& pool, bool& has_reciprocal);
// What the fundamental theorem of calculus certifies: numbers and symbols;
// sums of such that are not factors of a product; products; v^k with any
// Integer k; atan or log of v itself; sin, cos or exp of an argument with a
// HasDerivAt term (lean::affine_derivative_term).
CheckedShape is_basic_integrand(ExprId e, ExprId v, const ExprPool& pool);

bool is_integer_value(ExprId e, int64_t n, const ExprPool& pool);  // Integer n, or Rational n/1
bool is_reciprocal_of(ExprId e, ExprId v, const ExprPool& pool);   // v^-1
bool is_exp_of_negation(ExprId e, ExprId v, const ExprPool& pool);  // exp(Mul[v, -1]) in either order
bool is_sin_over(ExprId e, ExprId v, const ExprPool& pool);         // sin(v)·v^-1 in either order
bool is_one_times_reciprocal(ExprId e, ExprId v, const ExprPool& pool);  // Mul[1, v^-1] in either order

// n for v^n with an Integer n that fits, and whether 1 <= n <= 64.
struct SmallPower {
  bool small;
  int64_t n;
};
std::optional<SmallPower> small_power_of(ExprId e, ExprId v, const ExprPool& pool);
// For a Mul of v^-1 (exactly once) and Integers that fit: their product
// (from 1; nothing on overflow).
std::optional<int64_t> integer_multiple_of_reciprocal(ExprId e, ExprId v, const ExprPool& pool);
// n for exp of one Integer argument n that fits.
std::optional<int64_t> exp_of_integer(ExprId e, const ExprPool& pool);
// c for (1 + c·v^-1)^v: a Pow with exponent v whose base is a sum of
// exactly two terms, the Integer 1 and v^-1 (c = 1) or a product of v^-1
// with Integers.
std::optional<int64_t> one_plus_over_power(ExprId e, ExprId v, const ExprPool& pool);

// A bound of a sum, product or limit as a certificate states it: a symbol's
// name or a non-negative number.
using PointValue = std::variant<std::string, int64_t>;
// A Symbol other than "pi" and "∞": its name; an Integer from 0 to 2^63 - 1:
// that number; anything else: nothing.
std::optional<PointValue> limit_point(ExprId point, const ExprPool& pool);
// As limit_point, but nothing for v itself and for the infinity symbol.
std::optional<PointValue> finite_limit_point(ExprId point, ExprId v, const ExprPool& pool);

}  // namespace tessaryn::lean
