// Elliptic-integral answers for integrands A + B*sqrt(P) with P a polynomial
// over Q of degree 3 or 4 (a curve of genus one), written with
// EllipticF(phi, m), EllipticE(phi, m) and EllipticPi(n, phi, m) in the
// parameter convention m = k^2, arguments in this order.
//
//   first_kind_output   c/sqrt(P) with c a non-zero numeric constant:
//                       (c*s)*EllipticF(phi(x), m) from the Legendre form.
//   higher_kind_output  B*sqrt(P) with B rational in x: a linear combination
//                       of x^k*sqrt(P), sqrt(P)/(x - c)^j, scaled F and E
//                       terms, third-kind terms and logarithms, with
//                       coefficients fitted numerically and made exact.
//
// Both answer only with a candidate that the verification gate passed on
// the interval of the Legendre form; otherwise they decline (nothing). A
// budget stop during the fit is a budget error.
#pragma once

#include <optional>

#include "budget/budget.h"
#include "integrate/gate.h"
#include "integrate/sqrt_dispatch.h"
#include "kernel/pool.h"

namespace tessaryn::elliptic_output {

struct EllipticOutput {
  bool found = false;
  ExprId antiderivative = 0;
  // The budget's refusal when it stopped the route (found is false).
  std::optional<budget::BudgetError> stop = std::nullopt;
};

// The largest number of polynomial terms x^k*sqrt(P) of the higher-kind
// ansatz (that is, deg num(B) - deg den(B) + 2 at most); beyond it the route
// declines.
inline constexpr unsigned kMaxPolynomialTerms = 10;
// The largest degree of B's numerator or denominator the higher-kind route
// takes.
inline constexpr unsigned kMaxWeightDegree = 12;

EllipticOutput first_kind_output(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                 const integrate::gate::GateConfig& config);
// Nothing (declined) or the outcome; a budget stop gives found = false with
// the refusal as `stop` (it also stays pending in the thread's slot).
EllipticOutput higher_kind_output(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                  const integrate::gate::GateConfig& config);

// The two routes in the form of the square-root dispatcher's install point.
std::optional<integrate::IntegralResult> first_kind_route(const integrate::SqrtParts& parts,
                                                          ExprPool& pool);
std::optional<integrate::IntegralResult> higher_kind_route(const integrate::SqrtParts& parts,
                                                           ExprPool& pool);

// Installs both routes into the square-root dispatcher.
void install_elliptic_output();

}  // namespace tessaryn::elliptic_output
