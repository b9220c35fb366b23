"""Integrands that share subterms: e = b, then forty times e = e*(1 + e),
is a DAG of about eighty nodes whose tree has 2^40 occurrences. Every walk
of the integration engine (and of series and limit) visits each shared node
once or polls the budget, so a wall limit or a SIGINT stops the call soon;
one that walked occurrences would run for hours.

Each case runs in a child process with a hard time limit, so a case that
ignores its budget fails on its own instead of hanging the suite. A call
may also end sooner with a refusal of its own (the sine base is refused at
once, and a series with coefficients of millions of bits stops at its work
ceiling); what it must not do is run on past the limit.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import json, os, signal, sys, threading, time
    import tessaryn as T

    base, op, mode, limit = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    p = T.ExprPool()
    x = p.symbol("x")
    if base == "sqrt2-products":
        # Polynomials over Q(sqrt 2) of degree 2^13, built as nested products.
        e = T.sqrt(p.integer(2))
        for _ in range(13):
            e = (e + x) * (e + 2)
    else:
        e = {"sqrt": lambda: T.sqrt(x + 1), "linear": lambda: x + 1, "exp": lambda: T.exp(x),
             "sin": lambda: T.sin(x)}[base]()
        for _ in range(40):
            e = e * (1 + e)
    call = {"integrate": lambda: T.integrate(e, x),
            "integrate_definite": lambda: T.integrate_definite(e, x, p.integer(0), p.integer(1)),
            "series": lambda: T.series(e, x, p.integer(0), 5),
            "limit": lambda: T.limit(e, x, p.integer(0))}[op]
    sent = []
    if mode == "wall":
        T.push_budget(wall_ms=int(limit * 1000))
    else:
        def interrupt():
            time.sleep(limit)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt, daemon=True).start()
    start = time.monotonic()
    try:
        call()
        outcome = "returned"
    except KeyboardInterrupt:
        outcome = "interrupted"
    except Exception as ex:
        outcome = getattr(ex, "code", type(ex).__name__)
    end = time.monotonic()
    # Past the signal (or past the start when the call ended before it).
    print(json.dumps([outcome, end - start, end - sent[0] if sent else None]))
    sys.stdout.flush()
    os._exit(0)
""")

BASES = ["sqrt", "linear", "exp", "sin"]
# The refusals a call may end with before its limit: the engine's own (the
# product of sines has no rule), the series' work ceiling.
OWN = {"integrate": {"E-INT-001"}, "integrate_definite": {"E-INT-001"}, "series": {"E-SERIES-003"},
       "limit": set()}
# Seconds a stop may come after a 200 ms wall limit or the signal.
SLACK = {"integrate": 1.0, "integrate_definite": 1.0, "series": 0.3, "limit": 0.3}


def run(base, op, mode, limit):
    out = subprocess.run([sys.executable, "-c", CHILD, base, op, mode, str(limit)], capture_output=True, text=True,
                         timeout=60, env={**os.environ})
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout.splitlines()[-1])


@pytest.mark.serial
@pytest.mark.parametrize("op", ["integrate", "integrate_definite", "series", "limit"])
@pytest.mark.parametrize("base", BASES)
def test_a_wall_limit_stops_the_call(base, op):
    outcome, elapsed, _ = run(base, op, "wall", 0.2)
    assert outcome in {"E-BUDGET-001", "returned"} | OWN[op], (base, op, outcome)
    assert elapsed < 0.2 + SLACK[op], (base, op, outcome, elapsed)


@pytest.mark.serial
@pytest.mark.parametrize("op", ["integrate", "integrate_definite"])
def test_products_over_a_number_field_stop_at_a_wall_limit(op):
    # Their multiplication over Q(sqrt 2) polls by the size of its operands.
    outcome, elapsed, _ = run("sqrt2-products", op, "wall", 1.0)
    assert outcome == "E-BUDGET-001", (op, outcome)
    assert elapsed < 2.0, (op, elapsed)


@pytest.mark.serial
@pytest.mark.parametrize("op", ["integrate", "integrate_definite", "series", "limit"])
@pytest.mark.parametrize("base", BASES)
def test_sigint_stops_the_call(base, op):
    outcome, elapsed, after_signal = run(base, op, "signal", 0.3)
    if after_signal is None:
        # The call ended before the signal, with an answer or its own refusal.
        assert outcome in {"returned"} | OWN[op], (base, op, outcome)
        assert elapsed < 0.3, (base, op, outcome, elapsed)
        return
    assert outcome == "interrupted", (base, op, outcome, elapsed)
    assert after_signal < SLACK[op], (base, op, after_signal)
