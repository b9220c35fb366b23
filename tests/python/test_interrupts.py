"""Ctrl-C, cancellation and the interpreter lock during long calls.

Every long call of long_calls.CASES (each runs for seconds uninterrupted) is
stopped 300 ms in by SIGINT from a timer or from another process (the call
raises KeyboardInterrupt), by request_cancel() from a watchdog thread, or by
a cancel requested before the call (BudgetExceededError E-BUDGET-003), and
must stop within a second; afterwards a small call of the same function
answers correctly. Each run is a child process with a hard time limit, so a
call that does not stop fails its own test only.

The calls that used to hold the interpreter lock throughout are also run
beside a ticking thread, which must keep running while they work.
"""
import json
import os
import random
import signal
import subprocess
import sys
import time

import pytest

import tessaryn as T
from lock_probe import run_beside_ticker

import long_calls

HERE = os.path.dirname(os.path.abspath(__file__))
HARD_LIMIT = 60  # seconds a child may take before it counts as hung
PROMPT = 1.0     # seconds from the stop request to the call's exception

MODES = ["timer", "outside", "watchdog", "cancelled"]
EXPECTED = {"timer": "KeyboardInterrupt", "outside": "KeyboardInterrupt", "watchdog": "E-BUDGET-003",
            "cancelled": "E-BUDGET-003"}


def run_child(case, mode):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (HERE, env.get("PYTHONPATH")) if p)
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "long_calls.py"), case, mode],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        sent_at = None
        if mode == "outside":
            line = proc.stdout.readline()
            assert line.strip() == "started", line + proc.stderr.read()
            time.sleep(long_calls.STOP_AFTER)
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


@pytest.mark.serial
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("case", list(long_calls.CASES))
def test_a_long_call_stops_promptly_and_the_next_call_is_right(case, mode):
    r = run_child(case, mode)
    assert r["outcome"] == EXPECTED[mode], r
    # CLOCK_MONOTONIC is one clock for the whole machine: the child's times
    # compare with the one this process took before sending the signal.
    assert r["stopped_at"] - r["stop_at"] < PROMPT, r
    # Only a cancel request sets the process-wide flag.
    assert r["cancelled_after"] is (mode in ("watchdog", "cancelled")), r
    assert r["next_call_correct"], r


# A wall-clock limit of 300 ms stops these long calls as promptly, with its
# own code. A step limit fails at the same polls (the budget's one tick counts
# the step and reads the clock), so a call that polls often enough for the
# wall limit stops as soon as it reaches a step limit too; what a step stop
# comes back as is swept in test_budget_sweeps.py.
BUDGETED = ["dsolve", "dsolve_order120", "expectation", "expectation_gamma", "series_solve", "ode_integrate_rk45"]


@pytest.mark.serial
@pytest.mark.parametrize("case", BUDGETED)
def test_a_wall_limit_stops_a_long_call_promptly(case):
    r = run_child(case, "wall")
    assert r["outcome"] == "E-BUDGET-001", r
    assert r["stopped_at"] - r["stop_at"] < PROMPT, r
    assert r["cancelled_after"] is False, r
    assert r["next_call_correct"], r


# --- the lock is released ---------------------------------------------------------------


def katsura(p, n):
    """The Katsura-n system in u0 .. un."""
    us = [p.symbol(f"u{i}") for i in range(n + 1)]

    def u(i):
        return us[abs(i)] if abs(i) <= n else p.integer(0)

    polys = [sum((u(i) for i in range(-n, n + 1)), p.integer(0)) - 1]
    for m in range(n):
        polys.append(sum((u(i) * u(m - i) for i in range(-n, n + 1)), p.integer(0)) - u(m))
    return polys, us


def released_calls():
    """Calls of the bodies that release the lock for their core work, each
    taking a good part of a second here."""
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    k3, us3 = katsura(p, 3)
    a = p.symbol("a")
    k3[0] = k3[0] + 1 - a  # the linear equation's right-hand side as a parameter
    k5, us5 = katsura(p, 5)
    k5[0] = k5[0] * k5[0]  # not radical
    k6, us6 = katsura(p, 6)
    ds = [p.symbol(f"d{i}") for i in range(1, 9)]
    ode_eq, derivs = long_calls.linear_ode(p, x, y, ds, [[1, 0, 1], [1, 2, 5]],
                                           x**4 * T.exp(-x) * T.cos(2 * x) + x**3 * T.sin(x))
    t, u, v = p.symbol("t"), p.symbol("u"), p.symbol("v")
    force = sum((T.sin(k * u) / (k * k) for k in range(1, 41)), p.integer(0))
    ode = T.ODE([u, v], [v, -force], t)
    clauses = None
    for k in range(1, 11):
        c = p.lt((x - k) ** 2 + (y + k * x) ** 2 - k * y * y * x, p.integer(k))
        clauses = c if clauses is None else T.And(clauses, c)
    rng = random.Random(4)
    rows = [[int(i == j) for j in range(100)] + [rng.randrange(10**150)] for i in range(100)]
    int_rows = [[int(i == j) for j in range(520)] + [rng.randrange(2**62)] for i in range(520)]
    plane = random.Random(1)
    projected = [long_calls.random_plane_poly(p, x, y, plane, d, 12) for d in (30, 25)]
    lattice = T.Lattice.from_basis(rows)
    gram = lattice.gram_matrix()
    return {
        "ParametricGroebnerBasis.compute": lambda: T.ParametricGroebnerBasis.compute(k3, us3, [a]),
        "primary_decomposition": lambda: T.primary_decomposition(k5, us5),
        "radical": lambda: T.radical(k6, us6),
        "decide": lambda: T.decide(p.exists(x, p.exists(y, clauses))),
        "cad_project": lambda: T.cad_project(projected, y),
        "dsolve": lambda: T.dsolve(ode_eq, x, y, derivs),
        "series_solve": lambda: T.series_solve(x, x * x, x * T.exp(x), x * x * T.cos(x) - p.rational(1, 9),
                                               p.integer(0), 150),
        "ode_integrate_rk45": lambda: T.ode_integrate_rk45(ode, [1.0, 0.0], 0.0, 500.0, rtol=1e-10, atol=1e-12,
                                                          max_steps=10**9),
        "expectation": lambda: T.expectation(T.exp(x) / (x + 1), x, T.Binomial(p.integer(600), p.rational(1, 3))),
        "lat_lll_reduce_rows": lambda: T.lat_lll_reduce_rows(int_rows),
        "Lattice.from_basis": lambda: T.Lattice.from_basis(rows),
        "Lattice.from_gram": lambda: T.Lattice.from_gram(gram),
        "Lattice.lll_reduced": lambda: lattice.lll_reduced(),
    }


@pytest.mark.serial
def test_other_threads_run_while_the_formerly_locked_calls_work():
    def attempt(call):
        # A refusal after the work (dsolve's unclosed integral) counts as
        # well: what matters here is who ran meanwhile.
        try:
            return call()
        except T.TessarynError as e:
            return e

    slow = []
    for name, call in released_calls().items():
        _, took, longest_gap = run_beside_ticker(lambda: attempt(call))
        if took < 0.1:
            slow.append((name, "too quick to tell", took))
        elif longest_gap > took / 2:
            slow.append((name, took, longest_gap))
    assert not slow, slow
