// Permutation: a bijection of 0..degree-1, 0-based, composed left to right
// (p * q applies p first).
#include <cstring>
#include <string>

#include "group/group_classes.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "lib/siphash.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// The one description of the Python class that the rest of the code passes around:
// wrap_permutation creates from it, check_instance and is_instance compare against it, and
// ValueSlots takes it as a template argument, which needs an object of static storage. constinit
// has it filled in at compile time, so no other static initialiser can see it half built.
constinit ClassSpec kPermutationClass = {
    "Permutation", "tessaryn",
    "A permutation of the points ``0, 1, …, degree-1``.\n\n"
    "Given by its images (entry i is the image of i). "
    "Points are 0-based; p * q (p.compose(q)) applies p first and q second.",
    "(images)", TESSARYN_INSTANCE_LAYOUT(PyPermutation), nullptr};

// Creates from kPermutationClass itself, not from the type of some operand, so methods that end
// here do not carry a Python subclass over to their result. perm_new is the one that honours a
// subclass.
PyObject* wrap_permutation(group::Permutation p) { return create_instance<PyPermutation>(kPermutationClass, std::move(p)); }

// The returned optional holds its own Permutation, so a caller may keep it after obj is gone. On a
// wrong type the comma expression runs argument_error(name) first, then yields nullopt with the
// Python exception pending.
std::optional<group::Permutation> permutation_argument(PyObject* obj, const char* name) {
  if (!check_instance(obj, kPermutationClass)) return argument_error(name), std::nullopt;
  return PyPermutation::value_of(obj);
}

namespace {

// Does no type check: the methods below run check_instance or is_instance on an object before they
// pass it here. The reference belongs to the Python object and is good only while that object
// lives.
const group::Permutation& perm(PyObject* o) { return PyPermutation::value_of(o); }

// A sequence (not a str) of sequences of u64.
std::optional<std::vector<std::vector<uint64_t>>> cycles_argument(PyObject* obj, const char* name) {
  // str and bytes pass PySequence_Check, so they are turned away by name; an empty str would
  // otherwise read as a list of no cycles. PySequence_Check in turn keeps out sets, dicts and
  // generators, which PySequence_Fast alone would accept as iterables.
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of cycles, got %s", python_type_name(obj).c_str());
    return argument_error(name), std::nullopt;
  }
  // For a list or tuple this is the same object with one more reference; another sequence is
  // copied into a new list. The Ref gives that reference back on every return below, and the items
  // read from it are borrowed.
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence of cycles"));
  if (!seq) return argument_error(name), std::nullopt;
  // The number of cycles is not capped (empty ones are allowed): the read
  // polls after each cycle, counting its points (conversion_may_go_on).
  std::vector<std::vector<uint64_t>> out;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto c = u64_sequence_argument(PySequence_Fast_GET_ITEM(seq.get(), i), name);
    if (!c) return std::nullopt;
    // The added 1 makes an empty cycle count as work too: [[0, 1, 2], []] reports 4 and then 1.
    // Without it a long run of empty cycles would report nothing. A refusal drops what was read so
    // far.
    if (!conversion_may_go_on(1 + c->size())) return std::nullopt;
    out.push_back(std::move(*c));
  }
  return out;
}

// Turns a core result into what Python expects from a C function: a new object, or null with
// GroupError raised. It creates objects and exceptions, so it must run with the interpreter lock
// held.
PyObject* from_result(std::expected<group::Permutation, group::GroupError> r) {
  if (!r) return raise_core_error(Exc::GroupError, r.error()), nullptr;
  return wrap_permutation(std::move(*r));
}

constexpr Param kNewParams[] = {{"images", true}};
constexpr ArgSpec kNewArgs{"Permutation()", kNewParams};

// Refusals come from two layers: u64_sequence_argument rejects what it cannot read as u64 values,
// and from_images rejects a list that is no permutation, as GroupError. Images [1, 2, 0] send 0 to
// 1, 1 to 2 and 2 to 0.
PyObject* perm_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto images = u64_sequence_argument(a[0], "images");
  if (!images) return nullptr;
  auto p = group::Permutation::from_images(std::move(*images));
  if (!p) return raise_core_error(Exc::GroupError, p.error()), nullptr;
  // Uses the type Python passed in, so calling a subclass gives an instance of that subclass.
  return create_instance_of<PyPermutation>(type, std::move(*p));
}

// Shared by identity() and extend_degree(), so a change of the name or flag here alters both
// signatures.
constexpr Param kDegreeParams[] = {{"degree", true}};
constexpr ArgSpec kIdentityArgs{"Permutation.identity()", kDegreeParams};

PyObject* perm_identity(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIdentityArgs, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "degree");
  if (!n) return nullptr;
  return from_result(group::Permutation::identity(*n));
}

// The order fixes the indices in perm_from_cycles: a[0] is the degree, a[1] the cycles.
constexpr Param kCyclesParams[] = {{"degree", true}, {"cycles", true}};
constexpr ArgSpec kFromCyclesArgs{"Permutation.from_cycles()", kCyclesParams};
constexpr ArgSpec kFromCyclesOneArgs{"Permutation.from_cycles_one_based()", kCyclesParams};

// One body serves both numberings, and only the argument spec and the core call differ. On degree
// 3, the 1-based cycle [[1, 2]] and the 0-based [[0, 1]] both give images [1, 0, 2].
template <bool OneBased>
PyObject* perm_from_cycles(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(OneBased ? kFromCyclesOneArgs : kFromCyclesArgs, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "degree");
  if (!n) return nullptr;
  auto cycles = cycles_argument(a[1], "cycles");
  if (!cycles) return nullptr;
  // One pass over the cycles (and, 1-based, a shifted copy of them): without
  // the lock, as the cycles are as many as the caller gives.
  const uint64_t degree = *n;
  // The lambda may touch C++ data only, which is why cycles_argument has already copied the points
  // out of the Python objects. from_result wraps or raises after without_gil has returned and the
  // lock is held again.
  return from_result(without_gil([&] {
    auto p = OneBased ? group::Permutation::from_cycles_one_based(degree, *cycles)
                      : group::Permutation::from_cycles(degree, *cycles);
    // Swapping with an empty temporary frees all the storage right here, still without the lock.
    // Left to the end of the function, a large input would be freed with the lock held. It must
    // follow the construction of p, which reads the cycles.
    std::vector<std::vector<uint64_t>>().swap(*cycles);
    return p;
  }));
}

PyObject* perm_degree(PyObject* self, void*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(perm(self).degree());
}

PyObject* perm_images(PyObject* self, PyObject*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  return u64_list(perm(self).images());
}

constexpr Param kPointParams[] = {{"point", true}};
constexpr ArgSpec kApplyArgs{"Permutation.apply()", kPointParams};

PyObject* perm_apply(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kApplyArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kPermutationClass)) return nullptr;
  auto point = extract_u64(a[0], "point");
  if (!point) return nullptr;
  // extract_u64 only settles that the point is a u64; whether it belongs to this permutation is
  // decided by apply, whose error becomes GroupError.
  auto r = perm(self).apply(*point);
  if (!r) return raise_core_error(Exc::GroupError, r.error()), nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

constexpr Param kOtherParams[] = {{"other", true}};
constexpr ArgSpec kComposeArgs{"Permutation.compose()", kOtherParams};

// With self [1, 2, 0] and other [1, 0, 2], 0 goes to 1 and back to 0, 1 goes to 2 and stays, 2
// goes to 0 and then 1: the result is [0, 2, 1]. Swapping the operands gives [2, 1, 0].
PyObject* perm_compose(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kComposeArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kPermutationClass)) return nullptr;
  if (!check_instance(a[0], kPermutationClass)) return argument_error("other"), nullptr;
  return from_result(perm(self).compose(perm(a[0])));
}

PyObject* perm_inverse(PyObject* self, PyObject*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  return wrap_permutation(perm(self).inverse());
}

constexpr ArgSpec kExtendArgs{"Permutation.extend_degree()", kDegreeParams};

// Images [1, 0] extended to degree 4 become [1, 0, 2, 3].
PyObject* perm_extend(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kExtendArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kPermutationClass)) return nullptr;
  auto n = extract_u64(a[0], "degree");
  if (!n) return nullptr;
  return from_result(perm(self).extend_degree(*n));
}

constexpr Param kExpParams[] = {{"exponent", true}};
constexpr ArgSpec kPowArgs{"Permutation.pow()", kExpParams};

PyObject* perm_pow(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kPowArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kPermutationClass)) return nullptr;
  // Accepts an int or an object with __index__, and refuses a float such as 2.0 instead of
  // rounding it.
  Ref index = Ref::steal(PyNumber_Index(a[0]));
  if (!index) return argument_error("exponent"), nullptr;
  const long long e = PyLong_AsLongLong(index.get());
  // -1 is both the error value of PyLong_AsLongLong and a valid exponent (the inverse), so only a
  // pending exception tells them apart. An integer outside the signed 64-bit range ends here with
  // OverflowError pending.
  if (e == -1 && PyErr_Occurred()) return argument_error("exponent"), nullptr;
  return wrap_permutation(perm(self).pow(static_cast<int64_t>(e)));
}

PyObject* perm_is_identity(PyObject* self, PyObject*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  return PyBool_FromLong(perm(self).is_identity() ? 1 : 0);
}

PyObject* perm_support(PyObject* self, PyObject*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  return u64_list(perm(self).support());
}

// Images [1, 0, 2, 4, 3] give [[0, 1], [3, 4]]: the fixed point 2 is left out here and in
// support(), while cycle_type() counts it and gives [2, 2, 1].
PyObject* perm_cycles(PyObject* self, PyObject*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  const auto cs = perm(self).cycles();
  return list_from(cs, [](const auto& cycle) { return u64_list(cycle); });
}

PyObject* perm_cycle_type(PyObject* self, PyObject*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  return u64_list(perm(self).cycle_type());
}

PyObject* perm_order(PyObject* self, PyObject*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  // The order is the least common multiple of the cycle lengths and can outgrow 64 bits: cycles of
  // the prime lengths 2 to 53 need only 381 points. Hence the conversion from a big integer, not
  // PyLong_FromUnsignedLongLong.
  auto r = integer_to_py_int(perm(self).order());
  if (!r) return nullptr;
  return r->release();
}

PyObject* perm_sign(PyObject* self, PyObject*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  return PyLong_FromLong(perm(self).sign());
}

PyObject* perm_is_even(PyObject* self, PyObject*) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  return PyBool_FromLong(perm(self).is_even() ? 1 : 0);
}

// Python may call this slot with a Permutation on either side, so both operands are tested.
// NotImplemented must be returned with no exception pending, and it lets the other operand's type
// try before Python raises TypeError; compose() raises at once.
PyObject* perm_mul(PyObject* left, PyObject* right) {
  if (!is_instance(left, kPermutationClass) || !is_instance(right, kPermutationClass)) Py_RETURN_NOTIMPLEMENTED;
  return from_result(perm(left).compose(perm(right)));
}

PyObject* perm_invert(PyObject* self) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  return wrap_permutation(perm(self).inverse());
}

// The hashed bytes: the degree, then each image, little-endian.
std::string perm_hash_bytes(const group::Permutation& p) {
  std::string bytes;
  // Eight bytes for the degree and for each image: degree 3 takes 32.
  bytes.reserve(8 * (p.degree() + 1));
  auto put = [&](uint64_t v) {
    // Shifting takes the low byte first whatever the host's byte order, so 258 becomes 02 01 and
    // six zero bytes.
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
  };
  put(p.degree());
  for (uint64_t v : p.images()) put(v);
  return bytes;
}

using PermSlots = ValueSlots<kPermutationClass, &perm>;

PyObject* perm_repr(PyObject* self) {
  if (!check_instance(self, kPermutationClass)) return nullptr;
  // str() gives fmt_cycles() alone; repr() puts the degree beside it.
  return str_from_utf8("Permutation(degree=" + std::to_string(perm(self).degree()) + ", cycles=" + perm(self).fmt_cycles() +
              ")");
}

// Python reads the text before "--" as the signature, so it has to agree with the ArgSpec of the
// function. The METH_STATIC entries receive no instance, hence no $self and an unnamed first
// parameter.
const PyMethodDef kPermMethods[] = {
    method_def<&perm_identity>("identity", "identity(degree)\n--\n\nThe identity on `degree` points.", METH_STATIC),
    method_def<&perm_from_cycles<false>>(
        "from_cycles",
        "from_cycles(degree, cycles)\n--\n\nThe product of disjoint 0-based cycles on `degree` points; unnamed "
        "points are fixed.",
        METH_STATIC),
    method_def<&perm_from_cycles<true>>(
        "from_cycles_one_based",
        "from_cycles_one_based(degree, cycles)\n--\n\nThe same from cycles on 1..=degree; the result is 0-based.",
        METH_STATIC),
    method_def<&perm_images>("images", "images($self)\n--\n\nThe images, entry i the image of i."),
    method_def<&perm_apply>("apply", "apply($self, point)\n--\n\nThe image of `point`."),
    method_def<&perm_compose>("compose", "compose($self, other)\n--\n\n`self` first, then `other`."),
    method_def<&perm_inverse>("inverse", "inverse($self)\n--\n\nThe inverse permutation."),
    method_def<&perm_extend>("extend_degree",
                             "extend_degree($self, degree)\n--\n\nThe same images on `degree` points, the added "
                             "points fixed."),
    method_def<&perm_pow>("pow", "pow($self, exponent)\n--\n\n`self` to a signed 64-bit power."),
    method_def<&perm_is_identity>("is_identity", "is_identity($self)\n--\n\nWhether every point is fixed."),
    method_def<&perm_support>("support", "support($self)\n--\n\nThe moved points, ascending."),
    method_def<&perm_cycles>("cycles",
                             "cycles($self)\n--\n\nThe non-trivial cycles, each from its least point, by least "
                             "point."),
    method_def<&perm_cycle_type>("cycle_type",
                                 "cycle_type($self)\n--\n\nAll cycle lengths, fixed points included, descending."),
    method_def<&perm_order>("order", "order($self)\n--\n\nThe multiplicative order."),
    method_def<&perm_sign>("sign", "sign($self)\n--\n\n+1 for an even permutation, -1 for an odd one."),
    method_def<&perm_is_even>("is_even", "is_even($self)\n--\n\nWhether the permutation is even."),
};
// The null setter makes degree a read-only attribute, read without a call, unlike images().
const PyGetSetDef kPermGetters[] = {
    {"degree", getter_fn<&perm_degree>(), nullptr, "The number of points.", nullptr},
};
// Equality and hash belong together: a type that defines equality alone becomes unhashable in
// Python, and equal permutations must yield equal perm_hash_bytes.
const PyType_Slot kPermSlots[] = {
    {Py_tp_new, slot<&perm_new>()},
    {Py_nb_multiply, slot<&perm_mul>()},
    {Py_nb_invert, slot<&perm_invert>()},
    PermSlots::equality<nullptr, OtherOperand::kUnequal>(),
    PermSlots::bytes_hash<&perm_hash_bytes>(),
    PermSlots::str<&group::Permutation::fmt_cycles>(),
    {Py_tp_repr, slot<&perm_repr>()},
};
ItemTable kPermItems{kPermMethods, kPermGetters, {}, kPermSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(permutation, kPermutationClass, kPermItems);
TESSARYN_PY_CLASS(Permutation, kPermutationClass);

}  // namespace tessaryn::lib
