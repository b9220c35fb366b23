/*
 * Polynomial arithmetic over a number field, stored as coefficient vectors from the constant term
 * up, with the empty vector as zero. Division with remainder carries the gcds and modular
 * inverses; factoring shifts the polynomial, takes its norm down to ℚ, factors that and returns to
 * the field through gcds; square roots are read off a factorization. Results have two layers: the
 * outer error is a budget stop, while an empty optional means that the operation has no answer,
 * for instance because a leading coefficient has no inverse.
 */
#include "integrate/risch/nf_poly.h"

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/qmat.h"

namespace tessaryn {

namespace {

const Rational kOne(1, 1);

}  // namespace

namespace {

// p(y + c) by Horner's rule; the budget's refusal when it stops a product.
std::expected<NfPoly, budget::BudgetError> shifted(const numfield::NumberField& k, const NfPoly& p, const NfElem& c) {
  NfPoly acc;
  // The linear factor y + c, constant term first. acc starts as zero, so the first round just
  // loads the leading coefficient. For p = y² the rounds give 1, then y + c, then y² + 2c·y + c².
  const NfPoly lin{c, k.from_i64(1)};
  for (std::size_t i = p.size(); i-- > 0;) {
    std::expected<NfPoly, budget::BudgetError> m = NfPolyOps::mul_or_stop(k, acc, lin);
    if (!m) return std::unexpected(m.error());
    acc = NfPolyOps::add(k, *m, NfPoly{p[i]});
  }
  return NfPolyOps::trim(std::move(acc));
}

// The norm Res_t(m, g) ∈ ℚ[y] of g ∈ K[y], from its values at deg(g)·n + 1
// integers (the value at y0 is the norm of g(y0) ∈ K, the determinant of
// its multiplication matrix); the budget's refusal when it stops the solve.
std::expected<RatUniPoly, budget::BudgetError> norm_of(const numfield::NumberField& k, const NfPoly& g) {
  const int64_t n = static_cast<int64_t>(k.degree());
  // The norm has degree deg(g)·n, so one more point than that fixes it. Over ℚ(√2), g = y² − √2
  // needs 2·2 + 1 = 5 points; at y0 = 1 the value is the norm of 1 − √2, which is −1, matching y⁴
  // − 2. g must be nonzero.
  const std::size_t npts = static_cast<std::size_t>(NfPolyOps::degree(g) * n + 1);
  std::vector<std::vector<Rational>> vander(npts, std::vector<Rational>(npts));
  std::vector<Rational> values(npts);
  for (std::size_t i = 0; i < npts; ++i) {
    const Rational y0(static_cast<long>(i), 1);
    Rational pw(1, 1);
    // Row i holds the powers of y0 = i starting from 1, so the row for y0 = 0 is 1, 0, 0, and so
    // on.
    for (std::size_t j = 0; j < npts; ++j, pw *= y0) vander[i][j] = pw;
    NfElem v;
    for (std::size_t c = g.size(); c-- > 0;) v = k.add(k.mul(v, k.coords_of(y0)), g[c]);
    values[i] = qmat::determinant(k.mul_matrix(v));
  }
  qmat::Solve interp = qmat::solve(std::move(vander), std::move(values), npts);
  if (!interp) {
    budget::record_refusal(interp.error());
    return std::unexpected(interp.error());
  }
  // A Vandermonde matrix with distinct nodes is invertible, so a missing solution can only be a
  // broken invariant, not a property of the input.
  if (!*interp) panic("number field: interpolation through distinct points failed");
  return qgcd::trimmed(RatUniPoly(**interp));
}

}  // namespace

namespace {


std::optional<NfElem> inv(const numfield::NumberField& k, const NfElem& a) { return k.inverse(a); }

}  // namespace

void NfPolyOps::trim_in_place(NfPoly& p) {
  while (!p.empty() && qgcd::is_zero(p.back())) p.pop_back();
}

NfPoly NfPolyOps::trim(NfPoly p) {
  trim_in_place(p);
  return p;
}

// Leading zeros are skipped, so untrimmed input is fine. Zero has degree −1, which is why callers
// test for degree < 0 instead of an empty vector.
int64_t NfPolyOps::degree(const NfPoly& p) {
  for (std::size_t i = p.size(); i > 0; --i) {
    if (!qgcd::is_zero(p[i - 1])) return static_cast<int64_t>(i) - 1;
  }
  return -1;
}

// There is no field argument, so coefficients are compared as they stand: both sides must already
// hold reduced representatives, or equal elements may look different.
bool NfPolyOps::eq(const NfPoly& a_in, const NfPoly& b_in) {
  const NfPoly a = trim(a_in), b = trim(b_in);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!qgcd::equal(a[i], b[i])) return false;
  }
  return true;
}

NfPoly NfPolyOps::add(const numfield::NumberField& k, const NfPoly& a, const NfPoly& b) {
  NfPoly r(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < r.size(); ++i) {
    NfElem v = i < a.size() ? k.add({}, a[i]) : NfElem{};
    if (i < b.size()) v = k.add(v, b[i]);
    r[i] = std::move(v);
  }
  trim_in_place(r);
  return r;
}

NfPoly NfPolyOps::sub(const numfield::NumberField& k, const NfPoly& a, const NfPoly& b) {
  NfPoly r(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < r.size(); ++i) {
    NfElem v = i < a.size() ? k.add({}, a[i]) : NfElem{};
    if (i < b.size()) v = k.sub(v, b[i]);
    r[i] = std::move(v);
  }
  trim_in_place(r);
  return r;
}

std::expected<NfPoly, budget::BudgetError> NfPolyOps::mul_or_stop(const numfield::NumberField& k, const NfPoly& a,
                                                                   const NfPoly& b) {
  // Besides saving work, this keeps the size below from wrapping around when both vectors are
  // empty. Testing the degree also catches vectors that hold nothing but zeros.
  if (degree(a) < 0 || degree(b) < 0) return NfPoly{};
  // A product of more than a few rows polls the budget before each row,
  // charging a step per 64 coefficient products.
  const bool polled = a.size() * b.size() > 64;
  const std::uint64_t row_charge = 1 + b.size() / 64;
  if (polled)
    if (auto s = budget::poll(row_charge); !s) return std::unexpected(s.error());
  NfPoly r(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (qgcd::is_zero(a[i])) continue;
    // Row 0 was already paid for above, before r was allocated; charging it here again would count
    // it twice.
    if (polled && i > 0)
      if (auto s = budget::poll(row_charge); !s) return std::unexpected(s.error());
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = k.add(r[i + j], k.mul(a[i], b[j]));
  }
  trim_in_place(r);
  return r;
}

NfPoly NfPolyOps::mul(const numfield::NumberField& k, const NfPoly& a, const NfPoly& b) {
  // On a stop the product is abandoned with the value one (never zero, so
  // no caller divides by it) and the refusal waits in the thread's slot for
  // the caller's next poll.
  std::expected<NfPoly, budget::BudgetError> r = mul_or_stop(k, a, b);
  if (!r) return NfPoly{k.from_i64(1)};
  return std::move(*r);
}

NfPoly NfPolyOps::scale(const numfield::NumberField& k, const NfPoly& a, const NfElem& c) {
  if (qgcd::is_zero(c)) return {};
  NfPoly r;
  r.reserve(a.size());
  for (const NfElem& x : a) r.push_back(k.mul(x, c));
  trim_in_place(r);
  return r;
}

std::expected<std::optional<NfPoly>, budget::BudgetError> NfPolyOps::pow_or_stop(const numfield::NumberField& k,
                                                                                   const NfPoly& p, uint64_t e) {
  const uint64_t d = static_cast<uint64_t>(std::max<int64_t>(degree(p), 1));
  // The bound is tested by division so that d·e cannot overflow. d is at least 1, which limits the
  // exponent for constants too, whose coefficients can still grow. An exponent of 0 gives one,
  // even for p = 0.
  if (e != 0 && d > qgcd::kMaxPowerDegree / e) return std::optional<NfPoly>{};
  NfPoly acc{k.from_i64(1)};
  for (uint64_t i = 0; i < e; ++i) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    std::expected<NfPoly, budget::BudgetError> next = mul_or_stop(k, acc, p);
    if (!next) return std::unexpected(next.error());
    acc = std::move(*next);
  }
  return std::optional<NfPoly>{std::move(acc)};
}

NfPoly NfPolyOps::derivative(const numfield::NumberField& k, const NfPoly& p) {
  if (p.size() <= 1) return {};
  NfPoly r;
  for (std::size_t i = 1; i < p.size(); ++i) r.push_back(k.mul(k.from_i64(static_cast<int64_t>(i)), p[i]));
  trim_in_place(r);
  return r;
}

NfPoly NfPolyOps::integral(const numfield::NumberField& k, const NfPoly& p_in) {
  const NfPoly p = trim(p_in);
  if (p.empty()) return {};
  // The constant term is fixed at zero. The coefficient of y^(i−1) then moves to y^i divided by i,
  // so c·y² becomes (c/3)·y³.
  NfPoly r{NfElem{}};
  for (std::size_t i = 1; i <= p.size(); ++i) {
    std::optional<NfElem> iv = qgcd::inverse_mod(k.from_i64(static_cast<int64_t>(i)), k.modulus());
    if (!iv) panic("nonzero integer is invertible in a field");
    r.push_back(k.mul(p[i - 1], *iv));
  }
  trim_in_place(r);
  return r;
}

std::optional<NfPoly> NfPolyOps::monic(const numfield::NumberField& k, const NfPoly& p) {
  const int64_t d = degree(p);
  // Zero comes back as the empty polynomial; an empty optional is kept for a leading coefficient
  // without an inverse. Callers that need a nonzero result must check the degree as well.
  if (d < 0) return NfPoly{};
  std::optional<NfElem> l = inv(k, p[static_cast<std::size_t>(d)]);
  if (!l) return std::nullopt;
  NfPoly r;
  for (const NfElem& x : p) r.push_back(k.mul(x, *l));
  trim_in_place(r);
  return r;
}

std::expected<std::optional<std::pair<NfPoly, NfPoly>>, budget::BudgetError> NfPolyOps::div_rem_or_stop(
    const numfield::NumberField& k, const NfPoly& a, const NfPoly& b) {
  using Answer = std::optional<std::pair<NfPoly, NfPoly>>;
  const int64_t db = degree(b);
  if (db < 0) return Answer{};
  std::optional<NfElem> lambda = inv(k, b[static_cast<std::size_t>(db)]);
  if (!lambda) return Answer{};
  NfPoly r = trim(a);
  // A dividend of lower degree is its own remainder. Returning here also keeps the quotient's size
  // below at one or more.
  if (r.empty() || degree(r) < db) return Answer{std::pair{NfPoly{}, std::move(r)}};
  NfPoly q(static_cast<std::size_t>(degree(r) - db + 1));
  while (true) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    const int64_t o = degree(r);
    if (o < db) break;
    // Each round cancels the leading term of r, and the trim below lowers its degree, which is
    // what ends the loop. Dividing y² + 1 by y − 1 takes c = 1 twice: r goes to y + 1, then to 2,
    // and q is y + 1.
    const NfElem c = k.mul(r[static_cast<std::size_t>(o)], *lambda);
    const std::size_t kk = static_cast<std::size_t>(o - db);
    for (std::size_t j = 0; j < b.size(); ++j) {
      // b is not trimmed, so its zero entries above the degree may reach past the end of r; they
      // contribute nothing and are skipped.
      if (kk + j < r.size()) r[kk + j] = k.sub(r[kk + j], k.mul(c, b[j]));
    }
    q[kk] = c;
    trim_in_place(r);
    if (r.empty()) break;
  }
  trim_in_place(q);
  return Answer{std::pair{std::move(q), std::move(r)}};
}

std::expected<std::optional<NfPoly>, budget::BudgetError> NfPolyOps::rem_or_stop(const numfield::NumberField& k,
                                                                                 const NfPoly& a, const NfPoly& b) {
  auto d = div_rem_or_stop(k, a, b);
  if (!d) return std::unexpected(d.error());
  if (!*d) return std::optional<NfPoly>{};
  return std::optional<NfPoly>{std::move((*d)->second)};
}

std::expected<std::optional<NfPoly>, budget::BudgetError> NfPolyOps::div_exact_or_stop(const numfield::NumberField& k,
                                                                                       const NfPoly& a,
                                                                                       const NfPoly& b) {
  auto d = div_rem_or_stop(k, a, b);
  if (!d) return std::unexpected(d.error());
  // A nonzero remainder gives the same empty answer as a divisor that cannot be used, so callers
  // can't tell the two apart.
  if (!*d || degree((*d)->second) >= 0) return std::optional<NfPoly>{};
  return std::optional<NfPoly>{std::move((*d)->first)};
}

std::expected<std::optional<NfPoly>, budget::BudgetError> NfPolyOps::gcd_or_stop(const numfield::NumberField& k,
                                                                                 const NfPoly& a, const NfPoly& b) {
  NfPoly r0 = trim(a), r1 = trim(b);
  while (degree(r1) >= 0) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    auto d = div_rem_or_stop(k, r0, r1);
    if (!d) return std::unexpected(d.error());
    if (!*d) return std::optional<NfPoly>{};
    r0 = std::exchange(r1, std::move((*d)->second));
  }
  const int64_t d0 = degree(r0);
  // Reached when both inputs are zero, and the answer is then empty. ext_gcd_or_stop treats that
  // case differently and returns a zero gcd with its cofactors.
  if (d0 < 0) return std::optional<NfPoly>{};
  std::optional<NfElem> lambda = inv(k, r0[static_cast<std::size_t>(d0)]);
  if (!lambda) return std::optional<NfPoly>{};
  for (NfElem& x : r0) x = k.mul(x, *lambda);
  return std::optional<NfPoly>{std::move(r0)};
}

std::expected<std::optional<std::tuple<NfPoly, NfPoly, NfPoly>>, budget::BudgetError> NfPolyOps::ext_gcd_or_stop(
    const numfield::NumberField& k, const NfPoly& a, const NfPoly& b) {
  using Answer = std::optional<std::tuple<NfPoly, NfPoly, NfPoly>>;
  const NfPoly one{k.from_i64(1)};
  // Throughout the loop r0 = s0·a + t0·b and r1 = s1·a + t1·b; s1 and t0 start as zero. All three
  // pairs must advance with the same quotient. For a = y², b = y − 1 the result is gcd 1 with s =
  // 1 and t = −(y + 1).
  NfPoly r0 = trim(a), r1 = trim(b), s0 = one, s1, t0, t1 = one;
  while (degree(r1) >= 0) {
    auto d = div_rem_or_stop(k, r0, r1);
    if (!d) return std::unexpected(d.error());
    if (!*d) return Answer{};
    // Only the remainder is moved out of d; the quotient is still needed for both cofactor
    // updates.
    r0 = std::exchange(r1, std::move((*d)->second));
    auto qs = mul_or_stop(k, (*d)->first, s1);
    if (!qs) return std::unexpected(qs.error());
    NfPoly s2 = sub(k, s0, *qs);
    s0 = std::exchange(s1, std::move(s2));
    auto qt = mul_or_stop(k, (*d)->first, t1);
    if (!qt) return std::unexpected(qt.error());
    NfPoly t2 = sub(k, t0, *qt);
    t0 = std::exchange(t1, std::move(t2));
  }
  const int64_t d0 = degree(r0);
  if (d0 < 0) return Answer{std::tuple{NfPoly{}, std::move(s0), std::move(t0)}};
  std::optional<NfElem> lambda = inv(k, r0[static_cast<std::size_t>(d0)]);
  if (!lambda) return Answer{};
  return Answer{std::tuple{scale(k, r0, *lambda), scale(k, s0, *lambda), scale(k, t0, *lambda)}};
}

std::expected<std::optional<NfPoly>, budget::BudgetError> NfPolyOps::inverse_mod_or_stop(
    const numfield::NumberField& k, const NfPoly& a, const NfPoly& b) {
  auto e = ext_gcd_or_stop(k, a, b);
  if (!e) return std::unexpected(e.error());
  if (!*e) return std::optional<NfPoly>{};
  auto& [g, s, t] = **e;
  // An inverse exists only when a and b are coprime, that is, when the gcd is a nonzero constant.
  // Then s·a ≡ g modulo b, and the final remainder brings the result below the degree of b.
  if (degree(g) != 0) return std::optional<NfPoly>{};
  std::optional<NfElem> mu = inv(k, g[0]);
  if (!mu) return std::optional<NfPoly>{};
  return rem_or_stop(k, scale(k, s, *mu), b);
}

NfPoly NfPolyOps::from_rational_coeffs(const numfield::NumberField& k, std::span<const Rational> p) {
  NfPoly r;
  r.reserve(p.size());
  for (const Rational& c : p) r.push_back(k.coords_of(c));
  return r;
}

NfPoly NfPolyOps::s_minus_t_q(const numfield::NumberField& k, std::span<const Rational> s,
                              std::span<const Rational> q) {
  const int64_t n = std::max(qgcd::degree(s), qgcd::degree(q));
  NfPoly r;
  for (int64_t i = 0; i <= n; ++i) {
    // The coefficient of y^i is s_i − q_i·t, written as the vector {s_i, −q_i} in powers of the
    // generator t. It is reduced because in a field of degree 1 t is itself a rational number. For
    // s = 1 + 2y and q = 3 the result is (1 − 3t) + 2y.
    r.push_back(k.reduce(RatUniPoly{qgcd::coeff(s, i), -qgcd::coeff(q, i)}));
  }
  return r;
}

std::expected<std::optional<std::vector<NfPoly>>, budget::BudgetError> NfPolyOps::factor_squarefree_or_stop(
    const numfield::NumberField& k, const NfPoly& p_in) {
  using Answer = std::optional<std::vector<NfPoly>>;
  if (!k.is_proved_field()) return Answer{};
  std::optional<NfPoly> p = monic(k, trim(p_in));
  if (!p || degree(*p) < 1) return Answer{};
  if (degree(*p) == 1) return Answer{std::vector<NfPoly>{*p}};
  // This product is the degree of the norm, so the cap is applied before the interpolation matrix
  // of that size is built. A quadratic over a cubic field counts as 2·3 = 6.
  if (static_cast<uint64_t>(degree(*p)) * k.degree() > kMaxFactorNormDegree) return Answer{};
  const NfElem t = k.reduce(RatUniPoly{Rational(), kOne});
  for (int s = 0; s <= kMaxSqrtShift; ++s) {
    if (auto c = budget::poll(); !c) return std::unexpected(c.error());
    // g(y) = p(y + s·t): its norm is squarefree for all but finitely many s.
    const NfElem st = k.mul(k.from_i64(s), t);
    const std::expected<NfPoly, budget::BudgetError> g = shifted(k, *p, st);
    if (!g) return std::unexpected(g.error());
    std::expected<RatUniPoly, budget::BudgetError> norm = norm_of(k, *g);
    if (!norm) return std::unexpected(norm.error());
    // A gcd of size 1 is a constant, so the norm is squarefree. For y² − 2 over ℚ(t), t² = 2,
    // shift 0 gives (y² − 2)² and shift 1 gives y²(y² − 8), both rejected; shift 2 gives (y² −
    // 2)(y² − 18).
    if (qgcd::gcd(*norm, qgcd::derivative(*norm)).size() != 1) continue;
    // Squarefree norm: the K-factors of g are its gcds with the ℚ-factors.
    // Unguarded, in FLINT's order (sqrt answers the first linear factor):
    // the degree of the norm is at most kMaxFactorNormDegree and
    // factor_admission charges its size to the budget.
    if (auto c = qgcd::factor_admission(*norm); !c) return std::unexpected(c.error());
    std::vector<NfPoly> out;
    int64_t total = 0;
    for (const auto& [f, mult] : qgcd::factor_unguarded(*norm).factors) {
      auto d = gcd_or_stop(k, *g, from_rational_coeffs(k, f));
      if (!d) return std::unexpected(d.error());
      if (!*d) return Answer{};
      if (degree(**d) < 1) continue;
      // Undoes the shift by putting y − s·t for y. In the example with s = 2, the gcds y + t and y
      // + 3t become y − t and y + t, the factors of y² − 2.
      const std::expected<NfPoly, budget::BudgetError> sh = shifted(k, **d, k.neg(st));
      if (!sh) return std::unexpected(sh.error());
      std::optional<NfPoly> back = monic(k, *sh);
      if (!back) return Answer{};
      total += degree(*back);
      out.push_back(std::move(*back));
    }
    // p squarefree: the factors account for its whole degree.
    if (total != degree(*p)) return Answer{};
    return Answer{std::move(out)};
  }
  // No shift in the range gave a squarefree norm. A polynomial with a repeated factor ends here,
  // because the norm of that factor is repeated under every shift.
  return Answer{};
}

NfPolyOps::SqrtOutcome NfPolyOps::sqrt(const numfield::NumberField& k, std::span<const Rational> x_in) {
  SqrtOutcome out;
  if (!k.is_proved_field()) return out;
  const NfElem x = k.reduce(x_in);
  // Zero is answered before factoring, since y² has a repeated factor and would get no
  // factorization. The root stays the empty element, which is zero.
  if (x.empty()) {
    out.kind = SqrtOutcome::Kind::Root;
    return out;
  }
  // y² − x over K: a linear factor y − r gives the root r.
  auto factored = factor_squarefree_or_stop(k, NfPoly{k.neg(x), NfElem{}, k.from_i64(1)});
  if (!factored) {
    out.stop = factored.error();
    return out;
  }
  const std::optional<std::vector<NfPoly>>& f = *factored;
  // No factorization proves nothing about x, so this must not be reported as NotASquare.
  if (!f) return out;
  for (const NfPoly& d : *f) {
    if (degree(d) == 1) {
      out.kind = SqrtOutcome::Kind::Root;
      out.root = k.neg(d[0]);
      return out;
    }
  }
  // The factorization is complete and has no linear factor, so y² − x is irreducible and x has no
  // root in K.
  out.kind = SqrtOutcome::Kind::NotASquare;
  return out;
}

}  // namespace tessaryn
