// Integral bases of radical function fields y^n = a(x) over Q[x], the
// squarefree factorisation of rational polynomials, and the small function
// field arithmetic (elements of Q(x)[y]/(q), q monic in y) that the
// integrality test and the Hermite reduction on such curves use.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/curves/records.h"
#include "poly/ratfn.h"

namespace tessaryn {

// Exact arithmetic on ℚ[x] and ℚ(x) (the canonical RatFn arithmetic, charged
// products and divisions) that keeps the first budget stop, for a
// computation that runs many such operations and answers the stop once:
// once an operation is stopped, it and every later one answer zero without
// computing, and stop() holds the refusal (also recorded in the thread's
// slot). A computation tests stop() before each decision it takes on a
// value.
class StopKeepingArith {
 public:
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }
  RatFn make(RatUniPoly num, RatUniPoly den);
  RatFn add(const RatFn& a, const RatFn& b);
  RatFn sub(const RatFn& a, const RatFn& b);
  RatFn mul(const RatFn& a, const RatFn& b);
  // r'.
  RatFn derivative(const RatFn& r);
  RatUniPoly mul(std::span<const Rational> a, std::span<const Rational> b);
  // The quotient and the remainder of the charged division.
  RatUniPoly quo(std::span<const Rational> a, std::span<const Rational> b);
  RatUniPoly rem(std::span<const Rational> a, std::span<const Rational> m);

 private:
  template <class T>
  T kept(std::expected<T, budget::BudgetError> r) {
    if (r) return std::move(*r);
    stop_ = std::move(r.error());
    return T{};
  }
  std::optional<budget::BudgetError> stop_;
};

// The field Q(x)[y]/(q) for a monic q of degree >= 1 in y; elements are
// coefficient vectors of 1, y, y^2, ... (entries past the vector are 0).
class CurveField {
 public:
  using Elem = std::vector<RatFn>;
  // q: coefficients in powers of y, each a polynomial in x; the last
  // non-zero one must be 1.
  static CurveField from_polys(std::span<const RatUniPoly> q);
  // y^n - a.
  static CurveField for_radical(uint64_t n, const RatUniPoly& a);

  uint64_t degree() const { return m_; }
  Elem one() const;
  Elem generator() const;
  Elem reduce(Elem e) const;
  Elem add(const Elem& a, const Elem& b) const;
  Elem mul(const Elem& a, const Elem& b) const;
  // Equal as field elements: coefficient by coefficient after reduction,
  // trailing zeros ignored.
  bool equals(const Elem& a, const Elem& b) const;
  // The same reduction and test in `arith` (meaningless once it has
  // stopped).
  Elem reduce(Elem e, StopKeepingArith& arith) const;
  bool equals(const Elem& a, const Elem& b, StopKeepingArith& arith) const;

 private:
  std::vector<RatFn> q_;  // monic, q_[m_] = 1
  uint64_t m_ = 0;
};

namespace integral_basis {

// The largest radical index a basis is built for.
inline constexpr uint64_t kMaxRadicalIndex = 64;

// [z_1, ..., z_s] with p = lc z_1 z_2^2 ... z_s^s, the z_j squarefree,
// pairwise coprime and monic (1 for a multiplicity that does not occur);
// empty for constants and zero.
std::vector<RatUniPoly> squarefree_factorization(const RatUniPoly& p);
// The same factorisation, the budget's refusal (also recorded) when it stops
// a charged division.
std::expected<std::vector<RatUniPoly>, budget::BudgetError> squarefree_factorization_or_stop(const RatUniPoly& p);
// Row i holds i+1 entries: 1/d_i at position i, 0 elsewhere, with
// d_i = prod_j z_j^floor(i j / n) over the squarefree factorisation of a.
// Every row is proved integral (d_i^(n/g) divides a^(i/g), g = gcd(i, n):
// the characteristic-polynomial test of is_integral for such an element).
// Declined for n <= 1, n above kMaxRadicalIndex, a zero radicand, or a row
// that fails the test; the budget's stop when it asks to stop.
CurveResult<std::vector<std::vector<RatFn>>> radical_integral_basis(uint64_t n, const RatUniPoly& a);
// Whether w in Q(x)[y]/(q) is integral over Q[x]: the coefficients of its
// characteristic polynomial (from the power sums by Newton's identities)
// are polynomials.
bool is_integral(std::span<const RatUniPoly> q, std::span<const RatFn> w);
// The trace of w.
RatFn trace(const CurveField& field, const CurveField::Elem& w);

}  // namespace integral_basis
}  // namespace tessaryn
