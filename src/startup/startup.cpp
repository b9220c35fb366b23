#include "startup/startup.h"

#include <mutex>

#include "diff/diff.h"
#include "integrate/algebraic/elliptic/output.h"
#include "integrate/algebraic/genus1/elliptic_log.h"
#include "integrate/algebraic/sqrt_tower/install.h"
#include "integrate/algebraic/subst/install.h"
#include "integrate/rational/install.h"
#include "integrate/risch_norman/norman.h"
#include "integrate/tower/tower.h"
#include "primitive/primitive.h"
#include "validated/support.h"

namespace tessaryn {

void install_layers() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    primitive::install_ball_functions();
    taylor::install_support_probe();
    diff::install_argument_differentiator();
    rational_integrate::install();
    tower_method::install();
    norman::install_engine_method();
    genus1_log::install();
    genus_zero::install_weighted_sqrt_route();
    elliptic_output::install_elliptic_output();
    subst::install_routes();
  });
}

}  // namespace tessaryn
