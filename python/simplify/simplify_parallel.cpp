// The module functions of the parallel simplifiers (simplify_par,
// simplify_redex, simplify_auto, simplify_strategy), of the Pauli and
// orthogonal Clifford rules (simplify_pauli, simplify_clifford_orthogonal),
// and _derived_result_context_simplify, the post-processing step of the
// Python-side context layer.
#include <expected>
#include <string_view>
#include <utility>

#include "derived/derived_result.h"
#include "derived/one_expr_call.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "simplify/engine.h"
#include "simplify/parallel.h"
#include "simplify/pauli_clifford.h"
#include "simplify/strategy.h"

namespace tessaryn::lib {
namespace {

// Gives Python callers the parallel and algebra-specific simplifiers, by three routes. The
// fork-join, level and auto calls hand a lambda to derived_of_one_expr, while the strategy, Pauli
// and Clifford calls pass theirs to held_lock_call, which borrows the pool and checks the depth
// before running it. The context step starts from a finished DerivedResult instead of an
// expression and joins the old and new steps itself. Where a core call answers through
// std::expected in these bodies, its error becomes a Python exception before anything is wrapped.
constexpr Param kExprParams[] = {{"expr", true}};
// Each spec carries the call name of its own function, so the specs are separate although all six
// share kExprParams.
constexpr ArgSpec kParArgs{"simplify_par()", kExprParams};
constexpr ArgSpec kRedexArgs{"simplify_redex()", kExprParams};
constexpr ArgSpec kAutoArgs{"simplify_auto()", kExprParams};
constexpr ArgSpec kStrategyArgs{"simplify_strategy()", kExprParams};
constexpr ArgSpec kPauliArgs{"simplify_pauli()", kExprParams};
constexpr ArgSpec kCliffordArgs{"simplify_clifford_orthogonal()", kExprParams};
constexpr Param kDrParams[] = {{"dr", true}};
constexpr ArgSpec kContextArgs{"_derived_result_context_simplify()", kDrParams};

// The parallel drivers run on the thread pool without the interpreter lock;
// the first budget refusal met by any worker is the run's stop, raised as
// BudgetExceededError.
PyObject* py_simplify_par(PyObject*, PyObject* args, PyObject* kwargs) {
  return derived_of_one_expr(kParArgs, args, kwargs,
                             [](ExprId id, ExprPool& pool) { return rules::simplify_par_or_stop(id, pool); });
}

PyObject* py_simplify_redex(PyObject*, PyObject* args, PyObject* kwargs) {
  // The lambda gets only a node id and the core pool, no Python object, so it can run without the
  // interpreter lock.
  return derived_of_one_expr(kRedexArgs, args, kwargs,
                             [](ExprId id, ExprPool& pool) { return redex::simplify_redex_or_stop(id, pool); });
}

// The schedule is picked inside simplify_auto_or_stop. This wrapper does not call
// choose_strategy_or_stop itself, so a change to the choice belongs in the core, where
// py_simplify_strategy asks for it too.
PyObject* py_simplify_auto(PyObject*, PyObject* args, PyObject* kwargs) {
  return derived_of_one_expr(kAutoArgs, args, kwargs,
                             [](ExprId id, ExprPool& pool) { return dispatch::simplify_auto_or_stop(id, pool); });
}

// The body of the members that keep the interpreter lock for their run.
template <class Run>
PyObject* held_lock_call(const ArgSpec& spec, PyObject* args, PyObject* kwargs, Run&& run) {
  // The template argument 1 matches the single entry of kExprParams. On failure the null return
  // passes on the Python error already set.
  auto e = extract_expr_arguments<1>(spec, args, kwargs);
  if (!e) return nullptr;
  // This refers into `e`, so `e` has to stay alive until `run` has returned.
  const ExprRef& expr = (*e)[0];
  Borrow borrow;
  // The pool is borrowed before anything reads it. `borrow` is local to the whole function, so it
  // also covers the run and the wrapping of its result.
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  // The depth is tested before the run, so an expression that fails here never reaches the rules
  // or the strategy choice.
  if (!check_depth_unless_exempt(pool, expr.id)) return nullptr;
  return run(expr, pool);
}

// Nothing is rewritten here: the expression is only measured and the answer is a plain str. The
// lambda spells out its return type because its returns mix nullptr and PyObject*, which type
// deduction would reject.
PyObject* py_simplify_strategy(PyObject*, PyObject* args, PyObject* kwargs) {
  return held_lock_call(kStrategyArgs, args, kwargs, [](const ExprRef& expr, ExprPool& pool) -> PyObject* {
    const std::expected<dispatch::Strategy, budget::BudgetError> chosen =
        dispatch::choose_strategy_or_stop(expr.id, pool);
    // The comma expression raises the exception first and then yields the null that tells Python a
    // call has failed.
    if (!chosen) return raise_budget_stop(chosen.error()), nullptr;
    const std::string_view name = dispatch::strategy_name(*chosen);
    // The length is passed because a string_view need not end in a null byte. Python copies the
    // characters into the new str.
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
  });
}

PyObject* py_simplify_pauli(PyObject*, PyObject* args, PyObject* kwargs) {
  return held_lock_call(kPauliArgs, args, kwargs, [](const ExprRef& expr, ExprPool& pool) -> PyObject* {
    // Left non-const, unlike `chosen` above, because the Derived is moved out of it below.
    std::expected<Derived, budget::BudgetError> r = rulesets::simplify_pauli_or_stop(expr.id, pool);
    if (!r) return raise_budget_stop(r.error()), nullptr;
    // The result is tied to the pool object of the argument, since its ids have a meaning only in
    // that pool.
    return wrap_derived_result(expr.pool.get(), std::move(*r));
  });
}

PyObject* py_simplify_clifford_orthogonal(PyObject*, PyObject* args, PyObject* kwargs) {
  // Takes the same path as py_simplify_pauli and differs only in the rule set called, so a change
  // to the locking or checks in held_lock_call reaches both.
  return held_lock_call(kCliffordArgs, args, kwargs, [](const ExprRef& expr, ExprPool& pool) -> PyObject* {
    std::expected<Derived, budget::BudgetError> r = rulesets::simplify_clifford_orthogonal_or_stop(expr.id, pool);
    if (!r) return raise_budget_stop(r.error()), nullptr;
    return wrap_derived_result(expr.pool.get(), std::move(*r));
  });
}

// The default simplifier on the value of `dr`. An unchanged value answers a
// copy of `dr` (value, steps, claim and any certificate already computed);
// a changed one answers the new value with the steps of `dr`, one
// "context_simplify" step from the old value to the new one and the steps
// of the simplification, the claim of `dr`, and empty certificate caches.
// No depth check: the engine runs under its stack guard.
PyObject* py_derived_result_context_simplify(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContextArgs, args, kwargs, a)) return nullptr;
  // The class is checked before value_of below treats the object as a DerivedResult.
  if (!check_instance(a[0], kDerivedResultClass)) return argument_error("dr"), nullptr;
  Borrow dr_borrow;
  // Two borrows are needed, in this order: the pool is known only by reading `dr`, so `dr` must be
  // borrowed first.
  if (!dr_borrow.acquire(a[0], kDerivedResultClass, Borrow::kShared)) return nullptr;
  // A reference, not a copy. It is read again after the run, during which other Python threads may
  // proceed, so dr_borrow has to last until the return.
  const DerivedResultValue& dr = PyDerivedResult::value_of(a[0]);
  PyObject* pool_object = dr.pool;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(pool_object);
  const ExprId value = dr.result.value;
  // The lambda uses only the copied id and the core pool, because no Python object may be touched
  // while the lock is released.
  std::expected<Derived, budget::BudgetError> run = without_gil([&] { return rules::simplify_or_stop(value, pool); });
  if (!run) return raise_budget_stop(run.error()), nullptr;
  Derived& simplified = *run;
  // Ids are compared, not printed forms. When the id is the same, the log of this run is dropped
  // and only the steps of `dr` remain.
  if (simplified.value == value) {
    PyObject* out = wrap_derived_result(pool_object, dr.result, dr.claim, dr.checked);
    if (out == nullptr) return nullptr;
    DerivedResultValue& copy = PyDerivedResult::value_of(out);
    // The cached text, rendered steps and certificate can be carried over because value and steps
    // are the same as in `dr`.
    copy.derivation_text = dr.derivation_text;
    copy.rendered_steps = dr.rendered_steps;
    copy.certificate = dr.certificate;
    return out;
  }
  Derived combined;
  combined.log.variable = dr.result.log.variable;
  // The order of the log is old steps, joining step, new steps. With 2 steps in `dr` and 3 from
  // the simplifier the result has 2 + 1 + 3 = 6.
  combined.log.steps = dr.result.log.steps;
  combined.log.steps.push_back(RewriteStep{"context_simplify", value, simplified.value, {}});
  // The steps may be moved because simplified.log is not read again; only simplified.value is used
  // below.
  for (RewriteStep& s : simplified.log.steps) combined.log.steps.push_back(std::move(s));
  combined.value = simplified.value;
  // No cached text or certificate is copied here, as those of `dr` describe the old value and the
  // shorter log.
  return wrap_derived_result(pool_object, std::move(combined), dr.claim, dr.checked);
}

}  // namespace

// In these docstrings the text before the "--" line is the signature that Python's inspect tools
// read, so it must stay in step with the ArgSpec.
TESSARYN_PY_FUNCTION(simplify_par, &py_simplify_par,
                     "simplify_par(expr)\n--\n\n"
                     "`expr` through the default rewrite rules on the thread pool, fork-join: the operands of "
                     "every sum or product of four or more operands are rewritten in parallel. The value is the "
                     "same as that of simplify (its sums and products may list their operands in another "
                     "order); the order of the steps of the DerivedResult may differ between runs. A budget "
                     "of this thread (deadline, step or memory limit) and the cancel flag hold for every worker "
                     "thread; a stop raises BudgetExceededError.");

TESSARYN_PY_FUNCTION(simplify_redex, &py_simplify_redex,
                     "simplify_redex(expr)\n--\n\n"
                     "`expr` through the default rewrite rules on the thread pool, level by level: all nodes of "
                     "one height are rewritten in parallel, lower heights first. The value is the same as that "
                     "of simplify; the steps come in the same order on every run and for every number of "
                     "processors (on a pool that already holds the nodes the rules create, also with the same "
                     "operand order). Budgets and the cancel flag hold for every worker thread; a stop raises "
                     "BudgetExceededError.");

TESSARYN_PY_FUNCTION(simplify_auto, &py_simplify_auto,
                     "simplify_auto(expr)\n--\n\n"
                     "`expr` through the parallel simplifier that simplify_strategy names for it (simplify_par or "
                     "simplify_redex), as a DerivedResult with the same value as simplify.");

// By this rule, with 8 or more workers, 80 distinct nodes at height 4 give 80 / 5 = 16 and so
// "fork_join", while 30 nodes at that height give 6 and so "level_scheduled".
TESSARYN_PY_FUNCTION(simplify_strategy, &py_simplify_strategy,
                     "simplify_strategy(expr)\n--\n\n"
                     "The parallel schedule simplify_auto would use for `expr`: \"level_scheduled\" when the "
                     "thread pool has fewer than 8 worker threads; otherwise \"fork_join\" when the number of "
                     "distinct nodes of `expr` divided by its height plus one is at least 8 (a wide expression), "
                     "\"level_scheduled\" when it is below. The answer depends on the machine as well as on the "
                     "expression. (\"sequential\" is never returned: the parallel schedules are always present.)");

TESSARYN_PY_FUNCTION(simplify_pauli, &py_simplify_pauli,
                     "simplify_pauli(expr)\n--\n\n"
                     "`expr` through the default rewrite rules plus the Pauli product table on the "
                     "non-commutative symbols sx, sy, sz (create them with domain=Domain.Complex, "
                     "commutative=False): a product of exactly two of them becomes 1 (equal factors) or "
                     "ImagUnit times the third, with the sign of the permutation (sx*sy -> ImagUnit*sz, "
                     "sy*sx -> -1*ImagUnit*sz). ImagUnit is a commutative symbol of domain Complex, not I. "
                     "Equal adjacent factors are merged into a power by the default rules first, so sx*sx "
                     "ends as sx**2.");

TESSARYN_PY_FUNCTION(simplify_clifford_orthogonal, &py_simplify_clifford_orthogonal,
                     "simplify_clifford_orthogonal(expr)\n--\n\n"
                     "`expr` through the default rewrite rules plus orthogonal Clifford anticommutation on the "
                     "non-commutative symbols cliff_e1, cliff_e2: a product of exactly these two factors "
                     "cliff_e1*cliff_e2 becomes -1*cliff_e2*cliff_e1 (cliff_e2*cliff_e1 is the normal form), "
                     "and a product of a generator with itself becomes 1 unless the default rules have merged "
                     "it into a power first.");

TESSARYN_PY_FUNCTION(_derived_result_context_simplify, &py_derived_result_context_simplify,
                     "_derived_result_context_simplify(dr)\n--\n\n"
                     "The post-processing step the context layer runs when its simplify option is on: the "
                     "default simplifier on the value of the DerivedResult `dr`. An unchanged value gives a "
                     "result equal to `dr` (value, steps, claims); otherwise the steps of `dr`, then one "
                     "context_simplify step from the old value to the new one, then the simplifier's steps, "
                     "with the claims of `dr`.");

}  // namespace tessaryn::lib
