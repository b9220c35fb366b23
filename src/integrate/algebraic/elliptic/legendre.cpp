/*
 * Reduces the integral of 1/sqrt(P), for a cubic or quartic P, to scale*EllipticF(phi, m) on
 * intervals of the real line, and picks places where a result can be tested numerically.
 * complex_roots and split_roots sort the roots into reals and conjugate pairs, and that pattern
 * selects the closed form in legendre_form, to which piece_forms adds further intervals. A form
 * also holds sin^2(phi) as a quotient of coefficient lists, lowest power first, which sin2_at
 * evaluates without the expression. The last part applies one test, admissible, to the sample
 * points and fit abscissae and hands it on as the domain's predicate.
 */
#include "integrate/algebraic/elliptic/legendre.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "integrate/elliptic_sampling.h"
#include "integrate/rational/recognize.h"
#include "kernel/walk.h"

namespace tessaryn::elliptic_output {
namespace {

using cd = std::complex<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Convergence slows down at multiple roots and may never reach the 1e-14 target, so the sweeps
// need a cap.
constexpr int kMaxSweeps = 500;

// Builds the expressions of one form; the first constant that has no exact
// form makes the whole form absent.
struct Builder {
  ExprPool& pool;
  ExprId x;
  // Stays set once a constant fails. Building continues with a placeholder 0, so the flag must be
  // read after the last num() call and before the expression is used.
  bool failed = false;

  ExprId num(double v) {
    auto c = recognize_constant(pool, v);
    if (!c) {
      failed = true;
      return pool.integer_i32(0);
    }
    return *c;
  }
  // x - c as Add[x, <-c>].
  ExprId x_minus(double c) { return pool.add({x, num(-c)}); }
  // c - x as Add[<c>, Mul[-1, x]].
  ExprId minus_x(double c) { return pool.add({num(c), build::neg(x, pool)}); }
  ExprId quotient(ExprId n, ExprId d) { return pool.mul({n, pool.pow(d, pool.integer_i32(-1))}); }
  ExprId fn(const char* name, ExprId a) { return pool.func(name, {a}); }
};

// Real roots in descending order (stable), and the pairs, of p.
std::optional<RootSplit> sorted_split(const Coeffs& p) {
  auto roots = complex_roots(p);
  if (!roots) return std::nullopt;
  RootSplit s = split_roots(*roots);
  // The closed forms rely on this order: e[0] is the largest real root and they name the roots e1,
  // e2, e3, e4 downwards.
  std::stable_sort(s.reals.begin(), s.reals.end(), [](double a, double b) { return a > b; });
  return s;
}

bool finite(double v) { return std::isfinite(v); }

// Products and sums of coefficient lists.
Coeffs pmul(const Coeffs& a, const Coeffs& b) {
  // An empty list stands for the zero polynomial. Otherwise degrees add: {1, 1} times {-1, 1}
  // gives {-1, 0, 1}.
  if (a.empty() || b.empty()) return {};
  Coeffs c(a.size() + b.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  return c;
}
Coeffs padd(const Coeffs& a, const Coeffs& b, double kb = 1) {
  Coeffs c(std::max(a.size(), b.size()), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) c[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) c[i] += kb * b[i];
  return c;
}
Coeffs pscale(const Coeffs& a, double k) {
  Coeffs c = a;
  for (double& v : c) v *= k;
  return c;
}
// sin^2 = 4 L R/(L + R)^2 for cos(phi) = (L - R)/(L + R).
void set_acos_sin2(LegendreForm& f, const Coeffs& L, const Coeffs& R) {
  // This is 1 - cos^2 over a common denominator. L = 1, R = 3 gives cos = -1/2 and sin^2 = 12/16.
  f.sin2_num = pscale(pmul(L, R), 4);
  const Coeffs s = padd(L, R);
  f.sin2_den = pmul(s, s);
}

}  // namespace

std::optional<std::complex<double>> sin2_at(const LegendreForm& form, std::complex<double> z) {
  if (form.sin2_num.empty() || form.sin2_den.empty()) return std::nullopt;
  auto ev = [&](const Coeffs& c) {
    std::complex<double> v = 0;
    for (std::size_t i = c.size(); i-- > 0;) v = v * z + c[i];
    return v;
  };
  const std::complex<double> d = ev(form.sin2_den);
  // A vanishing denominator is a pole of sin^2(phi), or a point where the quotient is undefined;
  // either way there is no value. The negated test catches NaN as well.
  if (!(std::abs(d) > 1e-300)) return std::nullopt;
  const std::complex<double> u = ev(form.sin2_num) / d;
  if (!std::isfinite(u.real()) || !std::isfinite(u.imag())) return std::nullopt;
  return u;
}

// Coefficients run from the constant term up, so the loop starts at the back: {1, 2, 3} at 2 gives
// ((3*2) + 2)*2 + 1 = 17. An empty list gives 0.
double horner(const Coeffs& p, double x) {
  double acc = 0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) acc = acc * x + *it;
  return acc;
}

// Finds all roots at once by the Durand-Kerner iteration. The last coefficient must not be zero,
// since the list is divided by it. The current estimates are returned even when the sweep cap is
// reached, so a result does not prove convergence.
std::optional<std::vector<cd>> complex_roots(const Coeffs& p) {
  if (p.empty()) return std::nullopt;
  const std::size_t d = p.size() - 1;
  if (d == 0) return std::vector<cd>{};
  std::vector<double> monic(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) monic[i] = p[i] / p[d];
  std::vector<cd> z(d);
  cd w(1, 0);
  // The starting points are powers of a number off the real axis. With real coefficients, all-real
  // starts would stay real and could never reach a conjugate pair.
  const cd step(0.4, 0.9);
  for (std::size_t k = 0; k < d; ++k) {
    z[k] = w;
    w *= step;
  }
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double largest = 0;
    for (std::size_t k = 0; k < d; ++k) {
      cd pv(monic[d], 0);
      for (std::size_t i = d; i-- > 0;) pv = pv * z[k] + monic[i];
      cd q(1, 0);
      for (std::size_t j = 0; j < d; ++j)
        if (j != k) q *= z[k] - z[j];
      const cd corr = pv / q;
      // Updated in place, so the later roots of the same sweep already use the improved value.
      z[k] -= corr;
      const double c = std::abs(corr);
      // A NaN correction never counts as converged.
      if (!(c <= largest)) largest = c;
    }
    if (largest < 1e-14) break;
  }
  return z;
}

RootSplit split_roots(const std::vector<cd>& roots) {
  RootSplit out;
  std::vector<bool> taken(roots.size(), false);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (taken[i]) continue;
    const cd r = roots[i];
    // Roots this close to the axis count as real, and their imaginary part is discarded.
    if (std::fabs(r.imag()) < 1e-7) {
      out.reals.push_back(r.real());
      taken[i] = true;
      continue;
    }
    std::size_t best = roots.size();
    double best_d = kInf;
    for (std::size_t j = i + 1; j < roots.size(); ++j) {
      if (taken[j]) continue;
      // Distance from roots[j] to the conjugate of r, zero for an exact pair: 1 + 2i and 1 - 2i
      // are stored as the pair (1, 2).
      const double dist = std::fabs(roots[j].real() - r.real()) + std::fabs(r.imag() + roots[j].imag());
      if (best == roots.size() || dist < best_d) {
        best = j;
        best_d = dist;
      }
    }
    // A root without a partner this close enters neither list. The counts then fall short of the
    // degree, and legendre_form matches no pattern.
    if (best < roots.size() && best_d < 1e-5) {
      out.pairs.push_back({r.real(), std::fabs(r.imag())});
      taken[i] = taken[best] = true;
    }
  }
  return out;
}

// Looks for N = alpha x + beta and D = gamma x + delta with N^2 + D^2 = (x - u1)^2 + v1^2 and
// lambda^2 N^2 + D^2 proportional to (x - u2)^2 + v2^2. Then tan(phi) = N/D has parameter 1 -
// lambda^2. For u1 = u2 = 0, v1 = 1, v2 = 2, a = 1: w = 2, S = 5, disc = 9 and lambda = 1/2,
// giving N = x, D = 1, m = 3/4 and scale 1/2.
std::optional<TwoPairMap> two_pair_map(double u1, double v1, double u2, double v2, double a) {
  if (std::isnan(v1) || std::isnan(v2) || v1 == 0 || v2 == 0 || a == 0) return std::nullopt;
  const double V1 = std::fabs(v1), V2 = std::fabs(v2), w = V1 * V2;
  if (!(w >= 1e-30)) return std::nullopt;
  const double S = (u1 - u2) * (u1 - u2) + (v1 * v1 + v2 * v2);
  const double disc = S * S + (-4 * w) * w;
  if (!(disc >= 0)) return std::nullopt;
  // The two candidates are reciprocal, and the test on mu passes only one below 1. Two equal pairs
  // give lambda = 1 and mu = 0, hence no map.
  for (const double lambda : {(S + std::sqrt(disc)) / (2 * w), (S - std::sqrt(disc)) / (2 * w)}) {
    if (!finite(lambda) || !(lambda > 0)) continue;
    const double l2 = lambda * lambda;
    const double mu = 1 - l2;
    if (!(mu > 0 && mu < 1) || !(std::fabs(l2 - 1) >= 1e-15)) continue;
    double t = (V1 * lambda / V2 - 1) / (l2 - 1);
    if (!finite(t) || !(t >= -1e-9 && t <= 1.000000001)) continue;
    // Rounding may push t just outside [0, 1], which would make one of the square roots below NaN.
    t = std::clamp(t, 0.0, 1.0);
    const double sg = std::sqrt(t), kp = std::sqrt(1 - t);
    const double Q = l2 * sg * sg + kp * kp;
    const double tau = (std::fabs(Q) + 1) * 1e-7;
    const double s2 = ((sg * sg + kp * kp) * Q) / (v1 * v1 * a);
    struct Try {
      double beta, gamma, delta, o;
    };
    // The four sign choices of one rotation. Each meets the condition on the first pair, and o is
    // the sign of the determinant alpha delta - beta gamma, which becomes the sign of the scale.
    const Try tries[] = {{-u1 * sg - V1 * kp, kp, V1 * sg - u1 * kp, 1},
                         {-u1 * sg + V1 * kp, kp, -V1 * sg - u1 * kp, -1},
                         {-u1 * sg + V1 * kp, -kp, V1 * sg + u1 * kp, 1},
                         {-u1 * sg - V1 * kp, -kp, -V1 * sg + u1 * kp, -1}};
    for (const Try& tr : tries) {
      const double alpha = sg;
      // Confirms the determinant and then that the second quadratic is centred at u2, which
      // selects the right signs.
      if (std::fabs((alpha * tr.delta - tr.beta * tr.gamma) - tr.o * V1) <= 1e-7 &&
          std::fabs(u2 * Q + l2 * alpha * tr.beta + tr.gamma * tr.delta) <= tau && finite(s2) && s2 > 0)
        return TwoPairMap{alpha, tr.beta, tr.gamma, tr.delta, mu, tr.o * std::sqrt(s2)};
    }
  }
  return std::nullopt;
}

// The piece between the middle roots, for e in descending order: sin^2(phi) runs from 0 at e3 to 1
// at e2. Roots 3, 2, 1, 0 with g = 1 give m = 3/4 and scale 1.
std::optional<LegendreForm> four_real_form(double g, const std::vector<double>& e, ExprId x, ExprPool& pool) {
  if (e.size() != 4) return std::nullopt;
  const double e1 = e[0], e2 = e[1], e3 = e[2], e4 = e[3];
  if (!(e2 - e3 > 0) || !(e1 - e3 > 0) || !(e2 - e4 > 0)) return std::nullopt;
  Builder b{pool, x};
  const ExprId ratio = b.quotient(pool.mul({b.num(e2 - e4), b.x_minus(e3)}), pool.mul({b.num(e2 - e3), b.x_minus(e4)}));
  LegendreForm f;
  f.phi = b.fn("asin", b.fn("sqrt", ratio));
  f.scale = g * 2 / std::sqrt((e1 - e3) * (e2 - e4));
  f.m = ((e2 - e3) * (e1 - e4)) / ((e1 - e3) * (e2 - e4));
  f.lo = e3;
  f.hi = e2;
  f.sin2_num = {-(e2 - e4) * e3, e2 - e4};
  f.sin2_den = {-(e2 - e3) * e4, e2 - e3};
  if (b.failed) return std::nullopt;
  return f;
}

std::optional<LegendreForm> legendre_form(double a, const Coeffs& p, int d, ExprId x, ExprPool& pool) {
  auto split = sorted_split(p);
  if (!split) return std::nullopt;
  const std::vector<double>& e = split->reals;
  const auto& pairs = split->pairs;
  const double g = 1 / std::sqrt(std::fabs(a));
  Builder b{pool, x};
  LegendreForm f;
  // phi runs from 0 at the real root towards pi at infinity. For x^3 - 1: A = sqrt(3) and m = (2 -
  // sqrt(3))/4.
  if (d == 3 && e.size() == 1 && pairs.size() == 1) {
    const double e1 = e[0], u = pairs[0].first, v = pairs[0].second;
    const double A2 = (e1 - u) * (e1 - u) + v * v;
    if (A2 == 0) return std::nullopt;
    const double A = std::sqrt(A2);
    const ExprId xe = b.x_minus(e1);
    const ExprId N = pool.add({b.num(A), build::neg(xe, pool)});
    const ExprId D = pool.add({b.num(A), xe});
    f.phi = b.fn("acos", b.quotient(N, D));
    f.scale = g / std::sqrt(A);
    f.m = ((u - e1) + A) / (2 * A);
    f.lo = e1;
    f.hi = kInf;
    set_acos_sin2(f, {A}, {-e1, 1});
  } else if (d == 3 && e.size() == 3) {
    const double e1 = e[0], e2 = e[1], e3 = e[2];
    if (!(e1 - e3 > 0)) return std::nullopt;
    f.phi = b.fn("asin", b.fn("sqrt", pool.mul({b.num(e1 - e3), pool.pow(b.x_minus(e3), pool.integer_i32(-1))})));
    // Negative because phi falls from pi/2 at e1 towards 0 at infinity. Roots 1, 0, -1 with g = 1
    // give scale -sqrt(2) and m = 1/2.
    f.scale = g * (-2 / std::sqrt(e1 - e3));
    f.m = (e2 - e3) / (e1 - e3);
    f.lo = e1;
    f.hi = kInf;
    f.sin2_num = {e1 - e3};
    f.sin2_den = {-e3, 1};
  } else if (d == 4 && e.empty() && pairs.size() == 2) {
    auto map = two_pair_map(pairs[0].first, pairs[0].second, pairs[1].first, pairs[1].second, a);
    if (!map) return std::nullopt;
    double al = map->alpha, be = map->beta, ga = map->gamma, de = map->delta;
    // Dividing all four coefficients by the largest magnitude leaves N/D unchanged and turns at
    // least one of them into 1 or -1.
    const double M = std::max({std::fabs(al), std::fabs(be), std::fabs(ga), std::fabs(de)});
    if (M > 1e-300) {
      al /= M;
      be /= M;
      ga /= M;
      de /= M;
    }
    const ExprId N = pool.add({pool.mul({b.num(al), x}), b.num(be)});
    const ExprId D = pool.add({pool.mul({b.num(ga), x}), b.num(de)});
    f.phi = b.fn("atan", b.quotient(N, D));
    f.mobius = std::array<double, 4>{al, be, ga, de};
    const Coeffs Np{be, al}, Dp{de, ga};
    f.sin2_num = pmul(Np, Np);
    f.sin2_den = padd(f.sin2_num, pmul(Dp, Dp));
    f.scale = map->s;
    f.m = map->m;
    // Where D vanishes the arctangent jumps by pi, so the point is recorded as a break. With gamma
    // near zero D is constant and there is none.
    if (std::fabs(ga) > 1e-12 && finite(-de / ga)) f.breaks.push_back(-de / ga);
    f.lo = -kInf;
    f.hi = kInf;
  } else if (d == 4 && e.size() == 2 && pairs.size() == 1) {
    const double e1 = e[0], e2 = e[1], u = pairs[0].first, v = pairs[0].second;
    const double A2 = (e1 - u) * (e1 - u) + v * v, B2 = (e2 - u) * (e2 - u) + v * v;
    if (A2 == 0 || B2 == 0) return std::nullopt;
    const double A = std::sqrt(A2), B = std::sqrt(B2);
    // left vanishes at e1 and right at e2, so cos(phi) goes from 1 at e2 to -1 at e1. For 1 - x^4:
    // A = B = sqrt(2), m = 1/2 and scale 1/sqrt(2).
    const ExprId left = pool.mul({b.minus_x(e1), b.num(B)});
    const ExprId right = pool.mul({b.x_minus(e2), b.num(A)});
    f.phi = b.fn("acos", b.quotient(pool.add({left, build::neg(right, pool)}), pool.add({left, right})));
    f.scale = g / std::sqrt(A * B);
    f.m = ((e1 - e2) * (e1 - e2) - (A - B) * (A - B)) / (4 * A * B);
    f.lo = e2;
    f.hi = e1;
    set_acos_sin2(f, {B * e1, -B}, {-A * e2, A});
  } else if (d == 4 && e.size() == 4) {
    return four_real_form(g, e, x, pool);
  } else {
    return std::nullopt;
  }
  // Checked after all branches have built their constants, because a failed one left a 0 inside
  // phi.
  if (b.failed) return std::nullopt;
  return f;
}

// Jacobi's form of P = c (1 - x^2)(1 - mu x^2), c > 0, 0 < mu < 1:
// EllipticF(asin(x), mu)/sqrt(c) on (-1, 1), and
// -EllipticF(asin(1/(sqrt(mu) x)), mu)/sqrt(c) for |x| > 1/sqrt(mu).
std::vector<LegendreForm> jacobi_forms(const Coeffs& p, ExprId x, ExprPool& pool) {
  std::vector<LegendreForm> out;
  if (p.size() != 5 || p[1] != 0 || p[3] != 0 || !(p[0] > 0) || !(p[4] > 0)) return out;
  const double c = p[0], mu = p[4] / p[0];
  // The middle coefficient must equal -c(1 + mu) almost to the last bit. p = {1, 0, -1.25, 0,
  // 0.25} passes with c = 1, mu = 0.25 and edge = 2.
  if (!(mu < 1) || !(std::fabs(p[2] + (p[0] + p[4])) <= 1e-15 * (std::fabs(p[2]) + 1))) return out;
  const auto mh = recognize_constant(pool, mu);
  if (!mh) return out;
  const double g = 1 / std::sqrt(c), edge = 1 / std::sqrt(mu);
  const ExprId outer = pool.func(
      "asin", {pool.mul({pool.pow(*mh, pool.rational_i32(-1, 2)), pool.pow(x, pool.integer_i32(-1))})});
  const Coeffs outer_num{1}, outer_den{0, 0, mu}, mid_num{0, 0, 1}, mid_den{1};
  // The outer scales are negative since 1/x decreases on both sides. The listed 0 is the pole of
  // the outer amplitude, which lies outside its interval.
  LegendreForm left{-g, mu, outer, {}, -kInf, -edge, std::vector<double>{0.0}, std::nullopt, outer_num, outer_den};
  LegendreForm middle{g, mu, pool.func("asin", {x}), {}, -1, 1, std::vector<double>{}, std::nullopt, mid_num, mid_den};
  LegendreForm right{-g, mu, outer, {}, edge, kInf, std::vector<double>{0.0}, std::nullopt, outer_num, outer_den};
  return {left, middle, right};
}

// Jacobi's forms win when P has that shape. Otherwise the main form comes first, and for a > 0
// with distinct real roots the remaining intervals where P is positive are added. An empty result
// means that there is no main form.
std::vector<LegendreForm> piece_forms(double a, const Coeffs& p, int d, ExprId x, ExprPool& pool) {
  if (auto j = jacobi_forms(p, x, pool); !j.empty()) return j;
  std::vector<LegendreForm> out;
  auto main = legendre_form(a, p, d, x, pool);
  if (!main) return out;
  out.push_back(*main);
  auto split = sorted_split(p);
  if (!split || !(a > 0)) return out;
  const std::vector<double>& e = split->reals;
  const double g = 1 / std::sqrt(a);
  // asin(sqrt(N/D)) with the scale, parameter and interval given.
  auto add = [&](ExprId N, ExprId D, Builder& b, double s, double m, double lo, double hi,
                 std::vector<double> poles, Coeffs un, Coeffs ud) {
    LegendreForm f;
    f.sin2_num = std::move(un);
    f.sin2_den = std::move(ud);
    f.own_poles = std::move(poles);
    f.phi = b.fn("asin", b.fn("sqrt", b.quotient(N, D)));
    f.scale = s;
    f.m = m;
    f.lo = lo;
    f.hi = hi;
    // A piece with an inexact constant or a non-finite scale or parameter is left out without
    // affecting the others.
    if (!b.failed && std::isfinite(s) && std::isfinite(m)) out.push_back(f);
  };
  if (d == 3 && e.size() == 3 && split->pairs.empty() && e[1] - e[2] > 0 && e[0] - e[1] > 0) {
    // x = e3 + (e2 - e3) sin^2(theta) on [e3, e2].
    const double e1 = e[0], e2 = e[1], e3 = e[2];
    Builder b{pool, x};
    add(b.x_minus(e3), b.num(e2 - e3), b, g * 2 / std::sqrt(e1 - e3), (e2 - e3) / (e1 - e3), e3, e2, {}, {-e3, 1},
        {e2 - e3});
  } else if (d == 4 && e.size() == 4 && e[0] - e[1] > 0 && e[1] - e[2] > 0 && e[2] - e[3] > 0) {
    const double e1 = e[0], e2 = e[1], e3 = e[2], e4 = e[3];
    const double s = g * 2 / std::sqrt((e1 - e3) * (e2 - e4));
    const double m = ((e2 - e3) * (e1 - e4)) / ((e1 - e3) * (e2 - e4));
    {
      // Each piece gets its own Builder, so a failed constant in one does not discard the other.
      // Here sin^2(phi) is 0 at e1 and its pole e2 lies outside the piece.
      Builder b{pool, x};
      add(pool.mul({b.num(e2 - e4), b.x_minus(e1)}), pool.mul({b.num(e1 - e4), b.x_minus(e2)}), b, s, m, e1, kInf, {e2},
          {-(e2 - e4) * e1, e2 - e4}, {-(e1 - e4) * e2, e1 - e4});
    }
    {
      Builder b{pool, x};
      // The scale is -s because phi decreases with x here, reaching 0 at e4.
      add(pool.mul({b.num(e1 - e3), b.minus_x(e4)}), pool.mul({b.num(e1 - e4), b.minus_x(e3)}), b, -s, m, -kInf,
          e4, {e3}, {(e1 - e3) * e4, -(e1 - e3)}, {(e1 - e4) * e3, -(e1 - e4)});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const LegendreForm& l, const LegendreForm& r) { return l.lo < r.lo; });
  return out;
}

// Gives the finite real point where the denominator inside the main amplitude vanishes, if there
// is one. The cases mirror those of legendre_form, so a changed amplitude there needs the matching
// change here.
std::vector<double> amplitude_poles(const Coeffs& p, int d) {
  auto split = sorted_split(p);
  if (!split || p.empty()) return {};
  const std::vector<double>& e = split->reals;
  const auto& pairs = split->pairs;
  std::optional<double> pt;
  if (d == 3 && e.size() == 1 && pairs.size() == 1) {
    const double u = pairs[0].first, v = pairs[0].second;
    // Solves A + (x - e1) = 0, the denominator of the acos argument; x^3 - 1 gives 1 - sqrt(3).
    pt = e[0] - std::sqrt((e[0] - u) * (e[0] - u) + v * v);
  } else if (d == 3 && e.size() == 3) {
    pt = e[2];
  } else if (d == 4 && e.empty() && pairs.size() == 2) {
    auto map = two_pair_map(pairs[0].first, pairs[0].second, pairs[1].first, pairs[1].second, p.back());
    if (map && std::fabs(map->gamma) > 1e-12) pt = -map->delta / map->gamma;
  } else if (d == 4 && e.size() == 2 && pairs.size() == 1) {
    const double u = pairs[0].first, v = pairs[0].second;
    const double A = std::sqrt((e[0] - u) * (e[0] - u) + v * v), B = std::sqrt((e[1] - u) * (e[1] - u) + v * v);
    // Zero of B(e1 - x) + A(x - e2). When A and B agree this sum is constant and there is no pole.
    if (std::fabs(A - B) > 1e-12) pt = (e[1] * A - e[0] * B) / (A - B);
  } else if (d == 4 && e.size() == 4) {
    pt = e[3];
  }
  if (pt && finite(*pt)) return {*pt};
  return {};
}

// --- verification domains ---------------------------------------------------

namespace {

constexpr double kProbes[] = {-3.5, -2.7, -1.6, -0.9, -0.4, 0.15, 0.3, 0.55, 0.7,
                              0.9,  1.1,  1.4,  1.9,  2.6,  3.4,  4.7,  5.3};
// All lie strictly between 0 and 1, so a finite piece is never sampled at its ends.
constexpr double kFractions[] = {0.0137, 0.0731, 0.1523, 0.2417, 0.3313, 0.4909,
                                 0.6121, 0.7213, 0.8317, 0.9109, 0.9767};
// Distances from the finite end of a half-infinite piece, roughly doubling so that both near and
// far points occur.
constexpr double kOffsets[] = {0.0613, 0.1373, 0.2917, 0.6131, 1.2437, 2.5391, 5.1173, 10.241, 20.487};

bool away_from_breaks(const std::vector<double>& breaks, double t) {
  for (double b : breaks)
    if (!(std::fabs(t - b) > (std::fabs(b) + 1) * 1e-6)) return false;
  return true;
}

}  // namespace

std::vector<std::pair<double, double>> interval_cuts(const std::vector<double>& breaks, double lo, double hi,
                                                     double a, double w) {
  return integrate::elliptic_output::split_domain(integrate::elliptic_output::SampleDomain{breaks, lo, hi}, a, w);
}

bool admissible(const Coeffs& p, const DomainCut& cut, double t) {
  if (p.empty() || !finite(t) || !(cut.lo < t && t < cut.hi)) return false;
  if (!away_from_breaks(cut.breaks, t)) return false;
  // The margin above zero keeps sqrt(P) real and t off the roots of P; a NaN value fails too.
  return horner(p, t) > 1e-6;
}

GateDomain with_predicate(GateDomain domain, std::function<bool(double)> predicate) {
  domain.in_domain = std::move(predicate);
  return domain;
}

// Fills the domain with single points, then with boxes, widest first, and attaches the predicate
// that the points have already passed. An empty p gives neither points nor boxes.
GateDomain verification_domain(const Coeffs& p, const DomainCut& cut) {
  GateDomain dom;
  if (!p.empty()) {
    for (double t : kProbes)
      if (admissible(p, cut, t)) dom.points.push_back(t);
    for (const auto& [a, b] : interval_cuts(cut.breaks, cut.lo, cut.hi, kInf, 0)) {
      const bool fa = finite(a), fb = finite(b);
      auto put = [&](double t) {
        if (admissible(p, cut, t)) dom.points.push_back(t);
      };
      // A piece unbounded on both sides matches no branch and relies on the fixed probes alone.
      if (fa && fb)
        for (double f : kFractions) put(a + (b - a) * f);
      else if (fa)
        for (double o : kOffsets) put(a + o);
      else if (fb)
        for (double o : kOffsets) put(b - o);
    }
  }
  double R = 4;
  if (auto roots = complex_roots(p)) {
    const RootSplit s = split_roots(*roots);
    if (!s.reals.empty()) {
      double big = 1;
      for (double r : s.reals)
        if (!std::isnan(r)) big = std::max(big, std::fabs(r));
      // The search range reaches 3 beyond the largest real root in magnitude, that magnitude taken
      // as at least 1: roots -2, -1, 1, 2 give R = 5.
      R = 3 + big;
    }
  }
  std::vector<integrate::gate::Box> boxes;
  if (!p.empty()) {
    for (const auto& [a, b] : interval_cuts(cut.breaks, cut.lo, cut.hi, R, 0.3)) {
      const double w = std::clamp(0.12 * (b - a), 0.05, 1.0);
      // Only ends inside (-R, R) are pulled in. With R = 5 the piece [0, 4] has w = 0.48 and
      // becomes [0.48, 3.52]; its length 3.04 exceeds 2.6, so [1, 3] is added as well.
      const double a2 = a <= -R ? a : a + w;
      const double b2 = b >= R ? b : b - w;
      const double L = b2 - a2;
      if (!(L >= 0.2)) continue;
      // Three samples of P stand for the whole box; one at or below 0.001 discards the piece.
      if (!(horner(p, a2 + 0.15 * L) > 0.001 && horner(p, a2 + 0.5 * L) > 0.001 && horner(p, a2 + 0.85 * L) > 0.001))
        continue;
      const double c = (a2 + b2) / 2;
      if (L <= 4.4) boxes.push_back({a2, b2});
      else boxes.push_back({c - 2.2, c + 2.2});
      if (L > 2.6) boxes.push_back({c - 1, c + 1});
    }
  }
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const integrate::gate::Box& l, const integrate::gate::Box& r) { return l.hi - l.lo > r.hi - r.lo; });
  // p and cut are captured by value, because the predicate outlives the arguments of this call.
  dom = with_predicate(std::move(dom), [p, cut](double t) { return admissible(p, cut, t); });
  for (const auto& bx : boxes)
    if (finite(bx.lo) && finite(bx.hi) && bx.lo < bx.hi) dom.boxes.push_back(bx);
  return dom;
}

DomainCut merge_breaks(const DomainCut& cut, const std::vector<double>& extra) {
  DomainCut out = cut;
  for (double t : extra) {
    if (!finite(t) || !(cut.lo < t && t < cut.hi)) continue;
    // Only exactly equal breaks are merged; close but different ones both stay. Points outside the
    // open interval have already been passed over.
    if (std::find(out.breaks.begin(), out.breaks.end(), t) != out.breaks.end()) continue;
    out.breaks.push_back(t);
  }
  sort_ascending(out.breaks);
  return out;
}

std::vector<double> fit_abscissae(const Coeffs& p, const Coeffs& den, const DomainCut& cut) {
  std::vector<double> out;
  if (p.empty() || den.empty()) return out;
  // The grid has at most 73 points, the last at about 5.864. Points near a zero of den are left
  // out, since dividing by it there would swamp a fit.
  for (double t = -4; t <= 6; t += 0.137) {
    if (admissible(p, cut, t) && std::fabs(horner(den, t)) > 0.001) out.push_back(t);
  }
  return out;
}

// The values must not include NaN, which breaks the ordering that std::stable_sort requires.
void sort_ascending(std::vector<double>& v) { std::stable_sort(v.begin(), v.end()); }

}  // namespace tessaryn::elliptic_output
