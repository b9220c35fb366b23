"""User pattern rules (make_rule, simplify_with), associative-commutative
matching (match_pattern) and collect_like_terms."""
import cmath
import random
import threading
import time

import pytest

import tessaryn as T
from test_simplify import close, value  # noqa: F401


@pytest.fixture
def pool():
    return T.ExprPool()


def test_rule_object_and_argument_checks(pool):
    x, y = pool.symbol("x"), pool.symbol("Y")
    r = T.make_rule(T.sin(x) ** 2, 1 - T.cos(x) ** 2)
    assert type(r).__name__ == "RewriteRule" and r.name == "pattern_rule"
    assert r.lhs == T.sin(x) ** 2
    other = T.ExprPool()
    with pytest.raises(T.PoolError):
        T.make_rule(x, other.symbol("x"))
    with pytest.raises(T.PoolError):
        T.simplify_with(y, [T.make_rule(other.symbol("a"), other.symbol("b"))])
    for bad in ("rules", [x], 3):
        with pytest.raises(TypeError):
            T.simplify_with(y, bad)
    with pytest.raises(TypeError):
        T.match_pattern(x, y, wildcards=1)
    assert T.simplify_with(y + 1, []).value == y + 1


def test_simplify_with_rewrites_everywhere_in_order(pool):
    x, a, b = pool.symbol("x"), pool.symbol("A"), pool.symbol("B")
    rule = T.make_rule(T.sin(x) ** 2, 1 - T.cos(x) ** 2)
    e = T.sin(a + b) ** 2 + T.exp(T.sin(a) ** 2)
    r = T.simplify_with(e, [rule])
    assert r.value == 1 - T.cos(a + b) ** 2 + T.exp(1 - T.cos(a) ** 2)
    assert [s for s in r.steps if s["rule"] == "pattern_rule"]
    twice = T.make_rule(pool.func("f", [x, x]), 2 * x)
    assert T.simplify_with(pool.func("f", [a, a]), [twice]).value == 2 * a
    assert T.simplify_with(pool.func("f", [a, b]), [twice]).value == pool.func("f", [a, b])


def test_user_rules_are_offered_nodes_of_every_kind(pool):
    x, y, a, b = pool.symbol("x"), pool.symbol("y"), pool.symbol("A"), pool.symbol("B")
    f = lambda *args: pool.func("f", list(args))  # noqa: E731
    half, quarter = pool.rational(1, 2), pool.float(0.25, 53)
    cases = [
        # (lhs, rhs, expr, value): the left side's kind decides nothing but the match
        (a, b, f(a) + 2, f(b) + 2),                                  # a plain symbol
        (pool.integer(2), pool.integer(3), f(a) * 2, f(a) * 3),      # an integer
        (half, pool.integer(5), f(half), f(pool.integer(5))),        # a rational
        (quarter, a, f(quarter, b), f(a, b)),                        # a float
        (x + y, x * y, T.sin(a + b), T.sin(a * b)),                  # a sum of wildcards
        (T.sin(x), T.cos(x), T.sin(a) ** 2, T.cos(a) ** 2),          # an application
        (x ** 2, f(x), T.exp(a ** 2), T.exp(f(a))),                  # a power
        (a, b, f(b), f(b)),                                          # no match: no step
    ]
    for lhs, rhs, e, want in cases:
        r = T.simplify_with(e, [T.make_rule(lhs, rhs)])
        assert r.value == want, (lhs, rhs, e, r.value)
        assert [s["rule"] for s in r.steps] == (["pattern_rule"] if e != want else [])


def test_rules_run_alone_in_list_order_and_share_one_name(pool):
    x, a = pool.symbol("x"), pool.symbol("A")
    g = lambda v: pool.func("g", [v])  # noqa: E731
    h = lambda v: pool.func("h", [v])  # noqa: E731
    to_g = T.make_rule(T.sin(x), g(x))
    to_h = T.make_rule(T.sin(x), h(x))
    g_to_h = T.make_rule(g(x), h(x))
    cases = [
        # (expr, rules, value, steps as (before, after))
        (a + 0, [], a + 0, []),                        # no rules: not even the default ones
        (T.sin(a), [to_g, to_h], g(a), [(T.sin(a), g(a))]),  # the first rule that fires wins
        (T.sin(a), [to_h, to_g], h(a), [(T.sin(a), h(a))]),
        (T.sin(a), [to_g, g_to_h], h(a), [(T.sin(a), g(a)), (g(a), h(a))]),  # the new node is scanned again
    ]
    for e, rules, value, steps in cases:
        r = T.simplify_with(e, rules)
        assert r.value == value
        assert [s["rule"] for s in r.steps] == ["pattern_rule"] * len(steps)
        assert [(s["before"], s["after"]) for s in r.steps] == [(str(b), str(c)) for b, c in steps]


def test_runaway_user_rule_is_stopped_per_node(pool):
    x, a = pool.symbol("x"), pool.symbol("A")
    # exp(x) -> exp(exp(x)) matches its own result forever.
    r = T.simplify_with(T.exp(a), [T.make_rule(T.exp(x), T.exp(T.exp(x)))])
    assert r.steps[-1]["rule"] == "rewrite_limit_reached"


def test_pattern_rules_preserve_value():
    """Identity rules applied to random expressions keep the value at random points."""
    rng = random.Random(11)
    for _ in range(60):
        pool = T.ExprPool()
        u, v = pool.symbol("u"), pool.symbol("v")
        X, Y = pool.symbol("X"), pool.symbol("Y")
        rules = [T.make_rule(T.sin(u) ** 2, 1 - T.cos(u) ** 2),
                 T.make_rule(T.exp(u) * T.exp(v), T.exp(u + v)),
                 T.make_rule(T.sin(2 * u), 2 * T.sin(u) * T.cos(u))]
        leaves = [X, Y, X + 1, 2 * Y]
        def build(d):
            if d == 0:
                return rng.choice(leaves)
            a, b = build(d - 1), build(d - 1)
            return rng.choice([T.sin(a) ** 2 + b, T.exp(a) * T.exp(b), T.sin(2 * a) * b, a * b + T.cos(a)])
        e = build(rng.randint(1, 3))
        out = T.simplify_with(e, rules).value
        for _ in range(3):
            # Small points: nested exponentials inside sin are badly conditioned further out.
            pt = {"X": complex(rng.uniform(-0.6, 0.6)), "Y": complex(rng.uniform(-0.6, 0.6))}
            a, b = value(e, pt), value(out, pt)
            assert abs(a - b) <= 1e-7 * max(1.0, abs(a)), (e, out, pt)


def test_match_pattern_is_commutative_with_rest(pool):
    t, s, u = pool.symbol("T"), pool.symbol("S"), pool.symbol("u")
    su, cu = T.sin(u), T.cos(u)
    r = pool.symbol("r")  # interned after the other operands: the last one of the pattern sum
    pat = su + cu + r
    e = T.cos(t) + 3 + s + T.sin(t)
    ms = T.match_pattern(pat, e)
    assert ms == [{"u": t, "r": s + 3}]
    assert T.match_pattern(pat, e, wildcards=False) == []
    # every distinct subexpression once, pre-order
    x = pool.symbol("x")
    found = T.match_pattern(T.exp(x), T.exp(t) * T.exp(s) + T.exp(t))
    assert sorted(str(m["x"]) for m in found) == sorted([str(s), str(t)])


def hard_case(pool):
    ws = [pool.func("g", [pool.symbol(f"w{i}")]) for i in range(12)]
    ts = [pool.func("g", [pool.symbol(f"S{i}")]) for i in range(12)]
    pat = pool.add(ws + [pool.symbol("Missing")])
    return pat, pool.add(ts + [pool.symbol("Other")])


@pytest.mark.serial
def test_match_pattern_bounded_budgeted_and_lock_free(pool):
    pat, e = hard_case(pool)
    t0 = time.monotonic()
    assert T.match_pattern(pat, e) == []
    assert time.monotonic() - t0 < 10
    T.push_budget(max_steps=50)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.match_pattern(pat, e)
    finally:
        T.pop_budget()
    # Another thread runs Python code while the search is busy.
    ticks = []
    stop = threading.Event()
    def ticker():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)
    th = threading.Thread(target=ticker)
    th.start()
    T.match_pattern(pat, e)
    stop.set()
    th.join()
    assert len(ticks) > 3


def test_collect_like_terms_equals_simplify(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = 2 * x + 3 * x + y * x - x * y
    assert T.collect_like_terms(e).value == T.simplify(e).value == 5 * x
