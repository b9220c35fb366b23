"""Answers for radicands with a square factor that changes sign.

sqrt(S**2 * Q) is |S| * sqrt(Q): an antiderivative written as b(x) * sqrt(P)
with S in the denominator of b differentiates back everywhere but changes
sign with S, so F(b) - F(a) across a root of S is wrong. Each row here must
be declined (E-INT-001) or answered by a function whose increments over an
interval holding such a root agree with quadrature.
"""
import mpmath
import pytest

import tessaryn as T

ROWS = [
    ("sqrt(x**4 - 2*x**2 + 1)", -3, 3),
    ("sqrt(x**3 - 2*x**2 + x)", 0.1, 3),
    ("sqrt(x**3 - 3*x + 2)", -1.9, 3),
    ("sqrt(x**4 + x**2)", -3, 3),
    ("x*sqrt(x**4 + 2*x**3 + x**2)", -3, 3),
    ("sqrt(x**6 + 2*x**3 + 1)", -3, 3),
    ("sqrt(x**2 + x**3)", -0.9, 3),
    ("exp(x)*sqrt(x**2)", -3, 3),
    ("sqrt(exp(2*x) - 2*exp(x) + 1)", -2, 2),
]


def build(text):
    pool = T.ExprPool()
    x = pool.symbol("x")

    def wrap(a):
        return pool.integer(a) if isinstance(a, int) else a

    ns = {name: (lambda name: lambda a: pool.func(name, [wrap(a)]))(name) for name in ("sqrt", "exp")}
    ns["x"] = x
    return pool, eval(text, {"__builtins__": {}}, ns), x  # noqa: S307 - fixed rows above


def mp_integrand(text):
    return lambda t: eval(text, {"__builtins__": {}}, {"x": t, "sqrt": mpmath.sqrt, "exp": mpmath.exp})  # noqa: S307


@pytest.mark.parametrize("text,lo,hi", ROWS)
def test_answers_are_continuous_across_sign_changes_of_a_square_factor(text, lo, hi):
    pool, f, x = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code == "E-INT-001", str(e)
        assert "jumps at" in str(e) or "not" in str(e)
        return
    F = r.value
    with mpmath.workdps(30):
        g = mp_integrand(text)
        # Subintervals cut at a few inner points; each increment must match.
        cuts = [lo + (hi - lo) * k / 6 for k in range(7)]
        for a, b in zip(cuts, cuts[1:]):
            inc = T.eval_expr(F, {x: b}) - T.eval_expr(F, {x: a})
            ref = float(mpmath.quad(g, [a, b]))
            assert abs(inc - ref) <= 1e-7 * (1 + abs(ref)), (text, a, b, inc, ref)


REAL_ROWS = [
    # Euler substitutions: logarithms of t - c with t = x + sqrt(P) negative on part of the domain.
    ("x/sqrt(x**2 - 1) + 1/((x - 3)*sqrt(x**2 - 1))", [(-3.5, -1.2), (1.2, 2.5), (3.5, 6)]),
    ("1/((x - 3)*sqrt(x**2 - 1))", [(-3.5, -1.2), (1.2, 2.5), (3.5, 6)]),
    ("1/((x + 2)*sqrt(x**2 + 1))", [(-5, -2.5), (-1.5, 3)]),
    # the torsion logarithm on y^2 = x^5 + 1, negative argument on (-1, 0)
    ("5/(x*sqrt(x**5 + 1))", [(-0.9, -0.5), (0.5, 2)]),
]


@pytest.mark.parametrize("text,pieces", REAL_ROWS)
def test_answers_are_real_wherever_the_integrand_is(text, pieces):
    pool, f, x = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code == "E-INT-001", str(e)
        return
    F = r.value
    with mpmath.workdps(30):
        g = mp_integrand(text)
        for a, b in pieces:
            inc = T.eval_expr(F, {x: b}) - T.eval_expr(F, {x: a})
            ref = float(mpmath.quad(g, [a, b]))
            assert abs(inc - ref) <= 1e-7 * (1 + abs(ref)), (text, a, b, inc, ref)
