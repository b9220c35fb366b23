// The module function simplify_expanded: products and powers of sums
// multiplied out as whole polynomials (within bounded limits), then the
// default rewrite rules with distributive expansion switched on.
#include "derived/one_expr_call.h"
#include "lib/registry.h"
#include "simplify/expanded.h"

namespace tessaryn::lib {
namespace {

constexpr Param kExprParams[] = {{"expr", true}};
constexpr ArgSpec kSimplifyExpandedArgs{"simplify_expanded()", kExprParams};

// The pre-pass runs only up to depth 256 and the engine under its stack
// guard, so a deep expression may pass unless it mentions a symbol whose
// domain carries facts.
PyObject* py_simplify_expanded(PyObject*, PyObject* args, PyObject* kwargs) {
  return derived_of_one_expr(kSimplifyExpandedArgs, args, kwargs, [](ExprId id, ExprPool& pool) {
    return simplify::simplify_expanded_or_stop(id, pool);
  });
}

}  // namespace

TESSARYN_PY_FUNCTION(simplify_expanded, &py_simplify_expanded,
                     "simplify_expanded(expr)\n--\n\n"
                     "`expr` with distributive expansion (a + b) * c -> a*c + b*c added to the default rules, as a "
                     "DerivedResult. Products and integer powers of sums are first multiplied out as whole "
                     "polynomials (steps \"expand_polynomial\"), then the default rules and the expansion rules "
                     "run to a fixed point. Expansions whose result would be too large are left as they are, with "
                     "a step \"expand_pow_limit_reached\" or \"expand_mul_limit_reached\" at the end of the log. "
                     "Raises BudgetExceededError when a budget of this thread stops the run.");

}  // namespace tessaryn::lib
