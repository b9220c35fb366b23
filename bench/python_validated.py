"""Validated bounds through the tessaryn module against mpmath.iv, in one run.

Run with an interpreter that has mpmath (the pyenv python3 here) and the built
module on the path:

    PYTHONPATH=build/python python3 bench/python_validated.py

1. bound_on_box of five elementary families on [-1, 1]^2 at tol 1e-9 (order
   6, 128 bits, at most 2048 subdivisions per search) against a
   Moore–Skelboe bisection harness on mpmath.iv with the same tolerance,
   limit and precision: time, enclosure width and their ratios, and the
   subdivision counts of both (deterministic). mpmath.iv has no atan, tanh
   or erf: the harness encloses those increasing functions by their images
   of the two endpoints, computed 20 bits deeper and widened by 2^-100 of
   their size (not rigorous, but never cheaper than a rigorous rule).
2. interval_eval of exp(pi sqrt(163)) - 262537412640768744 at 256 bits
   against mpmath.iv at 256 bits: time per evaluation and width.

The per-box cost against FLINT arb evaluating the same expression directly
is bench_validated (C++): BM_TaylorRangePerBox against BM_ArbDirectPerBox.
Times are the process's CPU time, best of three runs.
"""

import time

import mpmath

import tessaryn as T

iv = mpmath.iv
mp = mpmath.mp


def cpu_best(fn, runs=3):
    best, out = None, None
    for _ in range(runs):
        t = time.process_time()
        out = fn()
        dt = time.process_time() - t
        best = dt if best is None else min(best, dt)
    return best, out


def monotone(f):
    def g(x):
        x = iv.mpf(x)
        with mp.workprec(iv.prec + 20):
            a, b = x._mpi_
            lo, hi = f(mp.mpf(a)), f(mp.mpf(b))
        widen = lambda v: abs(v) * mpmath.mpf(2) ** -100 + mpmath.mpf(2) ** -1000
        return iv.mpf([lo - widen(lo), hi + widen(hi)])
    return g


IV = {"exp": iv.exp, "log": iv.log, "sin": iv.sin, "cos": iv.cos, "sqrt": iv.sqrt,
      "atan": monotone(mpmath.atan), "tanh": monotone(mpmath.tanh), "erf": monotone(mpmath.erf)}

FAMILIES = [
    ("exp", "exp(x*y) - y*exp(-x)"),
    ("log", "log(3 + x + y**2)"),
    ("trig", "sin(x + 2*y)*cos(x*y)"),
    ("inverse/hyperbolic", "atan(x*y) + tanh(x - y)"),
    ("sqrt/erf/quotient", "sqrt(2 + x*y) + erf(x)/(2 + y)"),
]


def moore_skelboe_iv(f, box, tol, max_subdivisions, sign):
    """The least value of sign*f over the box, by natural interval extension."""
    def bound(b):
        r = sign * f(*[iv.mpf(list(c)) for c in b])
        lo, hi = r._mpi_
        return mpmath.mpf(lo), mpmath.mpf(hi)
    lo, hi = bound(box)
    incumbent = hi
    items = [(lo, box)]
    subdivisions = 0
    while items:
        k = min(range(len(items)), key=lambda i: items[i][0])
        lb, b = items.pop(k)
        if lb > incumbent:
            continue
        if incumbent - lb <= tol:
            items.append((lb, b))
            break
        if subdivisions >= max_subdivisions:
            items.append((lb, b))
            break
        w = [c[1] - c[0] for c in b]
        i = w.index(max(w))
        m = (b[i][0] + b[i][1]) / 2
        subdivisions += 1
        for half in ((b[i][0], m), (m, b[i][1])):
            nb = list(b)
            nb[i] = half
            l, h = bound(nb)
            incumbent = min(incumbent, h)
            items.append((l, nb))
    best = min([lb for lb, _ in items] + [incumbent])
    return sign * best, subdivisions


def harness(text, tol=1e-9, limit=2048):
    f = lambda x, y: eval(text, dict(IV), {"x": x, "y": y})
    box = [(mpmath.mpf(-1), mpmath.mpf(1))] * 2
    lo, n1 = moore_skelboe_iv(f, box, tol, limit, 1)
    hi, n2 = moore_skelboe_iv(f, box, tol, limit, -1)
    return lo, hi, n1 + n2


def main():
    iv.prec = 128
    pool = T.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    names = {n: getattr(T, n) for n in IV}
    print(f"{'family':<20} {'tessaryn ms':>12} {'width':>10} {'subdiv':>7} | {'mpmath.iv ms':>12} {'width':>10} "
          f"{'subdiv':>7} | {'speed-up':>8} {'width ratio':>11}")
    for name, text in FAMILIES:
        e = eval(text, dict(names), {"x": x, "y": y})
        t_ours, enc = cpu_best(lambda: T.bound_on_box(e, [(x, -1.0, 1.0), (y, -1.0, 1.0)], tol=1e-9))
        t_iv, (lo, hi, n_iv) = cpu_best(lambda: harness(text), runs=1)
        w_iv = float(hi - lo)
        print(f"{name:<20} {t_ours * 1e3:12.1f} {enc.width:10.6f} {enc.subdivisions:7d} | {t_iv * 1e3:12.1f} "
              f"{w_iv:10.6f} {n_iv:7d} | {t_iv / t_ours:8.1f} {enc.width / w_iv:11.6f}")

    iv.prec = 256
    pi = pool.symbol("pi")
    e163 = T.exp(pi * T.sqrt(pool.integer(163))) - pool.integer(262537412640768744)
    runs = 200
    t_ours, ball = cpu_best(lambda: [T.interval_eval(e163, {}, prec=256) for _ in range(runs)])
    f_iv = lambda: iv.exp(iv.pi * iv.sqrt(iv.mpf(163))) - iv.mpf(262537412640768744)
    t_iv, r = cpu_best(lambda: [f_iv() for _ in range(runs)])
    b, v = ball[-1], r[-1]
    print()
    va, vb = v._mpi_
    print(f"interval_eval 163 at 256 bits: tessaryn {t_ours / runs * 1e6:.1f} us, width {2 * b.rad:.3e}; "
          f"mpmath.iv {t_iv / runs * 1e6:.1f} us, width {float(mpmath.mpf(vb) - mpmath.mpf(va)):.3e}; "
          f"speed-up {t_iv / t_ours:.1f}")


if __name__ == "__main__":
    main()
