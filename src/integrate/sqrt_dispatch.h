// The algebraic fallback for integrands holding radicals, and its square-root
// dispatcher. The dispatcher takes integrands with exactly one generator
// sqrt(P), splits them as A + B*sqrt(P) and integrates the parts: A by the
// rule integrator, B*sqrt(P) by the routes for weighted square roots.
//
// The simple-radical route is installed from a higher layer. The weighted
// square root is integrated here only for a linear radicand (t = sqrt(P)
// makes the integrand rational in t). Routes not available in this build
// (genus-zero parametrisations, the elliptic outputs, the weighted square
// root of other radicands, the Euler and rationalising substitutions, the
// pullback) are "not applicable": the fallback goes on without them, so
// such an integrand is declined with a NotImplemented that lets the engine
// try its later methods.
//
// A radical free of the variable (√2) is a constant of the coefficient
// field, not a generator: the dispatcher looks only at radicals whose
// radicand depends on the variable, and an integrand A + B*sqrt(P) whose
// parts hold radical constants is first split over a basis of their field
// (β_j: 1, √2, …), each part A_j + B_j*sqrt(P) integrated on its own and the
// antiderivative assembled as Σ β_j F_j.
//
// Every answer of the fallback passes the verification gate before it is
// returned.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "integrate/engine.h"

namespace tessaryn::integrate {

// Walking sums and products, function arguments and power bases, appends
// every one-argument sqrt application and every power with a Rational
// exponent; does not look inside those.
void collect_radicals(ExprId expr, const ExprPool& pool, std::vector<ExprId>& list);
// collect_radicals, or the budget's stop of its walk (`list` partial).
budget::CheckResult collect_radicals_or_stop(ExprId expr, const ExprPool& pool, std::vector<ExprId>& list);

// expr as P + Q*y, P and Q free of the radical y, where y^2 = c.
struct RadicalParts {
  ExprId p;
  ExprId q;
};
// The largest integer exponent, in magnitude, of a power of the radical
// that split_over_radical multiplies out.
inline constexpr long kMaxSplitExponent = 64;
// The parts of expr over y = radical with y^2 = c, built from the parts of
// sums, products and integer powers (a negative power inverts through the
// conjugate over the norm, or (b y)^-1 = y/(b c); y^n directly as a power
// of c). Nothing when the radical sits where it cannot be split out: inside
// a function or any node other than a sum, product or power, in an
// exponent, under a non-integer power or one beyond kMaxSplitExponent in
// magnitude, or under a negative power of an element of norm zero.
std::optional<RadicalParts> split_over_radical(ExprId expr, ExprId radical, ExprId c, ExprPool& pool);
// split_over_radical, or the budget's stop of its walk or of the
// simplifications of the norms (the plain form answers nothing for it).
std::expected<std::optional<RadicalParts>, budget::BudgetError> split_over_radical_or_stop(ExprId expr, ExprId radical,
                                                                                          ExprId c, ExprPool& pool);

IntegralResult integrate_sqrt_radical(ExprId expr, ExprId var, ExprPool& pool);
IntegralResult integrate_algebraic_fallback(ExprId expr, ExprId var, ExprPool& pool);

// The engine's algebraic fallback.
std::optional<IntegralResult> sqrt_dispatch_method(ExprId expr, ExprId var, ExprPool& pool);

// The simple-radical route (one radical of any index, from the rational
// integrator's layer), tried by the fallback before the dispatcher; it
// answers nothing when it does not apply.
void install_simple_radical_route(Method route) noexcept;

// Splits expressions over the field of their radical constants (free of
// var, such as √2 or 3^(1/3)): parts[i] = Σ_j constants[j]·split[j][i] with
// every split[j][i] free of radical constants. Installed from the rational
// integrator's layer; it answers nothing when the parts are not rational
// functions of var over such a field, and the stop when the budget stops it.
struct ConstantSplit {
  std::vector<ExprId> constants;
  std::vector<std::vector<ExprId>> parts;  // [j][i]
};
using ConstantSplitter = std::expected<std::optional<ConstantSplit>, budget::BudgetError> (*)(
    std::span<const ExprId> parts, ExprId var, ExprPool& pool);
void install_constant_splitter(ConstantSplitter splitter) noexcept;

// The routes of the algebraic fallback that live in higher layers, in the
// order the fallback tries them. Each answers nothing when it does not
// apply (or is not installed):
//   Genus0Parametrize  before the simple-radical route;
//   ArcsinQuadratic    after it;
//   then the dispatcher; when the dispatcher answers NotImplemented, the
//   Euler substitutions and the rationalising substitution in this order
//   (the first that applies answers), then the power pullback.
enum class DispatchRoute : unsigned {
  Genus0Parametrize,
  ArcsinQuadratic,
  Genus0Euler,
  Genus0EulerGeneral,
  Genus0EulerConicPoint,
  RationalizingSubstitution,
  PowerPullback,
  Count
};
// Returns the method installed before.
Method install_dispatch_route(DispatchRoute route, Method method) noexcept;

// The routes for the part B(x)*sqrt(P(x)) of the dispatcher (A + B sqrt(P),
// B nonzero; A may be zero). The genus-one routes are tried in the order
// below and answer the whole integrand A + B sqrt(P) or nothing (a failure
// of one other than a budget stop counts as nothing); the weighted square
// root answers the B part only, and its failure is the dispatcher's. Each
// answers nothing when it does not apply. Until the weighted route is installed (or when it declines), the
// dispatcher integrates only a linear radicand itself.
enum class SqrtRoute : unsigned { EllipticLog, FirstKindOutput, HigherKindOutput, WeightedSqrt, Count };
struct SqrtParts {
  ExprId a = 0;        // the part free of the radical (Integer 0 when zero)
  ExprId b = 0;        // the weight of the radical
  ExprId radicand = 0; // P
  ExprId radical = 0;  // the node sqrt(P) or P^(1/2) of the integrand
  ExprId var = 0;
};
using SqrtMethod = std::optional<IntegralResult> (*)(const SqrtParts& parts, ExprPool& pool);
// Returns the method installed before.
SqrtMethod install_sqrt_route(SqrtRoute route, SqrtMethod method) noexcept;

}  // namespace tessaryn::integrate
