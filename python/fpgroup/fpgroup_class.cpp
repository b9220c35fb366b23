// FpGroup: a finitely presented group <generators | relators>, with coset
// enumeration, abelian invariants, subgroup presentations and cohomology.
#include <string>

#include "fpgroup/fpgroup_classes.h"
#include "group/group_classes.h"
#include "lib/call.h"
#include "lib/convert.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Exposes the core's finitely presented groups to Python. An entry point turns Python arguments
// into C++ values while it holds the interpreter lock, calls the core, and wraps the result as a
// new Python object; the longer computations run inside without_gil on C++ data alone. Core calls
// that can fail return std::expected, and fail turns the error into a pending Python exception
// once the lock is held again. The methods that take a subgroup and a coset cap share
// subgroup_call for their arguments. The tables at the end tie the functions to this class
// specification.
constinit ClassSpec kFpGroupClass = {
    "FpGroup", "tessaryn",
    "A finitely presented group ``<X | R>``.\n\n"
    "Relators are texts in the word syntax: products of generator names, `1` and parenthesised sub-words with "
    "integer exponents, e.g. \"(a*b)^5\". Equality is that of the presentations, not isomorphism.\n\n"
    "Word texts (relators, parse() and subgroup generators given as str) are read leniently on purpose: white "
    "space (space, tab, line feed, carriage return, form feed) may stand before, between and after the tokens, "
    "factors may be written next to each other without `*` (the longest generator name is taken), a `*` may "
    "also stand first in the text or right after `(` (\" * a * b \", \"ab\" and \"(*a)b\" are all a*b), an "
    "exponent may carry a `+` sign, and an empty or all-blank text is the identity. Refused with E-FPGRP-003: a "
    "`*` not followed by a factor (\"a**b\", \"a*\", \"(a*)\"), and a blank between an exponent's sign and "
    "its digits (\"a^- 2\").",
    "(generators, relators=None)", TESSARYN_INSTANCE_LAYOUT(PyFpGroup), nullptr};

namespace fpgroup_area {
// Makes an instance of FpGroup itself, whereas fp_new builds one of the type it was called on.
PyObject* wrap_fp_group(fpgroup::FpGroup g) { return create_instance<PyFpGroup>(kFpGroupClass, std::move(g)); }
}  // namespace fpgroup_area

namespace {

using fpgroup_area::max_cosets_argument;
using fpgroup_area::str_sequence;
using fpgroup_area::subgroup_words;
using fpgroup_area::word_list;
using fpgroup_area::wrap_abelian_invariants;
using fpgroup_area::wrap_coset_table;
using fpgroup_area::wrap_fp_group;
using fpgroup_area::wrap_subgroup_presentation;
using fpgroup_area::wrap_word;

// Returns a reference to the group held in the Python object, not a copy. The functions here call
// check_instance before it, because self arrives as a plain PyObject*.
const fpgroup::FpGroup& grp(PyObject* o) { return PyFpGroup::value_of(o); }

// True means failure with a Python exception pending, so the caller must return nullptr at once.
// It raises, so it needs the interpreter lock and is called after without_gil has returned, not
// inside the lambda. T may be void, as for the relator parse in fp_new.
template <class T>
bool fail(const std::expected<T, fpgroup::FpGroupError>& r) {
  if (r) return false;
  raise_core_error(Exc::FpGroupError, r.error());
  return true;
}

// The flag says whether the argument is required. An optional one left out shows up as nullptr in
// its slot of Args, which fp_new tests for relators and fp_cohomology for action.
constexpr Param kNewParams[] = {{"generators", true}, {"relators", false}};
constexpr ArgSpec kNewArgs{"FpGroup()", kNewParams};

PyObject* fp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  // Names and relator texts are copied into std::string first, so the later parse without the lock
  // touches no Python object.
  auto names = str_sequence(a[0], "generators");
  if (!names) return nullptr;
  std::vector<std::string> rel_texts;
  if (a[1] != nullptr) {
    auto r = str_sequence(a[1], "relators");
    if (!r) return nullptr;
    rel_texts = std::move(*r);
  }
  // The free group comes before the relators because they are parsed in its generator names; a bad
  // name is therefore reported ahead of a malformed relator.
  auto free = fpgroup::FreeGroup::create(std::move(*names));
  if (fail(free)) return nullptr;
  // The relators are as many and as long as the caller gives: parsed
  // without the lock, the budget polled before each (a step per eight bytes
  // of text); the first malformed one's error is raised once the lock is
  // back.
  std::vector<fpgroup::Word> relators;
  relators.reserve(rel_texts.size());
  // This refers into free, so free may be moved from only after the parse has finished, as the
  // create call below does.
  const fpgroup::FreeGroup& letters = *free;
  // The return type is spelled out because the lambda returns both std::unexpected and an empty
  // success value, from which no single type could be deduced.
  auto parsed = without_gil([&]() -> std::expected<void, fpgroup::FpGroupError> {
    for (const std::string& t : rel_texts) {
      // The leading 1 makes even an empty text cost a step, so a long list of empty relators still
      // uses budget. A text of 20 bytes costs 1 + 20 / 8 = 3 steps.
      if (auto stop = budget::poll(1 + t.size() / 8); !stop) return std::unexpected(fpgroup::FpGroupError(stop.error()));
      auto w = letters.parse(t);
      if (!w) return std::unexpected(std::move(w.error()));
      relators.push_back(std::move(*w));
    }
    return {};
  });
  // On an error the relators parsed so far are dropped with the local vector; no partly built
  // group reaches Python.
  if (fail(parsed)) return nullptr;
  auto g = fpgroup::FpGroup::create(std::move(*free), std::move(relators));
  if (fail(g)) return nullptr;
  // Uses the type passed in by Python, so a call through a derived type gets an instance of that
  // type.
  return create_instance_of<PyFpGroup>(type, std::move(*g));
}

constexpr Param kRankParams[] = {{"rank", true}};
constexpr ArgSpec kFreeArgs{"FpGroup.free()", kRankParams};

// Registered as a static method, so it receives neither an instance nor the class it was called
// through; the result is a plain FpGroup in either case.
PyObject* fp_free(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFreeArgs, args, kwargs, a)) return nullptr;
  auto rank = extract_u64(a[0], "rank");
  if (!rank) return nullptr;
  auto g = fpgroup::FpGroup::free(*rank);
  if (fail(g)) return nullptr;
  return wrap_fp_group(std::move(*g));
}

// Builds a new list on each access, so a caller who edits the list does not change the group.
PyObject* fp_generators(PyObject* self, void*) {
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  return str_list_from_utf8(grp(self).names());
}

PyObject* fp_rank(PyObject* self, void*) {
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(grp(self).rank());
}

PyObject* fp_relators(PyObject* self, void*) {
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  return word_list(grp(self).relators());
}

constexpr Param kTextParams[] = {{"text", true}};
constexpr ArgSpec kParseArgs{"FpGroup.parse()", kTextParams};

PyObject* fp_parse(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kParseArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  auto t = extract_str(a[0], "text");
  if (!t) return nullptr;
  // A text of millions of letters parses for a good part of a second.
  const std::string text(*t);
  const auto& g = grp(self);
  // Parses the local std::string copy, not the Python str, since no Python data may be read while
  // the lock is released. The caller's reference to self keeps g alive meanwhile.
  auto w = without_gil([&] { return g.parse(text); });
  if (fail(w)) return nullptr;
  return wrap_word(std::move(*w));
}

constexpr Param kIndexParams[] = {{"index", true}};
constexpr ArgSpec kGeneratorArgs{"FpGroup.generator()", kIndexParams};

PyObject* fp_generator(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGeneratorArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  auto i = extract_u64(a[0], "index");
  if (!i) return nullptr;
  // The index is not compared with the rank here; a refusal by the core comes back in w and is
  // raised by fail.
  auto w = grp(self).generator(*i);
  if (fail(w)) return nullptr;
  return wrap_word(std::move(*w));
}

constexpr Param kOrderParams[] = {{"max_cosets", false}};
constexpr ArgSpec kOrderArgs{"FpGroup.order()", kOrderParams};

PyObject* fp_order(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kOrderArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  const fpgroup::FpGroup& g = grp(self);
  // The group is passed along because the default cap depends on its rank. The cap is settled
  // before the lock is released, as reading it needs Python.
  auto cap = max_cosets_argument(a[0], g);
  if (!cap) return nullptr;
  auto r = without_gil([&] { return g.order(*cap); });
  if (fail(r)) return nullptr;
  // The order goes through the big integer conversion, unlike the index in fp_index, which is
  // returned as an unsigned 64-bit value.
  auto py = integer_to_py_int(*r);
  if (!py) return nullptr;
  // Hands the owned reference over to Python; without release, the local would drop it on return.
  return py->release();
}

// Shared by the four specs below. subgroup_call reads by position, slot 0 as the subgroup and slot
// 1 as the cap, so a change of order here must be made there too.
constexpr Param kSubgroupParams[] = {{"subgroup", false}, {"max_cosets", false}};
constexpr ArgSpec kIndexArgs{"FpGroup.index()", kSubgroupParams};
constexpr ArgSpec kCosetTableArgs{"FpGroup.coset_table()", kSubgroupParams};
constexpr ArgSpec kPermGroupArgs{"FpGroup.permutation_group()", kSubgroupParams};
constexpr ArgSpec kPresentationArgs{"FpGroup.subgroup_presentation()", kSubgroupParams};

// Argument extraction, cap, subgroup: the shared front of the enumeration
// methods.
struct SubgroupCall {
  // Words owned by this struct, with no tie to the Python argument, so the enumeration can read
  // them without the lock.
  std::vector<fpgroup::Word> subgroup;
  uint64_t cap = 0;
};
// An empty result means that an exception is already pending. The spec is a parameter so that each
// method parses against its own. The cap is converted before the subgroup, so when both are bad
// the cap's error is the one raised.
std::optional<SubgroupCall> subgroup_call(const ArgSpec& spec, PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return std::nullopt;
  if (!check_instance(self, kFpGroupClass)) return std::nullopt;
  const fpgroup::FpGroup& g = grp(self);
  auto cap = max_cosets_argument(a[1], g);
  if (!cap) return std::nullopt;
  auto sub = subgroup_words(a[0], g);
  if (!sub) return std::nullopt;
  return SubgroupCall{std::move(*sub), *cap};
}

PyObject* fp_index(PyObject* self, PyObject* args, PyObject* kwargs) {
  auto c = subgroup_call(kIndexArgs, self, args, kwargs);
  if (!c) return nullptr;
  const fpgroup::FpGroup& g = grp(self);
  auto r = without_gil([&] { return g.index(c->subgroup, c->cap); });
  if (fail(r)) return nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

PyObject* fp_coset_table(PyObject* self, PyObject* args, PyObject* kwargs) {
  auto c = subgroup_call(kCosetTableArgs, self, args, kwargs);
  if (!c) return nullptr;
  const fpgroup::FpGroup& g = grp(self);
  auto r = without_gil([&] { return g.coset_table(c->subgroup, c->cap); });
  if (fail(r)) return nullptr;
  return wrap_coset_table(std::move(*r));
}

PyObject* fp_permutation_group(PyObject* self, PyObject* args, PyObject* kwargs) {
  auto c = subgroup_call(kPermGroupArgs, self, args, kwargs);
  if (!c) return nullptr;
  const fpgroup::FpGroup& g = grp(self);
  // Both steps run in one release of the lock. An enumeration error is passed on as the lambda's
  // own error, so a single fail below covers the table and the permutations. The table is local
  // and goes away once the permutations have been made from it.
  auto r = without_gil([&]() -> std::expected<group::PermutationGroup, fpgroup::FpGroupError> {
    auto t = g.coset_table(c->subgroup, c->cap);
    if (!t) return std::unexpected(t.error());
    return t->complete_permutations();
  });
  if (fail(r)) return nullptr;
  return wrap_permutation_group(std::move(*r));
}

// The outer list_from calls the lambda once per row, and each row becomes its own Python list.
PyObject* nested_u64(const std::vector<std::vector<uint64_t>>& rows) {
  return list_from(rows, [](const std::vector<uint64_t>& row) { return u64_list(row); });
}

// Takes no cap from the caller, and the size limit named in its docstring is not tested here;
// errors of the core arrive through r.
PyObject* fp_multiplication_table(PyObject* self, PyObject*) {
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  const fpgroup::FpGroup& g = grp(self);
  auto r = without_gil([&] { return g.multiplication_table(); });
  if (fail(r)) return nullptr;
  return nested_u64(*r);
}

PyObject* fp_abelian_invariants(PyObject* self, PyObject*) {
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  const fpgroup::FpGroup& g = grp(self);
  auto r = without_gil([&] { return g.abelian_invariants(); });
  if (fail(r)) return nullptr;
  return wrap_abelian_invariants(std::move(*r));
}

PyObject* fp_relation_matrix(PyObject* self, PyObject*) {
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  // Each entry is the sum of one generator's exponents in one relator. With generators a and b,
  // the relator (a*b)^5 gives the row [5, 5], and a*b*a^-1*b^-1 gives [0, 0].
  auto m = grp(self).relation_matrix();
  if (fail(m)) return nullptr;
  return list_from(*m, [](const auto& row) { return list_from(row, &PyLong_FromLongLong); });
}

PyObject* fp_subgroup_presentation(PyObject* self, PyObject* args, PyObject* kwargs) {
  auto c = subgroup_call(kPresentationArgs, self, args, kwargs);
  if (!c) return nullptr;
  const fpgroup::FpGroup& g = grp(self);
  auto r = without_gil([&] { return g.subgroup_presentation(c->subgroup, c->cap); });
  if (fail(r)) return nullptr;
  return wrap_subgroup_presentation(std::move(*r));
}

// A sequence (not a str) of signed 64-bit ints as big integers.
std::optional<std::vector<Integer>> i64_integers(PyObject* obj, const char* name) {
  // str and bytes pass PySequence_Check, so they are refused by name first. The comma form used in
  // the returns below runs argument_error while the exception is pending and then yields the empty
  // result.
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of ints, got %s", python_type_name(obj).c_str());
    return argument_error(name), std::nullopt;
  }
  // For a list or tuple this is a new reference to the same object; another sequence is read into
  // a new list. The item macros below work only on such a result.
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence of ints"));
  if (!seq) return argument_error(name), std::nullopt;
  // The length is not capped before it is read (the module's rank cap is
  // the core's): the read polls (conversion_may_go_on).
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<Integer> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    // Polled before the item is converted, with the item's own work as the charge. A stop returns
    // without argument_error, unlike the failures that come from the value itself.
    if (!conversion_may_go_on(conversion_work(item))) return std::nullopt;
    // Accepts ints and objects with __index__. A float such as 2.0 is a TypeError, not rounded.
    Ref index = Ref::steal(PyNumber_Index(item));
    if (!index) return argument_error(name), std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    // -1 is also a legitimate value, so only a pending exception tells an error from it.
    if (v == -1 && PyErr_Occurred()) return argument_error(name), std::nullopt;
    // On overflow the call above returns -1 and sets the flag but raises nothing, so the exception
    // is set by hand. For instance 2^63 is refused, while -2^63 still fits.
    if (overflow != 0) {
      PyErr_SetString(PyExc_OverflowError, "value does not fit a signed 64-bit integer");
      return argument_error(name), std::nullopt;
    }
    out.emplace_back(static_cast<long>(v));
  }
  return out;
}

// A sequence of sequences (at every level not a str).
std::optional<std::vector<Ref>> items_of(PyObject* obj, const char* name) {
  // The same refusal of text as in i64_integers. Only the outer level is examined; fp_cohomology
  // calls this again for each matrix and leaves the rows to i64_integers.
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence, got %s", python_type_name(obj).c_str());
    return argument_error(name), std::nullopt;
  }
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence"));
  if (!seq) return argument_error(name), std::nullopt;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<Ref> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!conversion_may_go_on()) return std::nullopt;
    // Items are kept as Ref because seq, which may be a temporary list, is released when this
    // function returns.
    out.push_back(Ref::borrow(PySequence_Fast_GET_ITEM(seq.get(), i)));
  }
  return out;
}

// For a group with 2 generators and invariants [0, 3], M is Z + Z/3, so k = 2 and action is a list
// of two 2 x 2 matrices.
constexpr Param kCohomologyParams[] = {{"degree", true}, {"invariants", true}, {"action", false}};
constexpr ArgSpec kCohomologyArgs{"FpGroup.cohomology()", kCohomologyParams};

PyObject* fp_cohomology(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCohomologyArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kFpGroupClass)) return nullptr;
  const fpgroup::FpGroup& g = grp(self);
  auto degree = extract_u64(a[0], "degree");
  if (!degree) return nullptr;
  auto invariants = i64_integers(a[1], "invariants");
  if (!invariants) return nullptr;
  // Optional, so that an omitted action differs from an empty list: the first means the trivial
  // module, while the second is engaged with no matrices and goes to GModule::create.
  std::optional<std::vector<fpgroup::GModule::Matrix>> action;
  if (a[2] != nullptr) {
    auto mats = items_of(a[2], "action");
    if (!mats) return nullptr;
    action.emplace();
    action->reserve(mats->size());
    for (const Ref& m : *mats) {
      // The matrices are not capped before they are read (one per generator
      // is the module's check): polled per matrix too, so that empty ones
      // are counted.
      if (!conversion_may_go_on()) return nullptr;
      auto rows = items_of(m.get(), "action");
      if (!rows) return nullptr;
      // Rows are taken at whatever length they have; neither the row count nor the row length is
      // compared with the number of invariants here.
      fpgroup::GModule::Matrix mm;
      for (const Ref& row : *rows) {
        auto r = i64_integers(row.get(), "action");
        if (!r) return nullptr;
        mm.push_back(std::move(*r));
      }
      action->push_back(std::move(mm));
    }
  }
  // With no matrices given, the rank has to be passed to say how many generators act.
  auto module = action ? fpgroup::GModule::create(std::move(*invariants), std::move(*action))
                       : fpgroup::GModule::trivial(std::move(*invariants), g.rank());
  if (fail(module)) return nullptr;
  // The module is a local that outlives this call, so the lambda may hold it by reference. The
  // degree is passed on as given, without a range test here.
  auto r = without_gil([&] { return g.cohomology(*degree, *module); });
  if (fail(r)) return nullptr;
  return wrap_abelian_invariants(std::move(*r));
}

using FpGroupSlots = ValueSlots<kFpGroupClass, &grp>;

// In each docstring the part before the "--" line is the signature Python shows through
// inspection, and $self marks the bound argument. free has no $self because it is static.
const PyMethodDef kFpMethods[] = {
    method_def<&fp_free>("free", "free(rank)\n--\n\nThe free group on generators x1, x2, ..., no relators.",
                         METH_STATIC),
    method_def<&fp_parse>("parse", "parse($self, text)\n--\n\nThe word of `text` in this group's generator names, in the word "
                          "syntax of the class (so a leading `*` and blanks are accepted)."),
    method_def<&fp_generator>("generator", "generator($self, index)\n--\n\nThe word of generator `index` (0-based)."),
    method_def<&fp_order>(
        "order",
        "order($self, max_cosets=None)\n--\n\n|G|. An abelianisation with a Z proves the group infinite "
        "(E-FPGRP-005); an enumeration that does not finish within the cap (E-FPGRP-004) claims nothing."),
    method_def<&fp_index>("index", "index($self, subgroup=None, max_cosets=None)\n--\n\n[G:H] for H generated by "
                                   "`subgroup` (Word objects or texts)."),
    method_def<&fp_coset_table>("coset_table",
                                "coset_table($self, subgroup=None, max_cosets=None)\n--\n\nThe complete coset table "
                                "of H, coset 0 being H."),
    method_def<&fp_permutation_group>(
        "permutation_group",
        "permutation_group($self, subgroup=None, max_cosets=None)\n--\n\nThe action of G on the cosets of H."),
    method_def<&fp_multiplication_table>(
        "multiplication_table",
        "multiplication_table($self)\n--\n\nEntry [i][j] is the element g_i * g_j, element i being coset i of the "
        "trivial subgroup and element 0 the identity; at most 1024 elements."),
    method_def<&fp_abelian_invariants>(
        "abelian_invariants",
        "abelian_invariants($self)\n--\n\nG/[G, G] from the Smith form of the relation matrix; always terminates."),
    method_def<&fp_relation_matrix>(
        "relation_matrix",
        "relation_matrix($self)\n--\n\nOne row per relator, one column per generator: the exponent sums."),
    method_def<&fp_subgroup_presentation>(
        "subgroup_presentation",
        "subgroup_presentation($self, subgroup=None, max_cosets=None)\n--\n\nA Reidemeister–Schreier presentation "
        "of H, not simplified."),
    method_def<&fp_cohomology>(
        "cohomology",
        "cohomology($self, degree, invariants, action=None)\n--\n\nH^degree(G, M) for degree 0, 1 or 2, M = "
        "Z/d1 + ... + Z/dk (d = 0 a Z summand) with one k x k action matrix per generator (trivial when omitted)."),
};
// The null setter makes each attribute read-only. The last field is the closure handed to the
// getter, which is why the getters ignore their void* parameter.
const PyGetSetDef kFpGetters[] = {
    {"generators", getter_fn<&fp_generators>(), nullptr, "The generator names, in order.", nullptr},
    {"rank", getter_fn<&fp_rank>(), nullptr, "The number of generators.", nullptr},
    {"relators", getter_fn<&fp_relators>(), nullptr, "The relators, in order.", nullptr},
};
// Groups compare by value but are unhashable: hash() raises TypeError, so they cannot be dict keys
// or set members. str and repr share FpGroup::fmt, with repr adding the "FpGroup(" prefix.
const PyType_Slot kFpSlots[] = {
    {Py_tp_new, slot<&fp_new>()},
    FpGroupSlots::equality<>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    FpGroupSlots::str<&fpgroup::FpGroup::fmt>(),
    FpGroupSlots::repr_in<"FpGroup(", &fpgroup::FpGroup::fmt>(),
};
// Gathers the tables above for the registration below. A new function reaches Python only through
// an entry in one of them.
ItemTable kFpItems{kFpMethods, kFpGetters, {}, kFpSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(fp_group, kFpGroupClass, kFpItems);
TESSARYN_PY_CLASS(FpGroup, kFpGroupClass);

}  // namespace tessaryn::lib
