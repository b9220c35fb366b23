"""The parallel simplifiers from Python: simplify_par, simplify_redex,
simplify_auto, simplify_strategy, and _derived_result_context_simplify."""

import cmath
import json
import os
import random
import subprocess
import sys
import threading
import time
from fractions import Fraction

import pytest

import tessaryn
from tessaryn import Domain

DRIVERS = (tessaryn.simplify_par, tessaryn.simplify_redex, tessaryn.simplify_auto)
FUNCTIONS = {"sin": cmath.sin, "cos": cmath.cos, "exp": cmath.exp, "sqrt": cmath.sqrt}


def value(e, point, memo=None):
    """The complex value of `e` at `point` (symbol name -> number), read from
    the node views alone."""
    memo = {} if memo is None else memo
    key = str(e)
    if key in memo:
        return memo[key]
    kind, *parts = e.node()
    if kind == "symbol":
        out = point[parts[0]]
    elif kind in ("integer", "float"):
        out = complex(float(parts[0]))
    elif kind == "rational":
        out = complex(Fraction(int(parts[0]), int(parts[1])))
    elif kind == "add":
        out = sum(value(c, point, memo) for c in parts[0])
    elif kind == "mul":
        out = 1
        for c in parts[0]:
            out *= value(c, point, memo)
    elif kind == "pow":
        out = value(parts[0], point, memo) ** value(parts[1], point, memo)
    elif kind == "func":
        out = FUNCTIONS[parts[0]](*(value(c, point, memo) for c in parts[1]))
    else:
        raise AssertionError(f"no value for a {kind} node")
    memo[key] = out
    return out


def random_term(rng, pool, depth):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    if depth == 0:
        return rng.choice([x, y, z, pool.integer(rng.randint(-3, 3)), pool.rational(rng.randint(1, 5), 3)])
    a = random_term(rng, pool, depth - 1)
    b = random_term(rng, pool, depth - 1)
    pick = rng.randrange(8)
    if pick == 0:
        return a + b
    if pick == 1:
        return a * b - b * a + a * 0
    if pick == 2:
        return a ** rng.randint(0, 3)
    if pick == 3:
        return pool.add([a, b, a, pool.integer(2), b * -1, a * 3])
    if pick == 4:
        return tessaryn.sin(a + 0) * tessaryn.exp(b * 1)
    if pick == 5:
        return tessaryn.sqrt(a * a) + b
    if pick == 6:
        return (a + b) * (a + b) - a * b
    return pool.mul([a, a, b, pool.integer(1)])


def random_wide(rng, pool):
    return pool.add([random_term(rng, pool, rng.randint(1, 3)) for _ in range(rng.randint(2, 40))])


def close(u, v):
    return abs(u - v) <= 1e-9 * max(1.0, abs(u), abs(v))


def test_values_agree_with_simplify_at_random_points():
    rng = random.Random(1215)
    pool = tessaryn.ExprPool()
    checked = 0
    for i in range(80):
        e = random_term(rng, pool, rng.randint(1, 4)) if i % 4 == 0 else random_wide(rng, pool)
        seq = tessaryn.simplify(e).value
        results = [d(e).value for d in DRIVERS]
        for _ in range(3):
            point = {s: complex(rng.choice([-1, 1]) * rng.uniform(0.2, 2.0)) for s in "xyz"}
            try:
                want = value(e, point)
            except (ZeroDivisionError, OverflowError, ValueError):
                continue
            if not cmath.isfinite(want) or abs(want) > 1e12:
                continue
            assert close(value(seq, point), want)
            for d, r in zip(DRIVERS, results):
                assert close(value(r, point), want), (d.__name__, str(e), str(r), point)
            checked += 1
    assert checked > 150


def test_results_and_logs(pool, x, y):
    for d in DRIVERS:
        r = d(x + x)
        assert type(r).__name__ == "DerivedResult" and r.value == 2 * x
        assert [s["rule"] for s in r.steps] == ["collect_add_terms"]
        already = d(x * y + 1)
        assert already.value == x * y + 1 and already.steps == []
    # The level-scheduled log is the same on every run.
    e = pool.add([pool.symbol(f"a{i}") * i + x * 0 + tessaryn.sin(pool.integer(i) * 0) for i in range(60)])
    first = tessaryn.simplify_redex(e)
    assert len(first.steps) > 60
    for _ in range(3):
        again = tessaryn.simplify_redex(e)
        assert again.steps == first.steps and again.value == first.value


# Wide levels whose nodes all create new nodes (2·x_i, sin(4·x_i + 2), ...)
# that end up side by side in sums and products ordered by id.
REDEX_RUN = """
import json, os, sys
if sys.argv[1] == "one":
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
import tessaryn
from tessaryn import cos, exp, sin

def log_of_a_wide_dag():
    pool = tessaryn.ExprPool()
    y = pool.symbol("y")
    terms = []
    for i in range(200):
        x = pool.symbol(f"x{i}")
        u = x + x + y * 0 + (x * 3 + 1) * 1
        terms.append(sin(u + u) * cos(u * 1 + 0) ** 2 + exp(u) * exp(x))
    r = tessaryn.simplify_redex(pool.add(terms))
    return [r.steps, str(r.value)]

print(json.dumps([log_of_a_wide_dag() for _ in range(int(sys.argv[2]))]))
"""


def test_level_scheduled_log_is_the_same_on_one_thread_and_on_all():
    # Each run builds its DAG in a fresh pool, so every run hands out the
    # same ids when it creates nodes in the same order. The reference runs in
    # a process restricted to one processor (the thread pool then has one
    # thread); the others use every processor.
    def runs(mode, count):
        out = subprocess.run([sys.executable, "-c", REDEX_RUN, mode, str(count)], check=True, capture_output=True,
                             text=True, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
        return json.loads(out.stdout)

    [one] = runs("one", 1)
    assert len(one[0]) > 1000
    for other in runs("all", 4):
        assert other == one


def test_strategy_follows_the_worker_count_and_shape(pool):
    workers = len(os.sched_getaffinity(0))

    def sum_of(n):
        return pool.add([pool.symbol(f"s{i}") for i in range(n)])

    chain = pool.symbol("z")
    for _ in range(50):
        chain = tessaryn.sin(chain)
    cases = [(pool.symbol("z"), "level_scheduled"), (sum_of(100), "fork_join"), (chain, "level_scheduled"),
             (sum_of(15), "fork_join"), (sum_of(14), "level_scheduled")]
    for e, wide_machine in cases:
        got = tessaryn.simplify_strategy(e)
        assert got == (wide_machine if workers >= 8 else "level_scheduled"), (str(e)[:40], got)
    assert tessaryn.simplify_strategy(expr=sum_of(3)) in ("fork_join", "level_scheduled")


@pytest.mark.parametrize("driver", DRIVERS, ids=lambda d: d.__name__)
def test_budget_stops_raise(pool, x, driver):
    e = pool.add([x * i + pool.symbol(f"y{i}") * 0 + tessaryn.sin(pool.symbol(f"y{i}")) for i in range(2000)])
    for limits, code in (({"max_steps": 50}, "E-BUDGET-002"), ({"wall_ms": 0}, "E-BUDGET-001")):
        tessaryn.push_budget(**limits)
        try:
            with pytest.raises(tessaryn.BudgetExceededError) as info:
                driver(e)
            assert info.value.code == code
        finally:
            tessaryn.pop_budget()
    # No worker keeps the refusal: the next call runs to its end.
    assert driver(e).value == tessaryn.simplify(e).value


@pytest.mark.serial
@pytest.mark.parametrize("driver", DRIVERS[:2], ids=lambda d: d.__name__)
def test_cancel_from_another_thread_stops_the_workers(driver):
    pool = tessaryn.ExprPool()
    x = pool.symbol("x")
    e = pool.add([tessaryn.sin(x * (i % 13)) * (i % 7) * x * x for i in range(300_000)])
    started = threading.Event()

    def cancel_soon():
        started.wait()
        time.sleep(0.005)
        tessaryn.request_cancel()

    canceller = threading.Thread(target=cancel_soon)
    canceller.start()
    try:
        started.set()
        with pytest.raises(tessaryn.BudgetExceededError) as info:
            driver(e)
        assert info.value.code == "E-BUDGET-003"
    finally:
        canceller.join()
        tessaryn.clear_cancel()


def test_arguments_and_depth(pool):
    for d in DRIVERS + (tessaryn.simplify_strategy,):
        assert d.__text_signature__ == "(expr)" and d.__name__ in tessaryn.__all__
        with pytest.raises(TypeError, match="argument 'expr'"):
            d(1)
        with pytest.raises(TypeError):
            d()

    def nested(s):
        e = s
        for _ in range(3000):
            e = tessaryn.sin(e)
        return e

    deep = nested(pool.symbol("x"))
    for d in DRIVERS:
        assert d(deep).value == deep  # the fork-join recursion runs under the stack guard
    assert tessaryn.simplify_strategy(deep) == "level_scheduled"
    bad = nested(pool.symbol("p", Domain.Positive))
    for d in DRIVERS + (tessaryn.simplify_strategy,):
        with pytest.raises(tessaryn.DepthLimitError) as info:
            d(bad)
        assert info.value.code == "E-DEPTH-001"


def test_context_simplify(pool, x):
    ctx = tessaryn._derived_result_context_simplify
    assert ctx.__text_signature__ == "(dr)"
    # Already simple: equal in value, steps, claims and certificate.
    integral = tessaryn.integrate(x * x, x)
    same = ctx(integral)
    assert same is not integral
    assert same.value == integral.value and same.steps == integral.steps
    assert same.to_dict() == integral.to_dict() and same.verification == integral.verification
    # Simplifies further: the old steps, one context_simplify step, then the
    # simplifier's steps.
    a = pool.symbol("a")
    rule = tessaryn.make_rule(tessaryn.sin(a) ** 2, 1 - tessaryn.cos(a) ** 2)
    first = tessaryn.simplify_with(tessaryn.sin(x) ** 2 + x * 0, [rule])
    assert first.steps and first.value != tessaryn.simplify(first.value).value
    more = ctx(first)
    assert more.value == 1 - tessaryn.cos(x) ** 2
    n = len(first.steps)
    assert more.steps[:n] == first.steps
    assert more.steps[n] == {"rule": "context_simplify", "before": str(first.value), "after": str(more.value),
                             "side_conditions": []}
    assert more.steps[n + 1:] == tessaryn.simplify(first.value).steps
    for bad in (x, 1, None):
        with pytest.raises(TypeError, match="argument 'dr'"):
            ctx(bad)


def test_the_calling_threads_assumption_scope_holds(pool, x):
    a = tessaryn.Assumptions(pool)
    a.refine(pool.gt(x, pool.integer(0)))
    # exp(log(x)) -> x needs x > 0; inside a wide sum the subterms are
    # rewritten on worker threads.
    e = pool.add([pool.symbol(f"c{i}") * tessaryn.exp(tessaryn.log(x)) + i for i in range(200)])
    plain = tessaryn.simplify(e).value
    tessaryn.push_assumptions(a)
    try:
        under = tessaryn.simplify(e)
        assert under.value != plain
        for d in DRIVERS:
            r = d(e)
            assert r.value == under.value, d.__name__
            assert any(s["side_conditions"] == ["x > 0"] for s in r.steps), d.__name__
    finally:
        tessaryn.pop_assumptions()
    for d in DRIVERS:
        assert d(e).value == plain
