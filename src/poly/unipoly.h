// The folder src/poly holds polynomials: `UniPoly`, `MultiPoly`, `RationalFunction`, conversions
// from and to expressions, cancellation (the gcd-cancelled fraction `cancel_common_factor` that
// rational functions are reduced by), resultants, factorisation over ℤ and modulo p, their errors;
// logic formulas (`Formula`, `LogicError`: conversion from predicate expressions, the constant
// folding and negation normal forms, conversion back); dense ℚ[x] (the one module of the library:
// arithmetic, arithmetic modulo a polynomial, gcd, factorisation over ℚ) and ℚ(i)[x] arithmetic;
// ℚ(x) (`RatFn`, the one module of the library: canonical, metered and unreduced arithmetic,
// conversion from expressions by rules) with the subresultant gcds of ℤ[x] and ℤ[n][k] and their
// per-thread work meter (`FieldMeter`) beneath the metered arithmetic, partial fractions (also with
// parameters), residues, Puiseux expansions; complex numbers as pairs of MPFR floats (exp, log,
// products, powers).
//
// UniPoly: a dense univariate integer polynomial tied to the id of its
// variable, with size-admitted products and powers, division, gcd,
// factorisation over the integers, and the conversions from and to
// expressions of a pool.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "flint/poly.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/errors.h"

namespace tessaryn::poly {

using flint::FlintPoly;

struct UniPoly {
  FlintPoly poly;
  ExprId var = 0;

  static UniPoly zero(ExprId var) { return UniPoly{FlintPoly(), var}; }

  int64_t degree() const noexcept { return poly.degree(); }
  bool is_zero() const noexcept { return poly.is_zero(); }
  Integer leading_coeff() const { return poly.leading_coeff(); }

  // Both stop with "UniPoly arithmetic requires both operands to share the
  // same variable" when the variables differ.
  static UniPoly add(const UniPoly& a, const UniPoly& b);
  static UniPoly sub(const UniPoly& a, const UniPoly& b);
  // The product after admitting its degree (ExponentOverflow on refusal).
  static std::expected<UniPoly, ConversionError> mul_checked(const UniPoly& a, const UniPoly& b);
  static std::expected<UniPoly, ConversionError> pow_checked(const UniPoly& a, uint32_t e);
  // (Q, R) of the pseudo-division; nothing when the variables differ.
  static std::optional<std::pair<UniPoly, UniPoly>> pseudo_div_rem(const UniPoly& a, const UniPoly& b);
  // Nothing when the variables differ.
  static std::optional<UniPoly> gcd(const UniPoly& a, const UniPoly& b);
  static UniPoly lcm(const UniPoly& a, const UniPoly& b);
  static UniPoly squarefree_part(const UniPoly& a);

  // Expression to polynomial (integer coefficients).
  static std::expected<UniPoly, ConversionError> from_expr(ExprId expr, ExprId var, const ExprPool& pool);
  // The polynomial times the lcm of its coefficients' denominators.
  static std::expected<UniPoly, ConversionError> from_expr_rational(ExprId expr, ExprId var,
                                                                    const ExprPool& pool);
  // The expression of the polynomial, built through the pool's builders.
  static ExprId to_expr(const UniPoly& p, ExprPool& pool);

  // A converter sharing a caller-owned cache; nothing on any refusal.
  using Cache = std::unordered_map<ExprId, UniPoly>;
  static std::optional<UniPoly> from_expr_cached(ExprId expr, ExprId var, const ExprPool& pool, Cache& cache);
};

// The integer factorisation of a FlintPoly: the content carries the sign
// of the leading coefficient; the factors are primitive, irreducible, with
// positive leading coefficients, in factor order (flint::factor_less).
struct IntFactorization {
  Integer content;
  std::vector<std::pair<FlintPoly, uint32_t>> factors;
};

// The binomial path first, then FLINT; nothing for the zero polynomial.
// The input size is admitted before FLINT's (uninterruptible) factoriser
// runs: a refusal is recorded in the thread's pending slot and answers
// nothing as well (factor_raw_or_stop answers it as the refusal).
std::optional<IntFactorization> factor_raw(const FlintPoly& p);
// The same factorisation: nothing for the zero polynomial, the budget's
// refusal (also recorded in the slot) when the budget or the admission of
// the size stops it.
std::expected<std::optional<IntFactorization>, budget::BudgetError> factor_raw_or_stop(const FlintPoly& p);

struct UniPolyFactorization {
  Integer unit;
  std::vector<std::pair<UniPoly, uint32_t>> factors;

  // FactorError::ZeroPolynomial for 0; Stopped with the budget's refusal
  // when the input size was refused or the budget stopped FLINT;
  // FlintFailure when FLINT failed otherwise.
  static std::expected<UniPolyFactorization, FactorError> factor(const UniPoly& a);
  // unit * prod factor^mult as a polynomial in `var`.
  static UniPoly expand(const Integer& unit, const std::vector<std::pair<UniPoly, uint32_t>>& factors,
                        ExprId var);
  // Whether the expansion equals `input` coefficient for coefficient.
  static bool verify(const Integer& unit, const std::vector<std::pair<UniPoly, uint32_t>>& factors,
                     const UniPoly& input);
};

// The set of node ids met once, then the memo key of a second meeting;
// the first 16 ids live in a small array.
class SeenSet {
 public:
  // True when `id` was not in the set (it is added).
  bool insert(ExprId id);

 private:
  ExprId small_[16];
  uint32_t n_small_ = 0;
  std::unordered_map<ExprId, bool> large_;
};

}  // namespace tessaryn::poly

namespace tessaryn::elliptic_output {

// The monomials c_i·x^i of an integer coefficient list (constant first),
// zero coefficients skipped: the Integer c_0, then x, Mul[-1, x^i] or
// Mul[c_i, x^i] (x^1 is x). UniPoly::to_expr adds them up.
std::vector<ExprId> monomial_terms(const std::vector<Integer>& coefficients, ExprId x, ExprPool& pool);

}  // namespace tessaryn::elliptic_output
