#include "startup/startup.h"

#include <mutex>

#include "diff/diff.h"
#include "primitive/primitive.h"

namespace tessaryn {

void install_layers() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    primitive::install_ball_functions();
    diff::install_argument_differentiator();
  });
}

}  // namespace tessaryn
