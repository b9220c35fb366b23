#include "integrate/algebraic/subst/install.h"

#include "integrate/algebraic/subst/parametrize.h"
#include "integrate/algebraic/subst/pullback.h"
#include "integrate/algebraic/subst/subst.h"
#include "integrate/engine.h"
#include "integrate/sqrt_dispatch.h"

namespace tessaryn::subst {

void install_routes() noexcept {
  using integrate::sqrt_dispatch::install_route;
  using integrate::sqrt_dispatch::Route;
  install_route(Route::Genus0Parametrize, parametrize::genus0_parametrize);
  install_route(Route::ArcsinQuadratic, parametrize::arcsin_quadratic);
  install_route(Route::Genus0Euler, parametrize::genus0_euler);
  install_route(Route::Genus0EulerGeneral, parametrize::genus0_euler_general);
  install_route(Route::Genus0EulerConicPoint, parametrize::genus0_euler_conic_point);
  install_route(Route::RationalizingSubstitution, try_substitutions);
  install_route(Route::PowerPullback, pullback::integrate_power_pullback);
  integrate::install_substitutions(transcendental_substitution);
}

}  // namespace tessaryn::subst
