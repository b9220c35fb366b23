// The exponential case: f = rest + Σ c_k·θ^k with θ = exp(u). With η = u,
// (y·θ^k)' = (y' + k·η'·y)·θ^k, so the coefficient of θ^k in an
// antiderivative solves y' + k·η'·y = c_k; for k ≠ 0 an equation without a
// solution in the field of the coefficients proves that no elementary
// antiderivative exists.
#include <fmt/format.h>

#include <algorithm>

#include "diff/diff.h"
#include "integrate/generators.h"
#include "integrate/risch/constant_ext.h"
#include "integrate/risch/exp_fields.h"
#include "integrate/risch/exp_poly_rde.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/nf_rde.h"
#include "integrate/risch/rde.h"
#include "integrate/risch/tower_poly.h"
#include "integrate/tower/common.h"
#include "integrate/tower/exp_alg_variants.h"
#include "kernel/display.h"
#include "nfield/field.h"
#include "simplify/expanded.h"

namespace tessaryn {

using namespace tower_integrate::detail;

namespace risch {
namespace {

// For a factor that was read, k is non-zero and may be negative, and constant is free of x. With θ
// = exp(x), exp(2·x + 3) is read as k = 2 and constant exp(3).
struct ThetaPower {
  std::int64_t k = 0;
  ExprId constant = 0;  // the Integer 1 when there is none
};

// node = constant·θ^k for an exp level θ = exp(u).
std::optional<ThetaPower> theta_power(ExprId node, const TowerLevel& level, ExprId x, ExprPool& pool, int depth,
                                      rules::CheckedSimplifier& simp) {
  const ExprId one = pool.integer_i32(1);
  if (node == level.generator) return ThetaPower{1, one};
  // Only powers recurse, so depth counts powers of powers. The generator itself is accepted before
  // this test, so five nested powers of θ are still read.
  if (depth > 4) return std::nullopt;
  const ExprData& d = pool.node(node);
  if (d.kind() == Kind::Pow) {
    // A factor with a zero, fractional or symbolic exponent, or one beyond 2^20 in size, is not
    // read as a power of θ and stays in the coefficient.
    auto n = build::small_integer(d.exp(), pool);
    if (!n || *n == 0 || *n > (1 << 20) || *n < -(1 << 20)) return std::nullopt;
    auto b = theta_power(d.base(), level, x, pool, depth + 1, simp);
    if (!b) return std::nullopt;
    // The constant takes the same exponent as θ: (exp(2·x + 3))² over θ = exp(x) gives k = 4 and
    // constant exp(3)².
    const ExprId c = b->constant == one ? one : pool.pow(b->constant, d.exp());
    return ThetaPower{b->k * *n, c};
  }
  if (d.kind() != Kind::Func || d.name() != "exp" || d.args().size() != 1) return std::nullopt;
  const ExprId w = d.args()[0];
  if (!pool.contains_free(w, x)) return std::nullopt;
  const ExprId u = level.argument;
  // The quotient w/u finds exact multiples without differentiating: for u = x² and w = 3·x² it is
  // 3, and no constant is left over.
  if (auto k = build::small_integer(simp(pool.mul({w, pool.pow(u, pool.integer_i32(-1))})), pool);
      k && *k != 0)
    return ThetaPower{*k, one};
  // An argument shifted by a constant has no integer quotient w/u, but the quotient of the
  // derivatives drops the shift: w = 2·x + 3 and u = x give 2.
  auto dw = diff_impl::diff(w, x, pool);
  auto du = diff_impl::diff(u, x, pool);
  if (!dw || !du) return std::nullopt;
  auto k = build::small_integer(simp(pool.mul({dw->value, pool.pow(du->value, pool.integer_i32(-1))})), pool);
  if (!k || *k == 0) return std::nullopt;
  // The remainder w − k·u must be visibly free of x before it may leave as exp(c); if the
  // simplifier cannot show that, the factor is not read.
  const ExprId c = simp(pool.add({w, pool.mul({pool.integer_i64(-*k), u})}));
  if (pool.contains_free(c, x)) return std::nullopt;
  if (is_int(c, pool, 0)) return ThetaPower{*k, one};
  return ThetaPower{*k, pool.func("exp", {c})};
}

// The grouping, its simplifications through `simp` (after a stop they answer
// their inputs unchanged).
GeneratorPowers group_by_generator_power(ExprId f, const TowerLevel& level, ExprId x, ExprPool& pool,
                                         rules::CheckedSimplifier& simp) {
  // Splits f into summands and each summand into factors, adds up the θ exponents of the factors
  // and files the product of the other factors under that sum. Summands without a θ power go to
  // rest.
  GeneratorPowers out;
  const ExprId one = pool.integer_i32(1);
  std::vector<ExprId> rest;
  PowerGroups by_power;
  std::vector<ExprId> terms;
  if (pool.kind(f) == Kind::Add) {
    for (ExprId a : pool.node(f).args()) terms.push_back(a);
  } else {
    terms.push_back(f);
  }
  for (ExprId t : terms) {
    std::vector<ExprId> factors;
    if (pool.kind(t) == Kind::Mul) {
      for (ExprId a : pool.node(t).args()) factors.push_back(a);
    } else {
      factors.push_back(t);
    }
    std::int64_t k = 0;
    bool any = false;
    std::vector<ExprId> others;
    for (ExprId a : factors) {
      // For a logarithm no factor is read as a power, so f ends up in rest as a whole.
      if (!level.is_log) {
        if (auto p = theta_power(a, level, x, pool, 0, simp)) {
          k += p->k;
          any = true;
          if (p->constant != one) others.push_back(p->constant);
          continue;
        }
      }
      others.push_back(a);
    }
    // Exponents that cancel, as in x·θ·θ^(−1), give k = 0. The summand then goes to rest as
    // written, with its θ factors still in it, which the caller can detect.
    if (!any || k == 0) {
      rest.push_back(t);
      continue;
    }
    // A bare θ^k has no other factors and gets the coefficient 1.
    by_power[k].push_back(others.empty() ? one : others.size() == 1 ? others[0] : pool.mul(others));
  }
  out.rest = build::sum_of(rest, pool);
  // The sums of several coefficients are simplified; single ones are kept.
  std::vector<bool> several;
  // The group sizes must be read before the map is moved away. The loop below matches them to the
  // terms by position, so it relies on one term per group in the order of the map.
  for (const auto& [k, cs] : by_power) several.push_back(cs.size() > 1);
  sum_power_groups(std::move(by_power), pool, out.terms);
  for (std::size_t i = 0; i < several.size(); ++i)
    if (several[i]) out.terms[i].first = simp(out.terms[i].first);
  return out;
}

}  // namespace

// This form does not report a budget stop, so after one the coefficients may be unsimplified and
// some powers of θ unread. Callers that must tell the difference use the variant below.
GeneratorPowers collect_by_generator_power(ExprId f, const TowerLevel& level, ExprId x, ExprPool& pool) {
  rules::CheckedSimplifier simp(pool);
  return group_by_generator_power(f, level, x, pool, simp);
}

std::expected<GeneratorPowers, budget::BudgetError> collect_by_generator_power_or_stop(ExprId f,
                                                                                      const TowerLevel& level,
                                                                                      ExprId x, ExprPool& pool) {
  rules::CheckedSimplifier simp(pool);
  GeneratorPowers out = group_by_generator_power(f, level, x, pool, simp);
  // After a stop the grouping is discarded as a whole: a quotient left unsimplified would hide a
  // power of θ, and its summand would be filed in the wrong place.
  if (simp.stop()) return std::unexpected(*simp.stop());
  return out;
}

namespace {

// 1 + the greatest height among the generators inside the argument; a
// budget stop of a generator walk as the refusal.
std::expected<std::uint32_t, budget::BudgetError> tower_height(const TowerLevel& l, ExprId x, const ExprPool& pool,
                                                               int depth) {
  // Cuts off the recursion; a generator nested deeper than this counts as height 1.
  if (depth > 16) return 1;
  const auto inner = generators_or_stop(l.argument, x, pool);
  if (!inner) return std::unexpected(inner.error());
  // With no generator inside, h stays 0 and the height is 1, as for exp(x); exp(exp(x)) has height
  // 2.
  std::uint32_t h = 0;
  for (const TowerLevel& g : *inner) {
    const auto gh = tower_height(g, x, pool, depth + 1);
    if (!gh) return gh;
    h = std::max(h, *gh);
  }
  return h + 1;
}

}  // namespace

// Picks the generator to integrate over: one that occurs in no other generator's argument and,
// among those, one of greatest height. The result is empty when f has no generators.
std::expected<std::optional<TowerLevel>, budget::BudgetError> top_level(ExprId f, ExprId x, ExprPool& pool) {
  const auto read = generators_or_stop(f, x, pool);
  if (!read) return std::unexpected(read.error());
  const std::vector<TowerLevel>& levels = *read;
  std::optional<TowerLevel> best;
  for (const TowerLevel& a : levels) {
    // A generator inside another's argument belongs to the field below it. In exp(exp(x))·exp(x)
    // this rules out exp(x).
    bool inside = false;
    for (const TowerLevel& b : levels)
      if (b.generator != a.generator && pool.contains_free(b.argument, a.generator)) inside = true;
    if (inside) continue;
    if (!best) {
      best = a;
      continue;
    }
    const auto da = tower_height(a, x, pool, 0);
    if (!da) return std::unexpected(da.error());
    const auto db = tower_height(*best, x, pool, 0);
    if (!db) return std::unexpected(db.error());
    // At equal height an exponential replaces a logarithm: log(x)·exp(x) is read over θ = exp(x)
    // with log(x) in the coefficient, the shape that the polynomial-in-log variant handles. Other
    // ties keep the first one found.
    if (*da > *db || (*da == *db && best->is_log && !a.is_log)) best = a;
  }
  return best;
}

}  // namespace risch

namespace exp_case {
namespace {

using Terms = std::vector<std::pair<ExprId, std::int64_t>>;

// The error is a verdict of non-elementarity, so it may be raised only where a missing solution is
// a proof, that is, for k ≠ 0 and θ transcendental over the field of the coefficients.
IntegrationError no_rational_solution(std::int64_t k, ExprId eta, ExprId c, ExprId u, const ExprPool& pool) {
  return IntegrationError::non_elementary(fmt::format(
      "the Risch DE v'(x) + {}·({}(x))·v(x) = {}(x) has no rational solution;\nthe integrand ∫ {} · "
      "exp(η)^{} dx is not an elementary function\n(η = {})",
      k, display::message_text(pool, eta), display::message_text(pool, c), display::message_text(pool, c), k, display::message_text(pool, u)));
}

IntegrationError rde_undecided(const std::string& description, AlgRdeError refusal) {
  return IntegrationError::not_implemented(
      fmt::format("the Risch differential equation for {} could not be decided: {}", description, fmt(refusal)));
}

// A refusal of a solver: the budget error when the budget stopped it (the
// solvers over ℚ(x) and K(x) answer every stop with its refusal).
IntegrationError refused(const std::string& description, AlgRdeError e, const std::optional<budget::BudgetError>& b) {
  // The budget comes first, since a stopped solver says nothing about the equation and must not be
  // reported as an undecided one.
  if (b) return budget_error_or(b);
  return rde_undecided(description, e);
}

std::string term_text(ExprId c, std::int64_t k, const ExprPool& pool) {
  return fmt::format("∫ {} · exp(η)^{} dx", display::message_text(pool, c), k);
}

// Invariants: c = kappa·c0 with kappa free of x, and e is θ^k written as an expression.
struct Term {
  ExprId c, c0, kappa, e;
  std::int64_t k;
};

// The Risch equation is linear, so if Y solves it for c0, kappa·Y solves it for c; the constant is
// multiplied back only here.
ExprId answer(const Term& t, ExprId Y, ExprPool& pool) {
  return mul_unless_one(t.kappa, mul_unless_one(Y, t.e, pool), pool);
}

// Variant: the coefficient a polynomial in one logarithm λ = log(L) over
// ℚ(x). Nothing when it does not apply.
std::optional<LevelResult> poly_in_log(const Term& t, std::span<const Rational> P, ExprId x, ExprPool& pool,
                                       std::vector<RewriteStep>& log) {
  // Sets y = Σ v_j·λ^j. Since λ' = L'/L is rational, comparing powers of λ gives v_j' + k·η'·v_j =
  // c_j − (j+1)·(L'/L)·v_(j+1), one equation over ℚ(x) per degree, solved from the highest degree
  // down.
  const auto gens = generators_or_stop(t.c0, x, pool);
  if (!gens) return std::unexpected(IntegrationError::stopped(gens.error()));
  std::optional<TowerLevel> lam;
  for (const TowerLevel& g : *gens) {
    // An exponential in the coefficient, or a second logarithm, means that the variant does not
    // apply.
    if (!g.is_log) return std::nullopt;
    if (lam && lam->generator != g.generator) return std::nullopt;
    lam = g;
  }
  // A coefficient without any logarithm is left to the radical variants.
  if (!lam) return std::nullopt;
  auto read = theta_coefficients(t.c0, lam->generator, pool);
  if (!read) return std::unexpected(IntegrationError::stopped(read.error()));
  const std::optional<std::vector<ExprId>>& coeffs = *read;
  if (!coeffs) return std::nullopt;
  auto dL = diff_impl::diff(lam->argument, x, pool);
  if (!dL) {
    if (const budget::BudgetError* stop = dL.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
    return std::nullopt;
  }
  rules::CheckedSimplifier simp(pool);
  // w = L'/L is the derivative of λ; for L = x² + 1 it is 2·x/(x² + 1). If it is not rational, the
  // corrections would leave ℚ(x), so the variant gives up.
  const ExprId w = simp(pool.mul({simp(dL->value), pool.pow(lam->argument, pool.integer_i32(-1))}));
  if (auto stop = stop_of(simp)) return std::unexpected(*stop);
  auto wread = qx_fraction_checked(w, x, pool);
  if (!wread) return std::unexpected(IntegrationError::stopped(wread.error()));
  const std::optional<RatFn>& wf = *wread;
  if (!wf) return std::nullopt;
  std::vector<ExprId> c = *coeffs;
  // d is the degree in λ, and an empty list is treated as degree 0.
  const std::size_t d = c.empty() ? 0 : c.size() - 1;
  const RatUniPoly F = qgcd::scale(P, Rational(t.k, 1));
  std::vector<std::optional<RatFn>> slots(d + 1);
  // The descending order is required, because v_j changes the right-hand side of degree j − 1. For
  // log(x)·exp(x), c_1 = 1 gives v_1 = 1, and c_0 becomes −1/x.
  for (std::size_t jj = d + 1; jj-- > 0;) {
    if (auto b = budget_error()) return std::unexpected(*b);
    // By now the correction from the degree above has been added to this coefficient, so it is
    // simplified before it is read as a fraction.
    const auto cj = simplified_or_stopped(c[jj], pool);
    if (!cj) return std::unexpected(cj.error());
    auto gread = qx_fraction_checked(*cj, x, pool);
    if (!gread) return std::unexpected(IntegrationError::stopped(gread.error()));
    const std::optional<RatFn>& g = *gread;
    if (!g)
      return std::unexpected(IntegrationError::not_implemented(
          fmt::format("poly-in-log RDE: coefficient of θ^{} is not rational in {}", jj, display::message_text(pool, x))));
    RdeOutcome r = rational_rde::solve_polynomial_part(F, g->num, g->den);
    // In the example log(x)·exp(x) the loop ends here at degree 0: v' + v = −1/x has no rational
    // solution.
    if (r.is_no_solution())
      return std::unexpected(IntegrationError::non_elementary(
          fmt::format("poly-in-log RDE: no rational solution at degree {} for ∫ {} · exp(η)^{} dx", jj,
                      display::message_text(pool, t.c), t.k)));
    if (r.is_refused())
      return std::unexpected(
          refused(fmt::format("the θ^{} component of ∫ {} · exp(η)^{} dx", jj, display::message_text(pool, t.c), t.k),
                  r.error, r.budget));
    slots[jj] = RatFn::make(r.num, r.den);
    if (jj > 0) {
      // c_(j-1) -= j·(L'/L)·v_j
      const RatFn corr = RatFn::mul(RatFn::mul(*wf, *slots[jj]), RatFn::from_i64(static_cast<std::int64_t>(jj)));
      // For (log(x) + 1/x)·exp(x) the correction cancels c_0 = 1/x to 0, so v_0 = 0 and the answer
      // is log(x)·exp(x).
      c[jj - 1] = pool.add({c[jj - 1], pool.mul({pool.integer_i32(-1), ratfn_to_expr(corr, x, pool)})});
    }
  }
  std::vector<ExprId> parts;
  for (std::size_t j = 0; j <= d; ++j) {
    // Degrees with v_j = 0 add no summand.
    if (!slots[j] || slots[j]->is_zero()) continue;
    ExprId term = ratfn_to_expr(*slots[j], x, pool);
    if (j == 1) term = pool.mul({term, lam->generator});
    if (j >= 2) term = pool.mul({term, pool.pow(lam->generator, pool.integer_i64(static_cast<std::int64_t>(j)))});
    parts.push_back(term);
  }
  const ExprId ans = answer(t, build::sum_of(parts, pool), pool);
  add_step(log, "risch_exp_poly_in_log", t.c, ans);
  return ans;
}

// Solves y' + k·η'·y = c₀ for one term, trying the smallest coefficient field first. A route that
// can read c₀ decides the term, whether by an answer, a proof or a refusal; one that cannot read
// it passes it on to the next. P must be η' as a polynomial.
LevelResult integrate_exp_term(ExprId c, std::int64_t k, std::span<const Rational> P, ExprId eta, ExprId u,
                               ExprId theta, ExprId x, ExprPool& pool, std::vector<RewriteStep>& log) {
  // The constant factor is split off first, so that √2·x·exp(x²) is solved over ℚ with c₀ = x and
  // needs no extension field.
  auto [kappa, c0] = poly_rde::split_constant_factor(c, x, pool);
  const Term t{c, c0, kappa, generator_power(k, u, theta, pool), k};
  // 1. A polynomial coefficient.
  if (auto A = poly_rde::qpoly_from_expr(c0, x, pool)) {
    // For x·exp(x²), P = 2·x and A = x give y = 1/2, hence exp(x²)/2.
    auto y = poly_rde::solve_poly_rde(k, P, *A);
    if (!y) return std::unexpected(no_rational_solution(k, eta, c, u, pool));
    const ExprId ans = answer(t, qgcd::to_expr(*y, x, pool), pool);
    add_step(log, "risch_exp_rde", c, ans);
    return ans;
  }
  // 2. A rational coefficient.
  auto gread = qx_fraction_checked(c0, x, pool);
  if (!gread) return std::unexpected(IntegrationError::stopped(gread.error()));
  if (const std::optional<RatFn>& g = *gread) {
    const RatUniPoly F = qgcd::scale(P, Rational(k, 1));
    // For exp(x)/x the equation y' + y = 1/x has no rational solution, so this route proves the
    // integral non-elementary.
    RdeOutcome r = rational_rde::solve_polynomial_part(F, g->num, g->den);
    if (r.is_no_solution()) return std::unexpected(no_rational_solution(k, eta, c, u, pool));
    if (r.is_refused()) return std::unexpected(refused(term_text(c, k, pool), r.error, r.budget));
    const ExprId ans = answer(t, ratfn_to_expr(RatFn::make(r.num, r.den), x, pool), pool);
    add_step(log, "risch_exp_rde_rational", c, ans);
    return ans;
  }
  // 3 and 4. Radical constants: one square root, or the field they generate.
  auto extread = exp_case::find_constant_extension_or_stop(c0, pool);
  if (!extread) return std::unexpected(IntegrationError::stopped(extread.error()));
  // Reached by coefficients such as x + √2, whose radical constant cannot be split off as a
  // factor.
  if (const std::optional<ConstantExtension>& ext = *extread) {
    auto nf = ext->number_field();
    if (!nf && nf.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*nf.error().budget_refusal()));
    // If the number field cannot be built for a reason other than the budget, the term falls
    // through to the logarithm and radical variants.
    if (nf) {
      const numfield::NumberField& K = nf->first;
      const auto& images = nf->second;
      const NfPoly PK = NfPolyOps::from_rational_coeffs(K, P);
      // A lone square root without aliases has its own conversions through the node s; other
      // extensions go through the images of their generators. The same flag must choose the
      // reading and the writing back, since the two represent the elements of K differently as
      // expressions.
      const bool one_sqrt = ext->kind == ConstantExtension::Kind::OneSqrt && ext->aliases.empty();
      const ExprId s = ext->node_a;
      auto Aread = one_sqrt ? exp_case::expr_to_sqrt_poly_or_stop(c0, x, s, K, pool)
                            : exp_case::expr_to_ext_poly_or_stop(c0, x, images, K, pool);
      if (!Aread) return std::unexpected(IntegrationError::stopped(Aread.error()));
      const std::optional<NfPoly>& A = *Aread;
      // The polynomial reading is tried before the fraction, as in the rational case above; a
      // coefficient that fits neither falls through.
      if (A) {
        auto y = poly_rde::solve_poly_rde_k(K, k, PK, *A);
        if (!y) return std::unexpected(refused(term_text(c, k, pool), y.error().kind, y.error().budget));
        if (!*y) return std::unexpected(no_rational_solution(k, eta, c, u, pool));
        const ExprId Y = one_sqrt ? exp_case::sqrt_poly_to_expr(**y, x, s, pool)
                                  : exp_case::ext_poly_to_expr(**y, x, *ext, pool);
        const ExprId ans = answer(t, Y, pool);
        add_step(log, one_sqrt ? "risch_exp_rde_algebraic" : "risch_exp_rde_algebraic_ext", c, ans);
        return ans;
      }
      auto fread = one_sqrt ? exp_case::expr_to_sqrt_fraction_or_stop(c0, x, s, K, pool)
                            : exp_case::expr_to_ext_fraction_or_stop(c0, x, images, K, pool);
      if (!fread) return std::unexpected(IntegrationError::stopped(fread.error()));
      const std::optional<std::pair<NfPoly, NfPoly>>& frac = *fread;
      if (frac) {
        // The polynomial solver takes k and η' separately, while this one expects the product k·η'
        // as a single coefficient.
        const NfPoly F = NfPolyOps::scale(K, PK, K.from_i64(k));
        NfRdeOutcome r = rational_rde::solve_rde_over_nf(K, F, frac->first, frac->second);
        if (r.is_no_solution()) return std::unexpected(no_rational_solution(k, eta, c, u, pool));
        if (r.is_refused()) return std::unexpected(refused(term_text(c, k, pool), r.error, r.budget));
        const ExprId Y = one_sqrt ? exp_case::sqrt_fraction_to_expr(r.num, r.den, x, s, pool)
                                  : exp_case::ext_fraction_to_expr(r.num, r.den, x, *ext, pool);
        const ExprId ans = answer(t, Y, pool);
        add_step(log, one_sqrt ? "risch_exp_rde_algebraic_rational" : "risch_exp_rde_algebraic_rational_ext", c,
                 ans);
        return ans;
      }
    }
  }
  // 5. A polynomial in one logarithm.
  if (auto r = poly_in_log(t, P, x, pool, log)) return *r;
  // 6. Square roots and radicals of polynomials in the coefficient.
  if (auto r = integrate_exp_radical_variants(RadicalTerm{c, c0, kappa, t.e, k, P}, x, pool, log)) return *r;
  // Reached when no route could read the coefficient, so nothing has been shown about the integral
  // and the error is a decline.
  return std::unexpected(IntegrationError::not_implemented(
      fmt::format("coefficient {} of exp(η)^{} is not a polynomial or rational function over a supported algebraic "
                  "extension; mixed/nested generators are not yet supported",
                  display::message_text(pool, c), k)));
}

// η' a rational function of x that is not a polynomial: one Risch equation
// y' + k·η'·y = c₀ over ℚ(x) per term.
LevelResult rational_eta_route(ExprId R, const Terms& terms, ExprId u, ExprId theta, const RatFn& eta,
                               ExprId eta_expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& log,
                               ExprId f) {
  // An error in one term is returned for the whole integrand, so the sum is built after the last
  // term has been solved.
  std::vector<ExprId> results;
  if (!is_int(R, pool, 0)) results.push_back(R);
  for (const auto& [c, k] : terms) {
    if (auto b = budget_error()) return std::unexpected(*b);
    auto [kappa, c0] = poly_rde::split_constant_factor(c, x, pool);
    auto gread = qx_fraction_checked(c0, x, pool);
    if (!gread) return std::unexpected(IntegrationError::stopped(gread.error()));
    const std::optional<RatFn>& g = *gread;
    if (!g)
      return std::unexpected(IntegrationError::not_implemented(fmt::format(
          "coefficient {} of exp(η)^{} is not a rational function of {}; with a rational exponent derivative only "
          "rational coefficients are handled",
          display::message_text(pool, c), k, display::message_text(pool, x))));
    // k·η' is passed as a numerator over the denominator of η'. For exp(1/x)/x², η' = −1/x² and c₀
    // = 1/x², and y' − y/x² = 1/x² has the solution y = −1.
    const RatUniPoly fn = qgcd::scale(eta.num, Rational(k, 1));
    RdeOutcome r = rational_rde::solve_rde(fn, eta.den, g->num, g->den);
    if (r.is_no_solution()) {
      // A proof only when θ is transcendental: exp(atanh(x)) = √((1+x)/(1−x)).
      const auto kind = exp_algebraicity_or_stop(eta.num, eta.den);
      if (!kind) return std::unexpected(IntegrationError::stopped(kind.error()));
      if (*kind != ExpAlgebraicity::Transcendental) {
        return std::unexpected(IntegrationError::not_implemented(
            fmt::format("exp({}) is not proved transcendental over the rational functions of {}, so a missing rational "
                        "solution of the Risch equation proves nothing; declining",
                        display::message_text(pool, u), display::message_text(pool, x))));
      }
      return std::unexpected(no_rational_solution(k, eta_expr, c, u, pool));
    }
    if (r.is_refused()) return std::unexpected(refused(term_text(c, k, pool), r.error, r.budget));
    const Term t{c, c0, kappa, generator_power(k, u, theta, pool), k};
    const ExprId ans = answer(t, ratfn_to_expr(RatFn::make(r.num, r.den), x, pool), pool);
    add_step(log, "risch_exp_rde_rational", c, ans);
    results.push_back(ans);
  }
  const auto S = simp_into(build::sum_of(results, pool), pool, log);
  if (!S) return S;
  add_step(log, "risch_exp", f, *S);
  return S;
}

}  // namespace

// Writes θ^k as one exponential exp(k·u), not as a power of θ; negative k gives exp(−|k|·u).
ExprId generator_power(std::int64_t k, ExprId u, ExprId theta, ExprPool& pool) {
  if (k == 0) return pool.integer_i32(1);
  if (k == 1) return theta;
  return pool.func("exp", {pool.mul({pool.integer_i64(k), u})});
}

// Only a is tested, so the factor that may be 1 must be passed first.
ExprId mul_unless_one(ExprId a, ExprId b, ExprPool& pool) {
  if (is_int(a, pool, 1)) return b;
  return pool.mul({a, b});
}

}  // namespace exp_case

// Groups f by powers of θ, integrates the part free of θ, then chooses the route for the other
// terms by the form of η': polynomial, rational, or with generators of its own. Different powers
// of θ are independent, so each term is solved alone and a non-elementary one decides the whole
// integral.
LevelResult integrate_exp_tower(ExprId f, const TowerLevel& level, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& log) {
  if (level.is_log) return std::unexpected(IntegrationError::not_implemented("integrate_exp_tower called with non-Exp level"));
  if (auto b = budget_error()) return std::unexpected(*b);
  const ExprId theta = level.generator, u = level.argument;
  auto first_split = risch::collect_by_generator_power_or_stop(f, level, x, pool);
  if (!first_split) return std::unexpected(IntegrationError::stopped(first_split.error()));
  risch::GeneratorPowers split = std::move(*first_split);
  // A grouping is usable only if θ is gone from rest and from the coefficients; what remains there
  // was not recognised as a power.
  auto holds_theta = [&](const risch::GeneratorPowers& g) {
    if (pool.contains_free(g.rest, theta)) return true;
    for (const auto& [c, k] : g.terms)
      if (pool.contains_free(c, theta)) return true;
    return false;
  };
  // With f = x·(θ + 1) the first grouping puts everything into rest; expanded to x·θ + x it splits
  // into the term x·θ and the rest x.
  if (holds_theta(split)) {
    // θ inside a sum of a product: read the expanded integrand instead.
    const std::expected<Derived, budget::BudgetError> ex = simplify::simplify_expanded_or_stop(f, pool);
    if (!ex) return std::unexpected(IntegrationError::stopped(ex.error()));
    auto again = risch::collect_by_generator_power_or_stop(ex->value, level, x, pool);
    if (!again) return std::unexpected(IntegrationError::stopped(again.error()));
    // The new grouping replaces the first only when it removes θ completely; otherwise the first
    // one is kept, and the test on the coefficients further down still applies.
    if (!holds_theta(*again)) split = std::move(*again);
  }
  ExprId R = pool.integer_i32(0);
  if (!is_int(split.rest, pool, 0)) {
    // The rules write to a local log, so a failed attempt leaves no steps in the caller's log.
    std::vector<RewriteStep> local;
    auto r = integrate::integrate_by_rules(split.rest, x, pool, local);
    if (!r) {
      // Only NotImplemented opens the way to the whole engine; other errors of the rules are
      // returned as they are.
      if (r.error().kind() != IntegrationError::Kind::NotImplemented)
        return std::unexpected(r.error());
      // The part free of θ through the whole engine; its failure is a decline
      // here, never a verdict on f.
      auto whole = integrate::integrate_nested(split.rest, x, pool);
      if (!whole) {
        // A budget stop must surface as such, so both the error and the state of the budget are
        // tested before the rules' own error is returned.
        if (whole.error().budget_refusal()) return std::unexpected(whole.error());
        if (auto b = budget_error()) return std::unexpected(*b);
        return std::unexpected(r.error());
      }
      for (auto& s : whole->log.steps) log.push_back(std::move(s));
      R = whole->value;
    } else {
      for (auto& s : local) log.push_back(std::move(s));
      R = *r;
    }
  }
  // A term whose constant factor is zero as written (0·x·exp(1/x)) is no
  // term: every route below splits that factor off and would decide the
  // integral of x·exp(1/x) in its place.
  rules::CheckedSimplifier simp(pool);
  // The number of dropped terms is kept because an empty list has two meanings below: f had no θ
  // term at all, or its terms vanished.
  const std::size_t dropped = std::erase_if(split.terms, [&](const auto& term) {
    return is_int(simp(poly_rde::split_constant_factor(term.first, x, pool).first), pool, 0);
  });
  if (auto stop = stop_of(simp)) return std::unexpected(*stop);
  if (split.terms.empty()) {
    // Without dropped terms R is already the full answer and goes back as it is; otherwise it is
    // simplified and logged as the result for f.
    if (dropped == 0) return R;
    const auto S = simp_into(R, pool, log);
    if (!S) return S;
    add_step(log, "risch_exp", f, *S);
    return S;
  }
  for (const auto& [c, k] : split.terms) {
    // θ·(1 + θ)^(−1) is such a case: the factor θ gives k = 1, but the coefficient (1 + θ)^(−1)
    // still holds θ.
    if (pool.contains_free(c, theta))
      return std::unexpected(IntegrationError::not_implemented(fmt::format(
          "∫ {} dx is a rational function of the generator {} (not a Laurent polynomial in it); Hermite reduction + "
          "Rothstein–Trager residue reduction over K[t] is not implemented, so this integral is undecided — not "
          "certified non-elementary",
          display::message_text(pool, f), display::message_text(pool, theta))));
  }
  auto de = diff_impl::diff(u, x, pool);
  if (!de && de.error().budget_refusal()) return std::unexpected(IntegrationError::stopped(*de.error().budget_refusal()));
  if (!de)
    return std::unexpected(
        IntegrationError::not_implemented(fmt::format("could not differentiate exponent: {}", de.error().message())));
  const ExprId eta = de->value;
  // True when the exponent has no exponential or logarithm of x. Without that a missing solution
  // would be no proof, since θ could be algebraic.
  const bool u_in_base = !has_generators(u, x, pool);
  // A polynomial η' alone is not enough to enter this branch; the exponent must also be free of
  // generators.
  if (auto P = poly_rde::qpoly_from_expr(eta, x, pool); P && u_in_base) {
    std::vector<ExprId> results;
    // A zero rest is left out of the sum.
    if (!is_int(R, pool, 0)) results.push_back(R);
    for (const auto& [c, k] : split.terms) {
      if (auto b = budget_error()) return std::unexpected(*b);
      auto r = exp_case::integrate_exp_term(c, k, *P, eta, u, theta, x, pool, log);
      if (!r) return r;
      results.push_back(*r);
    }
    const auto S = simp_into(build::sum_of(results, pool), pool, log);
    if (!S) return S;
    add_step(log, "risch_exp", f, *S);
    return S;
  }
  // Covers exponents such as 1/x, whose derivative −1/x² is rational but not a polynomial.
  auto qread = qx_fraction_checked(eta, x, pool);
  if (!qread) return std::unexpected(IntegrationError::stopped(qread.error()));
  if (const std::optional<RatFn>& q = *qread) {
    // exp(u) is transcendental over ℚ(x) only when u itself lies in it (up to
    // a constant); exp(2·log(x)) = x² is not.
    if (!u_in_base)
      return std::unexpected(IntegrationError::not_implemented(fmt::format(
          "the exponent {} has a rational derivative but contains a logarithm, so exp of it may be algebraic; "
          "declining",
          display::message_text(pool, u))));
    return exp_case::rational_eta_route(R, split.terms, u, theta, *q, eta, x, pool, log, f);
  }
  // What is left has an η' outside ℚ(x), for example exp(exp(x)) with η' = exp(x).
  return exp_case::integrate_transcendental_eta(R, split.terms, u, theta, eta, x, pool, log);
}

}  // namespace tessaryn
