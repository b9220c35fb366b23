// MatGroup (a subgroup of GL(d, q) by generators, its stabilizer chain,
// orbits, permutation actions, random elements and structure) and
// MatSiftResult.
#include <string>

#include "ffield/ffield_classes.h"
#include "group/group_classes.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "matgroup/chain.h"
#include "matgroup/matgroup_classes.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Binds matrix groups over finite fields to Python: arguments become field, matrix and integer
// values, a MatGroup method runs, and its std::expected result turns into a Python object or a
// raised MatGroupError. Chain queries go through ensure_chain, which builds the stabilizer chain
// with the interpreter lock released, so that the query after it finds the chain ready.
// Enumerations, orbits and derived groups go through released, which works on a copy of the group.
// Python objects are read before the lock is dropped and created after it is taken back. The
// tables near the end attach the functions to the two types.
constinit ClassSpec kMatGroupClass = {
    "MatGroup", "tessaryn",
    "A subgroup of ``GL(d, q)`` given by a list of invertible ``d x d`` matrices.\n\n"
    "The matrices live over one FiniteField and d <= 16. The group acts on 1 x d row vectors by v -> v*M. order, contains, sift, base, strong_generators and "
    "elements come from a stabilizer chain built on first use by the deterministic Schreier-Sims algorithm "
    "on basis vectors, within the group's work budget (MATGROUP_MAX_SCHREIER_WORK unless set by "
    "with_budget); an exhausted budget raises MatGroupError E-MATGRP-007 and never reports an order.",
    "(field, degree, generators)", TESSARYN_INSTANCE_LAYOUT(PyMatGroup), nullptr};

using PyMatSiftResult = Instance<matgroup::MatSiftResult>;
// The constructor signature is null and kSiftSlots has no Py_tp_new entry: instances come from
// mg_sift, which fills residue, level and is_member together from one sift.
constinit ClassSpec kMatSiftResultClass = {"MatSiftResult", "tessaryn",
                                           "The result of sifting a matrix through a stabilizer chain.",
                                           nullptr, TESSARYN_INSTANCE_LAYOUT(PyMatSiftResult), nullptr};

// Takes the group by value and moves it into a new object of the plain MatGroup type. Results made
// this way, such as those of with_budget and derived_subgroup, therefore do not take on a Python
// subclass of the receiver, unlike the constructors, which pass the type on.
PyObject* wrap_mat_group(matgroup::MatGroup g) { return create_instance<PyMatGroup>(kMatGroupClass, std::move(g)); }

namespace {

using matgroup::MatGroup;
using matgroup::MatGroupError;

// Reads the object as a PyMatGroup without looking at its type, so callers run receiver first.
const MatGroup& grp(PyObject* o) { return PyMatGroup::value_of(o); }
// On false the Python error is already set and the caller just returns nullptr.
bool receiver(PyObject* self) { return check_instance(self, kMatGroupClass); }

// Takes the vector by value so that the matrices can be moved into their Python wrappers one by
// one; a caller that passes a const reference, as mg_generators does, pays for a copy and keeps
// its own matrices intact.
PyObject* matrix_list(std::vector<ffield::GfMatrix> ms) {
  return list_from(ms, [&](auto& item) { return wrap_gf_matrix(std::move(item)); });
}

// True means the Python exception has been raised and the caller must return nullptr at once;
// false means *r may be read. It raises, so it must run with the interpreter lock held, that is,
// after without_gil or released has returned.
template <class T>
bool failed(const std::expected<T, MatGroupError>& r) {
  if (r) return false;
  raise_core_error(Exc::MatGroupError, r.error());
  return true;
}

PyObject* list_result(std::expected<std::vector<ffield::GfMatrix>, MatGroupError> r) {
  if (failed(r)) return nullptr;
  return matrix_list(std::move(*r));
}

// Builds a list of lists: the outer list has one entry per orbit, and each inner vector is moved
// out of r, which is not used afterwards.
PyObject* orbits_result(std::expected<std::vector<std::vector<ffield::GfMatrix>>, MatGroupError> r) {
  if (failed(r)) return nullptr;
  return list_from(*r, [&](auto& item) { return matrix_list(std::move(item)); });
}

PyObject* group_result(std::expected<MatGroup, MatGroupError> r) {
  if (failed(r)) return nullptr;
  return wrap_mat_group(std::move(*r));
}

// Work on a copy of the group with the interpreter lock released: chain
// builds, closures and enumerations may be long, and a second thread that
// needs the same chain waits for it without holding the lock.
template <class F>
auto released(PyObject* self, F&& work) {
  // The copy is made while the lock is still held, so the work reads its own MatGroup and not the
  // one inside the Python object.
  const MatGroup g = grp(self);
  // The work must neither touch Python objects nor raise. Failures travel back inside the returned
  // std::expected, and the caller turns them into exceptions once the lock is held again.
  return without_gil([&] { return work(g); });
}

// The group's chain, built without the lock when it is not there yet.
bool ensure_chain(const MatGroup& g) {
  // Skips the lock round trip when an earlier call has built the chain, which makes repeated order
  // or contains calls cheap.
  if (g.chain_ready()) return true;
  // The result is used just for its error, for example an exhausted work budget. On success the
  // caller asks the group again, and its method then finds the chain ready instead of building it
  // under the lock.
  auto c = without_gil([&] { return g.stabilizer_chain(); });
  return !failed(c);
}

// A GfMatrix argument (a copy), or the argument TypeError naming `name`.
std::optional<ffield::GfMatrix> matrix_argument(PyObject* obj, const char* name) {
  // check_instance has set the TypeError by now; argument_error then adds which argument was
  // wrong. The comma expression does that first and yields the empty optional.
  if (!check_instance(obj, kGfMatrixClass)) return argument_error(name), std::nullopt;
  return PyGfMatrix::value_of(obj);
}

// A sequence (not a str) of GfMatrix objects.
std::optional<std::vector<ffield::GfMatrix>> matrix_sequence(PyObject* obj, const char* name) {
  // str and bytes pass PySequence_Check, so they are refused by name; otherwise the complaint
  // would be about their first character or byte, and an empty string would pass as an empty list
  // of matrices. Sets and generators fail PySequence_Check and are refused as well.
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of GfMatrix, got %s", python_type_name(obj).c_str());
    return argument_error(name), std::nullopt;
  }
  // For a list or tuple this returns the same object with a new reference; another sequence type
  // is first copied into a list. The Ref keeps it alive while borrowed items are read from it
  // below.
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence of GfMatrix"));
  if (!seq) return argument_error(name), std::nullopt;
  // The number of matrices is not capped: the read polls, counting the
  // entries each copy takes (conversion_may_go_on).
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<ffield::GfMatrix> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    uint64_t entries = 0;
    // Uses is_instance because a wrong type is not yet an error at this point: such an item counts
    // as 0 entries and is rejected by matrix_argument below. The dimensions may be read just when
    // the type fits.
    if (is_instance(item, kGfMatrixClass)) entries = PyGfMatrix::value_of(item).rows() * PyGfMatrix::value_of(item).cols();
    // The 1 makes matrices without entries count too. A 16 x 16 matrix adds 1 + 256 = 257 to the
    // work counted, so a long list of small matrices and a short list of large ones are both
    // polled in proportion to what is copied.
    if (!conversion_may_go_on(1 + entries)) return std::nullopt;
    auto m = matrix_argument(item, name);
    if (!m) return std::nullopt;
    out.push_back(std::move(*m));
  }
  return out;
}

// Returns a copy of the field value, so the caller does not depend on the Python object staying
// alive.
std::optional<ffield::FiniteField> field_argument(PyObject* obj) {
  if (!check_instance(obj, kFiniteFieldClass)) return argument_error("field"), std::nullopt;
  return PyFiniteField::value_of(obj);
}

// --- construction ---

constexpr Param kNewParams[] = {{"field", true}, {"degree", true}, {"generators", true}};
constexpr ArgSpec kNewArgs{"MatGroup()", kNewParams};

// Arguments are converted in the order field, degree, generators, and the first bad one decides
// the exception. Whether the matrices fit the field and the degree is left to MatGroup::create,
// whose refusal is raised as a MatGroupError.
PyObject* mg_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto field = field_argument(a[0]);
  if (!field) return nullptr;
  auto degree = extract_u64(a[1], "degree");
  if (!degree) return nullptr;
  auto gens = matrix_sequence(a[2], "generators");
  if (!gens) return nullptr;
  // A determinant per generator: without the lock.
  auto g = without_gil([&] { return MatGroup::create(*field, *degree, std::move(*gens)); });
  if (failed(g)) return nullptr;
  // Creates the object with the type that was called, so that a Python subclass of MatGroup gets
  // instances of itself.
  return create_instance_of<PyMatGroup>(type, std::move(*g));
}

constexpr Param kFieldNParams[] = {{"field", true}, {"n", true}};
constexpr ArgSpec kGlArgs{"MatGroup.general_linear()", kFieldNParams};
constexpr ArgSpec kSlArgs{"MatGroup.special_linear()", kFieldNParams};
constexpr ArgSpec kSpArgs{"MatGroup.symplectic()", kFieldNParams};
constexpr ArgSpec kSingerArgs{"MatGroup.singer_cycle()", kFieldNParams};
// The second parameter is called degree here and n in kFieldNParams; classical takes the name from
// the spec, so the keyword and the error text agree for both.
constexpr Param kFieldDegreeParams[] = {{"field", true}, {"degree", true}};
constexpr ArgSpec kTrivialArgs{"MatGroup.trivial()", kFieldDegreeParams};

// One body for the five class methods. Spec supplies the function and parameter names, Make is the
// static MatGroup constructor to call. Both are template arguments, so each table entry below is a
// separate plain function that Python can call.
template <const ArgSpec& Spec, auto Make>
PyObject* classical(PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(Spec, args, kwargs, a)) return nullptr;
  auto field = field_argument(a[0]);
  if (!field) return nullptr;
  // Reads the parameter name from the spec: trivial reports a bad value as "degree", the other
  // four as "n".
  auto n = extract_u64(a[1], Spec.params[1].name);
  if (!n) return nullptr;
  auto g = Make(*field, *n);
  if (failed(g)) return nullptr;
  // The functions are registered with METH_CLASS, so the first argument is the class and not an
  // instance. The cast is valid for that reason, and the result takes the class it was called on.
  return create_instance_of<PyMatGroup>(reinterpret_cast<PyTypeObject*>(cls), std::move(*g));
}

// --- attributes ---

PyObject* mg_degree(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(grp(self).degree());
}
PyObject* mg_field(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return wrap_finite_field(grp(self).field());
}
PyObject* mg_budget(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(grp(self).budget());
}
// Needs no chain, so it neither spends the work budget nor releases the lock.
PyObject* mg_is_trivial(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(grp(self).is_trivial() ? 1 : 0);
}

using MatGroupSlots = ValueSlots<kMatGroupClass, &grp>;

// --- methods without arguments ---

PyObject* mg_generators(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return matrix_list(grp(self).generators());
}

PyObject* mg_identity(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  // Building the identity returns a std::expected like the other operations, so its error has to
  // be checked before the matrix is moved out.
  auto i = grp(self).identity();
  if (failed(i)) return nullptr;
  return wrap_gf_matrix(std::move(*i));
}

constexpr Param kBudgetParams[] = {{"budget", true}};
constexpr ArgSpec kWithBudgetArgs{"MatGroup.with_budget()", kBudgetParams};

PyObject* mg_with_budget(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kWithBudgetArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto b = extract_u64(a[0], "budget");
  if (!b) return nullptr;
  // The receiver is left as it was; the new budget lives in a new object. A budget of 0 is
  // accepted and acts as 1.
  return wrap_mat_group(grp(self).with_budget(*b));
}

PyObject* mg_order(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  // Has to come before order(): the build then runs without the lock, and its error is raised
  // here.
  if (!ensure_chain(grp(self))) return nullptr;
  auto o = grp(self).order();
  if (failed(o)) return nullptr;
  // The order is an arbitrary-size integer and may not fit 64 bits: GL(9, 2) already has about
  // 0.29 * 2^81 elements. Hence the big-integer conversion instead of PyLong_FromUnsignedLongLong.
  auto r = integer_to_py_int(*o);
  if (!r) return nullptr;
  return r->release();
}

constexpr Param kMParams[] = {{"m", true}};
constexpr ArgSpec kContainsArgs{"MatGroup.contains()", kMParams};
constexpr ArgSpec kSiftArgs{"MatGroup.sift()", kMParams};

// Decides membership while avoiding a chain build where the answer does not need one. The
// conditions below just choose whether to build the chain ahead of time; the verdict, and the
// error for a matrix that does not fit, come from g.contains.
PyObject* mg_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto m = matrix_argument(a[0], "m");
  if (!m) return nullptr;
  const MatGroup& g = grp(self);
  // The shape, field and determinant tests come before the chain.
  if (!g.chain_ready() && m->rows() == g.degree() && m->cols() == g.degree() && m->field() == g.field()) {
    auto det = m->determinant();
    // An empty determinant value is zero, so a singular matrix skips the build and contains
    // answers False. For example, [[1, 1], [1, 1]] has determinant 1 - 1 = 0. An invertible matrix
    // of the right shape and field goes on to ensure_chain, so the costly build happens without
    // the lock.
    if (det && !det->empty() && !ensure_chain(g)) return nullptr;
  }
  auto r = g.contains(*m);
  if (failed(r)) return nullptr;
  // Reads the bool inside the expected; testing r itself would say that the call succeeded, not
  // that m is a member.
  return PyBool_FromLong(*r ? 1 : 0);
}

PyObject* mg_sift(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSiftArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto m = matrix_argument(a[0], "m");
  if (!m) return nullptr;
  // Unlike contains, sifting builds the chain whatever the matrix looks like, because the answer
  // includes the level reached. A wrong shape or field is therefore reported after the build.
  if (!ensure_chain(grp(self))) return nullptr;
  auto r = grp(self).sift(*m);
  if (failed(r)) return nullptr;
  return create_instance<PyMatSiftResult>(kMatSiftResultClass, std::move(*r));
}

// For methods that return matrices read off a finished chain. The build is done first without the
// lock; the remaining call just collects the matrices and runs with the lock held.
template <auto Method>
PyObject* chain_matrices(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  if (!ensure_chain(grp(self))) return nullptr;
  return list_result((grp(self).*Method)());
}

// The counterpart of chain_matrices for results made of 64-bit numbers: base point indices and
// orbit lengths.
template <auto Method>
PyObject* chain_numbers(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  if (!ensure_chain(grp(self))) return nullptr;
  auto r = (grp(self).*Method)();
  if (failed(r)) return nullptr;
  return u64_list(*r);
}

constexpr Param kCapParams[] = {{"cap", false}};
constexpr ArgSpec kElementsArgs{"MatGroup.elements()", kCapParams};

PyObject* mg_elements(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kElementsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  uint64_t cap = matgroup::kDefaultElementCap;
  // A missing cap leaves a null slot and an explicit None leaves Py_None; both keep the default. A
  // cap of 0 is a real value and is passed on.
  if (a[0] != nullptr && a[0] != Py_None) {
    auto c = extract_u64(a[0], "cap");
    if (!c) return nullptr;
    cap = *c;
  }
  // Uses released instead of ensure_chain because the enumeration itself may be long, not just the
  // chain build, so both run without the lock.
  return list_result(released(self, [&](const MatGroup& g) { return g.elements_with_cap(cap); }));
}

// --- orbits and actions ---

constexpr Param kVParams[] = {{"v", true}};
constexpr ArgSpec kVectorOrbitArgs{"MatGroup.vector_orbit()", kVParams};
constexpr ArgSpec kProjectiveOrbitArgs{"MatGroup.projective_orbit()", kVParams};

// Shared by the vector and the projective orbit. It checks that v is a GfMatrix; whether v is a
// suitable 1 x d vector is for Method to decide, and its refusal arrives as a MatGroupError.
template <const ArgSpec& Spec, auto Method>
PyObject* orbit_of(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(Spec, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto v = matrix_argument(a[0], "v");
  if (!v) return nullptr;
  // The lambda may hold v by reference because released returns only when the work is done, while
  // v is still in scope.
  return list_result(released(self, [&](const MatGroup& g) { return (g.*Method)(*v); }));
}

// For methods without arguments whose result is a flat list of matrices. The chain is not prepared
// here: a method that needs it builds it inside the unlocked work.
template <auto Method>
PyObject* point_list(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return list_result(released(self, [](const MatGroup& g) { return (g.*Method)(); }));
}

// As point_list, but the result has one more level: a list of orbits, each a list of vectors.
template <auto Method>
PyObject* orbit_list(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return orbits_result(released(self, [](const MatGroup& g) { return (g.*Method)(); }));
}

// Turns the matrix group into a PermutationGroup on numbered points. On projective points the
// action can lose information: over GF(3) the matrix -I sends (1, 0) to (2, 0), which spans the
// same line, so it acts as the identity permutation there but not on the vectors.
template <auto Method>
PyObject* action(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto r = released(self, [](const MatGroup& g) { return (g.*Method)(); });
  if (failed(r)) return nullptr;
  return wrap_permutation_group(std::move(*r));
}

// --- random elements and structure ---

constexpr Param kSeedParams[] = {{"seed", true}};
constexpr ArgSpec kRandomArgs{"MatGroup.random_element()", kSeedParams};
constexpr Param kSeedCountParams[] = {{"seed", true}, {"count", true}};
constexpr ArgSpec kRandomsArgs{"MatGroup.random_elements()", kSeedCountParams};

PyObject* mg_random_element(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRandomArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto seed = extract_u64(a[0], "seed");
  if (!seed) return nullptr;
  // The result depends on the group and the seed alone, with no generator state kept between calls
  // here; two calls with one seed give the same matrix.
  auto r = released(self, [&](const MatGroup& g) { return g.random_element(*seed); });
  if (failed(r)) return nullptr;
  return wrap_gf_matrix(std::move(*r));
}

// Takes count matrices from a single run with one seed, which differs from calling random_element
// count times with the same seed: that would return one matrix over and over.
PyObject* mg_random_elements(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRandomsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto seed = extract_u64(a[0], "seed");
  if (!seed) return nullptr;
  auto count = extract_u64(a[1], "count");
  if (!count) return nullptr;
  return list_result(released(self, [&](const MatGroup& g) { return g.random_elements(*seed, *count); }));
}

// For methods that yield another group, such as the derived subgroup and the centre. The whole
// computation runs unlocked, and the result is wrapped as a plain MatGroup.
template <auto Method>
PyObject* related_group(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return group_result(released(self, [](const MatGroup& g) { return (g.*Method)(); }));
}

PyObject* mg_is_perfect(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto r = released(self, [](const MatGroup& g) { return g.is_perfect(); });
  if (failed(r)) return nullptr;
  // The expected holds a bool, so success and the answer are separate: failed has dealt with the
  // first, *r gives the second.
  return PyBool_FromLong(*r ? 1 : 0);
}

constexpr Param kSubsetParams[] = {{"subset", true}};
constexpr ArgSpec kClosureArgs{"MatGroup.normal_closure()", kSubsetParams};

PyObject* mg_normal_closure(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kClosureArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  // The matrices are copied out of the Python sequence here, with the lock held, because the
  // unlocked closure computation below must not read Python objects.
  auto subset = matrix_sequence(a[0], "subset");
  if (!subset) return nullptr;
  return group_result(released(self, [&](const MatGroup& g) { return g.normal_closure(*subset); }));
}

// The text before "--" in each docstring is the signature that Python's inspect module reads, so
// it must match the Param tables above; $cls and $self mark the bound first argument. As a worked
// case of the vector numbering, for q = 3 and d = 2 take t = 5 = 2 + 1*3: the vector at index 4 is
// (2, 1). The orbit lengths multiply to the order: GL(2, 2) has 3 and 2, hence 6.
const PyMethodDef kMatGroupMethods[] = {
    method_def<&classical<kGlArgs, &MatGroup::general_linear>>(
        "general_linear",
        "general_linear($cls, field, n)\n--\n\nGL(n, q): the SL(n, q) transvections and diag(w, 1, ..., 1) for the "
        "first primitive element w.",
        METH_CLASS),
    method_def<&classical<kSlArgs, &MatGroup::special_linear>>(
        "special_linear",
        "special_linear($cls, field, n)\n--\n\nSL(n, q): the transvections I + b*E_ij, b in the power basis.",
        METH_CLASS),
    method_def<&classical<kSpArgs, &MatGroup::symplectic>>(
        "symplectic",
        "symplectic($cls, field, n)\n--\n\nSp(2n, q) for the form [[0, I], [-I, 0]], on 2n x 2n matrices, from the "
        "2nk root elements of the simple roots (k = [GF(q) : GF(p)]).",
        METH_CLASS),
    method_def<&classical<kSingerArgs, &MatGroup::singer_cycle>>(
        "singer_cycle",
        "singer_cycle($cls, field, n)\n--\n\nThe cyclic group of order q^n - 1 of a Singer cycle (the companion "
        "matrix of a primitive polynomial over GF(p) for n >= 2).",
        METH_CLASS),
    method_def<&classical<kTrivialArgs, &MatGroup::trivial>>(
        "trivial", "trivial($cls, field, degree)\n--\n\nThe trivial subgroup of GL(degree, q).", METH_CLASS),
    method_def<&mg_generators>("generators",
                               "generators($self)\n--\n\nCopies of the generators, as supplied, in order."),
    method_def<&mg_identity>("identity", "identity($self)\n--\n\nThe d x d identity over the group's field."),
    method_def<&mg_with_budget>(
        "with_budget",
        "with_budget($self, budget)\n--\n\nThe same group with Schreier-Sims budget max(budget, 1) and a chain of "
        "its own."),
    method_def<&mg_order>("order", "order($self)\n--\n\nThe exact order |G|."),
    method_def<&mg_contains>("contains",
                             "contains($self, m)\n--\n\nWhether m is an element (a singular m is False without "
                             "building the chain)."),
    method_def<&mg_sift>("sift", "sift($self, m)\n--\n\nStrips m through the stabilizer chain."),
    method_def<&chain_numbers<&MatGroup::base>>(
        "base", "base($self)\n--\n\nThe base points as standard-basis indices, one per chain level."),
    method_def<&chain_matrices<&MatGroup::base_vectors>>(
        "base_vectors", "base_vectors($self)\n--\n\nThe base as 1 x d standard basis row vectors."),
    method_def<&chain_numbers<&MatGroup::basic_orbit_lengths>>(
        "basic_orbit_lengths",
        "basic_orbit_lengths($self)\n--\n\nOne basic orbit length per level; their product is the order."),
    method_def<&chain_matrices<&MatGroup::strong_generators>>(
        "strong_generators", "strong_generators($self)\n--\n\nEvery strong generator of the chain, once."),
    method_def<&mg_elements>(
        "elements",
        "elements($self, cap=None)\n--\n\nEvery element, when |G| is at most min(cap, 1000000) "
        "(MATGROUP_DEFAULT_ELEMENT_CAP without a cap)."),
    method_def<&orbit_of<kVectorOrbitArgs, &MatGroup::vector_orbit>>(
        "vector_orbit", "vector_orbit($self, v)\n--\n\nThe orbit of the 1 x d vector v under v -> v*M, breadth first."),
    method_def<&orbit_list<&MatGroup::vector_orbits>>(
        "vector_orbits", "vector_orbits($self)\n--\n\nThe orbits on the non-zero vectors of GF(q)^d."),
    method_def<&orbit_of<kProjectiveOrbitArgs, &MatGroup::projective_orbit>>(
        "projective_orbit",
        "projective_orbit($self, v)\n--\n\nThe orbit of the line through v, as canonical vectors (first non-zero "
        "coordinate 1)."),
    method_def<&orbit_list<&MatGroup::projective_orbits>>(
        "projective_orbits", "projective_orbits($self)\n--\n\nThe orbits on the points of PG(d-1, q)."),
    method_def<&point_list<&MatGroup::projective_points>>(
        "projective_points", "projective_points($self)\n--\n\nThe points of PG(d-1, q) as canonical vectors."),
    method_def<&point_list<&MatGroup::nonzero_vectors>>(
        "nonzero_vectors",
        "nonzero_vectors($self)\n--\n\nThe q^d - 1 non-zero row vectors; vector t - 1 has the base-q digits of t "
        "as coordinates (coordinate 0 fastest)."),
    method_def<&action<&MatGroup::permutation_action_on_vectors>>(
        "permutation_action_on_vectors",
        "permutation_action_on_vectors($self)\n--\n\nThe PermutationGroup of the action on the numbered non-zero "
        "vectors (faithful)."),
    method_def<&action<&MatGroup::permutation_action_on_projective_points>>(
        "permutation_action_on_projective_points",
        "permutation_action_on_projective_points($self)\n--\n\nThe PermutationGroup of the action on the numbered "
        "projective points."),
    method_def<&mg_random_element>(
        "random_element",
        "random_element($self, seed)\n--\n\nA pseudo-random element by product replacement; the same seed gives "
        "the same matrix."),
    method_def<&mg_random_elements>(
        "random_elements",
        "random_elements($self, seed, count)\n--\n\ncount pseudo-random elements of one product-replacement run."),
    method_def<&related_group<&MatGroup::derived_subgroup>>(
        "derived_subgroup", "derived_subgroup($self)\n--\n\n[G, G], the normal closure of the generators' "
                            "commutators."),
    method_def<&mg_is_perfect>("is_perfect", "is_perfect($self)\n--\n\nWhether [G, G] = G."),
    method_def<&related_group<&MatGroup::centre>>("centre",
                                                  "centre($self)\n--\n\nZ(G), generated by its elements."),
    method_def<&point_list<&MatGroup::centre_elements>>("centre_elements",
                                                        "centre_elements($self)\n--\n\nThe elements of Z(G)."),
    method_def<&point_list<&MatGroup::commutant_basis>>(
        "commutant_basis",
        "commutant_basis($self)\n--\n\nA basis of the matrices commuting with every generator."),
    method_def<&mg_normal_closure>(
        "normal_closure",
        "normal_closure($self, subset)\n--\n\nThe normal closure in this group of the subgroup generated by subset."),
};
// The null setters make these attributes read-only: assigning to one from Python raises
// AttributeError.
const PyGetSetDef kMatGroupGetters[] = {
    {"degree", getter_fn<&mg_degree>(), nullptr, "The size of the matrices.", nullptr},
    {"field", getter_fn<&mg_field>(), nullptr, "The field (sharing the group's field record).", nullptr},
    {"budget", getter_fn<&mg_budget>(), nullptr, "The Schreier-Sims work budget in force.", nullptr},
    {"is_trivial", getter_fn<&mg_is_trivial>(), nullptr,
     "Whether every generator is the identity (decided without the chain).", nullptr},
};
const PyType_Slot kMatGroupSlots[] = {
    {Py_tp_new, slot<&mg_new>()},
    MatGroupSlots::repr<&MatGroup::text>(),
};
ItemTable kMatGroupItems{kMatGroupMethods, kMatGroupGetters, {}, kMatGroupSlots};

// --- MatSiftResult ---

const matgroup::MatSiftResult& sr(PyObject* o) { return PyMatSiftResult::value_of(o); }

// Hands out a copy of the residue: sr gives a const reference, so nothing is moved out and the
// attribute can be read again.
PyObject* sift_residue(PyObject* self, void*) {
  if (!check_instance(self, kMatSiftResultClass)) return nullptr;
  return wrap_gf_matrix(sr(self).residue);
}
// With a chain of three levels, 0, 1 and 2 name the level where stripping stopped, and 3 means
// that it went through the whole chain.
PyObject* sift_level(PyObject* self, void*) {
  if (!check_instance(self, kMatSiftResultClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(sr(self).level);
}
PyObject* sift_is_member(PyObject* self, void*) {
  if (!check_instance(self, kMatSiftResultClass)) return nullptr;
  return PyBool_FromLong(sr(self).is_member ? 1 : 0);
}
// Leaves out the residue, which may be a 16 x 16 matrix; the text looks like
// MatSiftResult(level=2, is_member=True).
PyObject* sift_repr(PyObject* self) {
  if (!check_instance(self, kMatSiftResultClass)) return nullptr;
  return str_from_utf8("MatSiftResult(level=" + std::to_string(sr(self).level) +
              ", is_member=" + (sr(self).is_member ? "True" : "False") + ")");
}

const PyGetSetDef kSiftGetters[] = {
    {"residue", getter_fn<&sift_residue>(), nullptr,
     "What is left after stripping: the identity exactly when the matrix is in the group.", nullptr},
    {"level", getter_fn<&sift_level>(), nullptr,
     "The chain level where stripping stopped; the number of levels when every level was passed.", nullptr},
    {"is_member", getter_fn<&sift_is_member>(), nullptr, "Whether the matrix is in the group.", nullptr},
};
const PyType_Slot kSiftSlots[] = {{Py_tp_repr, slot<&sift_repr>()}};
ItemTable kSiftItems{{}, kSiftGetters, {}, kSiftSlots};

}  // namespace

// The item table is tied to the class spec separately from the registration of the class itself,
// so methods, getters and slots reach the type through this line.
TESSARYN_PY_CLASS_ITEMS(mat_group, kMatGroupClass, kMatGroupItems);
TESSARYN_PY_CLASS(MatGroup, kMatGroupClass);
TESSARYN_PY_CLASS_ITEMS(mat_sift_result, kMatSiftResultClass, kSiftItems);
TESSARYN_PY_CLASS(MatSiftResult, kMatSiftResultClass);

}  // namespace tessaryn::lib
