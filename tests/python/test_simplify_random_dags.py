"""Every simplifier entry point keeps the value of large shared expressions.

Random DAGs of up to 1000 construction steps are built bottom-up from
earlier pieces (so subexpressions are shared many times) with sums,
products, powers -1 ... 2 (halves included), sin, cos, tanh, atan, log,
sqrt, exp of an atan, and the shapes the simplifiers look for: sin²u + cos²u,
u·u⁻¹, u + 0, u - u + v, -(-u), double angles, tan u, log(exp(u)) (also of
functions that are complex for some real arguments), sqrt(s²), products and
powers of exponentials. Each input and its simplified value are evaluated
with mpmath at real points of x, y, z and compared.

A point counts only where the input is finite and well conditioned there:
every node of the input has the same value at 30 and at 60 digits (a hidden
zero such as sin²u + cos²u - 1, which mpmath sees as a tiny number, or an
argument that sits on a branch cut, shows as a disagreement), and no node is
infinite or larger than 1e20. Complex intermediate values are allowed
(log and sqrt of negative numbers); parts below 1e-25 of a value's size are
taken as rounding noise and dropped, so that a value on a branch cut is read
alike in the input and in the result."""

import random

import mpmath
import pytest

import tessaryn
from tessaryn import atan, cos, exp, log, sin, sqrt, tan, tanh


class Skip(Exception):
    """The point is not usable for this expression."""


FUNCTIONS = {"sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "tanh": mpmath.tanh, "atan": mpmath.atan,
             "log": mpmath.log, "sqrt": mpmath.sqrt, "exp": mpmath.exp, "lambert_w": mpmath.lambertw,
             "dilog": lambda a: mpmath.polylog(2, a)}


def children(node):
    kind, *parts = node.node()
    if kind in ("add", "mul"):
        return list(parts[0])
    if kind == "pow":
        return [parts[0], parts[1]]
    if kind == "func":
        return list(parts[1])
    return []


def node_values(e, point, bound):
    """The value of every node below `e` at `point` (symbol name -> mpf), each
    distinct node evaluated once."""
    memo = {}
    stack = [(e, False)]
    noise = mpmath.mpf(10) ** -25
    while stack:
        node, ready = stack.pop()
        if node in memo:
            continue
        kids = children(node)
        if not ready:
            stack.append((node, True))
            stack.extend((c, False) for c in kids if c not in memo)
            continue
        kind, *parts = node.node()
        if kind == "symbol":
            v = point[parts[0]]
        elif kind == "integer":
            v = mpmath.mpf(int(parts[0]))
        elif kind == "rational":
            v = mpmath.mpf(int(parts[0])) / int(parts[1])
        elif kind == "float":
            v = mpmath.mpf(parts[0])
        elif kind == "add":
            v = mpmath.fsum(memo[c] for c in kids)
        elif kind == "mul":
            v = mpmath.fprod(memo[c] for c in kids)
        elif kind == "pow":
            b, x = memo[kids[0]], memo[kids[1]]
            if b == 0 and mpmath.re(x) <= 0:
                raise Skip
            v = mpmath.power(b, x)
        elif kind == "func":
            args = [memo[c] for c in kids]
            if parts[0] == "log" and args[0] == 0:
                raise Skip
            v = FUNCTIONS[parts[0]](*args)
        else:
            raise AssertionError(f"no value for a {kind} node")
        if not mpmath.isfinite(v) or abs(v) > bound:
            raise Skip
        if isinstance(v, mpmath.mpc):
            tiny = noise * abs(v)
            re = 0 if abs(v.real) <= tiny else v.real
            im = 0 if abs(v.imag) <= tiny else v.imag
            v = mpmath.mpf(re) if im == 0 else mpmath.mpc(re, im)
        memo[node] = v
    return memo


def input_value(e, point):
    """The value of the input at the point, or Skip where it is not finite or
    not well conditioned."""
    bound = mpmath.mpf(10) ** 20
    with mpmath.workdps(30):
        low = node_values(e, point, bound)
    with mpmath.workdps(60):
        high = node_values(e, point, bound)
    for node, v in high.items():
        if abs(v - low[node]) > mpmath.mpf(10) ** -20 * (1 + abs(v)):
            raise Skip
    return high[e]


def result_value(e, point):
    with mpmath.workdps(60):
        return node_values(e, point, mpmath.mpf(10) ** 60)[e]


def random_dag(rng, pool, steps, inverses_of_symbols):
    """The last of `steps` pieces, each made from earlier ones (the first
    operand from the 25 newest, so the DAG grows deep as well as wide). With
    `inverses_of_symbols` only symbols are raised to -1, which lets the
    e-graph keep its cancellation rules (its guard drops them when some base
    may vanish); otherwise pieces that hold a symbol are inverted too.
    Logarithms, square roots and half powers take sums with a square
    (1 + u²) or squares of symbols, so that values stay real and of moderate
    size."""
    syms = [pool.symbol(n) for n in "xyz"]
    half = pool.rational(1, 2)
    halves = [pool.rational(-1, 2), half, pool.rational(3, 2)]
    # (expression, whether it mentions a symbol)
    pieces = [(v, True) for v in syms] + [(pool.integer(k), False) for k in (1, 2, 3, -1)] + \
        [(half, False), (pool.rational(-2, 3), False)]
    for _ in range(steps):
        (a, a_sym), (b, b_sym) = rng.choice(pieces[-25:]), rng.choice(pieces)
        s = rng.choice(syms)
        inv = a if a_sym and not inverses_of_symbols else s
        k = rng.randrange(22)
        if k == 0:
            e = a + b
        elif k == 1:
            e = a * b
        elif k == 2:
            e = a ** rng.choice([0, 1, 2])
        elif k == 3:
            e = rng.choice([sin, cos, tanh, atan])(a)
        elif k == 4:
            e = rng.choice([log, sqrt])(1 + a ** 2)
        elif k == 5:
            e = exp(atan(a))
        elif k == 6:
            e = sin(a) ** 2 + cos(a) ** 2
        elif k == 7:
            e = a * inv * inv ** -1
        elif k == 8:
            e = a + 0
        elif k == 9:
            e = a - a + b
        elif k == 10:
            e = -(-a)
        elif k == 11:
            e = a * s ** rng.choice([-1, 2]) + b
        elif k == 12:
            e = a - b
        elif k == 13:
            e = 2 * sin(a) * cos(a) - sin(2 * a) + b
        elif k == 14:
            e = cos(a) ** 2 - sin(a) ** 2 + b * tan(s)
        elif k == 15:
            e = log(exp(tanh(a) * s)) + b
        elif k == 16:
            e = exp(tanh(a)) * exp(atan(b)) * s
        elif k == 17:
            e = exp(atan(a)) ** rng.choice([-1, 2, 3])
        elif k == 18:
            # (log(exp(w)) - w)² is 0, or -4π²k² where the imaginary part of w
            # leaves (-π, π].
            w = complex_somewhere(rng, a, s)
            e = (log(exp(w)) - w) ** 2 + b
        elif k == 19:
            # |s| in three spellings, and a half power of a positive sum.
            e = rng.choice([sqrt(s ** 2), (s ** 2) ** half, (1 + a ** 2) ** rng.choice(halves)]) * b
        elif k == 20:
            e = rng.choice([sin, cos, tanh, atan])(a) * b
        else:
            e = (a + b) * inv ** -1
        pieces.append((e, a_sym or b_sym or k in (7, 11, 14, 15, 16, 19, 21)))
    return pieces[-1][0]


def complex_somewhere(rng, a, s):
    """A function that is complex for some real arguments: log(exp(w)) is w
    only while the imaginary part of w stays within (-pi, pi]. The
    dilogarithm of 1 + 3s² leaves it once |s| > 0.76 (its imaginary part is
    -pi log(1 + 3s²)); the principal Lambert W stays inside."""
    return tessaryn.dilog(1 + 3 * s ** 2) if rng.random() < 0.5 else tessaryn.lambert_w(a)


ENTRY_POINTS = {
    "simplify": tessaryn.simplify,
    "simplify_trig": tessaryn.simplify_trig,
    "simplify_log_exp": tessaryn.simplify_log_exp,
    "simplify_egraph": tessaryn.simplify_egraph,
    "simplify_auto": tessaryn.simplify_auto,
}


@pytest.mark.parametrize("entry", list(ENTRY_POINTS))
def test_large_shared_dags_keep_their_values(entry):
    simplify = ENTRY_POINTS[entry]
    rng = random.Random(f"random-dags/{entry}")
    for steps, count in ((30, 6), (100, 4), (300, 3), (1000, 3)):
        compared = changed = 0
        for i in range(count):
            pool = tessaryn.ExprPool()
            e = random_dag(rng, pool, steps, inverses_of_symbols=i % 2 == 1)
            r = simplify(e)
            changed += r.value != e
            for _ in range(4):
                point = {n: mpmath.mpf(rng.uniform(0.2, 2.0)) * rng.choice([-1, 1]) for n in "xyz"}
                try:
                    want = input_value(e, point)
                except Skip:
                    continue
                try:
                    got = result_value(r.value, point)
                except Skip:
                    got = None
                assert got is not None and abs(got - want) <= mpmath.mpf(10) ** -12 * (1 + abs(want)), \
                    (entry, steps, i, {n: float(v) for n, v in point.items()}, want, got)
                compared += 1
        # The runs are not vacuous: the simplifier changed inputs and points
        # were compared at every size.
        assert changed > 0 and compared >= count, (entry, steps, changed, compared)


def any_piece_dag(rng, pool, steps):
    """The last of `steps` pieces where every operation takes any earlier
    piece: powers -1, 0, 1, 2 and ±1/2, u·u⁻¹, sin, cos, tanh, atan, log and
    sqrt of pieces that may be negative, constant or a hidden zero (the
    sin²u + cos²u pieces minus 1, u - u + v). Values go complex, and a
    hidden zero can sit under an inverse or a logarithm; the e-graph then
    drops its cancellation rules or hands the input to the rewrite engine.
    Points where such a piece has no value are not compared (input_value
    finds them ill conditioned)."""
    syms = [pool.symbol(n) for n in "xyz"]
    exponents = [-1, 0, 1, 2, pool.rational(1, 2), pool.rational(-1, 2)]
    pieces = syms + [pool.integer(k) for k in (1, 2, 3, -1)] + [pool.rational(1, 2)]
    for _ in range(steps):
        a, b = rng.choice(pieces[-25:]), rng.choice(pieces)
        k = rng.randrange(12)
        if k == 0:
            e = a + b
        elif k == 1:
            e = a * b
        elif k == 2:
            e = a ** rng.choice(exponents)
        elif k == 3:
            e = rng.choice([sin, cos, tanh, atan, log, sqrt])(a)
        elif k == 4:
            e = exp(atan(a))
        elif k == 5:
            e = sin(a) ** 2 + cos(a) ** 2
        elif k == 6:
            e = a * a ** -1
        elif k == 7:
            e = a + 0
        elif k == 8:
            e = a - a + b
        elif k == 9:
            e = -(-a)
        elif k == 10:
            e = a - b
        else:
            e = a * b + rng.choice(syms)
        pieces.append(e)
    return pieces[-1]


@pytest.mark.parametrize("entry", list(ENTRY_POINTS))
def test_dags_that_invert_any_piece_keep_their_values(entry):
    simplify = ENTRY_POINTS[entry]
    rng = random.Random(f"any-piece-dags/{entry}")
    for steps in (100, 500, 1000):
        compared = changed = 0
        for i in range(4):
            pool = tessaryn.ExprPool()
            e = any_piece_dag(rng, pool, steps)
            r = simplify(e)
            changed += r.value != e
            for _ in range(6):
                point = {n: mpmath.mpf(rng.uniform(0.2, 2.0)) * rng.choice([-1, 1]) for n in "xyz"}
                try:
                    want = input_value(e, point)
                except Skip:
                    continue
                try:
                    got = result_value(r.value, point)
                except Skip:
                    got = None
                assert got is not None and abs(got - want) <= mpmath.mpf(10) ** -12 * (1 + abs(want)), \
                    (entry, steps, i, {n: float(v) for n, v in point.items()}, want, got)
                compared += 1
        assert changed > 0 and compared >= 4, (entry, steps, changed, compared)
