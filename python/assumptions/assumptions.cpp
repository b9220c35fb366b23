// Assumptions from Python: the class Assumptions (an explicit set of facts
// on one pool, refined one predicate at a time), and push_assumptions /
// pop_assumptions, which make such a set the calling thread's ambient
// assumption scope for the sign queries and the rewrite engine.
#include <fmt/format.h>

#include <vector>

#include "derived/derived_result.h"
#include "expr/args.h"
#include "lib/errors.h"
#include "lib/exceptions.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"
#include "assumptions/assumptions_access.h"
#include "simplify/assumptions.h"

namespace tessaryn::lib {

namespace {

// The value of an Assumptions object: the context and a strong reference to
// the pool object whose ids it holds.
struct AssumptionsValue : PoolHold {
  // The ids stored in this context have a meaning only in the pool that PoolHold keeps alive. That
  // is why refine, simplify and is_positive compare the argument's pool object with the held one
  // before they use its id.
  assumptions::AssumptionContext context;
  explicit AssumptionsValue(PyObject* pool_object) noexcept : PoolHold(pool_object) {}
};

using PyAssumptions = Instance<AssumptionsValue>;

// Besides describing the type, this object is the key that Borrow::acquire and check_instance take
// to recognise an Assumptions object. constinit guarantees that it needs no dynamic
// initialisation, so static initialisers of other translation units can refer to it at load time.
constinit ClassSpec kAssumptionsClass = {
    "Assumptions", nullptr,
    "Pool-scoped assumptions for conservative simplification (stable top-level).\n\n"
    "Created empty for an ExprPool and grown with refine(predicate), each predicate (x > 0, y != 0, ...) "
    "built by that pool. Every refinement is tested for consistency with the ones before; the positive and "
    "non-zero facts it implies authorise the conditional rewrites of simplify (exp(log(x)) -> x needs x > 0). "
    "push_assumptions(a) makes the set the calling thread's ambient scope until pop_assumptions().",
    "(pool)", TESSARYN_INSTANCE_LAYOUT(PyAssumptions), nullptr,
};

// The core stack is popped through this when a Python-side scope is undone
// or its thread ends.
void pop_core_context() { assumptions::pop_context(); }
// The comma expression runs the installation while the module's statics are initialised and gives
// the constant a value that nothing reads. py_push_assumptions installs the same function again
// before it pushes a frame.
[[maybe_unused]] const bool kCorePopInstalled = (set_core_scope_pop(&pop_core_context), true);

constexpr Param kPoolParams[] = {{"pool", true}};
constexpr ArgSpec kNewArgs{"Assumptions()", kPoolParams};

// Creation does all the set-up: the value's constructor stores the pool object and leaves the
// context default-constructed, without predicates.
PyObject* assumptions_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  // The stored pointer is later handed to pool_of, so an object of another type must be turned
  // away here.
  if (!is_pool_object(a[0])) {
    downcast_error(a[0], "ExprPool");
    return argument_error("pool"), nullptr;
  }
  return create_instance_of<PyAssumptions>(type, a[0]);
}

constexpr Param kPredicateParams[] = {{"predicate", true}};
constexpr ArgSpec kRefineArgs{"Assumptions.refine()", kPredicateParams};

// Adds one predicate in place. The receiver is borrowed first and exclusively, then the argument
// is converted and its pool compared, and only then is the pool borrowed and the context changed.
// A failure in one of the earlier steps therefore leaves the set as it was.
PyObject* assumptions_refine(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRefineArgs, args, kwargs, a)) return nullptr;
  Borrow receiver;
  // Exclusive, because the context is written below while simplify, is_positive, predicates and
  // repr read it under shared borrows. Overlapping use ends in a borrow error instead of a
  // half-updated read.
  if (!receiver.acquire(self, kAssumptionsClass, Borrow::kExclusive)) return nullptr;
  AssumptionsValue& v = PyAssumptions::value_of(self);
  auto pred = extract_ref(a[0]);
  if (!pred) return argument_error("predicate"), nullptr;
  if (!check_same_pool("Assumptions.refine", {{"self.pool", v.pool}, {"predicate", pred->pool.get()}}))
    return nullptr;
  // Identity of the two pool objects is what counts: an id is only an index of one pool, and equal
  // numbers from two pools can name unrelated expressions.
  if (pred->pool.get() != v.pool) return raise_pool_mismatch(), nullptr;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  // A true result means failure here: refine hands back an error when the predicate contradicts
  // the set, and nothing when it was accepted.
  if (v.context.refine(pred->id, pool_of(v.pool))) {
    using E = assumptions::AssumptionError;
    return raise_coded(Exc::AssumptionError, E::kCode, error_catalog::format_message(E::kCode), E::kRemediation),
           nullptr;
  }
  Py_RETURN_NONE;
}

constexpr Param kExprParams[] = {{"expr", true}};
constexpr ArgSpec kSimplifyArgs{"Assumptions.simplify()", kExprParams};
constexpr ArgSpec kIsPositiveArgs{"Assumptions.is_positive()", kExprParams};

// Works in three stages: copy the context and take a pool reference under a short borrow of the
// receiver, check the expression, then run the rewrite engine without the GIL. Python errors and
// the result object are made only after the GIL is held again.
PyObject* assumptions_simplify(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSimplifyArgs, args, kwargs, a)) return nullptr;
  // A private copy of the context: the receiver is free again before the
  // work starts, and later refinements do not reach this run.
  assumptions::AssumptionContext context;
  // A reference of its own, taken while the receiver is borrowed, keeps the pool object alive for
  // the rest of the call.
  Ref pool_object;
  std::optional<ExprRef> expr;
  {
    Borrow receiver;
    if (!receiver.acquire(self, kAssumptionsClass, Borrow::kShared)) return nullptr;
    expr = extract_ref(a[0]);
    if (!expr) return argument_error("expr"), nullptr;
    const AssumptionsValue& v = PyAssumptions::value_of(self);
    context = v.context;
    pool_object = Ref::borrow(v.pool);
  }
  if (expr->pool.get() != pool_object.get()) return raise_pool_mismatch(), nullptr;
  // This borrow lasts until the function returns, so it also covers the stretch without the GIL.
  // Other shared users of the pool can go on meanwhile, but an exclusive borrow cannot start.
  Borrow pool_borrow;
  if (!pool_borrow.acquire(pool_object.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(pool_object.get());
  // Excessive nesting is refused before the engine walks the expression, and while the GIL is
  // still held so that the error can be set.
  if (!check_depth(pool, expr->id)) return nullptr;
  const ExprId id = expr->id;
  // The lambda touches the local context, the id and the C++ pool, but no Python object. A budget
  // stop comes back as a value, because no Python exception may be raised inside it.
  std::expected<Derived, budget::BudgetError> r = without_gil([&] { return context.simplify_or_stop(id, pool); });
  if (!r) return raise_budget_stop(r.error()), nullptr;
  return wrap_derived_result(pool_object.get(), std::move(*r));
}

// Looks through the facts first and reads the node only when none matches. For x of domain Real
// with a positive fact about x, the loop answers True; for y of domain Positive without facts, the
// loop finds nothing and the domain test answers True.
PyObject* assumptions_is_positive(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIsPositiveArgs, args, kwargs, a)) return nullptr;
  Borrow receiver;
  if (!receiver.acquire(self, kAssumptionsClass, Borrow::kShared)) return nullptr;
  const AssumptionsValue& v = PyAssumptions::value_of(self);
  auto expr = extract_ref(a[0]);
  if (!expr) return argument_error("expr"), nullptr;
  if (!check_same_pool("Assumptions.is_positive", {{"self.pool", v.pool}, {"expr", expr->pool.get()}}))
    return nullptr;
  if (expr->pool.get() != v.pool) return raise_pool_mismatch(), nullptr;
  // A syntactic test: a positive fact about exactly this expression, or a
  // symbol of domain Positive. No sign reasoning.
  for (const AssumptionFact& f : v.context.facts) {
    // Comparing ids is enough, since interning gives the same expression the same id within a
    // pool. A fact about x does not match 2*x, which has an id of its own.
    if (f.kind == AssumptionFact::Positive && f.subject == expr->id) Py_RETURN_TRUE;
  }
  Borrow pool_borrow;
  // The node reference below points into the pool, so the borrow has to be taken before it and
  // outlive it.
  if (!pool_borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprData& n = pool_of(v.pool).node(expr->id);
  // The kind is tested first, so that the domain is read only from a symbol node.
  return PyBool_FromLong(n.kind() == Kind::Symbol && n.domain() == Domain::Positive);
}

// Wraps the asserted predicates, not the facts derived from them that is_positive searches. The
// Python list is built from the ids, so editing it does not alter the set.
PyObject* assumptions_predicates(PyObject* self, void*) {
  Borrow receiver;
  if (!receiver.acquire(self, kAssumptionsClass, Borrow::kShared)) return nullptr;
  const AssumptionsValue& v = PyAssumptions::value_of(self);
  return wrap_expr_list(v.pool, v.context.predicates);
}

// Prints only the count, which needs no pool borrow; a fresh object gives "Assumptions(0
// predicates)".
PyObject* assumptions_repr(PyObject* self) {
  Borrow receiver;
  if (!receiver.acquire(self, kAssumptionsClass, Borrow::kShared)) return nullptr;
  const AssumptionsValue& v = PyAssumptions::value_of(self);
  return PyUnicode_FromString(fmt::format("Assumptions({} predicates)", v.context.predicates.size()).c_str());
}

// The text up to the "--" line of each docstring is the signature, which CPython splits off for
// introspection. It has to agree with the parameter names in the Param arrays above.
const PyMethodDef kAssumptionsMethods[] = {
    method_def<&assumptions_refine>(
        "refine",
        "refine($self, predicate)\n--\n\n"
        "Adds `predicate` (a predicate of this pool) to the set. Raises AssumptionError \"E-SIMPLIFY-001\" and "
        "leaves the set unchanged when it contradicts the predicates asserted before."),
    method_def<&assumptions_simplify>(
        "simplify",
        "simplify($self, expr)\n--\n\n"
        "`expr` through the default rewrite rules under the facts of this set and of the symbols' domains, "
        "as a DerivedResult; the conditional rewrites record the facts they rely on as side conditions."),
    method_def<&assumptions_is_positive>(
        "is_positive",
        "is_positive($self, expr)\n--\n\n"
        "Whether `expr` is stated positive: a positive fact of this set about exactly `expr`, or a symbol of "
        "domain Positive. No inference (2*x is not positive because x is)."),
};
// The null setter makes the attribute read-only, which leaves refine as the way to add predicates
// from Python.
const PyGetSetDef kAssumptionsGetters[] = {
    {"predicates", getter_fn<&assumptions_predicates>(), nullptr, "Predicates explicitly asserted in this context.",
     nullptr},
};
const PyType_Slot kAssumptionsSlots[] = {{Py_tp_new, slot<&assumptions_new>()},
                                         {Py_tp_repr, slot<&assumptions_repr>()}};
ItemTable kAssumptionsItems{kAssumptionsMethods, kAssumptionsGetters, {}, kAssumptionsSlots};

// --- the ambient scope ----------------------------------------------------------------

constexpr Param kScopeParams[] = {{"assumptions", true}};
constexpr ArgSpec kPushArgs{"push_assumptions()", kScopeParams};

// Keeps two stacks in step: the core stack that the engine reads, and the Python-side stack that
// holds the object. Everything that can fail with an error return happens before the first push,
// so such a failure leaves both untouched.
PyObject* py_push_assumptions(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kPushArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kAssumptionsClass)) return argument_error("assumptions"), nullptr;
  std::vector<ExprId> predicates;
  PyObject* pool_object = nullptr;
  {
    Borrow receiver;
    if (!receiver.acquire(a[0], kAssumptionsClass, Borrow::kShared)) return nullptr;
    const AssumptionsValue& v = PyAssumptions::value_of(a[0]);
    // Copying the ids lets the receiver's borrow end at once, so the object can still be refined
    // while its scope is active.
    predicates = v.context.predicates;
    // A plain pointer suffices, because the caller's argument keeps the Assumptions object alive,
    // and that object holds the pool.
    pool_object = v.pool;
  }
  Borrow pool_borrow;
  if (!pool_borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  // Installed before the push, so that no frame exists without a way to pop its core half.
  set_core_scope_pop(&pop_core_context);
  assumptions::push_context(predicates, pool_of(pool_object));
  // The object (and with it its pool) stays alive while the frame is on the
  // stack; later refinements do not change the frame pushed here.
  push_assumption_scope(a[0]);
  Py_RETURN_NONE;
}

// Undoes one push on the calling thread. After push(a) and push(b), the first pop makes a the
// innermost scope again, the second leaves none, and a third raises RuntimeError.
PyObject* py_pop_assumptions(PyObject*, PyObject*) {
  if (!pop_assumption_scope()) {
    PyErr_SetString(PyExc_RuntimeError, "pop_assumptions() called with no active assumption scope on this thread");
    return nullptr;
  }
  Py_RETURN_NONE;
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(assumptions, kAssumptionsClass, kAssumptionsItems);
TESSARYN_PY_CLASS(Assumptions, kAssumptionsClass);

TESSARYN_PY_FUNCTION(push_assumptions, &py_push_assumptions,
                     "push_assumptions(assumptions)\n--\n\n"
                     "Makes a copy of the predicates of `assumptions` (an Assumptions object) the innermost "
                     "assumption scope of the calling thread: the sign queries and the rewrite engine see them "
                     "until the matching pop_assumptions(). Scopes pair LIFO on one thread and are invisible to "
                     "other threads.");
TESSARYN_PY_FUNCTION(pop_assumptions, &py_pop_assumptions,
                     "pop_assumptions()\n--\n\n"
                     "Removes the innermost assumption scope that push_assumptions pushed on this thread. Raises "
                     "RuntimeError when there is none.");

// For other bindings: the pool object of an Assumptions object and a copy of
// its facts: 1 on success, 0 (no error set) when `obj` is not an Assumptions
// object, -1 with the borrow error set when it is mutably borrowed.
int assumptions_facts_of(PyObject* obj, PyObject*& pool_object, std::vector<AssumptionFact>& facts) {
  if (!check_instance(obj, kAssumptionsClass)) return 0;
  Borrow receiver;
  if (!receiver.acquire(obj, kAssumptionsClass, Borrow::kShared)) return -1;
  const AssumptionsValue& v = PyAssumptions::value_of(obj);
  facts = v.context.facts;
  // The pointer is borrowed from obj. A caller that may outlive obj must take a reference of its
  // own.
  pool_object = v.pool;
  return 1;
}

// Copies the whole context, predicates as well as facts, so the result is unaffected by later
// refinements. The empty result covers both an object of another type and a failed borrow. The
// pool pointer inside is not owned, so obj must stay alive while it is used.
std::optional<AssumptionsCopy> assumptions_copy(PyObject* obj) {
  Borrow receiver;
  if (!check_instance(obj, kAssumptionsClass)) return std::nullopt;
  if (!receiver.acquire(obj, kAssumptionsClass, Borrow::kShared)) return std::nullopt;
  const AssumptionsValue& v = PyAssumptions::value_of(obj);
  return AssumptionsCopy{v.context, v.pool};
}

}  // namespace tessaryn::lib
