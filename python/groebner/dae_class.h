// The Python class DAE and the wrapping of differential-elimination results,
// for the areas that hand them out (index reduction, circuit flattening).
#pragma once

#include "diffalg/diffalg.h"
#include "lib/registry.h"
#include "poly/poly_classes.h"

namespace tessaryn::lib {

struct DaeValue : MaybePool {
  dae::DAE d;
  DaeValue(PyObject* pool_object, dae::DAE x) : MaybePool(pool_object), d(std::move(x)) {}
};
using PyDae = Instance<DaeValue>;
extern ClassSpec kDaeClass;

// A new DAE object of `pool`.
PyObject* wrap_dae(PyObject* pool, dae::DAE d);
// A new RosenfeldGroebnerResult object of `pool`.
PyObject* wrap_rosenfeld_groebner_result(PyObject* pool, diffalg::RosenfeldGroebnerResult r);

}  // namespace tessaryn::lib
