// The module function series_solve: power-series and Frobenius solutions of
// p·y'' + q·y' + r·y = 0 about x0, answered as a dict of exact coefficients.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "budget/budget.h"
#include "expr/args.h"
#include "lib/call.h"
#include "lib/convert.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "ode/series_solve.h"

namespace tessaryn::lib {

namespace {

// Turns the six Python arguments into pool ids and an order, runs the solver on them and copies
// the answer into nested Python objects. Everything that can be refused cheaply is refused first:
// argument types, the range of the order, operands of different pools, then too deep expressions.
// The pool must be borrowed before its nodes are read, and the borrow lasts until the result is
// built. After that each solution becomes a dict, and a failure at any step returns null and lets
// the owning references drop what was made so far.
constexpr Param kSeriesParams[] = {{"x", true}, {"p", true}, {"q", true}, {"r", true}, {"x0", true}, {"order", true}};
constexpr ArgSpec kSeriesArgs{"series_solve()", kSeriesParams};

// Steals `value`.
bool put(PyObject* dict, const char* key, PyObject* value) {
  // A null value means that making it failed, so a creating call can be passed straight in and its
  // exception stays set for the caller.
  if (value == nullptr) return false;
  const int rc = PyDict_SetItemString(dict, key, value);
  // The dict took its own reference, so this one is dropped whether or not the insertion worked.
  Py_DECREF(value);
  return rc == 0;
}

PyObject* number(const Rational& q) {
  auto r = rational_to_py_number(q);
  return r ? r->release() : nullptr;
}

PyObject* number_list(const std::vector<Rational>& c) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(c.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < c.size(); ++i) {
    PyObject* v = number(c[i]);
    // Returning early is fine with slots still unfilled: a list frees its null slots without harm.
    if (v == nullptr) return nullptr;
    // The macro takes over the reference to `v`, so it must not be released here.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v);
  }
  return list.release();
}

PyObject* py_series_solve(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSeriesArgs, args, kwargs, a)) return nullptr;
  std::optional<ExprRef> e[5];
  const char* names[5] = {"x", "p", "q", "r", "x0"};
  for (int i = 0; i < 5; ++i) {
    e[i] = expr_argument(a[i], names[i]);
    if (!e[i]) return nullptr;
  }
  auto order = extract_u64_or_overflow(a[5]);
  if (!order) return argument_error("order"), nullptr;
  // There are two levels: the outer optional, tested above, says whether the argument could be
  // read, and the inner one is empty for a value that has no u64 form. The limit itself is
  // accepted.
  if (!*order || **order > series_solve::kMaxOrder) {
    PyErr_SetString(PyExc_ValueError,
                    fmt::format("series_solve: order must be a non-negative integer of at most {}",
                                series_solve::kMaxOrder)
                        .c_str());
    return nullptr;
  }
  if (!check_same_pool("series_solve", {{"x", e[0]->pool.get()},
                                        {"p", e[1]->pool.get()},
                                        {"q", e[2]->pool.get()},
                                        {"r", e[3]->pool.get()},
                                        {"x0", e[4]->pool.get()}}))
    return nullptr;
  PyObject* pool_object = e[0]->pool.get();
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = e[0]->core();
  for (int i = 0; i < 5; ++i)
    if (!check_depth(pool, e[i]->id)) return nullptr;
  const ExprId ids[5] = {e[0]->id, e[1]->id, e[2]->id, e[3]->id, e[4]->id};
  const std::uint64_t n = **order;
  auto result = without_gil([&] { return series_solve::series_solve(ids[0], ids[1], ids[2], ids[3], ids[4], n, pool); });
  // An exception can be pending even though the solver returned, so this is tested before the
  // result is looked at.
  if (PyErr_Occurred()) return nullptr;
  if (!result) {
    raise_core_error(Exc::OdeError, result.error(), PendingBudget::First);
    return nullptr;
  }
  Ref sols = Ref::steal(PyList_New(0));
  if (!sols) return nullptr;
  for (const auto& rec : result->solutions) {
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    const ExprId expr = series_solve::solution_expr(rec, e[0]->id, e[4]->id, **order, pool);
    // The chain stops at the first failure, so no later value is created while an exception is
    // pending. A missing log_coeff is stored as None, which needs a new reference because `put`
    // consumes one.
    const bool ok = put(d.get(), "exponent", number(rec.exponent)) && put(d.get(), "coeffs", number_list(rec.coeffs)) &&
                    put(d.get(), "log_coeff", rec.log_coeff ? number(*rec.log_coeff) : Py_NewRef(Py_None)) &&
                    put(d.get(), "expr", wrap_expr(pool_object, expr));
    if (!ok || PyList_Append(sols.get(), d.get()) != 0) return nullptr;
  }
  Ref out = Ref::steal(PyDict_New());
  if (!out) return nullptr;
  const bool regular = result->kind == series_solve::SeriesSolution::Kind::RegularSingular;
  // `sols` is released only when the three entries before it went in. If one of them fails, `sols`
  // still owns the list and frees it.
  const bool ok = put(out.get(), "kind", PyUnicode_FromString(regular ? "regular_singular" : "ordinary")) &&
                  put(out.get(), "order", PyLong_FromUnsignedLongLong(result->order)) &&
                  put(out.get(), "x0", wrap_expr(pool_object, result->x0)) && put(out.get(), "solutions", sols.release());
  if (!ok) return nullptr;
  return out.release();
}

}  // namespace

TESSARYN_PY_FUNCTION(series_solve, py_series_solve,
                     "series_solve(x, p, q, r, x0, order)\n--\n\n"
                     "Power-series and Frobenius solutions of p·y'' + q·y' + r·y = 0 in x about x0, with exact "
                     "rational coefficients (experimental). Returns a dict with the keys "
                     "kind ('ordinary' or 'regular_singular'), order (the order requested), x0 and solutions; each "
                     "solution has exponent, coeffs (max(order, 2) coefficients), log_coeff (the coefficient of "
                     "the log(x - x0) term of a logarithmic solution, or None) and expr (the series truncated at "
                     "order, with its O term). Every series passes an exact residual check. OdeError E-ODE-040 to "
                     "E-ODE-044; ValueError for an order above 2**20.");

}  // namespace tessaryn::lib
