"""The antiderivative check does not throw correct answers away at points
that double precision cannot settle: F' overflowing to inf·0 (towers of
exponentials) and F' - f lost to cancellation (coefficients of 10^12).

Each answer is checked against the integrand independently: the increment
F(b) - F(a), evaluated in 256-bit balls, must equal mpmath's quadrature of
the integrand over [a, b]."""

from fractions import Fraction

import mpmath
import pytest

import tessaryn as T

import mp_rebuild

mpmath.mp.dps = 40


def tower_one(p, x):
    E = T.exp(T.exp(x))
    f = -(1 + T.exp(x) * E) * T.exp(-x - E)
    ref = lambda t: -(1 + mpmath.e ** t * mpmath.e ** mpmath.e ** t) * mpmath.e ** (-t - mpmath.e ** mpmath.e ** t)
    return f, ref


def tower_two(p, x):
    E = T.exp(T.exp(x))
    f = (-T.exp(x) * E - 4) * T.exp(-E / 4 - x)
    ref = lambda t: (-mpmath.e ** t * mpmath.e ** mpmath.e ** t - 4) * mpmath.e ** (-mpmath.e ** mpmath.e ** t / 4 - t)
    return f, ref


def close_quadratics(p, x):
    eps = Fraction(1, 10 ** 12)
    f = 1 / ((x ** 2 + 1) * (x ** 2 + 1 + p.rational(eps.numerator, eps.denominator)))
    ref = lambda t: 1 / ((t ** 2 + 1) * (t ** 2 + 1 + mpmath.mpf(1) / 10 ** 12))
    return f, ref


def radical_over_power(n):
    # Real for x < 3/2 only; beyond, the integrand is i times a tiny real
    # (the power is near 10^13 at the sample point 2.8123), which is not real.
    def make(p, x):
        f = 1 / (T.sqrt(3 - 2 * x) * (2 * x ** 2 + x + 1) ** n)
        ref = lambda t: 1 / (mpmath.sqrt(3 - 2 * t) * (2 * t ** 2 + t + 1) ** n)
        return f, ref
    return make


@pytest.mark.parametrize(
    "make,lo,hi",
    [(tower_one, 0.2, 1.2), (tower_two, -1.0, 1.1), (close_quadratics, 0.0, 1.0), (close_quadratics, -2.5, 0.7),
     (radical_over_power(9), -1.5, 1.4), (radical_over_power(10), -1.5, 1.4), (radical_over_power(10), -4.0, 0.0),
     (radical_over_power(12), 0.0, 1.3)],
    ids=["e^(-x-e^e^x)", "4e^(-x-e^e^x/4)", "1/((x²+1)(x²+1+1e-12)) on [0,1]", "same on [-2.5,0.7]",
         "1/(sqrt(3-2x)(2x²+x+1)^9)", "same ^10", "same ^10 on [-4,0]", "same ^12"],
)
def test_correct_answers_pass_the_check(pool, x, make, lo, hi):
    f, ref = make(pool, x)
    r = T.integrate(f, x)
    # The engine's own check ran and passed (it was not merely skipped).
    assert r.verification["status"] in ("numerically_checked", "exactly_verified"), r.verification
    F = r.value
    inc = T.subs(F, {x: hi}) - T.subs(F, {x: lo})
    got = T.evaluate(inc, {}, mode="interval", precision_bits=256).enclosure
    want = mpmath.quad(ref, [lo, hi])
    assert abs(mpmath.mpf(got.mid) - want) <= 1e-12 * (1 + abs(want)), (str(F), got, want)


# Integrands within 10^-12 of ones whose antiderivative a route builds from
# numbers fitted or recognised in double precision: the route must not hand
# over the neighbour's answer, which agrees with the integrand to 1e-12 at
# every double sample. An answer (or a refusal, for the near ones) is
# required; an answer's increment, in 256-bit balls, must match mpmath's
# quadrature far below 1e-12.
def _tan_root(p, x):
    return T.sqrt(p.func("tan", [x]))


NEAR_NEIGHBOURS = [
    # (integrand, mpmath integrand, interval, an answer is required)
    (lambda p, x: _tan_root(p, x), lambda t: mpmath.sqrt(mpmath.tan(t)), (0.2, 1.2), True),
    (lambda p, x: (1 + p.rational(1, 10 ** 12)) * _tan_root(p, x),
     lambda t: (1 + mpmath.mpf(10) ** -12) * mpmath.sqrt(mpmath.tan(t)), (0.2, 1.2), False),
    (lambda p, x: 1 / (_tan_root(p, x) + 1), lambda t: 1 / (mpmath.sqrt(mpmath.tan(t)) + 1), (0.2, 1.2), True),
    (lambda p, x: 1 / (_tan_root(p, x) + 1 + p.rational(1, 10 ** 12)),
     lambda t: 1 / (mpmath.sqrt(mpmath.tan(t)) + 1 + mpmath.mpf(10) ** -12), (0.2, 1.2), False),
]


@pytest.mark.parametrize("make,ref,interval,required", NEAR_NEIGHBOURS,
                         ids=["sqrt(tan x)", "(1+1e-12) sqrt(tan x)", "1/(sqrt(tan x)+1)", "1/(sqrt(tan x)+1+1e-12)"])
def test_answers_built_from_guessed_numbers_fit_the_integrand_itself(pool, x, make, ref, interval, required):
    f = make(pool, x)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError:
        assert not required
        return
    lo, hi = (mpmath.mpf(v) for v in interval)
    with mpmath.workdps(40):
        got = mpmath.re(mp_rebuild.mp_value(r.value, hi) - mp_rebuild.mp_value(r.value, lo))
        want = mpmath.quad(ref, [lo, hi])
        assert abs(got - want) <= 1e-25 * (1 + abs(want)), (str(r.value), got, want)
