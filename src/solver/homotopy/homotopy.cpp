#include "solver/homotopy/homotopy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "error_catalog/error_catalog.h"
#include "poly/groebner/gbpoly.h"
#include "solver/polyhedral/polyhedral.h"

namespace tessaryn::homotopy {

namespace {

using groebner::GbPoly;
using C = std::complex<double>;

// A polynomial with double coefficients (for tracking) and its exact form
// (for the ball evaluations of the certification).
struct NumPoly {
  GbPoly exact;
  std::vector<std::pair<double, std::vector<uint32_t>>> terms;
};
NumPoly numeric(GbPoly p) {
  NumPoly out;
  for (const groebner::GbTerm& t : p.terms())
    out.terms.push_back({polyhedral::coefficient_f64(t.coeff), t.exp});
  out.exact = std::move(p);
  return out;
}

template <class T>
T ipow(T z, uint32_t e) {
  T acc(1), sq = z;
  while (e > 0) {
    if (e & 1u) acc *= sq;
    e >>= 1;
    if (e > 0) sq *= sq;
  }
  return acc;
}

C eval(const NumPoly& p, std::span<const C> z) {
  C acc(0);
  for (const auto& [c, e] : p.terms) {
    C t(c);
    for (std::size_t j = 0; j < e.size(); ++j)
      if (e[j] != 0) t *= ipow(z[j], e[j]);
    acc += t;
  }
  return acc;
}

GbPoly partial(const GbPoly& p, std::size_t j) {
  std::vector<groebner::GbTerm> terms;
  for (const groebner::GbTerm& t : p.terms()) {
    if (t.exp[j] == 0) continue;
    groebner::GbTerm d = t;
    d.coeff = t.coeff * Rational(static_cast<long>(t.exp[j]), 1);
    d.exp[j] -= 1;
    terms.push_back(std::move(d));
  }
  return GbPoly::from_terms(p.n_vars(), std::move(terms));
}

double magnitude(std::span<const C> v) {
  double m = 0;
  for (const C& c : v) {
    const double a = std::abs(c);
    if (!std::isnan(a)) m = std::max(m, a);
  }
  return m;
}

// Gauss–Jordan with partial pivoting; nothing when singular (a pivot below
// `tiny`).
template <class T>
std::optional<std::vector<T>> solve_linear(std::vector<std::vector<T>> A, std::vector<T> b, double skip,
                                           double tiny = 1e-18) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t r = c;
    double best = std::abs(A[c][c]);
    for (std::size_t k = c + 1; k < n; ++k)
      if (std::abs(A[k][c]) > best) {
        best = std::abs(A[k][c]);
        r = k;
      }
    if (!(best >= tiny)) return std::nullopt;
    std::swap(A[c], A[r]);
    std::swap(b[c], b[r]);
    const T piv = A[c][c];
    for (std::size_t k = c; k < n; ++k) A[c][k] /= piv;
    b[c] /= piv;
    for (std::size_t k = 0; k < n; ++k) {
      if (k == c) continue;
      const T f = A[k][c];
      if (std::abs(f) < skip) continue;
      for (std::size_t m = c; m < n; ++m) A[k][m] -= f * A[c][m];
      b[k] -= f * b[c];
    }
  }
  return b;
}

struct System {
  std::size_t n;
  std::vector<NumPoly> f;
  std::vector<std::vector<NumPoly>> df;  // df[i][j] = ∂f_i/∂x_j
  std::vector<uint32_t> deg;
};

std::vector<C> values(const System& s, std::span<const C> z) {
  std::vector<C> out;
  for (const NumPoly& p : s.f) out.push_back(eval(p, z));
  return out;
}
std::vector<std::vector<C>> jacobian(const System& s, std::span<const C> z) {
  std::vector<std::vector<C>> J(s.n, std::vector<C>(s.n));
  for (std::size_t i = 0; i < s.n; ++i)
    for (std::size_t j = 0; j < s.n; ++j) J[i][j] = eval(s.df[i][j], z);
  return J;
}

struct Homotopy {
  const System& s;
  C gamma;
  std::vector<C> H(std::span<const C> x, double t) const {
    std::vector<C> F = values(s, x), out(s.n);
    for (std::size_t i = 0; i < s.n; ++i) out[i] = t * F[i] + (1 - t) * gamma * (ipow(x[i], s.deg[i]) - C(1));
    return out;
  }
  std::vector<std::vector<C>> Hx(std::span<const C> x, double t) const {
    auto J = jacobian(s, x);
    for (auto& row : J)
      for (C& v : row) v *= t;
    for (std::size_t i = 0; i < s.n; ++i) {
      const C d = s.deg[i] == 1 ? C(1) : C(static_cast<double>(s.deg[i])) * ipow(x[i], s.deg[i] - 1);
      J[i][i] += (1 - t) * gamma * d;
    }
    return J;
  }
  // The corrector's residuals are taken as they are.
  double size(std::span<const C>, double) const { return 1.0; }
  std::vector<C> Ht(std::span<const C> x, double) const {
    std::vector<C> F = values(s, x), out(s.n);
    for (std::size_t i = 0; i < s.n; ++i) out[i] = F[i] - gamma * (ipow(x[i], s.deg[i]) - C(1));
    return out;
  }
};

// The polyhedral homotopy of one start cell (polyhedral::start_cells), in
// the cell's coordinates y (x = t^α·y, the same at t = 1):
//   H_i(y, t) = Σ_k w_k(t)·y^{a_k},  w_k(t) = κ_k(t)·t^{p_k},
//   κ_k(t) = (1 − t)·s_k + t·c_k.
// The weights w_k and their derivatives are kept for the last t asked for
// (the corrector asks for one t many times).
class CellHomotopy {
 public:
  CellHomotopy(const polyhedral::StartCells& sc, const polyhedral::StartCell& cell) : sc_(sc), cell_(cell) {}

  std::vector<C> H(std::span<const C> y, double t) const {
    weights(t);
    std::vector<C> out(2);
    for (int i = 0; i < 2; ++i)
      for (std::size_t k = 0; k < sc_.terms[i].size(); ++k) out[i] += w_[i][k] * monomial(sc_.terms[i][k].at, y);
    return out;
  }
  // ∂H/∂y: Σ_k w_k(t)·∂y^{a_k}.
  std::vector<std::vector<C>> polyhedral_dh_dx(std::span<const C> y, double t) const {
    weights(t);
    std::vector<std::vector<C>> J(2, std::vector<C>(2));
    for (int i = 0; i < 2; ++i)
      for (std::size_t k = 0; k < sc_.terms[i].size(); ++k) {
        const C w = w_[i][k];
        const auto [ax, ay] = sc_.terms[i][k].at;
        if (ax > 0)
          J[i][0] += w * double(ax) * ipow(y[0], static_cast<uint32_t>(ax - 1)) * ipow(y[1], static_cast<uint32_t>(ay));
        if (ay > 0)
          J[i][1] += w * double(ay) * ipow(y[0], static_cast<uint32_t>(ax)) * ipow(y[1], static_cast<uint32_t>(ay - 1));
      }
    return J;
  }
  std::vector<std::vector<C>> Hx(std::span<const C> y, double t) const { return polyhedral_dh_dx(y, t); }
  // ∂H/∂t: Σ_k ((c_k − s_k)·t^{p_k} + κ_k(t)·p_k·t^{p_k − 1})·y^{a_k}; every
  // positive power is at least 1, so this stays finite at t = 0.
  std::vector<C> Ht(std::span<const C> y, double t) const {
    weights(t);
    std::vector<C> out(2);
    for (int i = 0; i < 2; ++i)
      for (std::size_t k = 0; k < sc_.terms[i].size(); ++k) out[i] += dw_[i][k] * monomial(sc_.terms[i][k].at, y);
    return out;
  }
  // The corrector's residuals are taken relative to the size of the terms
  // (at least 1): between t = 0 and 1 the cell's coordinates can grow
  // large, and the rounding of H with them.
  double size(std::span<const C> y, double t) const {
    weights(t);
    const double m0 = std::abs(y[0]), m1 = std::abs(y[1]);
    double m = 1;
    for (int i = 0; i < 2; ++i) {
      double sum = 0;
      for (std::size_t k = 0; k < sc_.terms[i].size(); ++k) {
        const auto [ax, ay] = sc_.terms[i][k].at;
        sum += std::abs(w_[i][k]) * ipow(m0, static_cast<uint32_t>(ax)) * ipow(m1, static_cast<uint32_t>(ay));
      }
      m = std::max(m, sum);
    }
    return m;
  }

 private:
  static C monomial(polyhedral::LatticePoint a, std::span<const C> y) {
    return ipow(y[0], static_cast<uint32_t>(a.x)) * ipow(y[1], static_cast<uint32_t>(a.y));
  }
  void weights(double t) const {
    if (t == t_) return;
    t_ = t;
    for (int i = 0; i < 2; ++i) {
      const std::size_t m = sc_.terms[i].size();
      w_[i].resize(m);
      dw_[i].resize(m);
      for (std::size_t k = 0; k < m; ++k) {
        const polyhedral::StartTerm& term = sc_.terms[i][k];
        const double p = cell_.powers[i][k];
        const C kappa = (1 - t) * term.start + t * term.target;
        const double tp = p == 0 ? 1.0 : std::pow(t, p);
        w_[i][k] = kappa * tp;
        dw_[i][k] = (C(term.target) - term.start) * tp;
        if (p != 0) dw_[i][k] += kappa * (p * std::pow(t, p - 1));
      }
    }
  }

  const polyhedral::StartCells& sc_;
  const polyhedral::StartCell& cell_;
  mutable double t_ = NAN;
  mutable std::array<std::vector<C>, 2> w_, dw_;
};

// One path: its endpoint, or nothing when it fails; the budget's refusal
// when the budget stops it. `attempts` counts the predictor–corrector
// attempts.
template <class Hom>
std::expected<std::optional<std::vector<C>>, budget::BudgetError> track(const Hom& h, std::vector<C> x,
                                                                        const HomotopyOpts& o, uint64_t& attempts) {
  double t = 0, dt = o.dt_initial;
  for (uint64_t s = 0;; ++s) {
    ++attempts;
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    if (s > o.max_tracker_steps) return std::nullopt;
    const double t1 = std::min(t + dt, 1.0), dlt = t1 - t;
    std::vector<C> rhs = h.Ht(x, t);
    for (C& v : rhs) v *= -dlt;
    auto delta = solve_linear(h.Hx(x, t), rhs, 1e-30);
    if (!delta) {
      dt /= 2;
      if (dt < o.dt_min) return std::nullopt;
      --s;  // the attempt counter does not move
      continue;
    }
    std::vector<C> y = x;
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += (*delta)[i];
    bool ok = false, rejected = false;
    for (uint64_t it = 0; it < o.newton_max_iters; ++it) {
      const std::vector<C> Hy = h.H(y, t1);
      const double r = magnitude(Hy) / h.size(y, t1);
      if (r < o.corrector_tol) {
        ok = true;
        break;
      }
      std::vector<C> neg(Hy.size());
      for (std::size_t i = 0; i < Hy.size(); ++i) neg[i] = -Hy[i];
      auto d = solve_linear(h.Hx(y, t1), neg, 1e-30);
      if (!d) {
        rejected = true;
        break;
      }
      double lambda = 1;
      for (;;) {
        std::vector<C> y2 = y;
        for (std::size_t i = 0; i < y.size(); ++i) y2[i] += lambda * (*d)[i];
        const double r2 = magnitude(h.H(y2, t1)) / h.size(y2, t1);
        if (r2 < r || r2 < o.corrector_tol) {
          y = std::move(y2);
          break;
        }
        lambda /= 2;
        if (lambda < 1e-12) {
          rejected = true;
          break;
        }
      }
      if (rejected) break;
    }
    if (!ok && !rejected && magnitude(h.H(y, t1)) / h.size(y, t1) > 8 * o.corrector_tol) rejected = true;
    if (!rejected) {
      x = std::move(y);
      t = t1;
      dt = std::min(1.15 * dt, o.dt_initial);
      if (t >= 0.999999999999999) return x;
    } else {
      dt /= 2;
      if (dt < o.dt_min) return std::nullopt;
    }
  }
}

std::vector<double> real_values(const System& s, std::span<const double> x) {
  std::vector<C> z(x.begin(), x.end());
  std::vector<double> out;
  for (const C& v : values(s, z)) out.push_back(v.real());
  return out;
}
std::vector<std::vector<double>> real_jacobian(const System& s, std::span<const double> x) {
  std::vector<C> z(x.begin(), x.end());
  auto J = jacobian(s, z);
  std::vector<std::vector<double>> out(s.n, std::vector<double>(s.n));
  for (std::size_t i = 0; i < s.n; ++i)
    for (std::size_t j = 0; j < s.n; ++j) out[i][j] = J[i][j].real();
  return out;
}
double rmag(std::span<const double> v) {
  double m = 0;
  for (double a : v)
    if (!std::isnan(a)) m = std::max(m, std::fabs(a));
  return m;
}

// Damped real Newton; nothing when a step fails. Unconverged points are
// dropped (an endpoint whose residual did not reach the tolerance is not a
// solution we can stand behind). A `strict` run accepts only a residual
// below refine_tol, never the rounding-level fallbacks.
//
// A residual below refine_tol places a root where F's derivative is small
// only roughly (10^-12 over a derivative of 10^-6 is 10^-6 of the root), too
// roughly for a Krawczyk box to hold that root alone: up to four more
// steps are taken while each lowers the residual.
std::optional<std::vector<double>> polish(const System& s, std::vector<double> x, double r) {
  for (int step = 0; step < 4 && r > 0; ++step) {
    std::vector<double> neg = real_values(s, x);
    for (double& a : neg) a = -a;
    auto d = solve_linear(real_jacobian(s, x), neg, 1e-28, 1e-300);
    if (!d) break;
    std::vector<double> x2 = x;
    for (std::size_t i = 0; i < x.size(); ++i) x2[i] += (*d)[i];
    const double r2 = rmag(real_values(s, x2));
    if (!(r2 < r)) break;
    x = std::move(x2);
    r = r2;
  }
  return x;
}

//
// A residual below refine_tol is not a root where the polynomials are
// flat: x³ − 10^-30·x is below 10^-12 all over |x| < 10^-4, far from its
// roots 0 and ±10^-15. It is taken when the Newton step there is also small
// beside the point (10^-8 of its largest coordinate), or when the Jacobian
// is singular there (a multiple root); otherwise Newton goes on, up to four
// times newton_max_iters steps while the residual keeps falling (linear
// convergence towards a cluster of roots).
std::optional<std::vector<double>> refine_real(const System& s, std::vector<double> x, const HomotopyOpts& o,
                                               bool strict = false) {
  const uint64_t max_iters = 4 * o.newton_max_iters;
  for (uint64_t it = 0; it <= max_iters; ++it) {
    const std::vector<double> F = real_values(s, x);
    const double r = rmag(F);
    if (r == 0) return x;
    if (r >= o.refine_tol && it >= o.newton_max_iters) break;
    if (it == max_iters) break;
    std::vector<double> neg(F.size());
    for (std::size_t i = 0; i < F.size(); ++i) neg[i] = -F[i];
    // Below the residual tolerance a Jacobian is singular only when it
    // vanishes beside its own scale: a flat polynomial's derivative is tiny
    // everywhere near its roots.
    auto d = solve_linear(real_jacobian(s, x), neg, 1e-28, r < o.refine_tol ? 1e-300 : 1e-18);
    if (r < o.refine_tol) {
      if (!d || rmag(*d) <= 1e-8 * rmag(x)) return polish(s, std::move(x), r);
    }
    if (!d) return std::nullopt;
    double lambda = 1;
    for (;;) {
      std::vector<double> x2 = x;
      for (std::size_t i = 0; i < x.size(); ++i) x2[i] += lambda * (*d)[i];
      if (rmag(real_values(s, x2)) < r) {
        x = std::move(x2);
        break;
      }
      lambda /= 2;
      if (lambda < 1e-14) {
        // No decrease possible: accept the point when its residual is small
        // relative to the data (rounding level), else drop it.
        if (r < 1e-8 && !strict) return x;
        return std::nullopt;
      }
    }
  }
  if (rmag(real_values(s, x)) < 1e-8 && !strict) return x;
  return std::nullopt;
}

// Damped Newton on F deflated at the root r, G(x) = (1/|x − r|² + 1)·F(x),
// from x: G vanishes where F does except at r, which repels the iteration,
// so from a start beside r it reaches another real root near it, when the
// start lies in that root's basin. The point where G's residual stops
// decreasing (F's at the refinement tolerance or at rounding level), or
// nothing when a step fails or the iteration reaches r.
std::optional<std::vector<double>> deflated_refine(const System& s, std::vector<double> x, std::span<const double> r,
                                                   const HomotopyOpts& o) {
  auto distance2 = [&](std::span<const double> y) {
    double d2 = 0;
    for (std::size_t i = 0; i < y.size(); ++i) d2 += (y[i] - r[i]) * (y[i] - r[i]);
    return d2;
  };
  for (uint64_t it = 0; it < 4 * o.newton_max_iters; ++it) {
    const double d2 = distance2(x);
    if (!(d2 > 0)) return std::nullopt;
    const std::vector<double> F = real_values(s, x);
    if (rmag(F) < o.refine_tol) return x;
    const double m = 1 / d2 + 1;
    // dG = m·J + F·∇mᵀ with ∇m = −2(x − r)/|x − r|⁴.
    std::vector<std::vector<double>> JG = real_jacobian(s, x);
    std::vector<double> neg(F.size());
    for (std::size_t i = 0; i < F.size(); ++i) {
      neg[i] = -m * F[i];
      for (std::size_t j = 0; j < x.size(); ++j) JG[i][j] = m * JG[i][j] - F[i] * 2 * (x[j] - r[j]) / (d2 * d2);
    }
    auto d = solve_linear(JG, neg, 1e-28);
    if (!d) return std::nullopt;
    const double g = m * rmag(F);
    double lambda = 1;
    for (;;) {
      std::vector<double> x2 = x;
      for (std::size_t i = 0; i < x.size(); ++i) x2[i] += lambda * (*d)[i];
      const double d22 = distance2(x2);
      if (d22 > 0 && (1 / d22 + 1) * rmag(real_values(s, x2)) < g) {
        x = std::move(x2);
        break;
      }
      lambda /= 2;
      if (lambda < 1e-14) return x;  // no decrease: rounding level, or stuck (certification decides)
    }
  }
  return x;
}

ArbBall eval_ball(const GbPoly& p, std::span<const ArbBall> x, uint32_t prec) {
  ArbBall acc = ArbBall::exact_f64(0.0, prec);
  for (const groebner::GbTerm& t : p.terms()) {
    ArbBall term = ArbBall::from_rational(t.coeff, prec);
    for (std::size_t j = 0; j < t.exp.size(); ++j)
      if (t.exp[j] != 0) term = term.mul(x[j].pow_i64(t.exp[j]));
    acc = acc.add(term);
  }
  return acc;
}

bool strictly_inside(const ArbBall& k, double mid, const Float& r, uint32_t prec) {
  const ArbBall d = k.sub(ArbBall::exact_f64(mid, prec));
  const Float m = d.mag_upper();
  return d.is_finite() && mpfr_cmp(m.get(), r.get()) < 0;
}

// The Krawczyk test on the box x ± r: the image when it lies inside the box.
std::optional<std::vector<ArbBall>> krawczyk(const System& s, std::span<const double> x,
                                             const std::vector<std::vector<double>>& Y, double r, uint32_t prec) {
  const std::size_t n = s.n;
  std::vector<ArbBall> pt, box;
  Float rad(prec);
  mpfr_set_d(rad.get(), r, MPFR_RNDU);
  for (double v : x) {
    pt.push_back(ArbBall::exact_f64(v, prec));
    box.push_back(ArbBall::from_parts(Float(prec, v), rad, prec));
  }
  std::vector<ArbBall> F;
  for (const NumPoly& p : s.f) F.push_back(eval_ball(p.exact, pt, prec));
  std::vector<std::vector<ArbBall>> J(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) J[i].push_back(eval_ball(s.df[i][j].exact, box, prec));
  const ArbBall zero_r = ArbBall::from_parts(Float(prec, 0.0), rad, prec);
  std::vector<ArbBall> out;
  for (std::size_t j = 0; j < n; ++j) {
    ArbBall k = pt[j];
    for (std::size_t i = 0; i < n; ++i) k = k.sub(ArbBall::exact_f64(Y[j][i], prec).mul(F[i]));
    for (std::size_t m = 0; m < n; ++m) {
      ArbBall c = ArbBall::exact_f64(j == m ? 1.0 : 0.0, prec);
      for (std::size_t i = 0; i < n; ++i) c = c.sub(ArbBall::exact_f64(Y[j][i], prec).mul(J[i][m]));
      k = k.add(c.mul(zero_r));
    }
    if (!strictly_inside(k, x[j], rad, prec)) return std::nullopt;
    out.push_back(std::move(k));
  }
  return out;
}

// --- every root of one polynomial in one unknown, certified at high precision

// A complex number enclosed as a real and an imaginary ball.
struct ComplexBall {
  ArbBall re, im;
};
ComplexBall cadd(const ComplexBall& a, const ComplexBall& b) { return {a.re.add(b.re), a.im.add(b.im)}; }
ComplexBall csub(const ComplexBall& a, const ComplexBall& b) { return {a.re.sub(b.re), a.im.sub(b.im)}; }
ComplexBall cmul(const ComplexBall& a, const ComplexBall& b) {
  return {a.re.mul(b.re).sub(a.im.mul(b.im)), a.re.mul(b.im).add(a.im.mul(b.re))};
}
// a / b, or nothing when |b|² contains 0.
std::optional<ComplexBall> cdiv(const ComplexBall& a, const ComplexBall& b) {
  const ArbBall m2 = b.re.mul(b.re).add(b.im.mul(b.im));
  auto re = ArbBall::checked_div(a.re.mul(b.re).add(a.im.mul(b.im)), m2);
  auto im = ArbBall::checked_div(a.im.mul(b.re).sub(a.re.mul(b.im)), m2);
  if (!re || !im) return std::nullopt;
  return ComplexBall{std::move(*re), std::move(*im)};
}
// The midpoint, exactly.
ComplexBall cmid(const ComplexBall& z, uint32_t prec) {
  return {ArbBall::exact(z.re.mid(), prec), ArbBall::exact(z.im.mid(), prec)};
}

// p (dense, coefficients of x^0 .. x^d as balls) and p' at z, by Horner.
std::pair<ComplexBall, ComplexBall> horner(std::span<const ArbBall> coeffs, const ComplexBall& z, uint32_t prec) {
  const ArbBall zero = ArbBall::exact_f64(0.0, prec);
  ComplexBall v{coeffs.back(), zero}, dv{zero, zero};
  for (std::size_t k = coeffs.size() - 1; k-- > 0;) {
    dv = cadd(cmul(dv, z), v);
    v = cadd(cmul(v, z), ComplexBall{coeffs[k], zero});
  }
  return {v, dv};
}

// A root certified in the square box `center` ± r (real and imaginary part
// alike): the box holds exactly that root. A center on the real line makes
// the box its own mirror image, so its one root is real.
struct CertifiedRoot {
  ComplexBall center;
  Float radius;
  bool real = false;
  ComplexBall image;    // the Krawczyk image: an enclosure of the root
  bool reached = true;  // Newton reached it (else it came as a conjugate)
};

// The Krawczyk test on the box c ± r: the root's enclosure when
// c − Y·p(c) + (1 − Y·p'(B))·(B − c), Y ≈ 1/p'(c), lies inside the box.
std::optional<CertifiedRoot> krawczyk_1d(std::span<const ArbBall> coeffs, const ComplexBall& c, const Float& r,
                                         uint32_t prec) {
  const auto [v, dv] = horner(coeffs, c, prec);
  const ArbBall one = ArbBall::exact_f64(1.0, prec), zero = ArbBall::exact_f64(0.0, prec);
  auto y = cdiv(ComplexBall{one, zero}, cmid(dv, prec));
  if (!y) return std::nullopt;
  const ComplexBall Y = cmid(*y, prec);
  const ArbBall span = ArbBall::from_parts(Float(prec, 0.0), r, prec);
  const ComplexBall offset{span, span};
  const ComplexBall box = cadd(c, offset);
  const ComplexBall dbox = horner(coeffs, box, prec).second;
  const ComplexBall k = cadd(csub(c, cmul(Y, v)), cmul(csub(ComplexBall{one, zero}, cmul(Y, dbox)), offset));
  auto inside = [&](const ArbBall& part, const ArbBall& mid) {
    const ArbBall d = part.sub(mid);
    return d.is_finite() && mpfr_cmp(d.mag_upper().get(), r.get()) < 0;
  };
  if (!inside(k.re, c.re) || !inside(k.im, c.im)) return std::nullopt;
  return CertifiedRoot{c, r, false, k};
}

bool boxes_overlap(const CertifiedRoot& a, const CertifiedRoot& b) {
  auto apart = [](const ArbBall& x, const Float& rx, const ArbBall& y, const Float& ry, uint32_t prec) {
    const ArbBall d = x.sub(y).abs();
    const ArbBall reach = ArbBall::exact(rx, prec).add(ArbBall::exact(ry, prec));
    return mpfr_cmp(d.lower().get(), reach.upper().get()) > 0;
  };
  const uint32_t prec = a.center.re.prec();
  return !apart(a.center.re, a.radius, b.center.re, b.radius, prec) &&
         !apart(a.center.im, a.radius, b.center.im, b.radius, prec);
}

// Whether z (a point or an enclosure) lies inside the box of b.
bool in_box(const ComplexBall& z, const CertifiedRoot& b) {
  auto within = [&](const ArbBall& x, const ArbBall& c) {
    return mpfr_cmp(x.sub(c).abs().upper().get(), b.radius.get()) < 0;
  };
  return within(z.re, b.center.re) && within(z.im, b.center.im);
}

// Newton's iteration on p from z at `prec` bits, on midpoints; the point
// where the step falls below 2^-(prec/2) of its size (the rounding of p
// near a cluster of roots, over a small p', keeps later steps from
// shrinking much further), and that step's size, or nothing when p'
// vanishes or the iteration does not settle. With roots `known`, the
// iteration is on p deflated by them (Maehly's step 1/(p'/p − Σ 1/(z − r))),
// which keeps away from them.
std::optional<std::pair<ComplexBall, double>> newton_1d(std::span<const ArbBall> coeffs, ComplexBall z, uint32_t prec,
                                                        std::span<const ComplexBall> known = {}) {
  const ArbBall one = ArbBall::exact_f64(1.0, prec), zero = ArbBall::exact_f64(0.0, prec);
  for (int it = 0; it < 400; ++it) {
    const auto [v, dv] = horner(coeffs, z, prec);
    std::optional<ComplexBall> step;
    if (known.empty()) {
      step = cdiv(v, dv);
    } else if (auto ratio = cdiv(dv, v)) {
      ComplexBall sum = *ratio;
      for (const ComplexBall& r : known) {
        auto q = cdiv(ComplexBall{one, zero}, csub(z, r));
        if (!q) return std::nullopt;
        sum = csub(sum, *q);
      }
      step = cdiv(ComplexBall{one, zero}, sum);
    } else {
      return std::pair{z, 0.0};  // p(z) is 0 at this precision: z is at a root
    }
    if (!step) return std::nullopt;
    const ComplexBall next = cmid(csub(z, *step), prec);
    const double size = std::max({1.0, std::fabs(next.re.mid().to_double()), std::fabs(next.im.mid().to_double())});
    const double moved = std::max(std::fabs(step->re.mid().to_double()), std::fabs(step->im.mid().to_double()));
    z = next;
    if (!std::isfinite(size) || !std::isfinite(moved)) return std::nullopt;
    if (moved <= std::ldexp(size, -static_cast<int>(prec / 2))) return std::pair{z, moved};
  }
  return std::nullopt;
}

// The coefficients of x^0 .. x^d of a polynomial in one unknown, as balls
// at `prec` bits.
std::vector<ArbBall> coefficient_balls(const GbPoly& p, uint32_t prec) {
  uint32_t d = 0;
  for (const groebner::GbTerm& t : p.terms()) d = std::max(d, t.exp[0]);
  std::vector<ArbBall> coeffs(d + 1, ArbBall::exact_f64(0.0, prec));
  for (const groebner::GbTerm& t : p.terms()) coeffs[t.exp[0]] = ArbBall::from_rational(t.coeff, prec);
  return coeffs;
}

// Every root of the polynomial with coefficients `coeffs` (of x^0 .. x^d,
// d > 0, without a multiple root), each certified in a box of its own at
// `prec` bits, starting Newton from the endpoints of the paths (and, for an
// endpoint at a root found before, from its mirror image across that root),
// then from the real points answered in doubles (`refined`), then on the
// polynomial deflated by the roots found, from points beyond them all;
// nothing unless d pairwise disjoint boxes are found, when every root is
// known. A root off the real line brings its conjugate (the coefficients
// are real). A stop of the budget is its refusal.
std::expected<std::optional<std::vector<CertifiedRoot>>, budget::BudgetError> squarefree_roots(
    std::span<const ArbBall> coeffs, std::span<const std::optional<std::vector<C>>> ends,
    std::span<const std::vector<double>> refined, uint32_t prec) {
  const std::size_t d = coeffs.size() - 1;
  std::vector<CertifiedRoot> roots;
  std::size_t count = 0;  // the roots the boxes hold, conjugates included
  // What Newton from a start reached: a root certified anew, one found
  // before, the conjugate of one found before (first reached now), or none
  // (no settled point, no box, or a box that meets one found before).
  enum class Reached : uint8_t { New, Known, Conjugate, None };
  struct Landing {
    Reached reached = Reached::None;
    C root;
  };
  // `deflated`: Newton on p deflated by the roots found, then on p.
  auto from = [&](const C& start, bool deflated = false) -> std::expected<Landing, budget::BudgetError> {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    ComplexBall z0{ArbBall::exact_f64(start.real(), prec), ArbBall::exact_f64(start.imag(), prec)};
    if (deflated) {
      std::vector<ComplexBall> known;
      for (const CertifiedRoot& b : roots) known.push_back(cmid(b.image, prec));
      auto near = newton_1d(coeffs, z0, prec, known);
      if (!near) return Landing{};
      z0 = near->first;
    }
    auto reached = newton_1d(coeffs, z0, prec);
    if (!reached) return Landing{};
    const ComplexBall& z = reached->first;
    const C root(z.re.mid().to_double(), z.im.mid().to_double());
    for (CertifiedRoot& b : roots) {
      if (!in_box(z, b)) continue;
      const Reached r = b.reached ? Reached::Known : Reached::Conjugate;
      b.reached = true;
      return Landing{r, root};
    }
    const double size = std::max({1.0, std::fabs(z.re.mid().to_double()), std::fabs(z.im.mid().to_double())});
    const double im = std::fabs(z.im.mid().to_double());
    std::optional<CertifiedRoot> found;
    // Radii from the last step up, growing by 16 while below 10^-3 of the
    // root's size: boxes about z that leave the real line out while they
    // are small beside z's distance from it, and boxes on the real line
    // once they reach z (a box on the line that z is outside of would hold
    // a real root beside z's, not z's).
    for (double r = std::max(reached->second * 1e3, std::ldexp(size, -static_cast<int>(prec) + 40));
         !found && r < 1e-3 * size; r *= 16) {
      if (r < im / 2) {
        found = krawczyk_1d(coeffs, z, Float(prec, r), prec);
      } else if (im < r) {
        const ComplexBall on_line{z.re, ArbBall::exact_f64(0.0, prec)};
        found = krawczyk_1d(coeffs, on_line, Float(prec, r), prec);
        if (found) found->real = true;
      }
    }
    if (!found) return Landing{};
    std::vector<CertifiedRoot> fresh{*found};
    if (!found->real) {
      CertifiedRoot mirror = *found;
      mirror.center.im = found->center.im.neg();
      mirror.image.im = found->image.im.neg();
      mirror.reached = false;
      fresh.push_back(std::move(mirror));
    }
    // A box that holds the enclosure of a root found before holds that root
    // (and no other).
    for (CertifiedRoot& b : roots) {
      if (!in_box(b.image, *found)) continue;
      const Reached r = b.reached ? Reached::Known : Reached::Conjugate;
      b.reached = true;
      return Landing{r, root};
    }
    for (const CertifiedRoot& f : fresh)
      for (const CertifiedRoot& b : roots)
        if (boxes_overlap(f, b)) return Landing{};
    count += fresh.size();
    for (CertifiedRoot& f : fresh) roots.push_back(std::move(f));
    return Landing{Reached::New, root};
  };
  // Endpoints from which no root is certified (a multiple root, where
  // Newton only creeps, or roots closer than the precision tells apart),
  // beyond which not every root is taken to be certified.
  constexpr int kFailedEnds = 2;
  int failed = 0;
  for (const auto& end : ends) {
    if (count >= d) break;
    if (!end) continue;
    const C e = (*end)[0];
    auto landed = from(e);
    if (!landed) return std::unexpected(landed.error());
    if (landed->reached == Reached::None && ++failed > kFailedEnds) return std::nullopt;
    if (landed->reached != Reached::Known) continue;
    // A second endpoint at a root found before: from its mirror image
    // across that root, for a root beside it.
    auto beside = from(2.0 * landed->root - e);
    if (!beside) return std::unexpected(beside.error());
  }
  // The real points answered in doubles: a path that jumped leaves its root
  // without an endpoint of its own.
  for (const std::vector<double>& x : refined) {
    if (count >= d) break;
    auto landed = from(C(x[0], 0.0));
    if (!landed) return std::unexpected(landed.error());
  }
  // The roots no endpoint led to: Newton deflated by the roots found, from
  // points on a circle beyond every root (Cauchy's bound).
  double bound = 0;
  for (std::size_t k = 0; k < d; ++k)
    bound = std::max(bound, std::fabs(coeffs[k].mid().to_double() / coeffs[d].mid().to_double()));
  const std::size_t tries = 2 * (d - std::min<std::size_t>(count, d)) + 2;
  for (std::size_t k = 0; k < tries && count < d; ++k) {
    const double angle = 2 * std::numbers::pi * (static_cast<double>(k) + 0.5) / static_cast<double>(tries) + 0.3;
    auto landed = from(std::polar(1 + bound, angle), /*deflated=*/true);
    if (!landed) return std::unexpected(landed.error());
  }
  if (count != d) return std::nullopt;
  return roots;
}

// A root of p in one unknown: its box for the irreducible factor it is a
// root of, and that factor's multiplicity in p.
struct FactorRoot {
  CertifiedRoot root;
  uint32_t multiplicity;
};

// Every root of p (of degree at most kCertifiedDegree) in one unknown: the
// roots of each of its irreducible factors over Q (which share none) from
// squarefree_roots, or nothing unless every factor has all its roots found.
constexpr uint32_t kCertifiedDegree = 64;
std::expected<std::optional<std::vector<FactorRoot>>, budget::BudgetError> certified_roots_1d(
    const GbPoly& p, std::span<const std::optional<std::vector<C>>> ends, std::span<const std::vector<double>> refined,
    uint32_t prec) {
  if (GbPoly::degree_in(p, 0) > kCertifiedDegree) return std::nullopt;
  const auto factors = GbPoly::factor_or_stop(p, groebner::MonomialOrder::Lex);
  if (!factors) return std::unexpected(factors.error());
  if (!*factors) return std::nullopt;
  std::vector<FactorRoot> out;
  for (const auto& [factor, multiplicity] : **factors) {
    const std::vector<ArbBall> coeffs = coefficient_balls(factor, prec);
    if (coeffs.size() < 2) continue;
    auto roots = squarefree_roots(coeffs, ends, refined, prec);
    if (!roots) return std::unexpected(roots.error());
    if (!*roots) return std::nullopt;
    for (CertifiedRoot& r : **roots) out.push_back({std::move(r), multiplicity});
  }
  return out;
}

}  // namespace

std::expected<std::vector<CertifiedSolution>, HomotopyError> solve_numerical(std::span<const ExprId> equations,
                                                                             std::span<const ExprId> vars,
                                                                             const ExprPool& pool,
                                                                             const HomotopyOpts& o,
                                                                             HomotopyStats* stats) {
  ball::check_prec(o.certify_prec_bits);
  const std::size_t n = vars.size();
  if (equations.size() != n)
    return std::unexpected(HomotopyError(SolverError(SolverError::EquationCountMismatch{})));
  System s;
  s.n = n;
  uint64_t bezout = 1;
  bool overflow = false;
  std::vector<GbPoly> exact;
  exact.reserve(equations.size());
  for (ExprId e : equations) {
    auto p = GbPoly::from_expr(e, vars, n, pool);
    if (!p) {
      if (const budget::BudgetError* stop = p.error().budget_refusal()) return std::unexpected(HomotopyError(*stop));
      return std::unexpected(HomotopyError(SolverError(p.error())));
    }
    uint32_t d = GbPoly::total_degree(*p);
    if (d == 0) d = 1;
    s.deg.push_back(d);
    if (!overflow && __builtin_mul_overflow(bezout, uint64_t{d}, &bezout)) overflow = true;
    std::vector<NumPoly> row;
    for (std::size_t j = 0; j < n; ++j) row.push_back(numeric(partial(*p, j)));
    s.df.push_back(std::move(row));
    s.f.push_back(numeric(*p));
    exact.push_back(std::move(*p));
  }
  uint64_t seed = o.gamma_angle_seed ? *o.gamma_angle_seed + 1469580727ULL : 31417396116624ULL;
  seed ^= seed >> 12;
  seed ^= seed << 25;

  // A sparse two-variable system has at most its mixed volume of roots in the
  // torus: that count is budgeted first. Its start cells then supply the
  // paths (one per root of the cells' binomial systems, at least MV of them);
  // cells beyond the path budget leave the total-degree route, budgeted by
  // the Bézout number.
  std::optional<polyhedral::StartCells> cells;
  if (polyhedral::is_deficient(exact)) {
    const uint64_t mv = polyhedral::mixed_volume_2d(exact).value_or(0);
    if (mv > o.max_bezout_paths) return std::unexpected(HomotopyError(HomotopyError::BezoutBudgetExceeded{mv}));
    cells = polyhedral::start_cells(exact[0], exact[1], seed, o.max_bezout_paths);
    if (cells && cells->n_points < mv) cells.reset();
  }
  if (!cells) {
    if (overflow) return std::unexpected(HomotopyError(HomotopyError::BezoutBudgetExceeded{UINT64_MAX}));
    if (bezout > o.max_bezout_paths) return std::unexpected(HomotopyError(HomotopyError::BezoutBudgetExceeded{bezout}));
  }

  const uint64_t v = (seed ^ (seed >> 27)) >> 11;
  const double phi = (static_cast<double>(v) / 9007199254740992.0) * 2 * std::numbers::pi;
  const Homotopy h{s, C(std::cos(phi), std::sin(phi))};

  // The paths: the total-degree starts, or the start points of every cell
  // (each path tracked in its cell's homotopy).
  std::vector<std::vector<C>> starts;
  std::vector<std::size_t> cell_of;
  if (cells) {
    for (std::size_t c = 0; c < cells->cells.size(); ++c)
      for (const auto& pt : cells->cells[c].points) {
        starts.push_back({pt[0], pt[1]});
        cell_of.push_back(c);
      }
  } else {
    std::vector<uint32_t> idx(n, 0);
    for (uint64_t path = 0; path < bezout; ++path) {
      std::vector<C> start(n);
      for (std::size_t i = 0; i < n; ++i) {
        const double th = (2.0 * idx[i] / s.deg[i]) * std::numbers::pi;
        start[i] = C(std::cos(th), std::sin(th));
      }
      for (std::size_t i = n; i-- > 0;) {
        if (++idx[i] < s.deg[i]) break;
        idx[i] = 0;
      }
      starts.push_back(std::move(start));
    }
  }
  uint64_t attempts = 0;
  auto track_path = [&](std::size_t path, const HomotopyOpts& opts) {
    if (!cells) return track(h, starts[path], opts, attempts);
    const CellHomotopy ch{*cells, cells->cells[cell_of[path]]};
    return track(ch, starts[path], opts, attempts);
  };
  if (stats) {
    *stats = HomotopyStats{};
    stats->route = cells ? HomotopyStats::Route::Polyhedral : HomotopyStats::Route::TotalDegree;
    stats->paths = starts.size();
  }

  // Track every path; keep the endpoints by path.
  std::vector<std::optional<std::vector<C>>> ends(starts.size());
  for (std::size_t path = 0; path < starts.size(); ++path) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(HomotopyError(stop.error()));
    auto end = track_path(path, o);
    if (!end) return std::unexpected(HomotopyError(end.error()));
    ends[path] = std::move(*end);
  }
  // Two paths ending at one regular real root means a path jumped: track
  // both again with smaller steps (twice at most), since the lost root may
  // be missing from the answer.
  HomotopyOpts fine = o;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::size_t> order;
    for (std::size_t p = 0; p < ends.size(); ++p)
      if (ends[p]) order.push_back(p);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return (*ends[a])[0].real() < (*ends[b])[0].real(); });
    std::vector<bool> again(ends.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto& e1 = *ends[order[i]];
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        const auto& e2 = *ends[order[j]];
        if (e2[0].real() - e1[0].real() > 1e-6) break;
        double d = 0;
        for (std::size_t k = 0; k < n; ++k) d = std::max(d, std::abs(e1[k] - e2[k]));
        if (d >= 1e-6) continue;
        bool real = true;
        for (const C& c : e1) real = real && std::fabs(c.imag()) < 1e-6;
        // Only the real answer is reported, so the total-degree paths are
        // tracked again where they meet at a real root. The cells' paths
        // are tracked again wherever they meet: they start in coordinates
        // of their own, and one that jumps onto a complex root leaves a
        // root unreached that may be real.
        if (!real && !cells) continue;
        std::vector<C> zero(n, C(0));
        if (!solve_linear(jacobian(s, e1), zero, 1e-30)) continue;  // a singular root: several paths are right
        again[order[i]] = again[order[j]] = any = true;
      }
    }
    if (!any) break;
    fine.dt_initial /= 8;
    fine.dt_min /= 8;
    fine.max_tracker_steps *= 8;
    for (std::size_t p = 0; p < ends.size(); ++p) {
      if (!again[p]) continue;
      if (auto stop = budget::poll(); !stop) return std::unexpected(HomotopyError(stop.error()));
      auto e = track_path(p, fine);
      if (!e) return std::unexpected(HomotopyError(e.error()));
      if (stats) ++stats->retracked;
      if (*e) ends[p] = std::move(*e);
    }
  }
  std::vector<std::vector<double>> collected;
  std::vector<std::vector<double>> tracked;  // the real parts of each collected point's endpoint
  std::vector<const std::vector<C>*> complex_ends;  // distinct within dedup_tol
  uint64_t reached = 0;
  for (auto& end : ends) {
    if (!end) continue;
    ++reached;
    bool real = true;
    double scale = 1, off_line = 0;
    for (const C& c : *end) {
      real = real && std::fabs(c.imag()) < 1e-6;
      scale = std::max(scale, std::abs(c));
      off_line = std::max(off_line, std::fabs(c.imag()));
    }
    if (!real && off_line < 1e-3 * scale) {
      // Paths that meet at a singular root (a root of multiplicity m) end
      // only to about the m-th root of the tracker's accuracy, off the real
      // line included: a real root there is found by Newton from the real
      // parts, and taken only where the residual reaches the refinement
      // tolerance itself. A root off the real line leaves a real residual
      // far above it.
      std::vector<double> xr;
      for (const C& c : *end) xr.push_back(c.real());
      if (auto refined = refine_real(s, xr, o, /*strict=*/true)) {
        collected.push_back(std::move(*refined));
        tracked.push_back(std::move(xr));
        continue;
      }
    }
    if (!real) {
      const bool seen_before = std::any_of(complex_ends.begin(), complex_ends.end(), [&](const std::vector<C>* q) {
        double d2 = 0;
        for (std::size_t i = 0; i < n; ++i) d2 += std::norm((*end)[i] - (*q)[i]);
        return std::sqrt(d2) < o.dedup_tol;
      });
      if (!seen_before) complex_ends.push_back(&*end);
      continue;
    }
    std::vector<double> xr;
    for (const C& c : *end) xr.push_back(c.real());
    if (auto refined = refine_real(s, xr, o)) {
      collected.push_back(std::move(*refined));
      tracked.push_back(std::move(xr));
    }
  }
  if (stats) {
    stats->reached = reached;
    stats->attempts = attempts;
    stats->non_real = complex_ends.size();
  }
  // One unknown: every root certified at higher precision from the exact
  // coefficients (certified_roots_1d), starting from the endpoints and the
  // real points `answered`; then the real ones, sorted (a simple one with
  // its enclosure), and the others counted as not real. Nothing when not
  // every root is found.
  auto every_root = [&](std::span<const std::vector<double>> answered)
      -> std::expected<std::optional<std::vector<CertifiedSolution>>, HomotopyError> {
    if (n != 1 || cells) return std::nullopt;
    const uint32_t prec = std::max<uint32_t>(256, 2 * o.certify_prec_bits);
    auto roots = certified_roots_1d(exact[0], ends, answered, prec);
    if (!roots) return std::unexpected(HomotopyError(roots.error()));
    if (!*roots) return std::nullopt;
    const std::vector<ArbBall> coeffs = coefficient_balls(exact[0], prec);
    std::vector<CertifiedSolution> certified;
    for (const FactorRoot& f : **roots) {
      const CertifiedRoot& r = f.root;
      if (!r.real) continue;
      CertifiedSolution cs;
      cs.coordinates = {r.image.re.mid().to_double()};
      cs.max_residual = rmag(real_values(s, cs.coordinates));
      // A simple root of F is certified by the Krawczyk test of F itself on
      // a box about its factor's box, which holds it (F's rounding near a
      // root of another factor may need a larger box than the factor's; the
      // test fails where that root lies in the box too); a multiple root has
      // no such box and carries none.
      const double size = std::max(1.0, std::fabs(cs.coordinates[0]));
      for (double radius = r.radius.to_double(); f.multiplicity == 1 && radius < 1e-3 * size; radius *= 16) {
        if (auto k = krawczyk_1d(coeffs, r.center, Float(prec, radius), prec)) {
          cs.enclosures = {k->image.re};
          cs.smale_certified = true;
          break;
        }
      }
      certified.push_back(std::move(cs));
    }
    if (stats) {
      stats->non_real = (*roots)->size() - certified.size();
      stats->merged = 0;
      stats->complete = true;
    }
    std::sort(certified.begin(), certified.end(), [](const CertifiedSolution& a, const CertifiedSolution& b) {
      return a.coordinates[0] < b.coordinates[0];
    });
    return certified;
  };
  if (!starts.empty() && reached == 0) {
    // No endpoint: for one unknown, the roots from the deflated search alone.
    auto all = every_root({});
    if (!all) return std::unexpected(std::move(all.error()));
    if (*all) return std::move(**all);
    return std::unexpected(HomotopyError(HomotopyError::TrackerFailed{"no continuation path reached t = 1"}));
  }

  // The certificate of a refined endpoint: its residual, the alpha number
  // and, where the Krawczyk test holds on a box, the enclosures.
  auto certify = [&](const std::vector<double>& x) {
    CertifiedSolution cs;
    cs.coordinates = x;
    cs.max_residual = rmag(real_values(s, x));
    const auto J = real_jacobian(s, x);
    // The alpha-theory number (diagnostic): beta·sqrt(n)·M·H2.
    std::vector<double> negF = real_values(s, x);
    for (double& a : negF) a = -a;
    auto delta = solve_linear(J, negF, 1e-28, 1e-300);
    std::vector<std::vector<double>> Y(n, std::vector<double>(n));
    bool singular = !delta;
    double M = 0;
    for (std::size_t k = 0; k < n && !singular; ++k) {
      std::vector<double> e(n, 0.0);
      e[k] = 1;
      auto col = solve_linear(J, e, 1e-28, 1e-300);
      if (!col) {
        singular = true;
        break;
      }
      double sum = 0;
      for (std::size_t i = 0; i < n; ++i) {
        Y[i][k] = (*col)[i];
        sum += std::fabs((*col)[i]);
      }
      M = std::max(M, sum);
    }
    if (!singular) {
      double H2 = 0;
      std::vector<C> z(x.begin(), x.end());
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          for (std::size_t k = 0; k < n; ++k)
            H2 = std::max(H2, std::abs(eval(numeric(partial(s.df[i][j].exact, k)), z)));
      const double beta = rmag(*delta);
      cs.smale_alpha = beta * std::max(std::sqrt(static_cast<double>(n)), 1.0) * M * H2;
      // Krawczyk on growing boxes. The Newton step beta is measured on the
      // double residual, whose rounding can exceed the point's error: where
      // the Jacobian is small (a root beside another) a box of 4·beta then
      // holds the Jacobian's variation too, so the smallest box is tried
      // tried too, and the boxes from beta grow by 2 while they are below
      // 10^-6 of the point's size, by 64 beyond. The first box of 4·beta or
      // more is tried first: it is the one that holds a regular root.
      double scale = 0;
      for (double a : x) scale = std::max(scale, std::fabs(a));
      const double smallest = std::max(
          1e-14 * scale, std::ldexp(1.0, -static_cast<int>(std::min<uint32_t>(o.certify_prec_bits, 1000)) / 2));
      std::vector<double> radii;
      if (beta > smallest) radii.push_back(smallest);
      for (double r = std::max(beta, smallest); r < 0.1; r *= r < 1e-6 * (1 + scale) ? 2 : 64) radii.push_back(r);
      const auto usual = std::find_if(radii.begin(), radii.end(), [&](double r) { return r >= 4 * beta; });
      std::rotate(radii.begin(), usual, usual == radii.end() ? usual : usual + 1);
      for (const double r : radii) {
        if (auto enc = krawczyk(s, x, Y, r, o.certify_prec_bits)) {
          cs.smale_certified = true;
          cs.enclosures = std::move(*enc);
          break;
        }
      }
    }
    return cs;
  };
  // Endpoints closer than dedup_tol are one root, unless both are certified
  // in disjoint boxes: each box holds exactly one root, so two disjoint boxes
  // hold two (1 and 1 + 10^-6 are two roots, although within dedup_tol).
  auto disjoint = [&](const CertifiedSolution& a, const CertifiedSolution& b) {
    if (!a.smale_certified || !b.smale_certified) return false;
    for (std::size_t i = 0; i < n && i < a.enclosures.size() && i < b.enclosures.size(); ++i) {
      const ArbBall &p = a.enclosures[i], &q = b.enclosures[i];
      if (mpfr_cmp(p.upper().get(), q.lower().get()) < 0 || mpfr_cmp(q.upper().get(), p.lower().get()) < 0)
        return true;
    }
    return false;
  };
  std::vector<CertifiedSolution> out;
  // Some real root answered without a box of its own, or a second endpoint
  // at a root with no other root found beside it.
  bool unsure = false;
  for (std::size_t k = 0; k < collected.size(); ++k) {
    const std::vector<double>& p = collected[k];
    CertifiedSolution cs = certify(p);
    std::optional<std::vector<double>> same;  // the root kept already that p is taken for
    bool regular = false;
    for (const CertifiedSolution& q : out) {
      double d2 = 0;
      for (std::size_t i = 0; i < n; ++i) d2 += (p[i] - q.coordinates[i]) * (p[i] - q.coordinates[i]);
      if (std::sqrt(d2) < o.dedup_tol && !disjoint(cs, q)) {
        same = q.coordinates;
        regular = q.smale_certified;
        break;
      }
    }
    if (!same) {
      unsure = unsure || !cs.smale_certified;
      out.push_back(std::move(cs));
      continue;
    }
    // A second path at one regular root: a path jumped, or two paths ended
    // at a cluster of roots closer than the tracker's accuracy tells apart
    // (near a root where F's derivative is 10^-6, a residual of 10^-10 only
    // places the endpoint within 10^-4). Newton deflated at the root, from
    // the endpoint and from its mirror image across the root, looks for the
    // other root; it is kept when it is certified in a box disjoint from
    // every root kept.
    if (!regular) {
      unsure = true;
      continue;
    }
    bool separated = false;
    std::vector<double> offset(n);
    double size = 0, scale = 1;
    for (std::size_t i = 0; i < n; ++i) {
      offset[i] = tracked[k][i] - (*same)[i];
      size = std::max(size, std::fabs(offset[i]));
      scale = std::max(scale, std::fabs((*same)[i]));
    }
    if (!(size > 1e-9 * scale)) {
      std::fill(offset.begin(), offset.end(), 0.0);
      offset[0] = 1e-6 * scale;
    }
    for (const double side : {1.0, -1.0}) {
      std::vector<double> start(n);
      for (std::size_t i = 0; i < n; ++i) start[i] = (*same)[i] + side * offset[i];
      auto other = deflated_refine(s, std::move(start), *same, o);
      if (!other) continue;
      if (auto polished = refine_real(s, *other, o)) other = std::move(polished);
      CertifiedSolution found = certify(*other);
      if (!found.smale_certified) continue;
      if (std::all_of(out.begin(), out.end(), [&](const CertifiedSolution& q) { return disjoint(found, q); })) {
        out.push_back(std::move(found));
        separated = true;
        break;
      }
    }
    if (!separated) {
      unsure = true;
      if (stats) ++stats->merged;
    }
  }
  // One unknown: where the refinement in doubles left a root unsure (a
  // cluster of roots closer than doubles tell apart, or a pair of complex
  // roots that close to the real line, which the doubles take for a real
  // one) or a path did not reach t = 1, Newton at higher precision on the
  // exact coefficients looks for every root, each certified in a box of
  // its own (every_root). When all are found, the real ones are the answer
  // and the others are counted as not real; otherwise the answer stays as
  // it is.
  if (unsure || reached < starts.size()) {
    std::vector<std::vector<double>> answered;
    for (const CertifiedSolution& a : out) answered.push_back(a.coordinates);
    auto all = every_root(answered);
    if (!all) return std::unexpected(std::move(all.error()));
    if (*all) return std::move(**all);
  }
  std::stable_sort(out.begin(), out.end(), [](const CertifiedSolution& a, const CertifiedSolution& b) {
    return std::lexicographical_compare(a.coordinates.begin(), a.coordinates.end(), b.coordinates.begin(),
                                        b.coordinates.end());
  });
  return out;
}

}  // namespace tessaryn::homotopy
