// Python integrate_definite(expr, var, lower, upper): the value of the
// definite integral as a DerivedResult with an integral claim; the
// conditions the answer needs (symbolic bounds) are side conditions of its
// fundamental-theorem step. IntegrationError with its E-INT code on a
// refusal, BudgetExceededError when the budget stops the work.
#include "derived/derived_result.h"
#include "expr/args.h"
#include "integrate/definite/definite.h"
#include "integrate/integrate_errors.h"
#include "lib/registry.h"

namespace tessaryn::lib {

namespace {

constexpr Param kDefiniteParams[] = {{"expr", true}, {"var", true}, {"lower", true}, {"upper", true}};
constexpr ArgSpec kDefiniteArgs{"integrate_definite()", kDefiniteParams};

PyObject* py_integrate_definite(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDefiniteArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  auto lower = expr_argument(a[2], "lower");
  if (!lower) return nullptr;
  auto upper = expr_argument(a[3], "upper");
  if (!upper) return nullptr;
  if (!check_same_pool("integrate_definite", {{"expr", expr->pool.get()},
                                              {"var", var->pool.get()},
                                              {"lower", lower->pool.get()},
                                              {"upper", upper->pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!require_symbol("integrate_definite", "var", -1, pool, var->id)) return nullptr;
  if (!check_depth(pool, expr->id) || !check_depth(pool, var->id) || !check_depth(pool, lower->id) ||
      !check_depth(pool, upper->id))
    return nullptr;
  const ExprId e = expr->id, v = var->id, lo = lower->id, hi = upper->id;
  auto r = without_gil([&] { return definite::integrate_definite(e, v, lo, hi, pool); });
  if (!r) return integrate_error_to_pyerr(r.error()), nullptr;
  return wrap_derived_result(expr->pool.get(), std::move(*r), lean::IntegralClaim{e, v, lo, hi});
}

}  // namespace

TESSARYN_PY_FUNCTION(integrate_definite, py_integrate_definite,
                     "integrate_definite(expr, var, lower, upper)\n--\n\n"
                     "The integral of `expr` over [lower, upper] as a DerivedResult: by residues for rational "
                     "integrands over the whole real line (pool.pos_infinity() and its negative), otherwise through an "
                     "antiderivative and the fundamental theorem, with detectors for poles, blow-ups and jumps inside "
                     "the interval. With symbolic bounds the conditions the value needs are its side conditions. "
                     "IntegrationError (E-INT-001 ...) when the integral diverges or cannot be established.");

}  // namespace tessaryn::lib
