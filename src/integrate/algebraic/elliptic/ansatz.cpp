/*
 * Finds the numbers that the terms of an elliptic ansatz depend on, then writes those terms as
 * pool expressions. The numeric functions take roots of coefficient lists, filter them by
 * tolerances and return poles with their characteristics, or points sharing one value of
 * sin^2(phi). The building functions take such numbers, pass their non-integer constants through
 * recognize_constant and drop a term or a splitting when one is not recognised. Nothing is stored
 * between calls: PolePair values carry the results from the first group to the second.
 */
#include "integrate/algebraic/elliptic/ansatz.h"

#include <cmath>

#include "eval/tree_f64.h"
#include "integrate/rational/recognize.h"
#include "simplify/engine.h"

namespace tessaryn::elliptic_output {
namespace {

// The constant looked up is -c, since the base is written as a sum: c = 2 with power 2 gives r*(x
// + (-2))^(-2).
std::optional<ExprId> pole_term(double c, ExprId x, ExprId r, int power, ExprPool& pool) {
  auto mc = recognize_constant(pool, -c);
  if (!mc) return std::nullopt;
  return pool.mul({r, pool.pow(pool.add({x, *mc}), pool.integer_i32(-power))});
}

}  // namespace

ExprId power_sqrt_term(ExprId x, ExprId r, unsigned k, ExprPool& pool) {
  if (k == 0) return pool.mul({pool.integer_i32(1), r});
  if (k == 1) return pool.mul({x, r});
  return pool.mul({pool.pow(x, pool.integer_i32(static_cast<int32_t>(k))), r});
}

std::optional<ExprId> pole_sqrt_term(double c, ExprId x, ExprId r, ExprPool& pool) {
  return pole_term(c, x, r, 1, pool);
}
std::optional<ExprId> pole2_sqrt_term(double c, ExprId x, ExprId r, ExprPool& pool) {
  return pole_term(c, x, r, 2, pool);
}

bool pi_terms(const std::vector<PolePair>& pairs, ExprId phi, ExprId m, std::vector<ExprId>& terms, ExprPool& pool,
              rules::CheckedSimplifier& simplify) {
  // Collected apart from `terms`, so a characteristic that fails halfway leaves the caller's list
  // untouched.
  std::vector<ExprId> out;
  for (const PolePair& pp : pairs) {
    auto n = recognize_constant(pool, pp.n);
    if (!n) return false;
    out.push_back(simplify(pool.func("EllipticPi", {*n, phi, m})));
  }
  terms.insert(terms.end(), out.begin(), out.end());
  return true;
}

std::vector<double> real_poles(const Coeffs& nf, const Coeffs& df) {
  std::vector<double> kept;
  if (df.size() < 2) return kept;
  auto roots = complex_roots(df);
  if (!roots) return kept;
  for (double rho : split_roots(*roots).reals) {
    // A root shared with nf cancels and is no pole: nf = {-1, 1} over df = {-1, 0, 1} keeps only
    // -1. The negated comparison also rejects NaN.
    if (nf.empty() || !(std::fabs(horner(nf, rho)) > 1e-7)) continue;
    bool near = false;
    // The iteration returns a multiple root as a cluster of close values; only the first of them
    // is kept.
    for (double k : kept) near = near || std::fabs(k - rho) < 1e-6;
    if (!near) kept.push_back(rho);
  }
  return kept;
}

std::expected<std::vector<PolePair>, budget::BudgetError> third_kind_pairs(const std::vector<double>& poles,
                                                                           const std::vector<double>& roots,
                                                                           ExprId phi, ExprId x, const ExprPool& pool) {
  std::vector<PolePair> out;
  for (double c : poles) {
    bool at_root = false;
    for (double r : roots) at_root = at_root || std::fabs(r - c) < 1e-7;
    if (at_root) continue;
    const auto amplitude = jit::eval_univariate_or_stop(phi, x, pool, c);
    // Two kinds of absence differ here: a budget stop ends the whole list with its error, while an
    // amplitude without a value at c only skips that pole.
    if (!amplitude) return std::unexpected(amplitude.error());
    const std::optional<double>& f = *amplitude;
    if (!f) continue;
    const double s = std::sin(*f);
    if (s * s < 1e-12) continue;
    const double n = 1 / (s * s);
    // phi(c) = pi/6 gives s*s = 0.25 and n = 4. A value of n at 1 means that phi(c) is pi/2, the
    // degenerate characteristic, so that pole is left out.
    if (std::isfinite(n) && std::fabs(n - 1) > 1e-9) out.push_back({c, n});
  }
  return out;
}

std::vector<PolePair> form_pole_pairs(const LegendreForm& form, const Coeffs& nf, const Coeffs& df,
                                      const Coeffs& p) {
  std::vector<PolePair> out;
  if (df.size() < 2 || nf.empty()) return out;
  auto zs = complex_roots(df);
  const auto proots = complex_roots(p);
  if (!zs || !proots) return out;
  for (const std::complex<double>& z : *zs) {
    std::complex<double> nz = 0;
    for (std::size_t i = nf.size(); i-- > 0;) nz = nz * z + nf[i];
    if (!(std::abs(nz) > 1e-7)) continue;
    const bool real = std::fabs(z.imag()) < 1e-7;
    bool at_root = false;
    for (const auto& r : *proots) at_root = at_root || std::abs(r - z) < 1e-7 * (1 + std::abs(r));
    if (at_root) continue;
    // Imaginary noise below 1e-7 is cut off first, so a real pole is evaluated at an exactly real
    // argument.
    const auto u = sin2_at(form, real ? std::complex<double>(z.real(), 0) : z);
    // The pole may be complex, but its characteristic must be real. With sin^2(phi) = x^2, the
    // pole 2i gives u = -4 and n = -0.25.
    if (!u || !(std::fabs(u->imag()) <= 1e-9 * (1 + std::abs(*u)))) continue;
    const double s2 = u->real();
    if (!(s2 * s2 >= 1e-24) || !(std::fabs(s2) >= 1e-12)) continue;
    const double n = 1 / s2;
    if (!std::isfinite(n) || !(std::fabs(n - 1) > 1e-9)) continue;
    bool seen = false;
    // pi_terms uses only n from a pair, so equal characteristics would write the same term twice.
    // The first pole found supplies c and the real flag.
    for (const PolePair& pp : out) seen = seen || std::fabs(pp.n - n) <= 1e-9 * (1 + std::fabs(n));
    if (!seen) out.push_back({z.real(), n, real});
  }
  return out;
}

std::vector<double> level_points(const LegendreForm& form, double u0) {
  std::vector<double> out;
  const Coeffs& a = form.sin2_num;
  const Coeffs& b = form.sin2_den;
  if (a.empty() || b.empty()) return out;
  // sin^2 = a/b equals u0 where a - u0*b vanishes. For a = {0, 0, 1}, b = {1}, u0 = 4 this is {-4,
  // 0, 1}, and the result is -2 and 2.
  Coeffs q(std::max(a.size(), b.size()), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) q[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) q[i] -= u0 * b[i];
  double big = 0;
  // complex_roots divides by the last coefficient, so leading terms that cancel to rounding noise
  // must go first, measured against the largest one.
  for (double v : q) big = std::max(big, std::fabs(v));
  while (!q.empty() && !(std::fabs(q.back()) > 1e-12 * big)) q.pop_back();
  if (q.size() < 2) return out;
  auto zs = complex_roots(q);
  if (!zs) return out;
  for (double t : split_roots(*zs).reals) {
    // Evaluating the quotient again drops roots where the denominator vanishes too, and roots that
    // are too inexact.
    const auto u = sin2_at(form, t);
    if (u && std::fabs(u->real() - u0) <= 1e-8 * (1 + std::fabs(u0))) out.push_back(t);
  }
  sort_ascending(out);
  return out;
}

std::optional<std::pair<ExprId, ExprId>> pi_crossing_terms(const PolePair& pair, double m, ExprId phi, ExprId mh,
                                                          ExprPool& pool, rules::CheckedSimplifier& simplify) {
  const double n = pair.n;
  // With n > 1 > m the radicand below is positive and p is real: n = 4, m = 0.5 gives m/n = 0.125
  // and p = sqrt(2.625).
  if (!(n > 1) || !(m < 1)) return std::nullopt;
  const auto n2 = recognize_constant(pool, m / n);
  const auto pp = recognize_constant(pool, std::sqrt((n - 1) * (n - m) / n));
  if (!n2 || !pp) return std::nullopt;
  const ExprId pi2 = simplify(pool.func("EllipticPi", {*n2, phi, mh}));
  // tan(phi) = S/C and U = sin^2(phi) as algebraic expressions of the
  // amplitude's argument (principal branches: the sign of cos is that of C).
  const ExprData& pd = pool.node(phi);
  if (pd.kind() != Kind::Func || pd.args().size() != 1) return std::nullopt;
  const ExprId z = pd.args()[0];
  const ExprId one = pool.integer_i32(1), m1 = pool.integer_i32(-1);
  auto sq = [&](ExprId e) { return simplify(pool.pow(e, pool.integer_i32(2))); };
  auto one_minus = [&](ExprId e) { return pool.add({one, pool.mul({m1, e})}); };
  ExprId S = 0, C = 0, U = 0;
  if (pd.name() == "asin") {
    S = z;
    U = sq(z);
    C = pool.func("sqrt", {one_minus(U)});
  } else if (pd.name() == "acos") {
    C = z;
    U = one_minus(sq(z));
    S = pool.func("sqrt", {U});
  } else if (pd.name() == "atan") {
    // S and C need only the right ratio, because a common positive factor cancels in w. U must be
    // the true sin^2: z = 1 gives 1/2.
    S = z;
    C = one;
    U = pool.mul({sq(z), pool.pow(pool.add({one, sq(z)}), m1)});
  } else {
    return std::nullopt;
  }
  const ExprId D = pool.func("sqrt", {one_minus(pool.mul({mh, U}))});
  const ExprId Dc = pool.mul({D, C}), ps = pool.mul({*pp, S});
  const ExprId w = pool.mul({pool.add({Dc, ps}), pool.pow(pool.add({Dc, pool.mul({m1, ps})}), m1)});
  // Squaring w keeps the logarithm's argument positive where w itself is negative, beyond the
  // pole.
  const ExprId L = simplify(pool.func("log", {pool.pow(w, pool.integer_i32(2))}));
  return std::pair{pi2, L};
}

std::optional<ExprId> odd_part_term(const Coeffs& p, double c, double c2, ExprId r, ExprId x, ExprPool& pool,
                                    rules::CheckedSimplifier& simplify) {
  // An empty p wraps d to a huge value and leaves by the degree test, before p.back() is read.
  const std::size_t d = p.size() - 1;
  if ((d != 3 && d != 4) || !std::isfinite(c) || !std::isfinite(c2)) return std::nullopt;
  const auto zs = complex_roots(p);
  if (!zs || zs->size() != d) return std::nullopt;
  const double lead = p.back();
  const Coeffs q{c * c2, -(c + c2), 1};
  // Monic product of the roots in mask, when its coefficients are real.
  auto factor = [&](unsigned mask) -> std::optional<Coeffs> {
    std::vector<std::complex<double>> f{1};
    for (std::size_t i = 0; i < d; ++i) {
      if (!(mask >> i & 1)) continue;
      std::vector<std::complex<double>> g(f.size() + 1, 0);
      for (std::size_t k = 0; k < f.size(); ++k) {
        g[k + 1] += f[k];
        g[k] -= f[k] * (*zs)[i];
      }
      f = std::move(g);
    }
    Coeffs out;
    for (const auto& v : f) {
      // A mask that separates a conjugate pair yields complex coefficients; such a splitting is
      // rejected here.
      if (!(std::fabs(v.imag()) <= 1e-8 * (1 + std::abs(v)))) return std::nullopt;
      out.push_back(v.real());
    }
    return out;
  };
  auto coef = [](const Coeffs& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; };
  for (unsigned mask = 1; mask + 1 < (1u << d); ++mask) {
    const unsigned bits = static_cast<unsigned>(__builtin_popcount(mask));
    // A quartic splits two and two, with root 0 fixed in P1 so that each splitting comes up once
    // (masks 3, 5, 9). A cubic splits one and two (masks 1, 2, 4).
    if (bits != (d == 4 ? 2u : 1u) || (d == 4 && !(mask & 1))) continue;
    const auto P1 = factor(mask), P2 = factor(((1u << d) - 1) & ~mask);
    if (!P1 || !P2) continue;
    // q = alpha P1 + beta P2 by least squares over the three coefficients.
    double s11 = 0, s12 = 0, s22 = 0, t1 = 0, t2 = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const double a1 = coef(*P1, i), a2 = coef(*P2, i);
      s11 += a1 * a1;
      s12 += a1 * a2;
      s22 += a2 * a2;
      t1 += a1 * q[i];
      t2 += a2 * q[i];
    }
    const double det = s11 * s22 - s12 * s12;
    if (!(std::fabs(det) > 1e-12)) continue;
    const double al = (t1 * s22 - t2 * s12) / det, be = (s11 * t2 - s12 * t1) / det;
    // Three equations in two unknowns need not be solvable, so the least-squares answer counts
    // only if it reproduces q.
    bool fits = true;
    for (std::size_t i = 0; i < 3; ++i)
      fits = fits && std::fabs(al * coef(*P1, i) + be * coef(*P2, i) - q[i]) <= 1e-9 * (1 + std::fabs(q[i]));
    if (!fits || !(std::fabs(al * be) > 1e-12)) continue;
    // alpha = 2, beta = -1, lead = 1 gives b2 = 8 and the logarithm; alpha = beta = 0.5 gives b2 =
    // -1 and the arctangent.
    const double b2 = -4 * al * be / lead;
    std::vector<ExprId> a_terms;
    bool exact = true;
    for (std::size_t i = 0; i < 3 && exact; ++i) {
      const double v = al * coef(*P1, i) - be * coef(*P2, i);
      if (std::fabs(v) < 1e-12) continue;
      const auto e = recognize_constant(pool, v);
      if (!e) {
        exact = false;
        break;
      }
      a_terms.push_back(i == 0 ? *e : pool.mul({*e, i == 1 ? x : pool.pow(x, pool.integer_i32(2))}));
    }
    const auto bb = recognize_constant(pool, std::sqrt(std::fabs(b2)));
    const auto qc = recognize_constant(pool, c * c2), ql = recognize_constant(pool, -(c + c2));
    // A constant without an exact form rules out this splitting only; the loop goes on to the
    // next.
    if (!exact || a_terms.empty() || !bb || !qc || !ql) continue;
    const ExprId a = pool.add(a_terms);
    const ExprId m1 = pool.integer_i32(-1);
    if (b2 > 0) {
      const ExprId Q = pool.add({pool.pow(x, pool.integer_i32(2)), pool.mul({*ql, x}), *qc});
      const ExprId g = pool.mul({pool.add({a, pool.mul({*bb, r})}), pool.pow(Q, m1)});
      return simplify(pool.func("log", {pool.pow(g, pool.integer_i32(2))}));
    }
    return simplify(pool.func("atan", {pool.mul({a, pool.pow(pool.mul({*bb, r}), m1)})}));
  }
  return std::nullopt;
}

}  // namespace tessaryn::elliptic_output
