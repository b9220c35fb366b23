// The quadrature gate: every closed form a probability query derives is
// compared at 192 bits with double-exponential quadrature (or a direct sum)
// of its own defining integral at up to three admissible parameter points
// before it is released.
//
// Evaluation: expressions are evaluated to 192-bit balls (ArbBall::eval_expr)
// with "pi" and the point's symbols bound. An integrand is prepared once per
// point (`IntegrandEvaluator`): its variable-free parts are evaluated in
// advance and bound to fresh symbols, so the quadrature's nodes recompute
// only what depends on the variable.
//
// Quadrature: tanh-sinh on a finite interval, sinh-sinh on the line and in
// log x on the half line, step halving over ten levels; on infinite ranges
// a window search first finds where the mass lies. Convergence is declared
// from level 2 on, and the tail test runs from level 1 on.
//
// Continuous laws are integrated in their standard variable (x = μ + σu for
// the normal law, and so on), so narrow or far-off laws are found by the
// window search as easily as standard ones.
//
// Budgets: the levels, the window probes and every 8 terms of a discrete
// sum poll the caller's budget. A stop ends a quadrature, a sum or a window
// search with the outcome Stopped, which carries the refusal (also recorded
// on the thread); so does a refusal an evaluation left pending on the way (an
// evaluation answers nothing on a stop). A check that meets a stop returns it,
// a ProbError of kind Stopped carrying that refusal (budget_refusal()).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ball/ball.h"
#include "ball/eval.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "prob/dists.h"
#include "prob/errors.h"

namespace tessaryn::prob::verify {

inline constexpr uint32_t kPrec = 192;

// A Float of the gate's precision (zero, or holding d), and whether a Float
// is a number (neither NaN nor infinite).
inline Float f192() { return Float(kPrec); }
inline Float f192(double d) { return Float(kPrec, d); }
inline bool finite(const Float& x) { return mpfr_number_p(x.get()) != 0; }

// --- evaluation ---------------------------------------------------------------------

using Binding = std::pair<ExprId, Float>;
using Bindings = std::vector<Binding>;

// x ± 0 at 192 bits.
ArbBall exact_ball(const Float& x);
// The 192-bit ball of an expression with "pi" and the bindings bound, and
// its midpoint: nothing when it cannot be evaluated or is not finite, the
// budget's refusal when the evaluation stopped on it (one pending before the
// call included).
std::expected<std::optional<ArbBall>, budget::BudgetError> checked_ball(ExprId e, const Bindings& bindings,
                                                                        const ExprPool& pool);
std::expected<std::optional<Float>, budget::BudgetError> checked_mid(ExprId e, const Bindings& bindings,
                                                                     const ExprPool& pool);

// max(a, b) and min(a, b) of two arguments as piecewise nodes; the budget's
// refusal when the walk stopped on it.
std::expected<ExprId, budget::BudgetError> lower_min_max(ExprId e, ExprPool& pool);

// The variable-free compound parts of e evaluated and bound to fresh
// symbols "_prob_kN" (names that neither occur in e nor are bound); the
// budget's refusal when an evaluation or the walk stopped on it.
std::expected<ExprId, budget::BudgetError> hoist_constants(ExprId e, ExprId variable, const Bindings& bindings,
                                                           ExprPool& pool, std::vector<std::pair<ExprId, ArbBall>>& out);

struct ComplexValue {
  Float re;
  Float im;
};
// A complex evaluation for closed forms with the imaginary unit, polling the
// budget on the first node it computes and every 64th after: nothing when it
// has no value, the budget's refusal when it stopped on one.
std::expected<std::optional<ComplexValue>, budget::BudgetError> checked_complex(ExprId e, const Bindings& bindings,
                                                                                const ExprPool& pool);

// A straight-line program of 192-bit MPFR operations (internal).
struct PointProgram;

// The integrand prepared at one parameter point. When every node of the
// hoisted integrand is a number, a symbol, a sum, a product, a power or one
// of the common functions (exp, log, sqrt, erf, erfc, gamma, digamma, sin,
// cos), it is compiled into a straight-line MPFR program and evaluated
// without balls; otherwise each value is the midpoint of the ball
// evaluation. Either way a value that is not finite is no value.
class IntegrandEvaluator {
 public:
  IntegrandEvaluator(ExprId integrand, ExprId variable, const Bindings& bindings, ExprPool& pool);
  ~IntegrandEvaluator();
  IntegrandEvaluator(const IntegrandEvaluator&) = delete;
  IntegrandEvaluator& operator=(const IntegrandEvaluator&) = delete;
  // The value, nothing, or the budget's refusal when the ball evaluation
  // stopped on it (one pending before the call included), or when the
  // preparation (the hoisted constants) did: then every call answers it.
  std::expected<std::optional<Float>, budget::BudgetError> value_or_stop(const Float& x);
  uint64_t evaluations() const noexcept { return evaluations_; }
  bool compiled() const noexcept { return program_ != nullptr; }

 private:
  BallContext ctx_;
  ExprId variable_;
  ExprId integrand_;
  const ExprPool& pool_;
  uint64_t evaluations_ = 0;
  std::unique_ptr<PointProgram> program_;
  std::optional<budget::BudgetError> stop_;
};

// --- quadrature ---------------------------------------------------------------------

struct QuadRange {
  enum class Tag : uint8_t { WholeLine = 0, HalfLine = 1, Finite = 2 };
  Tag tag = Tag::WholeLine;
  Float a{kPrec};
  Float b{kPrec};
  static QuadRange whole_line() { return {}; }
  static QuadRange half_line() { return {Tag::HalfLine, Float(kPrec), Float(kPrec)}; }
  static QuadRange finite(Float a, Float b) { return {Tag::Finite, std::move(a), std::move(b)}; }
};

struct QuadWindow {
  Float centre{kPrec};
  Float half_width{kPrec};
};

struct WindowOutcome {
  enum class Tag : uint8_t { Window = 0, Vanishes = 1, Failed = 2, Stopped = 3 };
  Tag tag = Tag::Failed;
  QuadWindow window;
  // Failed because the integrand stayed at or above 1e-8 of its peak for
  // all 140 doublings on one side: it does not decay there.
  bool no_decay = false;
  // The budget's refusal (Stopped only).
  std::optional<budget::BudgetError> stop;
};

struct QuadOutcome {
  enum class Tag : uint8_t { Converged = 0, Unreliable = 1, Failed = 2, Stopped = 3 };
  Tag tag = Tag::Failed;
  Float value{kPrec};
  Float error{kPrec};
  // The level at which the estimate converged (Converged only).
  int level = -1;
  // Unreliable because the outermost terms stayed above 1e-20 of the
  // largest (the integrand decays too slowly towards an end for the nodes),
  // not because a term had no finite value.
  bool slow_tail = false;
  // The budget's refusal (Stopped only).
  std::optional<budget::BudgetError> stop;
  bool converged() const noexcept { return tag == Tag::Converged; }
  static QuadOutcome stopped(const budget::BudgetError& refusal) {
    QuadOutcome out;
    out.tag = Tag::Stopped;
    out.stop = refusal;
    return out;
  }
};

// An integrand form: the plain integrand, or it reflected about or shifted
// by c (with the half line: the integrals below and above c), or graded
// towards the end c: at u, f(c + scale·u^power)·power·|scale|·u^(power - 1),
// whose integral over u in [0, 1] is that of f from c to c + scale.
struct IntegrandForm {
  enum class Shape : uint8_t { Plain, Reflected, Shifted, Graded };
  IntegrandEvaluator* f;
  Shape shape = Shape::Plain;
  const Float* c = nullptr;
  const Float* scale = nullptr;
  unsigned power = 1;
  // The value at x, nothing, or the stop of the integrand's evaluation.
  std::expected<std::optional<Float>, budget::BudgetError> operator()(const Float& x) const;
};

// The integrand's magnitude at the probe u of the window search (at e^u on
// the half line, times e^u), nothing where it has no finite value, or the
// stop of its evaluation.
std::expected<std::optional<Float>, budget::BudgetError> window_probe(const IntegrandForm& f, bool half_line, double u);
// The window search and the quadratures answer the stop of an evaluation of
// the integrand (or of their own polls) as the Stopped outcome.
WindowOutcome find_window(const IntegrandForm& f, bool half_line);
QuadOutcome quadrature_in_window(const IntegrandForm& f, const QuadRange& range, const std::optional<QuadWindow>& window);
QuadOutcome quadrature(const IntegrandForm& f, const QuadRange& range);
QuadOutcome quadrature(IntegrandEvaluator& f, const QuadRange& range);
// The integral from -∞ to c and from c to +∞ (range HalfLine).
QuadOutcome quadrature_below(IntegrandEvaluator& f, const Float& c, const QuadRange& range);
QuadOutcome quadrature_above(IntegrandEvaluator& f, const Float& c, const QuadRange& range);
// The power with which graded_quadrature grades the ends: an end singularity
// (x - a)^α becomes u^(20(α + 1) - 1), whose terms at the outermost nodes
// fall below the tail bound for every α > -0.98.
inline constexpr unsigned kGradingPower = 20;
// The integral over a finite range as two halves, each graded towards its
// outer end (IntegrandForm::Shape::Graded): for integrands with an
// integrable power singularity at an end, whose tail the plain rule cannot
// resolve. Only an end at 0 is graded with kGradingPower: next to any other
// end the points c + scale·u^20 would round to c, losing the distance to
// the singularity, so that half takes power 1 (the plain rule on it).
QuadOutcome graded_quadrature(IntegrandEvaluator& f, const QuadRange& range);

// --- the gate -------------------------------------------------------------------------

struct VerificationReport {
  uint64_t checks = 0;
  double max_relative_error = 0;
  uint32_t precision = kPrec;
  bool fourier_checked = false;
};

using SamplePoint = Bindings;

// Up to three admissible parameter points for the free symbols of a, b and
// the laws' parameters (the variable and ∞ excluded). A stop pending when it
// starts, met by its poll or by the constraints' evaluations is returned.
std::expected<std::vector<SamplePoint>, budget::BudgetError> sample_points(ExprId a, ExprId b, ExprId variable, const Distribution& law,
                                                                   const Distribution* second,
                                                                   const std::vector<ExprId>& extra_constraints,
                                                                   ExprPool& pool);
// Whether every constraint's ball at the point has a midpoint above 0.5; the
// budget's stop, met by an evaluation, is the error.
std::expected<bool, budget::BudgetError> constraints_hold(const std::vector<ExprId>& constraints,
                                                          const SamplePoint& point, const ExprPool& pool);

// |a - b| / max(|b|, 1).
double relative_error(const Float& a, const Float& b);
std::expected<double, ProbError> compare_with_error(const ArbBall& closed, const Float& q, const Float& err);
std::expected<void, ProbError> compare_relative(const Float& closed, const Float& q, std::string_view label);
std::expected<void, ProbError> compare_absolute(const Float& closed, const Float& q, const Float& bound,
                                                std::string_view label);

// The check closed = ∫ integrand d(variable) over the law's support.
std::expected<VerificationReport, ProbError> check_at_points(const std::vector<SamplePoint>& points, ExprId closed,
                                                             ExprId integrand, ExprId variable, const Distribution& law,
                                                             const std::vector<ExprId>& split_points, ExprPool& pool);
std::expected<VerificationReport, ProbError> check_expectation(ExprId closed, ExprId integrand, ExprId variable,
                                                               const Distribution& law,
                                                               const std::vector<ExprId>& split_points, ExprPool& pool);
// The step "prob_verified_against_quadrature" with the law's undecided
// constraints as side conditions, or the budget's stop.
std::expected<RewriteStep, ProbError> verified_step(ExprId e, const Distribution& law, ExprPool& pool);

// --- checks with several integrals per point ----------------------------------------

// kappa_n = Σ coefficient·Π mu_h^power over central moments mu_h (n = 2 .. 6).
struct CumulantTerm {
  int32_t coefficient;
  std::vector<std::pair<uint32_t, uint32_t>> factors;  // (order h, power)
};
const std::vector<CumulantTerm>& cumulant_terms(uint32_t n);
std::expected<VerificationReport, ProbError> check_cumulant(ExprId kappa, uint32_t n, ExprId mean, ExprId variable,
                                                            const Distribution& law, ExprPool& pool);
// closed = ∫ integrand d(variable) at up to two argument samples per point.
std::expected<VerificationReport, ProbError> check_generating_function(ExprId closed, ExprId integrand, ExprId variable,
                                                                       ExprId argument,
                                                                       const std::vector<ExprId>& samples,
                                                                       const Distribution& law, ExprPool& pool);
// φ(t) against ∫p(x)cos(tx)dx and ∫p(x)sin(tx)dx, and against the Fourier
// cross-check expression (a function of t) when there is one.
std::expected<VerificationReport, ProbError> check_characteristic_function(ExprId phi, ExprId t, const Distribution& law,
                                                                           std::optional<ExprId> cross_check,
                                                                           ExprPool& pool);
// Two laws: points for both (and the extra constraints), the integral over
// the first law's support.
std::expected<VerificationReport, ProbError> check_expectation_two_laws(ExprId closed, ExprId integrand, ExprId variable,
                                                                        const Distribution& law,
                                                                        const Distribution& second,
                                                                        const std::vector<ExprId>& extra_constraints,
                                                                        ExprPool& pool);

// The divergence probe of an expectation: true when at least one admissible
// point answered and the integral (or sum) of g diverged at every one; a
// stop of a quadrature is returned.
std::expected<bool, budget::BudgetError> diverges_at_every_point(ExprId g, ExprId variable, const Distribution& law,
                                                                 ExprPool& pool);

// --- the distribution function's helpers ------------------------------------------

// A law prepared for integration at one point: the integral of g(x) dx is
// computed as ∫ g(x(u))·x'(u) du over the standard variable u.
struct StandardIntegral {
  ExprId u = 0;         // the standard variable
  ExprId x_of_u = 0;    // x as a function of u
  ExprId u_of_x = 0;    // u as a function of x (the variable)
  ExprId jacobian = 0;  // dx/du
  Support::Tag range = Support::Tag::Real;  // Real, Positive or Interval (in u)
  ExprId lo = 0, hi = 0;                     // Interval
};
// None for a discrete law.
std::optional<StandardIntegral> standard_integral(const Distribution& law, ExprId variable, ExprPool& pool);

// The five abscissae of the distribution-function check at a point: the
// fractions 0.05, 0.3, 0.5, 0.75, 0.95 of an interval support, or the
// offsets -2, -0.7, 0, 0.8, 2.5 half-widths about the centre of the
// density's window in the standard variable (in its logarithm on the half
// line), mapped back to x. None when the window cannot be found; a stop
// met on the way is returned.
std::expected<std::optional<std::vector<Float>>, budget::BudgetError> cdf_abscissae(const Distribution& law,
                                                                                    ExprId density, ExprId variable,
                                                                                    const SamplePoint& point,
                                                                                    ExprPool& pool);
// The integral of the density from the support's left end to x.
QuadOutcome cdf_level(const Distribution& law, ExprId density, ExprId variable, const Float& x,
                      const SamplePoint& point, ExprPool& pool);
// The integral of the density over [a, b].
QuadOutcome integrate_between(const Distribution& law, ExprId density, ExprId variable, const Float& a,
                              const Float& b, const SamplePoint& point, ExprPool& pool);

}  // namespace tessaryn::prob::verify
