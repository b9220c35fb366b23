/*
 * Binds seven handlers to the integration engine, each under its own DispatchRoute value, and one
 * more through a separate installer; no integration runs here.
 */
#include "integrate/algebraic/subst/install.h"

#include "integrate/algebraic/subst/parametrize.h"
#include "integrate/algebraic/subst/pullback.h"
#include "integrate/algebraic/subst/subst.h"
#include "integrate/engine.h"
#include "integrate/sqrt_dispatch.h"

namespace tessaryn::subst {

// Because this is noexcept, an exception escaping any installer would end the program through
// std::terminate, and callers get no status back.
void install_routes() noexcept {
  using integrate::install_dispatch_route;
  using integrate::DispatchRoute;
  install_dispatch_route(DispatchRoute::Genus0Parametrize, parametrize::genus0_parametrize);
  install_dispatch_route(DispatchRoute::ArcsinQuadratic, parametrize::arcsin_quadratic);
  install_dispatch_route(DispatchRoute::Genus0Euler, parametrize::genus0_euler);
  install_dispatch_route(DispatchRoute::Genus0EulerGeneral, parametrize::genus0_euler_general);
  install_dispatch_route(DispatchRoute::Genus0EulerConicPoint, parametrize::genus0_euler_conic_point);
  install_dispatch_route(DispatchRoute::RationalizingSubstitution, try_substitutions);
  install_dispatch_route(DispatchRoute::PowerPullback, pullback::integrate_power_pullback);
  // Takes no DispatchRoute value, unlike the seven bindings above.
  integrate::install_substitutions(transcendental_substitution);
}

}  // namespace tessaryn::subst
