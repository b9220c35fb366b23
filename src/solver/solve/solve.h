// The folder src/solver/solve holds the solve of polynomial and rational systems: clearing
// denominators (numerator, denominator, guard), the lex basis, triangular back-substitution in
// closed form up to degree 2, the 192-bit complex-ball check of candidate tuples, the declared
// domains of the unknowns and the real doubles of solutions, the dispatch `solver::solve`, and
// solve's homotopy route (when an exact solve hands over, and which endpoints the domains keep).
//
// Solving polynomial and rational systems exactly.
//
// solver::solve clears the denominators of every equation (rational::
// clear_denominators: a numerator, a denominator and a guard, the product of
// everything inverted on the way), computes the reduced lex basis of the
// numerators over the solve variables followed by the free parameters,
// solves it by triangular back-substitution through polynomials of degree
// at most 2 in one unassigned variable, and checks every candidate tuple
// with 192-bit complex balls against the numerators, the guards and the
// equations as written. It answers solution tuples, the basis itself (when
// no finite list could be formed), or no solution.
//
// Side conditions (solver/errors): the leading coefficients divided by
// without being decided and the guards that could not be decided at a root
// are assumed non-zero, and a value whose membership in its unknown's
// declared domain could not be decided is assumed to lie in it; the solve
// answers them with its result, or with its error when it fails after
// recording some. An equation whose denominator
// is identically zero fails with its detail (UndefinedEquation).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ball/ball.h"
#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "kernel/walk.h"
#include "poly/groebner/gbpoly.h"
#include "solver/errors/solver_error.h"
#include "solver/homotopy/homotopy.h"
#include "solver/transcendental/transcendental.h"

namespace tessaryn::rational {

using groebner::GbPoly;

// e = numerator / denominator; guard is the product of every polynomial that
// was inverted (each base of a negative power, once). No gcd is taken.
struct ClearedEquation {
  GbPoly numerator, denominator, guard;
};

// Why clearing failed: the text; for an equation that denotes no function
// its detail as well; for a computation the budget stopped the refusal (the
// thread's first, also recorded in its pending slot), whose message the
// text is.
struct ClearFailure {
  std::string text;
  std::optional<UndefinedEquation> undefined;
  std::optional<budget::BudgetError> stop;

  // The budget's refusal of a stopped clearing; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return stop ? &*stop : nullptr; }
  const std::string& message() const noexcept { return text; }
};

// The cleared form of `e` over `variables` (n_vars slots), or the failure,
// whose text is one of:
//   "free symbol '<name>' not in variable list", "function '<name>' is not a
//   polynomial", "an equation or relation is not an expression e standing
//   for e = 0; for lhs = rhs pass lhs - rhs" (a relation node, such as the
//   equation a = b), "unsupported expression node", "symbolic or non-integer
//   exponent", "integer exponent too large to expand", "non-finite float
//   <inf|-inf|nan> has no exact rational value", the E-POLY-004 text of an
//   overflowing product, and "equation is undefined everywhere: a
//   denominator is identically zero" (with the detail "a denominator is
//   identically zero"); or a stop of the budget (a poll of the walk, or a
//   product or power the budget refused), with its refusal.
// Sums combine as N·d + n·D over D·d; products and powers multiply through;
// a negative power of (n, d, z) gives (d^k, n^k, z·n). Runs with an explicit
// stack.
std::expected<ClearedEquation, ClearFailure> clear_denominators(ExprId e, std::span<const ExprId> variables,
                                                                std::size_t n_vars, ExprPool& pool);

// a·b, skipping the product when either is the constant 1; the failure's
// text is the E-POLY-004 text of an overflowing product, or it is a stop.
std::expected<GbPoly, ClearFailure> mul_skip_one(const GbPoly& a, const GbPoly& b);
// One term, all-zero exponents, coefficient 1.
bool is_one(const GbPoly& p);
// p^k (p^0 = 1); the power is admitted by the budget first (a refusal is a
// stop).
std::expected<GbPoly, ClearFailure> pow(const GbPoly& p, uint32_t k);

}  // namespace tessaryn::rational

namespace tessaryn::solver {

using groebner::GbPoly;

inline constexpr uint32_t kBallPrec = 192;

// A complex value enclosed as a real and an imaginary ball.
struct BallPair {
  ArbBall re, im;
};
// An enclosure, or none: `failed` set when the value is undefined or could
// not be enclosed (a reciprocal of a value containing 0, a failed square
// root), clear when the expression is outside what is evaluated (a symbol, a
// non-integer exponent, a call other than sqrt, another node kind).
struct BallEval {
  std::optional<BallPair> value;
  bool failed = false;
};
using BallMemo = walk::NodeMemo<BallEval>;

// The enclosure of `e` at 192 bits (memoised by id; a budget stop leaves it
// without a value and not failed).
BallEval ball_pair_eval(BallMemo& memo, ExprId e, const ExprPool& pool);
// The same, answering a budget stop of the walk as its refusal (also left
// pending on the thread).
std::expected<BallEval, budget::BudgetError> ball_pair_eval_or_stop(BallMemo& memo, ExprId e, const ExprPool& pool);

// True when the ball's midpoint or radius is not finite, otherwise whether
// lo <= x <= hi.
bool contains_f64(const ArbBall& b, double x);

// The value of p at the points (slot i at points[i]); none when a needed
// point is missing.
std::optional<BallPair> eval_gbpoly_ball(const GbPoly& p, std::span<const std::optional<BallPair>> points);
// Some polynomial certainly does not vanish at the point (its value has a
// ball that excludes 0, or cannot be formed): the point is no common root.
bool some_poly_nonzero_at(std::span<const GbPoly> polys, std::span<const std::optional<BallPair>> point);

// The candidate-root helpers of the back-substitution.
bool is_syntactic_zero(ExprId e, const ExprPool& pool);
// Integers, rationals, and sums, products and integer powers of such; none
// for everything else (and for powers whose exact value would exceed a few
// million bits). A budget stop of the walk answers none.
std::optional<Rational> exact_rational_value(ExprId e, const ExprPool& pool);
// The same, answering a budget stop of the walk as its refusal (also left
// pending on the thread).
std::expected<std::optional<Rational>, budget::BudgetError> exact_rational_value_or_stop(ExprId e,
                                                                                        const ExprPool& pool);
// a · b^(-1), built with the pool's canonical product.
ExprId quotient(ExprId a, ExprId b, ExprPool& pool);

// Per slot of the variable list: the value found, or none.
using SolvedValues = std::vector<std::optional<ExprId>>;

// Σ c·Π_{j≠k} v_j^{e_j} over the terms of p with exponent d at slot k (v_j
// the solved value of slot j, else vars[j]); the Integer 0 without such terms.
ExprId coefficient_of_power(const GbPoly& p, std::size_t k, uint32_t d, std::span<const ExprId> vars,
                            const SolvedValues& values, ExprPool& pool);
// coefficient_of_power for d = lo .. hi.
std::vector<ExprId> univariate_coefficients(const GbPoly& p, std::size_t k, uint32_t lo, uint32_t hi,
                                            std::span<const ExprId> vars, const SolvedValues& values,
                                            ExprPool& pool);

// A tuple of solve-variable values (expression ids, in the order of vars).
using Tuple = std::vector<ExprId>;

struct NotTriangular {};
struct Inconsistent {};
using BackSubstitution = std::variant<std::vector<Tuple>, NotTriangular, Inconsistent>;
using SolveFailure = std::variant<SolverError, budget::BudgetError>;

// The closed-form tuples of a lex basis (or chain) over `variables` (the
// n_solve solve variables, then the parameters), assigning one variable per
// pass through a polynomial of degree 1 or 2 in its only unassigned
// variable, branching on the roots. DegreeTooHigh when the only way forward
// has a larger degree; NotTriangular when no polynomial offers one;
// Inconsistent when every branch died. A leading coefficient divided by
// without being decided is recorded in `conditions`. Polls the budget once
// per branch; a stop is the BudgetError failure.
std::expected<BackSubstitution, SolveFailure> back_substitute(std::span<const GbPoly> polys,
                                                              std::span<const ExprId> variables, std::size_t n_solve,
                                                              ExprPool& pool, SideConditions& conditions);

// What the candidate check needs.
struct VerifyContext {
  std::span<const GbPoly> numerators;
  std::span<const GbPoly> guards;
  std::span<const ExprId> equations;  // as written
  std::span<const ExprId> variables;  // solve variables, then parameters
  std::size_t n_solve = 0;
};
struct Undecided {};

// The tuples that solve the equations as written: tuples that certainly
// violate a cleared numerator are dropped, tuples that denote the same point
// are merged (only when their values are the same expressions, or when the
// ball of each difference contains 0 and the exact values agree), guards
// that vanish at a tuple drop it, and a ball of an equation as written that
// excludes 0 drops it. Tuples with parameters pass unverified; guards that
// cannot be decided at them are recorded in `conditions`. Undecided when
// every candidate dropped out without a conclusive reason.
std::variant<std::vector<Tuple>, Undecided> verify_solutions(const std::vector<Tuple>& tuples, const VerifyContext& ctx,
                                                             ExprPool& pool, SideConditions& conditions);

// e with every solve variable replaced by the tuple's value (memoised);
// nothing when the budget stops the walk (the refusal is in the pending
// slot).
std::optional<ExprId> substitute_values(ExprId e, std::span<const ExprId> solve_vars, const Tuple& tuple,
                                        ExprPool& pool, walk::NodeMemo<ExprId>& memo);

// --- declared domains and numeric values ----------------------------------------

// What the domain declared for an unknown says of a value found for it.
enum class Membership : uint8_t { Inside, Outside, Undecided };

// The domain declared for each unknown (Real for an expression that is not
// a symbol).
std::vector<Domain> declared_domains(std::span<const ExprId> vars, const ExprPool& pool);

// Whether a domain constrains the values of its unknowns: Positive,
// NonNegative and Integer (real domains) and NonZero (excludes 0 only).
// Real and Complex do not: an unknown declared Real keeps its complex roots.
bool constrains(Domain d);

// Whether `value` lies in `d` (Inside for a domain that does not
// constrain). Decided by the exact rational value, then by its 192-bit
// complex ball (an imaginary part that excludes 0 is outside the real
// domains; a real part is read by its sign or, for Integer, by the integers
// it holds), then by the sign engine (a definite sign is a real value of
// that sign), then by the real ball of a value with functions (asin(1/2)).
// Undecided so, the simplified value is tried the same way; `subject`, when
// given, receives the value the answer is about (the simplified one when
// that was formed). `non_real` says the value is known not to be real.
// A stop of the budget in the simplification (or pending when it starts)
// is the refusal.
std::expected<Membership, budget::BudgetError> domain_membership(ExprId value, Domain d, ExprPool& pool,
                                                                 bool non_real = false, ExprId* subject = nullptr);
// Whether a real number known to lie in the ball `b` lies in `d`: by the
// ball's sign, and for Integer by the integers it holds (Inside only for a
// ball that is one exact integer).
Membership ball_membership(const ArbBall& b, Domain d);

// The tuples whose values lie in the domains of their unknowns (`vars`, in
// tuple order): a tuple with a value outside is dropped; for a kept tuple
// each undecided membership is recorded in `conditions` as "value ∈ domain".
// A stop of the budget is the refusal.
std::expected<std::vector<Tuple>, budget::BudgetError> keep_in_domains(const std::vector<Tuple>& tuples,
                                                                        std::span<const ExprId> vars, ExprPool& pool,
                                                                        SideConditions& conditions);
// The same for the endpoints of homotopy continuation (`vars` in coordinate
// order), a coordinate decided by its enclosure when the endpoint is
// certified, else by the ball of its float widened by 1e-6 of its size (at
// least 1e-6); an undecided coordinate is recorded as "float ∈ domain". A
// ball test per coordinate: the budget is not asked.
std::vector<homotopy::CertifiedSolution> keep_endpoints_in_domains(std::vector<homotopy::CertifiedSolution> endpoints,
                                                                   std::span<const ExprId> vars, ExprPool& pool,
                                                                   SideConditions& conditions);

// The closed-form solutions of one equation in the unknown `var` (of
// declared domain `d`) that count for it: a solution outside the domain is
// left out, unless it is a principal value beside other solutions that may
// lie in the domain; then `outside_principal` holds it and the call must be
// refused, since what the domain holds is not known. For a kept solution an
// undecided membership is recorded as "value ∈ domain". A stop of the
// budget is the refusal.
struct TranscendentalInDomain {
  std::vector<transcendental::Solution> solutions;  // kept, in the order given
  std::vector<AssumptionFact> side_conditions;
  std::optional<ExprId> outside_principal;
};
std::expected<TranscendentalInDomain, budget::BudgetError> keep_transcendental_in_domain(
    std::span<const transcendental::Solution> solutions, ExprId var, Domain d, ExprPool& pool);

// A solution value as a double: Real with the value, NonReal when it is
// certainly not real (its complex ball, or `non_real`, says so), None when
// neither could be established (a free symbol, a function without a real
// ball there). A real value is the exact rational's double, the midpoint of
// a ball within 2^-100 of its size (an imaginary part within 2^-100 of 0
// counts as none: the double cannot show it), or, where the only real ball
// is wider (lambert_w near −1/e), the double evaluation inside that ball.
// A budget stop met on the way (or pending on the thread) is the answer.
struct NumericValue {
  enum class Kind : uint8_t { Real, NonReal, None };
  Kind kind;
  double value;
};
std::expected<NumericValue, budget::BudgetError> numeric_value(ExprId value, const ExprPool& pool,
                                                               bool non_real = false);

// --- the dispatch ---------------------------------------------------------------

struct SolveOutput {
  enum class Kind : uint8_t { Solutions, Basis, NoSolution };
  Kind kind = Kind::NoSolution;
  std::vector<Tuple> solutions;  // Solutions
  std::vector<GbPoly> basis;     // Basis: the reduced lex basis over vars, then params
  std::vector<ExprId> params;    // the parameters (slots n_solve ..)
  std::vector<AssumptionFact> side_conditions;  // assumed non-zero, in recording order
};

// Why a solve failed, with the side conditions it had recorded by then; a
// stop of the budget is the BudgetError cause.
struct SolveError {
  std::variant<SolverError, budget::BudgetError, UndefinedEquation> cause;
  std::vector<AssumptionFact> side_conditions;

  // The budget's refusal when the budget stopped the solve; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return std::get_if<budget::BudgetError>(&cause); }
  // The display text of the cause.
  std::string message() const {
    return std::visit([](const auto& c) { return std::string(c.message()); }, cause);
  }
};

// Every symbol of the equations that is not a solve variable, ascending by
// id; a stop of the budget in the walk is the refusal.
std::expected<std::vector<ExprId>, budget::BudgetError> collect_parameters(std::span<const ExprId> equations,
                                                                           std::span<const ExprId> vars,
                                                                           const ExprPool& pool);

// The solve of `equations` (each e = 0) for `vars`. The solution tuples are
// those whose values lie in the domains declared for the unknowns
// (keep_in_domains); the basis outcome does not apply them.
// A stop of the budget, in the solve or pending when it starts, is the
// SolveError whose cause is the refusal.
std::expected<SolveOutput, SolveError> solve(std::span<const ExprId> equations, std::span<const ExprId> vars,
                                             ExprPool& pool);

// --- the homotopy route -----------------------------------------------------------

// Whether a failed exact solve hands over to homotopy continuation: when
// floats are asked for (numeric) and a univariate step has degree above 2.
bool hands_over_to_homotopy(const SolveError& error, bool numeric);

// What solve's homotopy route answers: the endpoints kept, what was tracked,
// and the side conditions.
struct HomotopySolve {
  std::vector<homotopy::CertifiedSolution> solutions;
  homotopy::HomotopyStats stats;
  std::vector<AssumptionFact> side_conditions;
};

// The homotopy route of solve: homotopy::solve_numerical with the default
// options, its endpoints kept by keep_endpoints_in_domains. The side
// conditions are `earlier` (those of a failed exact solve that handed
// over), then those of the endpoints kept.
std::expected<HomotopySolve, homotopy::HomotopyError> solve_by_homotopy(std::span<const ExprId> equations,
                                                                        std::span<const ExprId> vars, ExprPool& pool,
                                                                        std::span<const AssumptionFact> earlier);

}  // namespace tessaryn::solver
