"""real_roots, refine_root, RootInterval and ArbBall from Python: the fixed
cases, every real root of random, Mignotte-type, Wilkinson-type and
Chebyshev polynomials in exactly one interval with the count of SymPy's
Sturm-sequence count_roots (test_roots_reference.json, written by
test_roots_reference_make.py), roots far from the origin, balls that
contain their root, the budget stop, and the ball class itself."""

import json
import math
import os
from decimal import Decimal, getcontext
from fractions import Fraction

import pytest

import tessaryn
from tessaryn import ArbBall, ExprPool, RootInterval

from byte_limits import sweep_byte_limits

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_roots_reference.json")) as fh:
    REF = json.load(fh)

getcontext().prec = 80


def exact(pair):
    n, d = pair
    return Fraction(int(n), int(d))


def ends(iv):
    return exact(iv.lo_exact()), exact(iv.hi_exact())


@pytest.fixture
def px():
    pool = ExprPool()
    return pool, pool.symbol("x")


def poly_of(pool, x, coeffs):
    return pool.add([pool.integer(int(c)) * x ** k for k, c in enumerate(coeffs) if int(c) != 0])


def test_fixed_cases(px):
    pool, x = px
    cases = [
        (x ** 2 - 4, [(-2, -2), (2, 2)]),
        (x ** 2 - 2, [(Fraction(-3, 2), -1), (1, Fraction(3, 2))]),
        ((x - 1) ** 2 * (x + 3), [(-3, -3), (1, 1)]),
        (x ** 3 - x, [(-1, -1), (0, 0), (1, 1)]),
        ((x ** 2 - 2) * (x - 1), [(Fraction(-3, 2), -1), (1, 1), (1, 2)]),
        ((3 * x - 1) * (5 * x + 2) * (x - 7), [(Fraction(-2, 5),) * 2, (Fraction(1, 3),) * 2, (7, 7)]),
        (x - 300000, [(300000, 300000)]),
        (x ** 2 - pool.rational(1, 4), [(Fraction(-1, 2),) * 2, (Fraction(1, 2),) * 2]),
        (x / 2 - 1, [(2, 2)]),
        ((x - 1) ** 2, [(1, 1)]),
        (x ** 2 + 1, []),
        (pool.integer(7), []),
    ]
    for expr, want in cases:
        got = [ends(iv) for iv in tessaryn.real_roots(expr, x)]
        assert got == [(Fraction(a), Fraction(b)) for a, b in want], str(expr)


def test_errors(px):
    pool, x = px
    with pytest.raises(tessaryn.RealRootError) as e:
        tessaryn.real_roots(pool.integer(0), x)
    assert e.value.code == "E-ROOT-002"
    assert str(e.value) == ("[E-ROOT-002] zero polynomial has infinitely many roots (E-ROOT-002)\n"
                            "Remediation: real_roots is only defined for non-zero polynomials")
    for bad in (x * pool.symbol("y"), tessaryn.sin(x), 1 / x):
        with pytest.raises(tessaryn.RealRootError) as e:
            tessaryn.real_roots(bad, x)
        assert e.value.code == "E-ROOT-001"
        assert str(e.value).startswith("[E-ROOT-001] not a polynomial: ")
        assert e.value.remediation == \
            "ensure the input is a polynomial expression with integer coefficients in a single variable"
        assert e.value.span is None
    (iv,) = tessaryn.real_roots(x / 2 - 1, x)
    with pytest.raises(tessaryn.RealRootError) as e:
        tessaryn.refine_root(x / 2 - 1, iv, x)
    assert e.value.code == "E-ROOT-001"
    with pytest.raises(TypeError):
        tessaryn.refine_root(x ** 2 - 2, iv, x, 100)
    with pytest.raises(TypeError):
        tessaryn.refine_root(x ** 2 - 2, (1, 2), x)
    with pytest.raises(tessaryn.PoolError):
        tessaryn.real_roots(x, ExprPool().symbol("x"))
    with pytest.raises(TypeError):
        RootInterval()


def test_roots_lie_in_exactly_one_interval_and_counts_match_sturm(px):
    pool, x = px
    # The reference roots are exact where they are rational and within
    # 10^-64 of the root otherwise; a point interval holds the root it is
    # within 10^-45 of, an interval with lo < hi the roots strictly between
    # its ends (an end may be a root listed as a point of its own).
    tol = Fraction(1, 10 ** 45)
    for case in REF["roots"]:
        got = tessaryn.real_roots(poly_of(pool, x, case["coeffs"]), x)
        assert len(got) == case["count"] == len(case["roots"]), case["kind"]
        intervals = [ends(iv) for iv in got]
        for (lo, hi), (lo2, _) in zip(intervals, intervals[1:]):
            assert hi <= lo2, case["kind"]
        roots = [Fraction(Decimal(text)) for text in case["roots"]]
        holds = [[(lo == hi and abs(root - lo) < tol) or (lo < hi and lo < root < hi) for lo, hi in intervals]
                 for root in roots]
        for text, row in zip(case["roots"], holds):
            assert sum(row) == 1, (case["kind"], text)
        for k, iv in enumerate(intervals):
            assert sum(row[k] for row in holds) == 1, (case["kind"], iv)


def test_roots_far_from_the_origin(px):
    pool, x = px
    big = pool.integer(10 ** 15)
    cases = [
        (x - 10 ** 6, 1),
        ((x - 10 ** 6) * (x - 10 ** 6 - 1), 2),
        ((x - big * big) * (x - big * big - 1) * (x + 3), 3),
        (x ** 2 - big * big * 3, 2),
    ]
    for expr, n in cases:
        got = tessaryn.real_roots(expr, x)
        assert len(got) == n, str(expr)
    assert ends(tessaryn.real_roots(x - 10 ** 6, x)[0]) == (10 ** 6, 10 ** 6)
    lo, hi = ends(tessaryn.real_roots(x ** 2 - big * big * 3, x)[1])
    assert lo < Fraction(int(Decimal(3).sqrt() * 10 ** 30), 10 ** 15) < hi


def test_refinement_gives_balls_around_the_root(px):
    pool, x = px
    got = tessaryn.real_roots(x ** 2 - 2, x)
    b = tessaryn.refine_root(x ** 2 - 2, got[1], x)
    assert isinstance(b, ArbBall)
    assert abs(b.mid - 1.4142135623730951) < 1e-15
    assert b.rad < 1e-15
    assert b.lo <= math.sqrt(2) <= b.hi
    assert b.contains(math.sqrt(2))
    point = tessaryn.refine_root(x ** 2 - 4, tessaryn.real_roots(x ** 2 - 4, x)[1], x)
    assert point.mid == 2.0 and point.rad == 0.0 and point.is_exact
    # Every root of a Chebyshev polynomial: cos((2k - 1) pi / (2n)).
    case = next(c for c in REF["roots"] if c["kind"] == "chebyshev")
    p = poly_of(pool, x, case["coeffs"])
    n = len(case["coeffs"]) - 1
    want = sorted(math.cos((2 * k - 1) * math.pi / (2 * n)) for k in range(1, n + 1))
    for iv, w in zip(tessaryn.real_roots(p, x), want):
        b = tessaryn.refine_root(p, iv, x)
        assert b.lo - 1e-15 <= w <= b.hi + 1e-15
        assert b.rad < 1e-14


def test_root_interval_texts(px):
    pool, x = px
    (half,) = tessaryn.real_roots(2 * x - 1, x)
    assert half.lo_exact() == ("1", "2") and half.hi_exact() == ("1", "2")
    assert repr(half) == str(half) == "RootInterval(0.5)"
    neg, pos = tessaryn.real_roots(x ** 2 - 2, x)
    assert repr(neg) == "RootInterval(-1.5, -1)"
    assert neg.lo_exact() == ("-3", "2") and neg.hi_exact() == ("-1", "1")
    assert neg.lo == -1.5 and pos.hi == 1.5
    (third,) = tessaryn.real_roots(3 * x + 1, x)
    # Truncated toward zero: just above -1/3, within one unit in the last place.
    assert Fraction(-1, 3) <= Fraction(third.lo) < Fraction(-1, 3) + Fraction(1, 2 ** 54)
    # Plain decimals without an exponent, of the doubles truncated toward
    # zero: 10^-10 lies just above the double below it.
    (tiny,) = tessaryn.real_roots(10 ** 10 * x - 1, x)
    assert repr(tiny) == "RootInterval(0.00000000009999999999999999)"
    assert tiny.lo == tiny.hi == math.nextafter(1e-10, 0.0)
    (small,) = tessaryn.real_roots(1024 * x + 1, x)
    assert repr(small) == "RootInterval(-0.0009765625)"
    (big,) = tessaryn.real_roots(x - 10 ** 20, x)
    assert repr(big) == "RootInterval(100000000000000000000)"


def test_isolation_stops_on_the_budget(px):
    pool, x = px
    p = poly_of(pool, x, REF["roots"][-1]["coeffs"])
    big = next(c for c in REF["roots"] if c["kind"] == "random" and len(c["coeffs"]) > 40)
    q = poly_of(pool, x, big["coeffs"])
    tessaryn.push_budget(max_steps=3)
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as e:
            tessaryn.real_roots(q, x)
        assert e.value.code == "E-BUDGET-002"
    finally:
        tessaryn.pop_budget()
    assert len(tessaryn.real_roots(p, x)) == REF["roots"][-1]["count"]


def test_arb_ball_class():
    b = ArbBall(1.0, -0.5)
    assert (b.lo, b.hi, b.mid, b.rad) == (0.5, 1.5, 1.0, 0.5)
    assert ArbBall(0.1).is_exact and not ArbBall(0.1, 1e-300).is_exact
    assert repr(ArbBall(1.5, 1e-10)) == str(ArbBall(1.5, 1e-10)) == "ArbBall(1.500000 ± 1.00e-10)"
    assert repr(ArbBall(2.0)) == "ArbBall(2.000000 ± 0.00e0)"
    with pytest.raises(ValueError, match="precision must be between 1 and 16777216 bits"):
        ArbBall(1.0, 0.0, prec=0)
    ArbBall(1.0, 0.0, prec=16777216)
    with pytest.raises(TypeError):
        ArbBall(1.0, 0.0, prec=None)
    with pytest.raises(ValueError, match="log undefined for a ball containing non-positive values"):
        ArbBall(0.0, 1.0).log()
    # A lower end of exactly 0 is accepted; the enclosure of [0, sqrt 2]
    # may reach a rounding below 0.
    root = ArbBall(1.0, 1.0).sqrt()
    assert -1e-30 < root.lo <= 0.0 and math.sqrt(2) <= root.hi < math.sqrt(2) + 1e-15
    with pytest.raises(ValueError, match="sqrt undefined for a ball containing negative values"):
        ArbBall(1.0, 2.0).sqrt()
    with pytest.raises(ZeroDivisionError, match="division by a ball containing zero"):
        ArbBall(1.0) / ArbBall(0.0, 0.5)
    with pytest.raises(TypeError):
        ArbBall(1.0) + 1.0
    with pytest.raises(TypeError):
        1.0 * ArbBall(1.0)
    nan = ArbBall(float("nan"))
    assert nan.lo == -math.inf and nan.hi == math.inf and nan.contains(5.0) and not nan.is_exact
    assert ArbBall(1e308, 1e308).hi == math.inf
    # A 128-bit ball whose ends are not doubles: outward rounding.
    third = ArbBall(1.0) / ArbBall(3.0)
    assert Fraction(third.lo) < Fraction(1, 3) < Fraction(third.hi)
    assert third.hi - third.lo < 1e-15
    s = ArbBall(0.5, 1e-3)
    for f, ref in ((ArbBall.exp, math.exp), (ArbBall.sin, math.sin), (ArbBall.cos, math.cos),
                   (ArbBall.log, math.log), (ArbBall.sqrt, math.sqrt)):
        r = f(s)
        for t in (0.499, 0.5, 0.501):
            assert r.lo <= ref(t) <= r.hi
    a, c = ArbBall(2.0, 0.25), ArbBall(-3.0, 0.5)
    for op, fn in ((lambda u, v: u + v, lambda u, v: u + v), (lambda u, v: u - v, lambda u, v: u - v),
                   (lambda u, v: u * v, lambda u, v: u * v), (lambda u, v: u / v, lambda u, v: u / v)):
        r = op(a, c)
        for u in (1.75, 2.0, 2.25):
            for v in (-3.5, -3.0, -2.5):
                assert r.lo <= fn(u, v) <= r.hi
    assert (-a).mid == -2.0 and (-a).rad == 0.25
    assert ArbBall(1.0).contains(1.0) and not ArbBall(1.0).contains(1.5)



def test_a_byte_limit_on_a_large_power_stops_the_isolation():
    """(h x)^10 (x - 1) with h of 900001 bits: the power's coefficient takes
    more than 1 MiB, admitted against the budget's byte limit. Under a
    smaller limit real_roots stops with E-BUDGET-004, never refusing the
    expression as not a polynomial; once admitted, the roots are the exact
    points 0 and 1. Each call on a fresh pool."""
    h = 2 ** 900000 + 1

    def roots():
        pool = ExprPool()
        x = pool.symbol("x")
        return [(r.lo_exact(), r.hi_exact()) for r in tessaryn.real_roots((pool.integer(h) * x) ** 10 * (x - 1), x)]

    want = [(("0", "1"), ("0", "1")), (("1", "1"), ("1", "1"))]
    assert roots() == want
    def same(got, limit):
        assert got == want, limit

    sweep_byte_limits(lambda _: roots(), same)
