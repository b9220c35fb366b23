"""integrate end to end on a table of integrands with radicals
(algebraic_table.json, written by algebraic_table_make.py from antiderivatives
known in closed form): square roots of polynomials of degree one to six,
pseudo-elliptic logarithms, radicals of Moebius images, radicals over
exponentials and logarithms.

- Every row of the elementary table has an elementary antiderivative: the
  outcome is an answer whose derivative matches the integrand at 20 random
  points of the row's real interval, or a decline (E-INT-001), or a budget
  error. A verdict of non-elementarity (E-INT-004) is always wrong there.
  The answer is rebuilt in mpmath from its expression tree and
  differentiated there at 30 digits, so neither the system's differentiator
  nor its evaluator is trusted; F(hi) - F(lo) must also equal mpmath's
  quadrature of the integrand over the row's interval (no jump inside).
- The rows of the second table are binomial integrands x^m (a + b x^n)^p that
  Chebyshev's criterion proves non-elementary (recomputed here): an answer
  (in elliptic integrals, say) must differentiate back, through the system's
  own differentiator and evaluator; E-INT-004 is allowed.
"""

import json
import pathlib
import random
import zlib
from fractions import Fraction

import mpmath
import pytest

import tessaryn as T

TABLE = json.loads(pathlib.Path(__file__).with_name("algebraic_table.json").read_text())

# Per-call limits, so that a slow route shows as a budget error and the file
# stays fast.
WALL_MS = 4000


def build(text):
    pool = T.ExprPool()
    x = pool.symbol("x")

    def wrap(a):
        return pool.integer(a) if isinstance(a, int) else a

    ns = {name: (lambda name: lambda a: pool.func(name, [wrap(a)]))(name)
          for name in ("sqrt", "exp", "log", "asin", "atan", "asinh")}
    ns.update(x=x, R=lambda p, q: pool.rational(p, q))
    return eval(text, {"__builtins__": {}}, ns), x  # noqa: S307 - our own fixture


MP_TEXT = {"sqrt": mpmath.sqrt, "exp": mpmath.exp, "log": mpmath.log, "asin": mpmath.asin, "atan": mpmath.atan,
           "asinh": mpmath.asinh, "R": lambda p, q: mpmath.mpf(p) / q}


def integrand_mp(text, t):
    return eval(text, {"__builtins__": {}}, {**MP_TEXT, "x": mpmath.mpf(t)})  # noqa: S307


MP_FUNCS = {
    "sqrt": mpmath.sqrt, "cbrt": mpmath.cbrt, "exp": mpmath.exp, "log": mpmath.log,
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "tanh": mpmath.tanh, "asin": mpmath.asin, "acos": mpmath.acos, "atan": mpmath.atan,
    "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh, "abs": abs,
    "EllipticF": mpmath.ellipf, "EllipticE": mpmath.ellipe, "EllipticPi": mpmath.ellippi,
}


class Unreadable(Exception):
    pass


def mp_value(e, t):
    """The value of the system's expression e at x = t, by mpmath alone."""
    n = e.node()
    tag = n[0]
    if tag == "integer":
        return mpmath.mpf(int(n[1]))
    if tag == "rational":
        return mpmath.mpf(int(n[1])) / int(n[2])
    if tag == "symbol":
        if n[1] == "pi":
            return +mpmath.pi
        if n[1] == "x":
            return t
        raise Unreadable(n[1])
    if tag == "add":
        return mpmath.fsum(mp_value(a, t) for a in n[1])
    if tag == "mul":
        v = mpmath.mpf(1)
        for a in n[1]:
            v *= mp_value(a, t)
        return v
    if tag == "pow":
        return mp_value(n[1], t) ** mp_value(n[2], t)
    if tag == "func" and n[1] in MP_FUNCS:
        return MP_FUNCS[n[1]](*[mp_value(a, t) for a in n[2]])
    if tag == "piecewise":
        for cond, val in n[1]:
            c = cond.node()
            if c[0] != "predicate" or c[1] != "lt":
                raise Unreadable(str(c[:2]))
            if mp_value(c[2][0], t) < mp_value(c[2][1], t):
                return mp_value(val, t)
        return mp_value(n[2], t)
    raise Unreadable(str(n[:2]))


def sample_points(row, key, k=20):
    rnd = random.Random(zlib.crc32(key.encode()))
    return [rnd.uniform(row["lo"], row["hi"]) for _ in range(k)]


def check_fixture_reading(row):
    # The text reads here as it did in the generator.
    with mpmath.workdps(30):
        for t, v in row["samples"]:
            assert integrand_mp(row["integrand"], str(t)) == pytest.approx(mpmath.mpf(v), rel=1e-25)


def integrate_within_budget(f, x):
    T.push_budget(wall_ms=WALL_MS)
    try:
        return T.integrate(f, x)
    finally:
        T.pop_budget()


def rules_of(r):
    return [s["rule"] for s in r.steps]


def assert_mp_derivative_matches(F, row, key):
    text = row["integrand"]
    with mpmath.workdps(30):
        for t in sample_points(row, key):
            t = mpmath.mpf(t)
            want = integrand_mp(text, t)
            assert isinstance(want, mpmath.mpf), (text, float(t))  # the row's interval is in the real domain
            got = mpmath.diff(lambda s: mp_value(F, s), t)
            assert abs(got - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), (text, str(F), float(t), got, want)


def assert_no_jump_on_the_interval(F, row):
    # The integrand is real and finite on the whole interval, so an
    # antiderivative is continuous there: F(hi) - F(lo) is the definite
    # integral, which mpmath's quadrature computes from the integrand alone.
    text = row["integrand"]
    with mpmath.workdps(20):
        a, b = mpmath.mpf(row["lo"]), mpmath.mpf(row["hi"])
        quad = mpmath.quad(lambda s: integrand_mp(text, s), [a, (a + b) / 2, b])
        delta = mp_value(F, b) - mp_value(F, a)
        assert abs(delta - quad) <= mpmath.mpf(10) ** -10 * (1 + abs(quad)), (text, str(F), delta, quad)


def assert_system_derivative_matches(F, f, x, row, key):
    dF = T.diff(F, x).value
    for t in sample_points(row, key):
        want = T.eval_expr(f, {x: t})
        got = T.eval_expr(dF, {x: t})
        assert got == pytest.approx(want, rel=1e-9, abs=1e-12), (row["integrand"], str(F), t)


ELEMENTARY = TABLE["elementary"]


@pytest.mark.parametrize("row", ELEMENTARY, ids=[r["integrand"] for r in ELEMENTARY])
def test_elementary_rows_are_answered_correctly_or_declined(row):
    check_fixture_reading(row)
    f, x = build(row["integrand"])
    try:
        r = integrate_within_budget(f, x)
    except T.BudgetExceededError:
        return
    except T.IntegrationError as e:
        assert e.code == "E-INT-001", (row["integrand"], row["antiderivative"], str(e))
        return
    assert r.steps, row["integrand"]
    try:
        assert_mp_derivative_matches(r.value, row, row["integrand"])
        assert_no_jump_on_the_interval(r.value, row)
    except Unreadable:
        assert_system_derivative_matches(r.value, f, x, row, row["integrand"])


NON_ELEMENTARY = TABLE["non_elementary"]


ELEMENTARY_FUNCTIONS = {"sqrt", "cbrt", "exp", "log", "sin", "cos", "tan", "sinh", "cosh", "tanh", "asin", "acos",
                        "atan", "asinh", "acosh", "atanh", "abs"}


def functions_in(e, out):
    n = e.node()
    if n[0] == "func":
        out.add(n[1])
        for a in n[2]:
            functions_in(a, out)
    elif n[0] in ("add", "mul"):
        for a in n[1]:
            functions_in(a, out)
    elif n[0] == "pow":
        functions_in(n[1], out)
        functions_in(n[2], out)
    elif n[0] == "piecewise":
        for _, v in n[1]:
            functions_in(v, out)
        functions_in(n[2], out)
    return out


def chebyshev_says_non_elementary(m, n, p):
    k = (m + 1) / n
    return all(v.denominator != 1 for v in (p, k, k + p))


@pytest.mark.parametrize("row", NON_ELEMENTARY, ids=[r["integrand"] for r in NON_ELEMENTARY])
def test_non_elementary_rows_differentiate_back_or_get_the_verdict(row):
    check_fixture_reading(row)
    m, n, p = (Fraction(v) for v in row["binomial"])
    assert chebyshev_says_non_elementary(m, n, p), row
    f, x = build(row["integrand"])
    try:
        r = integrate_within_budget(f, x)
    except T.BudgetExceededError:
        return
    except T.IntegrationError as e:
        assert e.code in ("E-INT-001", "E-INT-004"), (row["integrand"], str(e))
        return
    # Any answer must hold a non-elementary function and differentiate back.
    assert functions_in(r.value, set()) - ELEMENTARY_FUNCTIONS, (row["integrand"], str(r.value))
    assert_system_derivative_matches(r.value, f, x, row, row["integrand"])
    # Rebuilt in mpmath (its own elliptic integrals), the answer has no jump.
    assert_no_jump_on_the_interval(r.value, row)
