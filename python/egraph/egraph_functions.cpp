// The e-graph simplifier from Python: the settings class EgraphConfig and
// the functions simplify_egraph and simplify_egraph_with.
#include <fmt/format.h>

#include <expected>
#include <optional>

#include "derived/derived_result.h"
#include "expr/args.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "simplify/egraph/config.h"
#include "simplify/egraph/driver.h"

namespace tessaryn::lib {

namespace {

// --- EgraphConfig ---------------------------------------------------------------------------

using PyEgraphConfig = Instance<egraph::EgraphConfig>;

constinit ClassSpec kEgraphConfigClass = {
    "EgraphConfig", nullptr,
    "Python-visible configuration for the e-graph simplifier.\n\n"
    "The arguments have the same defaults as the simplifier's built-in settings. shrink_iters, explore_iters "
    "and const_fold_iters are the iteration counts of the shrinking, exploring and constant-folding runs; "
    "node_limit (None: no limit) is the largest number of distinct nodes an input may have; iter_limit (None: "
    "no limit) caps each of the three counts; include_trig_rules and include_log_exp_rules switch those rule "
    "groups on; disjoint_schedule chooses match-disjoint rule groups run in turn instead of one combined shrink "
    "group and one combined explore group. Objects are immutable.",
    "(shrink_iters=..., explore_iters=..., const_fold_iters=..., node_limit=None, iter_limit=None, "
    "include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)",
    TESSARYN_INSTANCE_LAYOUT(PyEgraphConfig), nullptr,
};

// A count or limit: an int from 0 to 2^64 - 1 (ValueError outside that
// range, TypeError for anything but an int), the error naming `name`.
std::optional<uint64_t> config_count(PyObject* obj, const char* name) {
  // Tested before the conversion so that a float, a str or None gets a TypeError with its type
  // name. A bool passes, being a subclass of int in Python.
  if (!PyLong_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, fmt::format("expected int, got {}", python_type_name(obj)).c_str());
    // Called with the TypeError already pending: it works on that error, so the order of these two
    // calls matters.
    argument_error(name);
    return std::nullopt;
  }
  auto v = extract_u64_argument(obj);
  if (!v) argument_error(name);
  return v;
}

// The counts refuse None (it is not absent for them); the limits take None
// as no limit.
constexpr Param kConfigParams[] = {
    {"shrink_iters", false, false, false},  {"explore_iters", false, false, false},
    {"const_fold_iters", false, false, false}, {"node_limit", false},
    {"iter_limit", false},                  {"include_trig_rules", false, false, false},
    {"include_log_exp_rules", false, false, false}, {"disjoint_schedule", false, false, false},
};
// The order of kConfigParams fixes the slots read by egraph_config_new: 0 to 2 are the counts, 3
// and 4 the limits, 5 to 7 the switches. A parameter added or moved there needs the offsets and
// pointer arrays below changed with it.
constexpr ArgSpec kConfigArgs{"EgraphConfig()", kConfigParams};

PyObject* egraph_config_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kConfigArgs, args, kwargs, a)) return nullptr;
  // Starts from the built-in defaults; each argument that was given overwrites one member, so an
  // omitted one keeps its default without being repeated here.
  egraph::EgraphConfig c;
  // Converted in parameter order; the first failure is raised.
  uint64_t* counts[] = {&c.shrink_iters, &c.explore_iters, &c.const_fold_iters};
  for (int i = 0; i < 3; ++i) {
    // A null slot is an omitted argument. None is not turned into null for the counts, so
    // shrink_iters=None reaches config_count and fails there with a TypeError.
    if (a[i] == nullptr) continue;
    auto v = config_count(a[i], kConfigParams[i].name);
    if (!v) return nullptr;
    *counts[i] = *v;
  }
  // Pointers to optionals, since a limit can be absent. A limit of 0 is stored as a present value
  // and stays distinct from no limit.
  std::optional<uint64_t>* limits[] = {&c.node_limit, &c.iter_limit};
  for (int i = 0; i < 2; ++i) {
    if (a[3 + i] == nullptr) continue;
    // The offset 3 applies to the slot and to the parameter name alike: for i = 1 this reads a[4]
    // and names iter_limit in an error.
    auto v = config_count(a[3 + i], kConfigParams[3 + i].name);
    if (!v) return nullptr;
    *limits[i] = *v;
  }
  bool* switches[] = {&c.include_trig_rules, &c.include_log_exp_rules, &c.disjoint_schedule};
  for (int i = 0; i < 3; ++i) {
    if (a[5 + i] == nullptr) continue;
    // The member's current value, still the default at this point, is passed along as the
    // fallback. The result is tested for presence, not for truth, so an explicit False is stored
    // and not mistaken for a failure.
    auto v = extract_bool(a[5 + i], kConfigParams[5 + i].name, *switches[i]);
    if (!v) return nullptr;
    *switches[i] = *v;
  }
  // The object is created only after every conversion has succeeded, so a failed call leaves no
  // half-filled EgraphConfig behind.
  return create_instance_of<PyEgraphConfig>(type, c);
}

// Returns a reference into the Python object, valid only while `self` is alive; code that releases
// the interpreter lock should work on a copy, as simplify_egraph_with does.
const egraph::EgraphConfig& config_of(PyObject* self) { return PyEgraphConfig::value_of(self); }

PyObject* u64_to_py(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
// Mirrors the constructor: an absent limit reads back as None, and a limit of 0 as the int 0.
PyObject* limit_to_py(const std::optional<uint64_t>& v) {
  if (!v) Py_RETURN_NONE;
  return u64_to_py(*v);
}

PyObject* get_shrink_iters(PyObject* self, void*) { return u64_to_py(config_of(self).shrink_iters); }
PyObject* get_explore_iters(PyObject* self, void*) { return u64_to_py(config_of(self).explore_iters); }
PyObject* get_const_fold_iters(PyObject* self, void*) { return u64_to_py(config_of(self).const_fold_iters); }
PyObject* get_node_limit(PyObject* self, void*) { return limit_to_py(config_of(self).node_limit); }
PyObject* get_iter_limit(PyObject* self, void*) { return limit_to_py(config_of(self).iter_limit); }
PyObject* get_include_trig_rules(PyObject* self, void*) { return PyBool_FromLong(config_of(self).include_trig_rules); }
PyObject* get_include_log_exp_rules(PyObject* self, void*) {
  return PyBool_FromLong(config_of(self).include_log_exp_rules);
}
PyObject* get_disjoint_schedule(PyObject* self, void*) { return PyBool_FromLong(config_of(self).disjoint_schedule); }

// The null after each getter is the setter slot, which makes the attributes read-only. The
// immutability promised in the class text rests on this.
const PyGetSetDef kConfigGetters[] = {
    {"shrink_iters", getter_fn<&get_shrink_iters>(), nullptr, "Iterations of each shrink run.", nullptr},
    {"explore_iters", getter_fn<&get_explore_iters>(), nullptr, "Iterations of each explore run.", nullptr},
    {"const_fold_iters", getter_fn<&get_const_fold_iters>(), nullptr, "Iterations of each constant-folding run.",
     nullptr},
    {"node_limit", getter_fn<&get_node_limit>(), nullptr,
     "The largest number of distinct nodes an input may have, or None.", nullptr},
    {"iter_limit", getter_fn<&get_iter_limit>(), nullptr, "The cap on each iteration count, or None.", nullptr},
    {"include_trig_rules", getter_fn<&get_include_trig_rules>(), nullptr, "Whether the trigonometric rules run.",
     nullptr},
    {"include_log_exp_rules", getter_fn<&get_include_log_exp_rules>(), nullptr,
     "Whether the logarithm/exponential group runs.", nullptr},
    {"disjoint_schedule", getter_fn<&get_disjoint_schedule>(), nullptr,
     "Whether match-disjoint rule groups are used.", nullptr},
};
const PyType_Slot kConfigSlots[] = {{Py_tp_new, slot<&egraph_config_new>()}};
ItemTable kConfigItems{{}, kConfigGetters, {}, kConfigSlots};

// --- the functions --------------------------------------------------------------------------

// The common body: the expression, the strict depth check, the driver with
// the lock released, the result as a DerivedResult or its budget stop
// raised as BudgetExceededError.
PyObject* run_driver(const ExprRef& expr, const egraph::EgraphConfig& config) {
  // Stays in place until the function returns, so the shared borrow also covers the stretch where
  // the driver reads and extends the pool without the interpreter lock.
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  // Done while the lock is still held, since a refusal sets a Python error. Unlike
  // derived_of_one_expr, no input is exempt from the depth limit here.
  if (!check_depth(pool, expr.id)) return nullptr;
  const ExprId id = expr.id;
  // The lambda captures by reference, which is sound because without_gil hands back its result and
  // so finishes before these locals go away. A budget stop travels as a value in the
  // std::expected, as no Python error may be set without the lock.
  std::expected<Derived, budget::BudgetError> r =
      without_gil([&] { return egraph::simplify_egraph_or_stop(id, pool, config); });
  if (!r) return raise_budget_stop(r.error()), nullptr;
  // The result belongs to the same pool object as the input, and takes its own reference to it.
  return wrap_derived_result(expr.pool.get(), std::move(*r));
}

constexpr Param kExprParams[] = {{"expr", true}};
constexpr ArgSpec kSimplifyEgraphArgs{"simplify_egraph()", kExprParams};

PyObject* py_simplify_egraph(PyObject*, PyObject* args, PyObject* kwargs) {
  auto operands = extract_expr_arguments<1>(kSimplifyEgraphArgs, args, kwargs);
  if (!operands) return nullptr;
  // The temporary default settings live until the end of this full expression, so the reference
  // run_driver takes stays valid for the whole run.
  return run_driver((*operands)[0], egraph::EgraphConfig{});
}

constexpr Param kExprConfigParams[] = {{"expr", true}, {"config", true}};
constexpr ArgSpec kSimplifyEgraphWithArgs{"simplify_egraph_with()", kExprConfigParams};

PyObject* py_simplify_egraph_with(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSimplifyEgraphWithArgs, args, kwargs, a)) return nullptr;
  // Converted before the config is looked at, so when both arguments are wrong the error is about
  // `expr`.
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  // The type object has to exist before an instance check against it can mean anything; a null
  // here ends the call before that check.
  if (type_object(kEgraphConfigClass) == nullptr) return nullptr;
  if (!check_instance(a[1], kEgraphConfigClass)) return argument_error("config"), nullptr;
  Borrow config_borrow;
  if (!config_borrow.acquire(a[1], kEgraphConfigClass, Borrow::kShared)) return nullptr;
  // A copy, so the run without the interpreter lock reads settings on this call's own stack and
  // not inside a Python object.
  const egraph::EgraphConfig config = config_of(a[1]);
  return run_driver(*expr, config);
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(egraph_config, kEgraphConfigClass, kConfigItems);
TESSARYN_PY_CLASS(EgraphConfig, kEgraphConfigClass);

// Both functions end in run_driver and differ only in where the settings come from, so depth
// check, borrowing and budget handling are the same for the two.
TESSARYN_PY_FUNCTION(simplify_egraph, py_simplify_egraph,
                     "simplify_egraph(expr)\n--\n\n"
                     "Simplifies `expr` by equality saturation with the default settings: the expression is "
                     "loaded into an e-graph, identity, absorption and cancellation rewrites, constant folding, "
                     "the Pythagorean identities and double negation run in phases, and the cheapest equivalent "
                     "term is extracted and folded (exact integer powers, like terms, identities). Expressions "
                     "with non-commutative symbols, infinities or a zero base under a negative exponent go to "
                     "`simplify` instead. Returns a DerivedResult whose log holds one \"egraph_simplify\" step "
                     "when the value changed.");
TESSARYN_PY_FUNCTION(simplify_egraph_with, py_simplify_egraph_with,
                     "simplify_egraph_with(expr, config)\n--\n\n"
                     "Simplifies `expr` by equality saturation with the settings of `config` (an EgraphConfig): "
                     "the way to switch specific rule groups (the trigonometric or the log/exp rules) off, or to "
                     "tune the iteration counts of the phases. With a node limit, an input with more distinct "
                     "nodes comes back unchanged with the single step \"egraph_node_limit_exceeded\".");

}  // namespace tessaryn::lib
