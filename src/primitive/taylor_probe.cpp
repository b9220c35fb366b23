// Taylor-model support of a primitive, as the capability probe asks it: the
// bounds support probe of validated numerics, installed at start-up.
#include "primitive/taylor_probe.h"

#include <atomic>

#include "base/panic.h"

namespace tessaryn::primitive {

namespace {
std::atomic<TaylorBoundsProbe> installed{nullptr};
}  // namespace

void install_taylor_bounds_probe(TaylorBoundsProbe probe) noexcept {
  installed.store(probe, std::memory_order_release);
}

std::optional<std::string> taylor_bounds_blocker(ExprId expr, const ExprPool& pool) {
  TaylorBoundsProbe probe = installed.load(std::memory_order_acquire);
  if (probe == nullptr) panic("Taylor-model support asked before validated numerics was installed");
  return probe(expr, pool);
}

}  // namespace tessaryn::primitive
