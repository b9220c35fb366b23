"""Characteristic and generating functions, cumulants, factorial and
standardised moments, entropies and divergences: values against textbook
forms and against mpmath quadrature of the defining integrals
(test_prob_info_reference.json, written by
test_prob_info_reference_make.py), the convergence strips and the refusals
with their texts."""

import cmath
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
with open(os.path.join(HERE, "test_prob_info_reference.json")) as f:
    REF = json.load(f)

LAWS = {"Normal": T.Normal, "LogNormal": T.LogNormal, "Uniform": T.Uniform, "Exponential": T.Exponential,
        "Gamma": T.Gamma, "Beta": T.Beta, "Bernoulli": T.Bernoulli, "Binomial": T.Binomial, "Poisson": T.Poisson}


def rat(pool, text):
    q = Fraction(text)
    return pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)


def law_of(pool, name, params):
    return LAWS[name](*[rat(pool, s) for s in params])


def real(expr, bindings=None):
    balls = {s: T.ArbBall(float(Fraction(v))) for s, v in (bindings or {}).items()}
    return T.interval_eval(expr, balls, 192).mid


def cvalue(expr, bindings):
    r = T.evaluate(expr, {s: float(Fraction(v)) for s, v in bindings.items()}, mode="complex")
    return complex(r.value)


def close(a, b, rel=1e-12):
    return abs(a - b) <= rel * max(1.0, abs(b))


def refused(code, fn, *texts):
    with pytest.raises(T.ProbabilityError) as info:
        fn()
    assert info.value.code == code
    for t in texts:
        assert t in str(info.value)
    assert T.prob_side_conditions() == []


# (law, symbolic parameters with values, textbook φ(t) at those values)
def phi_cases(p):
    mu, s, lam, a, b, k, th, q = (p.symbol(n) for n in ("mu", "s", "lam", "a", "b", "k", "th", "q"))
    return [
        (T.Normal(mu, s), {mu: "1/2", s: "3/4"}, lambda t: cmath.exp(0.5j * t - 0.5 * 0.5625 * t * t), True),
        (T.Exponential(lam), {lam: "3/2"}, lambda t: 1.5 / (1.5 - 1j * t), True),
        (T.Poisson(lam), {lam: "7/4"}, lambda t: cmath.exp(1.75 * (cmath.exp(1j * t) - 1)), False),
        (T.Uniform(a, b), {a: "-1", b: "5/2"}, lambda t: (cmath.exp(2.5j * t) - cmath.exp(-1j * t)) / (3.5j * t), False),
        (T.Gamma(k, th), {k: "5/2", th: "3/4"}, lambda t: (1 - 0.75j * t) ** -2.5, False),
        (T.Bernoulli(q), {q: "3/8"}, lambda t: 0.625 + 0.375 * cmath.exp(1j * t), False),
        (T.Binomial(p.integer(5), q), {q: "3/8"}, lambda t: (0.625 + 0.375 * cmath.exp(1j * t)) ** 5, False),
    ]


def test_characteristic_functions_against_textbook_forms(pool):
    t = pool.symbol("t")
    for law, bindings, textbook, has_density_transform in phi_cases(pool):
        phi = law.characteristic_function(t)
        for tv in ("7/10", "-2", "3"):
            got = cvalue(phi, {**bindings, t: tv})
            assert abs(got - textbook(float(Fraction(tv)))) < 1e-13, (law, tv)
        assert T.prob_side_conditions() != []  # the symbolic parameters' constraints
    phi = T.Normal(pool.integer(0), pool.integer(1)).characteristic_function(t)
    assert close(real(phi, {t: "3/2"}), math.exp(-1.125))
    refused("E-PROB-004", lambda: T.LogNormal(pool.integer(0), pool.integer(1)).characteristic_function(t),
            "the log-normal characteristic function")
    refused("E-PROB-004", lambda: T.Beta(pool.integer(2), pool.integer(3)).characteristic_function(t),
            "the Beta characteristic function — it requires the confluent hypergeometric function ₁F₁(α; α+β; it)")


def test_generating_functions_and_their_strips(pool):
    t, lam = pool.symbol("t"), pool.symbol("lam")
    two = pool.integer(2)
    e2 = T.Exponential(two)
    assert real(e2.moment_generating_function(pool.integer(1))) == 2.0
    assert T.prob_side_conditions() == []
    strip = ("the moment generating function of a Exponential converges only for t < lambda, and the argument "
             "given is not: E[e^{tX}] = +∞ there")
    refused("E-PROB-006", lambda: e2.moment_generating_function(pool.integer(3)), strip)
    refused("E-PROB-006", lambda: e2.moment_generating_function(two), strip)
    m = T.Exponential(lam).moment_generating_function(t)
    assert close(real(m, {lam: "3/2", t: "1/2"}), 1.5)
    conditions = T.prob_side_conditions()
    assert conditions[0].endswith(" > 0") and "t" in conditions[0] and "lam > 0" in conditions
    k = T.Gamma(pool.integer(2), pool.rational(1, 2)).cumulant_generating_function(t)
    assert close(real(k, {t: "1"}), -2 * math.log(0.5))
    assert len(T.prob_side_conditions()) == 1
    refused("E-PROB-006", lambda: T.Gamma(two, pool.rational(1, 2)).moment_generating_function(pool.integer(5)),
            "of a Gamma converges only for t < 1/theta")
    # Laws whose generating function is entire record nothing.
    mu, s = pool.symbol("mu"), pool.symbol("s")
    n_cgf = T.Normal(mu, s).cumulant_generating_function(t)
    assert close(real(n_cgf, {mu: "1/2", s: "3/4", t: "2"}), 1 + 0.5 * 0.5625 * 4)
    assert T.prob_side_conditions() == ["s > 0"]
    poisson_mgf = T.Poisson(lam).moment_generating_function(t)
    assert close(real(poisson_mgf, {lam: "7/4", t: "-1/2"}), math.exp(1.75 * (math.exp(-0.5) - 1)))
    lognormal = T.LogNormal(pool.integer(0), pool.integer(1))
    refused("E-PROB-004", lambda: lognormal.moment_generating_function(pool.integer(-1)),
            "the log-normal moment generating function at a non-positive argument")
    for arg in (pool.integer(1), t):
        refused("E-PROB-006", lambda: lognormal.moment_generating_function(arg),
                "a log-normal has no moment generating function: E[e^{tX}]")
    refused("E-PROB-004", lambda: T.Beta(two, pool.integer(3)).cumulant_generating_function(t), "`cumulant`")
    refused("E-PROB-004", lambda: T.Beta(two, pool.integer(3)).moment_generating_function(t),
            "the Beta moment generating function")


def test_probability_generating_functions_and_factorial_moments(pool):
    z, q, lam = pool.symbol("z"), pool.symbol("q"), pool.symbol("lam")
    g = T.Poisson(lam).probability_generating_function(z)
    assert close(real(g, {lam: "7/4", z: "3/4"}), math.exp(1.75 * -0.25))
    g = T.Binomial(pool.integer(4), q).probability_generating_function(z)
    assert close(real(g, {q: "1/4", z: "1/2"}), (0.75 + 0.125) ** 4)
    binomial = T.Binomial(pool.integer(5), q)
    assert close(real(binomial.factorial_moment(2), {q: "3/8"}), 20 * (3 / 8) ** 2)
    assert real(binomial.factorial_moment(0)) == 1.0
    assert real(T.Bernoulli(q).factorial_moment(3)) == 0.0
    assert close(real(T.Poisson(lam).factorial_moment(3), {lam: "7/4"}), 1.75 ** 3)
    text = "the probability generating function G_X(z) = E[z^X] = Σ_k z^k P(X = k) is defined for a law supported on " \
           "the non-negative integers; Normal is not one of them."
    normal = T.Normal(pool.integer(0), pool.integer(1))
    refused("E-PROB-002", lambda: normal.probability_generating_function(z), text)
    refused("E-PROB-002", lambda: normal.factorial_moment(2), text)
    refused("E-PROB-002", lambda: binomial.factorial_moment(13), "factorial moment order 13 exceeds MAX_MOMENT_ORDER = 12")


def test_cumulants(pool):
    lam, k, th = pool.symbol("lam"), pool.symbol("k"), pool.symbol("th")
    poisson = T.Poisson(lam)
    gamma = T.Gamma(k, th)
    for n in range(2, 7):
        assert close(real(poisson.cumulant(n), {lam: "7/4"}), 1.75)
        assert close(real(gamma.cumulant(n), {k: "5/2", th: "3/4"}), math.factorial(n - 1) * 2.5 * 0.75 ** n)
    assert poisson.cumulant(3) == lam
    normal = T.Normal(pool.symbol("mu"), pool.symbol("s"))
    assert real(normal.cumulant(4)) == 0.0
    assert normal.cumulant(1) == pool.symbol("mu")
    beta = T.Beta(pool.integer(2), pool.integer(3))
    assert close(real(beta.cumulant(2)), 1 / 25)
    refused("E-PROB-002", lambda: normal.cumulant(0), "there is no zeroth cumulant")
    refused("E-PROB-002", lambda: normal.cumulant(7), "cumulant order 7 exceeds MAX_CUMULANT_ORDER = 6")
    lognormal = T.LogNormal(pool.integer(0), pool.integer(1))
    refused("E-PROB-002", lambda: lognormal.cumulant(0), "zeroth")
    refused("E-PROB-006", lambda: lognormal.cumulant(2), "a log-normal has no cumulants")


def test_skewness_and_excess_kurtosis(pool):
    k, th = pool.symbol("k"), pool.symbol("th")
    gamma = T.Gamma(k, th)
    assert close(real(gamma.skewness(), {k: "2", th: "3/4"}), math.sqrt(2))
    assert close(real(gamma.excess_kurtosis(), {k: "2", th: "3/4"}), 3.0)
    normal = T.Normal(pool.integer(0), pool.integer(1))
    assert real(normal.skewness()) == 0.0 and real(normal.excess_kurtosis()) == 0.0
    e = math.exp(0.25)
    assert close(real(T.LogNormal(pool.integer(0), pool.rational(1, 2)).skewness()), (e + 2) * math.sqrt(e - 1))
    assert close(real(T.Exponential(pool.integer(3)).excess_kurtosis()), 6.0)


@pytest.mark.parametrize("entry", REF["entropy"], ids=[e["law"] for e in REF["entropy"]])
def test_entropies_against_quadrature(pool, entry):
    law = law_of(pool, entry["law"], entry["params"])
    assert close(real(law.entropy()), float(entry["value"]))
    assert close(real(law.entropy(pool.integer(2))), float(entry["value"]) / math.log(2))
    assert T.prob_side_conditions() == []


def test_entropies_of_densities_singular_at_both_ends(pool):
    # x^(-1/2)·log(x) at both ends of [0, 1] is integrable: the check's
    # quadrature reaches the entropy ln B(a, b) - (a - 1)ψ(a) - (b - 1)ψ(b)
    # + (a + b - 2)ψ(a + b), and no divergence is claimed.
    for a, b in ((Fraction(1, 2), Fraction(1, 2)), (Fraction(1, 2), Fraction(2, 3))):
        law = T.Beta(pool.rational(a.numerator, a.denominator), pool.rational(b.numerator, b.denominator))
        with mpmath.workdps(30):
            A, B = mpmath.mpf(a.numerator) / a.denominator, mpmath.mpf(b.numerator) / b.denominator
            want = (mpmath.log(mpmath.beta(A, B)) - (A - 1) * mpmath.digamma(A) - (B - 1) * mpmath.digamma(B)
                    + (A + B - 2) * mpmath.digamma(A + B))
        assert close(real(law.entropy()), float(want)), (a, b)


def test_beta_entropies_the_check_cannot_integrate_say_so(pool):
    # Beta(1/3, b): the closed form has a value (mpmath below); when the
    # checking quadrature of -p·log p gives no estimate the refusal names that
    # quadrature, not the closed form, as what failed.
    for a, b in ((Fraction(1, 3), Fraction(2)), (Fraction(1, 3), Fraction(3)), (Fraction(1, 3), Fraction(5, 2))):
        law = T.Beta(pool.rational(a.numerator, a.denominator), pool.rational(b.numerator, b.denominator))
        with mpmath.workdps(30):
            A, B = mpmath.mpf(a.numerator) / a.denominator, mpmath.mpf(b.numerator) / b.denominator
            want = (mpmath.log(mpmath.beta(A, B)) - (A - 1) * mpmath.digamma(A) - (B - 1) * mpmath.digamma(B)
                    + (A + B - 2) * mpmath.digamma(A + B))
        assert math.isfinite(float(want))
        try:
            got = law.entropy()
        except T.ProbabilityError as e:
            assert e.code == "E-PROB-005", (a, b, str(e))
            assert "the verifying quadrature did not converge" in str(e), (a, b, str(e))
            assert "could not be evaluated" not in str(e), (a, b, str(e))
        else:
            assert close(real(got), float(want)), (a, b)


def test_entropy_bases_point_masses_and_refusals(pool):
    lam, c, b, q = pool.symbol("lam"), pool.symbol("c"), pool.symbol("b"), pool.symbol("q")
    assert close(real(T.Uniform(pool.integer(0), pool.rational(1, 2)).entropy()), math.log(0.5))  # not clamped
    T.Uniform(pool.integer(0), b).entropy()
    assert T.prob_side_conditions() == ["b > 0"]
    e = T.Exponential(lam)
    v = e.entropy(c)
    assert close(real(v, {lam: "3/2", c: "3"}), (1 - math.log(1.5)) / math.log(3))
    assert T.prob_side_conditions() == ["c > 0", "(c + -1) ≠ 0", "lam > 0"]
    for base, constraint in [(1, "≠ 1 (log 1 = 0, so there is no such unit)"), (0, "> 0"), (-2, "> 0")]:
        refused("E-PROB-001", lambda: e.entropy(pool.integer(base)), f"parameter `base` violates the constraint {constraint}")
    for law in (T.Bernoulli(pool.integer(0)), T.Bernoulli(pool.integer(1)), T.Binomial(pool.integer(0), q)):
        assert law.entropy() == pool.integer(0)
    T.Bernoulli(q).entropy()
    assert T.prob_side_conditions() == ["q > 0", "(1 + (q * -1)) > 0"]
    assert close(real(T.Binomial(pool.integer(64), pool.rational(1, 3)).entropy()),
                 -sum(math.comb(64, i) * (1 / 3) ** i * (2 / 3) ** (64 - i) *
                      math.log(math.comb(64, i) * (1 / 3) ** i * (2 / 3) ** (64 - i)) for i in range(65)), 1e-11)
    refused("E-PROB-002", lambda: T.Binomial(pool.integer(65), q).entropy(), "n = 65 exceeds MAX_BINOMIAL_ENTROPY_N = 64")
    refused("E-PROB-004", lambda: T.Poisson(lam).entropy(), "the Poisson entropy")
    with pytest.raises(T.PoolError):
        e.entropy(T.ExprPool().integer(2))


@pytest.mark.parametrize("entry", REF["kl"], ids=[e["law"] + "-" + e["p"][0] for e in REF["kl"]])
def test_divergences_and_cross_entropies_against_quadrature(pool, entry):
    p, q = law_of(pool, entry["law"], entry["p"]), law_of(pool, entry["law"], entry["q"])
    assert close(real(T.kl_divergence(p, q)), float(entry["kl"]), 1e-11)
    if "cross" in entry:
        assert close(real(T.cross_entropy(p, q)), float(entry["cross"]), 1e-11)
    else:
        refused("E-PROB-004", lambda: T.cross_entropy(p, q), "the Poisson entropy")


def test_divergence_refusals_and_support_containment(pool):
    zero, one, half = pool.integer(0), pool.integer(1), pool.rational(1, 2)
    q = pool.symbol("q")
    refused("E-PROB-006", lambda: T.kl_divergence(T.Uniform(zero, one), T.Uniform(zero, half)),
            "D(P‖Q) = +∞: P charges a set Q gives probability zero (b₁ ≤ b₂ fails)")
    refused("E-PROB-006", lambda: T.kl_divergence(T.Bernoulli(half), T.Bernoulli(zero)), "(q(1) > 0 fails)")
    refused("E-PROB-002", lambda: T.kl_divergence(T.Normal(zero, one), T.Exponential(one)),
            "D(Normal ‖ Exponential) is a cross-family divergence")
    refused("E-PROB-002", lambda: T.cross_entropy(T.Normal(zero, one), T.Exponential(one)),
            "H(Normal, Exponential) is a cross-family cross-entropy")
    refused("E-PROB-002", lambda: T.kl_divergence(T.Binomial(pool.integer(3), q), T.Binomial(pool.integer(4), q)),
            "D(Binomial(3, p₁) ‖ Binomial(4, p₂)) with n₁ ≠ n₂ has no closed form")
    # 0·log 0: a point mass at 0 against Bernoulli(q), by divergence and by cross entropy.
    for fn in (T.kl_divergence, T.cross_entropy):
        v = fn(T.Bernoulli(zero), T.Bernoulli(q))
        assert close(real(v, {q: "1/4"}), -math.log(0.75))
        assert "(1 + (q * -1)) > 0" in T.prob_side_conditions()
    # Symbolic ends: the undecided containment is a side condition.
    a, b = pool.symbol("a"), pool.symbol("b")
    d = T.kl_divergence(T.Uniform(zero, a), T.Uniform(zero, b))
    assert close(real(d, {a: "1/2", b: "2"}), math.log(4))
    assert any(c.endswith("∈ NonNegative") for c in T.prob_side_conditions())
    x_pool = T.ExprPool()
    with pytest.raises(T.PoolError):
        T.kl_divergence(T.Normal(zero, one), T.Normal(x_pool.integer(0), x_pool.integer(1)))


def test_mutual_information_of_independent_laws(pool):
    s, lam = pool.symbol("s"), pool.symbol("lam")
    assert T.mutual_information_independent(T.Normal(pool.integer(0), s), T.Poisson(lam)) == pool.integer(0)
    assert T.prob_side_conditions() == ["s > 0", "lam > 0"]
    assert T.mutual_information_independent(T.Normal(pool.integer(0), pool.integer(1)),
                                            T.Poisson(pool.integer(1))) == pool.integer(0)
    assert T.prob_side_conditions() == []
    refused("E-PROB-001", lambda: T.mutual_information_independent(T.Poisson(lam), T.Poisson(lam), pool.integer(1)),
            "`base`")


def test_a_budget_stop_in_the_oscillatory_checks(pool):
    t = pool.symbol("t")
    law = T.Gamma(pool.symbol("k"), pool.symbol("th"))
    T.push_budget(max_steps=40)
    try:
        with pytest.raises(T.BudgetExceededError):
            law.characteristic_function(t)
    finally:
        T.pop_budget()


def test_huge_binomial_generating_functions_stay_cheap():
    code = (
        "import tessaryn as T\n"
        "p = T.ExprPool()\n"
        "law = T.Binomial(p.integer(4 * 10**9), p.rational(1, 3))\n"
        "t = p.symbol('t')\n"
        "for f in (law.characteristic_function, law.moment_generating_function,\n"
        "          law.probability_generating_function):\n"
        "    try:\n"
        "        f(t)\n"
        "    except T.ProbabilityError as e:\n"
        "        print(e.code)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["E-PROB-005"] * 3
