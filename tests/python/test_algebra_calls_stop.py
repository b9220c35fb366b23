"""Long exact-algebra calls stop promptly on every kind of stop and let other
threads run meanwhile (algebra_long_calls.py holds the calls).

Each case runs in a child process with a hard time limit, so a call that
ignores a stop fails its own test only. In the child the long call is made
under a 200 ms wall limit, a 100-step limit, a cancel requested before it, a
cancel from another thread 300 ms in, SIGINT from a timer 300 ms in and
SIGINT from this process 300 ms in: each must end with the stop's exception
within a second of the request. Then, under a 400 ms wall limit, beside a
thread stamping the clock, the longest pause of that thread must stay well
below the call's time (the call released the interpreter lock). Last, a
small call of the same kind gives its independently known answer.
"""
import json
import os
import signal
import subprocess
import sys
import time

import pytest

import algebra_long_calls

HERE = os.path.dirname(os.path.abspath(__file__))
HARD_LIMIT = 120
PROMPT = 1.0


def run_child(case):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (HERE, env.get("PYTHONPATH")) if p)
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "algebra_long_calls.py"), case],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        line = proc.stdout.readline()
        assert line.strip() == "outside", line + proc.stderr.read()
        time.sleep(algebra_long_calls.STOP_AFTER)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=HARD_LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        pytest.fail(f"{case} did not stop within {HARD_LIMIT} s")
    assert proc.returncode == 0, err[-3000:]
    return json.loads(out.strip().splitlines()[-1])


@pytest.mark.serial
@pytest.mark.parametrize("case", list(algebra_long_calls.CASES))
def test_a_long_call_stops_on_every_stop_releases_the_lock_and_the_next_call_is_right(case):
    r = run_child(case)
    for mode, code in algebra_long_calls.CODES.items():
        outcome, late = r[mode]
        assert outcome == code, (mode, r)
        assert late < PROMPT, (mode, r)
    outcome, took, gap = r["ticker"]
    assert outcome == "E-BUDGET-001", r
    assert gap < took / 2, r
    assert r["next_call_correct"], r


@pytest.mark.serial
def test_bounded_number_sequences_release_the_lock_and_honour_a_stop():
    # bernoulli_number(50000) and euler_number(20000), the largest each
    # takes, are single calls of a few tenths of a second: other threads run
    # meanwhile, a cancel or a step limit refuses them before the work, and a
    # wall limit that passes meanwhile refuses the result.
    import tessaryn as T
    from fractions import Fraction
    from lock_probe import run_beside_ticker

    for call in (lambda: T.bernoulli_number(50000), lambda: T.euler_number(20000),
                 lambda: T.harmonic_number(10**6)):
        _, took, gap = run_beside_ticker(call)
        assert gap < max(took / 2, 0.02), (took, gap)
        T.request_cancel()
        try:
            with pytest.raises(T.BudgetExceededError) as info:
                call()
            assert info.value.code == "E-BUDGET-003"
        finally:
            T.clear_cancel()
    T.push_budget(max_steps=100)
    try:
        start = time.monotonic()
        with pytest.raises(T.BudgetExceededError) as info:
            T.bernoulli_number(50000)
        assert info.value.code == "E-BUDGET-002" and time.monotonic() - start < 0.1
    finally:
        T.pop_budget()
    T.push_budget(wall_ms=50)
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            T.bernoulli_number(50000)
        assert info.value.code == "E-BUDGET-001"
    finally:
        T.pop_budget()
    # B_10 = 5/66, E_10 = -50521, H_10 = 7381/2520.
    assert T.bernoulli_number(10) == Fraction(5, 66)
    assert T.euler_number(10) == -50521
    assert T.harmonic_number(10) == Fraction(7381, 2520)
