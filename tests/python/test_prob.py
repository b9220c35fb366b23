"""The nine probability laws and their verified queries against sympy.stats
(test_prob_reference.json, written by test_prob_reference_make.py): raw
moments, means, variances and distribution functions at rational
parameters, the same answers for symbolic parameters evaluated at those
points, the refusals with their texts, the side-condition channel, and the
regressions of the quadrature gate."""

import json
import math
import os
import subprocess
import sys
import threading
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_prob_reference.json")) as f:
    REF = json.load(f)

CONSTRUCTORS = {
    "Normal": T.Normal, "LogNormal": T.LogNormal, "Uniform": T.Uniform, "Exponential": T.Exponential,
    "Gamma": T.Gamma, "Beta": T.Beta, "Bernoulli": T.Bernoulli, "Binomial": T.Binomial, "Poisson": T.Poisson,
}


def rat(pool, text):
    q = Fraction(text)
    return pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)


def value(expr, bindings=None):
    """The value of an answer, with symbols bound to exact (dyadic) balls."""
    balls = {s: T.ArbBall(float(Fraction(v))) for s, v in (bindings or {}).items()}
    return T.interval_eval(expr, balls, 192).mid


def close(a, ref, rel=1e-12):
    ref = float(ref)
    return abs(a - ref) <= rel * max(1.0, abs(ref))


LAW_IDS = [entry["law"] for entry in REF["laws"]]


@pytest.mark.parametrize("entry", REF["laws"], ids=LAW_IDS)
def test_moments_mean_and_variance_at_rational_parameters(pool, entry):
    law = CONSTRUCTORS[entry["law"]](*[rat(pool, q) for q in entry["params"]])
    assert value(law.moment(0)) == 1.0
    for n, ref in enumerate(entry["moments"], start=1):
        assert close(value(law.moment(n)), ref), (n, ref)
    assert close(value(law.mean()), entry["mean"])
    assert close(value(law.variance()), entry["variance"])
    # Rational parameters leave nothing undecided.
    assert T.prob_side_conditions() == []


def python_number(text):
    q = Fraction(text)
    return q.numerator if q.denominator == 1 else q


TWO_PARAMETER_LAWS = [entry for entry in REF["laws"] if len(entry["params"]) == 2]


@pytest.mark.parametrize("entry", TWO_PARAMETER_LAWS, ids=[e["law"] for e in TWO_PARAMETER_LAWS])
@pytest.mark.parametrize("exact", [0, 1])
def test_exact_python_numbers_stand_beside_an_expr(pool, entry, exact):
    """One parameter an int or a Fraction, the other an Expr naming the
    pool: the law holds the same exact nodes as when both are Exprs, and
    answers the reference mean and variance."""
    params = [rat(pool, q) for q in entry["params"]]
    params[exact] = python_number(entry["params"][exact])
    law = CONSTRUCTORS[entry["law"]](*params)
    assert law.params() == [rat(pool, q) for q in entry["params"]]
    assert close(value(law.mean()), entry["mean"])
    assert close(value(law.variance()), entry["variance"])


def test_exact_python_numbers_are_checked_and_need_a_pool(pool):
    with pytest.raises(T.ProbabilityError) as info:
        T.Binomial(pool.integer(10), Fraction(4, 3))
    assert info.value.code == "E-PROB-001"
    with pytest.raises(T.ProbabilityError) as info:
        T.Normal(pool.integer(0), Fraction(-1, 2))
    assert info.value.code == "E-PROB-001"
    # Binomial's count read from a Python int is the literal it must be.
    assert T.Binomial(7, pool.rational(1, 3)).support() == ("integers_up_to", 7)
    # Without an Expr there is no pool to build the law in.
    for make in (lambda: T.Normal(0, Fraction(1, 2)), lambda: T.Binomial(10, Fraction(1, 3)),
                 lambda: T.Exponential(Fraction(1, 2))):
        with pytest.raises(TypeError):
            make()
    with pytest.raises(T.PoolError):
        T.Uniform(pool.integer(0), T.ExprPool().integer(1))


@pytest.mark.parametrize("entry", REF["laws"], ids=LAW_IDS)
def test_symbolic_answers_agree_at_the_reference_points(pool, entry):
    """Symbolic parameters (Binomial's count stays literal): the answers are
    closed forms in the symbols, evaluated at the reference point, and the
    parameters' constraints come back as side conditions."""
    params, bindings = [], {}
    for i, q in enumerate(entry["params"]):
        if entry["law"] == "Binomial" and i == 0:
            params.append(rat(pool, q))
            continue
        s = pool.symbol(f"q{i}")
        params.append(s)
        bindings[s] = q
    law = CONSTRUCTORS[entry["law"]](*params)
    for n in (1, 2, 3, 6):
        assert close(value(law.moment(n), bindings), entry["moments"][n - 1], 1e-11), n
        assert T.prob_side_conditions() != []
    assert close(value(law.mean(), bindings), entry["mean"], 1e-11)
    assert close(value(law.variance(), bindings), entry["variance"], 1e-11)


@pytest.mark.parametrize("entry", REF["cdf"], ids=[e["law"] for e in REF["cdf"]])
def test_distribution_functions(pool, entry):
    params = [rat(pool, q) for q in entry["params"]]
    law = CONSTRUCTORS[entry["law"]](*params)
    assert close(value(law.cdf(rat(pool, entry["x"]))), entry["value"])
    x = pool.symbol("x")
    closed = law.cdf(x)
    assert close(value(closed, {x: entry["x"]}), entry["value"])
    expected = {"Normal": [], "LogNormal": ["x > 0"], "Exponential": ["x > 0"], "Gamma": ["x > 0"],
                "Uniform": ["(1 + x) > 0", "(5/2 + (-1 * x)) > 0"],
                "Beta": ["x > 0", "(1 + (-1 * x)) > 0"]}[entry["law"]]
    assert T.prob_side_conditions() == expected


def test_cdf_outside_and_on_the_ends_of_the_support(pool):
    zero, one = pool.integer(0), pool.integer(1)
    assert T.Exponential(pool.integer(2)).cdf(pool.integer(-1)) == zero
    unit = T.Uniform(zero, one)
    assert unit.cdf(one) == one  # the upper end counts as outside
    assert value(unit.cdf(zero)) == 0.0  # the lower end is inside: the verified closed form
    assert value(unit.cdf(pool.rational(1, 4))) == 0.25
    assert T.prob_side_conditions() == []


def test_erlang_and_bernstein_closed_forms_by_shape(pool):
    x = pool.symbol("x")
    theta = pool.symbol("theta")
    erlang = T.Gamma(pool.integer(3), theta).cdf(x)
    # 1 - e^-y (1 + y + y²/2) at x = 1, theta = 1/2 (y = 2).
    import math
    assert close(value(erlang, {x: "1", theta: "1/2"}), 1 - math.exp(-2) * 5)
    assert T.prob_side_conditions() == ["x > 0", "theta > 0"]
    for law, quantity in [(T.Gamma(pool.rational(5, 2), pool.integer(1)), "the Gamma CDF with a non-integer shape"),
                          (T.Beta(pool.rational(1, 2), pool.integer(2)), "the Beta CDF with a non-integer parameter"),
                          (T.Poisson(pool.integer(1)), "a discrete CDF")]:
        with pytest.raises(T.ProbabilityError) as info:
            law.cdf(x)
        assert info.value.code == "E-PROB-004"
        assert f"prob: no closed form for {quantity} — it requires " in str(info.value)
        assert T.prob_side_conditions() == []
    # A literal shape near 2^32 would make a sum of as many terms.
    with pytest.raises(T.ProbabilityError) as info:
        T.Gamma(pool.integer(2**32 - 1), pool.integer(1)).cdf(x)
    assert info.value.code == "E-PROB-002" and "past the ceiling of 10000" in str(info.value)


def test_a_discrete_cdf_refusal_says_how_to_get_the_value(pool):
    """The refusal of a discrete law's distribution function names the sum
    of the mass function, not the shape parameters of the continuous laws;
    the sum it names is the distribution function (against exact sums
    written out here, the Poisson one in mpmath)."""
    import mpmath as mp
    mp.mp.dps = 30
    x = pool.symbol("x")
    poisson_cdf = lambda lam, m: mp.e ** -lam * sum(mp.mpf(lam) ** j / mp.factorial(j) for j in range(m + 1))
    binomial_cdf = lambda n, q, m: sum(math.comb(n, j) * q**j * (1 - q) ** (n - j) for j in range(m + 1))
    cases = [
        (T.Poisson(pool.integer(2)), 3, poisson_cdf(2, 3)),
        (T.Poisson(pool.rational(7, 4)), 0, poisson_cdf(mp.mpf(7) / 4, 0)),
        (T.Binomial(pool.integer(5), pool.rational(1, 3)), 2, binomial_cdf(5, Fraction(1, 3), 2)),
        (T.Bernoulli(pool.rational(3, 8)), 0, Fraction(5, 8)),
    ]
    shape_advice = T.Gamma(pool.rational(5, 2), pool.integer(1))
    with pytest.raises(T.ProbabilityError) as info:
        shape_advice.cdf(x)
    continuous_remediation = info.value.remediation
    for law, m, want in cases:
        for point in (pool.integer(m), pool.rational(2 * m + 1, 2), x):
            with pytest.raises(T.ProbabilityError) as info:
                law.cdf(point)
            assert info.value.code == "E-PROB-004"
            remediation = info.value.remediation
            assert remediation != continuous_remediation and "shape parameter" not in remediation
            assert "Distribution.pdf(pool.integer(j)) for j = 0, ..., m" in remediation
        terms = [law.pdf(pool.integer(j)) for j in range(m + 1)]
        total = terms[0]
        for t in terms[1:]:
            total = total + t
        assert abs(mp.mpf(value(total)) - mp.mpf(float(want))) < 1e-13


def test_quantiles(pool):
    p, a, b = pool.symbol("p"), pool.symbol("a"), pool.symbol("b")
    lam = pool.symbol("lam")
    q = T.Exponential(lam).quantile(p)
    import math
    assert close(value(q, {p: "1/2", lam: "3/2"}), math.log(2) / 1.5)
    assert T.prob_side_conditions() == ["p > 0", "(1 + (p * -1)) > 0", "lam > 0"]
    uniform = T.Uniform(a, b)
    assert close(value(uniform.quantile(p), {a: "-1", b: "3", p: "1/4"}), 0.0)
    assert "p > 0" in T.prob_side_conditions()
    uniform.quantile(pool.rational(1, 2))
    assert T.prob_side_conditions() == ["(b + (a * -1)) > 0"]
    normal = T.Normal(pool.integer(0), pool.integer(1))
    with pytest.raises(T.ProbabilityError) as info:
        normal.quantile(pool.rational(1, 2))
    assert info.value.code == "E-PROB-004"
    assert "the Normal/LogNormal quantile — it requires the inverse error function erf⁻¹" in str(info.value)
    with pytest.raises(T.ProbabilityError) as info:
        normal.quantile(pool.integer(2))
    assert info.value.code == "E-PROB-001"
    assert "prob: parameter `p` violates the constraint 0 ≤ p ≤ 1" in str(info.value)


@pytest.mark.parametrize("make, name, constraint", [
    (lambda p: T.Normal(p.integer(0), p.integer(0)), "sigma", "> 0"),
    (lambda p: T.LogNormal(p.integer(0), p.integer(-1)), "sigma", "> 0"),
    (lambda p: T.Uniform(p.integer(1), p.integer(1)), "b", "a < b"),
    (lambda p: T.Uniform(p.integer(2), p.integer(1)), "b", "a < b"),
    (lambda p: T.Exponential(p.integer(0)), "lambda", "> 0"),
    (lambda p: T.Gamma(p.integer(-1), p.integer(-1)), "k", "> 0"),
    (lambda p: T.Gamma(p.integer(1), p.integer(-1)), "theta", "> 0"),
    (lambda p: T.Beta(p.integer(1), p.integer(0)), "beta", "> 0"),
    (lambda p: T.Bernoulli(p.rational(3, 2)), "p", "0 ≤ p ≤ 1"),
    (lambda p: T.Bernoulli(p.rational(-1, 10)), "p", "0 ≤ p ≤ 1"),
    (lambda p: T.Binomial(p.symbol("n"), p.rational(1, 2)), "n", "a literal non-negative integer"),
    (lambda p: T.Binomial(p.integer(-1), p.integer(2)), "n", "a literal non-negative integer"),
    (lambda p: T.Binomial(p.integer(2**32), p.rational(1, 2)), "n",
     "a literal non-negative integer of at most 4294967295"),
    (lambda p: T.Binomial(p.integer(2**64 + 1), p.rational(1, 2)), "n",
     "a literal non-negative integer of at most 4294967295"),
    (lambda p: T.Binomial(p.integer(3), p.integer(2)), "p", "0 ≤ p ≤ 1"),
    (lambda p: T.Poisson(p.integer(0)), "lambda", "> 0"),
])
def test_constructor_refusals_name_the_core_parameter(pool, make, name, constraint):
    with pytest.raises(T.ProbabilityError) as info:
        make(pool)
    assert info.value.code == "E-PROB-001"
    assert str(info.value).startswith(f"[E-PROB-001] prob: parameter `{name}` violates the constraint {constraint}")
    assert info.value.remediation.startswith("pass a parameter inside the distribution's constraint")


def test_constructors_accept_what_they_cannot_refuse(pool):
    s = pool.symbol("s")
    zero, one = pool.integer(0), pool.integer(1)
    pi = pool.symbol("pi")
    law = T.Normal(zero, s)
    assert law.kind == "Normal" and len(law.constraints()) == 1
    T.Normal(zero, pi - pool.integer(3))  # its ball lies above 0
    T.Bernoulli(zero), T.Bernoulli(one)
    T.Binomial(pool.integer(2**32 - 1), pool.rational(1, 2))
    assert repr(T.Normal(zero, one)) == "Normal(0, 1)"
    binomial = T.Binomial(pool.integer(10), pool.rational(1, 2))
    assert binomial.params() == [pool.integer(10), pool.rational(1, 2)]
    assert T.Binomial(pool.integer(5), s).support() == ("integers_up_to", 5)
    assert len(T.Binomial(pool.integer(5), s).constraints()) == 3
    assert T.Beta(s, s).support() == ("interval", (zero, one))
    assert T.Poisson(s).support() == ("non_negative_integers", None)
    assert T.Gamma(s, s).support() == ("positive", None)
    assert type(law).__module__ == "tessaryn.experimental"
    with pytest.raises(TypeError):
        T.Normal(0, 1)


def test_densities_are_the_in_support_formulas(pool):
    p, x = pool.symbol("p"), pool.symbol("x")
    unit = T.Uniform(pool.integer(0), pool.integer(1))
    assert value(unit.pdf(pool.integer(2))) == 1.0
    binomial = T.Binomial(pool.integer(5), p)
    assert value(binomial.pdf(pool.integer(7)), {p: "1/2"}) == 0.0
    assert close(value(binomial.pdf(pool.integer(2)), {p: "1/2"}), 10 / 32)
    assert close(value(binomial.pdf(x), {p: "1/2", x: "2"}), 10 / 32)  # the Γ quotient


def test_moment_order_limits(pool):
    law = T.Normal(pool.symbol("mu"), pool.symbol("s"))
    law.mean()
    before = T.prob_side_conditions()
    with pytest.raises(OverflowError):
        law.moment(-1)
    assert T.prob_side_conditions() == before  # refused before the core
    assert law.moment(12) is not None
    with pytest.raises(T.ProbabilityError) as info:
        law.moment(13)
    assert info.value.code == "E-PROB-002"
    assert ("prob: unsupported: moment order 13 exceeds MAX_MOMENT_ORDER = 12; past that the verifying quadrature "
            "can no longer distinguish the right value from a wrong one, and an unfailable check is not a check") \
        in str(info.value)
    assert T.prob_side_conditions() == []  # a refusal after a success leaves the list empty


def test_gate_regressions(pool):
    half = pool.rational(1, 2)
    # The arcsine law: an x^-1/2 singularity at both ends of the support.
    arcsine = T.Beta(half, half)
    assert close(value(arcsine.mean()), 0.5)
    assert close(value(arcsine.variance()), 1 / 8)
    # Narrow and far-off normal laws are integrated in their standard variable.
    for mu, sigma in [(pool.integer(100), pool.rational(1, 100)), (pool.integer(10**8), pool.integer(1))]:
        law = T.Normal(mu, sigma)
        assert close(value(law.mean()), value(mu))
        assert close(value(law.variance()), value(sigma) ** 2)
    # Parameters named like the gate's own fresh and hoisted symbols.
    z, k0, s = pool.symbol("_prob_z"), pool.symbol("_prob_k0"), pool.symbol("s")
    m2 = T.Normal(k0, s).moment(2)
    assert close(value(m2, {k0: "1/2", s: "3/4"}), 0.8125)
    assert close(value(T.Normal(z, pool.integer(1)).moment(2), {z: "3"}), 10.0)


def test_side_conditions_are_per_thread():
    pool = T.ExprPool()
    s = pool.symbol("s")
    T.Normal(pool.integer(0), s).mean()
    assert T.prob_side_conditions() == ["s > 0"] == T.prob_side_conditions()
    seen = {}

    def worker():
        seen["fresh"] = T.prob_side_conditions()
        T.Exponential(pool.integer(2)).mean()
        seen["after"] = T.prob_side_conditions()

    t = threading.Thread(target=worker)
    t.start()
    t.join()
    assert seen == {"fresh": [], "after": []}
    assert T.prob_side_conditions() == ["s > 0"]
    # A constructor records nothing.
    T.Normal(pool.integer(0), pool.symbol("u"))
    assert T.prob_side_conditions() == ["s > 0"]


def test_a_budget_stop_is_the_budget_error(pool):
    law = T.Gamma(pool.symbol("k"), pool.symbol("theta"))
    T.push_budget(max_steps=50)
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            law.moment(4)
        assert info.value.code == "E-BUDGET-002"
    finally:
        T.pop_budget()
    assert close(value(law.moment(1), {pool.symbol("k"): "2", pool.symbol("theta"): "3"}), 6.0)


def test_huge_binomial_stays_cheap():
    """A literal count near 2^32 is never enumerated: the density takes the
    Γ quotient and the sums are refused at once (in a child with a limit)."""
    code = (
        "import tessaryn as T\n"
        "p = T.ExprPool()\n"
        "law = T.Binomial(p.integer(2**32 - 1), p.rational(1, 2))\n"
        "law.pdf(p.integer(2**31))\n"
        "try:\n"
        "    law.mean()\n"
        "except T.ProbabilityError as e:\n"
        "    print(e.code)\n")
    env = dict(os.environ)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120, env=env)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "E-PROB-005"
