// The module function dsolve: one scalar ODE solved symbolically, answered
// as a list of plain dicts (one per solution) or an OdeError.
#include <string>
#include <vector>

#include "budget/budget.h"
#include "expr/args.h"
#include "functions/assumptions_access.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "ode/dsolve/dsolve.h"

namespace tessaryn::lib {

namespace {

// Turns one Python call into a symbolic ODE solve and its answer into Python objects. The
// arguments are unpacked into expression ids, checked to belong to one pool, and handed to
// dsolve::solve under a shared borrow of that pool. A second borrow renders the side conditions to
// text, after which one dict per solution is built with no borrow held by this function. Every
// failure leaves through a null return, and the references owned up to that point are dropped
// first.
constexpr Param kDsolveParams[] = {{"equation", true}, {"x", true}, {"y", true}, {"derivs", true},
                                   {"assumptions", false}};
constexpr ArgSpec kDsolveArgs{"dsolve()", kDsolveParams};

// Steals `value`; false (with the Python error pending) on a failure.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  // Null is accepted so that a builder's result can be passed straight in; its exception is
  // already pending and simply travels on.
  if (value == nullptr) return false;
  int rc = PyDict_SetItemString(dict, key, value);
  // PyDict_SetItemString takes its own reference, so ours is dropped whether or not the insert
  // worked.
  Py_DECREF(value);
  return rc == 0;
}

PyObject* string_list(const std::vector<std::string>& texts) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(texts.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject* s = PyUnicode_FromStringAndSize(texts[i].data(), static_cast<Py_ssize_t>(texts[i].size()));
    if (s == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    // PyList_SET_ITEM steals `s`, so there is no decref here. Slots not yet filled are null, which
    // is why the error path above can release a half-filled list.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), s);
  }
  return list;
}

PyObject* expr_or_none(PyObject* pool_object, bool present, ExprId id) {
  if (!present) Py_RETURN_NONE;
  return wrap_expr(pool_object, id);
}

PyObject* py_dsolve(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDsolveArgs, args, kwargs, a)) return nullptr;
  auto equation = extract_ref(a[0]);
  if (!equation) return argument_error("equation"), nullptr;
  auto x = extract_ref(a[1]);
  if (!x) return argument_error("x"), nullptr;
  auto y = extract_ref(a[2]);
  if (!y) return argument_error("y"), nullptr;
  auto items = expr_items_argument(a[3], "derivs");
  if (!items) return nullptr;
  // The solver gets a single pool, so ids from different pools must not be mixed. Each visit
  // registers an argument under its name, and finish() gives the verdict before any id is used.
  PoolCheck check("dsolve");
  check.visit("equation", equation->pool.get());
  check.visit("x", x->pool.get());
  check.visit("y", y->pool.get());
  std::vector<ExprId> derivs = visit_expr_items(check, "derivs", items->items);
  if (!check.finish()) return nullptr;
  assumptions::AssumptionContext context;
  if (a[4] != nullptr) {
    auto copy = assumptions_copy(a[4]);
    if (!copy) return argument_error("assumptions"), nullptr;
    // The assumptions are not part of the PoolCheck above, so their pool is compared separately.
    if (copy->pool != equation->pool.get()) return pool_mismatch_error(kPoolMismatchFixedMessage), nullptr;
    context = std::move(copy->context);
  }
  PyObject* pool_object = equation->pool.get();
  // The lambda limits the borrow to the solve. Where a Python error is pending it returns an empty
  // `unsupported` error only to satisfy the return type; the PyErr_Occurred() test after it must
  // come first, or that filler would be raised as an OdeError.
  dsolve::DsolveResult result = [&]() -> dsolve::DsolveResult {
    Borrow borrow;
    if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return std::unexpected(dsolve::DsolveError::unsupported(""));
    ExprPool& pool = equation->core();
    if (!check_depth(pool, equation->id) || !check_depth(pool, x->id) || !check_depth(pool, y->id))
      return std::unexpected(dsolve::DsolveError::unsupported(""));
    for (ExprId d : derivs)
      if (!check_depth(pool, d)) return std::unexpected(dsolve::DsolveError::unsupported(""));
    // The fields are filled by position, with x before y and the equation last, unlike the Python
    // argument order. All three are ExprId, so a swap would still compile.
    dsolve::DsolveRequest request{derivs, x->id, y->id, equation->id};
    return dsolve::solve(request, context, pool);
  }();
  if (PyErr_Occurred()) return nullptr;
  if (!result) {
    // A budget stop is kept apart from OdeError. No exception is pending here, so reporting the
    // stop is left to the caller.
    if (result.error().is_stopped() || budget::stopped()) return nullptr;
    const dsolve::DsolveError& err = result.error();
    raise_coded(Exc::OdeError, err.code(), err.display(), err.hint());
    return nullptr;
  }
  std::vector<std::string> conditions;
  {
    Borrow borrow;
    if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
    ExprPool& pool = equation->core();
    for (const AssumptionFact& f : result->side_conditions) {
      std::string text;
      // A condition on a too deep subject does not fail the call: a placeholder with the depth,
      // such as "<expression too deep to render: depth 5000>", replaces the subject and
      // fmt_relation adds the rest.
      if (pool.check_depth(f.subject)) {
        f.fmt(pool, text);
      } else {
        text = "<expression too deep to render: depth " + std::to_string(pool.depth(f.subject)) + ">";
        f.fmt_relation(text);
      }
      conditions.push_back(std::move(text));
    }
  }
  PyObject* list = PyList_New(0);
  if (list == nullptr) return nullptr;
  for (const dsolve::SolutionCandidate& s : result->solutions) {
    PyObject* dict = PyDict_New();
    if (dict == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    const bool explicit_form = s.form == dsolve::SolutionForm::Explicit;
    // A candidate has one expression, stored under one of two keys: an explicit one gives y_of_x =
    // expression and implicit_relation = None, an implicit one the reverse. The && chain matters,
    // because after a failure no further object is created while an exception is pending.
    // Conditions and notes belong to the whole result, so each dict gets its own list with the
    // same texts.
    bool ok = set_item(dict, "y_of_x", expr_or_none(pool_object, explicit_form, s.expression)) &&
              set_item(dict, "implicit_relation", expr_or_none(pool_object, !explicit_form, s.expression)) &&
              set_item(dict, "form", PyUnicode_FromString(explicit_form ? "explicit" : "implicit")) &&
              set_item(dict, "constants", wrap_expr_list(pool_object, s.constants)) &&
              set_item(dict, "method",
                       PyUnicode_FromStringAndSize(s.method.data(), static_cast<Py_ssize_t>(s.method.size()))) &&
              set_item(dict, "side_conditions", string_list(conditions)) &&
              set_item(dict, "notes", string_list(result->notes));
    if (ok) ok = PyList_Append(list, dict) == 0;
    // The list holds its own reference after a successful append, so this one is released on both
    // paths.
    Py_DECREF(dict);
    if (!ok) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

}  // namespace

TESSARYN_PY_FUNCTION(dsolve, py_dsolve,
                     "dsolve(equation, x, y, derivs, assumptions=None)\n--\n\n"
                     "Solves the scalar ODE `equation` = 0 in the independent variable `x`, the unknown `y` and "
                     "the derivative symbols `derivs` (derivs[0] stands for y', derivs[1] for y'', ...). Returns a "
                     "list of dicts with the keys y_of_x, implicit_relation, form, constants, method, "
                     "side_conditions and notes; every solution has been verified by substitution. Raises OdeError "
                     "(E-ODE-010 to E-ODE-014) when no verified solution is found.");

}  // namespace tessaryn::lib
