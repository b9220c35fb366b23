// The folder python/poly holds `UniPoly`, `MultiPoly`, `RationalFunction` and their factorisations;
// cancel, together, poly_normal, resultants, factorisation modulo p.
//
// The Python polynomial classes: UniPoly, UniPolyFactorization,
// UniPolyFactorModP, MultiPoly, MultiPolyFactorization, RationalFunction.
//
// A UniPoly holds no pool (its variable is an id, its text is written in
// x). A MultiPoly and a RationalFunction may hold their pool, for symbol
// names in their text and for the pool checks; objects made without one
// write their variables x0, x1, ....
#pragma once

#include <utility>
#include <vector>

#include "lib/errors.h"
#include "lib/expr_object.h"
#include "lib/types.h"
#include "poly/factor/mod.h"
#include "poly/multipoly.h"
#include "poly/rational_function.h"
#include "poly/unipoly.h"

namespace tessaryn::lib {

// A factorisation the budget stopped carries its stop and is raised as it;
// one that failed inside FLINT still reports a refusal left pending on the
// thread first; the other refusals are reported as they are.
inline PendingBudget factor_pending(const poly::FactorError& error) noexcept {
  return error.kind() == poly::FactorError::Kind::FlintFailure ? PendingBudget::First : PendingBudget::Ignore;
}

// An optional strong reference to a pool object.
struct MaybePool {
  PyObject* pool = nullptr;
  explicit MaybePool(PyObject* p) noexcept : pool(p) { Py_XINCREF(pool); }
  MaybePool(const MaybePool&) = delete;
  MaybePool& operator=(const MaybePool&) = delete;
  ~MaybePool() { Py_XDECREF(pool); }
};

struct UniPolyValue {
  poly::UniPoly p;
};
struct UniPolyFactorizationValue {
  poly::UniPolyFactorization f;
  poly::UniPoly input;
};
struct ModPValue {
  factor_mod::ModPFactorization f;
};
struct MultiPolyValue : MaybePool {
  poly::MultiPoly p;
  MultiPolyValue(PyObject* pool_object, poly::MultiPoly m) : MaybePool(pool_object), p(std::move(m)) {}
};
struct MultiPolyFactorizationValue {
  poly::MultiPolyFactorization f;
  poly::MultiPoly input;
};
struct RationalFunctionValue : MaybePool {
  poly::RationalFunction f;
  RationalFunctionValue(PyObject* pool_object, poly::RationalFunction r) : MaybePool(pool_object), f(std::move(r)) {}
};

using PyUniPoly = Instance<UniPolyValue>;
using PyUniPolyFactorization = Instance<UniPolyFactorizationValue>;
using PyUniPolyFactorModP = Instance<ModPValue>;
using PyMultiPoly = Instance<MultiPolyValue>;
using PyMultiPolyFactorization = Instance<MultiPolyFactorizationValue>;
using PyRationalFunction = Instance<RationalFunctionValue>;

extern constinit ClassSpec kUniPolyClass;
extern constinit ClassSpec kUniPolyFactorizationClass;
extern constinit ClassSpec kUniPolyFactorModPClass;
extern constinit ClassSpec kMultiPolyClass;
extern constinit ClassSpec kMultiPolyFactorizationClass;
extern constinit ClassSpec kRationalFunctionClass;

PyObject* wrap_unipoly(poly::UniPoly p);
PyObject* wrap_multipoly(PyObject* pool_or_null, poly::MultiPoly p);
PyObject* wrap_rational_function(PyObject* pool_or_null, poly::RationalFunction f);
PyObject* wrap_factor_mod_p(factor_mod::ModPFactorization f);

// The verification dictionary of the integer factorisations.
PyObject* factorization_verification_dict(bool verified);

// A one-variable MultiPoly of a UniPoly.
poly::MultiPoly unipoly_to_multipoly(const poly::UniPoly& u);

}  // namespace tessaryn::lib
