// Python integrate_definite(expr, var, lower, upper): the value of the
// definite integral as a DerivedResult with an integral claim; the
// conditions the answer needs (symbolic bounds) are side conditions of its
// fundamental-theorem step. IntegrationError with its E-INT code on a
// refusal (which names its reason and states divergence only where it
// proves it), BudgetExceededError when the budget stops the work.
#include "derived/derived_result.h"
#include "expr/args.h"
#include "integrate/definite/definite.h"
#include "integrate/integrate_errors.h"
#include "lib/registry.h"

namespace tessaryn::lib {

namespace {

// The order fixes the indices a[0] to a[3] used below and the positions of the arguments in a
// Python call.
constexpr Param kDefiniteParams[] = {{"expr", true}, {"var", true}, {"lower", true}, {"upper", true}};
constexpr ArgSpec kDefiniteArgs{"integrate_definite()", kDefiniteParams};

// Works in three stages: read and check the arguments with the lock held, integrate without it,
// then wrap the result or raise with the lock held again. Each early return leaves a Python
// exception pending.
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
  // The integrator gets bare ids and a single pool, so an id from another pool would be looked up
  // in the wrong place. This has to come before the borrow, which covers expr's pool only.
  if (!check_same_pool("integrate_definite", {{"expr", expr->pool.get()},
                                              {"var", var->pool.get()},
                                              {"lower", lower->pool.get()},
                                              {"upper", upper->pool.get()}}))
    return nullptr;
  // A local of the function, so the shared borrow lasts through the unlocked integration and the
  // wrapping of the result.
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  // The variable must be a plain symbol: x is accepted, x**2 is not.
  if (!require_symbol("integrate_definite", "var", -1, pool, var->id)) return nullptr;
  // The bounds are checked as well as the integrand, since they are expressions of their own and
  // go to the integrator too.
  if (!check_depth(pool, expr->id) || !check_depth(pool, var->id) || !check_depth(pool, lower->id) ||
      !check_depth(pool, upper->id))
    return nullptr;
  // Plain ids are taken out here so that the lambda below does not touch the argument handles
  // while the lock is released.
  const ExprId e = expr->id, v = var->id, lo = lower->id, hi = upper->id;
  auto r = without_gil([&] { return definite::integrate_definite(e, v, lo, hi, pool); });
  if (!r) return integrate_error_to_pyerr(r.error()), nullptr;
  // The claim repeats the four ids of the call, in the same order, so that it states the very
  // integral that was computed. The result is tied to expr's pool, where its ids live.
  return wrap_derived_result(expr->pool.get(), std::move(*r), lean::IntegralClaim{e, v, lo, hi});
}

}  // namespace

// In the first example F is x**3/3, and F(3) - F(0) = 9 - 0 = 9. In the second the only pole in
// the upper half plane is i, with residue 1/(2i), and 2*pi*i times that is pi.
TESSARYN_PY_FUNCTION(integrate_definite, py_integrate_definite,
                     "integrate_definite(expr, var, lower, upper)\n--\n\n"
                     "The integral of `expr` over [lower, upper] as a DerivedResult: by residues for rational "
                     "integrands over the whole real line (pool.pos_infinity() and its negative), otherwise through an "
                     "antiderivative F and the fundamental theorem, with F's one-sided limits where a tangent in F has "
                     "a pole inside or at an end of the interval, and with detectors for poles, blow-ups and other "
                     "jumps. With symbolic bounds the conditions the value needs are its side conditions. When the "
                     "value cannot be established it raises IntegrationError (E-INT-001, or the code of the "
                     "antiderivative's own refusal) with a message that names what stopped it: a pole or blow-up of "
                     "the integrand inside the interval, a jump of F, a limit at an infinite bound that could not be "
                     "taken or is not finite. A message states that the integral diverges only where it says so (a "
                     "divergent integral, a pole of the integrand inside the interval); the others decline without "
                     "deciding it. BudgetExceededError when the budget stops the work.\n\n"
                     "Example:\n"
                     "    >>> import tessaryn\n"
                     "    >>> pool = tessaryn.ExprPool()\n"
                     "    >>> x = pool.symbol(\"x\")\n"
                     "    >>> print(tessaryn.integrate_definite(x**2, x, pool.integer(0), pool.integer(3)).value)\n"
                     "    9\n"
                     "    >>> oo = pool.pos_infinity()\n"
                     "    >>> print(tessaryn.integrate_definite(1 / (x**2 + 1), x, -oo, oo).value)\n"
                     "    pi\n");

}  // namespace tessaryn::lib
