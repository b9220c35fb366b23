"""Limits, infinite sums, expectations and series whose answer holds a small
or huge exact constant (10^-15, exp(-1000)) or a sign that follows from the
declared domain and the assumptions in force. Values are compared with exact
fractions and mpmath, never by their printed form: a constant is never taken
for zero because its double value is small, and a sign that the domain or an
assumption decides is not reported unknown."""

from fractions import Fraction

import mpmath
import pytest

import tessaryn as T
from tessaryn import Domain


@pytest.fixture
def env():
    pool = T.ExprPool()
    return pool, pool.symbol("x"), pool.pos_infinity(), pool.symbol("a", Domain.Positive)


def infinity_sign(expr):
    """+1 or -1 for the two infinities the engine answers, 0 otherwise."""
    text = str(expr)
    return 1 if text == "\u221e" else -1 if text in ("(-1 * \u221e)", "(\u221e * -1)") else 0


def mpf(q):
    return mpmath.mpf(q.numerator) / q.denominator


def ball(expr, bindings=None, prec=256):
    balls = {s: T.ArbBall(float(v)) for s, v in (bindings or {}).items()}
    return T.interval_eval(expr, balls, prec)


def assert_value(expr, want, bindings=None, rel=1e-12):
    """expr (a number, or one with `bindings`) equals `want` (a Fraction or
    an mpmath number) to `rel`, relative to want itself: 10^-15 is not 0."""
    got = ball(expr, bindings).mid
    want = float(want)
    assert want != 0 and abs(got - want) <= rel * abs(want), (got, want)


# -- limits: the leading constant is kept however small ----------------------------

SMALL_LIMITS = [
    # (expression builder, point, exact value)
    (lambda p, x: 1 / p.integer(10**15) + 1 / x, "oo", Fraction(1, 10**15)),
    (lambda p, x: T.exp(-x) + 1 / p.integer(10**15), "oo", Fraction(1, 10**15)),
    (lambda p, x: 1 / p.integer(10**14) + 1 / x, "oo", Fraction(1, 10**14)),
    (lambda p, x: 1 / p.integer(10**40) + 1 / x**2, "oo", Fraction(1, 10**40)),
    (lambda p, x: (x + 1) / (p.integer(10**17) * x), "oo", Fraction(1, 10**17)),
    (lambda p, x: T.sin(x) / (p.integer(10**16) * x), "0", Fraction(1, 10**16)),
    (lambda p, x: p.integer(3) / p.integer(10**18) + x, "0", Fraction(3, 10**18)),
]


@pytest.mark.parametrize("scale", [10**3, 10**9, 10**15])
def test_a_small_slope_still_wins_at_infinity(env, scale):
    pool, x, oo, _ = env
    # x/c + 1/x and x·(1/c + 1/x²) tend to +∞ however large c is; the
    # function only turns upwards near x = sqrt(c).
    ref = [lambda v: v / scale + 1 / v, lambda v: v * (mpmath.mpf(1) / scale + 1 / v**2)]
    for f, g in zip((x / pool.integer(scale) + 1 / x, x * (1 / pool.integer(scale) + 1 / x**2)), ref):
        assert infinity_sign(T.limit(f, x, oo).value) == 1
        # The reference grows without bound past sqrt(c).
        assert g(mpmath.mpf(10) ** 20) < g(mpmath.mpf(10) ** 30) and g(mpmath.mpf(10) ** 30) > 1e10


@pytest.mark.parametrize("case", SMALL_LIMITS, ids=lambda c: f"{c[1]}:{c[2]}")
def test_small_constant_limits_are_not_zero(env, case):
    pool, x, oo, _ = env
    build, point, want = case
    p = oo if point == "oo" else pool.integer(0)
    assert_value(T.limit(build(pool, x), x, p).value, want)


def test_constants_below_the_double_range_are_kept(env):
    pool, x, oo, _ = env
    # exp(-1000) is 0 as a double: the limit is exp(-1000) itself, checked
    # as exp(-1000)·exp(1000) = 1 in ball arithmetic.
    r = T.limit(T.exp(pool.integer(-1000)) + 1 / x, x, oo).value
    assert_value(r * T.exp(pool.integer(1000)), 1)
    # c·exp(x) with c = exp(-800): the sign of c, not its double 0, decides.
    r = T.limit(T.exp(pool.integer(-800)) * T.exp(x), x, oo).value
    assert infinity_sign(r) == 1
    # x²·exp(-800) − x → +∞, but only beyond x = e^800, where no sample
    # reaches: refused, and never the −∞ a zero coefficient would give.
    try:
        r = T.limit(T.exp(pool.integer(-800)) * x**2 - x, x, oo).value
    except T.LimitError:
        r = None
    assert r is None or infinity_sign(r) == 1


def test_constants_beyond_the_double_range_are_values(env):
    pool, x, oo, _ = env
    big, zero = T.exp(pool.integer(1000)), pool.integer(0)
    # exp(1000) has no double but is a number: limits answer it.
    for r in (T.limit(big + 1 / x, x, oo).value, T.limit(big + x, x, zero).value,
              T.limit(big * (1 + 1 / x), x, oo).value):
        assert_value(r * T.exp(pool.integer(-1000)), 1)
    s = T.series(big * T.exp(x), x, zero, 3).truncated()
    got = T.interval_eval(T.subs(s, {x: pool.rational(1, 100)}) * T.exp(pool.integer(-1000)), {}, 256).mid
    assert abs(got - (1 + 0.01 + 0.00005)) < 1e-15


ZERO_CONSTANTS = [
    lambda p: T.log(p.integer(6)) - T.log(p.integer(2)) - T.log(p.integer(3)),
    lambda p: T.sqrt(p.integer(2)) * T.sqrt(p.integer(3)) - T.sqrt(p.integer(6)),
    lambda p: T.exp(p.integer(2)) * T.exp(p.integer(3)) - T.exp(p.integer(5)),
]


@pytest.mark.parametrize("build", ZERO_CONSTANTS, ids=["logs", "sqrts", "exps"])
def test_a_zero_in_disguise_gets_no_sign_from_rounding(env, build):
    pool, x, oo, _ = env
    c = build(pool)
    # c is 0; its double value is ±1e-16 or so. c·exp(x) and c·x + 1/x tend
    # to 0: never ±∞ from the sign of a rounding error.
    for f in (c * T.exp(x), c * x + 1 / x):
        try:
            r = T.limit(f, x, oo).value
        except T.LimitError:
            continue
        assert infinity_sign(r) == 0 and abs(ball(r).mid) < 1e-30
    r = T.limit(c + 1 / x, x, oo).value
    assert infinity_sign(r) == 0 and abs(ball(r).mid) < 1e-30


def test_a_small_jump_is_a_jump(env):
    pool, x, _, _ = env
    f = T.sign(x) / pool.integer(10**15)
    zero = pool.integer(0)
    assert_value(T.limit(f, x, zero, "+").value, Fraction(1, 10**15))
    assert_value(T.limit(f, x, zero, "-").value, Fraction(-1, 10**15))
    # The one-sided limits differ by 2·10^-15: no two-sided limit.
    with pytest.raises(T.LimitError):
        T.limit(f, x, zero)


# -- infinite sums: the limit of the partial sums keeps the constant -----------------


def test_telescoping_sum_with_large_offsets(env):
    pool, x, oo, _ = env
    c = 10**14
    term = 1 / ((x + pool.integer(c + 1)) * (x + pool.integer(c + 2)))
    r = T.sum_definite(term, x, pool.integer(0), oo).value
    want = Fraction(1, c + 1)
    # Exactly 1/(10^14 + 1): (10^14 + 1)·r − 1 vanishes far below 10^-14.
    assert abs(ball(pool.integer(c + 1) * r - 1).mid) < 1e-40
    assert_value(r, want)
    # The partial sums against exact fractions.
    n = pool.symbol("n", Domain.Integer)
    partial = T.sum_definite(term, x, pool.integer(0), n).value
    for m in (0, 3, 10):
        exact = sum(Fraction(1, (j + c + 1) * (j + c + 2)) for j in range(m + 1))
        assert abs(ball((partial - pool.rational(exact.numerator, exact.denominator)) * pool.integer(10**28),
                        {n: m}).mid) < 1e-10


def test_geometric_sum_with_a_tiny_ratio(env):
    pool, _, oo, _ = env
    k = pool.symbol("k", Domain.Integer)
    for term in (pool.integer(10) ** (-17 * k), (1 / pool.integer(10**17)) ** k):
        r = T.sum_definite(term, k, pool.integer(1), oo).value
        want = Fraction(1, 10**17 - 1)
        assert abs(ball(pool.integer(10**17 - 1) * r - 1).mid) < 1e-40
        assert_value(r, want)


def test_improper_integrals_with_small_constants(env):
    pool, x, oo, _ = env
    zero, eps = pool.integer(0), 1 / pool.integer(10**15)
    with mpmath.workdps(50):
        e = mpmath.mpf(10) ** -15
        cases = [
            (T.exp(-x) * eps, e),
            (1 / ((x + pool.integer(10**14)) * (x + pool.integer(10**14 + 1))), mpmath.log1p(mpmath.mpf(10) ** -14)),
            # F(∞) − F(0) with F(∞) = ε·π/2: the limit at the bound keeps ε.
            (T.atan(x) - T.atan(x - eps), mpmath.quad(lambda z: mpmath.atan(e / (1 + z * (z - e))), [0, 1, mpmath.inf])),
        ]
        cases = [(f, float(v)) for f, v in cases]
    for f, want in cases:
        assert_value(T.integrate_definite(f, x, zero, oo).value, want, rel=1e-9)


# -- signs from the declared domain and the assumptions ----------------------------


def test_geometric_sum_ratio_decided_by_the_domain(env):
    pool, _, oo, a = env
    k = pool.symbol("k", Domain.Integer)
    r = T.sum_definite((1 / (a + 1)) ** k, k, pool.integer(0), oo).value
    for av in (Fraction(1, 2), Fraction(2), Fraction(7)):
        ref = mpmath.nsum(lambda j: (1 / (1 + mpf(av))) ** j, [0, mpmath.inf])
        assert_value(r, ref, {a: av}, rel=1e-10)
        assert_value(r, (av + 1) / av, {a: av})


def test_expectation_of_exp_under_an_exponential_law(env):
    pool, x, _, a = env
    r = T.expectation(T.exp(x), x, T.Exponential(a + 1))
    for av in (Fraction(1, 3), Fraction(2), Fraction(5)):
        lam = mpf(av) + 1
        ref = mpmath.quad(lambda z: mpmath.exp(z) * lam * mpmath.exp(-lam * z), [0, mpmath.inf])
        assert_value(r, ref, {a: av}, rel=1e-10)


def test_power_of_a_positive_parameter_names_log_a(env):
    pool, x, oo, a = env
    with pytest.raises(T.LimitError) as e:
        T.limit(a**x, x, oo)
    assert e.value.code == "E-LIMIT-006"
    text = str(e.value)
    # a > 0 is declared: the open sign is that of log(a), decided by a vs 1.
    assert "the sign of `a` is unknown" not in text
    assert "`log(a)`" in text and "`a > 1`" in text and "`a < 1`" in text


@pytest.mark.parametrize("bound, base, want", [
    ("gt", 2.5, "oo"), ("lt", 0.5, 0),
])
def test_assumptions_decide_the_power(env, bound, base, want):
    pool, x, oo, a = env
    A = T.Assumptions(pool)
    A.refine(getattr(pool, bound)(a, pool.integer(1)))
    T.push_assumptions(A)
    try:
        r = T.limit(a**x, x, oo).value
        s = T.limit((a - 1) * x, x, oo).value
    finally:
        T.pop_assumptions()
    # Against a value of a that the assumption admits, far out.
    far = mpmath.power(base, 200)
    if want == "oo":
        assert far > 1e70 and infinity_sign(r) == 1 and infinity_sign(s) == 1
    else:
        assert far < 1e-50 and ball(r).mid == 0 and ball(r).is_exact and infinity_sign(s) == -1


def test_log_of_a_sum_above_one_is_signed(env):
    pool, x, oo, a = env
    # log(a + 1) > 0 for a > 0: (a + 1)^x → ∞ and (a + 1)^−x → 0.
    assert infinity_sign(T.limit((a + 1) ** x, x, oo).value) == 1
    r = T.limit((a + 1) ** (-x), x, oo).value
    assert ball(r).mid == 0 and ball(r).is_exact


# -- series: exact zero tests on the coefficients -----------------------------------


def test_series_with_a_constant_below_rounding(env):
    pool, x, _, _ = env
    c = T.exp(pool.integer(-40))  # 4.2e-18, below any double tolerance
    s = T.series(1 / (c + x), x, pool.integer(0), 3).truncated()
    cv = mpmath.exp(-40)
    for xv in (mpmath.mpf("1e-19"), mpmath.mpf("-3e-20")):
        want = 1 / (cv + xv)
        got = ball(s, {x: Fraction(str(xv))}).mid
        assert abs(got - want) <= 1e-4 * abs(want)


def test_series_with_a_constant_beyond_the_double_range(env):
    pool, x, _, _ = env
    # log(exp(-1000) + x) = -1000 + x·e^1000 − x²·e^2000/2 + …: coefficients
    # no double holds, checked in ball arithmetic at x = exp(-1010).
    s = T.series(T.log(T.exp(pool.integer(-1000)) + x), x, pool.integer(0), 3).truncated()
    got = T.interval_eval(T.subs(s, {x: T.exp(pool.integer(-1010))}), {}, 256).mid
    with mpmath.workdps(60):
        want = float(mpmath.log(mpmath.exp(-1000) + mpmath.exp(-1010)))
    assert abs(got - want) <= 1e-12 * abs(want)


def _under(pool, predicate, call):
    A = T.Assumptions(pool)
    A.refine(predicate)
    T.push_assumptions(A)
    try:
        return call()
    finally:
        T.pop_assumptions()


def test_assumed_bounds_decide_sums_integrals_and_expectations(env):
    pool, x, oo, a = env
    k = pool.symbol("k", Domain.Integer)
    one = pool.integer(1)
    # a < 1: Σ a^k = 1/(1 − a); a > 1: Σ a^-k = a/(a − 1), ∫_0^∞ exp(-(a − 1)x) dx
    # = 1/(a − 1), and E[exp(X)] = a/(a − 1) for X ~ Exponential(a).
    below = _under(pool, pool.lt(a, one), lambda: T.sum_definite(a**k, k, pool.integer(0), oo).value)
    for av in (Fraction(1, 5), Fraction(3, 4)):
        assert_value(below, mpmath.nsum(lambda j: mpf(av) ** j, [0, mpmath.inf]), {a: av}, rel=1e-10)
    above = _under(pool, pool.gt(a, one), lambda: (
        T.sum_definite((1 / a) ** k, k, pool.integer(0), oo).value,
        T.integrate_definite(T.exp(-(a - 1) * x), x, pool.integer(0), oo).value,
        T.expectation(T.exp(x), x, T.Exponential(a))))
    for av in (Fraction(3, 2), Fraction(4)):
        A = mpf(av)
        refs = (mpmath.nsum(lambda j: A ** -j, [0, mpmath.inf]),
                mpmath.quad(lambda z: mpmath.exp(-(A - 1) * z), [0, mpmath.inf]),
                mpmath.quad(lambda z: mpmath.exp(z) * A * mpmath.exp(-A * z), [0, mpmath.inf]))
        for got, ref in zip(above, refs):
            assert_value(got, ref, {a: av}, rel=1e-10)
    # Without the bound the sign of log(a) stays open, and the refusal says so.
    with pytest.raises(T.SumError) as e:
        T.sum_definite(a**k, k, pool.integer(0), oo)
    assert "`log(a)`" in str(e.value) and "`a > 1`" in str(e.value)


def test_bounds_on_a_symbol_sign_shifted_and_logged_forms(env):
    pool, x, oo, _ = env
    b = pool.symbol("b")
    two = pool.integer(2)
    # b > 2: b − 2 > 0, log(b − 1) > 0, 1/(b − 1) < 1 and 2/b < 1; 3 − b has
    # no sign (b = 2.5 and b = 4 both hold).
    got = _under(pool, pool.gt(b, two), lambda: [
        T.limit((b - two) * x, x, oo).value,
        T.limit(T.log(b - 1) * x, x, oo).value,
        T.limit((1 / (b - 1)) ** x, x, oo).value,
        T.limit((two / b) ** x, x, oo).value,
    ])
    assert [infinity_sign(v) for v in got[:2]] == [1, 1]
    for v in got[2:]:
        assert ball(v).mid == 0 and ball(v).is_exact
    for bv in (2.5, 4.0):  # mpmath at admissible points, far out
        assert mpmath.log(bv - 1) * 1e6 > 1e3 and (1 / (bv - 1)) ** 200 < 1e-30 and (2 / bv) ** 2000 < 1e-30
    with pytest.raises(T.LimitError) as e:
        _under(pool, pool.gt(b, two), lambda: T.limit((3 - b) * x, x, oo))
    assert e.value.code == "E-LIMIT-006" and "> 0` or `" in str(e.value)


def test_constant_factor_of_open_sign_is_named(env):
    pool, x, oo, a = env
    # log(2a) has the sign of 2a − 1, which a > 0 leaves open: the refusal
    # names it (it used to be the generic "could not be computed").
    for f in (T.log(2 * a) * x, (2 * a) ** x, (a / 2) ** x):
        with pytest.raises(T.LimitError) as e:
            T.limit(f, x, oo)
        assert e.value.code == "E-LIMIT-006" and "`a` does not decide it" in str(e.value)
    # Under b > 2 the same shapes are decided: (b/2)^x → ∞, x·log(b/2) → ∞.
    b = pool.symbol("b")
    got = _under(pool, pool.gt(b, pool.integer(2)),
                 lambda: [T.limit(T.log(b / 2) * x, x, oo).value, T.limit((b / 2) ** x, x, oo).value])
    assert [infinity_sign(v) for v in got] == [1, 1]
    assert mpmath.power(mpmath.mpf(2.5) / 2, 400) > 1e30
