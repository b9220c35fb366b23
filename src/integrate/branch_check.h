// The real-branch check of antiderivatives.
//
// An antiderivative F can differentiate back to the integrand f wherever f is
// real and still be wrong where f takes complex values on its principal
// branch (a logarithm of a negative number, an even root of a negative
// number, a non-integer power of a negative base), or it can be continuous
// on the real axis only in pieces. The routines here evaluate expressions in
// complex double precision on principal branches and compare:
//
//   check_real_branch  F' against f at fixed sample points where f is not
//                      real (indefinite integration);
//   check_interval     that F stays evaluable and continuous over the
//                      interval of a definite integral where f is not real.
//
// Both do nothing when the integrand cannot leave the real branch at all
// (may_leave_real_branch). Points within a relative 1e-12 of the negative
// real axis are never evaluated by the logarithm, square root and power:
// they fail instead of choosing a side of the cut. Nothing here raises; an
// evaluation that fails is skipped or counted as missing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "budget/budget.h"
#include "kernel/id_hash.h"
#include "kernel/pool.h"

namespace tessaryn::branch_check {

// A complex double. "Finite" means both parts are finite.
struct ComplexValue {
  double re = 0.0;
  double im = 0.0;
  friend bool operator==(const ComplexValue&, const ComplexValue&) = default;
};

// The values of the nodes already evaluated at one point.
using Memo = std::unordered_map<ExprId, ComplexValue, ExprIdHash>;

// Deeper positions than this (the root is at depth 0) are not evaluated.
inline constexpr uint32_t kMaxEvalDepth = 256;

// Relative distance from the negative real axis below which the logarithm,
// square root and power refuse to pick a side of the cut.
inline constexpr double kCutTolerance = 1e-12;

// The sample points of check_real_branch, in the order they are tried.
inline constexpr std::array<double, 16> kSamplePoints = {
    0.3719,  0.9137,  1.4231,  1.8813,  2.1719,  2.8123,  3.6411,  4.4172,
    -0.3719, -0.9137, -1.4231, -1.8813, -2.1719, -2.8123, -3.6411, -4.4172};

// check_interval samples 513 points: 512 equal steps from lo to hi.
inline constexpr int kGridSteps = 512;

// Whether e can take a non-real value at a real point: it holds the
// imaginary unit, a power whose exponent is not an Integer node, or a
// function other than exp, sin, cos, tan, atan, sinh, cosh, tanh and asinh
// (or a node that is not arithmetic at all). False when the budget stops
// the walk (the refusal recorded in the thread's slot).
bool may_leave_real_branch(ExprId e, const ExprPool& pool);
// The same question; the budget's refusal when it stops the walk.
std::expected<bool, budget::BudgetError> may_leave_real_branch_or_stop(ExprId e, const ExprPool& pool);

// The principal-branch value of e at var = x, or nothing when e holds a node
// this evaluator does not know, another symbol, a point on a cut, or a
// position deeper than kMaxEvalDepth. `depth` is the depth of e below the
// root of the evaluation; every value computed is stored in `memo`, so that
// a sub-expression shared in the DAG is evaluated once per point.
std::optional<ComplexValue> eval_complex(ExprId e, ExprId var, double x, const ExprPool& pool, Memo& memo,
                                         uint32_t depth);

// eval_complex with a fresh memo, from depth 0.
std::optional<ComplexValue> eval_complex_at(ExprId e, ExprId var, const ExprPool& pool, double x);

// One point at which an expression is not real.
struct Sample {
  double x = 0.0;
  double re = 0.0;
  double im = 0.0;
};

// The value of expr at var = x when it is non-real: a finite real part and a
// finite, non-zero imaginary part (a zero of either sign is real).
std::optional<Sample> sample_point(ExprId expr, ExprId var, const ExprPool& pool, double x);

// The first sample point (in kSamplePoints order) at which f is non-real and
// the simplified derivative of F evaluates to a finite value that differs
// from f by more than 1e-6 * (|f| + 1); nothing when there is none, when f
// cannot leave the real branch, or when F cannot be differentiated.
std::optional<double> check_real_branch(ExprId F, ExprId f, ExprId var, ExprPool& pool);
// check_real_branch, or the budget's stop met by the branch search, the
// differentiation or the simplification (the plain form answers nothing for
// it, the refusal left pending).
std::expected<std::optional<double>, budget::BudgetError> check_real_branch_or_stop(ExprId F, ExprId f, ExprId var,
                                                                                    ExprPool& pool);

// Over [lo, hi], when f is non-real at some point of the grid: the refusal
// text when F cannot be evaluated at three quarters of the grid, or when it
// jumps between two neighbouring grid points by more than the integrand's
// size allows; nothing otherwise. The budget's refusal when it stops the
// look at whether f can leave the real branch.
std::expected<std::optional<std::string>, budget::BudgetError> check_interval(double lo, double hi, ExprId F, ExprId f,
                                                                              ExprId var, const ExprPool& pool);

// Principal branches; nothing at a branch point or on a cut.
// The first sample point at which f is real and finite while F evaluates to
// a finite value with an imaginary part beyond 1e-9·(|F| + 1): F then has
// no real value where the integrand has one (a logarithm of a negative
// quantity, acosh below 1, atanh beyond ±1). Nothing when there is none or
// F cannot be evaluated at those points. Further symbols of F and f take
// the sample values of the antiderivative check (integrate/check.h), under
// each of its assignments.
std::optional<double> find_non_real_antiderivative(ExprId F, ExprId f, ExprId var, ExprPool& pool);
// find_non_real_antiderivative, or the budget's stop met by the walks for
// the symbols, their sample values or the rewrites (the plain form answers
// nothing for it).
std::expected<std::optional<double>, budget::BudgetError> find_non_real_antiderivative_or_stop(ExprId F, ExprId f,
                                                                                              ExprId var,
                                                                                              ExprPool& pool);
// F with its logarithms made real on the real line where f is real: log(u)
// with u negative at every such sample point becomes log(-u), and with u of
// both signs (1/2)·log(u^2); acosh(u) with u below 1 and atanh(u) beyond ±1
// at such a point are first written as logarithms. The derivative is
// unchanged wherever both are defined. Nothing when no such node is found.
std::optional<ExprId> real_logarithm_form(ExprId F, ExprId f, ExprId var, ExprPool& pool);
// real_logarithm_form, or the budget's stop, as
// find_non_real_antiderivative_or_stop.
std::expected<std::optional<ExprId>, budget::BudgetError> real_logarithm_form_or_stop(ExprId F, ExprId f, ExprId var,
                                                                                     ExprPool& pool);

std::optional<ComplexValue> complex_log(ComplexValue z);
std::optional<ComplexValue> complex_sqrt(ComplexValue z);
// z^w. An integral real w with |w| <= 1024 is raised by repeated squaring;
// any other exponent goes through exp(w * log z).
std::optional<ComplexValue> complex_pow(ComplexValue z, ComplexValue w);

}  // namespace tessaryn::branch_check
