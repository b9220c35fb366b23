#!/usr/bin/python3
"""Writes values.txt: double-precision reference values of the built-in
functions, for the accuracy test in values_table_test.cpp.

Each point is evaluated with mpmath at 60 significant digits and again at 90;
a point whose two values do not round to the same double is dropped (the
reference is not settled there). The exact double inputs are taken as exact
rationals, so no input rounding enters the reference.

Run from anywhere with /usr/bin/python3 (python3-mpmath); the output is
deterministic (fixed seeds), so re-running gives the same file:

    /usr/bin/python3 tests/cpp/primitive/reference/make_values.py

One line per point:  name n a1 .. an result
with the arguments as hexadecimal doubles and the result one of
  a hexadecimal double   the correctly rounded value (a finite double),
  inf / -inf             the value is beyond the double range, or the
                         function's limit at that point is infinite,
  none                   no real value exists there,
  pole                   a pole: no value, or an infinity, is acceptable.
"""
from fractions import Fraction
import math
import os
import random
import sys

import mpmath
from mpmath import mp, mpf

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "values.txt")

DBL_MAX = float.fromhex("0x1.fffffffffffffp+1023")


class NoValue(Exception):
    pass


class Pole(Exception):
    pass


def real(v):
    """The real value of an mpmath result; NoValue when it is complex."""
    if isinstance(v, mpmath.mpc):
        if v.imag != 0:
            raise NoValue()
        v = v.real
    if mpmath.isnan(v):
        raise NoValue()
    return mpf(v)


def to_double(v):
    """v rounded to the nearest double (ties to even), or +-inf beyond."""
    if mpmath.isinf(v):
        return math.inf if v > 0 else -math.inf
    if v == 0:
        return 0.0
    # The overflow threshold: halfway between DBL_MAX and 2^1024.
    if abs(v) >= mpf(2) ** 1024 - mpf(2) ** 970:
        return math.inf if v > 0 else -math.inf
    sign, man, exp, _ = v._mpf_
    q = Fraction(int(man)) * (Fraction(2) ** int(exp))
    d = float(q)  # int / int division in Python is correctly rounded
    return -d if sign else d


# ---------------------------------------------------------------------------
# mpmath evaluators, with the real domain of each primitive

def pi_():
    return mp.pi


def ell_domain(phi, m):
    """Whether 1 - m sin^2 t >= 0 on [0, phi] (the integrand of F and E is
    real); for m > 1 the interval must stay inside |sin t| <= 1/sqrt(m)."""
    if m <= 1:
        return True
    if abs(phi) >= mp.pi / 2:
        return False
    return 1 - m * mpmath.sin(phi) ** 2 >= 0


def crosses_half_pi(phi):
    """Whether [0, phi] contains an odd multiple of pi/2."""
    return abs(phi) >= mp.pi / 2


def f_elliptic_f(phi, m):
    if not ell_domain(phi, m):
        raise NoValue()
    if m == 1 and crosses_half_pi(phi):
        raise NoValue()  # the integral diverges at pi/2
    if phi == 0:
        return mpf(0)
    return real(mpmath.ellipf(phi, m))


def f_elliptic_e2(phi, m):
    if not ell_domain(phi, m):
        raise NoValue()
    if phi == 0:
        return mpf(0)
    return real(mpmath.ellipe(phi, m))


def f_elliptic_pi(n, phi, m):
    if not ell_domain(phi, m):
        raise NoValue()
    if m == 1 and crosses_half_pi(phi):
        raise NoValue()
    # 1 - n sin^2 t must stay positive on [0, phi]: a zero inside or at the
    # end makes the integral diverge.
    if crosses_half_pi(phi):
        if n >= 1:
            raise NoValue()
    elif 1 - n * mpmath.sin(phi) ** 2 <= 0:
        raise NoValue()
    if phi == 0:
        return mpf(0)
    return real(mpmath.ellippi(n, phi, m))


def f_elliptic_k(m):
    if m >= 1:
        raise NoValue()
    return real(mpmath.ellipk(m))


def f_elliptic_e1(m):
    if m > 1:
        raise NoValue()
    return real(mpmath.ellipe(m))


def f_gamma(x):
    if x <= 0 and x == mpmath.floor(x):
        raise Pole()
    return mpmath.gamma(x)


def f_digamma(x):
    if x <= 0 and x == mpmath.floor(x):
        raise Pole()
    return mpmath.digamma(x)


def f_trigamma(x):
    if x <= 0 and x == mpmath.floor(x):
        raise Pole()
    return mpmath.psi(1, x)


def f_lambert_w(x):
    if x < -mpmath.exp(-1):
        raise NoValue()
    return real(mpmath.lambertw(x))


def f_dilog(x):
    if x > 1:
        raise NoValue()
    if x == 1:
        return mp.pi ** 2 / 6
    return real(mpmath.polylog(2, x))


def f_log_family(fn):
    def f(x):
        if x < 0:
            raise NoValue()
        if x == 0:
            return mpf("-inf")
        return real(fn(x))
    return f


def f_li(x):
    if x < 0:
        raise NoValue()
    if x == 0:
        return mpf(0)
    if x == 1:
        return mpf("-inf")
    return real(mpmath.li(x))


def f_ei(x):
    if x == 0:
        return mpf("-inf")
    return real(mpmath.ei(x))


def f_shi(x):
    return real(mpmath.shi(x)) if x != 0 else mpf(0)


def f_si(x):
    return real(mpmath.si(x)) if x != 0 else mpf(0)


def domain(pred, fn):
    def f(*a):
        if not pred(*a):
            raise NoValue()
        return real(fn(*a))
    return f


def f_log(x):
    if x < 0:
        raise NoValue()
    if x == 0:
        return mpf("-inf")
    return mpmath.log(x)


def f_atanh(x):
    if abs(x) > 1:
        raise NoValue()
    if abs(x) == 1:
        return mpf("inf") if x > 0 else mpf("-inf")
    return mpmath.atanh(x)


def f_round(x):
    # halfway cases away from zero
    return mpmath.sign(x) * mpmath.floor(abs(x) + mpf(1) / 2)


def f_sign(x):
    return mpf(mpmath.sign(x))


def f_heaviside(x):
    return mpf(0) if x < 0 else (mpf(1) if x > 0 else mpf(1) / 2)


def f_atan2(y, x):
    return mpmath.atan2(y, x)


# mpmath numbers have no negative zero; the primitives follow IEEE 754 there.
SIGNED_ZERO = {
    "atan2": lambda y, x: math.atan2(y, x) if y == 0 else None,
}


FUNCTIONS = {
    "sin": mpmath.sin,
    "cos": mpmath.cos,
    "tan": mpmath.tan,
    "exp": mpmath.exp,
    "log": f_log,
    "sqrt": domain(lambda x: x >= 0, mpmath.sqrt),
    "sinh": mpmath.sinh,
    "cosh": mpmath.cosh,
    "tanh": mpmath.tanh,
    "asin": domain(lambda x: abs(x) <= 1, mpmath.asin),
    "acos": domain(lambda x: abs(x) <= 1, mpmath.acos),
    "atan": mpmath.atan,
    "asinh": mpmath.asinh,
    "acosh": domain(lambda x: x >= 1, mpmath.acosh),
    "atanh": f_atanh,
    "erf": mpmath.erf,
    "erfc": mpmath.erfc,
    "EllipticK": f_elliptic_k,
    "EllipticE/1": f_elliptic_e1,
    "EllipticE/2": f_elliptic_e2,
    "EllipticF": f_elliptic_f,
    "EllipticPi": f_elliptic_pi,
    "abs": abs,
    "sign": f_sign,
    "heaviside": f_heaviside,
    "floor": mpmath.floor,
    "ceil": mpmath.ceil,
    "round": f_round,
    "atan2": f_atan2,
    "gamma": f_gamma,
    "lambert_w": f_lambert_w,
    "digamma": f_digamma,
    "trigamma": f_trigamma,
    "bessel_j0": lambda x: mpmath.besselj(0, x),
    "bessel_j1": lambda x: mpmath.besselj(1, x),
    "min": min,
    "max": max,
    "Ei": f_ei,
    "li": f_li,
    "Si": f_si,
    "Ci": f_log_family(mpmath.ci),
    "Shi": f_shi,
    "Chi": f_log_family(mpmath.chi),
    "fresnels": mpmath.fresnels,
    "fresnelc": mpmath.fresnelc,
    "dilog": f_dilog,
}


# ---------------------------------------------------------------------------
# Points

def uniform(rng, lo, hi, n):
    return [rng.uniform(lo, hi) for _ in range(n)]


def magnitudes(rng, lo_exp, hi_exp, n, signs=(1, -1)):
    """Doubles of magnitude 10^lo_exp .. 10^hi_exp (log-uniform), random sign."""
    out = []
    for _ in range(n):
        e = rng.uniform(lo_exp, hi_exp)
        v = rng.choice(signs) * 10.0 ** e
        if v != 0 and math.isfinite(v):
            out.append(v)
    return out


def near(x, k=3):
    """x and its k neighbouring doubles on each side."""
    out = [x]
    lo = hi = x
    for _ in range(k):
        lo = math.nextafter(lo, -math.inf)
        hi = math.nextafter(hi, math.inf)
        out += [lo, hi]
    return out


def subnormals(rng, n, signs=(1, -1)):
    return [rng.choice(signs) * rng.randrange(1, 1 << 52) * 2.0 ** -1074 for _ in range(n)]


def dbl(v):
    return float(v)


def unary_points(name, rng):
    U = lambda lo, hi, n=120: uniform(rng, lo, hi, n)
    M = lambda lo, hi, n=120, signs=(1, -1): magnitudes(rng, lo, hi, n, signs)
    pi = math.pi
    if name in ("sin", "cos", "tan"):
        return U(-10, 10) + M(-300, 300, 150) + [k * pi / 2 for k in range(-8, 9)] + near(pi) + [1e22, 1e300]
    if name == "exp":
        return U(-745.2, 709.8, 200) + near(709.782712893384) + near(-708.3964185322641) + U(-745.1, -708, 40) + M(-300, 0, 60)
    if name == "log":
        return M(-308, 308, 200, (1,)) + subnormals(rng, 20, (1,)) + U(0.5, 2, 40) + near(1.0) + [0.0, -1.0]
    if name == "sqrt":
        return M(-308, 308, 200, (1,)) + subnormals(rng, 20, (1,)) + [0.0, -2.0]
    if name in ("sinh", "cosh"):
        return U(-711, 711, 150) + M(-300, 0, 100) + near(710.4758600739439)
    if name == "tanh":
        return U(-20, 20, 150) + M(-300, 1, 100)
    if name in ("asin", "acos"):
        return U(-1, 1, 150) + M(-300, 0, 60) + near(1.0, 2) + near(-1.0, 2) + [1 - 2.0 ** -k for k in range(1, 53, 4)]
    if name == "atan":
        return M(-300, 300, 200) + U(-5, 5, 50)
    if name == "asinh":
        return M(-300, 300, 200) + U(-5, 5, 50)
    if name == "acosh":
        return M(0, 300, 150, (1,)) + [1 + 2.0 ** -k for k in range(1, 53, 3)] + U(1, 3, 50) + [0.5]
    if name == "atanh":
        return U(-1, 1, 150) + M(-300, 0, 60) + [1 - 2.0 ** -k for k in range(1, 54, 3)] + [-1.0, 1.0, 2.0]
    if name == "erf":
        return U(-6, 6, 150) + M(-300, 1, 100)
    if name == "erfc":
        return U(-6, 27.3, 200) + M(-300, 0, 40) + U(26.5, 27.3, 30)
    if name == "EllipticK":
        return U(-10, 1, 120) + M(-300, 300, 60, (-1,)) + [1 - 2.0 ** -k for k in range(1, 53, 2)] + [0.0, 1.0, 1.5] + M(-300, -1, 40)
    if name == "EllipticE/1":
        return U(-10, 1, 120) + M(-300, 300, 60, (-1,)) + [1 - 2.0 ** -k for k in range(1, 53, 2)] + [0.0, 1.0, math.nextafter(1.0, 2.0), 1.5] + M(-300, -1, 40)
    if name in ("abs", "floor", "ceil", "round", "sign", "heaviside"):
        return U(-10, 10, 100) + M(-300, 300, 100) + [k + 0.5 for k in range(-5, 5)] + [0.0, -0.0]
    if name == "gamma":
        pts = U(-185, 172, 200) + M(-300, 0, 40) + U(0, 3, 40) + near(171.6243769563027)
        pts += [-k + d for k in range(1, 180, 7) for d in (1e-10, -1e-10, 0.5, 0.3)]
        pts += U(-185, -170, 40) + [-171.3, 0.0, -3.0, -100.0]
        # Below about -170.624 Γ(1 - x) overflows and the values are
        # subnormal, or normal only next to a pole: both signs (each unit
        # interval between poles), near every pole, and the edge.
        pts += U(-180, -170.6, 300)
        pts += [-k + d for k in range(171, 181) for d in (1e-13, -1e-13, 1e-9, -1e-9, 1e-5, -1e-5, 1e-2, -1e-2)]
        pts += near(-170.6243769563027, 4) + near(-171.3, 2) + [-172.53, -174.41, -177.7, -182.5, -190.25, -300.5]
        return pts
    if name == "lambert_w":
        b = -0.36787944117144233
        pts = near(b, 6) + [b + k * 2.0 ** -54 for k in range(1, 200, 13)] + U(-0.36787944117144, 0, 80)
        pts += M(-300, 0, 60) + M(-300, 308, 150, (1,)) + near(DBL_MAX, 2)[1:] + [DBL_MAX, 1e160, 1e165, 0.0, -0.3679, 2.718281828459045]
        pts += subnormals(rng, 10)
        return pts
    if name in ("digamma", "trigamma"):
        pts = U(-50, 50, 150) + M(-300, 300, 80, (1,)) + M(-300, 0, 30, (-1,))
        pts += [1.4616321449683622, -0.5040830082644554, -1.5734567286, -2.6107208684, 0.0, -2.0]
        if name == "digamma":
            pts += near(1.4616321449683622, 4) + near(-0.5040830082644554, 4)
        return pts
    if name in ("bessel_j0", "bessel_j1"):
        return U(-100, 100, 150) + M(-300, 300, 100) + near(2.404825557695773, 3) + near(3.8317059702075125, 3)
    if name == "Ei":
        return U(-745, 717, 200) + M(-300, 2.8, 80) + near(0.37250741078136663, 4) + near(716.9, 1) + [709.0, 710.0, 716.0, 717.0, 0.0]
    if name == "li":
        return M(-300, 308, 200, (1,)) + U(0, 3, 60) + near(1.4513692348833810, 4) + near(1.0, 3) + [0.0, -1.0]
    if name == "Si":
        return M(-300, 300, 200) + U(-50, 50, 80)
    if name == "Ci":
        pts = M(-300, 300, 180, (1,)) + U(0, 50, 60)
        pts += near(0.6165054856207162, 4) + near(3.3842301852500758, 3) + near(6.427047744050688, 3) + [0.0, -1.0]
        return pts
    if name == "Shi":
        return M(-300, 2.86, 200) + U(-720, 720, 80) + [717.0, -717.0]
    if name == "Chi":
        return M(-300, 2.86, 200, (1,)) + U(0, 720, 80) + near(0.5238225713898644, 4) + [717.0, 0.0, -1.0]
    if name in ("fresnels", "fresnelc"):
        return M(-300, 300, 200) + U(-10, 10, 80)
    if name == "dilog":
        return M(-300, 300, 200, (-1,)) + U(-3, 1, 80) + M(-300, 0, 40, (1,)) + near(1.0, 2) + [0.5, -1.0, 2.0]
    raise KeyError(name)


def elliptic_phis(rng, n):
    pts = uniform(rng, -math.pi / 2, math.pi / 2, n)
    pts += uniform(rng, -30, 30, n // 3) + magnitudes(rng, -300, 300, n // 6)
    pts += near(math.pi / 2, 1) + near(-math.pi / 2, 1) + near(math.pi, 1)
    return pts


def elliptic_ms(rng, n):
    pts = uniform(rng, -10, 1, n) + magnitudes(rng, -300, 300, n // 4, (-1,))
    pts += [1 - 2.0 ** -k for k in range(1, 53, 3)] + [0.0, 1.0, 1 - 1e-10, -1e6]
    return pts


def elliptic_pairs(rng):
    phis = elliptic_phis(rng, 90)
    ms = elliptic_ms(rng, 90)
    pairs = [(rng.choice(phis), rng.choice(ms)) for _ in range(400)]
    # m > 1 inside and at the edge of the real domain |sin phi| <= 1/sqrt(m)
    for _ in range(80):
        m = 10.0 ** rng.uniform(0, 12)
        edge = math.asin(1 / math.sqrt(m))
        phi = rng.choice([rng.uniform(-edge, edge), edge, math.nextafter(edge, 0), math.nextafter(edge, 4)])
        pairs.append((phi, m))
    pairs += [(1.0, -1e6), (math.pi / 2, 1 - 1e-10), (math.pi / 2, 1.0), (1.0, 2.0), (0.3, 2.0),
              (2.0, 1.5), (0.0, 0.5), (0.0, 5.0), (10.0, -5.0), (math.nextafter(math.pi / 2, 4), 1.0),
              (1.0, 0.5), (-1.2, 0.9), (5.0, 0.2), (100.0, 1.0), (1e10, 0.5), (-1e300, 0.999)]
    return pairs


def elliptic_triples(rng):
    phis = elliptic_phis(rng, 90)
    ms = elliptic_ms(rng, 90)
    ns = uniform(rng, -10, 1, 60) + magnitudes(rng, -300, 300, 30, (-1,)) + [1 - 2.0 ** -k for k in range(1, 53, 4)]
    ns += uniform(rng, 1, 20, 20) + [0.0, 1.0, -1e6]
    out = [(rng.choice(ns), rng.choice(phis), rng.choice(ms)) for _ in range(500)]
    # n s^2 close to 1 from below, small phi with large n
    for _ in range(60):
        n = 10.0 ** rng.uniform(0, 8)
        edge = math.asin(1 / math.sqrt(n))
        out.append((n, rng.uniform(-edge, edge), rng.uniform(-5, 1)))
        out.append((n, math.nextafter(edge, 0), rng.uniform(-5, 0.9)))
    out += [(0.3, 1.0, 0.5), (-0.5, 0.7, 0.2), (0.9, 1.2, 0.1), (1.0, math.pi / 2, 0.5), (0.5, 1.0, 0.5),
            (0.5, 2.0, 0.3), (2.0, 0.5, 0.3), (-1e6, 1.0, 0.5), (-1e12, 1.4, 0.99), (0.999, 1.5, 0.999)]
    return out


def points(name, rng):
    if name == "EllipticE/2" or name == "EllipticF":
        return elliptic_pairs(rng)
    if name == "EllipticPi":
        return elliptic_triples(rng)
    if name in ("atan2", "min", "max"):
        xs = magnitudes(rng, -300, 300, 100) + uniform(rng, -5, 5, 60) + [0.0, -0.0]
        return [(rng.choice(xs), rng.choice(xs)) for _ in range(200)]
    return [(x,) for x in unary_points(name, rng)]


def evaluate(fn, args, dps, label=None):
    if label in SIGNED_ZERO:
        exact = SIGNED_ZERO[label](*args)
        if exact is not None:
            return exact
    mp.dps = dps
    try:
        v = fn(*[mpf(a) for a in args])
    except NoValue:
        return "none"
    except Pole:
        return "pole"
    except ValueError:
        return "pole"
    v = real(v) if not isinstance(v, (int, float)) else mpf(v)
    d = to_double(v)
    if math.isinf(d):
        return "inf" if d > 0 else "-inf"
    return d


def main():
    lines = []
    dropped = 0
    for index, (label, fn) in enumerate(FUNCTIONS.items()):
        name = label.split("/")[0]
        rng = random.Random(1000 + index)
        seen = set()
        for args in points(label, rng):
            args = tuple(float(a) for a in args)
            if not all(math.isfinite(a) for a in args):
                continue
            key = tuple(a.hex() for a in args)
            if key in seen:
                continue
            seen.add(key)
            try:
                a = evaluate(fn, args, 60, label)
                b = evaluate(fn, args, 90, label)
            except NoValue:
                a = b = "none"
            if a != b and not (isinstance(a, float) and isinstance(b, float) and a == b):
                dropped += 1
                continue
            res = a.hex() if isinstance(a, float) else a
            lines.append(" ".join([name, str(len(args))] + [x.hex() for x in args] + [res]))
        print(label, len(seen), file=sys.stderr)
    with open(OUT, "w") as f:
        f.write("# Generated by make_values.py (mpmath " + mpmath.__version__ + "); do not edit.\n")
        f.write("\n".join(lines) + "\n")
    print("points", len(lines), "dropped", dropped, file=sys.stderr)


if __name__ == "__main__":
    main()
