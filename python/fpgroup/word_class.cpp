// Word: a freely reduced word of a free group, letters signed and 1-based.
#include <string>

#include "fpgroup/fpgroup_classes.h"
#include "lib/call.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "lib/siphash.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Makes the free-group word a Python value type with multiplication, powers, inversion, length,
// equality and hashing. word_new converts the letters and lets the core build the word; the
// operators compute on the core values and wrap the outcome as a new object, so no operation here
// changes an existing word. Core errors go through from_result or the same pattern written out and
// surface as FpGroupError. Operands that an operator can't handle give NotImplemented, not an
// exception.
constinit ClassSpec kWordClass = {
    "Word", "tessaryn",
    "A word in a free group: a freely reduced sequence of **signed, 1-based**\n"
    "letters: +k is the k-th generator and -k its inverse; 0 is not a letter. A word is not tied to a group: its "
    "letters are checked against a rank when it meets one.",
    "(letters=None)", TESSARYN_INSTANCE_LAYOUT(PyWord), nullptr};

namespace fpgroup_area {
// Builds a plain Word whatever the operands were, so the inverse or product of subclass instances
// is not of the subclass.
PyObject* wrap_word(fpgroup::Word w) { return create_instance<PyWord>(kWordClass, std::move(w)); }
}  // namespace fpgroup_area

namespace {

using fpgroup_area::wrap_word;

const fpgroup::Word& word(PyObject* o) { return PyWord::value_of(o); }

PyObject* from_result(std::expected<fpgroup::Word, fpgroup::FpGroupError> r) {
  if (!r) return raise_core_error(Exc::FpGroupError, r.error()), nullptr;
  return wrap_word(std::move(*r));
}

constexpr Param kNewParams[] = {{"letters", false}};
constexpr ArgSpec kNewArgs{"Word()", kNewParams};

PyObject* word_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  std::vector<int32_t> letters;
  // A null entry means the argument was left out; letters then stays empty and Word() is the
  // identity.
  if (a[0] != nullptr) {
    auto l = fpgroup_area::i32_sequence(a[0], "letters");
    if (!l) return nullptr;
    letters = std::move(*l);
  }
  auto w = fpgroup::Word::create(std::move(letters));
  if (!w) return raise_core_error(Exc::FpGroupError, w.error()), nullptr;
  // Uses the type Python passed in, so calling a subclass yields an instance of that subclass.
  return create_instance_of<PyWord>(type, std::move(*w));
}

PyObject* word_letters(PyObject* self, void*) {
  if (!check_instance(self, kWordClass)) return nullptr;
  const auto& l = word(self).letters();
  return list_from(l, &PyLong_FromLong);
}

PyObject* word_inverse(PyObject* self, PyObject*) {
  if (!check_instance(self, kWordClass)) return nullptr;
  return wrap_word(word(self).inverse());
}

PyObject* word_is_identity(PyObject* self, PyObject*) {
  if (!check_instance(self, kWordClass)) return nullptr;
  return PyBool_FromLong(word(self).is_identity() ? 1 : 0);
}

constexpr Param kRankParams[] = {{"rank", true}};
constexpr ArgSpec kSumsArgs{"Word.exponent_sums()", kRankParams};

// The rank has to be supplied because a word doesn't know its group. For letters [1, 2, 1, -3] and
// rank 3 the sums are [2, 1, -1].
PyObject* word_exponent_sums(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSumsArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kWordClass)) return nullptr;
  auto rank = extract_u64(a[0], "rank");
  if (!rank) return nullptr;
  auto sums = word(self).exponent_sums(*rank);
  if (!sums) return raise_core_error(Exc::FpGroupError, sums.error()), nullptr;
  return list_from(*sums, &PyLong_FromLongLong);
}

PyObject* word_mul(PyObject* left, PyObject* right) {
  // Python calls this slot for either operand, so the left one may be the foreign object.
  // NotImplemented lets the other type try before Python raises TypeError.
  if (!is_instance(left, kWordClass) || !is_instance(right, kWordClass)) Py_RETURN_NOTIMPLEMENTED;
  return from_result(word(left).mul(word(right)));
}

// The exponent as a signed 32-bit int, or nothing (no error pending).
std::optional<int32_t> i32_or_nothing(PyObject* obj) {
  // An error raised by the conversion is cleared, because returning NotImplemented with an
  // exception pending would break the call protocol.
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return PyErr_Clear(), std::nullopt;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) return PyErr_Clear(), std::nullopt;
  // overflow must be tested as well: a value beyond 64 bits arrives as -1, which is in range.
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

PyObject* word_pow(PyObject* base, PyObject* exponent, PyObject* modulus) {
  if (!is_instance(base, kWordClass)) Py_RETURN_NOTIMPLEMENTED;
  // For the ** operator and two-argument pow() Python passes None as the modulus. A modulus that
  // reads as a 32-bit int gets a specific TypeError, and anything else is left to the other
  // operand.
  if (modulus != Py_None) {
    if (i32_or_nothing(modulus)) {
      PyErr_SetString(PyExc_TypeError, "pow() with a modulus is not defined for free-group words");
      return nullptr;
    }
    Py_RETURN_NOTIMPLEMENTED;
  }
  auto n = i32_or_nothing(exponent);
  if (!n) Py_RETURN_NOTIMPLEMENTED;
  // Negative exponents are passed on too, and a failure in the core, unlike an unusable exponent,
  // raises FpGroupError.
  return from_result(word(base).pow(*n));
}

PyObject* word_invert(PyObject* self) {
  if (!check_instance(self, kWordClass)) return nullptr;
  return wrap_word(word(self).inverse());
}

Py_ssize_t word_len(PyObject* self) {
  // The length slot signals an error with -1, not null.
  if (!check_instance(self, kWordClass)) return -1;
  return static_cast<Py_ssize_t>(word(self).size());
}

// The hashed bytes: the length, then each letter, little-endian.
std::string word_hash_bytes(const fpgroup::Word& w) {
  const auto& l = w.letters();
  std::string bytes;
  // Eight bytes of length and four per letter. For [1, -2] that is 16 bytes: 02 and seven zeros,
  // then 01 00 00 00, then fe ff ff ff.
  bytes.reserve(8 + 4 * l.size());
  const uint64_t n = l.size();
  for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((n >> (8 * b)) & 0xff));
  for (int32_t x : l) {
    // Going through uint32_t gives negative letters their two's-complement bits, and the shifts
    // make the bytes the same on every host byte order.
    const auto u = static_cast<uint32_t>(x);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((u >> (8 * b)) & 0xff));
  }
  return bytes;
}

using WordSlots = ValueSlots<kWordClass, &word>;

// Prints constructor syntax, such as Word([1, -2]), which evaluates back to an equal word; str()
// uses the core's own format instead.
PyObject* word_repr(PyObject* self) {
  if (!check_instance(self, kWordClass)) return nullptr;
  std::string s = "Word([";
  const auto& l = word(self).letters();
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(l[i]);
  }
  s += "])";
  return str_from_utf8(s);
}

const PyMethodDef kWordMethods[] = {
    method_def<&word_inverse>("inverse", "inverse($self)\n--\n\nThe letters reversed and negated."),
    method_def<&word_is_identity>("is_identity", "is_identity($self)\n--\n\nWhether the word has no letters."),
    method_def<&word_exponent_sums>(
        "exponent_sums",
        "exponent_sums($self, rank)\n--\n\nThe image in Z^rank: entry k-1 counts the letters +k minus the letters "
        "-k."),
};
const PyGetSetDef kWordGetters[] = {
    {"letters", getter_fn<&word_letters>(), nullptr, "The letters, freely reduced (a copy).", nullptr},
};
// Equality and hash are filled together and both depend on the letters alone. They must stay in
// step, or equal words would be lost in dicts and sets.
const PyType_Slot kWordSlots[] = {
    {Py_tp_new, slot<&word_new>()},
    {Py_nb_multiply, slot<&word_mul>()},
    {Py_nb_power, slot<&word_pow>()},
    {Py_nb_invert, slot<&word_invert>()},
    {Py_sq_length, slot<&word_len>()},
    WordSlots::equality<>(),
    WordSlots::bytes_hash<&word_hash_bytes>(),
    WordSlots::str<&fpgroup::Word::fmt>(),
    {Py_tp_repr, slot<&word_repr>()},
};
ItemTable kWordItems{kWordMethods, kWordGetters, {}, kWordSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(word, kWordClass, kWordItems);
TESSARYN_PY_CLASS(Word, kWordClass);

}  // namespace tessaryn::lib
