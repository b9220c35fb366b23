// The folder python/ode holds the class `ODE`, `dsolve`, `dsolve_system`, `series_solve`; `Event`,
// `HybridODE`, `SensitivitySystem`, `OdeTrajectory`, `ode_integrate_rk4`, `ode_integrate_rk45`,
// `sensitivity_system`, `adjoint_system`, `lower_to_first_order`; `Port`, `Component`,
// `AcausalSystem`, `DaeIndexReduction`, `pantelides`, `dae_index_reduce`, `resistor`, `capacitor`,
// `voltage_source`; the conversions of `OdeError`, `NumericOdeError` and `DaeError`.
//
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
