"""limit: powers with a constant base at infinity, the special functions at
±infinity, and radicals at finite points, each checked against mpmath near
the point (mpmath.limit for finite values, growth with the right sign for
infinite ones)."""

import math

import mpmath
import pytest

import tessaryn

mpmath.mp.dps = 60


def value_of(result):
    text = str(result.value)
    if text == "\u221e":
        return math.inf
    if text in ("(-1 * \u221e)", "(\u221e * -1)"):
        return -math.inf
    return tessaryn.eval_expr(result.value, {})


def check(pool, x, expr, ref, point, direction=None):
    """Compare tessaryn's limit of expr with mpmath's reference ref (a
    function of an mpf) at point (a number, or ±inf)."""
    if point == math.inf:
        p = pool.pos_infinity()
    elif point == -math.inf:
        p = pool.integer(-1) * pool.pos_infinity()
    else:
        p = pool.rational(*point.as_integer_ratio()) if isinstance(point, float) else pool.integer(point)
    got = value_of(tessaryn.limit(expr, x, p, direction))
    sgn = -1 if direction == "-" else 1
    if math.isinf(point):
        near = [mpmath.mpf(math.copysign(1, point)) * mpmath.mpf(10) ** k for k in (3, 5)]
    else:
        near = [mpmath.mpf(point) + sgn * mpmath.mpf(10) ** -k for k in (8, 16)]
    if math.isinf(got):
        # Large, growing, with the sign of the value.
        a, b = (ref(t) for t in near)
        assert a * got > 0 and b * got > 0 and abs(b) > abs(a) > 10, (expr, a, b)
        return
    if math.isinf(point):
        want = mpmath.limit(ref, mpmath.inf if point > 0 else -mpmath.inf)
        assert got == pytest.approx(float(want), rel=1e-7, abs=1e-9)
    else:
        # Roots make Richardson extrapolation unreliable: the values at
        # distances 1e-8 and 1e-16 approach the limit instead.
        a, b = (ref(t) for t in near)
        assert abs(b - got) < 1e-5 and abs(b - got) <= abs(a - got), (expr, a, b)


def test_powers_with_a_constant_base_at_infinity(pool, x):
    two, three, half = pool.integer(2), pool.integer(3), pool.rational(1, 2)
    exp = lambda e: pool.func("exp", [e])  # noqa: E731
    oo, noo = math.inf, -math.inf
    table = [
        (two ** x / x ** 2, lambda t: 2 ** t / t ** 2, oo),
        (x ** 5 / two ** x, lambda t: t ** 5 / 2 ** t, oo),
        (three ** x / two ** x, lambda t: 3 ** t / 2 ** t, oo),
        (two ** x / three ** x * x ** 4, lambda t: 2 ** t / 3 ** t * t ** 4, oo),
        ((two ** x + x) / (two ** x + 1), lambda t: (2 ** t + t) / (2 ** t + 1), oo),
        (two ** (x + 1) / (two ** x + x ** 3), lambda t: 2 ** (t + 1) / (2 ** t + t ** 3), oo),
        ((two ** x + x ** 2) / (two ** x - x), lambda t: (2 ** t + t ** 2) / (2 ** t - t), oo),
        (half ** x * x ** 3, lambda t: mpmath.mpf(0.5) ** t * t ** 3, oo),
        (two ** x * exp(-x) * x, lambda t: 2 ** t * mpmath.exp(-t) * t, oo),
        (two ** (-x) * x, lambda t: 2 ** (-t) * t, noo),
        (two ** (x * x) / three ** x, lambda t: 2 ** (t * t) / 3 ** t, oo),
    ]
    for expr, ref, point in table:
        check(pool, x, expr, ref, point)


def test_special_functions_at_infinity(pool, x):
    """Ci, li, Chi, Shi, the Fresnel integrals (and Si, Ei, erfc) of an
    argument tending to ±infinity, by its limit or its slope; mpmath's
    values far out confirm each answer."""
    f = lambda n, e: pool.func(n, [e])  # noqa: E731
    oo, noo = math.inf, -math.inf
    # mpmath's Fresnel integrals use sin(π t²/2); both forms tend to ±1/2.
    table = [
        (f("Ci", x), mpmath.ci, oo),
        (f("Ci", 2 * x + 1), lambda t: mpmath.ci(2 * t + 1), oo),
        (f("li", x), mpmath.li, oo),
        (f("li", x / 2), lambda t: mpmath.li(t / 2), oo),
        (f("Chi", x ** 2), lambda t: mpmath.chi(t ** 2), oo),
        (f("Shi", x), mpmath.shi, noo),
        (f("Shi", -3 * x), lambda t: mpmath.shi(-3 * t), oo),
        (f("fresnels", x), mpmath.fresnels, oo),
        (f("fresnelc", x), mpmath.fresnelc, noo),
        (f("fresnels", f("sqrt", x)), lambda t: mpmath.fresnels(mpmath.sqrt(t)), oo),
        (f("Si", x) + f("Ci", x), lambda t: mpmath.si(t) + mpmath.ci(t), oo),
        (f("Si", -x), lambda t: mpmath.si(-t), oo),
        (f("Ei", -x), lambda t: mpmath.ei(-t), oo),
        (f("erfc", -x), lambda t: mpmath.erfc(-t), oo),
    ]
    for expr, ref, point in table:
        p = pool.pos_infinity() if point > 0 else pool.integer(-1) * pool.pos_infinity()
        got = value_of(tessaryn.limit(expr, x, p))
        far = [math.copysign(10.0 ** k, point) for k in (6, 12)]
        a, b = (ref(mpmath.mpf(t)) for t in far)
        if math.isinf(got):
            assert a * got > 0 and b * got > 0 and abs(b) > abs(a) > 10, str(expr)
        else:
            assert abs(b - got) < 1e-5 and abs(b - got) <= abs(a - got) + 1e-12, str(expr)
    # Where the table has no value (Ci, li, Chi at −∞ are complex), no
    # value is given.
    for name in ("Ci", "Chi"):
        with pytest.raises(tessaryn.LimitError):
            tessaryn.limit(f(name, x), x, pool.integer(-1) * pool.pos_infinity())


def test_logarithmic_integrals_at_a_vanishing_argument(pool, x):
    """Sums of c·Ei(u), c·Ci(u), c·Chi(u) with u tending to 0 (and li(v) =
    Ei(log v) with v tending to 1), each γ + log|u| + a series that vanishes:
    the logarithms decide the limit when the γ's cancel or when it is
    infinite; mpmath near the point is the reference. Where γ stays
    (Ei(x) − log x), no other value is given."""
    ei = lambda e: pool.func("Ei", [e])  # noqa: E731
    ci, chi, li = (lambda e, n=n: pool.func(n, [e]) for n in ("Ci", "Chi", "li"))
    M = mpmath
    oo = math.inf
    table = [
        (ei(-x) - ei(-2 * x), lambda t: M.ei(-t) - M.ei(-2 * t), 0, "+"),
        (ei(x) - ei(3 * x), lambda t: M.ei(t) - M.ei(3 * t), 0, "-"),
        (2 * ei(x) - ei(2 * x) - ei(x / 2), lambda t: 2 * M.ei(t) - M.ei(2 * t) - M.ei(t / 2), 0, "+"),
        (ei(-x), lambda t: M.ei(-t), 0, "+"),
        (ei(x) + 5, lambda t: M.ei(t) + 5, 0, "-"),
        (3 * ei(x) - 3 * ei(pool.func("sin", [x])), lambda t: 3 * M.ei(t) - 3 * M.ei(M.sin(t)), 0, "+"),
        (ei(1 / x) - ei(2 / x), lambda t: M.ei(1 / t) - M.ei(2 / t), oo, None),
        (ci(x) - ci(2 * x), lambda t: M.ci(t) - M.ci(2 * t), 0, "+"),
        (chi(3 * x) - chi(x) + ci(x), lambda t: M.chi(3 * t) - M.chi(t) + M.ci(t), 0, "+"),
        (li(x) - li(x ** 2), lambda t: M.li(t) - M.li(t ** 2), 1, "+"),
        (li(x), M.li, 1, "-"),
    ]
    for expr, ref, point, direction in table:
        check(pool, x, expr, ref, point, direction)
    try:
        r = tessaryn.limit(ei(x) - pool.func("log", [x]), x, pool.integer(0), "+")
    except tessaryn.LimitError:
        return
    assert value_of(r) == pytest.approx(float(M.euler), rel=1e-12)


def test_roots_of_the_variable_become_powers(pool, x):
    """One-sided limits at finite points with x^(1/3), sqrt(x) and roots of
    x − a: x = a ± t^n turns them into powers of t; mpmath's one-sided
    limits are the reference."""
    f = lambda n, e: pool.func(n, [e])  # noqa: E731
    sq = lambda e: f("sqrt", e)  # noqa: E731
    third, h = pool.rational(1, 3), pool.rational(3, 2)
    M = mpmath
    table = [
        (f("sin", x ** third) / x ** third, lambda t: M.sin(M.cbrt(t)) / M.cbrt(t), 0, "+"),
        ((sq(x) - f("sin", sq(x))) / x ** h, lambda t: (M.sqrt(t) - M.sin(M.sqrt(t))) / t ** 1.5, 0, "+"),
        (f("log", 1 + sq(x)) / sq(x), lambda t: M.log(1 + M.sqrt(t)) / M.sqrt(t), 0, "+"),
        ((f("exp", sq(x - 1)) - 1) / sq(x - 1), lambda t: (M.exp(M.sqrt(t - 1)) - 1) / M.sqrt(t - 1), 1, "+"),
        ((1 - f("cos", x ** third)) / x ** pool.rational(2, 3), lambda t: (1 - M.cos(M.cbrt(t))) / M.cbrt(t) ** 2,
         0, "+"),
        ((f("exp", x ** third) - 1) / x ** third, lambda t: (M.exp(M.cbrt(t)) - 1) / M.cbrt(t), 0, "+"),
        (sq(2 - x) / f("sin", sq(2 - x)), lambda t: M.sqrt(2 - t) / M.sin(M.sqrt(2 - t)), 2, "-"),
    ]
    for expr, ref, point, direction in table:
        check(pool, x, expr, ref, point, direction)


def test_exponentials_whose_growth_ratio_is_irrational(pool, x):
    """2^x against 3^x: with ω = 3^−x the other exponential is ω^(−log 2/log 3),
    a real but irrational power; the leading term is read off in real
    exponents. mpmath's limits far out are the reference."""
    two, three, five = pool.integer(2), pool.integer(3), pool.integer(5)
    oo = math.inf
    table = [
        ((three ** x + two ** x) / (three ** x - x), lambda t: (3 ** t + 2 ** t) / (3 ** t - t)),
        ((five ** x - two ** x) / (five ** x + three ** x), lambda t: (5 ** t - 2 ** t) / (5 ** t + 3 ** t)),
        ((two ** x - three ** x) / (two ** x + three ** x), lambda t: (2 ** t - 3 ** t) / (2 ** t + 3 ** t)),
        ((three ** x - two ** x) / two ** x, lambda t: (3 ** t - 2 ** t) / 2 ** t),
        ((two ** x + x) / three ** x, lambda t: (2 ** t + t) / 3 ** t),
        ((two ** x - five ** x) * x / three ** x, lambda t: (2 ** t - 5 ** t) * t / 3 ** t),
    ]
    for expr, ref in table:
        check(pool, x, expr, ref, oo)


def test_leading_terms_of_puiseux_expansions(pool, x):
    """At 0+, quotients whose parts need fractional powers of a sum
    (sqrt(x + x^2) = x^(1/2)·(1 + x/2 + …)) are read off the first term of
    their Puiseux expansion."""
    f = lambda n, e: pool.func(n, [e])  # noqa: E731
    sq = lambda e: f("sqrt", e)  # noqa: E731
    M = mpmath
    third = pool.rational(1, 3)
    table = [
        ((sq(x + x ** 2) - sq(x)) / x ** pool.rational(3, 2), lambda t: (M.sqrt(t + t ** 2) - M.sqrt(t)) / t ** 1.5),
        ((sq(x + x ** 3) - sq(x)) / x ** pool.rational(5, 2), lambda t: (M.sqrt(t + t ** 3) - M.sqrt(t)) / t ** 2.5),
        (((x + x ** 2) ** third - x ** third) / x ** pool.rational(4, 3),
         lambda t: (M.cbrt(t + t ** 2) - M.cbrt(t)) / M.cbrt(t) ** 4),
        ((sq(x + x ** 2) - sq(x)) / x ** 2, lambda t: (M.sqrt(t + t ** 2) - M.sqrt(t)) / t ** 2),
    ]
    with mpmath.workdps(60):  # the references cancel about 40 digits at 1e-16
        for expr, ref in table:
            check(pool, x, expr, ref, 0, "+")


def test_log_products_constant_factors_and_radicals_at_infinity(pool, x):
    """x·log x at 0+, a constant factor in front of an infinite limit (its
    sign decides, an unknown sign is E-LIMIT-006), and radicals at ±∞ read
    off the series of x = ±1/t."""
    f = lambda n, e: pool.func(n, [e])  # noqa: E731
    sq = lambda e: f("sqrt", e)  # noqa: E731
    M = mpmath
    a = pool.symbol("a", tessaryn.Domain.Positive)
    oo, noo = math.inf, -math.inf
    table = [
        (x * f("log", x), lambda t: t * M.log(t), 0, "+"),
        (a / x, lambda t: 2 / t, 0, "+"),
        (-a / x, lambda t: -2 / t, 0, "+"),
        (sq(x ** 2 + x) - x, lambda t: M.sqrt(t ** 2 + t) - t, oo, None),
        (sq(x ** 2 + 1) / x, lambda t: M.sqrt(t ** 2 + 1) / t, noo, None),
        ((x ** 3 + x ** 2) ** pool.rational(1, 3) - x, lambda t: M.cbrt(t ** 3 + t ** 2) - t, oo, None),
    ]
    with mpmath.workdps(60):
        for expr, ref, point, direction in table:
            check(pool, x, expr, ref, point, direction)
    with pytest.raises(tessaryn.LimitError) as e:
        tessaryn.limit(pool.symbol("k") / x, x, pool.integer(0), "+")
    assert e.value.code == "E-LIMIT-006"
