// DirichletChi: the quadratic Dirichlet character modulo an odd square-free
// conductor q >= 3, chi(n) = (n | q).
#include <string>

#include "lib/registry.h"
#include "nt/long_work.h"
#include "nt/nt_errors.h"
#include "nt/number_theory.h"

namespace tessaryn::lib {

namespace {

struct DirichletChiValue {
  Integer conductor;
};
using PyDirichletChi = Instance<DirichletChiValue>;

constinit ClassSpec kDirichletChiClass = {
    "DirichletChi", "tessaryn",
    "Quadratic Dirichlet character modulo an odd square-free conductor \\(q \\ge 3\\).\n\n"
    "eval(n) is the Jacobi symbol (n | q): -1 or 1 on residues prime to q, 0 otherwise.",
    "(conductor:int)", TESSARYN_INSTANCE_LAYOUT(PyDirichletChi), nullptr};

constexpr Param kNewParams[] = {{"conductor", true}};
constexpr ArgSpec kNewArgs{"DirichletChi()", kNewParams};

PyObject* chi_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  // An int and a str both arrive as text here, so a conductor of any length gets through; whether
  // the text is a numeral is left to the core.
  auto t = integer_text_argument(a[0], "conductor");
  if (!t) return nullptr;
  // The text is moved into a local, so the work below reads only C++ memory and needs no Python
  // object while the lock is released.
  const std::string text = std::move(*t);
  // The conductor is factored to test it for squares: lock released.
  auto q = run_released(digit_count(text), [&] { return integer::quadratic_conductor(text); });
  // Two kinds of failure in a fixed order: an empty optional means a signal stopped the work and
  // its exception is already pending, while a refusal from the core must still be converted.
  if (!q) return nullptr;
  if (!*q) return arithmetic_error_to_pyerr(q->error(), Exc::NumberTheoryError), nullptr;
  return create_instance_of<PyDirichletChi>(type, DirichletChiValue{std::move(**q)});
}

// Does not check the type itself: each caller runs check_instance first.
const Integer& conductor_of(PyObject* self) { return PyDirichletChi::value_of(self).conductor; }

PyObject* chi_conductor(PyObject* self, void*) {
  if (!check_instance(self, kDirichletChiClass)) return nullptr;
  const std::string s = conductor_of(self).to_string();
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

constexpr Param kEvalParams[] = {{"n", true}};
constexpr ArgSpec kEvalArgs{"DirichletChi.eval()", kEvalParams};

PyObject* chi_eval(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEvalArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kDirichletChiClass)) return nullptr;
  auto n = integer_text_argument(a[0], "n");
  if (!n) return nullptr;
  // n is the caller's, of any length: read and used with the lock released
  // (a long numeral and a large symbol are polled).
  const std::string t = std::move(*n);
  // A reference into the object, not a copy. It holds while the lock is released because the
  // caller keeps self alive and nothing here changes the conductor after chi_new.
  const Integer& conductor = conductor_of(self);
  auto r = without_gil([&] { return integer::dirichlet_chi_value(conductor, t); });
  if (!r) return arithmetic_error_to_pyerr(r.error(), Exc::NumberTheoryError), nullptr;
  // With conductor 15, n = 2 gives (2 | 3)(2 | 5) = (-1)(-1) = 1, and n = 5 gives 0 because it
  // shares a factor with 15.
  return PyLong_FromLong(*r);
}

PyObject* chi_repr(PyObject* self) {
  if (!check_instance(self, kDirichletChiClass)) return nullptr;
  // Conductor 15 prints as DirichletChi(15), a call that builds the same character again.
  const std::string s = "DirichletChi(" + conductor_of(self).to_string() + ")";
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

const PyMethodDef kChiMethods[] = {
    method_def<&chi_eval>("eval", "eval($self, n)\n--\n\nchi(n) = (n | conductor): -1, 0 or 1."),
};
const PyGetSetDef kChiGetters[] = {
    {"conductor", getter_fn<&chi_conductor>(), nullptr, "The conductor as a decimal string.", nullptr},
};
const PyType_Slot kChiSlots[] = {
    {Py_tp_new, slot<&chi_new>()},
    {Py_tp_repr, slot<&chi_repr>()},
};
ItemTable kChiItems{kChiMethods, kChiGetters, {}, kChiSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(dirichlet_chi, kDirichletChiClass, kChiItems);
TESSARYN_PY_CLASS(DirichletChi, kDirichletChiClass);

}  // namespace tessaryn::lib
