"""puiseux_series and PuiseuxExpansion: fractional-power expansions with
hand-derived terms, checked numerically against the function (the residual
|f(h) - S(h)| shrinks like h^order), and the refusals."""

from fractions import Fraction

import pytest

import tessaryn


def residual_ratio(f, x, r, order):
    """|f - S| at h and h/4, over (1/4)^order: about 1 or below when the
    truncation is right."""
    def res(h):
        s = sum(tessaryn.eval_expr(c, {x: h}) * h ** float(q) for q, c in r.terms)
        return abs(tessaryn.eval_expr(f, {x: h}) - s)
    a, b = res(0.02), res(0.005)
    return b / (a * 0.25 ** order) if a > 1e-13 else 0.0


def test_expansions(pool, x):
    sqrt, sin = (lambda e: pool.func("sqrt", [e])), (lambda e: pool.func("sin", [e]))
    cases = [
        (sqrt(sin(x)), 5, 2, [(Fraction(1, 2), 1), (Fraction(5, 2), Fraction(-1, 12)), (Fraction(9, 2), Fraction(1, 1440))]),
        (sin(x) ** pool.rational(1, 3), 5, 3,
         [(Fraction(1, 3), 1), (Fraction(7, 3), Fraction(-1, 18)), (Fraction(13, 3), Fraction(-1, 3240))]),
        (sqrt(x ** 2 + x ** 3), 3, 1, [(1, 1), (2, Fraction(1, 2))]),
        (sqrt(x), 2, 2, [(Fraction(1, 2), 1)]),
        (x ** 5, 2, 1, []),
    ]
    for f, order, ram, want in cases:
        r = tessaryn.puiseux_series(f, x, 0, order)
        assert type(r).__name__ == "PuiseuxExpansion"
        assert r.ramification == ram
        assert r.remainder_order == order
        got = [(q, Fraction(tessaryn.eval_expr(c, {})).limit_denominator(10 ** 6)) for q, c in r.terms]
        assert got == [(Fraction(q), Fraction(c)) for q, c in want], str(f)
        assert r.valuation == (Fraction(want[0][0]) if want else None)
        assert repr(r).startswith("PuiseuxExpansion(") and repr(r).endswith(f", ramification={ram})")
        assert list(r.evidence) == ["rungs", "conclusive_rungs", "worst_margin", "power_check_passed"]
        assert r.evidence["conclusive_rungs"] >= 1
        assert "O(" in str(r.expr)
        if want:
            assert residual_ratio(f, x, r, order) < 4


def test_refusals(pool, x):
    log = lambda e: pool.func("log", [e])  # noqa: E731
    for f in (log(x), pool.func("sqrt", [x]) * log(x)):
        with pytest.raises(tessaryn.SeriesError) as e:
            tessaryn.puiseux_series(f, x, 0, 3)
        assert e.value.code == "E-SERIES-005"
        assert "logarithm of a quantity vanishing at the point" in str(e.value)
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.puiseux_series(pool.func("exp", [1 / x]), x, 0, 3)
    assert e.value.code == "E-SERIES-005"
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.puiseux_series(x, x, 0, 0)
    assert e.value.code == "E-SERIES-002"
    with pytest.raises(tessaryn.SeriesError) as e:
        tessaryn.puiseux_series(pool.func("sqrt", [x]), x, pool.symbol("a"), 2)
    assert e.value.code == "E-SERIES-006"
