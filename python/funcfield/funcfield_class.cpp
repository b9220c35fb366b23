// FunctionField: the hyperelliptic function field y² = a(x) over Q, and the
// exact-number input and output the function-field area shares.
#include <gmp.h>

#include <cctype>
#include <string>
#include <vector>

#include "error_catalog/error_catalog.h"
#include "funcfield/field.h"
#include "lib/convert.h"
#include "lib/registry.h"
#include "lib/types.h"

namespace tessaryn::lib {

using funcfield::FunctionField;
using funcfield::FunctionFieldError;
using PyFunctionField = Instance<FunctionField>;

constinit ClassSpec kFunctionFieldClass = {
    "FunctionField", nullptr,
    "An algebraic function field `ℚ(x)[y]/(f(x, y))`, normalised to `y² = a(x)`.\n\n"
    "`coeffs` are the y-coefficients of f = c₂·y² + c₁(x)·y + c₀(x), lowest power of y first, each a list of "
    "x-coefficients, constant term first; c₂ must be a non-zero rational constant. FunctionField.hyperelliptic(a) is "
    "y² = a(x). Square factors and the rational content are moved into the normalisation.",
    "(coeffs)", TESSARYN_INSTANCE_LAYOUT(PyFunctionField), nullptr};

namespace {

PyErrSet function_field_error_to_pyerr(const FunctionFieldError& error) {
  const std::string code = error.code();
  return raise_coded(Exc::FunctionFieldError, code, error.message(), error_catalog::remediation_for(code));
}

const FunctionField& fld(PyObject* o) { return PyFunctionField::value_of(o); }

PyObject* text(const std::string& s) { return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())); }

// A base-10 rational "[sign]digits[/digits]"; white space and underscores
// between characters are ignored. Nothing when it does not parse or the
// denominator is zero.
std::optional<Rational> parse_rational(std::string_view s) {
  std::string t;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '_') t.push_back(c);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t num_start = i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  if (i == num_start) return std::nullopt;
  std::string num = t.substr(0, i), den = "1";
  if (num[0] == '+') num.erase(0, 1);
  if (i < t.size()) {
    if (t[i] != '/') return std::nullopt;
    const std::size_t den_start = ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == den_start || i != t.size()) return std::nullopt;
    den = t.substr(den_start);
  }
  auto n = Integer::from_string(num);
  auto d = Integer::from_string(den);
  if (!n || !d || d->sign() == 0) return std::nullopt;
  return Rational(*n, *d);
}

// A coordinate or coefficient: a float is refused, an int or a Fraction-like
// value is taken exactly, anything else is read from its str().
std::optional<Rational> rational_from_py(PyObject* obj) {
  if (PyFloat_Check(obj)) {
    PyErr_SetString(PyExc_TypeError,
                    "function-field coordinates are exact: pass an int, a string like '3/2', or a fractions.Fraction, "
                    "not a float");
    return std::nullopt;
  }
  auto q = fraction_to_rational(obj);
  if (!q) return std::nullopt;
  if (*q) return **q;
  auto s = str_utf8(obj);
  if (!s) return std::nullopt;
  if (auto r = parse_rational(*s)) return r;
  PyErr_Format(PyExc_ValueError, "could not read `%s` as an exact rational number", s->c_str());
  return std::nullopt;
}

std::optional<RatUniPoly> rationals_from_py(PyObject* obj) {
  Ref it = Ref::steal(PyObject_GetIter(obj));
  if (!it) return std::nullopt;
  RatUniPoly out;
  while (true) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred() != nullptr) return std::nullopt;
      break;
    }
    auto q = rational_from_py(item.get());
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

PyObject* rationals_to_py_list(const RatUniPoly& qs) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(qs.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < qs.size(); ++i) {
    auto x = rational_to_py_number(qs[i]);
    if (!x) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), x->release());
  }
  return list.release();
}

bool field_receiver(PyObject* self) { return check_instance(self, kFunctionFieldClass); }

constexpr Param kCoeffsParams[] = {{"coeffs", true}};
constexpr ArgSpec kNewArgs{"FunctionField()", kCoeffsParams};

PyObject* field_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  Ref it = Ref::steal(PyObject_GetIter(a[0]));
  if (!it) return nullptr;
  std::vector<RatUniPoly> coeffs;
  while (true) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred() != nullptr) return nullptr;
      break;
    }
    auto c = rationals_from_py(item.get());
    if (!c) return nullptr;
    coeffs.push_back(std::move(*c));
  }
  auto f = without_gil([&] { return FunctionField::from_coeffs(coeffs); });
  if (!f) return function_field_error_to_pyerr(f.error()), nullptr;
  return create_instance_of<PyFunctionField>(type, std::move(*f));
}

constexpr Param kAParams[] = {{"a", true}};
constexpr ArgSpec kHyperellipticArgs{"FunctionField.hyperelliptic()", kAParams};

PyObject* field_hyperelliptic(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kHyperellipticArgs, args, kwargs, a)) return nullptr;
  auto p = rationals_from_py(a[0]);
  if (!p) return nullptr;
  auto f = without_gil([&] { return FunctionField::hyperelliptic(*p); });
  if (!f) return function_field_error_to_pyerr(f.error()), nullptr;
  return create_instance<PyFunctionField>(kFunctionFieldClass, std::move(*f));
}

PyObject* field_genus(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(fld(self).genus()); }
PyObject* field_is_imaginary(PyObject* self, void*) { return PyBool_FromLong(fld(self).is_imaginary() ? 1 : 0); }
PyObject* field_curve_degree(PyObject* self, void*) { return PyLong_FromLongLong(fld(self).curve_degree()); }
PyObject* field_is_normalised(PyObject* self, void*) { return PyBool_FromLong(fld(self).is_normalised() ? 1 : 0); }

PyObject* field_curve(PyObject* self, PyObject*) {
  if (!field_receiver(self)) return nullptr;
  return rationals_to_py_list(fld(self).curve());
}

PyObject* field_normalisation(PyObject* self, PyObject*) {
  if (!field_receiver(self)) return nullptr;
  return text(fld(self).normalisation());
}

constexpr Param kXYParams[] = {{"x", true}, {"y", true}};
constexpr ArgSpec kContainsArgs{"FunctionField.contains_point()", kXYParams};

PyObject* field_contains_point(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!field_receiver(self)) return nullptr;
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  auto x = rational_from_py(a[0]);
  if (!x) return nullptr;
  auto y = rational_from_py(a[1]);
  if (!y) return nullptr;
  return PyBool_FromLong(fld(self).contains_point(*x, *y) ? 1 : 0);
}

constexpr Param kXParams[] = {{"x", true}};
constexpr ArgSpec kBranchArgs{"FunctionField.is_branch_point()", kXParams};

PyObject* field_is_branch_point(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!field_receiver(self)) return nullptr;
  Args a;
  if (!extract_arguments(kBranchArgs, args, kwargs, a)) return nullptr;
  auto x = rational_from_py(a[0]);
  if (!x) return nullptr;
  return PyBool_FromLong(fld(self).is_branch_point(*x) ? 1 : 0);
}

PyObject* field_richcompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  if (!is_instance(self, kFunctionFieldClass) || !is_instance(other, kFunctionFieldClass)) Py_RETURN_NOTIMPLEMENTED;
  const bool equal = fld(self).equals(fld(other));
  return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

PyObject* field_str(PyObject* self) {
  if (!field_receiver(self)) return nullptr;
  return text(fld(self).fmt());
}
PyObject* field_repr(PyObject* self) {
  if (!field_receiver(self)) return nullptr;
  return text("FunctionField(" + fld(self).fmt() + ")");
}

const PyMethodDef kFieldMethods[] = {
    method_def<&field_hyperelliptic>("hyperelliptic",
                                     "hyperelliptic($cls, a)\n--\n\nThe field of y² = a(x), a's coefficients constant "
                                     "term first.",
                                     METH_CLASS),
    method_def<&field_curve>("curve",
                             "curve($self)\n--\n\nThe normalised a(x) of y² = a(x), lowest degree first, as int or "
                             "Fraction."),
    method_def<&field_normalisation>("normalisation",
                                     "normalisation($self)\n--\n\nHow the input y was rewritten into the normalised "
                                     "coordinate Y."),
    method_def<&field_contains_point>("contains_point",
                                      "contains_point($self, x, y)\n--\n\nWhether y² = a(x) holds exactly in the "
                                      "normalised model."),
    method_def<&field_is_branch_point>("is_branch_point",
                                       "is_branch_point($self, x)\n--\n\nWhether a(x) = 0 (the place above x is "
                                       "ramified)."),
};
const PyGetSetDef kFieldGetters[] = {
    {"genus", getter_fn<&field_genus>(), nullptr, "The geometric genus ⌊(deg a − 1)/2⌋.", nullptr},
    {"is_imaginary", getter_fn<&field_is_imaginary>(), nullptr, "True when deg a is odd.", nullptr},
    {"curve_degree", getter_fn<&field_curve_degree>(), nullptr, "deg a.", nullptr},
    {"is_normalised", getter_fn<&field_is_normalised>(), nullptr, "True when the normalisation is the identity.",
     nullptr},
};
const PyType_Slot kFieldSlots[] = {
    {Py_tp_new, slot<&field_new>()},
    {Py_tp_richcompare, slot<&field_richcompare>()},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_str, slot<&field_str>()},
    {Py_tp_repr, slot<&field_repr>()},
};
ItemTable kFieldItems{kFieldMethods, kFieldGetters, {}, kFieldSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(function_field, kFunctionFieldClass, kFieldItems);
TESSARYN_PY_CLASS(FunctionField, kFunctionFieldClass);

}  // namespace tessaryn::lib
