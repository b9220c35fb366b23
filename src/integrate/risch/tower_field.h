// The transcendental tower field K(θ), K = ℚ(x), θ one exponential or
// logarithmic generator over K: its elements (TExpr) in a unique normal
// form, their derivation, exact linear systems for undetermined
// coefficients, and the Risch differential equation y' + f·y = g solved in
// K(θ) by a verified ansatz.
//
// Normal form of a TExpr: numerator and denominator are polynomials in θ
// with RatFn coefficients (constant term first, trimmed), coprime over K,
// the denominator monic in θ; zero is (empty, [1]). Equal elements have
// equal representations.
//
// The ansatz solvers answer a solution (always checked exactly by
// substituting it back) or nothing; nothing proves nothing. Every loop goes
// through a StepGuard: a bounded allowance of its own per solver call (so a
// nested stage never starves another) that also polls the budget and keeps
// the first refusal. The `_or_stop` solvers answer a budget stop as the
// budget's refusal (also recorded in the thread's slot); the plain ones
// answer nothing then.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "integrate/risch/coeff_poly.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"

namespace tessaryn {

// A polynomial in θ over K, constant term first.
using TPoly = std::vector<RatFn>;

// The derivation of K(θ): Exp: θ' = δ·θ; Log: θ' = δ.
struct TowerDerivation {
  enum class Kind : std::uint8_t { Exp, Log };
  Kind kind = Kind::Exp;
  RatFn delta;
};

struct TExpr {
  TPoly num;
  TPoly den{RatFn::from_i64(1)};

  // The normalised element num/den; panics "TExpr: zero denominator" for a
  // zero den (whatever num is).
  static TExpr make(TPoly num, TPoly den);
  static TExpr from_base(const RatFn& r);
  static TExpr from_rational(const Rational& q);
  static TExpr generator();
  static TExpr from_i64(std::int64_t n);
  static TExpr zero() { return TExpr{}; }
  static TExpr one() { return from_i64(1); }

  static TExpr add(const TExpr& a, const TExpr& b);
  static TExpr sub(const TExpr& a, const TExpr& b);
  static TExpr neg(const TExpr& a);
  static TExpr mul(const TExpr& a, const TExpr& b);
  static std::optional<TExpr> recip(const TExpr& a);

  static TExpr derivative(const TowerDerivation& d, const TExpr& e);
  // D(a)/a; nothing for a = 0.
  static std::optional<TExpr> log_derivative(const TowerDerivation& d, const TExpr& a);

  bool is_zero() const { return num.empty(); }
  // The element lies in K (no θ at all).
  bool is_base() const { return num.size() <= 1 && den.size() == 1; }
  friend bool operator==(const TExpr& a, const TExpr& b) = default;
};

// K(θ) as a coefficient field of the generic polynomial routines.
struct TowerCoeffField {
  using Elem = TExpr;
  Elem zero() const { return TExpr{}; }
  Elem one() const { return TExpr::one(); }
  bool is_zero(const Elem& a) const { return a.is_zero(); }
  Elem add(const Elem& a, const Elem& b) const { return TExpr::add(a, b); }
  Elem sub(const Elem& a, const Elem& b) const { return TExpr::sub(a, b); }
  Elem mul(const Elem& a, const Elem& b) const { return TExpr::mul(a, b); }
  std::optional<Elem> inv(const Elem& a) const { return TExpr::recip(a); }
};

namespace tower_field {

// d/dx of a rational function, normalised.
RatFn ratfn_derivative(const RatFn& r);

TPoly poly_trim(TPoly p);
TPoly poly_scale(std::span<const RatFn> p, const RatFn& c);
// The monic gcd over K (empty when both are zero), from the remainder
// sequence alone: every canonical form takes one, and the cofactors of
// number_field::poly_ext_gcd would more than double its cost.
TPoly poly_gcd(std::span<const RatFn> a, std::span<const RatFn> b);
TPoly deriv_poly_exp(std::span<const RatFn> p, const RatFn& delta);
TPoly deriv_poly_log(std::span<const RatFn> p, const RatFn& delta);
TPoly deriv_poly(const TowerDerivation& d, std::span<const RatFn> p);
// (N'·D − N·D')/D².
TExpr quotient_rule(std::span<const RatFn> n, std::span<const RatFn> d, std::span<const RatFn> dn,
                    std::span<const RatFn> dd);

// c·x^j·θ^k.
TExpr monomial(std::uint32_t k, std::uint32_t j, const Rational& c);
// A polynomial of K[θ] with coefficients in ℚ[x] whose product with e has
// no denominator in θ or in x.
TExpr full_denominator(const TExpr& e);
// a·b / gcd(a, b) (qgcd::lcm scaled by the leading coefficient of a·b), the
// other operand (trimmed) when one is zero: the running common denominator.
RatUniPoly lcm_qpoly(std::span<const Rational> a, std::span<const Rational> b);
TPoly lcm_tpoly(std::span<const RatFn> a, std::span<const RatFn> b);
// The largest x-degree of any numerator or denominator coefficient (0 for
// zero and constants).
std::int64_t maxdeg(const TExpr& e);
// max(maxdeg p, maxdeg q, 0) + max(d, 0) + 2.
std::uint64_t degree_bound(const TExpr& p, const TExpr& q, std::int64_t d);
// The x-degree of δ (the larger of its numerator's and denominator's).
std::int64_t delta_degree(const RatFn& delta);

// --- the step guard --------------------------------------------------------------

// Steps of one solver call (each call owns its share).
inline constexpr std::uint64_t kStepShare = 600;
// The largest ansatz (number of unknown coefficients) a solver sets up; a
// larger one is declined.
inline constexpr std::uint64_t kMaxAnsatzUnknowns = 256;
// The smallest and largest x-degree of the ansatz numerators.
inline constexpr std::uint64_t kMinAnsatzDegree = 5;
inline constexpr std::uint64_t kMaxAnsatzDegree = 48;
// The θ-degree of the ansatz numerators runs over 0 .. kAnsatzThetaDegree.
inline constexpr std::uint32_t kAnsatzThetaDegree = 3;

class StepGuard {
 public:
  explicit StepGuard(std::uint64_t allowance = kStepShare) : allowance_(allowance) {}
  // Counts one step: false when the allowance is used up or the budget
  // refuses (the refusal is then kept in stop() and recorded in the
  // thread's slot).
  bool step();
  std::uint64_t used() const { return used_; }
  bool exhausted() const { return used_ > allowance_; }
  // The budget's refusal that ended a step, if any.
  const std::optional<budget::BudgetError>& stop() const { return stop_; }
  // The answer of a guarded solver: the refusal a step met, else, when the
  // solver found nothing, a stop that its unguarded arithmetic recorded
  // (one poll), else the solver's answer.
  template <class T>
  std::expected<std::optional<T>, budget::BudgetError> answer(std::optional<T> found) const {
    if (stop_) return std::unexpected(*stop_);
    if (!found)
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    return found;
  }

 private:
  std::uint64_t allowance_;
  std::uint64_t used_ = 0;
  std::optional<budget::BudgetError> stop_;
};

using RationalRows = std::vector<std::vector<Rational>>;

// Gauss–Jordan elimination over ℚ, first non-zero pivot; free variables 0.
// Nothing when inconsistent or when the guard refuses.
std::optional<std::vector<Rational>> solve_rational_system(RationalRows rows, std::vector<Rational> rhs,
                                                           std::size_t m, StepGuard& guard);
// Σ c_u·e_u = t as rows over ℚ (one column per element), by comparing the
// coefficients of θ^i x^k over a common denominator.
std::optional<std::pair<RationalRows, std::vector<Rational>>> build_linear_system(std::span<const TExpr> e,
                                                                                   const TExpr& t,
                                                                                   StepGuard& guard);
// The same for component vectors: one system per component k < n, stacked.
std::optional<std::pair<RationalRows, std::vector<Rational>>> build_stacked_system(
    std::span<const std::vector<TExpr>> e, std::span<const TExpr> t, std::size_t n, StepGuard& guard);

// [1, b, q, b·q, b², b²·q, b·q²] with b, q the full denominators of g and f,
// consecutive duplicates removed.
std::vector<TExpr> candidate_denominators(const TExpr& f, const TExpr& g);

// y with D(y) + f·y = g in K(θ), or nothing. The numerator ansatz has
// θ-degree ≤ 3 and x-degree ≤ B (B = 5 without a bound, else b clamped to
// 5 … 48); the call owns a fresh guard of kStepShare steps. A budget stop
// is answered as the budget's refusal.
std::expected<std::optional<TExpr>, budget::BudgetError> solve_rde_ansatz_or_stop(const TowerDerivation& d,
                                                                                  const TExpr& f, const TExpr& g,
                                                                                  bool use_bound, std::uint64_t b);
// The same, nothing also on a budget stop.
std::optional<TExpr> solve_rde_ansatz(const TowerDerivation& d, const TExpr& f, const TExpr& g, bool use_bound,
                                      std::uint64_t b);

}  // namespace tower_field
}  // namespace tessaryn
