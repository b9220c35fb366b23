// The module function dsolve: one scalar ODE solved symbolically, answered
// as a list of plain dicts (one per solution) or an OdeError.
#include <string>
#include <vector>

#include "budget/budget.h"
#include "derived/derived_result.h"
#include "expr/args.h"
#include "assumptions/assumptions_access.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "ode/dsolve/dsolve.h"
#include "ode/dsolve/system.h"
#include "ode/ode_class.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

namespace {

// Solves ODEs symbolically for Python, a scalar equation or a linear system. Both entry points
// unpack and check their arguments against one pool, run the solver under a shared pool borrow
// with the GIL released, and look for a pending Python error before they read the result. The
// scalar solver answers with a list holding one dict per solution, the system solver with a single
// dict. Both fill their dicts through set_item, which takes over each new value, so a chain of
// calls can stop at the first failure without leaking.
constexpr Param kDsolveParams[] = {{"equation", true}, {"x", true}, {"y", true}, {"derivs", true},
                                   {"assumptions", false}};
constexpr ArgSpec kDsolveArgs{"dsolve()", kDsolveParams};

// Steals `value`; false (with the Python error pending) on a failure.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  // Accepting null lets callers pass a freshly built object straight in: if building it failed,
  // its exception is already set and false is returned. The dict takes its own reference, so the
  // one received is dropped whether or not the insert worked.
  if (value == nullptr) return false;
  int rc = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return rc == 0;
}

PyObject* expr_or_none(PyObject* pool_object, bool present, ExprId id) {
  // Returns a new reference in either case, as set_item requires; with present false the id is not
  // looked at.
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
  // Every operand is visited under its argument name, and the verdict comes once from finish().
  // visit_expr_items also collects the ids of derivs, in order, so derivs[0] stays the first
  // derivative.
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
    // The pools of all expressions have been found equal by now, so comparing with that of the
    // equation is enough. The test is on object identity: an equal-looking pool is still a
    // mismatch.
    if (copy->pool != equation->pool.get()) return raise_pool_mismatch(), nullptr;
    context = std::move(copy->context);
  }
  PyObject* pool_object = equation->pool.get();
  // The lambda is called at once and serves to bound the borrow: whichever return is taken, the
  // borrow ends before results are turned into Python objects. The unsupported error of the early
  // returns just fills the return type, since a pending Python error is looked at first.
  dsolve::DsolveResult result = [&]() -> dsolve::DsolveResult {
    Borrow borrow;
    if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return std::unexpected(dsolve::DsolveError::unsupported(""));
    ExprPool& pool = equation->core();
    if (!check_depth(pool, equation->id) || !check_depth(pool, x->id) || !check_depth(pool, y->id))
      return std::unexpected(dsolve::DsolveError::unsupported(""));
    for (ExprId d : derivs)
      if (!check_depth(pool, d)) return std::unexpected(dsolve::DsolveError::unsupported(""));
    // The fields are filled by position, and x, y and the equation are all ids, so swapping two of
    // them would still compile and pose a different problem.
    dsolve::DsolveRequest request{derivs, x->id, y->id, equation->id};
    return without_gil([&] { return dsolve::solve(request, context, pool); });
  }();
  if (PyErr_Occurred()) return nullptr;
  if (!result) {
    // A stop is raised as the refusal it carries.
    raise_core_error(Exc::OdeError, result.error());
    return nullptr;
  }
  std::vector<std::string> conditions;
  {
    // The first borrow ended with the lambda, and formatting needs the pool again. The texts are
    // made once and reused, as side conditions belong to the whole result rather than to one
    // solution.
    Borrow borrow;
    if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
    ExprPool& pool = equation->core();
    for (const AssumptionFact& f : result->side_conditions) conditions.push_back(format_step_value(pool, f));
  }
  PyObject* list = PyList_New(0);
  if (list == nullptr) return nullptr;
  for (const dsolve::SolutionCandidate& s : result->solutions) {
    PyObject* dict = PyDict_New();
    if (dict == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    // Any form other than Explicit counts as implicit. Both keys are set in either case: an
    // explicit solution fills y_of_x and leaves implicit_relation None, an implicit one the
    // reverse.
    const bool explicit_form = s.form == dsolve::SolutionForm::Explicit;
    // The && chain builds each value only after the one before was stored, so on a failure no
    // later object exists that would need freeing.
    bool ok = set_item(dict, "y_of_x", expr_or_none(pool_object, explicit_form, s.expression)) &&
              set_item(dict, "implicit_relation", expr_or_none(pool_object, !explicit_form, s.expression)) &&
              set_item(dict, "form", PyUnicode_FromString(explicit_form ? "explicit" : "implicit")) &&
              set_item(dict, "constants", wrap_expr_list(pool_object, s.constants)) &&
              set_item(dict, "method",
                       PyUnicode_FromStringAndSize(s.method.data(), static_cast<Py_ssize_t>(s.method.size()))) &&
              set_item(dict, "side_conditions", str_list_from_utf8(conditions)) &&
              set_item(dict, "notes", str_list_from_utf8(result->notes));
    if (ok) ok = PyList_Append(list, dict) == 0;
    // PyList_Append added its own reference, so this one is dropped on success and failure alike;
    // after a failure the list goes too, along with the dicts already in it.
    Py_DECREF(dict);
    if (!ok) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

std::vector<std::string> condition_texts(const std::vector<AssumptionFact>& facts, const ExprPool& pool) {
  std::vector<std::string> out;
  for (const AssumptionFact& f : facts) out.push_back(format_step_value(pool, f));
  return out;
}

constexpr Param kSystemParams[] = {{"ode", true}, {"assumptions", false}};
constexpr ArgSpec kSystemArgs{"dsolve_system()", kSystemParams};

PyObject* py_dsolve_system(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSystemArgs, args, kwargs, a)) return nullptr;
  if (!is_instance(a[0], kOdeClass)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'ODE'", Py_TYPE(a[0])->tp_name);
    return argument_error("ode"), nullptr;
  }
  const OdeValue& model = PyOde::value_of(a[0]);
  PyObject* pool_object = model.pool;
  assumptions::AssumptionContext context;
  if (a[1] != nullptr && a[1] != Py_None) {
    auto copy = assumptions_copy(a[1]);
    if (!copy) return argument_error("assumptions"), nullptr;
    // There are no separate expressions to compare here: the ODE object brings the pool, and the
    // assumptions must come from that same one.
    if (copy->pool != pool_object) return raise_pool_mismatch(), nullptr;
    context = std::move(copy->context);
  }
  Borrow borrow;
  // Unlike in py_dsolve, this borrow stays until the function returns, so the side conditions can
  // be formatted further down without taking another.
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(pool_object);
  auto result = without_gil([&] { return dsolve_system::solve(model.record, context, pool); });
  if (PyErr_Occurred()) return nullptr;
  if (!result) {
    const auto& err = result.error();
    raise_core_error(Exc::OdeError, err, PendingBudget::First);
    return nullptr;
  }
  const dsolve_system::DsolveSystemSolution& s = *result;
  Ref rows = Ref::steal(PyList_New(0));
  if (!rows) return nullptr;
  // The matrix becomes a list of row lists, so a 2 by 2 system gives two lists of two expressions.
  // PyList_Append keeps its own reference, hence the release of r before rc is tested.
  for (const auto& row : s.fundamental_matrix) {
    PyObject* r = wrap_expr_list(pool_object, row);
    if (r == nullptr) return nullptr;
    const int rc = PyList_Append(rows.get(), r);
    Py_DECREF(r);
    if (rc != 0) return nullptr;
  }
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  // rows.release() gives the matrix to set_item and is evaluated only if the three earlier entries
  // were stored; otherwise rows still owns the list and frees it.
  const bool ok = set_item(dict.get(), "state_vars", wrap_expr_list(pool_object, s.state_vars)) &&
                  set_item(dict.get(), "y_of_t", wrap_expr_list(pool_object, s.y_of_t)) &&
                  set_item(dict.get(), "constants", wrap_expr_list(pool_object, s.constants)) &&
                  set_item(dict.get(), "fundamental_matrix", rows.release()) &&
                  set_item(dict.get(), "method",
                           PyUnicode_FromStringAndSize(s.method.data(), static_cast<Py_ssize_t>(s.method.size()))) &&
                  set_item(dict.get(), "side_conditions", str_list_from_utf8(condition_texts(s.side_conditions, pool))) &&
                  set_item(dict.get(), "notes", str_list_from_utf8(s.notes));
  if (!ok) return nullptr;
  return dict.release();
}

}  // namespace

// The names and order in the signature text mirror kSystemParams, which does the actual parsing,
// so a new parameter has to be added to both.
TESSARYN_PY_FUNCTION(dsolve_system, py_dsolve_system,
                     "dsolve_system(ode, assumptions=None)\n--\n\n"
                     "Solves the linear system y' = A·y + f(t) of the ODE `ode` (right-hand sides affine in the "
                     "states, coefficients free of the time variable) with e^{At} from Putzer's expansion and "
                     "variation of parameters. Returns a dict with the keys state_vars, y_of_t, constants, "
                     "fundamental_matrix, method, side_conditions and notes; every answer has been substituted "
                     "back. Initial conditions of `ode` (ODE.with_ic) fix the constants they determine: y_of_t is "
                     "then the particular solution and constants lists only the constants left free. Raises "
                     "OdeError (E-ODE-030 to E-ODE-034). Experimental.");

// For the docstring example the solution is explicit, so y_of_x holds the expression shown and
// implicit_relation is None.
TESSARYN_PY_FUNCTION(dsolve, py_dsolve,
                     "dsolve(equation, x, y, derivs, assumptions=None)\n--\n\n"
                     "Solves the scalar ODE `equation` = 0 in the independent variable `x`, the unknown `y` and "
                     "the derivative symbols `derivs` (derivs[0] stands for y', derivs[1] for y'', ...): "
                     "first-order classes, linear equations with constant coefficients of any order, and "
                     "second-order linear equations by Euler–Cauchy or reduction of order. Returns a "
                     "list of dicts with the keys y_of_x, implicit_relation, form, constants, method, "
                     "side_conditions and notes; every solution has been verified by substitution. Raises OdeError "
                     "(E-ODE-010 to E-ODE-014) when no verified solution is found.\n\n"
                     "Example:\n"
                     "    >>> import tessaryn\n"
                     "    >>> pool = tessaryn.ExprPool()\n"
                     "    >>> x, y, dy = pool.symbol(\"x\"), pool.symbol(\"y\"), pool.symbol(\"dy\")\n"
                     "    >>> sol = tessaryn.dsolve(dy - y, x, y, [dy])  # y' = y\n"
                     "    >>> print(sol[0][\"y_of_x\"], sol[0][\"method\"])\n"
                     "    (C1 * exp(x)) separable\n");

}  // namespace tessaryn::lib
