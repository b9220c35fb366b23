/*
 * Turns the algebraic residues of a square-root integrand into coordinate vectors over ℚ and
 * passes them to the criterion on the logarithmic part. A component stands for the points where
 * its m vanishes, with y² = P(x) and residue ra + rb·y there. One builder takes components with
 * linear m and works with square roots of integers; the other takes a single quadratic m and works
 * in a splitting field. An unhandled shape comes back as an empty optional, which the verdict
 * functions turn into −1, while a budget refusal travels up as the error. Rows and places are
 * parallel arrays, matched by index.
 */
#include "integrate/algebraic/sqrt_tower/residue_fields.h"

#include <algorithm>

#include "budget/budget.h"
#include "integrate/algebraic/sqrt_tower/alg_tower.h"
#include "integrate/algebraic/sqrt_tower/trager_bridge.h"
#include "nt/number_theory.h"
#include "poly/ratunipoly.h"

namespace tessaryn::genus_zero {
namespace {

// Remainders arrive trimmed and may be shorter than the basis; the missing high coordinates are
// zeros. Coefficients from index n on would be dropped, so callers reduce modulo μ first.
std::vector<Rational> padded(std::span<const Rational> p, std::size_t n) {
  std::vector<Rational> out(n);
  for (std::size_t i = 0; i < n && i < p.size(); ++i) out[i] = p[i];
  return out;
}

// A and B hold the x- and y-coordinates as polynomials in a root of mu, not residues. A family
// made here describes one place, so the pair ±y takes two calls.
ResidueFamily conjugate_place(const RatUniPoly& mu, RatUniPoly x, RatUniPoly y) {
  ResidueFamily f;
  f.m = mu;
  f.A = qgcd::trimmed(std::move(x));
  f.B = qgcd::trimmed(std::move(y));
  f.mult = Integer(0);
  f.all_roots = false;
  return f;
}

}  // namespace

// Since n/d = n·d/d², the integer n·d has the same squarefree kernel as the fraction. For −8/9 the
// product is −72 = −2³·3²; only 2 has an odd exponent, so the result is −2, and indeed −8/9 =
// −2·(2/3)².
std::expected<std::optional<Integer>, budget::BudgetError> squarefree_kernel_or_stop(const Rational& q) {
  if (q.is_zero()) return Integer(0);
  Integer m = q.num() * q.den();
  const int sign = m.sign();
  m = m.abs();
  // Checked before factoring, so an oversized value costs no factorisation and counts as an
  // unhandled shape, not a refusal.
  if (m.bit_length() > kMaxKernelBits) return std::nullopt;
  // The polling factoriser: FLINT's complete one cannot be stopped, and its
  // quadratic sieve is not safe on two threads at once.
  auto fac = nt::factor(m, "squarefree_kernel");
  if (!fac) {
    // Only a budget stop becomes an error; another factoring failure ends in the empty optional
    // below.
    if (const budget::BudgetError* stop = fac.error().budget()) {
      budget::record_refusal(*stop);
      return std::unexpected(*stop);
    }
    return std::nullopt;
  }
  Integer f(1);
  for (const auto& [p, e] : fac->factors)
    if (e % 2 == 1) f *= p;
  return sign < 0 ? -f : f;
}

std::vector<std::vector<Rational>> embed_place_residues(std::span<const ResiduePlace> places, std::size_t n) {
  std::vector<std::vector<Rational>> rows;
  for (const ResiduePlace& p : places) {
    std::vector<Rational> row(n);
    // A rational residue is a multiple of the basis element 1, which both builders keep at index
    // 0.
    if (n > 0) row[0] = p.residue;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Reads only the coefficients of index 0 and 1, so c must already be reduced to degree at most
// one. With c = 3 + 2x and s = −1 the result is 1 + 2w.
RatUniPoly shift_linear(const Rational& s, std::span<const Rational> c) {
  const Rational c0 = qgcd::coeff(c, 0), c1 = qgcd::coeff(c, 1);
  return qgcd::trimmed(RatUniPoly{c0 + c1 * s, c1});
}

std::expected<RatUniPoly, budget::BudgetError> eval_linear_mod_or_stop(std::span<const Rational> m,
                                                                       std::span<const Rational> c,
                                                                       std::span<const Rational> p) {
  const RatUniPoly v = qgcd::add(RatUniPoly{qgcd::coeff(c, 0)}, qgcd::scale(p, qgcd::coeff(c, 1)));
  return qgcd::rem_or_stop(v, m);
}

RatUniPoly add_constant(const Rational& s, std::span<const Rational> a) {
  RatUniPoly r(a.begin(), a.end());
  // The zero polynomial is the empty vector and has no constant slot to add to. The trim
  // afterwards matters when s cancels a lone constant, as in −2 + 2.
  if (r.empty()) r.push_back(s);
  else r[0] += s;
  return qgcd::trimmed(std::move(r));
}

FieldOrStop rational_x_residue_field_or_stop(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                             std::span<const residues::AlgebraicResidue> components) {
  // One component over x = x0: F = P(x0) = d·s², so y = ±s·√d and the residues are A0 ± s·B0·√d.
  struct Comp {
    Rational x0, F, s, A0, B0;
    Integer d;
  };
  std::vector<Comp> comps;
  std::vector<Integer> kernels;  // distinct, in order of first appearance, none equal to 1
  for (const auto& c : components) {
    const RatUniPoly m = qgcd::trimmed(c.m);
    // One component that is not linear declines the whole set; leaving it out would give the
    // criterion an incomplete divisor.
    if (m.size() != 2 || m[1].is_zero()) return std::nullopt;
    Comp k;
    k.x0 = -(m[0] / m[1]);
    k.F = qgcd::eval_at(P, k.x0);
    // At a root of P the two places over x0 coincide. The kernel would also be 0 and the division
    // by d below would fail.
    if (k.F.is_zero()) return std::nullopt;
    const auto d = squarefree_kernel_or_stop(k.F);
    if (!d) return std::unexpected(d.error());
    if (!*d) return std::nullopt;
    k.d = **d;
    // Dividing by the signed kernel leaves a positive square: F = −12 gives d = −3 and F/d = 4, so
    // s = 2.
    auto s = alg_tower::rational_sqrt(k.F / Rational(k.d));
    if (!s) return std::nullopt;
    k.s = *s;
    k.A0 = qgcd::coeff(c.ra, 0);
    k.B0 = qgcd::coeff(c.rb, 0);
    if (!k.d.is_one() && std::find(kernels.begin(), kernels.end(), k.d) == kernels.end()) kernels.push_back(k.d);
    comps.push_back(std::move(k));
  }
  ResidueFieldData out;
  // Square roots of distinct squarefree integers other than 1 are independent of each other and of
  // 1 over ℚ. Products such as √2·√3 need no coordinate, because each residue involves a single
  // √d.
  out.dim = kernels.size() + 1;
  out.places.assign(places.begin(), places.end());
  for (const Comp& k : comps) {
    if (k.d.is_one()) {
      // P(x0) is a rational square: both places are rational, and so are
      // their residues A0 ± s·B0. No basis element √1.
      for (int sigma : {1, -1}) {
        ResiduePlace rp;
        rp.x = k.x0;
        rp.y = Rational(sigma, 1) * k.s;
        rp.residue = k.A0 + Rational(sigma, 1) * k.s * k.B0;
        rp.branch = sigma > 0 ? 0 : 1;
        rp.e = 1;
        // A zero residue contributes nothing to the divisor, so such a place is left out.
        if (!rp.residue.is_zero()) out.places.push_back(std::move(rp));
      }
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(std::find(kernels.begin(), kernels.end(), k.d) - kernels.begin());
    const RatUniPoly mu{-Rational(k.d), Rational(0, 1), Rational(1, 1)};
    for (int sigma : {1, -1}) {
      const Rational ys = Rational(sigma, 1) * k.s;
      out.families.push_back(conjugate_place(mu, RatUniPoly{k.x0}, RatUniPoly{Rational(0, 1), ys}));
      // With P(x0) = 12, A0 = 1, B0 = 5 and 3 as the only kernel, d = 3 and s = 2, so the two rows
      // are [1, 10] and [1, −10].
      std::vector<Rational> row(out.dim);
      row[0] = k.A0;
      row[i + 1] = ys * k.B0;
      out.family_rows.push_back(std::move(row));
    }
  }
  // Built last, because the loop above may have appended rational places that need rows too.
  out.place_rows = embed_place_residues(out.places, out.dim);
  return out;
}

FieldOrStop quadratic_x_residue_field_or_stop(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                              std::span<const residues::AlgebraicResidue> components) {
  using Poly = std::expected<RatUniPoly, budget::BudgetError>;
  if (components.size() != 1) return std::nullopt;
  const auto& comp = components[0];
  const RatUniPoly cm = qgcd::trimmed(comp.m);
  if (cm.size() != 3 || cm[2].is_zero()) return std::nullopt;
  // Completes the square: x = w + s with w² = Delta. For x² + 2x − 1 this gives g = 1, Delta = 2
  // and x = w − 1, so w = ±√2.
  const Rational p = cm[1] / cm[2], q = cm[0] / cm[2];
  const Rational g = p / Rational(2, 1);
  const Rational Delta = g * g - q;
  const Rational s = -g;
  const RatUniPoly base{-Delta, Rational(0, 1), Rational(1, 1)};
  // On these places x satisfies cm, so P, ra and rb matter only modulo cm. The remainders have
  // degree at most one, which shift_linear requires.
  const Poly Pm = qgcd::rem_or_stop(P, cm);
  if (!Pm) return std::unexpected(Pm.error());
  const Poly am = qgcd::rem_or_stop(comp.ra, cm);
  if (!am) return std::unexpected(am.error());
  const Poly bm = qgcd::rem_or_stop(comp.rb, cm);
  if (!bm) return std::unexpected(bm.error());
  const RatUniPoly Pw = shift_linear(s, *Pm);
  const RatUniPoly a = shift_linear(s, *am);
  const RatUniPoly b = shift_linear(s, *bm);
  ResidueFieldData out;
  out.places.assign(places.begin(), places.end());
  // A reducible μ has a dependent power basis, and one not known to be
  // irreducible (the factorisation refused) gives none either: no verdict.
  auto independent_basis = [](const RatUniPoly& mu) -> std::expected<bool, budget::BudgetError> {
    const auto irreducible = qgcd::is_irreducible_or_stop(mu);
    if (!irreducible) return std::unexpected(irreducible.error());
    // An undecided test holds an empty optional, which compares unequal to true and so counts as
    // not independent.
    return *irreducible == true;
  };
  // The degree 4 field is tried first; only an empty answer, not a refusal, leads on to the degree
  // 8 construction.
  const auto sf = alg_tower::quartic_splitting_field_deg4_or_stop(base, Pw);
  if (!sf) return std::unexpected(sf.error());
  if (*sf) {
    const alg_tower::SplittingField4& field = **sf;
    const RatUniPoly& mu = field.minpoly;
    const auto basis = independent_basis(mu);
    if (!basis) return std::unexpected(basis.error());
    if (!*basis) return std::nullopt;
    out.dim = std::max<std::size_t>(1, static_cast<std::size_t>(qgcd::degree(mu)));
    const Poly aa = qgcd::compose_mod_or_stop(a, field.alpha, mu);
    if (!aa) return std::unexpected(aa.error());
    const Poly bb = qgcd::compose_mod_or_stop(b, field.alpha, mu);
    if (!bb) return std::unexpected(bb.error());
    const Poly bby = qgcd::mul_mod_or_stop(*bb, field.y, mu);
    if (!bby) return std::unexpected(bby.error());
    // K is the residue at one place, a(α) + b(α)·y, written in the generator of the field.
    const Poly K = qgcd::rem_or_stop(qgcd::add(*aa, *bby), mu);
    if (!K) return std::unexpected(K.error());
    // Replacing the generator by another root R of μ is a conjugation. Applied to K, α and y
    // alike, it yields the residue and the coordinates of the same conjugate place, so row and
    // family stay matched.
    for (const RatUniPoly& R : field.roots) {
      const Poly row = qgcd::compose_mod_or_stop(*K, R, mu);
      if (!row) return std::unexpected(row.error());
      const Poly x = qgcd::compose_mod_or_stop(field.alpha, R, mu);
      if (!x) return std::unexpected(x.error());
      const Poly y = qgcd::compose_mod_or_stop(field.y, R, mu);
      if (!y) return std::unexpected(y.error());
      out.family_rows.push_back(padded(*row, out.dim));
      out.families.push_back(conjugate_place(mu, add_constant(s, *x), *y));
    }
    out.place_rows = embed_place_residues(out.places, out.dim);
    return out;
  }
  const auto s8 = alg_tower::quartic_splitting_field_deg8_or_stop(base, Pw);
  if (!s8) return std::unexpected(s8.error());
  if (!*s8) return std::nullopt;
  const alg_tower::SplittingField8& field = **s8;
  const RatUniPoly& mu = field.minpoly;
  const auto basis = independent_basis(mu);
  if (!basis) return std::unexpected(basis.error());
  if (!*basis) return std::nullopt;
  out.dim = std::max<std::size_t>(1, static_cast<std::size_t>(qgcd::degree(mu)));
  const RatUniPoly neg_alpha = qgcd::scale(field.alpha, Rational(-1, 1));
  const RatUniPoly neg_y = qgcd::scale(field.y, Rational(-1, 1));
  const RatUniPoly neg_ybar = qgcd::scale(field.ybar, Rational(-1, 1));
  struct Pl {
    const RatUniPoly* w;
    const RatUniPoly* y;
  };
  // The four places are listed directly: two signs of y over w = α and two signs of ybar over w =
  // −α. The entries point at the locals above and at field, which must outlive the loop.
  const Pl pls[4] = {{&field.alpha, &field.y}, {&field.alpha, &neg_y}, {&neg_alpha, &field.ybar}, {&neg_alpha, &neg_ybar}};
  for (const Pl& pl : pls) {
    const Poly aw = eval_linear_mod_or_stop(mu, a, *pl.w);
    if (!aw) return std::unexpected(aw.error());
    const Poly bw = eval_linear_mod_or_stop(mu, b, *pl.w);
    if (!bw) return std::unexpected(bw.error());
    const Poly bwy = qgcd::mul_mod_or_stop(*bw, *pl.y, mu);
    if (!bwy) return std::unexpected(bwy.error());
    // The residue a(w) + b(w)·y is evaluated afresh at each place, without conjugating a first one
    // as in the degree 4 case.
    const Poly K = qgcd::rem_or_stop(qgcd::add(*aw, *bwy), mu);
    if (!K) return std::unexpected(K.error());
    out.family_rows.push_back(padded(*K, out.dim));
    out.families.push_back(conjugate_place(mu, add_constant(s, *pl.w), *pl.y));
  }
  out.place_rows = embed_place_residues(out.places, out.dim);
  return out;
}

VerdictOrStop criterion_verdict_or_stop(const RatUniPoly& P, const ResidueFieldData& data) {
  return log_part_verdict_or_stop(P, data.places, data.place_rows, data.families, data.family_rows, data.dim);
}

VerdictOrStop rational_x_residue_verdict_or_stop(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                                 std::span<const residues::AlgebraicResidue> components) {
  const auto data = rational_x_residue_field_or_stop(P, places, components);
  if (!data) return std::unexpected(data.error());
  // The −1 made here means no data was built, so the criterion never ran.
  return *data ? criterion_verdict_or_stop(P, **data) : VerdictOrStop(-1);
}

VerdictOrStop quadratic_x_residue_verdict_or_stop(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                                  std::span<const residues::AlgebraicResidue> components) {
  const auto data = quadratic_x_residue_field_or_stop(P, places, components);
  if (!data) return std::unexpected(data.error());
  return *data ? criterion_verdict_or_stop(P, **data) : VerdictOrStop(-1);
}

}  // namespace tessaryn::genus_zero
