// ConjugacyClasses, ConjugacyClass and CharacterTable: the classes of a
// permutation group and its exact character table (Dixon–Schneider), with
// values as NumberFieldElement objects of Q(zeta_e). The long computations
// (listing and conjugating every element, splitting the class space,
// verifying the table) run without the interpreter lock and poll the budget.
#include <string>
#include <vector>

#include "character/classes.h"
#include "character/table.h"
#include "group/group_classes.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "nfield/nfield_classes.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

using character::CharacterError;
using character::CharacterTable;
using character::ConjugacyClass;
using character::ConjugacyClasses;

namespace {

using PyConjugacyClasses = Instance<ConjugacyClasses>;
using PyConjugacyClass = Instance<ConjugacyClass>;
using PyCharacterTable = Instance<CharacterTable>;

}  // namespace

// check_instance and is_instance test objects against this spec, and the registration lines at the
// end of the file join it to kCcsItems. The signature string and kGroupCapParams describe the same
// two arguments, so a change to one needs the other.
constinit ClassSpec kConjugacyClassesClass = {
    "ConjugacyClasses", "tessaryn",
    "The conjugacy classes of a :class:`PermutationGroup`.\n\n"
    "They are found from the full list of the group's elements (refused above `cap` elements, "
    "CHARACTER_DEFAULT_CLASS_CAP by default). "
    "Classes are ordered by (element order, size, representative), the representative being the "
    "lexicographically smallest member; class 0 is the identity class.",
    "(group, cap=None)", TESSARYN_INSTANCE_LAYOUT(PyConjugacyClasses), nullptr};

// The signature is null and kCcSlots has no Py_tp_new entry: here these objects come from
// wrap_class, not from a constructor call.
constinit ClassSpec kConjugacyClassClass = {
    "ConjugacyClass", "tessaryn", "One conjugacy class of a permutation group.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyConjugacyClass), nullptr};

// There are two ways to a table: tbl_new starts from a group and applies the cap, while the static
// from_classes starts from classes already computed and takes no cap.
constinit ClassSpec kCharacterTableClass = {
    "CharacterTable", "tessaryn",
    "The ordinary character table of a permutation group, with **exact** values.\n\n"
    "Values lie in Q(zeta_e), e = exp G; the table is computed by Dixon-Schneider and verified (orthogonality, "
    "degrees) before it is returned. "
    "Rows are the irreducible characters (row 0 trivial, then ascending degrees), columns the conjugacy classes; "
    "`cap` bounds |G| (CHARACTER_DEFAULT_TABLE_CAP by default).",
    "(group, cap=None)", TESSARYN_INSTANCE_LAYOUT(PyCharacterTable), nullptr};

namespace {

// release() gives the new reference to the caller. An empty result becomes nullptr, which tells
// CPython that an exception is pending.
PyObject* big_int(const Integer& z) {
  auto r = integer_to_py_int(z);
  return r ? r->release() : nullptr;
}

// The element type is left open, so wrap may itself build a list. tbl_table uses this to turn rows
// into a list of lists, and ccs_matrix does the same with rows of integers.
template <class T, class F>
PyObject* list_of(const std::vector<T>& v, F&& wrap) {
  return list_from(v, [&](const auto& item) { return wrap(item); });
}

// Shared by classes(), subscripting and iteration, so all three yield the same kind of object.
PyObject* wrap_class(const ConjugacyClass& c) { return create_instance<PyConjugacyClass>(kConjugacyClassClass, c); }
PyObject* wrap_value(const numfield::NumberFieldElement& v) { return wrap_number_field_element(v); }

// The cap argument: the default when absent or None.
std::optional<uint64_t> cap_argument(PyObject* obj, uint64_t fallback) {
  // A null entry means the argument was not passed. Each constructor brings its own fallback,
  // kDefaultClassCap or kDefaultTableCap, so the two limits can differ.
  if (obj == nullptr) return fallback;
  return extract_u64(obj, "cap");
}

// The returned optional holds its own PermutationGroup. The constructors can therefore read the
// group while the interpreter lock is released, without touching the Python object it came from.
std::optional<group::PermutationGroup> group_argument(PyObject* obj) {
  if (!is_instance(obj, kPermutationGroupClass)) {
    // The type mismatch is reported first and the argument is named second; tbl_from_classes uses
    // the same order for its own argument.
    downcast_error(obj, "PermutationGroup");
    // The comma operator runs the call for its effect and returns the value after it. The same
    // form raises an exception and returns nullptr in one statement throughout these bindings.
    return argument_error("group"), std::nullopt;
  }
  return PyPermutationGroup::value_of(obj);
}

// --- ConjugacyClasses ---

const ConjugacyClasses& ccs(PyObject* o) { return PyConjugacyClasses::value_of(o); }
// The accessors below call this before ccs(self), because value_of reads the object as a
// PyConjugacyClasses. On false they return the slot's error value without setting an exception, so
// they rely on check_instance having raised one.
bool ccs_receiver(PyObject* self) { return check_instance(self, kConjugacyClassesClass); }

// The flag says whether an argument is required. The order fixes the positions read later: a[0] is
// the group and a[1] the cap, in both ccs_new and tbl_new.
constexpr Param kGroupCapParams[] = {{"group", true}, {"cap", false}};
constexpr ArgSpec kClassesNewArgs{"ConjugacyClasses()", kGroupCapParams};

PyObject* ccs_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kClassesNewArgs, args, kwargs, a)) return nullptr;
  auto g = group_argument(a[0]);
  if (!g) return nullptr;
  auto cap = cap_argument(a[1], character::kDefaultClassCap);
  if (!cap) return nullptr;
  const uint64_t c = *cap;
  // The lambda uses plain C++ values only, the group copy and an integer. Nothing that needs the
  // interpreter may go inside it, since the lock is not held there.
  auto r = without_gil([&] { return ConjugacyClasses::of_with_cap(*g, c); });
  // A failure inside the computation travels back as a value, so the Python exception is created
  // here, after the lock has been taken again.
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  // type is the class that was called, and it is passed on so that the new object belongs to it.
  // create_instance, used elsewhere, names a fixed spec instead.
  return create_instance_of<PyConjugacyClasses>(type, std::move(*r));
}

PyObject* ccs_degree(PyObject* self, void*) {
  if (!ccs_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(ccs(self).degree());
}
PyObject* ccs_group_order(PyObject* self, void*) {
  if (!ccs_receiver(self)) return nullptr;
  // The order is an arbitrary-precision Integer, since permutation groups outgrow 64 bits quickly:
  // 21! is already larger than 2^64. Degree and exponent go through the unsigned 64-bit
  // conversion.
  return big_int(ccs(self).order());
}
PyObject* ccs_exponent(PyObject* self, void*) {
  if (!ccs_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(ccs(self).exponent());
}
PyObject* ccs_classes(PyObject* self, PyObject*) {
  if (!ccs_receiver(self)) return nullptr;
  return list_of(ccs(self).classes(), wrap_class);
}
PyObject* ccs_sizes(PyObject* self, PyObject*) {
  if (!ccs_receiver(self)) return nullptr;
  return u64_list(ccs(self).sizes());
}
PyObject* ccs_element_orders(PyObject* self, PyObject*) {
  if (!ccs_receiver(self)) return nullptr;
  return u64_list(ccs(self).element_orders());
}

constexpr Param kElementParams[] = {{"element", true}};
constexpr ArgSpec kClassOfArgs{"ConjugacyClasses.class_of()", kElementParams};

PyObject* ccs_class_of(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kClassOfArgs, args, kwargs, a)) return nullptr;
  if (!ccs_receiver(self)) return nullptr;
  auto p = permutation_argument(a[0], "element");
  if (!p) return nullptr;
  // The result is a position in classes(), which is also the column number in a character table
  // built from these classes. The identity permutation gives 0.
  auto r = ccs(self).class_of(*p);
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

// Both methods take one argument named index; the two ArgSpecs differ only in the callable name
// they carry.
constexpr Param kIndexParams[] = {{"index", true}};
constexpr ArgSpec kInverseArgs{"ConjugacyClasses.inverse_class()", kIndexParams};
constexpr ArgSpec kClassElementsArgs{"ConjugacyClasses.class_elements()", kIndexParams};

PyObject* ccs_inverse_class(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kInverseArgs, args, kwargs, a)) return nullptr;
  if (!ccs_receiver(self)) return nullptr;
  auto i = extract_u64(a[0], "index");
  if (!i) return nullptr;
  // The index is unsigned, so -1 does not mean the last class here as it does in ccs_subscript. In
  // the cyclic group of order 3 the two generators form classes 1 and 2, and inverse_class(1) is
  // 2; in a full symmetric group each class is its own inverse.
  auto r = ccs(self).inverse_class(*i);
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

PyObject* ccs_class_elements(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kClassElementsArgs, args, kwargs, a)) return nullptr;
  if (!ccs_receiver(self)) return nullptr;
  auto i = extract_u64(a[0], "index");
  if (!i) return nullptr;
  // r owns the vector of members and stays in scope until list_of has wrapped the last of them.
  auto r = ccs(self).class_elements(*i);
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  return list_of(*r, [](const group::Permutation& p) { return wrap_permutation(p); });
}

constexpr Param kIjkParams[] = {{"i", true}, {"j", true}, {"k", true}};
constexpr ArgSpec kCoefficientArgs{"ConjugacyClasses.multiplication_coefficient()", kIjkParams};

PyObject* ccs_coefficient(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCoefficientArgs, args, kwargs, a)) return nullptr;
  if (!ccs_receiver(self)) return nullptr;
  auto i = extract_u64(a[0], "i");
  if (!i) return nullptr;
  auto j = extract_u64(a[1], "j");
  if (!j) return nullptr;
  auto k = extract_u64(a[2], "k");
  if (!k) return nullptr;
  // c refers to the value inside self. The caller's reference keeps self alive while the lock is
  // released, and ccs() gives const access, so the methods here do not change the value under a
  // running computation.
  const ConjugacyClasses& c = ccs(self);
  // In S3, class 0 is the identity, class 1 the three transpositions and class 2 the two 3-cycles.
  // Of the nine products of two transpositions three are the identity and each 3-cycle occurs
  // three times, so the coefficient for (1, 1, 0) is 3, for (1, 1, 2) it is 3, and for (1, 1, 1)
  // it is 0.
  auto r = without_gil([&] { return c.multiplication_coefficient(*i, *j, *k); });
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

constexpr Param kKParams[] = {{"k", true}};
constexpr ArgSpec kMatrixArgs{"ConjugacyClasses.multiplication_matrix()", kKParams};

PyObject* ccs_matrix(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kMatrixArgs, args, kwargs, a)) return nullptr;
  if (!ccs_receiver(self)) return nullptr;
  auto k = extract_u64(a[0], "k");
  if (!k) return nullptr;
  const ConjugacyClasses& c = ccs(self);
  // k is the first factor, i the second and j the product. For S3 and k = 1 (the transpositions)
  // the matrix is [[0, 1, 0], [3, 0, 3], [0, 2, 0]]: row 1 holds the coefficients for (1, 1, j).
  auto r = without_gil([&] { return c.multiplication_matrix(*k); });
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  return list_of(*r, [](const std::vector<uint64_t>& row) { return u64_list(row); });
}

Py_ssize_t ccs_len(PyObject* self) {
  // A length slot returns a number, so its error signal is -1 rather than nullptr.
  if (!ccs_receiver(self)) return -1;
  return static_cast<Py_ssize_t>(ccs(self).count());
}

PyObject* ccs_subscript(PyObject* self, PyObject* key) {
  if (!ccs_receiver(self)) return nullptr;
  // PyNumber_Index accepts ints and objects with __index__. A float or a slice raises TypeError,
  // so slicing is not supported.
  Ref index = Ref::steal(PyNumber_Index(key));
  if (!index) return nullptr;
  int overflow = 0;
  long long i = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // -1 is both a valid index and the error value, so only a pending exception tells them apart.
  if (i == -1 && PyErr_Occurred() != nullptr) return nullptr;
  const auto n = static_cast<long long>(ccs(self).count());
  // Negative indexes count from the end: with 3 classes, -1 becomes 2 and -3 becomes 0, while -4
  // becomes -1 and is refused below. The overflow test matters because a key such as 2**70 also
  // yields i = -1, with overflow set and no exception; without the test it would select the last
  // class.
  if (overflow == 0 && i < 0) i += n;
  if (overflow != 0 || i < 0 || i >= n) {
    PyErr_SetString(PyExc_IndexError, "ConjugacyClasses index out of range");
    return nullptr;
  }
  return wrap_class(ccs(self).classes()[static_cast<std::size_t>(i)]);
}

PyObject* ccs_iter(PyObject* self) {
  if (!ccs_receiver(self)) return nullptr;
  // The classes are wrapped into a list up front and the list's own iterator is returned. That
  // iterator holds a reference to the list, so dropping ours on return is fine.
  Ref list = Ref::steal(list_of(ccs(self).classes(), wrap_class));
  if (!list) return nullptr;
  return PyObject_GetIter(list.get());
}

PyObject* ccs_repr(PyObject* self) {
  if (!ccs_receiver(self)) return nullptr;
  const ConjugacyClasses& c = ccs(self);
  return str_from_utf8("ConjugacyClasses(degree=" + std::to_string(c.degree()) + ", order=" + c.order().to_string() +
              ", classes=" + std::to_string(c.count()) + ")");
}

// Each docstring starts with the signature, then a line with two dashes and a blank line. CPython
// takes __text_signature__ from that form and leaves the rest as __doc__, so the layout must be
// kept when text is edited.
const PyMethodDef kCcsMethods[] = {
    method_def<&ccs_classes>("classes", "classes($self)\n--\n\nThe classes in class order."),
    method_def<&ccs_sizes>("sizes", "sizes($self)\n--\n\nThe class sizes in class order."),
    method_def<&ccs_element_orders>("element_orders",
                                    "element_orders($self)\n--\n\nThe order of each representative."),
    method_def<&ccs_class_of>("class_of", "class_of($self, element)\n--\n\nThe index of the class of `element`."),
    method_def<&ccs_inverse_class>("inverse_class",
                                   "inverse_class($self, index)\n--\n\nThe class of the inverses of class `index`."),
    method_def<&ccs_class_elements>("class_elements",
                                    "class_elements($self, index)\n--\n\nThe members of class `index`, sorted."),
    method_def<&ccs_coefficient>(
        "multiplication_coefficient",
        "multiplication_coefficient($self, i, j, k)\n--\n\na_ijk: pairs (x, y) in K_i x K_j with x*y the "
        "representative of class k."),
    method_def<&ccs_matrix>("multiplication_matrix",
                            "multiplication_matrix($self, k)\n--\n\nM_k with M_k[i][j] = a_kij."),
};
const PyGetSetDef kCcsGetters[] = {
    {"degree", getter_fn<&ccs_degree>(), nullptr, "The degree of the group.", nullptr},
    {"group_order", getter_fn<&ccs_group_order>(), nullptr, "|G|, exactly.", nullptr},
    {"exponent", getter_fn<&ccs_exponent>(), nullptr, "exp G, the lcm of the element orders.", nullptr},
};
// Subscripting sits in the mapping slot alone, so the key arrives as the caller wrote it.
// ccs_subscript must therefore do the shift for negative indexes itself, which CPython would do
// for a sequence item slot.
const PyType_Slot kCcsSlots[] = {
    {Py_tp_new, slot<&ccs_new>()},       {Py_sq_length, slot<&ccs_len>()},
    {Py_mp_length, slot<&ccs_len>()},    {Py_mp_subscript, slot<&ccs_subscript>()},
    {Py_tp_iter, slot<&ccs_iter>()},     {Py_tp_repr, slot<&ccs_repr>()},
};
ItemTable kCcsItems{kCcsMethods, kCcsGetters, {}, kCcsSlots};

// --- ConjugacyClass ---

const ConjugacyClass& cc(PyObject* o) { return PyConjugacyClass::value_of(o); }
// Plays the same part for cc() as ccs_receiver does for ccs(): it runs before the fields are read,
// and its failure means an exception is already set.
bool cc_receiver(PyObject* self) { return check_instance(self, kConjugacyClassClass); }

PyObject* cc_representative(PyObject* self, void*) {
  if (!cc_receiver(self)) return nullptr;
  return wrap_permutation(cc(self).representative);
}
PyObject* cc_size(PyObject* self, void*) {
  if (!cc_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(cc(self).size);
}
PyObject* cc_element_order(PyObject* self, void*) {
  if (!cc_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(cc(self).element_order);
}
PyObject* cc_centraliser_order(PyObject* self, void*) {
  if (!cc_receiver(self)) return nullptr;
  // This is an Integer and not a 64-bit field because for the identity class it equals the whole
  // group order. For the transpositions of S3 it is 6 / 3 = 2.
  return big_int(cc(self).centraliser_order);
}
PyObject* cc_repr(PyObject* self) {
  if (!cc_receiver(self)) return nullptr;
  const ConjugacyClass& c = cc(self);
  return str_from_utf8("ConjugacyClass(representative=" + c.representative.fmt_cycles() + ", size=" + std::to_string(c.size) +
              ", element_order=" + std::to_string(c.element_order) + ")");
}

const PyGetSetDef kCcGetters[] = {
    {"representative", getter_fn<&cc_representative>(), nullptr, "The lexicographically smallest member.", nullptr},
    {"size", getter_fn<&cc_size>(), nullptr, "|K|.", nullptr},
    {"element_order", getter_fn<&cc_element_order>(), nullptr, "The order of the representative.", nullptr},
    {"centraliser_order", getter_fn<&cc_centraliser_order>(), nullptr, "|C_G(g)| = |G| / |K|.", nullptr},
};
const PyType_Slot kCcSlots[] = {{Py_tp_repr, slot<&cc_repr>()}};
ItemTable kCcItems{{}, kCcGetters, {}, kCcSlots};

// --- CharacterTable ---

const CharacterTable& tbl(PyObject* o) { return PyCharacterTable::value_of(o); }
// Must pass before tbl(self) is used, as with the other two receiver checks.
bool tbl_receiver(PyObject* self) { return check_instance(self, kCharacterTableClass); }

constexpr ArgSpec kTableNewArgs{"CharacterTable()", kGroupCapParams};

PyObject* tbl_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kTableNewArgs, args, kwargs, a)) return nullptr;
  auto g = group_argument(a[0]);
  if (!g) return nullptr;
  // The limit here is on the group order and has its own default, apart from the one ccs_new uses.
  auto cap = cap_argument(a[1], character::kDefaultTableCap);
  if (!cap) return nullptr;
  const uint64_t c = *cap;
  // As in ccs_new, the work runs on the copied group and an integer with the lock released, and
  // errors are raised after it returns.
  auto r = without_gil([&] { return CharacterTable::create(*g, c); });
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  return create_instance_of<PyCharacterTable>(type, std::move(*r));
}

constexpr Param kClassesParams[] = {{"classes", true}};
constexpr ArgSpec kFromClassesArgs{"CharacterTable.from_classes()", kClassesParams};

// Registered with METH_STATIC, so there is no receiver to check and the first parameter is
// ignored.
PyObject* tbl_from_classes(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromClassesArgs, args, kwargs, a)) return nullptr;
  // is_instance gives a plain answer for an argument, where check_instance is used for receivers.
  // The error is therefore built here, in two steps, before null is returned.
  if (!is_instance(a[0], kConjugacyClassesClass)) return downcast_error(a[0], "ConjugacyClasses"), argument_error("classes"), nullptr;
  // The copy is made while the lock is still held and then moved into compute. The calculation
  // works on data of its own, and the caller's ConjugacyClasses object keeps its value.
  ConjugacyClasses copy = ccs(a[0]);
  auto r = without_gil([&] { return CharacterTable::compute(std::move(copy)); });
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  // A static method receives no class, so the result is built from the fixed CharacterTable spec,
  // unlike in tbl_new.
  return create_instance<PyCharacterTable>(kCharacterTableClass, std::move(*r));
}

PyObject* tbl_classes(PyObject* self, PyObject*) {
  if (!tbl_receiver(self)) return nullptr;
  return create_instance<PyConjugacyClasses>(kConjugacyClassesClass, tbl(self).classes());
}
PyObject* tbl_field(PyObject* self, PyObject*) {
  if (!tbl_receiver(self)) return nullptr;
  return wrap_number_field(tbl(self).field());
}
PyObject* tbl_exponent(PyObject* self, void*) {
  if (!tbl_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(tbl(self).exponent());
}
PyObject* tbl_working_prime(PyObject* self, void*) {
  if (!tbl_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(tbl(self).working_prime());
}
PyObject* tbl_degrees(PyObject* self, PyObject*) {
  if (!tbl_receiver(self)) return nullptr;
  return u64_list(tbl(self).degrees());
}

constexpr Param kIParams[] = {{"i", true}};
constexpr ArgSpec kCharacterArgs{"CharacterTable.character()", kIParams};

PyObject* tbl_character(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCharacterArgs, args, kwargs, a)) return nullptr;
  if (!tbl_receiver(self)) return nullptr;
  auto i = extract_u64(a[0], "i");
  if (!i) return nullptr;
  // The result wraps something pointer-like: the first star takes it out of the expected, the
  // second reaches the row. The values are converted to Python objects before self can go away.
  auto r = tbl(self).character(*i);
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  return list_of(**r, wrap_value);
}

constexpr Param kIcParams[] = {{"i", true}, {"c", true}};
constexpr ArgSpec kValueArgs{"CharacterTable.value()", kIcParams};

PyObject* tbl_value(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kValueArgs, args, kwargs, a)) return nullptr;
  if (!tbl_receiver(self)) return nullptr;
  auto i = extract_u64(a[0], "i");
  if (!i) return nullptr;
  auto c = extract_u64(a[1], "c");
  if (!c) return nullptr;
  // i selects the row and c the column. For S3 the last row is the character of degree 2, so
  // value(2, 0) is 2, value(2, 1) is 0 and value(2, 2) is -1, as number field elements.
  auto r = tbl(self).value(*i, *c);
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  return wrap_value(**r);
}

PyObject* tbl_table(PyObject* self, PyObject*) {
  if (!tbl_receiver(self)) return nullptr;
  // The outer call walks the rows and the inner one the values of a row, so the result is indexed
  // table[i][c].
  return list_of(tbl(self).rows(), [](const CharacterTable::Row& row) { return list_of(row, wrap_value); });
}

constexpr Param kIjParams[] = {{"i", true}, {"j", true}};
constexpr ArgSpec kInnerArgs{"CharacterTable.inner_product()", kIjParams};

PyObject* tbl_inner_product(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kInnerArgs, args, kwargs, a)) return nullptr;
  if (!tbl_receiver(self)) return nullptr;
  auto i = extract_u64(a[0], "i");
  if (!i) return nullptr;
  auto j = extract_u64(a[1], "j");
  if (!j) return nullptr;
  // Irreducible characters are orthonormal, so the expected result is 1 for i = j and 0 otherwise.
  // For the degree 2 character of S3, with class sizes 1, 3 and 2, it is (1*4 + 3*0 + 2*1) / 6 =
  // 1.
  auto r = tbl(self).inner_product(*i, *j);
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  auto f = rational_to_py_fraction(r->num(), r->den());
  return f ? f->release() : nullptr;
}

PyObject* tbl_verify(PyObject* self, PyObject*) {
  if (!tbl_receiver(self)) return nullptr;
  const CharacterTable& t = tbl(self);
  // Only the error side of r matters. Success returns None, so a caller must watch for the
  // exception and not test the returned value for truth.
  auto r = without_gil([&] { return t.verify(); });
  if (!r) return raise_core_error(Exc::CharacterError, r.error()), nullptr;
  Py_RETURN_NONE;
}

Py_ssize_t tbl_len(PyObject* self) {
  // The length is the number of rows, one for each irreducible character.
  if (!tbl_receiver(self)) return -1;
  return static_cast<Py_ssize_t>(tbl(self).rows().size());
}

using TableSlots = ValueSlots<kCharacterTableClass, &tbl>;

PyObject* tbl_repr(PyObject* self) {
  if (!tbl_receiver(self)) return nullptr;
  const CharacterTable& t = tbl(self);
  std::string degrees;
  // The separator is left out while the text is still empty, so degrees 1, 1, 2 give "1, 1, 2"
  // with no leading comma.
  for (uint64_t d : t.degrees()) degrees += (degrees.empty() ? "" : ", ") + std::to_string(d);
  return str_from_utf8("CharacterTable(order=" + t.classes().order().to_string() + ", classes=" +
              std::to_string(t.classes().count()) + ", degrees=[" + degrees + "])");
}

const PyMethodDef kTblMethods[] = {
    method_def<&tbl_from_classes>("from_classes",
                                  "from_classes(classes)\n--\n\nThe table of already computed ConjugacyClasses "
                                  "(copied; no |G| cap is applied again).",
                                  METH_STATIC),
    method_def<&tbl_classes>("classes", "classes($self)\n--\n\nA copy of the classes indexing the columns."),
    method_def<&tbl_field>("field", "field($self)\n--\n\nQ(zeta_e), the field of every value."),
    method_def<&tbl_degrees>("degrees", "degrees($self)\n--\n\nchi_i(1) in row order."),
    method_def<&tbl_character>("character", "character($self, i)\n--\n\nRow i, one value per class."),
    method_def<&tbl_value>("value", "value($self, i, c)\n--\n\nchi_i at the representative of class c."),
    method_def<&tbl_table>("table", "table($self)\n--\n\nAll rows."),
    method_def<&tbl_inner_product>("inner_product",
                                   "inner_product($self, i, j)\n--\n\n<chi_i, chi_j> as a Fraction."),
    method_def<&tbl_verify>("verify",
                            "verify($self)\n--\n\nChecks the orthogonality relations and degree identities again; "
                            "None, or CharacterError E-CHAR-007."),
};
const PyGetSetDef kTblGetters[] = {
    {"exponent", getter_fn<&tbl_exponent>(), nullptr, "e = exp G; the values lie in Q(zeta_e).", nullptr},
    {"working_prime", getter_fn<&tbl_working_prime>(), nullptr, "The prime the reduction ran over.", nullptr},
};
// str() goes through CharacterTable::render, while repr() stays a one-line summary with order,
// class count and degrees.
const PyType_Slot kTblSlots[] = {
    {Py_tp_new, slot<&tbl_new>()},  {Py_sq_length, slot<&tbl_len>()}, TableSlots::str<&CharacterTable::render>(),
    {Py_tp_repr, slot<&tbl_repr>()},
};
ItemTable kTblItems{kTblMethods, kTblGetters, {}, kTblSlots};

}  // namespace

// The item tables are in the anonymous namespace, so the lines that register them have to stay in
// this file. Each type needs both: its items joined to the spec, and the class itself.
TESSARYN_PY_CLASS_ITEMS(conjugacy_classes, kConjugacyClassesClass, kCcsItems);
TESSARYN_PY_CLASS(ConjugacyClasses, kConjugacyClassesClass);
TESSARYN_PY_CLASS_ITEMS(conjugacy_class, kConjugacyClassClass, kCcItems);
TESSARYN_PY_CLASS(ConjugacyClass, kConjugacyClassClass);
TESSARYN_PY_CLASS_ITEMS(character_table, kCharacterTableClass, kTblItems);
TESSARYN_PY_CLASS(CharacterTable, kCharacterTableClass);

}  // namespace tessaryn::lib
