"""multilimit: two-variable limits as verdicts (value, dne with witness
paths, undecided), with hand-derived answers."""

from fractions import Fraction

import mpmath
import pytest

import tessaryn


def test_verdicts(pool, x, y):
    zero = pool.integer(0)
    r = tessaryn.multilimit(x * y / (x ** 2 + y ** 2), x, y, zero, zero)
    assert set(r) == {"status", "path_a", "path_b"}
    assert r["status"] == "dne"
    assert r["path_a"]["description"] == "v = 0 (the u-axis)"
    assert r["path_b"]["description"] == "v = u"
    assert set(r["path_a"]) == {"description", "value", "value_numeric"}
    assert r["path_a"]["value_numeric"] == pytest.approx(0)
    assert r["path_b"]["value_numeric"] == pytest.approx(0.5)

    r = tessaryn.multilimit(x ** 2 * y / (x ** 4 + y ** 2), x, y, zero, zero)
    assert r["status"] == "dne"
    assert r["path_a"]["description"] == "v = 0 (the u-axis)"
    assert r["path_b"]["description"] == "v = u\u00b2"
    assert r["path_b"]["value_numeric"] == pytest.approx(0.5)

    r = tessaryn.multilimit(x ** 2 + y ** 2 + 5, x, y, zero, zero)
    assert set(r) == {"status", "value"} and r["status"] == "value"
    assert str(r["value"]) == "5"

    r = tessaryn.multilimit(x ** 2 + y, x, y, pool.integer(1), pool.integer(2))
    assert r["status"] == "value" and str(r["value"]) == "3"

    r = tessaryn.multilimit(x * y ** 2 / (x ** 2 + y ** 2), x, y, zero, zero)
    assert r["status"] == "value" and str(r["value"]) == "0"

    assert tessaryn.multilimit(x * y, x, x, zero, zero) == {"status": "undecided"}


def nested(pool, base, times):
    """base, then `times` times e = e*(1 + e): a DAG of about 3·times
    nodes whose expansion has degree 2^times."""
    e = base
    for _ in range(times):
        e = e * (pool.integer(1) + e)
    return e


def test_shared_subterms(pool, x, y):
    zero = pool.integer(0)
    # Three levels: small enough for the exact path limits. Along v = 0 the
    # value is 0, along v = u it is E(0)/2, with E(0) = 42 computed here by
    # the same recursion on integers.
    at_zero = 1
    for _ in range(3):
        at_zero = at_zero * (1 + at_zero)
    r = tessaryn.multilimit(nested(pool, x + 1, 3) * x * y / (x ** 2 + y ** 2), x, y, zero, zero)
    assert r["status"] == "dne"
    values = sorted([r["path_a"]["value_numeric"], r["path_b"]["value_numeric"]])
    assert values[0] == pytest.approx(0)
    assert at_zero / 2 in [pytest.approx(v) for v in values]
    # Forty levels: a polynomial of degree 2^40 that no path limit can
    # expand. The verdict comes at once (a 5 s limit would raise), and it
    # claims no value other than the true 0.
    tessaryn.push_budget(wall_ms=5000)
    try:
        r = tessaryn.multilimit(nested(pool, x + 1, 40) * y, x, y, zero, zero)
    finally:
        tessaryn.pop_budget()
    assert r["status"] in ("value", "undecided")
    if r["status"] == "value":
        assert tessaryn.eval_expr(r["value"], {}) == 0


# x^2 + y^2 plus a small term that tends to 0 along every line and to c/2
# along the curve y = x^k: (c, k). The limit at the origin does not exist.
SMALL_PEAK_CASES = [(Fraction(1, 10**6), 3), (Fraction(1, 10**6), 4), (Fraction(1, 10**30), 3)]


@pytest.mark.parametrize("c,k", SMALL_PEAK_CASES)
def test_small_terms_that_peak_on_a_curve(pool, x, y, c, k):
    zero = pool.integer(0)
    f = x**2 + y**2 + pool.rational(c.numerator, c.denominator) * x**k * y / (x ** (2 * k) + y**2)
    # The two limits, checked with mpmath at 50 digits: 0 along the x-axis,
    # c/2 along y = x^k.
    with mpmath.workdps(50):
        cm = mpmath.mpf(c.numerator) / c.denominator
        g = lambda s, t: s**2 + t**2 + cm * s**k * t / (s ** (2 * k) + t**2)  # noqa: E731
        s = mpmath.mpf(10) ** -40
        assert abs(g(s, 0)) < mpmath.mpf(10) ** -70
        assert abs(g(s, s**k) / (cm / 2) - 1) < mpmath.mpf(10) ** -20
    r = tessaryn.multilimit(f, x, y, zero, zero)
    assert r["status"] in ("dne", "undecided"), r
    if r["status"] == "dne":
        assert r["path_a"]["value"] != r["path_b"]["value"]


# x^2 + 10^-7 j(x): j jumps at 0 by 1 (floor), or is -1 on both sides of 0
# and 0 at 0 (floor(x) + floor(-x)); the ring samples' tolerance is 10^-6.
JUMP_CASES = [
    (lambda P, x: P.func("floor", [x]), lambda s: mpmath.floor(s)),
    (lambda P, x: P.func("floor", [x]) + P.func("floor", [-x]), lambda s: mpmath.floor(s) + mpmath.floor(-s)),
]


@pytest.mark.parametrize("make,mp_jump", JUMP_CASES)
def test_small_jumps_are_not_continuous(pool, x, y, make, mp_jump):
    # The value at the origin is 0; the one-sided limits along the x-axis,
    # by mpmath, are not both 0: the answer is not the value 0.
    zero = pool.integer(0)
    f = x**2 + pool.rational(1, 10**7) * make(pool, x)
    with mpmath.workdps(30):
        s = mpmath.mpf(10) ** -12
        sides = [t**2 + mp_jump(t) / 10**7 for t in (s, -s)]
        assert max(abs(v) for v in sides) > mpmath.mpf(10) ** -8
    r = tessaryn.multilimit(f, x, y, zero, zero)
    assert r["status"] != "value" or abs(tessaryn.eval_expr(r["value"], {})) > 1e-8, r
