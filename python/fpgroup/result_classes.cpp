// The results of fp-group computations: CosetTable, SubgroupPresentation and
// AbelianInvariants. None has a constructor.
#include <ranges>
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

// Exposes three kinds of fp-group result to Python as read-only classes. The wrap functions move a
// finished core value into a new instance; from then on methods and getters check the instance,
// read the value through tab, sp or ab, and convert what they find into new Python objects. Core
// calls that can fail return an expected value, whose error is raised as FpGroupError. For each
// class, the method, getter and slot arrays are gathered in an ItemTable, which the registrations
// at the end tie to its ClassSpec.
constinit ClassSpec kCosetTableClass = {
    "CosetTable", "tessaryn",
    "A complete coset table for ``H <= G``, and the permutation representation it\n"
    "is: the action of G on the right cosets of H.\n\n"
    "Cosets are 0-based and coset 0 is H; rows()[c][2*k] is the coset c goes to under generator k (letter k+1) and "
    "rows()[c][2*k+1] under its inverse.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyCosetTable), nullptr};
constinit ClassSpec kSubgroupPresentationClass = {
    "SubgroupPresentation", "tessaryn",
    "A Reidemeister–Schreier presentation of a finite-index subgroup, with each\n"
    "generator y1, y2, ... written in the parent's generators; not simplified (no Tietze pass).",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PySubgroupPresentation), nullptr};
constinit ClassSpec kAbelianInvariantsClass = {
    "AbelianInvariants", "tessaryn",
    "A finitely generated abelian group, as a free rank plus invariant factors.\n\n"
    "Z^free_rank + Z/t1 + ... + Z/tm, as returned by abelian_invariants() and cohomology(). order() is None exactly when the group is infinite, which is a proof and not a failure to "
    "decide.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyAbelianInvariants), nullptr};

namespace fpgroup_area {
// Takes the table by value and moves it on, so a caller that passes an rvalue avoids copying all
// the rows.
PyObject* wrap_coset_table(fpgroup::CosetTable t) {
  return create_instance<PyCosetTable>(kCosetTableClass, std::move(t));
}
PyObject* wrap_subgroup_presentation(fpgroup::SubgroupPresentation p) {
  return create_instance<PySubgroupPresentation>(kSubgroupPresentationClass, std::move(p));
}
PyObject* wrap_abelian_invariants(fpgroup::AbelianInvariants a) {
  return create_instance<PyAbelianInvariants>(kAbelianInvariantsClass, std::move(a));
}
}  // namespace fpgroup_area

namespace {


// --- CosetTable ---

const fpgroup::CosetTable& tab(PyObject* o) { return PyCosetTable::value_of(o); }

// One getter body serves the five numeric properties, with the accessor fixed at compile time as a
// template argument. The accessor must match the whole type: const, noexcept and returning
// uint64_t. One without noexcept would not compile here.
template <uint64_t (fpgroup::CosetTable::*Field)() const noexcept>
PyObject* table_field(PyObject* self, void*) {
  if (!check_instance(self, kCosetTableClass)) return nullptr;
  return PyLong_FromUnsignedLongLong((tab(self).*Field)());
}

// The text is a constant and is not read from the table, so it has to be changed by hand if the
// enumeration method changes.
PyObject* table_strategy(PyObject* self, void*) {
  if (!check_instance(self, kCosetTableClass)) return nullptr;
  return str_from_utf8("HLT with lookahead");
}

PyObject* table_rows(PyObject* self, PyObject*) {
  if (!check_instance(self, kCosetTableClass)) return nullptr;
  const auto& t = tab(self);
  // A row has two columns per generator, so row c starts at c * w in the flat entry array. With
  // rank 2, w is 4 and row 3 covers entries 12 to 15: generator 1, its inverse, generator 2, its
  // inverse.
  const uint64_t w = 2 * t.rank();
  return list_from(std::views::iota(uint64_t{0}, t.index()),
                   [&](uint64_t c) { return u64_list(t.entries().subspan(c * w, w)); });
}

constexpr Param kImageParams[] = {{"coset", true}, {"letter", true}};
constexpr ArgSpec kImageArgs{"CosetTable.image()", kImageParams};

// The coset is read as unsigned and the letter as signed, because the sign selects the inverse. By
// the layout of rows(), letter 2 belongs to column 2 and letter -2 to column 3.
PyObject* table_image(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kImageArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kCosetTableClass)) return nullptr;
  auto coset = extract_u64(a[0], "coset");
  if (!coset) return nullptr;
  auto letter = fpgroup_area::extract_i32(a[1], "letter");
  if (!letter) return nullptr;
  // The lookup reports a refused coset or letter as an error value, not as a sentinel coset, so
  // the result must be tested before it is read.
  auto r = tab(self).image(*coset, *letter);
  if (!r) return raise_core_error(Exc::FpGroupError, r.error()), nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

constexpr Param kTraceParams[] = {{"coset", true}, {"word", true}};
constexpr ArgSpec kTraceArgs{"CosetTable.trace()", kTraceParams};

// Reads a whole word where image() reads one letter. The word has to be a Word object already; a
// list of letters or a string is refused with an error, not converted.
PyObject* table_trace(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kTraceArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kCosetTableClass)) return nullptr;
  auto coset = extract_u64(a[0], "coset");
  if (!coset) return nullptr;
  if (!is_instance(a[1], kWordClass)) {
    // The type error is raised first and argument_error follows, so that the name of the argument
    // goes with an error that already exists.
    downcast_error(a[1], "Word");
    return argument_error("word"), nullptr;
  }
  auto r = tab(self).trace(*coset, PyWord::value_of(a[1]));
  if (!r) return raise_core_error(Exc::FpGroupError, r.error()), nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

// With coset 0 as H, the documented convention means that trace(0, transversal()[c]) is c. The
// words are produced by a core call that can fail, unlike the plain reads of index or rank.
PyObject* table_transversal(PyObject* self, PyObject*) {
  if (!check_instance(self, kCosetTableClass)) return nullptr;
  auto r = tab(self).transversal();
  if (!r) return raise_core_error(Exc::FpGroupError, r.error()), nullptr;
  return fpgroup_area::word_list(*r);
}

PyObject* table_permutations(PyObject* self, PyObject*) {
  if (!check_instance(self, kCosetTableClass)) return nullptr;
  auto r = tab(self).permutations();
  if (!r) return raise_core_error(Exc::FpGroupError, r.error()), nullptr;
  // The lambda takes a mutable reference so that each permutation is moved out of the local
  // result, which is dropped right afterwards.
  return list_from(*r, [](auto& p) { return wrap_permutation(std::move(p)); });
}

// Asks the core for complete_permutations and hands the result over in one piece. It doesn't go
// through the Python list that permutations() builds, so changing that list has no effect on the
// group.
PyObject* table_permutation_group(PyObject* self, PyObject*) {
  if (!check_instance(self, kCosetTableClass)) return nullptr;
  auto r = tab(self).complete_permutations();
  if (!r) return raise_core_error(Exc::FpGroupError, r.error()), nullptr;
  return wrap_permutation_group(std::move(*r));
}

// Prints four counters and no rows, so the text stays short however large the index is.
PyObject* table_repr(PyObject* self) {
  if (!check_instance(self, kCosetTableClass)) return nullptr;
  const auto& t = tab(self);
  return str_from_utf8("CosetTable(index=" + std::to_string(t.index()) + ", rank=" + std::to_string(t.rank()) +
              ", cosets_defined=" + std::to_string(t.cosets_defined()) +
              ", coincidences=" + std::to_string(t.coincidences()) + ")");
}

// CPython splits each docstring at the "--" line: the part before it becomes the text signature
// that help() and inspect show, so the name and parameters there must follow the real ones. The
// array has no closing null entry, unlike a table given straight to CPython.
const PyMethodDef kTableMethods[] = {
    method_def<&table_rows>("rows", "rows($self)\n--\n\nThe whole table, one row of 2*rank cosets per coset."),
    method_def<&table_image>("image",
                             "image($self, coset, letter)\n--\n\nThe coset `coset` goes to under a signed letter."),
    method_def<&table_trace>("trace", "trace($self, coset, word)\n--\n\nThe coset reached by reading `word`."),
    method_def<&table_transversal>("transversal",
                                   "transversal($self)\n--\n\nA Schreier transversal: word c leads from H to coset c."),
    method_def<&table_permutations>("permutations",
                                    "permutations($self)\n--\n\nOne permutation of the cosets per generator."),
    method_def<&table_permutation_group>(
        "permutation_group", "permutation_group($self)\n--\n\nThe permutation group generated by permutations()."),
};
// The null after each getter is the setter, so assigning to one of these attributes raises
// AttributeError.
const PyGetSetDef kTableGetters[] = {
    {"index", getter_fn<&table_field<&fpgroup::CosetTable::index>>(), nullptr, "[G:H], the number of cosets.",
     nullptr},
    {"rank", getter_fn<&table_field<&fpgroup::CosetTable::rank>>(), nullptr, "The number of generators of G.",
     nullptr},
    {"cosets_defined", getter_fn<&table_field<&fpgroup::CosetTable::cosets_defined>>(), nullptr,
     "The most cosets, live and dead, held at one time.", nullptr},
    {"coincidences", getter_fn<&table_field<&fpgroup::CosetTable::coincidences>>(), nullptr,
     "The coincidences processed.", nullptr},
    {"max_cosets", getter_fn<&table_field<&fpgroup::CosetTable::max_cosets>>(), nullptr,
     "The coset cap that was in force.", nullptr},
    {"strategy", getter_fn<&table_strategy>(), nullptr, "The enumeration strategy.", nullptr},
};
// With no str slot, str() falls back to this repr.
const PyType_Slot kTableSlots[] = {{Py_tp_repr, slot<&table_repr>()}};
ItemTable kTableItems{kTableMethods, kTableGetters, {}, kTableSlots};

// --- SubgroupPresentation ---

const fpgroup::SubgroupPresentation& sp(PyObject* o) { return PySubgroupPresentation::value_of(o); }

PyObject* sp_index(PyObject* self, void*) {
  if (!check_instance(self, kSubgroupPresentationClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(sp(self).index());
}
PyObject* sp_rank(PyObject* self, void*) {
  if (!check_instance(self, kSubgroupPresentationClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(sp(self).rank());
}
// The result is wrapped as a full fp group, so what works on a group built by hand works on the
// subgroup too.
PyObject* sp_presentation(PyObject* self, PyObject*) {
  if (!check_instance(self, kSubgroupPresentationClass)) return nullptr;
  return fpgroup_area::wrap_fp_group(sp(self).presentation());
}
// word_list copies each word into its own Python object, so editing the returned list leaves the
// stored presentation as it was. The words are over the parent's generators, while the relators of
// presentation() are over y1, y2, and so on; the two must not be mixed.
PyObject* sp_generator_words(PyObject* self, PyObject*) {
  if (!check_instance(self, kSubgroupPresentationClass)) return nullptr;
  return fpgroup_area::word_list(sp(self).generator_words());
}
// The relator count is taken from the inner presentation, since index and rank are the only sizes
// read from the result itself.
PyObject* sp_repr(PyObject* self) {
  if (!check_instance(self, kSubgroupPresentationClass)) return nullptr;
  const auto& p = sp(self);
  return str_from_utf8("SubgroupPresentation(index=" + std::to_string(p.index()) + ", rank=" + std::to_string(p.rank()) +
              ", relators=" + std::to_string(p.presentation().relators().size()) + ")");
}

const PyMethodDef kSpMethods[] = {
    method_def<&sp_presentation>("presentation",
                                 "presentation($self)\n--\n\nThe presentation of H on generators y1, y2, ...."),
    method_def<&sp_generator_words>(
        "generator_words", "generator_words($self)\n--\n\nGenerator y(i+1) of H as a word in the parent's generators."),
};
const PyGetSetDef kSpGetters[] = {
    {"index", getter_fn<&sp_index>(), nullptr, "[G:H].", nullptr},
    {"rank", getter_fn<&sp_rank>(), nullptr, "The number of generators of the presentation.", nullptr},
};
// str and repr share one function, so both give the summary and neither prints the relators.
const PyType_Slot kSpSlots[] = {{Py_tp_repr, slot<&sp_repr>()}, {Py_tp_str, slot<&sp_repr>()}};
ItemTable kSpItems{kSpMethods, kSpGetters, {}, kSpSlots};

// --- AbelianInvariants ---

const fpgroup::AbelianInvariants& ab(PyObject* o) { return PyAbelianInvariants::value_of(o); }

PyObject* ab_free_rank(PyObject* self, void*) {
  if (!check_instance(self, kAbelianInvariantsClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(ab(self).free_rank);
}
// The factors are converted as big integers and can exceed 64 bits, unlike free_rank, which is a
// machine integer.
PyObject* ab_torsion(PyObject* self, void*) {
  if (!check_instance(self, kAbelianInvariantsClass)) return nullptr;
  const auto& t = ab(self).torsion;
  return integer_list_to_py(t);
}
PyObject* ab_is_trivial(PyObject* self, PyObject*) {
  if (!check_instance(self, kAbelianInvariantsClass)) return nullptr;
  return PyBool_FromLong(ab(self).is_trivial() ? 1 : 0);
}
// Torsion plays no part here. With free rank 0 and torsion [2, 6] the group is finite of order 12,
// yet is_trivial() is False.
PyObject* ab_is_finite(PyObject* self, PyObject*) {
  if (!check_instance(self, kAbelianInvariantsClass)) return nullptr;
  return PyBool_FromLong(ab(self).free_rank == 0 ? 1 : 0);
}
PyObject* ab_order(PyObject* self, PyObject*) {
  if (!check_instance(self, kAbelianInvariantsClass)) return nullptr;
  auto o = ab(self).order();
  // An empty optional is an answer, the infinite group, so it becomes None with no exception
  // pending. The null return two steps below is a failed conversion, and the two must stay
  // distinct.
  if (!o) Py_RETURN_NONE;
  auto x = integer_to_py_int(*o);
  if (!x) return nullptr;
  // release() gives the reference to the caller; returning a borrowed pointer would let the
  // integer die with x.
  return x->release();
}
using AbSlots = ValueSlots<kAbelianInvariantsClass, &ab>;

const PyMethodDef kAbMethods[] = {
    method_def<&ab_is_trivial>("is_trivial", "is_trivial($self)\n--\n\nFree rank 0 and no torsion."),
    method_def<&ab_is_finite>("is_finite", "is_finite($self)\n--\n\nFree rank 0."),
    method_def<&ab_order>("order",
                          "order($self)\n--\n\nThe product of the torsion factors, or None when the group is infinite."),
};
const PyGetSetDef kAbGetters[] = {
    {"free_rank", getter_fn<&ab_free_rank>(), nullptr, "The number of Z summands.", nullptr},
    {"torsion", getter_fn<&ab_torsion>(), nullptr, "The invariant factors, each dividing the next.", nullptr},
};
// str and repr are built on the same fmt text, repr adding the class name around it. Equality
// compares values, and the hash slot is filled explicitly so that hash() raises TypeError: these
// objects can't be dict keys or set members.
const PyType_Slot kAbSlots[] = {
    AbSlots::str<&fpgroup::AbelianInvariants::fmt>(),
    AbSlots::repr_in<"AbelianInvariants(", &fpgroup::AbelianInvariants::fmt>(),
    AbSlots::equality<>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
};
ItemTable kAbItems{kAbMethods, kAbGetters, {}, kAbSlots};

}  // namespace

// Each of the three classes has a pair of registrations, one carrying its item table and one its
// name. A new method needs only an entry in the array above, while a new class needs both lines.
TESSARYN_PY_CLASS_ITEMS(coset_table, kCosetTableClass, kTableItems);
TESSARYN_PY_CLASS(CosetTable, kCosetTableClass);
TESSARYN_PY_CLASS_ITEMS(subgroup_presentation, kSubgroupPresentationClass, kSpItems);
TESSARYN_PY_CLASS(SubgroupPresentation, kSubgroupPresentationClass);
TESSARYN_PY_CLASS_ITEMS(abelian_invariants, kAbelianInvariantsClass, kAbItems);
TESSARYN_PY_CLASS(AbelianInvariants, kAbelianInvariantsClass);

}  // namespace tessaryn::lib
