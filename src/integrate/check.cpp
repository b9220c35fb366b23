#include "integrate/check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>

#include "ball/ball.h"
#include "ball/eval.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::integrate {

std::expected<bool, budget::BudgetError> derivative_identity_or_stop(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  auto d = diff_impl::diff(F, var, pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal()) return std::unexpected(*stop);
    return false;
  }
  const auto dv = rules::simplified_or_stop(d->value, pool);
  if (!dv) return std::unexpected(dv.error());
  const auto z = rules::simplified_or_stop(pool.add({*dv, pool.mul({pool.integer_i32(-1), f})}), pool);
  if (!z) return std::unexpected(z.error());
  const ExprData& n = pool.node(*z);
  return n.kind() == Kind::Integer && n.integer().is_zero();
}

bool derivative_identity(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  return derivative_identity_or_stop(F, f, var, pool).value_or(false);
}

namespace {

// Two values a (of F') and v (of f) agree within 1e-7 relative to the larger.
constexpr double kTolerance = 1e-7;
// The rounding error charged to a double value: this many units in the last
// place of the magnitudes it was summed from.
constexpr double kRoundingUlps = 256.0;
// Ball precisions tried in turn at a point that doubles cannot settle.
constexpr std::uint32_t kBallPrecisions[] = {128, 512};

enum class PointVerdict : unsigned char { Agree, Disagree, Undecided };

bool within_tolerance(double a, double v) {
  return std::fabs(a - v) <= kTolerance * (std::max(std::fabs(a), std::fabs(v)) + 1.0);
}

// The magnitude a double value of e was summed from: the sum of the absolute
// values of its terms when e is a sum (their values are in the memo table of
// its evaluation), its own absolute value otherwise; +inf when a term's value
// is missing.
double summed_magnitude(ExprId e, double value, const ExprPool& pool, const jit::MemoTable& memo) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Add) return std::fabs(value);
  double s = 0;
  for (ExprId t : n.ids()) {
    const double* v = memo.find(t);
    if (v == nullptr) return std::numeric_limits<double>::infinity();
    s += std::fabs(*v);
  }
  return std::max(s, std::fabs(value));
}

// d against f at the point by ball evaluation, at rising precision: a ball of
// d - f that excludes zero proves a disagreement; one that holds zero and is
// narrower than the tolerance is an agreement; anything else (no ball, an
// unbounded ball, a wide one at the last precision) decides nothing. The
// budget's stop, met by a ball evaluation, is the error.
std::expected<PointVerdict, budget::BudgetError> ball_verdict(ExprId d, ExprId f, ExprId var, double x,
                                                              const jit::BindingMap& bindings, const ExprPool& pool) {
  for (const std::uint32_t prec : kBallPrecisions) {
    BallContext ctx;
    ctx.prec = prec;
    bindings.for_each([&](ExprId s, double v) { ctx.bindings.insert_or_assign(s, ArbBall::exact_f64(v, prec)); });
    ctx.bindings.insert_or_assign(var, ArbBall::exact_f64(x, prec));
    const ball::CheckedBall checked_f = ball::eval_expr_or_stop(ctx, f, pool);
    if (!checked_f) return std::unexpected(checked_f.error());
    const std::optional<ArbBall>& fb = *checked_f;
    if (!fb) return PointVerdict::Undecided;  // f has no value here
    const ball::CheckedBall checked_d = ball::eval_expr_or_stop(ctx, d, pool);
    if (!checked_d) return std::unexpected(checked_d.error());
    const std::optional<ArbBall>& db = *checked_d;
    if (!db) return PointVerdict::Undecided;
    if (!fb->is_finite() || !db->is_finite()) continue;
    const ArbBall diff = db->sub(*fb);
    if (!diff.is_finite()) continue;
    if (!diff.contains_zero()) return PointVerdict::Disagree;
    const double scale = std::max(std::fabs(fb->lower_f64()), std::fabs(fb->upper_f64()));
    if (diff.radius_f64() <= kTolerance * (scale + 1.0)) return PointVerdict::Agree;
  }
  return PointVerdict::Undecided;
}

// d against f at var = x. Doubles first; a point they cannot settle (a side
// without a finite value while the other has one, or two values that differ)
// goes to the balls, and only when the balls decide nothing does a double
// difference above the rounding error of the terms count as a disagreement.
// A point where neither side has a double value (both outside their domain)
// is passed over. The budget's stop, met by the double or ball evaluations, is
// answered as the stop.
std::expected<PointVerdict, budget::BudgetError> compare_at(ExprId d, ExprId f, ExprId var, double x,
                                                            const jit::BindingMap& bindings, const ExprPool& pool) {
  jit::BindingMap b = bindings;
  b.insert_or_assign(var, x);
  jit::MemoTable memo_d;
  const auto checked_a = jit::eval_f64_or_stop(d, b, pool, memo_d);
  if (!checked_a) return std::unexpected(checked_a.error());
  jit::MemoTable memo_f;
  const auto checked_v = jit::eval_f64_or_stop(f, b, pool, memo_f);
  if (!checked_v) return std::unexpected(checked_v.error());
  const std::optional<double> &a = *checked_a, &v = *checked_v;
  const bool a_value = a && !std::isnan(*a);
  const bool v_value = v && !std::isnan(*v);
  if (!a_value && !v_value) return PointVerdict::Undecided;
  const bool both_finite = a && v && std::isfinite(*a) && std::isfinite(*v);
  if (both_finite && within_tolerance(*a, *v)) return PointVerdict::Agree;
  const std::expected<PointVerdict, budget::BudgetError> checked = ball_verdict(d, f, var, x, bindings, pool);
  if (!checked) return checked;
  const PointVerdict by_balls = *checked;
  if (by_balls != PointVerdict::Undecided || !both_finite) return by_balls;
  const double rounding = kRoundingUlps * std::numeric_limits<double>::epsilon() *
                          (summed_magnitude(d, *a, pool, memo_d) + summed_magnitude(f, *v, pool, memo_f));
  return std::fabs(*a - *v) > rounding ? PointVerdict::Disagree : PointVerdict::Undecided;
}

}  // namespace

Agreement sample_agreement(ExprId d, ExprId f, ExprId var, const jit::BindingMap& bindings, const ExprPool& pool,
                           std::span<const double> points) {
  Agreement out;
  for (const double x : points) {
    const auto verdict = compare_at(d, f, var, x, bindings, pool);
    if (!verdict) {
      out.stop = verdict.error();
      return out;
    }
    switch (*verdict) {
      case PointVerdict::Agree: ++out.compared; break;
      case PointVerdict::Disagree: out.agreed = false; return out;
      case PointVerdict::Undecided: break;
    }
  }
  return out;
}

namespace {
std::expected<std::optional<ExprId>, budget::BudgetError> simplified_derivative(ExprId F, ExprId var, ExprPool& pool) {
  auto d = diff_impl::diff(F, var, pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  auto s = rules::simplified_or_stop(d->value, pool);
  if (!s) return std::unexpected(s.error());
  return *s;
}
}  // namespace

void append_parameters(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& out) {
  const auto symbols = walk::symbols_if(
      e, pool,
      [&](ExprId id, const ExprData& n) { return id == var || n.name() == kInfinityName || n.name() == kPiName; },
      walk::ArithmeticChildren{});
  for (ExprId s : symbols)
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
}

std::array<double, 3> parameter_sample_values(ExprId s, const ExprPool& pool) {
  std::array<double, 3> primary;
  switch (pool.node(s).domain()) {
    case Domain::Integer: primary = {-2.0, 1.0, 3.0}; break;
    case Domain::Positive:
    case Domain::NonNegative: primary = {0.6131, 1.3719, 2.8123}; break;
    default: primary = {-1.7231, 0.6131, 2.8123}; break;
  }
  // Further candidates, tried in order where the assumptions in force rule
  // out one of the domain's values: small and large magnitudes of both signs,
  // so that a bound on the symbol (c > 5, 0 < c < 1/2, c < -3) leaves some.
  static constexpr double kIntegers[] = {2, 4, 5, 0, -1, -3, 7, 10, 25, 100, 1000, -5, -10, -100, -1000};
  static constexpr double kReals[] = {0.3719, 1.0917, 0.1371, 4.4172, 7.1361, 0.0417, 13.719, 61.31,
                                      0.0061, 471.9,  3719.1, -0.3719, -0.9137, -2.8123, -7.1361, -61.31,
                                      -3719.1, 0.0};
  std::vector<double> chosen;
  for (double v : primary)
    if (admissible_value(s, v, pool)) chosen.push_back(v);
  if (chosen.size() == 3) return primary;
  const bool integer = pool.node(s).domain() == Domain::Integer;
  for (double v : integer ? std::span<const double>(kIntegers) : std::span<const double>(kReals)) {
    if (chosen.size() == 3) break;
    if (std::find(chosen.begin(), chosen.end(), v) == chosen.end() && admissible_value(s, v, pool)) chosen.push_back(v);
  }
  if (chosen.empty()) return primary;
  std::sort(chosen.begin(), chosen.end());
  return {chosen[0], chosen[1 % chosen.size()], chosen[2 % chosen.size()]};
}

std::vector<std::vector<std::pair<ExprId, double>>> parameter_assignments(const std::vector<ExprId>& extra,
                                                                          const ExprPool& pool, bool distinct) {
  std::vector<std::vector<std::pair<ExprId, double>>> out;
  const std::size_t k = extra.size();
  if (k == 0) return {{}};
  const std::size_t total = k == 1 ? 3 : k == 2 ? 9 : 3;
  std::vector<std::array<double, 3>> values;
  for (ExprId s : extra) values.push_back(parameter_sample_values(s, pool));
  for (std::size_t j = 0; j < total; ++j) {
    std::vector<std::pair<ExprId, double>> a;
    // Distinct values: symbol i's values scaled by 1 + 0.0917·i, so no two
    // symbols coincide (a − b stays non-zero).
    auto value = [&](std::size_t i, std::size_t idx) {
      const double v = values[i][idx];
      if (!distinct || pool.node(extra[i]).domain() == Domain::Integer) return v;
      const double scaled = v * (1.0 + 0.0917 * static_cast<double>(i));
      return admissible_value(extra[i], scaled, pool) ? scaled : v;
    };
    if (k <= 2) {
      a.emplace_back(extra[0], value(0, j % 3));
      if (k == 2) a.emplace_back(extra[1], value(1, (j / 3) % 3));
    } else {
      for (std::size_t i = 0; i < k; ++i) a.emplace_back(extra[i], value(i, (j + i) % 3));
    }
    out.push_back(std::move(a));
  }
  // An assumption relating several symbols (a < b) rules out some
  // combinations; all of them ruled out leaves the list as it was.
  std::vector<std::vector<std::pair<ExprId, double>>> kept;
  for (const auto& a : out)
    if (admissible_assignment(a, pool)) kept.push_back(a);
  return kept.empty() ? out : kept;
}

namespace {

// d against f under every parameter assignment: numeric when each agrees at
// two or more points.
std::expected<Verdict, budget::BudgetError> bound_agreement(ExprId d, ExprId f, ExprId var,
                                                           const std::vector<ExprId>& extra, const ExprPool& pool,
                                                           bool distinct) {
  for (const auto& assignment : parameter_assignments(extra, pool, distinct)) {
    jit::BindingMap b;
    for (const auto& [s, v] : assignment) b.insert_or_assign(s, v);
    const Agreement a = sample_agreement(d, f, var, b, pool);
    if (a.stop) return std::unexpected(*a.stop);
    if (!a.agreed || a.compared < 2) return Verdict::Failed;
  }
  return Verdict::Numeric;
}

std::vector<ExprId> further_symbols(ExprId F, ExprId f, ExprId var, const ExprPool& pool) {
  std::vector<ExprId> extra;
  append_parameters(F, var, pool, extra);
  append_parameters(f, var, pool, extra);
  return extra;
}

}  // namespace

std::expected<Verdict, budget::BudgetError> antiderivative_verdict_or_stop(ExprId F, ExprId f, ExprId var,
                                                                           ExprPool& pool) {
  const auto exact = derivative_identity_or_stop(F, f, var, pool);
  if (!exact) return std::unexpected(exact.error());
  if (*exact) return Verdict::Exact;
  const auto d = simplified_derivative(F, var, pool);
  if (!d) return std::unexpected(d.error());
  if (!*d) return Verdict::Failed;
  const Agreement a = sample_agreement(**d, f, var, jit::BindingMap{}, pool);
  if (a.stop) return std::unexpected(*a.stop);
  if (!a.agreed) return Verdict::Failed;
  if (a.compared >= 2) return Verdict::Numeric;
  // Nothing could be compared with the parameters left unbound (F and f
  // then have no double value): bind them, so parametric integrands are
  // checked as well.
  const std::vector<ExprId> extra = further_symbols(F, f, var, pool);
  if (extra.empty()) return Verdict::Failed;
  return bound_agreement(**d, f, var, extra, pool, true);
}

Verdict antiderivative_verdict(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  return antiderivative_verdict_or_stop(F, f, var, pool).value_or(Verdict::Failed);
}

std::expected<Verdict, budget::BudgetError> check_antiderivative_or_stop(ExprId F, ExprId f, ExprId var,
                                                                         ExprPool& pool) {
  const auto exact = derivative_identity_or_stop(F, f, var, pool);
  if (!exact) return std::unexpected(exact.error());
  if (*exact) return Verdict::Exact;
  const std::vector<ExprId> extra = further_symbols(F, f, var, pool);
  if (extra.empty()) return antiderivative_verdict_or_stop(F, f, var, pool);
  if (extra.size() >= 3) return Verdict::Failed;
  const auto d = simplified_derivative(F, var, pool);
  if (!d) return std::unexpected(d.error());
  if (!*d) return Verdict::Failed;
  return bound_agreement(**d, f, var, extra, pool, false);
}

Verdict check_antiderivative(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  return check_antiderivative_or_stop(F, f, var, pool).value_or(Verdict::Failed);
}

std::size_t number_bits(ExprId e, const ExprPool& pool) {
  std::size_t bits = 0;
  walk::for_each_node(e, pool, [&](ExprId, const ExprData& n) {
    if (n.kind() == Kind::Integer) bits += mpz_sizeinbase(n.integer().get(), 2);
    if (n.kind() == Kind::Rational)
      bits += mpz_sizeinbase(mpq_numref(n.rational().get()), 2) + mpz_sizeinbase(mpq_denref(n.rational().get()), 2);
  });
  return bits;
}

namespace {

// number_bits of e, or nothing when e holds a Float.
std::optional<std::size_t> exact_number_bits(ExprId e, const ExprPool& pool) {
  const auto is_float = [](ExprId, const ExprData& n) { return n.kind() == Kind::Float; };
  if (walk::find_node(e, pool, is_float) != walk::Search::kAbsent) return std::nullopt;
  return number_bits(e, pool);
}

}  // namespace

std::expected<std::optional<double>, budget::BudgetError> ball_refutation(ExprId d, ExprId f, ExprId var,
                                                                         const ExprPool& pool,
                                                                         std::span<const double> points) {
  const auto bits_d = exact_number_bits(d, pool);
  const auto bits_f = exact_number_bits(f, pool);
  if (!bits_d || !bits_f) return std::nullopt;
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  std::vector<double> agreeing;
  for (const double x : points) {
    if (!std::isfinite(x)) continue;
    jit::BindingMap b;
    b.insert_or_assign(var, x);
    jit::MemoTable md, mf;
    const auto checked_a = jit::eval_f64_or_stop(d, b, pool, md);
    if (!checked_a) return std::unexpected(checked_a.error());
    const auto checked_v = jit::eval_f64_or_stop(f, b, pool, mf);
    if (!checked_v) return std::unexpected(checked_v.error());
    const std::optional<double> &a = *checked_a, &v = *checked_v;
    if (a && v && std::isfinite(*a) && std::isfinite(*v) && within_tolerance(*a, *v)) agreeing.push_back(x);
  }
  BallContext ctx;
  ctx.prec = static_cast<std::uint32_t>(std::min<std::size_t>(128 + 4 * (*bits_d + *bits_f), 16384));
  const std::size_t n = agreeing.size(), step = std::max<std::size_t>(1, (n + 3) / 4);
  for (std::size_t i = 0; i < n; i += step) {
    ctx.bindings.insert_or_assign(var, ArbBall::exact_f64(agreeing[i], ctx.prec));
    const ball::CheckedBall checked_f = ball::eval_expr_or_stop(ctx, f, pool);
    if (!checked_f) return std::unexpected(checked_f.error());
    const std::optional<ArbBall>& fb = *checked_f;
    ball::CheckedBall checked_d = std::nullopt;
    if (fb) checked_d = ball::eval_expr_or_stop(ctx, d, pool);
    if (!checked_d) return std::unexpected(checked_d.error());
    const std::optional<ArbBall>& db = *checked_d;
    if (!fb || !db || !fb->is_finite() || !db->is_finite()) continue;
    const ArbBall diff = db->sub(*fb);
    if (diff.is_finite() && !diff.contains_zero()) return agreeing[i];
  }
  return std::nullopt;
}

bool ball_undetermined(ExprId c, const ExprPool& pool) {
  bool undetermined = false;
  for (const std::uint32_t prec : {128u, 256u}) {
    BallContext ctx;
    ctx.prec = prec;
    const std::optional<ArbBall> b = ArbBall::eval_expr(ctx, c, pool);
    if (!b) return false;
    undetermined = !b->is_finite() ||
                   b->radius_f64() > 1e-6 * (1.0 + std::max(std::fabs(b->lower_f64()), std::fabs(b->upper_f64())));
    if (!undetermined) return false;
  }
  return undetermined;
}

}  // namespace tessaryn::integrate
