/*
 * Integrates by replacing a tan, cot, tanh or exp of a linear argument, or a root of one, with a
 * new variable u. rationalizing_substitution() and transcendental_substitution() pick the radicand
 * and index, and rationalize_through() does the work: it rewrites the integrand in u, gathers
 * candidates from a nested integration and a numeric fit, takes them back to x and returns the
 * first one the gate passes. An empty optional means the route gave no answer, and an error inside
 * it is either an ordinary failure or a budget stop. Callers may go on to another route after the
 * former but must return the latter at once.
 */
#include "integrate/algebraic/subst/subst.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

#include "budget/budget.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "integrate/algebraic/subst/generator_subst.h"
#include "integrate/algebraic/subst/radical_tools.h"
#include "integrate/algebraic/subst/route_support.h"
#include "integrate/gate.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/rational/rational.h"
#include "integrate/rational/recognize.h"
#include "integrate/rational/rootsum_expand.h"
#include "integrate/risch/expr_poly.h"
#include "kernel/display.h"
#include "kernel/id_hash.h"
#include "simplify/engine.h"

namespace tessaryn::subst {

using integrate::IntegralResult;
namespace gate = integrate::gate;
using integrate::IntegrationError;

namespace {

// Keeps the order of the coefficients, constant term first, which horner() and top_index() rely
// on.
std::vector<double> to_doubles(const RatUniPoly& p) {
  std::vector<double> out;
  for (const Rational& c : p) out.push_back(mpq_get_d(c.get()));
  return out;
}

// Runs from the leading coefficient down, hence the reverse iteration: {1, 2, 3} at x = 2 goes 3,
// 8, 17. An empty list gives 0.
double horner(const std::vector<double>& c, double x) {
  double v = 0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) v = v * x + *it;
  return v;
}

// The numerical degree: trailing coefficients of size 1e-14 or less count as zero, so {1, 0, 2,
// 1e-15} gives 2. Nothing for an empty list or one with no larger entry.
std::optional<std::size_t> top_index(const std::vector<double>& c) {
  for (std::size_t i = c.size(); i-- > 0;)
    if (std::fabs(c[i]) > 1e-14) return i;
  return std::nullopt;
}

// The roots of the polynomial c (constant term first, leading coefficient
// non-zero) by the simultaneous Weierstrass iteration; nothing when it does
// not settle.
std::optional<std::vector<std::complex<double>>> polynomial_roots(const std::vector<double>& c) {
  const std::size_t n = c.size() - 1;
  std::vector<std::complex<double>> z(n), next(n);
  const std::complex<double> seed(0.4, 0.9);
  // The starting points are powers of one complex number, so they are distinct, as the divisions
  // below need, and not all real. From real starts alone a real polynomial would keep every
  // iterate real and never reach a conjugate pair.
  for (std::size_t i = 0; i < n; ++i) z[i] = std::pow(seed, static_cast<double>(i));
  auto value = [&](std::complex<double> w) {
    std::complex<double> v = 0;
    for (std::size_t i = c.size(); i-- > 0;) v = v * w + c[i];
    return v / c[n];
  };
  for (int sweep = 0; sweep < 500; ++sweep) {
    double moved = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::complex<double> den = 1;
      for (std::size_t j = 0; j < n; ++j)
        if (j != i) den *= z[i] - z[j];
      if (std::abs(den) == 0) return std::nullopt;
      // Every correction in a sweep uses the roots of the sweep before; next is swapped in only
      // once all are computed.
      next[i] = z[i] - value(z[i]) / den;
      moved = std::max(moved, std::abs(next[i] - z[i]) / (1 + std::abs(z[i])));
    }
    z.swap(next);
    if (moved < 1e-15) break;
  }
  // Acceptance rests on the residual of the monic polynomial, not on how the loop ended, so a run
  // that uses all 500 sweeps can still succeed.
  for (const auto& w : z)
    if (!std::isfinite(w.real()) || !std::isfinite(w.imag()) || std::abs(value(w)) > 1e-8 * (1 + std::abs(w)))
      return std::nullopt;
  return z;
}

struct Roots {
  std::vector<double> reals;
  std::vector<std::pair<double, double>> pairs;  // (re, |im|) per conjugate pair
};

// Assumes real coefficients, where complex roots come in conjugate pairs. The root in the lower
// half plane is dropped because its partner stands for both: the roots i and -i of u^2 + 1 give
// the single pair (0, 1).
Roots split_roots(const std::vector<std::complex<double>>& roots) {
  Roots out;
  for (const auto& r : roots) {
    if (std::fabs(r.imag()) < 1e-7) out.reals.push_back(r.real());
    else if (r.imag() > 0) out.pairs.emplace_back(r.real(), r.imag());
  }
  return out;
}

}  // namespace

// Folds a budget stop into "nothing"; a caller that has to pass stops on needs
// partial_fraction_fit_or_stop().
std::optional<ExprId> partial_fraction_fit(const std::vector<double>& num, const std::vector<double>& den, ExprId u,
                                           ExprPool& pool) {
  auto r = partial_fraction_fit_or_stop(num, den, u, pool);
  return r ? *r : std::nullopt;
}

std::expected<std::optional<ExprId>, budget::BudgetError> partial_fraction_fit_or_stop(const std::vector<double>& num,
                                                                                       const std::vector<double>& den,
                                                                                       ExprId u, ExprPool& pool) {
  const auto dd = top_index(den);
  if (!dd || *dd < 1 || *dd > 8) return std::nullopt;
  const std::size_t dn = top_index(num).value_or(0);
  // Cuts off the negligible top coefficients, since polynomial_roots() divides by the last one.
  const std::vector<double> head(den.begin(), den.begin() + static_cast<std::ptrdiff_t>(*dd + 1));
  auto roots = polynomial_roots(head);
  if (!roots) return std::nullopt;
  const Roots split = split_roots(*roots);
  auto constant = [&](double v) { return elliptic_output::recognize_constant(pool, v); };
  std::vector<ExprId> basis;
  // The polynomial part of the quotient has degree dn - dd, so its integral reaches one power
  // more. For u^3/(u^2 + 1) that is 3 - 2 + 1 = 2, giving u and u^2.
  if (dn >= *dd)
    for (std::size_t k = 1; k <= dn - *dd + 1; ++k) basis.push_back(pool.pow(u, pool.integer_i64(static_cast<int64_t>(k))));
  std::vector<double> seen_reals;
  for (double r : split.reals) {
    // m counts the equal roots already seen, so each repeat adds the next negative power: a triple
    // root at 1 yields log(u - 1), (u - 1)^-1 and (u - 1)^-2.
    int64_t m = 0;
    for (double q : seen_reals) m += std::fabs(r - q) < 1e-6 ? 1 : 0;
    seen_reals.push_back(r);
    auto c = constant(-r);
    if (!c) return std::nullopt;
    const ExprId lin = pool.add({u, *c});
    basis.push_back(m == 0 ? pool.func("log", {lin}) : pool.pow(lin, pool.integer_i64(-m)));
  }
  std::vector<std::pair<double, double>> seen_pairs;
  for (const auto& [p, q] : split.pairs) {
    if (std::fabs(q) < 1e-9) return std::nullopt;
    int64_t m = 0;
    for (const auto& [p2, q2] : seen_pairs) m += (std::fabs(p - p2) < 1e-6 && std::fabs(q - q2) < 1e-6) ? 1 : 0;
    seen_pairs.emplace_back(p, q);
    // For the pair p ± qi these are the exact coefficients of Q = u^2 - 2pu + p^2 + q^2 and of
    // atan((u - p)/q). The pair 1 ± 2i gives Q = u^2 - 2u + 5 and atan((u - 1)/2). If one of them
    // has no exact form the whole fit is given up, since the result must be symbolic.
    auto c1 = constant(-2 * p), c2 = constant(p * p + q * q), c3 = constant(-p), c4 = constant(1 / q);
    if (!c1 || !c2 || !c3 || !c4) return std::nullopt;
    const ExprId Q = pool.add({pool.pow(u, pool.integer_i32(2)), pool.mul({*c1, u}), *c2});
    if (m == 0) {
      basis.push_back(pool.func("log", {Q}));
      basis.push_back(pool.func("atan", {pool.mul({pool.add({u, *c3}), *c4})}));
    } else {
      basis.push_back(pool.pow(Q, pool.integer_i64(-m)));
      basis.push_back(pool.mul({u, pool.pow(Q, pool.integer_i64(-m))}));
    }
  }
  if (basis.empty() || basis.size() > 12) return std::nullopt;
  // Sampling starts at least 0.4 to the right of the largest real root, where the argument of
  // every log(u - r) is positive. Real roots 1 and 2 give a start of 2.4; without real roots it is
  // -3.
  double s0 = -3;
  for (double r : split.reals) s0 = std::max(s0, r + 0.4);
  std::vector<double> points;
  for (double p = s0; p < s0 + 7; p += 0.0913)
    if (std::fabs(horner(den, p)) > 0.001) points.push_back(p);
  const gate::FitSettings settings{1e-7, 1e-10, 1e-12, 60};
  // The target is the integrand num/den itself, not its antiderivative; points near a pole or with
  // a non-finite value give nothing.
  const gate::Evaluator target = [&](double p) -> std::optional<double> {
    const double d = horner(den, p);
    if (std::fabs(d) < 1e-6) return std::nullopt;
    const double v = horner(num, p) / d;
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  };
  auto coeffs = gate::fit_coefficients_or_stop(basis, points, target, u, settings, pool);
  if (!coeffs) return std::unexpected(coeffs.error());
  if (!*coeffs) return std::nullopt;
  // Must run before the candidate is built: the lambda below dereferences the recognised constant
  // without testing it. Coefficients under the drop threshold are exempt here, and the same
  // settings go to the builder.
  for (double c : **coeffs)
    if (std::fabs(c) >= settings.drop_threshold && !constant(c)) return std::nullopt;
  return gate::build_candidate_or_stop(
      basis, **coeffs, settings, [&](double v, ExprPool& p) { return *elliptic_output::recognize_constant(p, v); },
      pool);
}

void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalOccurrence>& out) {
  std::vector<std::pair<uint64_t, ExprId>> roots;
  subst::detail::collect_roots(e, x, pool, true, roots);
  for (const auto& [index, base] : roots) out.push_back({index, base});
}

std::optional<IntegralResult> rationalizing_substitution(ExprId f, ExprId x, ExprPool& pool) {
  if (subst::detail::too_deep_or_nested(f, pool)) return std::nullopt;
  if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
  std::vector<RadicalOccurrence> rad;
  collect_radicals(f, x, pool, rad);
  if (rad.empty()) return std::nullopt;
  const ExprId R = rad[0].base;
  // One u can replace the radicals only if they share a radicand, so a second, different base ends
  // the route.
  for (const auto& r : rad)
    if (r.base != R) return std::nullopt;
  if (poly_rde::qpoly_from_expr(R, x, pool)) return std::nullopt;
  uint64_t N = 1;
  // N becomes the least common multiple of the indices, so that each radical is an integer power
  // of u: indices 4 and 6 give 12, while 12 and 5 give 60, over the limit. Dividing by the gcd
  // first keeps the product small, and the overflow test covers huge indices.
  for (const auto& r : rad) {
    const uint64_t g = std::gcd(N, r.index);
    uint64_t l = 0;
    if (__builtin_mul_overflow(N / g, r.index, &l) || l > kMaxSubstitutionIndex) return std::nullopt;
    N = l;
  }
  if (N < 2) return std::nullopt;
  return rationalize_through(f, x, R, N, pool);
}

std::optional<IntegralResult> rationalize_through(ExprId f, ExprId x, ExprId R, uint64_t N, ExprPool& pool) {
  if (N < 1 || N > kMaxSubstitutionIndex) return std::nullopt;
  const ExprData& rd = pool.node(R);
  if (rd.kind() != Kind::Func || rd.args().size() != 1) return std::nullopt;
  RadicandKind kind;
  if (rd.name() == "tan") kind = RadicandKind::Tan;
  else if (rd.name() == "cot") kind = RadicandKind::Cot;
  else if (rd.name() == "tanh") kind = RadicandKind::Tanh;
  else if (rd.name() == "exp") kind = RadicandKind::Exp;
  else return std::nullopt;
  auto A = poly_rde::qpoly_from_expr(rd.args()[0], x, pool);
  if (!A) return std::nullopt;
  const RatUniPoly Ap = qgcd::trimmed(*A);
  // Two coefficients with a non-zero top one means a truly linear argument. Only the slope is
  // needed from here on, as the offset vanishes in the derivative.
  if (Ap.size() != 2 || Ap[1].is_zero()) return std::nullopt;
  const ExprId a = pool.rational_from_mpq(Ap[1].get());
  const ExprId u = subst::detail::real_symbol(pool, "$subst_u$");
  auto g = log_case::rewrite_through_radicand(f, x, R, static_cast<int64_t>(N), u, pool);
  if (!g) return std::nullopt;
  const int32_t n32 = static_cast<int32_t>(N);
  const ExprId one = pool.integer_i32(1), mone = pool.integer_i32(-1);
  const ExprId u2N = pool.pow(u, pool.integer_i32(2 * n32));
  ExprId D = 0;
  // D is dR/dx written in u, using R = u^N. For tan this is a(1 + R^2) = a(1 + u^(2N)), and for
  // exp it is aR = a u^N.
  switch (kind) {
    case RadicandKind::Tan: D = pool.mul({a, pool.add({one, u2N})}); break;
    case RadicandKind::Cot: D = pool.mul({mone, a, pool.add({one, u2N})}); break;
    case RadicandKind::Tanh: D = pool.mul({a, pool.add({one, pool.mul({mone, u2N})})}); break;
    case RadicandKind::Exp: D = pool.mul({a, pool.pow(u, pool.integer_i32(n32))}); break;
  }
  // From R = u^N follows dx = N u^(N-1)/D du. For sqrt(tan(x)), N = 2 and a = 1, so the factor is
  // 2u/(1 + u^4) and h simplifies to 2u^2/(1 + u^4).
  const ExprId J = pool.mul({pool.integer_i32(n32), pool.pow(u, pool.integer_i32(n32 - 1)), pool.pow(D, mone)});
  const auto hs = subst::detail::simplified_or_stop(pool.mul({*g, J}), pool);
  if (!hs) return std::unexpected(hs.error());
  const ExprId h = *hs;
  // A rational function of u over Q also gets a partial-fraction fit; one
  // whose coefficients hold constants such as e (exp(3x + 1) over exp(x + 1)
  // is e^-2 u^3) goes to the nested integrator alone.
  auto read = ratfn::expr_to_qx_fraction_or_refusal(h, u, pool, rational_integrate::kQxFractionRules);
  if (!read) {
    if (const budget::BudgetError* stop = read.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
  }
  const std::optional<RatFn> fr = read ? std::optional<RatFn>(std::move(*read)) : std::nullopt;
  // Without a rational reading h may still hold constants, but an x left in it means the change of
  // variable was incomplete.
  if (!fr && pool.contains_free(h, x)) return std::nullopt;
  std::vector<double> num, den;
  if (fr) {
    num = to_doubles(fr->num);
    den = to_doubles(fr->den);
    bool den_zero = true;
    for (double c : den) den_zero = den_zero && c == 0.0;
    if (den_zero) return std::nullopt;
  }

  std::vector<ExprId> candidates;
  auto nested = subst::detail::integrate_under(h, u, RootSumPolicy::Refuse, pool);
  if (nested.budget) return std::unexpected(*nested.budget);
  // An ordinary error of the nested integration is not returned, because the fit below may still
  // find a candidate. A result that contains a root sum is left out of the candidates.
  if (nested.value) {
    const auto has_root_sum = rootsum_expand::contains_root_sum_or_stop(nested.value->value, pool);
    if (!has_root_sum) return std::unexpected(IntegrationError::stopped(has_root_sum.error()));
    if (!*has_root_sum) candidates.push_back(nested.value->value);
  }
  if (fr) {
    const auto fit = partial_fraction_fit_or_stop(num, den, u, pool);
    if (!fit) return std::unexpected(IntegrationError::stopped(fit.error()));
    if (*fit) candidates.push_back(**fit);
  }
  // An error rather than an empty optional: the substitution did apply, but neither source could
  // integrate the result. Callers still try their other routes after it.
  if (candidates.empty()) {
    const std::string r = display::message_text(pool, R);
    return std::unexpected(IntegrationError::not_implemented("rationalizing substitution u^" + std::to_string(N) +
                                                             " = " + r +
                                                             " produced a rational integrand this engine cannot "
                                                             "integrate"));
  }
  // The value of u in terms of x, written as cbrt or sqrt where such a function exists; N = 1
  // gives R to the power 1.
  const ExprId B = N == 3 ? pool.func("cbrt", {R})
                   : N == 2 ? pool.func("sqrt", {R})
                            : pool.pow(R, pool.rational_i32(1, n32));
  for (ExprId& c : candidates) {
    const auto cs = subst::detail::simplified_or_stop(pool.substitute(c, SubstMap{{u, B}}), pool);
    if (!cs) return std::unexpected(cs.error());
    c = *cs;
  }
  const bool odd = N % 2 == 1;
  // The domain test of the plan (the gate calls it too): a stop of its
  // evaluation is kept, the point read as outside the domain, and answered.
  std::optional<budget::BudgetError> domain_stop;
  // Even roots need a radicand clear of zero on the positive side, while odd N, including 1, also
  // admits negative values. After a stop every further point is rejected without evaluating R
  // again.
  auto predicate = [&, odd](double p) {
    if (domain_stop) return false;
    const auto v = jit::eval_univariate_or_stop(R, x, pool, p);
    if (!v) {
      domain_stop = v.error();
      return false;
    }
    return *v && std::isfinite(**v) && (odd || **v > 1e-4);
  };
  const gate::SamplePlan plan = subst::detail::interval_plan(generator_subst::sample_grid(), predicate);
  // Building the plan already ran the predicate. After a stop the plan lacks points that were
  // never evaluated, so it must not reach the gate.
  if (domain_stop) return std::unexpected(IntegrationError::stopped(*domain_stop));
  // The first candidate the gate passes; the gate's stop (its own, or one
  // left pending before it) is the answer.
  for (const ExprId F : candidates) {
    const gate::GateVerdict v =
        gate::verify_antiderivative(F, gate::GateTarget{f, {}}, x, plan, gate::rationalizing_config(), pool);
    // Looked at before the verdict, which would rest on points rejected because of the stop and
    // not because of the domain.
    if (domain_stop) return std::unexpected(IntegrationError::stopped(*domain_stop));
    if (const auto* stopped = std::get_if<gate::Stopped>(&v))
      return std::unexpected(IntegrationError::stopped(stopped->refusal));
    if (!gate::passed(v)) continue;
    Derived d;
    // The log holds at least this step on success; transcendental_substitution() relies on that
    // when it edits the last one.
    d.log.steps.push_back(RewriteStep{"rationalizing_substitution", f, F, {}});
    d.value = F;
    return d;
  }
  return std::nullopt;
}

std::optional<IntegralResult> transcendental_substitution(ExprId f, ExprId x, ExprPool& pool) {
  if (subst::detail::too_deep_or_nested(f, pool)) return std::nullopt;
  if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
  std::vector<RadicalOccurrence> rad;
  collect_radicals(f, x, pool, rad);
  if (!rad.empty()) return std::nullopt;
  // The applications of tan, cot, tanh and exp to a linear argument, first
  // met first.
  std::vector<ExprId> generators;
  walk::for_each_node(
      f, pool,
      [&](ExprId id, const ExprData& d) {
        if (!pool.contains_free(id, x)) return false;
        if (d.kind() == Kind::Func && d.args().size() == 1 &&
            (d.name() == "tan" || d.name() == "cot" || d.name() == "tanh" || d.name() == "exp")) {
          auto p = poly_rde::qpoly_from_expr(d.args()[0], x, pool);
          if (p && qgcd::trimmed(*p).size() == 2) generators.push_back(id);
        }
        return true;
      },
      walk::ArithmeticChildren{});
  // Each generator is tried as u in turn. Only a success or a budget stop ends the search; an
  // ordinary error moves on to the next generator.
  for (ExprId R : generators) {
    if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
    ExprId g = f;
    const ExprData& rd = pool.node(R);
    if (rd.name() == "exp") {
      // Other exponentials of x as integer powers of this one.
      const RatUniPoly L = qgcd::trimmed(*poly_rde::qpoly_from_expr(rd.args()[0], x, pool));
      g = generator_subst::rebase_exponentials(f, x, rd.args()[0], L[1], L[0], pool);
    }
    auto r = rationalize_through(g, x, R, 1, pool);
    if (!r) continue;
    if (*r || r->error().budget_refusal()) {
      // rationalize_through() logged the rebased integrand as its starting point, so the step is
      // set back to the f that the caller passed in.
      if (*r) (*r)->log.steps.back().before = f;
      return r;
    }
  }
  // Exponentials none of whose slopes divides all the others
  // (exp(3x)/(exp(2x) + 1)) are integer powers of exp(g·x), g the positive
  // rational gcd of the slopes: that exponential is the generator.
  std::optional<Rational> g;
  std::vector<Rational> slopes;
  for (ExprId R : generators) {
    const ExprData& rd = pool.node(R);
    if (rd.name() != "exp") continue;
    const RatUniPoly L = qgcd::trimmed(*poly_rde::qpoly_from_expr(rd.args()[0], x, pool));
    // The sign is dropped because exp(-2x) is just the power -1 of exp(2x), and the gcd is to be
    // positive.
    const Rational s = L[1].sign() < 0 ? -L[1] : L[1];
    slopes.push_back(s);
    if (!g) {
      g = s;
    } else {
      // The gcd of two fractions in lowest terms is the gcd of the numerators over the lcm of the
      // denominators. Slopes 3/2 and 9/4 give 3/4, which goes into them 2 and 3 times.
      const Integer n = g->num().gcd(s.num());
      const Integer d = Integer(g->den() * s.den()).floor_div(g->den().gcd(s.den()));
      g = Rational(n, d);
    }
  }
  // Stops when there are no exponentials, or when g is itself the size of one of the slopes, since
  // that exponential was already tried in the loop above.
  if (!g || std::find(slopes.begin(), slopes.end(), *g) != slopes.end()) return std::nullopt;
  // The generator exp(g·x + c): c = 0 first, then each offset that makes
  // one exponential an exact power of it (exp(3x + 1)/(exp(2x + 2) + 1)
  // over exp(x + 1) is e^-2 u^3/(u^2 + 1), whose constant factor the nested
  // integrator takes out).
  std::vector<Rational> offsets{Rational()};
  for (ExprId R : generators) {
    const ExprData& rd = pool.node(R);
    if (rd.name() != "exp") continue;
    const RatUniPoly A = qgcd::trimmed(*poly_rde::qpoly_from_expr(rd.args()[0], x, pool));
    // Chosen so that exp(g·x + c) to the power A[1]/g is exactly this exponential. With g = 1,
    // exp(3x + 1) gives c = 1/3 and exp(2x + 2) gives c = 1. Offsets already listed are skipped to
    // avoid repeating a whole attempt.
    const Rational c = *g * A[0] / A[1];
    if (std::find(offsets.begin(), offsets.end(), c) == offsets.end()) offsets.push_back(c);
  }
  for (const Rational& c : offsets) {
    if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
    const ExprId L = c.is_zero() ? pool.mul({pool.rational_from_mpq(g->get()), x})
                                 : pool.add({pool.mul({pool.rational_from_mpq(g->get()), x}),
                                             pool.rational_from_mpq(c.get())});
    const ExprId h = generator_subst::rebase_exponentials(f, x, L, *g, c, pool);
    auto r = rationalize_through(h, x, pool.func("exp", {L}), 1, pool);
    if (!r) continue;
    if (*r || r->error().budget_refusal()) {
      if (*r) (*r)->log.steps.back().before = f;
      return r;
    }
  }
  return std::nullopt;
}

// An ordinary error of the first route does not prevent the second from running. If both fail, the
// error of the first is returned, and the outcome of the second counts only when the first did not
// apply.
std::optional<IntegralResult> try_substitutions(ExprId f, ExprId x, ExprPool& pool) {
  auto r1 = rationalizing_substitution(f, x, pool);
  if (r1 && *r1) return r1;
  if (r1 && r1->error().budget_refusal()) return r1;
  auto r2 = generator_subst::generator_substitution(f, x, pool);
  if (r2 && *r2) return r2;
  if (r2 && r2->error().budget_refusal()) return r2;
  if (!r1) return r2;
  return r1;
}

}  // namespace tessaryn::subst
