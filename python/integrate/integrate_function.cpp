// Python integrate(expr, var): the engine's antiderivative as a
// DerivedResult with an antiderivative claim; IntegrationError with its
// E-INT code, or BudgetExceededError with the budget code of a refusal met
// anywhere inside the integration.
#include "derived/derived_result.h"
#include "expr/args.h"
#include "integrate/engine.h"
#include "integrate/integrate_errors.h"
#include "lib/registry.h"

namespace tessaryn::lib {

namespace {

constexpr Param kIntegrateParams[] = {{"expr", true}, {"var", true}};
constexpr ArgSpec kIntegrateArgs{"integrate()", kIntegrateParams};

PyObject* py_integrate(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIntegrateArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  if (!check_same_pool("integrate", {{"expr", expr->pool.get()}, {"var", var->pool.get()}})) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!require_symbol("integrate", "var", -1, pool, var->id)) return nullptr;
  if (!check_depth(pool, expr->id)) return nullptr;
  const ExprId e = expr->id, v = var->id;
  auto r = without_gil([&] { return integrate::integrate(e, v, pool); });
  if (!r) return integrate_error_to_pyerr(r.error()), nullptr;
  const ExprId F = r->derived.value;
  // The check the engine ran on the answer (integrate/check.h).
  const ClaimCheck checked = r->verdict == integrate::Verdict::Exact     ? ClaimCheck::DerivativeIdentity
                             : r->verdict == integrate::Verdict::Numeric ? ClaimCheck::NumericSamples
                                                                         : ClaimCheck::None;
  return wrap_derived_result(expr->pool.get(), std::move(r->derived), lean::AntiderivativeClaim{F, e, v}, checked);
}

}  // namespace

TESSARYN_PY_FUNCTION(integrate, py_integrate,
                     "integrate(expr, var)\n--\n\n"
                     "An antiderivative of `expr` with respect to `var` as a DerivedResult (the value, the steps "
                     "of the rules used, an antiderivative claim). IntegrationError (E-INT-001 to E-INT-004) when "
                     "no method finds one; BudgetExceededError when the budget stops the search.\n\n"
                     "Example:\n"
                     "    >>> import tessaryn\n"
                     "    >>> pool = tessaryn.ExprPool()\n"
                     "    >>> x = pool.symbol(\"x\")\n"
                     "    >>> r = tessaryn.integrate(x**2 + tessaryn.cos(x), x)\n"
                     "    >>> print(r.value)\n"
                     "    (sin(x) + (x^3 * 1/3))\n"
                     "    >>> print(r.verification[\"status\"])\n"
                     "    exactly_verified\n");

PyErrSet integrate_error_to_pyerr(const integrate::IntegrationError& e) {
  // A refusal left on the thread belongs to this integration; it is taken
  // here, so the call guard does not raise it again without the
  // integration's display.
  std::optional<budget::BudgetError> pending = budget::take_refusal();
  // A stop is raised as BudgetExceededError under its refusal's code with
  // the integration's display ("integrate: [E-BUDGET-00n] ...") and the
  // code's remediation.
  auto raise_stop = [](const integrate::IntegrationError& stop) {
    return raise_core_error(Exc::BudgetExceededError, stop.code(), stop.message());
  };
  if (e.budget_refusal()) return raise_stop(e);
  // The budget stopped the work but a method answered another kind: the
  // refusal is still the reason.
  if (pending) return raise_stop(integrate::IntegrationError::stopped(*pending));
  return raise_core_error(Exc::IntegrationError, e);
}

}  // namespace tessaryn::lib
