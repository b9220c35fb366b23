// Coates' construction on the odd-degree model and the tracked divisor.
#include "integrate/algebraic/torsion/coates.h"

#include <algorithm>

#include "budget/budget.h"
#include "integrate/algebraic/curves/derivative_gate.h"
#include "integrate/algebraic/torsion/find_order.h"
#include "integrate/algebraic/torsion/jacobian_torsion.h"
#include "integrate/check.h"
#include "integrate/risch/alg_rde.h"
#include "integrate/risch/cantor.h"
#include "poly/ratunipoly.h"
#include "simplify/engine.h"
#include "kernel/walk.h"

namespace tessaryn::coates {

namespace {


bool is_one(const RatUniPoly& p) { return p.size() == 1 && p[0] == Rational(1, 1); }

ExprId rational_expr(const Rational& q, ExprPool& pool) { return pool.rational_from_mpq(q.get()); }

}  // namespace

RatUniPoly x_minus(const Rational& r) { return RatUniPoly{-r, Rational(1, 1)}; }

bool compose_point(TrackedDivisor& d, const Rational& X, const Rational& Y) {
  const Rational uX = alg_rde::qpoly_eval(d.u, X);
  Rational s;
  if (uX.is_zero()) {
    if (Y.is_zero()) return false;
    auto [w, r] = qgcd::div_rem_charged(qgcd::sub(qgcd::mul_charged(d.v, d.v), d.F), d.u);
    if (!qgcd::trimmed(r).empty()) return false;
    s = -alg_rde::qpoly_eval(w, X) / (Rational(2, 1) * Y);
  } else {
    s = (Y - alg_rde::qpoly_eval(d.v, X)) / uX;
  }
  RatUniPoly u_old = d.u;
  d.u = qgcd::mul_charged(d.u, x_minus(X));
  d.v = qgcd::add(d.v, qgcd::scale(u_old, s));
  return true;
}

void remove_point(TrackedDivisor& d, const Rational& X) {
  d.u = qgcd::monic(qgcd::div_rem_charged(d.u, x_minus(X)).first);
  d.v = qgcd::degree(d.u) >= 1 ? qgcd::rem(d.v, d.u) : RatUniPoly{};
}

bool reduce(TrackedDivisor& d) {
  ReductionState state{d.u, d.v, d.C, std::move(d.lines), d.F, d.g};
  const rational_rde::CantorResult r = rational_rde::cantor_reduce(state);
  d.u = std::move(state.u);
  d.v = std::move(state.v);
  d.C = std::move(state.product);
  d.lines = std::move(state.history);
  return r == rational_rde::CantorResult::Reduced;
}

bool add_point(TrackedDivisor& d, const Rational& X, const Rational& Y) {
  if (!d.u.empty() && alg_rde::qpoly_eval(d.u, X).is_zero()) {
    if (!Y.is_zero() && alg_rde::qpoly_eval(d.v, X) == Y) return compose_point(d, X, Y) && reduce(d);
    // The opposite point (or the same Weierstrass point) is there: together
    // they are the divisor of x − X.
    remove_point(d, X);
    d.A = qgcd::mul_charged(d.A, x_minus(X));
    return true;
  }
  return compose_point(d, X, Y) && reduce(d);
}

namespace {

CurveResult<ExprId> construct_log_part(const RatUniPoly& P_in, std::span<const ResiduePlace> places, uint32_t N,
                                       std::span<const RatFn> integrand, ExprId var, ExprPool& pool,
                                       std::vector<RewriteStep>& steps) {
  const RatUniPoly P = qgcd::trimmed(P_in);
  const int64_t d = qgcd::degree(P);
  if (d < 3 || N == 0) return curve_declined();
  for (size_t i = 2; i < integrand.size(); ++i)
    if (!integrand[i].is_zero()) return curve_declined();
  std::vector<const ResiduePlace*> finite;
  Integer L(1);
  for (const ResiduePlace& pl : places) {
    if (pl.at_infinity) {
      // On an even model the places at infinity are no base point.
      if (d % 2 == 0 && !pl.residue.is_zero()) return curve_declined();
      continue;
    }
    finite.push_back(&pl);
    Integer den = pl.residue.den();
    L = (L * den).floor_div(L.gcd(den));
  }
  if (finite.empty()) return curve_declined();
  std::vector<Integer> k;
  Integer g(0);
  for (const ResiduePlace* pl : finite) {
    k.push_back((pl->residue * Rational(L)).num());
    g = g.gcd(k.back());
  }
  if (g.is_zero()) return curve_declined();
  std::vector<jacobian_torsion::IntegralPlace> weighted;
  Integer total(0);
  for (size_t i = 0; i < finite.size(); ++i) {
    Integer t = k[i].floor_div(g);
    if (t.is_zero()) continue;
    Integer m = t * Integer(static_cast<unsigned long>(N));
    total += m.abs();
    weighted.push_back({finite[i]->x, finite[i]->y, std::move(m)});
  }
  if (weighted.empty()) return curve_declined();
  if (total > Integer(static_cast<unsigned long>(kMaxPointAdditions))) return curve_declined();

  // The curve the construction runs on: y² = P itself for odd degree; for
  // even degree the model with a rational root r of P at infinity,
  // X = 1/(x − r), Y = y·X^(d/2), where the place (r, 0) becomes the base
  // point and drops out of the divisor.
  RatUniPoly curve_poly = P;
  std::optional<Rational> root;
  if (d % 2 == 0) {
    root = find_order::rational_root(P);
    if (!root) return curve_declined();
    std::erase_if(weighted, [&](const jacobian_torsion::IntegralPlace& w) { return w.x == *root; });
    if (weighted.empty()) return curve_declined();
    auto moved = jacobian_torsion::move_root_to_infinity(P, *root, weighted);
    if (!moved) return curve_declined();
    curve_poly = std::move(moved->first);
    weighted = std::move(moved->second);
  }
  const int64_t dm = qgcd::degree(curve_poly);
  if (dm < 3 || dm % 2 == 0) return curve_declined();
  // The points of positive multiplicity first: their sum then meets the
  // subtracted points as one reduced divisor, which keeps the function short.
  std::stable_partition(weighted.begin(), weighted.end(),
                        [](const jacobian_torsion::IntegralPlace& w) { return w.mult.sign() > 0; });

  // The monic model F(X) = lc^(d−1)·C(X/lc) of the curve Y² = C(X):
  // model coordinates lc·X and a·Y.
  const Rational lc = curve_poly.back();
  TrackedDivisor D;
  D.F.resize(static_cast<size_t>(dm) + 1);
  {
    Rational power(1, 1);  // lc^(dm−1−j) built from j = dm − 1 down
    for (int64_t j = dm - 1; j >= 0; --j) {
      D.F[j] = curve_poly[j] * power;
      power *= lc;
    }
    D.F[dm] = Rational(1, 1);
  }
  D.F = qgcd::trimmed(D.F);
  D.g = (dm - 1) / 2;
  Rational a(1, 1);
  for (int64_t i = 0; i < D.g; ++i) a *= lc;

  for (const auto& w : weighted) {
    const Rational X = lc * w.x, Y = a * w.y;
    if (Y * Y != alg_rde::qpoly_eval(D.F, X)) return curve_declined();
    const uint64_t count = w.mult.abs().to_u64();
    for (uint64_t i = 0; i < count; ++i) {
      if (auto s = budget::poll(); !s) return curve_stopped(s.error());
      if (w.mult.sign() > 0) {
        if (!add_point(D, X, Y)) return curve_declined();
      } else if (!D.u.empty() && alg_rde::qpoly_eval(D.u, X).is_zero() && alg_rde::qpoly_eval(D.v, X) == Y) {
        remove_point(D, X);
      } else {
        if (!add_point(D, X, -Y)) return curve_declined();
        D.C = qgcd::mul_charged(D.C, x_minus(X));
      }
    }
  }
  if (qgcd::degree(D.u) != 0) return curve_declined();

  // f = A(lc·X)·Π (a·Y − v_k(lc·X)) / C(lc·X) as an expression in x, with
  // X = x, Y = √P (odd degree) or X = (x − r)⁻¹, Y = √P·(x − r)^(−d/2).
  const ExprId Pexpr = qgcd::to_expr(P, var, pool);
  const ExprId sqrtP = pool.func("sqrt", {Pexpr});
  ExprId h = 0;
  if (!root) {
    ExprId s = sqrtP;
    if (a != Rational(1, 1)) s = pool.mul({rational_expr(a, pool), s});
    auto poly_in_x = [&](const RatUniPoly& p) { return qgcd::to_expr(qgcd::scale_variable(p, lc), var, pool); };
    std::vector<ExprId> factors;
    if (!is_one(D.A)) factors.push_back(poly_in_x(D.A));
    for (const RatUniPoly& v : D.lines) factors.push_back(pool.add({s, pool.mul({pool.integer_i32(-1), poly_in_x(v)})}));
    h = build::product_of(factors, pool);
    if (!is_one(D.C)) h = pool.mul({h, pool.pow(poly_in_x(D.C), pool.integer_i32(-1))});
  } else {
    // A polynomial q(X) of degree at most k, X = 1/t with t = x − r, is
    // t^(−k)·Σ q_j t^(k−j): one power of t for the whole product, and the
    // constant factors (a, leading coefficients) dropped, since log of a
    // constant has derivative 0.
    const RatUniPoly t = x_minus(*root);
    auto numerator = [&](const RatUniPoly& q, int64_t k) {
      RatUniPoly acc, power{Rational(1, 1)};
      for (int64_t j = k; j >= 0; --j) {
        acc = qgcd::add(acc, qgcd::scale(power, qgcd::coeff(q, j)));
        power = qgcd::mul_charged(power, t);
      }
      return qgcd::trimmed(acc);
    };
    const int64_t half = d / 2;
    int64_t e = 0;
    std::vector<ExprId> factors;
    if (!is_one(D.A)) {
      RatUniPoly q = qgcd::scale_variable(D.A, lc);
      factors.push_back(qgcd::to_expr(qgcd::monic(numerator(q, qgcd::degree(q))), var, pool));
      e -= qgcd::degree(q);
    }
    const Rational inv_a = Rational(1, 1) / a;
    for (const RatUniPoly& v : D.lines) {
      RatUniPoly q = qgcd::scale(qgcd::scale_variable(v, lc), inv_a);
      const int64_t k = std::max(half, qgcd::degree(q));
      RatUniPoly tk{Rational(1, 1)};  // t^(k − d/2)
      for (int64_t i = 0; i < k - half; ++i) tk = qgcd::mul_charged(tk, t);
      const ExprId root_part = k > half ? pool.mul({qgcd::to_expr(tk, var, pool), sqrtP}) : sqrtP;
      factors.push_back(pool.add({root_part, pool.mul({pool.integer_i32(-1), qgcd::to_expr(numerator(q, k), var, pool)})}));
      e -= k;
    }
    if (!is_one(D.C)) {
      RatUniPoly q = qgcd::scale_variable(D.C, lc);
      factors.push_back(
          pool.pow(qgcd::to_expr(qgcd::monic(numerator(q, qgcd::degree(q))), var, pool), pool.integer_i32(-1)));
      e += qgcd::degree(q);
    }
    if (e != 0) factors.push_back(pool.pow(qgcd::to_expr(t, var, pool), pool.integer_i64(e)));
    h = build::product_of(factors, pool);
  }
  const Rational c = Rational(g) / (Rational(L) * Rational(Integer(static_cast<unsigned long>(N))));
  // c·log|h| written as (c/2)·log(h²): h changes sign on the real line
  // (an odd power of x, a line y − v(x) below zero), and log h would be
  // complex there although the integrand is real; the derivative is the
  // same h'/h.
  const auto simplified = rules::simplified_or_stop(
      pool.mul({rational_expr(c / Rational(2, 1), pool), pool.func("log", {pool.pow(h, pool.integer_i32(2))})}), pool);
  if (!simplified) return curve_stopped(simplified.error());
  const ExprId candidate = *simplified;

  // The integrand A + B·√P, against which the candidate is checked.
  std::vector<ExprId> terms;
  for (size_t i = 0; i < integrand.size() && i < 2; ++i) {
    if (integrand[i].is_zero()) continue;
    ExprId coeff = pool.mul({qgcd::to_expr(integrand[i].num, var, pool),
                             pool.pow(qgcd::to_expr(integrand[i].den, var, pool), pool.integer_i32(-1))});
    terms.push_back(i == 0 ? coeff : pool.mul({coeff, sqrtP}));
  }
  if (terms.empty()) return curve_declined();
  const ExprId target = terms.size() == 1 ? terms[0] : pool.add(terms);
  // The derivative gate at the fixed probes, then the engine's check.
  if (!genus_zero::derivative_gate(candidate, integrand, 2, P, var, pool)) return curve_declined();
  if (integrate::check_antiderivative(candidate, target, var, pool) == integrate::Verdict::Failed) return curve_declined();
  steps.push_back(RewriteStep{"genus2_coates_torsion_log", sqrtP, candidate, {}});
  return candidate;
}

}  // namespace

CurveResult<ExprId> torsion_log_part(const RatUniPoly& P, std::span<const ResiduePlace> places, uint32_t N,
                                     std::span<const RatFn> integrand, ExprId var, ExprPool& pool,
                                     std::vector<RewriteStep>& steps) {
  return stop_if_pending(construct_log_part(P, places, N, integrand, var, pool, steps));
}

}  // namespace tessaryn::coates
