// The module frame in an embedded interpreter. Each test runs Python code
// that uses tessaryn and the helper module T; a failing assert fails the test
// with the Python traceback.
#include <gtest/gtest.h>

#include "helpers.h"

namespace tessaryn::lib::test::frame_test {
namespace {

// Evaluates one piece of Python and passes when run_python returns an empty string; otherwise the
// returned text becomes the failure message. The code argument runs exactly once because its
// result is held in a local. The do/while wrapper makes the macro one statement, so it needs a
// semicolon and works under an unbraced if. EXPECT_TRUE does not return from the test, so
// statements after a failing block would still run.
#define EXPECT_PYTHON(code)                         \
  do {                                              \
    const std::string failure = run_python(code);   \
    EXPECT_TRUE(failure.empty()) << failure;        \
  } while (0)

// --- core errors as exceptions -------------------------------------------------

TEST(CoreErrors, BudgetRefusalsCarryCodeMessageAndRemediation) {
  // Each tuple starts with the number that selects the kind of refusal, followed by that kind's
  // amounts. The wall-clock amounts are nanoseconds: 1_500_000_000 must print as 1.5s and
  // 2_000_000_000 as 2s. Where the message is None, only the code prefix and the remediation tail
  // are checked, so the wording between them may change freely. The whole text must be the single
  // entry of args, and the parts are also available as the attributes code, remediation and span.
  EXPECT_PYTHON(R"PY(
cases = [
    ((0, 1_500_000_000, 2_000_000_000), "E-BUDGET-001",
     "budget exceeded: wall-clock limit 1.5s elapsed (2s elapsed)",
     "raise the limit with push_budget(wall_ms=...), or accept a heuristic/numeric result for this candidate instead of an exact one"),
    ((1, 3, 4), "E-BUDGET-002", "budget exceeded: step limit 3 reached (4 steps taken)",
     "raise the limit with push_budget(max_steps=...), or accept a partial/heuristic result for this candidate instead of an exact one"),
    ((2,), "E-BUDGET-003", "budget: operation was cancelled",
     "call tessaryn.clear_cancel() first, then start the next candidate"),
    ((3, 100, 250), "E-BUDGET-004",
     "budget exceeded: exact-arithmetic memory limit 100 bytes reached (250 bytes held live)",
     "raise the limit with push_budget(max_bytes=...), or ask for a smaller problem (fewer unknowns, a lower order/degree) — the exact coefficients, not the shape of the system, are what grew"),
    ((4, 1000, 900, 200), "E-BUDGET-005", None,
     "raise the process address-space limit (ulimit -v, or the container/cgroup memory limit), or ask for a smaller problem — this refusal replaces the uncatchable abort that would otherwise follow"),
    ((5, 2**40, 2**38), "E-BUDGET-006", None,
     "ask for a smaller result (a smaller exponent, degree or shape) — no limit setting can make this one fit; this refusal replaces the uncatchable abort that would otherwise follow"),
]
for args, code, message, remediation in cases:
    with raises(tessaryn.BudgetExceededError) as info:
        T.raise_budget(*args)
    e = info.value
    assert type(e) is tessaryn.BudgetExceededError
    assert e.code == code and e.remediation == remediation and e.span is None, (code, e.remediation)
    text = str(e)
    assert text.startswith(f"[{code}] ") and text.endswith("\nRemediation: " + remediation)
    if message is not None:
        assert text == f"[{code}] {message}\nRemediation: {remediation}"
    assert len(e.args) == 1
)PY");
}

// The depth 2049 is the smallest that breaks the limit of 2048, so the text also pins the limit as
// inclusive. The message is compared in full, while the remediation attribute is checked only by
// its start. The isinstance check keeps the promise that a caller can catch this error through the
// common base class TessarynError.
TEST(CoreErrors, DepthRefusal) {
  EXPECT_PYTHON(R"PY(
with raises(tessaryn.DepthLimitError) as info:
    T.raise_depth(2049)
e = info.value
assert str(e) == ("[E-DEPTH-001] expression nesting depth 2049 exceeds the limit of 2048; recursing over it "
                  "would overflow the stack\nRemediation: rebuild the expression with less nesting (a balanced "
                  "n-ary Add is shallow where a chain of binary ones is not), or process it in smaller pieces")
assert (e.code, e.span) == ("E-DEPTH-001", None) and e.remediation.startswith("rebuild the expression")
assert isinstance(e, tessaryn.TessarynError)
)PY");
}

// The dictionary key is the number handed to raise_io, and a None remediation means that the text
// ends after the message with no remediation line. Kind 0, for instance, must give exactly
// "[E-IO-001] io error: ..." and an attribute of None. Kind 9 stays outside the loop because it
// must surface as another exception type, keeping its budget code instead of being wrapped in an
// E-IO one.
TEST(CoreErrors, PoolFileAndDagErrors) {
  EXPECT_PYTHON(R"PY(
want = {
    0: ("E-IO-001", "io error: pool file node 3 refers to node 7, which is not an earlier node", None),
    1: ("E-IO-002", "not an tessaryn pool file (bad magic)",
        "file is not an tessaryn pool; check the path or regenerate it with ExprPool.save_to(path)"),
    2: ("E-IO-003", "unsupported pool file version 9; this build reads versions 1 to 5",
        "the file comes from a newer tessaryn or is damaged: read it with the version that wrote it, or regenerate it "
        "from source and write it again with ExprPool.save_to(path)"),
    3: ("E-IO-004", "pool file truncated or incomplete",
        "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again"),
    4: ("E-IO-005", "pool file contains invalid UTF-8", None),
    5: ("E-IO-006", "pool file has unknown domain tag 17", None),
    6: ("E-IO-007", "pool file has unknown node tag 14", None),
    7: ("E-IO-008", "pool file has unknown predicate kind 11", None),
    8: ("E-IO-009", "pool file has invalid numeric: '1/0' is not a rational", None),
}
for kind, (code, message, remediation) in want.items():
    with raises(tessaryn.IoError) as info:
        T.raise_io(kind)
    e = info.value
    assert type(e) is tessaryn.IoError
    assert (e.code, e.remediation, e.span) == (code, remediation, None)
    expected = f"[{code}] {message}" + (f"\nRemediation: {remediation}" if remediation else "")
    assert str(e) == expected, (str(e), expected)
# An admission refusal met while reading becomes the budget exception.
with raises(tessaryn.BudgetExceededError) as info:
    T.raise_io(9)
assert info.value.code == "E-BUDGET-004"
assert str(info.value).startswith("[E-BUDGET-004] budget exceeded: exact-arithmetic memory limit 100 bytes")
)PY");
}

// Covers how the exception object is assembled from class, code, message and remediation when one
// of these is unusual. An empty remediation and a missing one print alike but must stay
// distinguishable through the attribute: "" against None. Frozen rejects only the remediation
// attribute, and the code and span must still be set, so one failed assignment may not cost the
// others. Picky fails in its constructor, so no instance exists to raise and the failure leaves
// the Exception hierarchy altogether.
TEST(CoreErrors, BuildingRules) {
  EXPECT_PYTHON(R"PY(
# A present but empty remediation: no remediation line, the attribute is "".
with raises(tessaryn.SosError) as info:
    T.raise_coded(tessaryn.SosError, "E-SOS-004", "bad input", "")
assert str(info.value) == "[E-SOS-004] bad input" and info.value.remediation == ""
with raises(tessaryn.TessarynError) as info:
    T.raise_coded(tessaryn.TessarynError, "E-IDEAL-003", "split too deep", None)
assert str(info.value) == "[E-IDEAL-003] split too deep" and info.value.remediation is None

# A class whose attributes cannot be set still gives the instance.
class Frozen(tessaryn.TessarynError):
    __slots__ = ()
    def __setattr__(self, name, value):
        if name == "remediation":
            raise AttributeError(name)
        super().__setattr__(name, value)
with raises(Frozen) as info:
    T.raise_coded(Frozen, "E-X-001", "m", "r")
assert info.value.code == "E-X-001" and info.value.span is None and not hasattr(info.value, "remediation")

# A class that refuses the text is a broken invariant.
class Picky(tessaryn.TessarynError):
    def __init__(self, text):
        raise ValueError("no")
with raises(BaseException) as info:
    T.raise_coded(Picky, "E-X-002", "m", None)
assert type(info.value).__name__ == "InternalFailure" and not isinstance(info.value, Exception)
)PY");
}

// The remediation is looked up by code alone, and several codes may share one text, as the E-SUM
// and E-PROD groups do. None means that a code has no advice to give. E-IO-001, E-IO-005 and
// E-IO-009 are None here and also carry no remediation line in PoolFileAndDagErrors, so the two
// tests must be changed together. The texts contain non-ASCII characters, which have to survive
// the way from C++ to Python unchanged.
TEST(CoreErrors, RaisedRemediationTexts) {
  EXPECT_PYTHON(R"PY(
R = T.raised_remediation
assert R("E-SUM-001") == R("E-SUM-002") == R("E-SUM-003") and R("E-SUM-001").startswith("supported indefinite sums")
assert R("E-PROD-001") == R("E-PROD-004") == "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"
for code in ["E-EIGEN-003", "E-LINALG-005", "E-POLY-007", "E-IO-001", "E-IO-005", "E-IO-009", "E-RES-003",
             "E-INT-002"]:
    assert R(code) is None, code
assert R("E-POOL-001").startswith("build every argument from one ExprPool")
assert R("E-LOGIC-001") == "pass a predicate or quantified Expr; use pool.gt/… or And/Or/Not"
assert R("E-GFQ-001").startswith("GF(q) needs a prime characteristic")
assert R("E-SOLVE-002") == 'degree > 2 univariate solving is not yet implemented symbolically; retry with numeric=True or method="homotopy"'
assert R("E-GRP-001").endswith("`Permutation.from_cycles_one_based(degree, cycles)`")
assert R("E-JIT-005").startswith("add every free symbol")
assert R("E-NFM-002") == "for `A * B`, use matrices where `A.cols == B.rows`"
)PY");
}

// --- pools ------------------------------------------------------------------------

TEST(Pools, MismatchMessages) {
  // Every entry pairs an argument name with its pool. Plain object() values are enough as pools
  // because only identity matters, and a None pool is skipped. The first entry that differs from
  // the reference is the one reported: with x in a, y in b and z in a third pool, the message
  // names y and x and never z. Names also steer the wording: "self.pool" becomes the receiver,
  // "self" the pool it was called on, a leading "r#" is dropped, and a repeated name is described
  // as elements of one argument.
  EXPECT_PYTHON(R"PY(
a, b = object(), object()
T.pool_check("limit", [("expr", a), ("var", a), ("point", None)])
with raises(tessaryn.PoolError) as info:
    T.pool_check("limit", [("expr", a), ("var", a), ("point", b), ("dir", a)])
e = info.value
assert str(e) == "[E-POOL-001] limit(): `point` belongs to a different ExprPool than `expr`"
assert (e.code, e.span) == ("E-POOL-001", None)
assert e.remediation == ("build every argument from one ExprPool; an expression's id only has meaning inside "
                         "the pool that interned it")
cases = [
    ([("self.pool", a), ("other", b)], "`other` belongs to a different ExprPool than the receiver"),
    ([("self", a), ("r#expr", b)], "`expr` belongs to a different ExprPool than the pool it was called on"),
    ([("items", a), ("items", b)], "the elements of `items` belong to different ExprPools"),
    ([("x", a), ("y", b), ("z", object())], "`y` belongs to a different ExprPool than `x`"),
]
for entries, message in cases:
    with raises(tessaryn.PoolError) as info:
        T.pool_check("f", entries)
    assert str(info.value) == "[E-POOL-001] f(): " + message, str(info.value)
T.same_pool("g", "a", a, "b", a)
with raises(tessaryn.PoolError, match=r"^\[E-POOL-001\] g\(\): `b` belongs to a different ExprPool than `a`$"):
    T.same_pool("g", "a", a, "b", b)
# The fixed text is kept as given: no second prefix, no remediation line.
fixed = ("[E-POOL-001] expressions belong to different ExprPool instances; combine only symbols and values "
         "created from the same pool")
assert len(fixed) == 123
with raises(tessaryn.PoolError) as info:
    T.pool_mismatch(fixed)
assert str(info.value) == fixed and info.value.code == "E-POOL-001"
)PY");
}

// The first argument is the depth of the expression to build, the second the domain of its symbol,
// and the third selects the simplify form of the guard. The plain form refuses on depth alone,
// whereas the simplify form needs both excess depth and a fact-bearing symbol. Depth 3000
// therefore passes with REAL or INTEGER and fails with POSITIVE or NONZERO, while 2048 passes even
// with POSITIVE.
TEST(Pools, DepthGuard) {
  EXPECT_PYTHON(R"PY(
REAL, POSITIVE, NONZERO, INTEGER = 0, 3, 5, 2
assert T.depth_guard(2048, REAL, False) == 2048
with raises(tessaryn.DepthLimitError, match=r"^\[E-DEPTH-001\] expression nesting depth 2049 exceeds the limit of 2048"):
    T.depth_guard(2049, REAL, False)
# The simplify family's form lets a deep expression without fact-bearing
# symbols through, and refuses one with a Positive or NonZero symbol.
assert T.depth_guard(3000, REAL, True) == 3000
assert T.depth_guard(3000, INTEGER, True) == 3000
for domain in (POSITIVE, NONZERO):
    with raises(tessaryn.DepthLimitError, match="depth 3000 exceeds"):
        T.depth_guard(3000, domain, True)
assert T.depth_guard(2048, POSITIVE, True) == 2048
)PY");
}

// --- budgets and cancellation, end to end ------------------------------------------

TEST(Budgets, StepAndWallLimitsRefuseThroughPythonFrames) {
  // Limits belong to the innermost frame: after the outer limit of 3 has refused, an inner frame
  // of 100 still lets 50 steps run. The refusal reports 4 steps although 10 were asked for,
  // because work stops at the first step beyond the limit. A wall limit of 0 has expired by the
  // first check, and the pattern ends at the opening parenthesis since the elapsed time varies.
  // The pops sit in finally blocks because a frame left behind would keep limiting later work on
  // this thread.
  EXPECT_PYTHON(R"PY(
tessaryn.push_budget(max_steps=3)
try:
    T.steps(3)
    with raises(tessaryn.BudgetExceededError) as info:
        T.steps(10)
    assert str(info.value) == ("[E-BUDGET-002] budget exceeded: step limit 3 reached (4 steps taken)\n"
                               "Remediation: raise the limit with push_budget(max_steps=...), or accept a partial/heuristic result "
                               "for this candidate instead of an exact one")
    assert info.value.code == "E-BUDGET-002"
    # An inner frame has its own count.
    tessaryn.push_budget(max_steps=100)
    T.steps(50)
    tessaryn.pop_budget()
finally:
    tessaryn.pop_budget()
T.steps(10_000)  # no frame, no limit

tessaryn.push_budget(wall_ms=0)
try:
    with raises(tessaryn.BudgetExceededError, match=r"^\[E-BUDGET-001\] budget exceeded: wall-clock limit 0ns elapsed \("):
        T.steps(1)
finally:
    tessaryn.pop_budget()

tessaryn.push_budget(max_bytes=1000)
try:
    T.alloc(10)
    with raises(tessaryn.BudgetExceededError, match=r"^\[E-BUDGET-004\] "):
        T.alloc(10**6)
finally:
    tessaryn.pop_budget()
)PY");
}

// The flag is cleared first so that an older request cannot end spin early and make the test pass
// for the wrong reason. The helper thread can only run its Python code while spin has given up the
// interpreter lock; if spin kept the lock, the request would not arrive during the work. A refusal
// does not consume the request, so the flag is still set afterwards and has to be cleared by hand,
// or later budgeted work would be refused as well.
TEST(Budgets, CancelFromAnotherThreadStopsWork) {
  EXPECT_PYTHON(R"PY(
tessaryn.clear_cancel()
def cancel_soon():
    time.sleep(0.05)
    tessaryn.request_cancel()
t = threading.Thread(target=cancel_soon)
t.start()
start = time.monotonic()
with raises(tessaryn.BudgetExceededError) as info:
    T.spin()  # runs without the interpreter lock until a check refuses
t.join()
assert info.value.code == "E-BUDGET-003" and time.monotonic() - start < 5
assert tessaryn.is_cancelled()
tessaryn.clear_cancel()
)PY");
}

// The core's frame counts as active, yet Python may not remove it, so being active and being
// poppable are separate questions. The error text says there is no active budget although
// is_budget_active has just returned true: it speaks of frames pushed from Python. The frame is
// taken off with the core's own pop, in a finally block, so that a failing assert does not leave
// it on the thread.
TEST(Budgets, PopBudgetOnlyPopsWhatPythonPushed) {
  EXPECT_PYTHON(R"PY(
T.core_push_budget()  # a frame of the core's own
try:
    assert tessaryn.is_budget_active()
    with raises(RuntimeError, match=r"^pop_budget\(\) called with no active budget on this thread$"):
        tessaryn.pop_budget()
finally:
    T.core_pop_budget()
assert not tessaryn.is_budget_active()
)PY");
}

// Starts from whatever depth is present and pops two times more than that. The push afterwards
// tells a clamped counter from one that merely reads as zero: starting from 0, an unclamped
// counter would stand at -2 after the pops and at -1 after the push, not at 1.
TEST(Budgets, ContextCounterNeverGoesBelowZero) {
  EXPECT_PYTHON(R"PY(
base = T.context_depth()
for _ in range(base + 2):
    tessaryn._note_context_pop()
assert T.context_depth() == 0
tessaryn._note_context_push()
assert T.context_depth() == 1
tessaryn._note_context_pop()
assert T.context_depth() == 0
)PY");
}

// The arguments are the flat input length, n_vars, n_points and the number of variables the
// function expects. In the overflow case 2^32 * 2^32 is 2^64, which wraps to 0 in 64 bits and
// would then match the length 0, so the product must not be trusted after wrapping. That case also
// has the wrong variable count, which shows that the length is checked first. The last case needs
// 2^36 points at 8 bytes each, or 2^39 bytes, and must be refused before such a result is
// allocated.
TEST(Budgets, BatchCallCheck) {
  EXPECT_PYTHON(R"PY(
with raises(ValueError, match=r"^inputs_flat length 10 != n_vars\(3\) \* n_points\(4\)$"):
    T.check_batch(10, 3, 4, 3)
with raises(ValueError, match=r"^inputs_flat length 0 != n_vars\(4294967296\) \* n_points\(4294967296\)$"):
    T.check_batch(0, 2**32, 2**32, 2)  # the product overflows
with raises(ValueError, match=r"^expected 2 variables, got 3$"):
    T.check_batch(12, 3, 4, 2)
T.check_batch(3 * 65536, 3, 65536, 3)
# More than 2^35 points need more than 2^38 bytes of output.
with raises(tessaryn.BudgetExceededError) as info:
    T.check_batch(2**36, 1, 2**36, 1)
assert info.value.code == "E-BUDGET-006"
)PY");
}

// --- argument matching --------------------------------------------------------------------

TEST(Arguments, MatchingAndItsMessages) {
  // The result lists the parameters in the order a, b, c, k, m, with a marker for each one that
  // was not supplied. From the cases, a is required, b and c are optional positionals, k is a
  // required keyword and m an optional one. In the call that passes None everywhere, b and m come
  // back as absent because None is their default, while a, c and k receive the None itself. The
  // messages follow the wording CPython uses for ordinary functions.
  EXPECT_PYTHON(R"PY(
A = "<absent>"
assert T.match_args(1, k=2) == (1, A, A, 2, A)
assert T.match_args(1, 2, 3, k=4, m=5) == (1, 2, 3, 4, 5)
assert T.match_args(k=4, a=1, c=3) == (1, A, 3, 4, A)
# None stands for "absent" where the default is None, and reaches the
# conversion where it is not.
assert T.match_args(None, None, None, k=None, m=None) == (None, A, None, None, A)
for call, message in [
    (lambda: T.match_args(), "match_args() missing 1 required positional argument: 'a'"),
    (lambda: T.match_args(1), "match_args() missing 1 required keyword argument: 'k'"),
    (lambda: T.match_args(1, 2, 3, 4, k=5), "match_args() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda: T.match_args(1, a=2, k=3), "match_args() got multiple values for argument 'a'"),
    (lambda: T.match_args(1, k=2, z=3), "match_args() got an unexpected keyword argument 'z'"),
]:
    with raises(TypeError) as info:
        call()
    assert str(info.value) == message, str(info.value)
)PY");
}

// --- the validated-bounds worker ------------------------------------------------------

TEST(Worker, InterruptRaisesAndRestoresTheFlag) {
  // The timer interrupts the main thread after 0.1 s while it waits for the worker. The call has
  // to stop the worker through the cancel mechanism, raise KeyboardInterrupt, and then take its
  // own cancellation back. If is_cancelled stayed true, the next call would be refused although
  // nobody had asked for a cancel.
  EXPECT_PYTHON(R"PY(
default_sigint()  # a background start leaves SIGINT ignored: no KeyboardInterrupt then
import _thread
tessaryn.clear_cancel()
threading.Timer(0.1, _thread.interrupt_main).start()
start = time.monotonic()
with raises(KeyboardInterrupt):
    T.worker_poll()  # stops at its next budget check once the flag is set
assert time.monotonic() - start < 5
assert not tessaryn.is_cancelled()
)PY");
}

// The counterpart of the previous test: undoing the call's own cancellation must not wipe out a
// request made by someone else. The timing matters: the request comes at about 0.05 s and the
// interrupt at about 0.15 s, both inside the 1.5 s of work. With worker_poll instead, the work
// would already end at the request with E-BUDGET-003, and the interrupt would arrive too late to
// be tested.
TEST(Worker, InterruptKeepsAnotherThreadsCancelRequest) {
  EXPECT_PYTHON(R"PY(
default_sigint()  # a background start leaves SIGINT ignored: no KeyboardInterrupt then
import _thread
tessaryn.clear_cancel()
def cancel_then_interrupt():
    time.sleep(0.05)
    tessaryn.request_cancel()   # another thread's request during the call
    time.sleep(0.1)
    _thread.interrupt_main()
t = threading.Thread(target=cancel_then_interrupt)
t.start()
with raises(KeyboardInterrupt):
    T.worker_sleep(1.5)  # work that does not poll the flag
t.join()
assert tessaryn.is_cancelled(), "the interrupt erased another thread's cancel request"
tessaryn.clear_cancel()
)PY");
}

// A request made before the call refuses the work, and the refusal leaves the flag as it was. The
// final call shows that the refusal did not damage the worker: once the flag is cleared, it
// delivers its value again.
TEST(Worker, CancelBeforeTheCallIsKept) {
  EXPECT_PYTHON(R"PY(
tessaryn.request_cancel()
with raises(tessaryn.BudgetExceededError) as info:
    T.worker_poll()
assert info.value.code == "E-BUDGET-003" and tessaryn.is_cancelled()
tessaryn.clear_cancel()
assert T.worker_sleep(0.01) == 42
)PY");
}

// Budget frames belong to a thread, so the worker sees the caller's frame only if the call passes
// it along; the seed makes this visible, being None without a frame and 5 inside one. A failure on
// the worker must come back to the caller as an ordinary RuntimeError with a fixed text, instead
// of ending the process or leaving the caller waiting.
TEST(Worker, RunsUnderTheCallersFrameAndReportsItsFailure) {
  EXPECT_PYTHON(R"PY(
assert T.worker_seed() is None
tessaryn.push_budget(seed=5)
try:
    assert T.worker_seed() == 5
finally:
    tessaryn.pop_budget()
with raises(RuntimeError, match=r"^the validated-bounds worker thread panicked$"):
    T.worker_fail()
)PY");
}

TEST(Worker, CallsReuseIdleWorkersAndNeverQueue) {
  EXPECT_PYTHON(R"PY(
default_sigint()  # a background start leaves SIGINT ignored: no KeyboardInterrupt then
# One call after another: the same thread, and nothing a call left in the
# worker's refusal slot reaches the next call.
first, _ = T.worker_thread(0)
T.worker_leave_refusal()
again, stale = T.worker_thread(0)
assert again == first and not stale
assert T.worker_sleep(0.01) == 42
# Calls at the same time each get a worker of their own: none waits for
# another's work (six calls of half a second one after another would take
# three seconds).
ready = threading.Barrier(6)
def call():
    ready.wait()
    T.worker_thread(0.5)
threads = [threading.Thread(target=call) for _ in range(6)]
for t in threads:
    t.start()
start = time.monotonic()
for t in threads:
    t.join()
assert time.monotonic() - start < 2.0
# After an interrupt the next call runs at once, on a worker that is free.
import _thread
threading.Timer(0.1, _thread.interrupt_main).start()
with raises(KeyboardInterrupt):
    T.worker_poll()
start = time.monotonic()
assert T.worker_thread(0)[1] is False
assert time.monotonic() - start < 1
)PY");
}

// --- Ctrl-C during lock-released work ---------------------------------------------------

TEST(Interrupts, SigintStopsLockReleasedWorkOfTheMainThreadOnly) {
  // The signal goes to the whole process, yet only the main thread's work may stop. The side
  // thread therefore runs under its own 600 ms limit, and the signal comes at about 200 ms: a
  // cancel that leaked across would show up there as E-BUDGET-003 instead of E-BUDGET-001. The
  // bound of 1.0 s is far below the 10 s that spin could run, so it proves that the signal ended
  // the work. Each interrupt must also leave the global cancel flag clear, or the following steps
  // call would be refused.
  EXPECT_PYTHON(R"PY(
import os, signal
default_sigint()
def sigint_after(seconds):
    def send():
        time.sleep(seconds)
        os.kill(os.getpid(), signal.SIGINT)
    threading.Thread(target=send).start()
tessaryn.clear_cancel()
# Another thread's work under a wall limit: the signal must not stop it.
other = {}
def side():
    tessaryn.push_budget(wall_ms=600)
    try:
        T.spin()
    except tessaryn.BudgetExceededError as e:
        other["code"] = e.code
    finally:
        tessaryn.pop_budget()
side_thread = threading.Thread(target=side)
side_thread.start()
sigint_after(0.2)
start = time.monotonic()
with raises(KeyboardInterrupt):
    T.spin()  # budget checks without the lock, for up to 10 s
took = time.monotonic() - start
side_thread.join()
assert took < 1.0, took
assert other["code"] == "E-BUDGET-001", other  # its own wall limit, not a cancel
assert not tessaryn.is_cancelled()
# The next call runs to its end.
T.steps(1000)
# The same on the watched worker: the signal itself sets the call's token.
sigint_after(0.2)
start = time.monotonic()
with raises(KeyboardInterrupt):
    T.worker_poll()
assert time.monotonic() - start < 1.0
assert not tessaryn.is_cancelled()
)PY");
}

// SIGINT handlers are process-wide state, and every scenario here starts from the handler the one
// before it left, so the order of the steps matters. The outer finally puts the default back for
// later tests, even when an assert fails midway. In the SIG_IGN case the signal arrives at about
// 0.1 s and must have no effect; the wall limit of 400 ms is what ends spin, which would otherwise
// run for seconds. With a handler that returns quietly the call reports E-BUDGET-003, but the
// global cancel flag stays clear.
TEST(Interrupts, PythonLevelHandlersAreHonoured) {
  EXPECT_PYTHON(R"PY(
import os, signal
def sigint_after(seconds):
    def send():
        time.sleep(seconds)
        os.kill(os.getpid(), signal.SIGINT)
    threading.Thread(target=send).start()
try:
    # A handler installed after the module's first call (signal.signal puts
    # CPython's own C handler back): its exception is the call's error.
    T.steps(1)
    class Stop(Exception):
        pass
    def raising(signum, frame):
        raise Stop("stopped by the handler")
    signal.signal(signal.SIGINT, raising)
    sigint_after(0.2)
    start = time.monotonic()
    with raises(Stop, match="stopped by the handler"):
        T.spin()
    assert time.monotonic() - start < 1.0
    # A handler that raises nothing: the work was cut short, so the call
    # reports the cancel instead of a value.
    seen = []
    signal.signal(signal.SIGINT, lambda signum, frame: seen.append(signum))
    sigint_after(0.2)
    start = time.monotonic()
    with raises(tessaryn.BudgetExceededError) as info:
        T.spin()
    assert info.value.code == "E-BUDGET-003" and seen == [signal.SIGINT]
    assert time.monotonic() - start < 1.0 and not tessaryn.is_cancelled()
    # Installing the same handler again right before a call also puts
    # CPython's handler back; the interrupt still reaches the work.
    default_sigint()
    T.steps(1)
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sigint_after(0.2)
    start = time.monotonic()
    with raises(KeyboardInterrupt):
        T.spin()
    assert time.monotonic() - start < 1.0
    # Another library's handler, installed after ours and calling the one it
    # replaced: it is left in place, and the signal still stops the work.
    T.foreign_sigint(True)
    sigint_after(0.2)
    start = time.monotonic()
    with raises(KeyboardInterrupt):
        T.spin()
    assert time.monotonic() - start < 1.0 and T.foreign_sigint_calls() == 1
    # Once it puts ours back it is not called any more.
    T.foreign_sigint(False)
    sigint_after(0.2)
    with raises(KeyboardInterrupt):
        T.spin()
    assert T.foreign_sigint_calls() == 1
    # Ignored: nothing is intercepted, the work stops on its own limit.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    sigint_after(0.1)
    tessaryn.push_budget(wall_ms=400)
    try:
        with raises(tessaryn.BudgetExceededError) as info:
            T.spin()
        assert info.value.code == "E-BUDGET-001"
    finally:
        tessaryn.pop_budget()
finally:
    default_sigint()
)PY");
}

// --- the call guard -------------------------------------------------------------------

TEST(Guard, CppExceptionsBecomePythonExceptions) {
  // InternalFailure has BaseException as its only base, so a broad "except Exception" in user code
  // cannot swallow a broken invariant. The three sources are treated differently: a panic keeps
  // its message, a failed allocation becomes MemoryError, and another standard exception gets a
  // fixed text in place of its own. The doubled backslashes are needed because this Python string
  // is not raw; they reach the regular expression as an escaped plus sign.
  EXPECT_PYTHON(R"PY(
try:
    T.panic("ExprPool: ExprId out of range")
except Exception:
    raise AssertionError("an Exception handler caught the internal failure")
except BaseException as e:
    assert type(e).__name__ == "InternalFailure" and type(e).__module__ == "tessaryn"
    assert type(e).__bases__ == (BaseException,)
    assert str(e) == "ExprPool: ExprId out of range"
with raises(MemoryError):
    T.bad_alloc()
with raises(BaseException, match="^a C\\+\\+ library failed$") as info:
    T.std_error()
assert type(info.value).__name__ == "InternalFailure"
)PY");
}

// --- classes ------------------------------------------------------------------------------

TEST(Classes, TypeObjectsFromClassDescriptions) {
  // Type objects are built once and then shared, so asking twice must give the same object;
  // otherwise isinstance checks would fail between two copies. With a count of 5, c + 2 gives 7
  // while 3 + c gives 305, so a result of 8 would reveal that the reflected operation had been
  // mistaken for the forward one. Subclassing and weak references are off unless a class
  // description allows them, as Weak does. A class attribute that fails to compute is reported
  // under its class and name, with the original error as the cause.
  EXPECT_PYTHON(R"PY(
Counter = T.class_object("Counter")
assert T.class_object("Counter") is Counter
assert Counter.__name__ == "Counter" and Counter.__module__ == "tessaryn"
assert Counter.__doc__ == "A counter for tests."
assert Counter.__text_signature__ == "(start)"
assert Counter.get.__text_signature__ == "($self)" and Counter.get.__doc__ == "The count."
assert Counter.LIMIT == 99  # a class attribute, computed once
c = Counter(4)
c.bump()
assert c.get() == 5 and c.value == 5
assert (c + 2).get() == 7        # forward
assert (3 + c).get() == 305      # reflected, operands swapped
with raises(TypeError):
    c + "x"                      # both ways decline
with raises(TypeError):
    c + c
assert repr(c) == "Counter(5)"  # the declared slot wins over the generated one
with raises(AttributeError):
    c.value = 1  # attributes are read-only
with raises(AttributeError):
    c.extra = 1  # no instance __dict__

Plain = T.class_object("Plain")
assert Plain.__module__ == "tessaryn.experimental" and Plain.__doc__ is None
with raises(TypeError, match="^No constructor defined$"):
    Plain()
for cls in (Counter, Plain):
    with raises(TypeError):
        class Sub(cls):
            pass

import weakref
Weak = T.class_object("Weak")
assert Weak.__module__ == "builtins" and Weak.__doc__ == "Weak references welcome."
w = Weak()
r = weakref.ref(w)
assert r() is w
del w
gc.collect()
assert r() is None
class SubWeak(Weak):  # the one subclassable class here
    pass
assert isinstance(SubWeak(), Weak)
with raises(TypeError):
    weakref.ref(Counter(1))

ExprPool, Expr = T.class_object("ExprPool"), T.class_object("Expr")
assert ExprPool.__module__ == "builtins" and ExprPool.__text_signature__ == "()" and ExprPool.__doc__ == ""
assert Expr.__doc__ is None
with raises(TypeError, match="^No constructor defined$"):
    Expr()

with raises(RuntimeError, match=r"^An error occurred while initializing `Broken.attr`$") as info:
    T.class_object("Broken")
assert isinstance(info.value.__cause__, ZeroDivisionError)
)PY");
}

// with_shared and with_exclusive hold a borrow of the instance while they call the function they
// are given, so a nested method call meets a borrow that is still open. Conflicts raise
// RuntimeError at once instead of waiting, since both borrows are on the same thread. The refused
// bump must not change the count: it is 0 in the shared read and reaches 1 only through the last
// bump, which would fail if an earlier borrow had leaked.
TEST(Classes, BorrowConflicts) {
  EXPECT_PYTHON(R"PY(
c = T.class_object("Counter")(0)
with raises(RuntimeError, match="^Already borrowed$"):
    c.with_shared(c.bump)          # exclusive while shared
with raises(RuntimeError, match="^Already mutably borrowed$"):
    c.with_exclusive(c.get)        # shared while exclusive
assert c.with_shared(c.get) == 0   # shared with shared
c.bump()                           # every borrow was released
assert c.get() == 1
)PY");
}

// Two ways of misusing an instance on a foreign thread have different outcomes. A method call can
// raise, so it gives InternalFailure to its caller. A destructor has no caller to raise to, so its
// error goes to sys.unraisablehook, and exactly one report is expected. The counter lives only in
// the list, so clearing that list on the other thread drops the last reference there; a local name
// would keep it alive. The hook is shared by the whole interpreter and is therefore restored in a
// finally block.
TEST(Classes, ThreadTiedInstances) {
  EXPECT_PYTHON(R"PY(
Counter = T.class_object("Counter")
c = Counter(1)
caught = []
def use():
    try:
        c.get()
    except BaseException as e:
        caught.append(e)
t = threading.Thread(target=use)
t.start(); t.join()
assert type(caught[0]).__name__ == "InternalFailure"
assert str(caught[0]) == "tessaryn::PyCounter is unsendable, but sent to another thread"

reports = []
old_hook = sys.unraisablehook
sys.unraisablehook = lambda u: reports.append(u)
try:
    box = [Counter(2)]
    t = threading.Thread(target=box.clear)  # the last reference dies there
    t.start(); t.join()
finally:
    sys.unraisablehook = old_hook
assert len(reports) == 1 and type(reports[0].exc_value) is RuntimeError
assert str(reports[0].exc_value) == "tessaryn::PyCounter is unsendable, but is being dropped on another thread"
)PY");
}

// --- per-thread stores ---------------------------------------------------------------------

TEST(ThreadStores, AssumptionScopesAreUndoneWhenTheirThreadEnds) {
  // The store owns one reference for each pushed scope, which the reference count makes visible,
  // and popping an empty store returns False without an error. A thread that ends with two scopes
  // pushed must have both undone in the core, so the counter of core pops rises by 2. The Python
  // references cannot be dropped at that point and are only queued. The last scope_pop finds
  // nothing to pop on this thread; it is there to trigger the release, after which the count is
  // back at its start.
  EXPECT_PYTHON(R"PY(
class Scope:
    pass
s = Scope()
before = sys.getrefcount(s)
T.scope_push(s)
assert sys.getrefcount(s) == before + 1
assert T.scope_pop() is True and T.scope_pop() is False
assert sys.getrefcount(s) == before
pops = T.scope_core_pops()

def push_and_leave():
    T.scope_push(s)
    T.scope_push(s)
t = threading.Thread(target=push_and_leave)
t.start(); t.join()
# join() returns before the thread's own teardown has run: wait for it.
deadline = time.monotonic() + 5
while T.scope_core_pops() < pops + 2 and time.monotonic() < deadline:
    time.sleep(0.01)
assert T.scope_core_pops() == pops + 2   # both core scopes popped at thread exit
T.scope_pop()                            # any guarded call releases the queued references
assert sys.getrefcount(s) == before
)PY");
}

// Covers both ways of waiting without the lock: on the calling thread itself and through the
// worker. The count is read right after wait returns and before join, with no other guarded call
// between, so only wait itself can have applied the release. The delay of 0.2 s lets the main
// thread get into wait first; a push that was finished earlier would not exercise the moment of
// taking the lock back.
TEST(ThreadStores, QueuedReleasesAreAppliedWhenTheLockIsTakenBack) {
  // A thread that ends with a scope still pushed queues the release of its
  // reference; a call that gets the lock back applies it before it returns.
  EXPECT_PYTHON(R"PY(
class Scope:
    pass
s = Scope()
before = sys.getrefcount(s)
for wait in (T.unlocked_wait_for_release, T.worker_wait_for_release):
    # The thread pushes only once this thread is inside wait().
    t = threading.Thread(target=lambda: (time.sleep(0.2), T.scope_push(s)))
    t.start()
    assert wait(), "the thread's teardown queued nothing"
    assert sys.getrefcount(s) == before, wait.__name__
    t.join()
)PY");
}

// Lists are kept per thread and per slot number: writing slot 2 leaves slot 0 empty, and another
// thread sees nothing, so other holds a single empty list. Two equal reads in a row show that
// reading does not use the notes up. Replacing with an empty list is how a slot is cleared, and
// doing so at the end keeps these notes away from later tests on this thread.
TEST(ThreadStores, SideConditionListsArePerThread) {
  EXPECT_PYTHON(R"PY(
SOLVE = 2
T.notes_replace(SOLVE, ["a ≠ 0", "x > 0"])
assert T.notes_read(SOLVE) == T.notes_read(SOLVE) == ["a ≠ 0", "x > 0"]
assert T.notes_read(0) == []
other = []
t = threading.Thread(target=lambda: other.append(T.notes_read(SOLVE)))
t.start(); t.join()
assert other == [[]]
T.notes_replace(SOLVE, [])
assert T.notes_read(SOLVE) == []
)PY");
}

// --- exact numbers ---------------------------------------------------------------------------

TEST(Numbers, IntegersOfEverySize) {
  // Values on both sides of each size boundary are tried with both signs, since errors in digit or
  // word handling show up there. The result must be a plain int, even for a subclass. An exception
  // inside __index__ is replaced by a TypeError naming the type. Big shows that a large value goes
  // through to_bytes, so an override that returns something else must be rejected, not read as
  // bytes. The replace call accepts either one or three replacement characters for a lone
  // surrogate.
  EXPECT_PYTHON(R"PY(
values = [0, 1, -1, 2**63 - 1, -2**63, 2**63, 2**64 - 1, 2**64, -2**64, -2**63 - 1, 10**30, -(10**30),
          3**1000, -(7**777), 255, 256, -256, 2**8000 + 1]
# Around every digit boundary of CPython's 30-bit digits and of the word.
values += [s * (2**k + d) for k in (29, 30, 31, 59, 60, 61, 62, 63, 64, 89, 90, 91) for d in (-1, 0, 1) for s in (1, -1)]
for v in values:
    r = T.int_roundtrip(v)
    assert r == v and type(r) is int, v
assert T.int_roundtrip(True) == 1 and T.int_roundtrip(False) == 0
class Sub(int):
    pass
assert T.int_roundtrip(Sub(2**61 + 3)) == 2**61 + 3 and T.int_roundtrip(Sub(-(2**95))) == -(2**95)
class Idx:
    def __init__(self, v): self.v = v
    def __index__(self): return self.v
assert T.int_roundtrip(Idx(10**30)) == 10**30 and T.int_roundtrip(Idx(-5)) == -5
class BadIdx:
    def __index__(self): raise KeyError("boom")
with raises(TypeError, match="^expected an int, got BadIdx$"):
    T.int_roundtrip(BadIdx())
with raises(TypeError, match="^expected an int, got float$"):
    T.int_roundtrip(1.5)
class Big(int):
    def to_bytes(self, *a):
        return "not bytes"
with raises(TypeError, match="^'str' object cannot be converted to 'PyBytes'$"):
    T.int_roundtrip(Big(2**70))
assert T.int_text(10**40) == "1" + "0" * 40 and T.int_text(-12) == "-12"
assert T.int_text("12345") == "12345" and T.int_text(1.5) == "1.5"
# A text that is not valid UTF-8 (a lone surrogate) is read with U+FFFD in its place.
assert T.int_text("1\ud8002").replace("\ufffd" * 3, "\ufffd") == "1\ufffd2"
assert T.rational_text("\udfff/3").startswith("\ufffd")
)PY");
}

// Results are in lowest terms with the sign in the numerator, and a denominator of 1 yields an
// int: 12/2 becomes 6, and 2^100 over -3 * 2^99 becomes -2/3. Input is recognised by its numerator
// and denominator attributes and not by its class, so Q with 3 and -6 is read as -1/2. Anything
// unsuitable, including a zero denominator, gives None without raising, which leaves the choice of
// error to the caller.
TEST(Numbers, RationalsAndFractions) {
  EXPECT_PYTHON(R"PY(
from fractions import Fraction
assert T.rational_number(6, 1) == 6 and type(T.rational_number(6, 1)) is int
assert T.rational_number(12, 2) == 6 and type(T.rational_number(12, 2)) is int
assert T.rational_number(1, 3) == Fraction(1, 3) and type(T.rational_number(1, 3)) is Fraction
assert T.rational_number(2**100, -3 * 2**99) == Fraction(-2, 3)
assert T.fraction(Fraction(1, 3)) == Fraction(1, 3)
assert T.fraction(7) == 7
class Q:
    numerator, denominator = 3, -6
assert T.fraction(Q()) == Fraction(-1, 2)
class Z:
    numerator, denominator = 1, 0
import decimal
for obj in (Z(), 1.5, "1/3", decimal.Decimal("0.5")):
    assert T.fraction(obj) is None, obj
assert T.rational_text(Fraction(-22, 7)) == "-22/7" and T.rational_text(Fraction(8, 4)) == "2"
assert T.rational_text("3/4") == "3/4"
assert T.decimal_class() is decimal.Decimal
)PY");
}

// Two conventions exist side by side. u64_argument raises ValueError for every bad input and shows
// the value as str does, so the string "7" appears without quotes. u32 and u64 separate the
// causes: an integer out of range gives None, while a value of the wrong type raises TypeError.
// The limits are inclusive, so 2^32 - 1 and 2^64 - 1 pass and the next integer does not.
TEST(Numbers, MachineIntegers) {
  EXPECT_PYTHON(R"PY(
assert T.u64_argument(2**64 - 1) == 2**64 - 1 and T.u64_argument(True) == 1
for bad, shown in [(-1, "-1"), (2**64, str(2**64)), ("7", "7"), (1.0, "1.0")]:
    with raises(ValueError) as info:
        T.u64_argument(bad)
    assert str(info.value) == f"argument must be a non-negative integer that fits in 64 bits (got {shown})"
assert T.u32(2**32 - 1) == 2**32 - 1 and T.u32(0) == 0
assert T.u32(2**32) is None and T.u32(-1) is None and T.u32(2**100) is None
with raises(TypeError):
    T.u32("5")
assert T.u64(2**64 - 1) == 2**64 - 1 and T.u64(2**64) is None and T.u64(-1) is None
with raises(TypeError):
    T.u64("5")
)PY");
}

}  // namespace
}  // namespace tessaryn::lib::test::frame_test
