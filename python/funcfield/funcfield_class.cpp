// FunctionField: the hyperelliptic function field y² = a(x) over Q, and the
// exact-number input and output the function-field area shares.
#include <gmp.h>

#include <cctype>
#include <string>
#include <vector>

#include "lib/py_text.h"
#include "funcfield/divisor.h"
#include "funcfield/divisor_class.h"
#include "funcfield/element.h"
#include "funcfield/field.h"
#include "funcfield/riemann_roch.h"
#include "lib/convert.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/siphash.h"
#include "lib/types.h"
#include "lib/value_slots.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

using funcfield::FunctionField;
using funcfield::FunctionFieldError;
using PyFunctionField = Instance<FunctionField>;

// constinit makes the compiler reject any initialiser that would have to run at start-up, so the
// spec is ready whatever order the static objects of different source files are built in. The
// later ClassSpec objects follow the same rule.
constinit ClassSpec kFunctionFieldClass = {
    "FunctionField", nullptr,
    "An algebraic function field `ℚ(x)[y]/(f(x, y))`, normalised to `y² = a(x)`.\n\n"
    "`coeffs` are the y-coefficients of f = c₂·y² + c₁(x)·y + c₀(x), lowest power of y first, each a list of "
    "x-coefficients, constant term first; c₂ must be a non-zero rational constant. FunctionField.hyperelliptic(a) is "
    "y² = a(x). Square factors and the rational content are moved into the normalisation.",
    "(coeffs)", TESSARYN_INSTANCE_LAYOUT(PyFunctionField), nullptr};

namespace {

// The const reference points into the Python object and owns nothing, so a caller must hold a
// reference to o for as long as it uses the result. The type is not tested here; callers check it
// first or rely on Python having done so. The sister accessors plc, elt, dv, sv and dc work the
// same way and also hand out const references, so the methods read a value but do not change it.
const FunctionField& fld(PyObject* o) { return PyFunctionField::value_of(o); }


// A base-10 rational "[sign]digits[/digits]"; white space and underscores
// between characters are ignored. Nothing when it does not parse or the
// denominator is zero.
std::optional<Rational> parse_rational(std::string_view s) {
  // Blanks and underscores go first, so the scan below needs no cases for them: " 1_000 / 7"
  // becomes "1000/7".
  std::string t;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '_') t.push_back(c);
  // The index i walks sign, digits, slash, digits, and any character that does not fit ends the
  // parse. "-3/2" gives num "-3" and den "2"; "1.5" stops at the point, "3/" has no digits after
  // the slash, and "3/-2" fails because a sign is accepted in front of the numerator alone.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t num_start = i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  // No digit after the optional sign, which also covers the empty string. Past this test num holds
  // at least one character, so num[0] below is valid.
  if (i == num_start) return std::nullopt;
  std::string num = t.substr(0, i), den = "1";
  // A minus stays in num and a plus is dropped, so from_string receives digits with at most a
  // leading '-'.
  if (num[0] == '+') num.erase(0, 1);
  if (i < t.size()) {
    if (t[i] != '/') return std::nullopt;
    const std::size_t den_start = ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    // The denominator must have a digit and must run to the end of the text, which rejects "1/2/3"
    // and "1/2x".
    if (i == den_start || i != t.size()) return std::nullopt;
    den = t.substr(den_start);
  }
  auto n = Integer::from_string(num);
  auto d = Integer::from_string(den);
  // The zero test has to come before the Rational is built, since n/0 has no value; "5/0" is
  // reported as unreadable, like any other bad text.
  if (!n || !d || d->sign() == 0) return std::nullopt;
  return Rational(*n, *d);
}

// A coordinate or coefficient: a float is refused, an int or a Fraction-like
// value is taken exactly, anything else is read from its str().
std::optional<Rational> rational_from_py(PyObject* obj) {
  // Tested first so that no later step can take a float at its binary value: 0.1 is really
  // 3602879701896397/36028797018963968, which would silently put a different point or curve in
  // place of the one meant.
  if (PyFloat_Check(obj)) {
    PyErr_SetString(PyExc_TypeError,
                    "function-field coordinates are exact: pass an int, a string like '3/2', or a fractions.Fraction, "
                    "not a float");
    return std::nullopt;
  }
  // Two levels of result. An empty outer value is a failure, passed on without setting another
  // error here. An empty inner value means that obj is not of a kind this conversion takes, and
  // the str() route below gets its turn.
  auto q = fraction_to_rational(obj);
  if (!q) return std::nullopt;
  if (*q) return **q;
  auto s = str_utf8(obj);
  if (!s) return std::nullopt;
  if (auto r = parse_rational(*s)) return r;
  // parse_rational sets no Python error of its own, so the message is raised here, quoting the
  // text that was tried.
  PyErr_Format(PyExc_ValueError, "could not read `%s` as an exact rational number", s->c_str());
  return std::nullopt;
}

// Reads any iterable of coefficients, lowest degree first: [1, 0, "3/2"] is 1 + (3/2)x². An empty
// iterable gives an empty polynomial, and trailing zeros are kept as they come. On failure the
// Python error is set and the coefficients read so far are dropped.
std::optional<RatUniPoly> rationals_from_py(PyObject* obj) {
  // A str is iterable, but its characters are no coefficient list.
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError,
                    "a coefficient list must be an iterable of numbers, lowest degree first, not a str");
    return std::nullopt;
  }
  Ref it = Ref::steal(PyObject_GetIter(obj));
  if (!it) return std::nullopt;
  // The number of coefficients is not capped: the read polls, counting the
  // limbs of each (conversion_may_go_on).
  RatUniPoly out;
  // The count serves to reserve room. The loop runs until the iterator ends, so an iterable that
  // yields more or fewer items is still read in full.
  out.reserve(known_item_count(obj));
  while (true) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) {
      // PyIter_Next returns null both at the end and when the iterator raised, so the pending
      // error is what tells the two apart. Without this test an exception half-way would pass for
      // a shorter polynomial.
      if (PyErr_Occurred() != nullptr) return std::nullopt;
      break;
    }
    // Asked before the conversion and with the size of this very item, so the cost of a huge
    // integer is counted before it is paid.
    if (!conversion_may_go_on(conversion_work(item.get()))) return std::nullopt;
    auto q = rational_from_py(item.get());
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

// Inverse of rationals_from_py, with the same order: x³ + 1/2 comes out as [Fraction(1, 2), 0, 0,
// 1]. The callback hands list_from a new reference for each coefficient, or null when a number
// could not be made.
PyObject* rationals_to_py_list(const RatUniPoly& qs) {
  return list_from(qs, [](const Rational& q) -> PyObject* {
    auto x = rational_to_py_number(q);
    return x ? x->release() : nullptr;
  });
}

// Guards the methods that read self through fld. On false the Python error is already set and the
// caller just returns nullptr. The getters do without it, since Python's own attribute descriptor
// checks the receiver's type before it calls them.
bool field_receiver(PyObject* self) { return check_instance(self, kFunctionFieldClass); }

// A parameter marked true is read by the functions below without a null test. One without the mark
// may leave its Args entry null, so its reader has to test for that first.
constexpr Param kCoeffsParams[] = {{"coeffs", true}};
constexpr ArgSpec kNewArgs{"FunctionField()", kCoeffsParams};

// Constructor: reads the nested iterables into C++ polynomials while holding the interpreter lock,
// then lets the core build and normalise the curve without it. For y² = x³ + 1 the input is [[-1,
// 0, 0, -1], [], [1]], that is c₀ = −x³ − 1, c₁ = 0 and c₂ = 1.
PyObject* field_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  // A str is iterable and its characters are strs too, so without this test the complaint would
  // come from rationals_from_py and speak of a coefficient list rather than of coeffs.
  if (PyUnicode_Check(a[0])) {
    PyErr_SetString(PyExc_TypeError, "coeffs must be an iterable of coefficient lists, not a str");
    return nullptr;
  }
  Ref it = Ref::steal(PyObject_GetIter(a[0]));
  if (!it) return nullptr;
  // The number of coefficient lists is not capped before they are read (the
  // curve's degree in y is checked by the core): polled per list too, so
  // that empty ones are counted.
  std::vector<RatUniPoly> coeffs;
  coeffs.reserve(known_item_count(a[0]));
  while (true) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred() != nullptr) return nullptr;
      break;
    }
    if (!conversion_may_go_on()) return nullptr;
    auto c = rationals_from_py(item.get());
    if (!c) return nullptr;
    coeffs.push_back(std::move(*c));
  }
  // The lambda may touch C++ data alone, because other Python threads run meanwhile. By now
  // everything has been copied out of the Python objects into coeffs, so the caller changing its
  // lists has no effect on the result.
  auto f = without_gil([&] { return FunctionField::from_coeffs(coeffs); });
  if (!f) return raise_core_error(Exc::FunctionFieldError, f.error()), nullptr;
  // Built as the type that was called, so that a subclass gets an instance of itself. The class
  // methods and the arithmetic use create_instance with the fixed spec instead and return the base
  // class.
  return create_instance_of<PyFunctionField>(type, std::move(*f));
}

constexpr Param kAParams[] = {{"a", true}};
constexpr ArgSpec kHyperellipticArgs{"FunctionField.hyperelliptic()", kAParams};

// The first parameter, the class it was called on, is ignored: called through a subclass, it still
// returns a plain FunctionField. The single polynomial is a(x) itself, so y² = x³ + 1 is written
// [1, 0, 0, 1], with the signs opposite to those of c₀ in the constructor.
PyObject* field_hyperelliptic(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kHyperellipticArgs, args, kwargs, a)) return nullptr;
  auto p = rationals_from_py(a[0]);
  if (!p) return nullptr;
  auto f = without_gil([&] { return FunctionField::hyperelliptic(*p); });
  if (!f) return raise_core_error(Exc::FunctionFieldError, f.error()), nullptr;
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
  return str_from_utf8(fld(self).normalisation());
}

constexpr Param kXYParams[] = {{"x", true}, {"y", true}};
constexpr ArgSpec kContainsArgs{"FunctionField.contains_point()", kXYParams};

// The coordinates are those of the normalised curve, so a point of the input equation must first
// be rewritten as normalisation() describes. On y² = x³ + 1 the point (2, 3) passes, since 9 = 8 +
// 1, while (2, 4) gives False and no error.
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

// Takes a finite x, so the place at infinity cannot be asked about here; Place.is_ramified covers
// it. On y² = x³ + 1 the answer for x = −1 is True.
PyObject* field_is_branch_point(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!field_receiver(self)) return nullptr;
  Args a;
  if (!extract_arguments(kBranchArgs, args, kwargs, a)) return nullptr;
  auto x = rational_from_py(a[0]);
  if (!x) return nullptr;
  return PyBool_FromLong(fld(self).is_branch_point(*x) ? 1 : 0);
}

using FieldSlots = ValueSlots<kFunctionFieldClass, &fld>;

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
// These values hang together: deg a = 5 and deg a = 6 both give genus 2, by ⌊4/2⌋ and ⌊5/2⌋, and
// is_imaginary is what separates them. Each getter reads from the stored value, so none of them
// can go out of step with the curve.
const PyGetSetDef kFieldGetters[] = {
    {"genus", getter_fn<&field_genus>(), nullptr, "The geometric genus ⌊(deg a − 1)/2⌋.", nullptr},
    {"is_imaginary", getter_fn<&field_is_imaginary>(), nullptr, "True when deg a is odd.", nullptr},
    {"curve_degree", getter_fn<&field_curve_degree>(), nullptr, "deg a.", nullptr},
    {"is_normalised", getter_fn<&field_is_normalised>(), nullptr, "True when the normalisation is the identity.",
     nullptr},
};
// Fields compare by value, and hashing is refused outright: hash(F) raises TypeError, so a field
// cannot be a dict key or a set member. Elements, divisors and divisor classes do the same; Place
// is the one value type here with a hash.
const PyType_Slot kFieldSlots[] = {
    {Py_tp_new, slot<&field_new>()},
    FieldSlots::equality<&FunctionField::equals>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    FieldSlots::str<&FunctionField::fmt>(),
    FieldSlots::repr_in<"FunctionField(", &FunctionField::fmt>(),
};
ItemTable kFieldItems{kFieldMethods, kFieldGetters, {}, kFieldSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(function_field, kFunctionFieldClass, kFieldItems);
TESSARYN_PY_CLASS(FunctionField, kFunctionFieldClass);

// --- places, elements, divisors, classes and Riemann–Roch spaces -------------

using funcfield::DivisorClass;
using funcfield::FunctionFieldElement;
using funcfield::RiemannRochSpace;

// A divisor with the field it was built on (the core record holds a(x);
// the field keeps the normalisation for the `field` getter).
struct DivisorValue {
  // Held by value, not as a reference to the Python FunctionField that was passed in. The divisor
  // therefore outlives that object without any reference counting, at the price that `D.field`
  // cannot be the identical object.
  FunctionField field;
  Divisor d;
};
// The field is kept for the sake of divisor(), which needs one to wrap the stored D. The basis
// does not use it, because each element carries a field of its own.
struct SpaceValue {
  FunctionField field;
  RiemannRochSpace space;
};

using PyPlace = Instance<Place>;
using PyElement = Instance<FunctionFieldElement>;
using PyDivisor = Instance<DivisorValue>;
using PyDivisorClass = Instance<DivisorClass>;
using PySpace = Instance<SpaceValue>;

// The null signature goes with a slot table that has no Py_tp_new: a Place is obtained from
// finite() or infinity(), or from another object's result. DivisorClass and RiemannRochSpace are
// set up the same way.
constinit ClassSpec kPlaceClass = {
    "Place", nullptr, "A degree-one place: a rational point `(x, y)`, or the place at infinity.", nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyPlace), nullptr};
constinit ClassSpec kElementClass = {
    "FunctionFieldElement", nullptr, "`(p(x) + q(x)·y) / d(x)` — an element of the function field.",
    "(field, p, q=None, d=None)", TESSARYN_INSTANCE_LAYOUT(PyElement), nullptr};
constinit ClassSpec kDivisorClass = {
    "Divisor", nullptr,
    "A formal ℤ-combination of degree-one places.\n\nDivisors are partially ordered: D ≤ E iff E − D is effective; "
    "two divisors may be incomparable, and then <, <=, >, >= are all False.",
    "(field, terms=None)", TESSARYN_INSTANCE_LAYOUT(PyDivisor), nullptr};
constinit ClassSpec kDivisorClassClass = {
    "DivisorClass", nullptr,
    "A class in `Pic⁰`, held as a reduced Mumford pair.\n\nu and v live on the monicised model Y² = A(X), A monic, "
    "X = lc·x, Y = lc^g·y.",
    nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyDivisorClass), nullptr};
constinit ClassSpec kSpaceClass = {"RiemannRochSpace", nullptr,
                                   "The space `L(D)`: its dimension and an explicit basis.", nullptr,
                                   TESSARYN_INSTANCE_LAYOUT(PySpace), nullptr};

namespace {

// Call it only when r holds an error, because error() on a result that holds a value is undefined
// behaviour. It returns a null PyObject* for any T, so a failed core call can be passed on in one
// return statement.
template <class T>
PyObject* raise_or(const std::expected<T, FunctionFieldError>& r) {
  raise_core_error(Exc::FunctionFieldError, r.error());
  return nullptr;
}

// release() gives up the reference, so the caller owns what it gets. Null means that the Python
// error is set. py_integer follows the same contract.
PyObject* py_rational(const Rational& q) {
  auto r = rational_to_py_number(q);
  return r ? r->release() : nullptr;
}
PyObject* py_integer(const Integer& z) {
  auto r = integer_to_py_int(z);
  return r ? r->release() : nullptr;
}

// Multiplicities and factors: the integer protocol, then any int, then the
// trimmed str() read as a decimal integer.
std::optional<Integer> integer_from_py(PyObject* obj) {
  // Objects with __index__ are taken exactly and do not reach the text route. A float has no
  // __index__, so 2.0 is read as the text "2.0" and rejected at the point.
  if (PyIndex_Check(obj)) {
    auto z = integer_from_py_int(obj);
    if (!z) return std::nullopt;
    return *z;
  }
  auto s = str_utf8(obj);
  if (!s) return std::nullopt;
  std::string t;
  for (char c : *s)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '_') t.push_back(c);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  bool digits = !t.empty();
  // The scan starts behind a leading minus, and a single character that is not a digit spoils the
  // whole text. "-1_000" is read as −1000, while "6/2" is refused although its value is whole.
  for (std::size_t i = (!t.empty() && t[0] == '-') ? 1 : 0; i < t.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) digits = false;
  // For a lone "-" the loop above starts at index 1, past the end, and checks nothing, so digits
  // would still be true.
  if (t == "-") digits = false;
  if (digits)
    if (auto z = Integer::from_string(t)) return *z;
  PyErr_Format(PyExc_ValueError, "could not read `%s` as an integer", s->c_str());
  return std::nullopt;
}

// Returns a pointer into the Python object, or null with an error set. The pointer owns nothing
// and is good for as long as the caller's arguments keep o alive. On a mismatch check_instance is
// called for the error it sets, and argument_error then receives the name of the parameter.
const FunctionField* field_arg(PyObject* o, const char* name) {
  if (!is_instance(o, kFunctionFieldClass)) {
    check_instance(o, kFunctionFieldClass);
    argument_error(name);
    return nullptr;
  }
  return &fld(o);
}

// Every `field` getter ends here with the stored value, not with the object the user once passed
// in. Python code should therefore compare fields with == and not with `is`.
PyObject* wrap_field(const FunctionField& F) { return create_instance<PyFunctionField>(kFunctionFieldClass, F); }
PyObject* wrap_place(const Place& p) { return create_instance<PyPlace>(kPlaceClass, p); }
PyObject* wrap_element(const FunctionFieldElement& e) { return create_instance<PyElement>(kElementClass, e); }
// Takes the divisor by value so that a fresh result can be moved in, and pairs it with a copy of
// F. The caller must pass the field that d was built on, since nothing here compares the two.
PyObject* wrap_divisor(const FunctionField& F, Divisor d) {
  return create_instance<PyDivisor>(kDivisorClass, DivisorValue{F, std::move(d)});
}
PyObject* wrap_class(DivisorClass c) { return create_instance<PyDivisorClass>(kDivisorClassClass, std::move(c)); }

// --- Place ---

constexpr Param kPlaceXYParams[] = {{"x", true}, {"y", true}};
constexpr ArgSpec kFiniteArgs{"Place.finite()", kPlaceXYParams};

// The place belongs to no field yet, so any pair is accepted, even one on no curve of interest.
// The point is checked when the place is put into a divisor, where the field is known.
PyObject* place_finite(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFiniteArgs, args, kwargs, a)) return nullptr;
  auto x = rational_from_py(a[0]);
  if (!x) return nullptr;
  auto y = rational_from_py(a[1]);
  if (!y) return nullptr;
  return wrap_place(Place::finite(std::move(*x), std::move(*y)));
}
PyObject* place_infinity(PyObject*, PyObject*) { return wrap_place(Place::infinity()); }

const Place& plc(PyObject* o) { return PyPlace::value_of(o); }
PyObject* place_is_infinite(PyObject* self, void*) { return PyBool_FromLong(plc(self).is_infinite() ? 1 : 0); }
PyObject* place_is_ramified(PyObject* self, void*) { return PyBool_FromLong(plc(self).is_ramified() ? 1 : 0); }
// Constant because a place here is a rational point or the one at infinity. Points with
// coordinates outside ℚ, which would have a higher degree, cannot be represented.
PyObject* place_degree(PyObject*, void*) { return PyLong_FromLong(1); }
PyObject* place_x(PyObject* self, void*) {
  // Infinity has no affine coordinates, so the stored members are not read and None is returned.
  // place_y does the same.
  if (plc(self).is_infinite()) Py_RETURN_NONE;
  return py_rational(plc(self).x);
}
PyObject* place_y(PyObject* self, void*) {
  if (plc(self).is_infinite()) Py_RETURN_NONE;
  return py_rational(plc(self).y);
}
// The places that map to themselves are those reported as ramified: infinity, and the points with
// y = 0.
PyObject* place_involution(PyObject* self, PyObject*) {
  if (!check_instance(self, kPlaceClass)) return nullptr;
  return wrap_place(plc(self).involution());
}
// The hashed bytes: the text, then 0xFF (which no UTF-8 text contains).
std::string place_hash_bytes(const Place& p) {
  std::string t = p.fmt();
  t.push_back(static_cast<char>(0xFF));
  return t;
}
using PlaceSlots = ValueSlots<kPlaceClass, &plc>;

const PyMethodDef kPlaceMethods[] = {
    method_def<&place_finite>("finite", "finite($cls, x, y)\n--\n\nThe finite place (x, y), not checked against a curve.",
                              METH_CLASS),
    method_def<&place_infinity>("infinity", "infinity($cls)\n--\n\nThe place at infinity of the imaginary model.",
                                METH_CLASS),
    method_def<&place_involution>("involution",
                                  "involution($self)\n--\n\nThe image under (x, y) ↦ (x, −y); ∞ is fixed."),
};
const PyGetSetDef kPlaceGetters[] = {
    {"is_infinite", getter_fn<&place_is_infinite>(), nullptr, "True for the place at infinity.", nullptr},
    {"is_ramified", getter_fn<&place_is_ramified>(), nullptr, "True at infinity and where y = 0.", nullptr},
    {"degree", getter_fn<&place_degree>(), nullptr, "Always 1.", nullptr},
    {"x", getter_fn<&place_x>(), nullptr, "The x-coordinate, or None at infinity.", nullptr},
    {"y", getter_fn<&place_y>(), nullptr, "The y-coordinate, or None at infinity.", nullptr},
};
// Hash and equality have to agree, as Python demands of dict keys: two equal places must give the
// same text from fmt, because the hash is taken over that text. A change to how a place is printed
// changes its hash as well.
const PyType_Slot kPlaceSlots[] = {
    PlaceSlots::str<&Place::fmt>(),
    PlaceSlots::repr_in<"Place(", &Place::fmt>(),
    PlaceSlots::bytes_hash<&place_hash_bytes>(),
    PlaceSlots::equality<>(),
};
ItemTable kPlaceItems{kPlaceMethods, kPlaceGetters, {}, kPlaceSlots};

// --- FunctionFieldElement ---

const FunctionFieldElement& elt(PyObject* o) { return PyElement::value_of(o); }

// q and d are optional. With both left out the element is the polynomial p(x).
constexpr Param kElementParams[] = {{"field", true}, {"p", true}, {"q"}, {"d"}};
constexpr ArgSpec kElementArgs{"FunctionFieldElement()", kElementParams};

PyObject* element_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kElementArgs, args, kwargs, a)) return nullptr;
  const FunctionField* F = field_arg(a[0], "field");
  if (F == nullptr) return nullptr;
  auto p = rationals_from_py(a[1]);
  if (!p) return nullptr;
  // Defaults for the optional parts: an empty q is the zero polynomial, and d is the constant 1.
  // For (x + 2y)/3 the arguments are p = [0, 1], q = [2], d = [3].
  RatUniPoly q, d{Rational(1, 1)};
  if (a[2] != nullptr) {
    auto v = rationals_from_py(a[2]);
    if (!v) return nullptr;
    q = std::move(*v);
  }
  if (a[3] != nullptr) {
    auto v = rationals_from_py(a[3]);
    if (!v) return nullptr;
    d = std::move(*v);
  }
  // The denominator is not tested here; the core judges it and its error is passed on through
  // raise_or.
  auto e = FunctionFieldElement::with_denominator(*F, *p, q, d);
  if (!e) return raise_or(e);
  return create_instance_of<PyElement>(type, std::move(*e));
}

constexpr Param kFieldParam[] = {{"field", true}};
constexpr ArgSpec kElementXArgs{"FunctionFieldElement.x()", kFieldParam};
constexpr ArgSpec kElementYArgs{"FunctionFieldElement.y()", kFieldParam};

PyObject* element_x(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kElementXArgs, args, kwargs, a)) return nullptr;
  const FunctionField* F = field_arg(a[0], "field");
  return F ? wrap_element(FunctionFieldElement::x(*F)) : nullptr;
}
PyObject* element_y(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kElementYArgs, args, kwargs, a)) return nullptr;
  const FunctionField* F = field_arg(a[0], "field");
  return F ? wrap_element(FunctionFieldElement::y(*F)) : nullptr;
}
PyObject* element_field(PyObject* self, void*) { return wrap_field(elt(self).field()); }
PyObject* element_is_zero(PyObject* self, void*) { return PyBool_FromLong(elt(self).is_zero() ? 1 : 0); }
PyObject* element_p(PyObject* self, PyObject*) {
  if (!check_instance(self, kElementClass)) return nullptr;
  return rationals_to_py_list(elt(self).p());
}
PyObject* element_q(PyObject* self, PyObject*) {
  if (!check_instance(self, kElementClass)) return nullptr;
  return rationals_to_py_list(elt(self).q());
}
PyObject* element_d(PyObject* self, PyObject*) {
  if (!check_instance(self, kElementClass)) return nullptr;
  return rationals_to_py_list(elt(self).d());
}
// The denominator plays no part in this. For the function 1 + y on y² = x³ + 1 it is 1 − (x³ + 1)
// = −x³, returned as [0, 0, 0, -1].
PyObject* element_norm(PyObject* self, PyObject*) {
  if (!check_instance(self, kElementClass)) return nullptr;
  return rationals_to_py_list(elt(self).numerator_norm());
}
PyObject* element_divisor(PyObject* self, PyObject*) {
  if (!check_instance(self, kElementClass)) return nullptr;
  // e refers to the value inside self, and the caller's reference to self keeps it alive while the
  // lock is released. The result is wrapped with the element's own field, the one its divisor was
  // computed on.
  const FunctionFieldElement& e = elt(self);
  auto D = without_gil([&] { return funcfield::divisor_of_function(e); });
  if (!D) return raise_or(D);
  return wrap_divisor(e.field(), std::move(*D));
}
// A foreign operand gives NotImplemented, not an error, so that Python can try the other operand's
// method before it raises TypeError. In practice 2 * f is refused: a constant has to be made an
// element first.
PyObject* element_mul_fwd(PyObject* self, PyObject* other) {
  if (!is_instance(other, kElementClass)) Py_RETURN_NOTIMPLEMENTED;
  auto r = elt(self).mul(elt(other));
  if (!r) return raise_or(r);
  return wrap_element(*r);
}
// Here self is the right-hand operand, so the factors are put back in the order in which they were
// written.
PyObject* element_mul_rev(PyObject* self, PyObject* other) {
  if (!is_instance(other, kElementClass)) Py_RETURN_NOTIMPLEMENTED;
  auto r = elt(other).mul(elt(self));
  if (!r) return raise_or(r);
  return wrap_element(*r);
}
using ElementSlots = ValueSlots<kElementClass, &elt>;

const PyMethodDef kElementMethods[] = {
    method_def<&element_x>("x", "x($cls, field)\n--\n\nThe coordinate function x.", METH_CLASS),
    method_def<&element_y>("y", "y($cls, field)\n--\n\nThe coordinate function y of the normalised model.",
                           METH_CLASS),
    method_def<&element_p>("numerator_rational_part",
                           "numerator_rational_part($self)\n--\n\np, the y⁰ part of the numerator."),
    method_def<&element_q>("numerator_algebraic_part",
                           "numerator_algebraic_part($self)\n--\n\nq, the y¹ part of the numerator."),
    method_def<&element_d>("denominator", "denominator($self)\n--\n\nd, the denominator."),
    method_def<&element_norm>("numerator_norm", "numerator_norm($self)\n--\n\np² − q²·a, lowest degree first."),
    method_def<&element_divisor>("divisor", "divisor($self)\n--\n\ndiv(numerator) − div(denominator)."),
};
const PyGetSetDef kElementGetters[] = {
    {"field", getter_fn<&element_field>(), nullptr, "The element's function field.", nullptr},
    {"is_zero", getter_fn<&element_is_zero>(), nullptr, "True when p and q are both zero.", nullptr},
};
const PyType_Slot kElementSlots[] = {
    {Py_tp_new, slot<&element_new>()},
    {Py_nb_multiply, slot<&binary_operator<kElementClass, &element_mul_fwd, &element_mul_rev>>()},
    ElementSlots::repr<&FunctionFieldElement::repr>(),
    ElementSlots::equality<&FunctionFieldElement::equals>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
};
ItemTable kElementItems{kElementMethods, kElementGetters, {}, kElementSlots};

// --- Divisor ---

const DivisorValue& dv(PyObject* o) { return PyDivisor::value_of(o); }

constexpr Param kDivisorParams[] = {{"field", true}, {"terms"}};
constexpr ArgSpec kDivisorArgs{"Divisor()", kDivisorParams};

// Reads (place, multiplicity) pairs into a plain vector under the lock, then has the core check
// and collect them without it. Omitted terms leave the vector empty. F points into the first
// argument, which stays referenced for the whole call.
PyObject* divisor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDivisorArgs, args, kwargs, a)) return nullptr;
  const FunctionField* F = field_arg(a[0], "field");
  if (F == nullptr) return nullptr;
  std::vector<std::pair<Place, Integer>> terms;
  if (a[1] != nullptr) {
    Ref it = Ref::steal(PyObject_GetIter(a[1]));
    if (!it) return nullptr;
    // The number of terms is not capped: the read polls, counting the limbs
    // of each multiplicity (conversion_may_go_on).
    terms.reserve(known_item_count(a[1]));
    while (true) {
      Ref item = Ref::steal(PyIter_Next(it.get()));
      if (!item) {
        if (PyErr_Occurred() != nullptr) return nullptr;
        break;
      }
      if (!conversion_may_go_on()) return nullptr;
      // Items are read by position through the sequence protocol, so a list [P, 3] works as well
      // as a tuple. Entries beyond the second are not looked at.
      Ref p = Ref::steal(PySequence_GetItem(item.get(), 0));
      if (!p) return nullptr;
      if (!check_instance(p.get(), kPlaceClass)) return nullptr;
      Ref m = Ref::steal(PySequence_GetItem(item.get(), 1));
      if (!m) return nullptr;
      auto mi = integer_from_py(m.get());
      if (!mi) return nullptr;
      // The Place is copied into the vector, so the references p and m can be dropped at the end
      // of the turn and the code below needs no Python object for the terms.
      terms.emplace_back(plc(p.get()), std::move(*mi));
    }
  }
  // A point check and a map insertion per term: without the lock.
  auto D = without_gil([&] {
    auto made = funcfield::make_divisor(*F, terms);
    // The swap frees the vector while the lock is still released. Left to the end of the function,
    // tearing down a long list of big integers would hold up the other Python threads.
    std::vector<std::pair<Place, Integer>>().swap(terms);
    return made;
  });
  if (!D) return raise_or(D);
  return create_instance_of<PyDivisor>(type, DivisorValue{*F, std::move(*D)});
}

constexpr ArgSpec kDivisorZeroArgs{"Divisor.zero()", kFieldParam};
PyObject* divisor_zero(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDivisorZeroArgs, args, kwargs, a)) return nullptr;
  const FunctionField* F = field_arg(a[0], "field");
  if (F == nullptr) return nullptr;
  auto D = funcfield::zero_divisor(*F);
  if (!D) return raise_or(D);
  return wrap_divisor(*F, std::move(*D));
}

PyObject* divisor_field(PyObject* self, void*) { return wrap_field(dv(self).field); }
PyObject* divisor_degree(PyObject* self, void*) { return py_integer(dv(self).d.degree()); }
PyObject* divisor_is_zero(PyObject* self, void*) { return PyBool_FromLong(dv(self).d.is_zero() ? 1 : 0); }
PyObject* divisor_is_effective(PyObject* self, void*) { return PyBool_FromLong(dv(self).d.is_effective() ? 1 : 0); }

PyObject* divisor_support(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClass)) return nullptr;
  const auto places = dv(self).d.support();
  return list_from(places, [&](const auto& item) { return wrap_place(item); });
}
// Every pair is a new tuple. PyTuple_Pack takes references of its own, so p and m may let go of
// theirs on return, and an early exit leaks nothing.
PyObject* divisor_terms(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClass)) return nullptr;
  const auto terms = dv(self).d.term_list();
  return list_from(terms, [](const auto& term) -> PyObject* {
    Ref p = Ref::steal(wrap_place(term.first));
    if (!p) return nullptr;
    Ref m = Ref::steal(py_integer(term.second));
    if (!m) return nullptr;
    return PyTuple_Pack(2, p.get(), m.get());
  });
}
constexpr Param kPlaceParam[] = {{"place", true}};
constexpr ArgSpec kCoefficientArgs{"Divisor.coefficient()", kPlaceParam};
PyObject* divisor_coefficient(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kDivisorClass)) return nullptr;
  Args a;
  if (!extract_arguments(kCoefficientArgs, args, kwargs, a)) return nullptr;
  if (!is_instance(a[0], kPlaceClass)) {
    check_instance(a[0], kPlaceClass);
    return argument_error("place"), nullptr;
  }
  return py_integer(dv(self).d.coefficient(plc(a[0])));
}
PyObject* divisor_involution(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClass)) return nullptr;
  return wrap_divisor(dv(self).field, dv(self).d.involution());
}
// Same computation as DivisorClass.of(D), reached from the divisor. Pic⁰ holds classes of degree
// zero, so P − ∞ is a fitting input and a single place P is not.
PyObject* divisor_class_of_self(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClass)) return nullptr;
  const DivisorValue& v = dv(self);
  auto c = without_gil([&] { return DivisorClass::of(v.field, v.d); });
  if (!c) return raise_or(c);
  return wrap_class(std::move(*c));
}
// Shared by the method Divisor.riemann_roch and the module function riemann_roch, so both give the
// same result. v lives inside a Python divisor that the caller must keep referenced while the lock
// is released.
PyObject* space_of(const DivisorValue& v) {
  auto L = without_gil([&] { return v.field.riemann_roch(v.d); });
  if (!L) return raise_or(L);
  return create_instance<PySpace>(kSpaceClass, SpaceValue{v.field, std::move(*L)});
}
PyObject* divisor_riemann_roch(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClass)) return nullptr;
  return space_of(dv(self));
}
// The number of distinct places, not the degree: 3P − 3∞ has length 2 and degree 0. With no truth
// slot of its own, the type also takes its truth value from this, so the zero divisor is false in
// an `if`.
Py_ssize_t divisor_len(PyObject* self) { return static_cast<Py_ssize_t>(dv(self).d.terms.size()); }
PyObject* divisor_neg(PyObject* self) { return wrap_divisor(dv(self).field, dv(self).d.neg()); }

// The sum carries the field of the left operand. Whether the two divisors may be added is for the
// core to decide, and its refusal becomes the Python error.
PyObject* divisor_add_fwd(PyObject* self, PyObject* other) {
  if (!is_instance(other, kDivisorClass)) Py_RETURN_NOTIMPLEMENTED;
  auto r = funcfield::add_divisors(dv(self).d, dv(other).d);
  if (!r) return raise_or(r);
  return wrap_divisor(dv(self).field, std::move(*r));
}
PyObject* divisor_add_rev(PyObject* self, PyObject* other) {
  if (!is_instance(other, kDivisorClass)) Py_RETURN_NOTIMPLEMENTED;
  return divisor_add_fwd(other, self);
}
PyObject* divisor_sub_fwd(PyObject* self, PyObject* other) {
  if (!is_instance(other, kDivisorClass)) Py_RETURN_NOTIMPLEMENTED;
  auto r = funcfield::sub_divisors(dv(self).d, dv(other).d);
  if (!r) return raise_or(r);
  return wrap_divisor(dv(self).field, std::move(*r));
}
// Receives the right-hand operand as self, so the operands must be swapped back: with self = D and
// other = E the result is E − D. Calling the forward form with them unswapped would flip every
// sign.
PyObject* divisor_sub_rev(PyObject* self, PyObject* other) {
  if (!is_instance(other, kDivisorClass)) Py_RETURN_NOTIMPLEMENTED;
  return divisor_sub_fwd(other, self);
}
// Serves n * D and D * n alike, because the order does not matter. It does not answer
// NotImplemented: an operand that cannot be read as an integer raises from integer_from_py. With n
// = −2 the divisor P − ∞ becomes −2P + 2∞.
PyObject* divisor_scale(PyObject* self, PyObject* n) {
  auto k = integer_from_py(n);
  if (!k) return nullptr;
  return wrap_divisor(dv(self).field, dv(self).d.scale(*k));
}
PyObject* divisor_richcompare(PyObject* self, PyObject* other, int op) {
  // For another type Python falls back to its own rules, so D == 5 is False and D < 5 raises
  // TypeError.
  if (!is_instance(self, kDivisorClass) || !is_instance(other, kDivisorClass)) Py_RETURN_NOTIMPLEMENTED;
  const Divisor &a = dv(self).d, &b = dv(other).d;
  // One comparison serves both operators: for == the left side is true and the result is eq
  // itself; for != it is false and the result is the opposite of eq.
  if (op == Py_EQ || op == Py_NE) return PyBool_FromLong((op == Py_EQ) == Divisor::eq(a, b) ? 1 : 0);
  // The order is partial, which is why the type has its own comparison and not the equality
  // helper. P ≤ 2P holds because 2P − P = P is effective. For distinct places P and Q neither
  // difference is effective, so r stays false under all four operators, and `not D <= E` must not
  // be read as D > E.
  const auto o = Divisor::partial_cmp(a, b);
  bool r = false;
  switch (op) {
    case Py_LT: r = o == DivisorOrder::Less; break;
    case Py_LE: r = o == DivisorOrder::Less || o == DivisorOrder::Equal; break;
    case Py_GT: r = o == DivisorOrder::Greater; break;
    case Py_GE: r = o == DivisorOrder::Greater || o == DivisorOrder::Equal; break;
    default: break;
  }
  return PyBool_FromLong(r ? 1 : 0);
}
const Divisor& divisor_of(PyObject* o) { return dv(o).d; }
using DivisorSlots = ValueSlots<kDivisorClass, &divisor_of>;

const PyMethodDef kDivisorMethods[] = {
    method_def<&divisor_zero>("zero", "zero($cls, field)\n--\n\nThe zero divisor on `field`.", METH_CLASS),
    method_def<&divisor_support>("support", "support($self)\n--\n\nThe places with non-zero multiplicity."),
    method_def<&divisor_terms>("terms", "terms($self)\n--\n\n(Place, multiplicity) pairs in canonical order."),
    method_def<&divisor_coefficient>("coefficient",
                                     "coefficient($self, place)\n--\n\nThe multiplicity at `place` (0 outside the "
                                     "support)."),
    method_def<&divisor_involution>("involution", "involution($self)\n--\n\nEvery (α, β) replaced by (α, −β)."),
    method_def<&divisor_class_of_self>("divisor_class", "divisor_class($self)\n--\n\nThe class of D in Pic⁰."),
    method_def<&divisor_riemann_roch>("riemann_roch", "riemann_roch($self)\n--\n\nThe space L(D)."),
};
const PyGetSetDef kDivisorGetters[] = {
    {"field", getter_fn<&divisor_field>(), nullptr, "The divisor's function field.", nullptr},
    {"degree", getter_fn<&divisor_degree>(), nullptr, "The sum of the multiplicities.", nullptr},
    {"is_zero", getter_fn<&divisor_is_zero>(), nullptr, "True when there are no terms.", nullptr},
    {"is_effective", getter_fn<&divisor_is_effective>(), nullptr, "True when no multiplicity is negative.",
     nullptr},
};
// Multiplication has divisor_scale on both sides, while addition and subtraction need a separate
// reversed form. The length is given in both the sequence and the mapping slot.
const PyType_Slot kDivisorSlots[] = {
    {Py_tp_new, slot<&divisor_new>()},
    {Py_nb_add, slot<&binary_operator<kDivisorClass, &divisor_add_fwd, &divisor_add_rev>>()},
    {Py_nb_subtract, slot<&binary_operator<kDivisorClass, &divisor_sub_fwd, &divisor_sub_rev>>()},
    {Py_nb_multiply, slot<&binary_operator<kDivisorClass, &divisor_scale, &divisor_scale>>()},
    {Py_nb_negative, slot<&divisor_neg>()},
    {Py_sq_length, slot<&divisor_len>()},
    {Py_mp_length, slot<&divisor_len>()},
    {Py_tp_richcompare, slot<&divisor_richcompare>()},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    DivisorSlots::str<&Divisor::fmt>(),
    DivisorSlots::repr_in<"Divisor(", &Divisor::fmt>(),
};
ItemTable kDivisorItems{kDivisorMethods, kDivisorGetters, {}, kDivisorSlots};

// --- RiemannRochSpace and riemann_roch ---

const SpaceValue& sv(PyObject* o) { return PySpace::value_of(o); }
PyObject* space_dimension(PyObject* self, void*) {
  return PyLong_FromSize_t(sv(self).space.dimension());
}
// On y² = x³ + 1 the space of D = 3∞ has dimension 3, spanned by 1, x and y, which have poles of
// order 0, 2 and 3 at infinity. The elements are wrapped anew on each call, so changing the
// returned list leaves the space as it was.
PyObject* space_basis(PyObject* self, PyObject*) {
  if (!check_instance(self, kSpaceClass)) return nullptr;
  const auto& basis = sv(self).space.basis;
  return list_from(basis, [&](const auto& item) { return wrap_element(item); });
}
PyObject* space_divisor(PyObject* self, PyObject*) {
  if (!check_instance(self, kSpaceClass)) return nullptr;
  return wrap_divisor(sv(self).field, sv(self).space.divisor);
}
// Makes len(L) the dimension. As with divisors, the truth value follows from it, so a space that
// holds just the zero function is false.
Py_ssize_t space_len(PyObject* self) { return static_cast<Py_ssize_t>(sv(self).space.dimension()); }
PyObject* space_repr(PyObject* self) {
  return str_from_utf8("RiemannRochSpace(dim=" + std::to_string(sv(self).space.dimension()) +
              ", D=" + sv(self).space.divisor.fmt() + ")");
}
const PyMethodDef kSpaceMethods[] = {
    method_def<&space_basis>("basis", "basis($self)\n--\n\nA ℚ-basis of L(D)."),
    method_def<&space_divisor>("divisor", "divisor($self)\n--\n\nThe divisor D."),
};
const PyGetSetDef kSpaceGetters[] = {
    {"dimension", getter_fn<&space_dimension>(), nullptr, "dim L(D).", nullptr},
};
const PyType_Slot kSpaceSlots[] = {
    {Py_sq_length, slot<&space_len>()},
    {Py_tp_repr, slot<&space_repr>()},
};
ItemTable kSpaceItems{kSpaceMethods, kSpaceGetters, {}, kSpaceSlots};

constexpr Param kDivisorParam[] = {{"divisor", true}};
constexpr ArgSpec kRiemannRochArgs{"riemann_roch()", kDivisorParam};
// Function form of D.riemann_roch(). The argument is checked here because space_of takes the C++
// value and has no Python object left to test.
PyObject* py_riemann_roch(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRiemannRochArgs, args, kwargs, a)) return nullptr;
  if (!is_instance(a[0], kDivisorClass)) {
    check_instance(a[0], kDivisorClass);
    return argument_error("divisor"), nullptr;
  }
  return space_of(dv(a[0]));
}

// --- DivisorClass ---

const DivisorClass& dc(PyObject* o) { return PyDivisorClass::value_of(o); }

constexpr ArgSpec kOfArgs{"DivisorClass.of()", kDivisorParam};
PyObject* class_of(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kOfArgs, args, kwargs, a)) return nullptr;
  if (!is_instance(a[0], kDivisorClass)) {
    check_instance(a[0], kDivisorClass);
    return argument_error("divisor"), nullptr;
  }
  // v points into the argument, which the caller's arguments keep alive while the lock is
  // released.
  const DivisorValue& v = dv(a[0]);
  auto c = without_gil([&] { return DivisorClass::of(v.field, v.d); });
  if (!c) return raise_or(c);
  return wrap_class(std::move(*c));
}
constexpr ArgSpec kIdentityArgs{"DivisorClass.identity()", kFieldParam};
PyObject* class_identity(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIdentityArgs, args, kwargs, a)) return nullptr;
  const FunctionField* F = field_arg(a[0], "field");
  if (F == nullptr) return nullptr;
  // Not every field need have an identity class to offer: the core can refuse, so the result is
  // checked like that of a computation.
  auto c = DivisorClass::identity(*F);
  if (!c) return raise_or(c);
  return wrap_class(std::move(*c));
}
PyObject* class_field(PyObject* self, void*) { return wrap_field(dc(self).field()); }
PyObject* class_is_identity(PyObject* self, void*) { return PyBool_FromLong(dc(self).is_identity() ? 1 : 0); }
PyObject* class_weight(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(dc(self).weight()); }
// The coefficients are in X = lc·x, not in x. On y² = 2x³ − 29 with genus 1, the point (3, 5)
// becomes X = 6, Y = 10, so the class of (3, 5) − ∞ has u = X − 6, returned as [-6, 1]. Divide a
// root of u by lc to get back to x.
PyObject* class_u(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClassClass)) return nullptr;
  return rationals_to_py_list(dc(self).u());
}
PyObject* class_v(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClassClass)) return nullptr;
  return rationals_to_py_list(dc(self).v());
}
// Goes from the Mumford pair back to places of the field's own curve, so the result can be used
// with other divisors of the field. This step can fail, and the core's error is then raised.
PyObject* class_reduced_divisor(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClassClass)) return nullptr;
  auto D = dc(self).reduced_divisor();
  if (!D) return raise_or(D);
  return wrap_divisor(dc(self).field(), std::move(*D));
}
// Example on y² = x³ + 1: y − 1 has the divisor 3(0, 1) − 3∞, because y² − 1 = x³, so the class of
// (0, 1) − ∞ has order 3. The search can be long, so it runs without the lock.
PyObject* class_order(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClassClass)) return nullptr;
  const DivisorClass& c = dc(self);
  auto n = without_gil([&] { return c.order(); });
  if (!n) return raise_or(n);
  return PyLong_FromUnsignedLongLong(*n);
}
// Here infinite order is an answer, False, whereas order() has no number to return for it and
// raises. Callers who want a yes or no should use this one, yet must still expect an error when
// the order stays undecided.
PyObject* class_is_torsion(PyObject* self, PyObject*) {
  if (!check_instance(self, kDivisorClassClass)) return nullptr;
  const DivisorClass& c = dc(self);
  auto t = without_gil([&] { return c.is_torsion(); });
  if (!t) return raise_or(t);
  return PyBool_FromLong(*t ? 1 : 0);
}
PyObject* class_neg(PyObject* self) { return wrap_class(dc(self).neg()); }
// Group law of Pic⁰. Both operands are referenced by the Python expression being evaluated, so a
// and b stay valid while the lock is released.
PyObject* class_add_fwd(PyObject* self, PyObject* other) {
  if (!is_instance(other, kDivisorClassClass)) Py_RETURN_NOTIMPLEMENTED;
  const DivisorClass &a = dc(self), &b = dc(other);
  auto r = without_gil([&] { return a.add(b); });
  if (!r) return raise_or(r);
  return wrap_class(std::move(*r));
}
PyObject* class_add_rev(PyObject* self, PyObject* other) {
  if (!is_instance(other, kDivisorClassClass)) Py_RETURN_NOTIMPLEMENTED;
  return class_add_fwd(other, self);
}
PyObject* class_sub_fwd(PyObject* self, PyObject* other) {
  if (!is_instance(other, kDivisorClassClass)) Py_RETURN_NOTIMPLEMENTED;
  const DivisorClass &a = dc(self), &b = dc(other);
  auto r = without_gil([&] { return a.sub(b); });
  if (!r) return raise_or(r);
  return wrap_class(std::move(*r));
}
// self is the right-hand operand here, so the call goes to class_sub_fwd(other, self) and yields
// other − self.
PyObject* class_sub_rev(PyObject* self, PyObject* other) {
  if (!is_instance(other, kDivisorClassClass)) Py_RETURN_NOTIMPLEMENTED;
  return class_sub_fwd(other, self);
}
// Used for k * c and c * k. The factor is a big integer, read in full before the lock is released,
// since integer_from_py works on a Python object and must not run without it.
PyObject* class_scale(PyObject* self, PyObject* n) {
  auto k = integer_from_py(n);
  if (!k) return nullptr;
  const DivisorClass& c = dc(self);
  auto r = without_gil([&] { return c.scale(*k); });
  if (!r) return raise_or(r);
  return wrap_class(std::move(*r));
}
using ClassSlots = ValueSlots<kDivisorClassClass, &dc>;

const PyMethodDef kClassMethods[] = {
    method_def<&class_of>("of", "of($cls, divisor)\n--\n\nThe class of a degree-zero divisor.", METH_CLASS),
    method_def<&class_identity>("identity", "identity($cls, field)\n--\n\nThe identity class of `field`.",
                                METH_CLASS),
    method_def<&class_u>("mumford_u", "mumford_u($self)\n--\n\nMumford u(X) on the monicised model."),
    method_def<&class_v>("mumford_v", "mumford_v($self)\n--\n\nMumford v(X) on the monicised model."),
    method_def<&class_reduced_divisor>("reduced_divisor",
                                       "reduced_divisor($self)\n--\n\nThe reduced representative as a divisor."),
    method_def<&class_order>("order",
                             "order($self)\n--\n\nThe order of the class; E-FFLD-007 for infinite order (a "
                             "verdict), E-FFLD-006 when undecided."),
    method_def<&class_is_torsion>("is_torsion",
                                  "is_torsion($self)\n--\n\nTrue for finite order, False for the verdict E-FFLD-007; "
                                  "an undecided order raises."),
};
const PyGetSetDef kClassGetters[] = {
    {"field", getter_fn<&class_field>(), nullptr, "The class's function field.", nullptr},
    {"is_identity", getter_fn<&class_is_identity>(), nullptr, "True for the identity class.", nullptr},
    {"weight", getter_fn<&class_weight>(), nullptr, "deg u, at most the genus.", nullptr},
};
// There is no Py_tp_new: a class comes from of(), identity(), Divisor.divisor_class() or
// arithmetic. That way the pair (u, v) is one the core produced and not one typed in by a user.
const PyType_Slot kClassSlots[] = {
    {Py_nb_add, slot<&binary_operator<kDivisorClassClass, &class_add_fwd, &class_add_rev>>()},
    {Py_nb_subtract, slot<&binary_operator<kDivisorClassClass, &class_sub_fwd, &class_sub_rev>>()},
    {Py_nb_multiply, slot<&binary_operator<kDivisorClassClass, &class_scale, &class_scale>>()},
    {Py_nb_negative, slot<&class_neg>()},
    ClassSlots::equality<&DivisorClass::eq>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    ClassSlots::repr_in<"DivisorClass(", &DivisorClass::fmt>(),
};
ItemTable kClassItems{kClassMethods, kClassGetters, {}, kClassSlots};

// --- FunctionField: canonical_divisor, is_principal ---

PyObject* field_canonical_divisor(PyObject* self, PyObject*) {
  if (!field_receiver(self)) return nullptr;
  // On a curve of genus 2 this is 2·∞, for genus 1 it is the zero divisor, and for genus 0 it is
  // −2·∞. Where the model has no single place at infinity the core reports an error.
  auto K = fld(self).canonical_divisor();
  if (!K) return raise_or(K);
  return wrap_divisor(fld(self), std::move(*K));
}
constexpr ArgSpec kIsPrincipalArgs{"FunctionField.is_principal()", kDivisorParam};
PyObject* field_is_principal(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!field_receiver(self)) return nullptr;
  Args a;
  if (!extract_arguments(kIsPrincipalArgs, args, kwargs, a)) return nullptr;
  if (!is_instance(a[0], kDivisorClass)) {
    check_instance(a[0], kDivisorClass);
    return argument_error("divisor"), nullptr;
  }
  // F and D point into self and the argument, both referenced by the caller for the whole call.
  // The bare divisor is passed without the field it was built on, so it is up to the core to judge
  // whether it fits F.
  const FunctionField& F = fld(self);
  const Divisor& D = dv(a[0]).d;
  auto r = without_gil([&] { return F.is_principal(D); });
  if (!r) return raise_or(r);
  return PyBool_FromLong(*r ? 1 : 0);
}
const PyMethodDef kFieldDivisorMethods[] = {
    method_def<&field_canonical_divisor>("canonical_divisor",
                                         "canonical_divisor($self)\n--\n\nK = (2g − 2)·∞ (imaginary model only)."),
    method_def<&field_is_principal>("is_principal",
                                    "is_principal($self, divisor)\n--\n\nWhether `divisor` is the divisor of a "
                                    "function."),
};
// A second table for a class that already has one. These two methods need the divisor types and
// wrappers, which are defined after kFieldItems, so they cannot stand in the first table without
// moving the code around. It adds methods alone and leaves getters and slots to the first.
ItemTable kFieldDivisorItems{kFieldDivisorMethods, {}, {}, {}};

}  // namespace

// Adds to kFunctionFieldClass under a name of its own, next to the items registered as
// function_field above. The class itself is registered once, up there, and is not repeated here.
TESSARYN_PY_CLASS_ITEMS(function_field_divisors, kFunctionFieldClass, kFieldDivisorItems);
TESSARYN_PY_CLASS_ITEMS(place, kPlaceClass, kPlaceItems);
TESSARYN_PY_CLASS(Place, kPlaceClass);
TESSARYN_PY_CLASS_ITEMS(divisor, kDivisorClass, kDivisorItems);
TESSARYN_PY_CLASS(Divisor, kDivisorClass);
TESSARYN_PY_CLASS_ITEMS(divisor_class, kDivisorClassClass, kClassItems);
TESSARYN_PY_CLASS(DivisorClass, kDivisorClassClass);
TESSARYN_PY_CLASS_ITEMS(element, kElementClass, kElementItems);
TESSARYN_PY_CLASS(FunctionFieldElement, kElementClass);
TESSARYN_PY_CLASS_ITEMS(space, kSpaceClass, kSpaceItems);
TESSARYN_PY_CLASS(RiemannRochSpace, kSpaceClass);
TESSARYN_PY_FUNCTION(riemann_roch, py_riemann_roch, "riemann_roch(divisor)\n--\n\n`L(D)` — dimension and basis.");

}  // namespace tessaryn::lib
