// The helper module `_frame_test`: reaches the frame's C++ functions from
// Python code running in the embedded interpreter.
#include "error_catalog/error_catalog.h"
#include "helpers.h"

#include <signal.h>

#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "budget/budget.h"
#include "kernel/dag_format.h"
#include "base/panic.h"
#include "kernel/pool.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"

#include "../support/embedded_python.h"

namespace tessaryn::lib::test {
namespace {

using std::chrono::steady_clock;

// Exposes C++ functions of the library to Python test code as the built-in module `_frame_test`.
// Most wrappers parse their Python arguments, call one C++ function and turn the outcome into a
// new reference, None, or nullptr with a Python exception pending. Calls reach them through
// kMethods, which kModule holds and init_helper_module turns into a module; the test classes are
// instead described by specs and item tables, and class_object hands out their types. Signal and
// scope counters and the depth pool are process-wide and keep their state between calls, and some
// calls must be paired, such as installing and restoring the SIGINT handler.
PyObject* none() { Py_RETURN_NONE; }

// Hands the reference held by a successful result over to the interpreter. A failed result becomes
// nullptr, which Python reads as "an exception is pending", so whoever produced the failure must
// already have set one.
PyObject* from(PyResult<Ref> r) { return r ? r->release() : nullptr; }

// --- exact numbers ------------------------------------------------------------

PyObject* int_roundtrip(PyObject*, PyObject* obj) {
  auto z = integer_from_py_int(obj);
  if (!z) return nullptr;
  return from(integer_to_py_int(*z));
}

PyObject* int_text(PyObject*, PyObject* obj) {
  auto s = extract_integer_text(obj);
  if (!s) return nullptr;
  // The length is passed explicitly, so the text does not have to end in a null byte.
  return PyUnicode_FromStringAndSize(s->data(), static_cast<Py_ssize_t>(s->size()));
}

PyObject* rational_text(PyObject*, PyObject* obj) {
  auto s = extract_rational_text(obj);
  if (!s) return nullptr;
  return PyUnicode_FromStringAndSize(s->data(), static_cast<Py_ssize_t>(s->size()));
}

// The rational of obj as an int or Fraction, or None.
PyObject* fraction(PyObject*, PyObject* obj) {
  auto q = fraction_to_rational(obj);
  if (!q) return nullptr;
  // The result has two layers: a failed outer one means an exception is pending, while an empty
  // inner one is an ordinary answer and must not be returned as nullptr.
  if (!*q) return none();
  return from(rational_to_py_number(**q));
}

// rational_to_py_number of num/den (two ints), made canonical first.
PyObject* rational_number(PyObject*, PyObject* args) {
  PyObject *n, *d;
  if (!PyArg_ParseTuple(args, "OO", &n, &d)) return nullptr;
  auto num = integer_from_py_int(n);
  auto den = integer_from_py_int(d);
  if (!num || !den) return nullptr;
  return from(rational_to_py_number(Rational(*num, *den)));
}

// Keeps three outcomes apart: a failure gives nullptr, an empty optional gives None and a value
// gives an int. Widening to unsigned long long lets one template serve both u32 and u64.
template <class R>
PyObject* optional_to_py(const PyResult<std::optional<R>>& r) {
  if (!r) return nullptr;
  if (!*r) return none();
  return PyLong_FromUnsignedLongLong(**r);
}

PyObject* u32(PyObject*, PyObject* obj) { return optional_to_py(extract_u32_or_overflow(obj)); }
PyObject* u64(PyObject*, PyObject* obj) { return optional_to_py(extract_u64_or_overflow(obj)); }

PyObject* decimal_cls(PyObject*, PyObject*) {
  auto c = decimal_class();
  if (!c) return nullptr;
  // The class pointer is treated as borrowed, so a new reference is taken for the caller.
  // Returning the bare pointer would let the caller drop a reference this function never owned.
  return Ref::borrow(*c).release();
}

// --- core errors --------------------------------------------------------------

// raise_budget(kind, a, b, c): one of the six refusals.
PyObject* raise_budget(PyObject*, PyObject* args) {
  int kind;
  unsigned long long a = 0, b = 0, c = 0;
  // Only kind is required; omitted amounts stay 0, so raise_budget(2) is a complete call.
  if (!PyArg_ParseTuple(args, "i|KKK", &kind, &a, &b, &c)) return nullptr;
  using BE = budget::BudgetError;
  // Starts empty and is filled by exactly one branch. The default branch takes every other kind,
  // so 5, 7 and -1 all give ResultTooLarge and *e below always has a value.
  std::optional<BE> e;
  switch (kind) {
    // For this kind a and b count nanoseconds: a = 1500000000 stands for 1.5 seconds.
    case 0: e.emplace(BE::WallClock{std::chrono::nanoseconds(a), std::chrono::nanoseconds(b)}); break;
    case 1: e.emplace(BE::Steps{a, b}); break;
    case 2: e.emplace(BE::Cancelled{}); break;
    case 3: e.emplace(BE::Memory{a, b}); break;
    case 4: e.emplace(BE::AddressSpace{a, b, c}); break;
    default: e.emplace(BE::ResultTooLarge{a, b}); break;
  }
  budget_to_py_exception(exception_class(Exc::BudgetExceededError), *e);
  return nullptr;
}

PyObject* raise_depth(PyObject*, PyObject* args) {
  unsigned depth;
  if (!PyArg_ParseTuple(args, "I", &depth)) return nullptr;
  // No expression is built here; the given depth is simply paired with the real limit
  // kMaxExprDepth to form the error.
  depth_error_to_pyerr(DepthLimitError{depth, kMaxExprDepth});
  return nullptr;
}

// raise_io(kind): the IoError variants; 9 is an admission refusal of the budget.
PyObject* raise_io(PyObject*, PyObject* args) {
  int kind;
  if (!PyArg_ParseTuple(args, "i", &kind)) return nullptr;
  using pool_persist::IoError;
  // Only a starting value: each branch of the switch, the default included, assigns e again.
  IoError e = IoError::truncated();
  switch (kind) {
    case 0: e = IoError::invalid_data("pool file node 3 refers to node 7, which is not an earlier node"); break;
    case 1: e = IoError::bad_magic(); break;
    case 2: e = IoError::unsupported_version(9); break;
    case 3: e = IoError::truncated(); break;
    case 4: e = IoError::bad_utf8(); break;
    case 5: e = IoError::bad_domain(17); break;
    case 6: e = IoError::bad_tag(14); break;
    case 7: e = IoError::bad_predicate_kind(11); break;
    case 8: e = IoError::bad_numeric("'1/0' is not a rational"); break;
    // Any number outside 0 to 8 ends up here, not just 9. The refusal travels inside an IoError
    // instead of being raised directly as raise_budget does.
    default: e = IoError::stopped(budget::BudgetError(budget::BudgetError::Memory{100, 250})); break;
  }
  io_error_to_pyerr(e);
  return nullptr;
}

// raise_coded(cls, code, message, remediation_or_None)
PyObject* raise_coded_fn(PyObject*, PyObject* args) {
  PyObject* cls;
  const char *code, *message;
  PyObject* rem;
  if (!PyArg_ParseTuple(args, "OssO", &cls, &code, &message, &rem)) return nullptr;
  std::optional<std::string_view> remediation;
  // The view points into the UTF-8 text cached in the str object. The argument tuple keeps that
  // object alive until raise_coded has returned. None leaves the optional empty, which differs
  // from an empty remediation text.
  if (rem != Py_None) remediation = PyUnicode_AsUTF8(rem);
  raise_coded(cls, code, message, remediation);
  return nullptr;
}

PyObject* pool_mismatch(PyObject*, PyObject* args) {
  const char* message;
  if (!PyArg_ParseTuple(args, "s", &message)) return nullptr;
  pool_mismatch_error(message);
  return nullptr;
}

// pool_check(function, [(argument name, object standing for its pool), ...])
PyObject* pool_check(PyObject*, PyObject* args) {
  const char* function;
  PyObject* entries;
  if (!PyArg_ParseTuple(args, "sO!", &function, &PyList_Type, &entries)) return nullptr;
  PoolCheck check(function);
  std::vector<std::string> names;  // the names must outlive the check
  // Reserving up front keeps emplace_back from reallocating. A reallocation would move the
  // strings, and a short name may be stored inside its string object, so pointers already given to
  // the check would dangle.
  names.reserve(static_cast<std::size_t>(PyList_GET_SIZE(entries)));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries); ++i) {
    const char* name;
    PyObject* pool;
    if (!PyArg_ParseTuple(PyList_GET_ITEM(entries, i), "sO", &name, &pool)) return nullptr;
    names.emplace_back(name);
    // None from Python is passed as a null pool pointer; any other object stands for its own pool
    // and is compared as such.
    check.visit(names.back().c_str(), pool == Py_None ? nullptr : pool);
  }
  // The verdict is asked for only after each entry has been visited.
  if (!check.finish()) return nullptr;
  return none();
}

// same_pool(function, name_a, a, name_b, b)
PyObject* same_pool(PyObject*, PyObject* args) {
  const char *function, *na, *nb;
  PyObject *a, *b;
  if (!PyArg_ParseTuple(args, "ssOsO", &function, &na, &a, &nb, &b)) return nullptr;
  // Unlike pool_check, this passes None on as an ordinary object, not as a null pointer.
  if (!check_same_pool(function, {{na, a}, {nb, b}})) return nullptr;
  return none();
}

PyObject* u64_argument(PyObject*, PyObject* obj) {
  auto v = extract_u64_argument(obj);
  // There is no None outcome here, unlike in u64: whatever the extraction turns down arrives as an
  // exception.
  if (!v) return nullptr;
  return PyLong_FromUnsignedLongLong(*v);
}

PyObject* raised_remediation_fn(PyObject*, PyObject* args) {
  const char* code;
  if (!PyArg_ParseTuple(args, "s", &code)) return nullptr;
  auto r = error_catalog::remediation_for(code);
  // A code without a remediation gives None, not an error.
  if (!r) return none();
  return PyUnicode_FromStringAndSize(r->data(), static_cast<Py_ssize_t>(r->size()));
}

PyObject* check_batch(PyObject*, PyObject* args) {
  unsigned long long inputs, vars, points, expected;
  // The K format does no overflow check but wraps modulo 2^64, so passing -1 from Python reaches
  // check_batch_call as 18446744073709551615.
  if (!PyArg_ParseTuple(args, "KKKK", &inputs, &vars, &points, &expected)) return nullptr;
  if (!check_batch_call(inputs, vars, points, expected)) return nullptr;
  return none();
}

// --- budget work --------------------------------------------------------------

PyObject* raise_refusal(const budget::BudgetError& e) {
  // Sets a Python exception, so the interpreter lock must be held. That is why the loops below
  // first carry a refusal out of their lambda as a plain value and raise it afterwards.
  budget_to_py_exception(exception_class(Exc::BudgetExceededError), e);
  return nullptr;
}

// steps(n): n budget checks with the lock released; the refusal is raised.
PyObject* steps(PyObject*, PyObject* args) {
  unsigned long long n;
  if (!PyArg_ParseTuple(args, "K", &n)) return nullptr;
  // The lambda runs without the interpreter lock and therefore touches no Python object; n is
  // already a C++ integer by then.
  budget::CheckResult r = without_gil([&]() -> budget::CheckResult {
    for (unsigned long long i = 0; i < n; ++i) {
      // The first refusal ends the loop: with n = 5 and a refusal at the third check, the last two
      // are not made. With n = 0 no check is made and the result is None.
      if (auto c = budget::check(); !c) return c;
    }
    return {};
  });
  if (!r) return raise_refusal(r.error());
  return none();
}

// spin(): budget checks without the lock until one refuses (at most 10 s).
PyObject* spin(PyObject*, PyObject*) {
  budget::CheckResult r = without_gil([]() -> budget::CheckResult {
    // A steady clock is not moved by changes to the system time. If nothing refuses before the
    // deadline the call returns None, so a test that waits for a refusal fails instead of hanging.
    const auto end = steady_clock::now() + std::chrono::seconds(10);
    while (steady_clock::now() < end) {
      if (auto c = budget::check(); !c) return c;
      // The pause limits the loop to about 5000 checks a second, so it does not keep a core busy
      // while waiting.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return {};
  });
  if (!r) return raise_refusal(r.error());
  return none();
}

PyObject* alloc(PyObject*, PyObject* args) {
  unsigned long long n;
  if (!PyArg_ParseTuple(args, "K", &n)) return nullptr;
  // Only asks whether n bytes would be admitted; this wrapper allocates nothing itself.
  if (auto r = budget::check_alloc_bytes(n); !r) return raise_refusal(r.error());
  return none();
}

// worker_poll(): on the watched worker, budget checks until one refuses (at
// most 10 s); the refusal is raised.
PyObject* worker_poll(PyObject*, PyObject*) {
  auto r = run_on_worker([]() -> budget::CheckResult {
    const auto end = steady_clock::now() + std::chrono::seconds(10);
    while (steady_clock::now() < end) {
      if (auto c = budget::check(); !c) return c;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
  });
  // Two failures are possible. An outer one means the worker call itself failed, and its exception
  // is passed on; an inner one is a refusal returned as a value by the lambda, which still has to
  // be raised on this thread.
  if (!r) return nullptr;
  if (!*r) return raise_refusal(r->error());
  return none();
}

// worker_sleep(seconds): on the watched worker, work that ignores the flag.
PyObject* worker_sleep(PyObject*, PyObject* args) {
  double seconds;
  if (!PyArg_ParseTuple(args, "d", &seconds)) return nullptr;
  auto r = run_on_worker([seconds]() {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // A fixed marker: receiving 42 in Python shows that the value returned on the worker came back
    // through run_on_worker.
    return 42;
  });
  if (!r) return nullptr;
  return PyLong_FromLong(*r);
}

PyObject* worker_fail(PyObject*, PyObject*) {
  // The return type is spelled out because the body has no return statement; without it the lambda
  // would be deduced as void. Control leaves only through panic.
  auto r = run_on_worker([]() -> int { panic("broken invariant on the worker"); });
  if (!r) return nullptr;
  return none();
}

// The worker runs under the caller's innermost frame.
PyObject* worker_seed(PyObject*, PyObject*) {
  auto r = run_on_worker([]() { return budget::budget_seed(); });
  if (!r) return nullptr;
  // The seed is read on the worker but converted here. An empty optional, meaning that no seed was
  // found, becomes None.
  if (!*r) return none();
  return PyLong_FromUnsignedLongLong(**r);
}

// worker_thread(seconds): the id of the worker thread a call ran on (after
// sleeping `seconds` there), and whether it found a refusal pending in its
// slot when it started; worker_leave_refusal(): a call that stores a refusal
// in the worker's slot and returns without taking it.
PyObject* worker_thread(PyObject*, PyObject* args) {
  double seconds;
  if (!PyArg_ParseTuple(args, "d", &seconds)) return nullptr;
  auto r = run_on_worker([seconds]() {
    // Read before the sleep and copied into a bool, so the answer describes the slot as this call
    // found it. A refusal left by worker_leave_refusal would show up here if the slot were not
    // cleared between calls.
    const bool stale = budget::refusal_slot().has_value();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The thread id is hashed to get a number Python can compare. Equal ids give equal hashes, so
    // two different numbers prove two different threads.
    return std::pair{std::hash<std::thread::id>{}(std::this_thread::get_id()), stale};
  });
  if (!r) return nullptr;
  // The O format takes its own reference, so the shared True and False objects can be passed as
  // they are.
  return Py_BuildValue("(KO)", static_cast<unsigned long long>(r->first), r->second ? Py_True : Py_False);
}

PyObject* worker_leave_refusal(PyObject*, PyObject*) {
  auto r = run_on_worker([]() {
    budget::record_refusal(budget::BudgetError::Cancelled{});
    // Returning normally makes the call count as a success although a refusal has just been
    // recorded.
    return 0;
  });
  if (!r) return nullptr;
  return none();
}

PyObject* core_push_budget(PyObject*, PyObject*) {
  // Push and pop are separate calls so that Python code can run between them; the caller has to
  // pair them.
  budget::push_budget({});
  return none();
}

PyObject* core_pop_budget(PyObject*, PyObject*) {
  budget::pop_budget();
  return none();
}

// --- a SIGINT handler of another library -----------------------------------------------

// foreign_sigint(True) installs a handler that counts the signals and calls
// the handler it replaced, as a well-behaved library does; foreign_sigint(
// False) puts the replaced one back. foreign_sigint_calls(): the count.
std::atomic<int> g_foreign_calls{0};
// Filled when foreign_sigint(True) installs the handler, then read by foreign_handler and by the
// restore. Install and restore must alternate: a second install in a row would save
// foreign_handler as its own predecessor, and it would then call itself without end.
struct sigaction g_foreign_replaced {};

void foreign_handler(int sig, siginfo_t* info, void* context) {
  // Counted before the replaced handler is called, so the signal is recorded whatever that handler
  // does. An atomic is used because the handler can interrupt a thread at any point.
  g_foreign_calls.fetch_add(1);
  // The flag tells which of the two handler forms was stored. They may share storage, so calling
  // the wrong one would use the wrong argument list.
  if ((g_foreign_replaced.sa_flags & SA_SIGINFO) != 0) {
    g_foreign_replaced.sa_sigaction(sig, info, context);
  } else if (g_foreign_replaced.sa_handler != SIG_DFL && g_foreign_replaced.sa_handler != SIG_IGN) {
    // Reached only for a real function: SIG_DFL and SIG_IGN are marker values and cannot be
    // called. With either of them the signal is counted and goes no further.
    g_foreign_replaced.sa_handler(sig);
  }
}

PyObject* foreign_sigint(PyObject*, PyObject* on) {
  if (PyObject_IsTrue(on)) {
    struct sigaction mine {};
    mine.sa_sigaction = &foreign_handler;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    // One sigaction call both installs the new handler and saves the old one. On failure
    // PyErr_SetFromErrno sets the exception and returns nullptr, which serves as the return value.
    if (sigaction(SIGINT, &mine, &g_foreign_replaced) != 0) return PyErr_SetFromErrno(PyExc_OSError);
  } else if (sigaction(SIGINT, &g_foreign_replaced, nullptr) != 0) {
    return PyErr_SetFromErrno(PyExc_OSError);
  }
  return none();
}

PyObject* foreign_sigint_calls(PyObject*, PyObject*) { return PyLong_FromLong(g_foreign_calls.load()); }

// --- argument matching -------------------------------------------------------------

// match_args(a, b=None, c=0, *, k, m=None): the matched slots, "<absent>" for
// an empty one.
constexpr Param kMatchParams[] = {{"a", true},
                                  {"b", false},
                                  {"c", false, false, false},
                                  {"k", true, true},
                                  {"m", false, true}};
// The order of the parameters fixes the slots: a is 0, b 1, c 2, k 3 and m 4. The tuple returned
// by match_args follows the same order.
constexpr ArgSpec kMatchArgs{"match_args()", kMatchParams};

PyObject* match_args(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kMatchArgs, args, kwargs, a)) return nullptr;
  // Owned by a Ref, so a return from the middle of the loop frees the partly filled tuple together
  // with the items already placed in it.
  Ref out = Ref::steal(PyTuple_New(std::size(kMatchParams)));
  if (!out) return nullptr;
  for (std::size_t i = 0; i < std::size(kMatchParams); ++i) {
    // PyTuple_SET_ITEM takes over a reference, so a matched argument, which is only borrowed,
    // needs a new one. For example, match_args(1, k=2) gives (1, "<absent>", "<absent>", 2,
    // "<absent>").
    PyObject* v = a[i] != nullptr ? Py_NewRef(a[i]) : PyUnicode_FromString("<absent>");
    if (v == nullptr) return nullptr;
    PyTuple_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), v);
  }
  return out.release();
}

// --- the call guard -------------------------------------------------------------

PyObject* do_panic(PyObject*, PyObject* args) {
  const char* message;
  if (!PyArg_ParseTuple(args, "s", &message)) return nullptr;
  // No return follows because panic does not come back.
  panic(message);
}

// The C++ exception leaves this function uncaught. The wrapper placed around it in kMethods has to
// translate it before it reaches the interpreter's C code.
PyObject* do_bad_alloc(PyObject*, PyObject*) { throw std::bad_alloc(); }
PyObject* do_std_error(PyObject*, PyObject*) { throw std::runtime_error("a C++ library failed"); }

// --- per-thread stores ------------------------------------------------------------

std::atomic<int> g_core_scope_pops{0};
// The hook that scope_push registers. Its counter is never reset, so a test should compare the
// count before and after, not expect an absolute number.
void count_core_scope_pop() { g_core_scope_pops.fetch_add(1); }

PyObject* scope_push(PyObject*, PyObject* obj) {
  // Registered before the push, so the hook is already in place when this scope is popped.
  set_core_scope_pop(&count_core_scope_pop);
  push_assumption_scope(obj);
  return none();
}

PyObject* scope_pop(PyObject*, PyObject*) { return PyBool_FromLong(pop_assumption_scope()); }
PyObject* scope_core_pops(PyObject*, PyObject*) { return PyLong_FromLong(g_core_scope_pops.load()); }

PyObject* notes_replace(PyObject*, PyObject* args) {
  int which;
  PyObject* list;
  if (!PyArg_ParseTuple(args, "iO!", &which, &PyList_Type, &list)) return nullptr;
  std::vector<std::string> texts;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    const char* s = PyUnicode_AsUTF8(PyList_GET_ITEM(list, i));
    // The texts are gathered completely before anything is replaced, so an item that is not a
    // string leaves the stored notes as they were.
    if (s == nullptr) return nullptr;
    texts.emplace_back(s);
  }
  // The number is cast without a range check; the caller must pass a value that ThreadNotes
  // defines.
  replace_thread_notes(static_cast<ThreadNotes>(which), std::move(texts));
  return none();
}

PyObject* notes_read(PyObject*, PyObject* args) {
  int which;
  if (!PyArg_ParseTuple(args, "i", &which)) return nullptr;
  return thread_notes_to_list(static_cast<ThreadNotes>(which));
}

PyObject* context_depth_fn(PyObject*, PyObject*) { return PyLong_FromUnsignedLongLong(context_depth()); }

// Waits (at most 5 s) until a reference is queued for release by a thread
// that did not hold the interpreter lock; true when one was.
bool wait_for_queued_release() {
  const auto end = steady_clock::now() + std::chrono::seconds(5);
  // The flag is tested before the first sleep, so a release that is already queued ends the wait
  // at once.
  while (!detail::g_pending_releases.load() && steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Reads the flag once more, so a release queued just as the deadline passes still counts.
  return detail::g_pending_releases.load();
}
// The same wait with the lock released, and on the watched worker.
PyObject* unlocked_wait_for_release(PyObject*, PyObject*) {
  // The wait runs without the lock, which lets other Python threads proceed; the bool object is
  // created only after the lock is held again.
  return PyBool_FromLong(without_gil([] { return wait_for_queued_release(); }));
}
PyObject* worker_wait_for_release(PyObject*, PyObject*) {
  auto r = run_on_worker([] { return wait_for_queued_release(); });
  if (!r) return nullptr;
  return PyBool_FromLong(*r);
}

// --- the depth guard -----------------------------------------------------------------

ExprPool& depth_pool() {
  // Created on first use and deliberately not deleted, so no destructor runs at program exit. All
  // calls of depth_guard share this pool and its nodes.
  static ExprPool* pool = new ExprPool();
  return *pool;
}

// chain(depth, domain): x nested as x^2, (x^2)^2, ... until the given depth;
// the result of the depth guard (and its exempt form) on it.
PyObject* depth_guard(PyObject*, PyObject* args) {
  unsigned depth;
  int domain, exempt;
  if (!PyArg_ParseTuple(args, "Iip", &depth, &domain, &exempt)) return nullptr;
  ExprPool& pool = depth_pool();
  // The loop below asks the pool for the depth after each power instead of counting rounds. A
  // requested depth no greater than that of plain x leaves x as it is.
  ExprId e = pool.symbol("x", static_cast<Domain>(domain));
  ExprId two = pool.integer_i32(2);
  while (pool.depth(e) < depth) e = pool.pow(e, two);
  bool ok = exempt ? check_depth_unless_exempt(pool, e) : check_depth(pool, e);
  if (!ok) return nullptr;
  // Reports the depth actually reached, which is more than the requested one when plain x is
  // already deeper.
  return PyLong_FromUnsignedLong(pool.depth(e));
}

// --- classes -----------------------------------------------------------------------

// Counter: thread-tied, constructor "(start)", a getter and borrowing methods.
struct CounterValue {
  long value;
};
using PyCounter = Instance<CounterValue, kThreadTied>;
// constinit guarantees that the spec is ready before any dynamic initialiser can refer to it.
constinit ClassSpec kCounterClass = {"Counter", "tessaryn", "A counter for tests.", "(start)",
                                     TESSARYN_INSTANCE_LAYOUT(PyCounter), "tessaryn::PyCounter"};

PyObject* counter_new(PyTypeObject*, PyObject* args, PyObject*) {
  long start;
  if (!PyArg_ParseTuple(args, "l", &start)) return nullptr;
  return create_instance<PyCounter>(kCounterClass, CounterValue{start});
}

PyObject* counter_get(PyObject* self, PyObject*) {
  Borrow b;
  // The borrow lasts until b goes out of scope, so it covers the read below. Reading asks for a
  // shared borrow, while counter_bump needs an exclusive one because it writes.
  if (!b.acquire(self, kCounterClass, Borrow::kShared)) return nullptr;
  return PyLong_FromLong(PyCounter::value_of(self).value);
}

PyObject* counter_bump(PyObject* self, PyObject*) {
  Borrow b;
  if (!b.acquire(self, kCounterClass, Borrow::kExclusive)) return nullptr;
  ++PyCounter::value_of(self).value;
  return none();
}

// with_shared(fn) / with_exclusive(fn): calls fn() while holding a borrow.
PyObject* counter_with(PyObject* self, PyObject* fn, Borrow::Mode mode) {
  Borrow b;
  if (!b.acquire(self, kCounterClass, mode)) return nullptr;
  // The borrow is still held while fn runs, so fn can try a conflicting one, such as bump() inside
  // with_shared(). An exception from fn passes through as nullptr.
  return PyObject_CallNoArgs(fn);
}
PyObject* counter_with_shared(PyObject* self, PyObject* fn) { return counter_with(self, fn, Borrow::kShared); }
PyObject* counter_with_exclusive(PyObject* self, PyObject* fn) { return counter_with(self, fn, Borrow::kExclusive); }

PyObject* counter_repr(PyObject* self) { return PyUnicode_FromFormat("Counter(%ld)", PyCounter::value_of(self).value); }
// Competes with counter_repr for the same slot; the text that repr() returns shows which of the
// two the finished type uses.
PyObject* counter_repr_generated(PyObject*) { return PyUnicode_FromString("generated"); }

// Counter + int adds; int + Counter gives int * 100 + count (so the test
// sees which way ran); anything else is declined.
PyObject* counter_add(PyObject* self, PyObject* other) {
  // NotImplemented is a return value, not an error: it lets Python try the other operand before it
  // raises TypeError.
  if (!PyLong_Check(other)) Py_RETURN_NOTIMPLEMENTED;
  // Builds a new Counter and leaves self unchanged: Counter(5) + 3 gives Counter(8).
  return create_instance<PyCounter>(kCounterClass, CounterValue{PyCounter::value_of(self).value + PyLong_AsLong(other)});
}
PyObject* counter_radd(PyObject* self, PyObject* other) {
  if (!PyLong_Check(other)) Py_RETURN_NOTIMPLEMENTED;
  // With the operands swapped, 3 + Counter(5) gives 3 * 100 + 5, that is Counter(305).
  return create_instance<PyCounter>(kCounterClass,
                                    CounterValue{PyLong_AsLong(other) * 100 + PyCounter::value_of(self).value});
}

PyObject* counter_value(PyObject* self, void*) { return PyLong_FromLong(PyCounter::value_of(self).value); }
PyObject* counter_limit() { return PyLong_FromLong(99); }

// Unlike kMethods, the class tables have no closing null row, so they suit only a reader that
// knows their length.
PyMethodDef kCounterMethods[] = {
    method_def<&counter_get>("get", "get($self)\n--\n\nThe count."),
    method_def<&counter_bump>("bump", "bump($self)\n--\n\nAdds one."),
};
PyMethodDef kCounterBorrowMethods[] = {
    {"with_shared", reinterpret_cast<PyCFunction>(guarded<&counter_with_shared>), METH_O, nullptr},
    {"with_exclusive", reinterpret_cast<PyCFunction>(guarded<&counter_with_exclusive>), METH_O, nullptr},
};
PyGetSetDef kCounterGetters[] = {{"value", getter_fn<&counter_value>(), nullptr, "The count.", nullptr}};
constexpr ClassAttrDef kCounterAttrs[] = {{"LIMIT", &counter_limit}};
PyType_Slot kCounterGeneratedSlots[] = {{Py_tp_repr, slot<&counter_repr_generated>()}};
PyType_Slot kCounterSlots[] = {{Py_tp_new, slot<&counter_new>()},
                               {Py_tp_repr, slot<&counter_repr>()},
                               {Py_nb_add, slot<&binary_operator<kCounterClass, &counter_add, &counter_radd>>()}};
// The fields are methods, getters, class attributes and slots, with {} for a part left out. The
// final true sets this table apart from the handwritten kCounterItems, which also fills
// Py_tp_repr.
ItemTable kCounterGenerated{{}, kCounterGetters, {}, kCounterGeneratedSlots, true};
ItemTable kCounterItems{kCounterMethods, {}, kCounterAttrs, kCounterSlots};
ItemTable kCounterBorrowItems{kCounterBorrowMethods};
// Three tables are registered for one class, so its type has to merge methods from two of them and
// settle two entries for repr.
TESSARYN_PY_CLASS_ITEMS(counter_declared, kCounterClass, kCounterItems);
TESSARYN_PY_CLASS_ITEMS(counter_generated, kCounterClass, kCounterGenerated);
TESSARYN_PY_CLASS_ITEMS(counter_borrow, kCounterClass, kCounterBorrowItems);

// Plain: no constructor, no documentation, module path tessaryn.experimental.
struct PlainValue {
  int x = 0;
};
using PyPlain = Instance<PlainValue>;
constinit ClassSpec kPlainClass = {"Plain", "tessaryn.experimental", "", nullptr, TESSARYN_INSTANCE_LAYOUT(PyPlain),
                                   nullptr};

// Weak: weak-referenceable and subclassable, documented without a signature.
struct WeakValue {
  // A member that owns heap memory: the int is freed only if the destructor of WeakValue runs when
  // the Python object dies.
  std::unique_ptr<int> payload = std::make_unique<int>(7);
};
using PyWeak = Instance<WeakValue, kWeakref | kSubclassable>;
constinit ClassSpec kWeakClass = {"Weak", nullptr, "Weak references welcome.", nullptr,
                                  TESSARYN_INSTANCE_LAYOUT(PyWeak), nullptr};
PyObject* weak_new(PyTypeObject*, PyObject*, PyObject*) { return create_instance<PyWeak>(kWeakClass); }
PyType_Slot kWeakSlots[] = {{Py_tp_new, slot<&weak_new>()}};
ItemTable kWeakItems{{}, {}, {}, kWeakSlots};
TESSARYN_PY_CLASS_ITEMS(weak, kWeakClass, kWeakItems);

// Broken: a class attribute that cannot be computed.
struct BrokenValue {};
using PyBroken = Instance<BrokenValue>;
constinit ClassSpec kBrokenClass = {"Broken", nullptr, "", nullptr, TESSARYN_INSTANCE_LAYOUT(PyBroken), nullptr};
// Fails as a Python call does, with the exception set and nullptr returned, so that building the
// class meets an error.
PyObject* broken_attr() {
  PyErr_SetString(PyExc_ZeroDivisionError, "no value");
  return nullptr;
}
constexpr ClassAttrDef kBrokenAttrs[] = {{"attr", &broken_attr}};
ItemTable kBrokenItems{{}, {}, kBrokenAttrs};
TESSARYN_PY_CLASS_ITEMS(broken, kBrokenClass, kBrokenItems);

PyObject* class_object(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
  // Any name not listed selects Broken, so a misspelt name does not raise an error of its own. The
  // string_view makes == compare the text instead of the addresses.
  ClassSpec* spec = std::string_view(name) == "Counter" ? &kCounterClass
                    : std::string_view(name) == "Plain" ? &kPlainClass
                    : std::string_view(name) == "Weak"  ? &kWeakClass
                    : std::string_view(name) == "ExprPool" ? &kExprPoolClass
                    : std::string_view(name) == "Expr"  ? &kExprClass
                                                        : &kBrokenClass;
  PyTypeObject* tp = type_object(*spec);
  if (tp == nullptr) return nullptr;
  return Ref::borrow(reinterpret_cast<PyObject*>(tp)).release();
}

// --- the module ---------------------------------------------------------------------

using embedded::method_noargs;
using embedded::method_o;
using embedded::method_varargs;

// The Python names do not always match the C++ ones: panic runs do_panic. match_args is the one
// row using method_def, as it also takes keyword arguments. The null row ends the table.
PyMethodDef kMethods[] = {
    method_o<&int_roundtrip>("int_roundtrip"),
    method_o<&int_text>("int_text"),
    method_o<&rational_text>("rational_text"),
    method_o<&fraction>("fraction"),
    method_varargs<&rational_number>("rational_number"),
    method_o<&u32>("u32"),
    method_o<&u64>("u64"),
    method_noargs<&decimal_cls>("decimal_class"),
    method_varargs<&raise_budget>("raise_budget"),
    method_varargs<&raise_depth>("raise_depth"),
    method_varargs<&raise_io>("raise_io"),
    method_varargs<&raise_coded_fn>("raise_coded"),
    method_varargs<&pool_mismatch>("pool_mismatch"),
    method_varargs<&pool_check>("pool_check"),
    method_varargs<&raised_remediation_fn>("raised_remediation"),
    method_varargs<&same_pool>("same_pool"),
    method_o<&u64_argument>("u64_argument"),
    method_varargs<&check_batch>("check_batch"),
    method_varargs<&steps>("steps"),
    method_noargs<&spin>("spin"),
    method_o<&foreign_sigint>("foreign_sigint"),
    method_noargs<&foreign_sigint_calls>("foreign_sigint_calls"),
    method_varargs<&alloc>("alloc"),
    method_noargs<&worker_poll>("worker_poll"),
    method_varargs<&worker_sleep>("worker_sleep"),
    method_noargs<&worker_fail>("worker_fail"),
    method_noargs<&worker_seed>("worker_seed"),
    method_varargs<&worker_thread>("worker_thread"),
    method_noargs<&worker_leave_refusal>("worker_leave_refusal"),
    method_noargs<&core_push_budget>("core_push_budget"),
    method_noargs<&core_pop_budget>("core_pop_budget"),
    method_def<&match_args>("match_args", "match_args(a, b=None, c=0, *, k, m=None)\n--\n\n"),
    method_varargs<&do_panic>("panic"),
    method_noargs<&do_bad_alloc>("bad_alloc"),
    method_noargs<&do_std_error>("std_error"),
    method_o<&scope_push>("scope_push"),
    method_noargs<&scope_pop>("scope_pop"),
    method_noargs<&scope_core_pops>("scope_core_pops"),
    method_varargs<&notes_replace>("notes_replace"),
    method_varargs<&notes_read>("notes_read"),
    method_noargs<&context_depth_fn>("context_depth"),
    method_noargs<&unlocked_wait_for_release>("unlocked_wait_for_release"),
    method_noargs<&worker_wait_for_release>("worker_wait_for_release"),
    method_varargs<&depth_guard>("depth_guard"),
    method_varargs<&class_object>("class_object"),
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps its state in globals, as the counters and the pool above do.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_frame_test", nullptr, -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* init_helper_module() { return PyModule_Create(&kModule); }

}  // namespace tessaryn::lib::test
