// LinearCode: an [n, k] code over GF(q) held by its canonical generator and
// parity-check matrices; construction, the named codes, duality, extension,
// membership and the capped weight enumeration.
#include <string>

#include "budget/budget.h"
#include "coding/code.h"
#include "coding/coding_classes.h"
#include "ffield/ffield_classes.h"
#include "lib/registry.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// True means BudgetExceededError is set and the caller must return its own error value at once;
// false means this function has set no error and the caller goes on with its result. The refusal
// is taken out of the slot first and then turned into the exception, so the detail in the message
// comes from the taken value.
bool raise_pending_refusal() {
  if (auto pending = budget::take_refusal()) {
    budget_to_py_exception(exception_class(Exc::BudgetExceededError), *pending);
    return true;
  }
  return false;
}

// Declared outside the unnamed namespace on purpose: inside it the name would get internal linkage
// and denote a different function from the one that lc_weight_enumerator needs to link against.
PyObject* wrap_weight_enumerator(coding::WeightEnumerator e);

namespace {

using coding::CodingError;
using coding::LinearCode;
using PyLinearCode = Instance<LinearCode>;

// constinit guarantees that the spec has its values before dynamic initialisation, such as the
// registrations at the end of the file, can refer to it. The limit in the text counts codewords,
// not dimension: over GF(2) it admits k = 22, over GF(4) k = 11, since 4^11 = 2^22.
constinit ClassSpec kLinearCodeClass = {
    "LinearCode", "tessaryn",
    "A linear ``[n, k]`` code over GF(q).\n\n"
    "The code is the row space of a k x n generator matrix. It keeps its generator and parity-check matrices in reduced row echelon form without zero rows, so "
    "two constructions of one subspace give the same matrices. Weight distributions enumerate all q^k codewords "
    "and refuse (CodingError E-CODE-004) past 2^22 codewords; there is never a partial answer.",
    "(generator)", TESSARYN_INSTANCE_LAYOUT(PyLinearCode), nullptr};

// Makes no check in this file, so receiver(self) has to succeed first. The reference points into
// the Python object and must not outlive it.
const LinearCode& lc(PyObject* o) { return PyLinearCode::value_of(o); }
// Guards the getters, the instance methods and the repr before they reach lc(). On false they
// return nullptr straight away and add no error of their own.
bool receiver(PyObject* self) { return check_instance(self, kLinearCodeClass); }

// Turns a core error into a Python CodingError. After a false answer the caller may dereference
// the result; after true it must return its error value without touching it, because an expected
// that holds an error has no value to read.
template <class T>
bool failed(const std::expected<T, CodingError>& r) {
  if (r) return false;
  raise_core_error(Exc::CodingError, r.error());
  return true;
}

// The shared last step of the constructors and of extend. A null type builds a plain LinearCode;
// otherwise the instance is of the class passed in, so a constructor called on a Python subclass
// yields that subclass. The error test comes first because r is moved from afterwards.
PyObject* code_result(PyTypeObject* type, std::expected<LinearCode, CodingError> r) {
  if (failed(r)) return nullptr;
  if (type == nullptr) return create_instance<PyLinearCode>(kLinearCodeClass, std::move(*r));
  return create_instance_of<PyLinearCode>(type, std::move(*r));
}

// The optional holds a GfMatrix object of its own, so the lambdas that run without the GIL refer
// to a local variable and not to the Python argument. On a wrong type the comma expression first
// runs argument_error for the named parameter, then yields nullopt.
std::optional<ffield::GfMatrix> matrix_argument(PyObject* obj, const char* name) {
  if (!check_instance(obj, kGfMatrixClass)) return argument_error(name), std::nullopt;
  return PyGfMatrix::value_of(obj);
}

// The label is fixed to "field", which fits both users, hamming and repetition; a function whose
// parameter has another name would need the label passed in, as matrix_argument does.
std::optional<ffield::FiniteField> field_argument(PyObject* obj) {
  if (!check_instance(obj, kFiniteFieldClass)) return argument_error("field"), std::nullopt;
  return PyFiniteField::value_of(obj);
}

PyObject* int_list(const std::vector<Integer>& v) {
  return integer_list_to_py(v);
}

// --- constructors ---

constexpr Param kGeneratorParams[] = {{"generator", true}};
constexpr ArgSpec kNewArgs{"LinearCode()", kGeneratorParams};
// Shares the parameter table with the constructor, as both take one generator. The specs are
// separate because the name in them differs.
constexpr ArgSpec kFromGeneratorArgs{"LinearCode.from_generator()", kGeneratorParams};
constexpr Param kParityParams[] = {{"parity", true}};
constexpr ArgSpec kFromParityArgs{"LinearCode.from_parity_check()", kParityParams};
// The order of the entries fixes the slots read later: lc_hamming takes the field from a[0] and r
// from a[1]. Reordering the table means changing those indices too.
constexpr Param kHammingParams[] = {{"field", true}, {"r", true}};
constexpr ArgSpec kHammingArgs{"LinearCode.hamming()", kHammingParams};
constexpr Param kRepetitionParams[] = {{"field", true}, {"n", true}};
constexpr ArgSpec kRepetitionArgs{"LinearCode.repetition()", kRepetitionParams};
constexpr Param kWordParams[] = {{"word", true}};
constexpr ArgSpec kContainsArgs{"LinearCode.contains()", kWordParams};

// The whole construction happens here, and the instance is created after the core has accepted the
// generator, so a refused matrix leaves no half-built object. The lambda must not touch Python
// objects, since it runs without the GIL; it uses the local g alone.
PyObject* lc_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto g = matrix_argument(a[0], "generator");
  if (!g) return nullptr;
  return code_result(type, without_gil([&] { return LinearCode::from_generator(*g); }));
}

// Takes the same path as lc_new. The first argument is the class because the method is registered
// with METH_CLASS, hence the cast to PyTypeObject.
PyObject* lc_from_generator(PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromGeneratorArgs, args, kwargs, a)) return nullptr;
  auto g = matrix_argument(a[0], "generator");
  if (!g) return nullptr;
  return code_result(reinterpret_cast<PyTypeObject*>(cls), without_gil([&] { return LinearCode::from_generator(*g); }));
}

// Builds the code from its checks instead of its spanning rows; a matrix that the core refuses
// surfaces as CodingError through code_result.
PyObject* lc_from_parity_check(PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromParityArgs, args, kwargs, a)) return nullptr;
  auto h = matrix_argument(a[0], "parity");
  if (!h) return nullptr;
  return code_result(reinterpret_cast<PyTypeObject*>(cls), without_gil([&] { return LinearCode::from_parity_check(*h); }));
}

// For q = 2 and r = 3 the result has length (8 - 1)/(2 - 1) = 7 and dimension 7 - 3 = 4. The field
// is checked before r, so when both arguments are wrong the error concerns the field.
PyObject* lc_hamming(PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kHammingArgs, args, kwargs, a)) return nullptr;
  auto f = field_argument(a[0]);
  if (!f) return nullptr;
  auto r = extract_u64(a[1], "r");
  if (!r) return nullptr;
  // The core takes r as a 32-bit number. Without this test r = 4294967296 would be cut to 0 by the
  // cast below and ask for a different code without notice.
  if (*r > UINT32_MAX) {
    // The cast matches %llu exactly: uint64_t is unsigned long on some platforms, and a variadic
    // call does no conversion.
    PyErr_Format(PyExc_OverflowError, "r must fit in 32 bits (got %llu)", static_cast<unsigned long long>(*r));
    return argument_error("r"), nullptr;
  }
  const uint32_t redundancy = static_cast<uint32_t>(*r);
  return code_result(reinterpret_cast<PyTypeObject*>(cls), without_gil([&] { return LinearCode::hamming(*f, redundancy); }));
}

// Needs no argument handling, since the code is fixed. Its 2^12 = 4096 codewords lie far below the
// enumeration limit, so its weight distribution can be computed.
PyObject* lc_golay_binary(PyObject* cls, PyObject*) {
  return code_result(reinterpret_cast<PyTypeObject*>(cls), LinearCode::golay_binary());
}

// Unlike r in lc_hamming, n is passed on with its full 64 bits, so there is no narrowing to guard
// against. A length that the core refuses comes back as CodingError.
PyObject* lc_repetition(PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRepetitionArgs, args, kwargs, a)) return nullptr;
  auto f = field_argument(a[0]);
  if (!f) return nullptr;
  auto n = extract_u64(a[1], "n");
  if (!n) return nullptr;
  return code_result(reinterpret_cast<PyTypeObject*>(cls), without_gil([&] { return LinearCode::repetition(*f, *n); }));
}

// --- getters ---

PyObject* lc_length(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(lc(self).length());
}
PyObject* lc_dimension(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(lc(self).dimension());
}
PyObject* lc_redundancy(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(lc(self).redundancy());
}
PyObject* lc_field(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return wrap_finite_field(lc(self).field());
}

// --- methods ---

PyObject* lc_size(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  // The size goes through the exact integer type because q^k soon leaves 64 bits: a binary code
  // with k = 64 already has 2^64 words, one more than a uint64_t can hold.
  auto z = integer_to_py_int(lc(self).size());
  if (!z) return nullptr;
  return z->release();
}
PyObject* lc_generator(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  // Hands out a clone, so whatever is done with the returned matrix leaves the canonical generator
  // inside the code as it was.
  return wrap_gf_matrix(lc(self).generator().clone());
}
PyObject* lc_parity_check(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return wrap_gf_matrix(lc(self).parity_check().clone());
}
// dual() gives a code directly and not an expected, so there is no error branch here. A [7, 4]
// code gives a [7, 3] one. The result is a plain LinearCode even when self is an instance of a
// subclass.
PyObject* lc_dual(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return create_instance<PyLinearCode>(kLinearCodeClass, lc(self).dual());
}
PyObject* lc_extend(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  // The reference is taken while the GIL is still held, so the lambda below works on the C++ value
  // without a Python call. The caller's reference to self keeps that value alive meanwhile.
  const LinearCode& code = lc(self);
  // The null type asks code_result for the base class, as in lc_dual. The binary [23, 12] code
  // becomes [24, 12]: one more coordinate, the same number of codewords.
  return code_result(nullptr, without_gil([&] { return code.extend(); }));
}

// Keeps three outcomes apart: an error, True and False. The test reads *r, the contained bool;
// testing r itself would answer True for each call that succeeded.
PyObject* bool_result(std::expected<bool, CodingError> r) {
  if (failed(r)) return nullptr;
  return PyBool_FromLong(*r ? 1 : 0);
}
PyObject* lc_is_self_orthogonal(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return bool_result(lc(self).is_self_orthogonal());
}
// A code with 2k != n gets False and not an error: the [23, 12] code has 2k = 24, so it cannot
// equal its dual.
PyObject* lc_is_self_dual(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return bool_result(lc(self).is_self_dual());
}
PyObject* lc_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto w = matrix_argument(a[0], "word");
  if (!w) return nullptr;
  // A word that the core refuses raises CodingError, which callers can tell from False, the answer
  // for a well-formed word outside the code.
  return bool_result(lc(self).contains(*w));
}

// The list has n + 1 entries, indexed by weight, and they add up to q^k. The binary repetition
// code of length 3 gives [1, 0, 0, 1]: the zero word and the word of three ones.
PyObject* lc_weight_distribution(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto w = lc(self).weight_distribution();
  if (failed(w)) return nullptr;
  return int_list(*w);
}
PyObject* lc_weight_enumerator(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto w = lc(self).weight_enumerator();
  if (failed(w)) return nullptr;
  return wrap_weight_enumerator(std::move(*w));
}
// The result is nested: the outer expected separates failure from success, the inner optional
// separates a distance from the zero code, which has no non-zero word to measure.
PyObject* lc_minimum_distance(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto d = lc(self).minimum_distance();
  if (failed(d)) return nullptr;
  if (!d->has_value()) Py_RETURN_NONE;
  // The first star opens the expected, the second the optional; both have been tested above.
  return PyLong_FromUnsignedLongLong(**d);
}

PyObject* lc_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const LinearCode& c = lc(self);
  // order() may give no value, and the text then shows "?" for q. Otherwise the text reads like
  // LinearCode(n=7, k=4, q=2).
  const auto q = c.field().order();
  const std::string text = "LinearCode(n=" + std::to_string(c.length()) + ", k=" + std::to_string(c.dimension()) +
                           ", q=" + (q ? coding::code::u128_text(*q) : std::string("?")) + ")";
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// METH_CLASS must stay on the constructors: their functions cast the first argument to a type, and
// without the flag Python would pass an instance there. The part of a docstring before "--" is the
// signature that Python's introspection reads, so it has to match the Param tables.
const PyMethodDef kLcMethods[] = {
    method_def<&lc_from_generator>(
        "from_generator",
        "from_generator($cls, generator)\n--\n\nThe code spanned by the rows of the GfMatrix generator.", METH_CLASS),
    method_def<&lc_from_parity_check>(
        "from_parity_check",
        "from_parity_check($cls, parity)\n--\n\nThe code {x : H x^T = 0} of the parity-check matrix H = parity.",
        METH_CLASS),
    method_def<&lc_hamming>("hamming",
                            "hamming($cls, field, r)\n--\n\nThe Hamming code over the field with r parity checks: "
                            "length (q^r - 1)/(q - 1), dimension n - r, minimum distance 3 (r >= 2).",
                            METH_CLASS),
    method_def<&lc_golay_binary>("golay_binary",
                                 "golay_binary($cls)\n--\n\nThe binary [23, 12, 7] Golay code.", METH_CLASS),
    method_def<&lc_repetition>("repetition",
                               "repetition($cls, field, n)\n--\n\nThe [n, 1, n] repetition code over the field.",
                               METH_CLASS),
    method_def<&lc_size>("size", "size($self)\n--\n\nq^k, the number of codewords."),
    method_def<&lc_generator>("generator",
                              "generator($self)\n--\n\nA copy of the k x n generator (reduced row echelon form)."),
    method_def<&lc_parity_check>(
        "parity_check", "parity_check($self)\n--\n\nA copy of the (n - k) x n parity check (reduced row echelon form)."),
    method_def<&lc_dual>("dual", "dual($self)\n--\n\nThe dual [n, n - k] code."),
    method_def<&lc_extend>("extend",
                           "extend($self)\n--\n\nThe extended [n + 1, k] code: every codeword gains the symbol that "
                           "makes its coordinates sum to zero."),
    method_def<&lc_is_self_orthogonal>("is_self_orthogonal",
                                       "is_self_orthogonal($self)\n--\n\nWhether G G^T = 0 (the code lies in its dual)."),
    method_def<&lc_is_self_dual>("is_self_dual",
                                 "is_self_dual($self)\n--\n\nWhether the code equals its dual (False when 2k != n)."),
    method_def<&lc_contains>("contains", "contains($self, word)\n--\n\nWhether the 1 x n GfMatrix word is a codeword."),
    method_def<&lc_weight_distribution>(
        "weight_distribution",
        "weight_distribution($self)\n--\n\n[A_0, ..., A_n]: the number of codewords of each weight, by enumerating "
        "all q^k codewords (at most 2^22)."),
    method_def<&lc_weight_enumerator>("weight_enumerator",
                                      "weight_enumerator($self)\n--\n\nThe WeightEnumerator of the code."),
    method_def<&lc_minimum_distance>(
        "minimum_distance",
        "minimum_distance($self)\n--\n\nThe least weight of a non-zero codeword; None for the zero code."),
};
// The null setters make these attributes read-only, in keeping with a code that does not change
// once built.
const PyGetSetDef kLcGetters[] = {
    {"length", getter_fn<&lc_length>(), nullptr, "n, the number of coordinates.", nullptr},
    {"dimension", getter_fn<&lc_dimension>(), nullptr, "k, the dimension of the code.", nullptr},
    {"redundancy", getter_fn<&lc_redundancy>(), nullptr, "n - k, the number of parity checks.", nullptr},
    {"field", getter_fn<&lc_field>(), nullptr, "The field of the code.", nullptr},
};
const PyType_Slot kLcSlots[] = {
    {Py_tp_new, slot<&lc_new>()},
    {Py_tp_repr, slot<&lc_repr>()},
};
// The empty braces stand where a class with class attributes passes their table.
ItemTable kLcItems{kLcMethods, kLcGetters, {}, kLcSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(linear_code, kLinearCodeClass, kLcItems);
TESSARYN_PY_CLASS(LinearCode, kLinearCodeClass);

}  // namespace tessaryn::lib
