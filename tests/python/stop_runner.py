"""Runs one long entry of stop_table.LONG in every way of stopping it.

Run as a script, `stop_runner.py <entry> [mode ...]` builds the entry's long
call and its small call in a fresh process and runs the long call once in
each mode, one after another:

- wall: under push_budget(wall_ms=200), which must stop it with E-BUDGET-001;
- steps: under push_budget(max_steps=100), E-BUDGET-002;
- cancelled: request_cancel() before the call, E-BUDGET-003;
- watchdog: another thread calls request_cancel() 300 ms into the call,
  E-BUDGET-003, while a third thread wakes every millisecond and stamps the
  clock: the longest time it could not run shows whether the call held the
  interpreter lock;
- sigint: the process prints "sigint <time>" and the parent sends SIGINT
  300 ms later (run_entry below); KeyboardInterrupt.

An entry whose function answers a stop with a value instead of the
exception (the validated bounds give a wider Enclosure with
budget_exhausted set, or "undecided") names that answer: its `stop_answer`
is an expression in `r` (the returned value) and T that is true for it.
A returned value for which it holds is the outcome "stop answer", which
the wall, steps, cancelled and watchdog modes accept in place of the
exception, with the same promptness; the signal still raises
KeyboardInterrupt.

Before each mode the process prints "begin <mode>", after it one JSON line
with the outcome, the seconds from the limit or the stop request to the
end of the call ("late"), the ticker's longest gap, and whether the small
call made right after gives its known answer. `--time` instead runs the long
call once with no limit and prints its seconds, with the seconds the inputs
took to build and the small call took (for sizing the inputs).

run_entry(entry) is the parent's side: it starts the child, sends the
signal, kills a child whose mode does not end in time and starts another for
the modes left, and returns the reports by mode.

A loaded machine can delay a stop that is polled for: the scheduler may not
run the call's thread, or the ticker, for a while. So a mode whose only
faults are timing -- the stop came late, or the ticker waited too long --
while its outcome and the next call were right is run once more, alone, in
a fresh child, and counts as failing only if it fails again (its report is
then the second run's, with the first run's faults under "first"). A missing
poll or a held lock fails both runs; a scheduler hiccup does not come twice.
A watchdog call that returned after a request the watchdog's thread made more
than 0.1 s late counts as such a hiccup too. Any other wrong outcome, a hang, a dead child or a wrong
next call is never re-run.
"""

import contextlib
import json
import math
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

MODES = ("wall", "steps", "cancelled", "watchdog", "sigint")
EXPECTED = {"wall": "E-BUDGET-001", "steps": "E-BUDGET-002", "cancelled": "E-BUDGET-003",
            "watchdog": "E-BUDGET-003", "sigint": "KeyboardInterrupt"}
STOP_ANSWER = "stop answer"
WALL_MS = 200
STOP_AFTER = 0.3   # seconds into the call for the watchdog's cancel and the signal
PROMPT = 1.0       # seconds allowed from the limit or the request to the exception
LOCK_GAP = 0.3     # the longest the ticker may be kept from running during the call
# Seconds a mode may take in all before its child counts as hung: the stop
# is due after at most 0.4 s and allowed a second more, so this leaves ample
# room for a slow machine.
MODE_LIMIT = float(os.environ.get("STOP_MODE_LIMIT", "5"))


# --- the child -------------------------------------------------------------------------

def _emit(obj):
    sys.stdout.write((obj if isinstance(obj, str) else json.dumps(obj)) + "\n")
    sys.stdout.flush()


def _run_mode(T, mode, long_call, small_call, stop_answer=None):
    report = {"mode": mode}
    stop_at = None
    helpers = []
    stamps, stop_ticking = [], threading.Event()
    if mode == "wall":
        T.push_budget(wall_ms=WALL_MS)
    elif mode == "steps":
        T.push_budget(max_steps=100)
    elif mode == "cancelled":
        T.request_cancel()
    elif mode == "watchdog":
        cancel_at = []

        def cancel_soon():
            time.sleep(STOP_AFTER)
            cancel_at.append(time.monotonic())
            T.request_cancel()

        def tick():
            # Waking from the sleep needs the interpreter lock: a call that
            # holds it shows as one long gap between stamps.
            while not stop_ticking.is_set():
                stamps.append(time.perf_counter())
                time.sleep(0.001)

        helpers = [threading.Thread(target=tick), threading.Thread(target=cancel_soon)]
    for helper in helpers:
        helper.start()
    start = time.monotonic()
    start_perf = time.perf_counter()
    if mode == "sigint":
        _emit(f"sigint {start!r}")
    outcome = None
    returned = None
    try:
        try:
            returned = long_call()
            outcome = "returned"
        except KeyboardInterrupt:
            outcome = "KeyboardInterrupt"
        except T.BudgetExceededError as e:
            outcome = e.code
        except BaseException as e:  # a refusal or a crash of the binding is a failure of the entry
            outcome = f"{type(e).__name__}: {str(e)[:200]}"
    except KeyboardInterrupt:
        # The signal came after the call's own handling (a late delivery):
        # the call returned or raised before it.
        outcome = f"{outcome} then KeyboardInterrupt"
    end = time.monotonic()
    end_perf = time.perf_counter()
    if outcome == "returned" and stop_answer is not None:
        try:
            if eval(stop_answer, {"T": T, "math": math, "r": returned}) is True:
                outcome = STOP_ANSWER
            else:
                outcome = f"returned {str(returned)[:200]}"
        except BaseException as e:
            outcome = f"returned {str(returned)[:100]}; its check raised {type(e).__name__}: {str(e)[:100]}"
    if mode == "sigint" and outcome != "KeyboardInterrupt":
        # The call ended before the signal: take the signal here, so that it
        # does not fall on the small call.
        try:
            time.sleep(STOP_AFTER + 2.0)
        except KeyboardInterrupt:
            pass
    stop_ticking.set()
    for helper in helpers:
        helper.join()
    if mode in ("wall", "steps"):
        T.pop_budget()
    T.clear_cancel()
    report["outcome"] = outcome
    report["elapsed"] = end - start
    if mode == "wall":
        stop_at = start + WALL_MS / 1000
    elif mode in ("steps", "cancelled"):
        stop_at = start
    elif mode == "watchdog":
        stop_at = cancel_at[0] if cancel_at else None
        during = [start_perf] + [s for s in stamps if start_perf < s < end_perf] + [end_perf]
        report["gap"] = max(b - a for a, b in zip(during, during[1:]))
    # For sigint the parent knows when it sent the signal; it computes "late".
    report["end"] = end
    report["late"] = None if stop_at is None else end - stop_at
    try:
        report["next"] = small_call() is True
    except BaseException as e:
        report["next"] = f"{type(e).__name__}: {str(e)[:200]}"
    return report


def child(name, modes, timing):
    signal.signal(signal.SIGINT, signal.default_int_handler)
    import tessaryn as T
    import stop_table
    entry = stop_table.LONG[name]
    built = time.monotonic()
    long_call, small_call = entry.build()
    built = time.monotonic() - built
    if timing:
        start = time.monotonic()
        try:
            long_call()
            outcome = "returned"
        except BaseException as e:
            outcome = f"{type(e).__name__}: {str(e)[:200]}"
        seconds = time.monotonic() - start
        small = time.monotonic()
        right = small_call()
        small = time.monotonic() - small
        _emit({"seconds": seconds, "outcome": outcome, "next": right is True, "build": built, "small": small})
        return
    for mode in modes:
        _emit(f"begin {mode}")
        _emit(_run_mode(T, mode, long_call, small_call, entry.stop_answer))
    _emit("done")


# --- the parent ------------------------------------------------------------------------

@contextlib.contextmanager
def _scratch():
    """A folder for a child's temporary files, removed once the child has
    ended (it may be killed before it cleans up after itself)."""
    folder = tempfile.mkdtemp(prefix="stop-entry-")
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _start(name, modes, scratch, timing=False):
    env = dict(os.environ)
    env["TMPDIR"] = scratch
    env["PYTHONPATH"] = os.pathsep.join(p for p in (HERE, env.get("PYTHONPATH")) if p)
    args = [sys.executable, os.path.join(HERE, "stop_runner.py"), name] + list(modes)
    if timing:
        args.append("--time")
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                            start_new_session=False)
    lines = queue.Queue()

    def read():
        for line in proc.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    return proc, lines


def _next_line(lines, deadline):
    try:
        return lines.get(timeout=max(0.0, deadline - time.monotonic()))
    except queue.Empty:
        return "timeout"


def _stop(proc):
    if proc.poll() is None:
        proc.kill()
    try:
        _, err = proc.communicate(timeout=10)
    except Exception:
        err = ""
    return err or ""


def run_entry(name, modes=MODES, setup_limit=60.0, first_failure_only=False, mode_limit=None, retry=True):
    """Reports by mode for the long entry `name`. A mode whose child does
    not end it within MODE_LIMIT seconds is reported as {"outcome": "hung"}
    and the modes after it run in a new child (mode_limit overrides
    MODE_LIMIT). With first_failure_only the run ends at the first failing
    mode (for entries known to fail). A mode failing by timing alone is run
    again once in a fresh child (see the top of this file) unless `retry`
    is false."""
    reports = _run_modes(name, modes, setup_limit, first_failure_only, mode_limit)
    if not retry or (first_failure_only and any(failures({m: r}) and not _timing_only(r) for m, r in reports.items())):
        return reports
    for mode in [m for m in modes if m in reports and _timing_only(reports[m])]:
        first = reports[mode]
        again = _run_modes(name, [mode], setup_limit, False, mode_limit).get(mode)
        if again is None:
            continue
        if failures({mode: again}):
            again["first"] = failures({mode: first})
        reports[mode] = again
        if first_failure_only and failures({mode: again}):
            break
    return reports


def outcome_ok(mode, outcome):
    """The mode's exception, or an entry's own stop answer in a mode other
    than the signal's."""
    return outcome == EXPECTED[mode] or (outcome == STOP_ANSWER and mode != "sigint")


def _timing_only(report):
    """True when the mode failed, but only by lateness or a lock gap, or,
    under the watchdog, by a call that returned after a cancel the
    watchdog's thread requested late (the scheduler ran it more than 0.1 s
    after it was due, near or after the call's end)."""
    mode = report["mode"]
    if report.get("next") is not True or not failures({mode: report}):
        return False
    if outcome_ok(mode, report["outcome"]):
        return True
    late = report.get("late")
    if mode != "watchdog" or report["outcome"] != "returned" or late is None:
        return False
    requested_after = report["elapsed"] - late  # seconds from the call's start to the request
    return requested_after > STOP_AFTER + 0.1


def _run_modes(name, modes, setup_limit, first_failure_only, mode_limit):
    limit = MODE_LIMIT if mode_limit is None else mode_limit
    reports = {}
    left = list(modes)
    while left:
        with _scratch() as scratch:
            left = _run_child(name, left, reports, scratch, setup_limit, first_failure_only, limit)
    return reports


def _run_child(name, left, reports, scratch, setup_limit, first_failure_only, limit):
    """Runs the modes `left` in one child, adding their reports to `reports`;
    answers the modes still to run in a new child (after a hang)."""
    proc, lines = _start(name, left, scratch)
    deadline = time.monotonic() + setup_limit
    current = None
    sent_at = None
    while True:
        line = _next_line(lines, deadline)
        if line is None or line == "timeout":
            err = _stop(proc)
            if current is None:
                # The build of the inputs failed or took too long.
                raise RuntimeError(f"{name}: the child ended before its first mode "
                                   f"({line}): {err[-3000:]}")
            reports[current] = {"mode": current, "outcome": "hung" if line == "timeout" else "child died",
                                "stderr": err[-1500:]}
            # A hang is a failure: with first_failure_only the run ends
            # here, else the modes left run in a new child.
            return [] if first_failure_only else left[left.index(current) + 1:]
        if line.startswith("begin "):
            current = line.split()[1]
            deadline = time.monotonic() + limit
        elif line.startswith("sigint "):
            time.sleep(max(0.0, float(line.split()[1]) + STOP_AFTER - time.monotonic()))
            sent_at = time.monotonic()
            proc.send_signal(signal.SIGINT)
        elif line == "done":
            _stop(proc)
            return []
        elif line.startswith("{"):
            r = json.loads(line)
            if r["mode"] == "sigint" and sent_at is not None:
                r["late"] = r["end"] - sent_at
            reports[r["mode"]] = r
            if first_failure_only and failures({r["mode"]: r}) and not _timing_only(r):
                _stop(proc)
                return []


def failures(reports):
    """What went wrong, one text per failing mode."""
    out = []
    for mode, r in reports.items():
        why = []
        if not outcome_ok(mode, r["outcome"]):
            why.append(f"outcome {r['outcome']} (expected {EXPECTED[mode]})")
        late = r.get("late")
        if late is not None and late > PROMPT:
            why.append(f"{late:.2f} s after the stop was due")
        if mode == "watchdog" and r.get("gap") is not None and r["gap"] > LOCK_GAP:
            why.append(f"lock held: the ticker waited {r['gap']:.2f} s")
        if r["outcome"] not in ("hung", "child died") and r.get("next") is not True:
            why.append(f"the next call was wrong: {r.get('next')}")
        if why:
            out.append(f"{mode}: " + "; ".join(why))
    return out


def time_entry(name, limit=60.0):
    """Seconds the long call of `name` takes with no limit (None past `limit`)."""
    with _scratch() as scratch:
        proc, lines = _start(name, [], scratch, timing=True)
        line = _next_line(lines, time.monotonic() + limit)
        err = _stop(proc)
    if line is None or line == "timeout":
        return {"seconds": None, "outcome": line or "child died", "stderr": err[-1500:]}
    return json.loads(line)


if __name__ == "__main__":
    argv = sys.argv[1:]
    timing = "--time" in argv
    argv = [a for a in argv if a != "--time"]
    child(argv[0], argv[1:] or list(MODES), timing)
