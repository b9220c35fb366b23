// The simple radical route: integrands in x and one radical y = P(x)^(1/n),
// n ≥ 3, by the Risch method for a simple radical extension. The integrand
// is written as Σ a_i(x)·y^i (i < n); the part without y is integrated by
// the engine, and each a_i·y^i, i ≥ 1, by the rational solution u of
// u′ + (i·P′/(n·P))·u = a_i (the logarithmic derivative of y^i), giving
// u·y^i. A monic radicand with repeated factors has its perfect n-th-power
// part pulled out of the radical first.
//
// The route makes no logarithmic-part analysis, so a component whose
// equation has no rational solution proves nothing: the route declines and
// the engine tries its later methods.
#pragma once

#include <string>
#include <vector>

#include "integrate/errors.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::rational_integrate {

struct RouteOutcome {
  enum class Kind : uint8_t { Solved, Failed, Declined };
  Kind kind = Kind::Declined;
  std::vector<RewriteStep> steps;  // Solved
  ExprId value = 0;                // Solved
  std::optional<integrate::IntegrationError> error;  // Failed
};

RouteOutcome simple_radical_risch(ExprId integrand, ExprId var, ExprPool& pool);

// NotImplemented "∫ {integrand} dx: the Risch differential equation for a
// simple-radical component could not be decided: {reason}".
integrate::IntegrationError rde_undecided_error(std::string_view reason, ExprId integrand, const ExprPool& pool);

}  // namespace tessaryn::rational_integrate
