// The folder python/simplify holds `simplify`, `simplify_expanded`, `simplify_trig`,
// `simplify_trig_normal_form`, `simplify_log_exp`, `simplify_par`, `simplify_redex`,
// `simplify_auto`, `simplify_strategy`, `simplify_pauli`, `simplify_clifford_orthogonal`,
// `_derived_result_context_simplify`.
//
// The module function simplify: the default rewrite-rule simplifier on one
// expression, answered as a DerivedResult whose steps are the rewrites made.
#include "derived/one_expr_call.h"
#include "lib/registry.h"
#include "simplify/engine.h"

namespace tessaryn::lib {
namespace {

constexpr Param kExprParams[] = {{"expr", true}};
constexpr ArgSpec kSimplifyArgs{"simplify()", kExprParams};

// The engine runs under its stack guard, so a deep expression may pass
// unless it mentions a symbol whose domain carries facts.
PyObject* py_simplify(PyObject*, PyObject* args, PyObject* kwargs) {
  return derived_of_one_expr(kSimplifyArgs, args, kwargs,
                             [](ExprId id, ExprPool& pool) { return rules::simplify_or_stop(id, pool); });
}

}  // namespace

TESSARYN_PY_FUNCTION(simplify, &py_simplify,
                     "simplify(expr)\n--\n\n"
                     "`expr` through the default rewrite rules (like terms and factors collected, sums, products "
                     "and integer powers of exact numbers computed (2 + 3 gives 5, 2^10 gives 1024; Floats are "
                     "left as they stand), neutral elements dropped, the built-in functions' own simplifications "
                     "at exact points such as sin(0) = 0 and sqrt(4) = 2, while cos(pi) and sqrt(8) stay as "
                     "written) until nothing changes, as a DerivedResult whose steps are the rewrites made, in "
                     "order. The value is an "
                     "expression equal to `expr`. Raises BudgetExceededError when a budget of this thread stops "
                     "the run.\n\n"
                     "Example:\n"
                     "    >>> import tessaryn\n"
                     "    >>> pool = tessaryn.ExprPool()\n"
                     "    >>> x = pool.symbol(\"x\")\n"
                     "    >>> r = tessaryn.simplify(3 * x - x + tessaryn.sin(pool.integer(0)))\n"
                     "    >>> print(r.value)\n"
                     "    (x * 2)\n"
                     "    >>> print(r.derivation)\n"
                     "    step 1: const_fold applied to sin(0) \u2192 0\n"
                     "    step 2: add_zero applied to ((x * 3) + (x * -1) + 0) \u2192 ((x * 3) + (x * -1))\n"
                     "    step 3: collect_add_terms applied to ((x * 3) + (x * -1)) \u2192 (x * 2)\n");

}  // namespace tessaryn::lib
