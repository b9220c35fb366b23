"""Stopping the long calls of the solvers: solve_numerical, triangularize,
diophantine and radical.

Each long call runs for seconds when nothing stops it (measured here:
solve_numerical on katsura-9 about 3 s, diophantine of the Pell equation with
D = 10**20 + 39 about 10 s, radical of katsura-7 about 20 s, triangularize of
katsura-5 over a minute). It must stop within a second of a SIGINT (from a
timer in the process or from another process: KeyboardInterrupt), of
request_cancel() from another thread or before the call (E-BUDGET-003), of a
wall-clock limit (E-BUDGET-001) and of a step limit (E-BUDGET-002); a stop
is never an answer or another refusal, and the next small call of the same
function answers correctly. Every run is a child process with a hard time
limit, so a call that does not stop fails its own case only.

Run as a script, `test_solve_stops.py <case> <mode>` makes the long call and
prints one JSON line with what happened.
"""
import json
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
STOP_AFTER = 0.3  # seconds into the call at which a signal or cancel comes
WALL_MS = 1000
HARD_LIMIT = 60  # seconds a child may take before it counts as hung
PROMPT = 1.0  # seconds from the stop to the call's exception


def katsura(p, n):
    """The Katsura-n system in u0 .. un."""
    us = [p.symbol(f"u{i}") for i in range(n + 1)]

    def u(i):
        return us[abs(i)] if abs(i) <= n else p.integer(0)

    polys = [sum((u(i) for i in range(-n, n + 1)), p.integer(0)) - 1]
    for m in range(n):
        polys.append(sum((u(i) * u(m - i) for i in range(-n, n + 1)), p.integer(0)) - u(m))
    return polys, us


# Each case: the long call and a small call of the same function whose
# answer is known.
def solve_numerical():
    p = T.ExprPool()
    polys, us = katsura(p, 9)
    x = p.symbol("x")

    def small():
        return sorted(s.coordinates[0] for s in T.solve_numerical([x * x - 4], [x])) == [-2.0, 2.0]

    return lambda: T.solve_numerical(polys, us), small


def triangularize():
    p = T.ExprPool()
    polys, us = katsura(p, 5)
    x, y = p.symbol("x"), p.symbol("y")

    def small():
        # x² = 1, y = x: one component per root of the last variable.
        return len(T.triangularize([x**2 - 1, y - x], [x, y])) == 2

    return lambda: T.triangularize(polys, us), small


def diophantine():
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    d = 10**20 + 39

    def small():
        # x² − 2y² = 1: the fundamental unit 3 + 2√2.
        r = T.diophantine(x * x - 2 * y * y - 1, [x, y])
        return r.kind == "pell_fundamental" and [str(v) for v in r.fundamental] == ["3", "2"]

    return lambda: T.diophantine(x * x - d * y * y - 1, [x, y]), small


def radical():
    p = T.ExprPool()
    polys, us = katsura(p, 7)
    x, y = p.symbol("x"), p.symbol("y")

    def small():
        r = T.radical([x * x, y * y * y], [x, y])
        return r.contains(x) and r.contains(y) and not r.contains(p.integer(1))

    return lambda: T.radical(polys, us), small


CASES = {f.__name__: f for f in (solve_numerical, triangularize, diophantine, radical)}
# A step limit each long call reaches within its first second (a step of
# triangularize is one row of a Gröbner matrix, which grows expensive).
STEPS = {"solve_numerical": 2000, "triangularize": 400, "diophantine": 2000, "radical": 2000}


def child(case, mode):
    import long_calls  # the POSIX SIGINT timer

    signal.signal(signal.SIGINT, signal.default_int_handler)
    long_call, small_call = CASES[case]()
    report = {"stop_at": None}
    watchdog = None
    if mode == "cancelled":
        T.request_cancel()
    elif mode == "watchdog":
        def cancel_soon():
            time.sleep(STOP_AFTER)
            report["stop_at"] = time.monotonic()
            T.request_cancel()
        watchdog = threading.Thread(target=cancel_soon)
        watchdog.start()
    elif mode == "timer":
        report["stop_at"] = long_calls.sigint_timer(STOP_AFTER)
    elif mode == "outside":
        print("started", flush=True)
    elif mode == "wall":
        T.push_budget(wall_ms=WALL_MS)
    elif mode == "steps":
        T.push_budget(max_steps=STEPS[case])
    start = time.monotonic()
    if mode == "cancelled":
        report["stop_at"] = start
    elif mode == "wall":
        report["stop_at"] = start + WALL_MS / 1000
    elif mode == "steps":
        report["stop_at"] = start
    try:
        long_call()
        report["outcome"] = "finished"
    except KeyboardInterrupt:
        report["outcome"] = "KeyboardInterrupt"
    except T.BudgetExceededError as e:
        report["outcome"] = e.code
    except T.TessarynError as e:
        report["outcome"] = "refused " + str(e)
    report["stopped_at"] = time.monotonic()
    if mode in ("wall", "steps"):
        T.pop_budget()
    if watchdog is not None:
        watchdog.join()
    report["cancelled_after"] = T.is_cancelled()
    T.clear_cancel()
    report["next_call_correct"] = bool(small_call())
    print(json.dumps(report), flush=True)


def run_child(case, mode):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (HERE, env.get("PYTHONPATH")) if p)
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), case, mode], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)
    try:
        sent_at = None
        if mode == "outside":
            line = proc.stdout.readline()
            assert line.strip() == "started", line + proc.stderr.read()
            time.sleep(STOP_AFTER)
            sent_at = time.monotonic()
            proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=HARD_LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        pytest.fail(f"{case} under {mode} did not stop within {HARD_LIMIT} s")
    assert proc.returncode == 0, err
    report = json.loads(out.strip().splitlines()[-1])
    if sent_at is not None:
        report["stop_at"] = sent_at
    return report


EXPECTED = {"timer": "KeyboardInterrupt", "outside": "KeyboardInterrupt", "watchdog": "E-BUDGET-003",
            "cancelled": "E-BUDGET-003", "wall": "E-BUDGET-001", "steps": "E-BUDGET-002"}


@pytest.mark.serial
@pytest.mark.parametrize("mode", list(EXPECTED))
@pytest.mark.parametrize("case", list(CASES))
def test_a_long_solver_call_stops_promptly_and_the_next_call_is_right(case, mode):
    r = run_child(case, mode)
    assert r["outcome"] == EXPECTED[mode], r
    # CLOCK_MONOTONIC is one clock for the whole machine: the child's times
    # compare with the one this process took before sending the signal.
    assert r["stopped_at"] - r["stop_at"] < PROMPT, r
    assert r["cancelled_after"] is (mode in ("watchdog", "cancelled")), r
    assert r["next_call_correct"], r


@pytest.mark.serial
def test_radical_stops_at_its_wall_limit_in_every_stage():
    # radical of katsura-6 takes about a second and a half: the grevlex
    # basis, the change to lex (its exact square solve in between), the
    # minimal polynomials. Limits spread over the call stop each stage
    # promptly; a call that finishes inside its limit gives the full answer.
    p = T.ExprPool()
    polys, us = katsura(p, 6)
    full = T.radical(polys, us)
    for wall_ms in (250, 500, 750, 1000, 1250):
        T.push_budget(wall_ms=wall_ms)
        start = time.monotonic()
        try:
            got = T.radical(polys, us)
        except T.BudgetExceededError as e:
            assert e.code == "E-BUDGET-001"
            assert time.monotonic() - start < wall_ms / 1000 + 0.25, wall_ms
            continue
        finally:
            T.pop_budget()
        assert len(got) == len(full) and all(full.contains(g) for g in got.to_exprs()), wall_ms
        assert all(got.contains(g) for g in full.to_exprs()), wall_ms


@pytest.mark.serial
def test_other_threads_run_while_the_solvers_work():
    from lock_probe import run_beside_ticker

    p = T.ExprPool()
    k8, us8 = katsura(p, 8)
    k5, us5 = katsura(p, 5)
    x, y = p.symbol("x"), p.symbol("y")

    def under_wall(call):
        T.push_budget(wall_ms=800)
        try:
            return call()
        except T.BudgetExceededError as e:
            return e
        finally:
            T.pop_budget()

    calls = {
        "solve_numerical": lambda: T.solve_numerical(k8, us8),
        "solve(method='homotopy')": lambda: T.solve(k8, us8, method="homotopy"),
        "triangularize": lambda: under_wall(lambda: T.triangularize(k5, us5)),
        "diophantine": lambda: under_wall(lambda: T.diophantine(x * x - (10**20 + 39) * y * y - 1, [x, y])),
    }
    slow = []
    for name, call in calls.items():
        _, took, longest_gap = run_beside_ticker(call)
        if took < 0.1:
            slow.append((name, "too quick to tell", took))
        elif longest_gap > took / 2:
            slow.append((name, took, longest_gap))
    assert not slow, slow


if __name__ == "__main__":
    child(sys.argv[1], sys.argv[2])
