"""Parameters of integrands are probed only at admissible values: the values
their domains allow and the assumptions in force do not rule out.

Definite integrals whose integrand has no pole on the interval for any
admissible parameter value are answered, and the answers are compared with
mpmath's quadrature at several admissible values (an independent reference).
Where an admissible value does put a pole inside, the refusal stays and the
value it names is admissible. Antiderivatives checked under pushed
assumptions, expectations, and the Gaussian integral whose form depends on
an undecided sign are covered the same way."""

import math

import mpmath
import pytest

import tessaryn as T


def num(e, bindings):
    return T.eval_expr(e, bindings)


def quad(g, a, b):
    with mpmath.workdps(30):
        return float(mpmath.quad(g, [a, b]))


class Scopes:
    """push(pred, ...) pushes an assumption scope, pop() removes the last;
    whatever is left is popped at the end of the test."""

    def __init__(self, pool):
        self.pool, self.depth = pool, 0

    def push(self, *predicates):
        facts = T.Assumptions(self.pool)
        for p in predicates:
            facts.refine(p)
        T.push_assumptions(facts)
        self.depth += 1

    def pop(self):
        T.pop_assumptions()
        self.depth -= 1


@pytest.fixture
def scope(pool):
    s = Scopes(pool)
    yield s
    while s.depth:
        s.pop()


# (name, domain of p, integrand builder, mpmath integrand g(t, p), lower, upper,
# admissible values of p)
DOMAIN_ROWS = [
    ("1/(x+p)", T.Domain.Positive, lambda x, p: 1 / (x + p), lambda t, p: 1 / (t + p), 0, 1, [0.05, 0.43, 3.7]),
    ("1/(x^2+p)", T.Domain.Positive, lambda x, p: 1 / (x ** 2 + p), lambda t, p: 1 / (t ** 2 + p), 0, 1,
     [0.05, 0.43, 3.7]),
    ("x/(x^2+p)", T.Domain.Positive, lambda x, p: x / (x ** 2 + p), lambda t, p: t / (t ** 2 + p), 0, 1,
     [0.05, 0.43, 3.7]),
    ("1/(p*x+1)", T.Domain.Positive, lambda x, p: 1 / (p * x + 1), lambda t, p: 1 / (p * t + 1), 0, 1,
     [0.05, 2.13, 9.0]),
    ("1/(x+1+p) p>=0", T.Domain.NonNegative, lambda x, p: 1 / (x + 1 + p), lambda t, p: 1 / (t + 1 + p), 0, 1,
     [0.0, 0.43, 3.7]),
    ("1/(p+1+sin x) on [0,1]", T.Domain.Positive, lambda x, p: 1 / (p + 1 + T.sin(x)),
     lambda t, p: 1 / (p + 1 + mpmath.sin(t)), 0, 1, [0.05, 0.43, 3.7]),
]


@pytest.mark.parametrize("name,domain,make,g,lo,hi,values", DOMAIN_ROWS, ids=[r[0] for r in DOMAIN_ROWS])
def test_no_pole_for_any_value_of_the_domain(pool, x, name, domain, make, g, lo, hi, values):
    p = pool.symbol("p", domain)
    r = T.integrate_definite(make(x, p), x, pool.integer(lo), pool.integer(hi))
    for v in values:
        assert num(r.value, {p: v}) == pytest.approx(quad(lambda t: g(t, v), lo, hi), rel=1e-10), (name, v)


# Integrands over [0, pi] and [0, 2 pi] without a pole for p > 0, whose
# antiderivatives pass through poles of tan(x/2) at the bound or inside: an
# answer must agree with the quadrature, a refusal must not claim a pole or a
# blow-up of the integrand.
TRIG_ROWS = [
    ("1/(p+1+sin x)", lambda x, p: 1 / (p + 1 + T.sin(x)), lambda t, p: 1 / (p + 1 + mpmath.sin(t)), 1),
    ("1/(p+cos(x)^2)", lambda x, p: 1 / (p + T.cos(x) ** 2), lambda t, p: 1 / (p + mpmath.cos(t) ** 2), 1),
    ("1/(p+2+cos x)", lambda x, p: 1 / (p + 2 + T.cos(x)), lambda t, p: 1 / (p + 2 + mpmath.cos(t)), 2),
]


@pytest.mark.parametrize("name,make,g,turns", TRIG_ROWS, ids=[r[0] for r in TRIG_ROWS])
def test_trigonometric_denominators_positive_on_the_domain(pool, x, name, make, g, turns):
    p = pool.symbol("p", T.Domain.Positive)
    pi = pool.symbol("pi")
    upper = pi if turns == 1 else 2 * pi
    try:
        r = T.integrate_definite(make(x, p), x, pool.integer(0), upper)
    except T.IntegrationError as e:
        text = str(e)
        assert "blows up" not in text and "has a pole at" not in text, text
        return
    for v in (0.05, 0.43, 3.7):
        assert num(r.value, {p: v}) == pytest.approx(quad(lambda t: g(t, v), 0, turns * math.pi), rel=1e-10)


def test_assumptions_decide_the_probes(pool, x, scope):
    """c > 0 pushed: 1/(x + c) has no pole on [0, 1] and the expectation over
    Uniform(0, 1) is the same integral; c > 2: 1/(x - c) has none either.
    With only c > 0 the pole of 1/(x - c) at c = 0.137 is admissible and the
    refusal names it; with nothing assumed about c a negative c is
    admissible and 1/(x + c) is refused."""
    c = pool.symbol("c")
    zero, one = pool.integer(0), pool.integer(1)
    scope.push(pool.gt(c, zero))
    r = T.integrate_definite(1 / (x + c), x, zero, one)
    e = T.expectation(1 / (x + c), x, T.Uniform(zero, one))
    for v in (0.05, 0.6, 4.0):
        want = quad(lambda t: 1 / (t + v), 0, 1)
        assert num(r.value, {c: v}) == pytest.approx(want, rel=1e-10)
        assert num(e, {c: v}) == pytest.approx(want, rel=1e-10)
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(1 / (x - c), x, zero, one)
    assert "This holds at c = 0.137" in str(info.value)
    scope.pop()
    scope.push(pool.gt(c, pool.integer(2)))
    r = T.integrate_definite(1 / (x - c), x, zero, one)
    for v in (2.01, 3.0, 40.0):
        assert num(r.value, {c: v}) == pytest.approx(quad(lambda t: 1 / (t - v), 0, 1), rel=1e-10)
    scope.pop()
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(1 / (x + c), x, zero, one)
    assert "This holds at c = -" in str(info.value)


def test_expectation_checked_at_admissible_points(pool, x, scope):
    """c < 0 pushed: E[1/(X - c)] for X ~ Uniform(0, 1) is checked against
    the quadrature at negative values of c, where the closed form is real."""
    c = pool.symbol("c")
    scope.push(pool.lt(c, pool.integer(0)))
    e = T.expectation(1 / (x - c), x, T.Uniform(pool.integer(0), pool.integer(1)))
    for v in (-0.05, -0.7, -6.0):
        assert num(e, {c: v}) == pytest.approx(quad(lambda t: 1 / (t - v), 0, 1), rel=1e-10)


def test_assumption_relating_two_parameters(pool, x, scope):
    """0 < p < q: x + q - p has no zero on [0, 1]."""
    p, q = pool.symbol("p"), pool.symbol("q")
    scope.push(pool.gt(p, pool.integer(0)), pool.gt(q, p))
    r = T.integrate_definite(1 / (x + q - p), x, pool.integer(0), pool.integer(1))
    for pv, qv in [(0.5, 0.6), (1.0, 3.0), (2.5, 2.6)]:
        want = quad(lambda t: 1 / (t + qv - pv), 0, 1)
        assert num(r.value, {p: pv, q: qv}) == pytest.approx(want, rel=1e-10)


def test_integer_parameter_is_probed_at_integers(pool, x):
    """1/(x + k + 1/2) has its pole inside [0, 1] at k = -1: refused, naming
    an integer value of k."""
    k = pool.symbol("k", T.Domain.Integer)
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(1 / (x + k + pool.rational(1, 2)), x, pool.integer(0), pool.integer(1))
    assert "This holds at k = -1;" in str(info.value)


def test_antiderivative_check_under_pushed_assumptions(pool, x, scope):
    """atan(x/sqrt(c))/sqrt(c) is real for every c > 0: with c > 0 pushed the
    antiderivative is returned, and its difference over [0, 1.5] matches the
    quadrature."""
    c = pool.symbol("c")
    scope.push(pool.gt(c, pool.integer(0)))
    F = T.integrate(1 / (x ** 2 + c), x).value
    for v in (0.3, 2.0, 9.0):
        diff = num(F, {x: 1.5, c: v}) - num(F, {x: 0.0, c: v})
        assert diff == pytest.approx(quad(lambda t: 1 / (t ** 2 + v), 0, 1.5), rel=1e-10)


@pytest.mark.parametrize("k", [0, 2])
def test_gaussian_with_a_parameter(pool, x, scope, k):
    """∫_0^∞ x^k exp(-b x^2) dx for b Positive, and for b with b > 0 pushed,
    against the quadrature; with the sign of b undecided the refusal names
    that sign rather than calling -2 b x transcendental."""
    oo = pool.pos_infinity()
    zero = pool.integer(0)

    def f(s):
        g = T.exp(-1 * s * x ** 2)
        return g if k == 0 else x ** k * g

    def ref(v):
        with mpmath.workdps(30):
            return float(mpmath.quad(lambda t: t ** k * mpmath.exp(-v * t ** 2), [0, mpmath.inf]))

    bp = pool.symbol("bp", T.Domain.Positive)
    r = T.integrate_definite(f(bp), x, zero, oo)
    for v in (0.25, 3.0):
        assert num(r.value, {bp: v}) == pytest.approx(ref(v), rel=1e-10)
    b = pool.symbol("b")
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(f(b), x, zero, oo)
    text = str(info.value)
    assert "the sign of b is not decided" in text, text
    assert "transcendental" not in text, text
    scope.push(pool.gt(b, zero))
    r = T.integrate_definite(f(b), x, zero, oo)
    for v in (0.25, 3.0):
        assert num(r.value, {b: v}) == pytest.approx(ref(v), rel=1e-10)


def test_parametric_weierstrass_and_quadratic(pool, x):
    """1/(p + 1 + sin x) through tan(x/2), and the quadratic it leads to,
    whose discriminant's sign follows from p > 0: the antiderivatives'
    differences agree with the quadrature."""
    p = pool.symbol("p", T.Domain.Positive)
    F = T.integrate(1 / (p + 1 + T.sin(x)), x).value
    G = T.integrate(2 / ((p + 1) * x ** 2 + 2 * x + p + 1), x).value
    for v in (0.05, 1.0, 6.0):
        d = num(F, {x: 2.0, p: v}) - num(F, {x: -1.0, p: v})
        assert d == pytest.approx(quad(lambda t: 1 / (v + 1 + mpmath.sin(t)), -1, 2), rel=1e-10)
        d = num(G, {x: 3.0, p: v}) - num(G, {x: -2.0, p: v})
        assert d == pytest.approx(quad(lambda t: 2 / ((v + 1) * t ** 2 + 2 * t + v + 1), -2, 3), rel=1e-10)


def test_jumps_of_a_parametric_antiderivative(pool, x):
    """The antiderivative of a x/(2 + cos x²) is a/√3·atan(tan(x²/2)/√3),
    which jumps at x = √π inside [0, 2]: F(2) - F(0) is not the integral for
    any a ≠ 0, so it is refused at an admissible value; over [0, 1.7] there
    is no jump and the answer agrees with the quadrature."""
    a = pool.symbol("a")
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(a * x / (2 + T.cos(x ** 2)), x, pool.integer(0), pool.integer(2))
    text = str(info.value)
    assert "is discontinuous at x ≈ 1.77" in text and "This holds at a = " in text, text
    r = T.integrate_definite(a * x / (2 + T.cos(x ** 2)), x, pool.integer(0), pool.rational(17, 10))
    for v in (-2.0, 0.5):
        want = quad(lambda t: v * t / (2 + mpmath.cos(t ** 2)), 0, 1.7)
        assert num(r.value, {a: v}) == pytest.approx(want, rel=1e-10)


def test_parametric_sum_across_an_inner_pole_of_the_tangent(pool, x):
    """a + 1/(2 + cos x) over [0, 10]: F jumps at π and 3π; the sum of its
    one-sided limits is checked against the quadrature at admissible values
    and returned."""
    a = pool.symbol("a")
    r = T.integrate_definite(a + 1 / (2 + T.cos(x)), x, pool.integer(0), pool.integer(10))
    for v in (-2.0, 0.0, 1.3):
        want = quad(lambda t: v + 1 / (2 + mpmath.cos(t)), 0, 10)
        assert num(r.value, {a: v}) == pytest.approx(want, rel=1e-10)


def test_refusal_of_a_parametric_quartic_after_the_tangent_substitution(pool, x):
    """1/(p + cos(x)²) with p > 0 has no pole; t = tan(x/2) leads to a
    quartic denominator with the parameter, which no method integrates: the
    refusal says so. Written as 2/(2p + 1 + cos 2x) the same integral over
    [0, π] is answered and agrees with the quadrature."""
    p = pool.symbol("p", T.Domain.Positive)
    with pytest.raises(T.IntegrationError) as info:
        T.integrate(1 / (p + T.cos(x) ** 2), x)
    text = str(info.value)
    assert "the substitution t = tan(x/2)" in text and "hold the parameter p" in text, text
    r = T.integrate_definite(2 / (2 * p + 1 + T.cos(2 * x)), x, pool.integer(0), pool.symbol("pi"))
    for v in (0.05, 0.43, 3.7):
        want = quad(lambda t: 1 / (v + mpmath.cos(t) ** 2), 0, math.pi)
        assert num(r.value, {p: v}) == pytest.approx(want, rel=1e-10)
