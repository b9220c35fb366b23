// FiniteField: GF(p) and GF(p^k), shared immutable field records.
#include <ranges>
#include <string>

#include "ffield/ffield_classes.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Exposes finite fields GF(p) and GF(p^k) to Python and converts their elements between Python and
// C++ values. A field is built from a numeral and a degree by field_new, or from explicit
// coefficients by field_with_defining_polynomial; both turn a refusal of the core into a Python
// FiniteFieldError. Elements come in through element_from_py, which reads integers of up to 128
// bits and reduces them modulo p, and go out through element_to_py; the matrix code shares this
// pair. The Python methods test the receiver before they read the field behind it, and the tables
// at the end join them to the class.
constinit ClassSpec kFiniteFieldClass = {
    "FiniteField", "tessaryn",
    "A finite field GF(q) with `q = p^k`.\n\n"
    "p is a prime below 2^64 and k lies in 1..=64. "
    "Extensions use the Conway polynomial where FLINT tabulates one; elements are ints (the prime subfield) or "
    "coordinate lists over GF(p) in the basis 1, a, a^2, ...",
    "(p, k=1)", TESSARYN_INSTANCE_LAYOUT(PyFiniteField), nullptr};

// For code that already holds a core field, such as a matrix handing out its own. The constructor
// goes through create_instance_of instead, because it has to honour the type it was called on.
PyObject* wrap_finite_field(ffield::FiniteField f) {
  return create_instance<PyFiniteField>(kFiniteFieldClass, std::move(f));
}

namespace {

// One text for the TypeErrors of element_from_py, so a wrong value and a wrong item inside a
// sequence are reported alike.
const char kElementTypeError[] =
    "a GF(q) element must be an int, or a sequence of ints giving its coordinates over the prime subfield "
    "(ascending)";

// The signed 128-bit reading of an integer: the low 64 bits by the integer
// protocol masked, the high 64 bits from (value >> 64). Nothing (and no
// error pending) when the value is no such integer.
std::optional<__int128> read_i128(PyObject* value) {
  // Takes ints and objects with __index__ but no floats, so 2.0 is refused rather than truncated.
  // The error is cleared because the caller chooses its own exception.
  Ref index = Ref::steal(PyNumber_Index(value));
  if (!index) {
    PyErr_Clear();
    return std::nullopt;
  }
  // The mask yields the value modulo 2^64 in two's complement, so negative and wider numbers pass
  // without an overflow error.
  const unsigned long long low = PyLong_AsUnsignedLongLongMask(index.get());
  // All ones is both the error return and a valid low half (the value -1 has it), so
  // PyErr_Occurred has to decide.
  if (low == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  Ref shift = Ref::steal(PyLong_FromLong(64));
  // Python's right shift rounds towards minus infinity, which carries the sign into the high half:
  // -1 gives high -1, and 2^64 + 5 gives high 1 beside low 5. A failed `shift` leads to the same
  // exit as a failed shift operation.
  Ref high_obj = Ref::steal(shift ? PyNumber_Rshift(index.get(), shift.get()) : nullptr);
  if (!high_obj) {
    PyErr_Clear();
    return std::nullopt;
  }
  // This conversion doubles as the range check: 2^127 >> 64 is 2^63, which does not fit a signed
  // 64-bit integer, so values outside the signed 128-bit range end here.
  const long long high = PyLong_AsLongLong(high_obj.get());
  if (high == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  // Both halves pass through uint64_t, so the low one is not sign-extended over the high one and
  // no negative number is shifted.
  const unsigned __int128 bits =
      (static_cast<unsigned __int128>(static_cast<uint64_t>(high)) << 64) | static_cast<uint64_t>(low);
  return static_cast<__int128>(bits);
}

// The C++ remainder takes the sign of the dividend, so a negative one is lifted by p: -3 with p =
// 7 gives -3, then 4. The modulus is widened first because a p of 2^63 or more does not fit a
// signed 64-bit type. p must not be zero.
uint64_t reduce_i128(__int128 v, uint64_t p) {
  const __int128 m = static_cast<__int128>(p);
  __int128 r = v % m;
  if (r < 0) r += m;
  return static_cast<uint64_t>(r);
}

}  // namespace

// The integer reading is tried first. It leaves no error pending when it fails, so the tests after
// it are free to sort the value into oversized int, wrong type or coordinate sequence.
std::optional<ffield::GfElement> element_from_py(const ffield::FiniteField& field, PyObject* value) {
  const uint64_t p = field.characteristic();
  if (auto v = read_i128(value)) {
    const uint64_t c = reduce_i128(*v, p);
    // An integer is a single constant coefficient, over an extension too: 10 in a field of
    // characteristic 7 is passed on as the one coordinate 3.
    auto e = field.element_from_coeffs(std::span<const uint64_t>(&c, 1));
    if (!e) return raise_core_error(Exc::FiniteFieldError, e.error()), std::nullopt;
    return std::move(*e);
  }
  // An int that read_i128 refused is taken as out of range. This test must stay behind the
  // reading, or ordinary ints would end in OverflowError.
  if (PyLong_Check(value)) {
    PyErr_SetString(PyExc_OverflowError,
                    "this integer is too large to reduce into GF(q) here; reduce it modulo the characteristic before "
                    "passing it");
    return std::nullopt;
  }
  // A str counts as a sequence in Python, so it has to be excluded by name.
  if (PyUnicode_Check(value) || PySequence_Check(value) == 0) {
    PyErr_SetString(PyExc_TypeError, kElementTypeError);
    return std::nullopt;
  }
  Ref seq = Ref::steal(PySequence_Fast(value, kElementTypeError));
  if (!seq) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, kElementTypeError);
    return std::nullopt;
  }
  // At most k <= 64 coefficients: a longer list is refused by its length
  // before any item is read.
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  if (static_cast<uint64_t>(n) > field.degree())
    return raise_core_error<ffield::FiniteFieldError>(
               Exc::FiniteFieldError,
               ffield::FiniteFieldError::MalformedElement{static_cast<uint64_t>(n), field.degree()}),
           std::nullopt;
  std::vector<uint64_t> coeffs;
  coeffs.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    auto v = read_i128(item);
    if (!v) {
      PyErr_SetString(PyExc_TypeError, kElementTypeError);
      return std::nullopt;
    }
    // The core receives coordinates already in 0..p-1: [-1, 9] over characteristic 7 becomes 6 and
    // 2.
    coeffs.push_back(reduce_i128(*v, p));
  }
  auto e = field.element_from_coeffs(coeffs);
  if (!e) return raise_core_error(Exc::FiniteFieldError, e.error()), std::nullopt;
  return std::move(*e);
}

// The stored element may have fewer coordinates than the degree, so missing ones are written as 0:
// with k = 3, a stored {1, 2} comes out as [1, 2, 0]. The list length therefore depends on the
// field and not on the element.
PyObject* element_to_py(const ffield::FiniteField& field, const ffield::GfElement& e) {
  if (field.is_prime_field()) return PyLong_FromUnsignedLongLong(e.empty() ? 0 : e[0]);
  return list_from(std::views::iota(uint32_t{0}, field.degree()),
                   [&](uint32_t i) { return PyLong_FromUnsignedLongLong(i < e.size() ? e[i] : 0); });
}

namespace {

// Reads the value without a type test of its own here; the methods call receiver first, which sets
// the Python error for a wrong object.
const ffield::FiniteField& fld(PyObject* o) { return PyFiniteField::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kFiniteFieldClass); }

constexpr Param kNewParams[] = {{"p", true}, {"k", false}};
constexpr ArgSpec kNewArgs{"FiniteField()", kNewParams};

PyObject* field_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  uint32_t k = 1;
  if (a[1] != nullptr) {
    auto kv = extract_u64(a[1], "k");
    if (!kv) return nullptr;
    // Checked before the cast, which would otherwise wrap: k = 4294967297 would become 1 and
    // quietly give the prime field.
    if (*kv > 0xffffffffULL) {
      PyErr_SetString(PyExc_OverflowError, "argument 'k': value does not fit in an unsigned 32-bit integer");
      return nullptr;
    }
    k = static_cast<uint32_t>(*kv);
  }
  // p is handled as text and not as a machine integer, so that a number of any length can be
  // quoted in the error. It is read after k, so a bad k is reported first.
  auto t = extract_integer_text(a[0]);
  if (!t) return nullptr;
  // The numeral: Unicode white space trimmed, one optional '+', digits.
  Ref raw = Ref::steal(PyUnicode_DecodeUTF8(t->data(), static_cast<Py_ssize_t>(t->size()), "replace"));
  if (!raw) return nullptr;
  Ref stripped = Ref::steal(PyObject_CallMethod(raw.get(), "strip", nullptr));
  if (!stripped) return nullptr;
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(stripped.get(), &len);
  if (utf8 == nullptr) return nullptr;
  const std::string trimmed(utf8, static_cast<std::size_t>(len));
  std::string digits = trimmed;
  // Just one sign is removed: "++7" keeps a '+' and fails the digit test, as "-7" does with its
  // minus.
  if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
  // Starts false for an empty text, because the loop alone would accept a numeral without digits.
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits &= c >= '0' && c <= '9';
  if (!all_digits)
    return raise_core_error<ffield::FiniteFieldError>(Exc::FiniteFieldError,
                                                      ffield::FiniteFieldError::NotPrime{trimmed}),
           nullptr;
  // The bound is tested after each digit, so v is below 2^64 before the next multiplication and
  // 128 bits cannot overflow, however long the numeral is. Leading zeros are harmless: "007" gives
  // 7.
  unsigned __int128 v = 0;
  for (char c : digits) {
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 0xffffffffffffffffULL) {
      // Digits alone name a number that does not fit; with a sign the text
      // is no numeral of this form.
      if (trimmed[0] != '+')
        return raise_core_error<ffield::FiniteFieldError>(Exc::FiniteFieldError,
                                                          ffield::FiniteFieldError::ModulusTooLarge{trimmed}),
               nullptr;
      return raise_core_error<ffield::FiniteFieldError>(Exc::FiniteFieldError,
                                                        ffield::FiniteFieldError::NotPrime{trimmed}),
             nullptr;
    }
  }
  const uint64_t p = static_cast<uint64_t>(v);
  // The prime first, then the extension (so FiniteField(4, 0) names the
  // characteristic, FiniteField(7, 0) the degree). A composite p with a
  // valid degree is refused by the extension, whose refusal of a prime power
  // names the field of that degree (FiniteField(9, 2) is FiniteField(3, 4)).
  auto f = ffield::FiniteField::prime(p);
  // With k = 1 the outcome of prime() stands, good or bad. Otherwise create() decides, unless both
  // p and k are bad; then the refusal of p is kept. So (4, 0) reports the 4, while (9, 2) goes on
  // to create().
  if (k != 1 && (f || (k >= 1 && k <= ffield::kMaxExtensionDegree))) f = ffield::FiniteField::create(p, k);
  if (!f) return raise_core_error(Exc::FiniteFieldError, f.error()), nullptr;
  return create_instance_of<PyFiniteField>(type, std::move(*f));
}

constexpr Param kDefParams[] = {{"p", true}, {"coeffs", true}};
constexpr ArgSpec kDefArgs{"FiniteField.with_defining_polynomial()", kDefParams};

// A class method that ignores the class it is called on: the result is made by wrap_finite_field.
PyObject* field_with_defining_polynomial(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDefArgs, args, kwargs, a)) return nullptr;
  auto p = extract_u64(a[0], "p");
  if (!p) return nullptr;
  PyObject* c = a[1];
  // bytes is refused along with str, since it is a sequence whose items are small ints and would
  // pass as coefficients.
  if (PyUnicode_Check(c) || PyBytes_Check(c) || PySequence_Check(c) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of ints, got %s", python_type_name(c).c_str());
    return argument_error("coeffs"), nullptr;
  }
  Ref seq = Ref::steal(PySequence_Fast(c, "expected a sequence of ints"));
  if (!seq) return argument_error("coeffs"), nullptr;
  // The length is not capped before it is read (the degree cap is the
  // field's): the read polls (conversion_may_go_on).
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<uint64_t> coeffs;
  coeffs.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (!conversion_may_go_on(conversion_work(item))) return nullptr;
    auto v = extract_u64(item, "coeffs");
    if (!v) return nullptr;
    coeffs.push_back(*v);
  }
  // The coefficients are reduced (and copied) as many as they are: without
  // the lock.
  const uint64_t prime = *p;
  // The work touches just the C++ copies `prime` and `coeffs`; no Python object may be used inside
  // it.
  auto f = without_gil([&] { return ffield::FiniteField::with_defining_polynomial(prime, coeffs); });
  if (!f) return raise_core_error(Exc::FiniteFieldError, f.error()), nullptr;
  return wrap_finite_field(std::move(*f));
}

PyObject* field_characteristic(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(fld(self).characteristic());
}
PyObject* field_degree(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLong(fld(self).degree());
}
// The order can exceed what a 64-bit conversion carries, so it goes through 16 bytes. They are
// extracted by shifting, lowest first, which does not depend on the byte order of the machine: q =
// 256 sets bytes[1] to 1 and the rest to 0. Read as unsigned, so a set top bit does not make the
// number negative.
PyObject* field_order(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  auto q = fld(self).order();
  if (!q) Py_RETURN_NONE;
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>((*q >> (8 * i)) & 0xff);
  return _PyLong_FromByteArray(bytes, 16, /*little_endian=*/1, /*is_signed=*/0);
}
PyObject* field_is_prime_field(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(fld(self).is_prime_field() ? 1 : 0);
}

PyObject* field_defining_polynomial(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  const auto& m = fld(self).defining_polynomial();
  return list_from(m, [&](const auto& item) { return PyLong_FromUnsignedLongLong(item); });
}

PyObject* field_generator(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto g = fld(self).generator();
  if (!g) Py_RETURN_NONE;
  return element_to_py(fld(self), *g);
}

constexpr Param kRenderParams[] = {{"value", true, false, false}};
constexpr ArgSpec kRenderArgs{"FiniteField.render()", kRenderParams};

PyObject* field_render(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRenderArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto e = element_from_py(fld(self), a[0]);
  if (!e) return nullptr;
  return str_from_utf8(fld(self).render_element(*e));
}

// For an extension the modulus is added in the variable x, which tells apart two fields of equal
// order built on different polynomials.
PyObject* field_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const ffield::FiniteField& f = fld(self);
  if (f.is_prime_field()) return str_from_utf8(f.text());
  return str_from_utf8(f.text() + " [" + ffield::FiniteField::format_polynomial(f.defining_polynomial(), "x") + "]");
}

// The hash: the characteristic and the degree, then the defining
// polynomial's coefficients, folded by multiplication with 1000003.
uint64_t field_hash_value(const ffield::FiniteField& f) {
  // Unsigned arithmetic, so overflow wraps modulo 2^64. For GF(7), whose polynomial is empty, the
  // loop adds nothing and the hash is 7 + 1000003 = 1000010. Whatever enters here must agree
  // between fields that same_field calls equal, or dict lookups would miss.
  uint64_t h = f.characteristic() + static_cast<uint64_t>(f.degree()) * 1000003ULL;
  for (uint64_t c : f.defining_polynomial()) h = c + h * 1000003ULL;
  return h;
}
using FieldSlots = ValueSlots<kFiniteFieldClass, &fld>;

const PyMethodDef kFieldMethods[] = {
    method_def<&field_with_defining_polynomial>(
        "with_defining_polynomial",
        "with_defining_polynomial($cls, p, coeffs)\n--\n\nGF(p^d) defined by the monic irreducible polynomial with "
        "these coefficients (constant term first).",
        METH_CLASS),
    method_def<&field_defining_polynomial>(
        "defining_polynomial",
        "defining_polynomial($self)\n--\n\nThe modulus, constant term first, leading 1 included; [] for GF(p)."),
    method_def<&field_generator>("generator",
                                 "generator($self)\n--\n\nThe generator a as k coordinates; None for GF(p)."),
    method_def<&field_render>("render", "render($self, value)\n--\n\nThe text of an element, e.g. 'a^2 + 1'."),
};
// The setter entries are null, which makes these attributes read-only in Python.
const PyGetSetDef kFieldGetters[] = {
    {"characteristic", getter_fn<&field_characteristic>(), nullptr, "The prime p.", nullptr},
    {"degree", getter_fn<&field_degree>(), nullptr, "The extension degree k.", nullptr},
    {"order", getter_fn<&field_order>(), nullptr, "q = p^k, or None when it needs more than 128 bits.", nullptr},
    {"is_prime_field", getter_fn<&field_is_prime_field>(), nullptr, "Whether k = 1.", nullptr},
};
// Equality and hash belong together: a change to what same_field compares has to be matched in
// field_hash_value.
const PyType_Slot kFieldSlots[] = {
    {Py_tp_new, slot<&field_new>()},
    FieldSlots::str<&ffield::FiniteField::text>(),
    {Py_tp_repr, slot<&field_repr>()},
    FieldSlots::equality<&ffield::FiniteField::same_field, OtherOperand::kUnequal>(),
    FieldSlots::hash<&field_hash_value>(),
};
ItemTable kFieldItems{kFieldMethods, kFieldGetters, {}, kFieldSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(finite_field, kFiniteFieldClass, kFieldItems);
TESSARYN_PY_CLASS(FiniteField, kFiniteFieldClass);

}  // namespace tessaryn::lib
