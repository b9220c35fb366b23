// StabilizerGroup, StabilizerCode, CssCode and Distance: stabilizer groups
// checked at construction, stabilizer and CSS codes with their logical
// operators, syndromes and distances.
#include <string>

#include "lib/py_text.h"
#include "ffield/ffield_classes.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "stabilizer/code.h"
#include "stabilizer/css.h"
#include "stabilizer/group.h"
#include "stabilizer/stabilizer_classes.h"

namespace tessaryn::lib {
namespace {

using stabilizer::CssCode;
using stabilizer::Distance;
using stabilizer::PauliOperator;
using stabilizer::StabilizerCode;
using stabilizer::StabilizerError;
using stabilizer::StabilizerGroup;
using PyDistance = Instance<Distance>;
using PyGroup = Instance<StabilizerGroup>;
using PyCode = Instance<StabilizerCode>;
using PyCss = Instance<CssCode>;

// No call signature is given and kDistanceSlots has no Py_tp_new entry; the instances made here
// come from wrap_distance. constinit makes the compiler reject a spec that would need run-time
// initialization, so other static initializers can refer to it whatever order they run in.
constinit ClassSpec kDistanceClass = {
    "Distance", "tessaryn",
    "A minimum distance, or a bound on one.\n\n"
    "``value`` is the weight; ``exact`` is True when an exhaustive search verified it and False for an upper bound "
    "(printed with a leading '≤ '). Produced by the distance methods of StabilizerCode and CssCode.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyDistance), nullptr};
// Pairwise commutation alone does not make a list acceptable. XX, ZZ and YY all commute, but XX *
// ZZ = -YY, so the product of the three is -I and the list is refused. With -YY in place of YY the
// product is +I, and the list is valid with three generators and rank 2.
constinit ClassSpec kGroupClass = {
    "StabilizerGroup", "tessaryn",
    "An abelian subgroup of the Pauli group, given by generators.\n\n"
    "The generators must have ``qubits`` qubits each (default: the first generator's count), be Hermitian, "
    "commute pairwise, and no product of them may be -I; they are kept as supplied.",
    "(generators, qubits=None)", TESSARYN_INSTANCE_LAYOUT(PyGroup), nullptr};
// k is n minus the rank of the generators, not minus their count: XXXX and ZZZZ on four qubits
// have rank 2 and give a [[4, 2]] code, and repeating one of them leaves k at 2.
constinit ClassSpec kCodeClass = {
    "StabilizerCode", "tessaryn",
    "An ``[[n, k]]`` stabilizer code.\n\n"
    "Built from stabilizer generators as StabilizerGroup is; holds k paired logical X and Z operators found by "
    "symplectic Gram-Schmidt on the centralizer.",
    "(generators, qubits=None)", TESSARYN_INSTANCE_LAYOUT(PyCode), nullptr};
// The condition hx * hz^T = 0 says that every X check overlaps every Z check in an even number of
// columns, which is when the two commute. Rows 1111 and 1111 share four columns and pass; 1110 and
// 1111 share three and do not.
constinit ClassSpec kCssClass = {
    "CssCode", "tessaryn",
    "A CSS code from a pair of GF(2) check matrices.\n\n"
    "``hx`` holds the X-type checks and ``hz`` the Z-type checks, with hx * hz^T = 0.",
    "(hx, hz)", TESSARYN_INSTANCE_LAYOUT(PyCss), nullptr};

// Sets the Python exception and yields nullptr through the comma operator, so a caller can write
// "return fail(...)". A null result with no exception pending would break the C API's calling
// convention, hence the pairing in one place.
PyObject* fail(const StabilizerError& e) { return raise_core_error(Exc::StabilizerError, e), nullptr; }

// Must run with the interpreter lock held, since it either raises or allocates an object. Callers
// therefore put only the search inside without_gil and pass its finished result here.
PyObject* wrap_distance(std::expected<Distance, StabilizerError> d) {
  if (!d) return fail(d.error());
  return create_instance<PyDistance>(kDistanceClass, *d);
}


// --- Distance ---

PyObject* distance_value(PyObject* self, void*) {
  // The type test has to come before value_of, which reads the C++ payload out of the object. The
  // accessors of the other classes keep the same order through group_of, code_of and css_of.
  if (!check_instance(self, kDistanceClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(PyDistance::value_of(self).value);
}
PyObject* distance_exact(PyObject* self, void*) {
  if (!check_instance(self, kDistanceClass)) return nullptr;
  return PyBool_FromLong(PyDistance::value_of(self).exact() ? 1 : 0);
}
PyObject* distance_repr(PyObject* self) {
  if (!check_instance(self, kDistanceClass)) return nullptr;
  const Distance& d = PyDistance::value_of(self);
  // Gives "Distance(exact=3)" or "Distance(at_most=3)". The parentheses around the conditional are
  // needed: + binds tighter than ?:, so without them an exact distance would print as
  // "Distance(exact=" with no number.
  return str_from_utf8((d.exact() ? "Distance(exact=" : "Distance(at_most=") + std::to_string(d.value) + ")");
}
using DistanceSlots = ValueSlots<kDistanceClass, &PyDistance::value_of>;

const PyGetSetDef kDistanceGetters[] = {
    {"value", getter_fn<&distance_value>(), nullptr, "The weight, exact or a bound.", nullptr},
    {"exact", getter_fn<&distance_exact>(), nullptr, "True when the weight was verified by exhaustive search.",
     nullptr},
};
// Distances compare by value but are deliberately unhashable: hash() raises TypeError, so they
// cannot be set members or dict keys. str() takes the core's text, while repr() is built here.
const PyType_Slot kDistanceSlots[] = {
    DistanceSlots::str<&Distance::text>(),
    {Py_tp_repr, slot<&distance_repr>()},
    DistanceSlots::equality<>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
};
ItemTable kDistanceItems{{}, kDistanceGetters, {}, kDistanceSlots};

// --- StabilizerGroup ---

constexpr Param kGroupParams[] = {{"generators", true}, {"qubits", false}};
// The flag in each Param marks a required argument, and the position in the array is the index
// used on Args afterwards: a[0] is generators, a[1] is qubits. Reordering the array means changing
// read_group too.
constexpr ArgSpec kGroupArgs{"StabilizerGroup()", kGroupParams};
// Shares its parameters with the group constructor because read_group serves both; only the name
// given for the callable differs.
constexpr ArgSpec kCodeArgs{"StabilizerCode()", kGroupParams};
constexpr Param kErrorParams[] = {{"error", true}};
constexpr Param kPParams[] = {{"p", true}};
constexpr ArgSpec kSyndromeArgs{"StabilizerGroup.syndrome()", kErrorParams};
constexpr ArgSpec kCentralizesArgs{"StabilizerGroup.centralizes()", kPParams};
constexpr ArgSpec kContainsArgs{"StabilizerGroup.contains()", kPParams};
constexpr ArgSpec kCodeSyndromeArgs{"StabilizerCode.syndrome()", kErrorParams};
constexpr ArgSpec kLogicalErrorArgs{"StabilizerCode.is_logical_error()", kErrorParams};
// Optional, so a[0] may be nullptr when cap is left out. Both minimum_distance methods test for
// that before converting it.
constexpr Param kCapParams[] = {{"cap", false}};
constexpr ArgSpec kCodeDistanceArgs{"StabilizerCode.minimum_distance()", kCapParams};
constexpr ArgSpec kCssDistanceArgs{"CssCode.minimum_distance()", kCapParams};
constexpr Param kCssParams[] = {{"hx", true}, {"hz", true}};
constexpr ArgSpec kCssArgs{"CssCode()", kCssParams};

// The generators and optional qubit count of the two constructors.
// The checks of the group (the pairwise commutation, the rank and the
// products of the dependent generators: quadratic in the generators and
// unbounded in their number) run without the interpreter lock.
std::optional<std::expected<StabilizerGroup, StabilizerError>> read_group(const Args& a) {
  // Reading the Python sequence needs the interpreter lock, so it is finished before any
  // without_gil. The two result layers mean different things: an empty optional says a Python
  // exception is already pending, while an error inside the expected has not been raised yet and
  // the caller must hand it to fail.
  auto gens = pauli_list_from_sequence(a[0], "generators");
  if (!gens) return std::nullopt;
  // An omitted argument arrives as nullptr and an explicit None as Py_None; both let the group
  // take its qubit count from the generators.
  if (a[1] == nullptr || a[1] == Py_None)
    return without_gil([&] { return StabilizerGroup::create(std::move(*gens)); });
  // Converted while the lock is still held. A qubits value of 0 is passed on as a real count; it
  // does not mean "use the default".
  auto n = extract_u64(a[1], "qubits");
  if (!n) return std::nullopt;
  const uint64_t qubits = *n;
  // The lambda works only on the integer and the C++ generators already extracted, and touches no
  // Python object. The generators are moved out, so gens must not be read after this.
  return without_gil([&] { return StabilizerGroup::with_qubits(qubits, std::move(*gens)); });
}

// Unwraps read_group in order: no value means return with the pending exception, an error means
// raise it, and only then is **g the group. The instance is built for the type passed in, not for
// kGroupClass, so that a Python subclass gets an object of its own type.
PyObject* group_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGroupArgs, args, kwargs, a)) return nullptr;
  auto g = read_group(a);
  if (!g) return nullptr;
  if (!*g) return fail(g->error());
  return create_instance_of<PyGroup>(type, std::move(**g));
}

// The pointer refers to the value inside self and owns nothing. It holds only while self is alive,
// which the caller's reference ensures for the length of one call; do not store it.
const StabilizerGroup* group_of(PyObject* self) {
  if (!check_instance(self, kGroupClass)) return nullptr;
  return &PyGroup::value_of(self);
}
PyObject* group_qubits(PyObject* self, void*) {
  const StabilizerGroup* g = group_of(self);
  return g ? PyLong_FromUnsignedLongLong(g->qubits()) : nullptr;
}
PyObject* group_rank(PyObject* self, void*) {
  const StabilizerGroup* g = group_of(self);
  return g ? PyLong_FromUnsignedLongLong(g->rank()) : nullptr;
}
PyObject* group_generators(PyObject* self, void*) {
  const StabilizerGroup* g = group_of(self);
  return g ? pauli_list(g->generators()) : nullptr;
}
// False for a valid group with redundant generators: XX, ZZ and -YY have rank 2 but number three.
PyObject* group_is_independent(PyObject* self, PyObject*) {
  const StabilizerGroup* g = group_of(self);
  return g ? PyBool_FromLong(g->is_independent() ? 1 : 0) : nullptr;
}
PyObject* group_check_matrix(PyObject* self, PyObject*) {
  const StabilizerGroup* g = group_of(self);
  if (g == nullptr) return nullptr;
  // Each row has n x-bits followed by n z-bits: the generator XZ on two qubits becomes 1 0 | 0 1.
  // Signs have no column, so XX and -XX give equal rows.
  auto m = g->check_matrix();
  if (!m) return fail(m.error());
  return wrap_gf_matrix(std::move(*m));
}
// Common to the group and code methods, so both convert the argument and report errors alike. With
// generators XX and ZZ, the error XI commutes with the first and anticommutes with the second,
// giving the bits 0, 1 in generator order.
PyObject* syndrome_of(const StabilizerGroup& g, PyObject* arg) {
  const PauliOperator* e = pauli_argument(arg, "error");
  if (e == nullptr) return nullptr;
  auto s = g.syndrome(*e);
  if (!s) return fail(s.error());
  return bit_list(*s);
}
PyObject* group_syndrome(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSyndromeArgs, args, kwargs, a)) return nullptr;
  const StabilizerGroup* g = group_of(self);
  return g ? syndrome_of(*g, a[0]) : nullptr;
}
// A weaker test than contains, and blind to sign. For the group generated by ZZ, both XX and -ZZ
// commute with the generator and return True here, though neither is an element of the group.
PyObject* group_centralizes(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCentralizesArgs, args, kwargs, a)) return nullptr;
  const StabilizerGroup* g = group_of(self);
  if (g == nullptr) return nullptr;
  const PauliOperator* p = pauli_argument(a[0], "p");
  if (p == nullptr) return nullptr;
  auto r = g->centralizes(*p);
  if (!r) return fail(r.error());
  // r itself only says whether the call succeeded, so it is true even when the answer is False.
  // The answer is *r, read after the error check.
  return PyBool_FromLong(*r ? 1 : 0);
}
// The arguments are converted under the lock and only the elimination runs outside it. The result
// is examined after the lock is back, because fail and the bool conversion both use the Python
// API.
PyObject* group_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  const StabilizerGroup* g = group_of(self);
  if (g == nullptr) return nullptr;
  const PauliOperator* p = pauli_argument(a[0], "p");
  if (p == nullptr) return nullptr;
  // One elimination over the generators: seconds for thousands of them.
  auto r = without_gil([&] { return g->contains(*p); });
  if (!r) return fail(r.error());
  return PyBool_FromLong(*r ? 1 : 0);
}
PyObject* group_repr(PyObject* self) {
  const StabilizerGroup* g = group_of(self);
  if (g == nullptr) return nullptr;
  // Shows the number of generators, not the operators, so the text stays short for large groups:
  // "StabilizerGroup(qubits=2, generators=3, rank=2)".
  return str_from_utf8("StabilizerGroup(qubits=" + std::to_string(g->qubits()) +
                     ", generators=" + std::to_string(g->generators().size()) +
                     ", rank=" + std::to_string(g->rank()) + ")");
}

const PyMethodDef kGroupMethods[] = {
    method_def<&group_is_independent>("is_independent",
                                      "is_independent($self)\n--\n\nWhether rank equals the number of generators."),
    method_def<&group_check_matrix>("check_matrix",
                                    "check_matrix($self)\n--\n\nThe m x 2n GF(2) matrix of the generators' (x | z) rows."),
    method_def<&group_syndrome>("syndrome",
                                "syndrome($self, error)\n--\n\nOne bit per generator: 1 where error anticommutes with it."),
    method_def<&group_centralizes>("centralizes",
                                   "centralizes($self, p)\n--\n\nWhether p commutes with every generator."),
    method_def<&group_contains>("contains", "contains($self, p)\n--\n\nWhether p is an element of the group, sign included."),
};
const PyGetSetDef kGroupGetters[] = {
    {"qubits", getter_fn<&group_qubits>(), nullptr, "n, the number of qubits.", nullptr},
    {"rank", getter_fn<&group_rank>(), nullptr, "The number of independent generators.", nullptr},
    {"generators", getter_fn<&group_generators>(), nullptr, "The generators as supplied.", nullptr},
};
const PyType_Slot kGroupSlots[] = {
    {Py_tp_new, slot<&group_new>()},
    {Py_tp_repr, slot<&group_repr>()},
};
ItemTable kGroupItems{kGroupMethods, kGroupGetters, {}, kGroupSlots};

// --- StabilizerCode ---

PyObject* code_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCodeArgs, args, kwargs, a)) return nullptr;
  // The lock is released twice in this constructor, once in read_group and once for building the
  // code. It is held again in between, which lets a bad generator list raise before the costlier
  // step starts.
  auto g = read_group(a);
  if (!g) return nullptr;
  if (!*g) return fail(g->error());
  // The centralizer and its symplectic Gram–Schmidt: seconds at 1024 qubits.
  auto code = without_gil([&] { return StabilizerCode::from_group(std::move(**g)); });
  if (!code) return fail(code.error());
  return create_instance_of<PyCode>(type, std::move(*code));
}

// Builds an instance of the base class itself, unlike code_new, which honours the requested type.
// css_to_code uses it, where no Python type has been passed in.
PyObject* wrap_code(StabilizerCode c) { return create_instance<PyCode>(kCodeClass, std::move(c)); }

const StabilizerCode* code_of(PyObject* self) {
  if (!check_instance(self, kCodeClass)) return nullptr;
  return &PyCode::value_of(self);
}
PyObject* code_n(PyObject* self, void*) {
  const StabilizerCode* c = code_of(self);
  return c ? PyLong_FromUnsignedLongLong(c->n()) : nullptr;
}
PyObject* code_k(PyObject* self, void*) {
  const StabilizerCode* c = code_of(self);
  return c ? PyLong_FromUnsignedLongLong(c->k()) : nullptr;
}
// Builds a new StabilizerGroup object on each access, so two reads of the attribute should not be
// compared with "is".
PyObject* code_stabilizer(PyObject* self, void*) {
  const StabilizerCode* c = code_of(self);
  return c ? create_instance<PyGroup>(kGroupClass, c->stabilizer()) : nullptr;
}
PyObject* code_logical_x(PyObject* self, void*) {
  const StabilizerCode* c = code_of(self);
  return c ? pauli_list(c->logical_x()) : nullptr;
}
PyObject* code_logical_z(PyObject* self, void*) {
  const StabilizerCode* c = code_of(self);
  return c ? pauli_list(c->logical_z()) : nullptr;
}
// Delegates to the code's stabilizer group, so the bits follow the order of that group's
// generators.
PyObject* code_syndrome(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCodeSyndromeArgs, args, kwargs, a)) return nullptr;
  const StabilizerCode* c = code_of(self);
  return c ? syndrome_of(c->stabilizer(), a[0]) : nullptr;
}
// True needs both a zero syndrome and absence from the span. With the single stabilizer ZZ on two
// qubits, ZI is a logical error, ZZ is not because it is a stabilizer, and XI is not because it
// anticommutes and is detected.
PyObject* code_is_logical_error(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kLogicalErrorArgs, args, kwargs, a)) return nullptr;
  const StabilizerCode* c = code_of(self);
  if (c == nullptr) return nullptr;
  const PauliOperator* e = pauli_argument(a[0], "error");
  if (e == nullptr) return nullptr;
  auto r = c->is_logical_error(*e);
  if (!r) return fail(r.error());
  return PyBool_FromLong(*r ? 1 : 0);
}
// cap bounds the exponent n + k, not the number of combinations. A [[5, 1]] code has exponent 6,
// so 64 combinations: a cap of 6 admits the search and a cap of 5 refuses it.
PyObject* code_minimum_distance(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCodeDistanceArgs, args, kwargs, a)) return nullptr;
  const StabilizerCode* c = code_of(self);
  if (c == nullptr) return nullptr;
  // The exhaustive search runs for seconds below a raised cap.
  if (a[0] == nullptr || a[0] == Py_None) return wrap_distance(without_gil([&] { return c->minimum_distance(); }));
  // The conversion may raise, so it happens before the lock is released. A cap of 0 is a real
  // limit and is not treated like None.
  auto cap = extract_u64(a[0], "cap");
  if (!cap) return nullptr;
  const uint64_t limit = *cap;
  return wrap_distance(without_gil([&] { return c->minimum_distance_with_cap(limit); }));
}
// Runs with the lock held, as it works from logical operators the code already has instead of
// searching.
PyObject* code_upper_bound(PyObject* self, PyObject*) {
  const StabilizerCode* c = code_of(self);
  return c ? wrap_distance(c->distance_upper_bound()) : nullptr;
}
PyObject* code_repr(PyObject* self) {
  const StabilizerCode* c = code_of(self);
  if (c == nullptr) return nullptr;
  return str_from_utf8("StabilizerCode([[" + std::to_string(c->n()) + ", " + std::to_string(c->k()) + "]])");
}

const PyMethodDef kCodeMethods[] = {
    method_def<&code_syndrome>("syndrome",
                               "syndrome($self, error)\n--\n\nOne bit per generator: 1 where error anticommutes with it."),
    method_def<&code_is_logical_error>(
        "is_logical_error",
        "is_logical_error($self, error)\n--\n\nWhether error commutes with the stabilizer but is not in its span."),
    method_def<&code_minimum_distance>(
        "minimum_distance",
        "minimum_distance($self, cap=None)\n--\n\nThe exact minimum distance by exhaustive search over the normalizer "
        "(2^(n+k) combinations; refused above 2^cap, cap default STABILIZER_MAX_DISTANCE_SEARCH_DIM)."),
    method_def<&code_upper_bound>("distance_upper_bound",
                                  "distance_upper_bound($self)\n--\n\nAn upper bound from the logical operators."),
};
const PyGetSetDef kCodeGetters[] = {
    {"n", getter_fn<&code_n>(), nullptr, "The block length.", nullptr},
    {"k", getter_fn<&code_k>(), nullptr, "The number of logical qubits.", nullptr},
    {"stabilizer", getter_fn<&code_stabilizer>(), nullptr, "The stabilizer group.", nullptr},
    {"logical_x", getter_fn<&code_logical_x>(), nullptr, "The logical X operators.", nullptr},
    {"logical_z", getter_fn<&code_logical_z>(), nullptr, "The logical Z operators, paired with logical_x.", nullptr},
};
const PyType_Slot kCodeSlots[] = {
    {Py_tp_new, slot<&code_new>()},
    {Py_tp_repr, slot<&code_repr>()},
};
ItemTable kCodeItems{kCodeMethods, kCodeGetters, {}, kCodeSlots};

// --- CssCode ---

PyObject* css_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCssArgs, args, kwargs, a)) return nullptr;
  // The failed check is followed by argument_error so that the exception concerns the right one of
  // two parameters of the same type.
  if (!check_instance(a[0], kGfMatrixClass)) return argument_error("hx"), nullptr;
  if (!check_instance(a[1], kGfMatrixClass)) return argument_error("hz"), nullptr;
  // Both borrows must last until the core call is done: without_gil lets other Python threads run,
  // and one of them could otherwise change a matrix while it is being read. They are shared
  // because the constructor only reads, which also suits passing one matrix as both hx and hz.
  Borrow bx, bz;
  if (!bx.acquire(a[0], kGfMatrixClass, Borrow::kShared) || !bz.acquire(a[1], kGfMatrixClass, Borrow::kShared))
    return nullptr;
  // References into the Python objects, not copies, so they depend on the borrows taken just
  // above. Take them only after acquire has succeeded.
  const ffield::GfMatrix& hx = PyGfMatrix::value_of(a[0]);
  const ffield::GfMatrix& hz = PyGfMatrix::value_of(a[1]);
  // The kernels, the logical supports and their pairing: seconds at 1024 qubits.
  auto c = without_gil([&] { return CssCode::create(hx, hz); });
  if (!c) return fail(c.error());
  return create_instance_of<PyCss>(type, std::move(*c));
}
const CssCode* css_of(PyObject* self) {
  if (!check_instance(self, kCssClass)) return nullptr;
  return &PyCss::value_of(self);
}
PyObject* css_n(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? PyLong_FromUnsignedLongLong(c->n()) : nullptr;
}
PyObject* css_k(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? PyLong_FromUnsignedLongLong(c->k()) : nullptr;
}
// Counts independent rows, so redundant checks do not affect k. With n = 7 and both ranks 3, k is
// 7 - 3 - 3 = 1.
PyObject* css_x_rank(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? PyLong_FromUnsignedLongLong(c->x_rank()) : nullptr;
}
PyObject* css_z_rank(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? PyLong_FromUnsignedLongLong(c->z_rank()) : nullptr;
}
// Returns a clone, so the caller owns a separate matrix and changing it cannot alter the checks
// from which the code's ranks and logical operators were derived.
PyObject* css_hx(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? wrap_gf_matrix(c->hx().clone()) : nullptr;
}
PyObject* css_hz(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? wrap_gf_matrix(c->hz().clone()) : nullptr;
}
// Gives plain 0/1 supports, whereas logical_x gives operators: the support 1 1 0 corresponds to
// XXI. This form needs no Pauli construction and so has no core error to report.
PyObject* css_lx_bits(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? bit_rows_list(c->logical_x_bits()) : nullptr;
}
PyObject* css_lz_bits(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? bit_rows_list(c->logical_z_bits()) : nullptr;
}
// For core calls that build operators on request and may fail; StabilizerCode's getters pass their
// lists straight to pauli_list instead.
PyObject* paulis_or_fail(std::expected<std::vector<PauliOperator>, StabilizerError> r) {
  if (!r) return fail(r.error());
  return pauli_list(*r);
}
PyObject* css_logical_x(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? paulis_or_fail(c->logical_x()) : nullptr;
}
PyObject* css_logical_z(PyObject* self, void*) {
  const CssCode* c = css_of(self);
  return c ? paulis_or_fail(c->logical_z()) : nullptr;
}
// Row order is kept, so an index maps back to a check: with two rows in hx and three in hz,
// generators 0 and 1 are X-type and 2 to 4 are Z-type.
PyObject* css_generators(PyObject* self, PyObject*) {
  const CssCode* c = css_of(self);
  return c ? paulis_or_fail(c->stabilizer_generators()) : nullptr;
}
PyObject* css_to_code(PyObject* self, PyObject*) {
  const CssCode* c = css_of(self);
  if (c == nullptr) return nullptr;
  // Only the conversion runs without the lock; raising the error or wrapping the code waits until
  // it is held again.
  auto code = without_gil([&] { return c->to_stabilizer_code(); });
  if (!code) return fail(code.error());
  return wrap_code(std::move(*code));
}
// The cap applies to each search separately, and the exponents are smaller than in the general
// method. For n = 7, k = 1 and ranks of 3, each search has dimension 1 + 3 = 4, or 16
// combinations, against 2^8 = 256 for the same code as a StabilizerCode. A cap of 4 is thus enough
// here but not there.
PyObject* css_minimum_distance(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCssDistanceArgs, args, kwargs, a)) return nullptr;
  const CssCode* c = css_of(self);
  if (c == nullptr) return nullptr;
  if (a[0] == nullptr || a[0] == Py_None) return wrap_distance(without_gil([&] { return c->minimum_distance(); }));
  auto cap = extract_u64(a[0], "cap");
  if (!cap) return nullptr;
  const uint64_t limit = *cap;
  return wrap_distance(without_gil([&] { return c->minimum_distance_with_cap(limit); }));
}
// Needs no cap, because it takes the lightest of the logical supports already found. Multiplying a
// logical operator by stabilizers may give a lighter one, so the true distance can be smaller.
PyObject* css_upper_bound(PyObject* self, PyObject*) {
  const CssCode* c = css_of(self);
  return c ? wrap_distance(c->distance_upper_bound()) : nullptr;
}
PyObject* css_repr(PyObject* self) {
  const CssCode* c = css_of(self);
  if (c == nullptr) return nullptr;
  return str_from_utf8("CssCode([[" + std::to_string(c->n()) + ", " + std::to_string(c->k()) + "]])");
}

const PyMethodDef kCssMethods[] = {
    method_def<&css_generators>("stabilizer_generators",
                                "stabilizer_generators($self)\n--\n\nOne X-type generator per row of hx, then one Z-type "
                                "generator per row of hz."),
    method_def<&css_to_code>("to_stabilizer_code",
                             "to_stabilizer_code($self)\n--\n\nThe same code as a general StabilizerCode."),
    method_def<&css_minimum_distance>(
        "minimum_distance",
        "minimum_distance($self, cap=None)\n--\n\nmin(d_X, d_Z) by one exhaustive search per error type (dimensions "
        "k + x_rank and k + z_rank, each refused above cap, default STABILIZER_MAX_DISTANCE_SEARCH_DIM)."),
    method_def<&css_upper_bound>("distance_upper_bound",
                                 "distance_upper_bound($self)\n--\n\nThe lightest logical support, as an upper bound."),
};
const PyGetSetDef kCssGetters[] = {
    {"n", getter_fn<&css_n>(), nullptr, "The block length.", nullptr},
    {"k", getter_fn<&css_k>(), nullptr, "n - x_rank - z_rank.", nullptr},
    {"x_rank", getter_fn<&css_x_rank>(), nullptr, "rank(hx).", nullptr},
    {"z_rank", getter_fn<&css_z_rank>(), nullptr, "rank(hz).", nullptr},
    {"hx", getter_fn<&css_hx>(), nullptr, "The X-type check matrix, as supplied.", nullptr},
    {"hz", getter_fn<&css_hz>(), nullptr, "The Z-type check matrix, as supplied.", nullptr},
    {"logical_x_bits", getter_fn<&css_lx_bits>(), nullptr, "The supports of the X-type logical operators.", nullptr},
    {"logical_z_bits", getter_fn<&css_lz_bits>(), nullptr, "The supports of the Z-type logical operators.", nullptr},
    {"logical_x", getter_fn<&css_logical_x>(), nullptr, "The X-type logical operators.", nullptr},
    {"logical_z", getter_fn<&css_logical_z>(), nullptr, "The Z-type logical operators.", nullptr},
};
const PyType_Slot kCssSlots[] = {
    {Py_tp_new, slot<&css_new>()},
    {Py_tp_repr, slot<&css_repr>()},
};
ItemTable kCssItems{kCssMethods, kCssGetters, {}, kCssSlots};

}  // namespace

// The specs and item tables are in an unnamed namespace and cannot be named from another source
// file, so they are registered here. Every class has a pair of entries, one for its items and one
// for the class; a new class needs both.
TESSARYN_PY_CLASS_ITEMS(stabilizer_distance, kDistanceClass, kDistanceItems);
TESSARYN_PY_CLASS(Distance, kDistanceClass);
TESSARYN_PY_CLASS_ITEMS(stabilizer_group, kGroupClass, kGroupItems);
TESSARYN_PY_CLASS(StabilizerGroup, kGroupClass);
TESSARYN_PY_CLASS_ITEMS(stabilizer_code, kCodeClass, kCodeItems);
TESSARYN_PY_CLASS(StabilizerCode, kCodeClass);
TESSARYN_PY_CLASS_ITEMS(css_code, kCssClass, kCssItems);
TESSARYN_PY_CLASS(CssCode, kCssClass);

}  // namespace tessaryn::lib
