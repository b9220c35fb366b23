// NumberField and NumberFieldElement: exact arithmetic in Q[x]/(f).
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/registry.h"
#include "lib/value_slots.h"
#include "nfield/nfield_classes.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

using numfield::NumberField;
using numfield::NumberFieldElement;

// Unlike the element class below, this one has a signature and a Py_tp_new slot, so Python code
// can construct it directly from coefficients.
constinit ClassSpec kNumberFieldClass = {
    "NumberField", "tessaryn",
    "An algebraic number field ``Q[x]/(f)``.\n\n"
    "f must be irreducible over Q. `coeffs` are the coefficients of f, constant term first (ints, Fractions or texts \"p\" / \"p/q\"); f is "
    "made primitive with a positive leading coefficient and proved irreducible. NumberField.cyclotomic(n) is "
    "Q(zeta_n).",
    "(coeffs)", TESSARYN_INSTANCE_LAYOUT(PyNumberField), nullptr};

// There is no signature here and no Py_tp_new slot in kEltSlots: elements are obtained from a
// field (element, generator, zero, one) or from arithmetic on other elements.
constinit ClassSpec kNumberFieldElementClass = {
    "NumberFieldElement", "tessaryn",
    "An element of a :class:`NumberField`, in the power basis ``1, a, a**2, …``.", nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyNumberFieldElement), nullptr};

// Takes the field by value and moves it into a new Python object of the class itself. field_new
// uses create_instance_of instead, because it has to honour the type that Python passes in.
PyObject* wrap_number_field(NumberField field) { return create_instance<PyNumberField>(kNumberFieldClass, std::move(field)); }
PyObject* wrap_number_field_element(NumberFieldElement element) {
  return create_instance<PyNumberFieldElement>(kNumberFieldElementClass, std::move(element));
}

namespace {

// fld and elt return references into the Python object without checking its type. Callers test the
// receiver or operand first, and the reference holds only while that object is alive.
const NumberField& fld(PyObject* o) { return PyNumberField::value_of(o); }
const NumberFieldElement& elt(PyObject* o) { return PyNumberFieldElement::value_of(o); }

// The result is a new reference that passes to the caller, or null when the conversion failed.
PyObject* fraction(const Rational& q) {
  auto r = rational_to_py_fraction(q.num(), q.den());
  return r ? r->release() : nullptr;
}

PyObject* fraction_list(const std::vector<Rational>& qs) {
  return list_from(qs, [&](const auto& item) { return fraction(item); });
}

PyObject* int_list(const std::vector<Integer>& zs) {
  return integer_list_to_py(zs);
}

// The coefficient texts of an iterable: an int or a Fraction-like value as
// its exact "p" / "p/q", anything else through str(). A str (or bytes) is
// refused rather than iterated character by character: "12" is not the
// coefficient list [1, 2].
std::optional<std::vector<std::string>> coefficient_texts(PyObject* obj, const char* name) {
  // bytes and bytearray would not even give digits: iterating b"12" yields the character codes 49
  // and 50, which would pass as coefficients.
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PyByteArray_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "expected an iterable of coefficients, got %s", python_type_name(obj).c_str());
    return argument_error(name), std::nullopt;
  }
  // A mapping iterates over its keys: {0: 1, 2: 1} would silently read as
  // the coefficients [0, 2]. Coefficients are a sequence, constant term
  // first.
  if (PyDict_Check(obj) || PyAnySet_Check(obj)) {
    PyErr_Format(PyExc_TypeError,
                 "expected a sequence of coefficients, constant term first (x^2 + 1 is [1, 0, 1]), got %s",
                 python_type_name(obj).c_str());
    return argument_error(name), std::nullopt;
  }
  // From here on any iterable will do, a generator included, so the items are consumed once and
  // their number may be unknown until the end.
  Ref it = Ref::steal(PyObject_GetIter(obj));
  if (!it) return argument_error(name), std::nullopt;
  // The number of coefficients is not capped before they are read (the
  // degree cap is the core's): the read polls, counting the limbs of each
  // (conversion_may_go_on).
  std::vector<std::string> out;
  // This only saves reallocations. The vector still grows as needed when the count is not known
  // beforehand.
  out.reserve(known_item_count(obj));
  while (true) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    // PyIter_Next returns null both at the end and when the iterator raised. Only the pending
    // error tells them apart; without this test a generator that fails halfway would pass as a
    // shorter polynomial.
    if (!item) {
      if (PyErr_Occurred() != nullptr) return std::nullopt;
      break;
    }
    // The item's size is counted before its text is made, so the poll comes ahead of the costly
    // conversion and not after it.
    if (!conversion_may_go_on(conversion_work(item.get()))) return std::nullopt;
    auto t = extract_rational_text(item.get());
    if (!t) return std::nullopt;
    // The position in the vector is the exponent: [Fraction(1, 2), 0, 3] gives "1/2", "0", "3",
    // which stands for 3*x^2 + 1/2. Zeros must therefore be kept.
    out.push_back(std::move(*t));
  }
  return out;
}

// --- NumberField ---

constexpr Param kCoeffsParams[] = {{"coeffs", true}};
constexpr ArgSpec kNewArgs{"NumberField()", kCoeffsParams};

// Everything that needs Python objects happens in coefficient_texts. What remains is a vector of
// C++ strings, which is why the construction can run with the lock released.
PyObject* field_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto texts = coefficient_texts(a[0], "coeffs");
  if (!texts) return nullptr;
  // Factoring a large defining polynomial takes a while: without the lock.
  auto f = without_gil([&] { return NumberField::from_coeffs(*texts); });
  if (!f) return raise_core_error(Exc::NumberFieldError, f.error()), nullptr;
  return create_instance_of<PyNumberField>(type, std::move(*f));
}

constexpr Param kNParams[] = {{"n", true}};
constexpr ArgSpec kCyclotomicArgs{"NumberField.cyclotomic()", kNParams};

// Registered with METH_CLASS, so the unused first parameter is the class and not an instance. No
// range is tested here: n = 0 or an n with phi(n) above the limit reaches the core, whose error
// becomes NumberFieldError.
PyObject* field_cyclotomic(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCyclotomicArgs, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  const uint64_t order = *n;
  auto f = without_gil([&] { return NumberField::cyclotomic(order); });
  if (!f) return raise_core_error(Exc::NumberFieldError, f.error()), nullptr;
  return wrap_number_field(std::move(*f));
}

bool field_receiver(PyObject* self) { return check_instance(self, kNumberFieldClass); }

PyObject* field_degree(PyObject* self, void*) {
  if (!field_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(fld(self).degree());
}
PyObject* field_defining_polynomial(PyObject* self, void*) {
  if (!field_receiver(self)) return nullptr;
  return int_list(fld(self).defining_polynomial());
}
// The discriminant of f can differ from that of the field by a square factor: for x^2 - 5 it is
// 20, while the field Q(sqrt(5)) has discriminant 5.
PyObject* field_discriminant(PyObject* self, void*) {
  if (!field_receiver(self)) return nullptr;
  auto z = integer_to_py_int(fld(self).polynomial_discriminant());
  return z ? z->release() : nullptr;
}
// None is the regular answer for a field that carries no cyclotomic order, so callers must be
// ready for it.
PyObject* field_cyclotomic_order(PyObject* self, void*) {
  if (!field_receiver(self)) return nullptr;
  if (auto n = fld(self).cyclotomic_order()) return PyLong_FromUnsignedLongLong(*n);
  Py_RETURN_NONE;
}
PyObject* field_variable(PyObject* self, void*) {
  if (!field_receiver(self)) return nullptr;
  return str_from_utf8(fld(self).variable());
}

// Why a generator name would make element texts misread, or nothing. The
// name is written bare in every element text ("3*t^2 - t + 1"): an empty
// name turns the generator into "0" and a + b*t into "a + b*", and white
// space, control characters, the operator and grouping characters of the
// text, or a leading digit make the text read as another polynomial.
std::optional<std::string> variable_name_fault(std::string_view name) {
  // The tests run in order and the first fault found is the one reported. This one must come
  // first, since front() is undefined on an empty name.
  if (name.empty()) return "the generator name is empty, so the generator would be written as 0";
  if (name.front() >= '0' && name.front() <= '9')
    return "the generator name " + std::string(name) + " starts with a digit, so a*" + std::string(name) +
           " would read as a coefficient";
  // The bytes are read as unsigned on purpose. Where char is signed, the UTF-8 bytes of a letter
  // such as the Greek zeta would be negative, fall below 0x20 and be refused as control
  // characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == ' ')
      return std::string("the generator name contains white space or a control character");
    // The cast back to char makes the search compare the byte itself. An underscore or a digit
    // after the first place is not in the set, so zeta_8 is accepted while a.b and t^2 are
    // refused.
    if (std::string_view("+-*/^()[],.").find(static_cast<char>(c)) != std::string_view::npos)
      return "the generator name " + std::string(name) + " contains '" + static_cast<char>(c) +
             "', which element texts use as an operator";
  }
  return std::nullopt;
}

constexpr Param kVarParams[] = {{"var", true}};
constexpr ArgSpec kWithVariableArgs{"NumberField.with_variable()", kVarParams};

// Returns a new NumberField object and leaves self as it is. The name is checked here, before the
// core call, and a bad one raises ValueError and not NumberFieldError.
PyObject* field_with_variable(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kWithVariableArgs, args, kwargs, a)) return nullptr;
  if (!field_receiver(self)) return nullptr;
  auto name = extract_str(a[0], "var");
  if (!name) return nullptr;
  if (auto why = variable_name_fault(*name)) {
    const std::string msg = "argument 'var': " + *why;
    PyErr_SetString(PyExc_ValueError, msg.c_str());
    return nullptr;
  }
  return wrap_number_field(fld(self).with_variable(std::string(*name)));
}

PyObject* field_generator(PyObject* self, PyObject*) {
  if (!field_receiver(self)) return nullptr;
  return wrap_number_field_element(fld(self).generator());
}
PyObject* field_zero(PyObject* self, PyObject*) {
  if (!field_receiver(self)) return nullptr;
  return wrap_number_field_element(fld(self).zero());
}
PyObject* field_one(PyObject* self, PyObject*) {
  if (!field_receiver(self)) return nullptr;
  return wrap_number_field_element(fld(self).one());
}

// Shares kCoeffsParams with the constructor, so renaming the keyword there renames it for
// element() too.
constexpr ArgSpec kElementArgs{"NumberField.element()", kCoeffsParams};

PyObject* field_element(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kElementArgs, args, kwargs, a)) return nullptr;
  if (!field_receiver(self)) return nullptr;
  auto texts = coefficient_texts(a[0], "coeffs");
  if (!texts) return nullptr;
  // The texts are parsed without the lock: they are as many as the caller
  // gives (the count is checked against the degree after they parse).
  const NumberField& field = fld(self);
  auto e = without_gil([&] { return field.element_from_values(*texts); });
  // Too many coefficients and texts that do not parse both arrive here as a core error. In a field
  // of degree 2, element([1, 2, 3]) has one coefficient too many.
  if (!e) return raise_core_error(Exc::NumberFieldError, e.error()), nullptr;
  return wrap_number_field_element(std::move(*e));
}

using FieldSlots = ValueSlots<kNumberFieldClass, &fld>;

// The polynomial is written in x whatever name with_variable has set, so two fields that differ
// only in the generator name have the same repr. NumberField([1, 0, 1]) shows degree=2.
PyObject* field_repr(PyObject* self) {
  if (!field_receiver(self)) return nullptr;
  return str_from_utf8("NumberField(" + fld(self).render_defining_polynomial("x") + ", degree=" +
              std::to_string(fld(self).degree()) + ")");
}

const PyMethodDef kFieldMethods[] = {
    method_def<&field_cyclotomic>("cyclotomic",
                                  "cyclotomic($cls, n)\n--\n\nQ(zeta_n) on the n-th cyclotomic polynomial "
                                  "(n >= 1, phi(n) <= 1024).",
                                  METH_CLASS),
    method_def<&field_with_variable>("with_variable",
                                     "with_variable($self, var)\n--\n\nThe same field, its generator written `var` "
                                     "(non-empty, not starting with a digit, without white space or any of "
                                     "+ - * / ^ ( ) [ ] , .)."),
    method_def<&field_generator>("generator", "generator($self)\n--\n\nThe generator a (the class of x)."),
    method_def<&field_zero>("zero", "zero($self)\n--\n\nThe element 0."),
    method_def<&field_one>("one", "one($self)\n--\n\nThe element 1."),
    method_def<&field_element>("element",
                               "element($self, coeffs)\n--\n\nThe element sum c_i a^i (at most degree "
                               "coefficients, constant term first)."),
};
const PyGetSetDef kFieldGetters[] = {
    {"degree", getter_fn<&field_degree>(), nullptr, "[K : Q], the degree of f.", nullptr},
    {"defining_polynomial", getter_fn<&field_defining_polynomial>(), nullptr,
     "The canonical f as ints, constant term first.", nullptr},
    {"polynomial_discriminant", getter_fn<&field_discriminant>(), nullptr,
     "The discriminant of f (not of the field).", nullptr},
    {"cyclotomic_order", getter_fn<&field_cyclotomic_order>(), nullptr, "n for Q(zeta_n), else None.", nullptr},
    {"variable", getter_fn<&field_variable>(), nullptr, "The generator's name in element texts.", nullptr},
};
// Equality compares the fields by value, and the explicit hash slot makes instances unhashable:
// hash(field) raises TypeError, and a field cannot be a dict key or a set member.
const PyType_Slot kFieldSlots[] = {
    {Py_tp_new, slot<&field_new>()},
    FieldSlots::equality<&NumberField::equals>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    FieldSlots::str<&NumberField::fmt>(),
    {Py_tp_repr, slot<&field_repr>()},
};
ItemTable kFieldItems{kFieldMethods, kFieldGetters, {}, kFieldSlots};

// --- NumberFieldElement ---

bool elt_receiver(PyObject* self) { return check_instance(self, kNumberFieldElementClass); }

// Each access creates another Python object, so x.field is x.field is False. Compare fields with
// ==.
PyObject* elt_field(PyObject* self, void*) {
  if (!elt_receiver(self)) return nullptr;
  return wrap_number_field(elt(self).field());
}
PyObject* elt_coefficients(PyObject* self, PyObject*) {
  if (!elt_receiver(self)) return nullptr;
  return fraction_list(elt(self).coefficients());
}
// In Q(i) the norm of 1 + 2*i is 1 + 4 = 5. The reference x is taken before the lock is released,
// so the lambda handles no Python object; the caller's reference to self keeps the element alive
// meanwhile.
PyObject* elt_norm(PyObject* self, PyObject*) {
  if (!elt_receiver(self)) return nullptr;
  const NumberFieldElement& x = elt(self);
  auto r = without_gil([&] { return x.norm(); });
  if (!r) return budget_to_py_exception(exception_class(Exc::BudgetExceededError), r.error()), nullptr;
  return fraction(*r);
}
// Has no failure path in the core and stays under the lock, unlike the norm. In Q(i) the trace of
// 1 + 2*i is 2.
PyObject* elt_trace(PyObject* self, PyObject*) {
  if (!elt_receiver(self)) return nullptr;
  return fraction(elt(self).trace());
}
// The list can be shorter than degree + 1, since an element may lie in a smaller field: in Q(i), 1
// + 2*i gives [5, -2, 1] for x^2 - 2*x + 5, but 3 gives [-3, 1].
PyObject* elt_minimal_polynomial(PyObject* self, PyObject*) {
  if (!elt_receiver(self)) return nullptr;
  const NumberFieldElement& x = elt(self);
  auto r = without_gil([&] { return x.minimal_polynomial(); });
  if (!r) return budget_to_py_exception(exception_class(Exc::BudgetExceededError), r.error()), nullptr;
  return fraction_list(*r);
}
// Unlike norm and minimal_polynomial, this can fail for a mathematical reason, the inverse of
// zero, so its errors go through NumberFieldError.
PyObject* elt_inverse(PyObject* self, PyObject*) {
  if (!elt_receiver(self)) return nullptr;
  const NumberFieldElement& x = elt(self);
  auto r = without_gil([&] { return x.inverse(); });
  if (!r) return raise_core_error(Exc::NumberFieldError, r.error()), nullptr;
  return wrap_number_field_element(std::move(*r));
}
PyObject* elt_is_zero(PyObject* self, PyObject*) {
  if (!elt_receiver(self)) return nullptr;
  return PyBool_FromLong(elt(self).is_zero() ? 1 : 0);
}
PyObject* elt_is_one(PyObject* self, PyObject*) {
  if (!elt_receiver(self)) return nullptr;
  return PyBool_FromLong(elt(self).is_one() ? 1 : 0);
}

// Used only as a template argument, so each number slot gets its own instantiation of elt_binary.
enum class Op { Add, Sub, Mul, Div };

// Python calls the same slot for both operand orders, so either side may be of a foreign type.
// NotImplemented lets the other operand try, after which Python raises TypeError. Nothing is
// coerced here: x + 1 needs field.one() or field.element([1]) in place of the int.
template <Op O>
PyObject* elt_binary(PyObject* left, PyObject* right) {
  if (!is_instance(left, kNumberFieldElementClass) || !is_instance(right, kNumberFieldElementClass))
    Py_RETURN_NOTIMPLEMENTED;
  const NumberFieldElement& x = elt(left);
  const NumberFieldElement& y = elt(right);
  // The last return is not inside an if constexpr, so it is compiled for every Op. The lambda's
  // return type is deduced from both returns, which means add, sub and mul must have the same
  // return type as div.
  std::expected<NumberFieldElement, numfield::NumberFieldError> r = [&] {
    if constexpr (O == Op::Add) return x.add(y);
    if constexpr (O == Op::Sub) return x.sub(y);
    if constexpr (O == Op::Mul) return x.mul(y);
    return x.div(y);
  }();
  // The fields of the two operands are not compared here. Whatever the core refuses about the pair
  // is raised as NumberFieldError.
  if (!r) return raise_core_error(Exc::NumberFieldError, r.error()), nullptr;
  return wrap_number_field_element(std::move(*r));
}

PyObject* elt_neg(PyObject* self) {
  if (!elt_receiver(self)) return nullptr;
  return wrap_number_field_element(elt(self).neg());
}

// Serves both ** and pow(). The base is tested first because Python also calls this slot for 2 **
// x, where the element is the exponent; that case is declined.
PyObject* elt_pow(PyObject* base, PyObject* exponent, PyObject* modulus) {
  if (!is_instance(base, kNumberFieldElementClass)) Py_RETURN_NOTIMPLEMENTED;
  // Accepts ints and objects with __index__. A float such as 2.0 has none, so x ** 2.0 is
  // declined; the error is cleared because NotImplemented must be returned with no exception
  // pending.
  Ref index = Ref::steal(PyNumber_Index(exponent));
  if (!index) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  int overflow = 0;
  const long long e = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // An exponent outside the signed 64-bit range sets overflow without raising. The value -1 alone
  // proves nothing, since it is also the valid exponent of x ** -1, so a pending error is required
  // as well.
  if (overflow != 0 || (e == -1 && PyErr_Occurred() != nullptr)) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  // Plain ** passes None as the modulus. This refusal comes after the exponent checks, so an
  // unsuitable exponent is declined before the modulus is looked at.
  if (modulus != Py_None) {
    PyErr_SetString(PyExc_TypeError, "pow() with a modulus is not defined for number-field elements");
    return nullptr;
  }
  const NumberFieldElement& x = elt(base);
  // The magnitude as an unsigned value: -(2^63) has no signed negation.
  const uint64_t magnitude = e < 0 ? static_cast<uint64_t>(-(e + 1)) + 1 : static_cast<uint64_t>(e);
  // For e = -3 the magnitude is -(-3 + 1) + 1 = 3, and for e = -2^63 it is (2^63 - 1) + 1 = 2^63,
  // with no signed overflow on the way.
  std::optional<NumberFieldElement> start;
  if (e < 0) {
    // A negative power is the positive power of the inverse: x ** -3 is computed as (1/x)^3. Zero
    // to a negative power therefore stops here with the error of the inverse.
    auto inv = x.inverse();
    if (!inv) return raise_core_error(Exc::NumberFieldError, inv.error()), nullptr;
    start = std::move(*inv);
  }
  // b refers either to the inverse held in start or to the element itself, without a copy. start
  // must stay in scope until pow has returned.
  const NumberFieldElement& b = start ? *start : x;
  auto r = without_gil([&] { return b.pow(magnitude); });
  if (!r) return budget_to_py_exception(exception_class(Exc::BudgetExceededError), r.error()), nullptr;
  return wrap_number_field_element(std::move(*r));
}

using EltSlots = ValueSlots<kNumberFieldElementClass, &elt>;

const PyMethodDef kEltMethods[] = {
    method_def<&elt_coefficients>("coefficients",
                                  "coefficients($self)\n--\n\nThe degree coordinates as Fractions, ascending."),
    method_def<&elt_norm>("norm", "norm($self)\n--\n\nThe norm N(x) as a Fraction."),
    method_def<&elt_trace>("trace", "trace($self)\n--\n\nThe trace Tr(x) as a Fraction."),
    method_def<&elt_minimal_polynomial>(
        "minimal_polynomial",
        "minimal_polynomial($self)\n--\n\nThe monic minimal polynomial over Q, Fractions, constant term first."),
    method_def<&elt_inverse>("inverse", "inverse($self)\n--\n\n1/x; NumberFieldError E-NUMF-005 for zero."),
    method_def<&elt_is_zero>("is_zero", "is_zero($self)\n--\n\nWhether x is 0."),
    method_def<&elt_is_one>("is_one", "is_one($self)\n--\n\nWhether x is 1."),
};
const PyGetSetDef kEltGetters[] = {
    {"field", getter_fn<&elt_field>(), nullptr, "The field of the element (a new object over the same field).",
     nullptr},
};
// One elt_binary instantiation per operator covers both operand orders. As with fields, equality
// is by value and elements are unhashable.
const PyType_Slot kEltSlots[] = {
    {Py_nb_add, slot<&elt_binary<Op::Add>>()},
    {Py_nb_subtract, slot<&elt_binary<Op::Sub>>()},
    {Py_nb_multiply, slot<&elt_binary<Op::Mul>>()},
    {Py_nb_true_divide, slot<&elt_binary<Op::Div>>()},
    {Py_nb_negative, slot<&elt_neg>()},
    {Py_nb_power, slot<&elt_pow>()},
    EltSlots::equality<&NumberFieldElement::equals>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    EltSlots::str<&NumberFieldElement::fmt>(),
    EltSlots::repr_in<"NumberFieldElement(", &NumberFieldElement::fmt>(),
};
// The arguments are the methods, the getters, an empty third group and the slots, in the same
// order as in kFieldItems.
ItemTable kEltItems{kEltMethods, kEltGetters, {}, kEltSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(number_field, kNumberFieldClass, kFieldItems);
TESSARYN_PY_CLASS(NumberField, kNumberFieldClass);
TESSARYN_PY_CLASS_ITEMS(number_field_element, kNumberFieldElementClass, kEltItems);
TESSARYN_PY_CLASS(NumberFieldElement, kNumberFieldElementClass);

}  // namespace tessaryn::lib
