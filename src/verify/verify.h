// The folder src/verify holds verified integrals (Taylor-model quadrature with
// removable-singularity quotients and width × range closures at domain edges), three-valued
// verified signs (witness points, sign-stop search, endpoint collars) and root exclusion.
//
// Verified integrals, signs and root exclusion on top of the bounds on boxes.
//
// `bounds::verified_integral` encloses int_a^b f d(var) by Taylor-model
// quadrature with adaptive bisection: each panel's tolerance is tol times
// its share of [a, b]; a panel whose model fails (a domain edge, a
// removable singularity) is closed by the derivative quotients of N/D at a
// common zero: at a zero that ends the panel, by the Taylor model of the
// quotient of the means of N^(k) and D^(k) between the zero and x (Taylor's
// formula with the integral remainder), else, or when it is narrower, by
// width x range of N^(k)/D^(k) (Cauchy's mean value theorem, iterated); or by
// a width x range bound in interval arithmetic with closed domains; an
// unbounded integrand is refused, naming the place and the Taylor rule that
// stopped there.
//
// `bounds::verified_sign` and `bounds::verified_no_roots` are three-valued:
// "true" and "false" each come with a proof (an enclosure, a rigorously
// evaluated witness point or sub-box, an endpoint collar), everything else
// is Undecided. Both return the error of the whole-box enclosure; failures
// at points, on collars and in the searches are never errors.
//
// Stops. Panels, sign-search passes and queue boxes poll the caller's cancel
// token, the process-wide cancel flag and the budget (validated/stop.h):
// a stopped integral accepts its remaining panels as they are and reports
// budget_exhausted when one misses its tolerance; a stopped verdict is
// Undecided. The exact tests (a value simplified to a rational number) and
// the derivatives of the removable-singularity closures and the endpoint
// collars run the simplifier and the differentiator under the budget, whose
// stop they take as a value: it is the search's stop too (an integral
// reports budget_exhausted; a test that stopped proves nothing, and a
// verdict without a proof by then is Undecided), never an error.
//
// These need derivatives and simplification, so they live above the
// bounding layer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "ball/validated_error.h"
#include "budget/budget.h"
#include "kernel/pool.h"
#include "validated/bounds.h"

namespace tessaryn::bounds {

enum class SignPredicate : uint8_t { Positive = 0, Negative = 1, NonNegative = 2, NonPositive = 3 };
enum class Verdict : uint8_t { True = 0, False = 1, Undecided = 2 };

std::expected<Enclosure, ValidatedError> verified_integral(ExprId f, ExprPool& pool, ExprId var, double a, double b,
                                                           const BoundsConfig& config);
std::expected<Verdict, ValidatedError> verified_sign(ExprId f, ExprPool& pool, std::span<const BoxTriple> box,
                                                     SignPredicate predicate, const BoundsConfig& config);
// True: no root in the box.
std::expected<Verdict, ValidatedError> verified_no_roots(ExprId f, ExprPool& pool, std::span<const BoxTriple> box,
                                                         const BoundsConfig& config);

// --- building blocks ------------------------------------------------------------------

// Width x range of f over [lo, hi] by natural interval extension with closed
// domains (sqrt at 0, asin at +-1, ...); none when that has no finite value.
std::optional<ArbBall> crude_piece(ExprId f, const ExprPool& pool, ExprId var, const Float& lo, const Float& hi,
                                   uint32_t prec);
// f is exactly zero at the point box (every entry lo = hi, finite): the
// expression with the point's exact rationals substituted simplifies to 0;
// the budget's refusal when the simplifier stopped on it.
std::expected<bool, budget::BudgetError> exact_zero_at(ExprId f, ExprPool& pool, const Box& point);
// The Taylor range of f at var = x contains 0.
bool point_range_contains_zero(ExprId f, const ExprPool& pool, ExprId var, const Float& x, uint64_t order,
                               uint32_t prec);
// The extension of a one-variable box with 0 < lo (hi < 0) to [0, hi]
// ([lo, 0]); none for any other box.
std::optional<std::vector<BoxTriple>> extend_to_zero(std::span<const BoxTriple> box);

}  // namespace tessaryn::bounds
