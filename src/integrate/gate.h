// The verification gate for candidate antiderivatives that were not derived
// by exact algebra alone (fitted coefficients, algebraic routes): the
// residual F' - f is tested for an exact zero, then sampled in double
// precision at the caller's points; for a target given as an expression, a
// ball at a precision above the numbers of F' and f that proves F' != f at
// one of those points is a mismatch (integrate::ball_refutation: double
// samples cannot tell f from a neighbour within their tolerance, which a
// candidate built from fitted numbers may match instead); then the residual
// is optionally enclosed rigorously on
// the caller's boxes (Taylor-model bounds of validated numerics,
// bounds::enclose_on_box, in the configuration's box settings). The answer is a verdict with a strength; the caller
// decides from it. Also here: the least-squares coefficient fit that builds
// such candidates and the loop that tries candidate ansaetze in turn.
//
// Nothing here fails: every problem is a verdict, and so is a budget stop
// (`Stopped`, carrying the refusal, which is also pending on the thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::integrate::gate {

// x -> value, or nothing where the function has no value.
using Evaluator = std::function<std::optional<double>(double)>;

struct GateTarget {
  ExprId f = 0;
  // Evaluates f in double precision; without it f is evaluated as an
  // expression in the variable.
  Evaluator evaluator;
};

struct Box {
  double lo = 0;
  double hi = 0;
};

struct SamplePlan {
  std::vector<double> points;  // used in order
  std::vector<Box> boxes;      // in-domain boxes for the box stage
  std::function<bool(double)> in_domain;  // optional
  // Optional, in place of in_domain: whether a point is in the domain, or
  // the budget's stop of that test, which the gate answers as Stopped.
  std::function<std::expected<bool, budget::BudgetError>(double)> in_domain_or_stop;
};

struct GateConfig {
  // 0: no box stage; 1: box stage, falling back to the sampling verdict
  // when no box is certified; 2: box stage required.
  std::uint8_t box_mode = 0;
  unsigned order = 6;          // settings of one enclosure
  double enclosure_tolerance = 1e-7;  // also the acceptance bound of a box
  unsigned subdivisions = 16;
  unsigned box_budget = 2;     // most enclosures computed
  unsigned precision = 96;     // bits
  double sample_tolerance = 1e-7;
  unsigned min_samples = 3;
  bool try_exact = true;
  bool try_egraph = false;
  std::uint8_t required_strength = 0;
};

// Configurations of the callers.
GateConfig genus_one_config();
GateConfig genus_zero_config();
GateConfig rationalizing_config();

enum class Strength : std::uint8_t { Numeric = 0, Boxes = 1, Exact = 2 };

struct CertifiedBox {
  double lo = 0;
  double hi = 0;
  double bound = 0;
};

struct ExactPass {};
struct BoxesPass {
  std::vector<CertifiedBox> boxes;
  double largest_bound = 0;
  std::size_t samples = 0;
  double tolerance = 0;
};
struct NumericPass {
  std::size_t samples = 0;
  double tolerance = 0;
};
struct Mismatch {
  double x = 0;
  double difference = 0;  // infinity when F'(x) is not finite
  double tolerance = 0;
};
struct DerivativeFailed {};
struct TooFewSamples {
  std::size_t agreeing = 0;
  std::size_t required = 0;
};
struct Insufficient {
  std::uint8_t achieved = 0;
  std::uint8_t required = 0;
};
struct BoxStage {
  std::string message;
};
struct Rejected {
  std::variant<DerivativeFailed, TooFewSamples, Insufficient, BoxStage> reason;
};

// The budget stopped the check before it decided.
struct Stopped {
  budget::BudgetError refusal;
};

using GateVerdict = std::variant<ExactPass, BoxesPass, NumericPass, Mismatch, Rejected, Stopped>;

// The first three variants are passes.
inline bool passed(const GateVerdict& v) { return v.index() <= 2; }
// A one-line description of the verdict, for messages and tests.
std::string describe(const GateVerdict& v);

GateVerdict verify_antiderivative(ExprId F, const GateTarget& target, ExprId var, const SamplePlan& plan,
                                  const GateConfig& config, ExprPool& pool);

// Settings of the coefficient fit.
struct FitSettings {
  double residual_tolerance = 1e-7;
  double snap_tolerance = 1e-10;
  double drop_threshold = 1e-12;
  unsigned largest_denominator = 60;
};
// Turns a fitted double into a number expression.
using NumberBuilder = std::function<ExprId(double, ExprPool&)>;

// The least-squares solution of n unknowns (normal equations, partial
// pivoting), or nothing when a row has the wrong length or a pivot is below
// 1e-12.
std::optional<std::vector<double>> least_squares(const std::vector<std::vector<double>>& rows,
                                                 const std::vector<double>& values, std::size_t n);
// The fit of n unknowns to rows and ys (the rows at the sample points, the
// target's values there): the normal equations, nothing when there are no
// more rows than unknowns or the worst relative residual exceeds the
// residual tolerance, then each coefficient snapped to a fraction of
// denominator up to the largest one when that is within the snap tolerance.
std::optional<std::vector<double>> fit_rows(const std::vector<std::vector<double>>& rows,
                                            const std::vector<double>& ys, std::size_t n,
                                            const FitSettings& settings);
// Coefficients c with sum c_i basis_i' matching the target at the sample
// points, snapped to small fractions (fit_rows); nothing without a close fit.
std::optional<std::vector<double>> fit_coefficients(const std::vector<ExprId>& basis,
                                                    const std::vector<double>& points, const Evaluator& target,
                                                    ExprId var, const FitSettings& settings, ExprPool& pool);
// fit_coefficients with the budget's stop of a derivative, its
// simplification or an evaluation as the error.
std::expected<std::optional<std::vector<double>>, budget::BudgetError> fit_coefficients_or_stop(
    const std::vector<ExprId>& basis, const std::vector<double>& points, const Evaluator& target, ExprId var,
    const FitSettings& settings, ExprPool& pool);
// simplify(sum number(c_i) basis_i) over |c_i| >= the drop threshold;
// nothing when no coefficient remains.
std::optional<ExprId> build_candidate(const std::vector<ExprId>& basis, const std::vector<double>& coefficients,
                                      const FitSettings& settings, const NumberBuilder& number, ExprPool& pool);
// build_candidate with the budget's stop of the simplification as the error.
std::expected<std::optional<ExprId>, budget::BudgetError> build_candidate_or_stop(
    const std::vector<ExprId>& basis, const std::vector<double>& coefficients, const FitSettings& settings,
    const NumberBuilder& number, ExprPool& pool);

// Integer 0, a Rational equal to 0, or a Float whose value is 0.
bool is_exact_zero(ExprId e, const ExprPool& pool);
// For a sum, the sum of the negated terms (recursively); otherwise -1 * e.
ExprId negate_terms(ExprId e, ExprPool& pool);
// negate_terms with the budget's stop of the rewrite as the error.
std::expected<ExprId, budget::BudgetError> negate_terms_or_stop(ExprId e, ExprPool& pool);

struct QueuedBox {
  double lo = 0;
  double hi = 0;
  unsigned depth = 0;
};
// The halves of a box whose depth is below 3 and whose width is at least
// 0.2, each kept when the residual has finite values at 2 %, 50 % and 98 %
// of it; the budget's stop of an evaluation is the error.
std::expected<std::vector<QueuedBox>, budget::BudgetError> split_box(const QueuedBox& box, ExprId residual,
                                                                     ExprId var, const ExprPool& pool);

}  // namespace tessaryn::integrate::gate
