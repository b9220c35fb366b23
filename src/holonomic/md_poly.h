// Sparse polynomials over Q in n and m bound indices, and unreduced
// fractions of them: the arithmetic of multi-index creative telescoping.
//
// Variables are numbered 0 .. m: variable 0 is the outer index n, variable
// i the i-th bound index. A polynomial is an ordered map from exponent
// vectors (one unsigned exponent per variable) to non-zero rational
// coefficients, ordered lexicographically with n's exponent first; the zero
// polynomial is the empty map and does not know its variable count. A
// fraction is a numerator/denominator pair that is never reduced: equal
// values may look different, compare them with MdFrac::equals.
//
// Nothing here raises: a negative power of a zero fraction and the constant
// value of a non-constant polynomial are "nothing". A variable number past
// the variable count, or keys of different lengths, are programming errors.
//
// This is not the Gröbner code's GbPoly (poly/groebner/gbpoly.h) on purpose.
// The ansatz search forms many products of polynomials of tens to hundreds
// of terms in a few variables and finds its rows and columns by exponent
// vector: here the exponents live inline in the key (no allocation per term)
// and a product accumulates into the ordered map as its terms are formed,
// which makes it 1.5 to 2 times as fast as GbPoly::mul at these sizes, whose
// heap-held exponent vectors and sort of all term pairs serve the flat term
// lists the reducer packs. Nothing here has a failure to report (the
// search's degree ceilings keep exponents small), while GbPoly's products
// answer exponent overflow and budget refusals as values. Nothing converts
// between the two: the telescoping code never hands its polynomials to the
// Gröbner code, nor the other way round.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <absl/container/btree_map.h>
#include <absl/container/inlined_vector.h>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::telescoping2d {

// Exponent vectors live inline up to eight variables (no allocation per term).
using MdKey = absl::InlinedVector<uint32_t, 8>;

struct MdPoly {
  absl::btree_map<MdKey, Rational> terms;

  bool is_zero() const { return terms.empty(); }
  // The variable count read off the first key (0 for the zero polynomial).
  std::size_t vars() const { return terms.empty() ? 0 : terms.begin()->first.size(); }

  static MdPoly constant(const Rational& c, std::size_t v);
  static MdPoly var(std::size_t i, std::size_t v);
  static MdPoly add(const MdPoly& a, const MdPoly& b);
  static MdPoly mul(const MdPoly& a, const MdPoly& b);
  // The same product, the budget's refusal when its charge stops the run.
  static std::expected<MdPoly, budget::BudgetError> mul_or_stop(const MdPoly& a, const MdPoly& b);
  // Every coefficient times r (r non-zero).
  static MdPoly scale(const MdPoly& p, const Rational& r);
  static MdPoly neg(const MdPoly& p);
  static MdPoly pow(const MdPoly& p, uint32_t e);
  // The same power, the budget's refusal when a poll or a product's charge
  // stops the run.
  static std::expected<MdPoly, budget::BudgetError> pow_or_stop(const MdPoly& p, uint32_t e);
  // p with x_i replaced by q.
  static MdPoly substitute(const MdPoly& p, std::size_t i, const MdPoly& q);
  // The same substitution, the budget's refusal when a poll or a product's
  // charge stops the run.
  static std::expected<MdPoly, budget::BudgetError> substitute_or_stop(const MdPoly& p, std::size_t i,
                                                                      const MdPoly& q);
  // p with x_i replaced by x_i + a.
  static MdPoly shift(const MdPoly& p, std::size_t i, int64_t a);
  // p times the monomial with exponent vector `e` (same length as the keys).
  static MdPoly mul_monomial(const MdPoly& p, std::span<const uint32_t> e);
  // The value of a constant polynomial (0 for the zero polynomial).
  static std::optional<Rational> as_constant(const MdPoly& p);
  // The expression sum of coefficient * n^e0 * y_1^e1 * ...; `ys` are the
  // symbols of variables 1 .. m.
  static ExprId to_expr(const MdPoly& p, ExprPool& pool, ExprId n, std::span<const ExprId> ys);

  friend bool operator==(const MdPoly&, const MdPoly&) = default;
};

struct MdFrac {
  MdPoly num;
  MdPoly den;

  static MdFrac constant(const Rational& c, std::size_t v);
  static MdFrac one(std::size_t v);
  static MdFrac add(const MdFrac& a, const MdFrac& b);
  static std::expected<MdFrac, budget::BudgetError> add_or_stop(const MdFrac& a, const MdFrac& b);
  static MdFrac sub(const MdFrac& a, const MdFrac& b);
  // Numerators together, denominators together.
  static MdFrac mul(const MdFrac& a, const MdFrac& b);
  static std::expected<MdFrac, budget::BudgetError> mul_or_stop(const MdFrac& a, const MdFrac& b);
  static bool equals(const MdFrac& a, const MdFrac& b);
  // f^e; nothing for a negative power of a zero numerator.
  static std::optional<MdFrac> pow(const MdFrac& f, int32_t e);
  // The `_or_stop` forms: the same values, the budget's refusal when a
  // product's charge or a power's poll stops the run.
  static std::expected<std::optional<MdFrac>, budget::BudgetError> pow_or_stop(const MdFrac& f, int32_t e);
  // num, or num * den^-1 when den is not the constant 1.
  static ExprId to_expr(const MdFrac& f, ExprPool& pool, ExprId n, std::span<const ExprId> ys);
};

}  // namespace tessaryn::telescoping2d
