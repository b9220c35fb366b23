// CompileCache: compiled functions keyed by expression and inputs, bound to
// the pool of its first compile (until clear()), holding at most
// `max_entries` (4096) functions (the least recently used one is dropped first).
#include <string>

#include "expr/args.h"
#include "jit/cache.h"
#include "jit/compiled_fn_class.h"

namespace tessaryn::lib {
namespace {

// Maps an expression and its input list to a compiled function, so that repeated requests reuse
// one compilation. compile() and contains() read their arguments through key_arguments and use the
// same options, so both ask about the same key. Keys are ids that mean something only within one
// pool; the cache therefore holds a reference to that pool, refuses to compile for another and
// lets it go in clear(). Methods that change the cache borrow it exclusively, and the readers
// share it.
struct CacheValue {
  jit::CompileCache cache;
  // Pools are compared by address. Holding the reference keeps the pool alive, so a new pool
  // cannot turn up at the same address and match old ids.
  Ref pool;  // empty until the first compile
  explicit CacheValue(std::size_t capacity) : cache(capacity) {}
};

using PyCompileCache = Instance<CacheValue, kThreadTied>;

constinit ClassSpec kCompileCacheClass = {
    "CompileCache", nullptr,
    "Content-addressed cache of JIT-compiled functions.\n\nKeyed by expression and input list; holds at most "
    "max_entries (4096) functions and drops the least recently used one first.",
    "()", TESSARYN_INSTANCE_LAYOUT(PyCompileCache), "tessaryn::PyCompileCache"};

// Shared by compile() and contains(); different options in the two could make a lookup miss what
// compile() stored. No expected number of evaluations is given.
constexpr jit::CompileOptions kOptions{std::nullopt, jit::CompileMode::Auto};

constexpr ArgSpec kNewArgs{"CompileCache()", {}};

// Takes no arguments: the capacity is fixed at kDefaultCapacity and cannot be chosen from Python.
PyObject* cache_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  return create_instance_of<PyCompileCache>(tp, jit::CompileCache::kDefaultCapacity);
}

constexpr Param kKeyParams[] = {{"expr", true}, {"inputs", true}};
constexpr ArgSpec kCompileArgs{"CompileCache.compile()", kKeyParams};
constexpr ArgSpec kContainsArgs{"CompileCache.contains()", kKeyParams};

// The ids in `inputs` belong to the pool that `expr` holds; key_arguments establishes this.
struct KeyArgs {
  ExprRef expr;
  std::vector<ExprId> inputs;
};

// On failure the result is empty with a Python error set, so callers just return null. `function`
// is the name used in messages about the inputs. Only a list (or a subclass) is accepted; a tuple
// raises TypeError.
std::optional<KeyArgs> key_arguments(const ArgSpec& spec, PyObject* args, PyObject* kwargs, const char* function) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return std::nullopt;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return std::nullopt;
  if (!PyList_Check(a[1])) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyList'", Py_TYPE(a[1])->tp_name);
    argument_error("inputs");
    return std::nullopt;
  }
  // Passing the expression's pool makes an input from another pool an error here, before its id
  // can be mistaken for one of this pool.
  auto inputs = input_ids(a[1], expr->pool.get(), function);
  if (!inputs) return std::nullopt;
  return KeyArgs{std::move(*expr), std::move(*inputs)};
}

// Returns a new CompiledFn object on each call, even on a hit: what is shared is the compiled
// function inside. The native version that a large batch may settle on is kept in that object, not
// in this cache.
PyObject* cache_compile(PyObject* self, PyObject* args, PyObject* kwargs) {
  Borrow b;
  if (!b.acquire(self, kCompileCacheClass, Borrow::kExclusive)) return nullptr;
  CacheValue& v = PyCompileCache::value_of(self);
  auto k = key_arguments(kCompileArgs, args, kwargs, "CompileCache.compile");
  if (!k) return nullptr;
  // The binding is made before compilation and stays if compilation fails; clear() undoes it.
  if (!v.pool) {
    v.pool = k->expr.pool;
  } else if (v.pool.get() != k->expr.pool.get()) {
    return raise_pool_mismatch("cache"), nullptr;
  }
  Borrow pool_borrow;
  if (!pool_borrow.acquire(k->expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  if (!check_depth(k->expr.core(), k->expr.id)) return nullptr;
  const ExprPool& pool = k->expr.core();
  const ExprId e = k->expr.id;
  // Both borrows outlive this call, so the cache stays exclusively held and the pool shared while
  // other threads run Python code.
  auto fn = without_gil([&] { return v.cache.get_or_compile(e, k->inputs, pool, kOptions); });
  if (!fn) return jit_error_to_pyerr(fn.error()), nullptr;
  // The inputs are moved only now, since get_or_compile reads them above. The wrapper shares
  // ownership of the function and takes its own pool reference, so it outlives eviction and
  // clear().
  return wrap_compiled_fn(std::move(*fn), k->expr.pool.get(), k->expr.id, std::move(k->inputs));
}

PyObject* cache_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Borrow b;
  if (!b.acquire(self, kCompileCacheClass, Borrow::kShared)) return nullptr;
  const CacheValue& v = PyCompileCache::value_of(self);
  auto k = key_arguments(kContainsArgs, args, kwargs, "CompileCache.contains");
  if (!k) return nullptr;
  // An unbound cache or another pool gives False rather than the mismatch error of compile().
  // Without this test, equal ids from an unrelated pool could look like a hit.
  if (!v.pool || v.pool.get() != k->expr.pool.get()) Py_RETURN_FALSE;
  return PyBool_FromLong(v.cache.contains(k->expr.id, k->inputs, kOptions));
}

// Releasing the pool together with the entries lets the next compile() bind a different one.
PyObject* cache_clear(PyObject* self, PyObject*) {
  Borrow b;
  if (!b.acquire(self, kCompileCacheClass, Borrow::kExclusive)) return nullptr;
  CacheValue& v = PyCompileCache::value_of(self);
  v.cache.clear();
  v.pool = Ref();
  Py_RETURN_NONE;
}

PyObject* cache_stats(PyObject* self, PyObject*) {
  Borrow b;
  if (!b.acquire(self, kCompileCacheClass, Borrow::kShared)) return nullptr;
  const jit::CompileCache& c = PyCompileCache::value_of(self).cache;
  const double compiles = static_cast<double>(c.compiles()), hits = static_cast<double>(c.hits());
  // One compile and three hits give 3 / 4 = 0.75. Before any request both counts are zero, and the
  // test yields 0.0 instead of the NaN of 0 / 0.
  const double rate = compiles + hits == 0.0 ? 0.0 : hits / (compiles + hits);
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  const std::pair<const char*, double> items[] = {
      {"len", static_cast<double>(c.size())}, {"compiles", compiles}, {"hits", hits}, {"hit_rate", rate}};
  for (const auto& [key, value] : items) {
    // PyDict_SetItemString takes its own reference to the value, so `f` still has to drop the one
    // it owns. On failure `d` frees the partly filled dict.
    Ref f = Ref::steal(PyFloat_FromDouble(value));
    if (!f || PyDict_SetItemString(d.get(), key, f.get()) < 0) return nullptr;
  }
  return d.release();
}

// An int, unlike the "len" entry of stats(), which is a float.
PyObject* get_len(PyObject* self, void*) {
  Borrow b;
  if (!b.acquire(self, kCompileCacheClass, Borrow::kShared)) return nullptr;
  return PyLong_FromSize_t(PyCompileCache::value_of(self).cache.size());
}
PyObject* get_is_empty(PyObject* self, void*) {
  Borrow b;
  if (!b.acquire(self, kCompileCacheClass, Borrow::kShared)) return nullptr;
  return PyBool_FromLong(PyCompileCache::value_of(self).cache.empty());
}
PyObject* get_max_entries(PyObject* self, void*) {
  Borrow b;
  if (!b.acquire(self, kCompileCacheClass, Borrow::kShared)) return nullptr;
  return PyLong_FromSize_t(PyCompileCache::value_of(self).cache.capacity());
}

PyObject* cache_repr(PyObject* self) {
  Borrow b;
  if (!b.acquire(self, kCompileCacheClass, Borrow::kShared)) return nullptr;
  const jit::CompileCache& c = PyCompileCache::value_of(self).cache;
  const std::string s = "<CompileCache len=" + std::to_string(c.size()) + " hits=" + std::to_string(c.hits()) +
                        " compiles=" + std::to_string(c.compiles()) + ">";
  return PyUnicode_FromString(s.c_str());
}

const PyMethodDef kMethods[] = {
    method_def<&cache_compile>("compile", "compile($self, expr, inputs)\n--\n\nThe cached or newly compiled "
                                          "function of `expr` over the list `inputs`."),
    method_def<&cache_contains>("contains", "contains($self, expr, inputs)\n--\n\nWhether the pair is cached."),
    method_def<&cache_clear>("clear", "clear($self)\n--\n\nDrops every entry and forgets the pool; the counters "
                                      "stay."),
    method_def<&cache_stats>("stats", "stats($self)\n--\n\nlen, compiles, hits and hit_rate as floats."),
};
const PyGetSetDef kGetters[] = {
    {"len", getter_fn<&get_len>(), nullptr, "The number of cached functions.", nullptr},
    {"is_empty", getter_fn<&get_is_empty>(), nullptr, "Whether the cache holds no function.", nullptr},
    {"max_entries", getter_fn<&get_max_entries>(), nullptr, "The most functions the cache keeps.", nullptr},
};
const PyType_Slot kSlots[] = {{Py_tp_new, slot<&cache_new>()}, {Py_tp_repr, slot<&cache_repr>()}};
ItemTable kItems{kMethods, kGetters, {}, kSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(compile_cache, kCompileCacheClass, kItems);
TESSARYN_PY_CLASS(CompileCache, kCompileCacheClass);

}  // namespace tessaryn::lib
