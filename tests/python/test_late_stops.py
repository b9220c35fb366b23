"""Calls stop on a wall limit of seconds as promptly as on one of 200 ms.

The stop table's limits fall early in a call; the unpolled stretches these
cases had (a FLINT product or factorisation of seconds in one call, a term
product of the decision procedure) came later, where the work per step had
grown. Each case runs its call in a child process under
push_budget(wall_ms=...) with a limit of 3 or 5 s (6 s for dsolve of order
120, late in a run that now ends after about 9 s on a fast machine, so that
the limit falls inside the work) and must raise BudgetExceededError
E-BUDGET-001 within a second of the limit. A case late by timing alone is
run once more (a loaded machine can delay one stop; a missing poll is late
both times).
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = textwrap.dedent("""
    import json, sys, time
    import tessaryn as T
    import stop_table
    p = T.ExprPool(); x = p.symbol("x"); zz = p.symbol("zz"); n = p.symbol("n", T.Domain.Integer)
    bases = {"linear": x + 1, "sqrt": T.sqrt(x + 1), "exp": T.exp(x), "sin": T.sin(x)}
    call, base, wall = sys.argv[1], sys.argv[2], int(sys.argv[3])
    E = stop_table.nested(p, bases[base], 40) if base in bases else None
    calls = {
        "simplify_expanded": lambda: T.simplify_expanded(E),
        "cancel": lambda: T.cancel(E),
        "together": lambda: T.together(E),
        "apart": lambda: T.apart(1 / E, x),
        "residue": lambda: T.residue(1 / (x * E), x, 0),
        "decide": lambda: T.decide(p.exists(x, p.lt(E, p.integer(0)))),
        "limit": lambda: T.limit(E, x, p.pos_infinity()),
        "inverse_z_transform": lambda: T.inverse_z_transform(
            zz ** 2 / p.mul([zz - p.rational(1, i + 1) for i in range(110)]), zz, n),
        "dsolve": stop_table.LONG["dsolve of order 120"].build()[0],
    }
    T.push_budget(wall_ms=wall)
    t0 = time.monotonic()
    try:
        calls[call]()
        code = "finished"
    except T.BudgetExceededError as e:
        code = e.code
    print(json.dumps({"code": code, "late": time.monotonic() - t0 - wall / 1000}))
""")

CASES = [
    ("simplify_expanded", "sqrt", 3000), ("simplify_expanded", "sin", 3000), ("cancel", "sqrt", 3000),
    ("together", "sin", 3000), ("apart", "exp", 3000), ("apart", "linear", 3000), ("residue", "linear", 3000),
    ("decide", "linear", 3000), ("limit", "exp", 3000), ("inverse_z_transform", "-", 5000),
    ("dsolve", "-", 6000),
]


def run(call, base, wall):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(q for q in (HERE, env.get("PYTHONPATH")) if q)
    proc = subprocess.run([sys.executable, "-c", CHILD, call, base, str(wall)], capture_output=True, text=True,
                          timeout=wall / 1000 + 30, env=env)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return json.loads(proc.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("call, base, wall", CASES, ids=[f"{c}-{b}" for c, b, _ in CASES])
def test_a_wall_limit_of_seconds_stops_the_call_within_a_second(call, base, wall):
    got = run(call, base, wall)
    assert got["code"] == "E-BUDGET-001", got
    if got["late"] > 1.0:
        again = run(call, base, wall)
        assert again["code"] == "E-BUDGET-001", again
        assert again["late"] <= 1.0, (got, again)


def test_the_window_probes_of_a_half_line_do_not_reduce_by_a_huge_pi():
    # The probes of the integrand's window went out to e^(2^24), where one
    # evaluation of sin reduced its argument by a π of 24 million bits, a
    # second and more in one call: this refusal took 33 s. It comes well
    # within a 10 s budget now, with the same code.
    import tessaryn as T
    p = T.ExprPool()
    x = p.symbol("x")
    T.push_budget(wall_ms=10000)
    try:
        with pytest.raises(T.TessarynError) as info:
            T.expectation(T.max(x - 3, p.integer(0)) * T.sin(x) ** 2, x, T.Gamma(p.rational(7, 2), p.integer(2)))
    finally:
        T.pop_budget()
    assert info.value.code == "E-PROB-003", str(info.value)[:300]
