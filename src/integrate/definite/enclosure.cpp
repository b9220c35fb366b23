// A guaranteed enclosure of the integral of a rational function P/Q over
// the real line, for the residue route's cross-check.
//
// The line is cut into [-1, 1] and the two tails, each mapped onto [0, 1]
// by x = 1/t (x = -1/t on the left): t^(W-U-2) P~(t) / Q~(t) with the
// coefficient-reversed polynomials, smooth on [0, 1] since Q has no real
// root and a non-zero leading coefficient. On a cell [a, b] with exact
// dyadic ends Simpson's rule is exact up to w^5/2880 f''''(xi), so
//   integral in  w/6 (f(a) + 4 f(m) + f(b)) + [-1, 1] w^5/2880 sup|f''''|,
// with the values and sup|f''''| over the cell computed in interval arithmetic
// whose every operation is rounded outward by one ulp. Cells are bisected
// until the remainder bound is below the cell's share of the tolerance.
#include <cmath>
#include <limits>
#include <vector>

#include "integrate/definite/definite.h"
#include "poly/ratunipoly.h"

namespace tessaryn::definite {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Iv {
  double lo = 0, hi = 0;
};
double down(double v) { return std::nextafter(v, -kInf); }
double up(double v) { return std::nextafter(v, kInf); }
Iv point(double v) { return {v, v}; }
Iv add(Iv a, Iv b) { return {down(a.lo + b.lo), up(a.hi + b.hi)}; }
Iv mul(Iv a, Iv b) {
  const double p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
  double lo = p[0], hi = p[0];
  for (double v : p) {
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
  }
  return {down(lo), up(hi)};
}
bool finite(Iv a) { return std::isfinite(a.lo) && std::isfinite(a.hi); }
bool contains_zero(Iv a) { return a.lo <= 0 && a.hi >= 0; }
double mag(Iv a) { return std::fmax(std::fabs(a.lo), std::fabs(a.hi)); }
double mig(Iv a) { return contains_zero(a) ? 0.0 : std::fmin(std::fabs(a.lo), std::fabs(a.hi)); }

// A rational as an interval that surely contains it (the conversion
// truncates, so one ulp either way covers it).
Iv from_rational(const Rational& q) {
  const double d = mpq_get_d(q.get());
  return {down(d), up(d)};
}

struct IvPoly {
  std::vector<Iv> c;
  Iv at(Iv x) const {
    Iv r = point(0);
    for (std::size_t k = c.size(); k-- > 0;) r = add(mul(r, x), c[k]);
    return r;
  }
};
IvPoly to_iv(const RatUniPoly& p) {
  IvPoly r;
  for (const Rational& q : p) r.c.push_back(from_rational(q));
  return r;
}

// One integrand on [0, 1] or [-1, 1]: f = P/Q and the numerator of the
// fourth derivative over Q^5.
struct Piece {
  IvPoly P, Q, N4;
};
Piece make_piece(const RatUniPoly& P, const RatUniPoly& Q) {
  // f^(k) = N_k / Q^(k+1) with N_{k+1} = N_k' Q - (k+1) N_k Q'.
  const RatUniPoly Q1 = qgcd::derivative(Q);
  RatUniPoly N = P;
  for (long k = 0; k < 4; ++k)
    N = qgcd::sub(qgcd::mul(qgcd::derivative(N), Q), qgcd::scale(qgcd::mul(N, Q1), Rational(k + 1, 1)));
  return {to_iv(P), to_iv(Q), to_iv(N)};
}

// p / q for an interval q of one sign.
Iv quotient(Iv p, Iv q) {
  const double r[4] = {p.lo / q.lo, p.lo / q.hi, p.hi / q.lo, p.hi / q.hi};
  double lo = r[0], hi = r[0];
  for (double v : r) {
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
  }
  return {down(lo), up(hi)};
}

// The enclosure of the piece over [a, b], adaptively, by Simpson's rule on
// cells with exact dyadic ends a, m, b. False when the cell budget runs out
// or an evaluation is not finite.
bool integrate_piece(const Piece& f, double a, double b, double density, Iv& total, std::size_t& cells) {
  struct Cell {
    double a, b;
    int depth;
  };
  std::vector<Cell> stack{{a, b, 0}};
  // A work list of interval cells, not an expression walk.
  while (!stack.empty()) {
    const Cell c = stack.back();
    stack.pop_back();
    if (++cells > 1000000) return false;
    const double w = c.b - c.a;
    const double m = 0.5 * (c.a + c.b);  // exact: the ends are dyadic
    const Iv X{c.a, c.b};
    const Iv q = f.Q.at(X);
    bool split = contains_zero(q);
    double bound = 0;
    if (!split) {
      const double qm = mig(q);
      bound = mag(f.N4.at(X)) / (qm * qm * qm * qm * qm);
      bound = up(up(bound) * w * w * w * w * w / 2880.0);
      if (!std::isfinite(bound) || bound > density * w) split = true;
    }
    if (split) {
      if (c.depth >= 44) return false;
      stack.push_back({m, c.b, c.depth + 1});
      stack.push_back({c.a, m, c.depth + 1});
      continue;
    }
    Iv sum = point(0);
    const double pts[3] = {c.a, m, c.b};
    const double weights[3] = {1, 4, 1};
    for (int k = 0; k < 3; ++k) {
      const Iv qv = f.Q.at(point(pts[k]));
      if (contains_zero(qv)) return false;
      sum = add(sum, mul(quotient(f.P.at(point(pts[k])), qv), point(weights[k])));
    }
    Iv val = mul(sum, quotient(point(w), point(6.0)));
    val = add(val, Iv{-bound, bound});
    if (!finite(val)) return false;
    total = add(total, val);
  }
  return true;
}

RatUniPoly reversed_shifted(const RatUniPoly& p, long shift, long n) {
  // t^shift * t^n p(1/t), n = deg p.
  RatUniPoly r(static_cast<std::size_t>(shift + n + 1));
  for (long i = 0; i <= n; ++i) r[static_cast<std::size_t>(shift + n - i)] = p[static_cast<std::size_t>(i)];
  qgcd::trim(r);
  return r;
}
RatUniPoly reflect_poly(const RatUniPoly& p) {
  RatUniPoly r = p;
  for (std::size_t i = 1; i < r.size(); i += 2) r[i] = -r[i];
  return r;
}

}  // namespace

std::optional<std::pair<double, double>> rigorous_enclosure(const RatUniPoly& P, const RatUniPoly& Q) {
  const long U = static_cast<long>(P.size()) - 1, W = static_cast<long>(Q.size()) - 1;
  if (W < U + 2 || U < 0) return std::nullopt;
  const double density = 1e-9;
  std::size_t cells = 0;
  Iv mid = point(0), right = point(0), left = point(0);
  if (!integrate_piece(make_piece(P, Q), -1.0, 1.0, density, mid, cells)) return std::nullopt;
  const long k = W - U - 2;
  const RatUniPoly Pr = reversed_shifted(P, k, U), Qr = reversed_shifted(Q, 0, W);
  if (!integrate_piece(make_piece(Pr, Qr), 0.0, 1.0, density, right, cells)) return std::nullopt;
  const RatUniPoly Pm = reflect_poly(P), Qm = reflect_poly(Q);
  const RatUniPoly Pl = reversed_shifted(Pm, k, U), Ql = reversed_shifted(Qm, 0, W);
  if (!integrate_piece(make_piece(Pl, Ql), 0.0, 1.0, density, left, cells)) return std::nullopt;
  const Iv all = add(add(mid, right), left);
  if (!finite(all) || all.lo > all.hi) return std::nullopt;
  return std::pair{all.lo, all.hi};
}

}  // namespace tessaryn::definite
