"""The e-graph simplifier from Python: simplify_egraph, simplify_egraph_with
and EgraphConfig.

Answers are checked against their inputs numerically: both are evaluated
with mpmath at 40 digits at random real points, from the node views alone."""

import random
import threading

import mpmath
import pytest

import tessaryn
from tessaryn import EgraphConfig, simplify_egraph, simplify_egraph_with

from byte_limits import sweep_byte_limits

class OutOfRange(Exception):
    """A value too large to evaluate cheaply (random products grow fast): the
    point is skipped."""


def bounded(f, limit):
    def g(a):
        if abs(a) > limit:
            raise OutOfRange
        return f(a)
    return g


FUNCTIONS = {"sin": bounded(mpmath.sin, 1e300), "cos": bounded(mpmath.cos, 1e300), "exp": bounded(mpmath.exp, 1e4),
             "sqrt": mpmath.sqrt, "log": mpmath.log, "tan": bounded(mpmath.tan, 1e300), "abs": abs}


def value(e, point):
    """The value of `e` at `point` (symbol name -> mpf), memoised per node so
    that shared subexpressions are evaluated once."""
    memo = {}
    stack = [(e, False)]
    while stack:
        node, ready = stack.pop()
        if node in memo:
            continue
        kind, *parts = node.node()
        children = list(parts[0]) if kind in ("add", "mul") else \
            [parts[0], parts[1]] if kind == "pow" else list(parts[1]) if kind == "func" else []
        if not ready:
            stack.append((node, True))
            stack.extend((c, False) for c in children if c not in memo)
            continue
        if kind == "symbol":
            v = point[parts[0]]
        elif kind == "integer":
            v = mpmath.mpf(int(parts[0]))
        elif kind == "rational":
            v = mpmath.mpf(int(parts[0])) / int(parts[1])
        elif kind == "float":
            v = mpmath.mpf(parts[0])
        elif kind == "add":
            v = mpmath.fsum(memo[c] for c in children)
        elif kind == "mul":
            v = mpmath.fprod(memo[c] for c in children)
        elif kind == "pow":
            v = memo[children[0]] ** memo[children[1]]
        elif kind == "func":
            v = FUNCTIONS[parts[0]](*(memo[c] for c in children))
        else:
            raise AssertionError(f"no value for a {kind} node")
        memo[node] = v
    return memo[e]


def distinct_nodes(e):
    seen, stack = set(), [e]
    while stack:
        n = stack.pop()
        if n in seen:
            continue
        seen.add(n)
        kind, *parts = n.node()
        if kind in ("add", "mul"):
            stack.extend(parts[0])
        elif kind == "pow":
            stack.extend(parts[:2])
        elif kind == "func":
            stack.extend(parts[1])
    return len(seen)


def random_expression(rng, pool, target):
    """A random expression of about `target` distinct nodes over x, y, z,
    built bottom-up from earlier pieces (so subexpressions are shared), with
    sums, products, small integer powers, sin, cos and exp, and the shapes
    the simplifier's rules look for (identities, like terms, reciprocals,
    the Pythagorean sum)."""
    syms = [pool.symbol(n) for n in "xyz"]
    pieces = syms + [pool.integer(k) for k in (-2, -1, 0, 1, 2, 3)] + [pool.rational(1, 3)]
    e = syms[0]
    while distinct_nodes(e) < target:
        a, b = rng.choice(pieces[-40:] + syms), rng.choice(pieces + syms)
        pick = rng.randrange(12)
        if pick == 0:
            e = a + b
        elif pick == 1:
            e = a * b
        elif pick == 2:
            e = a - b
        elif pick == 3:
            e = rng.choice(syms) ** rng.choice([2, 3, -1]) * a
        elif pick == 4:
            e = tessaryn.sin(a) ** 2 + tessaryn.cos(a) ** 2
        elif pick == 5:
            e = a * 1 + 0 * b
        elif pick == 6:
            s = rng.choice(syms)
            e = a + s * rng.randint(-3, 3) + s
        elif pick == 7:
            e = tessaryn.exp(tessaryn.sin(a) * pool.rational(1, 7)) * rng.choice(syms)
        elif pick == 8:
            e = tessaryn.sin(a) * tessaryn.cos(b)
        elif pick == 9:
            s = rng.choice(syms)
            e = a * s * s ** -1
        elif pick == 10:
            e = pool.integer(rng.randint(2, 3)) ** rng.randint(0, 3) * a + (rng.choice(syms) ** 2 + 1) ** -1
        else:
            e = a + b + e
        pieces.append(e)
    return e


def agree(a, b, point):
    """Whether a and b agree at the point; None when the input cannot be
    evaluated there."""
    try:
        va = value(a, point)
    except (OutOfRange, ZeroDivisionError):
        return None
    vb = value(b, point)
    return abs(va - vb) <= mpmath.mpf(10) ** -25 * (1 + abs(va))


@pytest.mark.parametrize("target", [10, 30, 100, 300, 1000])
def test_answers_agree_with_their_inputs(pool, target):
    rng = random.Random(target)
    mpmath.mp.dps = 40
    changed = compared = 0
    for _ in range(6 if target < 1000 else 3):
        e = random_expression(rng, pool, target)
        r = simplify_egraph(e)
        changed += r.value != e
        if target <= 100:
            # The log holds at most one step, and it is the step of this call.
            # (Texts of large shared DAGs are long: the steps are read on
            # small inputs only.)
            assert [s["rule"] for s in r.steps] in ([], ["egraph_simplify"])
            if r.steps:
                assert r.steps[0]["before"] == str(e) and r.steps[0]["after"] == str(r.value)
        for _ in range(3):
            point = {n: mpmath.mpf(rng.uniform(0.3, 1.7)) * rng.choice([-1, 1]) for n in "xyz"}
            same = agree(e, r.value, point)
            assert same is not False, (str(e)[:300], str(r.value)[:300], point)
            compared += same is True
    assert changed > 0 and compared >= 3


def test_folding_and_cancellation(pool, x):
    y = pool.symbol("y")
    w = pool.symbol("w", "nonzero")
    h = tessaryn.sin(x) ** 2 + tessaryn.cos(x) ** 2 - 1  # zero, but only the simplifier knows it
    cases = [
        # (input, expected value or None for "unchanged")
        (x * 1 + 0, x),
        (x + x, 2 * x),
        (tessaryn.sin(x) ** 2 + tessaryn.cos(x) ** 2, pool.integer(1)),
        (pool.integer(2) ** 10 * x, 1024 * x),
        (pool.integer(-1) ** pool.integer(-3) * x, -x),
        (tessaryn.sqrt(pool.integer(4)) * x, 2 * x),
        (w * w ** -1, pool.integer(1)),
        # The constant folding of the engine works in 64-bit integers: an
        # overflow there does not stop the run, and the exact product comes
        # from the folding passes.
        (pool.mul([pool.integer(2 ** 40), pool.integer(2 ** 40), x]), pool.integer(2 ** 80) * x),
        (pool.mul([pool.integer(2 ** 62), pool.integer(2 ** 62), pool.integer(-(2 ** 62)), x]),
         pool.integer(-(2 ** 186)) * x),
        # x·x^-1 is not folded when the zero test cannot decide the base.
        ((x + 1) * (x + 1) ** -1, None),
        ((x - y) * (x - y) ** -1, None),
        ((tessaryn.exp(x) + 1) * (tessaryn.exp(x) + 1) ** -1, None),
        # Exact powers stop at exponents beyond 2^32 - 1.
        (pool.integer(2) ** pool.integer(2 ** 32) * x, None),
    ]
    for e, expected in cases:
        r = simplify_egraph(e)
        assert r.value == (e if expected is None else expected), (str(e), str(r.value))
        assert r.steps == [] if expected is None or expected == e else len(r.steps) == 1
    # A base that is zero under a negative power never turns 0/0 into 1.
    r = simplify_egraph(h * h ** -1)
    assert r.value != pool.integer(1)
    assert simplify_egraph(pool.integer(0) * pool.integer(0) ** -1).value != pool.integer(1)
    # An exact power with a large exponent is computed exactly.
    assert simplify_egraph(pool.integer(3) ** pool.integer(5000)).value == pool.integer(3 ** 5000)


def test_a_byte_limit_stops_an_exact_power_instead_of_leaving_it():
    """The folding pass admits the bytes of an exact power against the byte
    limit; under a smaller limit the call stops with E-BUDGET-004 and never
    answers the power unfolded. Each pool is fresh: a pool keeps the results
    it computed."""
    def setup():
        p = tessaryn.ExprPool()
        x = p.symbol("x")
        return p, x, x * p.integer(3) ** p.integer(50000)

    def folded(got, limit):
        r, (p, x) = got
        assert r.value == p.integer(3 ** 50000) * x, (limit, str(r.value)[:60])

    sweep_byte_limits(lambda s: (simplify_egraph(s[2]), s[:2]), folded, setup=setup)


def test_config_values_and_errors():
    c = EgraphConfig()
    assert (c.shrink_iters, c.explore_iters, c.const_fold_iters, c.node_limit, c.iter_limit,
            c.include_trig_rules, c.include_log_exp_rules, c.disjoint_schedule) == (5, 3, 3, None, None,
                                                                                  True, True, True)
    c = EgraphConfig(7, 8, 9, 10, 11, False, False, False)
    assert (c.shrink_iters, c.explore_iters, c.const_fold_iters, c.node_limit, c.iter_limit,
            c.include_trig_rules, c.include_log_exp_rules, c.disjoint_schedule) == (7, 8, 9, 10, 11,
                                                                                  False, False, False)
    assert EgraphConfig(node_limit=0).node_limit == 0
    assert EgraphConfig(iter_limit=2 ** 64 - 1).iter_limit == 2 ** 64 - 1
    for name in ("shrink_iters", "node_limit", "disjoint_schedule"):
        with pytest.raises(AttributeError):
            setattr(c, name, 1)
    for kwargs, value in [({"shrink_iters": -1}, -1), ({"explore_iters": 2 ** 64}, 2 ** 64),
                          ({"iter_limit": -5}, -5)]:
        with pytest.raises(ValueError) as info:
            EgraphConfig(**kwargs)
        assert str(info.value) == f"argument must be a non-negative integer that fits in 64 bits (got {value})"
    for kwargs in [{"include_trig_rules": 1}, {"disjoint_schedule": None}, {"shrink_iters": None},
                   {"const_fold_iters": 2.0}, {"node_limit": "3"}]:
        (name,) = kwargs
        with pytest.raises(TypeError, match=f"^argument '{name}'"):
            EgraphConfig(**kwargs)
    # The first failure in parameter order is raised.
    with pytest.raises(ValueError):
        EgraphConfig(-1, include_trig_rules=1)
    with pytest.raises(TypeError):
        EgraphConfig(1, 2, 3, 4, 5, True, True, True, True)


def test_settings_reach_the_driver(pool, x):
    trig = tessaryn.sin(x) ** 2 + tessaryn.cos(x) ** 2
    e = x * 1 + 0 + x
    assert simplify_egraph_with(e, EgraphConfig()).value == simplify_egraph(e).value == 2 * x
    assert simplify_egraph_with(trig, EgraphConfig()).value == pool.integer(1)
    assert simplify_egraph_with(trig, EgraphConfig(include_trig_rules=False)).value == trig
    assert simplify_egraph_with(trig, EgraphConfig(disjoint_schedule=False)).value == pool.integer(1)
    # With no iterations the engine rewrites nothing, and the folding passes
    # still clean up.
    for c in (EgraphConfig(iter_limit=0), EgraphConfig(0, 0, 0)):
        assert simplify_egraph_with(trig, c).value == trig
        assert simplify_egraph_with(e, c).value == 2 * x
    # An input with more distinct nodes than the limit comes back unchanged.
    r = simplify_egraph_with(e, EgraphConfig(node_limit=2))
    assert r.value == e
    assert r.steps == [{"rule": "egraph_node_limit_exceeded", "before": str(e), "after": str(e),
                        "side_conditions": []}]
    assert simplify_egraph_with(e, EgraphConfig(node_limit=100)).value == 2 * x


def test_arguments_and_depth(pool, x):
    with pytest.raises(TypeError, match="argument 'expr'"):
        simplify_egraph(3)
    with pytest.raises(TypeError, match="argument 'config'"):
        simplify_egraph_with(x, 3)
    with pytest.raises(TypeError, match="argument 'expr'"):
        simplify_egraph_with("x", EgraphConfig())
    assert simplify_egraph(expr=x + 0).value == x
    assert simplify_egraph_with(config=EgraphConfig(), expr=x + 0).value == x
    # The strict depth check: 3000 levels of real symbols are refused here,
    # while the default simplifier takes them.
    deep = x
    for _ in range(3000):
        deep = tessaryn.sin(deep)
    for call in (lambda: simplify_egraph(deep), lambda: simplify_egraph_with(deep, EgraphConfig())):
        with pytest.raises(tessaryn.DepthLimitError) as info:
            call()
        assert "E-DEPTH-001" in str(info.value)
    tessaryn.simplify(deep)
    # At the limit the driver's walks (explicit stacks) take it.
    ok = x
    for _ in range(1000):
        ok = tessaryn.sin(ok + 0)
    assert distinct_nodes(simplify_egraph(ok).value) < distinct_nodes(ok)


def test_threads_share_one_pool(pool):
    # The lock is released during the run: threads simplify expressions of
    # one pool at the same time and get the answers of a lone call.
    rng = random.Random(7)
    inputs = [random_expression(rng, pool, 60) for _ in range(8)]
    expected = [simplify_egraph(e).value for e in inputs]
    results = [None] * len(inputs)

    def work(i):
        results[i] = simplify_egraph(inputs[i]).value

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected
