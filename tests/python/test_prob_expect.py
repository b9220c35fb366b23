"""Expectations E[f(X)] and the affine combination rules: payoffs under the
normal and log-normal laws against mpmath quadrature
(test_prob_expect_reference.json, written by
test_prob_expect_reference_make.py), finite sums and moment expansions,
the refusals with their texts, and the side-condition channel."""

import json
import math
import os
import subprocess
import sys
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_prob_expect_reference.json")) as f:
    REF = {k: float(v) for k, v in json.load(f).items()}


def real(expr, bindings=None):
    balls = {s: T.ArbBall(float(Fraction(v))) for s, v in (bindings or {}).items()}
    return T.interval_eval(expr, balls, 192).mid


def close(a, b, rel=1e-12):
    return abs(a - b) <= rel * max(1.0, abs(b))


def refused(code, fn, *texts):
    with pytest.raises(T.ProbabilityError) as info:
        fn()
    assert info.value.code == code
    for t in texts:
        assert t in str(info.value)


def test_payoffs_against_quadrature(pool):
    x, s_, k = pool.symbol("x"), pool.symbol("S"), pool.symbol("K")
    mu, sigma = pool.symbol("mu"), pool.symbol("sigma")
    I, R = pool.integer, pool.rational
    mx = lambda a, b: pool.func("max", [a, b])
    mn = lambda a, b: pool.func("min", [a, b])
    std = T.Normal(I(0), I(1))
    cases = [
        (mx(s_ - I(1), I(0)), s_, T.LogNormal(I(0), I(1)), {}, "call_lognormal_0_1_strike_1", []),
        (mx(s_ - k, I(0)), s_, T.LogNormal(mu, sigma), {mu: "1/4", sigma: "1/2", k: "3/2"},
         "call_lognormal_quarter_half_strike_3_2", ["K > 0", "sigma > 0"]),
        (pool.func("exp", [I(3) * x]), x, std, {}, "exp_3x_normal", []),
        (mx(x - R(1, 2), R(1, 2) - x), x, std, {}, "abs_x_minus_half_normal", []),
        # Two and three kinks: a kink known to lie outside its piece does not
        # split it, so three kinks fit in three splits.
        (mx(x - I(1), I(0)) + mx(x - I(2), I(0)), x, std, {}, "two_kinks_normal", []),
        (mx(x - I(1), I(0)) + mx(x - I(2), I(0)) + mx(x - I(3), I(0)), x, std, {}, "three_kinks_normal", []),
        (mn(x, I(1)), x, T.Normal(R(1, 2), I(2)), {}, "min_x_1_normal_half_2", []),
    ]
    for f, var, law, bindings, key, conditions in cases:
        v = T.expectation(f, var, law)
        assert close(real(v, bindings), REF[key], 1e-11), key
        assert T.prob_side_conditions() == conditions, key
    assert close(real(T.expectation(pool.func("exp", [I(3) * x]), x, std)), math.exp(4.5))
    # A kink on the end of the support: the right branch over all of it.
    assert real(T.expectation(mx(x, I(0)), x, T.Exponential(I(1)))) == pytest.approx(1.0, rel=1e-14)


def test_discrete_routes(pool):
    x, q, lam = pool.symbol("x"), pool.symbol("q"), pool.symbol("lam")
    I = pool.integer
    assert T.expectation(x * x, x, T.Bernoulli(q)) == q
    assert real(T.expectation(x ** 3, x, T.Binomial(I(6), pool.rational(1, 3)))) == pytest.approx(148 / 9, rel=1e-14)
    assert real(T.expectation(x * x + I(1), x, T.Binomial(I(0), q))) == 1.0
    touchard = T.expectation(x ** 12, x, T.Poisson(lam))
    # E[X^12] = Σ S(12, j) λ^j, the Touchard polynomial.
    stirling = [0, 1, 2047, 86526, 611501, 1379400, 1323652, 627396, 159027, 22275, 1705, 66, 1]
    assert close(real(touchard, {lam: "3/4"}), sum(c * 0.75 ** j for j, c in enumerate(stirling)))
    assert T.prob_side_conditions() == ["lam > 0"]
    # A zero coefficient skips its moment; a shifted polynomial is expanded.
    assert close(real(T.expectation((x - I(1)) ** 2, x, T.Poisson(lam)), {lam: "3/4"}), 0.75 + 0.25 ** 2)
    poisson = T.Poisson(lam)
    refused("E-PROB-002", lambda: T.expectation(pool.func("exp", [x]), x, poisson),
            "E[f(X)] over Poisson needs f to be a polynomial in the variate")
    refused("E-PROB-002", lambda: T.expectation((x * x + I(1)) ** 7, x, poisson),
            "polynomial degree 14 exceeds MAX_MOMENT_ORDER = 12")
    refused("E-PROB-002", lambda: T.expectation(x ** 13, x, poisson), "polynomial degree 13 exceeds")
    assert T.prob_side_conditions() == []


def test_divergence_and_reduction_refusals(pool):
    x = pool.symbol("x")
    I = pool.integer
    std = T.Normal(I(0), I(1))
    refused("E-PROB-006", lambda: T.expectation(pool.func("exp", [x * x]), x, std),
            "E[f(X)] over Normal does not converge: the integrand fails to decay at every admissible parameter point")
    assert T.prob_side_conditions() == []
    mx = lambda a, b: pool.func("max", [a, b])
    four = sum((mx(x - I(i), I(0)) for i in range(2, 5)), mx(x - I(1), I(0)))
    refused("E-PROB-002", lambda: T.expectation(four, x, std), "the payoff has more than 4 kinks")


@pytest.mark.parametrize("code", [
    # Nested powers are never expanded: the degree is read off the structure.
    "import tessaryn as T\np = T.ExprPool(); x = p.symbol('x')\n"
    "f = (((x ** 12) ** 12) ** 12) ** 12\n"
    "try:\n    T.expectation(f, x, T.Poisson(p.symbol('lam')))\n"
    "except T.ProbabilityError as e:\n    print(e.code, 'degree 20736' in str(e))\n",
    # A huge literal count is never enumerated.
    "import tessaryn as T\np = T.ExprPool(); x = p.symbol('x')\n"
    "law = T.Binomial(p.integer(4 * 10**9), p.rational(1, 3))\n"
    "try:\n    T.expectation(p.func('exp', [x]), x, law)\n"
    "except T.ProbabilityError as e:\n    print(e.code, 'past the ceiling of 2000' in str(e))\n",
])
def test_unbounded_inputs_stay_cheap(code):
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["E-PROB-002", "True"]


def test_affine_combinations(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    mu, sigma, lam = pool.symbol("mu"), pool.symbol("sigma"), pool.symbol("lam")
    I = pool.integer
    variates = [(x, T.Normal(mu, sigma)), (y, T.Exponential(lam)), (z, T.Poisson(lam))]
    expr = I(2) * x + I(3) * y + I(5)
    at = {mu: "1/2", sigma: "3/4", lam: "3/2"}
    T.Normal(I(0), pool.symbol("s")).mean()
    before = T.prob_side_conditions()
    assert close(real(T.expectation_affine(expr, variates), at), 5 + 2 * 0.5 + 3 / 1.5)
    assert close(real(T.variance_affine_independent(expr, variates), at), 4 * 0.5625 + 9 / 1.5 ** 2)
    assert T.prob_side_conditions() == before  # untouched by both
    assert real(T.expectation_affine(x + x, variates), at) == 1.0
    assert T.variance_affine_independent(I(7), variates) == I(0)
    refused("E-PROB-002", lambda: T.expectation_affine(x * y, variates),
            "involves more than one variate at once: its expectation depends on their joint law")
    refused("E-PROB-002", lambda: T.expectation_affine(x * x, variates), "E[·] of `x^2` is not affine in `x`")
    other = T.ExprPool()
    with pytest.raises(T.PoolError):
        T.expectation_affine(expr, [(x, T.Normal(other.integer(0), other.integer(1)))])
    with pytest.raises(TypeError):
        T.expectation_affine(expr, "xy")
