// diophantine and DiophantineSolution.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "lib/py_text.h"
#include "budget/budget.h"
#include "expr/args.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/py_list.h"
#include "solver/diophantine/diophantine.h"

namespace tessaryn::lib {

namespace {

// The fields, each an owned object or nullptr (None).
struct DiophantineValue {
  // Set by py_diophantine in each case of its switch; it tells which of the fields below are
  // filled.
  std::string kind;
  // A field that does not belong to the kind stays null and reads as None. `fundamental`,
  // `particular` and `unit` are stored as lists, though their getters answer tuples.
  Ref parametric, points, parameter, pell_d, pell_n, fundamental, particular, unit;
};
using PyDiophantineSolution = Instance<DiophantineValue>;

}  // namespace

// constinit makes the compiler insist on constant initialisation, so the spec is ready before any
// dynamic initialiser runs.
constinit ClassSpec kDiophantineSolutionClass = {
    "DiophantineSolution", nullptr,
    "Result of [`diophantine`](py_diophantine): a parametric linear family,\n"
    "a finite list of points (x, y >= 0 on a circle), the fundamental unit of a Pell equation, a particular "
    "solution with the unit of a generalised Pell equation, or no solution.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyDiophantineSolution), nullptr};

namespace {

// The caller must have established the class of `o` first; the getters and the repr do so through
// receiver.
DiophantineValue& val(PyObject* o) { return PyDiophantineSolution::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kDiophantineSolutionClass); }

PyObject* field(const Ref& r) {
  if (!r) Py_RETURN_NONE;
  // A getter must return a reference of its own, so the count is raised while the field keeps its
  // reference.
  return Py_NewRef(r.get());
}
// A fresh list (or tuple) holding the same objects.
PyObject* fresh_list(const Ref& r) {
  if (!r) Py_RETURN_NONE;
  return PySequence_List(r.get());
}
// Copies both levels, the outer list and each point, so a caller who edits either one does not
// change the stored answer.
PyObject* fresh_points(const Ref& r) {
  if (!r) Py_RETURN_NONE;
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  // The unchecked list macros need a real list, which is what py_diophantine stores in `points`.
  const Py_ssize_t n = PyList_GET_SIZE(r.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref pt = Ref::steal(PySequence_List(PyList_GET_ITEM(r.get(), i)));
    // PyList_Append takes its own reference, so `pt` can drop its one at the end of each pass. On
    // failure the Refs free the partial list.
    if (!pt || PyList_Append(out.get(), pt.get()) != 0) return nullptr;
  }
  return out.release();
}
PyObject* fresh_tuple(const Ref& r) {
  if (!r) Py_RETURN_NONE;
  return PySequence_Tuple(r.get());
}

// Defines one getter from a field name and a way of handing the field out: DIOPH_GETTER(points,
// fresh_points) gives get_points, which returns fresh_points(val(self).points).
#define DIOPH_GETTER(name, how)                         \
  PyObject* get_##name(PyObject* self, void*) {         \
    if (!receiver(self)) return nullptr;                \
    return how(val(self).name);                         \
  }
// Containers go out as new copies; single expression objects go out as they are, through `field`.
DIOPH_GETTER(parametric, fresh_list)
DIOPH_GETTER(points, fresh_points)
DIOPH_GETTER(parameter, field)
DIOPH_GETTER(pell_d, field)
DIOPH_GETTER(pell_n, field)
DIOPH_GETTER(fundamental, fresh_tuple)
DIOPH_GETTER(particular, fresh_tuple)
DIOPH_GETTER(unit, fresh_tuple)
#undef DIOPH_GETTER

PyObject* get_kind(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  const std::string& k = val(self).kind;
  return str_from_utf8(k);
}

PyObject* dioph_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  // Shows the kind only and without quotes, for example DiophantineSolution(kind=finite).
  const std::string s = fmt::format("DiophantineSolution(kind={})", val(self).kind);
  return str_from_utf8(s);
}

// The null after each getter is the missing setter, which makes the attributes read-only. The
// fields `particular` and `unit` appear in Python as pell_particular and pell_unit.
const PyGetSetDef kDiophGetters[] = {
    {"kind", getter_fn<&get_kind>(), nullptr,
     "\"parametric_linear\", \"finite\", \"pell_fundamental\", \"pell_generalized\" or \"no_solution\".", nullptr},
    {"parametric", getter_fn<&get_parametric>(), nullptr, "[x(t), y(t)] of a linear family, else None.", nullptr},
    {"points", getter_fn<&get_points>(), nullptr, "The [x, y] points of a finite answer, else None.", nullptr},
    {"parameter", getter_fn<&get_parameter>(), nullptr, "The integer parameter t of a family, else None.", nullptr},
    {"pell_d", getter_fn<&get_pell_d>(), nullptr, "D of X² − D·Y² = N, else None.", nullptr},
    {"pell_n", getter_fn<&get_pell_n>(), nullptr, "N of a generalised Pell equation, else None.", nullptr},
    {"fundamental", getter_fn<&get_fundamental>(), nullptr, "(x0, y0), the fundamental unit, else None.", nullptr},
    {"pell_particular", getter_fn<&get_particular>(), nullptr, "(x0, y0), a particular solution, else None.",
     nullptr},
    {"pell_unit", getter_fn<&get_unit>(), nullptr, "(ux, uy), the fundamental unit, else None.", nullptr},
};
const PyType_Slot kDiophSlots[] = {{Py_tp_repr, slot<&dioph_repr>()}};
ItemTable kDiophItems{{}, kDiophGetters, {}, kDiophSlots};

Ref expr_list(PyObject* pool, std::span<const ExprId> ids) { return Ref::steal(wrap_expr_list(pool, ids)); }

constexpr Param kDiophParams[] = {{"equation", true}, {"vars", true}};
constexpr ArgSpec kDiophArgs{"diophantine()", kDiophParams};

// Checks run from cheap to costly: argument types, common pool, number of variables, then borrow
// and depth. Only then does the solver run, and its answer is turned into Python objects
// afterwards.
PyObject* py_diophantine(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDiophArgs, args, kwargs, a)) return nullptr;
  auto eq = expr_argument(a[0], "equation");
  if (!eq) return nullptr;
  auto vars = expr_items_argument(a[1], "vars");
  if (!vars) return nullptr;
  PoolCheck check("diophantine");
  check.visit("equation", eq->pool.get());
  // The ids are collected during the visit but may be used only after check.finish() has confirmed
  // that equation and variables share a pool.
  std::vector<ExprId> var_ids = visit_expr_items(check, "vars", vars->items);
  if (!check.finish()) return nullptr;
  // Comes after the pool check, so variables from a foreign pool are reported as such even when
  // their number is wrong too.
  if (var_ids.size() != 2) {
    PyErr_SetString(PyExc_ValueError, "diophantine requires exactly two Expr variables");
    return nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(eq->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = eq->core();
  if (!check_depth(pool, eq->id)) return nullptr;
  // The solver works on ids and the core pool alone, so the interpreter lock can be released.
  auto r = without_gil([&] { return diophantine::solve(pool, eq->id, var_ids); });
  if (!r) {
    // A stop is raised as the thread's first refusal, as the call guard
    // raises one.
    if (const budget::BudgetError* b = r.error().budget_refusal()) return raise_budget_stop(*b), nullptr;
    // A failure that is not a budget stop becomes a DiophantineError.
    return raise_core_error(Exc::DiophantineError, r.error()), nullptr;
  }
  PyObject* pool_obj = eq->pool.get();
  // The object is created first and filled in place. If a later step fails, `obj` releases it
  // together with the fields already set.
  Ref obj = Ref::steal(create_instance<PyDiophantineSolution>(kDiophantineSolutionClass));
  if (!obj) return nullptr;
  DiophantineValue& v = val(obj.get());
  using K = diophantine::DiophantineSolution::Kind;
  auto pair = [&](ExprId x, ExprId y) {
    const ExprId ids[2] = {x, y};
    return expr_list(pool_obj, ids);  // a list; each access makes a new tuple of it
  };
  // Each case sets the kind, fills just its own fields and returns null if one of them could not
  // be built.
  switch (r->kind) {
    // No field is set, so apart from `kind` every attribute reads None.
    case K::NoSolution: v.kind = "no_solution"; break;
    case K::ParametricLinear:
      v.kind = "parametric_linear";
      v.parametric = expr_list(pool_obj, r->family);
      v.parameter = Ref::steal(wrap_expr(pool_obj, r->parameter));
      if (!v.parametric || !v.parameter) return nullptr;
      break;
    case K::Finite: {
      v.kind = "finite";
      // Builds a list of two-element lists, the shape fresh_points copies.
      v.points = Ref::steal(list_from(r->points, [&](const auto& pt) { return expr_list(pool_obj, pt); }));
      if (!v.points) return nullptr;
      break;
    }
    case K::PellFundamental:
      v.kind = "pell_fundamental";
      // The order in `pell` is D, x0, y0 here. For x² − 2·y² = 1 that is 2, 3, 2, giving pell_d 2
      // and fundamental (3, 2), as 9 − 8 = 1.
      v.pell_d = Ref::steal(wrap_expr(pool_obj, r->pell[0]));
      v.fundamental = pair(r->pell[1], r->pell[2]);
      if (!v.pell_d || !v.fundamental) return nullptr;
      break;
    case K::PellGeneralized:
      v.kind = "pell_generalized";
      // The order differs from the case above: D, N, then the particular solution, then the unit.
      // For x² − 2·y² = 7 the entries could be 2, 7, 3, 1, 3, 2, since 9 − 2 = 7 and 9 − 8 = 1.
      v.pell_d = Ref::steal(wrap_expr(pool_obj, r->pell[0]));
      v.pell_n = Ref::steal(wrap_expr(pool_obj, r->pell[1]));
      v.particular = pair(r->pell[2], r->pell[3]);
      v.unit = pair(r->pell[4], r->pell[5]);
      if (!v.pell_d || !v.pell_n || !v.particular || !v.unit) return nullptr;
      break;
  }
  // Hands the only reference to the caller, so `obj` no longer frees the object.
  return obj.release();
}

}  // namespace

// Ties the getters and the repr slot to the same class spec that the next line registers.
TESSARYN_PY_CLASS_ITEMS(DiophantineSolution, kDiophantineSolutionClass, kDiophItems);
TESSARYN_PY_CLASS(DiophantineSolution, kDiophantineSolutionClass);

TESSARYN_PY_FUNCTION(diophantine, py_diophantine,
                     "diophantine(equation, vars)\n--\n\n"
                     "The integer solutions of `equation` = 0 in the two variables `vars`: a linear family in an "
                     "integer parameter, the points with x, y >= 0 of x² + y² = n, the fundamental unit of "
                     "x² − D·y² = 1, or one particular solution and the unit of x² − D·y² = N, as a "
                     "DiophantineSolution. DiophantineError (E-DIOPH-001 to 004) for other shapes.");

}  // namespace tessaryn::lib
