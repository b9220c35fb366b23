"""integrate_definite over the real line and the half-line for integrands
that are not rational: rational functions times sines and cosines (Jordan's
lemma), removable singularities (sin(x)/x), and the divergent cases. The
expected values are the classical closed forms, compared numerically."""

import math

import pytest

import tessaryn as T

PI, E = math.pi, math.e


def build(pool, text):
    x = pool.symbol("x")
    ns = {"x": x, "sin": T.sin, "cos": T.cos, "exp": T.exp}
    return eval(text, {"__builtins__": {}}, ns), x  # noqa: S307


@pytest.mark.parametrize("text,value", [
    ("cos(x)/(x**2 + 1)", PI / E),
    ("x*sin(x)/(x**2 + 1)", PI / E),
    ("cos(2*x)/(x**2 + 4)", PI / 2 * math.exp(-4)),
    ("sin(x)/x", PI),
    ("sin(3*x)/x", PI),
    ("sin(-2*x)/x", -PI),
    ("cos(x)/(x**2 + 2*x + 2)", PI * math.exp(-1) * math.cos(1)),
    ("sin(x)/(x**2 + 2*x + 2)", -PI * math.exp(-1) * math.sin(1)),
    ("cos(x + 1)/(x**2 + 1)", PI / E * math.cos(1)),
    ("x*cos(x)/(x**2 + 1)", 0.0),
    ("cos(x)/(x**4 + 5*x**2 + 4)", PI / 3 * (math.exp(-1) - math.exp(-2) / 2)),
    ("cos(x)/(x**2 + 1) + 1/(x**2 + 4)", PI / E + PI / 2),
])
def test_oscillating_integrands_over_the_line(text, value):
    pool = T.ExprPool()
    f, x = build(pool, text)
    r = T.integrate_definite(f, x, -pool.pos_infinity(), pool.pos_infinity())
    assert r.steps[0]["rule"] == "residue_theorem"
    assert T.eval_expr(r.value, {}) == pytest.approx(value, rel=1e-12, abs=1e-12), str(r.value)


@pytest.mark.parametrize("text,lo,hi,value", [
    ("sin(x)/x", 0, None, PI / 2),
    ("sin(x)/x", -1, 1, 2 * 0.946083070367183),
])
def test_removable_singularities_are_not_poles(text, lo, hi, value):
    pool = T.ExprPool()
    f, x = build(pool, text)
    upper = pool.pos_infinity() if hi is None else pool.integer(hi)
    r = T.integrate_definite(f, x, pool.integer(lo), upper)
    assert T.eval_expr(r.value, {}) == pytest.approx(value, rel=1e-12)


@pytest.mark.parametrize("text,words", [
    ("cos(x)/x", "pole on the real line"),
    ("x**2*cos(x)/(x**2 + 1)", "does not decay"),
])
def test_divergent_oscillating_integrals_are_refused_as_such(text, words):
    pool = T.ExprPool()
    f, x = build(pool, text)
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(f, x, -pool.pos_infinity(), pool.pos_infinity())
    assert "divergent integral" in str(info.value) and words in str(info.value)
