"""Writes test_validated_reference.json with mpmath (run with the python3 on
PATH, which has it):

    python3 tests/python/test_validated_reference_make.py

- "bounds": expressions over 1- and 2-D boxes with the true minimum and
  maximum (the best of a dense grid, the corners and the critical points on
  the edges and inside found by Newton's method from the grid's best points,
  at 40 digits) and a grid of sample values.
- "balls": expressions whose value at 2x the working precision is the
  reference of interval_eval (near-integer cancellations among them).
- "readout": the values behind the ball read-out of evaluate(); the test
  checks that the printed interval contains them.
"""

import itertools
import json
import os

import mpmath as mp

mp.mp.dps = 40

F = {"exp": mp.exp, "log": mp.log, "sin": mp.sin, "cos": mp.cos, "tan": mp.tan, "atan": mp.atan,
     "asin": mp.asin, "acos": mp.acos, "sqrt": mp.sqrt, "erf": mp.erf, "erfc": mp.erfc, "sinh": mp.sinh,
     "cosh": mp.cosh, "tanh": mp.tanh, "asinh": mp.asinh, "acosh": mp.acosh, "atanh": mp.atanh,
     "pi": mp.pi}

BOUNDS = [
    ("exp(x)", [(-1, 1)]),
    ("sin(3*x) + cos(x)", [(-2, 2)]),
    ("log(1 + x*x) - x/3", [(-1, 2)]),
    ("x*atan(x)", [(-3, 1)]),
    ("sqrt(x) + 1/x", [(0.5, 4)]),
    ("erf(x) - x/2", [(-2, 2)]),
    ("tanh(2*x) + asinh(x) - x**3", [(-1, 1)]),
    ("acosh(x) - x/2", [(1.5, 3)]),
    ("atanh(x) + erfc(x)", [(-0.5, 0.5)]),
    ("asin(x) * acos(x)", [(-0.5, 0.5)]),
    ("exp(x*y) - y*exp(-x)", [(-1, 1), (-1, 1)]),
    ("log(3 + x + y**2)", [(-1, 1), (-1, 1)]),
    ("sqrt(2 + x*y) + erf(x)/(2 + y)", [(-1, 1), (-1, 1)]),
    ("x**2 + y**2 - x*y + sin(x)", [(-1, 1), (0, 2)]),
]

# N(k) is the integer k and R(a, b) the rational a/b, exactly, on both sides.
# (expression, working precision, bits by which the expression amplifies the
# rounding of its intermediates: the test asks for a radius within 2^(8 +
# amplify - prec)).
BALLS = [
    ("exp(pi*sqrt(N(163))) - N(262537412640768744)", 128, 60),
    ("exp(pi*sqrt(N(163))) - N(262537412640768744)", 256, 60),
    ("exp(pi*sqrt(N(67))) - N(147197952744)", 128, 40),
    ("sin(pi*N(10**15))", 128, 52),
    ("(1 + R(1, 2**31))**N(2**31 - 1) - exp(N(1))", 256, 33),
    ("log(1 + R(1, 10**40)) * N(10**40)", 200, 134),
]

READOUT = [
    ("exp(pi*sqrt(N(163)))", 200),
    ("exp(N(-1000))", 200),
    ("gamma(N(200))", 200),
]


def value(expr, point):
    return eval(expr, dict(F, gamma=mp.gamma), dict(zip("xy", point)))


def extremes(expr, box):
    n = len(box)
    steps = 400 if n == 1 else 120
    axes = [[mp.mpf(lo) + (mp.mpf(hi) - lo) * k / steps for k in range(steps + 1)] for lo, hi in box]
    grid = {}
    for point in itertools.product(*axes):
        grid[point] = value(expr, point)
    candidates = dict(grid)

    def inside(p):
        return all(mp.mpf(lo) <= c <= mp.mpf(hi) for c, (lo, hi) in zip(p, box))

    def newton(start, free):
        # Newton on the gradient over the coordinates in `free`.
        p = list(start)
        for _ in range(40):
            f = lambda *z: value(expr, [*z])
            g = [mp.diff(f, p, tuple(int(i == j) for j in range(n))) for i in free]
            H = mp.matrix(len(free), len(free))
            for a, i in enumerate(free):
                for b, j in enumerate(free):
                    H[a, b] = mp.diff(f, p, tuple(int(i == k) + int(j == k) for k in range(n)))
            try:
                step = mp.lu_solve(H, mp.matrix(g))
            except ZeroDivisionError:
                return None
            for a, i in enumerate(free):
                p[i] -= step[a]
            if not inside(p):
                return None
            if mp.norm(step) < mp.mpf(10) ** -30:
                return tuple(p)
        return None

    ranked = sorted(grid, key=lambda p: grid[p])
    starts = ranked[:12] + ranked[-12:]
    subsets = [list(range(n))]
    if n == 2:
        subsets += [[0], [1]]  # along the edges the other coordinate is fixed
    for s in starts:
        for free in subsets:
            q = newton(s, free)
            if q is not None:
                candidates[q] = value(expr, q)
    lo = min(candidates.values())
    hi = max(candidates.values())
    samples_axes = [[mp.mpf(lo_) + (mp.mpf(hi_) - lo_) * k / 20 for k in range(21)] for lo_, hi_ in box]
    samples = [[mp.nstr(c, 20) for c in p] + [mp.nstr(value(expr, p), 30)]
               for p in itertools.product(*samples_axes)]
    return lo, hi, samples


def main():
    out = {"bounds": [], "balls": [], "readout": []}
    for expr, box in BOUNDS:
        lo, hi, samples = extremes(expr, box)
        out["bounds"].append({"expr": expr, "box": box, "min": mp.nstr(lo, 30), "max": mp.nstr(hi, 30),
                              "samples": samples})
    for expr, prec, amplify in BALLS:
        with mp.workprec(2 * prec):
            v = eval(expr, dict(F, pi=mp.pi, N=mp.mpf, R=lambda a, b: mp.mpf(a) / b))
            out["balls"].append({"expr": expr, "prec": prec, "amplify": amplify,
                                 "value": mp.nstr(v, int(2 * prec * 0.3) + 5)})
    for expr, prec in READOUT:
        with mp.workprec(2 * prec + 2000):
            v = eval(expr, dict(F, gamma=mp.gamma, pi=mp.pi, N=mp.mpf))
            out["readout"].append({"expr": expr, "prec": prec, "value": mp.nstr(v, 480)})
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_validated_reference.json")
    with open(path, "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
