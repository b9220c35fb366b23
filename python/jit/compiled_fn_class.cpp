// CompiledFn, compile_expr, jit_is_available and _build_features.
//
// A CompiledFn holds the function compiled first (single-point calls) and a
// batch slot: the first batch of at least 4096 points on a function that is
// not native recompiles it with the batch's size as expected evaluations
// (so natively unless the native build falls back) and keeps that for every
// later batch. The object is tied to the thread that made it; the compiled
// function itself is shared by reference count with worker threads.
#include <fmt/format.h>
#include <sched.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "expr/args.h"
#include "flint/acb/backend.h"
#include "jit/compiled_fn_class.h"
#include "lib/exceptions.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

namespace {

struct CompiledFnValue {
  jit::SharedCompiledFn single;
  jit::SharedCompiledFn batch;  // empty until a large batch settles it
  Ref pool;
  ExprId expr = 0;
  std::vector<ExprId> inputs;
  std::optional<std::size_t> nodes;  // the expression's distinct nodes, once a batch counted them
};

using PyCompiledFn = Instance<CompiledFnValue, kThreadTied>;

constinit ClassSpec kCompiledFnClass = {
    "CompiledFn", nullptr, "", nullptr, TESSARYN_INSTANCE_LAYOUT(PyCompiledFn), "tessaryn::PyCompiledFn"};

std::string tier_text(const jit::CompiledFn& f) {
  return f.is_native() ? std::string(jit::kNativeTierName) : std::string("interpreter");
}

PyObject* get_n_inputs(PyObject* self, void*) {
  Borrow b;
  if (!b.acquire(self, kCompiledFnClass, Borrow::kShared)) return nullptr;
  return PyLong_FromSize_t(PyCompiledFn::value_of(self).single->n_inputs());
}
PyObject* get_tier(PyObject* self, void*) {
  Borrow b;
  if (!b.acquire(self, kCompiledFnClass, Borrow::kShared)) return nullptr;
  return str_from_utf8(tier_text(*PyCompiledFn::value_of(self).single));
}
PyObject* get_batch_tier(PyObject* self, void*) {
  Borrow b;
  if (!b.acquire(self, kCompiledFnClass, Borrow::kShared)) return nullptr;
  const auto& v = PyCompiledFn::value_of(self);
  if (!v.batch) Py_RETURN_NONE;
  return str_from_utf8(tier_text(*v.batch));
}

PyObject* compiled_repr(PyObject* self) {
  Borrow b;
  if (!b.acquire(self, kCompiledFnClass, Borrow::kShared)) return nullptr;
  const auto& f = *PyCompiledFn::value_of(self).single;
  return str_from_utf8("<CompiledFn n_inputs=" + std::to_string(f.n_inputs()) + " tier=" + tier_text(f) + ">");
}

PyObject* compiled_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  Borrow b;
  if (!b.acquire(self, kCompiledFnClass, Borrow::kShared)) return nullptr;
  const auto& v = PyCompiledFn::value_of(self);
  const std::size_t n = v.single->n_inputs();
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs != 1 || (kwargs != nullptr && PyDict_Size(kwargs) != 0)) {
    PyErr_SetString(PyExc_TypeError,
                    fmt::format("CompiledFn takes one argument: the {} input value(s) as a single sequence, e.g. "
                                "f([1.0, 2.0]) \xE2\x80\x94 got {} positional arguments. To evaluate over arrays of "
                                "points use CompiledFn.call_batch_raw(inputs_flat, n_vars, n_points), which takes "
                                "the input columns one after the other: f.call_batch_raw(xs + ys, 2, len(xs)) for "
                                "two inputs.",
                                n, nargs)
                        .c_str());
    return nullptr;
  }
  PyObject* arg = PyTuple_GET_ITEM(args, 0);
  auto wrong_type = [&](const std::string& type_name) {
    PyErr_Format(PyExc_TypeError,
                 "CompiledFn takes the %zu input value(s) as a single sequence, e.g. f([1.0, 2.0]); got %s. To "
                 "evaluate over arrays of points use CompiledFn.call_batch_raw(inputs_flat, n_vars, n_points).",
                 n, type_name.c_str());
    return nullptr;
  };
  if (PyUnicode_Check(arg) || !PySequence_Check(arg)) return wrong_type(python_type_name(arg));
  Ref seq = Ref::steal(PySequence_Fast(arg, "sequence"));
  if (!seq) {
    PyErr_Clear();
    return wrong_type(python_type_name(arg));
  }
  // The length is checked against the inputs once the values are read: the
  // read polls (conversion_may_go_on).
  const Py_ssize_t len = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<double> x(static_cast<std::size_t>(len));
  for (Py_ssize_t i = 0; i < len; ++i) {
    if (!conversion_may_go_on()) return nullptr;
    const double d = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(seq.get(), i));
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return wrong_type(python_type_name(arg));
    }
    x[static_cast<std::size_t>(i)] = d;
  }
  if (x.size() != n) {
    PyErr_SetString(PyExc_ValueError,
                    fmt::format("expected {} inputs, got {}; CompiledFn evaluates one point per call \xE2\x80\x94 the "
                                "sequence holds one value per input variable, not one point per element (use "
                                "CompiledFn.call_batch_raw(inputs_flat, n_vars, n_points) for a batch)",
                                n, len)
                        .c_str());
    return nullptr;
  }
  return PyFloat_FromDouble(v.single->call(x));
}

// The batch function for n points (see the file comment), or the stop of
// its compilation, which is not kept.
std::expected<const jit::CompiledFn*, budget::BudgetError> batch_fn(CompiledFnValue& v, uint64_t n_points) {
  if (v.batch) return v.batch.get();
  if (n_points >= 4096 && !v.single->is_native()) {
    auto r = jit::compile_expr(v.expr, v.inputs, pool_of(v.pool.get()),
                               jit::CompileOptions{n_points, jit::CompileMode::Auto});
    if (!r) {
      if (const budget::BudgetError* stop = r.error().budget_refusal()) return std::unexpected(*stop);
    }
    v.batch = r ? std::make_shared<const jit::CompiledFn>(std::move(*r)) : v.single;
    return v.batch.get();
  }
  return v.single.get();
}

// A batch of at most this many points is evaluated with the lock held, on
// the calling thread (releasing the lock would cost more than the points).
constexpr std::size_t kHeldPoints = 8192;
// The node evaluations a block of a batch holds per thread: the budget is
// polled between blocks, so that a batch of a large expression stops within
// a fraction of a second as one of a small expression does.
constexpr std::size_t kBlockWork = std::size_t{1} << 25;

// The cores this process may run on (its affinity mask, which a pinned run
// narrows; the machine's count where the mask cannot be read).
std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

// The points of one block of a batch of `nodes`-node evaluations: kChunk
// points one thread after another, at most kBlockWork node evaluations'
// worth; or up to 64 chunks over the thread pool, at most kBlockWork per
// thread, and at least a chunk per thread (a chunk is the pool's unit).
std::size_t block_points(std::size_t nodes, bool parallel) {
  const std::size_t chunk = jit::CompiledFn::kChunk;
  const std::size_t per_thread = std::max<std::size_t>(1, kBlockWork / std::max<std::size_t>(1, nodes));
  if (!parallel) return std::min(per_thread, chunk);
  const std::size_t threads = std::clamp<std::size_t>(usable_cores(), 1, 64);
  return std::clamp(per_thread * threads / chunk, threads, std::size_t{64}) * chunk;
}
// The values are made into Python floats in blocks of this many, with a
// pause between blocks (pause_between_list_blocks).
constexpr std::size_t kValueBlock = std::size_t{1} << 16;

constexpr Param kBatchParams[] = {{"inputs_flat", true}, {"n_vars", true}, {"n_points", true}};
constexpr ArgSpec kBatchArgs{"CompiledFn.call_batch_raw()", kBatchParams};
constexpr ArgSpec kBatchParArgs{"CompiledFn.call_batch_raw_par()", kBatchParams};

PyObject* batch(PyObject* self, PyObject* args, PyObject* kwargs, bool parallel) {
  Args a;
  if (!extract_arguments(parallel ? kBatchParArgs : kBatchArgs, args, kwargs, a)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kCompiledFnClass, Borrow::kExclusive)) return nullptr;
  CompiledFnValue& v = PyCompiledFn::value_of(self);
  if (PyUnicode_Check(a[0]) || !PySequence_Check(a[0])) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'Sequence'", Py_TYPE(a[0])->tp_name);
    return argument_error("inputs_flat"), nullptr;
  }
  auto n_vars = extract_u64(a[1], "n_vars");
  if (!n_vars) return nullptr;
  auto n_points = extract_u64(a[2], "n_points");
  if (!n_points) return nullptr;
  Ref seq = Ref::steal(PySequence_Fast(a[0], "sequence"));
  if (!seq) return argument_error("inputs_flat"), nullptr;
  const Py_ssize_t len = PySequence_Fast_GET_SIZE(seq.get());
  // Lengths and the output's admission before anything is allocated.
  if (!check_batch_call(static_cast<uint64_t>(len), *n_vars, *n_points, v.single->n_inputs())) return nullptr;
  // The number of points is not capped (the output's admission is): the
  // read polls (conversion_may_go_on), a batch of more than kHeldPoints
  // points is evaluated without the lock in blocks with the budget polled
  // between them, and the list of values is built pausing between blocks.
  std::vector<double> flat(static_cast<std::size_t>(len));
  for (Py_ssize_t i = 0; i < len; ++i) {
    if (!conversion_may_go_on()) return nullptr;
    const double d = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(seq.get(), i));
    if (d == -1.0 && PyErr_Occurred()) return argument_error("inputs_flat"), nullptr;
    flat[static_cast<std::size_t>(i)] = d;
  }
  const std::size_t points = static_cast<std::size_t>(*n_points);
  const std::expected<const jit::CompiledFn*, budget::BudgetError> compiled = batch_fn(v, *n_points);
  if (!compiled) return raise_budget_stop(compiled.error()), nullptr;
  const jit::CompiledFn& f = **compiled;
  std::vector<double> out(points);
  auto run = [&](std::size_t start, std::size_t count) {
    std::vector<std::span<const double>> columns;
    columns.reserve(*n_vars);
    for (std::size_t j = 0; j < *n_vars; ++j) columns.emplace_back(flat.data() + j * points + start, count);
    const std::span<double> values = std::span(out).subspan(start, count);
    if (parallel) {
      f.call_batch_parallel(columns, values, count);
    } else {
      f.call_batch_columns(columns, values, count);
    }
  };
  if (points <= kHeldPoints && !parallel) {
    run(0, points);
  } else {
    // Blocks sized by the work of a point (block_points).
    if (!v.nodes) {
      const std::expected<std::size_t, budget::BudgetError> nodes = jit::node_count(v.expr, pool_of(v.pool.get()));
      if (!nodes) return raise_budget_stop(nodes.error()), nullptr;
      v.nodes = *nodes;
    }
    const std::size_t block = block_points(*v.nodes, parallel);
    const budget::CheckResult done = without_gil([&]() -> budget::CheckResult {
      for (std::size_t start = 0; start < points; start += block) {
        const std::size_t count = std::min(block, points - start);
        if (auto stop = budget::poll(count); !stop) return stop;
        run(start, count);
      }
      return {};
    });
    if (!done) return raise_budget_stop(done.error()), nullptr;
  }
  return list_from(std::span(out).first(points), &PyFloat_FromDouble, kValueBlock);
}

PyObject* call_batch_raw(PyObject* self, PyObject* args, PyObject* kwargs) { return batch(self, args, kwargs, false); }
PyObject* call_batch_raw_par(PyObject* self, PyObject* args, PyObject* kwargs) {
  return batch(self, args, kwargs, true);
}

const PyMethodDef kMethods[] = {
    method_def<&call_batch_raw>("call_batch_raw",
                                "call_batch_raw($self, inputs_flat, n_vars, n_points)\n--\n\n"
                                "Values at n_points points; inputs_flat holds n_vars columns of n_points values "
                                "one after the other (variable-major)."),
    method_def<&call_batch_raw_par>("call_batch_raw_par",
                                    "call_batch_raw_par($self, inputs_flat, n_vars, n_points)\n--\n\n"
                                    "As call_batch_raw, on all cores in chunks of 2048 points."),
};
const PyGetSetDef kGetters[] = {
    {"n_inputs", getter_fn<&get_n_inputs>(), nullptr, "The number of input symbols.", nullptr},
    {"tier", getter_fn<&get_tier>(), nullptr, "\"orc\" for native code, else \"interpreter\".", nullptr},
    {"_batch_tier", getter_fn<&get_batch_tier>(), nullptr,
     "The tier the batch entry points settled on, or None before the first large batch.", nullptr},
};
const PyType_Slot kSlots[] = {{Py_tp_call, slot<&compiled_call>()}, {Py_tp_repr, slot<&compiled_repr>()}};
ItemTable kItems{kMethods, kGetters, {}, kSlots};

constexpr Param kCompileParams[] = {{"expr", true}, {"inputs", true}, {"expected_evals"}};
constexpr ArgSpec kCompileArgs{"compile_expr()", kCompileParams};

PyObject* py_compile_expr(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCompileArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  if (!PyList_Check(a[1])) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyList'", Py_TYPE(a[1])->tp_name);
    return argument_error("inputs"), nullptr;
  }
  std::optional<uint64_t> evals;
  if (a[2] != nullptr) {
    evals = extract_u64(a[2], "expected_evals");
    if (!evals) return nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  auto inputs = input_ids(a[1], expr->pool.get(), "compile_expr");
  if (!inputs) return nullptr;
  // Without the lock: a large expression takes seconds to compile, and
  // Ctrl-C reaches the compiler's budget polls. A stop is raised by the call
  // guard from the pending slot.
  const std::vector<ExprId>& ids = *inputs;
  auto r = without_gil(
      [&] { return jit::compile_expr(expr->id, ids, pool, jit::CompileOptions{evals, jit::CompileMode::Auto}); });
  if (!r) return jit_error_to_pyerr(r.error()), nullptr;
  return wrap_compiled_fn(std::make_shared<const jit::CompiledFn>(std::move(*r)), expr->pool.get(), expr->id,
                          std::move(*inputs));
}

PyObject* py_jit_is_available(PyObject*, PyObject*) { return PyBool_FromLong(jit::native_available()); }

PyObject* py_build_features(PyObject*, PyObject*) {
  const std::string tier(jit::kNativeTierName);
  const std::pair<std::string, bool> entries[] = {
      {"egraph", true},      {"groebner", true},    {"jit", false},
      {tier, true},          {"llvm_jit", false},   {tier + "_jit", true},
      {"parallel", true},    {"cuda", false},       {"arb_backend", acb::arb_backend_available()},
      {"riemann_theta", true}};
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  for (const auto& [k, v] : entries) {
    if (PyDict_SetItemString(d.get(), k.c_str(), v ? Py_True : Py_False) < 0) return nullptr;
  }
  return d.release();
}

}  // namespace

PyObject* wrap_compiled_fn(jit::SharedCompiledFn fn, PyObject* pool_object, ExprId expr, std::vector<ExprId> inputs) {
  return create_instance<PyCompiledFn>(kCompiledFnClass,
                                       CompiledFnValue{std::move(fn), nullptr, Ref::borrow(pool_object), expr,
                                                       std::move(inputs), std::nullopt});
}

PyErrSet jit_error_to_pyerr(const jit::JitError& error) {
  if (const budget::BudgetError* stop = error.budget_refusal()) return raise_carried_budget_stop(*stop);
  if (auto unbound = jit::take_unbound_symbols_error()) {
    return raise_core_error(Exc::JitError, "E-JIT-005", unbound->message());
  }
  if (error.kind() == jit::JitError::Kind::UnknownFunction) return raise_core_error(Exc::JitError, error);
  PyErr_SetString(PyExc_RuntimeError, error.message().c_str());
  return PyErrSet{};
}

PyResult<std::optional<ExprId>> next_compile_input(CompileInputs& remaining, PyObject* expected_pool,
                                                   const char* function) {
  if (remaining.next >= remaining.length || remaining.next >= PyList_GET_SIZE(remaining.list)) {
    return std::optional<ExprId>{};
  }
  // A reference of our own: the element's conversion may run code that
  // takes it out of the list.
  Ref item = Ref::borrow(PyList_GET_ITEM(remaining.list, remaining.next));
  ++remaining.next;
  auto r = extract_expr_of_pool(item.get(), expected_pool, function, "an input");
  if (!r) return std::unexpected(PyErrSet{});
  return std::optional<ExprId>{r->id};
}

std::optional<std::vector<ExprId>> input_ids(PyObject* list, PyObject* pool_object, const char* function) {
  // The number of inputs is not capped: the read polls
  // (conversion_may_go_on).
  std::vector<ExprId> ids;
  ids.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
  CompileInputs remaining(list);
  for (;;) {
    if (!conversion_may_go_on()) return std::nullopt;
    auto next = next_compile_input(remaining, pool_object, function);
    if (!next) return std::nullopt;
    if (!*next) return ids;
    ids.push_back(**next);
  }
}

TESSARYN_PY_CLASS_ITEMS(compiled_fn, kCompiledFnClass, kItems);
TESSARYN_PY_CLASS(CompiledFn, kCompiledFnClass);

TESSARYN_PY_FUNCTION(compile_expr, py_compile_expr,
                     "compile_expr(expr, inputs, expected_evals=None)\n--\n\n"
                     "Compiles `expr` over the list `inputs` of symbols (in argument order) into a CompiledFn: "
                     "native code for expressions of more than 64 nodes or more than 16 expected evaluations, an "
                     "interpreted program otherwise. JitError E-JIT-005 when the expression has a free symbol the "
                     "inputs do not bind, E-JIT-001 when it applies a function that is not registered.");
TESSARYN_PY_FUNCTION(jit_is_available, py_jit_is_available,
                     "jit_is_available()\n--\n\nWhether native code can be compiled in this process.");
TESSARYN_PY_FUNCTION(_build_features, py_build_features,
                     "_build_features()\n--\n\nThe build's capabilities as a dict of feature names to bools.");

}  // namespace tessaryn::lib
