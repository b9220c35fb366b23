// The module functions simplify_trig, simplify_trig_normal_form and
// simplify_log_exp: the rewrite engine with the trigonometric list, the
// trigonometric normal-form list and the logarithm/exponential list.
#include <vector>

#include "derived/one_expr_call.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "simplify/egraph/trig_normal_form.h"
#include "simplify/egraph/trig_rules.h"
#include "simplify/engine.h"
#include "simplify/log_exp_rules.h"

namespace tessaryn::lib {

// Defined with the Assumptions class (assumptions/assumptions.cpp).
int assumptions_facts_of(PyObject* obj, PyObject*& pool_object, std::vector<AssumptionFact>& facts);

namespace {

constexpr Param kExprParams[] = {{"expr", true}};
constexpr ArgSpec kTrigArgs{"simplify_trig()", kExprParams};
constexpr ArgSpec kTrigNormalArgs{"simplify_trig_normal_form()", kExprParams};
// The false marks `assumptions` as optional; when the caller leaves it out, its slot a[1] is null
// and py_simplify_log_exp skips the facts.
constexpr Param kLogExpParams[] = {{"expr", true}, {"assumptions", false}};
constexpr ArgSpec kLogExpArgs{"simplify_log_exp()", kLogExpParams};

// The one-argument calls differ only in their spec and in the rule list the lambda runs;
// derived_of_one_expr does the rest.
PyObject* py_simplify_trig(PyObject*, PyObject* args, PyObject* kwargs) {
  return derived_of_one_expr(kTrigArgs, args, kwargs, [](ExprId id, ExprPool& pool) {
    return rulesets::simplify_trig(id, pool);
  });
}

PyObject* py_simplify_trig_normal_form(PyObject*, PyObject* args, PyObject* kwargs) {
  return derived_of_one_expr(kTrigNormalArgs, args, kwargs, [](ExprId id, ExprPool& pool) {
    return rulesets::simplify_trig_normal_form_or_stop(id, pool);
  });
}

// The facts of `assumptions` are copied before the lock is released; the
// rule engine adds those of the symbols' domains itself.
PyObject* py_simplify_log_exp(PyObject*, PyObject* args, PyObject* kwargs) {
  // The second argument keeps this function from using derived_of_one_expr, so it parses, borrows,
  // checks the depth, runs and wraps by itself.
  Args a;
  if (!extract_arguments(kLogExpArgs, args, kwargs, a)) return nullptr;
  auto expr = extract_ref(a[0]);
  // A failed extract_ref is reported here as an error that names the argument `expr`.
  if (!expr) return argument_error("expr"), nullptr;
  // Stays empty when no assumptions are given, and the run then has no facts from the caller.
  std::vector<AssumptionFact> facts;
  if (a[1] != nullptr) {
    PyObject* facts_pool = nullptr;
    // The answer has three cases: below zero a Python error is already set and is passed on, zero
    // means the object is of the wrong kind and the error is raised here, above zero the facts and
    // their pool have been filled in.
    const int got = assumptions_facts_of(a[1], facts_pool, facts);
    if (got < 0) return nullptr;
    if (got == 0) return argument_error("assumptions"), nullptr;
    // Pools are compared by object identity. The facts refer to nodes by ids of their own pool,
    // which would name unrelated nodes in another one, so a mismatch ends the call before the run.
    if (facts_pool != expr->pool.get()) return raise_pool_mismatch(), nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  // The pool is read here, so this has to follow the borrow.
  if (!check_depth(pool, expr->id)) return nullptr;
  const ExprId id = expr->id;
  std::expected<Derived, budget::BudgetError> r =
      without_gil([&] { return rulesets::simplify_log_exp_or_stop(id, pool, facts); });
  if (!r) return raise_budget_stop(r.error()), nullptr;
  // The Python result is built only after without_gil has returned, when the interpreter lock is
  // held again.
  return wrap_derived_result(expr->pool.get(), std::move(*r));
}

}  // namespace

// In the example at the end, the double-angle rule turns 2 sin(x) cos(x) into sin(2x), and
// collecting the coefficients 1 and -1 leaves 0.
TESSARYN_PY_FUNCTION(simplify_trig, &py_simplify_trig,
                     "simplify_trig(expr)\n--\n\n"
                     "`expr` simplified with trigonometric identities, as a DerivedResult whose steps are the "
                     "rewrites made: sin(-x) -> -sin(x), cos(-x) -> cos(x), tan(x) -> sin(x)/cos(x), "
                     "sin(x)^2 + cos(x)^2 -> 1, cosh(x)^2 - sinh(x)^2 -> 1, the double-angle forms "
                     "2 sin(x) cos(x) -> sin(2x) and cos(x)^2 - sin(x)^2 -> cos(2x), and the angle differences "
                     "sin(x)cos(y) - cos(x)sin(y) -> sin(x - y), cos(x)cos(y) + sin(x)sin(y) -> cos(x - y). Only "
                     "these rules run (the default arithmetic rules do not); the result is then collected: "
                     "like terms of its sums are combined, so sin(2x) - 2 sin(x) cos(x) gives 0.");

TESSARYN_PY_FUNCTION(simplify_trig_normal_form, &py_simplify_trig_normal_form,
                     "simplify_trig_normal_form(expr)\n--\n\n"
                     "`expr` in a trigonometric normal form, as a DerivedResult: the default algebraic rules with "
                     "bounded polynomial expansion, together with argument-sign normalisation and the Pythagorean "
                     "identity including its multi-angle case, run to a fixed point. It works in the sin/cos "
                     "monomial basis and introduces no compound-angle forms such as sin(2u) or sin(u + v).");

// For example, exp(log(x)) is left alone for a plain real x and becomes x once x is known to be
// positive.
TESSARYN_PY_FUNCTION(simplify_log_exp, &py_simplify_log_exp,
                     "simplify_log_exp(expr, assumptions=None)\n--\n\n"
                     "`expr` simplified with logarithm and exponential identities, as a DerivedResult. "
                     "log(exp(x)) -> x (where x is proved real: real symbols and numbers, functions real on the reals "
                     "of real arguments), exp(x)*exp(y) -> exp(x + y) and exp(x)^n -> exp(n*x) apply "
                     "unconditionally; the branch-cut identities (exp(log(x)) -> x, sums and powers of "
                     "logarithms) apply only under positivity facts from `assumptions` (an Assumptions object of "
                     "the pool of `expr`) or from symbols of domain Positive, and their steps record the facts "
                     "they rely on.");

}  // namespace tessaryn::lib
