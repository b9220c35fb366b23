#include "integrate/algebraic/sqrt_tower/residue_fields.h"

#include <algorithm>

#include "budget/budget.h"
#include "integrate/algebraic/sqrt_tower/alg_tower.h"
#include "integrate/algebraic/sqrt_tower/trager_bridge.h"
#include "nt/number_theory.h"
#include "poly/ratunipoly.h"

namespace tessaryn::genus_zero {
namespace {

std::vector<Rational> padded(std::span<const Rational> p, std::size_t n) {
  std::vector<Rational> out(n);
  for (std::size_t i = 0; i < n && i < p.size(); ++i) out[i] = p[i];
  return out;
}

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

std::optional<Integer> squarefree_kernel(const Rational& q) {
  if (q.is_zero()) return Integer(0);
  Integer m = q.num() * q.den();
  const int sign = m.sign();
  m = m.abs();
  if (m.bit_length() > kMaxKernelBits) return std::nullopt;
  // The polling factoriser: FLINT's complete one cannot be stopped, and its
  // quadratic sieve is not safe on two threads at once.
  auto fac = nt::factor(m, "squarefree_kernel");
  if (!fac) {
    if (const budget::BudgetError* stop = fac.error().budget()) budget::record_refusal(*stop);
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
    if (n > 0) row[0] = p.residue;
    rows.push_back(std::move(row));
  }
  return rows;
}

RatUniPoly shift_linear(const Rational& s, std::span<const Rational> c) {
  const Rational c0 = qgcd::coeff(c, 0), c1 = qgcd::coeff(c, 1);
  return qgcd::trimmed(RatUniPoly{c0 + c1 * s, c1});
}

RatUniPoly eval_linear_mod(std::span<const Rational> m, std::span<const Rational> c, std::span<const Rational> p) {
  const RatUniPoly v = qgcd::add(RatUniPoly{qgcd::coeff(c, 0)}, qgcd::scale(p, qgcd::coeff(c, 1)));
  return qgcd::rem(v, m);
}

RatUniPoly add_constant(const Rational& s, std::span<const Rational> a) {
  RatUniPoly r(a.begin(), a.end());
  if (r.empty()) r.push_back(s);
  else r[0] += s;
  return qgcd::trimmed(std::move(r));
}

std::optional<ResidueFieldData> rational_x_residue_field(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                                         std::span<const residues::AlgebraicResidue> components) {
  struct Comp {
    Rational x0, F, s, A0, B0;
    Integer d;
  };
  std::vector<Comp> comps;
  std::vector<Integer> kernels;  // distinct, in order of first appearance, none equal to 1
  for (const auto& c : components) {
    const RatUniPoly m = qgcd::trimmed(c.m);
    if (m.size() != 2 || m[1].is_zero()) return std::nullopt;
    Comp k;
    k.x0 = -(m[0] / m[1]);
    k.F = qgcd::eval_at(P, k.x0);
    if (k.F.is_zero()) return std::nullopt;
    auto d = squarefree_kernel(k.F);
    if (!d) return std::nullopt;
    k.d = *d;
    auto s = alg_tower::rational_sqrt(k.F / Rational(k.d));
    if (!s) return std::nullopt;
    k.s = *s;
    k.A0 = qgcd::coeff(c.ra, 0);
    k.B0 = qgcd::coeff(c.rb, 0);
    if (!k.d.is_one() && std::find(kernels.begin(), kernels.end(), k.d) == kernels.end()) kernels.push_back(k.d);
    comps.push_back(std::move(k));
  }
  ResidueFieldData out;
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
        if (!rp.residue.is_zero()) out.places.push_back(std::move(rp));
      }
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(std::find(kernels.begin(), kernels.end(), k.d) - kernels.begin());
    const RatUniPoly mu{-Rational(k.d), Rational(0, 1), Rational(1, 1)};
    for (int sigma : {1, -1}) {
      const Rational ys = Rational(sigma, 1) * k.s;
      out.families.push_back(conjugate_place(mu, RatUniPoly{k.x0}, RatUniPoly{Rational(0, 1), ys}));
      std::vector<Rational> row(out.dim);
      row[0] = k.A0;
      row[i + 1] = ys * k.B0;
      out.family_rows.push_back(std::move(row));
    }
  }
  out.place_rows = embed_place_residues(out.places, out.dim);
  return out;
}

std::optional<ResidueFieldData> quadratic_x_residue_field(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                                          std::span<const residues::AlgebraicResidue> components) {
  if (components.size() != 1) return std::nullopt;
  const auto& comp = components[0];
  const RatUniPoly cm = qgcd::trimmed(comp.m);
  if (cm.size() != 3 || cm[2].is_zero()) return std::nullopt;
  const Rational p = cm[1] / cm[2], q = cm[0] / cm[2];
  const Rational g = p / Rational(2, 1);
  const Rational Delta = g * g - q;
  const Rational s = -g;
  const RatUniPoly base{-Delta, Rational(0, 1), Rational(1, 1)};
  const RatUniPoly Pw = shift_linear(s, qgcd::rem(P, cm));
  const RatUniPoly a = shift_linear(s, qgcd::rem(comp.ra, cm));
  const RatUniPoly b = shift_linear(s, qgcd::rem(comp.rb, cm));
  ResidueFieldData out;
  out.places.assign(places.begin(), places.end());
  if (auto sf = alg_tower::quartic_splitting_field_deg4(base, Pw)) {
    const RatUniPoly& mu = sf->minpoly;
    // A reducible μ has a dependent power basis, and one not known to be
    // irreducible (the budget refused) gives none either: no verdict.
    if (qgcd::is_irreducible(mu) != true) return std::nullopt;
    out.dim = std::max<std::size_t>(1, static_cast<std::size_t>(qgcd::degree(mu)));
    const RatUniPoly aa = qgcd::compose_mod(a, sf->alpha, mu);
    const RatUniPoly bb = qgcd::compose_mod(b, sf->alpha, mu);
    const RatUniPoly K = qgcd::rem(qgcd::add(aa, qgcd::mul_charged(bb, sf->y)), mu);
    for (const RatUniPoly& R : sf->roots) {
      out.family_rows.push_back(padded(qgcd::compose_mod(K, R, mu), out.dim));
      out.families.push_back(conjugate_place(mu, add_constant(s, qgcd::compose_mod(sf->alpha, R, mu)),
                                             qgcd::compose_mod(sf->y, R, mu)));
    }
  } else if (auto s8 = alg_tower::quartic_splitting_field_deg8(base, Pw)) {
    const RatUniPoly& mu = s8->minpoly;
    if (qgcd::is_irreducible(mu) != true) return std::nullopt;
    out.dim = std::max<std::size_t>(1, static_cast<std::size_t>(qgcd::degree(mu)));
    const RatUniPoly neg_alpha = qgcd::scale(s8->alpha, Rational(-1, 1));
    const RatUniPoly neg_y = qgcd::scale(s8->y, Rational(-1, 1));
    const RatUniPoly neg_ybar = qgcd::scale(s8->ybar, Rational(-1, 1));
    struct Pl {
      const RatUniPoly* w;
      const RatUniPoly* y;
    };
    const Pl pls[4] = {{&s8->alpha, &s8->y}, {&s8->alpha, &neg_y}, {&neg_alpha, &s8->ybar}, {&neg_alpha, &neg_ybar}};
    for (const Pl& pl : pls) {
      const RatUniPoly aw = eval_linear_mod(mu, a, *pl.w);
      const RatUniPoly bw = eval_linear_mod(mu, b, *pl.w);
      const RatUniPoly K = qgcd::rem(qgcd::add(aw, qgcd::mul_mod(bw, *pl.y, mu)), mu);
      out.family_rows.push_back(padded(K, out.dim));
      out.families.push_back(conjugate_place(mu, add_constant(s, *pl.w), *pl.y));
    }
  } else {
    return std::nullopt;
  }
  out.place_rows = embed_place_residues(out.places, out.dim);
  return out;
}

int32_t criterion_verdict(const RatUniPoly& P, const ResidueFieldData& data) {
  return log_part_verdict(P, data.places, data.place_rows, data.families, data.family_rows, data.dim);
}

int32_t rational_x_residue_verdict(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                   std::span<const residues::AlgebraicResidue> components) {
  auto data = rational_x_residue_field(P, places, components);
  return data ? criterion_verdict(P, *data) : -1;
}

int32_t quadratic_x_residue_verdict(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                    std::span<const residues::AlgebraicResidue> components) {
  auto data = quadratic_x_residue_field(P, places, components);
  return data ? criterion_verdict(P, *data) : -1;
}

}  // namespace tessaryn::genus_zero
