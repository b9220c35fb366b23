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

import mpmath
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


def test_absolute_values_split_where_their_argument_changes_sign(pool):
    # abs(u) of a real u is max(u, -u): the same kinks, against quadrature
    # at 30 digits; abs of a complex argument is no such maximum.
    x, m = pool.symbol("x"), pool.symbol("m", T.Domain.Real)
    I = pool.integer
    ab = lambda a: pool.func("abs", [a])
    std = T.Normal(I(0), I(1))
    inf = mpmath.inf
    quarter = mpmath.mpf(1) / 4
    cases = [
        (ab(x), std, lambda t: abs(t) * mpmath.npdf(t), [-inf, 0, inf], {}),
        (x * ab(x - m), T.Uniform(I(-1), I(2)), lambda t: t * abs(t - quarter) / 3, [-1, quarter, 2], {m: "1/4"}),
    ]
    with mpmath.workdps(30):
        for f, law, g, points, bindings in cases:
            assert close(real(T.expectation(f, x, law), bindings), float(mpmath.quad(g, points)), 1e-11), str(f)
        complex_ref = float(mpmath.quad(lambda t: mpmath.sqrt(t * t + 1) * mpmath.npdf(t), [-inf, 0, inf]))
    try:
        got = real(T.expectation(ab(x - pool.imaginary_unit()), x, std))
    except T.ProbabilityError as e:
        assert e.code == "E-PROB-003", str(e)
    else:
        assert close(got, complex_ref, 1e-11)


def test_integrable_end_singularities_are_not_called_divergent(pool):
    # x^(-2/3), x^(-19/20) and 1/(x·log(x)^2) near 0 are integrable although
    # the quadrature's tail decays too slowly there to confirm a value: an
    # answer must agree with quadrature, and a refusal must not say that the
    # expectation does not exist. 1/x diverges and is refused as divergent.
    # The references integrate 2·g over [0, 1/2] after a substitution that
    # removes the singularity (t = s^k, or t = e^(-w) for the logarithm):
    # mpmath's own quadrature of t^(-19/20) there is 2% off.
    x = pool.symbol("x")
    I, R = pool.integer, pool.rational
    uniform = T.Uniform(I(0), R(1, 2))
    half = mpmath.mpf(1) / 2

    def power_graded(k, g):
        return lambda: 2 * mpmath.quad(lambda s: k * s ** (k - 1) * g(s ** k), [0, half ** (mpmath.mpf(1) / k)])

    integrable = [
        (x ** R(-2, 3), power_graded(3, lambda t: t ** (-mpmath.mpf(2) / 3))),
        (x ** R(-19, 20), power_graded(20, lambda t: t ** (-mpmath.mpf(19) / 20))),
        (1 / (x * pool.func("log", [x]) ** 2),
         lambda: 2 * mpmath.quad(lambda w: 1 / w ** 2, [mpmath.log(2), mpmath.inf])),
    ]
    for f, reference in integrable:
        try:
            got = real(T.expectation(f, x, uniform))
        except T.ProbabilityError as e:
            assert e.code != "E-PROB-006", str(e)
            continue
        with mpmath.workdps(30):
            assert close(got, float(reference()), 1e-10), str(f)
    refused("E-PROB-006", lambda: T.expectation(1 / x, x, uniform), "does not converge")


def test_integrable_power_singularities_at_an_end_are_confirmed(pool):
    # A power singularity at an end, (x - c)^α with -0.98 < α < -1/2, leaves
    # the plain quadrature's tail too slow to confirm a value; the check
    # integrates again with the ends graded (an end away from 0 moved to 0
    # first) and confirms it. The expectations against mpmath after
    # t = s^20, the queries of Beta laws whose density is singular at an end
    # against the textbook forms in mpmath.
    x = pool.symbol("x")
    I, R = pool.integer, pool.rational
    nineteen = mpmath.mpf(19) / 20
    with mpmath.workdps(30):
        half = mpmath.mpf(1) / 2

        def graded(b, g):
            # ∫_0^b g, substituting t = b·s^20.
            return mpmath.quad(lambda s: 20 * b * s ** 19 * g(b * s ** 20), [0, 1])

        cases = [
            (x ** R(-19, 20), T.Uniform(I(0), R(1, 2)), graded(half, lambda t: 2 * t ** -nineteen)),
            ((1 + x) * x ** R(-19, 20), T.Uniform(I(0), R(1, 2)), graded(half, lambda t: 2 * (1 + t) * t ** -nineteen)),
            (x ** R(-4, 5), T.Uniform(I(0), I(2)), graded(2, lambda t: t ** (-mpmath.mpf(4) / 5) / 2)),
            (x ** R(-19, 20) * pool.func("log", [x]), T.Uniform(I(0), I(1)),
             graded(1, lambda t: t ** -nineteen * mpmath.log(t))),
            # Singular at the upper end, and at both ends of [1, 3].
            ((1 - x) ** R(-19, 20), T.Uniform(I(0), I(1)), graded(1, lambda t: t ** -nineteen)),
            ((x - 1) ** R(-1, 2) + (3 - x) ** R(-4, 5), T.Uniform(I(1), I(3)),
             graded(2, lambda t: (t ** -0.5 + t ** (-mpmath.mpf(4) / 5)) / 2)),
        ]
        for f, law, want in cases:
            assert close(real(T.expectation(f, x, law)), float(want), 1e-10), str(f)
        laws = ((Fraction(1, 20), 1), (Fraction(1, 20), 2), (Fraction(1, 3), 2), (Fraction(1, 2), Fraction(1, 20)))
        for a, b in laws:
            b = Fraction(b)
            law = T.Beta(R(a.numerator, a.denominator), R(b.numerator, b.denominator))
            a = mpmath.mpf(a.numerator) / a.denominator
            b = mpmath.mpf(b.numerator) / b.denominator
            mean = a / (a + b)
            var = a * b / ((a + b) ** 2 * (a + b + 1))
            entropy = (mpmath.log(mpmath.beta(a, b)) - (a - 1) * mpmath.digamma(a) - (b - 1) * mpmath.digamma(b)
                       + (a + b - 2) * mpmath.digamma(a + b))
            skew = 2 * (b - a) * mpmath.sqrt(a + b + 1) / ((a + b + 2) * mpmath.sqrt(a * b))
            for query, want in ((law.mean, mean), (law.variance, var), (law.entropy, entropy), (law.skewness, skew)):
                assert close(real(query()), float(want), 1e-10), (str(a), b, query.__name__)


def test_rational_powers_of_gamma_variates(pool):
    # E[X^s] over Gamma and exponential laws is Euler's gamma integral after
    # the change of variable, θ^s·Γ(k + s)/Γ(k); the references integrate
    # x^s·p(x) with mpmath after x = t^20.
    x = pool.symbol("x")
    I, R = pool.integer, pool.rational
    k = 20
    cases = [
        (T.Gamma(R(5, 2), I(2)), lambda t: t ** 1.5 * mpmath.exp(-t / 2) / (mpmath.gamma(2.5) * 2 ** 2.5),
         [Fraction(-19, 20)]),
        (T.Exponential(R(3, 2)), lambda t: 1.5 * mpmath.exp(-1.5 * t), [Fraction(-1, 2)]),
    ]
    with mpmath.workdps(20):
        for law, density, powers in cases:
            for s in powers:
                sv = mpmath.mpf(s.numerator) / s.denominator
                want = mpmath.quad(lambda u: k * u ** (k - 1) * (u ** k) ** sv * density(u ** k), [0, 1, mpmath.inf])
                got = real(T.expectation(x ** R(s.numerator, s.denominator), x, law))
                assert close(got, float(want), 1e-11), (str(law), str(s))


def test_power_singularities_at_zero_on_the_half_line_are_confirmed(pool):
    # On [0, ∞) the check integrates [0, 1] with the end at 0 graded and
    # [1, ∞) on its own when the half line's rule cannot resolve an
    # integrable singularity at 0: E[X^(-19/20)] of an exponential law
    # against mpmath after x = t^20, and the queries of Gamma laws whose
    # density is singular at 0 against the textbook forms in mpmath.
    x = pool.symbol("x")
    I, R = pool.integer, pool.rational
    with mpmath.workdps(20):
        g = lambda t: t ** (-mpmath.mpf(19) / 20) * 1.5 * mpmath.exp(-1.5 * t)
        want = mpmath.quad(lambda u: 20 * u ** 19 * g(u ** 20), [0, 1, mpmath.inf])
        assert close(real(T.expectation(x ** R(-19, 20), x, T.Exponential(R(3, 2)))), float(want), 1e-11)
        k = mpmath.mpf(1) / 20
        entropy = k + mpmath.loggamma(k) + (1 - k) * mpmath.digamma(k)
        assert close(real(T.Gamma(R(1, 20), I(1)).entropy()), float(entropy), 1e-10)
        assert close(real(T.Gamma(R(1, 2), I(1)).skewness()), 2 * math.sqrt(2), 1e-10)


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
    # A polynomial past 13 coefficients is named by its degree, whatever its
    # shape (a power above 12, a product, a power of a sum in other symbols,
    # an exponent past 64 bits); only what is no polynomial in x is called so.
    y = pool.symbol("y")
    for f, degree in ((x ** 13, 13), (x * (x * x + I(1)) ** 7, 15), ((x + y + I(1)) ** 15, 15),
                      ((x ** 12) ** 12, 144), (x ** I(10 ** 30), 10 ** 30)):
        refused("E-PROB-002", lambda: T.expectation(f, x, poisson),
                f"polynomial degree {degree} exceeds MAX_MOMENT_ORDER = 12")
    for f in (x ** -1, x ** 13 * pool.func("exp", [x]), I(1) / (x + I(1)) ** 13):
        refused("E-PROB-002", lambda: T.expectation(f, x, poisson),
                "prob: unsupported: E[f(X)] over Poisson needs f to be a polynomial in the variate: the support is "
                "countably infinite and a general f has no closed-form sum here\n")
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


def test_pole_of_the_integrand_is_a_divergent_expectation(pool):
    # E[f(X)] is the integral of f·p over the support; a non-integrable pole
    # of f·p (checked here with mpmath: the integral up to the pole grows
    # without bound as the cut-off shrinks) means the expectation does not
    # exist. A convergent integrand next to such a pole keeps its answer, or
    # at least is never called divergent.
    x = pool.symbol("x")
    I = pool.integer
    exp1 = (T.Exponential(I(1)), lambda t: mpmath.exp(-t))
    normal = (T.Normal(I(0), I(1)), lambda t: mpmath.exp(-t * t / 2) / mpmath.sqrt(2 * mpmath.pi))
    gamma2 = (T.Gamma(I(2), I(1)), lambda t: t * mpmath.exp(-t))
    divergent = [
        (x ** -1, lambda t: 1 / t, exp1, 0),
        (x ** -2, lambda t: t ** -2, exp1, 0),
        ((x - I(1)) ** -1, lambda t: 1 / (t - 1), exp1, 1),
        (x ** -1, lambda t: 1 / t, normal, 0),
    ]
    for f, fn, (law, density), pole in divergent:
        g = lambda t: abs(fn(t)) * density(t)
        near, far = (mpmath.quad(g, [pole + eps, pole + 1]) for eps in (mpmath.mpf("1e-12"), mpmath.mpf("1e-4")))
        assert near - far > 5 * density(pole + mpmath.mpf("0.5"))
        refused("E-PROB-006", lambda: T.expectation(f, x, law), "does not converge", "has a pole at")
    convergent = [
        (x ** -1, lambda t: 1 / t, gamma2),
        (x ** 3, lambda t: t ** 3, exp1),
        ((x + I(1)) ** -1, lambda t: 1 / (t + 1), exp1),
    ]
    for f, fn, (law, density) in convergent:
        expected = float(mpmath.quad(lambda t: fn(t) * density(t), [0, 1, mpmath.inf]))
        try:
            got = real(T.expectation(f, x, law))
        except T.ProbabilityError as e:
            assert e.code != "E-PROB-006", str(e)
            continue
        assert close(got, expected)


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


# Raw moments E[X^n], n = 1 … 6, through expectation(x**n, …): the change of
# variable writes (mu + sigma*u)^n, exp(mu + sigma*u)^n, (theta*u)^n, … out
# before the integrals are formed. Each law with its parameters (as texts:
# numbers, or symbols and the values they are checked at), the density or
# mass function and the support for the mpmath reference.
def _normal(m, s):
    return lambda x: mpmath.npdf(x, m, s)


def _lognormal(m, s):
    return lambda x: mpmath.npdf(mpmath.log(x), m, s) / x if x > 0 else mpmath.mpf(0)


MOMENT_LAWS = [
    # (label, law name, parameters, symbol values, reference density, support)
    ("normal_1_2", "Normal", ("1", "2"), {}, _normal(1, 2), "real"),
    ("normal_mu_sigma", "Normal", ("mu", "sigma"), {"mu": "-3/4", "sigma": "3/2"}, _normal(-0.75, 1.5), "real"),
    ("lognormal_0_half", "LogNormal", ("0", "1/2"), {}, _lognormal(0, 0.5), "positive"),
    ("lognormal_mu_sigma", "LogNormal", ("mu", "sigma"), {"mu": "1/4", "sigma": "2/5"}, _lognormal(0.25, 0.4),
     "positive"),
    ("gamma_3_2", "Gamma", ("3", "2"), {}, lambda x: x ** 2 * mpmath.exp(-x / 2) / 16, "positive"),
    ("gamma_3_theta", "Gamma", ("3", "th"), {"th": "3/4"},
     lambda x: x ** 2 * mpmath.exp(-x / 0.75) / (2 * mpmath.mpf(0.75) ** 3), "positive"),
    ("exponential_2", "Exponential", ("2",), {}, lambda x: 2 * mpmath.exp(-2 * x), "positive"),
    ("exponential_lam", "Exponential", ("lam",), {"lam": "3/2"}, lambda x: 1.5 * mpmath.exp(-1.5 * x), "positive"),
    ("uniform_1_3", "Uniform", ("1", "3"), {}, lambda x: mpmath.mpf(1) / 2, (1, 3)),
    ("uniform_a_b", "Uniform", ("a", "b"), {"a": "-1/2", "b": "2"}, lambda x: mpmath.mpf(2) / 5, (-0.5, 2)),
    ("beta_2_3", "Beta", ("2", "3"), {}, lambda x: 12 * x * (1 - x) ** 2, (0, 1)),
    ("beta_5/2_3", "Beta", ("5/2", "3"), {}, lambda x: x ** 1.5 * (1 - x) ** 2 / mpmath.beta(2.5, 3), (0, 1)),
    ("poisson_lam", "Poisson", ("lam",), {"lam": "3/4"}, lambda k: mpmath.exp(-0.75) * mpmath.mpf(0.75) ** k
     / mpmath.factorial(k), "naturals"),
    ("poisson_5/2", "Poisson", ("5/2",), {}, lambda k: mpmath.exp(-2.5) * mpmath.mpf(2.5) ** k
     / mpmath.factorial(k), "naturals"),
    ("binomial_5_third", "Binomial", ("5", "1/3"), {}, lambda k: mpmath.binomial(5, k) * mpmath.mpf(1 / 3) ** k
     * mpmath.mpf(2 / 3) ** (5 - k), range(6)),
    ("binomial_12_q", "Binomial", ("12", "q"), {"q": "2/5"}, lambda k: mpmath.binomial(12, k) * mpmath.mpf(0.4) ** k
     * mpmath.mpf(0.6) ** (12 - k), range(13)),
]


def _moment_reference(density, support, n):
    mpmath.mp.dps = 30
    f = lambda x: x ** n * density(x)
    if support == "real":
        return mpmath.quad(f, [-mpmath.inf, 0, mpmath.inf])
    if support == "positive":
        return mpmath.quad(f, [0, 1, 10, mpmath.inf])
    if support == "naturals":
        return mpmath.nsum(f, [0, mpmath.inf])
    if isinstance(support, range):
        return mpmath.fsum(f(k) for k in support)
    return mpmath.quad(f, list(support))


@pytest.mark.parametrize("label, law, params, values, density, support", MOMENT_LAWS, ids=[c[0] for c in MOMENT_LAWS])
def test_polynomial_moments_of_every_law(pool, label, law, params, values, density, support):
    x = pool.symbol("x")

    def param(text):
        if text in values:
            return pool.symbol(text)
        num, _, den = text.partition("/")
        return pool.rational(int(num), int(den)) if den else pool.integer(int(num))

    dist = getattr(T, law)(*[param(t) for t in params])
    bindings = {pool.symbol(k): v for k, v in values.items()}
    for n in range(1, 7):
        want = float(_moment_reference(density, support, n))
        got = real(T.expectation(x ** n, x, dist), bindings)
        assert close(got, want, 1e-12), (label, n, got, want)
    # A shifted polynomial is written out as well: E[(X - 1)^3 + 2X].
    want = float(_moment_reference(density, support, 3) - 3 * _moment_reference(density, support, 2)
                 + 5 * _moment_reference(density, support, 1) - 1)
    got = real(T.expectation((x - pool.integer(1)) ** 3 + pool.integer(2) * x, x, dist), bindings)
    assert close(got, want, 1e-12), (label, got, want)


def test_shifted_polynomials_after_the_completed_square(pool):
    # E[X^2 e^X] for X ~ Normal(1, 2): completing the square shifts u, and
    # the shifted square is written out too; e^(mu + sigma^2/2)((mu + sigma^2)^2
    # + sigma^2) = 29 e^3. E[max(X - 1, 0)^2] = sigma^2/2 = 2.
    x, I = pool.symbol("x"), pool.integer
    law = T.Normal(I(1), I(2))
    assert close(real(T.expectation(x ** 2 * T.exp(x), x, law)), 29 * math.exp(3))
    assert close(real(T.expectation(pool.func("max", [x - I(1), I(0)]) ** 2, x, law)), 2.0)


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


def _nested(pool, base, times):
    """base, then `times` times e = e*(1 + e): shared subterms at every level."""
    e = base
    for _ in range(times):
        e = e * (pool.integer(1) + e)
    return e


def _nested_coefficients(times):
    """The coefficients of the same polynomial in x, from x + 1, expanded
    here with integer lists."""
    def mul(a, b):
        out = [0] * (len(a) + len(b) - 1)
        for i, u in enumerate(a):
            for j, v in enumerate(b):
                out[i + j] += u * v
        return out
    e = [1, 1]
    for _ in range(times):
        one_plus = [e[0] + 1] + e[1:]
        e = mul(e, one_plus)
    return e


def test_polynomials_with_shared_subterms(pool):
    # Each shared node read once must give the moments of the expanded
    # polynomial: E[X^n] is 1/(n+1) for Uniform(0, 1), n! for Exponential(1),
    # (n-1)!! for even n and 0 for odd n under Normal(0, 1).
    x, I = pool.symbol("x"), pool.integer
    laws = [
        (T.Uniform(I(0), I(1)), lambda n: Fraction(1, n + 1)),
        (T.Exponential(I(1)), lambda n: Fraction(math.factorial(n))),
        (T.Normal(I(0), I(1)), lambda n: Fraction(0 if n % 2 else math.prod(range(n - 1, 0, -2)))),
    ]
    for times in (1, 2, 3):
        coefficients = _nested_coefficients(times)
        for law, moment in laws:
            want = sum(c * moment(n) for n, c in enumerate(coefficients))
            got = real(T.expectation(_nested(pool, x + I(1), times), x, law))
            assert close(got, float(want), 1e-12), (times, law, got, want)


def test_refusals_name_a_large_dag_by_its_size(pool):
    # The refusal's text names a DAG whose tree has 2^40 leaves by its size
    # instead of printing it.
    x, y, I = pool.symbol("x"), pool.symbol("y"), pool.integer
    variates = [(x, T.Normal(I(0), I(1))), (y, T.Exponential(I(1)))]
    big = _nested(pool, x + I(1), 40)
    refused("E-PROB-002", lambda: T.expectation_affine(big * y, variates),
            "too large to print", "involves more than one variate at once")
