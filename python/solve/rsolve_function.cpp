// rsolve: closed forms of linear recurrences with constant coefficients
// (interpreter lock released around the solve and the final simplification).
#include <map>
#include <optional>
#include <string>

#include "expr/args.h"
#include "lib/registry.h"
#include "recurrence/rsolve.h"
#include "simplify/engine.h"

namespace tessaryn::lib {

namespace {

constexpr Param kRsolveParams[] = {{"equation", true}, {"n", true}, {"seq_name", true}, {"initials", false}};
constexpr ArgSpec kRsolveArgs{"rsolve()", kRsolveParams};

PyObject* py_rsolve(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRsolveArgs, args, kwargs, a)) return nullptr;
  auto equation = expr_argument(a[0], "equation");
  if (!equation) return nullptr;
  auto n = expr_argument(a[1], "n");
  if (!n) return nullptr;
  auto name = extract_str(a[2], "seq_name");
  if (!name) return nullptr;
  const std::string seq_name(*name);
  if (!check_same_pool("rsolve", {{"equation", equation->pool.get()}, {"n", n->pool.get()}})) return nullptr;

  std::optional<rsolve::InitialValues> initials;
  if (a[3] != nullptr) {
    if (!PyDict_Check(a[3])) {
      PyErr_SetString(PyExc_TypeError, "initials must be dict[int, Expr] or None");
      return nullptr;
    }
    // A snapshot of the items: converting a key may run Python code that
    // changes the dict. A copy of the dict, not a list of item tuples: the
    // copy is one object, while millions of new tuples would set off the
    // interpreter's garbage collections with the lock held.
    Ref snapshot = Ref::steal(PyDict_Copy(a[3]));
    if (!snapshot) return nullptr;
    initials.emplace();
    // The number of initial values is not capped before they are read (the
    // solver needs as many as the order): the read polls
    // (conversion_may_go_on).
    Py_ssize_t pos = 0;
    PyObject* key_obj = nullptr;
    PyObject* value_obj = nullptr;
    while (PyDict_Next(snapshot.get(), &pos, &key_obj, &value_obj)) {
      if (!conversion_may_go_on()) return nullptr;
      const long long key = PyLong_AsLongLong(key_obj);
      if (key == -1 && PyErr_Occurred()) return nullptr;
      auto value = extract_expr_of_pool(value_obj, equation->pool.get(), "rsolve", "an initial value");
      if (!value) return nullptr;
      (*initials)[static_cast<int64_t>(key)] = value->id;
    }
  }

  Borrow borrow;
  if (!borrow.acquire(equation->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = equation->core();
  const ExprId eq = equation->id, var = n->id;
  auto r = without_gil([&]() -> std::expected<ExprId, rsolve::RsolveError> {
    auto s = rsolve::solve(pool, eq, var, seq_name, initials);
    if (!s) return s;
    std::expected<ExprId, budget::BudgetError> simplified = rules::simplified_or_stop(*s, pool);
    if (!simplified) return std::unexpected(rsolve::RsolveError::stopped(std::move(simplified.error())));
    return *simplified;
  });
  // A stop, of the solver or of the final simplification, is raised as the
  // budget's refusal.
  if (!r) {
    raise_core_error(Exc::RsolveError, r.error());
    return nullptr;
  }
  return wrap_expr(equation->pool.get(), *r);
}

}  // namespace

TESSARYN_PY_FUNCTION(rsolve, py_rsolve,
                     "rsolve(equation, n, seq_name, initials=None)\n--\n\n"
                     "The closed form of the sequence seq_name that satisfies the linear recurrence\n"
                     "equation = 0 with constant rational coefficients and a right-hand side that is a\n"
                     "polynomial in n. Sequence terms are pool.func(seq_name, [n + b]) with integer\n"
                     "shifts b. The answer carries the free Real constants C0, C1, ... unless\n"
                     "initials, a dict from integer indices to Expr values, fixes them (orders 1 and\n"
                     "2). Characteristic roots must be real: rational roots of any multiplicity, or\n"
                     "the two real roots of an order-2 recurrence. A non-zero right-hand side is\n"
                     "solved for orders 1 and 2 by a polynomial particular solution (of degree\n"
                     "deg rhs + m where 1 is a characteristic root of multiplicity m, up to degree 40\n"
                     "for order 1 and 42 for order 2). Refusals raise RsolveError\n"
                     "E-RSOLVE-001 .. 005.");

}  // namespace tessaryn::lib
