"""integrate through the smaller helpers of the algebraic and tower routes:
the closed forms of P^k·sqrt(P) for a quadratic P (k = -1, 1), which must be
real wherever P > 0 (also for a negative leading coefficient and left of the
roots), the torsion form of genus-zero answers, and the substitution of a
radical over an exponential. Every answer is rebuilt in mpmath and
differentiated there at random real points."""

import pytest

import tessaryn as T
from mp_rebuild import assert_antiderivative


# (a, b, c, lo, hi): P = a x² + b x + c, sampled on (lo, hi).
QUADRATICS = [(1, 0, 1, -6, 6), (-1, 0, 4, -2, 2), (1, 0, -1, -6, 6), (2, 3, -5, -6, 6), (-3, 1, 2, -0.66, 1),
              (1, 2, 5, -6, 6)]


@pytest.mark.parametrize("a,b,c,lo,hi", QUADRATICS)
@pytest.mark.parametrize("k", [-1, 1])
def test_powers_of_a_quadratic_radicand(a, b, c, lo, hi, k):
    pool = T.ExprPool()
    x = pool.symbol("x")
    P = a * x ** 2 + b * x + c
    f = P ** k * T.sqrt(P)
    r = T.integrate(f, x)
    rules = [s["rule"] for s in r.steps]
    if a > 0:  # a < 0 is taken earlier by the arcsine route
        assert ("alg_j0_quad" if k == -1 else "alg_p_3_2_quad") in rules, rules
    assert_antiderivative(r.value, f, lo, hi, seed=f"{a},{b},{c},{k}")


def test_constant_multiples_keep_the_closed_forms():
    pool = T.ExprPool()
    x = pool.symbol("x")
    P = 4 - x ** 2
    for f in [3 / T.sqrt(P), pool.rational(2, 5) * P * T.sqrt(P), T.sqrt(pool.integer(2)) / T.sqrt(P)]:
        r = T.integrate(f, x)
        assert_antiderivative(r.value, f, -2, 2, seed=str(f))


@pytest.mark.parametrize("build,lo,hi", [
    (lambda p, x: T.sqrt(1 + T.exp(x)), -3, 3),
    (lambda p, x: T.exp(x) * T.sqrt(T.exp(x) - 1), 0.1, 3),
    (lambda p, x: 1 / T.sqrt(1 + T.exp(2 * x)), -3, 3),
    (lambda p, x: T.exp(x) / (1 + T.exp(x)) ** p.rational(1, 3), -3, 3),
])
def test_radicals_over_an_exponential(build, lo, hi):
    pool = T.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    r = T.integrate(f, x)
    assert_antiderivative(r.value, f, lo, hi, seed=str(f))


# Integrands split over one square root y = sqrt(x³ + 1) (odd and negative
# powers of y, a sum holding y in a denominator) and one whose denominator
# holds a root nested inside another, which the by-parts forms rationalise
# over the outer root.
@pytest.mark.parametrize("build,lo,hi,rule", [
    (lambda x: x ** 2 * T.sqrt(x ** 3 + 1) ** 3, -0.9, 3, None),
    (lambda x: x ** 2 / T.sqrt(x ** 3 + 1) ** 3, -0.9, 3, None),
    (lambda x: x ** 2 * (x ** 3 + 1) ** 2 / (T.sqrt(x ** 3 + 1) * x ** 3 + T.sqrt(x ** 3 + 1)), -0.9, 3, None),
    (lambda x: 1 / (1 + T.sqrt(1 + T.sqrt(x))), 0.05, 6, "int_by_parts"),
])
def test_square_root_splits_and_nested_roots(build, lo, hi, rule):
    pool = T.ExprPool()
    x = pool.symbol("x")
    f = build(x)
    r = T.integrate(f, x)
    if rule is not None:
        assert rule in [s["rule"] for s in r.steps]
    assert_antiderivative(r.value, f, lo, hi, seed=str(f))


# By parts, the integral that comes back is a constant multiple of the one
# it started from only when that is proved: a ratio that agrees with a small
# fraction at every sample point (1.00000001 beside 1, for exp(x)·exp(c·x)
# with c near 1) is no such multiple. An answer, when there is one, must
# differentiate back to the integrand at high precision.
@pytest.mark.parametrize("c,answered", [((100000001, 100000000), False), ((1000000001, 1000000000), False),
                                        ((3, 2), True), ((2, 1), True), ((-1, 3), False)])
def test_a_cycle_of_integrations_by_parts_rests_on_a_proved_ratio(c, answered):
    pool = T.ExprPool()
    x = pool.symbol("x")
    f = T.exp(x) * T.exp(x * pool.rational(*c))
    try:
        r = T.integrate(f, x)
    except T.IntegrationError:
        assert not answered, "the exact cases keep their answers"
        return
    assert_antiderivative(r.value, f, -2, 2, seed=str(c))
