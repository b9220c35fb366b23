// The quadrature gate: parameter points, the law's range at a point, the
// integral or sum over the support, the comparisons and the verdicts.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "budget/budget.h"
#include "kernel/walk.h"
#include "prob/verify.h"
#include "simplify/assumptions.h"

namespace tessaryn::prob::verify {

namespace {

// Four sample rows per law, one double per parameter.
constexpr double kRows[9][4][2] = {
    {{0, 1}, {2, 0.5}, {-1.5, 2}, {0.25, 3}},          // Normal
    {{0, 0.3}, {0.5, 1}, {-1, 0.75}, {0.2, 0.6}},      // LogNormal
    {{0, 1}, {-2, 3}, {1.5, 4.25}, {-0.5, 0.25}},      // Uniform
    {{1, 0}, {0.4, 0}, {2.5, 0}, {1.75, 0}},           // Exponential
    {{2, 1}, {0.5, 2}, {3.5, 0.7}, {1, 3}},            // Gamma
    {{2, 3}, {0.5, 0.5}, {1, 4}, {3.2, 1.4}},          // Beta
    {{0.3, 0}, {0.5, 0}, {0.8, 0}, {0.125, 0}},        // Bernoulli
    {{0, 0.3}, {0, 0.5}, {0, 0.8}, {0, 0.125}},        // Binomial
    {{1, 0}, {0.4, 0}, {2.5, 0}, {1.75, 0}},           // Poisson
};
constexpr double kFiller[4] = {0.6, 1.7, 1.2, 0.35};
// An infinite support is summed over k = 0, …, 2000 at most. A finite one is summed in full, so n
// = 2000 is the largest accepted and n = 2001 gives no estimate.
constexpr uint32_t kMaxDiscreteTerms = 2001;

// The table is indexed by the numeric value of the law's kind, so its rows must stay in the order
// of the DistKind enumerators; a new kind needs its row at the matching position, or it would be
// sampled with another law's parameters.
double row_entry(const Distribution& law, int row, std::size_t m) {
  if (m >= law.params().size()) return kFiller[row];
  return kRows[static_cast<int>(law.kind())][row][m];
}

// For message text only: the value passes through a double, so two numbers that a comparison told
// apart at full precision can print with the same digits.
std::string fixed17(const Float& x) { return fmt::format("{:.17f}", x.to_double()); }

// Replaces the value of a symbol already in the point and appends it otherwise, so a symbol bound
// here does not end up with two values. sum_over_support relies on this when it binds the
// summation variable again for each k, and the generating and characteristic function checks when
// they overwrite the filler of the argument.
void bind(SamplePoint& point, ExprId sym, Float value) {
  for (auto& b : point)
    if (b.first == sym) {
      b.second = std::move(value);
      return;
    }
  point.emplace_back(sym, std::move(value));
}

// The value of a symbol that is no law's parameter at row `row`: the filler
// of the row if it is admissible (its domain and the assumptions in force),
// else the first admissible of the other fillers, their negatives and a few
// integers (taken from the row's place on); the row's filler when none is.
double filler(ExprId s, std::size_t row, const ExprPool& pool) {
  const double v = kFiller[row];
  if (assumptions::admissible_value(s, v, pool)) return v;
  static constexpr double kMore[] = {1, 2, 3, -1, -2, -3, 0, 7, -7, 101, -101};
  // The row's own filler has just been refused, so this loop starts at r = 1. The negatives below
  // start at r = 0, because -v is still untried: in row 0, a symbol that must be negative passes
  // over 0.6, 1.7, 1.2 and 0.35 and takes -0.6.
  for (std::size_t r = 1; r < 4; ++r)
    if (const double w = kFiller[(row + r) % 4]; assumptions::admissible_value(s, w, pool)) return w;
  for (std::size_t r = 0; r < 4; ++r)
    if (const double w = -kFiller[(row + r) % 4]; assumptions::admissible_value(s, w, pool)) return w;
  // From a place that depends on the row, so that the rows differ.
  constexpr std::size_t m = std::size(kMore);
  // These integers serve symbols with an integer domain, which refuse all the fractional fillers.
  // For a positive integer, rows 0, 1 and 2 start at 1, 2 and 3 and take them; row 3 starts at -1,
  // passes -1, -2, -3 and 0, and takes 7. Four rows thus give four different points.
  for (std::size_t r = 0; r < m; ++r)
    if (const double w = kMore[(row + r) % m]; assumptions::admissible_value(s, w, pool)) return w;
  // An inadmissible value is returned rather than an error, because the decision on the point
  // belongs to sample_points, which tests the constraints and the assumptions for the whole
  // assignment.
  return v;
}

// The comparisons of the assumptions in force (conjunctions split) that
// speak only of `symbols`: a point must satisfy them too (a > 1 keeps a = 0.4
// out of the sample points of Exponential(a)).
void append_ambient_constraints(const std::vector<ExprId>& symbols, const ExprPool& pool,
                                std::vector<ExprId>& constraints) {
  const assumptions::StackView view = assumptions::current_view();
  for (const assumptions::Frame& f : *view) {
    // Expression ids have a meaning only in the pool that made them; a predicate of another pool
    // looked up here would name an unrelated expression.
    if (f.pool != &pool) continue;
    // A copy, because the parts of a conjunction are appended to it during the walk. The loop goes
    // by index since the insertion may move the elements, and its bound of 4096 entries keeps a
    // deeply nested conjunction from growing the work without limit.
    std::vector<ExprId> todo(f.predicates.begin(), f.predicates.end());
    for (std::size_t i = 0; i < todo.size() && i < 4096; ++i) {
      const ExprData n = pool.get(todo[i]);
      if (n.kind() != Kind::Predicate) continue;
      if (n.predicate_kind() == PredicateKind::And) {
        todo.insert(todo.end(), n.args().begin(), n.args().end());
        continue;
      }
      std::vector<ExprId> ps;
      for (ExprId arg : n.args()) walk::append_arithmetic_symbols(arg, pool, ps);
      // The test for an empty list is needed because all_of is true on one, which would let
      // through a predicate without symbols. A predicate that also speaks of a symbol outside the
      // point is left out: if it had no value there, constraints_hold would count it as broken and
      // discard the point.
      const bool inside = !ps.empty() && std::all_of(ps.begin(), ps.end(), [&](ExprId s) {
        return std::find(symbols.begin(), symbols.end(), s) != symbols.end();
      });
      if (inside) constraints.push_back(todo[i]);
    }
  }
}

}  // namespace

// --- parameter points -----------------------------------------------------------------

std::expected<bool, budget::BudgetError> constraints_hold(const std::vector<ExprId>& constraints,
                                                          const SamplePoint& point, const ExprPool& pool) {
  // A predicate evaluates to a number, and it holds when the midpoint is above 0.5, halfway
  // between false as 0 and true as 1. A missing value or NaN counts as not holding, so an
  // undecidable constraint excludes the point. An empty list holds.
  for (ExprId c : constraints) {
    auto checked = checked_ball(c, point, pool);
    if (!checked) return std::unexpected(checked.error());
    const std::optional<ArbBall>& b = *checked;
    if (!b || b->mid().is_nan() || mpfr_cmp_d(b->mid().get(), 0.5) <= 0) return false;
  }
  return true;
}

// Builds at most three assignments of numbers to the free symbols of both expressions and of the
// laws. A symbol that is itself a law's parameter takes that law's table entry, any other symbol a
// filler. Candidates that break a constraint are dropped. An empty list is a regular answer, which
// the checks report as NoAdmissiblePoint.
std::expected<std::vector<SamplePoint>, budget::BudgetError> sample_points(ExprId a, ExprId b, ExprId variable,
                                                                   const Distribution& law,
                                                                   const Distribution* second,
                                                                   const std::vector<ExprId>& extra_constraints,
                                                                   ExprPool& pool) {
  std::vector<ExprId> symbols;
  walk::append_arithmetic_symbols(a, pool, symbols);
  walk::append_arithmetic_symbols(b, pool, symbols);
  for (ExprId p : law.params()) walk::append_arithmetic_symbols(p, pool, symbols);
  if (second)
    for (ExprId p : second->params()) walk::append_arithmetic_symbols(p, pool, symbols);
  // The symbol walks do not poll: a stop already pending (an earlier stop of
  // the call) or met now is the answer before any point is tried.
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  const ExprId inf = pool.infinity();
  // The integration variable gets its values from the quadrature or the sum, and the infinity
  // symbol stands for no number that could be sampled; neither may take a place among the sampled
  // symbols.
  std::erase_if(symbols, [&](ExprId s) { return s == variable || s == inf; });
  // With more than four symbols the answer is an empty list and not an error, so a caller sees the
  // same result as when no candidate is admissible.
  if (symbols.size() > 4) return {};
  // Links: symbol -> (law 0 or 1, parameter index).
  std::vector<std::pair<int, std::size_t>> link(symbols.size(), {-1, 0});
  // Only a parameter that is the bare symbol is linked: in Normal(a, 2·b), a follows the table and
  // b gets a filler. The first match wins, and the first law goes before the second, so a symbol
  // shared by both laws takes its value from the first law's row.
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    for (std::size_t m = 0; m < law.params().size() && link[k].first < 0; ++m)
      if (law.params()[m] == symbols[k]) link[k] = {0, m};
    if (second)
      for (std::size_t m = 0; m < second->params().size() && link[k].first < 0; ++m)
        if (second->params()[m] == symbols[k]) link[k] = {1, m};
  }
  std::vector<ExprId> constraints = law.constraints(pool);
  constraints.insert(constraints.end(), extra_constraints.begin(), extra_constraints.end());
  append_ambient_constraints(symbols, pool, constraints);
  std::vector<SamplePoint> out;
  std::vector<std::pair<int, int>> candidates;
  // Without symbols there is one point, the empty assignment, and the candidate list stays empty
  // so that the loop below does nothing. The checks then ask for one successful comparison instead
  // of two.
  if (symbols.empty()) {
    auto hold = constraints_hold(constraints, {}, pool);
    if (!hold) return std::unexpected(hold.error());
    if (*hold) out.emplace_back();
  } else if (!second) {
    for (int i = 0; i < 4; ++i) candidates.emplace_back(i, 0);
  } else {
    // All ordered pairs of different rows, twelve in number. Equal rows are left out because two
    // laws of the same kind would get identical parameters there, such as two Normals both at (0,
    // 1), and a formula that mixes up the two laws would still agree.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (i != j) candidates.emplace_back(i, j);
  }
  std::vector<SamplePoint> ruled_out;
  for (auto [i, j] : candidates) {
    SamplePoint point;
    std::vector<std::pair<ExprId, double>> doubles;
    for (std::size_t k = 0; k < symbols.size(); ++k) {
      // The symbol's index k shifts the filler's row, so that two unlinked symbols differ within
      // one point: in row 0 the symbols at indices 0 and 1 try 0.6 and 1.7 first.
      double v;
      if (link[k].first == 0)
        v = row_entry(law, i, link[k].second);
      else if (link[k].first == 1)
        v = row_entry(*second, j, link[k].second);
      else
        v = filler(symbols[k], (static_cast<std::size_t>(i) + k) % 4, pool);
      // The value is kept twice: as a Float for the evaluations and the quadrature, and as a
      // double for the test against the assumptions, which takes doubles.
      point.emplace_back(symbols[k], f192(v));
      doubles.emplace_back(symbols[k], v);
    }
    auto hold = constraints_hold(constraints, point, pool);
    if (!hold) return std::unexpected(hold.error());
    // A point that breaks a constraint is gone for good, since the law may not exist there. Only a
    // point that fails the later test of the assumptions is kept in reserve.
    if (!*hold) continue;
    // Points that the assumptions in force rule out come last, used only
    // when no admissible one is found.
    const std::expected<bool, budget::BudgetError> admissible = assumptions::admissible_assignment_or_stop(doubles, pool);
    if (!admissible) return std::unexpected(admissible.error());
    if (*admissible) out.push_back(std::move(point));
    else ruled_out.push_back(std::move(point));
    // Three points leave one to spare: the checks need two that compare, so one may fail to
    // evaluate or to converge without a refusal.
    if (out.size() == 3) break;
  }
  if (out.empty()) {
    for (auto& p : ruled_out) {
      if (out.size() == 3) break;
      out.push_back(std::move(p));
    }
  }
  return out;
}

// --- the standard variable ------------------------------------------------------------

std::optional<StandardIntegral> standard_integral(const Distribution& law, ExprId variable, ExprPool& pool) {
  // No standard form means that the law is handled as discrete: check_at_points and Prepared then
  // sum over the support instead of integrating.
  std::optional<StandardForm> f = law.standard_form(variable, pool);
  if (!f) return std::nullopt;
  StandardIntegral s;
  s.u = f->variable;
  s.x_of_u = f->x_of_u;
  s.u_of_x = f->u_of_x;
  // The jacobian is dx/du and has to match the law's x_of_u. law_range checks the pair at each
  // point, since the density times this factor must integrate to 1; with a wrong factor no range
  // comes back and the point is not used.
  switch (law.kind()) {
    case DistKind::Normal:
      s.jacobian = law.param(1);
      s.range = Support::Tag::Real;
      break;
    case DistKind::LogNormal:
      // Here x is an exponential in u, so its derivative is the second parameter times x itself,
      // and the factor is written in u through x_of_u rather than being a constant.
      s.jacobian = pool.mul({law.param(1), f->x_of_u});
      s.range = Support::Tag::Real;
      break;
    case DistKind::Exponential:
      s.jacobian = pool.pow(law.param(0), pool.integer_i32(-1));
      s.range = Support::Tag::Positive;
      break;
    case DistKind::Gamma:
      s.jacobian = law.param(1);
      s.range = Support::Tag::Positive;
      break;
    // The ends lo and hi are set in this branch alone, and range_of reads them for an interval
    // alone. A continuous kind without a case of its own lands here with a factor of 1, which is
    // right only if its standard variable is x itself.
    default:  // Uniform, Beta: u = x
      s.jacobian = pool.integer_i32(1);
      s.range = Support::Tag::Interval;
      s.lo = f->lower;
      s.hi = f->upper;
      break;
  }
  return s;
}

namespace {

// g(x(u))·x'(u), with max and min lowered; the stop of the lowering.
std::expected<ExprId, budget::BudgetError> in_standard_variable(ExprId g, ExprId variable, const StandardIntegral& s,
                                                                ExprPool& pool) {
  const std::expected<ExprId, budget::BudgetError> lowered = lower_min_max(g, pool);
  if (!lowered) return lowered;
  SubstMap map;
  map.emplace(variable, s.x_of_u);
  const ExprId t = pool.substitute(*lowered, map);
  // The jacobian is already written in u, so it is multiplied on after the substitution and not
  // passed through it.
  return pool.mul({t, s.jacobian});
}

// Nothing when an interval's ends do not evaluate; a stop is returned.
std::expected<std::optional<QuadRange>, budget::BudgetError> range_of(const StandardIntegral& s,
                                                                      const SamplePoint& point, const ExprPool& pool) {
  switch (s.range) {
    case Support::Tag::Real: return QuadRange::whole_line();
    case Support::Tag::Positive: return QuadRange::half_line();
    default: {
      auto lo = checked_mid(s.lo, point, pool);
      if (!lo) return std::unexpected(lo.error());
      auto hi = checked_mid(s.hi, point, pool);
      if (!hi) return std::unexpected(hi.error());
      // Both evaluations went through without a stop, but an end may still have no value at this
      // point, for instance outside the domain of its expression. The point is then unusable,
      // which is not an error of the whole check.
      if (!*lo || !*hi) return std::optional<QuadRange>();
      return QuadRange::finite(std::move(**lo), std::move(**hi));
    }
  }
}

// The range of a continuous law at a point with the density's window, after
// its mass was found to be 1.
struct LawRange {
  // The window is set exactly when the range is infinite: law_range gives up when the window
  // search finds none there, and does not search on a finite range. check_characteristic_function
  // dereferences it on the strength of this.
  QuadRange range;
  std::optional<QuadWindow> window;
};

// Whether the integrand grows towards both ends of a finite range more
// slowly than 1/d in the distance d to the end, as far as its values at
// d = 1e-25 and d = 1e-45 show (no faster than d^-0.999 between them): a
// power d^-α with α < 1 is integrable, and so is 1/(d·log(d)^2), so a
// quadrature whose tail there stays above its bound has not met a
// divergence. False when a value is missing; the stop of an evaluation.
std::expected<bool, budget::BudgetError> ends_integrable(IntegrandEvaluator& ev, const QuadRange& range) {
  const double kExponent = 0.999;
  for (const bool lower : {true, false}) {
    Float m[2] = {f192(), f192()};
    const double distances[2] = {1e-25, 1e-45};
    for (int i = 0; i < 2; ++i) {
      Float x = f192();
      if (lower)
        mpfr_add_d(x.get(), range.a.get(), distances[i], MPFR_RNDN);
      else
        mpfr_sub_d(x.get(), range.b.get(), distances[i], MPFR_RNDN);
      std::expected<std::optional<Float>, budget::BudgetError> checked = ev.value_or_stop(x);
      if (!checked) return std::unexpected(std::move(checked.error()));
      const std::optional<Float>& v = *checked;
      if (!v || !finite(*v)) return false;
      mpfr_abs(m[i].get(), v->get(), MPFR_RNDN);
    }
    // |g(d2)| <= |g(d1)|·(d1/d2)^0.999, with d1/d2 = 1e20.
    Float bound = f192();
    // The factor is 1e20 to the power 0.999, about 9.5e19. An integrand like d^-0.95 grows by 1e19
    // between the two distances and passes; 1/d grows by 1e20 and fails.
    mpfr_mul_d(bound.get(), m[0].get(), std::pow(1e20, kExponent), MPFR_RNDN);
    // The strict comparison lets an integrand pass that is 0 at both distances, since 0 is not
    // greater than a bound of 0.
    if (mpfr_greater_p(m[1].get(), bound.get())) return false;
  }
  return true;
}

// The integral over the half line [0, ∞) as [0, 1], graded towards 0, and
// [1, ∞): for an integrand with an integrable power singularity at 0
// (x^(-19/20)·e^(-x)), whose slow decay towards 0 the half line's rule
// cannot resolve. No estimate when the integrand is not integrable at 0 as
// far as ends_integrable shows.
QuadOutcome graded_half_line(ExprId integrand_u, ExprId u, const SamplePoint& point, ExprPool& pool) {
  IntegrandEvaluator ev(integrand_u, u, point, pool);
  const QuadRange unit = QuadRange::finite(f192(0.0), f192(1.0));
  const std::expected<bool, budget::BudgetError> integrable = ends_integrable(ev, unit);
  if (!integrable) return QuadOutcome::stopped(integrable.error());
  // A default outcome carries no estimate. The caller keeps the outcome of the plain rule in that
  // case, so a divergence it found is not hidden by this second attempt.
  if (!*integrable) return QuadOutcome{};
  QuadOutcome out = graded_quadrature(ev, unit);
  if (!out.converged()) return out;
  const Float one = f192(1.0);
  const QuadOutcome far = quadrature_above(ev, one, QuadRange::half_line());
  if (!far.converged()) return far;
  // The two pieces meet at 1 and do not overlap. Their error estimates are added as well, so the
  // result's error covers both; compare_with_error derives its tolerance from it.
  mpfr_add(out.value.get(), out.value.get(), far.value.get(), MPFR_RNDN);
  mpfr_add(out.error.get(), out.error.get(), far.error.get(), MPFR_RNDN);
  return out;
}

// The integral over a finite range [a, b] with each end moved to 0 before it
// is graded: the integrand in t = u - a and in t = b - u, written out and
// simplified (so that a power of u - a or of b - u becomes a power of t),
// each over [0, (b - a)/2] with graded_quadrature. Next to an end away from
// 0 the graded points would round onto it; at 0 they do not. The stop of
// the simplifier or of a quadrature is the outcome.
QuadOutcome graded_from_both_ends(ExprId integrand_u, const StandardIntegral& s, const QuadRange& range,
                                  const SamplePoint& point, ExprPool& pool) {
  // This outcome without an estimate is the answer for ranges that are not finite intervals, for
  // which lo and hi have no meaning.
  QuadOutcome out;
  if (range.tag != QuadRange::Tag::Finite || s.range != Support::Tag::Interval) return out;
  Float half = f192();
  mpfr_sub(half.get(), range.b.get(), range.a.get(), MPFR_RNDN);
  mpfr_div_2ui(half.get(), half.get(), 1, MPFR_RNDN);
  // Cutting at the middle leaves each half with one original end, which the substitution puts at
  // 0. Both substitutions are shifts or reflections with a slope of 1 or -1, so the halves add up
  // to the integral without a further factor.
  const QuadRange near_zero = QuadRange::finite(f192(0.0), half);
  out.tag = QuadOutcome::Tag::Converged;
  // The same symbol s.u serves as the old variable and as the distance t. With the range [0, 1],
  // the first pass writes u as 0 + t and the second as 1 - t.
  for (const ExprId moved_to : {pool.add({s.lo, s.u}), pool.add({s.hi, pool.mul({pool.integer_i32(-1), s.u})})}) {
    SubstMap map;
    map.emplace(s.u, moved_to);
    // The simplification has to cancel the end: with hi = 1, the factor 1 - u becomes 1 - (1 - t),
    // and only after it is reduced to t does a power of it keep its accuracy for tiny t. Evaluated
    // as it stands, the subtraction would lose the digits of t.
    const auto moved = rules::simplified_or_stop(pool.substitute(integrand_u, map), pool);
    if (!moved) return QuadOutcome::stopped(moved.error());
    IntegrandEvaluator ev(*moved, s.u, point, pool);
    QuadOutcome piece = graded_quadrature(ev, near_zero);
    if (!piece.converged()) return piece;
    mpfr_add(out.value.get(), out.value.get(), piece.value.get(), MPFR_RNDN);
    mpfr_add(out.error.get(), out.error.get(), piece.error.get(), MPFR_RNDN);
    out.level = std::max(out.level, piece.level);
  }
  return out;
}

// Nothing when the range cannot be set up or the mass is not 1; the stop of
// the window search or of the mass's quadrature is returned.
std::expected<std::optional<LawRange>, budget::BudgetError> law_range(ExprId density_u, const StandardIntegral& s,
                                                                      const SamplePoint& point, ExprPool& pool) {
  // A range is handed out only after the density's integral over it was found to be 1. This proves
  // the sampled parameters, the jacobian and the window together before any integrand is judged,
  // so a later failure can be put down to the integrand and not to the law.
  auto range = range_of(s, point, pool);
  if (!range) return std::unexpected(range.error());
  if (!*range) return std::nullopt;
  LawRange r{std::move(**range), std::nullopt};
  IntegrandEvaluator ev(density_u, s.u, point, pool);
  // The form holds a pointer to the evaluator, which therefore has to stay alive while the form is
  // in use.
  IntegrandForm form{&ev};
  if (r.range.tag != QuadRange::Tag::Finite) {
    WindowOutcome w = find_window(form, r.range.tag == QuadRange::Tag::HalfLine);
    if (w.stop) return std::unexpected(*w.stop);
    if (w.tag != WindowOutcome::Tag::Window) return std::nullopt;
    r.window = std::move(w.window);
  }
  QuadOutcome mass = quadrature_in_window(form, r.range, r.window);
  if (mass.stop) return std::unexpected(*mass.stop);
  // A density with an integrable power singularity at an end of a finite
  // range (Beta(1/20, 1) at 0): its mass with the ends graded.
  const auto graded_ends = [&]() -> std::expected<bool, budget::BudgetError> {
    if (mass.tag != QuadOutcome::Tag::Unreliable || !mass.slow_tail || r.range.tag != QuadRange::Tag::Finite)
      return false;
    return ends_integrable(ev, r.range);
  };
  const std::expected<bool, budget::BudgetError> regrade = graded_ends();
  if (!regrade) return std::unexpected(regrade.error());
  if (*regrade) {
    // The attempts go from cheap to costly: grading the ends in place first, then the rewriting
    // with each end moved to 0, which runs the simplifier. A stop is looked at after each, before
    // its outcome is read as mere lack of convergence.
    mass = graded_quadrature(ev, r.range);
    if (mass.stop) return std::unexpected(*mass.stop);
    if (!mass.converged()) mass = graded_from_both_ends(density_u, s, r.range, point, pool);
    if (mass.stop) return std::unexpected(*mass.stop);
  }
  // On the half line, such a singularity at 0 (Gamma(1/20, 1)).
  if (!mass.converged() && r.range.tag == QuadRange::Tag::HalfLine) {
    mass = graded_half_line(density_u, s.u, point, pool);
    if (mass.stop) return std::unexpected(*mass.stop);
  }
  if (!mass.converged()) return std::nullopt;
  // The tolerance of 1e-10 is wider than the 1e-12 of the comparisons, because the mass only has
  // to show that the setup is right and does not enter the result. A mass of 1.0000000002 is
  // refused.
  if (relative_error(mass.value, f192(1.0)) > 1e-10) return std::nullopt;
  return r;
}

// The sum over the support. `mass` is the law's mass function when the
// integrand is g(k)·mass(k): a term whose mass is exactly 0 contributes 0
// without evaluating g there (0·log 0 in an entropy or a divergence).
QuadOutcome sum_over_support(ExprId integrand, ExprId variable, const Support& support, const SamplePoint& point,
                             const ExprPool& pool, ExprId mass) {
  // The outcome starts without an estimate and is returned like that for a support that is too
  // long, for a term without a value, and for an infinite sum that has not settled after the last
  // permitted term.
  QuadOutcome out;
  uint32_t last;
  if (support.tag == Support::Tag::IntegersUpTo) {
    if (support.n >= kMaxDiscreteTerms) return out;
    last = support.n;
  } else {
    last = kMaxDiscreteTerms - 1;
  }
  SamplePoint at = point;
  Float peak = f192(), sum = f192(), previous = f192(), mag = f192();
  unsigned run = 0;
  for (uint32_t k = 0; k <= last; ++k) {
    // A term is an evaluation in balls (a mass with factorials or gamma
    // functions takes a fraction of a millisecond): a step each.
    if (k % 8 == 0)
      if (auto polled = budget::poll(8); !polled) return QuadOutcome::stopped(polled.error());
    bind(at, variable, f192(static_cast<double>(k)));
    std::optional<Float> t;
    if (mass != 0) {
      auto m = checked_ball(mass, at, pool);
      if (!m) return QuadOutcome::stopped(m.error());
      // The ball must be exact: one centred on 0 with a positive radius merely says that the mass
      // is small, and a large g could still make such a term count.
      if (*m && (*m)->is_exact() && (*m)->mid().is_zero()) t = f192(0.0);
    }
    if (!t) {
      auto v = checked_mid(integrand, at, pool);
      if (!v) return QuadOutcome::stopped(v.error());
      t = std::move(*v);
    }
    // One term without a value ends the sum without an estimate; leaving the term out would give a
    // total that looks valid and is not.
    if (!t) return out;
    mpfr_abs(mag.get(), t->get(), MPFR_RNDN);
    if (mpfr_greater_p(mag.get(), peak.get())) mpfr_set(peak.get(), mag.get(), MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), t->get(), MPFR_RNDN);
    // A term is small when it is below 1e-40 of the largest so far and no larger than the one
    // before. The strict comparison with the peak matters at the start: for k·(k-1)·(k-2)·p(k) the
    // terms at 0, 1 and 2 are 0, the peak is still 0, and they do not count as a settled tail.
    Float small = f192();
    mpfr_mul_d(small.get(), peak.get(), 1e-40, MPFR_RNDN);
    if (mpfr_less_p(mag.get(), small.get()) && mpfr_lessequal_p(mag.get(), previous.get()))
      ++run;
    else
      run = 0;
    mpfr_set(previous.get(), mag.get(), MPFR_RNDN);
    // Only an infinite support may end early, after eight small terms in a row; a finite one is
    // summed to its last term.
    if (support.tag == Support::Tag::NonNegativeIntegers && run >= 8) {
      out.tag = QuadOutcome::Tag::Converged;
      out.value = std::move(sum);
      // Twice the last term stands for the tail that is left out. If later terms shrink by a ratio
      // r, the tail is r/(1 - r) of the last term, which is at most 2 for r up to 2/3.
      mpfr_mul_ui(out.error.get(), mag.get(), 2, MPFR_RNDN);
      return out;
    }
  }
  // Reaching the end of the loop means a complete sum for a finite support. For an infinite one it
  // means that the terms did not settle, and the outcome stays without an estimate.
  if (support.tag == Support::Tag::IntegersUpTo) {
    out.tag = QuadOutcome::Tag::Converged;
    out.value = std::move(sum);
  }
  return out;
}

// A mass of 0 means that none was given; then each term comes from the integrand alone, without
// the shortcut for zero mass.
QuadOutcome discrete_sum(ExprId integrand, ExprId variable, const Support& support, const SamplePoint& point,
                         const ExprPool& pool, ExprId mass = 0) {
  return sum_over_support(integrand, variable, support, point, pool, mass);
}

// A quadrature that met a slowly decaying tail on a finite range whose ends
// the integrand is integrable at (ends_integrable): no value, but no
// divergence either. The stop of an evaluation of the integrand.
std::expected<bool, budget::BudgetError> slow_but_integrable(const QuadOutcome& q, ExprId integrand_u, ExprId u,
                                                             const QuadRange& range, const SamplePoint& point,
                                                             ExprPool& pool) {
  if (q.tag != QuadOutcome::Tag::Unreliable || !q.slow_tail || range.tag != QuadRange::Tag::Finite) return false;
  IntegrandEvaluator ev(integrand_u, u, point, pool);
  return ends_integrable(ev, range);
}

// The integral over a finite range with its ends graded (graded_quadrature),
// for an integrand whose integrable end singularity the plain rule could not
// resolve.
QuadOutcome graded_integral(ExprId integrand_u, ExprId u, const QuadRange& range, const SamplePoint& point,
                            ExprPool& pool) {
  IntegrandEvaluator ev(integrand_u, u, point, pool);
  return graded_quadrature(ev, range);
}

// Integrates over the range that law_range has proved. Without split points the integrand gets its
// own window, joined with the density's; with them the range is cut and each piece integrated by
// itself. The splits must come sorted and without duplicates, because the pieces are taken between
// neighbours.
QuadOutcome continuous_integral(ExprId integrand_u, const StandardIntegral& s, const LawRange& r,
                                const std::vector<Float>& splits, const SamplePoint& point, ExprPool& pool) {
  IntegrandEvaluator ev(integrand_u, s.u, point, pool);
  IntegrandForm form{&ev};
  if (splits.empty()) {
    if (r.range.tag == QuadRange::Tag::Finite) return quadrature_in_window(form, r.range, std::nullopt);
    WindowOutcome own = find_window(form, r.range.tag == QuadRange::Tag::HalfLine);
    if (own.stop) return QuadOutcome::stopped(*own.stop);
    if (own.tag == WindowOutcome::Tag::Failed && own.no_decay) {
      // The integrand grows (or stays flat) towards an end of the range
      // while the density's mass is finite: the integral diverges.
      QuadOutcome diverging;
      diverging.tag = QuadOutcome::Tag::Unreliable;
      return diverging;
    }
    // The hull covers the window of the integrand and that of the density, so neither region of
    // weight is missed. With [-1, 3] from the integrand and [-4, 2] from the density, the hull is
    // [-4, 3], with centre -0.5 and half width 3.5. If the integrand's own search failed for
    // another reason than lack of decay, the density's window serves alone.
    std::optional<QuadWindow> w;
    if (own.tag == WindowOutcome::Tag::Window && r.window) {
      Float lo = f192(), hi = f192(), t = f192();
      mpfr_sub(lo.get(), own.window.centre.get(), own.window.half_width.get(), MPFR_RNDN);
      mpfr_sub(t.get(), r.window->centre.get(), r.window->half_width.get(), MPFR_RNDN);
      mpfr_min(lo.get(), lo.get(), t.get(), MPFR_RNDN);
      mpfr_add(hi.get(), own.window.centre.get(), own.window.half_width.get(), MPFR_RNDN);
      mpfr_add(t.get(), r.window->centre.get(), r.window->half_width.get(), MPFR_RNDN);
      mpfr_max(hi.get(), hi.get(), t.get(), MPFR_RNDN);
      QuadWindow hull;
      mpfr_add(hull.centre.get(), lo.get(), hi.get(), MPFR_RNDN);
      mpfr_mul_d(hull.centre.get(), hull.centre.get(), 0.5, MPFR_RNDN);
      mpfr_sub(hull.half_width.get(), hi.get(), lo.get(), MPFR_RNDN);
      mpfr_mul_d(hull.half_width.get(), hull.half_width.get(), 0.5, MPFR_RNDN);
      w = std::move(hull);
    } else if (own.tag == WindowOutcome::Tag::Window) {
      w = std::move(own.window);
    } else if (r.window) {
      w = *r.window;
    }
    return quadrature_in_window(form, r.range, w);
  }
  // Pieces between the split points inside the range.
  std::optional<Float> lo, hi;
  if (r.range.tag == QuadRange::Tag::Finite) {
    lo = r.range.a;
    hi = r.range.b;
  } else if (r.range.tag == QuadRange::Tag::HalfLine) {
    lo = f192(0.0);
  }
  // An empty entry stands for an infinite end. Splits on or outside the ends are dropped, since
  // they would make empty or reversed pieces: on the half line, the splits -1 and 2 leave the cuts
  // 0, 2 and infinity, hence one finite piece and one tail.
  std::vector<std::optional<Float>> cuts{lo};
  for (const Float& c : splits)
    if ((!lo || mpfr_greater_p(c.get(), lo->get())) && (!hi || mpfr_less_p(c.get(), hi->get()))) cuts.emplace_back(c);
  cuts.push_back(hi);
  QuadOutcome total;
  total.tag = QuadOutcome::Tag::Converged;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const auto &a = cuts[i], &b = cuts[i + 1];
    QuadOutcome piece;
    if (a && b)
      piece = quadrature(ev, QuadRange::finite(*a, *b));
    else if (a)
      piece = quadrature_above(ev, *a, QuadRange::half_line());
    else if (b)
      piece = quadrature_below(ev, *b, QuadRange::half_line());
    else
      piece = quadrature(ev, QuadRange::whole_line());
    // The first piece that does not converge is the answer for the whole, with its own tag, so a
    // divergence in one piece is seen as a divergence of the integral.
    if (!piece.converged()) return piece;
    mpfr_add(total.value.get(), total.value.get(), piece.value.get(), MPFR_RNDN);
    mpfr_add(total.error.get(), total.error.get(), piece.error.get(), MPFR_RNDN);
  }
  return total;
}

}  // namespace

// --- comparisons -----------------------------------------------------------------------

double relative_error(const Float& a, const Float& b) {
  // The difference is divided by the larger of |b| and 1, so it is relative for large values and
  // absolute for small ones: 1e-13 against 0 gives 1e-13 and not infinity. The second argument
  // sets the scale, so the order of the arguments matters.
  Float d = f192(), s = f192();
  mpfr_sub(d.get(), a.get(), b.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  mpfr_abs(s.get(), b.get(), MPFR_RNDN);
  if (mpfr_cmp_ui(s.get(), 1) < 0) mpfr_set_ui(s.get(), 1, MPFR_RNDN);
  mpfr_div(d.get(), d.get(), s.get(), MPFR_RNDN);
  return d.to_double();
}

// The closed form may differ from the quadrature by the larger of 1e-12 of the scale and 16 times
// the sum of the quadrature's error and the ball's radius. For q = 250 the first part allows
// 2.5e-10, and the second takes over once that sum exceeds about 1.56e-11. On success the relative
// difference is returned, for the report.
std::expected<double, ProbError> compare_with_error(const ArbBall& closed, const Float& q, const Float& err) {
  Float c = f192(), d = f192(), scale = f192(), allowed = f192(), t = f192();
  mpfr_set(c.get(), closed.mid().get(), MPFR_RNDN);
  mpfr_sub(d.get(), c.get(), q.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  mpfr_abs(scale.get(), q.get(), MPFR_RNDN);
  if (mpfr_cmp_ui(scale.get(), 1) < 0) mpfr_set_ui(scale.get(), 1, MPFR_RNDN);
  mpfr_mul_d(allowed.get(), scale.get(), 1e-12, MPFR_RNDN);
  mpfr_add(t.get(), err.get(), closed.rad().get(), MPFR_RNDN);
  mpfr_mul_ui(t.get(), t.get(), 16, MPFR_RNDN);
  mpfr_max(allowed.get(), allowed.get(), t.get(), MPFR_RNDN);
  // Written as a negated "at most" so that a NaN, for which each comparison is false, is withheld
  // instead of accepted.
  if (!(mpfr_lessequal_p(d.get(), allowed.get())))
    return std::unexpected(ProbError::Withheld{
        WithheldReason::Disagrees,
        "closed form " + fixed17(c) + " vs quadrature " + fixed17(q) + " (allowed " + fixed17(allowed) + ")"});
  mpfr_div(d.get(), d.get(), scale.get(), MPFR_RNDN);
  return d.to_double();
}

// Compares two closed forms whose error is not tracked, so the tolerance is a fixed 1e-12 in the
// sense of relative_error. The negated test withholds a NaN here too.
std::expected<void, ProbError> compare_relative(const Float& closed, const Float& q, std::string_view label) {
  const double r = relative_error(closed, q);
  if (!(r <= 1e-12))
    return std::unexpected(
        ProbError::Withheld{WithheldReason::Disagrees,
                            std::string(label) + ": closed form " + fixed17(closed) + " vs quadrature " + fixed17(q)});
  return {};
}

// An absolute tolerance suits the real and imaginary parts of a characteristic function, which lie
// between -1 and 1. The bound is the mass that the integration range leaves out; the
// characteristic function check keeps it below 1e-22, so there the floor of 1e-12 decides.
std::expected<void, ProbError> compare_absolute(const Float& closed, const Float& q, const Float& bound,
                                                std::string_view label) {
  Float d = f192(), allowed = f192(1e-12), t = f192();
  mpfr_sub(d.get(), closed.get(), q.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  mpfr_mul_ui(t.get(), bound.get(), 4, MPFR_RNDN);
  mpfr_max(allowed.get(), allowed.get(), t.get(), MPFR_RNDN);
  if (!mpfr_lessequal_p(d.get(), allowed.get()))
    return std::unexpected(
        ProbError::Withheld{WithheldReason::Disagrees,
                            std::string(label) + ": closed form " + fixed17(closed) + " vs quadrature " + fixed17(q)});
  return {};
}

// --- the expectation-type check --------------------------------------------------------------

std::expected<VerificationReport, ProbError> check_at_points(const std::vector<SamplePoint>& points, ExprId closed,
                                                             ExprId integrand, ExprId variable, const Distribution& law,
                                                             const std::vector<ExprId>& split_points, ExprPool& pool) {
  if (points.empty()) return std::unexpected(ProbError::Withheld{WithheldReason::NoAdmissiblePoint});
  // Two points must compare successfully, or the single one if there is no more: agreement at one
  // point could be a coincidence of its values.
  const std::size_t need = std::min<std::size_t>(points.size(), 2);
  const Support support = law.support(pool);
  std::optional<StandardIntegral> s = standard_integral(law, variable, pool);
  ExprId integrand_u = 0, density_u = 0, lowered = 0;
  if (s) {
    const auto g_u = in_standard_variable(integrand, variable, *s, pool);
    if (!g_u) return std::unexpected(ProbError(g_u.error()));
    integrand_u = *g_u;
    const auto p_u = in_standard_variable(law.pdf(variable, pool), variable, *s, pool);
    if (!p_u) return std::unexpected(ProbError(p_u.error()));
    density_u = *p_u;
  } else {
    const auto g_lowered = lower_min_max(integrand, pool);
    if (!g_lowered) return std::unexpected(ProbError(g_lowered.error()));
    lowered = *g_lowered;
  }
  const ExprId mass = law.pdf(variable, pool);
  // failed: quadratures that gave no estimate at all, which is no failure
  // to evaluate the closed form and is refused as a quadrature that did not
  // converge.
  uint64_t checked = 0, diverged = 0, unconverged = 0, failed = 0;
  double worst = 0;
  for (const SamplePoint& point : points) {
    QuadOutcome q;
    QuadRange current_range;
    bool unsplit = true;
    if (s) {
      auto range = law_range(density_u, *s, point, pool);
      if (!range) return std::unexpected(ProbError(range.error()));
      std::optional<LawRange>& r = *range;
      if (!r) {
        // A range that exists but whose density's quadrature gave no mass
        // near one is a quadrature that did not converge as well.
        auto bare = range_of(*s, point, pool);
        if (!bare) return std::unexpected(ProbError(bare.error()));
        if (*bare) ++failed;
        continue;
      }
      current_range = r->range;
      std::vector<Float> splits;
      for (ExprId e : split_points) {
        // The split point's image in the standard variable.
        SubstMap map;
        map.emplace(variable, e);
        // Split points are given in x while the pieces are cut in u, so each is put through u_of_x
        // and evaluated at this point. One without a finite image is dropped, as there is no place
        // in the range to cut at.
        auto v = checked_mid(pool.substitute(s->u_of_x, map), point, pool);
        if (!v) return std::unexpected(ProbError(v.error()));
        if (*v && finite(**v)) splits.push_back(std::move(**v));
      }
      // Duplicates are removed from neighbours only, hence the sorting first. Two split points
      // that differ as expressions can coincide at a particular parameter point.
      std::sort(splits.begin(), splits.end(), [](const Float& a, const Float& b) { return mpfr_less_p(a.get(), b.get()); });
      splits.erase(std::unique(splits.begin(), splits.end(),
                               [](const Float& a, const Float& b) { return mpfr_equal_p(a.get(), b.get()) != 0; }),
                   splits.end());
      unsplit = splits.empty();
      q = continuous_integral(integrand_u, *s, *r, splits, point, pool);
    } else {
      q = discrete_sum(lowered, variable, support, point, pool, mass);
    }
    if (q.stop) return std::unexpected(ProbError(*q.stop));
    // The graded rule for the half line integrates in one go from 0 and knows no kinks, so it is
    // tried only without splits. It replaces the first outcome only when it converges; otherwise
    // the earlier verdict, possibly a divergence, stands.
    if (s && unsplit && !q.converged() && current_range.tag == QuadRange::Tag::HalfLine) {
      QuadOutcome graded = graded_half_line(integrand_u, s->u, point, pool);
      if (graded.stop) return std::unexpected(ProbError(*graded.stop));
      if (graded.converged()) q = std::move(graded);
    }
    if (q.tag == QuadOutcome::Tag::Failed) {
      ++failed;
      continue;
    }
    if (q.tag == QuadOutcome::Tag::Unreliable) {
      std::expected<bool, budget::BudgetError> integrable = false;
      if (s) integrable = slow_but_integrable(q, integrand_u, s->u, current_range, point, pool);
      if (!integrable) return std::unexpected(ProbError(integrable.error()));
      if (!*integrable) {
        // A divergence at one point is only counted here. It becomes the answer when no point at
        // all could be compared.
        ++diverged;
        continue;
      }
      // An integrable end singularity (x^(-19/20) at 0): the same integral
      // with the ends graded, when it has no split points.
      if (unsplit) q = graded_integral(integrand_u, s->u, current_range, point, pool);
      if (q.stop) return std::unexpected(ProbError(*q.stop));
      // A singularity at an end away from 0 ((1 - x)^(-19/20) at 1): that end
      // moved to 0 first.
      if (unsplit && !q.converged()) q = graded_from_both_ends(integrand_u, *s, current_range, point, pool);
      if (q.stop) return std::unexpected(ProbError(*q.stop));
      // With split points the graded rules were not tried and the outcome is still the unreliable
      // one. As the ends were found integrable, the point counts as unconverged and not as
      // diverged.
      if (!q.converged()) {
        ++unconverged;
        continue;
      }
    }
    auto c = checked_ball(closed, point, pool);
    if (!c) return std::unexpected(ProbError(c.error()));
    // A closed form without a value at this point raises none of the counters; if nothing else
    // happens at the other points either, the answer is NotEvaluable.
    if (!*c) continue;
    auto cmp = compare_with_error(**c, q.value, q.error);
    // A disagreement at a single point ends the check at once: agreement elsewhere cannot make up
    // for one counterexample.
    if (!cmp) return std::unexpected(cmp.error());
    ++checked;
    worst = std::max(worst, *cmp);
  }
  // The order of these tests decides the answer. With three points that all diverge it is
  // DoesNotExist; with one compared and two diverged, one is fewer than the two needed, and the
  // value is withheld as a quadrature that did not converge.
  if (diverged > 0 && checked == 0)
    return std::unexpected(ProbError::DoesNotExist{
        "the defining integral does not converge: the transformed integrand fails to decay at the ends of the "
        "integration range at every admissible parameter point"});
  if (checked == 0 && unconverged == 0 && failed == 0)
    return std::unexpected(ProbError::Withheld{WithheldReason::NotEvaluable});
  if (checked < need) return std::unexpected(ProbError::Withheld{WithheldReason::QuadratureDidNotConverge});
  return VerificationReport{checked, worst, kPrec, false};
}

// Both expressions go to sample_points, so that a symbol that appears in just one of them gets a
// value as well.
std::expected<VerificationReport, ProbError> check_expectation(ExprId closed, ExprId integrand, ExprId variable,
                                                               const Distribution& law,
                                                               const std::vector<ExprId>& split_points, ExprPool& pool) {
  auto points = sample_points(closed, integrand, variable, law, nullptr, {}, pool);
  if (!points) return std::unexpected(ProbError(points.error()));
  return check_at_points(*points, closed, integrand, variable, law, split_points, pool);
}

// The step has the same expression on both sides: it records that the value was verified, not that
// it changed. The law's constraints become its side conditions, and a constraint that yields no
// condition is passed over.
std::expected<RewriteStep, ProbError> verified_step(ExprId e, const Distribution& law, ExprPool& pool) {
  RewriteStep step{"prob_verified_against_quadrature", e, e, {}};
  for (ExprId c : law.constraints(pool)) {
    std::expected<std::optional<SideCondition>, ProbError> sc = constraint_side_condition(c, pool);
    if (!sc) return std::unexpected(sc.error());
    if (*sc) step.side_conditions.push_back(**sc);
  }
  return step;
}

// --- checks with several integrals per point --------------------------------------------

namespace {

// A law prepared once per check: its support, its standard variable and its
// density in that variable; `stop` holds the budget's refusal when the
// density's lowering stopped on it (the check answers it).
struct Prepared {
  Support support;
  std::optional<StandardIntegral> s;
  ExprId variable = 0;
  ExprId density_u = 0;
  ExprId mass = 0;
  // A constructor cannot return an error, so a stop is kept here and integrand() answers it first.
  // Once integrand() has succeeded for a continuous law, density_u is therefore set and can be
  // used.
  std::optional<budget::BudgetError> stop;

  Prepared(const Distribution& law, ExprId x, ExprPool& pool) : support(law.support(pool)), variable(x) {
    s = standard_integral(law, x, pool);
    // The mass is set for a discrete law alone; for a continuous one it stays 0, which
    // discrete_sum would read as no mass given.
    if (!s) mass = law.pdf(x, pool);
    if (s) {
      const auto d = in_standard_variable(law.pdf(x, pool), x, *s, pool);
      if (d) density_u = *d;
      else stop = d.error();
    }
  }
  // g(x) in the form the integrals take: in the standard variable for a
  // continuous law, with max and min lowered for a discrete one; the stop
  // of the lowering (the preparation's own first).
  std::expected<ExprId, budget::BudgetError> integrand(ExprId g, ExprPool& pool) const {
    if (stop) return std::unexpected(*stop);
    return s ? in_standard_variable(g, variable, *s, pool) : lower_min_max(g, pool);
  }
};

// The range at a point: true with nothing for a discrete law, false when a
// continuous law's range cannot be set up; a stop is returned.
std::expected<bool, budget::BudgetError> range_at(const Prepared& law, const SamplePoint& point, ExprPool& pool,
                                                  std::optional<LawRange>& out) {
  out.reset();
  if (!law.s) return true;
  auto r = law_range(law.density_u, *law.s, point, pool);
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return out.has_value();
}

// The integral at a point. A finite range whose tail decays too slowly for
// the plain rule while the ends are integrable is integrated again with the
// ends graded (moved to 0 first when that does not converge); when that does
// not converge either, the outcome is Failed (no estimate), never
// Unreliable, which would read as a divergence.
QuadOutcome integral_at(const Prepared& law, ExprId integrand, const std::optional<LawRange>& range,
                        const SamplePoint& point, ExprPool& pool) {
  // For a continuous law the range is dereferenced below, so range_at must have answered true for
  // the same point before this is called.
  if (!law.s) return discrete_sum(integrand, law.variable, law.support, point, pool, law.mass);
  QuadOutcome q = continuous_integral(integrand, *law.s, *range, {}, point, pool);
  const std::expected<bool, budget::BudgetError> integrable =
      slow_but_integrable(q, integrand, law.s->u, range->range, point, pool);
  if (!integrable) return QuadOutcome::stopped(integrable.error());
  // Any other outcome is passed on unchanged: converged, failed, or an unreliable one whose ends
  // do not look integrable, which the callers may count as a divergence.
  if (!*integrable) return q;
  QuadOutcome graded = graded_integral(integrand, law.s->u, range->range, point, pool);
  if (graded.stop || graded.converged()) return graded;
  graded = graded_from_both_ends(integrand, *law.s, range->range, point, pool);
  if (graded.stop || graded.converged()) return graded;
  return QuadOutcome{};
}

}  // namespace

// The n-th cumulant as a sum of products of central moments: a term is a coefficient and pairs of
// moment order and power. For n = 4 it is m4 - 3·m2²; Bernoulli(0.5) has m2 = 0.25 and m4 =
// 0.0625, which gives 0.0625 - 0.1875 = -0.125. The table has terms for n from 2 to 6; other
// orders give an empty list.
const std::vector<CumulantTerm>& cumulant_terms(uint32_t n) {
  static const std::vector<CumulantTerm> kTable[7] = {
      {},
      {},
      {{1, {{2, 1}}}},
      {{1, {{3, 1}}}},
      {{1, {{4, 1}}}, {-3, {{2, 2}}}},
      {{1, {{5, 1}}}, {-10, {{3, 1}, {2, 1}}}},
      {{1, {{6, 1}}}, {-15, {{4, 1}, {2, 1}}}, {-10, {{3, 2}}}, {30, {{2, 3}}}},
  };
  static const std::vector<CumulantTerm> kNone;
  return n < 7 ? kTable[n] : kNone;
}

// Verifies a cumulant from its defining moments: the central moments it needs are integrated one
// by one, combined through cumulant_terms, and compared with kappa. Integrals that do not converge
// just leave their point uncounted, so this check does not answer DoesNotExist.
std::expected<VerificationReport, ProbError> check_cumulant(ExprId kappa, uint32_t n, ExprId mean, ExprId variable,
                                                            const Distribution& law, ExprPool& pool) {
  auto sampled = sample_points(kappa, mean, variable, law, nullptr, {}, pool);
  if (!sampled) return std::unexpected(ProbError(sampled.error()));
  const std::vector<SamplePoint>& points = *sampled;
  if (points.empty()) return std::unexpected(ProbError::Withheld{WithheldReason::NoAdmissiblePoint});
  const std::vector<CumulantTerm>& terms = cumulant_terms(n);
  // The distinct moment orders, so that each is integrated once per point however many terms use
  // it: n = 6 needs 2, 3, 4 and 6, although order 2 occurs in two of its products with different
  // powers.
  std::vector<uint32_t> orders;
  for (const CumulantTerm& t : terms)
    for (auto [h, power] : t.factors) orders.push_back(h);
  std::sort(orders.begin(), orders.end());
  orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
  const Prepared prepared(law, variable, pool);
  std::vector<ExprId> integrands;
  for (uint32_t h : orders) {
    const auto g = prepared.integrand(
        pool.mul({pool.pow(sub(variable, mean, pool), pool.integer_i64(h)), law.pdf(variable, pool)}), pool);
    if (!g) return std::unexpected(ProbError(g.error()));
    integrands.push_back(*g);
  }
  const std::size_t need = std::min<std::size_t>(points.size(), 2);
  uint64_t checked = 0;
  double worst = 0;
  for (const SamplePoint& point : points) {
    std::optional<LawRange> range;
    auto ok = range_at(prepared, point, pool, range);
    if (!ok) return std::unexpected(ProbError(ok.error()));
    if (!*ok) continue;
    std::vector<QuadOutcome> m;
    for (ExprId g : integrands) {
      m.push_back(integral_at(prepared, g, range, point, pool));
      if (m.back().stop) return std::unexpected(ProbError(*m.back().stop));
      // One missing moment makes the total impossible, so the others are not computed. The size
      // test after the loop then recognizes the incomplete set and skips the point.
      if (!m.back().converged()) break;
    }
    if (m.size() != integrands.size() || !m.back().converged()) continue;
    Float total = f192(), error = f192();
    for (const CumulantTerm& t : terms) {
      // The relative error of a product is, to first order, the sum of its factors' relative
      // errors times their powers. For -3·m2² with m2 = 4 and an error of 1e-15, the term is -48,
      // r is 2·2.5e-16 = 5e-16, and the term adds 2.4e-14 to the error.
      Float v = f192(static_cast<double>(t.coefficient)), r = f192();
      for (auto [h, power] : t.factors) {
        const std::size_t i = static_cast<std::size_t>(std::find(orders.begin(), orders.end(), h) - orders.begin());
        Float pw = f192();
        mpfr_pow_ui(pw.get(), m[i].value.get(), power, MPFR_RNDN);
        mpfr_mul(v.get(), v.get(), pw.get(), MPFR_RNDN);
        // A moment of exactly 0, such as the third of a symmetric law, has no relative error, and
        // the quotient would divide by zero.
        if (!mpfr_zero_p(m[i].value.get())) {
          Float q = f192();
          mpfr_div(q.get(), m[i].error.get(), m[i].value.get(), MPFR_RNDN);
          mpfr_abs(q.get(), q.get(), MPFR_RNDN);
          mpfr_mul_ui(q.get(), q.get(), power, MPFR_RNDN);
          mpfr_add(r.get(), r.get(), q.get(), MPFR_RNDN);
        }
      }
      mpfr_add(total.get(), total.get(), v.get(), MPFR_RNDN);
      mpfr_abs(v.get(), v.get(), MPFR_RNDN);
      mpfr_mul(v.get(), v.get(), r.get(), MPFR_RNDN);
      mpfr_add(error.get(), error.get(), v.get(), MPFR_RNDN);
    }
    auto c = checked_ball(kappa, point, pool);
    if (!c) return std::unexpected(ProbError(c.error()));
    if (!*c) continue;
    auto cmp = compare_with_error(**c, total, error);
    if (!cmp) return std::unexpected(cmp.error());
    ++checked;
    worst = std::max(worst, *cmp);
  }
  if (checked == 0) return std::unexpected(ProbError::Withheld{WithheldReason::NotEvaluable});
  if (checked < need) return std::unexpected(ProbError::Withheld{WithheldReason::QuadratureDidNotConverge});
  return VerificationReport{checked, worst, kPrec, false};
}

// Checks E[g(X)] where g depends on a further argument. A symbolic argument is tried at up to two
// of the given samples per parameter point; a fixed one needs no samples and counts once per
// point.
std::expected<VerificationReport, ProbError> check_generating_function(ExprId closed, ExprId integrand, ExprId variable,
                                                                       ExprId argument,
                                                                       const std::vector<ExprId>& samples,
                                                                       const Distribution& law, ExprPool& pool) {
  auto sampled = sample_points(closed, integrand, variable, law, nullptr, {}, pool);
  if (!sampled) return std::unexpected(ProbError(sampled.error()));
  const std::vector<SamplePoint>& points = *sampled;
  if (points.empty()) return std::unexpected(ProbError::Withheld{WithheldReason::NoAdmissiblePoint});
  const bool symbolic = pool.kind(argument) == Kind::Symbol;
  if (symbolic && samples.empty()) return std::unexpected(ProbError::Withheld{WithheldReason::NoAdmissiblePoint});
  const std::size_t per = symbolic ? std::min<std::size_t>(samples.size(), 2) : 1;
  const Prepared prepared(law, variable, pool);
  const auto prepared_g = prepared.integrand(integrand, pool);
  if (!prepared_g) return std::unexpected(ProbError(prepared_g.error()));
  const ExprId g = *prepared_g;
  uint64_t counted = 0, diverged = 0;
  double worst = 0;
  for (const SamplePoint& point : points) {
    std::optional<LawRange> range;
    auto ok = range_at(prepared, point, pool, range);
    if (!ok) return std::unexpected(ProbError(ok.error()));
    if (!*ok) continue;
    std::vector<SamplePoint> combos;
    if (symbolic) {
      // Takes the first samples that have a value at this point, up to the number wanted. They are
      // evaluated under the parameters of the point, so a sample may depend on them, for example
      // as a fraction of a rate to stay where the integral converges.
      for (ExprId sample : samples) {
        if (combos.size() == per) break;
        auto v = checked_mid(sample, point, pool);
        if (!v) return std::unexpected(ProbError(v.error()));
        if (!*v) continue;
        SamplePoint c = point;
        bind(c, argument, std::move(**v));
        combos.push_back(std::move(c));
      }
    } else {
      combos.push_back(point);
    }
    for (const SamplePoint& combo : combos) {
      QuadOutcome q = integral_at(prepared, g, range, combo, pool);
      if (q.stop) return std::unexpected(ProbError(*q.stop));
      // Convergence can depend on the argument as well as on the parameters, so a divergence is
      // counted per combination, and the others are still tried.
      if (q.tag == QuadOutcome::Tag::Unreliable) {
        ++diverged;
        continue;
      }
      if (!q.converged()) continue;
      auto c = checked_ball(closed, combo, pool);
      if (!c) return std::unexpected(ProbError(c.error()));
      if (!*c) continue;
      auto cmp = compare_with_error(**c, q.value, q.error);
      if (!cmp) return std::unexpected(cmp.error());
      ++counted;
      worst = std::max(worst, *cmp);
    }
  }
  if (diverged > 0 && counted == 0)
    return std::unexpected(ProbError::DoesNotExist{
        "E[g(X)] does not converge at any argument this gate could check: the integrand fails to decay at the ends "
        "of the support"});
  if (counted == 0) return std::unexpected(ProbError::Withheld{WithheldReason::NotEvaluable});
  // The requirement scales with the samples per point: with three points and two samples each, at
  // least four of the six combinations must have agreed.
  if (counted < std::min<std::size_t>(points.size(), 2) * per)
    return std::unexpected(ProbError::Withheld{WithheldReason::QuadratureDidNotConverge});
  return VerificationReport{counted, worst, kPrec, false};
}

// Compares φ(t) with the integrals of p(x)·cos(tx) and p(x)·sin(tx), the real and imaginary parts
// of E[e^(itX)], and where given with a second closed form. The real integrals let the whole check
// run on the same real quadrature as the others.
std::expected<VerificationReport, ProbError> check_characteristic_function(ExprId phi, ExprId t, const Distribution& law,
                                                                           std::optional<ExprId> cross_check,
                                                                           ExprPool& pool) {
  // The variable is chosen to differ from the symbols of phi and t; a clash would tie the
  // integration variable to a parameter or to the argument.
  const ExprId x = fresh_variable({phi, t}, pool);
  const ExprId density = law.pdf(x, pool);
  auto sampled = sample_points(phi, density, x, law, nullptr, {}, pool);
  if (!sampled) return std::unexpected(ProbError(sampled.error()));
  const std::vector<SamplePoint>& points = *sampled;
  if (points.empty()) return std::unexpected(ProbError::Withheld{WithheldReason::NoAdmissiblePoint});
  const Prepared prepared(law, x, pool);
  const ExprId tx = pool.mul({t, x});
  const auto re_prepared = prepared.integrand(pool.mul({density, pool.func("cos", {tx})}), pool);
  if (!re_prepared) return std::unexpected(ProbError(re_prepared.error()));
  const auto im_prepared = prepared.integrand(pool.mul({density, pool.func("sin", {tx})}), pool);
  if (!im_prepared) return std::unexpected(ProbError(im_prepared.error()));
  const ExprId re_g = *re_prepared, im_g = *im_prepared;
  const bool symbolic = pool.kind(t) == Kind::Symbol;
  constexpr double kSamples[3] = {0.4, -0.9, 1.3};
  uint64_t count = 0;
  bool attempted = false, fourier = false;
  double worst = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const SamplePoint& point = points[i];
    std::optional<LawRange> range;
    auto ok = range_at(prepared, point, pool, range);
    if (!ok) return std::unexpected(ProbError(ok.error()));
    if (!*ok) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      // The samples alternate over the points to save integrals while both signs of t are still
      // met: the points with index 0 and 2 use 0.4 and 1.3, the point with index 1 uses -0.9. A
      // fixed t is taken at k = 0 alone, as the samples would not change it.
      if ((k + i) % 2 != 0 || (!symbolic && k != 0)) continue;
      SamplePoint combo = point;
      if (symbolic) bind(combo, t, f192(kSamples[k]));
      auto evaluated = checked_complex(phi, combo, pool);
      if (!evaluated) return std::unexpected(ProbError(evaluated.error()));
      const std::optional<ComplexValue>& v = *evaluated;
      if (!v || !finite(v->re) || !finite(v->im)) continue;
      // Set once φ has had a finite value. It separates a closed form that cannot be evaluated
      // from integrals that did not converge, which get different refusals at the end.
      attempted = true;
      std::optional<Float> re, im;
      Float bound = f192();
      if (!prepared.s) {
        QuadOutcome a = discrete_sum(re_g, x, prepared.support, combo, pool, prepared.mass);
        if (a.stop) return std::unexpected(ProbError(*a.stop));
        QuadOutcome b = discrete_sum(im_g, x, prepared.support, combo, pool, prepared.mass);
        if (b.stop) return std::unexpected(ProbError(*b.stop));
        if (a.converged() && b.converged()) re = std::move(a.value), im = std::move(b.value);
      } else {
        std::optional<QuadRange> finite_range;
        if (range->range.tag == QuadRange::Tag::Finite) {
          finite_range = range->range;
        } else {
          // The oscillatory integrals run over a finite range that holds
          // all but 1e-22 of the mass; the missed mass bounds their error.
          const bool half = range->range.tag == QuadRange::Tag::HalfLine;
          const QuadWindow& w = *range->window;
          // Widens the window by doubling, up to 128 times its half width, until the density's
          // mass over it is close enough to 1. A width at which the mass does not converge is
          // passed over, since a wider one may still do.
          for (double scale = 1; scale <= 128; scale *= 2) {
            Float lo = f192(), hi = f192(), d = f192();
            mpfr_mul_d(d.get(), w.half_width.get(), scale, MPFR_RNDN);
            mpfr_add(hi.get(), w.centre.get(), d.get(), MPFR_RNDN);
            if (half) {
              mpfr_set_ui(lo.get(), 0, MPFR_RNDN);
              // On the half line the window is given on a logarithmic scale, so its upper end is
              // an exponential and the lower end is put at 0. With centre 0 and half width 3, the
              // first try ends at e^3, about 20, and the second at e^6, about 403.
              mpfr_exp(hi.get(), hi.get(), MPFR_RNDN);
            } else {
              mpfr_sub(lo.get(), w.centre.get(), d.get(), MPFR_RNDN);
            }
            // Once an end overflows or the interval is empty, a larger scale cannot help, so the
            // search ends without a range and this combination is skipped.
            if (!finite(lo) || !finite(hi) || !mpfr_less_p(lo.get(), hi.get())) break;
            IntegrandEvaluator mass_ev(prepared.density_u, prepared.s->u, combo, pool);
            QuadOutcome mass = quadrature(mass_ev, QuadRange::finite(lo, hi));
            if (mass.stop) return std::unexpected(ProbError(*mass.stop));
            if (!mass.converged()) continue;
            Float miss = f192();
            mpfr_ui_sub(miss.get(), 1, mass.value.get(), MPFR_RNDN);
            mpfr_abs(miss.get(), miss.get(), MPFR_RNDN);
            // Since |cos| and |sin| are at most 1, the part of either integral outside the range
            // is no larger than the mass outside it, so the missed mass can serve as the error
            // bound for both.
            if (mpfr_cmp_d(miss.get(), 1e-22) < 0) {
              finite_range = QuadRange::finite(std::move(lo), std::move(hi));
              bound = std::move(miss);
              break;
            }
          }
        }
        if (finite_range) {
          IntegrandEvaluator ea(re_g, prepared.s->u, combo, pool), eb(im_g, prepared.s->u, combo, pool);
          QuadOutcome a = quadrature(ea, *finite_range);
          if (a.stop) return std::unexpected(ProbError(*a.stop));
          QuadOutcome b = quadrature(eb, *finite_range);
          if (b.stop) return std::unexpected(ProbError(*b.stop));
          if (a.converged() && b.converged()) re = std::move(a.value), im = std::move(b.value);
        }
      }
      // Either value may be missing after a sum or integral that did not converge, or when no
      // finite range was found. The combination then adds nothing to the count.
      if (!re || !im) continue;
      if (auto c = compare_absolute(v->re, *re, bound, "Re φ(t) against ∫p(x)cos(tx)dx"); !c)
        return std::unexpected(c.error());
      if (auto c = compare_absolute(v->im, *im, bound, "Im φ(t) against ∫p(x)sin(tx)dx"); !c)
        return std::unexpected(c.error());
      for (double r : {relative_error(v->re, *re), relative_error(v->im, *im)})
        if (!std::isnan(r)) worst = std::max(worst, r);
      bool crossed = false;
      if (cross_check) {
        auto crossed_value = checked_complex(*cross_check, combo, pool);
        if (!crossed_value) return std::unexpected(ProbError(crossed_value.error()));
        const std::optional<ComplexValue>& f = *crossed_value;
        // A second form without a finite value here is not held against φ; the combination then
        // counts with the quadrature comparisons alone.
        if (f && finite(f->re) && finite(f->im)) {
          if (auto c = compare_relative(v->re, f->re, "Re φ(t) against F{p}(-t/2π)"); !c) return std::unexpected(c.error());
          if (auto c = compare_relative(v->im, f->im, "Im φ(t) against F{p}(-t/2π)"); !c) return std::unexpected(c.error());
          crossed = true;
        }
      }
      // The count is in single comparisons: the real and the imaginary part against the
      // quadrature, and both again against the second form. The minimum after the loop is in the
      // same unit, hence its factor of 2.
      count += crossed ? 4 : 2;
      fourier |= crossed;
    }
  }
  if (!attempted) return std::unexpected(ProbError::Withheld{WithheldReason::NotEvaluable});
  if (count < 2 * std::min<std::size_t>(points.size(), 2))
    return std::unexpected(ProbError::Withheld{WithheldReason::QuadratureDidNotConverge});
  return VerificationReport{count, worst, kPrec, fourier};
}

// The integral runs over the first law alone. The second law provides its parameters' constraints
// and sample values for a closed form that involves both laws; the caller's extra constraints
// restrict the points further.
std::expected<VerificationReport, ProbError> check_expectation_two_laws(ExprId closed, ExprId integrand, ExprId variable,
                                                                        const Distribution& law,
                                                                        const Distribution& second,
                                                                        const std::vector<ExprId>& extra_constraints,
                                                                        ExprPool& pool) {
  auto points = sample_points(closed, integrand, variable, law, &second, extra_constraints, pool);
  if (!points) return std::unexpected(ProbError(points.error()));
  return check_at_points(*points, closed, integrand, variable, law, {}, pool);
}

// Asks whether the integral of g diverges at all the points that give an answer, without any
// closed form; g must already contain the density, as nothing here multiplies it in. g is passed
// twice to sample_points because there is no second expression to collect symbols from.
std::expected<bool, budget::BudgetError> diverges_at_every_point(ExprId g, ExprId variable, const Distribution& law,
                                                                 ExprPool& pool) {
  auto sampled = sample_points(g, g, variable, law, nullptr, {}, pool);
  if (!sampled) return std::unexpected(sampled.error());
  const std::vector<SamplePoint>& points = *sampled;
  const Prepared prepared(law, variable, pool);
  const auto prepared_g = prepared.integrand(g, pool);
  if (!prepared_g) return std::unexpected(prepared_g.error());
  const ExprId integrand = *prepared_g;
  uint64_t answered = 0, diverged = 0;
  for (const SamplePoint& point : points) {
    std::optional<LawRange> range;
    auto ok = range_at(prepared, point, pool, range);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) continue;
    QuadOutcome q = integral_at(prepared, integrand, range, point, pool);
    if (q.stop) return std::unexpected(*q.stop);
    // A failed quadrature is no evidence in either direction, so the point is left out of both
    // counters.
    if (q.tag == QuadOutcome::Tag::Failed) continue;
    if (range && prepared.s) {
      const std::expected<bool, budget::BudgetError> integrable =
          slow_but_integrable(q, integrand, prepared.s->u, range->range, point, pool);
      if (!integrable) return std::unexpected(integrable.error());
      if (*integrable) continue;
    }
    ++answered;
    if (q.tag == QuadOutcome::Tag::Unreliable) ++diverged;
  }
  // Without a single answer the result is false, so a divergence is not claimed on no evidence.
  // Two divergent points and a failed one give true; one convergent point is enough for false.
  return answered > 0 && diverged == answered;
}

// --- the distribution function's helpers ---------------------------------------------------

std::expected<std::optional<std::vector<Float>>, budget::BudgetError> cdf_abscissae(const Distribution& law,
                                                                                    ExprId density, ExprId variable,
                                                                                    const SamplePoint& point,
                                                                                    ExprPool& pool) {
  using Abscissae = std::optional<std::vector<Float>>;
  // Chooses five places at which a distribution function can be tested, spread over the bulk and
  // the tails of the law at this parameter point. The result is complete or empty: one place
  // without a value discards the others too. A discrete law gives none.
  std::vector<Float> out;
  const Support support = law.support(pool);
  if (support.tag == Support::Tag::Interval) {
    auto lo = checked_mid(support.lo, point, pool);
    if (!lo) return std::unexpected(lo.error());
    auto hi = checked_mid(support.hi, point, pool);
    if (!hi) return std::unexpected(hi.error());
    if (!*lo || !*hi) return Abscissae();
    Float w = f192();
    mpfr_sub(w.get(), (*hi)->get(), (*lo)->get(), MPFR_RNDN);
    // Fractions of the width, all strictly inside the interval, where the density does not meet
    // its ends. For the interval [-2, 3] they give -1.75, -0.5, 0.5, 1.75 and 2.75.
    for (double c : {0.05, 0.3, 0.5, 0.75, 0.95}) {
      Float t = f192();
      mpfr_mul_d(t.get(), w.get(), c, MPFR_RNDN);
      mpfr_add(t.get(), t.get(), (*lo)->get(), MPFR_RNDN);
      out.push_back(std::move(t));
    }
    return Abscissae(std::move(out));
  }
  std::optional<StandardIntegral> s = standard_integral(law, variable, pool);
  if (!s) return Abscissae();
  const auto density_u = in_standard_variable(density, variable, *s, pool);
  if (!density_u) return std::unexpected(density_u.error());
  IntegrandEvaluator ev(*density_u, s->u, point, pool);
  const bool half = s->range == Support::Tag::Positive;
  WindowOutcome w = find_window(IntegrandForm{&ev}, half);
  if (w.stop) return std::unexpected(*w.stop);
  if (w.tag != WindowOutcome::Tag::Window) return Abscissae();
  SamplePoint at = point;
  // Multiples of the window's half width around its centre; -2 and 2.5 lie outside the window and
  // reach the tails. With centre 0 and half width 3 they give u = -6, -2.1, 0, 2.4 and 7.5. On the
  // half line these are logarithms, and the exponential below makes them positive values of u.
  for (double d : {-2.0, -0.7, 0.0, 0.8, 2.5}) {
    Float u = f192();
    mpfr_mul_d(u.get(), w.window.half_width.get(), d, MPFR_RNDN);
    mpfr_add(u.get(), u.get(), w.window.centre.get(), MPFR_RNDN);
    if (half) mpfr_exp(u.get(), u.get(), MPFR_RNDN);
    bind(at, s->u, std::move(u));
    auto x = checked_mid(s->x_of_u, at, pool);
    if (!x) return std::unexpected(x.error());
    if (!*x) return Abscissae();
    out.push_back(std::move(**x));
  }
  return Abscissae(std::move(out));
}

namespace {

// Turns a number in x into the standard variable by evaluating u_of_x with x bound in a copy, so
// the caller's point is left without the integration variable.
std::expected<std::optional<Float>, budget::BudgetError> u_at(const StandardIntegral& s, ExprId variable,
                                                              const Float& x, const SamplePoint& point,
                                                              const ExprPool& pool) {
  SamplePoint at = point;
  bind(at, variable, x);
  return checked_mid(s.u_of_x, at, pool);
}

}  // namespace

// The probability up to x as the integral of the density from the lower end of the support, done
// in the standard variable. The upper limit is u(x), so the result relies on u growing with x. A
// discrete law or an x without an image gives no estimate.
QuadOutcome cdf_level(const Distribution& law, ExprId density, ExprId variable, const Float& x,
                      const SamplePoint& point, ExprPool& pool) {
  // An evaluation that stopped answers its stop.
  const QuadOutcome failed;
  std::optional<StandardIntegral> s = standard_integral(law, variable, pool);
  if (!s) return failed;
  auto ux = u_at(*s, variable, x, point, pool);
  if (!ux) return QuadOutcome::stopped(ux.error());
  if (!*ux) return failed;
  const auto density_u = in_standard_variable(density, variable, *s, pool);
  if (!density_u) return QuadOutcome::stopped(density_u.error());
  IntegrandEvaluator ev(*density_u, s->u, point, pool);
  // The lower end depends on the range: minus infinity on the whole line, 0 on the half line, and
  // on an interval the end lo, which has to be evaluated at the point first.
  switch (s->range) {
    case Support::Tag::Real: return quadrature_below(ev, **ux, QuadRange::half_line());
    case Support::Tag::Positive: return quadrature(ev, QuadRange::finite(f192(0.0), **ux));
    default: {
      auto lo = checked_mid(s->lo, point, pool);
      if (!lo) return QuadOutcome::stopped(lo.error());
      if (!*lo) return failed;
      return quadrature(ev, QuadRange::finite(**lo, **ux));
    }
  }
}

// The probability between a and b by one direct integral, equal to the difference of cdf_level at
// b and at a but computed without that subtraction, which would lose digits far out in a tail.
QuadOutcome integrate_between(const Distribution& law, ExprId density, ExprId variable, const Float& a,
                              const Float& b, const SamplePoint& point, ExprPool& pool) {
  // An evaluation that stopped answers its stop.
  const QuadOutcome failed;
  std::optional<StandardIntegral> s = standard_integral(law, variable, pool);
  if (!s) return failed;
  auto ua = u_at(*s, variable, a, point, pool);
  if (!ua) return QuadOutcome::stopped(ua.error());
  auto ub = u_at(*s, variable, b, point, pool);
  if (!ub) return QuadOutcome::stopped(ub.error());
  if (!*ua || !*ub) return failed;
  const auto density_u = in_standard_variable(density, variable, *s, pool);
  if (!density_u) return QuadOutcome::stopped(density_u.error());
  IntegrandEvaluator ev(*density_u, s->u, point, pool);
  // Both limits are finite numbers in u even for a law on an infinite range, so no window is
  // needed.
  return quadrature(ev, QuadRange::finite(**ua, **ub));
}

}  // namespace tessaryn::prob::verify
