// MultiPolyFp, read only: terms, modulus, is_zero, total_degree, and the
// text "5 + 3*x0*x1^2 (mod 101)".
#include <string>

#include "lib/registry.h"
#include "lib/value_slots.h"
#include "modular/modular_classes.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

// constinit guarantees that this object is initialised before any dynamic initialiser runs, so
// other source files can use it through the extern declaration without depending on link order.
constinit ClassSpec kMultiPolyFpClass = {"MultiPolyFp", nullptr, "", nullptr,
                                         TESSARYN_INSTANCE_LAYOUT(PyMultiPolyFp), nullptr};

// A null pool is allowed: sparse_interp passes one, while modular_reduce passes the pool of its
// argument.
PyObject* wrap_multipoly_fp(PyObject* pool_or_null, modular::MultiPolyFp p) {
  return create_instance<PyMultiPolyFp>(kMultiPolyFpClass, pool_or_null, std::move(p));
}

namespace {

// Does not check the type itself, so each getter calls receiver first and returns null when that
// fails.
const MultiPolyFpValue& val(PyObject* o) { return PyMultiPolyFp::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kMultiPolyFpClass); }

PyObject* fp_terms(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [e, c] : val(self).p.terms) {
    // Trailing zeros are cut so that a key does not depend on how many variables follow: (1, 2, 0)
    // becomes (1, 2), the constant term becomes (), and (0, 3) keeps its inner zero.
    std::size_t len = e.size();
    while (len > 0 && e[len - 1] == 0) --len;
    Ref key = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(len)));
    if (!key) return nullptr;
    for (std::size_t i = 0; i < len; ++i) {
      PyObject* v = PyLong_FromUnsignedLong(e[i]);
      if (v == nullptr) return nullptr;
      // PyTuple_SET_ITEM takes over the reference to v. On an early return, key frees the partly
      // filled tuple.
      PyTuple_SET_ITEM(key.get(), static_cast<Py_ssize_t>(i), v);
    }
    Ref value = Ref::steal(PyLong_FromUnsignedLongLong(c));
    // PyDict_SetItem takes its own references, so key and value are still released at the end of
    // each round.
    if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* fp_modulus(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(val(self).p.modulus);
}

PyObject* fp_is_zero(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(val(self).p.is_zero() ? 1 : 0);
}

// The text "5 + 3*x0*x1^2" has total degree 1 + 2 = 3.
PyObject* fp_total_degree(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(val(self).p.total_degree());
}

const modular::MultiPolyFp& fp_poly(PyObject* o) { return val(o).p; }
using FpSlots = ValueSlots<kMultiPolyFpClass, &fp_poly>;

const PyGetSetDef kGetters[] = {
    {"terms", getter_fn<&fp_terms>(), nullptr,
     "A new dict from exponent tuples (trailing zeros removed) to residues, in ascending order.", nullptr},
    {"modulus", getter_fn<&fp_modulus>(), nullptr, "The prime p.", nullptr},
    {"is_zero", getter_fn<&fp_is_zero>(), nullptr, "Whether there are no terms.", nullptr},
    {"total_degree", getter_fn<&fp_total_degree>(), nullptr, "The largest exponent sum; 0 for zero.", nullptr},
};
const PyType_Slot kSlots[] = {
    FpSlots::str<&modular::MultiPolyFp::to_string>(),
    FpSlots::repr_in<"MultiPolyFp(", &modular::MultiPolyFp::to_string>(),
};
ItemTable kItems{{}, kGetters, {}, kSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(multipoly_fp, kMultiPolyFpClass, kItems);
TESSARYN_PY_CLASS(MultiPolyFp, kMultiPolyFpClass);

}  // namespace tessaryn::lib
