// The substitution check of candidate solutions: an explicit y(x) of an
// equation of any order, or an implicit relation G(x, y) = 0 of a
// first-order equation. An exact zero test of the residual comes first; when
// it does not settle, the residual is sampled at fixed points (no
// randomness: the same input gives the same verdict and text).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "eval/id_map.h"
#include "kernel/pool.h"
#include "ode/dsolve/dsolve.h"
#include "poly/text_sink.h"
#include "primitive/kernels.h"

namespace tessaryn::verify {

// The acceptance tolerances of the three sampling paths, in one place.
// Real sampling: |residual| < kRealAbsTol·min(1, s) (strict), s the largest
// |term| of the expanded equation with y and its derivatives set to the
// candidate's values or to probe values, whichever is larger; a sample
// whose double value misses it is evaluated again in ball arithmetic, which
// decides by the true value where the double one is lost to cancellation.
inline constexpr double kRealAbsTol = 1e-6;
// Complex sampling: |residual| <= kComplexRelTol * max(1, |y|, |y'|, ...)
// * min(1, s), s the size of the equation's terms as over ℝ.
inline constexpr double kComplexRelTol = 1e-7;
// Implicit sampling: |residual| <= kImplicitRelTol * (min(1, s) + largest
// |term|), s the size of the equation's terms at a probe slope.
inline constexpr double kImplicitRelTol = 1e-6;
// Implicit sampling: |∂G/∂y| at or below this counts as a singular point.
inline constexpr double kSlopeDenominatorTol = 1e-12;

inline constexpr double SAMPLE_X[5] = {0.11, 0.27, 0.43, 0.61, 0.79};
inline constexpr double SAMPLE_Y[5] = {0.37, 0.83, 1.4, 2.1, 3.3};
inline constexpr double PROBE_Y[4] = {1.0, 2.5, 0.5, -1.5};
inline constexpr double PARAMETER_VALUE_SETS[6][5] = {
    {1.7, 0.6, 2.3, 1.1, 0.4},     {0.37, 1.9, 0.83, 2.7, 1.3},   {2.9, 0.45, 1.15, 0.71, 3.3},
    {-1.3, 0.9, -2.1, 1.6, -0.55}, {0.62, -1.45, 2.05, -0.78, 1.1}, {-2.4, -0.83, -1.35, -3.1, -0.6},
};
inline constexpr double CONSTANT_VALUE_SETS[3][5] = {
    {5.7, 4.3, 6.4, 5.1, 4.9},
    {8.5, 7.8, 6.6, 9.2, 7.1},
    {12.3, 10.0, 11.7, 10.5, 9.4},
};

using Complex = complex_f64::Complex;
using RealBinding = eval::IdMap<double>;
using ComplexBinding = eval::IdMap<Complex>;

// The outcome of evaluating a residual at the sample points.
struct ResidualSampleReport {
  std::uint64_t agreeing = 0;
  std::uint64_t disagreeing = 0;
  std::uint64_t blowups = 0;           // candidate blow-ups at a regular point
  std::uint64_t skipped_singular = 0;  // the equation is singular there
  std::uint64_t skipped_unknown = 0;   // an unknown construct
  // The residual holds a construct the sampler cannot evaluate; the counts
  // are then not shown.
  bool unevaluable = false;
  // "residual contains a construct the sampler cannot evaluate" when
  // unevaluable, else "samples: {} agreeing, {} disagreeing, {} candidate
  // blow-ups at a regular point, {} skipped (ODE singular), {} skipped
  // (unknown construct)"; the sink's first failure is returned.
  poly::SinkResult fmt(poly::TextSink& sink) const;
  // The text of fmt as a string.
  std::string display() const;
};

// The outcome of sampling a residual over several sets of parameter values.
struct ParameterSweepReport {
  std::uint64_t sets_agreeing = 0;
  std::uint64_t sets_unresolved = 0;  // no resolved sample
  ResidualSampleReport detail;
  // "{detail}; {} parameter sets agreeing, {} with no resolved sample".
  poly::SinkResult fmt(poly::TextSink& sink) const;
  std::string display() const;
};

using Verdict = std::expected<void, dsolve::DsolveError>;

Verdict check_explicit(const dsolve::DsolveRequest& request, ExprId candidate, std::span<const ExprId> constants,
                       ExprPool& pool);
Verdict check_implicit(const dsolve::DsolveRequest& request, ExprId relation, std::span<const ExprId> constants,
                       ExprPool& pool);

// The first budget stop met by the sample evaluations of one check, which
// the check answers as its stop: an evaluation that stops answers "no
// value" and notes the refusal here.
using SampleStop = std::optional<budget::BudgetError>;

// The one double evaluator of the solver (the kernel's pool evaluator with
// the built-in functions' double kernels): nullopt when the expression holds
// something without a double value, or when the budget stops it (the stop
// noted in `stop`); NaN and infinities are values.
std::optional<double> eval_real(ExprId e, const RealBinding& binding, const ExprPool& pool, SampleStop& stop);
// The sign of a constant (an expression without symbols) that a ball
// evaluation at 128, 256, 512 or 1024 bits proves: -1 or +1 from the first
// ball that excludes 0; nothing when none does or the constant has no ball
// value. A double value of a sum whose terms cancel (an expanded power of
// sqrt(2) - 1) can take either sign by rounding alone; the ball bounds the
// true value. A budget stop is the error value.
std::expected<std::optional<int>, dsolve::DsolveError> ball_sign(ExprId e, const ExprPool& pool);
// Complex values on principal branches; nullopt for an unknown construct or
// a budget stop (noted in `stop`), a non-finite part when the value is
// infinite or undefined.
std::optional<Complex> eval_complex(ExprId e, const ComplexBinding& binding, const ExprPool& pool, SampleStop& stop);

// Symbols of the expressions other than x, y, the derivative symbols and
// the constants, sorted by their plain text.
std::vector<ExprId> free_parameters(const dsolve::DsolveRequest& request, std::span<const ExprId> exprs,
                                    std::span<const ExprId> constants, const ExprPool& pool);
std::string format_parameters(std::span<const ExprId> params, const ExprPool& pool);

}  // namespace tessaryn::verify
