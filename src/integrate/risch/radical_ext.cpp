/*
 * Computes in a field extended by y with yⁿ = a and solves D(Y) + F·Y = G there. When F has no
 * part beyond y⁰ the equation splits into one per component of G, each given to the tower solver;
 * otherwise a single ansatz covers the n components at once. That ansatz tries candidate
 * denominators in turn, solves a linear system for rational coefficients and substitutes the
 * result back before accepting it. RadicalExt's operations return trimmed vectors, while the
 * tower_field helpers return exactly n entries, so results must be trimmed or padded when passed
 * between them. Budget stops travel as errors, apart from finding no solution.
 */
#include "integrate/risch/radical_ext.h"

#include <algorithm>

#include "base/panic.h"

namespace tessaryn {

namespace radical_ext {

// Vectors that differ just in trailing zeros stand for the same element; the size tests and eq
// rely on this form. The argument is taken by value, so a caller's const element stays unchanged.
RadicalExt::Elem trim(RadicalExt::Elem v) {
  while (!v.empty() && v.back().is_zero()) v.pop_back();
  return v;
}

// Entries from index n on are dropped, not folded back through yⁿ = a.
RadicalExt::Elem to_components(std::size_t n, std::span<const TExpr> v) {
  RadicalExt::Elem out(n);
  for (std::size_t i = 0; i < std::min(n, v.size()); ++i) out[i] = v[i];
  return out;
}

// The denominator comes first: ratio(2, 1) is 1/2, and callers pass (n, i) to get i/n.
TExpr ratio(std::int64_t d, std::int64_t m) {
  if (d == 0) panic("n ≥ 1 ⇒ nonzero base integer is invertible");
  return TExpr::from_rational(Rational(m, d));
}

}  // namespace radical_ext

RadicalExt RadicalExt::make(TowerDerivation d, TExpr radicand, std::uint64_t n) {
  if (n == 0) panic("RadicalExt: degree n must be ≥ 1");
  return RadicalExt{std::move(d), std::move(radicand), n};
}

std::optional<TExpr> RadicalExt::radicand_log_derivative() const {
  return TExpr::log_derivative(derivation, radicand);
}

// Works entry by entry, because D(yⁱ) = (i/n)(a'/a)·yⁱ leaves each power of y in its place. With n
// = 2, a = x and D(x) = 1, the element (0, 1) becomes (0, 1/(2x)).
RadicalExt::Elem RadicalExt::derivative(const Elem& y) const {
  if (y.empty()) return {};
  std::optional<TExpr> s = radicand_log_derivative();
  Elem out;
  out.push_back(TExpr::derivative(derivation, y[0]));
  // Without a logarithmic derivative just the derivative of component 0 is kept; the other entries
  // are zero and trim removes them.
  if (!s) {
    out.resize(y.size());
    return radical_ext::trim(std::move(out));
  }
  for (std::size_t i = 1; i < y.size(); ++i) {
    TExpr r = radical_ext::ratio(static_cast<std::int64_t>(n), static_cast<std::int64_t>(i));
    out.push_back(TExpr::add(TExpr::derivative(derivation, y[i]), TExpr::mul(y[i], TExpr::mul(r, *s))));
  }
  return radical_ext::trim(std::move(out));
}

namespace {

// Σ F_i·Y_j·y^(i+j), reduced by yⁿ = a from the top down.
std::vector<TExpr> product_reduced(const TExpr& a, std::size_t n, std::span<const TExpr> f,
                                   std::span<const TExpr> y) {
  // Both operands must be non-empty, since for two empty ones this unsigned size would wrap; mul
  // and radical_mul return early in that case.
  std::vector<TExpr> p(f.size() + y.size() - 1);
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i].is_zero()) continue;
    for (std::size_t j = 0; j < y.size(); ++j)
      if (!y[j].is_zero()) p[i + j] = TExpr::add(p[i + j], TExpr::mul(f[i], y[j]));
  }
  // A product of at most n terms is returned at its own length, so the result can be shorter than
  // n; radical_mul pads it.
  if (n < p.size()) {
    // The downward order matters for inputs longer than n. With n = 2, y⁴ first moves to y² with a
    // factor a, and the later step l = 2 carries it to y⁰ as a². Going upwards, that new y² term
    // would be cut off by the resize.
    for (std::size_t l = p.size() - 1; l >= n; --l) {
      if (!p[l].is_zero()) {
        p[l - n] = TExpr::add(p[l - n], TExpr::mul(p[l], a));
        p[l] = TExpr{};
      }
      if (l == n) break;
    }
    p.resize(n);
  }
  return p;
}

}  // namespace

RadicalExt::Elem RadicalExt::mul(const Elem& f, const Elem& y) const {
  if (f.empty() || y.empty()) return {};
  return radical_ext::trim(product_reduced(radicand, n, f, y));
}

RadicalExt::Elem RadicalExt::add(const Elem& a, const Elem& b) {
  Elem out(std::max(a.size(), b.size()));
  for (std::size_t j = 0; j < out.size(); ++j) {
    if (j < a.size()) out[j] = TExpr::add(out[j], a[j]);
    if (j < b.size()) out[j] = TExpr::add(out[j], b[j]);
  }
  // Top entries can cancel in the sum, so it has to be trimmed again.
  return radical_ext::trim(std::move(out));
}

bool RadicalExt::eq(const Elem& a, const Elem& b) { return radical_ext::trim(a) == radical_ext::trim(b); }

// A budget stop and a missing solution become the same empty answer; callers that must tell them
// apart use solve_rde_or_stop.
std::optional<RadicalExt::Elem> RadicalExt::solve_rde(const Elem& f, const Elem& g) const {
  auto y = solve_rde_or_stop(f, g);
  if (!y) return std::nullopt;
  return std::move(*y);
}

std::expected<std::optional<RadicalExt::Elem>, budget::BudgetError> RadicalExt::solve_rde_or_stop(const Elem& f,
                                                                                                  const Elem& g) const {
  const Elem ft = radical_ext::trim(f);
  const Elem gt = radical_ext::trim(g);
  const std::int64_t dd = tower_field::delta_degree(derivation.delta);
  Elem y;
  // Multiplying by F = f0 does not mix powers of y, so the equation splits into D(Y_i) + (f0 +
  // (i/n)·a'/a)·Y_i = G_i. For i = 0 the extra term vanishes.
  if (ft.size() < 2) {
    const TExpr f0 = ft.empty() ? TExpr{} : ft[0];
    std::optional<TExpr> s = radicand_log_derivative();
    if (!s) return std::optional<Elem>{};
    y.resize(gt.size());
    for (std::size_t i = 0; i < gt.size(); ++i) {
      // Y_i = 0 already solves the equation for a zero G_i, so the entry keeps its zero and no
      // ansatz is spent on it.
      if (gt[i].is_zero()) continue;
      TExpr r = f0;
      if (i > 0)
        r = TExpr::add(f0, TExpr::mul(radical_ext::ratio(static_cast<std::int64_t>(n), static_cast<std::int64_t>(i)),
                                      *s));
      std::uint64_t b = tower_field::degree_bound(r, gt[i], dd);
      // Each component equation runs with its own step share.
      auto yi = tower_field::solve_rde_ansatz_or_stop(derivation, r, gt[i], true, b);
      if (!yi) return std::unexpected(yi.error());
      // Each G_i must be matched, so one component without an answer ends the whole attempt.
      if (!*yi) return std::optional<Elem>{};
      y[i] = std::move(**yi);
    }
    y = radical_ext::trim(std::move(y));
  } else {
    // A term F_l·Y_i lands in component l + i, wrapped by yⁿ = a, so the components depend on each
    // other and are solved together.
    auto sol = tower_field::solve_radical_rde_ansatz_or_stop(derivation, n, radicand,
                                                             radical_ext::to_components(n, f),
                                                             radical_ext::to_components(n, g));
    if (!sol) return std::unexpected(sol.error());
    if (!*sol) return std::optional<Elem>{};
    y = radical_ext::trim(std::move(**sol));
  }
  // Substitutes into the caller's own f and g, not the copies cut to n components, so an entry
  // lost in that cut cannot let a wrong Y through.
  if (eq(add(derivative(y), mul(f, y)), gt)) return std::optional<Elem>{std::move(y)};
  return std::optional<Elem>{};
}

namespace tower_field {

// Follows the same rule as RadicalExt::derivative but keeps zero entries, so the result can be
// indexed up to n − 1. Entries of y from n on are ignored.
std::optional<std::vector<TExpr>> radical_derivative(const TowerDerivation& d, const TExpr& a, std::size_t n,
                                                     std::span<const TExpr> y) {
  std::optional<TExpr> s = TExpr::log_derivative(d, a);
  if (!s) return std::nullopt;
  std::vector<TExpr> out(n);
  for (std::size_t i = 0; i < std::min(n, y.size()); ++i) {
    out[i] = TExpr::derivative(d, y[i]);
    if (i > 0 && !y[i].is_zero()) {
      TExpr r = TExpr::from_rational(Rational(static_cast<long>(i), static_cast<long>(n)));
      out[i] = TExpr::add(out[i], TExpr::mul(y[i], TExpr::mul(r, *s)));
    }
  }
  return out;
}

std::vector<TExpr> radical_mul(const TExpr& a, std::size_t n, std::span<const TExpr> f, std::span<const TExpr> y) {
  if (f.empty() || y.empty()) return std::vector<TExpr>(n);
  std::vector<TExpr> p = product_reduced(a, n, f, y);
  p.resize(n);
  return p;
}

namespace {

// Writes Y as (Σ c_u·m_u)/P with unknown rationals c_u and monomials m_u, one P per candidate.
// Running out of steps and finding no answer both return nothing here; the caller asks the guard
// which it was.
std::optional<std::vector<TExpr>> radical_rde_ansatz(StepGuard& guard, const TowerDerivation& d, std::size_t n,
                                                     const TExpr& a, std::span<const TExpr> f,
                                                     std::span<const TExpr> g) {
  const std::int64_t dd = delta_degree(d.delta);
  std::uint64_t b0 = degree_bound(a, a, dd);
  // An entry with maxdeg 3 and dd = 1 asks for degree 3 + 1 + 2 = 6; a negative dd counts as 0.
  for (auto s : {f, g})
    for (const TExpr& e : s)
      b0 = std::max<std::uint64_t>(b0, static_cast<std::uint64_t>(maxdeg(e) + std::max<std::int64_t>(dd, 0) + 2));
  // Ruling out a = 0 here is also what allows the unchecked dereference of the logarithmic
  // derivative further down.
  if (n < 2 || a.is_zero()) return std::nullopt;
  if (!guard.step()) return std::nullopt;
  std::vector<TExpr> fn = radical_ext::to_components(n, f), gn = radical_ext::to_components(n, g);
  // The sums gather the denominators of a, a'/a, F and G, save where terms cancel, so that the
  // candidate search sees them together.
  TExpr p = a;
  if (auto ld = TExpr::log_derivative(d, a)) p = TExpr::add(p, *ld);
  for (const TExpr& e : fn) p = TExpr::add(p, e);
  for (const TExpr& e : gn) p = TExpr::add(p, e);
  TExpr q;
  for (const TExpr& e : gn) q = TExpr::add(q, e);
  std::vector<TExpr> cands = candidate_denominators(p, q);
  // The number of unknowns for each power of x: one per component and power of θ.
  const std::uint64_t per = (kAnsatzThetaDegree + 1) * n;
  std::uint64_t bound = std::clamp(b0, kMinAnsatzDegree, kMaxAnsatzDegree);
  // Keep the ansatz within the cap: lower the x-degree, or decline.
  if (per * (bound + 1) > kMaxAnsatzUnknowns) {
    if (per * (kMinAnsatzDegree + 1) > kMaxAnsatzUnknowns) return std::nullopt;
    // Rounds down to the largest degree that fits. If the cap were 100 and per 12, this gives
    // 100/12 − 1 = 7, hence 12·8 = 96 unknowns. The test above ensures that the result is not
    // below kMinAnsatzDegree.
    bound = kMaxAnsatzUnknowns / per - 1;
  }
  const std::size_t unknowns = per * (bound + 1);
  // Every candidate is a polynomial P in θ. With s = s_n/s_d the log
  // derivative of a, a = a_n/a_d and F_l = Fn_l/Fd_l, every component of the
  // image of m/P (m = x^j·θ^k in component i) is N/H over the one
  // denominator H = P²·s_d·Fden·a_d (Fden the lcm of the Fd_l), so the
  // equation D(Y) + F·Y = G becomes Σ c_u·N_u,c·g_den,c = g_num,c·H, compared
  // coefficient by coefficient without normalising any image.
  using number_field::RatFnField;
  const RatFnField kK{};
  auto pmul = [&](std::span<const RatFn> u, std::span<const RatFn> v) { return number_field::poly_mul(kK, u, v); };
  auto padd = [&](std::span<const RatFn> u, std::span<const RatFn> v) { return number_field::poly_add(kK, u, v); };
  auto pquo = [&](std::span<const RatFn> u, std::span<const RatFn> v) {
    return number_field::poly_div_rem(kK, u, v).first;
  };
  const TExpr s = *TExpr::log_derivative(d, a);
  TPoly fden{RatFn::from_i64(1)};
  for (const TExpr& e : fn)
    if (!e.is_zero()) fden = lcm_tpoly(fden, e.den);
  const RatFn one = RatFn::from_i64(1);
  for (const TExpr& den : cands) {
    if (!guard.step()) return std::nullopt;
    // The formulas for H treat P as a polynomial in θ, so a candidate with a real denominator is
    // skipped.
    if (den.is_zero() || den.den.size() != 1 || !(den.den[0] == one)) continue;
    const TPoly& P = den.num;
    const TPoly dP = deriv_poly(d, P);
    const TPoly h = pmul(pmul(pmul(P, P), s.den), pmul(fden, a.den));
    const TPoly over_p2 = pquo(h, pmul(P, P));        // H/P²
    const TPoly over_sp = pquo(h, pmul(P, s.den));    // H/(P·s_d)
    std::vector<TPoly> over_f(n), over_fa(n);         // H/(P·Fd_l), H/(P·Fd_l·a_d)
    for (std::size_t l = 0; l < n; ++l) {
      if (fn[l].is_zero()) continue;
      over_f[l] = pquo(h, pmul(P, fn[l].den));
      over_fa[l] = pquo(h, pmul(pmul(P, fn[l].den), a.den));
    }
    std::vector<std::pair<std::size_t, TPoly>> basis;  // (component, m)
    std::vector<std::vector<TExpr>> images;
    bool abandoned = false;
    // Images and basis grow in step, so coefficient u of the solution belongs to basis[u]. The
    // break leaves just the innermost loop; the flag stops the two outer ones.
    for (std::size_t i = 0; i < n && !abandoned; ++i)
      for (std::uint32_t k = 0; k <= kAnsatzThetaDegree && !abandoned; ++k)
        for (std::uint32_t j = 0; j <= bound; ++j) {
          if (!guard.step()) {
            abandoned = true;
            break;
          }
          TPoly m = monomial(k, j, Rational(1, 1)).num;
          std::vector<TPoly> num(n);
          TPoly dm = deriv_poly(d, m);
          // (m/P)' = (m'·P − m·P')/P², brought over H.
          num[i] = pmul(padd(pmul(dm, P), poly_scale(pmul(m, dP), RatFn::from_i64(-1))), over_p2);
          if (i > 0) {
            RatFn r = RatFn::make({Rational(static_cast<long>(i), static_cast<long>(n))}, {Rational(1, 1)});
            num[i] = padd(num[i], poly_scale(pmul(pmul(s.num, m), over_sp), r));
          }
          for (std::size_t l = 0; l < n; ++l) {
            if (fn[l].is_zero()) continue;
            const std::size_t at = l + i;
            // Both l and i are below n, so l + i is at most 2n − 2 and one wrap, with one factor
            // a, is enough.
            if (at < n) num[at] = padd(num[at], pmul(pmul(fn[l].num, m), over_f[l]));
            else num[at - n] = padd(num[at - n], pmul(pmul(pmul(fn[l].num, m), a.num), over_fa[l]));
          }
          std::vector<TExpr> img(n);
          // Multiplying by G's denominator here and by H in the target clears both sides, so the
          // system compares polynomials.
          for (std::size_t c = 0; c < n; ++c) img[c] = TExpr{pmul(num[c], gn[c].den), {one}};
          images.push_back(std::move(img));
          basis.emplace_back(i, std::move(m));
        }
    if (abandoned) continue;
    std::vector<TExpr> target(n);
    for (std::size_t c = 0; c < n; ++c) target[c] = TExpr{pmul(gn[c].num, h), {one}};
    auto sys = build_stacked_system(images, target, n, guard);
    if (!sys) continue;
    auto c = solve_rational_system(std::move(sys->first), std::move(sys->second), unknowns, guard);
    if (!c) continue;
    std::vector<TPoly> ynum(n);
    for (std::size_t u = 0; u < unknowns; ++u)
      if (!(*c)[u].is_zero())
        ynum[basis[u].first] = padd(ynum[basis[u].first], poly_scale(basis[u].second, RatFn::make({(*c)[u]}, {Rational(1, 1)})));
    std::vector<TExpr> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = TExpr::make(std::move(ynum[i]), P);
    auto dy = radical_derivative(d, a, n, y);
    if (!dy) continue;
    std::vector<TExpr> fy = radical_mul(a, n, fn, y);
    bool ok = true;
    // The exact substitution decides; a Y that fails it is dropped and the next candidate is
    // tried.
    for (std::size_t j = 0; j < n && ok; ++j) ok = TExpr::add((*dy)[j], fy[j]) == gn[j];
    if (ok) return y;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<std::vector<TExpr>>, budget::BudgetError> solve_radical_rde_ansatz_or_stop(
    const TowerDerivation& d, std::size_t n, const TExpr& a, std::span<const TExpr> f, std::span<const TExpr> g) {
  StepGuard guard;
  std::optional<std::vector<TExpr>> y = radical_rde_ansatz(guard, d, n, a, f, g);
  return guard.answer(std::move(y));
}

std::optional<std::vector<TExpr>> solve_radical_rde_ansatz(const TowerDerivation& d, std::size_t n, const TExpr& a,
                                                           std::span<const TExpr> f, std::span<const TExpr> g) {
  auto y = solve_radical_rde_ansatz_or_stop(d, n, a, f, g);
  if (!y) return std::nullopt;
  return std::move(*y);
}

}  // namespace tower_field
}  // namespace tessaryn
