// RegularChain and triangularize.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "budget/budget.h"
#include "expr/args.h"
#include "groebner/gb_classes.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/py_list.h"
#include "poly/groebner/chain.h"

namespace tessaryn::lib {

namespace {

// A chain as Python sees it: the polynomials, the variables they are written over and the pool
// behind those variables. The vectors are owned here, so a chain lives independently of the list
// that triangularize returned.
struct RegularChainValue : MaybePool {
  std::vector<ExprId> vars;
  std::vector<groebner::GbPoly> polys;
  RegularChainValue(PyObject* pool_object, std::vector<ExprId> v, std::vector<groebner::GbPoly> p)
      : MaybePool(pool_object), vars(std::move(v)), polys(std::move(p)) {}
};
using PyRegularChain = Instance<RegularChainValue>;

}  // namespace

constinit ClassSpec kRegularChainClass = {
    "RegularChain", nullptr,
    "One triangular component of a decomposition, as returned by\n"
    "triangularize: monic polynomials, one per main variable, ascending by main variable (each meaning "
    "polynomial = 0).",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyRegularChain), nullptr};

namespace {

// An unchecked access: each method calls receiver() before it, which sets the error for a wrong
// object.
RegularChainValue& val(PyObject* o) { return PyRegularChain::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kRegularChainClass); }

PyObject* chain_n_vars(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromSize_t(val(self).vars.size());
}

PyObject* chain_polys(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  const RegularChainValue& v = val(self);
  // Every GbPoly is handed the pool and the variable list of the chain, so it can be used after
  // the chain itself is gone.
  return list_from(v.polys, [&](const groebner::GbPoly& p) { return wrap_gbpoly(v.pool, v.vars, p); });
}

PyObject* chain_variables(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  const RegularChainValue& v = val(self);
  // Without a pool there are no expressions to return, so the list is empty, even though n_vars
  // still reports the stored count.
  if (v.pool == nullptr) return PyList_New(0);
  return wrap_expr_list(v.pool, v.vars);
}

// Rebuilds expressions in the pool of the resolved context, not directly in v.pool. The context is
// settled first because both the borrow and the conversion depend on it.
PyObject* chain_to_exprs(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  const RegularChainValue& v = val(self);
  auto ctx = resolve_variable_context({}, v.pool, v.vars, "RegularChain");
  if (!ctx) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(ctx->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  std::vector<ExprId> out;
  // All or nothing: the first polynomial that cannot be expressed raises ValueError and the
  // expressions gathered so far are dropped.
  for (const groebner::GbPoly& g : v.polys) {
    auto e = groebner::GbPoly::to_expr(g, ctx->vars, pool_of(ctx->pool.get()));
    if (!e) {
      PyErr_SetString(PyExc_ValueError, "regular chain is over more variables than were named");
      return nullptr;
    }
    out.push_back(*e);
  }
  return wrap_expr_list(ctx->pool.get(), out);
}

Py_ssize_t chain_len(PyObject* self) {
  // A length slot reports failure as -1 with the exception set, where the object-returning methods
  // use nullptr.
  if (!receiver(self)) return -1;
  return static_cast<Py_ssize_t>(val(self).polys.size());
}

PyObject* chain_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const std::string s = fmt::format("RegularChain(n_vars={}, n_polys={})", val(self).vars.size(), val(self).polys.size());
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

const PyMethodDef kChainMethods[] = {
    method_def<&chain_polys>("polys",
                             "polys($self)\n--\n\nThe polynomials as new GbPoly objects, ascending by main variable."),
    method_def<&chain_variables>("variables",
                                 "variables($self)\n--\n\nThe variables in exponent-slot order."),
    method_def<&chain_to_exprs>("to_exprs",
                                "to_exprs($self)\n--\n\nThe triangular system as Expr, each meaning polynomial = 0."),
};
const PyGetSetDef kChainGetters[] = {
    {"n_vars", getter_fn<&chain_n_vars>(), nullptr, "The number of variables the chain is written over.", nullptr},
};
// The same function fills the sequence and the mapping length slots, so both C-level size
// protocols agree with len().
const PyType_Slot kChainSlots[] = {
    {Py_tp_repr, slot<&chain_repr>()},
    {Py_sq_length, slot<&chain_len>()},
    {Py_mp_length, slot<&chain_len>()},
};
ItemTable kChainItems{kChainMethods, kChainGetters, {}, kChainSlots};

constexpr Param kTriangularizeParams[] = {{"equations", true}, {"vars", true}};
constexpr ArgSpec kTriangularizeArgs{"triangularize()", kTriangularizeParams};

PyObject* py_triangularize(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kTriangularizeArgs, args, kwargs, a)) return nullptr;
  auto eqs = expr_items_argument(a[0], "equations");
  if (!eqs) return nullptr;
  auto vars = expr_items_argument(a[1], "vars");
  if (!vars) return nullptr;
  PoolCheck check("triangularize");
  std::vector<ExprId> eq_ids = visit_expr_items(check, "equations", eqs->items);
  std::vector<ExprId> var_ids = visit_expr_items(check, "vars", vars->items);
  if (!check.finish()) return nullptr;
  // Both lists must have an item: the pool is read from the first equation just below.
  if (eq_ids.empty() || var_ids.empty()) {
    PyErr_SetString(PyExc_ValueError, "triangularize requires at least one equation and one variable");
    return nullptr;
  }
  PyObject* pool_obj = PyExpr::value_of(eqs->items[0]).pool;
  // Held to the end of the function, because triangularize works on ids and reads the pool itself.
  // Ending the borrow before that call would leave the pool unprotected while the interpreter lock
  // is released.
  Borrow borrow;
  if (!borrow.acquire(pool_obj, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(pool_obj);
  // Every equation is checked before the lock is released, since a failed check sets a Python
  // exception.
  for (ExprId id : eq_ids)
    if (!check_depth(pool, id)) return nullptr;
  if (!distinct_variables("triangularize", var_ids, pool)) return nullptr;
  auto r = without_gil([&] { return regular_chains::triangularize(eq_ids, var_ids, pool); });
  // The order of the tests decides the exception. A budget stop comes first, then a refusal,
  // raised as E-SOLVE-004 with its own message; whatever remains is reported as an equation that
  // is not polynomial, with the text carried by the error.
  if (!r) {
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return raise_carried_budget_stop(*stop), nullptr;
    if (const auto& refusal = r.error().refusal)
      return raise_core_error(Exc::SolverError, "E-SOLVE-004", refusal->message()), nullptr;
    return raise_core_error(Exc::SolverError, SolverError(SolverError::NotPolynomial{r.error().text})), nullptr;
  }
  // One RegularChain per component. The polynomials are moved out of the result, but var_ids is
  // copied, because each chain keeps its own list.
  return list_from(*r, [&](std::vector<groebner::GbPoly>& comp) {
    return create_instance<PyRegularChain>(kRegularChainClass, pool_obj, var_ids, std::move(comp));
  });
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(RegularChain, kRegularChainClass, kChainItems);
TESSARYN_PY_CLASS(RegularChain, kRegularChainClass);

TESSARYN_PY_FUNCTION(triangularize, py_triangularize,
                     "triangularize(equations, vars)\n--\n\n"
                     "Lex-basis triangular decomposition (possibly split on factored univariates): a list of "
                     "RegularChain whose union of zero sets is that of `equations`. SolverError E-SOLVE-004 when a "
                     "chain would describe a larger variety than the system; E-SOLVE-001 for an equation that is "
                     "not a polynomial in `vars`; ValueError when `vars` names a variable twice.");

}  // namespace tessaryn::lib
