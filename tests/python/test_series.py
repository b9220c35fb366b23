"""series: Taylor and Laurent expansions as Series objects, checked against
SymPy's coefficients (test_series_reference.json, made by
test_series_reference_make.py) and against hand-derived edge cases."""

import json
import math
from fractions import Fraction
from pathlib import Path

import mpmath
import pytest

import tessaryn

REFERENCE = json.loads(Path(__file__).with_name("test_series_reference.json").read_text())


def build(pool, x, a, t):
    k = t[0]
    if k == "x":
        return x
    if k == "a":
        return a
    if k == "int":
        return pool.integer(t[1])
    if k == "rat":
        return pool.rational(t[1], t[2])
    if k == "add":
        return build(pool, x, a, t[1]) + build(pool, x, a, t[2])
    if k == "mul":
        return build(pool, x, a, t[1]) * build(pool, x, a, t[2])
    if k == "pow":
        return build(pool, x, a, t[1]) ** t[2]
    if k == "powq":
        return build(pool, x, a, t[1]).pow_expr(pool.rational(t[2], t[3]))
    if k == "f":
        return pool.func(t[1], [build(pool, x, a, t[2])])
    raise ValueError(k)


def coefficients(series, h, bindings):
    """The coefficients of a Series by exponent of h, as floats."""
    node = series.expr.node()
    terms = node[1] if node[0] == "add" else [series.expr]
    out = {}
    for term in terms:
        tnode = term.node()
        if tnode[0] == "big_o" or term.node_tag() == "big_o" or str(term).startswith("O("):
            continue
        factors = tnode[1] if tnode[0] == "mul" else [term]
        exponent, value = 0, 1.0
        for f in factors:
            fnode = f.node()
            if f == h:
                exponent += 1
            elif fnode[0] == "pow" and fnode[1] == h:
                exponent += int(str(fnode[2]))
            else:
                value *= tessaryn.eval_expr(f, bindings)
        out[exponent] = out.get(exponent, 0.0) + value
    return out


@pytest.mark.parametrize("case", REFERENCE["cases"], ids=lambda c: c["text"][:60])
def test_coefficients_agree_with_sympy(case):
    pool = tessaryn.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    expr = build(pool, x, a, case["tree"])
    p, q = case["point"]
    point = pool.rational(p, q) if p else 0
    s = tessaryn.series(expr, x, point, case["order"])
    assert type(s).__name__ == "Series"
    h = x if not p else x + pool.integer(-1) * pool.rational(p, q)
    got = coefficients(s, h if p else x, {a: REFERENCE["a"]})
    for k, want in enumerate(case["coefficients"]):
        have = got.get(k, 0.0)
        assert math.isclose(have, want, rel_tol=1e-9, abs_tol=1e-9), (k, have, want, str(s))
    assert all(0 <= k < case["order"] for k in got)


def exact_coefficients(s, h):
    out = {}
    for k, v in coefficients(s, h, {}).items():
        out[k] = Fraction(v).limit_denominator(100000)
    return out


def test_textbook_expansions(pool, x):
    sin, tan, atan, asin = (lambda e, n=n: pool.func(n, [e]) for n in ("sin", "tan", "atan", "asin"))
    cases = [
        (sin(x), 8, {1: 1, 3: Fraction(-1, 6), 5: Fraction(1, 120), 7: Fraction(-1, 5040)}),
        (tan(x), 6, {1: 1, 3: Fraction(1, 3), 5: Fraction(2, 15)}),
        (atan(x), 6, {1: 1, 3: Fraction(-1, 3), 5: Fraction(1, 5)}),
        (asin(x), 6, {1: 1, 3: Fraction(1, 6), 5: Fraction(3, 40)}),
        (pool.func("sqrt", [4 + x]), 3, {0: 2, 1: Fraction(1, 4), 2: Fraction(-1, 64)}),
        (sin(x) / x, 3, {0: 1, 2: Fraction(-1, 6)}),
        (1 / (sin(x) - x), 1, {-3: -6, -1: Fraction(-3, 10)}),
        (1 / x, 3, {-1: 1}),
        (x ** -2, 1, {-2: 1}),
        (x ** 5, 3, {}),
    ]
    for expr, order, want in cases:
        assert exact_coefficients(tessaryn.series(expr, x, 0, order), x) == want, str(expr)


def test_series_object_and_truncation(pool, x):
    s = tessaryn.series(pool.func("exp", [x]), x, 0, 3)
    assert "O(x^3)" in str(s.expr)
    assert repr(s) == "Series(" + str(s) + ")"
    t = s.truncated()
    assert "O(" not in str(t)
    assert tessaryn.eval_expr(t, {x: 0.1}) == pytest.approx(1.105)
    only_o = tessaryn.series(x ** 5, x, 0, 3)
    assert str(only_o.truncated()) == "0"


def test_nonzero_point_and_parameters(pool, x):
    a = pool.symbol("a")
    s = tessaryn.series(pool.func("sin", [x]), x, 1, 3)
    h = x + pool.integer(-1) * pool.integer(1)
    got = coefficients(s, h, {})
    assert got[0] == pytest.approx(math.sin(1))
    assert got[1] == pytest.approx(math.cos(1))
    assert got[2] == pytest.approx(-math.sin(1) / 2)
    # A parameter: the coefficients are expressions in it.
    s = tessaryn.series(pool.func("exp", [a * x]) / (1 - x), x, 0, 4)
    got = coefficients(s, x, {a: 2.0})
    assert [got[k] for k in range(4)] == pytest.approx([1, 3, 5, 1 + 2 + 2 + 4 / 3])
    # A head without an exact rule: Taylor coefficients by differentiation.
    s = tessaryn.series(pool.func("gamma", [1 + x]), x, 0, 3)
    got = coefficients(s, x, {})
    g = 0.5772156649015329
    assert got[1] == pytest.approx(-g)
    assert got[2] == pytest.approx((g * g + math.pi ** 2 / 6) / 2)


def test_refusals(pool, x):
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.series(pool.func("log", [x]), x, 0, 3)
    assert e.value.code == "E-SERIES-004"
    assert str(e.value).startswith("[E-SERIES-004] coefficient 0 of ")
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.series(x, x, 0, 0)
    assert e.value.code == "E-SERIES-002"
    assert "series order must be >= 1 and reachable" in str(e.value)
    with pytest.raises(ValueError, match="series order"):
        tessaryn.series(x, x, 0, 1048577)
    # The largest admitted order passes the check; the work ceiling then
    # refuses the expansion instead of returning a shorter one.
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.series(x, x, 0, 1048576)
    assert e.value.code == "E-SERIES-003"
    assert "internal work ceiling" in str(e.value)
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.series(pool.func("exp", [1 / x]), x, 0, 3)
    assert e.value.code == "E-SERIES-004"


def test_a_step_limit_bounds_the_exact_series_arithmetic(pool, x):
    # 40 terms of tan by exact rational series arithmetic: a quadratic
    # number of coefficient products, each charged as a step.
    tan = pool.func("tan", [x])
    tessaryn.push_budget(max_steps=1000)
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as e:
            tessaryn.series(tan, x, 0, 40)
        assert e.value.code == "E-BUDGET-002"
    finally:
        tessaryn.pop_budget()
    tessaryn.push_budget(max_steps=100000)
    try:
        s = tessaryn.series(tan, x, 0, 40)
    finally:
        tessaryn.pop_budget()
    assert tessaryn.eval_expr(s.truncated(), {x: 0.5}) == pytest.approx(math.tan(0.5), rel=1e-12)


def test_budget_stops_an_expansion(pool, x):
    # Nested radicals whose derivatives do not close: the budget stops them.
    # (Without it the expansion runs until it needs the derivative of
    # trigamma, which has none, after about 1900 steps.)
    e = x
    for _ in range(6):
        e = pool.func("sqrt", [pool.func("gamma", [2 + e])])
    tessaryn.push_budget(max_steps=1000)
    try:
        with pytest.raises(tessaryn.BudgetExceededError):
            tessaryn.series(e, x, 0, 12)
    finally:
        tessaryn.pop_budget()


INFINITY = json.loads(Path(__file__).with_name("test_series_infinity_reference.json").read_text())
INFINITY_FUNCTIONS = ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "tanh", "cosh")


@pytest.mark.parametrize("row", INFINITY["cases"], ids=lambda r: f"{r['expr']}@{r['point']}")
def test_expansion_at_infinity_is_in_powers_of_inverse_x(row):
    pool = tessaryn.ExprPool()
    x = pool.symbol("x")
    ns = {n: (lambda e, n=n: pool.func(n, [e])) for n in INFINITY_FUNCTIONS}
    ns["x"] = x
    f = eval(row["expr"], ns)  # noqa: S307 - the fixed table
    sign = 1 if row["point"] == "oo" else -1
    point = pool.pos_infinity() if sign > 0 else pool.integer(-1) * pool.pos_infinity()
    order = row["order"]
    if not row["laurent"]:
        with pytest.raises(tessaryn.SeriesError) as e:
            tessaryn.series(f, x, point, order)
        assert e.value.code == "E-SERIES-004"
        return
    s = tessaryn.series(f, x, point, order)
    # The remainder is O(x^-order) and nothing is written in x - oo.
    assert f"O(x^-{order})" in str(s.expr)
    assert "\u221e" not in str(s.expr)
    t = s.truncated()
    # Equal to SymPy's truncated series as functions of x: at more points
    # than the expansion has terms.
    for v, want in zip(INFINITY["samples"], row["values"]):
        assert tessaryn.eval_expr(t, {x: sign * v}) == pytest.approx(want, rel=1e-10, abs=1e-12)
    # And the function itself: far out the remainder is of order x^-order.
    for big in (1e2, 1e3):
        X = sign * big
        got, fx = tessaryn.eval_expr(t, {x: X}), tessaryn.eval_expr(f, {x: X})
        assert abs(fx - got) <= 1e3 * big ** -order + 1e-14 * abs(fx)


# Functions with a finite limit at an infinity that SymPy does not expand
# there: their constant plus a remainder below every power of 1/x (tanh,
# erf, erfc, exp of something tending to −∞), or the expansion of what is
# left. Checked against mpmath at points far out.
FINITE_AT_INFINITY = [
    ("tanh(x)", 1, lambda v: mpmath.tanh(v), 3),
    ("tanh(x)", -1, lambda v: mpmath.tanh(v), 3),
    ("erf(x)", 1, lambda v: mpmath.erf(v), 4),
    ("erf(x)", -1, lambda v: mpmath.erf(v), 4),
    ("erfc(x)", 1, lambda v: mpmath.erfc(v), 3),
    ("erfc(x)", -1, lambda v: mpmath.erfc(v), 3),
    ("x*tanh(x)+1/x", 1, lambda v: v * mpmath.tanh(v) + 1 / v, 3),
    ("erf(x)/x", 1, lambda v: mpmath.erf(v) / v, 4),
    ("exp(-x**2)*x**5+2", -1, lambda v: mpmath.exp(-v * v) * v**5 + 2, 4),
    ("atan(x**3)", -1, lambda v: mpmath.atan(v**3), 7),
    ("atan(x)*tanh(x)", 1, lambda v: mpmath.atan(v) * mpmath.tanh(v), 4),
]


@pytest.mark.parametrize("case", FINITE_AT_INFINITY, ids=lambda c: f"{c[0]}@{'+' if c[1] > 0 else '-'}oo")
def test_finite_limits_at_infinity_expand(pool, x, case):
    text, sign, f, order = case
    ns = {n: (lambda e, n=n: pool.func(n, [e])) for n in ("tanh", "erf", "erfc", "exp", "atan")}
    ns["x"] = x
    expr = eval(text, ns)  # noqa: S307 - the fixed table
    point = pool.pos_infinity() if sign > 0 else pool.integer(-1) * pool.pos_infinity()
    s = tessaryn.series(expr, x, point, order)
    assert "\u221e" not in str(s.expr)
    t = s.truncated()
    for big in (30.0, 60.0, 120.0):
        X = sign * big
        with mpmath.workdps(40):
            want = float(f(mpmath.mpf(X)))
        got = tessaryn.eval_expr(t, {x: X})
        assert abs(got - want) <= 10 * big ** -order + 1e-14 * abs(want), (X, got, want)


def test_functions_whose_derivative_is_removably_singular_at_zero(pool, x):
    """Si, Shi, J0, J1, Li2 and W are analytic at 0, though their
    derivatives (sin x/x, J0 − J1/x, −log(1 − x)/x, W/(x(1 + W))) are 0/0
    there: their series, alone and composed, against mpmath's Taylor
    coefficients."""
    import mpmath

    f = lambda n, e: pool.func(n, [e])  # noqa: E731
    M = mpmath
    table = [
        (f("Si", x), M.si),
        (f("Shi", 2 * x), lambda t: M.shi(2 * t)),
        (f("bessel_j0", x), lambda t: M.besselj(0, t)),
        (f("bessel_j1", x) * f("cos", x), lambda t: M.besselj(1, t) * M.cos(t)),
        (f("dilog", x), lambda t: M.polylog(2, t)),
        (f("lambert_w", x), M.lambertw),
        (f("Si", f("sin", x)) + f("lambert_w", x ** 2), lambda t: M.si(M.sin(t)) + M.lambertw(t ** 2)),
    ]
    order = 12
    with M.workdps(40):
        for expr, ref in table:
            got = coefficients(tessaryn.series(expr, x, 0, order), x, {})
            want = M.taylor(ref, 0, order - 1)
            for k in range(order):
                assert math.isclose(got.get(k, 0.0), float(want[k]), rel_tol=1e-12, abs_tol=1e-15), (str(expr), k)


def test_flat_function_at_zero(pool, x):
    # exp(-1/x²) is below every power of x at 0 (from both sides): its
    # series is O(x^4); exp(-1/x) is flat only from the right, so the
    # two-sided expansion is refused.
    s = tessaryn.series(pool.func("exp", [-1 / x**2]), x, pool.integer(0), 4)
    for v in (0.1, -0.1, 0.05):
        assert abs(tessaryn.eval_expr(s.truncated(), {x: v}) - math.exp(-1 / v**2)) <= v**4
    with pytest.raises(tessaryn.SeriesError):
        tessaryn.series(pool.func("exp", [-1 / x]), x, pool.integer(0), 4)


def test_expansion_at_infinity_refusals(pool, x):
    oo = pool.pos_infinity()
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.series(1 / x, x, oo, 0)
    assert e.value.code == "E-SERIES-002"
    # Only the two infinities: a point that merely contains the infinity
    # symbol is no expansion point.
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.series(1 / x, x, oo + 1, 3)
    assert e.value.code == "E-SERIES-004"


def test_powers_with_an_exponent_in_the_variable(pool, x):
    """b^e with e depending on x is exp(e·log b) where b tends to a positive
    number: its series against mpmath's Taylor coefficients (by differences
    that never evaluate at the point itself). x^x at 0 has no Laurent series
    and is still refused."""
    M = mpmath
    f = lambda n, e: pool.func(n, [e])  # noqa: E731
    table = [
        (x**x, 1, lambda t: (1 + t) ** (1 + t)),
        (x ** (1 / (x - 1)), 1, lambda t: (1 + t) ** (1 / t)),
        ((1 + x) ** (1 / x), 0, lambda t: (1 + t) ** (1 / t)),
        ((2 + x) ** x, 0, lambda t: (2 + t) ** t),
        (x ** f("sin", x), 1, lambda t: (1 + t) ** M.sin(1 + t)),
        # log(cos t) as log1p(−2·sin²(t/2)), exact near 0.
        (f("cos", x) ** (1 / x**2), 0, lambda t: M.exp(M.log1p(-2 * M.sin(t / 2) ** 2) / t**2)),
    ]
    order = 4
    with M.workdps(40):
        for expr, point, ref in table:
            s = tessaryn.series(expr, x, point, order)
            h = x + pool.integer(-1) * pool.integer(point) if point else x
            got = coefficients(s, h, {})
            want = M.taylor(ref, 0, order - 1, singular=True)
            for k in range(order):
                assert math.isclose(got.get(k, 0.0), float(M.re(want[k])), rel_tol=1e-9, abs_tol=1e-12), (
                    str(expr), k, str(s))
    with pytest.raises(tessaryn.SeriesError):
        tessaryn.series(x**x, x, 0, 3)
    # At infinity: (1 + 1/x)^x = e·(1 − 1/(2x) + 11/(24x²)) + O(x^-3).
    s = tessaryn.series((1 + 1 / x) ** x, x, pool.pos_infinity(), 3).truncated()
    with M.workdps(30):
        for X in (1e3, 1e4):
            err = abs(tessaryn.eval_expr(s, {x: X}) - (1 + 1 / M.mpf(X)) ** X)
            assert err * X**3 < 2, (X, float(err))
