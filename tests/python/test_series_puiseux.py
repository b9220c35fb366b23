"""puiseux_series and PuiseuxExpansion: fractional-power expansions checked
against hand-derived terms and against mpmath (the residual |f(h) - S(h)|
computed at 40 digits shrinks like h^order), and the refusals with their
reasons."""

from fractions import Fraction

import mpmath
import pytest

import tessaryn


def coefficient_value(c, env):
    return tessaryn.eval_expr(c, env)


def residual_rate(r, f_mp, point, env):
    """The observed decay exponent of |f - S| between h = 1e-2 and 1e-3, with
    f evaluated by mpmath (independent of the library)."""
    def res(h):
        s = sum(mpmath.mpf(coefficient_value(c, env)) * mpmath.mpf(h) ** mpmath.mpf(float(q))
                for q, c in r.terms)
        return abs(f_mp(mpmath.mpf(point) + mpmath.mpf(h)) - s)
    a, b = res(mpmath.mpf("1e-2")), res(mpmath.mpf("1e-3"))
    return float(mpmath.log(a / b) / mpmath.log(10))


def test_hand_derived_expansions(pool, x):
    sqrt, sin = (lambda e: pool.func("sqrt", [e])), (lambda e: pool.func("sin", [e]))
    cases = [
        (sqrt(sin(x)), 5, 2, [(Fraction(1, 2), 1), (Fraction(5, 2), Fraction(-1, 12)), (Fraction(9, 2), Fraction(1, 1440))]),
        (sin(x) ** pool.rational(1, 3), 5, 3,
         [(Fraction(1, 3), 1), (Fraction(7, 3), Fraction(-1, 18)), (Fraction(13, 3), Fraction(-1, 3240))]),
        (sqrt(x ** 2 + x ** 3), 3, 1, [(1, 1), (2, Fraction(1, 2))]),
        (sqrt(x), 2, 2, [(Fraction(1, 2), 1)]),
        # 1/(x + x^(3/2)) = x^-1 (1 + x^(1/2))^-1
        (1 / (x + x ** pool.rational(3, 2)), 1, 2,
         [(-1, 1), (Fraction(-1, 2), -1), (0, 1), (Fraction(1, 2), -1)]),
        # A constant: one term at exponent 0.
        (pool.integer(3), 2, 1, [(0, 3)]),
        # Nothing below the order: the residual x^5 drops below the noise
        # floor at once, which bounds its decay from below.
        (x ** 5, 2, 1, []),
    ]
    for f, order, ram, want in cases:
        r = tessaryn.puiseux_series(f, x, 0, order)
        assert type(r).__name__ == "PuiseuxExpansion"
        assert r.ramification == ram, str(f)
        assert r.remainder_order == order
        got = [(q, Fraction(coefficient_value(c, {})).limit_denominator(10 ** 6)) for q, c in r.terms]
        assert got == [(Fraction(q), Fraction(c)) for q, c in want], str(f)
        assert r.valuation == (Fraction(want[0][0]) if want else None)
        assert repr(r).startswith("PuiseuxExpansion(") and repr(r).endswith(f", ramification={ram})")
        assert list(r.evidence) == ["rungs", "conclusive_rungs", "worst_margin", "power_check_passed"]
        assert r.evidence["conclusive_rungs"] >= 1
        assert "O(" in str(r.expr)
    assert tessaryn.puiseux_series(sqrt(sin(x)), x, 0, 5).evidence["power_check_passed"] is True


def test_expansions_agree_with_mpmath(pool, x):
    F = lambda name, e: pool.func(name, [e])  # noqa: E731
    a = pool.symbol("a")
    cases = [
        # (expr, point, order, mpmath function of the point-shifted argument, parameter values)
        (F("sqrt", x ** 2 - 1), 1, 3, lambda v: mpmath.sqrt(v ** 2 - 1), {}),
        (x ** pool.rational(1, 4) * (1 + x) ** pool.rational(1, 3), 0, 3,
         lambda v: mpmath.root(v, 4) * mpmath.cbrt(1 + v), {}),
        (F("sqrt", 1 - F("cos", x)), 0, 4, lambda v: mpmath.sqrt(1 - mpmath.cos(v)), {}),
        (F("sqrt", x) * F("exp", x), 0, 3, lambda v: mpmath.sqrt(v) * mpmath.exp(v), {}),
        (F("log", 1 + F("sqrt", x)), 0, 3, lambda v: mpmath.log(1 + mpmath.sqrt(v)), {}),
        (F("exp", F("sqrt", x)), 0, 3, lambda v: mpmath.exp(mpmath.sqrt(v)), {}),
        (F("sin", x ** pool.rational(1, 3)), 0, 2, lambda v: mpmath.sin(mpmath.cbrt(v)), {}),
        (F("atan", F("sqrt", x)), 0, 3, lambda v: mpmath.atan(mpmath.sqrt(v)), {}),
        (F("sqrt", F("sin", x)) + F("cos", x), 0, 3, lambda v: mpmath.sqrt(mpmath.sin(v)) + mpmath.cos(v), {}),
        (F("sqrt", a * x + x ** 2), 0, 3, lambda v: mpmath.sqrt(2 * v + v ** 2), {a: 2.0}),
    ]
    for f, point, order, f_mp, env in cases:
        r = tessaryn.puiseux_series(f, x, point, order)
        with mpmath.workdps(40):
            rate = residual_rate(r, f_mp, point, env)
        assert r.terms and all(q < order for q, _ in r.terms), str(f)
        assert [q for q, _ in r.terms] == sorted(q for q, _ in r.terms)
        assert rate > order - 0.3, (str(f), rate)


@pytest.mark.parametrize("build, text", [
    (lambda p, x: p.func("log", [x]), "logarithm of a quantity vanishing at the point"),
    (lambda p, x: p.func("sqrt", [x]) * p.func("log", [x]), "logarithm of a quantity vanishing at the point"),
    (lambda p, x: p.func("exp", [1 / x]), "a function head is applied to something with a pole"),
    (lambda p, x: p.func("sin", [1 / x]), "a function head is applied to something with a pole"),
    # A double approximating 1/3 is the exact rational it stores: a huge
    # denominator, past the largest verifiable ramification.
    (lambda p, x: p.func("sin", [x]) ** (1 / 3), "the ramification index exceeds"),
    (lambda p, x: x ** x, "a shape the expander does not implement"),
])
def test_no_expansion(pool, x, build, text):
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.puiseux_series(build(pool, x), x, 0, 3)
    assert e.value.code == "E-SERIES-005"
    assert str(e.value).startswith("[E-SERIES-005] no Puiseux expansion at this point: ")
    assert text in str(e.value)
    assert "Remediation: " in str(e.value)


def test_unverified_and_order_refusals(pool, x):
    nothing = "neither the function nor the series could be evaluated near the expansion point"
    a, b, c, d = (pool.symbol(n) for n in "abcd")
    for f, point, order in [
        (pool.func("sqrt", [x]), pool.symbol("s"), 2),  # a symbolic point
        (pool.func("sqrt", [x + a + b + c + d]), 0, 2),  # four parameters
    ]:
        with pytest.raises(tessaryn.SeriesError) as e:
            tessaryn.puiseux_series(f, x, point, order)
        assert e.value.code == "E-SERIES-006", str(f)
        assert nothing in str(e.value)
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.puiseux_series(x, x, 0, 0)
    assert e.value.code == "E-SERIES-002"
    assert "puiseux order must be >= 1 (exclusive truncation exponent in h)" in str(e.value)
    with pytest.raises(ValueError, match="puiseux order"):
        tessaryn.puiseux_series(x, x, 0, 1048577)


def test_budget_stop_is_a_budget_error(pool, x):
    f = pool.func("sqrt", [pool.func("sin", [x])])
    tessaryn.push_budget(max_steps=10)
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as e:
            tessaryn.puiseux_series(f, x, 0, 40)
        assert e.value.code == "E-BUDGET-002"
    finally:
        tessaryn.pop_budget()
