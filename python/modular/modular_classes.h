// The folder python/modular holds `MultiPolyFp`, `modular_reduce`, `modular_lift_crt`,
// `modular_mignotte_bound`, `modular_select_lucky_prime`, `modular_rational_reconstruction`,
// `sparse_interp_univariate`, `sparse_interp`, `gcd_sparse`; the modular and interpolation error
// conversions.
//
// The Python class MultiPolyFp (the image of a polynomial over F_p).
#pragma once

#include "lib/types.h"
#include "modular/gcd_sparse.h"
#include "modular/images.h"
#include "modular/interp.h"
#include "poly/poly_classes.h"

namespace tessaryn::lib {

struct MultiPolyFpValue : MaybePool {
  modular::MultiPolyFp p;
  MultiPolyFpValue(PyObject* pool_object, modular::MultiPolyFp m) : MaybePool(pool_object), p(std::move(m)) {}
};
using PyMultiPolyFp = Instance<MultiPolyFpValue>;
extern constinit ClassSpec kMultiPolyFpClass;

PyObject* wrap_multipoly_fp(PyObject* pool_or_null, modular::MultiPolyFp p);

}  // namespace tessaryn::lib
