#include "lib/convert.h"

// g++ 12 reports disengaged std::optional payloads copied into std::expected
// as "may be used uninitialized"; they are never read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <fmt/format.h>

#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/isolated.h"
#include "lib/call.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

namespace {

// Calls the method `name` of obj with the given arguments (new reference).
Ref call_method(PyObject* obj, const char* name, PyObject* a = nullptr, PyObject* b = nullptr) {
  Ref method = Ref::steal(PyObject_GetAttrString(obj, name));
  if (!method) return {};
  if (a == nullptr) return Ref::steal(PyObject_CallNoArgs(method.get()));
  if (b == nullptr) return Ref::steal(PyObject_CallOneArg(method.get(), a));
  return Ref::steal(PyObject_CallFunctionObjArgs(method.get(), a, b, nullptr));
}

std::string qualname_of_type(PyObject* obj) {
  std::string out = "<unknown>";
  if (PyObject* q = PyType_GetQualName(Py_TYPE(obj))) {
    if (const char* u = PyUnicode_AsUTF8(q)) out = u;
    Py_DECREF(q);
  }
  PyErr_Clear();
  return out;
}

Ref new_int(long v) {
  Ref r = Ref::steal(PyLong_FromLong(v));
  if (!r) panic("could not create a small int");
  return r;
}

}  // namespace

std::optional<int64_t> py_int_word(PyObject* int_obj) noexcept {
  // An exact int of up to two digits is read in place, and one of four or
  // more digits (over 90 bits) does not fit; the others (three digits, int
  // subclasses) ask CPython.
  if (PyLong_CheckExact(int_obj)) {
    static_assert(PyLong_SHIFT == 30, "two digits fit a word, four do not");
    const auto* v = reinterpret_cast<const PyLongObject*>(int_obj);
    const Py_ssize_t size = Py_SIZE(v);
    if (size >= -2 && size <= 2) {
      int64_t m = 0;
      if (size != 0) m = static_cast<int64_t>(v->ob_digit[0]);
      if (size == 2 || size == -2) m |= static_cast<int64_t>(v->ob_digit[1]) << PyLong_SHIFT;
      return size < 0 ? -m : m;
    }
    if (size > 3 || size < -3) return std::nullopt;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(int_obj, &overflow);
  if (overflow != 0) return std::nullopt;
  return static_cast<int64_t>(v);
}

// The module is built for CPython 3.11 only (cmake/Dependencies.cmake); 3.12
// changed the layout of int read here.
static_assert(PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000, "the int layout of CPython 3.11");

std::uint64_t conversion_work(PyObject* obj) noexcept {
  if (!PyLong_Check(obj)) return 1;
  const Py_ssize_t size = Py_SIZE(reinterpret_cast<const PyLongObject*>(obj));
  const auto digits = static_cast<std::uint64_t>(size < 0 ? -size : size);
  return 1 + digits * PyLong_SHIFT / 64;
}

std::uint64_t conversion_work(const Integer& z) noexcept { return 1 + mpz_size(z.get()); }

std::size_t known_item_count(PyObject* obj) noexcept {
  if (PyList_Check(obj) || PyTuple_Check(obj)) return static_cast<std::size_t>(PySequence_Fast_GET_SIZE(obj));
  return 0;
}

Integer big_int_from_exact_int(PyObject* int_obj) {
  // The magnitude's digits of PyLong_SHIFT bits, least significant first,
  // read in place: each is a word of sizeof(digit) bytes whose top bits are
  // nails; the sign is the sign of the size.
  static_assert(sizeof(digit) * 8 > PyLong_SHIFT);
  const auto* v = reinterpret_cast<const PyLongObject*>(int_obj);
  const Py_ssize_t size = Py_SIZE(v);
  const auto count = static_cast<std::size_t>(size < 0 ? -size : size);
  Integer z;
  mpz_import(z.get(), count, -1, sizeof(digit), 0, sizeof(digit) * 8 - PyLong_SHIFT, v->ob_digit);
  if (size < 0) mpz_neg(z.get(), z.get());
  return z;
}

std::optional<std::size_t> exact_int_limbs(PyObject* int_obj, std::span<uint64_t> limbs, bool& negative) noexcept {
  // The digits of PyLong_SHIFT bits, least significant first, gathered into
  // words.
  const auto* v = reinterpret_cast<const PyLongObject*>(int_obj);
  const Py_ssize_t size = Py_SIZE(v);
  const auto count = static_cast<std::size_t>(size < 0 ? -size : size);
  if (count * PyLong_SHIFT > limbs.size() * 64) return std::nullopt;
  negative = size < 0;
  std::size_t n = 0;
  unsigned __int128 acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    acc |= static_cast<unsigned __int128>(v->ob_digit[i]) << bits;
    bits += PyLong_SHIFT;
    if (bits >= 64) {
      limbs[n++] = static_cast<uint64_t>(acc);
      acc >>= 64;
      bits -= 64;
    }
  }
  if (bits > 0) limbs[n++] = static_cast<uint64_t>(acc);
  return n;
}

PyResult<Integer> integer_from_py_int(PyObject* obj) {
  // An int in one pass: its machine word, or for an exact int its digits.
  if (PyLong_Check(obj)) {
    if (const auto v = py_int_word(obj)) return Integer(long{*v});
    if (PyLong_CheckExact(obj)) return big_int_from_exact_int(obj);
  }
  Ref holder = Ref::borrow(obj);
  long v = PyLong_AsLong(obj);
  if (!(v == -1 && PyErr_Occurred())) return Integer(v);
  PyErr_Clear();
  if (!PyLong_Check(obj)) {
    // Not an int: follow __index__ once and try its result. (One hop only:
    // an __index__ that returns a non-int, itself say, is refused below
    // instead of being followed for ever.)
    Ref index = call_method(obj, "__index__");
    if (!index) {
      PyErr_Clear();
      PyErr_SetString(PyExc_TypeError, ("expected an int, got " + qualname_of_type(obj)).c_str());
      return error_pending();
    }
    holder = std::move(index);
    v = PyLong_AsLong(holder.get());
    if (!(v == -1 && PyErr_Occurred())) return Integer(v);
    PyErr_Clear();
    if (!PyLong_Check(holder.get())) {
      holder = Ref::steal(PyNumber_Index(holder.get()));
      if (!holder) return error_pending();
    }
  }
  PyObject* n = holder.get();
  unsigned long long u = PyLong_AsUnsignedLongLong(n);
  if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return Integer(static_cast<unsigned long>(u));
  PyErr_Clear();
  if (PyLong_CheckExact(n)) return big_int_from_exact_int(n);

  // An int subclass: through the little-endian bytes of the magnitude, as
  // its own methods give them.
  Ref zero = new_int(0);
  int negative = PyObject_RichCompareBool(n, zero.get(), Py_LT);
  if (negative < 0) return error_pending();
  Ref magnitude = negative ? call_method(n, "__neg__") : Ref::borrow(n);
  if (!magnitude) return error_pending();
  Ref bits_obj = call_method(magnitude.get(), "bit_length");
  if (!bits_obj) return error_pending();
  unsigned long long bits = PyLong_AsUnsignedLongLong(bits_obj.get());
  if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return error_pending();
  Ref count = Ref::steal(PyLong_FromUnsignedLongLong((bits + 7) / 8));
  Ref order = Ref::steal(PyUnicode_FromString("little"));
  if (!count || !order) return error_pending();
  Ref bytes = call_method(magnitude.get(), "to_bytes", count.get(), order.get());
  if (!bytes) return error_pending();
  if (!PyBytes_Check(bytes.get())) return downcast_error(bytes.get(), "PyBytes"), error_pending();
  Integer z;
  mpz_import(z.get(), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())), -1, 1, 0, 0,
             PyBytes_AS_STRING(bytes.get()));
  if (negative) mpz_neg(z.get(), z.get());
  return z;
}


// Digits of an int from which its writing releases the lock (about a
// millisecond of copying; a 2^31-bit int is written in a few tenths).
constexpr size_t kDigitsWrittenUnlocked = size_t{1} << 16;

PyResult<Ref> integer_to_py_int(const Integer& z) {
  mpz_srcptr v = z.get();
  const int sign = mpz_sgn(v);
  if (sign == 0) return new_int(0);
  if (mpz_size(v) == 1) {
    const mp_limb_t limb = mpz_getlimbn(v, 0);
    if (sign > 0) {
      if (limb < (mp_limb_t{1} << 63)) return new_int(static_cast<long>(limb));
      Ref r = Ref::steal(PyLong_FromUnsignedLongLong(limb));
      if (!r) panic("could not create a small int");
      return r;
    }
    if (limb <= (mp_limb_t{1} << 63)) return new_int(static_cast<long>(-static_cast<unsigned long>(limb)));
  }
  // The magnitude's digits of PyLong_SHIFT bits, least significant first,
  // written by GMP straight into a new int (each digit a word of
  // sizeof(digit) bytes whose top bits are nails, as big_int_from_exact_int
  // reads them); the sign is the sign of the size. The int is not seen by
  // anyone else until it is returned, so a long magnitude is written with
  // the lock released.
  static_assert(sizeof(digit) * 8 > PyLong_SHIFT);
  const size_t count = (mpz_sizeinbase(v, 2) + PyLong_SHIFT - 1) / PyLong_SHIFT;
  auto* obj = _PyLong_New(static_cast<Py_ssize_t>(count));
  if (obj == nullptr) return error_pending();
  Ref value = Ref::steal(reinterpret_cast<PyObject*>(obj));
  size_t written = 0;
  auto fill = [&] { mpz_export(obj->ob_digit, &written, -1, sizeof(digit), 0, sizeof(digit) * 8 - PyLong_SHIFT, v); };
  if (count >= kDigitsWrittenUnlocked) {
    without_gil(fill);
  } else {
    fill();
  }
  if (written != count) panic("integer_to_py_int: GMP wrote a different number of digits than the size gives");
  if (sign < 0) Py_SET_SIZE(obj, -static_cast<Py_ssize_t>(count));
  return value;
}

namespace {

constexpr const char kFractionNumeratorSlot[] = "_numerator";
constexpr const char kFractionDenominatorSlot[] = "_denominator";

// A Fraction holding the reduced parts n / d (d > 0), made as
// Fraction.__new__ leaves it (a bare instance with its two slots filled)
// without running __new__, whose type checks and gcd cost more than the rest
// of a small exact evaluation. Nothing (no error) when a slot cannot be set.
std::optional<Ref> fraction_from_slots(PyObject* cls, PyObject* n, PyObject* d) {
  static PyObject* empty = PyTuple_New(0);  // kept for the process
  if (empty == nullptr) return std::nullopt;
  Ref obj = Ref::steal(PyBaseObject_Type.tp_new(reinterpret_cast<PyTypeObject*>(cls), empty, nullptr));
  if (!obj || PyObject_SetAttr(obj.get(), interned_name(kFractionNumeratorSlot), n) < 0 ||
      PyObject_SetAttr(obj.get(), interned_name(kFractionDenominatorSlot), d) < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  return obj;
}

// Whether fraction_from_slots makes the Fraction that the constructor makes,
// decided once per process on -3/4: equal, the same numerator, denominator
// and hash, and no instance dictionary (the slots are the class's own).
bool fraction_slots_usable(PyObject* cls) {
  static int usable = -1;
  if (usable >= 0) return usable == 1;
  usable = 0;
  Ref n = Ref::steal(PyLong_FromLong(-3)), d = Ref::steal(PyLong_FromLong(4));
  if (!n || !d) return PyErr_Clear(), false;
  std::optional<Ref> direct = fraction_from_slots(cls, n.get(), d.get());
  Ref made = Ref::steal(PyObject_CallFunctionObjArgs(cls, n.get(), d.get(), nullptr));
  if (!direct || !made) return PyErr_Clear(), false;
  auto same_attribute = [&](const char* name) {
    Ref a = Ref::steal(PyObject_GetAttrString(direct->get(), name));
    Ref b = Ref::steal(PyObject_GetAttrString(made.get(), name));
    return a && b && PyObject_RichCompareBool(a.get(), b.get(), Py_EQ) == 1;
  };
  const bool same = PyObject_RichCompareBool(direct->get(), made.get(), Py_EQ) == 1 && same_attribute("numerator") &&
                    same_attribute("denominator") && PyObject_Hash(direct->get()) == PyObject_Hash(made.get()) &&
                    !PyObject_HasAttrString(direct->get(), "__dict__");
  PyErr_Clear();
  usable = same ? 1 : 0;
  return same;
}

}  // namespace

// The class fractions.Fraction (borrowed), imported once and kept for the
// process (as decimal_class).
PyResult<PyObject*> fraction_class() {
  static PyObject* fraction = nullptr;
  if (fraction == nullptr) {
    Ref module = Ref::steal(PyImport_ImportModule("fractions"));
    if (!module) return error_pending();
    Ref cls = Ref::steal(PyObject_GetAttrString(module.get(), "Fraction"));
    if (!cls) return error_pending();
    if (fraction == nullptr) fraction = cls.release();
  }
  return fraction;
}

std::optional<std::pair<Ref, Ref>> exact_fraction_parts(PyObject* obj) {
  // The name first: no import for objects that cannot be a Fraction.
  if (std::string_view(Py_TYPE(obj)->tp_name) != "Fraction") return std::nullopt;
  PyResult<PyObject*> cls = fraction_class();
  if (!cls) return PyErr_Clear(), std::nullopt;
  if (reinterpret_cast<PyObject*>(Py_TYPE(obj)) != *cls || !fraction_slots_usable(*cls)) return std::nullopt;
  Ref n = Ref::steal(PyObject_GetAttr(obj, interned_name(kFractionNumeratorSlot)));
  Ref d = n ? Ref::steal(PyObject_GetAttr(obj, interned_name(kFractionDenominatorSlot))) : Ref();
  if (!n || !d || !PyLong_CheckExact(n.get()) || !PyLong_CheckExact(d.get())) return PyErr_Clear(), std::nullopt;
  return std::pair{std::move(n), std::move(d)};
}

PyResult<Ref> rational_to_py_fraction(const Integer& num, const Integer& den) {
  auto n = integer_to_py_int(num);
  if (!n) return error_pending();
  auto d = integer_to_py_int(den);
  if (!d) return error_pending();
  PyResult<PyObject*> cls = fraction_class();
  if (!cls) return error_pending();
  PyObject* fraction = *cls;
  // Reduced parts with a positive denominator (those of a Rational) are what
  // the constructor would make of them; others go through it.
  auto reduced = [&] {
    if (mpz_sgn(den.get()) <= 0) return false;
    if (mpz_cmp_ui(den.get(), 1) == 0) return true;
    Integer g;
    mpz_gcd(g.get(), num.get(), den.get());
    return mpz_cmp_ui(g.get(), 1) == 0;
  };
  if (reduced() && fraction_slots_usable(fraction)) {
    if (std::optional<Ref> r = fraction_from_slots(fraction, n->get(), d->get())) return std::move(*r);
  }
  Ref result = Ref::steal(PyObject_CallFunctionObjArgs(fraction, n->get(), d->get(), nullptr));
  if (!result) return error_pending();
  return result;
}

PyResult<Ref> rational_to_py_number(const Rational& q) {
  if (mpz_cmp_ui(q.den_ptr(), 1) == 0) return integer_to_py_int(q.num());
  return rational_to_py_fraction(q.num(), q.den());
}

PyObject* integer_list_to_py(std::span<const Integer> zs) {
  return list_from(zs, [](const Integer& z) -> PyObject* {
    auto o = integer_to_py_int(z);
    return o ? o->release() : nullptr;
  });
}

PyResult<std::optional<Rational>> fraction_to_rational(PyObject* obj) {
  if (PyLong_Check(obj)) {
    auto z = integer_from_py_int(obj);
    if (!z) return error_pending();
    return std::optional<Rational>(Rational(*z));
  }
  Ref num = Ref::steal(PyObject_GetAttrString(obj, "numerator"));
  if (!num) PyErr_Clear();
  Ref den = Ref::steal(PyObject_GetAttrString(obj, "denominator"));
  if (!den) PyErr_Clear();
  if (!num || !den || !PyLong_Check(num.get()) || !PyLong_Check(den.get())) return std::optional<Rational>();
  auto n = integer_from_py_int(num.get());
  if (!n) return error_pending();
  auto d = integer_from_py_int(den.get());
  if (!d) return error_pending();
  if (d->is_zero()) return std::optional<Rational>();
  return std::optional<Rational>(Rational(*n, *d));
}

// A text that has no UTF-8 form (lone surrogates) is written with its
// surrogates as bytes and read back with U+FFFD in place of every invalid
// sequence.
PyResult<std::string> str_utf8(PyObject* obj) {
  Ref s = Ref::steal(PyObject_Str(obj));
  if (!s) return error_pending();
  Py_ssize_t size = 0;
  if (const char* u = PyUnicode_AsUTF8AndSize(s.get(), &size)) return std::string(u, static_cast<size_t>(size));
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return error_pending();
  PyErr_Clear();
  Ref raw = Ref::steal(PyUnicode_AsEncodedString(s.get(), "utf-8", "surrogatepass"));
  if (!raw) return error_pending();
  Ref lossy = Ref::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(raw.get()), PyBytes_GET_SIZE(raw.get()), "replace"));
  if (!lossy) return error_pending();
  const char* u = PyUnicode_AsUTF8AndSize(lossy.get(), &size);
  if (u == nullptr) return error_pending();
  return std::string(u, static_cast<size_t>(size));
}

std::string str_or(PyObject* obj, std::string_view fallback) {
  auto text = str_utf8(obj);
  if (text) return std::move(*text);
  PyErr_Clear();
  return std::string(fallback);
}

PyResult<std::string> extract_integer_text(PyObject* obj) {
  if (PyLong_Check(obj)) {
    auto z = integer_from_py_int(obj);
    if (!z) return error_pending();
    return z->to_string(10);
  }
  return str_utf8(obj);
}

PyResult<std::string> extract_rational_text(PyObject* obj) {
  auto q = fraction_to_rational(obj);
  if (!q) return error_pending();
  if (*q) return (*q)->to_string();
  return str_utf8(obj);
}

namespace {

// Decodes one UTF-8 code point at s[i]; returns its length (1 for an
// invalid byte, which is then not white space).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    cp = 0xFFFD;
    return 1;
  }
  cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ascii_space(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  // Leading.
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t cp;
    std::size_t len = decode_utf8(s, start, cp);
    if (!is_unicode_space(cp)) break;
    start += len;
  }
  s.remove_prefix(start);
  // Trailing: find the last code point that is not white space.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = decode_utf8(s, i, cp);
    if (!is_unicode_space(cp)) end = i + len;
    i += len;
  }
  return s.substr(0, end);
}

namespace {

// The digits and the sign of a numeral of the integer literal grammar
// (parse_integer_literal); false when it is malformed.
bool literal_digits(std::string_view text, std::string& digits, bool& negative) {
  negative = false;
  bool sign_seen = false;
  bool digit_seen = false;
  digits.reserve(text.size());
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit_seen = true;
      digits += c;
    } else if (is_ascii_space(c)) {
      continue;
    } else if (c == '_' && digit_seen) {
      continue;
    } else if ((c == '+' || c == '-') && !digit_seen && !sign_seen) {
      sign_seen = true;
      negative = c == '-';
    } else {
      return false;
    }
  }
  return digit_seen;
}

}  // namespace

std::optional<Integer> parse_integer_literal(std::string_view text) {
  std::string digits;
  bool negative = false;
  if (!literal_digits(text, digits, negative)) return std::nullopt;
  Integer z;
  if (mpz_set_str(z.get(), digits.c_str(), 10) != 0) return std::nullopt;
  if (negative) mpz_neg(z.get(), z.get());
  return z;
}

std::optional<Integer> parse_decimal_integer(std::string_view s) {
  return parse_integer_literal(trim_unicode_space(s));
}

PyResult<std::optional<Integer>> read_integer_literal(std::string_view text, bool trim) {
  if (text.size() < flint::kApartDigits) return trim ? parse_decimal_integer(text) : parse_integer_literal(text);
  // A long text: read with the lock released and polled. It is charged by
  // its length before it is looked at, and its numeral is read apart
  // (flint::decimal_digits_polled). A malformed numeral answers false, a
  // budget stop nothing (its refusal stays pending for the call's guard).
  std::optional<Integer> z;
  const std::optional<bool> read = without_gil([&]() -> std::optional<bool> {
    if (!flint::charge_long_text(text.size())) return std::nullopt;
    std::string digits;
    bool negative = false;
    if (!literal_digits(trim ? trim_unicode_space(text) : text, digits, negative)) return false;
    z = flint::decimal_digits_polled(digits);
    if (!z) return std::nullopt;
    if (negative) mpz_neg(z->get(), z->get());
    return true;
  });
  if (!read) return error_pending();
  if (!*read) return std::optional<Integer>();
  return std::move(z);
}

PyResult<Ref> decimal_text_to_py_int(std::string_view s) {
  auto z = read_integer_literal(s, /*trim=*/true);
  if (!z) return error_pending();
  if (!*z) {
    std::string message = "invalid decimal integer: ";
    message.append(s);
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (!text) return error_pending();
    PyErr_SetObject(PyExc_ValueError, text.get());
    return error_pending();
  }
  return integer_to_py_int(**z);
}

PyResult<std::optional<uint64_t>> extract_u64_or_overflow(PyObject* obj) {
  Ref index = PyLong_Check(obj) ? Ref::borrow(obj) : Ref::steal(PyNumber_Index(obj));
  if (!index) return error_pending();
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_Clear();
      return std::optional<uint64_t>();
    }
    return error_pending();
  }
  return std::optional<uint64_t>(v);
}

PyResult<std::optional<uint64_t>> extract_usize_or_overflow(PyObject* obj) { return extract_u64_or_overflow(obj); }

PyResult<std::optional<uint32_t>> extract_u32_or_overflow(PyObject* obj) {
  long v = PyLong_AsLong(obj);
  if (v == -1 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_Clear();
      return std::optional<uint32_t>();
    }
    return error_pending();
  }
  if (v < 0 || v > 0xFFFFFFFFL) return std::optional<uint32_t>();
  return std::optional<uint32_t>(static_cast<uint32_t>(v));
}

// --- argument readers ---------------------------------------------------------------------

namespace {


// The value as a signed 64-bit machine integer (int, bool, __index__);
// nothing, with no error pending, otherwise.
std::optional<long long> machine_integer(PyObject* obj) {
  if (!PyLong_Check(obj) && !PyIndex_Check(obj)) return std::nullopt;  // no exception to make and drop
  long long v = PyLong_AsLongLong(obj);
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

// The attribute `name`, or nothing (with no error pending) when it cannot
// be read.
Ref attribute_or_none(PyObject* obj, const char* name) {
  auto attr = lookup_attribute(obj, interned_name(name));
  if (!attr) {
    PyErr_Clear();
    return Ref();
  }
  return std::move(*attr);
}

constexpr const char kIndexName[] = "__index__";
constexpr const char kNumeratorName[] = "numerator";
constexpr const char kDenominatorName[] = "denominator";

std::unexpected<PyErrSet> zero_fps_denominator() {
  return error_with(PyExc_ZeroDivisionError, "Fps coefficient denominator is zero");
}

}  // namespace

PyErrSet raise_message(PyObject* type, std::string_view message) {
  Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
  return PyErrSet{};
}

PyErrSet raise_value_error(std::string_view message) { return raise_message(PyExc_ValueError, message); }

std::unexpected<PyErrSet> error_with(PyObject* type, std::string_view message) {
  return std::unexpected(raise_message(type, message));
}

PyResult<uint32_t> check_precision_bits(uint32_t bits) {
  if (bits >= 1 && bits <= kMaxPrecisionBits) return bits;
  return error_with(PyExc_ValueError,
                   fmt::format("precision must be between 1 and {} bits (got {})", kMaxPrecisionBits, bits));
}

PyResult<uint64_t> check_max_order(std::string_view name, uint64_t n) {
  if (n <= kMaxOrder) return n;
  return error_with(PyExc_ValueError, fmt::format("{} must be at most {} (got {})", name, kMaxOrder, n));
}

PyErrSet integer_literal_error(std::string_view text) {
  return raise_message(PyExc_OverflowError, fmt::format("integer literal out of range or invalid: {}", text));
}

PyErrSet rational_coerce_error(std::string_view text) {
  return raise_message(PyExc_TypeError, fmt::format("cannot coerce {} to a rational", text));
}

PyResult<Integer> index_to_big_int(PyObject* obj) {
  if (auto v = machine_integer(obj)) return Integer(static_cast<long>(*v));
  bool integral = PyLong_Check(obj);
  if (!integral) {
    auto attr = lookup_attribute(obj, interned_name(kIndexName));
    if (!attr) return error_pending();
    integral = static_cast<bool>(*attr);
  }
  if (integral) return integer_from_py_int(obj);
  auto text = str_utf8(obj);
  if (!text) return error_pending();
  auto z = read_integer_literal(*text, /*trim=*/true);
  if (!z) return error_pending();
  if (!*z) return std::unexpected(integer_literal_error(*text));
  return std::move(**z);
}

PyResult<Integer> extract_big_int_arg(PyObject* obj, std::string_view label) {
  if (PyUnicode_Check(obj)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) return error_pending();
    auto v = read_integer_literal(std::string_view(data, static_cast<std::size_t>(size)), /*trim=*/true);
    if (!v) return error_pending();
    if (*v) return std::move(**v);
  } else if (auto v = integer_from_py_int(obj)) {
    return std::move(*v);
  }
  PyErr_Clear();
  return error_with(PyExc_ValueError, fmt::format("invalid integer for {}", label));
}

PyResult<Rational> extract_fps_coefficient(PyObject* obj) {
  // 1. a machine integer
  if (auto v = machine_integer(obj)) return Rational(Integer(static_cast<long>(*v)));
  // 2. a pair (numerator, denominator) of machine integers
  if (PyTuple_Check(obj) && PyTuple_GET_SIZE(obj) == 2) {
    auto n = machine_integer(PyTuple_GET_ITEM(obj, 0));
    auto d = n ? machine_integer(PyTuple_GET_ITEM(obj, 1)) : std::nullopt;
    if (n && d) {
      if (*d == 0) return zero_fps_denominator();
      return Rational(Integer(static_cast<long>(*n)), Integer(static_cast<long>(*d)));
    }
  }
  // 3. numerator and denominator (a Fraction, an int beyond 64 bits)
  Ref num = attribute_or_none(obj, kNumeratorName);
  Ref den = num ? attribute_or_none(obj, kDenominatorName) : Ref();
  if (num && den) {
    auto n = integer_from_py_int(num.get());
    if (!n) return PyErr_Clear(), error_with(PyExc_TypeError, "invalid numerator: expected an int");
    auto d = integer_from_py_int(den.get());
    if (!d) return PyErr_Clear(), error_with(PyExc_TypeError, "invalid denominator: expected an int");
    if (d->is_zero()) return zero_fps_denominator();
    return Rational(*n, *d);
  }
  // 4. an int without them
  if (PyLong_Check(obj)) {
    auto z = integer_from_py_int(obj);
    if (!z) return error_pending();
    return Rational(*z);
  }
  // 5. a numeral text
  auto text = str_utf8(obj);
  if (!text) return error_pending();
  auto z = read_integer_literal(*text, /*trim=*/true);
  if (!z) return error_pending();
  if (!*z) return std::unexpected(rational_coerce_error(*text));
  return Rational(std::move(**z));
}

PyResult<std::vector<Rational>> extract_rational_list(PyObject* obj) {
  Ref it = Ref::steal(PyObject_GetIter(obj));
  if (!it) return error_pending();
  // The number of items is not capped: the read polls, counting the limbs of
  // each (conversion_may_go_on): a stop leaves no Python error set, the
  // refusal waits for the call guard.
  std::vector<Rational> out;
  out.reserve(known_item_count(obj));
  while (PyObject* raw = PyIter_Next(it.get())) {
    Ref item = Ref::steal(raw);
    if (!conversion_may_go_on(conversion_work(item.get()))) return error_pending();
    auto q = extract_fps_coefficient(item.get());
    if (!q) return error_pending();
    out.push_back(std::move(*q));
  }
  if (PyErr_Occurred()) return error_pending();
  return out;
}

PyResult<Ref> lookup_attribute(PyObject* obj, PyObject* name) {
  PyObject* out = nullptr;
  if (_PyObject_LookupAttr(obj, name, &out) < 0) return error_pending();
  return Ref::steal(out);
}

PyObject* interned_name(const char* text) {
  // A handful of names, looked up with the interpreter lock held.
  static std::vector<std::pair<const char*, PyObject*>> names;
  for (const auto& [key, value] : names)
    if (key == text) return value;
  PyObject* s = PyUnicode_InternFromString(text);
  if (s == nullptr) panic("could not intern an attribute name");
  names.emplace_back(text, s);
  return s;
}

PyResult<PyObject*> decimal_class() {
  static PyObject* cls = nullptr;  // kept for the process
  if (cls != nullptr) return cls;
  Ref module = Ref::steal(PyImport_ImportModule("decimal"));
  if (!module) return error_pending();
  Ref decimal = Ref::steal(PyObject_GetAttrString(module.get(), "Decimal"));
  if (!decimal) return error_pending();
  if (cls == nullptr) cls = decimal.release();
  return cls;
}

}  // namespace tessaryn::lib
