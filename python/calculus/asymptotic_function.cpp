// The module function asymptotic_expand: the first terms of the expansion
// of f as var → +∞ on the power scale, dominant first.
#include <fmt/format.h>

#include "calculus/asymptotic.h"
#include "expr/args.h"
#include "lib/registry.h"

namespace tessaryn::lib {

namespace {

constexpr Param kAsymptoticParams[] = {{"f", true}, {"var", true}, {"n_terms", true}};
constexpr ArgSpec kAsymptoticArgs{"asymptotic_expand()", kAsymptoticParams};

PyObject* py_asymptotic_expand(PyObject*, PyObject* args, PyObject* kwargs) {
  auto operands = extract_expr_arguments<2>(kAsymptoticArgs, args, kwargs);
  if (!operands) return nullptr;
  Args a;
  if (!extract_arguments(kAsymptoticArgs, args, kwargs, a)) return nullptr;
  auto n64 = extract_u64(a[2], "n_terms");
  if (!n64) return nullptr;
  const auto& [f, var] = *operands;
  if (!check_same_pool("asymptotic_expand", {{"f", f.pool.get()}, {"var", var.pool.get()}})) return nullptr;
  // A count beyond 32 bits is refused, never truncated.
  if (*n64 > UINT32_MAX) {
    PyErr_SetString(PyExc_ValueError,
                    fmt::format("n_terms must be at most {} (got {})", UINT32_MAX, *n64).c_str());
    return nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(f.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = f.core();
  if (!check_depth(pool, f.id) || !check_depth(pool, var.id)) return nullptr;
  auto r = without_gil([&] { return asymptotic::expand(f.id, var.id, static_cast<uint32_t>(*n64), pool); });
  // A stop is raised as its refusal (BudgetExceededError); another error
  // reports a refusal left pending first.
  if (!r) return raise_core_error(Exc::AsymptoticError, r.error(), PendingBudget::First), nullptr;
  if (budget_error_to_pyerr()) return nullptr;
  return wrap_expr_list(f.pool.get(), *r);
}

}  // namespace

TESSARYN_PY_FUNCTION(asymptotic_expand, py_asymptotic_expand,
                     "asymptotic_expand(f, var, n_terms)\n--\n\n"
                     "The asymptotic expansion of `f` at var → +∞ as a list of term expressions, most significant "
                     "first, on the power scale (with one log or exp peel). The terms pass a numeric check at "
                     "var = 10^2, 10^4, 10^6; fewer than n_terms come back when the check ends the list. "
                     "AsymptoticError for other scales.");

}  // namespace tessaryn::lib
