/*
 * Builds the multiplication tables and linear systems that turn a tower ℚ(α)(y) into one extension
 * ℚ(θ), then uses them to place all four conjugate square roots in a field of degree 4 or 8.
 * primitive_element_or_stop is the base: it expands powers of θ over the basis α^i, α^i·y and
 * solves for the minimal relation. The degree-4 construction calls it once and denests ȳ/y; the
 * degree-8 one calls it twice, the second time over the first result. Results have two layers: an
 * outer error for a budget stop, an inner absence when the construction does not apply, so callers
 * must test both.
 */
#include "integrate/algebraic/sqrt_tower/alg_tower.h"

#include <gmp.h>

#include "budget/budget.h"
#include "flint/qmat.h"
#include "poly/ratunipoly.h"

namespace tessaryn::alg_tower {
namespace {

// The polynomial t itself, constant term first; one shared constant, so references to it stay
// valid.
const RatUniPoly& var_t() {
  static const RatUniPoly t{Rational(0, 1), Rational(1, 1)};
  return t;
}

// Names the same type the header spells out, so the public definitions below match their
// declarations.
template <class T>
using Checked = std::expected<T, budget::BudgetError>;

// (a, b)·(A, 1) in the tower: (a·A + P·b, a + b·A), reduced modulo m; the
// budget's refusal when it stops a product or a division.
Checked<TowerElem> times_theta(const TowerElem& e, std::span<const Rational> A, std::span<const Rational> P,
                               std::span<const Rational> m) {
  // The product uses y² = P(α): the b·1 cross term returns to the a part multiplied by P. Both
  // parts leave reduced below deg m, which tower_coords relies on when it reads only n
  // coefficients of each.
  const auto aA = qgcd::mul_charged_or_stop(e.a, A);
  if (!aA) return std::unexpected(aA.error());
  const auto Pb = qgcd::mul_charged_or_stop(P, e.b);
  if (!Pb) return std::unexpected(Pb.error());
  auto a = qgcd::rem_or_stop(qgcd::add(*aA, *Pb), m);
  if (!a) return std::unexpected(a.error());
  const auto bA = qgcd::mul_charged_or_stop(e.b, A);
  if (!bA) return std::unexpected(bA.error());
  auto b = qgcd::rem_or_stop(qgcd::add(e.a, *bA), m);
  if (!b) return std::unexpected(b.error());
  return TowerElem{std::move(*a), std::move(*b)};
}

// Whether R is a root of mu in ℚ[t]/(mu).
Checked<bool> vanishes_at(std::span<const Rational> mu, std::span<const Rational> R) {
  // The composition is mu(R) reduced modulo mu, and the zero polynomial is the empty list.
  const auto v = qgcd::compose_mod_or_stop(mu, R, mu);
  if (!v) return std::unexpected(v.error());
  return v->empty();
}

// Monic, degree 2 and no coefficient of t: the shape t² − d. Returns d.
std::optional<Rational> pure_quadratic(std::span<const Rational> m) {
  RatUniPoly mt = qgcd::trimmed(RatUniPoly(m.begin(), m.end()));
  if (mt.size() != 3 || !mt[1].is_zero() || mt[2].is_zero()) return std::nullopt;
  // Dividing by the leading coefficient lets a non-monic modulus through too: 2t² − 6 gives d = 3.
  return -(mt[0] / mt[2]);
}

}  // namespace

Checked<std::optional<std::vector<Rational>>> solve_linear_q_or_stop(std::span<const std::vector<Rational>> columns,
                                                                     std::span<const Rational> rhs, std::size_t n) {
  if (columns.size() < n) return std::nullopt;
  // Returning here keeps pivots.back() below from being called on an empty list.
  if (n == 0) return std::vector<Rational>{};
  qmat::Rows a(n, std::vector<Rational>(n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) a[i][j] = qgcd::coeff(columns[j], i);
    a[i][n] = qgcd::coeff(rhs, i);
  }
  auto e = qmat::rref(std::move(a), n + 1);
  if (!e) {
    budget::record_refusal(e.error());
    return std::unexpected(e.error());
  }
  // Non-singular exactly when the pivots are the columns 0 … n − 1.
  if (e->rank() != n || e->pivots.back() != n - 1) return std::nullopt;
  // With the identity on the left, the last column of the reduced rows is the solution.
  std::vector<Rational> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = std::move(e->rows[i][n]);
  return x;
}

// Expects e reduced modulo the base polynomial: coefficients at index n or above are dropped.
std::vector<Rational> tower_coords(const TowerElem& e, std::size_t n) {
  std::vector<Rational> out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(qgcd::coeff(e.a, i));
  for (std::size_t i = 0; i < n; ++i) out.push_back(qgcd::coeff(e.b, i));
  return out;
}

Checked<std::optional<PrimitiveElement>> primitive_element_or_stop(std::span<const Rational> m_in,
                                                                   std::span<const Rational> P) {
  const RatUniPoly m = qgcd::trimmed(RatUniPoly(m_in.begin(), m_in.end()));
  if (m.size() < 3) return std::nullopt;
  const std::size_t n = m.size() - 1;
  if (static_cast<int64_t>(n) > kMaxBaseDegree) return std::nullopt;
  const std::size_t N = 2 * n;
  // Tries θ = y + f·α until 1, θ, …, θ^(N−1) are independent. For m = t² − 2, P = 3, f = 0 fails
  // because θ² = 3 is already rational; f = 1 gives θ = √2 + √3 with minpoly t⁴ − 10t² + 1.
  for (int f = 0; f <= 8; ++f) {
    const auto A = qgcd::rem_or_stop(qgcd::scale(var_t(), Rational(f, 1)), m);
    if (!A) return std::unexpected(A.error());
    std::vector<TowerElem> powers{TowerElem{RatUniPoly{Rational(1, 1)}, {}}};
    for (std::size_t k = 0; k < N; ++k) {
      auto next = times_theta(powers.back(), *A, P, m);
      if (!next) return std::unexpected(next.error());
      powers.push_back(std::move(*next));
    }
    std::vector<std::vector<Rational>> columns;
    for (std::size_t k = 0; k < N; ++k) columns.push_back(tower_coords(powers[k], n));
    const auto c = solve_linear_q_or_stop(columns, tower_coords(powers[N], n), N);
    if (!c) return std::unexpected(c.error());
    // A singular system means this θ does not generate the tower, so the next f is tried.
    if (!*c) continue;
    // θ^N = Σ c_k·θ^k, hence minpoly = t^N − Σ c_k·t^k.
    RatUniPoly mu(N + 1);
    for (std::size_t k = 0; k < N; ++k) mu[k] = -(**c)[k];
    mu[N] = Rational(1, 1);
    // Same columns as the solve that just succeeded, now expressing α and then y in powers of θ.
    const auto alpha = solve_linear_q_or_stop(columns, tower_coords(TowerElem{var_t(), {}}, n), N);
    if (!alpha) return std::unexpected(alpha.error());
    const auto y = solve_linear_q_or_stop(columns, tower_coords(TowerElem{{}, RatUniPoly{Rational(1, 1)}}, n), N);
    if (!y) return std::unexpected(y.error());
    if (!*alpha || !*y) return std::nullopt;
    return PrimitiveElement{qgcd::trimmed(mu), qgcd::trimmed(**alpha), qgcd::trimmed(**y)};
  }
  return std::nullopt;
}

Checked<std::optional<SplittingField4>> quartic_splitting_field_deg4_or_stop(std::span<const Rational> m,
                                                                             std::span<const Rational> P) {
  const auto d = pure_quadratic(m);
  if (!d) return std::nullopt;
  const auto pe = primitive_element_or_stop(m, P);
  if (!pe) return std::unexpected(pe.error());
  if (!*pe || qgcd::degree((*pe)->minpoly) != 4) return std::nullopt;
  const RatUniPoly& mu = (*pe)->minpoly;
  const RatUniPoly& A = (*pe)->alpha;
  const RatUniPoly& Y = (*pe)->y;
  const Rational p0 = qgcd::coeff(P, 0), p1 = qgcd::coeff(P, 1);
  const Rational Nn = p0 * p0 - *d * p1 * p1;
  if (Nn.is_zero()) return std::nullopt;
  // c0 + c1·α is (p0 − p1·α)/(p0 + p1·α) = ȳ²/y², with the denominator rationalised by the norm
  // Nn, which must be non-zero.
  const Rational c0 = (p0 * p0 + *d * p1 * p1) / Nn;
  const Rational c1 = Rational(-2, 1) * p0 * p1 / Nn;
  RatUniPoly W;
  // W represents ȳ. A square root s of ȳ²/y² in ℚ(α) gives ȳ = s·y; otherwise ȳ itself is sought
  // in ℚ(α). For d = 2, P = 2 + t: Nn = 2, the quotient is 3 − 2α = (1 − α)², so ȳ = (1 − α)·y.
  if (auto s = denest_sqrt(c0, c1, *d)) {
    const RatUniPoly lin = qgcd::add(qgcd::from_constant(s->first), qgcd::scale(A, s->second));
    auto w = qgcd::mul_mod_or_stop(lin, Y, mu);
    if (!w) return std::unexpected(w.error());
    W = std::move(*w);
  } else if (auto s2 = denest_sqrt(p0, -p1, *d)) {
    W = qgcd::add(qgcd::from_constant(s2->first), qgcd::scale(A, s2->second));
  } else {
    return std::nullopt;
  }
  const RatUniPoly& t = var_t();
  // The multiplier f is not returned, so f·α is recovered as t − Y. The conjugates of θ = y + f·α
  // are then −y + f·α, ȳ − f·α and −ȳ − f·α, in this order.
  const RatUniPoly unreduced[3] = {qgcd::sub(t, qgcd::scale(Y, Rational(2, 1))), qgcd::sub(qgcd::add(W, Y), t),
                                   qgcd::sub(qgcd::sub(Y, W), t)};
  std::vector<RatUniPoly> R(4);
  R[0] = t;
  for (std::size_t i = 1; i < 4; ++i) {
    auto r = qgcd::rem_or_stop(unreduced[i - 1], mu);
    if (!r) return std::unexpected(r.error());
    R[i] = std::move(*r);
  }
  // Confirms the construction: each candidate must satisfy mu and differ from the earlier ones.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto root = vanishes_at(mu, R[i]);
    if (!root) return std::unexpected(root.error());
    if (!*root) return std::nullopt;
    for (std::size_t j = 0; j < i; ++j)
      if (qgcd::equal(R[i], R[j])) return std::nullopt;
  }
  return SplittingField4{mu, A, Y, std::move(R)};
}

Checked<std::optional<SplittingField8>> quartic_splitting_field_deg8_or_stop(std::span<const Rational> m,
                                                                             std::span<const Rational> P) {
  const auto d = pure_quadratic(m);
  if (!d) return std::nullopt;
  const auto pe1 = primitive_element_or_stop(m, P);
  if (!pe1) return std::unexpected(pe1.error());
  if (!*pe1 || qgcd::degree((*pe1)->minpoly) != 4) return std::nullopt;
  const PrimitiveElement& e1 = **pe1;
  const Rational p0 = qgcd::coeff(P, 0), p1 = qgcd::coeff(P, 1);
  const Rational Nn = p0 * p0 - *d * p1 * p1;
  if (Nn.is_zero()) return std::nullopt;
  // Since (y·ȳ)² = Nn, adjoining Z = √Nn to the first field also brings in ȳ = Z/y. For d = 2, P =
  // 1 + t, Nn = −1.
  const RatUniPoly Nc = qgcd::from_constant(Nn);
  const auto pe2 = primitive_element_or_stop(e1.minpoly, Nc);
  if (!pe2) return std::unexpected(pe2.error());
  if (!*pe2 || qgcd::degree((*pe2)->minpoly) != 8) return std::nullopt;
  const RatUniPoly& mu2 = (*pe2)->minpoly;
  const RatUniPoly& T = (*pe2)->alpha;
  const RatUniPoly& Z = (*pe2)->y;
  // T is the first generator written in the second one, so composing with T carries α and y into
  // the larger field.
  auto a2 = qgcd::compose_mod_or_stop(e1.alpha, T, mu2);
  if (!a2) return std::unexpected(a2.error());
  auto y2 = qgcd::compose_mod_or_stop(e1.y, T, mu2);
  if (!y2) return std::unexpected(y2.error());
  // Inverts y in the degree-4 field before lifting, which keeps the modulus small.
  const auto inv = qgcd::inverse_mod_or_stop(e1.y, e1.minpoly);
  if (!inv) return std::unexpected(inv.error());
  if (!*inv) return std::nullopt;
  const auto inv2 = qgcd::compose_mod_or_stop(**inv, T, mu2);
  if (!inv2) return std::unexpected(inv2.error());
  auto ybar = qgcd::mul_mod_or_stop(Z, *inv2, mu2);
  if (!ybar) return std::unexpected(ybar.error());
  // a2² = d, y2² = p0 + p1·a2 and ybar² = p0 − p1·a2 in ℚ(θ).
  const std::pair<const RatUniPoly*, RatUniPoly> squares[3] = {
      {&*a2, qgcd::from_constant(*d)}, {&*y2, qpoly_affine(p0, *a2, p1, 1)}, {&*ybar, qpoly_affine(p0, *a2, p1, -1)}};
  for (const auto& [v, want] : squares) {
    const auto sq = qgcd::square_mod_or_stop(*v, mu2);
    if (!sq) return std::unexpected(sq.error());
    const auto diff = qgcd::rem_or_stop(qgcd::sub(*sq, want), mu2);
    if (!diff) return std::unexpected(diff.error());
    if (!diff->empty()) return std::nullopt;
  }
  return SplittingField8{mu2, std::move(*a2), std::move(*y2), std::move(*ybar)};
}

RatUniPoly qpoly_affine(const Rational& c0, std::span<const Rational> g, const Rational& c1, int64_t k) {
  // k·c1 in exact rationals: no machine product.
  Rational kc1 = c1;
  {
    mpq_t kq;
    mpq_init(kq);
    // mpq_init leaves 0/1, so setting the numerator alone yields the canonical k/1 that mpq_mul
    // expects.
    mpz_set_si(mpq_numref(kq), static_cast<long>(k));
    mpq_mul(kc1.get(), kc1.get(), kq);
    mpq_clear(kq);
  }
  return qgcd::add(qgcd::from_constant(c0), qgcd::scale(g, kc1));
}

std::optional<Rational> rational_sqrt(const Rational& q) {
  if (q.sign() < 0) return std::nullopt;
  // q is in lowest terms, so it is a square exactly when numerator and denominator both are.
  // mpz_sqrt rounds down, hence the squaring back.
  Integer s, u;
  mpz_sqrt(s.get(), q.num_ptr());
  mpz_sqrt(u.get(), q.den_ptr());
  if (s * s != q.num() || u * u != q.den()) return std::nullopt;
  return Rational(s, u);
}

std::optional<std::pair<Rational, Rational>> denest_sqrt(const Rational& a, const Rational& b, const Rational& d) {
  // With b = 0 one of x, y must vanish: a = x² or a = d·y². For a = 8, d = 2 the second case gives
  // (0, 2).
  if (b.is_zero()) {
    if (auto r = rational_sqrt(a)) return std::pair{*r, Rational(0, 1)};
    if (d.is_zero()) return std::nullopt;
    if (auto r = rational_sqrt(a / d)) return std::pair{Rational(0, 1), *r};
    return std::nullopt;
  }
  // From x² + d·y² = a and 2xy = b, x² = (a ± c)/2 with c² = a² − b²·d. For 3 + 2√2, c = 1: the
  // plus sign gives 2, not a square, the minus sign gives x = 1, y = 1.
  auto c = rational_sqrt(a * a - b * b * d);
  if (!c) return std::nullopt;
  for (int sigma : {1, -1}) {
    const Rational t = (a + Rational(sigma, 1) * *c) / Rational(2, 1);
    auto r = rational_sqrt(t);
    // A zero x is skipped because y = b/(2x) divides by it.
    if (r && !r->is_zero()) return std::pair{*r, b / (Rational(2, 1) * *r)};
  }
  return std::nullopt;
}

}  // namespace tessaryn::alg_tower
