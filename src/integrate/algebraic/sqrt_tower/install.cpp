#include "integrate/algebraic/sqrt_tower/install.h"

#include "integrate/algebraic/sqrt_tower/weighted.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/sqrt_dispatch.h"

namespace tessaryn::genus_zero {
namespace {

// The B part of A + B·√P. A NotImplemented on a radicand of degree at most
// one is a decline: the dispatcher's own linear route (t = √P) then takes
// the integrand, which covers every rational weight.
std::optional<integrate::IntegralResult> weighted_route(const integrate::SqrtParts& parts,
                                                        ExprPool& pool) {
  std::vector<RewriteStep> steps;
  Outcome F = integrate_weighted_sqrt(parts.b, parts.radicand, parts.radical, parts.var, pool, steps);
  if (!F) {
    if (F.error().kind() == integrate::IntegrationError::Kind::NotImplemented) {
      auto q = poly_rde::qpoly_from_expr(parts.radicand, parts.var, pool);
      if (q && qgcd::degree(*q) <= 1) return std::nullopt;
    }
    return std::unexpected(F.error());
  }
  Derived d;
  d.value = *F;
  d.log.steps = std::move(steps);
  return d;
}

}  // namespace

void install_weighted_sqrt_route() noexcept {
  integrate::install_sqrt_route(integrate::SqrtRoute::WeightedSqrt, &weighted_route);
}

}  // namespace tessaryn::genus_zero
