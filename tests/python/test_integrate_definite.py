"""integrate_definite and integrate_parallel_risch from Python.

Definite integrals are compared with mpmath's adaptive quadrature at 30
digits (an independent reference); divergent integrals must be refused with
E-INT-001. Risch–Norman answers are differentiated back numerically, and the
answer must not depend on the number of worker threads."""

import math
from fractions import Fraction

import mpmath
import pytest

import tessaryn as T


def fn(pool, name, arg):
    return pool.func(name, [arg])


def value(e):
    return T.eval_expr(e, {})


# (name, integrand builder, mpmath integrand, lower, upper); None is -oo/+oo
# on the matching side.
PROPER = [
    ("2x", lambda p, x: 2 * x, lambda t: 2 * t, 0, 1),
    ("cubic", lambda p, x: x ** 3 - 2 * x, lambda t: t ** 3 - 2 * t, -1, 2),
    ("exp(-x)", lambda p, x: fn(p, "exp", -1 * x), lambda t: mpmath.exp(-t), 0, 3),
    ("sin", lambda p, x: fn(p, "sin", x), mpmath.sin, 0, 2),
    ("x exp(x)", lambda p, x: x * fn(p, "exp", x), lambda t: t * mpmath.exp(t), 0, 1),
    ("1/(1+x^2)", lambda p, x: 1 / (x ** 2 + 1), lambda t: 1 / (t ** 2 + 1), 0, 1),
    ("1/x", lambda p, x: 1 / x, lambda t: 1 / t, 1, 2),
    ("x/(x^2+1)", lambda p, x: x / (x ** 2 + 1), lambda t: t / (t ** 2 + 1), 0, 2),
    ("log", lambda p, x: fn(p, "log", x), mpmath.log, 1, 3),
    ("reversed", lambda p, x: x ** 2, lambda t: t ** 2, 2, -1),
    ("1/sqrt(x) (integrable end)", lambda p, x: x ** p.rational(-1, 2), lambda t: 1 / mpmath.sqrt(t), 0, 1),
    ("(x-1)/(x^2-1)", lambda p, x: (x - 1) / (x ** 2 - 1), lambda t: 1 / (t + 1), 0, 2),
]
IMPROPER = [
    ("1/(x^2+1) on R", lambda p, x: 1 / (x ** 2 + 1), lambda t: 1 / (t ** 2 + 1), None, None),
    ("1/(x^2+1) on [0,oo)", lambda p, x: 1 / (x ** 2 + 1), lambda t: 1 / (t ** 2 + 1), 0, None),
    ("exp(-x)", lambda p, x: fn(p, "exp", -1 * x), lambda t: mpmath.exp(-t), 0, None),
    ("1/x^2", lambda p, x: 1 / x ** 2, lambda t: 1 / t ** 2, 1, None),
    ("x exp(-x)", lambda p, x: x * fn(p, "exp", -1 * x), lambda t: t * mpmath.exp(-t), 0, None),
    ("1/(x^4+1)", lambda p, x: 1 / (x ** 4 + 1), lambda t: 1 / (t ** 4 + 1), None, None),
    ("1/(x^2+x+1)", lambda p, x: 1 / (x ** 2 + x + 1), lambda t: 1 / (t ** 2 + t + 1), None, None),
    ("1/(x^6+1)", lambda p, x: 1 / (x ** 6 + 1), lambda t: 1 / (t ** 6 + 1), None, None),
    ("x^2/(x^6+1)", lambda p, x: x ** 2 / (x ** 6 + 1), lambda t: t ** 2 / (t ** 6 + 1), None, None),
    ("(x^2+1)^-3", lambda p, x: 1 / (x ** 2 + 1) ** 3, lambda t: 1 / (t ** 2 + 1) ** 3, None, None),
    ("3 factors", lambda p, x: 1 / ((x ** 2 + 1) * (x ** 2 + 4) * (x ** 2 + 9)),
     lambda t: 1 / ((t ** 2 + 1) * (t ** 2 + 4) * (t ** 2 + 9)), None, None),
    ("(x+3)/(x^4+5x^2+4)", lambda p, x: (x + 3) / (x ** 4 + 5 * x ** 2 + 4),
     lambda t: (t + 3) / (t ** 4 + 5 * t ** 2 + 4), None, None),
    ("(x^4+1)(x^4+2) split", lambda p, x: 1 / (x ** 8 + 3 * x ** 4 + 2), lambda t: 1 / (t ** 8 + 3 * t ** 4 + 2),
     None, None),
    ("exp(-2x) on [1,oo)", lambda p, x: fn(p, "exp", -2 * x), lambda t: mpmath.exp(-2 * t), 1, None),
]


def bound(pool, b, side):
    if b is None:
        return pool.pos_infinity() if side > 0 else -1 * pool.pos_infinity()
    return pool.integer(b)


def reference(g, a, b):
    mpmath.mp.dps = 30
    lo = -mpmath.inf if a is None else a
    hi = mpmath.inf if b is None else b
    if lo > hi:
        return -mpmath.quad(g, [hi, lo])
    return mpmath.quad(g, [lo, hi])


@pytest.mark.parametrize("name,make,g,a,b", PROPER + IMPROPER, ids=[c[0] for c in PROPER + IMPROPER])
def test_values_agree_with_quadrature(pool, x, name, make, g, a, b):
    r = T.integrate_definite(make(pool, x), x, bound(pool, a, -1), bound(pool, b, 1))
    ref = float(reference(g, a, b))
    assert value(r.value) == pytest.approx(ref, rel=1e-12, abs=1e-13), (name, str(r.value))
    rules = [s["rule"] for s in r.steps]
    assert "residue_theorem" in rules or "fundamental_theorem_of_calculus" in rules


def test_powers_times_a_decaying_exponential_are_euler_gamma_integrals(pool, x):
    # x^s·e^(λx) over [0, ∞) with a rational s > -1 has no elementary
    # antiderivative for non-integer s, and is Euler's gamma integral. The
    # references integrate after x = t^k (k = 20), which leaves mpmath a
    # smooth integrand at 0. With s <= -1 or λ >= 0 the integral diverges
    # and is refused.
    R = pool.rational
    e = lambda a: fn(pool, "exp", a)
    k = 20
    cases = [
        (x ** R(1, 2) * e(-1 * x), lambda t: mpmath.sqrt(t) * mpmath.exp(-t)),
        (x ** R(-19, 20) * e(R(-3, 2) * x), lambda t: t ** (-mpmath.mpf(19) / 20) * mpmath.exp(-1.5 * t)),
        ((2 * x) ** R(-1, 2) * e(1 - x / 3), lambda t: (2 * t) ** -0.5 * mpmath.exp(1 - t / 3)),
        (e(-1 * x) ** 2 * x ** R(1, 3), lambda t: mpmath.exp(-2 * t) * mpmath.cbrt(t)),
    ]
    with mpmath.workdps(30):
        for f, g in cases:
            r = T.integrate_definite(f, x, pool.integer(0), pool.pos_infinity())
            want = mpmath.quad(lambda u: k * u ** (k - 1) * g(u ** k), [0, 1, mpmath.inf])
            assert value(r.value) == pytest.approx(float(want), rel=1e-12), str(f)
    for f in (e(-1 * x) / x, x ** R(-3, 2) * e(-1 * x), x ** R(1, 2) * e(x)):
        with pytest.raises(T.IntegrationError):
            T.integrate_definite(f, x, pool.integer(0), pool.pos_infinity())


BIG = [2**63 - 1, 2**63, 2**64 + 1, 10**30]


@pytest.mark.parametrize("c", BIG)
def test_integer_coefficients_of_any_size_are_read_exactly(pool, x, c):
    # Over the line by residues, against the closed form pi/sqrt(c) at 40
    # digits; on [0, 1] against mpmath's quadrature.
    mpmath.mp.dps = 40
    C, oo = pool.integer(c), pool.pos_infinity()
    want = mpmath.pi / mpmath.sqrt(c)
    for f in (1 / (x ** 2 + C), 1 / (C * x ** 2 + 1), (x + 1) / (x ** 2 + C) - x / (x ** 2 + C)):
        r = T.integrate_definite(f, x, -1 * oo, oo)
        # At 10^30 the peak of width 10^-15 is past the double-precision
        # cross-check of the residue value, and the antiderivative answers.
        rules = [s["rule"] for s in r.steps]
        assert rules == ["residue_theorem"] or (c == 10**30 and "fundamental_theorem_of_calculus" in rules), rules
        assert value(r.value) == pytest.approx(float(want), rel=1e-12)
    r = T.integrate_definite((x + C) / (x ** 2 + 1), x, pool.integer(0), pool.integer(1))
    ref = mpmath.quad(lambda t: (t + c) / (t ** 2 + 1), [0, 1])
    assert value(r.value) == pytest.approx(float(ref), rel=1e-12)


@pytest.mark.parametrize("e", [2**40, 2**63, 2**64 + 1, 10**30])
def test_a_power_with_a_big_exponent_on_the_unit_interval(pool, x, e):
    # F = x^(e+1)/(e+1) and F(0) = 0^(e+1) = 0 whatever the size of e: the
    # value is exactly 1/(e + 1).
    r = T.integrate_definite(x ** pool.integer(e), x, pool.integer(0), pool.integer(1))
    assert r.value == pool.rational(1, e + 1), str(r.value)


@pytest.mark.parametrize("make", [lambda x: 1 / (x ** (2**40) + 1), lambda x: 1 / (x ** 2 + 1) ** 5000],
                         ids=["x^(2^40)", "(x^2+1)^5000"])
def test_a_rational_integrand_past_the_residue_caps_is_declined_for_its_size(pool, x, make):
    oo = pool.pos_infinity()
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(make(x), x, -1 * oo, oo)
    text = str(info.value)
    assert info.value.code == "E-INT-001"
    assert "the integrand is a rational function of the integration variable with an exponent above 4294967295 " \
           "or a power of degree above 8192" in text, text
    assert "not a rational function" not in text


# Antiderivatives of rational functions of sin and cos hold tan(x/2) or
# tan(x): they jump at its poles although the integrand is bounded, and have
# no value at a pole on a bound. The value must be that of the integral on
# every interval, whether or not it holds poles or ends on one, and it must
# be determined beyond double precision (a difference holding tan(pi/2) is a
# large double but an unbounded ball).
TRIG = [
    ("1/(1+sin^2)", lambda x: 1 / (1 + T.sin(x) ** 2), lambda t: 1 / (1 + mpmath.sin(t) ** 2)),
    ("1/(2+sin)", lambda x: 1 / (2 + T.sin(x)), lambda t: 1 / (2 + mpmath.sin(t))),
    ("1/(1+cos^2)", lambda x: 1 / (1 + T.cos(x) ** 2), lambda t: 1 / (1 + mpmath.cos(t) ** 2)),
    ("1/(5+4cos)", lambda x: 1 / (5 + 4 * T.cos(x)), lambda t: 1 / (5 + 4 * mpmath.cos(t))),
    ("1/(3+sin+cos)", lambda x: 1 / (3 + T.sin(x) + T.cos(x)), lambda t: 1 / (3 + mpmath.sin(t) + mpmath.cos(t))),
    ("cos^2/(2+sin)", lambda x: T.cos(x) ** 2 / (2 + T.sin(x)), lambda t: mpmath.cos(t) ** 2 / (2 + mpmath.sin(t))),
    ("1/(2+sin 2x)", lambda x: 1 / (2 + T.sin(2 * x)), lambda t: 1 / (2 + mpmath.sin(2 * t))),
    ("1/(cos^2+4sin^2)", lambda x: 1 / (T.cos(x) ** 2 + 4 * T.sin(x) ** 2),
     lambda t: 1 / (mpmath.cos(t) ** 2 + 4 * mpmath.sin(t) ** 2)),
    # Logarithms of sin and cos in the antiderivative, smooth where they vanish.
    ("cos/(2+sin)", lambda x: T.cos(x) / (2 + T.sin(x)), lambda t: mpmath.cos(t) / (2 + mpmath.sin(t))),
    ("sin cos/(1+sin^2)", lambda x: T.sin(x) * T.cos(x) / (1 + T.sin(x) ** 2),
     lambda t: mpmath.sin(t) * mpmath.cos(t) / (1 + mpmath.sin(t) ** 2)),
]
# Bounds as multiples of pi (a pair of Fractions) or plain integers.
TRIG_INTERVALS = [("[0,pi]", (0, 1), None), ("[0,2pi]", (0, 2), None), ("[-pi,pi]", (-1, 1), None),
                  ("[pi/2,3pi]", (Fraction(1, 2), 3), None), ("[pi,0]", (1, 0), None), ("[pi,2pi]", (1, 2), None),
                  ("[0,5]", None, (0, 5)), ("[-7,11]", None, (-7, 11))]


@pytest.mark.parametrize("iv,turns,ints", TRIG_INTERVALS, ids=[i[0] for i in TRIG_INTERVALS])
@pytest.mark.parametrize("name,make,g", TRIG, ids=[r[0] for r in TRIG])
def test_trigonometric_integrals_across_poles_of_the_tangent(pool, x, name, make, g, iv, turns, ints):
    pi = pool.symbol("pi")
    if turns is not None:
        ends = [pool.rational(f.numerator, f.denominator) * pi for f in map(Fraction, turns)]
        mp_ends = [mpmath.mpf(f.numerator) / f.denominator * mpmath.pi for f in map(Fraction, turns)]
    else:
        ends = [pool.integer(v) for v in ints]
        mp_ends = [mpmath.mpf(v) for v in ints]
    with mpmath.workdps(30):
        lo, hi = sorted(mp_ends)
        ref = mpmath.quad(g, mpmath.linspace(lo, hi, 25))
        if mp_ends[0] > mp_ends[1]:
            ref = -ref
    r = T.integrate_definite(make(x), x, *ends)
    assert value(r.value) == pytest.approx(float(ref), rel=1e-12, abs=1e-13), (name, iv, str(r.value))
    ball = T.interval_eval(r.value, {}, 200)
    assert ball.rad < 1e-30 and abs(ball.mid - float(ref)) < 1e-12 * (1 + abs(float(ref))), (name, iv, ball)


def test_integrals_that_diverge_where_the_antiderivative_is_singular(pool, x):
    """tan x, 1/cos(x)^2 and 1/sin(x)^2 over [0, pi/2]: the antiderivative
    tends to infinity at a bound, where double precision would give cos(pi/2)
    a tiny value and the difference a finite-looking number. The refusal
    states the divergence."""
    half_pi = pool.rational(1, 2) * pool.symbol("pi")
    for f in (T.tan(x), 1 / T.cos(x) ** 2, 1 / T.sin(x) ** 2, T.cos(x) / T.sin(x)):
        with pytest.raises(T.IntegrationError) as info:
            T.integrate_definite(f, x, pool.integer(0), half_pi)
        assert info.value.code == "E-INT-001"
        assert "divergent integral" in str(info.value), str(info.value)
        assert info.value.remediation.startswith("the integral diverges"), info.value.remediation



def test_a_large_finite_peak_is_no_blow_up(pool, x):
    """1/(x^2 + 10^-14) reaches 10^14 at 0 but has no pole: over an interval
    around the peak the integral is 2·10^7·atan(10^7), not a refusal that
    the integrand blows up there."""
    f = 1 / (x ** 2 + pool.rational(1, 10 ** 14))
    r = T.integrate_definite(f, x, pool.integer(-1), pool.integer(1))
    with mpmath.workdps(30):
        want = mpmath.quad(lambda t: 1 / (t ** 2 + mpmath.mpf(10) ** -14), [-1, -1e-6, 0, 1e-6, 1])
    assert value(r.value) == pytest.approx(float(want), rel=1e-12), str(r.value)


def test_an_antiderivative_that_cancels_in_doubles_has_no_jump(pool, x):
    """The antiderivative of 1/(x^4 + 10^-20) is a sum of log and atan terms
    near 10^13 each, which cancel in double precision to noise; it is
    continuous, and the integral over [-1, 1] is its difference, not a
    refusal that it jumps."""
    f = 1 / (x ** 4 + pool.rational(1, 10 ** 20))
    r = T.integrate_definite(f, x, pool.integer(-1), pool.integer(1))
    with mpmath.workdps(30):
        want = mpmath.quad(lambda t: 1 / (t ** 4 + mpmath.mpf(10) ** -20), [-1, -1e-4, -1e-5, 0, 1e-5, 1e-4, 1])
    assert value(r.value) == pytest.approx(float(want), rel=1e-12), str(r.value)

def test_an_antiderivative_that_overflows_in_doubles_is_defined(pool, x):
    """The antiderivative of 1/(1 + e^(-800x)) holds log(1 + e^(800x)),
    which has no double value at x = 1 but is defined there: a ball shows
    it, so the integral over [-1, 1] is answered (1, as f(x) + f(-x) = 1),
    not refused as an antiderivative undefined across the interval."""
    f = 1 / (1 + T.exp(pool.integer(-800) * x))
    r = T.integrate_definite(f, x, pool.integer(-1), pool.integer(1))
    v = T.interval_eval(r.value, {}, 256)
    assert abs(v.mid - 1.0) < 1e-12 and v.rad < 1e-12, str(r.value)


def test_residue_route_answers_in_one_step(pool, x):
    oo = pool.pos_infinity()
    r = T.integrate_definite(1 / (x ** 2 + 1), x, -1 * oo, oo)
    assert [s["rule"] for s in r.steps] == ["residue_theorem"]
    assert value(r.value) == pytest.approx(math.pi, rel=1e-15)


DIVERGENT = [
    ("pole inside", lambda p, x: 1 / x, -1, 1, "improper integral: the integrand has a pole at x = 0, inside the "
     "interval of integration [-1, 1]"),
    ("pole at bound", lambda p, x: 1 / x, 0, 1, "pole at x = 0"),
    ("double pole", lambda p, x: 1 / (x - 1) ** 2, 0, 2, "pole at x = 1"),
    ("slow decay on R", lambda p, x: x / (x ** 2 + 1), None, None, "divergent integral: ∫_{-∞}^{∞} of a rational "
     "function converges only when deg(denominator) ≥ deg(numerator) + 2, but here deg = 2 and 1"),
    ("real root on R", lambda p, x: 1 / (x ** 2 - 1), None, None, "divergent integral: the denominator has a real "
     "root"),
    ("log at oo", lambda p, x: 1 / x, 1, None, "improper integral with an infinite bound"),
    ("exp at oo", lambda p, x: fn(p, "exp", x), 0, None, "improper integral with an infinite bound"),
]


@pytest.mark.parametrize("name,make,a,b,text", DIVERGENT, ids=[c[0] for c in DIVERGENT])
def test_divergent_integrals_are_refused(pool, x, name, make, a, b, text):
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(make(pool, x), x, bound(pool, a, -1), bound(pool, b, 1))
    assert info.value.code == "E-INT-001"
    assert text in str(info.value), str(info.value)


def side_conditions(r):
    return [c for s in r.steps for c in s["side_conditions"]]


def test_symbolic_bounds_carry_side_conditions_or_refuse(pool, x):
    a, b = pool.symbol("a"), pool.symbol("b")
    r = T.integrate_definite(1 / x, x, a, b)
    assert side_conditions(r) == [str(a * b) + " > 0"]
    for av, bv in [(1.0, 3.0), (4.0, 0.5)]:
        assert T.eval_expr(r.value, {a: av, b: bv}) == pytest.approx(math.log(bv / av))
    assert side_conditions(T.integrate_definite(x ** 2, x, a, b)) == []
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(1 / (x ** 2 - 2), x, a, b)
    assert "irrational real pole" in str(info.value)


def test_parameters_are_sampled_with_five_of_them(pool, x):
    ps = [pool.symbol(n) for n in "abcde"]
    prod = ps[0] * ps[1] * ps[2] * ps[3] * ps[4]
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(1 / (x - prod), x, pool.integer(0), pool.integer(2))
    assert "This holds at a = 0.274, b = 1.07, c = 1.07, d = 1.07, e = 1.07" in str(info.value)


def test_argument_and_pool_checks(pool, x):
    other = T.ExprPool()
    with pytest.raises(T.PoolError):
        T.integrate_definite(x, x, other.integer(0), pool.integer(1))
    with pytest.raises(TypeError):
        T.integrate_definite(x, x, 0.5, pool.integer(1))


def numeric_derivative(F, x, t, h=1e-6):
    return (T.eval_expr(F, {x: t + h}) - T.eval_expr(F, {x: t - h})) / (2 * h)


RISCH = [
    lambda p, x: x,
    lambda p, x: x * fn(p, "exp", x),
    lambda p, x: fn(p, "log", x) ** 2,
    lambda p, x: fn(p, "exp", x) * fn(p, "log", x) + fn(p, "exp", x) / x,
    lambda p, x: fn(p, "exp", x) / (1 + fn(p, "exp", x)),
    lambda p, x: x ** 3 * fn(p, "exp", 2 * x) + x ** 2 * fn(p, "log", x) ** 2,
    lambda p, x: fn(p, "exp", x) * fn(p, "log", x) * (x + 1) + fn(p, "exp", x),
]


@pytest.mark.parametrize("k", range(len(RISCH)))
def test_risch_norman_answers_differentiate_back_on_any_thread_count(pool, x, k):
    f = RISCH[k](pool, x)
    one = T.integrate_parallel_risch(f, x, threads=1)
    eight = T.integrate_parallel_risch(f, x, threads=8)
    default = T.integrate_parallel_risch(f, x)
    assert one.solved and eight.solved and default.solved
    assert one.verification in ("exact", "numeric") and one.reason is None
    F = one.antiderivative()
    assert str(F) == str(eight.antiderivative()) == str(default.antiderivative())
    for t in (0.5, 1.3, 2.2):
        assert numeric_derivative(F, x, t) == pytest.approx(T.eval_expr(f, {x: t}), rel=1e-6)
    assert repr(one).startswith('ParallelRischResult(solved=True, verification="')


def test_risch_norman_declines_without_raising(pool, x):
    r = T.integrate_parallel_risch(fn(pool, "exp", x ** 2), x)
    assert (r.solved, r.verification, r.antiderivative()) == (False, None, None)
    assert r.reason == "the Risch–Norman ansatz did not close (this is not a non-elementarity result)"
    assert repr(r) == 'ParallelRischResult(solved=False, reason="' + r.reason + '")'
    a = pool.symbol("a")
    assert T.integrate_parallel_risch(a * x, x).reason == (
        "integrand is outside the exp/log ring: free symbol `a` is outside the exp/log ring")
    assert T.integrate_parallel_risch(fn(pool, "sin", x), x).reason == (
        "integrand is outside the exp/log ring: `sin` is outside the exp/log ring")
    r = T.integrate_parallel_risch(1 / x, x)
    assert (r.solved, r.verification, str(r.antiderivative())) == (True, "exact", "log(x)")
    with pytest.raises(ValueError):
        T.integrate_parallel_risch(x, x, threads=0)


def test_risch_norman_cancel_reaches_the_workers(pool, x):
    f = x ** 5 * fn(pool, "exp", 3 * x) + x ** 3 * fn(pool, "log", x) ** 2
    T.request_cancel()
    with pytest.raises(T.BudgetExceededError) as info:
        T.integrate_parallel_risch(f, x, threads=8)
    assert info.value.code == "E-BUDGET-003"
    T.clear_cancel()
    assert T.integrate_parallel_risch(f, x, threads=8).solved


def test_bounds_are_depth_checked(pool, x):
    deep = x
    for _ in range(2049):
        deep = pool.func("exp", [deep])
    with pytest.raises(T.DepthLimitError) as info:
        T.integrate_definite(x, x, pool.integer(0), deep)
    assert info.value.code == "E-DEPTH-001"


def test_quadratic_denominator_with_a_parameter_over_the_line(pool, x):
    """∫ 1/(x² + a²) over ℝ is π/a for a positive a (by its domain or by an
    assumption); with the sign of a unknown the limit at ∞ cannot be taken
    and the refusal names the sign. Over [0, 1] the value is atan(1/a)/a for
    every real a ≠ 0."""
    oo = pool.pos_infinity()
    b = pool.symbol("b", T.Domain.Positive)
    r = T.integrate_definite(1 / (x ** 2 + b ** 2), x, -1 * oo, oo)
    for bv in (0.5, 3.0):
        assert T.eval_expr(r.value, {b: bv}) == pytest.approx(math.pi / bv)
    a = pool.symbol("a")
    facts = T.Assumptions(pool)
    facts.refine(pool.gt(a, pool.integer(0)))
    T.push_assumptions(facts)
    try:
        r = T.integrate_definite(1 / (x ** 2 + a ** 2), x, -1 * oo, oo)
    finally:
        T.pop_assumptions()
    assert T.eval_expr(r.value, {a: 2.0}) == pytest.approx(math.pi / 2)
    with pytest.raises(T.IntegrationError) as info:
        T.integrate_definite(1 / (x ** 2 + a ** 2), x, -1 * oo, oo)
    text = str(info.value)
    assert "the sign of `a` is unknown" in text
    assert "with rational coefficients (it holds the parameter a)" in text
    r = T.integrate_definite(1 / (x ** 2 + a ** 2), x, pool.integer(0), pool.integer(1))
    for av in (0.5, -2.0):
        want = float(mpmath.quad(lambda t: 1 / (t ** 2 + av ** 2), [0, 1]))
        assert T.eval_expr(r.value, {a: av}) == pytest.approx(want)


def test_removable_singularities_with_parameters(pool, x):
    """sin(a*x)/x has a removable singularity at 0 for every a: the integral
    over [0, oo) converges to pi/2*sign(a). With the sign of a known the
    value is given (compared with mpmath's oscillatory quadrature at a
    sample value); with it unknown the refusal names the sign, not a pole
    or a divergence. The same for antiderivatives whose terms only cancel
    at the bound once multiplied out (sin(a x)cos(a x)/x)."""
    oo = pool.pos_infinity()
    a = pool.symbol("a", T.Domain.Positive)
    av = 1.7
    rows = [
        (T.sin(a * x) / x, lambda t: mpmath.sin(av * t) / t),
        (T.sin(-1 * a * x) / x, lambda t: -mpmath.sin(av * t) / t),
        (3 * T.sin(a * x) / x, lambda t: 3 * mpmath.sin(av * t) / t),
        (T.sin(a * x) * T.cos(a * x) / x, lambda t: mpmath.sin(av * t) * mpmath.cos(av * t) / t),
        (T.sin(x) * T.cos(x) / x, lambda t: mpmath.sin(t) * mpmath.cos(t) / t),
        (T.sin(a * x) / x + T.exp(-x), lambda t: mpmath.sin(av * t) / t + mpmath.exp(-t)),
    ]
    with mpmath.workdps(30):
        for f, g in rows:
            r = T.integrate_definite(f, x, pool.integer(0), oo)
            ref = mpmath.quadosc(g, [0, mpmath.inf], omega=av)
            assert T.eval_expr(r.value, {a: av}) == pytest.approx(float(ref), rel=1e-12), (str(f), str(r.value))
    # Over [0, 1] the same antiderivative is taken at the bound 0 by its limit.
    r = T.integrate_definite(T.sin(x) * T.cos(x) / x, x, pool.integer(0), pool.integer(1))
    with mpmath.workdps(30):
        ref = mpmath.quad(lambda t: mpmath.sin(t) * mpmath.cos(t) / t, [0, 1])
    assert value(r.value) == pytest.approx(float(ref), rel=1e-12)
    for b in (pool.symbol("b", T.Domain.Real), pool.symbol("c")):
        with pytest.raises(T.IntegrationError) as info:
            T.integrate_definite(T.sin(b * x) / x, x, pool.integer(0), oo)
        text = str(info.value)
        assert "the sign of `" + str(b) + "` is unknown" in text, text
        assert "pole" not in text and "diverge" not in text, text
