// PauliOperator: an n-qubit Pauli operator i^e · X^x · Z^z (the Hermitian
// Y = i·X·Z), its constructors, group operations and text form.
#include <string>

#include "lib/registry.h"
#include "lib/value_slots.h"
#include "lib/siphash.h"
#include "stabilizer/pauli.h"
#include "stabilizer/stabilizer_classes.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Carries Pauli operators between Python and the C++ core, and supplies the bit-list conversions
// that the symplectic functions use too. Input is first turned into plain C++ values, then handed
// to a PauliOperator factory whose expected value passes through result, which either raises
// StabilizerError or wraps the operator. Helpers that return an empty optional, null or false
// leave a Python exception pending, so callers just stop. The wrapped operator is read through
// pauli, which does no type check of its own; one has to come first.
std::optional<std::vector<uint8_t>> bits_from_ints(PyObject* obj, const char* name) {
  // str and bytes pass PySequence_Check, so they are refused by name. Iterating bytes yields ints,
  // so a bytes object of values 0 and 1 would otherwise be taken for a bit vector.
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of ints, got %s", python_type_name(obj).c_str());
    return argument_error(name), std::nullopt;
  }
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence of ints"));
  if (!seq) return argument_error(name), std::nullopt;
  std::vector<uint8_t> out;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A stop has its own exception pending, so it is passed on without argument_error.
    if (!conversion_may_go_on()) return std::nullopt;
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    auto z = integer_from_py_int(item);
    if (!z) return argument_error(name), std::nullopt;
    // The range test must come before to_i64. An entry of 2 reaches the ValueError below, while
    // 2^70 stops here with OverflowError.
    if (!z->fits_i64()) {
      PyErr_Format(PyExc_OverflowError, "argument '%s' entries must fit in a signed 64-bit integer", name);
      return std::nullopt;
    }
    const int64_t v = z->to_i64();
    if (v != 0 && v != 1) {
      PyErr_Format(PyExc_ValueError, "symplectic vectors are over GF(2): every entry must be 0 or 1, got %lld",
                   static_cast<long long>(v));
      return std::nullopt;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  // An empty sequence gives an empty vector. Lengths are not checked here and go to the core as
  // they are.
  return out;
}

// Rows are converted one by one and may differ in length, since nothing here compares them. The
// same name goes down to each row, so a message that names the argument gives the outer one and
// not the row number.
std::optional<std::vector<std::vector<uint8_t>>> bit_rows_from_sequence(PyObject* obj, const char* name) {
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of bit lists, got %s", python_type_name(obj).c_str());
    return argument_error(name), std::nullopt;
  }
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence of bit lists"));
  if (!seq) return argument_error(name), std::nullopt;
  std::vector<std::vector<uint8_t>> out;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!conversion_may_go_on()) return std::nullopt;
    auto row = bits_from_ints(PySequence_Fast_GET_ITEM(seq.get(), i), name);
    if (!row) return std::nullopt;
    out.push_back(std::move(*row));
  }
  return out;
}

// Builds a fresh list on each call, so a caller who edits x_bits changes that list and not the
// operator.
PyObject* bit_list(const std::vector<uint8_t>& bits) {
  return list_from(bits, [](uint8_t bit) { return PyLong_FromLong(bit); });
}

PyObject* bit_rows_list(const std::vector<std::vector<uint8_t>>& rows) {
  return list_from(rows, [&](const auto& item) { return bit_list(item); });
}

namespace {

using stabilizer::PauliOperator;
using stabilizer::StabilizerError;
using PyPauli = Instance<PauliOperator>;

constinit ClassSpec kPauliClass = {
    "PauliOperator", "tessaryn",
    "An element of the ``n``-qubit Pauli group, as ``(x | z)`` bits and a phase\n"
    "``e``: the operator i^e · X^x · Z^z, the X factor left of the Z factor, with the Hermitian Y = i·X·Z.\n\n"
    "Built from its text ('-XZZXI', 'iXY'; lower-case letters accepted) or by the class methods identity, "
    "from_xz, from_symplectic and hermitian; at most STABILIZER_MAX_QUBITS qubits. Immutable and hashable.",
    "(s)", TESSARYN_INSTANCE_LAYOUT(PyPauli), nullptr};

// Precondition: o has passed a type check against kPauliClass, because the value is read here
// without one.
const PauliOperator& pauli(PyObject* o) { return PyPauli::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kPauliClass); }

// A null type selects PauliOperator itself, as the product does; the constructors pass the class
// they were called on, so the object gets that type. The operator is moved out of r.
PyObject* result(PyTypeObject* type, std::expected<PauliOperator, StabilizerError> r) {
  if (!r) return raise_core_error(Exc::StabilizerError, r.error()), nullptr;
  if (type == nullptr) return create_instance<PyPauli>(kPauliClass, std::move(*r));
  return create_instance_of<PyPauli>(type, std::move(*r));
}

// A missing phase means 0. The check against 255 has to precede the cast, which would turn 256
// into 0. Values from 4 to 255 pass and go to the core as they are.
std::optional<uint8_t> phase_argument(PyObject* obj) {
  if (obj == nullptr) return uint8_t{0};
  auto v = extract_u64(obj, "phase");
  if (!v) return std::nullopt;
  if (*v > 255) {
    PyErr_SetString(PyExc_OverflowError, "argument 'phase' must fit in an unsigned 8-bit integer");
    return std::nullopt;
  }
  return static_cast<uint8_t>(*v);
}

std::optional<PauliOperator> other_argument(PyObject* obj) {
  if (!check_instance(obj, kPauliClass)) return argument_error("other"), std::nullopt;
  return pauli(obj);
}

constexpr Param kNewParams[] = {{"s", true}};
constexpr ArgSpec kNewArgs{"PauliOperator()", kNewParams};
constexpr Param kNParams[] = {{"n", true}};
constexpr ArgSpec kIdentityArgs{"PauliOperator.identity()", kNParams};
constexpr Param kXzParams[] = {{"x", true}, {"z", true}, {"phase", false}};
constexpr ArgSpec kFromXzArgs{"PauliOperator.from_xz()", kXzParams};
constexpr Param kSymParams[] = {{"bits", true}, {"phase", false}};
constexpr ArgSpec kFromSymArgs{"PauliOperator.from_symplectic()", kSymParams};
constexpr Param kHermParams[] = {{"x", true}, {"z", true}, {"negative", false}};
constexpr ArgSpec kHermArgs{"PauliOperator.hermitian()", kHermParams};
constexpr Param kOtherParams[] = {{"other", true}};
constexpr ArgSpec kProductArgs{"PauliOperator.symplectic_product()", kOtherParams};
constexpr ArgSpec kCommutesArgs{"PauliOperator.commutes_with()", kOtherParams};

PyObject* pauli_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto s = extract_str(a[0], "s");
  if (!s) return nullptr;
  return result(type, PauliOperator::parse(*s));
}

PyObject* pauli_identity(PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIdentityArgs, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  return result(reinterpret_cast<PyTypeObject*>(cls), PauliOperator::identity(*n));
}

// x and z are converted in turn, so with errors in both the one in x is reported. The phase is
// literal: x = z = 1 with phase 1 is i·X·Z = Y, and with phase 3 it is -Y.
PyObject* pauli_from_xz(PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromXzArgs, args, kwargs, a)) return nullptr;
  auto x = bits_from_ints(a[0], "x");
  if (!x) return nullptr;
  auto z = bits_from_ints(a[1], "z");
  if (!z) return nullptr;
  auto phase = phase_argument(a[2]);
  if (!phase) return nullptr;
  return result(reinterpret_cast<PyTypeObject*>(cls), PauliOperator::from_xz(*x, *z, *phase));
}

// For two qubits bits = [1, 0, 0, 1] splits into x = [1, 0] and z = [0, 1], which is X on the
// first qubit and Z on the second.
PyObject* pauli_from_symplectic(PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromSymArgs, args, kwargs, a)) return nullptr;
  auto bits = bits_from_ints(a[0], "bits");
  if (!bits) return nullptr;
  auto phase = phase_argument(a[1]);
  if (!phase) return nullptr;
  return result(reinterpret_cast<PyTypeObject*>(cls), PauliOperator::from_symplectic(*bits, *phase));
}

// No phase is taken, because the sign and the letters fix it: each Y brings one factor i. For x =
// z = [1] that is e = 1, and e = 3 with negative=True.
PyObject* pauli_hermitian(PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kHermArgs, args, kwargs, a)) return nullptr;
  auto x = bits_from_ints(a[0], "x");
  if (!x) return nullptr;
  auto z = bits_from_ints(a[1], "z");
  if (!z) return nullptr;
  const auto negative = extract_bool(a[2], "negative", false);
  // negative is an optional bool, so this tests for a failed conversion; a valid False goes on.
  if (!negative) return nullptr;
  return result(reinterpret_cast<PyTypeObject*>(cls), PauliOperator::hermitian(*x, *z, *negative));
}

PyObject* pauli_qubits(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(pauli(self).qubits());
}
PyObject* pauli_x_bits(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return bit_list(pauli(self).x());
}
PyObject* pauli_z_bits(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return bit_list(pauli(self).z());
}
PyObject* pauli_phase(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromLong(pauli(self).phase());
}

PyObject* pauli_symplectic(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return bit_list(pauli(self).symplectic());
}
PyObject* pauli_weight(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(pauli(self).weight());
}
// For X = (1 | 0) and Z = (0 | 1) on one qubit the product is 1·1 + 0·0 = 1 mod 2, so they
// anticommute; phases play no part.
PyObject* pauli_symplectic_product(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kProductArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto q = other_argument(a[0]);
  if (!q) return nullptr;
  auto s = pauli(self).symplectic_product(*q);
  if (!s) return raise_core_error(Exc::StabilizerError, s.error()), nullptr;
  return PyLong_FromLong(*s);
}
PyObject* pauli_commutes_with(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCommutesArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto q = other_argument(a[0]);
  if (!q) return nullptr;
  auto c = pauli(self).commutes_with(*q);
  if (!c) return raise_core_error(Exc::StabilizerError, c.error()), nullptr;
  return PyBool_FromLong(*c ? 1 : 0);
}
PyObject* pauli_is_hermitian(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(pauli(self).is_hermitian() ? 1 : 0);
}
PyObject* pauli_is_identity(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(pauli(self).is_identity() ? 1 : 0);
}
// inverse returns a plain operator with no error branch, so result is not needed. The phase may
// change even when it is 0: X·Z has the inverse Z·X = -X·Z, so phase 0 becomes 2.
PyObject* pauli_inverse(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return create_instance<PyPauli>(kPauliClass, pauli(self).inverse());
}
// -1 is i^2, so negation amounts to adding 2 to the phase modulo 4: 3 becomes 1.
PyObject* pauli_negate(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return create_instance<PyPauli>(kPauliClass, pauli(self).negate());
}

// -1 with a pending exception is how a length slot reports failure, where the other functions
// return null.
Py_ssize_t pauli_len(PyObject* self) {
  if (!receiver(self)) return -1;
  return static_cast<Py_ssize_t>(pauli(self).qubits());
}
// The hashed bytes: the qubit count, the x and z bits each after their
// count, then the phase.
std::string pauli_hash_bytes(const PauliOperator& p) {
  std::string bytes;
  // 25 is three 8-byte counts plus one phase byte, and the two bit vectors add n bytes each. A
  // one-qubit Y takes 25 + 2 = 27 bytes.
  bytes.reserve(25 + 2 * p.qubits());
  // Writes the low byte first whatever the machine's byte order: 300 becomes 44, 1 and six zero
  // bytes.
  auto put = [&](uint64_t v) {
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
  };
  put(p.qubits());
  put(p.x().size());
  bytes.append(p.x().begin(), p.x().end());
  put(p.z().size());
  bytes.append(p.z().begin(), p.z().end());
  // With the phase included, P and -P feed different bytes to the hash.
  bytes.push_back(static_cast<char>(p.phase()));
  return bytes;
}
using PauliSlots = ValueSlots<kPauliClass, &pauli>;

// is_instance just answers, where check_instance would set an exception, and NotImplemented must
// be returned with none pending. Python can then try the other operand and raise TypeError itself.
// Order counts: X * Z has phase 0, while Z * X = -X·Z has phase 2.
PyObject* pauli_mul_forward(PyObject* self, PyObject* other) {
  if (!is_instance(other, kPauliClass)) Py_RETURN_NOTIMPLEMENTED;
  return result(nullptr, pauli(self).mul(pauli(other)));
}
PyObject* pauli_mul_reflected(PyObject*, PyObject*) { Py_RETURN_NOTIMPLEMENTED; }

const PyMethodDef kPauliMethods[] = {
    method_def<&pauli_identity>("identity", "identity($cls, n)\n--\n\nThe identity on n qubits (phase 0).",
                                METH_CLASS),
    method_def<&pauli_from_xz>("from_xz",
                               "from_xz($cls, x, z, phase=0)\n--\n\ni^phase · X^x · Z^z, taken literally (x = z = 1 "
                               "with phase 0 is X·Z = -iY).",
                               METH_CLASS),
    method_def<&pauli_from_symplectic>(
        "from_symplectic", "from_symplectic($cls, bits, phase=0)\n--\n\nfrom_xz of the two halves of bits (x | z).",
        METH_CLASS),
    method_def<&pauli_hermitian>(
        "hermitian",
        "hermitian($cls, x, z, negative=False)\n--\n\nThe Hermitian operator of these letters, sign + or -.",
        METH_CLASS),
    method_def<&pauli_symplectic>("symplectic", "symplectic($self)\n--\n\nThe 2n bits x_bits + z_bits."),
    method_def<&pauli_weight>("weight", "weight($self)\n--\n\nThe number of qubits acted on (not I)."),
    method_def<&pauli_symplectic_product>(
        "symplectic_product",
        "symplectic_product($self, other)\n--\n\n0 when the operators commute, 1 when they anticommute."),
    method_def<&pauli_commutes_with>("commutes_with",
                                     "commutes_with($self, other)\n--\n\nWhether the operators commute."),
    method_def<&pauli_is_hermitian>("is_hermitian", "is_hermitian($self)\n--\n\nWhether the operator is Hermitian."),
    method_def<&pauli_is_identity>("is_identity",
                                   "is_identity($self)\n--\n\nWhether the operator is the identity, phase included."),
    method_def<&pauli_inverse>("inverse", "inverse($self)\n--\n\nThe inverse operator."),
    method_def<&pauli_negate>("negate", "negate($self)\n--\n\n-P."),
};
const PyGetSetDef kPauliGetters[] = {
    {"qubits", getter_fn<&pauli_qubits>(), nullptr, "n, the number of qubits.", nullptr},
    {"x_bits", getter_fn<&pauli_x_bits>(), nullptr, "The X exponents, one 0/1 per qubit.", nullptr},
    {"z_bits", getter_fn<&pauli_z_bits>(), nullptr, "The Z exponents, one 0/1 per qubit.", nullptr},
    {"phase", getter_fn<&pauli_phase>(), nullptr, "e in 0..3 of i^e · X^x · Z^z.", nullptr},
};
// Equality and hash belong together: the hash bytes must not depend on anything that equality
// ignores, or equal operators could be missed in a dictionary lookup.
const PyType_Slot kPauliSlots[] = {
    {Py_tp_new, slot<&pauli_new>()},
    PauliSlots::str<&PauliOperator::text>(),
    PauliSlots::repr_in<"PauliOperator(\"", &PauliOperator::text, "\")">(),
    {Py_sq_length, slot<&pauli_len>()},
    PauliSlots::equality<>(),
    PauliSlots::bytes_hash<&pauli_hash_bytes>(),
    {Py_nb_multiply, slot<&binary_operator<kPauliClass, &pauli_mul_forward, &pauli_mul_reflected>>()},
};
ItemTable kPauliItems{kPauliMethods, kPauliGetters, {}, kPauliSlots};

}  // namespace

PyObject* wrap_pauli(stabilizer::PauliOperator p) { return create_instance<PyPauli>(kPauliClass, std::move(p)); }

PyObject* pauli_list(const std::vector<stabilizer::PauliOperator>& ops) {
  return list_from(ops, [&](const auto& item) { return wrap_pauli(item); });
}

// The pointer aims into obj and is valid as long as obj lives; copy the operator to keep it
// longer, as pauli_list_from_sequence does.
const stabilizer::PauliOperator* pauli_argument(PyObject* obj, const char* name) {
  if (!check_instance(obj, kPauliClass)) return argument_error(name), nullptr;
  return &pauli(obj);
}

// Operators are copied out, so the vector does not depend on the Python sequence afterwards. An
// empty sequence gives an empty vector, and qubit counts are not compared here.
std::optional<std::vector<stabilizer::PauliOperator>> pauli_list_from_sequence(PyObject* obj, const char* name) {
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of PauliOperator, got %s", python_type_name(obj).c_str());
    return argument_error(name), std::nullopt;
  }
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence of PauliOperator"));
  if (!seq) return argument_error(name), std::nullopt;
  std::vector<stabilizer::PauliOperator> out;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!conversion_may_go_on()) return std::nullopt;
    const stabilizer::PauliOperator* p = pauli_argument(PySequence_Fast_GET_ITEM(seq.get(), i), name);
    if (p == nullptr) return std::nullopt;
    out.push_back(*p);
  }
  return out;
}

TESSARYN_PY_CLASS_ITEMS(pauli_operator, kPauliClass, kPauliItems);
TESSARYN_PY_CLASS(PauliOperator, kPauliClass);

}  // namespace tessaryn::lib
