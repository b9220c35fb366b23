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

Step compose_point_or_stop(TrackedDivisor& d, const Rational& X, const Rational& Y) {
  const Rational uX = alg_rde::qpoly_eval(d.u, X);
  Rational s;
  if (uX.is_zero()) {
    if (Y.is_zero()) return false;
    const auto vv = qgcd::mul_charged_or_stop(d.v, d.v);
    if (!vv) return std::unexpected(vv.error());
    const auto wr = qgcd::div_rem_charged_or_stop(qgcd::sub(*vv, d.F), d.u);
    if (!wr) return std::unexpected(wr.error());
    const auto& [w, r] = *wr;
    if (!qgcd::trimmed(r).empty()) return false;
    s = -alg_rde::qpoly_eval(w, X) / (Rational(2, 1) * Y);
  } else {
    s = (Y - alg_rde::qpoly_eval(d.v, X)) / uX;
  }
  auto u = qgcd::mul_charged_or_stop(d.u, x_minus(X));
  if (!u) return std::unexpected(u.error());
  d.v = qgcd::add(d.v, qgcd::scale(d.u, s));
  d.u = std::move(*u);
  return true;
}

std::expected<void, budget::BudgetError> remove_point_or_stop(TrackedDivisor& d, const Rational& X) {
  auto qr = qgcd::div_rem_charged_or_stop(d.u, x_minus(X));
  if (!qr) return std::unexpected(qr.error());
  d.u = qgcd::monic(qr->first);
  if (qgcd::degree(d.u) < 1) {
    d.v = RatUniPoly{};
    return {};
  }
  auto v = qgcd::rem_or_stop(d.v, d.u);
  if (!v) return std::unexpected(v.error());
  d.v = std::move(*v);
  return {};
}

Step reduce_or_stop(TrackedDivisor& d) {
  for (int step = 0;; ++step) {
    if (d.g >= qgcd::degree(d.u)) return true;
    if (step == rational_rde::kMaxCantorSteps) return false;
    if (auto c = budget::poll(); !c) return std::unexpected(c.error());
    const auto vv = qgcd::mul_charged_or_stop(d.v, d.v);
    if (!vv) return std::unexpected(vv.error());
    const auto qr = qgcd::div_rem_charged_or_stop(qgcd::sub(d.F, *vv), d.u);
    if (!qr) return std::unexpected(qr.error());
    if (!qr->second.empty()) return false;
    RatUniPoly u_new = qgcd::monic(qr->first);
    d.lines.push_back(d.v);
    auto C = qgcd::mul_charged_or_stop(d.C, u_new);
    if (!C) return std::unexpected(C.error());
    d.C = std::move(*C);
    RatUniPoly v_new;
    if (qgcd::degree(u_new) >= 1) {
      auto vr = qgcd::div_rem_charged_or_stop(qgcd::scale(d.v, Rational(-1, 1)), u_new);
      if (!vr) return std::unexpected(vr.error());
      v_new = std::move(vr->second);
    }
    d.u = std::move(u_new);
    d.v = std::move(v_new);
  }
}

Step add_point_or_stop(TrackedDivisor& d, const Rational& X, const Rational& Y) {
  auto compose_and_reduce = [&](const Rational& y) -> Step {
    const Step composed = compose_point_or_stop(d, X, y);
    if (!composed || !*composed) return composed;
    return reduce_or_stop(d);
  };
  if (!d.u.empty() && alg_rde::qpoly_eval(d.u, X).is_zero()) {
    if (!Y.is_zero() && alg_rde::qpoly_eval(d.v, X) == Y) return compose_and_reduce(Y);
    // The opposite point (or the same Weierstrass point) is there: together
    // they are the divisor of x − X.
    if (auto removed = remove_point_or_stop(d, X); !removed) return std::unexpected(removed.error());
    auto A = qgcd::mul_charged_or_stop(d.A, x_minus(X));
    if (!A) return std::unexpected(A.error());
    d.A = std::move(*A);
    return true;
  }
  return compose_and_reduce(Y);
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
    const auto found = find_order::rational_root_or_stop(P);
    if (!found) return curve_stopped(found.error());
    root = *found;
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
        const Step added = add_point_or_stop(D, X, Y);
        if (!added) return curve_stopped(added.error());
        if (!*added) return curve_declined();
      } else if (!D.u.empty() && alg_rde::qpoly_eval(D.u, X).is_zero() && alg_rde::qpoly_eval(D.v, X) == Y) {
        if (auto removed = remove_point_or_stop(D, X); !removed) return curve_stopped(removed.error());
      } else {
        const Step added = add_point_or_stop(D, X, -Y);
        if (!added) return curve_stopped(added.error());
        if (!*added) return curve_declined();
        auto C = qgcd::mul_charged_or_stop(D.C, x_minus(X));
        if (!C) return curve_stopped(C.error());
        D.C = std::move(*C);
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
    // The products below are charged; the first stop is kept and answered
    // once the factors are written.
    std::optional<budget::BudgetError> stop;
    auto times_t = [&](const RatUniPoly& p) -> RatUniPoly {
      if (stop) return p;
      auto r = qgcd::mul_charged_or_stop(p, t);
      if (!r) {
        stop = r.error();
        return p;
      }
      return std::move(*r);
    };
    auto numerator = [&](const RatUniPoly& q, int64_t k) {
      RatUniPoly acc, power{Rational(1, 1)};
      for (int64_t j = k; j >= 0; --j) {
        acc = qgcd::add(acc, qgcd::scale(power, qgcd::coeff(q, j)));
        power = times_t(power);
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
      for (int64_t i = 0; i < k - half; ++i) tk = times_t(tk);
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
    if (stop) return curve_stopped(*stop);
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
  const auto gate = genus_zero::derivative_gate_or_stop(candidate, integrand, 2, P, var, pool);
  if (!gate) return curve_stopped(gate.error());
  if (!*gate) return curve_declined();
  const auto verdict = integrate::check_antiderivative_or_stop(candidate, target, var, pool);
  if (!verdict) return curve_stopped(verdict.error());
  if (*verdict == integrate::Verdict::Failed) return curve_declined();
  steps.push_back(RewriteStep{"genus2_coates_torsion_log", sqrtP, candidate, {}});
  return candidate;
}

}  // namespace

CurveResult<ExprId> torsion_log_part(const RatUniPoly& P, std::span<const ResiduePlace> places, uint32_t N,
                                     std::span<const RatFn> integrand, ExprId var, ExprPool& pool,
                                     std::vector<RewriteStep>& steps) {
  return construct_log_part(P, places, N, integrand, var, pool, steps);
}

}  // namespace tessaryn::coates
