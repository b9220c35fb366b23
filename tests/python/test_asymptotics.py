"""coefficient_asymptotics and euler_maclaurin: the reports' constants agree
with exactly computed coefficients and sums far beyond the fitted window,
the report class shows what was checked and what assumed, and the
refusals carry their codes."""

import math
from fractions import Fraction as Fr

import mpmath
import pytest

import tessaryn as t


@pytest.fixture
def zn(pool):
    return pool.symbol("z"), pool.symbol("n")


# The constant is fitted at k = 40, 48: a second pole whose modulus ratio
# is 2/3 (3^k − 2^k) leaves a relative error of a few 1e-7 in it.
@pytest.mark.parametrize("make, num, den, growth, tol", [
    (lambda z: 1 / (1 - 2 * z), [1], [1, -2], 2.0, 1e-9),
    (lambda z: 1 / (1 - z - z**2), [1], [1, -1, -1], (1 + math.sqrt(5)) / 2, 1e-9),
    (lambda z: (1 + z) / ((1 - 3 * z) * (1 + z**2)), [1, 1], [1, -3, 1, -3], 3.0, 1e-9),
    (lambda z: z / (1 - 5 * z + 6 * z**2), [0, 1], [1, -5, 6], 3.0, 1e-6),
    # Sums over one denominator: the pole keeps its order once the
    # denominator's repeated factor is cancelled.
    (lambda z: 1 / (1 - 2 * z) + 2 / (1 - 2 * z), [3], [1, -2], 2.0, 1e-9),
    (lambda z: sum((i * (1 + z) / ((1 - 3 * z) * (1 + z**2)) for i in range(2, 5)), 1 / (1 + z) - 1 / (1 + z)),
     [9, 9], [1, -3, 1, -3], 3.0, 1e-9),
])
def test_leading_term_matches_exact_coefficients(zn, make, num, den, growth, tol):
    z, n = zn
    r = t.coefficient_asymptotics(make(z), z, n)
    assert r.method == "singularity-analysis" and r.rigor == "numerically_consistent"
    assert [h[0] for h in r.hypotheses] == ["checked", "checked", "assumed", "assumed"]
    assert not r.all_hypotheses_checked
    assert len(r.terms) == 1 and r.leading == r.terms[0]
    assert [row[0] for row in r.verification] == [24.0, 32.0, 40.0, 48.0]
    # the next pole's share at k = 24 is (2/3)^24 ≈ 6e-5 for 3^k − 2^k
    assert r.max_relative_error < 1e-4
    series = t.Fps.from_rational(num, den)
    for k in (150, 400):
        exact = series.coeff(k)
        assert abs(t.eval_expr(r.leading, {n: k}) / float(exact) - 1) < tol
    assert abs(t.eval_expr(r.leading, {n: 101}) / t.eval_expr(r.leading, {n: 100}) - growth) < 1e-9


def test_fibonacci_and_double_pole_texts(zn):
    z, n = zn
    fib = t.coefficient_asymptotics(1 / (1 - z - z**2), z, n)
    assert fib.derivation[0] == "dominant pole at z ≈ 0.618033988750 with multiplicity 1"
    assert fib.derivation[1].startswith("leading constant from the pole of order 1: lim (1 - z/rho)^1 f(z) / 0! = ")
    assert repr(fib) == 'AsymptoticReport(method="singularity-analysis", terms=1, rigor="numerically_consistent")'
    double = t.coefficient_asymptotics(1 / (1 - z) ** 2, z, n)
    assert double.derivation[0].endswith("with multiplicity 2")
    # a_k = k + 1: the term is C·k with C ≈ 1 (a double pole is located to
    # about the square root of the double precision, so r̃ⁿ drifts slowly)
    assert abs(t.eval_expr(double.leading, {n: 1000}) / 1000 - 1) < 1e-6


def mp_term(e, k):
    """The value of a leading term (numbers, n, sums, products, powers) at
    n = k, by mpmath alone."""
    node = e.node()
    if node[0] == "integer":
        return mpmath.mpf(int(node[1]))
    if node[0] == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if node[0] == "symbol":
        return mpmath.mpf(k)
    if node[0] == "mul":
        return mpmath.fprod(mp_term(a, k) for a in node[1])
    if node[0] == "add":
        return mpmath.fsum(mp_term(a, k) for a in node[1])
    assert node[0] == "pow", node
    return mp_term(node[1], k) ** mp_term(node[2], k)


# Repeated and nearly repeated poles: (generating function, its exact
# coefficient a_k, a far index). A pole's growth rate drifting by 10^-10
# shows as e^100 at k = 10^12; two poles 10^-9 apart are not a double pole.
EPS = Fr(1, 10**9)
NEAR_POLE_CASES = [
    (lambda P, z: 1 / (1 - z) ** 2, lambda k: k + 1, 10**12),
    (lambda P, z: 1 / ((1 - 2 * z) ** 2 * (1 - z)), lambda k: 2 * k * mpmath.mpf(2) ** k + 1, 10**6),
    (lambda P, z: 1 / ((1 - z) * (1 - (1 + P.rational(EPS.numerator, EPS.denominator)) * z)),
     lambda k: ((1 + mpmath.mpf(EPS.numerator) / EPS.denominator) ** (k + 1) - 1) * EPS.denominator, 10**11),
    # Poles of order 3 and 4, whose a_k/(k^(m-1) r^k) nears its limit only
    # as 1/k: a fit at small k misses the constant in the third digit.
    (lambda P, z: 1 / (1 - z) ** 3, lambda k: mpmath.binomial(k + 2, 2), 10**12),
    (lambda P, z: 1 / (1 - z) ** 4, lambda k: mpmath.binomial(k + 3, 3), 10**12),
    (lambda P, z: 1 / (1 - 3 * z) ** 3, lambda k: mpmath.binomial(k + 2, 2) * mpmath.mpf(3) ** k, 10**9),
    # A simple pole next to another: a_k r^-k nears its limit only as
    # (r'/r)^k, r' the next growth rate (10/11 and 1/(1 + 10^-4) here), so
    # no value at k <= 48 is the constant (11, 10001, ...).
    (lambda P, z: 1 / ((1 - z) * (1 - P.rational(11, 10) * z)), lambda k: (mpmath.mpf(11) / 10) ** (k + 1) * 10 - 10,
     10**4),
    (lambda P, z: 1 / ((1 - z) * (1 - P.rational(10001, 10000) * z)),
     lambda k: ((mpmath.mpf(10001) / 10000) ** (k + 1) - 1) * 10000, 10**6),
    (lambda P, z: 1 / ((1 - z) * (1 + P.rational(10001, 10000) * z)),
     lambda k: (1 - (-mpmath.mpf(10001) / 10000) ** (k + 1)) / (2 + mpmath.mpf(1) / 10000), 10**6),
    # sum_{i<=k} (i + 1) r^(k - i) with r = 1 + 10^-4: a simple pole beside a
    # double one.
    (lambda P, z: 1 / ((1 - z) ** 2 * (1 - P.rational(10001, 10000) * z)),
     lambda k: (lambda r, x: r**k * (1 - (k + 2) * x ** (k + 1) + (k + 1) * x ** (k + 2)) / (1 - x) ** 2)(
         mpmath.mpf(10001) / 10000, mpmath.mpf(10000) / 10001), 10**6),
]


@pytest.mark.parametrize("make, exact, k", NEAR_POLE_CASES)
def test_repeated_and_close_poles(pool, zn, make, exact, k):
    # A report (a refusal is allowed) has a leading term whose ratio to the
    # exact coefficient at the far index is 1 to 1e-6.
    z, n = zn
    try:
        r = t.coefficient_asymptotics(make(pool, z), z, n)
    except t.AsymptoticError:
        return
    with mpmath.workdps(50):
        assert abs(mp_term(r.leading, k) / exact(k) - 1) < mpmath.mpf(10) ** -6, str(r.leading)


@pytest.mark.parametrize("make, code", [
    (lambda z: 1 / (1 + z**2), "E-ASYMPT-005"),
    (lambda z: 2 * z / (1 - z**2), "E-ASYMPT-005"),
    (lambda z: 1 / z, "E-ASYMPT-005"),
    (lambda z: 1 + z, "E-ASYMPT-005"),
    (lambda z: t.sin(z), "E-ASYMPT-005"),
    (lambda z: 0 * z, "E-ASYMPT-004"),
])
def test_singularity_refusals(zn, make, code):
    z, n = zn
    with pytest.raises(t.AsymptoticError) as info:
        t.coefficient_asymptotics(make(z), z, n)
    assert info.value.code == code
    with pytest.raises(t.AsymptoticError) as same:
        t.coefficient_asymptotics(make(z), z, z)
    assert same.value.code == "E-ASYMPT-001"


def test_harmonic_numbers(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    r = t.euler_maclaurin(1 / k, k, 1, n)
    assert r.method == "euler-maclaurin" and r.rigor == "numerically_consistent"
    assert r.terms[0] == t.log(n)
    gamma = r.terms[1]
    assert abs(t.eval_expr(gamma, {}) - 0.5772156649015329) < 1e-12
    assert r.hypotheses[2] == ("assumed", "the additive constant was fitted numerically from the exact sum, not "
                               "derived; it was refit at a second, larger point and agreed")
    assert not r.all_hypotheses_checked
    assert r.derivation[:2] == ["∫f dk = log(k), evaluated at n", "boundary term f(n)/2"]
    assert len(r.verification) == 5
    # H_N exactly, far beyond the check points
    for N in (3000, 10000):
        exact = float(sum(Fr(1, i) for i in range(1, N + 1)))
        approx = sum(t.eval_expr(term, {n: N}) for term in r.terms)
        assert abs(approx - exact) < 1e-11


def test_sum_of_squares_has_no_constant(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    r = t.euler_maclaurin(k**2, k, 0, n, corrections=1)
    # n³/3 + n²/2 + n/6 is exact; the constant is 0 up to rounding
    for N in (50, 2000):
        approx = sum(t.eval_expr(term, {n: N}) for term in r.terms)
        assert abs(approx - N * (N + 1) * (2 * N + 1) / 6) <= 1e-9 * N**3


def test_euler_maclaurin_refusals(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    for args, kwargs, code in [
        ((1 / k, k, 1, n), {"corrections": 9}, "E-ASYMPT-001"),
        ((1 / k, k, 1, k), {}, "E-ASYMPT-001"),
        ((1 / (k - 100), k, 1, n), {}, "E-ASYMPT-004"),
    ]:
        with pytest.raises(t.AsymptoticError) as info:
            t.euler_maclaurin(*args, **kwargs)
        assert info.value.code == code
    with pytest.raises(TypeError):
        t.euler_maclaurin(1 / k, k, 1, n, 2)  # corrections is keyword-only


def test_a_nested_denominator_is_refused_by_its_size(zn):
    # 1/(1 - z·e) with e = z + 1, then e = e*(1 + e) forty times: a
    # denominator of degree 2^40 + 1, whose coefficients alone would not fit
    # in memory, is refused before it is formed.
    z, n = zn
    e = z + 1
    for _ in range(40):
        e = e * (1 + e)
    with pytest.raises(t.BudgetExceededError) as info:
        t.coefficient_asymptotics(1 / (1 - z * e), z, n)
    assert info.value.code == "E-BUDGET-006"
