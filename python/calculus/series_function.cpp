// The module function series: a truncated Taylor or Laurent expansion with
// its O(.) remainder, as a Series object.
#include <fmt/format.h>

#include "calculus/series.h"
#include "expr/args.h"
#include "expr/series.h"
#include "lib/errors.h"
#include "lib/registry.h"

namespace tessaryn::lib {

namespace {

constexpr Param kSeriesParams[] = {{"expr", true}, {"var", true}, {"point", true}, {"order", true}};
constexpr ArgSpec kSeriesArgs{"series()", kSeriesParams};

PyObject* py_series(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSeriesArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  auto order64 = extract_u64(a[3], "order");
  if (!order64) return nullptr;
  // Tested on the 64-bit value, before the cast further down could wrap it: 4294967296 would
  // become order 0. An order that fits in 32 bits but is too large for the library is refused
  // later, by check_max_order.
  if (*order64 > UINT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "order does not fit in 32 bits");
    return argument_error("order"), nullptr;
  }
  if (!check_same_pool("series", {{"expr", expr->pool.get()}, {"var", var->pool.get()}})) return nullptr;
  // A point may be a plain number, such as the 0 in the docstring example, so it is converted into
  // the pool of expr here and is not part of the pool comparison.
  auto point = expr_id_in_pool(expr->pool.get(), a[2]);
  if (!point) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id) || !check_depth(pool, var->id) || !check_depth(pool, *point)) return nullptr;
  if (!require_symbol("series", "var", -1, pool, var->id)) return nullptr;
  const uint32_t order = static_cast<uint32_t>(*order64);
  if (!check_max_order("series order", order)) return nullptr;
  const ExprId e = expr->id, v = var->id, p = *point;
  // The refusal is taken inside the same lambda, right after the call it belongs to. It describes
  // the last run, so no other series call may come between the two.
  auto [outcome, refusal] = without_gil([&] {
    auto o = series::series(e, v, p, order, pool);
    return std::pair{o, series::take_last_refusal()};
  });
  // An outcome has three forms, tested in this order: an error, which is raised as it stands;
  // neither error nor value, which the refusal explains; and a value.
  if (outcome.error) {
    const SeriesError& err = *outcome.error;
    return raise_core_error(Exc::SeriesError, err), nullptr;
  }
  if (!outcome.value) {
    // A budget stop outranks the other reasons, since a run that was cut short says nothing about
    // whether the expansion exists.
    if (refusal.budget) return raise_budget_stop(*refusal.budget), nullptr;
    if (refusal.kind == -2)
      return raise_core_error(Exc::SeriesError, SeriesError::invalid_order()), nullptr;
    // What remains is told apart by the indeterminate flag: E-SERIES-004 when it is set,
    // E-SERIES-003 when it is not, both with the refusal's own message.
    return raise_core_error(Exc::SeriesError, refusal.indeterminate ? "E-SERIES-004" : "E-SERIES-003", refusal.message()),
           nullptr;
  }
  return wrap_series(expr->pool.get(), *outcome.value);
}

}  // namespace

// The documented refusal of shorter series rests on py_series raising whenever the outcome has no
// value; keep that path free of fallbacks.
TESSARYN_PY_FUNCTION(series, py_series,
                     "series(expr, var, point, order)\n--\n\n"
                     "The Taylor or Laurent expansion of `expr` in `var` about `point`: every term of exponent "
                     "below `order` plus O((var - point)^order), as a Series; at pool.pos_infinity() or its "
                     "negative the expansion in powers of 1/var with O(var^-order). Refuses (SeriesError) rather "
                     "than return a shorter series or one with undefined coefficients.\n\n"
                     "Example:\n"
                     "    >>> import tessaryn\n"
                     "    >>> pool = tessaryn.ExprPool()\n"
                     "    >>> x = pool.symbol(\"x\")\n"
                     "    >>> s = tessaryn.series(tessaryn.exp(x), x, 0, 4)\n"
                     "    >>> print(s)\n"
                     "    ((1 * 1) + (x * 1) + (1/2 * x^2) + (1/6 * x^3) + O(x^4))\n"
                     "    >>> print(s.truncated())\n"
                     "    ((1 * 1) + (x * 1) + (1/2 * x^2) + (1/6 * x^3))\n");

}  // namespace tessaryn::lib
