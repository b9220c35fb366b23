// Budget frames, the cancel flag and the open-context counter.
#include <chrono>
#include <cmath>

#include "budget/budget.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"

namespace tessaryn::lib {
namespace {

// The order is part of the contract with push_budget(): slot 0 is the wall limit, and slots 1 to 3
// are matched by position with its names and fields arrays. No entry is marked as required.
constexpr Param kPushBudgetParams[] = {{"wall_ms"}, {"max_steps"}, {"seed"}, {"max_bytes"}};
constexpr ArgSpec kPushBudgetArgs{"push_budget()", kPushBudgetParams};

// The longest wall limit: about a century, in seconds.
constexpr double kMaxWallSeconds = 3.1536e9;

// Reads and checks the arguments into a local frame first and pushes at the very end, so a call
// that fails on a bad argument leaves the stack of frames as it was.
PyObject* push_budget(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kPushBudgetArgs, args, kwargs, a)) return nullptr;
  budget::Budget frame;
  std::optional<double> wall_ms;
  // A null slot is an absent argument and leaves wall_ms empty, meaning no limit. The assignment
  // inside the condition makes a failed conversion return before the other arguments are read.
  if (a[0] != nullptr && !(wall_ms = extract_f64(a[0], "wall_ms"))) return nullptr;
  const char* names[] = {"max_steps", "seed", "max_bytes"};
  // Runs parallel to names: entry i belongs to argument slot i + 1, so i = 1 reads a[2] and fills
  // the seed. A new limit must be added to both arrays, the Param table and the loop bound.
  std::optional<uint64_t>* fields[] = {&frame.max_steps, &frame.seed, &frame.max_bytes};
  for (int i = 0; i < 3; ++i) {
    if (a[i + 1] == nullptr) continue;
    *fields[i] = extract_u64(a[i + 1], names[i]);
    // An empty field at this point can only mean a failed conversion, since absent arguments were
    // skipped above.
    if (!*fields[i]) return nullptr;
  }
  if (wall_ms) {
    // The finiteness test is needed beside the sign test because NaN < 0.0 is false, so a NaN
    // would otherwise get through.
    if (!std::isfinite(*wall_ms) || *wall_ms < 0.0) {  // -0.0 passes as zero
      PyErr_SetString(PyExc_ValueError, "wall_ms must be a finite, non-negative number of milliseconds");
      return nullptr;
    }
    // The cap comes before the conversion to nanoseconds, which are counted in a signed 64-bit
    // integer: 3.1536e9 s is 3.1536e18 ns, below the maximum of about 9.22e18. A request of 1e300
    // ms would overflow without it.
    const double seconds = std::min(*wall_ms / 1000.0, kMaxWallSeconds);
    // To the nearest nanosecond: truncating would turn 1001 ms, held as the
    // double 1.00099999..., into a limit of 1.000999999s.
    frame.wall = std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  }
  budget::push_budget(frame);
  // Goes with the push above. pop_budget() works through pop_budget_guard alone, so a frame pushed
  // without its guard would have no counterpart for it to take off.
  push_budget_guard();
  Py_RETURN_NONE;
}

PyObject* pop_budget(PyObject*, PyObject*) {
  // A false answer means there is nothing to pop on this thread, and an unbalanced call is
  // reported instead of ignored.
  if (!pop_budget_guard()) {
    PyErr_SetString(PyExc_RuntimeError, "pop_budget() called with no active budget on this thread");
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* is_budget_active(PyObject*, PyObject*) { return PyBool_FromLong(budget::is_budget_active()); }

PyObject* budget_seed(PyObject*, PyObject*) {
  std::optional<uint64_t> seed = budget::budget_seed();
  // Tests whether a seed is present, not its value, so a seed of 0 is returned as 0 and not as
  // None.
  if (!seed) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*seed);
}

PyObject* budget_bytes_used(PyObject*, PyObject*) { return PyLong_FromUnsignedLongLong(budget::bytes_used()); }

PyObject* gmp_live_bytes(PyObject*, PyObject*) { return PyLong_FromUnsignedLongLong(budget::gmp_live_bytes()); }

PyObject* request_cancel(PyObject*, PyObject*) {
  budget::request_cancel();
  Py_RETURN_NONE;
}

PyObject* clear_cancel(PyObject*, PyObject*) {
  budget::clear_cancel();
  Py_RETURN_NONE;
}

PyObject* is_cancelled(PyObject*, PyObject*) { return PyBool_FromLong(budget::is_cancelled()); }

// The suffix keeps this wrapper from hiding the function it calls: under the same name, the
// unqualified call inside would find the wrapper first and not match its parameters.
PyObject* note_context_push_fn(PyObject*, PyObject*) {
  note_context_push();
  Py_RETURN_NONE;
}

PyObject* note_context_pop_fn(PyObject*, PyObject*) {
  note_context_pop();
  Py_RETURN_NONE;
}

}  // namespace

TESSARYN_PY_FUNCTION(push_budget, &push_budget,
                     "push_budget(wall_ms=None, max_steps=None, seed=None, max_bytes=None)\n--\n\n"
                     "Pushes a budget frame onto this thread's stack: a wall-clock limit in milliseconds, a "
                     "step limit, a seed for randomised algorithms and a limit on the bytes of exact "
                     "arithmetic. None means no limit. Long computations on this thread stop with "
                     "BudgetExceededError when the innermost frame's limit is reached.");
// The first macro argument is the name seen from Python and the second the C++ function, so the
// two can differ, as they do here.
TESSARYN_PY_FUNCTION(_note_context_push, &note_context_push_fn,
                     "_note_context_push()\n--\n\nCounts one more open tessaryn.context block.");
TESSARYN_PY_FUNCTION(_note_context_pop, &note_context_pop_fn,
                     "_note_context_pop()\n--\n\nCounts one tessaryn.context block fewer (never below zero).");
TESSARYN_PY_FUNCTION(pop_budget, &pop_budget,
                     "pop_budget()\n--\n\nRemoves the innermost budget frame pushed by push_budget on this "
                     "thread.");
TESSARYN_PY_FUNCTION(is_budget_active, &is_budget_active,
                     "is_budget_active()\n--\n\nWhether this thread has a budget frame.");
TESSARYN_PY_FUNCTION(budget_seed, &budget_seed,
                     "budget_seed()\n--\n\nThe seed of the innermost budget frame, or None.");
TESSARYN_PY_FUNCTION(budget_bytes_used, &budget_bytes_used,
                     "budget_bytes_used()\n--\n\nBytes of exact arithmetic held live beyond what was held when "
                     "the innermost frame was pushed (0 without a frame).");
TESSARYN_PY_FUNCTION(gmp_live_bytes, &gmp_live_bytes,
                     "gmp_live_bytes()\n--\n\nBytes of exact arithmetic held live in the whole process.");
TESSARYN_PY_FUNCTION(request_cancel, &request_cancel,
                     "request_cancel()\n--\n\nAsks every running computation, on every thread, to stop at its "
                     "next budget check.");
TESSARYN_PY_FUNCTION(clear_cancel, &clear_cancel, "clear_cancel()\n--\n\nClears the cancellation request.");
TESSARYN_PY_FUNCTION(is_cancelled, &is_cancelled,
                     "is_cancelled()\n--\n\nWhether cancellation has been requested.");

}  // namespace tessaryn::lib
