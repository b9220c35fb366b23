#include "integrate/rational/rational.h"

#include <flint/fmpz_poly.h>
#include <flint/fmpz_vec.h>

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "budget/budget.h"
#include "flint/fmpq_bridge.h"
#include "flint/fmpz_bridge.h"
#include "flint/poly_raw.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/rational/rootsum_expand.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/nf_poly.h"
#include "nfield/field.h"
#include "simplify/engine.h"

namespace tessaryn {

// --- per-thread root-sum policy ---------------------------------------------------

namespace rootsum_policy {
namespace {
thread_local uint8_t t_policy = 0;
}
uint8_t get() noexcept { return t_policy; }
void set(uint8_t value) noexcept { t_policy = value; }
uint64_t carried() noexcept { return t_policy; }
void adopt(uint64_t word) noexcept { t_policy = static_cast<uint8_t>(word); }
RootSumPolicy current() noexcept {
  if (t_policy == 0) return RootSumPolicy::Keep;
  if (t_policy == 1) return RootSumPolicy::ClosedFormRootsOnly;
  return RootSumPolicy::Refuse;
}
}  // namespace rootsum_policy

namespace log_case {
namespace {
struct KeyHash {
  std::size_t operator()(const InProgressKey& k) const noexcept {
    uint64_t h = (uint64_t{k.a} * 0x9E3779B97F4A7C15ull) ^ (uint64_t{k.b} * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t{k.c} * 0x165667B19E3779F9ull);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
using KeySet = std::unordered_set<InProgressKey, KeyHash>;
thread_local KeySet t_own;
// The set in use: the thread's own, or the one of the thread whose work
// this thread runs (a stack segment adopts its caller's set).
thread_local KeySet* t_current = nullptr;
KeySet& in_progress() { return t_current != nullptr ? *t_current : t_own; }
}  // namespace
uint64_t carried_set() noexcept { return reinterpret_cast<uintptr_t>(&in_progress()); }
void adopt_set(uint64_t w) noexcept {
  KeySet* p = reinterpret_cast<KeySet*>(static_cast<uintptr_t>(w));
  t_current = p == &t_own ? nullptr : p;
}
bool enter_in_progress(InProgressKey key) { return in_progress().insert(key).second; }
bool is_in_progress(InProgressKey key) { return in_progress().contains(key); }
void release_in_progress(InProgressKey key) { in_progress().erase(key); }
}  // namespace log_case

namespace rational_integrate {
namespace {

const Rational kOne(1, 1);

Integer lcm_of(const Integer& a, const Integer& b) {
  Integer r;
  mpz_lcm(r.get(), a.get(), b.get());
  return r;
}




// --- FLINT conversions -------------------------------------------------------------

RatUniPoly from_fmpz_poly(const fmpz_poly_t p) {
  flint::ScopedFmpqPoly q;
  fmpq_poly_set_fmpz_poly(q.get(), p);
  return flint::rationals_from_fmpq_poly(q.get());
}

// The integer polynomial p·L for the lcm L of its denominators.
void cleared(fmpz_poly_t out, std::span<const Rational> p) {
  flint::ScopedFmpqPoly q;
  flint::set_fmpq_poly(q.get(), p);
  fmpq_poly_get_numerator(out, q.get());
}

// R(t) = res_x(N − t·P′, P) up to a non-zero constant, by evaluation at
// t = 0..deg P and interpolation (the scaled resultant has integer
// coefficients and degree at most deg P in t).
std::expected<RatUniPoly, budget::BudgetError> residue_resultant(std::span<const Rational> n, std::span<const Rational> p) {
  const RatUniPoly pp = qgcd::derivative(p);
  // A common scale for N and P′ keeps the t-structure: clear both together.
  Integer l1(1L);
  for (const Rational& c : n) l1 = lcm_of(l1, c.den());
  for (const Rational& c : pp) l1 = lcm_of(l1, c.den());
  const Rational L1{l1};
  flint::FlintPoly zn_owner, zp_owner, zd_owner, ev_owner;
  fmpz_poly_struct* const zn = flint::raw(zn_owner);
  fmpz_poly_struct* const zp = flint::raw(zp_owner);
  fmpz_poly_struct* const zd = flint::raw(zd_owner);
  fmpz_poly_struct* const ev = flint::raw(ev_owner);
  cleared(zn, qgcd::scale(n, L1));
  cleared(zp, qgcd::scale(pp, L1));
  cleared(zd, p);
  const slong deg = fmpz_poly_degree(zd);
  flint::FmpzVec xs_owner(static_cast<std::size_t>(deg + 1)), ys_owner(static_cast<std::size_t>(deg + 1));
  fmpz* const xs = xs_owner.data();
  fmpz* const ys = ys_owner.data();
  // Points where N − t·P′ keeps its formal degree deg P − 1 (the resultant
  // of a lower-degree polynomial differs by a power of lc(P)); at most one
  // integer t loses it.
  slong t = 0;
  for (slong j = 0; j <= deg; ++j, ++t) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    for (;; ++t) {
      fmpz_poly_scalar_mul_si(ev, zp, -t);
      fmpz_poly_add(ev, ev, zn);
      if (fmpz_poly_degree(ev) == deg - 1) break;
    }
    fmpz_set_si(xs + j, t);
    fmpz_poly_resultant(ys + j, ev, zd);
  }
  flint::FlintPoly r;
  fmpz_poly_interpolate_fmpz_vec(flint::raw(r), xs, ys, deg + 1);
  return from_fmpz_poly(flint::raw(r));
}

ExprId log_of(ExprId arg, ExprPool& pool) { return pool.func("log", {arg}); }
ExprId rat(const Rational& q, ExprPool& pool) { return pool.rational_from_mpq(q.get()); }

// --- polynomials over a number field as expressions --------------------------------

// The element a0 + a1·t + … as an expression in the expression `gen` of t.
ExprId nf_elem_expr(std::span<const Rational> e, ExprId gen, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i].is_zero()) continue;
    if (i == 0) {
      terms.push_back(rat(e[i], pool));
    } else {
      const ExprId g = i == 1 ? gen : pool.pow(gen, pool.integer_i64(static_cast<int64_t>(i)));
      terms.push_back(scaled_term(e[i], g, pool));
    }
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

ExprId nf_poly_expr(const NfPoly& p, ExprId gen, ExprId var, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (numfield::NumberField::is_zero(p[k])) continue;
    const ExprId c = nf_elem_expr(p[k], gen, pool);
    if (k == 0) {
      terms.push_back(c);
    } else {
      const ExprId xk = k == 1 ? var : pool.pow(var, pool.integer_i64(static_cast<int64_t>(k)));
      terms.push_back(pool.is_integer_one(c) ? xk : pool.mul({c, xk}));
    }
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Rioboo's conversion: a sum f of arctangents of polynomials with
// f′ = i·(log((A + iB)/(A − iB)))′ = −2·arg(A + iB)′, for A, B over a real
// field K (B ≠ 0). Every arctangent argument is a polynomial, so f is
// continuous on the real line.
Checked<std::vector<ExprId>> log_to_atan(const numfield::NumberField& k, NfPoly a, NfPoly b, ExprId gen,
                                               ExprId var, ExprPool& pool) {
  std::vector<ExprId> out;
  const ExprId two = pool.integer_i32(2);
  for (int guard = 0; guard < 4096; ++guard) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    a = NfPolyOps::trim(std::move(a));
    b = NfPolyOps::trim(std::move(b));
    if (NfPolyOps::degree(b) < 0) return std::optional<std::vector<ExprId>>{};
    auto division = NfPolyOps::div_rem_or_stop(k, a, b);
    if (!division) return std::unexpected(division.error());
    if (!*division) return std::optional<std::vector<ExprId>>{};
    auto& qr = *division;
    if (NfPolyOps::degree(NfPolyOps::trim(qr->second)) < 0) {
      out.push_back(pool.mul({two, pool.func("atan", {nf_poly_expr(NfPolyOps::trim(qr->first), gen, var, pool)})}));
      return out;
    }
    if (NfPolyOps::degree(a) < NfPolyOps::degree(b)) {
      NfPoly na;
      for (const NfElem& c : b) na.push_back(k.neg(c));
      b = std::move(a);
      a = std::move(na);
      continue;
    }
    // s·B + t·A = G: D = s, C = −t, so that B·D − A·C = G.
    auto eg = NfPolyOps::ext_gcd_or_stop(k, b, a);
    if (!eg) return std::unexpected(eg.error());
    if (!*eg) return std::optional<std::vector<ExprId>>{};
    auto& [g, s, t] = **eg;
    NfPoly c;
    for (const NfElem& e : t) c.push_back(k.neg(e));
    auto as = NfPolyOps::mul_or_stop(k, a, s);
    if (!as) return std::unexpected(as.error());
    auto bc = NfPolyOps::mul_or_stop(k, b, c);
    if (!bc) return std::unexpected(bc.error());
    const NfPoly num = NfPolyOps::add(k, *as, *bc);
    auto q = NfPolyOps::div_exact_or_stop(k, num, g);
    if (!q) return std::unexpected(q.error());
    if (!*q) return std::optional<std::vector<ExprId>>{};
    out.push_back(pool.mul({two, pool.func("atan", {nf_poly_expr(NfPolyOps::trim(**q), gen, var, pool)})}));
    a = std::move(s);
    b = std::move(c);
  }
  return std::optional<std::vector<ExprId>>{};
}

// The field ℚ(√q) for a rational q that is not a square: t² = q; with the
// expression sqrt(q) (square factors pulled out) for t.
struct SqrtField {
  numfield::NumberField field;
  ExprId gen;
};
// A field the number-field layer does not make is nothing; one whose
// construction the budget stopped is that stop (the layer returns the
// refusal in its error, no longer pending).
template <class T>
Checked<T> field_refused(const numfield::NumberFieldError& e) {
  if (const budget::BudgetError* r = e.budget_refusal()) return std::unexpected(*r);
  return std::optional<T>{};
}

Checked<SqrtField> sqrt_field(const Rational& q, ExprPool& pool) {
  // A rational square gives the field ℚ itself, as ℚ[t]/(t − √q).
  Integer rn, rd;
  if (q.sign() >= 0 && mpz_perfect_square_p(q.num_ptr()) != 0 && mpz_perfect_square_p(q.den_ptr()) != 0) {
    mpz_sqrt(rn.get(), q.num_ptr());
    mpz_sqrt(rd.get(), q.den_ptr());
    const Rational r(rn, rd);
    auto f = numfield::NumberField::make(RatUniPoly{-r, kOne});
    if (!f) return field_refused<SqrtField>(f.error());
    return SqrtField{std::move(*f), rat(r, pool)};
  }
  auto f = numfield::NumberField::make(RatUniPoly{-q, Rational(), kOne});
  if (!f) return field_refused<SqrtField>(f.error());
  return SqrtField{std::move(*f), rootsum_expand::sqrt_rational(q, pool)};
}

// Σ over the two roots c of the irreducible monic quadratic F(t) of
// c·log(G(c, x)), G given over K = ℚ[t]/(F), as real logarithms and
// continuous arctangents.
Checked<std::vector<ExprId>> quadratic_residue_terms(std::span<const Rational> f, const NfPoly& g, ExprId var,
                                                           ExprPool& pool) {
  const Rational f1 = qgcd::coeff(f, 1), f0 = qgcd::coeff(f, 0);
  const Rational delta = f1 * f1 - Rational(4, 1) * f0;
  const Rational half(1, 2);
  const Rational alpha = -(f1 * half);
  // G(c, x) = U(x) + e·W(x)·√δ with c = α + e·√δ/2.
  RatUniPoly U, W;
  for (const NfElem& gk : g) {
    const Rational a = qgcd::coeff(gk, 0), b = qgcd::coeff(gk, 1);
    U.push_back(a + b * alpha);
    W.push_back(b * half);
  }
  U = qgcd::trimmed(std::move(U));
  W = qgcd::trimmed(std::move(W));
  std::vector<ExprId> out;
  const Rational ad = delta.abs();
  Checked<SqrtField> checked_field = sqrt_field(ad, pool);
  if (!checked_field) return std::unexpected(checked_field.error());
  if (!*checked_field) return std::optional<std::vector<ExprId>>{};
  const std::optional<SqrtField>& sf = *checked_field;
  // Over ℚ(s), s² = |δ|: A = U, B = s·W.
  const numfield::NumberField& k = sf->field;
  NfPoly A = NfPolyOps::from_rational_coeffs(k, U);
  NfPoly B;
  for (const Rational& w : W) B.push_back(k.reduce(RatUniPoly{Rational(), w}));
  // Norm part: α·log(U² ∓ δ·W²) (the product of the two conjugates).
  RatUniPoly norm = qgcd::sub(qgcd::mul_charged(U, U), qgcd::scale(qgcd::mul_charged(W, W), delta));
  norm = qgcd::trimmed(std::move(norm));
  if (!alpha.is_zero() && qgcd::degree(norm) >= 1)
    out.push_back(scaled_term(alpha, log_of(qgcd::to_expr(qgcd::monic(norm), var, pool), pool), pool));
  if (qgcd::degree(W) < 0) return out;
  if (delta.sign() > 0) {
    // (√δ/2)·(log(U + s·W) − log(U − s·W)).
    const NfPoly plus = NfPolyOps::add(k, A, B);
    const NfPoly minus = NfPolyOps::sub(k, A, B);
    const ExprId diff = pool.add(
        {log_of(nf_poly_expr(NfPolyOps::trim(plus), sf->gen, var, pool), pool),
         pool.mul({pool.integer_i32(-1), log_of(nf_poly_expr(NfPolyOps::trim(minus), sf->gen, var, pool), pool)})});
    out.push_back(pool.mul({rat(half, pool), sf->gen, diff}));
    return out;
  }
  // Complex pair: −2·(√|δ|/2)·arg(U + i·s·W) = (s/2)·LogToAtan(U, s·W).
  const Checked<std::vector<ExprId>> atans = log_to_atan(k, A, B, sf->gen, var, pool);
  if (!atans || !*atans) return atans;
  for (ExprId a : **atans) out.push_back(pool.mul({rat(half, pool), sf->gen, a}));
  return out;
}

// Σ over the roots c of F of c·log(G(c, x)) for the log part N/P of one
// irreducible factor P whose residue polynomial F (irreducible, degree ≥ 2)
// is given; G = gcd(N − t·P′, P) over ℚ[t]/(F).
Checked<std::vector<ExprId>> algebraic_residue_terms(std::span<const Rational> n, std::span<const Rational> p,
                                                           const RatUniPoly& f, ExprId var, ExprPool& pool) {
  const RootSumPolicy policy = rootsum_policy::current();
  if (qgcd::degree(f) == qgcd::degree(p) && qgcd::degree(f) >= 3) {
    if (policy == RootSumPolicy::Refuse) return std::optional<std::vector<ExprId>>{};
    if (policy == RootSumPolicy::ClosedFormRootsOnly && !rootsum_expand::split_rational_poly(f, pool))
      return std::optional<std::vector<ExprId>>{};
    // Residues pairwise distinct: gcd(N − c·P′, P) is linear for every root
    // c, and Σ_c c·log(x − a_c) is the sum over the roots a of P of
    // N(a)/P′(a)·log(x − a). That form needs no arithmetic in the residue
    // field and evaluates stably (the roots of P, its own small
    // coefficients).
    const ExprId a = pool.symbol("$root$", Domain::Complex);
    const RatUniPoly pp = qgcd::derivative(p);
    const ExprId arg = pool.add({var, pool.mul({pool.integer_i32(-1), a})});
    const ExprId body = pool.mul({qgcd::to_expr(n, a, pool), pool.pow(qgcd::to_expr(pp, a, pool), pool.integer_i32(-1)),
                                  log_of(arg, pool)});
    return std::vector<ExprId>{pool.root_sum(qgcd::to_expr(p, a, pool), a, body)};
  }
  auto kf = numfield::NumberField::make(f);
  if (!kf) return field_refused<std::vector<ExprId>>(kf.error());
  const numfield::NumberField& k = *kf;
  const RatUniPoly pp = qgcd::derivative(p);
  auto gcd = NfPolyOps::gcd_or_stop(k, NfPolyOps::s_minus_t_q(k, n, pp), NfPolyOps::from_rational_coeffs(k, p));
  if (!gcd) return std::unexpected(gcd.error());
  const std::optional<NfPoly>& g = *gcd;
  if (!g || NfPolyOps::degree(*g) < 1) return std::optional<std::vector<ExprId>>{};
  if (qgcd::degree(f) == 2) return quadratic_residue_terms(f, *g, var, pool);
  if (policy == RootSumPolicy::Refuse) return std::optional<std::vector<ExprId>>{};
  if (policy == RootSumPolicy::ClosedFormRootsOnly && !rootsum_expand::split_rational_poly(f, pool))
    return std::optional<std::vector<ExprId>>{};
  const ExprId t = pool.symbol("$root$", Domain::Complex);
  const auto arg = rules::simplified_or_stop(nf_poly_expr(*g, t, var, pool), pool);
  if (!arg) return std::unexpected(arg.error());
  const ExprId body = pool.mul({t, log_of(*arg, pool)});
  return std::vector<ExprId>{pool.root_sum(qgcd::to_expr(f, t, pool), t, body)};
}

// The residue polynomial of N/P for an irreducible P: the monic irreducible
// F with res_x(N − t·P′, P) = c·F^(deg P / deg F).
Checked<RatUniPoly> residue_polynomial(std::span<const Rational> n, std::span<const Rational> p) {
  auto r = residue_resultant(n, p);
  if (!r) return std::unexpected(r.error());
  RatUniPoly R = qgcd::trimmed(std::move(*r));
  if (qgcd::degree(R) < 1) return std::optional<RatUniPoly>{};
  if (auto admitted = qgcd::factor_admission(R); !admitted) return std::unexpected(admitted.error());
  // Unguarded: factor_admission above charged the size to the budget.
  qgcd::Factorization fac = qgcd::factor_unguarded(R);
  if (fac.factors.size() != 1) return std::optional<RatUniPoly>{};  // impossible for irreducible P
  return fac.factors[0].first;
}

// The terms of ∫ N/P for one irreducible monic factor P.
Checked<std::vector<ExprId>> factor_terms(std::span<const Rational> n_in, std::span<const Rational> p,
                                                std::optional<RatUniPoly>& known_residues, ExprId var,
                                                ExprPool& pool) {
  const RatUniPoly n = qgcd::trimmed(n_in);
  std::vector<ExprId> out;
  if (n.empty()) return out;
  const int64_t dp = qgcd::degree(p);
  if (dp == 1) {
    out.push_back(scaled_term(qgcd::coeff(n, 0), log_of(qgcd::to_expr(p, var, pool), pool), pool));
    return out;
  }
  if (dp == 2) {
    const Rational b = qgcd::coeff(p, 1), c = qgcd::coeff(p, 0);
    const Rational r1 = qgcd::coeff(n, 1), r0 = qgcd::coeff(n, 0);
    if (!r1.is_zero()) out.push_back(scaled_term(r1 * Rational(1, 2), log_of(qgcd::to_expr(p, var, pool), pool), pool));
    const Rational a2 = Rational(2, 1) * r0 - r1 * b;
    const Rational disc = b * b - Rational(4, 1) * c;
    if (a2.is_zero()) return out;
    const ExprId L = pool.add({pool.mul({pool.integer_i32(2), var}), rat(b, pool)});
    if (disc.sign() < 0) {
      // a2/√(−Δ) · atan((2x + b)/√(−Δ)): continuous on the real line.
      const ExprId s = rootsum_expand::sqrt_rational(-disc, pool);
      const ExprId r = pool.pow(s, pool.integer_i32(-1));
      out.push_back(pool.mul({rat(a2, pool), r, pool.func("atan", {pool.mul({L, r})})}));
    } else {
      const ExprId s = rootsum_expand::sqrt_rational(disc, pool);
      const ExprId r = pool.pow(s, pool.integer_i32(-1));
      const ExprId neg_s = pool.mul({pool.integer_i32(-1), s});
      out.push_back(pool.mul({rat(a2 * Rational(1, 2), pool), r,
                              pool.add({log_of(pool.add({L, neg_s}), pool),
                                        pool.mul({pool.integer_i32(-1), log_of(pool.add({L, s}), pool)})})}));
    }
    return out;
  }
  if (!known_residues) {
    Checked<RatUniPoly> r = residue_polynomial(n, p);
    if (!r) return std::unexpected(r.error());
    known_residues = std::move(*r);
  }
  const std::optional<RatUniPoly>& f = known_residues;
  if (!f) return std::optional<std::vector<ExprId>>{};
  if (qgcd::degree(*f) == 1) {
    // One rational residue c for every root: c·log(P).
    const Rational c = -qgcd::coeff(*f, 0);
    out.push_back(scaled_term(c, log_of(qgcd::to_expr(p, var, pool), pool), pool));
    return out;
  }
  return algebraic_residue_terms(n, p, *f, var, pool);
}

}  // namespace

// --- tools ------------------------------------------------------------------------

ExprId scaled_term(const Rational& c, ExprId e, ExprPool& pool) {
  if (c == kOne) return e;
  return pool.mul({rat(c, pool), e});
}

std::expected<std::vector<RatUniPoly>, budget::BudgetError> factor_monic(std::span<const Rational> p) {
  const RatUniPoly q = qgcd::trimmed(p);
  std::vector<RatUniPoly> out;
  if (q.size() <= 1) return out;
  if (auto admitted = qgcd::factor_admission(q); !admitted) return std::unexpected(admitted.error());
  // Unguarded: factor_admission above charged the size to the budget, and the
  // log terms (log_split) follow FLINT's order of the factors.
  qgcd::Factorization fac = qgcd::factor_unguarded(q);
  for (auto& [f, e] : fac.factors)
    for (uint32_t i = 0; i < e; ++i) out.push_back(f);
  return out;
}

Checked<std::vector<SquarefreeFactor>> squarefree_decomposition_checked(std::span<const Rational> in) {
  const RatUniPoly t = qgcd::trimmed(in);
  std::vector<SquarefreeFactor> out;
  if (t.size() <= 1) return out;
  // Each step is a pass over all the coefficients (tenths of a second at
  // degree 10^5 and more): the budget is asked between them.
  const RatUniPoly p = qgcd::monic(t);
  if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
  const RatUniPoly pp = qgcd::derivative(p);
  if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
  RatUniPoly g = qgcd::gcd(p, pp);
  if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
  if (qgcd::degree(g) == 0) {
    out.push_back({p, 1});
    return out;
  }
  // The exact quotients are charged; a refused charge is the stop (a
  // placeholder quotient would run the loop to its bound).
  auto quo = [](const RatUniPoly& num, const RatUniPoly& den) -> std::expected<RatUniPoly, budget::BudgetError> {
    auto qr = qgcd::div_rem_charged_or_stop(num, den);
    if (!qr) return std::unexpected(qr.error());
    return std::move(qr->first);
  };
  auto c = quo(p, g);
  if (!c) return std::unexpected(c.error());
  auto w = quo(pp, g);
  if (!w) return std::unexpected(w.error());
  RatUniPoly d = qgcd::sub(*w, qgcd::derivative(*c));
  const uint64_t limit = static_cast<uint64_t>(qgcd::degree(p)) + 3;
  for (uint64_t i = 1;; ++i) {
    if (qgcd::degree(*c) <= 0) return out;
    if (i >= limit) return std::optional<std::vector<SquarefreeFactor>>{};
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    RatUniPoly a = qgcd::gcd(*c, d);
    if (qgcd::degree(a) >= 1) out.push_back({qgcd::monic(a), i});
    c = quo(*c, a);
    if (!c) return std::unexpected(c.error());
    auto y = quo(d, a);
    if (!y) return std::unexpected(y.error());
    d = qgcd::sub(*y, qgcd::derivative(*c));
  }
}

Checked<std::vector<RatUniPoly>> split_coprime(std::span<const Rational> a, std::span<const RatUniPoly> moduli) {
  std::vector<RatUniPoly> out;
  const std::size_t k = moduli.size();
  if (k == 0) return out;
  if (k == 1) {
    auto r = qgcd::div_rem_charged_or_stop(a, moduli[0]);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(r->second));
    return out;
  }
  // Suffix products P_i = F_(i+1)⋯F_k.
  std::vector<RatUniPoly> suffix(k + 1);
  suffix[k] = RatUniPoly{kOne};
  for (std::size_t i = k; i-- > 0;) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    auto product = qgcd::mul_charged_or_stop(moduli[i], suffix[i + 1]);
    if (!product) return std::unexpected(product.error());
    suffix[i] = std::move(*product);
  }
  RatUniPoly cur = qgcd::trimmed(a);
  for (std::size_t i = 0; i + 1 < k; ++i) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    const RatUniPoly& P = suffix[i + 1];
    const RatUniPoly& F = moduli[i];
    // t with t·P ≡ 1 (mod F_i), from P reduced modulo F_i; nothing when
    // they are not coprime.
    auto P_mod = qgcd::div_rem_charged_or_stop(P, F);
    if (!P_mod) return std::unexpected(P_mod.error());
    auto tt = qgcd::inverse_mod_or_stop(P_mod->second, F);
    if (!tt) return std::unexpected(tt.error());
    if (!*tt) return std::optional<std::vector<RatUniPoly>>{};
    // N_i = (cur mod F_i)·t mod F_i, and cur ← (cur − N_i·P) / F_i.
    auto cur_mod = qgcd::div_rem_charged_or_stop(cur, F);
    if (!cur_mod) return std::unexpected(cur_mod.error());
    auto scaled = qgcd::mul_charged_or_stop(cur_mod->second, **tt);
    if (!scaled) return std::unexpected(scaled.error());
    auto n = qgcd::div_rem_charged_or_stop(*scaled, F);
    if (!n) return std::unexpected(n.error());
    auto nP = qgcd::mul_charged_or_stop(n->second, P);
    if (!nP) return std::unexpected(nP.error());
    auto next = qgcd::div_rem_charged_or_stop(qgcd::sub(cur, *nP), F);
    if (!next) return std::unexpected(next.error());
    cur = std::move(next->first);
    out.push_back(std::move(n->second));
  }
  out.push_back(qgcd::trimmed(std::move(cur)));
  return out;
}

Checked<HermiteResult> hermite_reduce(std::span<const Rational> a, std::span<const Rational> d, ExprId var,
                                      ExprPool& pool) {
  const Checked<std::vector<SquarefreeFactor>> checked_dec = squarefree_decomposition_checked(d);
  if (!checked_dec) return std::unexpected(checked_dec.error());
  const std::optional<std::vector<SquarefreeFactor>>& dec = *checked_dec;
  if (!dec) return std::optional<HermiteResult>{};
  HermiteResult res;
  if (dec->empty()) {
    res.remaining = qgcd::trimmed(a);
    res.squarefree = qgcd::trimmed(d);
    return res;
  }
  std::vector<RatUniPoly> powers;
  for (const SquarefreeFactor& f : *dec) {
    auto pw = qgcd::pow_capped_or_stop(f.poly, static_cast<uint32_t>(f.multiplicity));
    if (!pw) return std::unexpected(pw.error());
    if (!*pw) return std::optional<HermiteResult>{};
    powers.push_back(std::move(**pw));
  }
  const Checked<std::vector<RatUniPoly>> checked_parts = split_coprime(a, powers);
  if (!checked_parts) return std::unexpected(checked_parts.error());
  const std::optional<std::vector<RatUniPoly>>& parts = *checked_parts;
  if (!parts) return std::optional<HermiteResult>{};
  RatUniPoly dstar{kOne};
  for (const SquarefreeFactor& f : *dec) {
    auto product = qgcd::mul_charged_or_stop(dstar, f.poly);
    if (!product) return std::unexpected(product.error());
    dstar = std::move(*product);
  }
  if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
  RatUniPoly acc;
  // acc ← acc + A·(D*/V): the last factor's term is added after the last
  // poll, so each product answers its own stop.
  auto add_term = [&acc](const RatUniPoly& A, const RatUniPoly& cof) -> std::optional<budget::BudgetError> {
    auto term = qgcd::mul_charged_or_stop(A, cof);
    if (!term) return term.error();
    acc = qgcd::add(acc, *term);
    return std::nullopt;
  };
  const std::size_t m = std::min(parts->size(), dec->size());
  for (std::size_t i = 0; i < m; ++i) {
    const RatUniPoly& V = (*dec)[i].poly;
    const uint64_t e = (*dec)[i].multiplicity;
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    auto quotient = qgcd::div_rem_charged_or_stop(dstar, V);
    if (!quotient) return std::unexpected(quotient.error());
    const RatUniPoly cof = std::move(quotient->first);
    const RatUniPoly& N = (*parts)[i];
    if (e == 1) {
      if (auto stop = add_term(N, cof)) return std::unexpected(*stop);
      continue;
    }
    const RatUniPoly Vp = qgcd::derivative(V);
    RatUniPoly cur = qgcd::trimmed(N);
    std::vector<std::pair<RatUniPoly, uint64_t>> recorded;
    for (uint64_t j = e; j >= 2; --j) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
      const uint64_t k = j - 1;
      auto W = qgcd::div_rem_charged_or_stop(qgcd::scale(Vp, Rational(Integer(static_cast<unsigned long>(k)))), V);
      if (!W) return std::unexpected(W.error());
      // inverse of W modulo V
      auto inv = qgcd::inverse_mod_or_stop(W->second, V);
      if (!inv) return std::unexpected(inv.error());
      if (!*inv) return std::optional<HermiteResult>{};
      RatUniPoly negA;
      for (const Rational& c : cur) negA.push_back(-c);
      auto negAinv = qgcd::mul_charged_or_stop(negA, **inv);
      if (!negAinv) return std::unexpected(negAinv.error());
      auto Bdiv = qgcd::div_rem_charged_or_stop(*negAinv, V);
      if (!Bdiv) return std::unexpected(Bdiv.error());
      RatUniPoly B = std::move(Bdiv->second);
      const Rational kq{Integer(static_cast<unsigned long>(k))};
      // A ← (A − (B′·V − k·B·V′)) / V
      auto dBV = qgcd::mul_charged_or_stop(qgcd::derivative(B), V);
      if (!dBV) return std::unexpected(dBV.error());
      auto BVp = qgcd::mul_charged_or_stop(B, Vp);
      if (!BVp) return std::unexpected(BVp.error());
      const RatUniPoly sub = qgcd::sub(*dBV, qgcd::scale(*BVp, kq));
      auto next = qgcd::div_rem_charged_or_stop(qgcd::sub(cur, sub), V);
      if (!next) return std::unexpected(next.error());
      cur = std::move(next->first);
      recorded.emplace_back(std::move(B), k);
    }
    const ExprId Ve = qgcd::to_expr(V, var, pool);
    for (auto& [B, k] : recorded) {
      if (qgcd::trimmed(B).empty()) continue;
      res.terms.push_back(pool.mul(
          {qgcd::to_expr(B, var, pool), pool.pow(Ve, pool.integer_i64(-static_cast<int64_t>(k)))}));
    }
    if (auto stop = add_term(cur, cof)) return std::unexpected(*stop);
  }
  res.remaining = qgcd::trimmed(std::move(acc));
  res.squarefree = std::move(dstar);
  return res;
}

namespace {

// The irreducible factors of a squarefree D with their numerators and, once
// computed, their residue polynomials.
struct LogSplit {
  std::vector<RatUniPoly> factors;
  std::vector<RatUniPoly> numerators;
  std::vector<std::optional<RatUniPoly>> residues;  // monic irreducible F, or not yet known
};

Checked<LogSplit> log_split(std::span<const Rational> a, std::span<const Rational> d) {
  auto fs = factor_monic(d);
  if (!fs) return std::unexpected(fs.error());  // the size admission refused it
  LogSplit s;
  s.factors = std::move(*fs);
  if (s.factors.empty()) return s;
  Checked<std::vector<RatUniPoly>> parts = split_coprime(a, s.factors);
  if (!parts) return std::unexpected(parts.error());
  if (!*parts) return std::optional<LogSplit>{};
  s.numerators = std::move(**parts);
  s.residues.resize(s.factors.size());
  return s;
}

// The rational residue of N/P, or nothing when it is algebraic (the
// residue polynomial is then kept in `slot`).
Checked<Rational> rational_residue(const RatUniPoly& N_in, const RatUniPoly& P, std::optional<RatUniPoly>& slot,
                                   bool& failed) {
  const RatUniPoly N = qgcd::trimmed(N_in);
  if (qgcd::degree(P) == 1) return qgcd::coeff(N, 0);
  if (qgcd::degree(P) == 2) {
    // N = c·P′ exactly when the residue is the rational c.
    const RatUniPoly Pp = qgcd::derivative(P);
    const Rational c = qgcd::coeff(N, 1) / Pp[1];
    if (qgcd::equal(N, qgcd::scale(Pp, c))) return c;
    return std::optional<Rational>{};
  }
  if (!slot) {
    Checked<RatUniPoly> r = residue_polynomial(N, P);
    if (!r) return std::unexpected(r.error());
    slot = std::move(*r);
  }
  if (!slot) {
    failed = true;
    return std::optional<Rational>{};
  }
  if (qgcd::degree(*slot) == 1) return -qgcd::coeff(*slot, 0);
  return std::optional<Rational>{};
}

// Σ c·log(Π of the factors with residue c) when every residue is rational.
Checked<std::vector<ExprId>> all_rational_logs(LogSplit& s, std::span<const Rational> d, ExprId var,
                                                     ExprPool& pool, bool& failed) {
  std::vector<std::pair<Rational, RatUniPoly>> groups;
  int64_t total = 0;
  for (std::size_t i = 0; i < s.factors.size(); ++i) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    const RatUniPoly& P = s.factors[i];
    if (qgcd::trimmed(s.numerators[i]).empty()) return std::optional<std::vector<ExprId>>{};
    const Checked<Rational> residue = rational_residue(s.numerators[i], P, s.residues[i], failed);
    if (!residue) return std::unexpected(residue.error());
    const std::optional<Rational>& c = *residue;
    if (!c) return std::optional<std::vector<ExprId>>{};
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *c; });
    if (it == groups.end()) {
      groups.emplace_back(*c, P);
    } else {
      it->second = qgcd::mul_charged(it->second, P);
    }
    total += qgcd::degree(P);
  }
  if (total != qgcd::degree(d)) return std::optional<std::vector<ExprId>>{};
  std::vector<ExprId> out;
  for (auto& [c, g] : groups) out.push_back(scaled_term(c, log_of(qgcd::to_expr(g, var, pool), pool), pool));
  return out;
}

Checked<std::vector<ExprId>> per_factor_logs(LogSplit& s, ExprId var, ExprPool& pool) {
  std::vector<ExprId> out;
  for (std::size_t i = 0; i < s.factors.size(); ++i) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    const Checked<std::vector<ExprId>> t = factor_terms(s.numerators[i], s.factors[i], s.residues[i], var, pool);
    if (!t || !*t) return t;
    for (ExprId e : **t) out.push_back(e);
  }
  return out;
}

}  // namespace

Checked<ExprId> integrate_rational_fraction(std::span<const Rational> num_in, std::span<const Rational> den_in,
                                            ExprId var, ExprPool& pool) {
  if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
  RatUniPoly num = qgcd::trimmed(num_in), den = qgcd::trimmed(den_in);
  if (den.size() <= 1) return std::optional<ExprId>{};
  const Rational lc = den.back();
  num = qgcd::scale(num, kOne / lc);
  den = qgcd::scale(den, kOne / lc);
  if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
  const RatUniPoly g = qgcd::gcd(den, num);
  if (qgcd::degree(g) >= 1) {
    auto nq = qgcd::div_rem_charged_or_stop(num, g);
    if (!nq) return std::unexpected(nq.error());
    auto dq = qgcd::div_rem_charged_or_stop(den, g);
    if (!dq) return std::unexpected(dq.error());
    num = std::move(nq->first);
    den = qgcd::monic(dq->first);
  }
  if (qgcd::degree(den) < 1) return std::optional<ExprId>{};
  std::vector<ExprId> terms;
  auto [q, r] = qgcd::div_rem_charged(num, den);
  q = qgcd::trimmed(std::move(q));
  r = qgcd::trimmed(std::move(r));
  if (!q.empty()) {
    RatUniPoly iq{Rational()};
    for (std::size_t i = 0; i < q.size(); ++i)
      iq.push_back(q[i] / Rational(Integer(static_cast<unsigned long>(i + 1))));
    iq = qgcd::trimmed(std::move(iq));
    if (!iq.empty()) terms.push_back(qgcd::to_expr(iq, var, pool));
  }
  if (!r.empty()) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    const Checked<HermiteResult> reduced = hermite_reduce(r, den, var, pool);
    if (!reduced) return std::unexpected(reduced.error());
    const std::optional<HermiteResult>& h = *reduced;
    if (!h) return std::optional<ExprId>{};
    for (ExprId t : h->terms) terms.push_back(t);
    if (!h->remaining.empty()) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
      const RatUniPoly g2 = qgcd::gcd(h->remaining, h->squarefree);
      RatUniPoly A = qgcd::quo_charged(h->remaining, g2);
      RatUniPoly D = qgcd::monic(qgcd::quo_charged(h->squarefree, g2));
      if (qgcd::degree(D) >= 1) {
        if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
        // Rational residues first (one logarithm per residue), then factor
        // by factor; the factorisation and residue polynomials are shared.
        Checked<LogSplit> split = log_split(A, D);
        if (!split) return std::unexpected(split.error());
        if (!*split) return std::optional<ExprId>{};
        bool failed = false;
        Checked<std::vector<ExprId>> logs = all_rational_logs(**split, D, var, pool, failed);
        if (!logs) return std::unexpected(logs.error());
        if (!*logs) {
          if (failed) return std::optional<ExprId>{};
          if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
          logs = per_factor_logs(**split, var, pool);
        }
        if (!logs) return std::unexpected(logs.error());
        if (!*logs) return std::optional<ExprId>{};
        for (ExprId t : **logs) terms.push_back(t);
      }
    }
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

Checked<ExprId> integrate_rational_checked(ExprId integrand, ExprId var, ExprPool& pool) {
  if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
  auto f = ratfn::expr_to_qx_fraction_or_refusal(integrand, var, pool, rational_integrate::kQxFractionRules);
  if (!f) {
    if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(*stop);
    return std::optional<ExprId>{};
  }
  return integrate_rational_fraction(f->num, f->den, var, pool);
}

}  // namespace rational_integrate
}  // namespace tessaryn
