"""Definite integrals whose integrand or antiderivative is singular at a bound.

An endpoint is judged from inside the interval alone: the antiderivative is
taken there by its one-sided limit, and a zero of the denominator at a bound
is a pole only where the integrand grows like 1/(x - p) or faster from that
side. Convergent integrals are compared with mpmath's tanh-sinh quadrature
(or an exact value where quadrature is slow to settle); divergent ones must
be refused with a message that says so, and an undecided one with a message
that does not claim divergence. Expectations, which reduce to the same
integrals, are checked the same way."""

import mpmath
import pytest

import tessaryn as T


def ball_value(e):
    ball = T.interval_eval(e, {}, 200)
    assert ball.rad < 1e-30, (str(e), ball)
    return ball.mid


def mp_ref(g, a, b):
    with mpmath.workdps(30):
        return float(mpmath.quad(g, [a, b]))


# (name, integrand, lower, upper, reference value)
CONVERGENT = [
    ("(1-cos x)/x^2 on [0,1]", lambda p, x: (1 - T.cos(x)) / x ** 2, 0, 1,
     lambda: mp_ref(lambda t: (1 - mpmath.cos(t)) / t ** 2, 0, 1)),
    ("(1-cos x)/x^2 on [-1,0]", lambda p, x: (1 - T.cos(x)) / x ** 2, -1, 0,
     lambda: mp_ref(lambda t: (1 - mpmath.cos(t)) / t ** 2, -1, 0)),
    ("(x-sin x)/x^3 on [0,1]", lambda p, x: (x - T.sin(x)) / x ** 3, 0, 1,
     lambda: mp_ref(lambda t: (t - mpmath.sin(t)) / t ** 3, 0, 1)),
    ("exp(1/x)/x^2 on [-1,0]", lambda p, x: T.exp(1 / x) / x ** 2, -1, 0,
     lambda: mp_ref(lambda t: mpmath.exp(1 / t) / t ** 2, -1, 0)),
    ("exp(1/x)/x^3 on [-1,0]", lambda p, x: T.exp(1 / x) / x ** 3, -1, 0,
     lambda: mp_ref(lambda t: mpmath.exp(1 / t) / t ** 3, -1, 0)),
    ("exp(-1/x)/x^2 on [0,1]", lambda p, x: T.exp(-1 / x) / x ** 2, 0, 1,
     lambda: mp_ref(lambda t: mpmath.exp(-1 / t) / t ** 2, 0, 1)),
    ("exp(-1/x)/x^3 on [0,1]", lambda p, x: T.exp(-1 / x) / x ** 3, 0, 1,
     lambda: mp_ref(lambda t: mpmath.exp(-1 / t) / t ** 3, 0, 1)),
    ("exp(-1/x)/x^2 on [1,0] (reversed)", lambda p, x: T.exp(-1 / x) / x ** 2, 1, 0,
     lambda: -mp_ref(lambda t: mpmath.exp(-1 / t) / t ** 2, 0, 1)),
    ("sin x/x on [0,1]", lambda p, x: T.sin(x) / x, 0, 1, lambda: mp_ref(lambda t: mpmath.sin(t) / t, 0, 1)),
    ("x log x on [0,1]", lambda p, x: x * T.log(x), 0, 1, lambda: mp_ref(lambda t: t * mpmath.log(t), 0, 1)),
    ("log x on [0,1]", lambda p, x: T.log(x), 0, 1, lambda: mp_ref(mpmath.log, 0, 1)),
    ("log(x)^2 on [0,1]", lambda p, x: T.log(x) ** 2, 0, 1, lambda: mp_ref(lambda t: mpmath.log(t) ** 2, 0, 1)),
    # The antiderivative -1/log(x) has no value at 0 as written (1/log 0);
    # its limit from the right is 0, so the value is 1/log 2 exactly.
    ("1/(x log(x)^2) on [0,1/2]", lambda p, x: 1 / (x * T.log(x) ** 2), 0, (1, 2),
     lambda: float(1 / mpmath.log(2))),
    # Improper at infinity, the antiderivative's limit found once its terms
    # are multiplied out or regrouped.
    ("exp(-1/x)/x^2 on [0,oo)", lambda p, x: T.exp(-1 / x) / x ** 2, 0, None,
     lambda: mp_ref(lambda t: mpmath.exp(-1 / t) / t ** 2, 0, mpmath.inf)),
    ("(1-cos x)/x^2 on [0,oo)", lambda p, x: (1 - T.cos(x)) / x ** 2, 0, None,
     # [0, 1], then 1/t^2 and the oscillating cos(t)/t^2 apart over [1, oo).
     lambda: mp_ref(lambda t: (1 - mpmath.cos(t)) / t ** 2, 0, 1) + 1
     - float(mpmath.quadosc(lambda t: mpmath.cos(t) / t ** 2, [1, mpmath.inf], omega=1))),
    ("atan(x)/(1+x^2) on [0,oo)", lambda p, x: T.atan(x) / (1 + x ** 2), 0, None,
     lambda: mp_ref(lambda t: mpmath.atan(t) / (1 + t ** 2), 0, mpmath.inf)),
    ("atan(x)/x^2 on [1,oo)", lambda p, x: T.atan(x) / x ** 2, 1, None,
     lambda: mp_ref(lambda t: mpmath.atan(t) / t ** 2, 1, mpmath.inf)),
]


def bound(pool, b):
    if b is None:
        return pool.pos_infinity()
    if isinstance(b, tuple):
        return pool.rational(*b)
    return pool.integer(b)


@pytest.mark.parametrize("name,make,a,b,ref", CONVERGENT, ids=[c[0] for c in CONVERGENT])
def test_convergent_endpoint_integrals_agree_with_quadrature(pool, x, name, make, a, b, ref):
    r = T.integrate_definite(make(pool, x), x, bound(pool, a), bound(pool, b))
    expected = ref()
    assert ball_value(r.value) == pytest.approx(expected, rel=1e-10, abs=1e-12), (name, str(r.value))
    assert "fundamental_theorem_of_calculus" in [s["rule"] for s in r.steps]


# Differences of two singular terms (Ei(-x) - Ei(-2x), Ci(x) - Ci(2x)) whose
# values at 0 are each infinite: substituted and simplified they cancel to 0,
# but the antiderivative tends to -log 2 there (Frullani's integrals). The
# value at that bound is its one-sided limit: the integral is its value, or
# it is declined because that limit is not known; never F(b) - 0.
CANCELLING_AT_ZERO = [
    ("(e^-x - e^-2x)/x on [0,1]", lambda x: (T.exp(-1 * x) - T.exp(-2 * x)) / x, 1,
     lambda: mp_ref(lambda t: (mpmath.exp(-t) - mpmath.exp(-2 * t)) / t, 0, 1)),
    ("(e^-x - e^-2x)/x on [0,oo)", lambda x: (T.exp(-1 * x) - T.exp(-2 * x)) / x, None,
     lambda: mp_ref(lambda t: (mpmath.exp(-t) - mpmath.exp(-2 * t)) / t, 0, mpmath.inf)),
    ("(e^-3x - e^-x)/x on [0,oo)", lambda x: (T.exp(-3 * x) - T.exp(-1 * x)) / x, None,
     lambda: mp_ref(lambda t: (mpmath.exp(-3 * t) - mpmath.exp(-t)) / t, 0, mpmath.inf)),
    ("(cos x - cos 2x)/x on [0,oo)", lambda x: (T.cos(x) - T.cos(2 * x)) / x, None,
     lambda: float(mpmath.quadosc(lambda t: (mpmath.cos(t) - mpmath.cos(2 * t)) / t, [0, mpmath.inf], omega=1))),
]


@pytest.mark.parametrize("name,make,b,ref", CANCELLING_AT_ZERO, ids=[c[0] for c in CANCELLING_AT_ZERO])
def test_singular_terms_cancelling_at_a_bound_are_not_read_as_zero(pool, x, name, make, b, ref):
    try:
        r = T.integrate_definite(make(x), x, pool.integer(0), bound(pool, b))
    except T.IntegrationError as e:
        assert e.code == "E-INT-001" and "could not be established" in str(e), (name, str(e))
        return
    with mpmath.workdps(30):
        expected = ref()
    assert ball_value(r.value) == pytest.approx(expected, rel=1e-10, abs=1e-12), (name, str(r.value))


# (name, integrand, lower, upper): each diverges at a bound.
DIVERGENT = [
    ("1/x on [0,1]", lambda p, x: 1 / x, 0, 1),
    ("1/x^2 on [-1,0]", lambda p, x: 1 / x ** 2, -1, 0),
    ("1/(1-x) on [0,1]", lambda p, x: 1 / (1 - x), 0, 1),
    ("exp(1/x)/x^2 on [0,1]", lambda p, x: T.exp(1 / x) / x ** 2, 0, 1),
    ("exp(-1/x)/x^2 on [-1,0]", lambda p, x: T.exp(-1 / x) / x ** 2, -1, 0),
    ("log x/x on [0,1]", lambda p, x: T.log(x) / x, 0, 1),
    ("sin x/x^2 on [0,1]", lambda p, x: T.sin(x) / x ** 2, 0, 1),
    ("cos x/x on [0,1]", lambda p, x: T.cos(x) / x, 0, 1),
    ("(1-exp(-x))/x^2 on [0,1]", lambda p, x: (1 - T.exp(-x)) / x ** 2, 0, 1),
    # No polynomial denominator: the antiderivative's one-sided limit decides.
    ("x^(-3/2) on [0,1]", lambda p, x: x ** p.rational(-3, 2), 0, 1),
    ("1/(x log x) on [0,1/2]", lambda p, x: 1 / (x * T.log(x)), 0, (1, 2)),
]


@pytest.mark.parametrize("name,make,a,b", DIVERGENT, ids=[c[0] for c in DIVERGENT])
def test_divergent_endpoint_integrals_are_refused_as_divergent(pool, x, name, make, a, b):
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(make(pool, x), x, bound(pool, a), bound(pool, b))
    text = str(info.value)
    assert info.value.code == "E-INT-001", text
    assert "does not converge" in text, text
    assert "diverge" in info.value.remediation, info.value.remediation


def test_an_undecided_endpoint_limit_is_not_called_divergent(pool, x):
    """(e^x - 1)/x on [0, 1] converges to Ei(1) - γ; its antiderivative
    Ei(x) - log(x) + … needs the limit of Ei(x) - log(x) at 0+. A value must
    be that number; a refusal must not claim that the integral diverges."""
    try:
        r = T.integrate_definite((T.exp(x) - 1) / x, x, pool.integer(0), pool.integer(1))
    except T.IntegrationError as e:
        text = str(e)
        assert e.code == "E-INT-001"
        assert "diverge" not in text and "does not converge" not in text, text
        assert "could not be established" in text, text
        return
    with mpmath.workdps(30):
        expected = float(mpmath.ei(1) - mpmath.euler)
    assert ball_value(r.value) == pytest.approx(expected, rel=1e-12)


# Limits that the evaluation at a bound leans on.
def test_limits_that_the_value_at_a_bound_needs(pool, x):
    zero, oo = pool.integer(0), pool.pos_infinity()
    si = T.sin_integral
    cases = [
        # Si has no series here; the poles of cos(x)/x - 1/x cancel on their own.
        (si(x) + T.cos(x) / x - 1 / x, zero, "+", 0.0),
        (si(x) + T.sin(x) / x ** 2 - 1 / x, zero, "-", 0.0),
        (T.exp(x) + T.cos(x) / x - 1 / x, zero, "+", 1.0),
        (-T.log(1 + x ** 2) / 2 - T.atan(x) / x + T.log(x ** 2) / 2, oo, None, 0.0),
        # Integer powers of a base with a finite or infinite limit.
        (T.atan(x) ** 2 / 2, oo, None, float(mpmath.pi ** 2 / 8)),
        (T.atan(-x) ** 3, oo, None, float(-mpmath.pi ** 3 / 8)),
        (T.tanh(x) ** -2 + 1 / T.exp(x) ** 2, oo, None, 1.0),
    ]
    for e, p, d, want in cases:
        got = T.limit(e, x, p, d).value
        assert ball_value(got) == pytest.approx(want, abs=1e-14), (str(e), str(got))


@pytest.mark.parametrize("which", ["Ei(exp(-x)) + x at oo", "Ei(x) - log x at 0+", "Ci(x) - log x at 0+",
                                   "Ei(1/x) + log x at oo"])
def test_limits_never_stand_on_a_constant_at_a_singularity(pool, x, which):
    """Each tends to Euler's γ. A rule that read Ei(0) as a finite constant
    answered ∞; a value must be γ, a refusal is allowed."""
    zero, oo = pool.integer(0), pool.pos_infinity()
    e, p, d = {
        "Ei(exp(-x)) + x at oo": (T.exp_integral_ei(T.exp(-x)) + x, oo, None),
        "Ei(x) - log x at 0+": (T.exp_integral_ei(x) - T.log(x), zero, "+"),
        "Ci(x) - log x at 0+": (T.cos_integral(x) - T.log(x), zero, "+"),
        "Ei(1/x) + log x at oo": (T.exp_integral_ei(1 / x) + T.log(x), oo, None),
    }[which]
    try:
        got = T.limit(e, x, p, d).value
    except T.LimitError:
        return
    assert ball_value(got) == pytest.approx(float(mpmath.euler), rel=1e-12), str(got)


# Expectations: the reduced integral of a term may diverge while the
# integral of the whole piece converges.
EXPECTATIONS = [
    ("(1-cos X)/X^2, X ~ U(0,1)", lambda x: (1 - T.cos(x)) / x ** 2, (0, 1),
     lambda: mp_ref(lambda t: (1 - mpmath.cos(t)) / t ** 2, 0, 1)),
    ("exp(-1/X)/X^2, X ~ U(0,1)", lambda x: T.exp(-1 / x) / x ** 2, (0, 1),
     lambda: mp_ref(lambda t: mpmath.exp(-1 / t) / t ** 2, 0, 1)),
    ("exp(1/X)/X^2, X ~ U(-1,0)", lambda x: T.exp(1 / x) / x ** 2, (-1, 0),
     lambda: mp_ref(lambda t: mpmath.exp(1 / t) / t ** 2, -1, 0)),
    ("(x - sin X)/X^3, X ~ U(0,2)", lambda x: (x - T.sin(x)) / x ** 3, (0, 2),
     lambda: mp_ref(lambda t: (t - mpmath.sin(t)) / t ** 3, 0, 2) / 2),
]


@pytest.mark.parametrize("name,f,ends,ref", EXPECTATIONS, ids=[c[0] for c in EXPECTATIONS])
def test_expectations_with_endpoint_singularities(pool, x, name, f, ends, ref):
    law = T.Uniform(pool.integer(ends[0]), pool.integer(ends[1]))
    r = T.expectation(f(x), x, law)
    assert ball_value(r) == pytest.approx(ref(), rel=1e-10), (name, str(r))


def test_expectation_of_a_divergent_payoff_is_still_refused(pool, x):
    with pytest.raises((T.ProbabilityError, T.IntegrationError)):
        T.expectation((1 - T.exp(-x)) / x ** 2, x, T.Uniform(pool.integer(0), pool.integer(1)))


@pytest.mark.parametrize("make,b,scale", [
    (lambda x: T.exp(x), 1000, lambda: mpmath.exp(1000) - 1),
    (lambda x: x * T.exp(x), 800, lambda: 799 * mpmath.exp(800) + 1),
])
def test_a_value_beyond_the_double_range_is_not_called_divergent(pool, x, make, b, scale):
    """F(b) overflows double precision but is finite: the value is returned
    and agrees with the exact one at 200 bits (scaled into range)."""
    r = T.integrate_definite(make(x), x, pool.integer(0), pool.integer(b))
    with mpmath.workdps(60):
        ref = scale()
        scaled = r.value * T.exp(pool.integer(-b))
        want = float(ref * mpmath.exp(-b))
    assert ball_value(scaled) == pytest.approx(want, rel=1e-12), str(r.value)
