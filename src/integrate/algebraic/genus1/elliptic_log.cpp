#include "integrate/algebraic/genus1/elliptic_log.h"

#include <cmath>
#include <limits>
#include <utility>

#include "budget/budget.h"
#include "ball/ball.h"
#include "diff/diff.h"
#include "eval/evaluate.h"
#include "poly/ratunipoly.h"
#include "integrate/algebraic/curves/hermite_curve.h"
#include "integrate/algebraic/curves/residues.h"
#include "integrate/algebraic/genus1/curve_info.h"
#include "integrate/algebraic/torsion/find_order.h"
#include "integrate/gate.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/sqrt_dispatch.h"
#include "simplify/engine.h"
#include "kernel/walk.h"

namespace tessaryn::genus1_log {
namespace {

using elliptic::CurvePoint;
using elliptic::LineFunction;

Rational q(long n, long d = 1) { return Rational(n, d); }

// The most line factors (counted with their powers) multiplied out into
// the logarithm's argument; the argument's degree grows with it.
constexpr std::uint64_t kMaxLineFactors = 512;
// The most line factors multiplied out exactly into one element a + b y of
// the function field (its degree and heights grow quickly beyond that).
constexpr std::uint64_t kMaxReducedFactors = 40;

// The three coordinate changes onto a short Weierstrass model: each maps
// (x, y) to (t, s) on a cubic model s^2 = C(t) (the identity for a cubic
// P), then X = alpha t + beta/3, Y = alpha s.
enum class ModelKind { Cubic, Root, Point };

struct CurveModel {
  ModelKind kind = ModelKind::Cubic;
  elliptic::WeierstrassCurve curve;
  Rational alpha;
  Rational beta;
  Rational root;                    // Root
  elliptic::QuarticPointCubic pnt;  // Point
  std::optional<Rational> sqrt_lc;  // quartic with a rational sqrt of its leading coefficient
  // Point model of the reversed quartic w^4 P(1/w), in w = 1/x and
  // v = y/x^2 (used when P has no rational point but P(0) is a square).
  bool reversed = false;

  CurvePoint to_weierstrass(const Rational& t, const Rational& s) const {
    return elliptic::AffinePoint{alpha * t + beta / q(3), alpha * s};
  }

  // The image of a place; nothing when it has none here.
  std::optional<CurvePoint> place_map(const ResiduePlace& e) const {
    if (e.at_infinity) {
      if (kind == ModelKind::Cubic) return CurvePoint{};
      // The two places at infinity of a quartic, y ~ eps sqrt(lc) x^2 with
      // eps = +1 for branch 0: t = 1/(x - r) -> 0, s = y/(x - r)^2 -> eps
      // sqrt(lc) for the root model; for the point model (u = x - x0),
      // t -> eps sqrt(e4) and s -> e3 - 2 eps beta sqrt(e4) (the limits of
      // the map along the branch).
      if (!sqrt_lc) return std::nullopt;
      const Rational r = e.branch == 0 ? *sqrt_lc : -*sqrt_lc;
      if (kind == ModelKind::Root) return to_weierstrass(q(0), r);
      return to_weierstrass(r, pnt.e3 - q(2) * pnt.beta * r);
    }
    switch (kind) {
      case ModelKind::Cubic:
        return to_weierstrass(e.x, e.y);
      case ModelKind::Root: {
        if (e.x == root) return CurvePoint{};
        const Rational d = e.x - root;
        return to_weierstrass(q(1) / d, e.y / (d * d));
      }
      case ModelKind::Point: {
        auto ts = elliptic::quartic_point_map(pnt, e.x, e.y);
        if (!ts) return std::nullopt;
        return to_weierstrass(ts->first, ts->second);
      }
    }
    return std::nullopt;
  }
};

ExprId num(const Rational& r, ExprPool& pool) { return pool.rational_from_mpq(r.get()); }

// An element u + v y of Q(x)(y), y^2 = P.
struct CurveElt {
  RatFn u;
  RatFn v;
};

CurveElt elt_mul(const CurveElt& a, const CurveElt& b, const RatFn& P) {
  return {RatFn::add(RatFn::mul(a.u, b.u), RatFn::mul(RatFn::mul(a.v, b.v), P)),
          RatFn::add(RatFn::mul(a.u, b.v), RatFn::mul(a.v, b.u))};
}
CurveElt elt_add(const CurveElt& a, const CurveElt& b) { return {RatFn::add(a.u, b.u), RatFn::add(a.v, b.v)}; }
CurveElt elt_scale(const CurveElt& a, const Rational& c) {
  return {RatFn::mul(a.u, RatFn::from_const(c)), RatFn::mul(a.v, RatFn::from_const(c))};
}
CurveElt elt_const(const Rational& c) { return {RatFn::from_const(c), RatFn::from_i64(0)}; }
RatFn inverse(const RatFn& f) { return RatFn::make(f.den, f.num); }
// 1/(u + v y) = (u - v y)/(u^2 - v^2 P); nothing for zero.
std::optional<CurveElt> elt_inv(const CurveElt& a, const RatFn& P) {
  const RatFn n = RatFn::sub(RatFn::mul(a.u, a.u), RatFn::mul(RatFn::mul(a.v, a.v), P));
  if (n.is_zero()) return std::nullopt;
  const RatFn in = inverse(n);
  return CurveElt{RatFn::mul(a.u, in), RatFn::neg(RatFn::mul(a.v, in))};
}
// a^e by square-and-multiply, polling the budget (its refusal on a stop).
std::expected<CurveElt, budget::BudgetError> elt_pow(CurveElt a, std::uint64_t e, const RatFn& P) {
  CurveElt r = elt_const(q(1));
  while (e > 0) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    if (e & 1u) r = elt_mul(r, a, P);
    e >>= 1;
    if (e > 0) a = elt_mul(a, a, P);
  }
  return r;
}

// The model's coordinates t and s as elements of Q(x)(y).
std::pair<CurveElt, CurveElt> model_coordinates(const CurveModel& m, const RatFn& P) {
  const RatFn zero = RatFn::from_i64(0);
  switch (m.kind) {
    case ModelKind::Cubic:
      return {{RatFn::make({q(0), q(1)}, qgcd::one()), zero}, {zero, RatFn::from_i64(1)}};
    case ModelKind::Root: {
      const RatFn inv_d = RatFn::make({q(1)}, {-m.root, q(1)});
      return {{inv_d, zero}, {zero, RatFn::mul(inv_d, inv_d)}};
    }
    case ModelKind::Point: {
      const auto& Q = m.pnt;
      // The model's own coordinates (w, v): (x, y), or (1/x, y/x^2) reversed.
      const RatFn w = m.reversed ? RatFn::make({q(1)}, {q(0), q(1)}) : RatFn::make({q(0), q(1)}, qgcd::one());
      const CurveElt v = m.reversed ? CurveElt{zero, RatFn::make({q(1)}, {q(0), q(0), q(1)})}
                                    : CurveElt{zero, RatFn::from_i64(1)};
      const RatFn u = RatFn::add(w, RatFn::from_const(-Q.x0));
      const RatFn inv_u2 = inverse(RatFn::mul(u, u));
      // t = (v - y0 - beta u) / u^2
      const RatFn minus_y0_beta_u = RatFn::add(RatFn::from_const(-Q.y0), RatFn::mul(RatFn::from_const(-Q.beta), u));
      const CurveElt t = elt_mul(elt_add(v, CurveElt{minus_y0_beta_u, zero}), CurveElt{inv_u2, zero}, P);
      // s = 2 (t^2 - e4) u - e3 + 2 beta t
      const CurveElt t2 = elt_mul(t, t, P);
      const CurveElt two_u{RatFn::mul(RatFn::from_const(q(2)), u), zero};
      CurveElt s = elt_mul(elt_add(t2, elt_const(-Q.e4)), two_u, P);
      s = elt_add(elt_add(s, elt_const(-Q.e3)), elt_scale(t, q(2) * Q.beta));
      return {t, s};
    }
  }
  return {};
}

// X - c or Y - lambda X - nu, with X = alpha t + beta/3 and Y = alpha s.
CurveElt line_elt(const CurveModel& m, const LineFunction& l, const CurveElt& t, const CurveElt& s) {
  const Rational third = m.beta / q(3);
  if (l.is_vertical()) return elt_add(elt_scale(t, m.alpha), elt_const(third - l.value));
  const Rational& lambda = *l.slope;
  return elt_add(elt_add(elt_scale(s, m.alpha), elt_scale(t, -lambda * m.alpha)), elt_const(-lambda * third - l.value));
}

// The sample points of the numeric check, on both sides of 0 and far enough
// out to meet the real part of curves whose radicand is positive only for
// large |x|.
constexpr double kCheckPoints[] = {0.3, 1.4, 2.7, 3.6, 4.9, -0.3, -1.4, -2.7, -3.6, -4.9,
                                   6.1, -6.1, 7.7, -7.7, 9.3, -9.3};

// The ball check: F' - f at the same points in 128-bit balls, each within
// 1e-20 (1 + |f|) of zero.
constexpr std::uint32_t kCheckPrecision = 128;
constexpr double kBallTolerance = 1e-20;

double horner(const RatUniPoly& p, double t) {
  double v = 0.0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) v = v * t + mpq_get_d(it->get());
  return v;
}

Integer lcm_of_denominators(const std::vector<ResiduePlace>& places) {
  Integer L(1);
  for (const auto& p : places) {
    Integer r;
    mpz_lcm(r.get(), L.get(), p.residue.den_ptr());
    L = std::move(r);
  }
  return L;
}

// The sign of G where the curve is real: +1 when G > 0 at every sample
// point with P > 0, -1 when G < 0 at all of them, 0 when it changes sign
// (or no point could be used); the budget's refusal when an evaluation
// stops.
std::expected<int, budget::BudgetError> sign_on_real_line(ExprId G, ExprId x, const RatUniPoly& P,
                                                          const ExprPool& pool) {
  int pos = 0, neg = 0;
  for (int i = -40; i <= 40; ++i) {
    const double t = i * 0.137 + 0.0113;
    if (horner(P, t) <= 1e-9) continue;
    const auto checked = eval_at_point_or_stop(G, x, pool, t);
    if (!checked) return std::unexpected(checked.error());
    const std::optional<double>& v = *checked;
    if (!v || !std::isfinite(*v) || *v == 0.0) continue;
    (*v > 0 ? pos : neg)++;
  }
  if (pos > 0 && neg == 0) return 1;
  if (neg > 0 && pos == 0) return -1;
  return 0;
}

// A rational point (x0, y0), y0 != 0, of y^2 = P (deg 4) whose x is not the
// x of a finite place of the divisor (the point model leaves the places
// above x0 without an image): the small point of the order search when it
// qualifies, else the first x0 = p/m, m = 1..12, |p| <= 3m + 12 (p from -
// to +), with P(x0) a non-zero rational square.
std::optional<std::pair<Rational, Rational>> base_point(const RatUniPoly& P, const std::vector<ResiduePlace>& entries) {
  auto usable = [&](const Rational& x0) {
    for (const auto& e : entries)
      if (!e.at_infinity && e.x == x0) return false;
    return true;
  };
  if (auto pt = find_order::small_rational_point(P); pt && usable(pt->first)) return pt;
  for (long m = 1; m <= 12; ++m) {
    const long bound = 3 * m + 12;
    for (long n = -bound; n <= bound; ++n) {
      const Rational x0(n, m);
      if (x0.den() != Integer(m) || !usable(x0)) continue;  // lowest terms only, each x once
      Rational v;
      for (auto it = P.rbegin(); it != P.rend(); ++it) v = v * x0 + *it;
      if (v.sign() <= 0) continue;
      if (auto r = residues::rational_sqrt(v)) return std::pair{x0, *r};
    }
  }
  return std::nullopt;
}

// r (a + b y) with r = h/d in lowest terms (d the common denominator of the
// two coefficients, h = gcd of the numerators over it), a + b y primitive
// with a leading coefficient 1 (rational constant factors only shift the
// logarithm by a constant and are dropped); nothing for the zero element.
std::optional<ExprId> curve_elt_to_expr(const CurveElt& g, ExprId y, ExprId x, ExprPool& pool) {
  if (g.u.is_zero() && g.v.is_zero()) return std::nullopt;
  const RatUniPoly d = qgcd::lcm(g.u.den, g.v.den);
  RatUniPoly a = g.u.is_zero() ? RatUniPoly{} : qgcd::mul_charged(g.u.num, qgcd::quo_charged(d, g.u.den));
  RatUniPoly b = g.v.is_zero() ? RatUniPoly{} : qgcd::mul_charged(g.v.num, qgcd::quo_charged(d, g.v.den));
  const RatUniPoly h = a.empty() ? qgcd::monic(b) : b.empty() ? qgcd::monic(a)
                                                                     : qgcd::gcd(a, b);
  a = qgcd::trimmed(qgcd::quo_charged(a, h));
  b = qgcd::trimmed(qgcd::quo_charged(b, h));
  const Rational lead = a.empty() ? b.back() : a.back();
  a = qgcd::scale(a, q(1) / lead);
  b = qgcd::scale(b, q(1) / lead);
  const RatFn r = RatFn::make(qgcd::monic(h), qgcd::monic(d));
  std::vector<ExprId> factors;
  if (!(r.num.size() == 1)) factors.push_back(qgcd::to_expr(r.num, x, pool));
  if (!(r.den.size() == 1)) factors.push_back(pool.pow(qgcd::to_expr(r.den, x, pool), pool.integer_i32(-1)));
  std::vector<ExprId> terms;
  if (!a.empty()) terms.push_back(qgcd::to_expr(a, x, pool));
  if (!b.empty()) terms.push_back(pool.mul({qgcd::to_expr(b, x, pool), y}));
  if (!(a.size() == 1 && b.empty())) factors.push_back(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)));
  if (factors.empty()) return pool.integer_i32(1);
  return factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
}

EllipticLogOutcome decline() { return {}; }
EllipticLogOutcome stop(const budget::BudgetError& refusal) { return EllipticLogOutcome{false, 0, refusal}; }

}  // namespace

bool has_infinite_residue(const std::vector<ResiduePlace>& entries) {
  for (const auto& e : entries)
    if (e.at_infinity && !e.residue.is_zero()) return true;
  return false;
}

ExprId field_element_to_expr(const std::vector<RatFn>& coefficients, ExprId y, ExprId x, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < coefficients.size(); ++j) {
    const RatFn& c = coefficients[j];
    if (c.num.empty()) continue;
    ExprId e = qgcd::to_expr(c.num, x, pool);
    const bool den_one = c.den.size() == 1 && c.den[0] == q(1);
    if (!den_one) e = pool.mul({e, pool.pow(qgcd::to_expr(c.den, x, pool), pool.integer_i32(-1))});
    if (j >= 1) e = pool.mul({e, pool.pow(y, pool.integer_i64(static_cast<int64_t>(j)))});
    terms.push_back(e);
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

std::expected<bool, budget::BudgetError> verify_numerically_or_stop(ExprId F, const std::vector<RatFn>& integrand,
                                                                    const RatUniPoly& P, ExprId x, ExprPool& pool) {
  const auto Ds = diff_impl::simplified_derivative_or_stop(F, x, pool);
  if (!Ds) return std::unexpected(Ds.error());
  if (!*Ds) return false;
  const ExprId D = **Ds;
  int count = 0;
  for (double t : kCheckPoints) {
    const double p = horner(P, t);
    if (p <= 1e-6) continue;
    const auto checked = eval_at_point_or_stop(D, x, pool, t);
    if (!checked) return std::unexpected(checked.error());
    const std::optional<double>& v = *checked;
    if (!v) return false;
    bool agree = false;
    if (integrand.empty()) {
      agree = std::isfinite(*v) && std::fabs(*v) <= 1e-6;
    } else {
      double w = -0.0;
      const double r = std::sqrt(p);
      for (std::size_t j = 0; j < integrand.size(); ++j) {
        const double nv = integrand[j].num.empty() ? 0.0 : horner(integrand[j].num, t);
        const double dv = integrand[j].den.empty() ? 0.0 : horner(integrand[j].den, t);
        w += nv / dv * std::pow(r, static_cast<double>(j));
      }
      agree = std::isfinite(*v) && std::isfinite(w) && std::fabs(*v - w) <= 1e-6 * (1 + std::fabs(w));
    }
    if (!agree) return false;
    ++count;
  }
  return count >= 3;
}

// Whether dF/dx − integrand is enclosed within kBallTolerance·(1 + |w|) at
// 128 bits at three or more of the check points; the budget's refusal when
// the differentiation, the simplification or an evaluation stops.
std::expected<bool, budget::BudgetError> verify_in_balls(ExprId F, ExprId integrand, const RatUniPoly& P, ExprId x,
                                                         ExprPool& pool) {
  auto d = diff_impl::diff(F, x, pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal()) return std::unexpected(*stop);
    return false;
  }
  const auto Rs = rules::simplified_or_stop(pool.add({d->value, pool.mul({pool.integer_i32(-1), integrand})}), pool);
  if (!Rs) return std::unexpected(Rs.error());
  const ExprId R = *Rs;
  int count = 0;
  for (double t : kCheckPoints) {
    if (horner(P, t) <= 1e-6) continue;
    BallContext ctx;
    ctx.prec = kCheckPrecision;
    ctx.bindings.emplace(x, ArbBall::exact_f64(t, kCheckPrecision));
    auto w = evaluate::eval_ball(integrand, pool, ctx);
    if (!w && w.error().stop) return std::unexpected(*w.error().stop);
    if (!w || !w->is_finite()) continue;  // a pole of the integrand
    auto r = evaluate::eval_ball(R, pool, ctx);
    if (!r && r.error().stop) return std::unexpected(*r.error().stop);
    if (!r || !r->is_finite()) return false;
    const double bound = kBallTolerance * (1.0 + std::fabs(w->mid().to_double()));
    if (std::fabs(r->mid().to_double()) + r->radius_f64() > bound) return false;
    ++count;
  }
  return count >= 3;
}

EllipticLogOutcome elliptic_log_part(const RatUniPoly& P_in, const std::vector<RatFn>& integrand, ExprId x,
                                     ExprPool& pool) {
  // 1-2. A squarefree radicand of degree 3 or 4.
  const RatUniPoly P = qgcd::trimmed(P_in);
  const int64_t d = static_cast<int64_t>(P.size()) - 1;
  if (d != 3 && d != 4) return decline();
  const auto genus = find_order::squarefree_check(2, P);
  if (!genus || *genus != 1) return decline();
  if (auto s = budget::poll(); !s) return stop(s.error());

  // 3. Hermite reduction on the curve: integrand = H' + R with R of simple
  // poles. When it refuses, the integrand is taken as it is (a part that
  // needs an algebraic term then fails the final check).
  std::vector<RatFn> algebraic;
  std::vector<RatFn> remainder = integrand;
  if (auto split = hermite_curve::hermite_reduce(2, P, integrand)) {
    algebraic = std::move(split->H);
    remainder = std::move(split->R);
  } else if (const budget::BudgetError* r = split.error().budget_refusal()) {
    return stop(*r);
  }

  // 4. The residue divisor of the remainder, certified complete; every place
  // must be rational.
  auto divisor = residues::residue_divisor(P, remainder);
  if (!divisor) {
    if (const budget::BudgetError* r = divisor.error().budget_refusal()) return stop(*r);
    return decline();
  }
  if (!divisor->components.empty()) return decline();
  const std::vector<ResiduePlace>& entries = divisor->places;

  // 5. An independent torsion test: a proof of non-torsion declines.
  if (!entries.empty()) {
    const auto verdict = find_order::torsion_order(P, entries);
    if (verdict.stop) return stop(*verdict.stop);
    if (verdict.verdict == kNonTorsion) return decline();
  }

  // 6-7. The Weierstrass model and the map of places.
  const ExprId y = pool.func("sqrt", {qgcd::to_expr(P, x, pool)});
  CurveModel model;
  RatUniPoly reversed_P;
  std::vector<ResiduePlace> reversed_entries;
  const std::vector<ResiduePlace>* places = &entries;  // in the model's own coordinates
  if (d == 3) {
    auto R = elliptic::cubic_to_weierstrass(P);
    if (!R) return decline();
    model.kind = ModelKind::Cubic;
    model.curve = {R->curve_a, R->curve_b};
    model.alpha = P[3];
    model.beta = P[2];
  } else {
    model.sqrt_lc = residues::rational_sqrt(P[4]);
    if (has_infinite_residue(entries) && !model.sqrt_lc) return decline();
    const auto root = find_order::rational_root_or_stop(P);
    if (!root) return stop(root.error());
    if (const std::optional<Rational>& r = *root) {
      auto R = elliptic::quartic_root_to_weierstrass(P, *r);
      auto C = elliptic::quartic_root_to_cubic(P, *r);
      if (!R || !C) return decline();
      model.kind = ModelKind::Root;
      model.curve = {R->curve_a, R->curve_b};
      model.root = *r;
      model.alpha = (*C)[3];
      model.beta = (*C)[2];
    } else {
      const RatUniPoly* base = &P;
      auto pt = base_point(P, entries);
      if (!pt) {
        // No small rational point: when P(0) is a square, x = 0 gives the
        // point (0, sqrt P(0)) of the reversed quartic, whose places are the
        // images of the places of P (x -> 1/x, y -> y/x^2; over x = 0 they
        // are the places at infinity and the other way round).
        auto r0 = residues::rational_sqrt(P[0]);
        if (!r0) return decline();
        reversed_P = RatUniPoly(P.rbegin(), P.rend());
        for (const auto& e : entries) {
          ResiduePlace m = e;
          if (e.at_infinity) {
            if (!model.sqrt_lc) return decline();
            m.at_infinity = false;
            m.x = q(0);
            m.y = e.branch == 0 ? *model.sqrt_lc : -*model.sqrt_lc;
          } else if (e.x.is_zero()) {
            m.at_infinity = true;
            m.x = q(0);
            m.y = q(0);
            m.branch = e.y == *r0 ? 0 : 1;
          } else {
            m.x = q(1) / e.x;
            m.y = e.y / (e.x * e.x);
          }
          reversed_entries.push_back(std::move(m));
        }
        base = &reversed_P;
        pt = base_point(reversed_P, reversed_entries);
        if (!pt) return decline();
        model.reversed = true;
        model.sqrt_lc = *r0;
        places = &reversed_entries;
      }
      auto Q = elliptic::quartic_point_to_cubic(*base, pt->first, pt->second);
      auto R = elliptic::cubic_to_weierstrass(Q->cubic);
      if (!R) return decline();
      model.kind = ModelKind::Point;
      model.curve = {R->curve_a, R->curve_b};
      model.alpha = Q->cubic[3];
      model.beta = Q->cubic[2];
      model.pnt = std::move(*Q);
    }
  }

  // 8-9. Integer multiplicities n = residue L / g, g the gcd of the residue
  // multiples (so an integer multiple of an integrand costs nothing), each
  // point on the model.
  const Integer L = lcm_of_denominators(entries);
  Integer g(0);
  std::vector<Integer> multiples;
  for (const auto& e : entries) {
    const Rational nr = e.residue * Rational(L);
    if (!nr.is_integer()) return decline();
    multiples.push_back(nr.num());
    Integer t;
    mpz_gcd(t.get(), g.get(), multiples.back().get());
    g = std::move(t);
  }
  if (g.is_zero()) g = Integer(1);
  std::vector<elliptic::PointTerm> terms;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Integer n;
    mpz_divexact(n.get(), multiples[i].get(), g.get());
    if (!mpz_fits_slong_p(n.get())) return decline();
    auto p = model.place_map((*places)[i]);
    if (!p || !elliptic::on_curve(model.curve, *p)) return decline();
    terms.push_back({*p, mpz_get_si(n.get())});
  }

  // 10-11. The point sum and its order.
  CurvePoint S;
  for (const auto& t : terms) {
    const std::uint64_t m = t.multiplicity < 0 ? 0 - static_cast<std::uint64_t>(t.multiplicity)
                                               : static_cast<std::uint64_t>(t.multiplicity);
    auto mp = elliptic::scalar_mul(model.curve, m, t.multiplicity < 0 ? elliptic::neg(t.point) : t.point);
    if (!mp) {
      if (const budget::BudgetError* r = mp.error().budget_refusal()) return stop(*r);
      return decline();
    }
    S = elliptic::add(model.curve, S, *mp);
  }
  const auto k = elliptic::small_order(model.curve, S);
  if (!k) return decline();

  // 12. k times the divisor is principal: its Miller function. |n| k must
  // stay within the Miller bound (which also keeps it inside 64 bits).
  for (auto& t : terms) {
    const std::uint64_t m = t.multiplicity < 0 ? 0 - static_cast<std::uint64_t>(t.multiplicity)
                                               : static_cast<std::uint64_t>(t.multiplicity);
    if (m > elliptic::kMaxMillerMultiple / *k) return decline();
    t.multiplicity *= static_cast<std::int64_t>(*k);
  }
  const auto M = elliptic::miller_function(model.curve, terms);
  if (!M.function) return M.stop ? stop(*M.stop) : decline();

  // 13. G in x and y, in two forms: multiplied out and reduced exactly in
  // Q(x)(y) to r(x) (a(x) + b(x) y) (the cancellations between line factors
  // happen exactly; the classical closed forms come out this way), and as
  // the product of the reduced line factors with their powers (better
  // conditioned when the reduced form is a high power of a small one).
  std::uint64_t total = 0;
  for (const auto* side : {&M.function->numerators, &M.function->denominators})
    for (const auto& f : *side) total += f.power;
  if (total > kMaxLineFactors) return decline();
  const RatFn Pf = RatFn::make(P, qgcd::one());
  const auto [T, Sx] = model_coordinates(model, Pf);
  CurveElt num_g = elt_const(q(1)), den_g = elt_const(q(1));
  std::vector<ExprId> product;
  for (int side = 0; side < 2; ++side) {
    const auto& fs = side == 0 ? M.function->numerators : M.function->denominators;
    CurveElt& acc = side == 0 ? num_g : den_g;
    for (const auto& f : fs) {
      const CurveElt l = line_elt(model, f.line, T, Sx);
      const auto le_opt = curve_elt_to_expr(l, y, x, pool);
      if (!le_opt) return decline();
      const ExprId le = *le_opt;
      const long e = static_cast<long>(f.power) * (side == 0 ? 1 : -1);
      product.push_back(e == 1 ? le : pool.pow(le, pool.integer(Integer(e))));
      if (total <= kMaxReducedFactors) {
        auto pw = elt_pow(l, f.power, Pf);
        if (!pw) return stop(pw.error());
        acc = elt_mul(acc, *pw, Pf);
      }
    }
  }
  std::vector<ExprId> forms;
  if (total <= kMaxReducedFactors) {
    auto den_inv = elt_inv(den_g, Pf);
    if (!den_inv) return decline();
    if (auto s = budget::poll(); !s) return stop(s.error());
    const auto reduced = curve_elt_to_expr(elt_mul(num_g, *den_inv, Pf), y, x, pool);
    if (!reduced) return decline();
    forms.push_back(*reduced);
  }
  forms.push_back(build::product_of(product, pool));

  // 14-17. F = A + (1/(kL)) log G, kept real on the real curve (log(-G) when
  // G is negative there, (1/2) log(G^2) when it changes sign), accepted when
  // it passes the double-precision check and the 128-bit ball check.
  const Rational c0 = Rational(g) / Rational(Integer(static_cast<unsigned long>(*k)) * L);
  const ExprId A = field_element_to_expr(algebraic, y, x, pool);
  const ExprId target = field_element_to_expr(integrand, y, x, pool);
  for (const ExprId G : forms) {
    Rational c = c0;
    ExprId arg = G;
    const auto sign = sign_on_real_line(G, x, P, pool);
    if (!sign) return stop(sign.error());
    switch (*sign) {
      case 1:
        break;
      case -1:
        arg = pool.mul({pool.integer_i32(-1), G});
        break;
      default:
        arg = pool.pow(G, pool.integer_i32(2));
        c = c / q(2);
        break;
    }
    if (auto s = budget::poll(); !s) return stop(s.error());
    const auto F = rules::simplified_or_stop(pool.add({A, pool.mul({num(c, pool), pool.func("log", {arg})})}), pool);
    if (!F) return stop(F.error());
    const auto numeric = verify_numerically_or_stop(*F, integrand, P, x, pool);
    if (!numeric) return stop(numeric.error());
    if (!*numeric) continue;
    const auto balls = verify_in_balls(*F, target, P, x, pool);
    if (!balls) return stop(balls.error());
    if (*balls) return EllipticLogOutcome{true, *F, std::nullopt};
  }
  return decline();
}

namespace {

std::optional<integrate::IntegralResult> route(const integrate::SqrtParts& parts, ExprPool& pool) {
  auto P = poly_rde::qpoly_from_expr(parts.radicand, parts.var, pool);
  if (!P) return std::nullopt;
  auto stopped = [](const budget::BudgetError& e) {
    return integrate::IntegralResult(std::unexpected(integrate::IntegrationError::stopped(e)));
  };
  const auto A = rational_integrate::reduced_ratfn_or_stop(parts.a, parts.var, pool);
  if (!A) return stopped(A.error());
  const auto B = rational_integrate::reduced_ratfn_or_stop(parts.b, parts.var, pool);
  if (!B) return stopped(B.error());
  if (!*A || !*B) return std::nullopt;
  const EllipticLogOutcome out = elliptic_log_part(*P, {**A, **B}, parts.var, pool);
  if (out.stop) return stopped(*out.stop);
  if (!out.verified) return std::nullopt;
  Derived d;
  d.value = out.antiderivative;
  return integrate::IntegralResult(std::move(d));
}

}  // namespace

void install() { integrate::install_sqrt_route(integrate::SqrtRoute::EllipticLog, route); }

}  // namespace tessaryn::genus1_log
