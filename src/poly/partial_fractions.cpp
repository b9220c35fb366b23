/*
 * Splits a rational function into a polynomial part plus fractions over powers of irreducible
 * factors. apart_rational converts the expression to N/D over Q, cancels the gcd, makes D monic,
 * divides off the polynomial part and factors D. numerators then gives each factor power its share
 * of the remainder, and writing that share in base p yields the single terms. apart takes this
 * road first and turns to the parametric one only for the refusals that tries_parametric accepts.
 */
#include "poly/partial_fractions.h"

#include <optional>
#include <utility>

#include "budget/budget.h"
#include "kernel/walk.h"
#include "poly/apart_param.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"
#include "poly/unipoly.h"

namespace tessaryn::partial_fractions {

std::string_view text(const ApartError& e) noexcept {
  switch (e.kind()) {
    case ApartError::Kind::NotRational:
      return "apart: input is not a rational function of the variable";
    case ApartError::Kind::ZeroDenominator:
      return "apart: zero denominator";
    case ApartError::Kind::FactorizationFailed:
      return "apart: denominator factorization failed";
    case ApartError::Kind::TooLarge:
      return "apart: exponent or degree too large for the decomposition";
    case ApartError::Kind::Stopped:
      return "apart: the budget stopped the decomposition";
  }
  // Reached only for a value outside the enumeration, since the switch returns for each kind.
  return "apart: denominator factorization failed";
}

namespace {

bool is_zero(const RatUniPoly& p) { return p.empty(); }


// The numerators A_i with sum A_i / P_i = R / prod P_i (deg A_i < deg P_i);
// the budget's refusal when it stopped the work.
std::expected<std::vector<RatUniPoly>, budget::BudgetError> numerators(const RatUniPoly& R,
                                                                      const std::vector<RatUniPoly>& P) {
  // The P_i must be pairwise coprime, which powers of distinct irreducible factors are. With R = 1
  // and P = {x, x + 1}, the first pass has C = x + 1 and t = 1, so A_0 = 1; r becomes (1 - (x +
  // 1)) / x = -1, which is A_1, giving 1/x - 1/(x + 1).
  const std::size_t n = P.size();
  if (n == 1) {
    auto division = qgcd::div_rem_charged_or_stop(R, P[0]);
    if (!division) return std::unexpected(division.error());
    return std::vector<RatUniPoly>{std::move(division->second)};
  }
  std::vector<RatUniPoly> A;
  A.reserve(n);
  RatUniPoly r = R;
  const Rational minus_one(-1, 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    RatUniPoly C{Rational(1, 1)};
    // C is the product of the factors still to come, so each pass splits r / (P_i C) into A_i /
    // P_i and a rest over C.
    for (std::size_t j = i + 1; j < n; ++j) C = qgcd::mul(C, P[j]);
    // Extended Euclid on (P_i, C_i): s P_i + t C_i = gcd = 1 after scaling.
    RatUniPoly r0 = P[i], r1 = C;
    RatUniPoly s0{Rational(1, 1)}, s1{};
    RatUniPoly t0{}, t1{Rational(1, 1)};
    while (!is_zero(r1)) {
      // Coefficients can grow at every Euclid step, so the budget is asked once per round.
      if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
      auto [q, rem] = qgcd::div_rem(r0, r1);
      r0 = std::exchange(r1, std::move(rem));
      RatUniPoly s2 = qgcd::add(s0, qgcd::scale(qgcd::mul(q, s1), minus_one));
      s0 = std::exchange(s1, std::move(s2));
      RatUniPoly t2 = qgcd::add(t0, qgcd::scale(qgcd::mul(q, t1), minus_one));
      t0 = std::exchange(t1, std::move(t2));
    }
    if (!is_zero(r0)) {
      // For coprime inputs r0 ends as a non-zero constant, not necessarily 1; dividing by it makes
      // t0 the inverse of C modulo P_i.
      Rational inv;
      mpq_inv(inv.get(), r0.back().get());
      s0 = qgcd::scale(s0, inv);
      t0 = qgcd::scale(t0, inv);
    }
    auto division = qgcd::div_rem_charged_or_stop(qgcd::mul(r, t0), P[i]);
    if (!division) return std::unexpected(division.error());
    RatUniPoly Ai = std::move(division->second);
    // This division is exact: A_i C is congruent to r t C, hence to r, modulo P_i. The quotient
    // has degree below deg C, so the invariant holds for the next pass and the last r is itself
    // the last numerator.
    r = qgcd::div_rem(qgcd::sub(r, qgcd::mul(Ai, C)), P[i]).first;
    A.push_back(std::move(Ai));
  }
  A.push_back(std::move(r));
  return A;
}

}  // namespace

std::expected<ExprId, ApartError> apart_rational(ExprPool& pool, ExprId expr, ExprId var) {
  // Products charged and operands polled: a large input stops on the budget.
  auto frac = ratfn::expr_to_qx_fraction_or_refusal(expr, var, pool, {.work = ratfn::Work::Charged});
  if (!frac) {
    // The stop is looked for before the kind, so that it keeps its budget refusal and apart does
    // not go on to the parametric road.
    if (const budget::BudgetError* stop = frac.error().budget_refusal())
      return std::unexpected(ApartError::stopped(*stop));
    // A division by zero inside the expression (x/(0·x)) makes no rational
    // function; the parametric road is tried as for any other refusal.
    if (frac.error().kind() == ratfn::QxRefusal::Kind::TooLarge) return std::unexpected(ApartError::Kind::TooLarge);
    return std::unexpected(ApartError::Kind::NotRational);
  }
  RatUniPoly N = std::move(frac->num), D = std::move(frac->den);
  qgcd::trim(N);
  qgcd::trim(D);
  if (D.empty()) return std::unexpected(ApartError::Kind::ZeroDenominator);

  const RatUniPoly g = qgcd::gcd(N, D);
  N = qgcd::div_rem(N, g).first;
  D = qgcd::div_rem(D, g).first;
  Rational inv;
  // Both sides are scaled by the inverse of D's leading coefficient, which leaves the quotient
  // unchanged: 1/(2x + 2) becomes (1/2)/(x + 1).
  mpq_inv(inv.get(), D.back().get());
  N = qgcd::scale(N, inv);
  D = qgcd::monic(D);
  if (D.size() <= 1) return qgcd::to_expr(N, var, pool);

  std::vector<ExprId> terms;
  auto [Q, R] = qgcd::div_rem(N, D);
  if (!Q.empty()) terms.push_back(qgcd::to_expr(Q, var, pool));
  if (R.empty()) return build::sum_of(std::move(terms), pool);

  qgcd::Factorization fac = qgcd::factor(D);
  if (fac.refused) {
    // The budget's refusal that stopped the factorisation is the
    // decomposition's stop.
    if (fac.stop) return std::unexpected(ApartError::stopped(*fac.stop));
    return std::unexpected(ApartError::Kind::FactorizationFailed);
  }
  std::vector<RatUniPoly> p;
  std::vector<uint32_t> e;
  for (auto& [f, m] : fac.factors) {
    p.push_back(std::move(f));
    e.push_back(m);
  }
  if (p.empty()) return std::unexpected(ApartError::Kind::FactorizationFailed);
  std::vector<RatUniPoly> P;
  P.reserve(p.size());
  // numerators splits R over the product of these powers, so the product has to equal D itself; a
  // constant lost between them would scale every fraction.
  for (std::size_t i = 0; i < p.size(); ++i) P.push_back(qgcd::pow(p[i], e[i]));

  std::expected<std::vector<RatUniPoly>, budget::BudgetError> A = numerators(R, P);
  if (!A) return std::unexpected(ApartError::stopped(A.error()));

  for (std::size_t i = 0; i < p.size(); ++i) {
    // A_i = sum_j d_j p_i^j with deg d_j < deg p_i.
    std::vector<RatUniPoly> digits;
    RatUniPoly dividend = (*A)[i];
    // Exactly e digits are taken, zero ones included, because the loop below indexes them by
    // position. deg A_i < e * deg p, so nothing is left after the last one.
    for (uint32_t j = 0; j < e[i]; ++j) {
      auto [q, r] = qgcd::div_rem(dividend, p[i]);
      digits.push_back(std::move(r));
      dividend = std::move(q);
    }
    const ExprId base = qgcd::to_expr(p[i], var, pool);
    for (uint32_t k = 1; k <= e[i]; ++k) {
      // The digit d_j stands over p^(e-j), so the power k takes digit e - k. For x/(x + 1)^2 the
      // digits are -1 and 1, which gives 1/(x + 1) - 1/(x + 1)^2.
      const RatUniPoly& c = digits[e[i] - k];
      if (c.empty()) continue;
      const ExprId power = pool.pow(base, pool.integer(-Integer(static_cast<unsigned long>(k))));
      terms.push_back(pool.mul({qgcd::to_expr(c, var, pool), power}));
    }
  }
  return build::sum_of(std::move(terms), pool);
}

std::expected<ApartOutput, ApartError> apart(ExprPool& pool, ExprId expr, ExprId var) {
  std::expected<ExprId, ApartError> r = apart_rational(pool, expr, var);
  if (r) return ApartOutput{*r, {}};
  // A stop is no reason to try the parametric road.
  if (!tries_parametric(r.error())) return std::unexpected(r.error());
  auto param = apart_param::apart_parametric(pool, expr, var);
  if (!param) return std::unexpected(after_parametric(r.error(), param.error()));
  // The parametric result is a pair with the hypotheses first and the expression second.
  return ApartOutput{param->second, std::move(param->first)};
}

}  // namespace tessaryn::partial_fractions
