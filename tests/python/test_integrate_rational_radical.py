"""integrate on integrands with one radical P(x)^(1/n), n >= 3 (the simple
radical route): integrands built as derivatives of u(x)*P(x)^(i/n) come back
with an antiderivative that differentiates back (mpmath at sample points);
a monic radicand with repeated factors takes the general form; integrands
whose radical part has no rational Risch solution (such as
1/(x*(x^3 + 1)^(1/3))) are declined by the route, so the engine goes on and
ends with its own refusal rather than a claim of non-elementarity."""

import mpmath
import pytest

import tessaryn as T


def setup():
    pool = T.ExprPool()
    return pool, pool.symbol("x")


def check(F, f, x):
    compared = 0
    for t in (0.31, 0.77, 1.43, 2.2, 3.4, 4.1, 5.3, 6.2):
        h = 1e-6
        try:
            d = (T.eval_expr(F, {x: t + h}) - T.eval_expr(F, {x: t - h})) / (2 * h)
            want = T.eval_expr(f, {x: t})
        except Exception:  # noqa: BLE001 - outside the real domain
            continue
        assert d == pytest.approx(want, rel=1e-6, abs=1e-8), (str(F), t)
        compared += 1
    assert compared >= 3


@pytest.mark.parametrize("build,rule", [
    (lambda p, x: (x ** 2 + 1) * (x ** 3 + 2) ** p.rational(2, 3), "simple_radical_risch"),
    (lambda p, x: x / (x ** 5 + 3) ** p.rational(1, 4), "simple_radical_risch"),
    (lambda p, x: (x ** 3 - x) * (x ** 4 + x + 1) ** p.rational(1, 3), "simple_radical_risch"),
    (lambda p, x: x * ((x - 1) ** 4 * (x + 2)) ** p.rational(1, 3), "simple_radical_risch_general"),
    (lambda p, x: (x + 1) ** 2 * ((x + 1) ** 5 * (x - 3)) ** p.rational(2, 3), "simple_radical_risch_general"),
])
def test_derivatives_of_radical_terms_integrate_back(build, rule):
    pool, x = setup()
    G = build(pool, x)
    f = T.diff(G, x).value
    r = T.integrate(f, x)
    assert r.steps[-1]["rule"] == rule, r.steps[-1]
    check(r.value, f, x)


def test_x2_cube_root_gives_the_quarter_form():
    pool, x = setup()
    f = x ** 2 * (x ** 3 + 1) ** pool.rational(1, 3)
    r = T.integrate(f, x)
    assert r.steps[-1]["rule"] == "simple_radical_risch"
    # (x^3 + 1)^(4/3)/4 at x = 1 and x = 0.
    assert T.eval_expr(r.value, {x: 1.0}) - T.eval_expr(r.value, {x: 0.0}) == pytest.approx(
        float((mpmath.mpf(2) ** (mpmath.mpf(4) / 3) - 1) / 4))


@pytest.mark.parametrize("build", [
    lambda p, x: (x ** 3 + 1) ** p.rational(1, 3),
])
def test_no_rational_solution_is_a_decline_not_a_verdict(build):
    pool, x = setup()
    with pytest.raises(T.IntegrationError) as info:
        T.integrate(build(pool, x), x)
    assert info.value.code == "E-INT-001"
    assert "simple-radical" not in str(info.value)


def test_a_declined_radical_goes_on_to_the_pullback():
    # 1/(x*(x^3 + 1)^(1/3)) has no rational Risch solution in the simple
    # radical route, but u = x^3 makes it 1/(3u(u + 1)^(1/3)), a Moebius
    # radicand: elementary, and answered.
    pool, x = setup()
    f = 1 / (x * (x ** 3 + 1) ** pool.rational(1, 3))
    r = T.integrate(f, x)
    assert any(s["rule"] == "alg_power_pullback" for s in r.steps)
    check(r.value, f, x)


def test_square_roots_and_mixed_radicals_are_not_taken():
    pool, x = setup()
    for f in (x * (x ** 2 + 1) ** pool.rational(3, 2), (x + 1) ** pool.rational(1, 3) * (x + 2) ** pool.rational(1, 3)):
        try:
            r = T.integrate(f, x)
        except T.IntegrationError:
            continue
        assert all(not s["rule"].startswith("simple_radical") for s in r.steps)
