// PermutationGroup (generators, orbits, the Schreier–Sims chain built on
// first use) and SiftResult.
#include <ranges>
#include <string>

#include "group/group_classes.h"
#include "lib/registry.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

constinit ClassSpec kPermutationGroupClass = {
    "PermutationGroup", "tessaryn",
    "A subgroup of ``S_n`` given by generators.\n\n"
    "order, contains, sift, elements, base and strong generators come from a stabilizer chain built by the "
    "deterministic Schreier-Sims algorithm on first use (up to GROUP_MAX_BSGS_DEGREE points); orbits need no "
    "chain.",
    "(degree, generators)", TESSARYN_INSTANCE_LAYOUT(PyPermutationGroup), nullptr};

using PySiftResult = Instance<group::SiftResult>;
// Has no constructor signature, and its slots below define no tp_new: the objects are made by
// sift().
constinit ClassSpec kSiftResultClass = {"SiftResult", "tessaryn",
                                        "What sifting an element through a stabilizer chain found.", nullptr,
                                        TESSARYN_INSTANCE_LAYOUT(PySiftResult), nullptr};

// Takes the group by value and moves it into the new object, so a caller with a temporary pays for
// no copy.
PyObject* wrap_permutation_group(group::PermutationGroup g) {
  return create_instance<PyPermutationGroup>(kPermutationGroupClass, std::move(g));
}

namespace {

// Unchecked access to the stored group. Methods must call receiver() first; the reference is valid
// only while the Python object lives.
const group::PermutationGroup& grp(PyObject* o) { return PyPermutationGroup::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kPermutationGroupClass); }

// Each permutation is copied into its own Python object, so the returned list shares no storage
// with the group or its chain.
PyObject* perm_list(const std::vector<group::Permutation>& ps) {
  return list_from(ps, [&](const auto& item) { return wrap_permutation(item); });
}

// Common ending for factories that can fail: the error becomes a Python GroupError, the value a
// new PermutationGroup.
PyObject* group_result(std::expected<group::PermutationGroup, group::GroupError> r) {
  if (!r) return raise_core_error(Exc::GroupError, r.error()), nullptr;
  return wrap_permutation_group(std::move(*r));
}

// The chain, built with the interpreter lock released (the build polls the
// budget; a second thread asking meanwhile waits without holding the lock).
std::expected<const group::StabilizerChain*, group::GroupError> chain_of(const group::PermutationGroup& g) {
  // A chain that is already built is returned at once, without the cost of giving up and retaking
  // the interpreter lock. Callers get a plain pointer that they must not free, and use it only
  // while the group is alive.
  if (g.chain_ready()) return g.stabilizer_chain();
  return without_gil([&] { return g.stabilizer_chain(); });
}

constexpr Param kNewParams[] = {{"degree", true}, {"generators", true}};
constexpr ArgSpec kNewArgs{"PermutationGroup()", kNewParams};

// Reads the degree, then copies the generators one by one, and leaves it to create() to accept or
// reject the two together. Nothing is computed about the group here; the chain waits for the first
// method that needs it.
PyObject* group_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto degree = extract_u64(a[0], "degree");
  if (!degree) return nullptr;
  PyObject* gens = a[1];
  // A str or bytes object would pass the sequence test, so both are excluded by name. The caller
  // then gets one error about the whole argument instead of one about its first character.
  if (PyUnicode_Check(gens) || PyBytes_Check(gens) || PySequence_Check(gens) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of Permutation, got %s", python_type_name(gens).c_str());
    return argument_error("generators"), nullptr;
  }
  // A list or tuple is used as it is, any other sequence is first copied into a list. The Ref
  // keeps that object alive while the loop reads borrowed items from it.
  Ref seq = Ref::steal(PySequence_Fast(gens, "expected a sequence of Permutation"));
  if (!seq) return argument_error("generators"), nullptr;
  // The number of generators is not capped: the read polls, counting the
  // images each copy takes (conversion_may_go_on).
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<group::Permutation> list;
  list.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    // The type is tested before value_of, which may only be applied to a Permutation. Any other
    // object counts as 0 images here and gets its TypeError from permutation_argument below.
    const uint64_t images = is_instance(item, kPermutationClass) ? PyPermutation::value_of(item).degree() : 0;
    // The work is announced before the copy is made. A generator of degree 1000 counts as 1001
    // units; the extra 1 ensures that items without images also count.
    if (!conversion_may_go_on(1 + images)) return nullptr;
    auto p = permutation_argument(item, "generators");
    if (!p) return nullptr;
    list.push_back(std::move(*p));
  }
  auto g = group::PermutationGroup::create(*degree, std::move(list));
  if (!g) return raise_core_error(Exc::GroupError, g.error()), nullptr;
  // Creates an instance of the type that was called, not of the fixed class, so constructing a
  // Python subclass yields that subclass.
  return create_instance_of<PyPermutationGroup>(type, std::move(*g));
}

// The four named families share one parameter list, but each has its own ArgSpec, so argument
// errors name the function that was called.
constexpr Param kNParams[] = {{"n", true}};
constexpr ArgSpec kSymArgs{"PermutationGroup.symmetric()", kNParams};
constexpr ArgSpec kAltArgs{"PermutationGroup.alternating()", kNParams};
constexpr ArgSpec kCycArgs{"PermutationGroup.cyclic()", kNParams};
constexpr ArgSpec kDihArgs{"PermutationGroup.dihedral()", kNParams};
constexpr Param kDegreeParams[] = {{"degree", true}};
constexpr ArgSpec kTrivialArgs{"PermutationGroup.trivial()", kDegreeParams};

// One body for all named families. Both the ArgSpec and the core factory are template arguments,
// so each entry in the method table gets its own plain function. Make must return an expected
// value that group_result can unpack.
template <const ArgSpec& Spec, auto Make>
PyObject* named(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(Spec, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  return group_result(Make(*n));
}

// Not an instance of named: its parameter is called degree, and the core call returns a group
// directly, with no error to convert.
PyObject* group_trivial(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kTrivialArgs, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "degree");
  if (!n) return nullptr;
  return wrap_permutation_group(group::PermutationGroup::trivial(*n));
}

PyObject* group_degree(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(grp(self).degree());
}

PyObject* group_generators(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return perm_list(grp(self).generators());
}

constexpr Param kPointParams[] = {{"point", true}};
constexpr ArgSpec kOrbitArgs{"PermutationGroup.orbit()", kPointParams};
constexpr ArgSpec kSchreierArgs{"PermutationGroup.schreier_vector()", kPointParams};

// Shared by orbit() and schreier_vector(). It reads the point and computes its orbit; an empty
// optional means that the Python error is already set. The receiver must have been checked by the
// caller, since self is used without a test.
std::optional<group::SchreierOrbit> orbit_of(PyObject* self, PyObject* point_obj) {
  auto point = extract_u64(point_obj, "point");
  if (!point) return std::nullopt;
  auto o = grp(self).orbit_schreier(*point);
  if (!o) return raise_core_error(Exc::GroupError, o.error()), std::nullopt;
  // Moves the orbit out of the expected value; returning it without the move would copy its data.
  return std::move(*o);
}

PyObject* group_orbit(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kOrbitArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto o = orbit_of(self, a[0]);
  if (!o) return nullptr;
  std::vector<uint64_t> pts = o->points();
  // The documented result is ascending, so the points are sorted here instead of relying on the
  // order in which the orbit found them. The vector is a local one, so the orbit data is not
  // affected.
  std::sort(pts.begin(), pts.end());
  return u64_list(pts);
}

PyObject* group_schreier_vector(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSchreierArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto o = orbit_of(self, a[0]);
  if (!o) return nullptr;
  const uint64_t n = grp(self).degree();
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!list) return nullptr;
  // PyList_New leaves every slot null, so each of the n positions must be filled before the list
  // is handed out. Points without an edge therefore get an explicit None. If point 6 is reached
  // from point 4 by generator 0, position 6 holds (0, 4).
  for (uint64_t b = 0; b < n; ++b) {
    PyObject* item;
    if (auto e = o->edge(b)) {
      // The casts matter: Py_BuildValue is variadic, and K expects exactly an unsigned long long.
      // If it fails, returning drops the partly filled list through its Ref, which is allowed with
      // null slots.
      item = Py_BuildValue("(KK)", static_cast<unsigned long long>(e->generator), static_cast<unsigned long long>(e->from));
      if (item == nullptr) return nullptr;
    } else {
      // PyList_SET_ITEM takes over a reference, so None needs a new one for each slot.
      item = Py_NewRef(Py_None);
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(b), item);
  }
  return list.release();
}

constexpr Param kTransParams[] = {{"point", true}, {"target", true}};
constexpr ArgSpec kTransArgs{"PermutationGroup.transversal_element()", kTransParams};

PyObject* group_transversal(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kTransArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto point = extract_u64(a[0], "point");
  if (!point) return nullptr;
  // Both numbers are read before the orbit is computed, so a bad target costs no orbit work.
  auto target = extract_u64(a[1], "target");
  if (!target) return nullptr;
  auto o = grp(self).orbit_schreier(*point);
  if (!o) return raise_core_error(Exc::GroupError, o.error()), nullptr;
  auto u = o->transversal(*target);
  // A target outside the orbit is an ordinary answer and gives None. Only a failed orbit
  // computation raises.
  if (!u) Py_RETURN_NONE;
  return wrap_permutation(std::move(*u));
}

// Works on the generators without the chain. The orbits are passed on in the order the core
// returns them, with no sorting here.
PyObject* group_orbits(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto os = grp(self).orbits();
  if (!os) return raise_core_error(Exc::GroupError, os.error()), nullptr;
  return list_from(*os, [&](const auto& item) { return u64_list(item); });
}

PyObject* group_is_transitive(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto t = grp(self).is_transitive();
  // `t` tells whether the computation succeeded and `*t` is the answer; testing only `t` would
  // report every group as transitive.
  if (!t) return raise_core_error(Exc::GroupError, t.error()), nullptr;
  return PyBool_FromLong(*t ? 1 : 0);
}

PyObject* group_is_trivial(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(grp(self).is_trivial() ? 1 : 0);
}

// The first call may build the whole chain; later calls read the finished one. The order goes
// through the big-integer conversion because it soon outgrows 64 bits: 20! still fits in a
// uint64_t, but 21!, the order of S_21, does not.
PyObject* group_order(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto c = chain_of(grp(self));
  if (!c) return raise_core_error(Exc::GroupError, c.error()), nullptr;
  auto r = integer_to_py_int((*c)->order());
  if (!r) return nullptr;
  return r->release();
}

constexpr Param kPParams[] = {{"p", true}};
constexpr ArgSpec kContainsArgs{"PermutationGroup.contains()", kPParams};
constexpr ArgSpec kSiftArgs{"PermutationGroup.sift()", kPParams};

// The sift of `p_obj` through the group's chain: the degree check first,
// then the chain.
std::optional<group::SiftResult> sift_of(PyObject* self, PyObject* p_obj) {
  // The instance check sets the TypeError and argument_error then ties it to the parameter p, so
  // the message names the argument.
  if (!check_instance(p_obj, kPermutationClass)) return argument_error("p"), std::nullopt;
  const group::Permutation& p = PyPermutation::value_of(p_obj);
  const group::PermutationGroup& g = grp(self);
  // Comparing the degrees first means that a mismatch never triggers a chain build, which can be
  // the costly part of the call.
  if (p.degree() != g.degree())
    return raise_core_error<group::GroupError>(Exc::GroupError,
                                               group::GroupError::DegreeMismatch{g.degree(), p.degree()}),
           std::nullopt;
  auto c = chain_of(g);
  if (!c) return raise_core_error(Exc::GroupError, c.error()), std::nullopt;
  // The lock is released only for a chain build. The sift itself runs with the lock held.
  auto r = (*c)->sift(p);
  if (!r) return raise_core_error(Exc::GroupError, r.error()), std::nullopt;
  return std::move(*r);
}

// Membership: the degree check first, then the chain.
int membership(PyObject* self, PyObject* p_obj) {
  // Returns 1, 0 or -1, the convention of the contains slot, where -1 means that an exception is
  // set. Objects that are not permutations raise TypeError instead of counting as absent.
  if (!check_instance(p_obj, kPermutationClass)) return argument_error("p"), -1;
  const group::Permutation& p = PyPermutation::value_of(p_obj);
  const group::PermutationGroup& g = grp(self);
  // A permutation of another degree is an error, not a "no": asking a group of degree 5 about a
  // permutation of degree 4 raises GroupError, with the group's degree given first.
  if (p.degree() != g.degree())
    return raise_core_error<group::GroupError>(Exc::GroupError,
                                               group::GroupError::DegreeMismatch{g.degree(), p.degree()}),
           -1;
  auto c = chain_of(g);
  if (!c) return raise_core_error(Exc::GroupError, c.error()), -1;
  return (*c)->contains(p) ? 1 : 0;
}

// The method form of the `in` operator; both go through membership() and so give the same answers
// and errors.
PyObject* group_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  const int r = membership(self, a[0]);
  // The error value must be filtered out here, because PyBool_FromLong turns any nonzero number,
  // -1 included, into True.
  if (r < 0) return nullptr;
  return PyBool_FromLong(r);
}

// Python calls this for `p in group`. The result of membership() is passed on unchanged, since its
// three values are the ones the slot expects.
int group_sq_contains(PyObject* self, PyObject* item) {
  if (!receiver(self)) return -1;
  return membership(self, item);
}

PyObject* group_sift(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSiftArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto r = sift_of(self, a[0]);
  if (!r) return nullptr;
  // The result is moved into the SiftResult, which keeps its own residue and does not refer back
  // to the group.
  return create_instance<PySiftResult>(kSiftResultClass, std::move(*r));
}

// The base belongs to the chain, not to the supplied generators, so this too may trigger the
// build.
PyObject* group_base(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto c = chain_of(grp(self));
  if (!c) return raise_core_error(Exc::GroupError, c.error()), nullptr;
  return u64_list((*c)->base());
}

// These come from the chain and can differ from what generators() returns, which is the list given
// at construction.
PyObject* group_strong_generators(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto c = chain_of(grp(self));
  if (!c) return raise_core_error(Exc::GroupError, c.error()), nullptr;
  return perm_list((*c)->strong_generators());
}

PyObject* group_basic_orbits(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  auto c = chain_of(grp(self));
  if (!c) return raise_core_error(Exc::GroupError, c.error()), nullptr;
  const group::StabilizerChain& chain = **c;
  // One list per level, from level 0 up to but not including level_count(). A chain without levels
  // gives an empty list.
  return list_from(std::views::iota(uint64_t{0}, chain.level_count()), [&](uint64_t l) {
    // Sorting works on a local copy. The chain is shared by all later calls and must keep its own
    // order.
    std::vector<uint64_t> o = chain.orbit(l);
    std::sort(o.begin(), o.end());
    return u64_list(o);
  });
}

constexpr Param kLevelParams[] = {{"level", true}};
constexpr ArgSpec kStabArgs{"PermutationGroup.stabilizer_generators()", kLevelParams};

// Levels count from 0. The level is parsed before the chain is requested, but its range can be
// checked only afterwards, because the number of levels is known only from the built chain.
PyObject* group_stabilizer_generators(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kStabArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto level = extract_u64(a[0], "level");
  if (!level) return nullptr;
  auto c = chain_of(grp(self));
  if (!c) return raise_core_error(Exc::GroupError, c.error()), nullptr;
  // With 3 levels, 0 to 2 are accepted and 3 raises IndexError. The check has to precede the
  // generators() call below, which receives the level as it is.
  if (*level >= (*c)->level_count()) {
    const std::string msg = "stabilizer level " + std::to_string(*level) + " is past the end of a chain with " +
                            std::to_string((*c)->level_count()) + " levels";
    PyErr_SetString(PyExc_IndexError, msg.c_str());
    return nullptr;
  }
  return perm_list((*c)->generators(*level));
}

constexpr Param kSeedParams[] = {{"seed", true}};
constexpr ArgSpec kRandomArgs{"PermutationGroup.random_element()", kSeedParams};

// The seed is required and comes from the caller; no other source of randomness is consulted here.
// It is parsed before the chain is requested, so a bad seed causes no build.
PyObject* group_random_element(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRandomArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto seed = extract_u64(a[0], "seed");
  if (!seed) return nullptr;
  auto c = chain_of(grp(self));
  if (!c) return raise_core_error(Exc::GroupError, c.error()), nullptr;
  return wrap_permutation((*c)->random_element(*seed));
}

constexpr Param kCapParams[] = {{"cap", false}};
constexpr ArgSpec kElementsArgs{"PermutationGroup.elements()", kCapParams};

PyObject* group_elements(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kElementsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  // Applies when cap is omitted, which arrives as a null argument slot. A cap given by the caller
  // replaces this value, even when it is larger; elements() then decides whether the group is
  // small enough and reports a refusal as an error.
  uint64_t cap = group::kDefaultElementCap;
  if (a[0] != nullptr) {
    auto c = extract_u64(a[0], "cap");
    if (!c) return nullptr;
    cap = *c;
  }
  auto c = chain_of(grp(self));
  if (!c) return raise_core_error(Exc::GroupError, c.error()), nullptr;
  const group::StabilizerChain* chain = *c;
  // Enumeration can be long, so it runs without the interpreter lock, separately from any release
  // during the chain build. The caller's reference to self keeps the group alive meanwhile. The
  // Python list is made only after the lock is held again.
  auto els = without_gil([&] { return chain->elements(cap); });
  if (!els) return raise_core_error(Exc::GroupError, els.error()), nullptr;
  return perm_list(*els);
}

// Uses only the degree and the number of generators, so printing a group never builds its chain.
// Degree 5 with two generators prints as "PermutationGroup(degree=5, generators=2)".
PyObject* group_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  return str_from_utf8("PermutationGroup(degree=" + std::to_string(grp(self).degree()) +
              ", generators=" + std::to_string(grp(self).generators().size()) + ")");
}

// The entries marked METH_STATIC are called without an instance, which is why their functions
// ignore the first parameter and make no receiver check. The other entries are instance methods
// and check theirs.
const PyMethodDef kGroupMethods[] = {
    method_def<&named<kSymArgs, &group::PermutationGroup::symmetric>>(
        "symmetric", "symmetric(n)\n--\n\nS_n on 0..n-1: (0 1) and (0 1 ... n-1).", METH_STATIC),
    method_def<&named<kAltArgs, &group::PermutationGroup::alternating>>(
        "alternating", "alternating(n)\n--\n\nA_n on 0..n-1: (0 1 2) and an (n or n-1)-cycle.", METH_STATIC),
    method_def<&named<kCycArgs, &group::PermutationGroup::cyclic>>(
        "cyclic", "cyclic(n)\n--\n\nC_n in its regular action (n >= 1).", METH_STATIC),
    method_def<&named<kDihArgs, &group::PermutationGroup::dihedral>>(
        "dihedral", "dihedral(n)\n--\n\nD_n on the vertices of an n-gon (n >= 3), order 2n.", METH_STATIC),
    method_def<&group_trivial>("trivial", "trivial(degree)\n--\n\nThe trivial group on `degree` points.",
                               METH_STATIC),
    method_def<&group_generators>("generators", "generators($self)\n--\n\nThe generators as supplied."),
    method_def<&group_orbit>("orbit", "orbit($self, point)\n--\n\nThe orbit of `point`, ascending."),
    method_def<&group_schreier_vector>(
        "schreier_vector",
        "schreier_vector($self, point)\n--\n\nPer point: (generator index, from point) or None."),
    method_def<&group_transversal>(
        "transversal_element",
        "transversal_element($self, point, target)\n--\n\nu with point^u = target, or None off the orbit."),
    method_def<&group_orbits>("orbits", "orbits($self)\n--\n\nThe orbits, each ascending, by least point."),
    method_def<&group_is_transitive>("is_transitive", "is_transitive($self)\n--\n\nWhether there is one orbit."),
    method_def<&group_is_trivial>("is_trivial", "is_trivial($self)\n--\n\nWhether every generator is the identity."),
    method_def<&group_order>("order", "order($self)\n--\n\nThe group order."),
    method_def<&group_contains>("contains", "contains($self, p)\n--\n\nWhether `p` is an element."),
    method_def<&group_sift>("sift", "sift($self, p)\n--\n\nStrips `p` through the stabilizer chain."),
    method_def<&group_base>("base", "base($self)\n--\n\nThe base points of the chain."),
    method_def<&group_strong_generators>("strong_generators",
                                         "strong_generators($self)\n--\n\nAll strong generators, sorted, distinct."),
    method_def<&group_basic_orbits>("basic_orbits", "basic_orbits($self)\n--\n\nThe basic orbits, each ascending."),
    method_def<&group_stabilizer_generators>(
        "stabilizer_generators",
        "stabilizer_generators($self, level)\n--\n\nThe strong generators of one level of the chain."),
    method_def<&group_random_element>("random_element",
                                      "random_element($self, seed)\n--\n\nA uniformly random element for `seed`."),
    method_def<&group_elements>("elements",
                                "elements($self, cap=None)\n--\n\nEvery element, when |G| is at most min(cap, "
                                "GROUP_MAX_ELEMENT_CAP) (GROUP_DEFAULT_ELEMENT_CAP without a cap)."),
};
const PyGetSetDef kGroupGetters[] = {
    {"degree", getter_fn<&group_degree>(), nullptr, "The number of points.", nullptr},
};
// The contains slot serves the `in` operator directly; without it Python would try to iterate over
// the group instead.
const PyType_Slot kGroupSlots[] = {
    {Py_tp_new, slot<&group_new>()},
    {Py_sq_contains, slot<&group_sq_contains>()},
    {Py_tp_repr, slot<&group_repr>()},
};
ItemTable kGroupItems{kGroupMethods, kGroupGetters, {}, kGroupSlots};

// --- SiftResult ---

const group::SiftResult& sr(PyObject* o) { return PySiftResult::value_of(o); }

// The getters read fields that sift() has already filled in, so they do no group computation and
// need no chain.
PyObject* sift_is_member(PyObject* self, void*) {
  if (!check_instance(self, kSiftResultClass)) return nullptr;
  return PyBool_FromLong(sr(self).is_member ? 1 : 0);
}
PyObject* sift_level(PyObject* self, void*) {
  if (!check_instance(self, kSiftResultClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(sr(self).level);
}
// Returns a copy wrapped as a new Permutation; the stored residue stays in place for later calls
// and for the repr.
PyObject* sift_residue(PyObject* self, PyObject*) {
  if (!check_instance(self, kSiftResultClass)) return nullptr;
  return wrap_permutation(sr(self).residue);
}
// Shows all three fields, with the residue in cycle notation. The bool is spelled out by hand so
// that it reads as Python's True or False and not as 1 or 0.
PyObject* sift_repr(PyObject* self) {
  if (!check_instance(self, kSiftResultClass)) return nullptr;
  return str_from_utf8(std::string("SiftResult(is_member=") + (sr(self).is_member ? "True" : "False") +
              ", level=" + std::to_string(sr(self).level) + ", residue=" + sr(self).residue.fmt_cycles() + ")");
}

const PyMethodDef kSiftMethods[] = {
    method_def<&sift_residue>("residue", "residue($self)\n--\n\nWhat is left after stripping."),
};
const PyGetSetDef kSiftGetters[] = {
    {"is_member", getter_fn<&sift_is_member>(), nullptr, "Whether the element lies in the group.", nullptr},
    {"level", getter_fn<&sift_level>(), nullptr, "The level at which stripping stopped.", nullptr},
};
const PyType_Slot kSiftSlots[] = {{Py_tp_repr, slot<&sift_repr>()}};
ItemTable kSiftItems{kSiftMethods, kSiftGetters, {}, kSiftSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(permutation_group, kPermutationGroupClass, kGroupItems);
TESSARYN_PY_CLASS(PermutationGroup, kPermutationGroupClass);
TESSARYN_PY_CLASS_ITEMS(sift_result, kSiftResultClass, kSiftItems);
TESSARYN_PY_CLASS(SiftResult, kSiftResultClass);

}  // namespace tessaryn::lib
