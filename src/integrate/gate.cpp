/*
 * Decides whether a candidate F is an antiderivative of a target f, and builds such candidates by
 * fitting coefficients to samples. The check goes from cheap to costly: derivative, simplified
 * residual, double samples, ball test, enclosures on boxes. A mismatch, a rejection or a budget
 * stop ends it early, and the strength of what remains is compared with the configuration at the
 * end. The fit turns basis derivatives into rows, solves for the coefficients, snaps them to small
 * fractions and sums the scaled basis. In the functions ending in _or_stop a budget stop is the
 * error, kept apart from an ordinary empty result.
 */
#include "integrate/gate.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>

#include "budget/budget.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "integrate/check.h"
#include "integrate/prescreen.h"
#include "kernel/walk.h"
#include "validated/bounds.h"
#include "simplify/engine.h"

namespace tessaryn::integrate::gate {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The shortest decimal text that reads back as the same double, so 0.1 prints as 0.1 and a
// reported point can be reproduced exactly. 64 characters hold any double in this form.
std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The numbers match the Strength enum. Every verdict that is not an exact or a boxes pass gives 0,
// so a caller has to return failures before asking for a strength.
std::uint8_t strength_of(const GateVerdict& v) {
  if (std::holds_alternative<ExactPass>(v)) return 2;
  if (std::holds_alternative<BoxesPass>(v)) return 1;
  return 0;
}

GateVerdict rejected_insufficient(std::uint8_t achieved, std::uint8_t required) {
  return Rejected{Insufficient{achieved, required}};
}

// Three outcomes: the error is a budget stop, false means no value or an infinite or NaN one, true
// means a finite value. The outer dereference of v is the evaluation result, the inner one the
// number.
std::expected<bool, budget::BudgetError> finite_at(ExprId e, ExprId var, const ExprPool& pool, double x) {
  const auto v = jit::eval_univariate_or_stop(e, var, pool, x);
  if (!v) return std::unexpected(v.error());
  return *v && std::isfinite(**v);
}

}  // namespace

// Without a box stage the check ends at the exact or the sampling stage, so a pass has strength 2
// or 0. The exact stage stays on by default.
GateConfig genus_one_config() {
  GateConfig c;
  c.box_mode = 0;
  c.sample_tolerance = 1e-7;
  c.min_samples = 3;
  return c;
}

// In box mode 1 a box stage that certifies nothing leaves the sampling verdict standing. With a
// box budget of 2, at most two enclosures are computed, halves of split boxes included.
GateConfig genus_zero_config() {
  GateConfig c;
  c.box_mode = 1;
  c.order = 6;
  c.enclosure_tolerance = 1e-7;
  c.subdivisions = 16;
  c.box_budget = 2;
  c.precision = 96;
  c.sample_tolerance = 1e-7;
  c.min_samples = 2;
  return c;
}

// Differs from the genus zero settings only in asking for eight agreeing samples, so the plan must
// supply at least eight usable points.
GateConfig rationalizing_config() {
  GateConfig c = genus_zero_config();
  c.min_samples = 8;
  return c;
}

// The visitors have one overload for each alternative and no catch-all, so a new verdict or
// rejection reason does not compile until it gets its own text here.
std::string describe(const GateVerdict& v) {
  struct V {
    std::string operator()(const ExactPass&) const { return "exact"; }
    std::string operator()(const BoxesPass& b) const {
      return fmt::format("boxes: {} certified, largest bound {:.3e}, {} samples", b.boxes.size(), b.largest_bound,
                         b.samples);
    }
    std::string operator()(const NumericPass& n) const { return fmt::format("numeric: {} samples", n.samples); }
    std::string operator()(const Mismatch& m) const {
      return fmt::format("mismatch at {}: difference {}", shortest(m.x), m.difference);
    }
    std::string operator()(const Rejected& r) const {
      struct R {
        std::string operator()(const DerivativeFailed&) const { return "rejected: derivative failed"; }
        std::string operator()(const TooFewSamples& t) const {
          return fmt::format("rejected: {} agreeing samples, {} required", t.agreeing, t.required);
        }
        std::string operator()(const Insufficient& i) const {
          return fmt::format("rejected: strength {} below {}", i.achieved, i.required);
        }
        std::string operator()(const BoxStage& b) const { return "rejected: " + b.message; }
      };
      return std::visit(R{}, r.reason);
    }
    std::string operator()(const Stopped& s) const { return "stopped: " + s.refusal.message(); }
  };
  return std::visit(V{}, v);
}

// Looks only at the top node: a sum or product that equals zero is not recognised. The gate
// therefore simplifies the residual before it asks.
bool is_exact_zero(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Integer: return mpz_sgn(d.integer().get()) == 0;
    case Kind::Rational: return mpq_sgn(d.rational().get()) == 0;
    case Kind::Float: return d.flt().is_zero();
    default: return false;
  }
}

// Spreads the minus sign over the sum, so a + (b + c) becomes (-1*a) + ((-1*b) + (-1*c)) and each
// term of f can meet its counterpart in F'. An expression that is not a sum becomes one product
// with -1.
std::expected<ExprId, budget::BudgetError> negate_terms_or_stop(ExprId e, ExprPool& pool) {
  // Each sum, nested ones too, is rebuilt from its negated terms, first
  // term first.
  const auto negated = walk::post_order_compute<ExprId>(
      e, pool,
      [&](ExprId id, const ExprData& n, const walk::NodeMemo<ExprId>& memo) -> std::optional<ExprId> {
        if (n.kind() != Kind::Add) return pool.mul({pool.integer_i32(-1), id});
        std::vector<ExprId> terms;
        // The nested terms are already negated at this point because the walk is post-order; at()
        // relies on that.
        for (ExprId t : n.ids()) terms.push_back(memo.at(t));
        return pool.add(std::move(terms));
      },
      [](ExprId, const ExprData& n) { return n.kind() == Kind::Add; });
  if (!negated) return std::unexpected(negated.error().refusal);
  if (!*negated) return pool.mul({pool.integer_i32(-1), e});
  return **negated;
}

ExprId negate_terms(ExprId e, ExprPool& pool) {
  // −e as a product when the budget stops the rewrite (the refusal is
  // pending on the thread).
  const auto negated = negate_terms_or_stop(e, pool);
  return negated ? *negated : pool.mul({pool.integer_i32(-1), e});
}

// An empty result means that the box is not split further or that neither half passed the point
// test. From [0, 1] at depth 0 the widths go 0.5, 0.25, 0.125; the last boxes have depth 3 and are
// also narrower than 0.2, so splitting ends there.
std::expected<std::vector<QueuedBox>, budget::BudgetError> split_box(const QueuedBox& box, ExprId residual,
                                                                     ExprId var, const ExprPool& pool) {
  std::vector<QueuedBox> out;
  if (box.depth >= 3 || box.hi - box.lo < 0.2) return out;
  const double mid = (box.lo + box.hi) / 2;
  for (const auto& [lo, hi] : {std::pair{box.lo, mid}, std::pair{mid, box.hi}}) {
    const double w = hi - lo;
    bool finite = true;
    // The outer points sit 2 % inside the ends, so a half that merely touches a singularity at its
    // end can still be kept. On [0, 0.5] they are 0.01, 0.25 and 0.49.
    for (const double t : {0.02, 0.5, 0.98}) {
      const auto f = finite_at(residual, var, pool, lo + t * w);
      if (!f) return std::unexpected(f.error());
      if (!*f) {
        finite = false;
        break;
      }
    }
    if (finite) out.push_back({lo, hi, box.depth + 1});
  }
  return out;
}

// The stages run in a fixed order and the first failure is the answer. Only the exact stage
// returns a pass directly; a sampling pass is a provisional verdict that the box stage may raise
// and the strength check may still reject.
GateVerdict verify_antiderivative(ExprId F, const GateTarget& target, ExprId var, const SamplePlan& plan,
                                  const GateConfig& config, ExprPool& pool) {
  // 1. Derivative.
  const auto simplified_d = diff_impl::simplified_derivative_or_stop(F, var, pool);
  if (!simplified_d) return Stopped{simplified_d.error()};
  if (!*simplified_d) return Rejected{DerivativeFailed{}};
  const ExprId d = **simplified_d;
  // 2. Residual, built but not simplified.
  const auto negated = negate_terms_or_stop(target.f, pool);
  if (!negated) return Stopped{negated.error()};
  const ExprId R = pool.add({d, *negated});
  // 3. Exact stage.
  if (config.try_exact) {
    const auto Rs = rules::simplified_or_stop(R, pool);
    if (!Rs) return Stopped{Rs.error()};
    if (is_exact_zero(*Rs, pool)) {
      // Exact is the highest strength, 2. A requirement of 3 or more cannot be met, so even a zero
      // residual is reported as insufficient.
      if (config.required_strength < 3) return ExactPass{};
      return rejected_insufficient(2, config.required_strength);
    }
  }
  // Whether a sample point is in the plan's domain, or the stop of that test.
  auto admitted = [&plan](double x) -> std::expected<bool, budget::BudgetError> {
    // The test that can stop takes precedence over the plain one. With neither set, every point is
    // admitted.
    if (plan.in_domain_or_stop) return plan.in_domain_or_stop(x);
    return !plan.in_domain || plan.in_domain(x);
  };
  // 4. Sampling stage.
  std::size_t count = 0;
  for (const double x : plan.points) {
    if (!std::isfinite(x)) continue;
    const auto inside = admitted(x);
    if (!inside) return Stopped{inside.error()};
    if (!*inside) continue;
    std::optional<double> y;
    // A caller's evaluator replaces only the values of f; F' is always evaluated as an expression.
    if (target.evaluator) {
      y = target.evaluator(x);
    } else {
      const auto v = jit::eval_univariate_or_stop(target.f, var, pool, x);
      if (!v) return Stopped{v.error()};
      y = *v;
    }
    // A point where f has no finite value, or F' has none at all, is skipped and does not count as
    // agreement. A plan with many such points can therefore end in TooFewSamples.
    if (!y) continue;
    const auto checked_dv = jit::eval_univariate_or_stop(d, var, pool, x);
    if (!checked_dv) return Stopped{checked_dv.error()};
    const std::optional<double>& dv = *checked_dv;
    if (!dv || !std::isfinite(*y)) continue;
    // f is finite here, so an infinite or NaN F' is a disagreement and not a point to skip. It is
    // reported with an infinite difference.
    if (!std::isfinite(*dv)) return Mismatch{x, kInf, config.sample_tolerance};
    const double diff = std::fabs(*dv - *y);
    // The tolerance is absolute for small values and relative for large ones: with 1e-7 and f(x) =
    // 9 the allowed difference is 1e-6. The +1 keeps the bound above zero where f vanishes.
    if (diff > config.sample_tolerance * (std::fabs(*y) + 1)) return Mismatch{x, diff, config.sample_tolerance};
    ++count;
  }
  // 5. Enough agreeing samples.
  if (count < config.min_samples) return Rejected{TooFewSamples{count, config.min_samples}};
  // 5b. Double samples cannot tell f from its neighbours within the sampling
  // tolerance, which a candidate built from fitted or recognised numbers may
  // match instead of f (the answer of sqrt(tan(x)) for (1 + 10^-12) sqrt(tan(x))):
  // a ball at a precision above the numbers of F' and f that proves F' != f
  // at a sample point is a mismatch. Only for a target given as an
  // expression (a caller's evaluator may stand for it).
  if (!target.evaluator) {
    // The points are filtered afresh from the plan, by domain only, so points that the sampling
    // loop skipped for lack of a value are included.
    std::vector<double> in_domain;
    for (const double x : plan.points) {
      if (!std::isfinite(x)) continue;
      const auto inside = admitted(x);
      if (!inside) return Stopped{inside.error()};
      if (*inside) in_domain.push_back(x);
    }
    const auto refuted = ball_refutation(d, target.f, var, pool, in_domain);
    if (!refuted) return Stopped{refuted.error()};
    if (const std::optional<double>& x = *refuted) {
      // These doubles only fill in the report. The difference may lie below the tolerance, since
      // the ball refuted the point and the double samples did not.
      const auto dv = jit::eval_univariate_or_stop(d, var, pool, *x);
      if (!dv) return Stopped{dv.error()};
      const auto y = jit::eval_univariate_or_stop(target.f, var, pool, *x);
      if (!y) return Stopped{y.error()};
      return Mismatch{*x, *dv && *y ? std::fabs(**dv - **y) : kInf, config.sample_tolerance};
    }
  }
  GateVerdict verdict = NumericPass{count, config.sample_tolerance};
  // 6. Box stage.
  if (config.box_mode != 0) {
    // The exact stage may be switched off, so the simplified residual is obtained here on its own.
    // The pre-screen, the enclosures and the splitting all use this form.
    const auto simplified = rules::simplified_or_stop(R, pool);
    if (!simplified) return Stopped{simplified.error()};
    const ExprId Rs = *simplified;
    // Holds the latest reason why a box was not certified. It reaches the caller only in box mode
    // 2, when no box is certified.
    std::string message = "no box survived the f64 pre-screen";
    std::vector<CertifiedBox> certified;
    double largest = 0;
    if (plan.boxes.empty()) {
      message = "the caller supplied no in-domain box";
    } else {
      std::deque<QueuedBox> queue;
      for (const Box& b : plan.boxes) {
        const auto passes = prescreen_box_or_stop(Rs, var, pool, b.lo, b.hi);
        if (!passes) return Stopped{passes.error()};
        if (*passes) queue.push_back({b.lo, b.hi, 0});
      }
      // Taylor-model enclosures of the residual (validated numerics), in the
      // box settings of the configuration.
      bounds::BoundsConfig bc;
      bc.order = config.order;
      bc.tol = config.enclosure_tolerance;
      bc.max_subdivisions = config.subdivisions;
      bc.prec = config.precision;
      unsigned computed = 0;
      // First in, first out: the caller's boxes come before any halves. A failed enclosure uses up
      // budget too, so with a budget of 2 and a single box that fails and splits, only the first
      // half kept is tried.
      while (!queue.empty() && computed < config.box_budget) {
        const QueuedBox box = queue.front();
        queue.pop_front();
        ++computed;
        auto enc = bounds::enclose_on_box(Rs, var, box.lo, box.hi, bc, pool);
        bool split = true;
        if (!enc) {
          message = fmt::format("[{}, {}]: {}", shortest(box.lo), shortest(box.hi), enc.error().message());
        } else {
          const bounds::Enclosure& e = *enc;
          const double lower = e.lower_f64(), upper = e.upper_f64();
          // B bounds the absolute residual on the box: an enclosure [-3e-8, 5e-8] gives 5e-8,
          // which passes a tolerance of 1e-7. If both ends are NaN, B stays at minus infinity and
          // takes the not-finite branch.
          double B = -kInf;
          if (!std::isnan(lower)) B = std::max(B, std::fabs(lower));
          if (!std::isnan(upper)) B = std::max(B, std::fabs(upper));
          if (!std::isfinite(B)) {
            message = fmt::format("enclosure on [{}, {}] is not finite", shortest(box.lo), shortest(box.hi));
          } else if (B <= config.enclosure_tolerance) {
            certified.push_back({box.lo, box.hi, B});
            largest = std::max(largest, B);
            split = false;
          } else {
            message = fmt::format("residual bound {:.3e} on [{}, {}] exceeds the tolerance {:.3e} (budget exhausted: {})",
                                  B, shortest(box.lo), shortest(box.hi), config.enclosure_tolerance,
                                  e.budget_exhausted ? "true" : "false");
          }
        }
        // An enclosure cut short by the caller's budget ends the check as
        // the stop: no further box is enclosed.
        if (auto s = budget::poll(); !s) return Stopped{s.error()};
        // A box that could not be certified may still be certified in parts, since enclosures are
        // usually tighter on narrower boxes. A certified box is not split.
        if (split) {
          const auto halves = split_box(box, Rs, var, pool);
          if (!halves) return Stopped{halves.error()};
          for (const QueuedBox& h : *halves) queue.push_back(h);
        }
      }
    }
    // 7. End of the box stage.
    if (!certified.empty()) {
      verdict = BoxesPass{std::move(certified), largest, count, config.sample_tolerance};
    } else if (config.box_mode == 2) {
      return Rejected{BoxStage{message}};
    }
  }
  // 8. Strength check.
  const std::uint8_t s = strength_of(verdict);
  if (s < config.required_strength) return rejected_insufficient(s, config.required_strength);
  return verdict;
}

// Solves for the c that minimises the squared error of A c = y. For rows {1}, {2} and values {2,
// 4} the normal equation is 5 c = 10, so c = 2.
std::optional<std::vector<double>> least_squares(const std::vector<std::vector<double>>& rows,
                                                 const std::vector<double>& values, std::size_t n) {
  if (rows.size() != values.size() || n == 0) return std::nullopt;
  for (const auto& r : rows)
    if (r.size() != n) return std::nullopt;
  // Normal equations A^T A c = A^T y, as an augmented n x (n + 1) matrix.
  std::vector<std::vector<double>> M(n, std::vector<double>(n + 1, 0.0));
  for (std::size_t k = 0; k < rows.size(); ++k)
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) M[i][j] += rows[k][i] * rows[k][j];
      M[i][n] += rows[k][i] * values[k];
    }
  for (std::size_t c = 0; c < n; ++c) {
    // The row with the largest entry in the column becomes the pivot row, which keeps the factors
    // f at most 1 in size and limits rounding growth.
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
    // Written as a negated comparison so that a NaN pivot is refused as well. A tiny pivot means
    // that the columns are linearly dependent, or nearly so. The bound is absolute, so it depends
    // on the scale of the rows.
    if (!(std::fabs(M[p][c]) >= 1e-12)) return std::nullopt;
    std::swap(M[p], M[c]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = M[r][c] / M[c][c];
      for (std::size_t j = c; j <= n; ++j) M[r][j] -= f * M[c][j];
    }
  }
  std::vector<double> x(n, 0.0);
  // Back substitution from the last unknown up. The decrement sits in the condition because i is
  // unsigned and could not go below zero.
  for (std::size_t i = n; i-- > 0;) {
    double s = M[i][n];
    for (std::size_t j = i + 1; j < n; ++j) s -= M[i][j] * x[j];
    x[i] = s / M[i][i];
  }
  return x;
}

std::optional<std::vector<double>> fit_rows(const std::vector<std::vector<double>>& rows,
                                            const std::vector<double>& ys, std::size_t n,
                                            const FitSettings& settings) {
  // With only n rows the system can usually be matched exactly, whatever the target, and the
  // residual would then say nothing. At least one extra row is needed for the residual test to
  // mean something.
  if (n == 0 || rows.size() <= n) return std::nullopt;
  auto c = least_squares(rows, ys, n);
  if (!c) return std::nullopt;
  double worst = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    double s = 0;
    for (std::size_t i = 0; i < c->size(); ++i) s += rows[k][i] * (*c)[i];
    // Relative error with 1 added to the denominator, so small target values do not inflate it: an
    // error of 1e-6 counts as 1e-7 where y is 9.
    worst = std::max(worst, std::fabs(s - ys[k]) / (1 + std::fabs(ys[k])));
  }
  if (!std::isfinite(worst) || worst > settings.residual_tolerance) return std::nullopt;
  // At least denominator 1 is tried, so rounding to integers works even with a setting of 0.
  const unsigned qmax = std::max(settings.largest_denominator, 1u);
  for (double& v : *c) {
    double candidate = v;
    if (std::fabs(v) < 1e-9) {
      candidate = 0;
    } else {
      // Denominators rise from 1, so the first hit is the fraction in lowest terms. For v =
      // 0.33333333334 the values q = 1 and 2 miss, and q = 3 gives 1/3, about 7e-12 away.
      for (unsigned q = 1; q <= qmax; ++q) {
        const double r = std::round(v * q) / q;
        if (std::fabs(r - v) < 1e-9 * (std::fabs(v) + 1)) {
          candidate = r;
          break;
        }
      }
    }
    // The loop's 1e-9 only picks the candidate; the snap tolerance decides whether it replaces v.
    // If it does not, v keeps its fitted value and no larger denominator is tried.
    if (std::fabs(candidate - v) < settings.snap_tolerance * (std::fabs(v) + 1)) v = candidate;
  }
  return c;
}

std::expected<std::optional<std::vector<double>>, budget::BudgetError> fit_coefficients_or_stop(
    const std::vector<ExprId>& basis, const std::vector<double>& points, const Evaluator& target, ExprId var,
    const FitSettings& settings, ExprPool& pool) {
  using Fit = std::optional<std::vector<double>>;
  if (basis.empty() || !target) return Fit{};
  std::vector<ExprId> derivs;
  for (const ExprId b : basis) {
    const auto ds = diff_impl::simplified_derivative_or_stop(b, var, pool);
    if (!ds) return std::unexpected(ds.error());
    // One basis element without a derivative ends the whole fit. Leaving it out would shift the
    // columns, and coefficient i must belong to basis element i.
    if (!*ds) return Fit{};
    derivs.push_back(**ds);
  }
  std::vector<std::vector<double>> rows;
  std::vector<double> ys;
  for (const double x : points) {
    const auto y = target(x);
    if (!y || !std::isfinite(*y)) continue;
    std::vector<double> row;
    bool ok = true;
    for (const ExprId d : derivs) {
      const auto v = jit::eval_univariate_or_stop(d, var, pool, x);
      if (!v) return std::unexpected(v.error());
      if (!*v || !std::isfinite(**v)) {
        // A point counts only if every derivative is finite there. Row and target value are
        // appended together below, so both lists stay the same length and in step.
        ok = false;
        break;
      }
      row.push_back(**v);
    }
    if (!ok) continue;
    rows.push_back(std::move(row));
    ys.push_back(*y);
  }
  return fit_rows(rows, ys, basis.size(), settings);
}

// An empty result can mean either no close fit or a budget stop; a caller that must tell them
// apart needs the _or_stop form.
std::optional<std::vector<double>> fit_coefficients(const std::vector<ExprId>& basis,
                                                    const std::vector<double>& points, const Evaluator& target,
                                                    ExprId var, const FitSettings& settings, ExprPool& pool) {
  auto r = fit_coefficients_or_stop(basis, points, target, var, settings, pool);
  return r ? std::move(*r) : std::nullopt;
}

std::expected<std::optional<ExprId>, budget::BudgetError> build_candidate_or_stop(
    const std::vector<ExprId>& basis, const std::vector<double>& coefficients, const FitSettings& settings,
    const NumberBuilder& number, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < basis.size() && i < coefficients.size(); ++i) {
    // The negated comparison drops NaN coefficients along with the tiny ones. The test uses the
    // coefficient itself, not its product with the basis element.
    if (!(std::fabs(coefficients[i]) >= settings.drop_threshold)) continue;
    terms.push_back(pool.mul({number(coefficients[i], pool), basis[i]}));
  }
  // When everything is dropped the answer is no candidate, not the expression 0.
  if (terms.empty()) return std::optional<ExprId>{};
  auto F = rules::simplified_or_stop(pool.add(std::move(terms)), pool);
  if (!F) return std::unexpected(F.error());
  return std::optional<ExprId>{*F};
}

std::optional<ExprId> build_candidate(const std::vector<ExprId>& basis, const std::vector<double>& coefficients,
                                      const FitSettings& settings, const NumberBuilder& number, ExprPool& pool) {
  auto r = build_candidate_or_stop(basis, coefficients, settings, number, pool);
  return r ? *r : std::nullopt;
}

}  // namespace tessaryn::integrate::gate
