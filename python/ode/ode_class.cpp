// The class ODE: d(state_vars)/dt = rhs in a time variable, with initial
// conditions; immutable from Python (with_ic and simplify_rhs return new
// objects).
#include "ode/ode_class.h"

#include <string>
#include <vector>

#include "expr/args.h"
#include "simplify/engine.h"

namespace tessaryn::lib {

// Turns Python arguments into an ode::ODE record and wraps it with the pool object that its
// expression ids belong to. Construction converts all arguments, checks that they share one pool,
// borrows that pool and only then lets the core build the record. The accessors hand the stored
// ids back as expressions of the same pool, while with_ic and simplify_rhs change a copy of the
// record and wrap it as a new object. Core errors and budget stops become Python exceptions, with
// nullptr as the result.
constinit ClassSpec kOdeClass = {"ODE", nullptr,
                                 "Symbolic system of first-order ordinary differential equations.\n\n"
                                 "ODE(state_vars, rhs, time_var): d(state_vars[i])/dt = rhs[i].\n\n"
                                 "The record takes its lists as given: a state variable need not be a symbol "
                                 "(one that is not gets the derivative symbol d?/dt), the state variables need "
                                 "not be distinct, and the time variable may occur anywhere, also among the "
                                 "states. Only lists of different lengths are refused (E-ODE-001). The numeric "
                                 "integrators refuse a right side that names a symbol other than the time "
                                 "variable and the state variables (E-ODE-024).",
                                 "(state_vars, rhs, time_var)", TESSARYN_INSTANCE_LAYOUT(PyOde), nullptr};

namespace {

// Both helpers read the instance without testing its type, so a caller must have passed
// check_instance first. The pool pointer is borrowed from the instance; no new reference is taken.
const ode::ODE& record_of(PyObject* self) { return PyOde::value_of(self).record; }
PyObject* pool_object_of(PyObject* self) { return PyOde::value_of(self).pool; }

constexpr Param kNewParams[] = {{"state_vars", true}, {"rhs", true}, {"time_var", true}};
constexpr ArgSpec kNewArgs{"ODE()", kNewParams};

// Shared body of ODE(...) and ODE.new(...). The conversions run first and keep the pool of each
// expression, because the bare ids collected later no longer say which pool they came from.
PyObject* build(PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto states = expr_items_argument(a[0], "state_vars");
  if (!states) return nullptr;
  auto rhs = expr_items_argument(a[1], "rhs");
  if (!rhs) return nullptr;
  auto t = expr_argument(a[2], "time_var");
  if (!t) return nullptr;
  // An id has meaning only inside its own pool, and the record keeps one pool for all of them. So
  // both lists and the time variable go through one check, and finish() must succeed before any id
  // is used.
  PoolCheck check("ODE");
  std::vector<ExprId> sv = visit_expr_items(check, "state_vars", states->items);
  std::vector<ExprId> rv = visit_expr_items(check, "rhs", rhs->items);
  check.visit("time_var", t->pool.get());
  if (!check.finish()) return nullptr;
  // The time variable supplies the pool because it is always present: with two empty lists there
  // would be no list item to take it from.
  PyObject* pool_object = t->pool.get();
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = t->core();
  if (!check_depth_all(pool, rv) || !check_depth_all(pool, sv) || !check_depth(pool, t->id)) return nullptr;
  auto r = ode::ODE::create(std::move(sv), std::move(rv), t->id, pool);
  // Lists of different lengths end here, for example two states with one right side: create
  // returns an error, which is raised as OdeError. The comma expression raises first and then
  // yields nullptr.
  if (!r) return raise_core_error(Exc::OdeError, r.error()), nullptr;
  return create_instance<PyOde>(kOdeClass, pool_object, std::move(*r));
}

// The two wrappers differ only in their first parameter, a type for the constructor slot and an
// unused object for the static method. The type is ignored, so the result is made from kOdeClass
// in both cases.
PyObject* ode_new(PyTypeObject*, PyObject* args, PyObject* kwargs) { return build(args, kwargs); }
PyObject* ode_new_static(PyObject*, PyObject* args, PyObject* kwargs) { return build(args, kwargs); }

constexpr Param kIcParams[] = {{"var", true}, {"value", true}};
constexpr ArgSpec kIcArgs{"ODE.with_ic()", kIcParams};

PyObject* ode_with_ic(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kOdeClass)) return nullptr;
  auto ops = extract_expr_arguments<2>(kIcArgs, args, kwargs);
  if (!ops) return nullptr;
  const auto& [v, value] = *ops;
  PyObject* pool_object = pool_object_of(self);
  if (!check_same_pool("ODE.with_ic", {{"self.pool", pool_object}, {"var", v.pool.get()}, {"value", value.pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(pool_object);
  if (!check_depth(pool, v.id) || !check_depth(pool, value.id)) return nullptr;
  // The pair is appended to a copy, so other holders of self see no change. Nothing is replaced:
  // with_ic(x, 1) followed by with_ic(x, 2) gives a record with both pairs, in that order.
  ode::ODE copy = record_of(self);
  copy.initial_conditions.emplace_back(v.id, value.id);
  return create_instance<PyOde>(kOdeClass, pool_object, std::move(copy));
}

PyObject* ode_state_vars(PyObject* self, PyObject*) {
  if (!check_instance(self, kOdeClass)) return nullptr;
  return wrap_expr_list(pool_object_of(self), record_of(self).state_vars);
}
PyObject* ode_derivatives(PyObject* self, PyObject*) {
  if (!check_instance(self, kOdeClass)) return nullptr;
  return wrap_expr_list(pool_object_of(self), record_of(self).derivatives);
}
PyObject* ode_rhs(PyObject* self, PyObject*) {
  if (!check_instance(self, kOdeClass)) return nullptr;
  return wrap_expr_list(pool_object_of(self), record_of(self).rhs);
}
PyObject* ode_is_autonomous(PyObject* self, PyObject*) {
  if (!check_instance(self, kOdeClass)) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(pool_object_of(self), kExprPoolClass, Borrow::kShared)) return nullptr;
  // The answer has three outcomes: true, false, or a budget stop, which must be raised and not
  // read as false. For example x' = -x is autonomous and x' = t*x is not.
  const std::expected<bool, budget::BudgetError> autonomous = record_of(self).is_autonomous(pool_of(pool_object_of(self)));
  if (!autonomous) return raise_carried_budget_stop(autonomous.error()), nullptr;
  return PyBool_FromLong(*autonomous ? 1 : 0);
}
PyObject* ode_simplify_rhs(PyObject* self, PyObject*) {
  if (!check_instance(self, kOdeClass)) return nullptr;
  PyObject* pool_object = pool_object_of(self);
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ode::ODE copy = record_of(self);
  // Only the right sides are rewritten; states, derivative symbols, time variable and initial
  // conditions stay as copied. A budget stop midway drops the half-simplified copy and leaves self
  // as it was.
  for (ExprId& r : copy.rhs) {
    std::expected<ExprId, budget::BudgetError> s = rules::simplified_or_stop(r, pool_of(pool_object));
    if (!s) return raise_carried_budget_stop(s.error()), nullptr;
    r = *s;
  }
  // A Python exception may be pending even though every result was a value. Returning an object
  // with an exception set makes the interpreter raise SystemError, so the pending one is passed on
  // instead.
  if (PyErr_Occurred()) return nullptr;
  return create_instance<PyOde>(kOdeClass, pool_object, std::move(copy));
}
PyObject* ode_order(PyObject* self, void*) {
  if (!check_instance(self, kOdeClass)) return nullptr;
  return PyLong_FromSize_t(record_of(self).order());
}
PyObject* ode_repr(PyObject* self) {
  if (!check_instance(self, kOdeClass)) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(pool_object_of(self), kExprPoolClass, Borrow::kShared)) return nullptr;
  const std::string text = "ODE(\n" + record_of(self).fmt_equations(pool_of(pool_object_of(self))) + "\n)";
  // With "replace", bytes that are not valid UTF-8 become replacement characters, so a strange
  // symbol name does not make repr() fail.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

const PyMethodDef kOdeMethods[] = {
    method_def<&ode_new_static>("new", "new(state_vars, rhs, time_var)\n--\n\nThe same as ODE(state_vars, rhs, time_var).",
                                METH_STATIC),
    method_def<&ode_with_ic>("with_ic", "with_ic($self, var, value)\n--\n\nA copy with the initial condition var(0) = value "
                                        "appended."),
    method_def<&ode_state_vars>("state_vars", "state_vars($self)\n--\n\nThe state variables."),
    method_def<&ode_derivatives>("derivatives", "derivatives($self)\n--\n\nThe derivative symbols (dx/dt, ...)."),
    method_def<&ode_rhs>("rhs", "rhs($self)\n--\n\nThe right-hand sides."),
    method_def<&ode_is_autonomous>("is_autonomous",
                                   "is_autonomous($self)\n--\n\nWhether no right-hand side mentions the time variable."),
    method_def<&ode_simplify_rhs>("simplify_rhs", "simplify_rhs($self)\n--\n\nA copy with simplified right-hand sides."),
};
const PyGetSetDef kOdeGetters[] = {
    {"order", getter_fn<&ode_order>(), nullptr, "Number of state variables (the order of the system).", nullptr},
};
const PyType_Slot kOdeSlots[] = {{Py_tp_new, slot<&ode_new>()}, {Py_tp_repr, slot<&ode_repr>()}};
ItemTable kOdeItems{kOdeMethods, kOdeGetters, {}, kOdeSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(ode_items, kOdeClass, kOdeItems);
TESSARYN_PY_CLASS(ODE, kOdeClass);

}  // namespace tessaryn::lib
