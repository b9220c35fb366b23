/*
 * Integrates fractions over a number field K exactly and writes the answer as an expression. The
 * integrator cancels and normalises the fraction, splits off its polynomial part and hands the
 * proper remainder to the Hermite reduction, which returns derivative terms and a fraction with
 * squarefree denominator. Roots of that denominator in K give the logarithms, while the polynomial
 * and derivative terms are joined over one denominator. Two outcomes stay apart: an unexpected
 * value is a budget stop and is passed up at once, an empty optional means no answer was found.
 */
#include "integrate/rational/k_rational.h"

#include <utility>

namespace tessaryn::k_rational_integrate {
namespace {

NfPoly one(const numfield::NumberField& k) { return NfPoly{k.from_i64(1)}; }

}  // namespace

// Coefficients are stored from the constant term up, so the loop runs from the back: [−2, 0, 1] at
// 3 gives 1, 3, 7. An empty polynomial yields the default element.
NfElem nf_poly_eval(const numfield::NumberField& k, const NfPoly& p, const NfElem& a) {
  NfElem acc;
  for (std::size_t i = p.size(); i-- > 0;) acc = k.add(k.mul(acc, a), p[i]);
  return acc;
}

std::expected<NfPoly, budget::BudgetError> common_denominator(const std::vector<HermiteTerm>& terms,
                                                              const NfPoly& start, const numfield::NumberField& k) {
  NfPoly out = start;
  for (const HermiteTerm& t : terms) {
    auto next = NfPolyOps::mul_or_stop(k, out, t.denominator);
    if (!next) return std::unexpected(next.error());
    out = std::move(*next);
  }
  return out;
}

// Expects D monic and deg A < deg D, as the integrator's call ensures: the factorisation uses the
// monic form of D, but A is not rescaled to match. The worked numbers below follow 1/(x²(x − 1)).
Checked<HermiteReduction> hermite_reduce(const numfield::NumberField& k, const NfPoly& a, const NfPoly& d) {
  using Answer = std::optional<HermiteReduction>;
  auto dm = NfPolyOps::monic(k, d);
  if (!dm || NfPolyOps::degree(*dm) < 1) return Answer{HermiteReduction{{}, a, d}};
  // Yun's squarefree factorisation.
  std::vector<std::pair<NfPoly, uint64_t>> fac;
  const NfPoly dp = NfPolyOps::derivative(k, *dm);
  auto g = NfPolyOps::gcd_or_stop(k, *dm, dp);
  if (!g) return std::unexpected(g.error());
  if (!*g) return Answer{};
  // A constant gcd with the derivative means that D has no repeated factor, so it is its own
  // single factor of multiplicity 1.
  if (NfPolyOps::degree(**g) == 0) {
    fac.emplace_back(*dm, 1);
  } else {
    auto c = NfPolyOps::div_exact_or_stop(k, *dm, **g);
    if (!c) return std::unexpected(c.error());
    auto w = NfPolyOps::div_exact_or_stop(k, dp, **g);
    if (!w) return std::unexpected(w.error());
    if (!*c || !*w) return Answer{};
    // For x³ − x², g = x, c = x² − x and w = 3x − 2, so y = x − 1. Round 1 finds x − 1; then c = x
    // and y = 0, and round 2 finds x with multiplicity 2.
    NfPoly y = NfPolyOps::sub(k, **w, NfPolyOps::derivative(k, **c));
    for (uint64_t m = 1; NfPolyOps::degree(**c) > 0; ++m) {
      auto z = NfPolyOps::gcd_or_stop(k, **c, y);
      if (!z) return std::unexpected(z.error());
      if (!*z) return Answer{};
      // A constant gcd means that no factor has multiplicity m; the round still has to update c
      // and y for the next one.
      if (NfPolyOps::degree(**z) > 0) {
        auto zm = NfPolyOps::monic(k, **z);
        if (!zm) return Answer{};
        fac.emplace_back(*zm, m);
      }
      auto cn = NfPolyOps::div_exact_or_stop(k, **c, **z);
      if (!cn) return std::unexpected(cn.error());
      auto yz = NfPolyOps::div_exact_or_stop(k, y, **z);
      if (!yz) return std::unexpected(yz.error());
      if (!*cn || !*yz) return Answer{};
      **c = std::move(**cn);
      y = NfPolyOps::sub(k, **yz, NfPolyOps::derivative(k, **c));  // the new c
      // Bounds the rounds, and with them the multiplicity: 4096 is the largest accepted.
      if (m > 4096) return Answer{};
    }
  }
  if (fac.empty()) return Answer{HermiteReduction{{}, a, d}};
  std::vector<NfPoly> powers;
  for (const auto& [p, e] : fac) {
    auto pw = NfPolyOps::pow_or_stop(k, p, e);
    if (!pw) return std::unexpected(pw.error());
    if (!*pw) return Answer{};
    powers.push_back(std::move(**pw));
  }
  // Partial fractions over the prime powers.
  std::vector<NfPoly> nums;
  if (powers.size() == 1) {
    // With a single power the remainder is the whole numerator. A polynomial part would be lost
    // here, which is why A must be proper.
    auto r = NfPolyOps::rem_or_stop(k, a, powers[0]);
    if (!r) return std::unexpected(r.error());
    if (!*r) return Answer{};
    nums.push_back(std::move(**r));
  } else {
    NfPoly cur = NfPolyOps::trim(a);
    for (std::size_t i = 0; i + 1 < powers.size(); ++i) {
      // R is the product of the powers still to come. Each round splits cur/(pᵢ·R) into aᵢ/pᵢ +
      // next/R, so the last power simply takes what is left.
      NfPoly R = one(k);
      for (std::size_t j = i + 1; j < powers.size(); ++j) {
        auto Rj = NfPolyOps::mul_or_stop(k, R, powers[j]);
        if (!Rj) return std::unexpected(Rj.error());
        R = std::move(*Rj);
      }
      auto e = NfPolyOps::ext_gcd_or_stop(k, powers[i], R);
      if (!e) return std::unexpected(e.error());
      if (!*e || NfPolyOps::degree(std::get<0>(**e)) != 0) return Answer{};
      // The third entry is the cofactor t of R, with t·R ≡ 1 mod pᵢ. Hence aᵢ·R ≡ cur, and the
      // division by pᵢ below is exact. For x − 1 against x², t = 1, a = 1 and the next numerator
      // is (1 − x²)/(x − 1) = −x − 1.
      auto ct = NfPolyOps::mul_or_stop(k, cur, std::get<2>(**e));
      if (!ct) return std::unexpected(ct.error());
      auto ai = NfPolyOps::rem_or_stop(k, *ct, powers[i]);
      if (!ai) return std::unexpected(ai.error());
      if (!*ai) return Answer{};
      auto aR = NfPolyOps::mul_or_stop(k, **ai, R);
      if (!aR) return std::unexpected(aR.error());
      auto nc = NfPolyOps::div_exact_or_stop(k, NfPolyOps::sub(k, cur, *aR), powers[i]);
      if (!nc) return std::unexpected(nc.error());
      if (!*nc) return Answer{};
      cur = std::move(**nc);
      nums.push_back(std::move(**ai));
    }
    nums.push_back(std::move(cur));
  }
  // S is the product of the distinct factors, each taken once, and becomes the denominator shared
  // by all the logarithmic parts.
  NfPoly S = one(k);
  for (const auto& [v, m] : fac) {
    auto Sv = NfPolyOps::mul_or_stop(k, S, v);
    if (!Sv) return std::unexpected(Sv.error());
    S = std::move(*Sv);
  }
  HermiteReduction out;
  NfPoly lognum;
  for (std::size_t i = 0; i < std::min(fac.size(), nums.size()); ++i) {
    const auto& [V, m] = fac[i];
    auto ri = NfPolyOps::div_exact_or_stop(k, S, V);
    if (!ri) return std::unexpected(ri.error());
    if (!*ri) return Answer{};
    NfPoly A = NfPolyOps::trim(nums[i]);
    if (m > 1) {
      const NfPoly Vp = NfPolyOps::derivative(k, V);
      std::vector<std::pair<NfPoly, uint64_t>> remembered;
      // At the start of a round the fraction is A/V^(j+1), and the round lowers the exponent by
      // one. The loop must run downwards, since each new A belongs to the next lower power; it
      // ends with A/V.
      for (uint64_t j = m - 1; j >= 1; --j) {
        // V is squarefree and j is non-zero in characteristic 0, so j·V′ is coprime to V and has
        // an inverse modulo V.
        auto u = NfPolyOps::rem_or_stop(k, NfPolyOps::scale(k, Vp, k.from_i64(static_cast<int64_t>(j))), V);
        if (!u) return std::unexpected(u.error());
        if (!*u) return Answer{};
        auto w = NfPolyOps::inverse_mod_or_stop(k, **u, V);
        if (!w) return std::unexpected(w.error());
        if (!*w) return Answer{};
        NfPoly negA;
        for (const NfElem& c : A) negA.push_back(k.neg(c));
        auto negAw = NfPolyOps::mul_or_stop(k, negA, **w);
        if (!negAw) return std::unexpected(negAw.error());
        auto B = NfPolyOps::rem_or_stop(k, *negAw, V);
        if (!B) return std::unexpected(B.error());
        if (!*B) return Answer{};
        auto BpV = NfPolyOps::mul_or_stop(k, NfPolyOps::derivative(k, **B), V);
        if (!BpV) return std::unexpected(BpV.error());
        auto VpB = NfPolyOps::mul_or_stop(k, Vp, **B);
        if (!VpB) return std::unexpected(VpB.error());
        // t is the numerator of (B/V^j)′ over V^(j+1). B was chosen so that t ≡ A mod V, which
        // makes (A − t)/V exact. For V = x, j = 1, A = −x − 1: B = 1, t = −1 and the new A is −1,
        // so the term 1/x is split off and −1/x remains.
        const NfPoly t = NfPolyOps::sub(k, *BpV, NfPolyOps::scale(k, *VpB, k.from_i64(static_cast<int64_t>(j))));
        auto An = NfPolyOps::div_exact_or_stop(k, NfPolyOps::sub(k, A, t), V);
        if (!An) return std::unexpected(An.error());
        if (!*An) return Answer{};
        A = NfPolyOps::trim(std::move(**An));
        remembered.emplace_back(NfPolyOps::trim(std::move(**B)), j);
      }
      for (auto& [B, j] : remembered) {
        if (NfPolyOps::degree(B) < 0) continue;
        auto Vj = NfPolyOps::pow_or_stop(k, V, j);
        if (!Vj) return std::unexpected(Vj.error());
        if (!*Vj) return Answer{};
        out.rational_terms.push_back(HermiteTerm{B, **Vj, j});
      }
    }
    // A/V equals A·(S/V)/S, so the numerators can be added directly. In the example x − (x − 1) =
    // 1, which leaves 1/(x² − x).
    auto Ar = NfPolyOps::mul_or_stop(k, A, **ri);
    if (!Ar) return std::unexpected(Ar.error());
    lognum = NfPolyOps::add(k, lognum, *Ar);
  }
  out.log_numerator = NfPolyOps::trim(std::move(lognum));
  out.log_denominator = std::move(S);
  return Answer{std::move(out)};
}

// Also gives nothing when cancelling leaves a constant denominator, as for (x² − 2)/(x − √2), so a
// caller has to handle polynomials itself.
Checked<KRationalIntegral> integrate_rational_over_nf_or_stop(const numfield::NumberField& k,
                                                              number_field::NfDescriptor descriptor,
                                                              const NfPoly& a_in, const NfPoly& d_in) {
  using Answer = std::optional<KRationalIntegral>;
  const NfPoly a = NfPolyOps::trim(a_in), d = NfPolyOps::trim(d_in);
  if (NfPolyOps::degree(d) < 1) return Answer{};
  // g ∤ p only when an inverse is missing: nothing then.
  auto quotient = [&](const NfPoly& p, const NfPoly& g) { return NfPolyOps::div_exact_or_stop(k, p, g); };
  auto g = NfPolyOps::gcd_or_stop(k, a.empty() ? NfPoly{} : a, d);
  if (!g) return std::unexpected(g.error());
  if (!*g) return Answer{};
  auto a1 = quotient(a, **g);
  if (!a1) return std::unexpected(a1.error());
  auto d1 = quotient(d, **g);
  if (!d1) return std::unexpected(d1.error());
  if (!*a1 || !*d1) return Answer{};
  const NfPoly d1t = NfPolyOps::trim(std::move(**d1));
  auto dm = NfPolyOps::monic(k, d1t);
  auto lcinv = k.inverse(d1t.back());
  if (!dm || !lcinv) return Answer{};
  // The numerator takes the inverse of the leading coefficient that was divided out of the
  // denominator, which keeps the value of the fraction.
  const NfPoly a2 = NfPolyOps::trim(NfPolyOps::scale(k, **a1, *lcinv));
  if (NfPolyOps::degree(*dm) < 1) return Answer{};
  auto divided = NfPolyOps::div_rem_or_stop(k, a2, *dm);
  if (!divided) return std::unexpected(divided.error());
  if (!*divided) return Answer{};
  const std::pair<NfPoly, NfPoly>& qr = **divided;
  Checked<HermiteReduction> reduced = hermite_reduce(k, NfPolyOps::trim(qr.second), *dm);
  if (!reduced) return std::unexpected(reduced.error());
  if (!*reduced) return Answer{};
  const std::optional<HermiteReduction>& H = *reduced;
  KRationalIntegral out;
  const NfPoly L = NfPolyOps::trim(H->log_numerator);
  const NfPoly& S = H->log_denominator;
  if (NfPolyOps::degree(L) >= 0 && NfPolyOps::degree(S) >= 1) {
    // Factors whose residue is zero cancel here, which lowers the degree passed to the root
    // finder. For 1/x² + 1/(x − √2), S = x(x − √2) and L = x, so only x − √2 remains.
    auto g2 = NfPolyOps::gcd_or_stop(k, L, S);
    if (!g2) return std::unexpected(g2.error());
    if (!*g2) return Answer{};
    auto L2 = quotient(L, **g2);
    if (!L2) return std::unexpected(L2.error());
    auto S2 = quotient(S, **g2);
    if (!S2) return std::unexpected(S2.error());
    if (!*L2 || !*S2) return Answer{};
    auto Sm = NfPolyOps::monic(k, NfPolyOps::trim(**S2));
    if (!Sm) return Answer{};
    if (NfPolyOps::degree(*Sm) >= 1) {
      // L2/S2 = (L2/lc)/Sm: keep the numerator over the monic denominator.
      auto inv = k.inverse(NfPolyOps::trim(**S2).back());
      if (!inv) return Answer{};
      const NfPoly Ln = NfPolyOps::scale(k, **L2, *inv);
      const NfPoly Smp = NfPolyOps::derivative(k, *Sm);
      auto found = number_field::roots_deg_le2(k, *Sm, descriptor);
      if (!found) return std::unexpected(found.error());
      const std::optional<std::vector<NfElem>>& roots = *found;
      // All roots must lie in K: with one missing, the sum of logarithms would cover only part of
      // the fraction.
      if (!roots || static_cast<int64_t>(roots->size()) != NfPolyOps::degree(*Sm)) return Answer{};
      for (const NfElem& r : *roots) {
        auto dv = k.inverse(nf_poly_eval(k, Smp, r));
        if (!dv) return Answer{};
        // The residue at a simple root is Ln(r)/Sm′(r). For 1/(x² − 2) the root √2 gives 1/(2√2) =
        // √2/4, and −√2 gives −√2/4.
        NfElem c = k.mul(nf_poly_eval(k, Ln, r), *dv);
        if (!numfield::NumberField::is_zero(c)) out.log_terms.push_back({std::move(c), r});
      }
    }
  }
  const NfPoly P = NfPolyOps::integral(k, NfPolyOps::trim(qr.first));
  if (H->rational_terms.empty()) {
    out.numerator = NfPolyOps::trim(P);
    out.denominator = one(k);
    return Answer{std::move(out)};
  }
  // Powers of the same V multiply here, so V² and V give V³. Each term's denominator divides this
  // product, but the resulting fraction need not be in lowest terms.
  auto common = common_denominator(H->rational_terms, one(k), k);
  if (!common) return std::unexpected(common.error());
  const NfPoly CD = std::move(*common);
  auto num = NfPolyOps::mul_or_stop(k, P, CD);
  if (!num) return std::unexpected(num.error());
  for (const HermiteTerm& t : H->rational_terms) {
    auto q = quotient(CD, t.denominator);
    if (!q) return std::unexpected(q.error());
    if (!*q) return Answer{};
    auto term = NfPolyOps::mul_or_stop(k, t.numerator, **q);
    if (!term) return std::unexpected(term.error());
    *num = NfPolyOps::add(k, *num, *term);
  }
  out.numerator = NfPolyOps::trim(std::move(*num));
  out.denominator = CD;
  return Answer{std::move(out)};
}

bool is_real_field(const ConstantExtension& ext) {
  switch (ext.kind) {
    case ConstantExtension::Kind::OneSqrt:
      return ext.a > 0;
    case ConstantExtension::Kind::TwoSqrts:
      return ext.a > 0 && ext.b > 0;
    // An odd index is enough whatever the sign of a; an even one also needs a > 0.
    case ConstantExtension::Kind::Radical:
      return ext.a > 0 || ext.index % 2 == 1;
  }
  return false;
}

ExprId integral_to_expr(const KRationalIntegral& r, ExprId x, const ConstantExtension& ext, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (NfPolyOps::degree(r.numerator) >= 0)
    terms.push_back(exp_case::ext_fraction_to_expr(r.numerator, r.denominator, x, ext, pool));
  const bool real = is_real_field(ext);
  for (const NfLogTerm& t : r.log_terms) {
    const ExprId C = ext.element_to_expr(t.coefficient, pool);
    const ExprId A = ext.element_to_expr(t.root, pool);
    const bool at_zero = numfield::NumberField::is_zero(t.root);
    const ExprId L = at_zero ? x : pool.add({x, pool.mul({pool.integer_i32(-1), A})});
    // Half the logarithm of a square equals log|L| only for real L, so the other fields keep
    // log(L). The root √2 of 1/(x² − 2) gives √2/4·1/2·log((x − √2)²).
    if (real)
      terms.push_back(pool.mul({C, pool.rational_i32(1, 2), pool.func("log", {pool.pow(L, pool.integer_i32(2))})}));
    else
      terms.push_back(pool.mul({C, pool.func("log", {L})}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace tessaryn::k_rational_integrate
