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
  const auto dv = diff_impl::simplified_derivative_or_stop(F, var, pool);
  if (!dv) return std::unexpected(dv.error());
  if (!*dv) return false;
  const auto z = rules::simplified_or_stop(pool.add({**dv, pool.mul({pool.integer_i32(-1), f})}), pool);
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


budget::CheckResult append_parameters_or_stop(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& out) {
  const walk::WalkedOutcome walked = walk::for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& n) {
        if (n.kind() != Kind::Symbol || id == var || n.name() == kInfinityName || n.name() == kPiName) return;
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
      },
      walk::ArithmeticChildren{});
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return {};
}

void append_parameters(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& out) {
  // The walk's poll leaves its refusal pending: the plain form answers the
  // partial list.
  (void)append_parameters_or_stop(e, var, pool, out);
}

namespace {

using Assignment = std::vector<std::pair<ExprId, double>>;

// Whether an assignment is admissible, as the checked forms ask it: the
// budget's stop of the walk or evaluation of an ambient predicate is the
// error.
std::expected<bool, budget::BudgetError> admits_or_stop(std::span<const std::pair<ExprId, double>> a,
                                                        const ExprPool& pool) {
  return assumptions::admissible_assignment_or_stop(a, pool);
}
// As the plain forms ask it: a predicate that a stop kept from being looked
// at rules nothing out (the refusal stays pending).
std::expected<bool, budget::BudgetError> admits_plain(std::span<const std::pair<ExprId, double>> a,
                                                      const ExprPool& pool) {
  return admissible_assignment(a, pool);
}
using Admits = std::expected<bool, budget::BudgetError> (*)(std::span<const std::pair<ExprId, double>>,
                                                            const ExprPool&);

std::expected<bool, budget::BudgetError> admits_value(Admits admits, ExprId s, double v, const ExprPool& pool) {
  const std::pair<ExprId, double> one{s, v};
  return admits(std::span(&one, 1), pool);
}

std::expected<std::array<double, 3>, budget::BudgetError> sample_values(ExprId s, const ExprPool& pool,
                                                                        Admits admits) {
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
  for (double v : primary) {
    const auto ok = admits_value(admits, s, v, pool);
    if (!ok) return std::unexpected(ok.error());
    if (*ok) chosen.push_back(v);
  }
  if (chosen.size() == 3) return primary;
  const bool integer = pool.node(s).domain() == Domain::Integer;
  for (double v : integer ? std::span<const double>(kIntegers) : std::span<const double>(kReals)) {
    if (chosen.size() == 3) break;
    if (std::find(chosen.begin(), chosen.end(), v) != chosen.end()) continue;
    const auto ok = admits_value(admits, s, v, pool);
    if (!ok) return std::unexpected(ok.error());
    if (*ok) chosen.push_back(v);
  }
  if (chosen.empty()) return primary;
  std::sort(chosen.begin(), chosen.end());
  return std::array<double, 3>{chosen[0], chosen[1 % chosen.size()], chosen[2 % chosen.size()]};
}

std::expected<std::vector<Assignment>, budget::BudgetError> assignments(const std::vector<ExprId>& extra,
                                                                        const ExprPool& pool, bool distinct,
                                                                        Admits admits) {
  std::vector<Assignment> out;
  const std::size_t k = extra.size();
  if (k == 0) return std::vector<Assignment>{{}};
  const std::size_t total = k == 1 ? 3 : k == 2 ? 9 : 3;
  std::vector<std::array<double, 3>> values;
  for (ExprId s : extra) {
    const auto v = sample_values(s, pool, admits);
    if (!v) return std::unexpected(v.error());
    values.push_back(*v);
  }
  for (std::size_t j = 0; j < total; ++j) {
    Assignment a;
    // Distinct values: symbol i's values scaled by 1 + 0.0917·i, so no two
    // symbols coincide (a − b stays non-zero).
    auto value = [&](std::size_t i, std::size_t idx) -> std::expected<double, budget::BudgetError> {
      const double v = values[i][idx];
      if (!distinct || pool.node(extra[i]).domain() == Domain::Integer) return v;
      const double scaled = v * (1.0 + 0.0917 * static_cast<double>(i));
      const auto ok = admits_value(admits, extra[i], scaled, pool);
      if (!ok) return std::unexpected(ok.error());
      return *ok ? scaled : v;
    };
    auto place = [&](std::size_t i, std::size_t idx) -> budget::CheckResult {
      const auto v = value(i, idx);
      if (!v) return std::unexpected(v.error());
      a.emplace_back(extra[i], *v);
      return {};
    };
    if (k <= 2) {
      if (auto r = place(0, j % 3); !r) return std::unexpected(r.error());
      if (k == 2)
        if (auto r = place(1, (j / 3) % 3); !r) return std::unexpected(r.error());
    } else {
      for (std::size_t i = 0; i < k; ++i)
        if (auto r = place(i, (j + i) % 3); !r) return std::unexpected(r.error());
    }
    out.push_back(std::move(a));
  }
  // An assumption relating several symbols (a < b) rules out some
  // combinations; all of them ruled out leaves the list as it was.
  std::vector<Assignment> kept;
  for (const auto& a : out) {
    const auto ok = admits(a, pool);
    if (!ok) return std::unexpected(ok.error());
    if (*ok) kept.push_back(a);
  }
  if (kept.empty()) return out;
  return kept;
}

}  // namespace

std::expected<std::array<double, 3>, budget::BudgetError> parameter_sample_values_or_stop(ExprId s,
                                                                                          const ExprPool& pool) {
  return sample_values(s, pool, admits_or_stop);
}

std::array<double, 3> parameter_sample_values(ExprId s, const ExprPool& pool) {
  return *sample_values(s, pool, admits_plain);
}

std::expected<std::vector<std::vector<std::pair<ExprId, double>>>, budget::BudgetError> parameter_assignments_or_stop(
    const std::vector<ExprId>& extra, const ExprPool& pool, bool distinct) {
  return assignments(extra, pool, distinct, admits_or_stop);
}

std::vector<std::vector<std::pair<ExprId, double>>> parameter_assignments(const std::vector<ExprId>& extra,
                                                                          const ExprPool& pool, bool distinct) {
  return *assignments(extra, pool, distinct, admits_plain);
}

namespace {

// d against f under every parameter assignment: numeric when each agrees at
// two or more points.
std::expected<Verdict, budget::BudgetError> bound_agreement(ExprId d, ExprId f, ExprId var,
                                                           const std::vector<ExprId>& extra, const ExprPool& pool,
                                                           bool distinct) {
  const auto assignments = parameter_assignments_or_stop(extra, pool, distinct);
  if (!assignments) return std::unexpected(assignments.error());
  for (const auto& assignment : *assignments) {
    jit::BindingMap b;
    for (const auto& [s, v] : assignment) b.insert_or_assign(s, v);
    const Agreement a = sample_agreement(d, f, var, b, pool);
    if (a.stop) return std::unexpected(*a.stop);
    if (!a.agreed || a.compared < 2) return Verdict::Failed;
  }
  return Verdict::Numeric;
}

std::expected<std::vector<ExprId>, budget::BudgetError> further_symbols(ExprId F, ExprId f, ExprId var,
                                                                        const ExprPool& pool) {
  std::vector<ExprId> extra;
  if (auto r = append_parameters_or_stop(F, var, pool, extra); !r) return std::unexpected(r.error());
  if (auto r = append_parameters_or_stop(f, var, pool, extra); !r) return std::unexpected(r.error());
  return extra;
}

}  // namespace

std::expected<Verdict, budget::BudgetError> antiderivative_verdict_or_stop(ExprId F, ExprId f, ExprId var,
                                                                           ExprPool& pool) {
  const auto exact = derivative_identity_or_stop(F, f, var, pool);
  if (!exact) return std::unexpected(exact.error());
  if (*exact) return Verdict::Exact;
  const auto d = diff_impl::simplified_derivative_or_stop(F, var, pool);
  if (!d) return std::unexpected(d.error());
  if (!*d) return Verdict::Failed;
  const Agreement a = sample_agreement(**d, f, var, jit::BindingMap{}, pool);
  if (a.stop) return std::unexpected(*a.stop);
  if (!a.agreed) return Verdict::Failed;
  if (a.compared >= 2) return Verdict::Numeric;
  // Nothing could be compared with the parameters left unbound (F and f
  // then have no double value): bind them, so parametric integrands are
  // checked as well.
  const auto extra = further_symbols(F, f, var, pool);
  if (!extra) return std::unexpected(extra.error());
  if (extra->empty()) return Verdict::Failed;
  return bound_agreement(**d, f, var, *extra, pool, true);
}

Verdict antiderivative_verdict(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  return antiderivative_verdict_or_stop(F, f, var, pool).value_or(Verdict::Failed);
}

std::expected<Verdict, budget::BudgetError> check_antiderivative_or_stop(ExprId F, ExprId f, ExprId var,
                                                                         ExprPool& pool) {
  const auto exact = derivative_identity_or_stop(F, f, var, pool);
  if (!exact) return std::unexpected(exact.error());
  if (*exact) return Verdict::Exact;
  const auto extra = further_symbols(F, f, var, pool);
  if (!extra) return std::unexpected(extra.error());
  if (extra->empty()) return antiderivative_verdict_or_stop(F, f, var, pool);
  if (extra->size() >= 3) return Verdict::Failed;
  const auto d = diff_impl::simplified_derivative_or_stop(F, var, pool);
  if (!d) return std::unexpected(d.error());
  if (!*d) return Verdict::Failed;
  return bound_agreement(**d, f, var, *extra, pool, false);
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

std::expected<bool, budget::BudgetError> ball_undetermined_or_stop(ExprId c, const ExprPool& pool) {
  bool undetermined = false;
  for (const std::uint32_t prec : {128u, 256u}) {
    BallContext ctx;
    ctx.prec = prec;
    const ball::CheckedBall checked = ball::eval_expr_or_stop(ctx, c, pool);
    if (!checked) return std::unexpected(checked.error());
    const std::optional<ArbBall>& b = *checked;
    if (!b) return false;
    undetermined = !b->is_finite() ||
                   b->radius_f64() > 1e-6 * (1.0 + std::max(std::fabs(b->lower_f64()), std::fabs(b->upper_f64())));
    if (!undetermined) return false;
  }
  return undetermined;
}

bool ball_undetermined(ExprId c, const ExprPool& pool) {
  // A ball that a stop cut short has no value: not undetermined.
  return ball_undetermined_or_stop(c, pool).value_or(false);
}

}  // namespace tessaryn::integrate
