"""Assumptions, push_assumptions and pop_assumptions: refinement and its
contradictions, the syntactic positivity test, simplification under facts
(with the side conditions each step relies on), symbol domains as facts,
and the per-thread ambient scope."""

import cmath
import gc
import random
import threading
import weakref
from fractions import Fraction

import pytest

import tessaryn
from tessaryn import Assumptions, Domain, pop_assumptions, push_assumptions, simplify

FUNCTIONS = {"sin": cmath.sin, "cos": cmath.cos, "exp": cmath.exp, "log": cmath.log, "sqrt": cmath.sqrt,
             "abs": abs}


def value(e, point):
    """The complex value of `e` at `point` (symbol name -> number), read
    from the node views."""
    kind, *parts = e.node()
    if kind == "symbol":
        return point[parts[0]]
    if kind in ("integer", "float"):
        return complex(float(parts[0]))
    if kind == "rational":
        return complex(Fraction(int(parts[0]), int(parts[1])))
    if kind == "add":
        return sum(value(c, point) for c in parts[0])
    if kind == "mul":
        out = 1
        for c in parts[0]:
            out *= value(c, point)
        return out
    if kind == "pow":
        return value(parts[0], point) ** value(parts[1], point)
    if kind == "func":
        return FUNCTIONS[parts[0]](*(value(c, point) for c in parts[1]))
    raise AssertionError(f"no value for a {kind} node")


def test_class_surface():
    assert Assumptions.__doc__.startswith(
        "Pool-scoped assumptions for conservative simplification (stable top-level).")
    assert Assumptions.__text_signature__ == "(pool)"
    with pytest.raises(TypeError, match="^argument 'pool': "):
        Assumptions(3)
    a = Assumptions(tessaryn.ExprPool())
    assert a.predicates == []
    with pytest.raises(TypeError, match="^argument 'predicate': "):
        a.refine(3)
    with pytest.raises(TypeError, match="^argument 'expr': "):
        a.is_positive("x")


def test_is_positive_is_syntactic(pool, x):
    p = pool.symbol("p", Domain.Positive)
    a = Assumptions(pool)
    assert a.is_positive(p) is True
    assert a.is_positive(p + 1) is False  # no inference
    assert a.is_positive(x) is False
    a.refine(pool.gt(x, pool.integer(0)))
    assert a.is_positive(x) is True
    assert a.is_positive(2 * x) is False


def test_contradictions_leave_the_set_unchanged(pool, x, y):
    a = Assumptions(pool)
    gt = pool.gt(x, pool.integer(0))
    a.refine(gt)
    with pytest.raises(tessaryn.AssumptionError) as info:
        a.refine(pool.lt(x, pool.integer(0)))
    err = info.value
    assert err.code == "E-SIMPLIFY-001"
    assert err.remediation == "remove the conflicting refinement or create a separate Assumptions(pool)"
    assert str(err) == ("[E-SIMPLIFY-001] assumption contradicts the current context\nRemediation: remove the "
                        "conflicting refinement or create a separate Assumptions(pool)")
    assert a.predicates == [gt]
    # Consistent refinements are kept in order; undecided ones are no
    # contradiction.
    ne = pool.pred_ne(y, pool.integer(0))
    a.refine(ne)
    a.refine(pool.lt(x * y, pool.integer(5)))
    assert a.predicates[:2] == [gt, ne] and len(a.predicates) == 3
    # A domain counts: a Positive symbol cannot be negative.
    p = pool.symbol("p", Domain.Positive)
    with pytest.raises(tessaryn.AssumptionError):
        Assumptions(pool).refine(pool.lt(p, pool.integer(0)))
    # Bounds that leave no value.
    b = Assumptions(pool)
    b.refine(pool.gt(x, pool.integer(3)))
    with pytest.raises(tessaryn.AssumptionError):
        b.refine(pool.le(x, pool.integer(2)))


def test_other_pools_are_refused(pool, x):
    other = tessaryn.ExprPool()
    z = other.symbol("z")
    a = Assumptions(pool)
    with pytest.raises(tessaryn.PoolError) as info:
        a.refine(other.gt(z, other.integer(0)))
    assert str(info.value).startswith(
        "[E-POOL-001] Assumptions.refine(): `predicate` belongs to a different ExprPool than the receiver")
    with pytest.raises(tessaryn.PoolError):
        a.is_positive(z)
    with pytest.raises(tessaryn.PoolError):
        a.simplify(z)


def test_simplify_under_facts_records_side_conditions(pool, x, y):
    a = Assumptions(pool)
    e = tessaryn.exp(tessaryn.log(x))
    assert a.simplify(e).value == e  # no facts: nothing conditional happens
    a.refine(pool.gt(x, pool.integer(0)))
    r = a.simplify(e)
    assert r.value == x
    assert r.steps == [{"rule": "exp_of_log", "before": str(e), "after": "x", "side_conditions": ["x > 0"]}]
    # log(x y) needs both factors positive.
    log_xy = tessaryn.log(x * y)
    assert a.simplify(log_xy).value == log_xy
    a.refine(pool.gt(y, pool.integer(0)))
    r = a.simplify(log_xy)
    assert r.value == tessaryn.log(x) + tessaryn.log(y)
    assert [s["side_conditions"] for s in r.steps if s["rule"] == "log_of_product_positive"] == [["x > 0", "y > 0"]]
    # The call simplified a copy: refinements made later do not matter, and
    # the object is free for refinement again afterwards.
    a.refine(pool.pred_ne(x, pool.integer(1)))
    assert len(a.predicates) == 3


def test_conditioned_rules_on_sums_calls_and_products(pool, x, y):
    """The rules that read a sum of logarithms, a logarithm of a quotient or
    product, and one-argument calls: each result agrees with the input at
    positive points, with the side conditions that justify it."""
    a = Assumptions(pool)
    a.refine(pool.gt(x, pool.integer(0)))
    a.refine(pool.gt(y, pool.integer(0)))
    log, exp, sqrt = tessaryn.log, tessaryn.exp, tessaryn.sqrt
    cases = [
        (log(x) + log(y), "sum_of_logs", ["x > 0", "y > 0"]),
        (log(x / y), "log_of_quotient", ["x > 0", "y > 0"]),
        (log(x * y**2), "log_of_product_positive", ["x > 0", "y^2 > 0"]),
        (exp(log(x)), "exp_of_log", ["x > 0"]),
        (sqrt(x**2), "sqrt_of_square_positive", ["x > 0"]),
    ]
    rng = random.Random(7)
    for e, rule, conditions in cases:
        r = a.simplify(e)
        assert r.value != e, e
        assert [s["side_conditions"] for s in r.steps if s["rule"] == rule] == [conditions], r.steps
        for _ in range(5):
            point = {"x": rng.uniform(0.1, 5.0), "y": rng.uniform(0.1, 5.0)}
            assert abs(value(r.value, point) - value(e, point)) <= 1e-12 * (1 + abs(value(e, point)))
    # log(x) + log(z) with z not known positive stays.
    z = pool.symbol("z")
    assert a.simplify(log(x) + log(z)).value == log(x) + log(z)


def test_symbol_domains_are_facts(pool):
    p = pool.symbol("p", Domain.Positive)
    q = pool.symbol("q", Domain.NonZero)
    r = simplify(tessaryn.exp(tessaryn.log(p)))
    assert r.value == p and r.steps[-1]["side_conditions"] == ["p > 0"]
    r = simplify(q ** 0)
    assert r.value == pool.integer(1) and r.steps[-1]["side_conditions"] == ["q ≠ 0"]
    r = simplify(tessaryn.abs(p))
    assert r.value == p


def test_depth_is_checked_by_simplify_only(pool, x):
    a = Assumptions(pool)
    e = x
    for _ in range(2100):
        e = tessaryn.sin(e)
    with pytest.raises(tessaryn.DepthLimitError):
        a.simplify(e)
    assert a.is_positive(e) is False


# Whether a value lies in a domain of a side condition.
HOLDS = {
    "Positive": lambda v: abs(v.imag) < 1e-12 and v.real > 0,
    "NonZero": lambda v: abs(v) > 0,
    "NonNegative": lambda v: abs(v.imag) < 1e-12 and v.real >= 0,
    "Real": lambda v: abs(v.imag) < 1e-12,
    "Integer": lambda v: abs(v.imag) < 1e-12 and abs(v.real - round(v.real)) < 1e-9,
    "Complex": lambda v: True,
}


def value_mp(e, point, dps):
    """The value of `e` at `point` with mpmath at `dps` digits."""
    import mpmath
    with mpmath.workdps(dps):
        fns = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt,
               "abs": abs}

        def walk(n):
            kind, *parts = n.node()
            if kind == "symbol":
                return mpmath.mpf(point[parts[0]])
            if kind == "integer":
                return mpmath.mpf(int(parts[0]))
            if kind == "rational":
                return mpmath.mpf(int(parts[0])) / int(parts[1])
            if kind == "add":
                return mpmath.fsum(walk(c) for c in parts[0])
            if kind == "mul":
                return mpmath.fprod(walk(c) for c in parts[0])
            if kind == "pow":
                b, k = walk(parts[0]), walk(parts[1])
                if b == 0 and mpmath.re(k) <= 0:
                    raise ZeroDivisionError
                return mpmath.power(b, k)
            if kind == "func":
                return fns[parts[0]](*(walk(c) for c in parts[1]))
            raise AssertionError(kind)

        return complex(walk(e))


def singular(e, point):
    """Whether `e` is undefined at `point`: it fails to evaluate, or its value
    moves with the working precision (a zero hidden by rounding)."""
    try:
        lo, hi = value_mp(e, point, 30), value_mp(e, point, 60)
    except (ZeroDivisionError, ValueError):
        return True
    if not (cmath.isfinite(lo) and cmath.isfinite(hi)):
        return True
    return abs(lo - hi) > 1e-12 * (1 + abs(hi))


def subexpressions(e, out):
    """Every sub-expression of `e` by its text."""
    stack = [e]
    while stack:
        n = stack.pop()
        if str(n) in out:
            continue
        out[str(n)] = n
        kind, *parts = n.node()
        if kind in ("add", "mul"):
            stack.extend(parts[0])
        elif kind == "pow":
            stack.extend(parts[:2])
        elif kind == "func":
            stack.extend(parts[1])


def test_side_conditions_hold_under_the_facts(pool):
    """Random expressions with logs, exponentials, roots and absolute values
    of symbols assumed positive or non-zero: every side condition a step
    records is true at sample points that satisfy the facts, and the value
    agrees with the input there."""
    rng = random.Random(7)
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    a = Assumptions(pool)
    a.refine(pool.gt(x, pool.integer(0)))
    a.refine(pool.gt(y, pool.integer(0)))
    a.refine(pool.pred_ne(z, pool.integer(0)))
    E = tessaryn

    def gen(depth):
        if depth == 0:
            return rng.choice([x, y, z, x, y, pool.integer(rng.randint(1, 3))])
        u, v = gen(depth - 1), gen(depth - 1)
        return rng.choice([
            lambda: E.log(u * v), lambda: E.exp(E.log(u)), lambda: E.log(u ** rng.randint(2, 3)),
            lambda: E.log(u) + E.log(v), lambda: E.sqrt(u ** 2), lambda: E.abs(u), lambda: u ** 0,
            lambda: u * u ** -1, lambda: E.log(u * v ** -1), lambda: u + v, lambda: u * v])()

    conditioned = 0
    for _ in range(200):
        e = gen(rng.randint(1, 3))
        r = a.simplify(e)
        points = [{"x": rng.uniform(0.1, 4), "y": rng.uniform(0.1, 4),
                   "z": rng.choice([-1, 1]) * rng.uniform(0.2, 3)} for _ in range(4)]
        known = {}
        subexpressions(e, known)
        subexpressions(r.value, known)
        for step in r.steps:
            for c in step["side_conditions"]:
                if c.endswith(" > 0"):
                    subject, domain = c[:-4], "Positive"
                elif c.endswith(" ≠ 0"):
                    subject, domain = c[:-4], "NonZero"
                else:
                    subject, _, domain = c.rpartition(" ∈ ")
                    assert domain in HOLDS, c
                if subject not in known:  # a node of an intermediate result
                    continue
                conditioned += 1
                for point in points:
                    v = value(known[subject], point)
                    assert HOLDS[domain](v), (str(e), step, point, v)
        for point in points:
            # mpmath values: no signed zeros to move a value across a branch
            # cut of log or sqrt.
            if singular(e, point):
                continue
            want = value_mp(e, point, 30)
            try:
                got = value_mp(r.value, point, 30)
            except (ZeroDivisionError, ValueError) as exc:
                raise AssertionError((str(e), str(r.value), point)) from exc
            assert abs(got - want) <= 1e-9 * (1 + abs(want)), (str(e), str(r.value), point)
    assert conditioned > 100


def test_push_and_pop_scope_the_calling_thread(pool, x):
    a = Assumptions(pool)
    a.refine(pool.gt(x, pool.integer(0)))
    e = tessaryn.exp(tessaryn.log(x))
    with pytest.raises(RuntimeError, match="^pop_assumptions\\(\\) called with no active assumption scope on this "
                                           "thread$"):
        pop_assumptions()
    with pytest.raises(TypeError, match="^argument 'assumptions': "):
        push_assumptions(pool)
    push_assumptions(a)
    try:
        r = simplify(e)
        assert r.value == x and r.steps[-1]["side_conditions"] == ["x > 0"]
        # Another thread does not see this thread's scope.
        seen = []
        th = threading.Thread(target=lambda: seen.append(simplify(e).value))
        th.start()
        th.join()
        assert seen == [e]
    finally:
        pop_assumptions()
    assert simplify(e).value == e


def test_a_pushed_frame_is_a_copy_and_scopes_nest(pool, x, y):
    a = Assumptions(pool)
    push_assumptions(a)  # empty when pushed
    try:
        a.refine(pool.gt(x, pool.integer(0)))
        e = tessaryn.exp(tessaryn.log(x))
        assert simplify(e).value == e  # the later refinement is not in the frame
        push_assumptions(a)
        try:
            assert simplify(e).value == x
        finally:
            pop_assumptions()
        assert simplify(e).value == e
    finally:
        pop_assumptions()


def test_a_scope_keeps_its_pool_alive():
    pool = tessaryn.ExprPool()
    ref = weakref.ref(pool)
    a = Assumptions(pool)
    a.refine(pool.gt(pool.symbol("x"), pool.integer(0)))
    push_assumptions(a)
    del a, pool
    gc.collect()
    assert ref() is not None
    pop_assumptions()
    gc.collect()
    assert ref() is None


def test_frames_of_other_pools_are_ignored(pool, x):
    other = tessaryn.ExprPool()
    ox = other.symbol("x")
    b = Assumptions(other)
    b.refine(other.gt(ox, other.integer(0)))
    push_assumptions(b)
    try:
        e = tessaryn.exp(tessaryn.log(x))
        assert simplify(e).value == e
        assert simplify(tessaryn.exp(tessaryn.log(ox))).value == ox
    finally:
        pop_assumptions()
