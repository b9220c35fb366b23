"""integrate of pseudo-elliptic integrands on genus-one curves y^2 = P(x),
deg P = 3 or 4, whose residue divisor is torsion: each has an elementary
antiderivative (built here as the derivative of log(A + B sqrt(P)) or a
classical closed form) and must get one that differentiates back at 20
random points where P > 0, never E-INT-004. A divisor of infinite order
(checked against the PARI/GP order fixture of the core tests) may get no
elementary answer, and a right one if any."""

import os
import random
import zlib

import mpmath
import pytest

import tessaryn as T
from mp_rebuild import value

mpmath.mp.dps = 30

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "cpp", "integrate", "algebraic", "genus1", "data",
                       "orders.txt")


def build(text):
    pool = T.ExprPool()
    x = pool.symbol("x")

    def wrap(a):
        return pool.integer(a) if isinstance(a, int) else a

    ns = {name: (lambda name: lambda a: pool.func(name, [wrap(a)]))(name) for name in ("log", "sqrt")}
    ns.update(x=x, R=lambda p, q: pool.rational(p, q), I=pool.integer)
    return eval(text, {"__builtins__": {}}, ns), x  # noqa: S307


def reference(text, t):
    ns = {"x": t, "log": mpmath.log, "sqrt": mpmath.sqrt, "R": lambda p, q: mpmath.mpf(p) / q, "I": mpmath.mpf}
    try:
        v = eval(text, {"__builtins__": {}}, ns)  # noqa: S307
    except (ZeroDivisionError, ValueError):
        return None
    return None if isinstance(v, mpmath.mpc) or not mpmath.isfinite(v) else v


def assert_differentiates_back(F, x, text, intervals):
    rnd = random.Random(zlib.crc32(text.encode()))
    compared = 0
    for i in range(20):
        lo_i, hi_i = intervals[i % len(intervals)]
        t = rnd.uniform(lo_i, hi_i)
        want = reference(text, mpmath.mpf(t))
        if want is None or abs(want) > 1e3:
            continue
        h = 1e-6 * max(1.0, abs(t))
        lo, hi = value(F, x, t - h), value(F, x, t + h)
        if lo is None or hi is None:
            continue
        got = (hi - lo) / (2 * h)
        assert got == pytest.approx(float(want), rel=1e-5, abs=1e-6), (text, str(F), t)
        compared += 1
    assert compared >= 16, (text, str(F))


# (integrand, intervals where P > 0 to sample, an antiderivative for reference)
PSEUDO_ELLIPTIC = [
    # log(sqrt(x^3 + 1) - 1)
    ("R(3,2)/x + R(3,2)/(x*sqrt(x**3 + 1))", [(0.2, 3.0), (-0.95, -0.1)]),
    # (3/4) log((sqrt(x^3 + 1) - 1)/(sqrt(x^3 + 1) + 1))
    ("R(9,4)/(x*sqrt(x**3 + 1))", [(0.2, 3.0), (-0.95, -0.1)]),
    # Chebyshev: -(1/8) log((x^6 + 15x^4 - 80x^3 + 27x^2 - 528x + 781) sqrt(P)
    #                       - (x^8 + 20x^6 - 128x^5 + 54x^4 - 1408x^3 + 3124x^2 + 10001))
    ("x/sqrt(x**4 + 10*x**2 - 96*x - 71)", [(4.5, 9.0), (-4.0, -1.0)]),
    # (1/2) log((x^2 + 2 + sqrt(P))/(x^2 + 2 - sqrt(P))), P = x^4 - x^3 + 6x^2 + 3x + 4
    ("(x**4 - 4*x**3 - 15*x**2 + 8*x + 6)/(2*x*(x - 3)*(x + 1)*sqrt(x**4 - x**3 + 6*x**2 + 3*x + 4))",
     [(0.2, 2.8), (3.2, 6.0), (-3.0, -1.2), (-0.8, -0.2)]),
    # log(x^2 + x - 1 + sqrt(P)), P = (x^2 + x - 1)^2 - 3 (x - 1)^2 (x + 2): the
    # part without the radical and the radical part together
    ("R(3,2)*(x + 1)/((x - 1)*(x + 2)) + (x**3 - 6*x - 1)/(2*(x - 1)*(x + 2)*sqrt(x**4 - x**3 - x**2 + 7*x - 5))",
     [(1.1, 4.0), (-5.0, -3.0)]),
]


@pytest.mark.parametrize("text,intervals", PSEUDO_ELLIPTIC)
def test_pseudo_elliptic_integrands_are_integrated(text, intervals):
    f, x = build(text)
    r = T.integrate(f, x)  # E-INT-004 or any other failure here is a fault
    assert "genus1_elliptic_log" in [s["rule"] for s in r.steps], (text, [s["rule"] for s in r.steps])
    assert_differentiates_back(r.value, x, text, intervals)


def fixture_order(a, b, px, py):
    with open(FIXTURE) as fh:
        for line in fh:
            if line.startswith("#"):
                continue
            fa, fb, fx, fy, order = line.split()
            if (fa, fb, fx, fy) == (str(a), str(b), str(px), str(py)):
                return int(order)
    raise AssertionError("point not in the fixture")


def test_infinite_order_divisor_gets_no_wrong_answer():
    # Residues +1 and -1 at (-2, 3) and (-2, -3) on y^2 = x^3 + 17: the class
    # is 2 (-2, 3), of infinite order by PARI/GP.
    assert fixture_order(0, 17, -2, 3) == 0
    text = "3/((x + 2)*sqrt(x**3 + 17))"
    f, x = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code in ("E-INT-001", "E-INT-004"), str(e)
    else:
        assert_differentiates_back(r.value, x, text, [(-1.5, 3.0)])
