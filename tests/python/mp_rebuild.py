"""Helpers of the integration tests: an expression of the system rebuilt
and evaluated by mpmath alone (30 digits, complex principal branches), the
check that an antiderivative differentiates back (mpmath.diff) at random
real points and is real wherever the integrand is, and the same check by
central differences of the system's own double values against an mpmath
reference of the integrand. Not a test module."""

import math
import random
import zlib

import mpmath
import pytest

import tessaryn as T

mpmath.mp.dps = 30

FUNCS = {
    "sqrt": mpmath.sqrt, "cbrt": mpmath.cbrt, "exp": mpmath.exp, "log": mpmath.log, "atan": mpmath.atan,
    "asin": mpmath.asin, "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh,
    "acos": mpmath.acos, "tan": mpmath.tan, "abs": abs, "EllipticF": mpmath.ellipf, "EllipticE": mpmath.ellipe,
    "EllipticPi": mpmath.ellippi,
}


def mp_value(e, t):
    """The value of e at x = t by mpmath alone (complex principal branches)."""
    n = e.node()
    tag = n[0]
    if tag == "integer":
        return mpmath.mpf(int(n[1]))
    if tag == "rational":
        return mpmath.mpf(int(n[1])) / int(n[2])
    if tag == "symbol":
        if n[1] == "pi":
            return +mpmath.pi
        assert n[1] == "x", n[1]
        return t
    if tag == "add":
        return mpmath.fsum(mp_value(a, t) for a in n[1])
    if tag == "mul":
        v = mpmath.mpf(1)
        for a in n[1]:
            v *= mp_value(a, t)
        return v
    if tag == "pow":
        b, k = mp_value(n[1], t), mp_value(n[2], t)
        if mpmath.im(k) == 0 and k == int(mpmath.re(k)):
            return b ** int(mpmath.re(k))
        return mpmath.power(b, k)
    if tag == "func":
        return FUNCS[n[1]](*[mp_value(a, t) for a in n[2]])
    if tag == "piecewise":
        for cond, val in n[1]:
            c = cond.node()
            assert c[0] == "predicate" and c[1] == "lt", c[:2]
            if mp_value(c[2][0], t) < mp_value(c[2][1], t):
                return mp_value(val, t)
        return mp_value(n[2], t)
    raise AssertionError(f"unexpected node {tag}")


def is_real(v):
    return abs(mpmath.im(v)) <= mpmath.mpf(10) ** -20 * (1 + abs(v))


def assert_antiderivative(F, f, lo, hi, seed, k=16):
    """F' = f at k random points of (lo, hi) where f is real, and F real there."""
    rnd = random.Random(seed)
    compared = 0
    for _ in range(4 * k):
        if compared == k:
            break
        t = mpmath.mpf(rnd.uniform(lo, hi))
        want = mp_value(f, t)
        if not is_real(want) or abs(want) > 1e6:
            continue
        assert is_real(mp_value(F, t)), (str(F), float(t))
        d = mpmath.diff(lambda s: mpmath.re(mp_value(F, s)), t)
        assert abs(d - mpmath.re(want)) <= mpmath.mpf(10) ** -15 * (1 + abs(want)), (str(F), float(t), d, want)
        compared += 1
    assert compared == k


def value(F, x, t):
    """F at x = t by the system as a finite float, None off F's real domain."""
    try:
        v = T.eval_expr(F, {x: t})
    except Exception:  # noqa: BLE001 - a point outside F's real domain is skipped
        return None
    return v if isinstance(v, float) and math.isfinite(v) else None


def assert_differentiates_back(F, x, text, reference):
    """(F(t + h) - F(t - h)) / 2h matches reference(text, t) at 16 or more of 20
    points of (0.2, 2.4) drawn from the text's checksum; reference gives None
    where the integrand is not a finite real."""
    rnd = random.Random(zlib.crc32(text.encode()))
    compared = 0
    for _ in range(20):
        t = rnd.uniform(0.2, 2.4)
        want = reference(text, mpmath.mpf(t))
        if want is None:
            continue
        h = 1e-6 * max(1.0, t)
        lo, hi = value(F, x, t - h), value(F, x, t + h)
        if lo is None or hi is None:
            continue
        got = (hi - lo) / (2 * h)
        assert got == pytest.approx(float(want), rel=1e-5, abs=1e-6), (text, str(F), t)
        compared += 1
    assert compared >= 16, (text, str(F))
