#include "integrate/rational/constant_field.h"

#include <cmath>
#include <utility>

#include "budget/budget.h"
#include "flint/qmat.h"
#include "integrate/rational/k_rational.h"
#include "integrate/rational/rational.h"
#include "integrate/rational/rootsum_expand.h"
#include "integrate/risch/constant_ext.h"
#include "integrate/risch/expr_poly.h"
#include "poly/ratunipoly.h"

namespace tessaryn::k_rational_integrate {
namespace {

const Rational kOne(1, 1);

// Nothing: a step that declines (the stops come from the checked
// number-field arithmetic and conversions).
template <class T>
Checked<T> nothing() {
  return std::optional<T>{};
}

// The coordinates of a field element in the power basis, padded to n.
std::vector<Rational> padded(const NfElem& e, std::size_t n) {
  std::vector<Rational> v(n);
  for (std::size_t i = 0; i < e.size() && i < n; ++i) v[i] = e[i];
  return v;
}

bool all_zero(const std::vector<Rational>& v) {
  for (const Rational& c : v)
    if (!c.is_zero()) return false;
  return true;
}

// num/den as an expression: num alone when den is 1.
ExprId fraction_expr(const RatUniPoly& num, const RatUniPoly& den, ExprId x, ExprPool& pool) {
  const ExprId n = qgcd::to_expr(num, x, pool);
  if (den.size() == 1 && den[0] == kOne) return n;
  return pool.mul({n, pool.pow(qgcd::to_expr(den, x, pool), pool.integer_i32(-1))});
}

// num/den in lowest terms over a monic denominator; the budget's refusal
// when it stops the charged divisions.
std::expected<RationalPart, budget::BudgetError> reduced_part(RatUniPoly num, RatUniPoly den, ExprId x,
                                                              ExprPool& pool) {
  num = qgcd::trimmed(std::move(num));
  den = qgcd::trimmed(std::move(den));
  if (num.empty()) return RationalPart{{}, {kOne}, pool.integer_i32(0)};
  const RatUniPoly g = qgcd::gcd(num, den);
  if (qgcd::degree(g) >= 1) {
    auto nq = qgcd::div_rem_charged_or_stop(num, g);
    if (!nq) return std::unexpected(nq.error());
    auto dq = qgcd::div_rem_charged_or_stop(den, g);
    if (!dq) return std::unexpected(dq.error());
    num = std::move(nq->first);
    den = std::move(dq->first);
  }
  const Rational inv = kOne / den.back();
  num = qgcd::scale(num, inv);
  den = qgcd::scale(den, inv);
  const ExprId e = fraction_expr(num, den, x, pool);
  return RationalPart{std::move(num), std::move(den), e};
}

// The basis β_j of K over ℚ, as field elements and as expressions: the
// powers of the primitive element for one square root or one radical, and
// 1, √a, √b, √a·√b for two square roots (whose primitive element is
// √a + √b, an unreadable basis).
struct Basis {
  std::vector<NfElem> elements;
  std::vector<ExprId> exprs;
  bool power_basis = true;
};

Basis basis_of(const ConstantExtension& ext, const numfield::NumberField& k, std::span<const RadicalImage> images,
               ExprPool& pool) {
  Basis b;
  const std::size_t n = static_cast<std::size_t>(k.degree());
  if (ext.kind == ConstantExtension::Kind::TwoSqrts && images.size() >= 2) {
    b.power_basis = false;
    const NfElem sa = k.reduce(images[0].second), sb = k.reduce(images[1].second);
    b.elements = {k.from_i64(1), sa, sb, k.mul(sa, sb)};
    b.exprs = {pool.integer_i32(1), ext.node_a, ext.node_b, pool.mul({ext.node_a, ext.node_b})};
    return b;
  }
  for (std::size_t j = 0; j < n; ++j) {
    NfElem e(j + 1);
    e[j] = kOne;
    b.elements.push_back(k.reduce(e));
    b.exprs.push_back(ext.element_to_expr(b.elements.back(), pool));
  }
  return b;
}

// The coordinates of c in the basis.
Checked<std::vector<Rational>> coordinates(const Basis& b, const NfElem& c, std::size_t n) {
  if (b.power_basis) return padded(c, n);
  // Columns are the basis elements: M·y = c.
  std::vector<std::vector<Rational>> rows(n, std::vector<Rational>(n));
  for (std::size_t j = 0; j < n; ++j) {
    const std::vector<Rational> col = padded(b.elements[j], n);
    for (std::size_t i = 0; i < n; ++i) rows[i][j] = col[i];
  }
  auto s = qmat::solve(std::move(rows), padded(c, n), n);
  if (!s) {
    budget::record_refusal(s.error());
    return std::unexpected(s.error());
  }
  if (!*s) return std::optional<std::vector<Rational>>{};  // the basis elements are independent: cannot happen
  return **s;
}

// The sign of a non-zero element of K at the real embedding of ext's nodes
// (√a > 0, a^(1/m) > 0), or 0 when double precision cannot tell it.
int real_sign(const NfElem& e, const ConstantExtension& ext) {
  double t = 0;
  switch (ext.kind) {
    case ConstantExtension::Kind::OneSqrt:
      t = std::sqrt(static_cast<double>(ext.a));
      break;
    case ConstantExtension::Kind::TwoSqrts:
      t = std::sqrt(static_cast<double>(ext.a)) + std::sqrt(static_cast<double>(ext.b));
      break;
    case ConstantExtension::Kind::Radical:
      t = std::pow(static_cast<double>(ext.a), 1.0 / static_cast<double>(ext.index));
      break;
  }
  double v = 0, bound = 0;
  for (std::size_t i = e.size(); i-- > 0;) {
    const double c = mpq_get_d(e[i].get());
    v = v * t + c;
    bound = bound * t + std::abs(c);
  }
  if (!std::isfinite(v) || !std::isfinite(bound) || std::abs(v) <= 1e-9 * bound) return 0;
  return v > 0 ? 1 : -1;
}

ExprId elem(const NfElem& e, const ConstantExtension& ext, ExprPool& pool) { return ext.element_to_expr(e, pool); }

// ½·log(u²): real wherever u is a non-zero real.
ExprId log_abs(ExprId u, ExprPool& pool) {
  return pool.mul({pool.rational_i32(1, 2), pool.func("log", {pool.pow(u, pool.integer_i32(2))})});
}

// ∫ A/D dx over K(x) in closed form: polynomial part, Hermite reduction
// over K, and the logarithmic part over the factors of its squarefree
// denominator over K (Trager). A linear factor x − r gives c·½·log((x − r)²);
// a quadratic x² + b·x + c, irreducible over K, gives its logarithm and
// either an arctangent (discriminant Δ < 0) or the real logarithm of
// (2x + b − √Δ)/(2x + b + √Δ). Nothing for a factor of degree three or
// more, a sign that double precision cannot decide, or a failed step.
Checked<ExprId> integrate_over_field(const ConstantExtension& ext, const numfield::NumberField& k,
                                     const NfPoly& a_in, const NfPoly& d_in, ExprId x, ExprPool& pool) {
  NfPoly a = NfPolyOps::trim(a_in), d = NfPolyOps::trim(d_in);
  if (NfPolyOps::degree(d) < 0) return nothing<ExprId>();
  std::vector<ExprId> terms;
  if (NfPolyOps::degree(a) >= 0) {
    auto g = NfPolyOps::gcd_or_stop(k, a, d);
    if (!g) return std::unexpected(g.error());
    if (!*g) return nothing<ExprId>();
    if (NfPolyOps::degree(**g) >= 1) {
      auto a2 = NfPolyOps::div_exact_or_stop(k, a, **g);
      if (!a2) return std::unexpected(a2.error());
      auto d2 = NfPolyOps::div_exact_or_stop(k, d, **g);
      if (!d2) return std::unexpected(d2.error());
      if (!*a2 || !*d2) return nothing<ExprId>();
      a = NfPolyOps::trim(std::move(**a2));
      d = NfPolyOps::trim(std::move(**d2));
    }
    std::optional<NfElem> inv = k.inverse(d.back());
    std::optional<NfPoly> dm = NfPolyOps::monic(k, d);
    if (!inv || !dm) return nothing<ExprId>();
    a = NfPolyOps::trim(NfPolyOps::scale(k, a, *inv));
    d = std::move(*dm);
  }
  if (NfPolyOps::degree(a) < 0) return pool.integer_i32(0);
  auto division = NfPolyOps::div_rem_or_stop(k, a, d);
  if (!division) return std::unexpected(division.error());
  if (!*division) return nothing<ExprId>();
  const std::pair<NfPoly, NfPoly>& qr = **division;
  if (NfPoly P = NfPolyOps::trim(NfPolyOps::integral(k, NfPolyOps::trim(qr.first))); NfPolyOps::degree(P) >= 0)
    terms.push_back(exp_case::ext_poly_to_expr(P, x, ext, pool));
  const NfPoly R = NfPolyOps::trim(qr.second);
  if (NfPolyOps::degree(R) >= 0 && NfPolyOps::degree(d) >= 1) {
    Checked<HermiteReduction> H = hermite_reduce(k, R, d);
    if (!H) return std::unexpected(H.error());
    if (!*H) return nothing<ExprId>();
    for (const HermiteTerm& t : (*H)->rational_terms)
      terms.push_back(exp_case::ext_fraction_to_expr(t.numerator, t.denominator, x, ext, pool));
    const NfPoly L = NfPolyOps::trim((*H)->log_numerator);
    const NfPoly& S = (*H)->log_denominator;
    if (NfPolyOps::degree(L) >= 0 && NfPolyOps::degree(S) >= 1) {
      std::optional<NfPoly> Sm = NfPolyOps::monic(k, S);
      std::optional<NfElem> sinv = k.inverse(NfPolyOps::trim(S).back());
      if (!Sm || !sinv) return nothing<ExprId>();
      const NfPoly Ln = NfPolyOps::scale(k, L, *sinv);
      auto factors = NfPolyOps::factor_squarefree_or_stop(k, *Sm);
      if (!factors) return std::unexpected(factors.error());
      if (!*factors) return nothing<ExprId>();
      const ExprId two_x = pool.mul({pool.integer_i32(2), x});
      for (const NfPoly& V : **factors) {
        if (auto s = budget::poll(); !s) return std::unexpected(s.error());
        const int64_t dv = NfPolyOps::degree(V);
        if (dv > 2 || dv == 0) return nothing<ExprId>();
        // L/S = Σ L_V/V with L_V = L·(S/V)⁻¹ mod V.
        auto W = NfPolyOps::div_exact_or_stop(k, *Sm, V);
        if (!W) return std::unexpected(W.error());
        if (!*W) return nothing<ExprId>();
        auto Wi = NfPolyOps::inverse_mod_or_stop(k, **W, V);
        if (!Wi) return std::unexpected(Wi.error());
        if (!*Wi) return nothing<ExprId>();
        auto LnWi = NfPolyOps::mul_or_stop(k, Ln, **Wi);
        if (!LnWi) return std::unexpected(LnWi.error());
        auto Lv = NfPolyOps::rem_or_stop(k, *LnWi, V);
        if (!Lv) return std::unexpected(Lv.error());
        if (!*Lv) return nothing<ExprId>();
        const NfPoly lv = NfPolyOps::trim(**Lv);
        const NfElem alpha = dv == 2 && lv.size() > 1 ? lv[1] : NfElem{};
        const NfElem beta = lv.empty() ? NfElem{} : lv[0];
        if (dv == 1) {
          if (numfield::NumberField::is_zero(beta)) continue;
          const ExprId L1 = numfield::NumberField::is_zero(V[0]) ? x : pool.add({x, elem(V[0], ext, pool)});
          terms.push_back(pool.mul({elem(beta, ext, pool), log_abs(L1, pool)}));
          continue;
        }
        const NfElem& b = V[1];
        const ExprId Ve = exp_case::ext_poly_to_expr(V, x, ext, pool);
        const NfElem delta = k.sub(k.mul(b, b), k.mul(k.from_i64(4), V[0]));
        // Exactly for one square root, else in double precision with a margin.
        std::optional<int> exact;
        if (ext.kind == ConstantExtension::Kind::OneSqrt) exact = rootsum_expand::exact_sign(elem(delta, ext, pool), pool);
        const int sign = exact ? *exact : real_sign(delta, ext);
        if (sign == 0) return nothing<ExprId>();
        if (!numfield::NumberField::is_zero(alpha)) {
          // α/2·log(V): V > 0 when Δ < 0; otherwise ½·log(V²) inside.
          const ExprId lg = sign < 0 ? pool.func("log", {Ve}) : log_abs(Ve, pool);
          terms.push_back(pool.mul({elem(alpha, ext, pool), pool.rational_i32(1, 2), lg}));
        }
        const NfElem gamma = k.sub(beta, k.mul(alpha, k.mul(b, k.coords_of(Rational(1, 2)))));
        if (numfield::NumberField::is_zero(gamma)) continue;
        const ExprId u = pool.add({two_x, elem(b, ext, pool)});
        const ExprId w = pool.func("sqrt", {elem(sign < 0 ? k.neg(delta) : delta, ext, pool)});
        const ExprId winv = pool.pow(w, pool.integer_i32(-1));
        if (sign < 0) {
          // 2/√(−Δ)·atan((2x + b)/√(−Δ)).
          terms.push_back(pool.mul({elem(gamma, ext, pool), pool.integer_i32(2), winv,
                                    pool.func("atan", {pool.mul({u, winv})})}));
        } else {
          // 1/√Δ·log|(2x + b − √Δ)/(2x + b + √Δ)|.
          const ExprId ratio = pool.mul({pool.add({u, pool.mul({pool.integer_i32(-1), w})}),
                                         pool.pow(pool.add({u, w}), pool.integer_i32(-1))});
          terms.push_back(pool.mul({elem(gamma, ext, pool), winv, log_abs(ratio, pool)}));
        }
      }
    }
  }
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace

Checked<RatUniPoly> rational_multiple(const numfield::NumberField& k, const NfPoly& d_in) {
  std::optional<NfPoly> dm = NfPolyOps::monic(k, NfPolyOps::trim(d_in));
  if (!dm) return nothing<RatUniPoly>();
  const int64_t n = NfPolyOps::degree(*dm);
  if (n < 1) return nothing<RatUniPoly>();
  const std::size_t dk = static_cast<std::size_t>(k.degree());
  const std::size_t N = static_cast<std::size_t>(n) * dk;
  if (static_cast<int64_t>(N) > kMaxRationalMultipleDegree) return nothing<RatUniPoly>();
  // Echelon rows of the residues of 1, x, x², … modulo d, each with the
  // combination of powers of x it stands for.
  struct Row {
    std::vector<Rational> v;
    std::vector<Rational> combo;
    std::size_t pivot;
  };
  std::vector<Row> rows;
  NfPoly cur(static_cast<std::size_t>(n));  // x^i mod d, coefficients 0 … n−1
  cur[0] = k.from_i64(1);
  for (std::size_t i = 0; i <= N; ++i) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    std::vector<Rational> v;
    v.reserve(N);
    for (const NfElem& c : cur) {
      const std::vector<Rational> p = padded(c, dk);
      v.insert(v.end(), p.begin(), p.end());
    }
    std::vector<Rational> combo(i + 1);
    combo[i] = kOne;
    for (const Row& r : rows) {
      if (v[r.pivot].is_zero()) continue;
      const Rational f = v[r.pivot] / r.v[r.pivot];
      for (std::size_t c = 0; c < N; ++c)
        if (!r.v[c].is_zero()) v[c] -= f * r.v[c];
      for (std::size_t c = 0; c < r.combo.size(); ++c)
        if (!r.combo[c].is_zero()) combo[c] -= f * r.combo[c];
    }
    if (all_zero(v)) return qgcd::trimmed(std::move(combo));
    std::size_t pivot = 0;
    while (v[pivot].is_zero()) ++pivot;
    rows.push_back(Row{std::move(v), std::move(combo), pivot});
    // cur ← x·cur mod d (d monic).
    const NfElem top = cur.back();
    for (std::size_t c = cur.size(); c-- > 1;) cur[c] = cur[c - 1];
    cur[0] = NfElem{};
    if (!numfield::NumberField::is_zero(top))
      for (std::size_t c = 0; c < cur.size(); ++c) cur[c] = k.sub(cur[c], k.mul(top, (*dm)[c]));
  }
  return std::optional<RatUniPoly>{};  // unreachable: N + 1 vectors in an N-dimensional space are dependent
}

Checked<ConstantSplit> split_over_constants(std::span<const ExprId> parts, ExprId var, ExprPool& pool) {
  if (parts.empty()) return nothing<ConstantSplit>();
  const ExprId whole = parts.size() == 1 ? parts[0] : pool.add(std::vector<ExprId>(parts.begin(), parts.end()));
  auto found = exp_case::find_constant_extension_or_stop(whole, pool);
  if (!found) return std::unexpected(found.error());
  if (!*found) return nothing<ConstantSplit>();
  const ConstantExtension* ext = &**found;
  auto nf = ext->number_field();
  if (!nf) {
    // The field's construction returns a stop in its error.
    if (const budget::BudgetError* r = nf.error().budget_refusal()) return std::unexpected(*r);
    return nothing<ConstantSplit>();
  }
  const numfield::NumberField& k = nf->first;
  const std::size_t dk = static_cast<std::size_t>(k.degree());
  const Basis basis = basis_of(*ext, k, nf->second, pool);
  if (basis.elements.size() != dk) return nothing<ConstantSplit>();

  // coords[j][i] as ℚ-polynomials over the common denominator of part i.
  std::vector<std::vector<RationalPart>> coords(dk, std::vector<RationalPart>(parts.size()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    auto pq = exp_case::expr_to_ext_fraction_or_stop(parts[i], var, nf->second, k, pool);
    if (!pq) return std::unexpected(pq.error());
    if (!*pq) return nothing<ConstantSplit>();
    NfPoly p = NfPolyOps::trim((*pq)->first), q = NfPolyOps::trim((*pq)->second);
    if (NfPolyOps::degree(q) < 0) return nothing<ConstantSplit>();
    if (NfPolyOps::degree(p) < 0) {
      for (std::size_t j = 0; j < dk; ++j) coords[j][i] = RationalPart{{}, {kOne}, pool.integer_i32(0)};
      continue;
    }
    auto g = NfPolyOps::gcd_or_stop(k, p, q);
    if (!g) return std::unexpected(g.error());
    if (!*g) return nothing<ConstantSplit>();
    if (NfPolyOps::degree(**g) >= 1) {
      auto p2 = NfPolyOps::div_exact_or_stop(k, p, **g);
      if (!p2) return std::unexpected(p2.error());
      auto q2 = NfPolyOps::div_exact_or_stop(k, q, **g);
      if (!q2) return std::unexpected(q2.error());
      if (!*p2 || !*q2) return nothing<ConstantSplit>();
      p = std::move(**p2);
      q = std::move(**q2);
    }
    // p/q = N/D_ℚ with N = p·(D_ℚ/q); a constant q is its own multiple.
    RatUniPoly dq;
    NfPoly N;
    if (NfPolyOps::degree(q) == 0) {
      std::optional<NfElem> inv = k.inverse(q[0]);
      if (!inv) return nothing<ConstantSplit>();
      dq = {kOne};
      N = NfPolyOps::scale(k, p, *inv);
    } else {
      Checked<RatUniPoly> m = rational_multiple(k, q);
      if (!m) return std::unexpected(m.error());
      if (!*m) return nothing<ConstantSplit>();
      auto co = NfPolyOps::div_exact_or_stop(k, NfPolyOps::from_rational_coeffs(k, **m), q);
      if (!co) return std::unexpected(co.error());
      if (!*co) return nothing<ConstantSplit>();
      dq = std::move(**m);
      auto pco = NfPolyOps::mul_or_stop(k, p, **co);
      if (!pco) return std::unexpected(pco.error());
      N = std::move(*pco);
    }
    std::vector<RatUniPoly> nums(dk, RatUniPoly(N.size()));
    for (std::size_t e = 0; e < N.size(); ++e) {
      Checked<std::vector<Rational>> c = coordinates(basis, N[e], dk);
      if (!c) return std::unexpected(c.error());
      if (!*c) return nothing<ConstantSplit>();
      for (std::size_t j = 0; j < dk; ++j) nums[j][e] = (**c)[j];
    }
    for (std::size_t j = 0; j < dk; ++j) {
      auto part = reduced_part(std::move(nums[j]), dq, var, pool);
      if (!part) return std::unexpected(part.error());
      coords[j][i] = std::move(*part);
    }
  }
  ConstantSplit out;
  for (std::size_t j = 0; j < dk; ++j) {
    bool used = false;
    for (const RationalPart& r : coords[j]) used = used || !r.num.empty();
    if (!used) continue;
    out.constants.push_back(basis.exprs[j]);
    out.coordinates.push_back(std::move(coords[j]));
  }
  return out;
}

std::expected<std::optional<ExprId>, budget::BudgetError> integrate_over_constants(ExprId f, ExprId var,
                                                                                   ExprPool& pool) {
  // First over K itself: when the logarithmic part factors over K into
  // pieces of degree at most two, logarithms and arctangents over K.
  auto ext = exp_case::find_constant_extension_or_stop(f, pool);
  if (!ext) return std::unexpected(ext.error());
  if (!*ext) return nothing<ExprId>();
  if (auto nf = (*ext)->number_field()) {
    auto pq = exp_case::expr_to_ext_fraction_or_stop(f, var, nf->second, nf->first, pool);
    if (!pq) return std::unexpected(pq.error());
    if (*pq) {
      Checked<ExprId> F = integrate_over_field(**ext, nf->first, (*pq)->first, (*pq)->second, var, pool);
      if (!F || *F) return F;
    }
  } else if (const budget::BudgetError* r = nf.error().budget_refusal()) {
    // The field's construction returns a stop in its error.
    return std::unexpected(*r);
  }
  // Otherwise one fraction over ℚ(x) per basis element.
  const ExprId one[] = {f};
  Checked<ConstantSplit> s = split_over_constants(one, var, pool);
  if (!s) return std::unexpected(s.error());
  if (!*s) return nothing<ExprId>();
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < (*s)->constants.size(); ++j) {
    if (auto c = budget::poll(); !c) return std::unexpected(c.error());
    const RationalPart& r = (*s)->coordinates[j][0];
    ExprId F;
    if (qgcd::degree(r.den) == 0) {
      // A polynomial part: its formal antiderivative.
      RatUniPoly I{Rational()};
      for (std::size_t i = 0; i < r.num.size(); ++i)
        I.push_back(r.num[i] / (r.den[0] * Rational(Integer(static_cast<unsigned long>(i + 1)))));
      F = qgcd::to_expr(qgcd::trimmed(std::move(I)), var, pool);
    } else {
      const Checked<ExprId> G = rational_integrate::integrate_rational_fraction(r.num, r.den, var, pool);
      if (!G || !*G) return G;
      F = **G;
    }
    terms.push_back(pool.mul({(*s)->constants[j], F}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace tessaryn::k_rational_integrate
