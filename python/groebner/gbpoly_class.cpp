// GbPoly and expr_to_gbpoly.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "expr/args.h"
#include "groebner/gb_classes.h"
#include "lib/registry.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Exposes a single rational polynomial to Python and converts between it and expressions. An
// expression enters through expr_to_gbpoly, which stores the polynomial together with its pool and
// variable ids; to_expr goes the other way, using either that stored context or names passed by
// the caller. Pools are compared before any expression id is used, because an id only has meaning
// inside its own pool. The accessors read the stored value and never change it, and they work
// without a variable context too.
constinit ClassSpec kGbPolyClass = {
    "GbPoly", nullptr,
    "A sparse multivariate polynomial over ℚ, as used by the Gröbner machinery.\n\n"
    "Terms are exponent vectors, slot i naming the i-th variable of its variable list.",
    nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyGbPoly), nullptr};

// Both values are taken by value and moved into the object, so a caller that passes an lvalue gets
// a copy made and keeps its own polynomial and list intact.
PyObject* wrap_gbpoly(PyObject* pool_or_null, std::vector<ExprId> vars, groebner::GbPoly p) {
  return create_instance<PyGbPoly>(kGbPolyClass, pool_or_null, std::move(vars), std::move(p));
}

namespace {

// Callers run receiver() on self first, so that the value is read only from an object of this
// class.
GbPolyValue& val(PyObject* o) { return PyGbPoly::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kGbPolyClass); }

PyObject* gbpoly_is_zero(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(val(self).p.is_zero() ? 1 : 0);
}

PyObject* gbpoly_n_vars(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromSize_t(val(self).p.n_vars());
}

PyObject* gbpoly_n_terms(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromSize_t(val(self).p.n_terms());
}

PyObject* gbpoly_variables(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  const GbPolyValue& v = val(self);
  // Without a pool there is nothing to wrap ids with, so the answer is an empty list rather than
  // an error.
  if (v.pool == nullptr) return PyList_New(0);
  return wrap_expr_list(v.pool, v.vars);
}

PyObject* gbpoly_terms(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  const groebner::GbPoly& p = val(self).p;
  return list_from(p.terms(), [](const groebner::GbTerm& t) -> PyObject* {
    Ref exps = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(t.exp.size())));
    if (!exps) return nullptr;
    for (std::size_t k = 0; k < t.exp.size(); ++k) {
      PyObject* e = PyLong_FromUnsignedLong(t.exp[k]);
      if (e == nullptr) return nullptr;
      // PyTuple_SET_ITEM takes over the reference to e, so e needs no release. If a later exponent
      // fails, exps drops the partly filled tuple along with the items already in it.
      PyTuple_SET_ITEM(exps.get(), static_cast<Py_ssize_t>(k), e);
    }
    auto c = rational_to_py_number(t.coeff);
    if (!c) return nullptr;
    // PyTuple_Pack takes its own references, so exps and c still release theirs on return.
    return PyTuple_Pack(2, exps.get(), c->get());
  });
}

constexpr Param kToExprParams[] = {{"vars"}};
constexpr ArgSpec kToExprArgs{"GbPoly.to_expr()", kToExprParams};

PyObject* gbpoly_to_expr(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kToExprArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  Borrow self_borrow;
  if (!self_borrow.acquire(self, kGbPolyClass, Borrow::kShared)) return nullptr;
  const GbPolyValue& v = val(self);
  std::optional<ExprItems> items;
  if (a[0] != nullptr) {
    items = expr_items_argument(a[0], "vars");
    if (!items) return nullptr;
  }
  PoolCheck check("GbPoly.to_expr");
  // The stored pool is visited together with the pools of the passed variables, so naming the
  // slots with variables of a different pool is caught before their ids are looked up.
  check.visit("self.pool", v.pool);
  if (items) visit_expr_items(check, "vars", items->items);
  if (!check.finish()) return nullptr;
  auto ctx = resolve_variable_context(items ? items->items : std::span<PyObject* const>{}, v.pool, v.vars, "GbPoly");
  if (!ctx) return nullptr;
  Borrow borrow;
  // The pool borrowed is the one the context settled on, which is the passed variables' pool when
  // vars is non-empty and the stored one otherwise.
  if (!borrow.acquire(ctx->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  auto e = groebner::GbPoly::to_expr(v.p, ctx->vars, pool_of(ctx->pool.get()));
  // Conversion yields nothing when a non-zero exponent sits at a slot without a name. Over three
  // variables with two names, x*y still converts, because slot 2 has exponent 0 in its only term,
  // but x*z ends here.
  if (!e) {
    const std::string m = fmt::format(
        "GbPoly is over {} variables but only {} were named; pass the full vars list it was built with",
        v.p.n_vars(), ctx->vars.size());
    PyErr_SetString(PyExc_ValueError, m.c_str());
    return nullptr;
  }
  return wrap_expr(ctx->pool.get(), *e);
}

PyObject* gbpoly_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const std::string s = fmt::format("GbPoly(n_terms={})", val(self).p.n_terms());
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

const PyMethodDef kGbPolyMethods[] = {
    method_def<&gbpoly_variables>("variables",
                                  "variables($self)\n--\n\nThe variables naming the exponent slots, in slot order "
                                  "(empty without a variable context)."),
    method_def<&gbpoly_terms>("terms",
                              "terms($self)\n--\n\nThe terms as (exponents, coefficient) pairs in ascending order of "
                              "the exponent tuples; coefficients are int or fractions.Fraction."),
    method_def<&gbpoly_to_expr>("to_expr",
                                "to_expr($self, vars=None)\n--\n\nThe polynomial as an Expr over `vars` (default: "
                                "the variables it was built over)."),
};
const PyGetSetDef kGbPolyGetters[] = {
    {"is_zero", getter_fn<&gbpoly_is_zero>(), nullptr, "True for the zero polynomial.", nullptr},
    {"n_vars", getter_fn<&gbpoly_n_vars>(), nullptr, "The number of ring variables.", nullptr},
    {"n_terms", getter_fn<&gbpoly_n_terms>(), nullptr, "The number of non-zero terms.", nullptr},
};
const PyType_Slot kGbPolySlots[] = {{Py_tp_repr, slot<&gbpoly_repr>()}};
ItemTable kGbPolyItems{kGbPolyMethods, kGbPolyGetters, {}, kGbPolySlots};

// --- expr_to_gbpoly -------------------------------------------------------------------------------

constexpr Param kExprToGbPolyParams[] = {{"expr", true}, {"vars", true}};
constexpr ArgSpec kExprToGbPolyArgs{"expr_to_gbpoly()", kExprToGbPolyParams};

PyObject* py_expr_to_gbpoly(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kExprToGbPolyArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto items = expr_items_argument(a[1], "vars");
  if (!items) return nullptr;
  PoolCheck check("expr_to_gbpoly");
  check.visit("expr", expr->pool.get());
  // Visiting the items both records their pools for the check and collects their ids in slot
  // order, which becomes the order of the exponents.
  std::vector<ExprId> vars = visit_expr_items(check, "vars", items->items);
  if (!check.finish()) return nullptr;
  // This test follows the pool check, so it sees ids already known to belong to the expression's
  // pool.
  if (vars.empty()) {
    PyErr_SetString(PyExc_ValueError, "expr_to_gbpoly requires at least one variable");
    return nullptr;
  }
  Borrow borrow;
  // The shared borrow stays in scope across the unlocked conversion below, during which other
  // Python threads can run and reach the same pool.
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  const ExprId e = expr->id;
  // The lambda uses only the id, the id list and the core pool. It must not touch Python objects,
  // since the interpreter lock is not held while it runs.
  auto p = without_gil([&] { return groebner::GbPoly::from_expr_over_vars(e, vars, pool); });
  if (!p) return conversion_error_to_pyerr(p.error()), nullptr;
  // vars may be moved only now, because the conversion above read it by reference.
  return wrap_gbpoly(expr->pool.get(), std::move(vars), std::move(*p));
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(GbPoly, kGbPolyClass, kGbPolyItems);
TESSARYN_PY_CLASS(GbPoly, kGbPolyClass);

TESSARYN_PY_FUNCTION(expr_to_gbpoly, py_expr_to_gbpoly,
                     "expr_to_gbpoly(expr, vars)\n--\n\n"
                     "Converts a polynomial Expr into a GbPoly whose exponent slot i refers to vars[i]; the "
                     "result remembers vars and the pool, so GroebnerBasis.reduce, contains and compute_raw accept "
                     "it directly. Coefficients may be integers, rationals or finite floats (taken exactly).");

}  // namespace tessaryn::lib
