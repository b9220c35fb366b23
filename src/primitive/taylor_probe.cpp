// Taylor-model support of a primitive, as the capability probe asks it.
//
// Taylor models (the bounds_supported test of validated numerics) are not
// part of this build yet, so no function application can be bounded by them
// and the probe reports the taylor_model capability as absent for every
// primitive. Once validated numerics is built, this is the one place that
// forwards to its support test.
#include "primitive/taylor_probe.h"

namespace tessaryn::primitive {

std::optional<std::string> taylor_bounds_blocker(ExprId, const ExprPool&) {
  return std::string("Taylor-model bounds are not available in this build");
}

}  // namespace tessaryn::primitive
