"""Writes the reference tables of the evaluator tests, from mpmath at 60 digits.

Run with any Python that has mpmath (the Debian python3-mpmath, or the pyenv
python3 here):

    python3 tests/cpp/eval/reference/make_reference_values.py

and commit the two tables it rewrites beside itself:

primitive_values.tsv
    One expression per line over one of the built-in functions f:
        E = 2/3 * (y^2 + 1) * f(3/4 * x, z, w)
    (f takes as many of 3/4*x, z, w as its arity), at random points drawn
    from ranges where the function's double value is meant to be accurate,
    with the value of E at the exact doubles x, y, z, w. Points where E is
    ill-conditioned (a relative change of the inputs changes E by more than
    50 times as much: near zeros and poles) or near a jump of a step function
    are not used, so the evaluators' relative error is a few ulps of
    rounding plus the function's own error. Columns: name, x, y, z, w,
    value (17 significant digits; "-" for an unused input).

complex_values.tsv
    Principal values of log, sqrt, acos, exp, sin, cos and of powers z^w at
    points on and near the branch cuts. A point on a cut carries a signed
    zero imaginary part; its value is the limit from the side that the sign
    of the zero names (IEEE 754 / C99 signed-zero semantics, as Python's
    cmath), computed here at an imaginary part of +-1e-70; acos is the
    exception: its 1 - z^2 is (1, 0) - z*z, whose imaginary part 0 - 2*re*im
    is +0 for both zeros, so on its cut it has mpmath's value at the real
    point (+i*acosh z above 1, pi - i*acosh|z| below -1). Columns: name,
    re z, im z, re w, im w (powers only, else "-"), re value, im value, and
    the condition number |z f'(z) / f(z)| (for z^w: |w| + |w log z|), which
    bounds how much the rounding of the inputs alone can move the value near
    a branch point.
"""

import math
import os
import random

import mpmath as mp

mp.mp.dps = 60
HERE = os.path.dirname(os.path.abspath(__file__))

# name: (arity, mpmath function, list of ranges per argument).
# The ranges keep to where the double values are meant to be accurate.
FUNCTIONS = {
    "sin": (1, mp.sin, [(-20, 20)]),
    "cos": (1, mp.cos, [(-20, 20)]),
    "tan": (1, mp.tan, [(-20, 20)]),
    "exp": (1, mp.exp, [(-40, 40)]),
    "log": (1, mp.log, [(1e-3, 1e3)]),
    "sqrt": (1, mp.sqrt, [(1e-3, 1e3)]),
    "sinh": (1, mp.sinh, [(-15, 15)]),
    "cosh": (1, mp.cosh, [(-15, 15)]),
    "tanh": (1, mp.tanh, [(-6, 6)]),
    "asin": (1, mp.asin, [(-1.3, 1.3)]),
    "acos": (1, mp.acos, [(-1.3, 1.3)]),
    "atan": (1, mp.atan, [(-60, 60)]),
    "asinh": (1, mp.asinh, [(-60, 60)]),
    "acosh": (1, mp.acosh, [(1.4, 80)]),
    "atanh": (1, mp.atanh, [(-1.3, 1.3)]),
    "erf": (1, mp.erf, [(-4, 4)]),
    "erfc": (1, mp.erfc, [(-3, 12)]),
    "Ei": (1, mp.ei, [(-40, 50)]),
    "li": (1, mp.li, [(0.1, 1e4)]),
    "Si": (1, mp.si, [(-40, 40)]),
    "Ci": (1, mp.ci, [(0.1, 40)]),
    "Shi": (1, mp.shi, [(-25, 25)]),
    "Chi": (1, mp.chi, [(0.1, 25)]),
    "EllipticK": (1, mp.ellipk, [(-6, 1.25)]),
    "EllipticE": (1, mp.ellipe, [(-6, 1.25)]),
    "abs": (1, abs, [(-20, 20)]),
    "sign": (1, mp.sign, [(-20, 20)]),
    "heaviside": (1, lambda t: mp.mpf(1) if t > 0 else mp.mpf(0), [(-20, 20)]),
    "floor": (1, mp.floor, [(-20, 20)]),
    "ceil": (1, mp.ceil, [(-20, 20)]),
    "round": (1, lambda t: mp.sign(t) * mp.floor(abs(t) + mp.mpf(1) / 2), [(-20, 20)]),
    "lambert_w": (1, mp.lambertw, [(-0.45, 60)]),
    "gamma": (1, mp.gamma, [(-6, 40)]),
    "digamma": (1, mp.digamma, [(-6, 60)]),
    "trigamma": (1, lambda t: mp.psi(1, t), [(-6, 60)]),
    "bessel_j0": (1, lambda t: mp.besselj(0, t), [(-40, 40)]),
    "bessel_j1": (1, lambda t: mp.besselj(1, t), [(-40, 40)]),
    "fresnels": (1, mp.fresnels, [(-8, 8)]),
    "fresnelc": (1, mp.fresnelc, [(-8, 8)]),
    "dilog": (1, lambda t: mp.polylog(2, t), [(-30, 1.3)]),
    "atan2": (2, mp.atan2, [(-8, 8), (-8, 8)]),
    "min": (2, min, [(-10, 10), (-10, 10)]),
    "max": (2, max, [(-10, 10), (-10, 10)]),
    "EllipticE2": (2, mp.ellipe, [(-2, 2), (-3, 0.9)]),
    "EllipticF": (2, mp.ellipf, [(-2, 2), (-3, 0.9)]),
    "EllipticPi": (3, mp.ellippi, [(-2, 0.8), (-1.4, 1.4), (-2, 0.8)]),
}

STEP_FUNCTIONS = {"sign", "heaviside", "floor", "ceil", "round", "abs", "min", "max"}
POINTS_PER_FUNCTION = 14
MAX_CONDITION = 50


def inner(name, f, args):
    """f at the function's arguments (first one is 3/4 * x), or None."""
    try:
        v = f(*args)
    except (ValueError, ZeroDivisionError):
        return None
    if isinstance(v, mp.mpc):
        if abs(v.imag) > mp.mpf(10) ** -40 * max(1, abs(v.real)):
            return None  # outside the real domain
        v = v.real
    v = mp.mpf(v)
    if not mp.isfinite(v):
        return None
    return v


def condition(name, f, args, value):
    """sum_i |a_i d f/d a_i / f|, or 0 for step functions away from jumps."""
    if name in STEP_FUNCTIONS:
        return 0.0
    if value == 0:
        return math.inf
    total = mp.mpf(0)
    for i, a in enumerate(args):
        h = max(abs(a), mp.mpf(1)) * mp.mpf(10) ** -25

        def g(t, i=i):
            b = list(args)
            b[i] = t
            return inner(name, f, b)

        lo, hi = g(a - h), g(a + h)
        if lo is None or hi is None:
            return math.inf
        total += abs(a * (hi - lo) / (2 * h) / value)
    return float(total)


def near_jump(name, args):
    if name not in STEP_FUNCTIONS:
        return False
    a = args[0]
    if name in ("floor", "ceil"):
        return abs(a - mp.nint(a)) < 1e-6
    if name == "round":
        return abs(a - mp.floor(a) - mp.mpf(1) / 2) < 1e-6
    if name in ("min", "max"):
        return abs(args[0] - args[1]) < 1e-6
    return abs(a) < 1e-6


def g17(v):
    return repr(float(v)) if isinstance(v, float) else mp.nstr(v, 17, min_fixed=-1, max_fixed=-1)


def primitive_rows(rnd):
    rows = []
    for name, (arity, f, ranges) in FUNCTIONS.items():
        got = 0
        tries = 0
        while got < POINTS_PER_FUNCTION:
            tries += 1
            assert tries < 10000, name
            x = rnd.uniform(*ranges[0]) / 0.75
            zw = [rnd.uniform(*r) for r in ranges[1:]]
            y = rnd.uniform(-3, 3)
            args = [mp.mpf(0.75) * mp.mpf(x)] + [mp.mpf(t) for t in zw]
            if near_jump(name, args):
                continue
            v = inner(name, f, args)
            if v is None:
                continue
            if condition(name, f, args, v) > MAX_CONDITION:
                continue
            e = mp.mpf(2) / 3 * (mp.mpf(y) ** 2 + 1) * v
            cols = [repr(x), repr(y)] + [repr(t) for t in zw] + ["-"] * (2 - len(zw))
            written = "EllipticE" if name == "EllipticE2" else name
            rows.append("\t".join([written] + cols + [mp.nstr(e, 20, min_fixed=-1, max_fixed=-1)]))
            got += 1
    return rows


def side(im):
    """A signed-zero imaginary part as the side it names."""
    if im == 0.0:
        return mp.mpf(-1e-70) if math.copysign(1.0, im) < 0 else mp.mpf(1e-70)
    return mp.mpf(im)


def on_cut(name, re, im):
    # Points on a cut whose side the sign of a zero imaginary part names.
    if im != 0.0 or name == "acos":
        return False
    return re < 0 if name in ("log", "sqrt", "pow") else abs(re) > 1


def complex_rows():
    rows = []
    fns = {"log": mp.log, "sqrt": mp.sqrt, "acos": mp.acos, "exp": mp.exp, "sin": mp.sin, "cos": mp.cos}
    cut_points = [
        (-2.0, 0.0), (-2.0, -0.0), (-0.5, 0.0), (-0.5, -0.0), (-1e3, 0.0), (-1e3, -0.0),
        (-2.0, 1e-12), (-2.0, -1e-12), (-2.0, 1e-300), (-2.0, -1e-300), (-0.25, 3e-9), (-0.25, -3e-9),
        (-3.0, 0.5), (-3.0, -0.5), (0.7, 0.0), (2.5, 1.5), (-1.0, 1.0), (0.0, 2.0), (0.0, -2.0),
    ]
    acos_points = [
        (2.0, 0.0), (2.0, -0.0), (-2.0, 0.0), (-2.0, -0.0), (3.5, 1e-12), (3.5, -1e-12), (-3.5, 1e-12),
        (-3.5, -1e-12), (1.5, 1e-300), (-1.5, -1e-300), (0.5, 0.0), (-0.9, 0.0), (0.3, 0.4), (-1.2, -0.7),
        (1.0, 0.0), (-1.0, 0.0), (0.0, 1.5), (0.0, -1.5), (1.0000001, 0.0), (-1.0000001, -0.0),
    ]
    for name, f in fns.items():
        points = acos_points if name == "acos" else cut_points
        for re, im in points:
            z = mp.mpc(re, side(im) if on_cut(name, re, im) else im)
            v = f(z)
            kappa = abs(z * mp.diff(f, z) / v) if v != 0 else mp.inf
            rows.append("\t".join([name, repr(re), repr(im), "-", "-",
                                   mp.nstr(v.real, 20, min_fixed=-1, max_fixed=-1),
                                   mp.nstr(v.imag, 20, min_fixed=-1, max_fixed=-1), mp.nstr(kappa, 6)]))
    # Powers with exponents that are not integers: exp(w log z) on the
    # principal log, also on the cut.
    pow_points = [
        ((-4.0, 0.0), (0.5, 0.0)), ((-4.0, -0.0), (0.5, 0.0)), ((-8.0, 0.0), (1.0 / 3.0, 0.0)),
        ((-2.0, 1e-12), (0.25, 0.0)), ((-2.0, -1e-12), (0.25, 0.0)), ((-2.0, 0.0), (0.5, 1.0)),
        ((1.5, -0.5), (2.5, -0.75)), ((0.3, 0.0), (-1.5, 0.0)), ((-0.3, 0.0), (-1.5, 0.0)),
        ((0.0, 1.0), (0.5, 0.0)), ((-1.0, 0.0), (0.5, 0.0)),
    ]
    for (zr, zi), (wr, wi) in pow_points:
        z = mp.mpc(zr, side(zi) if on_cut("pow", zr, zi) else zi)
        w = mp.mpc(wr, wi)
        v = mp.power(z, w)
        kappa = abs(w) + abs(w * mp.log(z))
        rows.append("\t".join(["pow", repr(zr), repr(zi), repr(wr), repr(wi),
                               mp.nstr(v.real, 20, min_fixed=-1, max_fixed=-1),
                               mp.nstr(v.imag, 20, min_fixed=-1, max_fixed=-1), mp.nstr(kappa, 6)]))
    return rows


def main():
    rnd = random.Random(20240613)
    header = "# written by make_reference_values.py; do not edit\n"
    with open(os.path.join(HERE, "primitive_values.tsv"), "w") as out:
        out.write(header + "\n".join(primitive_rows(rnd)) + "\n")
    with open(os.path.join(HERE, "complex_values.tsv"), "w") as out:
        out.write(header + "\n".join(complex_rows()) + "\n")


if __name__ == "__main__":
    main()
