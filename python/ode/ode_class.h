// The Python class ODE: an explicit first-order system with its pool.
#pragma once

#include "lib/registry.h"
#include "ode/model.h"

namespace tessaryn::lib {

struct OdeValue : PoolHold {
  ode::ODE record;
  OdeValue(PyObject* pool_object, ode::ODE r) noexcept : PoolHold(pool_object), record(std::move(r)) {}
};
using PyOde = Instance<OdeValue>;
extern ClassSpec kOdeClass;

}  // namespace tessaryn::lib
