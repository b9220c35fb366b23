#include "integrate/algebraic/sqrt_tower/alg_tower.h"

#include <gmp.h>

#include "budget/budget.h"
#include "flint/qmat.h"
#include "poly/ratunipoly.h"

namespace tessaryn::alg_tower {
namespace {

const RatUniPoly& var_t() {
  static const RatUniPoly t{Rational(0, 1), Rational(1, 1)};
  return t;
}

// (a, b)·(A, 1) in the tower: (a·A + P·b, a + b·A), reduced modulo m.
TowerElem times_theta(const TowerElem& e, std::span<const Rational> A, std::span<const Rational> P,
                      std::span<const Rational> m) {
  TowerElem r;
  r.a = qgcd::rem(qgcd::add(qgcd::mul_charged(e.a, A), qgcd::mul_charged(P, e.b)), m);
  r.b = qgcd::rem(qgcd::add(e.a, qgcd::mul_charged(e.b, A)), m);
  return r;
}

bool vanishes_at(std::span<const Rational> mu, std::span<const Rational> R) {
  return qgcd::compose_mod(mu, R, mu).empty();
}

// Monic, degree 2 and no coefficient of t: the shape t² − d. Returns d.
std::optional<Rational> pure_quadratic(std::span<const Rational> m) {
  RatUniPoly mt = qgcd::trimmed(RatUniPoly(m.begin(), m.end()));
  if (mt.size() != 3 || !mt[1].is_zero() || mt[2].is_zero()) return std::nullopt;
  return -(mt[0] / mt[2]);
}

}  // namespace

std::optional<std::vector<Rational>> solve_linear_q(std::span<const std::vector<Rational>> columns,
                                                    std::span<const Rational> rhs, std::size_t n) {
  if (columns.size() < n) return std::nullopt;
  if (n == 0) return std::vector<Rational>{};
  qmat::Rows a(n, std::vector<Rational>(n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) a[i][j] = qgcd::coeff(columns[j], i);
    a[i][n] = qgcd::coeff(rhs, i);
  }
  auto e = qmat::rref(std::move(a), n + 1);
  if (!e) {
    budget::record_refusal(e.error());
    return std::nullopt;
  }
  // Non-singular exactly when the pivots are the columns 0 … n − 1.
  if (e->rank() != n || e->pivots.back() != n - 1) return std::nullopt;
  std::vector<Rational> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = std::move(e->rows[i][n]);
  return x;
}

std::vector<Rational> tower_coords(const TowerElem& e, std::size_t n) {
  std::vector<Rational> out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(qgcd::coeff(e.a, i));
  for (std::size_t i = 0; i < n; ++i) out.push_back(qgcd::coeff(e.b, i));
  return out;
}

std::optional<PrimitiveElement> primitive_element(std::span<const Rational> m_in, std::span<const Rational> P) {
  const RatUniPoly m = qgcd::trimmed(RatUniPoly(m_in.begin(), m_in.end()));
  if (m.size() < 3) return std::nullopt;
  const std::size_t n = m.size() - 1;
  if (static_cast<int64_t>(n) > kMaxBaseDegree) return std::nullopt;
  const std::size_t N = 2 * n;
  for (int f = 0; f <= 8; ++f) {
    const RatUniPoly A = qgcd::rem(qgcd::scale(var_t(), Rational(f, 1)), m);
    std::vector<TowerElem> powers{TowerElem{RatUniPoly{Rational(1, 1)}, {}}};
    for (std::size_t k = 0; k < N; ++k) powers.push_back(times_theta(powers.back(), A, P, m));
    std::vector<std::vector<Rational>> columns;
    for (std::size_t k = 0; k < N; ++k) columns.push_back(tower_coords(powers[k], n));
    auto c = solve_linear_q(columns, tower_coords(powers[N], n), N);
    if (!c) continue;
    RatUniPoly mu(N + 1);
    for (std::size_t k = 0; k < N; ++k) mu[k] = -(*c)[k];
    mu[N] = Rational(1, 1);
    auto alpha = solve_linear_q(columns, tower_coords(TowerElem{var_t(), {}}, n), N);
    auto y = solve_linear_q(columns, tower_coords(TowerElem{{}, RatUniPoly{Rational(1, 1)}}, n), N);
    if (!alpha || !y) return std::nullopt;
    return PrimitiveElement{qgcd::trimmed(mu), qgcd::trimmed(*alpha), qgcd::trimmed(*y)};
  }
  return std::nullopt;
}

std::optional<SplittingField4> quartic_splitting_field_deg4(std::span<const Rational> m, std::span<const Rational> P) {
  const auto d = pure_quadratic(m);
  if (!d) return std::nullopt;
  auto pe = primitive_element(m, P);
  if (!pe || qgcd::degree(pe->minpoly) != 4) return std::nullopt;
  const RatUniPoly& mu = pe->minpoly;
  const RatUniPoly& A = pe->alpha;
  const RatUniPoly& Y = pe->y;
  const Rational p0 = qgcd::coeff(P, 0), p1 = qgcd::coeff(P, 1);
  const Rational Nn = p0 * p0 - *d * p1 * p1;
  if (Nn.is_zero()) return std::nullopt;
  const Rational c0 = (p0 * p0 + *d * p1 * p1) / Nn;
  const Rational c1 = Rational(-2, 1) * p0 * p1 / Nn;
  RatUniPoly W;
  if (auto s = denest_sqrt(c0, c1, *d)) {
    const RatUniPoly lin = qgcd::add(qgcd::from_constant(s->first), qgcd::scale(A, s->second));
    W = qgcd::rem(qgcd::mul_charged(lin, Y), mu);
  } else if (auto s2 = denest_sqrt(p0, -p1, *d)) {
    W = qgcd::add(qgcd::from_constant(s2->first), qgcd::scale(A, s2->second));
  } else {
    return std::nullopt;
  }
  const RatUniPoly& t = var_t();
  std::vector<RatUniPoly> R(4);
  R[0] = t;
  R[1] = qgcd::rem(qgcd::sub(t, qgcd::scale(Y, Rational(2, 1))), mu);
  R[2] = qgcd::rem(qgcd::sub(qgcd::add(W, Y), t), mu);
  R[3] = qgcd::rem(qgcd::sub(qgcd::sub(Y, W), t), mu);
  for (std::size_t i = 0; i < 4; ++i) {
    if (!vanishes_at(mu, R[i])) return std::nullopt;
    for (std::size_t j = 0; j < i; ++j)
      if (qgcd::equal(R[i], R[j])) return std::nullopt;
  }
  return SplittingField4{mu, A, Y, std::move(R)};
}

std::optional<SplittingField8> quartic_splitting_field_deg8(std::span<const Rational> m, std::span<const Rational> P) {
  const auto d = pure_quadratic(m);
  if (!d) return std::nullopt;
  auto pe1 = primitive_element(m, P);
  if (!pe1 || qgcd::degree(pe1->minpoly) != 4) return std::nullopt;
  const Rational p0 = qgcd::coeff(P, 0), p1 = qgcd::coeff(P, 1);
  const Rational Nn = p0 * p0 - *d * p1 * p1;
  if (Nn.is_zero()) return std::nullopt;
  const RatUniPoly Nc = qgcd::from_constant(Nn);
  auto pe2 = primitive_element(pe1->minpoly, Nc);
  if (!pe2 || qgcd::degree(pe2->minpoly) != 8) return std::nullopt;
  const RatUniPoly& mu2 = pe2->minpoly;
  const RatUniPoly& T = pe2->alpha;
  const RatUniPoly& Z = pe2->y;
  RatUniPoly a2 = qgcd::compose_mod(pe1->alpha, T, mu2);
  RatUniPoly y2 = qgcd::compose_mod(pe1->y, T, mu2);
  auto inv = qgcd::inverse_mod(pe1->y, pe1->minpoly);
  if (!inv) return std::nullopt;
  RatUniPoly ybar = qgcd::rem(qgcd::mul_charged(Z, qgcd::compose_mod(*inv, T, mu2)), mu2);
  const RatUniPoly dd = qgcd::from_constant(*d);
  if (!qgcd::rem(qgcd::sub(qgcd::square_mod(a2, mu2), dd), mu2).empty()) return std::nullopt;
  if (!qgcd::rem(qgcd::sub(qgcd::square_mod(y2, mu2), qpoly_affine(p0, a2, p1, 1)), mu2).empty()) return std::nullopt;
  if (!qgcd::rem(qgcd::sub(qgcd::square_mod(ybar, mu2), qpoly_affine(p0, a2, p1, -1)), mu2).empty())
    return std::nullopt;
  return SplittingField8{mu2, std::move(a2), std::move(y2), std::move(ybar)};
}

RatUniPoly qpoly_affine(const Rational& c0, std::span<const Rational> g, const Rational& c1, int64_t k) {
  // k·c1 in exact rationals: no machine product.
  Rational kc1 = c1;
  {
    mpq_t kq;
    mpq_init(kq);
    mpz_set_si(mpq_numref(kq), static_cast<long>(k));
    mpq_mul(kc1.get(), kc1.get(), kq);
    mpq_clear(kq);
  }
  return qgcd::add(qgcd::from_constant(c0), qgcd::scale(g, kc1));
}

std::optional<Rational> rational_sqrt(const Rational& q) {
  if (q.sign() < 0) return std::nullopt;
  Integer s, u;
  mpz_sqrt(s.get(), q.num_ptr());
  mpz_sqrt(u.get(), q.den_ptr());
  if (s * s != q.num() || u * u != q.den()) return std::nullopt;
  return Rational(s, u);
}

std::optional<std::pair<Rational, Rational>> denest_sqrt(const Rational& a, const Rational& b, const Rational& d) {
  if (b.is_zero()) {
    if (auto r = rational_sqrt(a)) return std::pair{*r, Rational(0, 1)};
    if (d.is_zero()) return std::nullopt;
    if (auto r = rational_sqrt(a / d)) return std::pair{Rational(0, 1), *r};
    return std::nullopt;
  }
  auto c = rational_sqrt(a * a - b * b * d);
  if (!c) return std::nullopt;
  for (int sigma : {1, -1}) {
    const Rational t = (a + Rational(sigma, 1) * *c) / Rational(2, 1);
    auto r = rational_sqrt(t);
    if (r && !r->is_zero()) return std::pair{*r, b / (Rational(2, 1) * *r)};
  }
  return std::nullopt;
}

}  // namespace tessaryn::alg_tower
