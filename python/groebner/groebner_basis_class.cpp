// GroebnerBasis: the static builders (Buchberger, F5, the lex road through
// FGLM) and the read-only sequence of generators with reduction, membership
// and elimination.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "budget/budget.h"
#include "expr/args.h"
#include "groebner/gb_classes.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "poly/groebner/basis.h"
#include "lib/convert.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Computes Gröbner bases from expressions or ready polynomials and offers the result to Python as
// a sequence. The expression builders check pools and variables, convert to rational polynomials
// under a pool borrow, and then meet the raw builder in build_and_wrap, where the computation runs
// without the interpreter lock. A non-empty parameter list leaves this path for the parametric
// computation. Queries bring their argument into the basis's ring first, then run on the stored
// basis, which is not modified. Results carry the basis's pool and variables on, so they can be
// read back or queried again.
constinit ClassSpec kGroebnerBasisClass = {
    "GroebnerBasis", nullptr,
    "A computed Gröbner basis for a polynomial ideal.\n\n"
    "A reduced basis over ℚ: a read-only sequence of GbPoly with the monomial order it was computed "
    "under and, when computed from expressions, the variables naming its exponent slots.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyGroebnerBasis), nullptr};

PyObject* wrap_groebner_basis(PyObject* pool_or_null, std::vector<ExprId> vars, groebner::GroebnerBasis b) {
  return create_instance<PyGroebnerBasis>(kGroebnerBasisClass, pool_or_null, std::move(vars), std::move(b));
}

namespace {

using groebner::GbPoly;
using groebner::GroebnerBasis;
using groebner::MonomialOrder;

// Functions that take self call receiver() before reading through this; the static builders have
// no self and never use it.
GroebnerBasisValue& val(PyObject* o) { return PyGroebnerBasis::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kGroebnerBasisClass); }

// The order argument: None is Lex; a text is lower-cased and read by
// MonomialOrder::from_name, an unknown name meaning Lex.
std::optional<MonomialOrder> order_argument(PyObject* obj) {
  if (obj == nullptr) return MonomialOrder(MonomialOrder::Lex);
  auto s = extract_str(obj, "order");
  if (!s) return std::nullopt;
  return MonomialOrder::from_name(*s).value_or(MonomialOrder(MonomialOrder::Lex));
}

// A budget refusal of a core computation, raised as BudgetExceededError.
PyObject* budget_stop(const budget::BudgetError& error) {
  raise_budget_stop(error);
  return nullptr;
}

// Builds the basis of `polys` under `order` with the lock released: the lex
// road for Lex, Buchberger for the graded orders, or the signature-based
// driver.
PyObject* build_and_wrap(std::vector<GbPoly> polys, MonomialOrder order, bool f5, PyObject* pool,
                         std::vector<ExprId> vars) {
  // polys is moved into the driver, and only core data is used while the lock is released. The
  // pool pointer is borrowed and is used again after the computation, so callers must keep an
  // object that owns the pool alive until this returns.
  auto r = without_gil([&]() -> groebner::GbResult<GroebnerBasis> {
    if (f5) return GroebnerBasis::build_f5(std::move(polys), order);
    return GroebnerBasis::build(std::move(polys), order);
  });
  // The refusal is carried out of the unlocked section as a value and raised here, because a
  // Python exception may only be set with the lock held.
  if (!r) return budget_stop(r.error());
  return wrap_groebner_basis(pool, std::move(vars), std::move(*r));
}

// compute and compute_f5 share everything but their texts, the parametric
// path and the driver.
struct ComputeTexts {
  // Names the calling function in the pool check and in the duplicate-variable message.
  const char* context;
  // The full ValueError text for a call without polynomials or without variables.
  const char* empty;
};

// Works in a fixed order: argument types, pool agreement, the parametric branch, emptiness,
// conversion, order name, computation. Steps that use expression ids rely on the pool check having
// passed, and the long computation starts only once every argument has been accepted.
PyObject* compute_from_exprs(PyObject* polys_obj, PyObject* vars_obj, PyObject* order_obj, PyObject* params_obj,
                             const ComputeTexts& texts, bool f5) {
  auto polys = expr_items_argument(polys_obj, "polys");
  if (!polys) return nullptr;
  auto vars = expr_items_argument(vars_obj, "vars");
  if (!vars) return nullptr;
  // A wrong type is refused here, before pools are compared or anything is converted; extract_str
  // is called only for the exception it sets. The text itself is read later, by order_argument or
  // the parametric computation.
  if (order_obj != nullptr && !PyUnicode_Check(order_obj)) {
    extract_str(order_obj, "order");
    return nullptr;
  }
  std::optional<ExprItems> params;
  if (params_obj != nullptr) {
    params = expr_items_argument(params_obj, "params");
    if (!params) return nullptr;
  }
  PoolCheck check(texts.context);
  std::vector<ExprId> poly_ids = visit_expr_items(check, "polys", polys->items);
  std::vector<ExprId> var_ids = visit_expr_items(check, "vars", vars->items);
  std::vector<ExprId> param_ids;
  if (params) param_ids = visit_expr_items(check, "params", params->items);
  if (!check.finish()) return nullptr;
  // An empty params list behaves like none at all, so params=[] still gives an ordinary
  // GroebnerBasis.
  if (!param_ids.empty()) {
    // With polys empty, the pool has to come from the parameters, of which there is at least one
    // here. The emptiness test further down does not cover this branch, so such a call is passed
    // on as it is.
    PyObject* pool_obj = poly_ids.empty() ? PyExpr::value_of(params->items[0]).pool : PyExpr::value_of(polys->items[0]).pool;
    return parametric_groebner_compute(pool_obj, std::move(poly_ids), std::move(var_ids), std::move(param_ids),
                                       order_obj);
  }
  if (poly_ids.empty() || var_ids.empty()) return raise_value_error(texts.empty), nullptr;
  // The pool check has passed and polys is non-empty, so the first polynomial's pool is the pool
  // of every id collected above.
  PyObject* pool_obj = PyExpr::value_of(polys->items[0]).pool;
  std::vector<GbPoly> converted;
  {
    // The borrow ends with this block. The converted polynomials are plain exponent and
    // coefficient data, so the pool is not held during the basis computation, which may take long.
    Borrow borrow;
    if (!borrow.acquire(pool_obj, kExprPoolClass, Borrow::kShared)) return nullptr;
    const ExprPool& pool = pool_of(pool_obj);
    // Repeats must be caught before conversion: with vars [x, x], slots 0 and 1 would count as
    // independent variables although they are one.
    if (!distinct_variables(texts.context, var_ids, pool)) return nullptr;
    converted.reserve(poly_ids.size());
    for (ExprId id : poly_ids) {
      // Each expression passes the depth check before it is converted, and the first failure ends
      // the call with the polynomials converted so far discarded.
      if (!check_depth(pool, id)) return nullptr;
      auto p = GbPoly::from_expr_over_vars(id, var_ids, pool);
      if (!p) return conversion_error_to_pyerr(p.error()), nullptr;
      converted.push_back(std::move(*p));
    }
  }
  auto order = order_argument(order_obj);
  if (!order) return nullptr;
  // polys and vars are locals that last until this call returns, so the expressions they hold keep
  // pool_obj alive through the unlocked computation.
  return build_and_wrap(std::move(converted), *order, f5, pool_obj, std::move(var_ids));
}

constexpr Param kComputeParams[] = {{"polys", true}, {"vars", true}, {"order"}, {"params"}};
constexpr ArgSpec kComputeArgs{"GroebnerBasis.compute()", kComputeParams};

PyObject* basis_compute(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kComputeArgs, args, kwargs, a)) return nullptr;
  return compute_from_exprs(a[0], a[1], a[2], a[3],
                            {"GroebnerBasis.compute",
                             "GroebnerBasis.compute requires at least one polynomial and one variable"},
                            false);
}

constexpr Param kComputeF5Params[] = {{"polys", true}, {"vars", true}, {"order"}};
constexpr ArgSpec kComputeF5Args{"GroebnerBasis.compute_f5()", kComputeF5Params};

PyObject* basis_compute_f5(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kComputeF5Args, args, kwargs, a)) return nullptr;
  // No params are handed on, so the parametric branch is never taken from here.
  return compute_from_exprs(a[0], a[1], a[2], nullptr,
                            {"GroebnerBasis.compute_f5",
                             "GroebnerBasis.compute_f5 requires at least one polynomial and one variable"},
                            true);
}

// A sequence (not a str) of GbPoly objects, in a tuple that keeps them alive.
std::optional<Ref> gbpoly_items(PyObject* obj, const char* name) {
  // A str also passes PySequence_Check, so it is excluded by name; otherwise the error would speak
  // of its single characters.
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    const std::string m = fmt::format("expected a sequence of GbPoly, got {}", python_type_name(obj));
    PyErr_SetString(PyExc_TypeError, m.c_str());
    return argument_error(name), std::nullopt;
  }
  // The tuple fixes the contents. A caller's list could be changed by another thread during the
  // computation, but the items in the tuple stay the ones that were checked.
  Ref seq = Ref::steal(PySequence_Tuple(obj));
  if (!seq) return std::nullopt;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(seq.get()); ++i) {
    // Polled once per item, so a very long sequence can be stopped while it is being checked.
    if (!conversion_may_go_on()) return std::nullopt;
    // Later code reads every item as a GbPoly without testing its type again, so one wrong item
    // refuses the whole sequence.
    if (!check_instance(PyTuple_GET_ITEM(seq.get(), i), kGbPolyClass)) return argument_error(name), std::nullopt;
  }
  return seq;
}

// The refusal of polynomials over different numbers of variables.
PyErrSet mismatched_variables(const char* context, std::size_t expected, std::size_t got) {
  return raise_value_error(fmt::format(
      "{}: the polynomials must have one number of variables (exponent-vector length), got {} and {}; build them "
      "over one variable list",
      context, expected, got));
}

constexpr Param kComputeRawParams[] = {{"gb_polys", true}, {"order"}};
constexpr ArgSpec kComputeRawArgs{"GroebnerBasis.compute_raw()", kComputeRawParams};

PyObject* basis_compute_raw(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kComputeRawArgs, args, kwargs, a)) return nullptr;
  auto seq = gbpoly_items(a[0], "gb_polys");
  if (!seq) return nullptr;
  // Same early refusal as in compute_from_exprs: a non-text order fails before any polynomial is
  // copied.
  if (a[1] != nullptr && !PyUnicode_Check(a[1])) {
    extract_str(a[1], "order");
    return nullptr;
  }
  const Py_ssize_t n = PyTuple_GET_SIZE(seq->get());
  // Past this test item 0 exists, which both front() in the loop and the choice of context at the
  // end depend on.
  if (n == 0) return raise_value_error("GroebnerBasis.compute_raw requires at least one GbPoly"), nullptr;
  std::vector<GbPoly> polys;
  polys.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GET_ITEM(seq->get(), i);
    Borrow b;
    if (!b.acquire(item, kGbPolyClass, Borrow::kShared)) return nullptr;
    // A copy of each polynomial's terms: polled, a unit per term.
    if (!conversion_may_go_on(1 + PyGbPoly::value_of(item).p.n_terms())) return nullptr;
    // Copied rather than moved, since the Python object stays usable and the driver consumes its
    // input.
    polys.push_back(PyGbPoly::value_of(item).p);
    // Everything is compared with the first polynomial, which trivially matches itself. Slot
    // counts 2, 2, 3 stop at the third item with "got 2 and 3".
    if (polys.back().n_vars() != polys.front().n_vars())
      return mismatched_variables("GroebnerBasis.compute_raw", polys.front().n_vars(), polys.back().n_vars()),
             nullptr;
  }
  auto order = order_argument(a[1]);
  if (!order) return nullptr;
  // The reference stays valid through the computation because seq still holds the object. Its
  // variable list is copied into the by-value parameter, while its pool pointer, possibly null, is
  // passed as it is.
  const GbPolyValue& first = PyGbPoly::value_of(PyTuple_GET_ITEM(seq->get(), 0));
  return build_and_wrap(std::move(polys), *order, false, first.pool, first.vars);
}

PyObject* basis_order(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  const std::string_view name = val(self).basis.order.name();
  return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* basis_variables(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  const GroebnerBasisValue& v = val(self);
  // A basis built by compute_raw from polynomials without a context ends up here.
  if (v.pool == nullptr) return PyList_New(0);
  return wrap_expr_list(v.pool, v.vars);
}

// Fresh GbPoly objects of the generators, carrying the basis's context.
PyObject* generator_list(PyObject* self) {
  const GroebnerBasisValue& v = val(self);
  // wrap_gbpoly takes its arguments by value, so each new object gets its own copy of the
  // generator and of the variable list.
  return list_from(v.basis.polys, [&](const groebner::GbPoly& p) { return wrap_gbpoly(v.pool, v.vars, p); });
}

PyObject* basis_polynomials(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return generator_list(self);
}

constexpr Param kToExprsParams[] = {{"vars"}};
constexpr ArgSpec kToExprsArgs{"GroebnerBasis.to_exprs()", kToExprsParams};

PyObject* basis_to_exprs(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kToExprsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  const GroebnerBasisValue& v = val(self);
  std::optional<ExprItems> items;
  if (a[0] != nullptr) {
    items = expr_items_argument(a[0], "vars");
    if (!items) return nullptr;
  }
  PoolCheck check("GroebnerBasis.to_exprs");
  // The stored pool takes part in the check, so new slot names must come from the same pool as the
  // variables the basis remembers.
  check.visit("self.pool", v.pool);
  if (items) visit_expr_items(check, "vars", items->items);
  if (!check.finish()) return nullptr;
  auto ctx = resolve_variable_context(items ? items->items : std::span<PyObject* const>{}, v.pool, v.vars,
                                      "GroebnerBasis");
  if (!ctx) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(ctx->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  std::vector<ExprId> out;
  out.reserve(v.basis.polys.size());
  // Either every generator converts or the call fails: the first one that uses an unnamed slot
  // discards the expressions gathered so far.
  for (const GbPoly& g : v.basis.polys) {
    auto e = GbPoly::to_expr(g, ctx->vars, pool_of(ctx->pool.get()));
    if (!e)
      return raise_value_error(fmt::format(
                 "basis is over more variables than the {} named; pass the full vars list it was built with",
                 ctx->vars.size())),
             nullptr;
    out.push_back(*e);
  }
  return wrap_expr_list(ctx->pool.get(), out);
}

// The argument p of reduce and contains as a polynomial of the basis's ring.
std::optional<GbPoly> poly_argument(PyObject* self, PyObject* p, const char* context) {
  const GroebnerBasisValue& v = val(self);
  // Generators share one slot count, so the first one gives the size of the ring.
  const std::size_t n = v.basis.polys.empty() ? v.vars.size() : v.basis.polys.front().n_vars();
  if (is_instance(p, kGbPolyClass)) {
    Borrow b;
    if (!b.acquire(p, kGbPolyClass, Borrow::kShared)) return std::nullopt;
    const GbPoly& q = PyGbPoly::value_of(p).p;
    // Exponent vectors are matched slot by slot, so a polynomial over 3 variables cannot be
    // reduced by generators over 2. Only the counts are compared here, not the variables behind
    // the slots.
    if (!v.basis.polys.empty() && q.n_vars() != n) {
      raise_value_error(fmt::format(
          "{}: the polynomial has {} variables (exponent-vector length) but the basis has {}; build it over the "
          "basis's variable list",
          context, q.n_vars(), n));
      return std::nullopt;
    }
    // Returning through the const reference copies the polynomial, so the result no longer depends
    // on p or on the borrow that ends here.
    return q;
  }
  if (is_expr_object(p)) {
    // An expression can be given exponent slots only through the basis's own variable list, which
    // a basis without a pool does not have. A GbPoly already has its slots and needs none.
    if (v.pool == nullptr) {
      raise_value_error(
          "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one that accepts Expr, or "
          "pass a GbPoly from expr_to_gbpoly()");
      return std::nullopt;
    }
    auto e = extract_ref(p);
    if (!e) return std::nullopt;
    // Ids are bare values, so an expression from a second pool could name an unrelated node of
    // this one; the pools must agree before e->id is used.
    if (!check_same_pool("GroebnerBasis", {{"pool_py", v.pool}, {"expr.borrow()", e->pool.get()}}))
      return std::nullopt;
    Borrow borrow;
    if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return std::nullopt;
    const ExprPool& pool = pool_of(v.pool);
    if (!check_depth(pool, e->id)) return std::nullopt;
    const ExprId id = e->id;
    // Converting over v.vars, in that order, gives the new polynomial the same slot meaning as the
    // generators. The pool borrow is still in scope while the lock is released.
    auto q = without_gil([&] { return GbPoly::from_expr_over_vars(id, v.vars, pool); });
    if (!q) {
      conversion_error_to_pyerr(q.error());
      return std::nullopt;
    }
    return std::move(*q);
  }
  PyErr_SetString(PyExc_TypeError, "expected a GbPoly or an Expr");
  return std::nullopt;
}

constexpr Param kPParams[] = {{"p", true}};
constexpr ArgSpec kReduceArgs{"GroebnerBasis.reduce()", kPParams};
constexpr ArgSpec kContainsArgs{"GroebnerBasis.contains()", kPParams};

PyObject* basis_reduce(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kReduceArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto p = poly_argument(self, a[0], "GroebnerBasis.reduce");
  if (!p) return nullptr;
  const GroebnerBasisValue& v = val(self);
  // Both operands outlive the unlocked section: p is a local copy, and self is held by the caller
  // for the length of the call.
  auto r = without_gil([&] { return GroebnerBasis::reduce(v.basis, *p); });
  if (!r) return budget_stop(r.error());
  // The remainder lives in the basis's ring, so it takes the basis's context, whatever context the
  // argument came with.
  return wrap_gbpoly(v.pool, v.vars, std::move(*r));
}

PyObject* basis_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto p = poly_argument(self, a[0], "GroebnerBasis.contains");
  if (!p) return nullptr;
  const GroebnerBasisValue& v = val(self);
  auto r = without_gil([&] { return GroebnerBasis::contains(v.basis, *p); });
  // Two outcomes must be kept apart: an empty r means the computation was stopped and raises,
  // while a false value inside r is a real answer of "not in the ideal".
  if (!r) return budget_stop(r.error());
  return PyBool_FromLong(*r ? 1 : 0);
}

constexpr Param kEliminateParams[] = {{"vars", true}};
constexpr ArgSpec kEliminateArgs{"GroebnerBasis.eliminate()", kEliminateParams};

PyObject* basis_eliminate(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEliminateArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  const GroebnerBasisValue& v = val(self);
  auto items = expr_items_argument(a[0], "vars");
  if (!items) return nullptr;
  PoolCheck check("GroebnerBasis.eliminate");
  check.visit("self.pool", v.pool);
  const std::vector<ExprId> ids = visit_expr_items(check, "vars", items->items);
  if (!check.finish()) return nullptr;
  // Variables to eliminate are given as expressions and must be found among the stored ids, so a
  // basis without a context cannot serve the request.
  if (v.pool == nullptr)
    return raise_value_error(
               "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one that can eliminate"),
           nullptr;
  std::vector<std::size_t> slots;
  // Turns each id into its slot by linear search: over [x, y, z], asking for [z, x] gives slots
  // [2, 0]. One unknown variable refuses the whole call.
  for (ExprId id : ids) {
    std::size_t k = 0;
    while (k < v.vars.size() && v.vars[k] != id) ++k;
    if (k == v.vars.size())
      return raise_value_error(
                 "eliminate() was given a variable this basis is not written over; see GroebnerBasis.variables()"),
             nullptr;
    slots.push_back(k);
  }
  // The full variable list goes with the result because slots are not renumbered. Eliminating x
  // from y^3 - 1 and x - y^2 leaves y^3 - 1, still with two slots, so y must keep its name at slot
  // 1.
  return wrap_groebner_basis(v.pool, v.vars, GroebnerBasis::eliminate(v.basis, slots));
}

Py_ssize_t basis_len(PyObject* self) {
  // Length slots report an error as -1 with an exception pending, not as a null pointer.
  if (!receiver(self)) return -1;
  return static_cast<Py_ssize_t>(val(self).basis.polys.size());
}

PyObject* basis_getitem(PyObject* self, PyObject* index) {
  if (!receiver(self)) return nullptr;
  const GroebnerBasisValue& v = val(self);
  // Only integers are accepted; a slice such as gb[0:1] fails the index test and raises TypeError.
  const auto i = basis_index(index, static_cast<Py_ssize_t>(v.basis.polys.size()), "GroebnerBasis");
  if (!i) return nullptr;
  return wrap_gbpoly(v.pool, v.vars, v.basis.polys[*i]);
}

PyObject* basis_iter(PyObject* self) {
  if (!receiver(self)) return nullptr;
  Ref list = Ref::steal(generator_list(self));
  if (!list) return nullptr;
  // The iterator holds its own reference to the list, so the local one can be dropped. All
  // generators are copied up front, before the first is handed out.
  return PyObject_GetIter(list.get());
}

PyObject* basis_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const std::string s = fmt::format("GroebnerBasis(n_generators={})", val(self).basis.polys.size());
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// The three builders are static methods, which is why their functions leave the first parameter
// unnamed and never check a receiver.
const PyMethodDef kBasisMethods[] = {
    method_def<&basis_compute>(
        "compute",
        "compute(polys, vars, order=None, params=None)\n--\n\n"
        "The reduced Gröbner basis of the ideal of `polys` (Expr, polynomial in `vars`) under `order`: \"lex\" "
        "(the default; a grevlex basis converted by FGLM when the ideal is zero-dimensional), \"grlex\", "
        "\"grevlex\" or \"degrevlex\" (any case; other names mean lex). The interpreter lock is released while "
        "the basis is computed, and the budget (push_budget) can stop it with BudgetExceededError. With a "
        "non-empty `params` list the coefficients live in ℚ(params) and the answer is a ParametricGroebnerBasis "
        "(as ParametricGroebnerBasis.compute).\n\n"
        "Example:\n"
        "    >>> import tessaryn\n"
        "    >>> pool = tessaryn.ExprPool()\n"
        "    >>> x, y = pool.symbol(\"x\"), pool.symbol(\"y\")\n"
        "    >>> gb = tessaryn.GroebnerBasis.compute([x**2 - y, x*y - 1], [x, y])\n"
        "    >>> print(gb.to_exprs())\n"
        "    [(-1 + y^3), (x + (-1 * y^2))]\n"
        "    >>> gb.contains(x**3 - 1)\n"
        "    True\n",
        METH_STATIC),
    method_def<&basis_compute_f5>("compute_f5",
                                  "compute_f5(polys, vars, order=None)\n--\n\n"
                                  "As compute, by the signature-based (F5-type) driver.",
                                  METH_STATIC),
    method_def<&basis_compute_raw>("compute_raw",
                                   "compute_raw(gb_polys, order=None)\n--\n\n"
                                   "As compute, from GbPoly objects over one number of variables; the result "
                                   "carries the variable context of the first.",
                                   METH_STATIC),
    method_def<&basis_variables>("variables",
                                 "variables($self)\n--\n\nThe variables naming the exponent slots (empty without a "
                                 "variable context)."),
    method_def<&basis_polynomials>("polynomials",
                                   "polynomials($self)\n--\n\nThe generators as new GbPoly objects, in order."),
    method_def<&basis_to_exprs>("to_exprs",
                                "to_exprs($self, vars=None)\n--\n\nThe generators as Expr (each meaning g = 0)."),
    method_def<&basis_reduce>("reduce",
                              "reduce($self, p)\n--\n\nThe remainder (exact normal form) of p, a GbPoly or an "
                              "Expr, modulo the basis; not made monic."),
    method_def<&basis_contains>("contains", "contains($self, p)\n--\n\nWhether p lies in the ideal."),
    method_def<&basis_eliminate>("eliminate",
                                 "eliminate($self, vars)\n--\n\nThe generators free of `vars` (all slots kept); the "
                                 "elimination ideal when the basis is a lex basis whose eliminated variables come "
                                 "first."),
};
const PyGetSetDef kBasisGetters[] = {
    {"order", getter_fn<&basis_order>(), nullptr, "The monomial order: \"lex\", \"grlex\" or \"grevlex\".", nullptr},
};
// Indexing goes through the mapping slot, which receives the key unchanged, so negative positions
// are resolved by basis_index rather than by the interpreter.
const PyType_Slot kBasisSlots[] = {
    {Py_tp_repr, slot<&basis_repr>()},
    {Py_sq_length, slot<&basis_len>()},
    {Py_mp_length, slot<&basis_len>()},
    {Py_mp_subscript, slot<&basis_getitem>()},
    {Py_tp_iter, slot<&basis_iter>()},
};
ItemTable kBasisItems{kBasisMethods, kBasisGetters, {}, kBasisSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(GroebnerBasis, kGroebnerBasisClass, kBasisItems);
TESSARYN_PY_CLASS(GroebnerBasis, kGroebnerBasisClass);

}  // namespace tessaryn::lib
