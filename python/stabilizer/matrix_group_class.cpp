// MatrixGroup: GL(n, q), SL(n, q) and Sp(2n, q) over any finite field, with
// exact orders, membership, the capped element list and the permutation
// action on non-zero vectors.
#include <string>

#include "ffield/ffield_classes.h"
#include "group/group_classes.h"
#include "lib/convert.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "lib/py_list.h"
#include "stabilizer/matrix_group.h"
#include "stabilizer/symplectic.h"
#include "stabilizer/stabilizer_classes.h"

namespace tessaryn::lib {
namespace {

using stabilizer::MatrixGroup;
using stabilizer::MatrixGroupKind;
using PyMatrixGroup = Instance<MatrixGroup>;

// Exposes classical matrix groups to Python: three class methods build a group, and the getters
// and instance methods read it. The builders share one function, build, which checks the
// arguments, asks the C++ core for the group and wraps the answer. Instance methods get the C++
// value back through group_of, and a null from it means that a Python exception is already
// pending. Core calls that can fail return an expected value, whose error is raised as
// StabilizerError. The slot table holds no constructor, so the class methods are the route to a
// new instance.
constinit ClassSpec kMatrixGroupClass = {
    "MatrixGroup", "tessaryn",
    "A classical matrix group over GF(q): ``GL(n, q)``, ``SL(n, q)`` or\n"
    "``Sp(2n, q)`` (the matrices M with M^T Omega M = Omega, Omega = [[0, I], [-I, 0]]), built by general_linear, "
    "special_linear and symplectic. The order is exact at any size; elements and permutation_action scan all "
    "q^(d*d) candidate matrices and refuse above a cap.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyMatrixGroup), nullptr};

// The pointer aims into the Python object, so it is valid as long as that object is. On a wrong
// receiver check_instance has left the exception, and callers return null without setting another.
const MatrixGroup* group_of(PyObject* self) {
  if (!check_instance(self, kMatrixGroupClass)) return nullptr;
  return &PyMatrixGroup::value_of(self);
}

constexpr Param kBuildParams[] = {{"field", true}, {"n", true}};
constexpr ArgSpec kGlArgs{"MatrixGroup.general_linear()", kBuildParams};
constexpr ArgSpec kSlArgs{"MatrixGroup.special_linear()", kBuildParams};
constexpr ArgSpec kSpArgs{"MatrixGroup.symplectic()", kBuildParams};
constexpr Param kMParams[] = {{"m", true}};
constexpr ArgSpec kContainsArgs{"MatrixGroup.contains()", kMParams};
constexpr Param kCapParams[] = {{"cap", false}};
constexpr ArgSpec kElementsArgs{"MatrixGroup.elements()", kCapParams};

// The meaning of n depends on kind: following the method texts, n = 2 stands for 2 x 2 matrices
// with GL and SL but for 4 x 4 matrices with Sp. Apart from fitting 64 unsigned bits, n is not
// limited here; a refusal by classical comes back in g.error().
PyObject* build(const ArgSpec& spec, MatrixGroupKind kind, PyObject* cls, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kFiniteFieldClass)) return argument_error("field"), nullptr;
  auto n = extract_u64(a[1], "n");
  if (!n) return nullptr;
  auto g = MatrixGroup::classical(kind, PyFiniteField::value_of(a[0]), *n);
  if (!g) return raise_core_error(Exc::StabilizerError, g.error()), nullptr;
  // cls is the class the method was called on, and the new object is made with that type.
  return create_instance_of<PyMatrixGroup>(reinterpret_cast<PyTypeObject*>(cls), std::move(*g));
}
PyObject* mg_general_linear(PyObject* cls, PyObject* args, PyObject* kwargs) {
  return build(kGlArgs, MatrixGroupKind::GL, cls, args, kwargs);
}
PyObject* mg_special_linear(PyObject* cls, PyObject* args, PyObject* kwargs) {
  return build(kSlArgs, MatrixGroupKind::SL, cls, args, kwargs);
}
PyObject* mg_symplectic(PyObject* cls, PyObject* args, PyObject* kwargs) {
  return build(kSpArgs, MatrixGroupKind::Sp, cls, args, kwargs);
}

PyObject* mg_kind(PyObject* self, void*) {
  const MatrixGroup* g = group_of(self);
  return g ? PyUnicode_FromString(g->kind_text()) : nullptr;
}
PyObject* mg_degree(PyObject* self, void*) {
  const MatrixGroup* g = group_of(self);
  return g ? PyLong_FromUnsignedLongLong(g->degree()) : nullptr;
}
PyObject* mg_field(PyObject* self, void*) {
  const MatrixGroup* g = group_of(self);
  return g ? wrap_finite_field(g->field()) : nullptr;
}
// An order soon outgrows a machine word, so it travels as an Integer and becomes a Python int,
// while the degree goes through an unsigned 64-bit value. For GL(2, 2) the product is (4 - 1)(4 -
// 2) = 6.
PyObject* mg_order(PyObject* self, void*) {
  const MatrixGroup* g = group_of(self);
  if (g == nullptr) return nullptr;
  auto o = g->order();
  if (!o) return raise_core_error(Exc::StabilizerError, o.error()), nullptr;
  auto r = integer_to_py_int(*o);
  if (!r) return nullptr;
  return r->release();
}
PyObject* mg_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  const MatrixGroup* g = group_of(self);
  if (g == nullptr) return nullptr;
  if (!check_instance(a[0], kGfMatrixClass)) return argument_error("m"), nullptr;
  auto r = g->contains(PyGfMatrix::value_of(a[0]));
  // The expected value wraps a bool: !r means the test itself failed, while *r is the answer. A
  // matrix outside the group gives False, not an exception.
  if (!r) return raise_core_error(Exc::StabilizerError, r.error()), nullptr;
  return PyBool_FromLong(*r ? 1 : 0);
}
// For GL(2, 2) the scan covers 2^(2*2) = 16 candidates and keeps 6 of them.
PyObject* mg_elements(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kElementsArgs, args, kwargs, a)) return nullptr;
  const MatrixGroup* g = group_of(self);
  if (g == nullptr) return nullptr;
  // Empty means the default cap. Both a missing argument and an explicit None leave it empty,
  // while cap=0 is a real limit of zero, because the later test asks whether a limit is present
  // and not what it is.
  std::optional<uint64_t> limit;
  if (a[0] != nullptr && a[0] != Py_None) {
    limit = extract_u64(a[0], "cap");
    if (!limit) return nullptr;
  }
  // The scan of up to 2^22 candidates runs without the interpreter lock, and
  // the list of up to millions of matrices pauses between blocks.
  auto r = without_gil([&] { return limit ? g->elements_with_cap(*limit) : g->elements(); });
  if (!r) return raise_core_error(Exc::StabilizerError, r.error()), nullptr;
  constexpr std::size_t kListBlock = 4096;
  // Each matrix is moved out of the result into its Python object, so the items of *r must not be
  // read after this.
  return list_from(*r, [&](auto& item) { return wrap_gf_matrix(std::move(item)); }, kListBlock);
}
// The points are the non-zero row vectors, so GL(2, 2) acts on 2^2 - 1 = 3 of them.
PyObject* mg_permutation_action(PyObject* self, PyObject*) {
  const MatrixGroup* g = group_of(self);
  if (g == nullptr) return nullptr;
  auto r = g->permutation_action();
  if (!r) return raise_core_error(Exc::StabilizerError, r.error()), nullptr;
  return wrap_permutation_group(std::move(*r));
}
using MatrixGroupSlots = ValueSlots<kMatrixGroupClass, &PyMatrixGroup::value_of>;

const PyMethodDef kMethods[] = {
    method_def<&mg_general_linear>("general_linear",
                                   "general_linear($cls, field, n)\n--\n\nGL(n, q) on n x n matrices.", METH_CLASS),
    method_def<&mg_special_linear>("special_linear",
                                   "special_linear($cls, field, n)\n--\n\nSL(n, q): determinant 1.", METH_CLASS),
    method_def<&mg_symplectic>("symplectic",
                               "symplectic($cls, field, n)\n--\n\nSp(2n, q) on 2n x 2n matrices.", METH_CLASS),
    method_def<&mg_contains>("contains", "contains($self, m)\n--\n\nWhether the GfMatrix m is an element."),
    method_def<&mg_elements>(
        "elements",
        "elements($self, cap=None)\n--\n\nEvery element, by scanning all q^(d*d) candidates (refused above cap, default "
        "STABILIZER_MAX_MATRIX_ENUMERATION)."),
    method_def<&mg_permutation_action>(
        "permutation_action",
        "permutation_action($self)\n--\n\nThe PermutationGroup of the action v -> v*M on the q^d - 1 non-zero vectors."),
};
const PyGetSetDef kGetters[] = {
    {"kind", getter_fn<&mg_kind>(), nullptr, "\"GL\", \"SL\" or \"Sp\".", nullptr},
    {"degree", getter_fn<&mg_degree>(), nullptr, "d, the size of the matrices.", nullptr},
    {"field", getter_fn<&mg_field>(), nullptr, "The FiniteField.", nullptr},
    {"order", getter_fn<&mg_order>(), nullptr, "The exact order, by the closed-form product.", nullptr},
};
const PyType_Slot kSlots[] = {
    MatrixGroupSlots::repr_in<"MatrixGroup(", &MatrixGroup::text>(),
};
ItemTable kItems{kMethods, kGetters, {}, kSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(matrix_group, kMatrixGroupClass, kItems);
TESSARYN_PY_CLASS(MatrixGroup, kMatrixGroupClass);

}  // namespace tessaryn::lib
