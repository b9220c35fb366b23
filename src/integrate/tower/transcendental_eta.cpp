// The exponential case when η' = du/dx contains a tower generator: θ =
// exp(u) over a lower exponential t with t' = t.
//
// With η' = a·t (a a constant, t = exp(x + b)) and v = Σ v_n·t^n, the
// coefficient of t^n in v' + k·a·t·v = c gives v_n' + n·v_n + k·a·v_(n−1) =
// c_n, so v_(n−1) = (c_n − v_n' − n·v_n)/(k·a), forced from above the top
// degree down; the equation at the bottom must leave a zero residual.
//
// Verdicts need coefficients that really lie below t: the coefficient is
// read as a Laurent polynomial in t whose coefficients have no exp or log of
// x at all (other exponentials exp(n·x + b) are written as e^b·t^n first).
// Anything else is declined, never judged.
#include <fmt/format.h>

#include <map>

#include "diff/diff.h"
#include "integrate/risch/exp_fields.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/tower_poly.h"
#include "integrate/tower/common.h"
#include "kernel/display.h"
#include "poly/ratunipoly.h"

namespace tessaryn::exp_case {

using namespace tower_integrate::detail;

namespace {

using Laurent = std::map<std::int64_t, ExprId>;
constexpr std::int64_t kMaxSpan = 64;

struct LowerExp {
  ExprId a = 0;  // η' = a·t
  ExprId t = 0;  // exp(w), w' = 1
  ExprId w = 0;
};

// The simplifications below run through one checked simplifier of the
// whole case: after a stop they answer their inputs unchanged, and the case
// answers the stop before any verdict.
using Simp = rules::CheckedSimplifier;

// η' = a·exp(w) with a free of x and w' = 1.
std::optional<LowerExp> lower_exponential(ExprId eta_s, ExprId x, ExprPool& pool, Simp& simp) {
  auto [a, E] = poly_rde::split_constant_factor(eta_s, x, pool);
  const ExprData& d = pool.node(E);
  if (d.kind() != Kind::Func || d.name() != "exp" || d.args().size() != 1) return std::nullopt;
  auto dw = diff_impl::diff(d.args()[0], x, pool);
  if (!dw || !is_int(simp(dw->value), pool, 1)) return std::nullopt;
  if (is_int(a, pool, 0)) return std::nullopt;
  return LowerExp{a, E, d.args()[0]};
}

std::int64_t span_of(const Laurent& m) { return m.empty() ? 0 : m.rbegin()->first - m.begin()->first; }

std::optional<Laurent> laurent_mul(const Laurent& a, const Laurent& b, ExprPool& pool, Simp& simp) {
  if (a.empty() || b.empty()) return Laurent{};
  if (span_of(a) + span_of(b) > kMaxSpan) return std::nullopt;
  std::map<std::int64_t, std::vector<ExprId>> acc;
  for (const auto& [i, ci] : a)
    for (const auto& [j, cj] : b) acc[i + j].push_back(pool.mul({ci, cj}));
  Laurent out;
  for (auto& [n, v] : acc) out[n] = simp(build::sum_of(v, pool));
  return out;
}

// e as a Laurent polynomial in t whose coefficients are free of every tower
// generator of x; nothing when it is not one, the budget's stop of a
// generator walk or a derivative as the refusal.
using LaurentRead = std::expected<std::optional<Laurent>, budget::BudgetError>;
LaurentRead to_laurent(ExprId e, const LowerExp& L, ExprId x, ExprPool& pool, int depth, Simp& simp) {
  if (depth > 64) return std::nullopt;
  const ExprId one = pool.integer_i32(1);
  if (e == L.t) return Laurent{{1, one}};
  const auto has = has_generators_or_stop(e, x, pool);
  if (!has) return std::unexpected(has.error());
  if (!*has) return Laurent{{0, e}};
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Add: {
      std::map<std::int64_t, std::vector<ExprId>> acc;
      for (ExprId a : d.args()) {
        auto m = to_laurent(a, L, x, pool, depth + 1, simp);
        if (!m || !*m) return m;
        for (const auto& [n, c] : **m) acc[n].push_back(c);
      }
      Laurent out;
      for (auto& [n, v] : acc) out[n] = simp(build::sum_of(v, pool));
      if (!out.empty() && span_of(out) > kMaxSpan) return std::nullopt;
      return out;
    }
    case Kind::Mul: {
      Laurent acc{{0, one}};
      for (ExprId a : d.args()) {
        auto m = to_laurent(a, L, x, pool, depth + 1, simp);
        if (!m || !*m) return m;
        auto p = laurent_mul(acc, **m, pool, simp);
        if (!p) return std::nullopt;
        acc = std::move(*p);
      }
      return acc;
    }
    case Kind::Pow: {
      auto k = build::small_integer(d.exp(), pool);
      if (!k) return std::nullopt;
      auto read = to_laurent(d.base(), L, x, pool, depth + 1, simp);
      if (!read || !*read) return read;
      const Laurent& b = **read;
      if (*k < 0) {
        // Only a monomial c·t^n can be inverted inside the Laurent ring.
        if (b.size() != 1 || *k < -kMaxSpan) return std::nullopt;
        const auto [n, c] = *b.begin();
        return Laurent{{n * *k, simp(pool.pow(c, d.exp()))}};
      }
      if (*k > kMaxSpan) return std::nullopt;
      Laurent acc{{0, one}};
      for (std::int64_t i = 0; i < *k; ++i) {
        auto p = laurent_mul(acc, b, pool, simp);
        if (!p) return std::nullopt;
        acc = std::move(*p);
      }
      return acc;
    }
    case Kind::Func: {
      if (d.name() != "exp" || d.args().size() != 1) return std::nullopt;
      // exp(v) with v = n·w + b: e^b·t^n.
      const ExprId v = d.args()[0];
      auto dv = diff_impl::diff(v, x, pool);
      if (!dv) {
        if (const budget::BudgetError* stop = dv.error().budget_refusal()) return std::unexpected(*stop);
        return std::nullopt;
      }
      auto n = build::small_integer(simp(dv->value), pool);
      if (!n || *n > kMaxSpan || *n < -kMaxSpan) return std::nullopt;
      const ExprId b = simp(pool.add({v, pool.mul({pool.integer_i64(-*n), L.w})}));
      if (pool.contains_free(b, x)) return std::nullopt;
      return Laurent{{*n, is_int(b, pool, 0) ? one : pool.func("exp", {b})}};
    }
    default: return std::nullopt;
  }
}

// The simple-pole criterion: c₀ = N/D with N a Laurent polynomial in t over
// ℚ(x) and D a polynomial in t over ℚ. After removing the factors t and the
// common factor with N, a squarefree D of degree ≥ 1 is a simple pole of the
// coefficient at a normal point, which no solution can produce. A budget
// stop of a reading or of a charged product or quotient is the refusal.
std::expected<bool, budget::BudgetError> has_simple_normal_pole(ExprId c0, const LowerExp& L, ExprId x,
                                                                ExprPool& pool, Simp& simp) {
  std::vector<ExprId> num_factors;
  RatUniPoly den{Rational(1, 1)};
  std::vector<ExprId> factors;
  if (pool.kind(c0) == Kind::Mul) {
    for (ExprId a : pool.node(c0).args()) factors.push_back(a);
  } else {
    factors.push_back(c0);
  }
  for (ExprId f : factors) {
    const ExprData& d = pool.node(f);
    if (d.kind() == Kind::Pow) {
      auto k = build::small_integer(d.exp(), pool);
      if (k && *k < 0 && *k >= -kMaxSpan) {
        const LaurentRead read = to_laurent(d.base(), L, x, pool, 0, simp);
        if (!read) return std::unexpected(read.error());
        const std::optional<Laurent>& m = *read;
        if (m && !m->empty() && m->begin()->first >= 0) {
          RatUniPoly q;
          bool ok = true;
          for (const auto& [n, c] : *m) {
            auto r = poly_rde::rational_constant(c, pool);
            if (!r) {
              ok = false;
              break;
            }
            if (q.size() <= static_cast<std::size_t>(n)) q.resize(n + 1, Rational(0, 1));
            q[n] = *r;
          }
          if (ok && qgcd::degree(q) >= 1) {
            for (std::int64_t i = 0; i < -*k; ++i) {
              auto product = qgcd::mul_charged_or_stop(den, q);
              if (!product) return std::unexpected(product.error());
              den = std::move(*product);
            }
            continue;
          }
        }
      }
    }
    num_factors.push_back(f);
  }
  den = qgcd::trimmed(den);
  while (den.size() > 1 && den[0].is_zero()) den.erase(den.begin());
  if (qgcd::degree(den) < 1) return false;
  // Squarefree over ℚ (hence over ℚ(x)).
  auto g = qgcd::gcd(den, qgcd::derivative(den));
  if (qgcd::degree(g) != 0) return false;
  // The numerator over ℚ(x): Σ p_j(x)·t^j over a common denominator; its
  // common factor with D over ℚ(x) is the gcd of D with the polynomials in t
  // of each power of x.
  const ExprId N = build::product_of(num_factors, pool);
  const LaurentRead nread = to_laurent(N, L, x, pool, 0, simp);
  if (!nread) return std::unexpected(nread.error());
  const std::optional<Laurent>& nm = *nread;
  if (!nm || nm->empty()) return false;
  std::vector<std::pair<std::int64_t, RatFn>> coeffs;
  RatUniPoly common{Rational(1, 1)};
  for (const auto& [n, c] : *nm) {
    auto read = qx_fraction_checked(c, x, pool);
    if (!read) return std::unexpected(read.error());
    const std::optional<RatFn>& r = *read;
    if (!r) return false;
    coeffs.emplace_back(n, *r);
    auto product = qgcd::mul_charged_or_stop(common, r->den);
    if (!product) return std::unexpected(product.error());
    common = std::move(*product);
  }
  const std::int64_t lo = nm->begin()->first;
  std::vector<RatUniPoly> by_x_power;  // element i: the polynomial in t of x^i
  for (const auto& [n, r] : coeffs) {
    auto quotient = qgcd::div_rem_charged_or_stop(common, r.den);
    if (!quotient) return std::unexpected(quotient.error());
    auto product = qgcd::mul_charged_or_stop(r.num, quotient->first);
    if (!product) return std::unexpected(product.error());
    const RatUniPoly& p = *product;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (by_x_power.size() <= i) by_x_power.resize(i + 1);
      auto& q = by_x_power[i];
      const std::size_t at = static_cast<std::size_t>(n - lo);
      if (q.size() <= at) q.resize(at + 1, Rational(0, 1));
      q[at] += p[i];
    }
  }
  RatUniPoly h = den;
  for (const auto& q : by_x_power) {
    if (qgcd::is_zero(q)) continue;
    h = qgcd::gcd(h, qgcd::trimmed(q));
    if (qgcd::degree(h) == 0) break;
  }
  if (qgcd::degree(h) > 0) {
    auto quotient = qgcd::div_rem_charged_or_stop(den, h);
    if (!quotient) return std::unexpected(quotient.error());
    den = std::move(quotient->first);
  }
  return qgcd::degree(den) >= 1;
}

}  // namespace

LevelResult integrate_transcendental_eta(ExprId R, const std::vector<std::pair<ExprId, std::int64_t>>& terms,
                                         ExprId u, ExprId theta, ExprId eta, ExprId x, ExprPool& pool,
                                         std::vector<RewriteStep>& log) {
  const ExprId zero = pool.integer_i32(0);
  const ExprId m1 = pool.integer_i32(-1);
  Simp simp(pool);
  const ExprId eta_s = simp(eta);
  std::vector<ExprId> results;
  if (R != zero) results.push_back(R);
  const auto lower = lower_exponential(eta_s, x, pool, simp);
  if (auto b = stop_of(simp)) return std::unexpected(*b);
  for (const auto& [c, k] : terms) {
    if (auto b = budget_error()) return std::unexpected(*b);
    auto [kappa, c0] = poly_rde::split_constant_factor(c, x, pool);
    const ExprId r = simp(c0);
    const ExprId target = k == 1 ? eta_s : simp(pool.mul({pool.integer_i64(k), eta}));
    if (auto b = stop_of(simp)) return std::unexpected(*b);
    const ExprId e = generator_power(k, u, theta, pool);
    // 1. The nested shortcut: c₀ = k·η'.
    if (r == target) {
      const ExprId ans = mul_unless_one(kappa, e, pool);
      add_step(log, "risch_exp_nested_v1", c, ans);
      results.push_back(ans);
      continue;
    }
    if (lower && k != 0) {
      // 2. The Laurent cascade.
      LaurentRead read = to_laurent(r, *lower, x, pool, 0, simp);
      if (auto b = stop_of(simp)) return std::unexpected(*b);
      if (!read) return std::unexpected(IntegrationError::stopped(read.error()));
      std::optional<Laurent>& cm = *read;
      if (cm) std::erase_if(*cm, [&](const auto& entry) { return is_integer_zero(entry.second, pool); });
      if (cm && !cm->empty() && cm->rbegin()->first - std::min<std::int64_t>(cm->begin()->first, 0) <= kMaxSpan) {
        const std::int64_t D = cm->rbegin()->first;
        const std::int64_t m = std::min<std::int64_t>(cm->begin()->first, 0);
        const ExprId inv_ka = simp(pool.pow(pool.mul({pool.integer_i64(k), lower->a}), m1));
        std::map<std::int64_t, ExprId> sol;
        ExprId v = zero;
        ExprId rho = zero;
        bool failed = false;
        for (std::int64_t n = D; n >= m; --n) {
          if (auto b = stop_of(simp)) return std::unexpected(*b);
          if (auto b = budget_error()) return std::unexpected(*b);
          auto dv = diff_impl::diff(v, x, pool);
          if (!dv) {
            if (const budget::BudgetError* stop = dv.error().budget_refusal())
              return std::unexpected(IntegrationError::stopped(*stop));
            failed = true;
            break;
          }
          const ExprId vp = simp(dv->value);
          const ExprId nv = simp(pool.mul({pool.integer_i64(n), v}));
          auto cn = cm->find(n);
          const ExprId rhs =
              simp(pool.add({cn == cm->end() ? zero : cn->second, pool.mul({m1, vp}), pool.mul({m1, nv})}));
          const ExprId next = simp(pool.mul({rhs, inv_ka}));
          if (n > m) {
            sol[n - 1] = next;
            v = next;
          } else {
            rho = next;
          }
        }
        if (!failed) {
          rho = simp(rho);
          if (auto b = stop_of(simp)) return std::unexpected(*b);
          bool zero_res = rho == zero;
          bool nonzero = false;
          if (!zero_res) {
            auto qread = qx_fraction_checked(rho, x, pool);
            if (!qread) return std::unexpected(IntegrationError::stopped(qread.error()));
            if (const std::optional<RatFn>& q = *qread) {
              zero_res = q->is_zero();
              nonzero = !zero_res;
            } else {
              nonzero = proved_nonzero(rho, x, pool, {1.3, 2.1, 0.7, 3.7});
            }
          }
          if (nonzero)
            return std::unexpected(IntegrationError::non_elementary(fmt::format(
                "∫ {} · exp(kη) dx: the Risch DE D(v) + {}·θ·v = c over ℚ(x)(θ), θ = {}, has no Laurent solution — "
                "the forced coefficient recursion leaves the non-zero residual {} at degree {}; with k ≠ 0 no new "
                "logarithm can arise either, so the integral is not elementary",
                display::message_text(pool, c), k, display::message_text(pool, eta_s), display::message_text(pool, rho), m - 1)));
          if (zero_res) {
            std::vector<ExprId> parts;
            for (const auto& [n, vn0] : sol) {
              const ExprId vn = simp(vn0);
              if (vn == zero) continue;
              if (n == 0) {
                parts.push_back(vn);
              } else {
                const ExprId tn = n == 1 ? lower->t : pool.pow(lower->t, pool.integer_i64(n));
                parts.push_back(mul_unless_one(vn, tn, pool));
              }
            }
            if (auto b = stop_of(simp)) return std::unexpected(*b);
            const ExprId ans = mul_unless_one(kappa, mul_unless_one(build::sum_of(parts, pool), e, pool), pool);
            add_step(log, "risch_exp_lower_tower", c, ans);
            results.push_back(ans);
            continue;
          }
        }
      }
      // 3. The simple-pole criterion.
      const auto pole = has_simple_normal_pole(r, *lower, x, pool, simp);
      if (auto b = stop_of(simp)) return std::unexpected(*b);
      if (!pole) return std::unexpected(IntegrationError::stopped(pole.error()));
      if (*pole)
        return std::unexpected(IntegrationError::non_elementary(fmt::format(
            "∫ {} · exp(kη) dx: the coefficient has a simple pole in the inner exp generator {}, so the Risch DE "
            "D(v)+k·θ·v = c has no solution in ℚ(x)(θ) (a solution would have to be regular there, but then the "
            "left-hand side is regular and c is not); with k ≠ 0 no new logarithm can arise either, so the integral "
            "is not elementary",
            display::message_text(pool, c), display::message_text(pool, lower->t))));
    }
    if (!has_generators(eta, x, pool)) {
      // No exp or log of x in η': it is a rational function of x whose
      // coefficients hold parameters, outside the ℚ(x) of the routes above.
      std::vector<ExprId> params;
      integrate::append_parameters(eta, x, pool, params);
      std::string names;
      for (ExprId p : params) names += (names.empty() ? "" : ", ") + display::message_text(pool, p);
      return std::unexpected(IntegrationError::not_implemented(fmt::format(
          "exponent derivative η'(x) = {} is a rational function of x whose coefficients hold the parameter{} {}; the "
          "exponential case of the Risch routes works over ℚ(x) only, so ∫ {} · exp(kη) dx is undecided here",
          display::message_text(pool, eta), params.size() == 1 ? "" : "s", names,
          display::message_text(pool, c))));
    }
    return std::unexpected(IntegrationError::not_implemented(fmt::format(
        "exponent derivative η'(x) = {} is transcendental and neither the lower-tower Laurent cascade nor the "
        "simple-pole criterion applies to {}; the integral is undecided — Hermite reduction and Rothstein–Trager over "
        "the tower would be needed to settle it",
        display::message_text(pool, eta), display::message_text(pool, c))));
  }
  const auto S = simp_into(build::sum_of(results, pool), pool, log);
  if (!S) return S;
  add_step(log, "risch_exp_transcendental_eta", zero, *S);
  return S;
}

}  // namespace tessaryn::exp_case
