// The entry point of definite integration and the fundamental-theorem route.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "calculus/limits.h"
#include "eval/nonfinite.h"
#include "flint/poly.h"
#include "integrate/elliptic_sampling.h"
#include "integrate/branch_check.h"
#include "integrate/check.h"
#include "integrate/definite/definite.h"
#include "integrate/engine.h"
#include "integrate/forms.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"
#include "roots/real_roots.h"
#include "simplify/assumption_fact.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"

namespace tessaryn::definite {
namespace {

IntegrationError refuse(std::string m) { return IntegrationError::not_implemented(std::move(m)); }

// Whether e holds ∞ or an unresolved pole, or the stop of the walk as the
// integral's stop.
std::expected<bool, IntegrationError> infinite_or_pole(ExprId e, const ExprPool& pool) {
  const auto found = contains_infinity_or_pole_or_stop(e, pool);
  if (!found) return std::unexpected(IntegrationError::stopped(found.error()));
  return *found;
}

// The factors and terms of g that depend on var.
ExprId variable_core(ExprId g, ExprId var, ExprPool& pool) {
  if (pool.kind(g) != Kind::Add && pool.kind(g) != Kind::Mul) return g;
  std::vector<ExprId> terms;
  if (pool.kind(g) == Kind::Add) terms.assign(pool.node(g).args().begin(), pool.node(g).args().end());
  else terms.push_back(g);
  std::vector<ExprId> kept = integrate::elliptic_output::dependent_factors(terms, var, pool);
  if (kept.empty()) return g;
  if (kept.size() == 1) return kept[0];
  return pool.add(std::move(kept));
}

// A sample assignment of parameters as exact values (rounded to four
// decimals) to substitute, and its text "p = v, q = w".
struct SampleSubstitution {
  SubstMap map;
  std::string text;
};
SampleSubstitution sample_substitution(const std::vector<std::pair<ExprId, double>>& assignment, ExprPool& pool) {
  SampleSubstitution out;
  for (const auto& [s, v] : assignment) {
    const long scaled = std::lround(v * 10000);
    out.map.emplace(s, pool.rational_from_parts(Integer(scaled), Integer(10000)));
    out.text += fmt::format("{}{} = {}", out.text.empty() ? "" : ", ", display::message_text(pool, s),
                            plain_decimal(static_cast<double>(scaled) / 10000));
  }
  return out;
}

// The admissible sample assignments of the parameters of the expressions
// (integrate::parameter_assignments; the one empty assignment without
// any), or the budget's stop of the walks or the choice.
std::expected<std::vector<std::vector<std::pair<ExprId, double>>>, IntegrationError> sample_assignments_of(
    const std::vector<ExprId>& exprs, ExprId var, ExprPool& pool) {
  std::vector<ExprId> symbols;
  for (const ExprId e : exprs)
    if (auto r = integrate::append_parameters_or_stop(e, var, pool, symbols); !r)
      return std::unexpected(IntegrationError::stopped(r.error()));
  auto assignments = integrate::parameter_assignments_or_stop(symbols, pool, true);
  if (!assignments) return std::unexpected(IntegrationError::stopped(assignments.error()));
  return std::move(*assignments);
}

// Whether e has parameters (integrate::append_parameters), or the budget's
// stop of the walk.
std::expected<bool, budget::BudgetError> has_parameters(ExprId e, ExprId var, const ExprPool& pool) {
  std::vector<ExprId> out;
  if (auto r = integrate::append_parameters_or_stop(e, var, pool, out); !r) return std::unexpected(r.error());
  return !out.empty();
}

// Whether e, free of divisions by var-dependent bases and of functions that
// can leave the real line, is continuous for every real value of var; the
// budget's stop when it stops the search.
std::expected<bool, budget::BudgetError> entire_in(ExprId e, ExprId var, const ExprPool& pool) {
  // Parts free of var are neither judged nor entered.
  auto entire_function = [](std::string_view name) {
    return name == "exp" || name == "sin" || name == "cos" || name == "sinh" || name == "cosh" || name == "atan" ||
           name == "tanh" || name == "asinh" || name == "erf";
  };
  const walk::SearchOutcome blocked = walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData& n) {
        if (!pool.contains_free(id, var)) return false;
        switch (n.kind()) {
          case Kind::Symbol:
          case Kind::Add:
          case Kind::Mul: return false;
          case Kind::Pow: {
            auto k = pool.as_rational(n.exp());
            return pool.kind(n.exp()) != Kind::Integer || !k || k->sign() < 0;
          }
          case Kind::Func: return !entire_function(n.name());
          default: return true;
        }
      },
      [&](ExprId id, const ExprData& n) -> std::span<const ExprId> {
        if (!pool.contains_free(id, var)) return {};
        if (n.kind() == Kind::Add || n.kind() == Kind::Mul || n.kind() == Kind::Func) return n.ids();
        if (n.kind() == Kind::Pow) return n.ids().first(1);
        return {};
      });
  if (const budget::BudgetError* stop = blocked.stop()) return std::unexpected(*stop);
  return blocked == walk::Search::kAbsent;
}

// With a symbolic bound, the conditions under which F(b) - F(a) is the
// integral, or the refusal (a budget stop as the family's stop). A rational integrand (rational
// coefficients) needs each real pole p outside the interval: (a - p)(b - p)
// > 0, one side condition per rational pole; irrational real poles cannot
// be stated exactly and refuse. An integrand continuous on the whole line
// needs nothing. Anything else refuses.
std::expected<std::vector<AssumptionFact>, IntegrationError> symbolic_bound_conditions(ExprId core, ExprId var,
                                                                                       ExprId a, ExprId b,
                                                                                       ExprPool& pool) {
  std::vector<AssumptionFact> out;
  const auto entire = entire_in(core, var, pool);
  if (!entire) return std::unexpected(IntegrationError::stopped(entire.error()));
  if (*entire) return out;
  const std::string why = fmt::format(
      "the bounds [{}, {}] are symbolic, so the numeric checks for poles and blow-ups inside the interval cannot run, "
      "and ",
      display::message_text(pool, a), display::message_text(pool, b));
  auto fr = ratfn::expr_to_qx_fraction_or_refusal(core, var, pool);
  if (!fr) {
    if (const budget::BudgetError* stop = fr.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
    const auto s = rules::simplified_or_stop(core, pool);
    if (!s) return std::unexpected(IntegrationError::stopped(s.error()));
    fr = ratfn::expr_to_qx_fraction_or_refusal(*s, var, pool);
    if (!fr)
      if (const budget::BudgetError* stop = fr.error().budget_refusal())
        return std::unexpected(IntegrationError::stopped(*stop));
  }
  if (!fr)
    return std::unexpected(refuse(why +
                           fmt::format("the integrand {} is neither a rational function of {} nor continuous on the "
                                       "whole real line, so the conditions under which F(b) - F(a) is the integral "
                                       "cannot be stated; declining rather than returning it without them",
                                       display::message_text(pool, core), display::message_text(pool, var))));
  RatUniPoly P = fr->num, Q = fr->den;
  qgcd::trim(P);
  qgcd::trim(Q);
  if (Q.empty()) return std::unexpected(refuse(why + "the denominator is identically zero"));
  const RatUniPoly G = qgcd::gcd(P, Q);
  if (qgcd::degree(G) > 0) Q = qgcd::div_rem(Q, G).first;
  if (qgcd::degree(Q) <= 0) return out;
  // Linear factors over Z give the rational poles exactly; an irreducible
  // factor of higher degree with a real root is an irrational pole.
  const flint::Factored fac = qgcd::to_flint_cleared(Q).factor_flint();
  for (const auto& [fp, mult] : fac.factors) {
    (void)mult;
    if (fp.degree() <= 0) continue;
    if (fp.degree() == 1) {
      const Rational r(-fp.coeff(0), fp.coeff(1));
      const ExprId p = r.is_integer() ? pool.integer(r.num()) : pool.rational_from_parts(r.num(), r.den());
      const auto neg_p = rules::simplified_or_stop(pool.mul({pool.integer_i32(-1), p}), pool);
      if (!neg_p) return std::unexpected(IntegrationError::stopped(neg_p.error()));
      const auto subject =
          rules::simplified_or_stop(pool.mul({pool.add({a, *neg_p}), pool.add({b, *neg_p})}), pool);
      if (!subject) return std::unexpected(IntegrationError::stopped(subject.error()));
      out.push_back(AssumptionFact::positive(*subject));
      continue;
    }
    auto roots = real_roots::isolate(fp);
    if (!roots) {
      if (const budget::BudgetError* stop = roots.error().get_if<budget::BudgetError>())
        return std::unexpected(IntegrationError::stopped(*stop));
      return std::unexpected(refuse(why + "the real poles of the integrand could not be isolated"));
    }
    if (!roots->empty()) {
      const auto& r = roots->front();
      return std::unexpected(refuse(
          why + fmt::format("the integrand has an irrational real pole in [{}, {}], whose position relative to the "
                            "bounds cannot be stated exactly as a side condition; declining",
                            plain_decimal(mpq_get_d(r.lo.get())), plain_decimal(mpq_get_d(r.hi.get())))));
    }
  }
  return out;
}

// Whether v, F at a finite bound, has no value as written: a pole (0^-1),
// ∞, or a function or power of numbers at a singularity (log(0), Ei(0),
// also inside 1/log(0), which double precision would read as 0). A value
// beyond the double range (exp(1000)) is a value.
// The budget's stop of the simplifier, the walks or the evaluations is the
// integral's stop.
std::expected<bool, IntegrationError> undefined_as_written(ExprId v, ExprPool& pool) {
  const auto ss = rules::simplified_or_stop(v, pool);
  if (!ss) return std::unexpected(IntegrationError::stopped(ss.error()));
  const ExprId s = *ss;
  const auto infinite = infinite_or_pole(s, pool);
  if (!infinite || *infinite) return infinite;
  auto singular = [&](ExprId e) -> std::expected<bool, IntegrationError> {
    std::optional<budget::BudgetError> stop;
    const walk::SearchOutcome found = walk::find_node(e, pool, [&](ExprId id, const ExprData& n) {
      if (n.kind() != Kind::Func && n.kind() != Kind::Pow) return false;
      const auto d = eval::eval_f64_fresh_or_stop(id, jit::BindingMap{}, pool);
      if (!d) {
        // The search ends at the stop.
        stop = d.error();
        return true;
      }
      if (!*d || std::isfinite(**d)) return false;
      const auto found_cause = eval::nonfinite_cause_or_stop(id, jit::BindingMap{}, pool);
      if (!found_cause) {
        stop = found_cause.error();
        return true;
      }
      const std::optional<eval::NonFiniteCause>& cause = *found_cause;
      return cause && (cause->kind == eval::NonFiniteCause::Kind::Singularity ||
                       cause->kind == eval::NonFiniteCause::Kind::DivisionByZero);
    });
    if (stop) return std::unexpected(IntegrationError::stopped(*stop));
    if (const budget::BudgetError* walk_stop = found.stop()) return std::unexpected(IntegrationError::stopped(*walk_stop));
    return found == walk::Search::kFound;
  };
  // v as substituted first: the simplifier cancels equal terms that have no
  // value (Ei(0) − Ei(0), of Ei(−x) − Ei(−2x) at 0) into 0, although F tends
  // to −log 2 there.
  const auto as_substituted = singular(v);
  if (!as_substituted || *as_substituted || s == v) return as_substituted;
  return singular(s);
}

// The value of F at a bound. At a finite bound where F has no value as
// written (0^-1 of terms that cancel, as in -cos(x)/x + cos(x)/x), the
// limit of F from inside the interval (`inside`: Plus at a lower bound,
// Minus at an upper one, Both when the side is not known).
std::expected<ExprId, IntegrationError> antiderivative_at_bound(ExprId F, ExprId var, ExprId bound, ExprPool& pool,
                                                                limits::LimitDirection inside = limits::LimitDirection::Both) {
  if (is_signed_infinity(bound, pool)) {
    // The limit answers a budget stop met in the run (or pending when it
    // ended) as its Stopped error, never as a value.
    auto L = limits::limit(F, var, bound, limits::LimitDirection::Both, pool);
    if (!L && !L.error().budget_refusal()) {
      // F multiplied out: terms that cancel ((x − sin x)/x^2 + sin(x)/x^2)
      // no longer stand between the rules and the terms' own limits.
      const auto normalized = integrate::by_parts::normalize_powers_or_stop(F, pool);
      if (!normalized) return std::unexpected(IntegrationError::stopped(normalized.error()));
      const auto Es = simplify::simplify_expanded_or_stop(*normalized, pool);
      if (!Es) return std::unexpected(IntegrationError::stopped(Es.error()));
      const ExprId E = Es->value;
      if (E != F) {
        auto LE = limits::limit(E, var, bound, limits::LimitDirection::Both, pool);
        if (LE || LE.error().budget_refusal()) L = LE;
      }
    }
    if (!L) {
      // The stop is the caller's budget refusal, not a property of the
      // integral.
      if (const budget::BudgetError* stop = L.error().budget_refusal())
        return std::unexpected(IntegrationError::stopped(*stop));
      std::string n;
      if (auto note = limits::failure_note()) n = " — " + limits::unknown_sign_message(*note);
      return std::unexpected(refuse(fmt::format("improper integral with an infinite bound: lim_{{{}→{}}} {} : {}{}",
                                                display::message_text(pool, var), display::message_text(pool, bound),
                                                display::message_text(pool, F), L.error().message(), n)));
    }
    if (pool.contains_free(*L, var))
      return std::unexpected(refuse(fmt::format(
          "improper integral with an infinite bound: lim_{{{}→{}}} {} could not be established — it reduced to {}, "
          "which still depends on {}. An unevaluated limit must not be substituted into the fundamental-theorem "
          "difference (both ends would cancel to a finite-looking but meaningless value)",
          display::message_text(pool, var), display::message_text(pool, bound), display::message_text(pool, F), display::message_text(pool, *L),
          display::message_text(pool, var))));
    const auto infinite = infinite_or_pole(*L, pool);
    if (!infinite) return std::unexpected(infinite.error());
    if (*infinite)
      return std::unexpected(refuse(fmt::format(
          "improper integral with an infinite bound: lim_{{{}→{}}} {} = {} is not finite (the improper integral may "
          "diverge)",
          display::message_text(pool, var), display::message_text(pool, bound), display::message_text(pool, F),
          display::message_text(pool, *L))));
    return *L;
  }
  SubstMap map;
  map[var] = bound;
  const ExprId v = pool.substitute(F, map);
  std::expected<bool, IntegrationError> undefined = false;
  if (!pool.contains_free(bound, var) && !pool.contains_free(v, var)) undefined = undefined_as_written(v, pool);
  if (!undefined) return std::unexpected(undefined.error());
  if (*undefined) {
    // Terms that cancel once multiplied out (integer powers of products
    // distributed first); else the one-sided limit of F.
    const auto normalized = integrate::by_parts::normalize_powers_or_stop(F, pool);
    if (!normalized) return std::unexpected(IntegrationError::stopped(normalized.error()));
    const auto Es = simplify::simplify_expanded_or_stop(*normalized, pool);
    if (!Es) return std::unexpected(IntegrationError::stopped(Es.error()));
    const ExprId E = Es->value;
    if (E != F) {
      const ExprId w = pool.substitute(E, map);
      if (!pool.contains_free(w, var)) {
        const auto w_undefined = undefined_as_written(w, pool);
        if (!w_undefined) return std::unexpected(w_undefined.error());
        if (!*w_undefined) return w;
      }
    }
    std::optional<ExprId> infinite;
    std::string why;
    for (const ExprId G : {E, F}) {
      auto L = limits::limit(G, var, bound, inside, pool);
      if (!L)
        if (const budget::BudgetError* stop = L.error().budget_refusal())
          return std::unexpected(IntegrationError::stopped(*stop));
      if (L && !pool.contains_free(*L, var)) {
        const auto at_infinity = infinite_or_pole(*L, pool);
        if (!at_infinity) return std::unexpected(at_infinity.error());
        if (!*at_infinity) return *L;
      }
      if (L && (limits::is_infinity(*L, pool) || limits::is_negative_infinity(*L, pool))) infinite = *L;
      if (!L && why.empty()) why = L.error().message();
      if (G == F || E == F) break;
    }
    // The side is not known (symbolic bounds): the difference then shows
    // the pole and is refused as not finite.
    if (inside == limits::LimitDirection::Both) return v;
    const std::string side = inside == limits::LimitDirection::Plus ? "right" : "left";
    if (infinite)
      return std::unexpected(refuse(fmt::format(
          "divergent integral: the antiderivative {} tends to {} as {} → {} from the {}, the side of that bound on "
          "which the interval lies, so the integral does not converge there",
          display::message_text(pool, F), display::message_text(pool, *infinite), display::message_text(pool, var),
          display::message_text(pool, bound), side)));
    return std::unexpected(refuse(fmt::format(
        "improper application of the fundamental theorem: the antiderivative {} has no value at the bound {} = {} as "
        "written ({}), and its limit from the {} there could not be established ({}), so whether the integral "
        "converges at that bound is not known; declining rather than returning F(b) - F(a)",
        display::message_text(pool, F), display::message_text(pool, var), display::message_text(pool, bound),
        display::message_text(pool, v), side, why.empty() ? std::string("no finite value") : why)));
  }
  if (pool.contains_free(bound, var) || !pool.contains_free(v, var)) return v;
  return std::unexpected(refuse(fmt::format(
      "the antiderivative {} could not be evaluated at {} = {}: the substituted value {} still depends on {}, so "
      "F(b) - F(a) would cancel to a finite-looking but meaningless number",
      display::message_text(pool, F), display::message_text(pool, var), display::message_text(pool, bound), display::message_text(pool, v),
      display::message_text(pool, var))));
}

// F near a pole p of one of its tangents tan(a·x + c) or cot(a·x + c), when
// F depends on x through that function alone: F = G(T) with T the tangent,
// and the limit of F at p from one side is the limit of G as T tends to +∞
// or -∞ (tan rises to +∞ as a·x + c rises to its pole, cot falls to -∞).
// Nothing when no tangent of F has its pole at p, or F holds x elsewhere; a
// stop of the walk over F as the limit's Stopped error.
std::optional<limits::LimitResult> limit_through_tangent(ExprId F, ExprId var, ExprId at, bool from_left,
                                                          ExprPool& pool) {
  const auto pv = finite_value_f64(at, pool);
  if (!pv) return limits::LimitResult(std::unexpected(limits::LimitError(pv.error())));
  const std::optional<double>& p = *pv;
  if (!p) return std::nullopt;
  std::vector<ExprId> tangents;
  const walk::WalkedOutcome walked = walk::for_each_node(
      F, pool,
      [&](ExprId id, const ExprData& n) {
        if (n.kind() == Kind::Func && n.args().size() == 1 && (n.name() == "tan" || n.name() == "cot") &&
            pool.contains_free(id, var))
          tangents.push_back(id);
      },
      walk::OperandChildren{});
  if (const budget::BudgetError* stop = walked.stop())
    return limits::LimitResult(std::unexpected(limits::LimitError(*stop)));
  for (const ExprId t : tangents) {
    const ExprData& n = pool.node(t);
    const auto ac = integrate::linear_coefficients(n.args()[0], var, pool);
    if (!ac) continue;
    const auto av = finite_value_f64(ac->first, pool);
    if (!av) return limits::LimitResult(std::unexpected(limits::LimitError(av.error())));
    const auto cv = finite_value_f64(ac->second, pool);
    if (!cv) return limits::LimitResult(std::unexpected(limits::LimitError(cv.error())));
    const std::optional<double> &a = *av, &c = *cv;
    if (!a || !c || *a == 0.0) continue;
    const bool is_tan = n.name() == "tan";
    // The pole of this tangent: a·p + c = (k + 1/2)·pi for tan, k·pi for cot.
    const double turns = (*a * *p + *c) / M_PI - (is_tan ? 0.5 : 0.0);
    if (std::fabs(turns - std::round(turns)) > 1e-9) continue;
    const ExprId T = pool.symbol("__tan_limit", Domain::Real);
    const ExprId G = pool.substitute(F, SubstMap{{t, T}});
    if (pool.contains_free(G, var)) continue;
    // The argument rises towards the pole from the left when a > 0.
    const bool rising = (*a > 0) == from_left;
    const bool plus = is_tan ? rising : !rising;
    const ExprId to = plus ? pool.infinity() : limits::negative_infinity(pool);
    return limits::limit(G, T, to, limits::LimitDirection::Both, pool);
  }
  return std::nullopt;
}

// The value of F at one of its singular points, from one side.
std::expected<ExprId, IntegrationError> one_sided_value(ExprId F, ExprId var, ExprId at, bool from_left, double lo,
                                                        double hi, ExprPool& pool) {
  // Each limit answers a budget stop as its Stopped error, never as a value.
  auto L = limits::limit(F, var, at, from_left ? limits::LimitDirection::Minus : limits::LimitDirection::Plus, pool);
  if (!L && !L.error().budget_refusal()) {
    if (auto through = limit_through_tangent(F, var, at, from_left, pool);
        through && (*through || through->error().budget_refusal()))
      L = *through;
  }
  if (!L)
    if (const budget::BudgetError* stop = L.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
  const std::string head = fmt::format(
      "improper application of the fundamental theorem: the antiderivative {} may be singular at {} = {} in [{}, {}] "
      "(a pole of a tangent, or a zero of a sine or cosine it divides by or takes the logarithm of), and its limit "
      "from the {} there",
      display::message_text(pool, F), display::message_text(pool, var), display::message_text(pool, at),
      plain_decimal(lo), plain_decimal(hi), from_left ? "left" : "right");
  if (!L)
    return std::unexpected(refuse(fmt::format("{} could not be established ({}); F(b) - F(a) is not the value of this "
                                              "integral",
                                              head, L.error().message())));
  if (limits::is_infinity(*L, pool) || limits::is_negative_infinity(*L, pool))
    return std::unexpected(refuse(fmt::format(
        "divergent integral: the antiderivative {} tends to {} as {} → {} from the {}, a point of [{}, {}] where it is "
        "singular (a pole of a tangent, or a zero of a sine or cosine it divides by or takes the logarithm of)",
        display::message_text(pool, F), display::message_text(pool, *L), display::message_text(pool, var),
        display::message_text(pool, at), from_left ? "left" : "right", plain_decimal(lo), plain_decimal(hi))));
  std::expected<bool, IntegrationError> unbounded = true;
  if (!pool.contains_free(*L, var)) unbounded = infinite_or_pole(*L, pool);
  if (!unbounded) return std::unexpected(unbounded.error());
  if (*unbounded)
    return std::unexpected(refuse(fmt::format("{} is {}, not a finite value; F(b) - F(a) is not the value of this "
                                              "integral",
                                              head, display::message_text(pool, *L))));
  return *L;
}

// The integral over an interval that holds singular points of F (poles of
// its tangents, zeros of the sines and cosines it divides by or takes the
// logarithm of), inside or at the bounds: the sum over the pieces between
// them of F's one-sided limits at their ends. Without parameters each piece
// is scanned for any other jump; where F jumps at a point inside (its two
// limits differ), the sum must also agree with a quadrature of the
// integrand, so a jump with parameters is refused.
DefiniteResult across_trig_poles(ExprId expr, ExprId var, ExprId a, ExprId b, double va, double vb, ExprId F,
                                 const std::vector<TrigPole>& poles, const integrate::Integral& I, ExprPool& pool) {
  const double lo = std::min(va, vb), hi = std::max(va, vb);
  const std::string where = fmt::format(
      "improper application of the fundamental theorem: the antiderivative {} has singular points in [{}, {}] (the "
      "first at {} = {}), and ",
      display::message_text(pool, F), plain_decimal(lo), plain_decimal(hi), display::message_text(pool, var),
      display::message_text(pool, poles.front().at));
  const auto F_params = has_parameters(F, var, pool);
  if (!F_params) return std::unexpected(IntegrationError::stopped(F_params.error()));
  std::expected<bool, budget::BudgetError> expr_params = true;
  if (!*F_params) expr_params = has_parameters(expr, var, pool);
  if (!expr_params) return std::unexpected(IntegrationError::stopped(expr_params.error()));
  const bool params = *F_params || *expr_params;
  struct Point {
    ExprId at;
    double x;
    bool pole;
  };
  std::vector<Point> points{{va <= vb ? a : b, lo, false}};
  for (const TrigPole& p : poles) {
    if (p.bound < 0) points.front().pole = true;
    else if (p.bound == 0) points.push_back({p.at, p.x, true});
  }
  points.push_back({va <= vb ? b : a, hi, poles.back().bound > 0});
  if (!params) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const Point& l = points[i];
      const Point& r = points[i + 1];
      // The open piece between them, kept clear of the singular points at its ends.
      const double margin = 1e-7 * (r.x - l.x);
      const double pl = l.x + (l.pole ? margin : 0.0), pr = r.x - (r.pole ? margin : 0.0);
      const auto undefined = detect_undefined_antiderivative(F, expr, var, pl, pr, pool);
      if (!undefined) return std::unexpected(IntegrationError::stopped(undefined.error()));
      if (*undefined) return std::unexpected(refuse(**undefined));
      const auto jump = detect_jump(F, expr, var, pl, pr, pool);
      if (!jump) return std::unexpected(IntegrationError::stopped(jump.error()));
      if (*jump) return std::unexpected(refuse(**jump));
      const auto branch = branch_check::check_interval(pl, pr, F, expr, var, pool);
      if (!branch) return std::unexpected(IntegrationError::stopped(branch.error()));
      if (*branch) return std::unexpected(refuse(**branch));
    }
  }
  // F from the left (below) and from the right (above) of every point.
  const std::size_t n = points.size();
  std::vector<ExprId> below(n, 0), above(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& q = points[i];
    for (const bool from_left : {true, false}) {
      if ((from_left && i == 0) || (!from_left && i + 1 == n)) continue;
      // A bound that is no singular point of F is approached from inside.
      auto v = q.pole ? one_sided_value(F, var, q.at, from_left, lo, hi, pool)
                      : antiderivative_at_bound(F, var, q.at, pool,
                                                from_left ? limits::LimitDirection::Minus : limits::LimitDirection::Plus);
      if (!v) return std::unexpected(v.error());
      (from_left ? below : above)[i] = *v;
    }
  }
  // A jump: an inner point whose two limits differ.
  bool jumps = false;
  for (std::size_t i = 1; i + 1 < n && !jumps; ++i) {
    const auto ds = rules::simplified_or_stop(pool.add({below[i], pool.mul({pool.integer_i32(-1), above[i]})}), pool);
    if (!ds) return std::unexpected(IntegrationError::stopped(ds.error()));
    const ExprId d = *ds;
    const auto z = build::small_integer(d, pool);
    if (z && *z == 0) continue;
    std::optional<double> dv, bv;
    if (!params) {
      const auto dvs = finite_value_f64(d, pool);
      if (!dvs) return std::unexpected(IntegrationError::stopped(dvs.error()));
      const auto bvs = finite_value_f64(below[i], pool);
      if (!bvs) return std::unexpected(IntegrationError::stopped(bvs.error()));
      dv = *dvs;
      bv = *bvs;
    }
    jumps = !(dv && bv && std::fabs(*dv) <= 1e-12 * (1.0 + std::fabs(*bv)));
  }
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    terms.push_back(below[i + 1]);
    terms.push_back(pool.mul({pool.integer_i32(-1), above[i]}));
  }
  ExprId sum = pool.add(std::move(terms));
  if (va > vb) sum = pool.mul({pool.integer_i32(-1), sum});
  auto Dds = rules::simplify_or_stop(sum, pool);
  if (!Dds) return std::unexpected(IntegrationError::stopped(Dds.error()));
  const Derived Dd = std::move(*Dds);
  const ExprId D = Dd.value;
  std::expected<bool, IntegrationError> not_finite = true;
  if (!pool.contains_free(D, var)) not_finite = infinite_or_pole(D, pool);
  if (!not_finite) return std::unexpected(not_finite.error());
  if (*not_finite)
    return std::unexpected(refuse(where + fmt::format("the sum of its one-sided limits over the pieces between them, "
                                                      "{}, is not finite; declining",
                                                      display::message_text(pool, D))));
  if (jumps) {
    // Where F jumps, the limits and scans are checked once more against the
    // integrand itself; with parameters (whose scans did not run), at each
    // admissible sample assignment of them (rounded to four decimals).
    const std::vector<ExprId> with_parameters = params ? std::vector<ExprId>{D, expr} : std::vector<ExprId>{};
    const auto assignments = sample_assignments_of(with_parameters, var, pool);
    if (!assignments) return std::unexpected(assignments.error());
    for (const auto& assignment : *assignments) {
      const SampleSubstitution sub = sample_substitution(assignment, pool);
      const SubstMap& m = sub.map;
      const std::string at = m.empty() ? std::string() : " at " + sub.text;
      const ExprId Ds = m.empty() ? D : pool.substitute(D, m);
      ExprId fs = expr;
      if (!m.empty()) {
        const auto s = rules::simplified_or_stop(pool.substitute(expr, m), pool);
        if (!s) return std::unexpected(IntegrationError::stopped(s.error()));
        fs = *s;
      }
      const auto valued = finite_value_f64(Ds, pool);
      if (!valued) return std::unexpected(IntegrationError::stopped(valued.error()));
      const std::optional<double>& value = *valued;
      const auto quadrature = bounded_quadrature(fs, var, lo, hi, pool);
      if (!quadrature) return std::unexpected(IntegrationError::stopped(quadrature.error()));
      const std::optional<double>& q = *quadrature;
      const double oriented = q ? (va <= vb ? *q : -*q) : 0.0;
      if (!value || !q || std::fabs(*value - oriented) > 1e-8 * (1.0 + std::fabs(oriented)))
        return std::unexpected(refuse(
            where + fmt::format("F jumps at one of them; the sum of its one-sided limits over the pieces between them, "
                                "{}, {}{}; declining",
                                display::message_text(pool, D),
                                value && q ? fmt::format("disagrees with a quadrature of the integrand ({} against {})",
                                                         plain_decimal(*value), plain_decimal(oriented))
                                           : std::string("could not be confirmed by a quadrature of the integrand"),
                                at)));
    }
  }
  Derived out;
  out.value = D;
  out.log.steps = I.derived.log.steps;
  out.log.steps.push_back(RewriteStep{"fundamental_theorem_of_calculus", expr, D, {}});
  for (const RewriteStep& s : Dd.log.steps) out.log.steps.push_back(s);
  return out;
}

}  // namespace

DefiniteResult definite_by_ftc(ExprId expr, ExprId var, ExprId a, ExprId b, ExprPool& pool) {
  const auto gs = rules::simplified_or_stop(expr, pool);
  if (!gs) return std::unexpected(IntegrationError::stopped(gs.error()));
  const ExprId g = *gs;
  const ExprId c = variable_core(g, var, pool);
  const auto bav = bound_to_f64(a, pool);
  if (!bav) return std::unexpected(IntegrationError::stopped(bav.error()));
  const auto bbv = bound_to_f64(b, pool);
  if (!bbv) return std::unexpected(IntegrationError::stopped(bbv.error()));
  const std::optional<double> &ba = *bav, &bb = *bbv;
  const bool numeric_bounds = ba && bb;
  if (numeric_bounds) {
    const double lo = std::min(*ba, *bb), hi = std::max(*ba, *bb);
    auto pole = pole_inside_interval(c, var, lo, hi, pool, *ba <= *bb ? a : b, *ba <= *bb ? b : a);
    if (!pole) return std::unexpected(IntegrationError::stopped(pole.error()));
    if (*pole) return std::unexpected(refuse(**pole));
  }
  // An integrand continuous on the whole line (polynomials in entire
  // functions) has no point where it blows up, however large it is: its
  // samples may overflow doubles, which is no singularity.
  const auto entire = entire_in(c, var, pool);
  if (!entire) return std::unexpected(IntegrationError::stopped(entire.error()));
  if (!*entire) {
    auto found = detect_blow_up(c, var, a, b, jit::BindingMap{}, pool);
    if (found && !*found) found = detect_parametric_blow_up(c, var, a, b, pool);
    if (!found) return std::unexpected(IntegrationError::stopped(found.error()));
    if (*found) return std::unexpected(refuse(**found));
  }

  // Symbolic bounds: the conditions the answer needs, or a refusal.
  std::vector<AssumptionFact> conditions;
  if (!numeric_bounds) {
    auto cond = symbolic_bound_conditions(c, var, a, b, pool);
    if (!cond) return std::unexpected(cond.error());
    conditions = std::move(*cond);
  }

  auto I = integrate::integrate(expr, var, pool);
  if (!I) return std::unexpected(I.error());
  const ExprId F = I->derived.value;
  const auto fav = finite_value_f64(a, pool);
  if (!fav) return std::unexpected(IntegrationError::stopped(fav.error()));
  const auto fbv = finite_value_f64(b, pool);
  if (!fbv) return std::unexpected(IntegrationError::stopped(fbv.error()));
  const std::optional<double> &fa = *fav, &fb = *fbv;
  if (fa && fb) {
    const double lo = std::min(*fa, *fb), hi = std::max(*fa, *fb);
    if (lo < hi && std::isfinite(hi - lo)) {
      // F(b) - F(a) skips the jumps of F at poles of its tangents, and F has
      // no value at such a pole on a bound: the pieces between them instead.
      const PlacedPoles placed = trig_poles(F, var, *fa <= *fb ? a : b, lo, *fa <= *fb ? b : a, hi, pool);
      if (!placed) return std::unexpected(IntegrationError::stopped(placed.error()));
      const std::optional<std::vector<TrigPole>>& poles = *placed;
      if (!poles)
        return std::unexpected(refuse(fmt::format(
            "improper application of the fundamental theorem: the antiderivative {} holds tangents whose poles in "
            "[{}, {}] could not all be placed (too many of them, or one next to a bound), so its jumps there are not "
            "known; declining rather than returning F(b) - F(a)",
            display::message_text(pool, F), plain_decimal(lo), plain_decimal(hi))));
      if (!poles->empty()) return across_trig_poles(expr, var, a, b, *fa, *fb, F, *poles, *I, pool);
    }
    if (lo < hi && std::isfinite(hi - lo)) {
      // With parameters, the scans run at each admissible sample assignment
      // of them (rounded to four decimals): a jump of F at one of them is a
      // jump of the answer for that value.
      const auto assignments = sample_assignments_of({F, expr}, var, pool);
      if (!assignments) return std::unexpected(assignments.error());
      for (const auto& assignment : *assignments) {
        const SampleSubstitution sub = sample_substitution(assignment, pool);
        const std::string at = sub.map.empty() ? std::string() : ". This holds at " + sub.text;
        ExprId Fs = F, fs = expr;
        if (!sub.map.empty()) {
          const auto Fss = rules::simplified_or_stop(pool.substitute(F, sub.map), pool);
          if (!Fss) return std::unexpected(IntegrationError::stopped(Fss.error()));
          const auto fss = rules::simplified_or_stop(pool.substitute(expr, sub.map), pool);
          if (!fss) return std::unexpected(IntegrationError::stopped(fss.error()));
          Fs = *Fss;
          fs = *fss;
        }
        const auto undefined = detect_undefined_antiderivative(Fs, fs, var, lo, hi, pool);
        if (!undefined) return std::unexpected(IntegrationError::stopped(undefined.error()));
        if (*undefined) return std::unexpected(refuse(**undefined + at));
        const auto jump = detect_jump(Fs, fs, var, lo, hi, pool);
        if (!jump) return std::unexpected(IntegrationError::stopped(jump.error()));
        if (*jump) return std::unexpected(refuse(**jump + at));
      }
    }
    const auto branch = branch_check::check_interval(lo, hi, F, expr, var, pool);
    if (!branch) return std::unexpected(IntegrationError::stopped(branch.error()));
    if (*branch) return std::unexpected(refuse(**branch));
  }
  // The sides from which the bounds are approached, when their order is known.
  using limits::LimitDirection;
  LimitDirection at_b = LimitDirection::Both, at_a = LimitDirection::Both;
  if (numeric_bounds && *ba != *bb) {
    at_b = *ba < *bb ? LimitDirection::Minus : LimitDirection::Plus;
    at_a = *ba < *bb ? LimitDirection::Plus : LimitDirection::Minus;
  }
  auto Fb = antiderivative_at_bound(F, var, b, pool, at_b);
  if (!Fb) return std::unexpected(Fb.error());
  auto Fa = antiderivative_at_bound(F, var, a, pool, at_a);
  if (!Fa) return std::unexpected(Fa.error());
  auto Dds = rules::simplify_or_stop(pool.add({*Fb, pool.mul({pool.integer_i32(-1), *Fa})}), pool);
  if (!Dds) return std::unexpected(IntegrationError::stopped(Dds.error()));
  const Derived Dd = std::move(*Dds);
  const ExprId D = Dd.value;
  if (pool.contains_free(D, var))
    return std::unexpected(refuse(fmt::format(
        "the fundamental-theorem difference F(b) - F(a) = {} still depends on {}, so the endpoint values were not "
        "established; declining rather than returning it",
        display::message_text(pool, D), display::message_text(pool, var))));
  const auto infinite = infinite_or_pole(D, pool);
  if (!infinite) return std::unexpected(infinite.error());
  if (*infinite)
    return std::unexpected(refuse(fmt::format(
        "the fundamental-theorem difference F(b) - F(a) = {} is not finite (it contains ∞ or an unresolved pole), so "
        "the integral diverges or converges only as a principal value over [{}, {}]",
        display::message_text(pool, D), display::message_text(pool, a), display::message_text(pool, b))));
  if (numeric_bounds) {
    // A finite value beyond the double range (exp(1000) − 1) is no reason;
    // the enclosure below still has to be narrow.
    const auto found_cause = eval::nonfinite_cause_or_stop(D, jit::BindingMap{}, pool);
    if (!found_cause) return std::unexpected(IntegrationError::stopped(found_cause.error()));
    const std::optional<eval::NonFiniteCause>& cause = *found_cause;
    const bool overflow_only = cause && cause->kind == eval::NonFiniteCause::Kind::Overflow;
    std::expected<std::optional<std::string>, budget::BudgetError> reason = std::nullopt;
    if (!overflow_only) reason = nonfinite_reason_or_stop(D, pool);
    if (!reason) return std::unexpected(IntegrationError::stopped(reason.error()));
    if (const std::optional<std::string>& rho = *reason)
      return std::unexpected(refuse(fmt::format(
          "improper integral: the fundamental-theorem difference F(b) - F(a) = {} {}, so the antiderivative is not "
          "real and finite across [{}, {}] and the FTC does not apply (the integral diverges, or converges only as a "
          "principal value)",
          display::message_text(pool, D), *rho, display::message_text(pool, a), display::message_text(pool, b))));
    // A value at a pole of F that double precision turns into a number.
    const auto D_params = has_parameters(D, var, pool);
    if (!D_params) return std::unexpected(IntegrationError::stopped(D_params.error()));
    std::expected<bool, budget::BudgetError> undetermined = false;
    if (!*D_params) undetermined = integrate::ball_undetermined_or_stop(D, pool);
    if (!undetermined) return std::unexpected(IntegrationError::stopped(undetermined.error()));
    if (*undetermined)
      return std::unexpected(refuse(fmt::format(
          "improper application of the fundamental theorem: the difference F(b) - F(a) = {} has no determined value "
          "(its enclosure at 256 bits is not narrow, although double precision gives a number), so the antiderivative "
          "is not continuous up to the bounds [{}, {}] and F(b) - F(a) is not the value of this integral",
          display::message_text(pool, D), display::message_text(pool, a), display::message_text(pool, b))));
  }
  Derived out;
  out.value = D;
  out.log.steps = I->derived.log.steps;
  out.log.steps.push_back(RewriteStep{"fundamental_theorem_of_calculus", expr, D, std::move(conditions)});
  for (const RewriteStep& s : Dd.log.steps) out.log.steps.push_back(s);
  return out;
}

namespace {

// The exponents of a product K·x^S·exp(λx) read factor by factor: factors
// free of x go to K, x^e and (c·x)^e with rational e and a positive rational
// c add e to S (and c^e to K), exp(λx + μ) and its rational powers add to λ
// (and exp(μ) to K).
struct GammaShape {
  std::vector<ExprId> constants;
  Rational power{0, 1};
  Rational rate{0, 1};
};

// Whether f is a product of var and positive rational numbers, with that
// product's number.
std::optional<ExprId> positive_multiple_of(ExprId f, ExprId var, ExprPool& pool) {
  if (f == var) return pool.integer_i32(1);
  if (pool.kind(f) != Kind::Mul) return std::nullopt;
  bool seen = false;
  std::vector<ExprId> numbers;
  for (ExprId g : pool.node(f).args()) {
    if (g == var && !seen) {
      seen = true;
      continue;
    }
    const std::optional<Rational> q = pool.as_rational(g);
    if (!q || q->sign() <= 0) return std::nullopt;
    numbers.push_back(g);
  }
  if (!seen) return std::nullopt;
  return pool.mul(std::move(numbers));
}

bool read_gamma_factor(ExprId f, ExprId var, const Rational& times, GammaShape& shape, ExprPool& pool) {
  if (!pool.contains_free(f, var)) {
    const ExprId power = pool.rational_from_parts(times.num(), times.den());
    shape.constants.push_back(times == Rational(1, 1) ? f : pool.pow(f, power));
    return true;
  }
  const ExprData& n = pool.node(f);
  if (auto c = positive_multiple_of(f, var, pool)) {
    shape.power = shape.power + times;
    if (times != Rational(1, 1)) c = pool.pow(*c, pool.rational_from_parts(times.num(), times.den()));
    shape.constants.push_back(*c);
    return true;
  }
  if (n.kind() == Kind::Pow) {
    const std::optional<Rational> e = pool.as_rational(n.exp());
    if (!e) return false;
    return read_gamma_factor(n.base(), var, times * *e, shape, pool);
  }
  if (n.kind() == Kind::Func && n.name() == "exp" && n.args().size() == 1) {
    const auto ab = integrate::linear_coefficients(n.args()[0], var, pool);
    if (!ab) return false;
    const std::optional<Rational> lambda = pool.as_rational(ab->first);
    if (!lambda) return false;
    shape.rate = shape.rate + times * *lambda;
    if (!pool.is_small_integer(ab->second, 0))
      shape.constants.push_back(
          pool.func("exp", {pool.mul({pool.rational_from_parts(times.num(), times.den()), ab->second})}));
    return true;
  }
  return false;
}

// ∫_0^∞ K·x^S·exp(λx) dx = K·Γ(S + 1)/(-λ)^(S + 1) for rational S > -1 and
// λ < 0 (Euler's integral for the gamma function, after x = t/(-λ)), the
// integrand read as a product (GammaShape); nothing for any other
// integrand. The stop of the simplifier is returned.
std::expected<std::optional<ExprId>, budget::BudgetError> euler_gamma_integral(ExprId expr, ExprId var,
                                                                               ExprPool& pool) {
  const auto g = rules::simplified_or_stop(expr, pool);
  if (!g) return std::unexpected(g.error());
  std::vector<ExprId> factors;
  if (pool.kind(*g) == Kind::Mul) factors.assign(pool.node(*g).args().begin(), pool.node(*g).args().end());
  else factors.push_back(*g);
  GammaShape shape;
  for (ExprId f : factors)
    if (!read_gamma_factor(f, var, Rational(1, 1), shape, pool)) return std::nullopt;
  if (shape.rate.sign() >= 0 || !(shape.power > Rational(-1, 1))) return std::nullopt;
  const Rational order = shape.power + Rational(1, 1);
  const Rational scale = -shape.rate;
  std::vector<ExprId> value = std::move(shape.constants);
  value.push_back(pool.func("gamma", {pool.rational_from_parts(order.num(), order.den())}));
  value.push_back(pool.pow(pool.rational_from_parts(scale.num(), scale.den()),
                           pool.rational_from_parts(-order.num(), order.den())));
  const auto v = rules::simplified_or_stop(pool.mul(std::move(value)), pool);
  if (!v) return std::unexpected(v.error());
  return *v;
}

}  // namespace

DefiniteResult integrate_definite(ExprId expr, ExprId var, ExprId lower, ExprId upper, ExprPool& pool) {
  const auto as = rules::simplified_or_stop(lower, pool);
  if (!as) return std::unexpected(IntegrationError::stopped(as.error()));
  const auto bs = rules::simplified_or_stop(upper, pool);
  if (!bs) return std::unexpected(IntegrationError::stopped(bs.error()));
  const ExprId a = *as, b = *bs;
  std::optional<std::string> reason;
  if (!limits::is_infinity(a, pool) && is_signed_infinity(a, pool) && limits::is_infinity(b, pool)) {
    ResidueOutcome r = residue_route(expr, var, pool);
    switch (r.kind) {
      case ResidueOutcome::Kind::Stopped:
        return std::unexpected(IntegrationError::stopped(*r.stop));
      case ResidueOutcome::Kind::Value: {
        Derived out;
        out.value = r.value;
        out.log.steps.push_back(RewriteStep{"residue_theorem", expr, r.value, {}});
        return out;
      }
      case ResidueOutcome::Kind::Divergent:
        return std::unexpected(refuse("divergent integral: " + r.text));
      case ResidueOutcome::Kind::NotApplicable:
        reason = std::move(r.text);
        break;
    }
  }
  auto out = definite_by_ftc(expr, var, a, b, pool);
  if (out) return out;
  const IntegrationError& e = out.error();
  if (e.budget_refusal()) return out;
  // Without an elementary antiderivative, x^S·exp(λx) over [0, ∞) is still
  // Euler's gamma integral.
  if (pool.is_small_integer(a, 0) && limits::is_infinity(b, pool)) {
    const auto gamma = euler_gamma_integral(expr, var, pool);
    if (!gamma) return std::unexpected(IntegrationError::stopped(gamma.error()));
    if (*gamma) {
      Derived found;
      found.value = **gamma;
      found.log.steps.push_back(RewriteStep{"euler_gamma_integral", expr, **gamma, {}});
      return found;
    }
  }
  if (e.kind() != IntegrationError::Kind::NotImplemented || !reason) return out;
  return std::unexpected(
      refuse(fmt::format("{} (the residue-theorem route did not apply: {})", *e.not_implemented_text(), *reason)));
}

}  // namespace tessaryn::definite
