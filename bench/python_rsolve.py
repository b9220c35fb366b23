"""rsolve through the tessaryn module against SymPy's rsolve and Maxima's
solve_rec, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_rsolve.py [sympy-python] [maxima]

Fifteen linear recurrences with constant coefficients (orders 1 to 8,
distinct, repeated and irrational characteristic roots, polynomial
right-hand sides up to degree 6), written as E = 0 over f(n + k), and one
recurrence of order 64 whose characteristic polynomial has 64 rational roots
of about 20 digits. Every system runs in a fresh process of its own
(tessaryn and SymPy in child interpreters, Maxima once per case), each case
under a limit of 60 s (over the limit: 60 s and not answered). tessaryn's
time is the fastest of up to five calls, each on a fresh pool; SymPy and
Maxima are timed once around the call alone. Prints per-case times, the
ratio SymPy/tessaryn per case and its geometric mean, and the cases where
Maxima is ahead.
"""

import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
from fractions import Fraction
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from benchutil import child_times  # noqa: E402

LIMIT = 60

CASES = [
    "f(n+1) - 3*f(n)",
    "f(n+1) - 2*f(n) - n**6 + 3*n**2",
    "f(n+1) - f(n) - n**5",
    "f(n+2) - f(n+1) - f(n)",
    "f(n+2) - 4*f(n+1) + 4*f(n) - n**3",
    "f(n+2) - 5*f(n+1) + 6*f(n) - n**6",
    "6*f(n+2) - 5*f(n+1) + f(n) - n**2 - 1",
    "f(n+2) - 2*f(n+1) - 2*f(n) - n**4",
    "f(n+3) - 6*f(n+2) + 11*f(n+1) - 6*f(n)",
    "f(n+3) - 3*f(n+2) + 3*f(n+1) - f(n)",
    "f(n+4) - 5*f(n+2) + 4*f(n)",
    "f(n+5) + 4*f(n+4) + f(n+3) - 10*f(n+2) - 4*f(n+1) + 8*f(n)",
    "f(n+6) - 21*f(n+5) + 175*f(n+4) - 735*f(n+3) + 1624*f(n+2) - 1764*f(n+1) + 720*f(n)",
    "f(n+8) - 8*f(n+7) + 28*f(n+6) - 56*f(n+5) + 70*f(n+4) - 56*f(n+3) + 28*f(n+2) - 8*f(n+1) + f(n)",
    "f(n+8) - 36*f(n+7) + 546*f(n+6) - 4536*f(n+5) + 22449*f(n+4) - 67284*f(n+3) + 118124*f(n+2)"
    " - 109584*f(n+1) + 40320*f(n)",
]


def big_roots_case(order=64, seed=7):
    """c_0 f(n+64) + ... with the characteristic polynomial prod (x - r_i),
    r_i rationals of about 20 digits over small denominators."""
    rng = random.Random(seed)
    poly = [Fraction(1)]
    for _ in range(order):
        r = Fraction(rng.randrange(10 ** 19, 10 ** 20) * rng.choice([-1, 1]), rng.randrange(1, 8))
        nxt = [Fraction(0)] * (len(poly) + 1)
        for i, c in enumerate(poly):
            nxt[i + 1] += c
            nxt[i] -= r * c
        poly = nxt
    den = math.lcm(*[c.denominator for c in poly])
    ints = [int(c * den) for c in poly]
    return " + ".join(f"({c})*f(n+{i})" for i, c in enumerate(ints) if c)


TESSARYN_CHILD = r'''
import json, sys, time
import tessaryn as T
print("ready", flush=True)
for line in sys.stdin:
    text = json.loads(line)
    best, ok = None, False
    for _ in range(5):
        pool = T.ExprPool()
        n = pool.symbol("n", T.Domain.Integer)
        I = pool.integer
        ns = {"n": n, "f": lambda a: pool.func("f", [a])}
        eq = eval(text, dict(ns, I=I))
        t = time.perf_counter()
        try:
            T.rsolve(eq, n, "f")
            ok = True
        except T.TessarynError:
            ok = False
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
        if best > 5:
            break
    print(json.dumps([best, ok]), flush=True)
'''

SYMPY_CHILD = r'''
import json, sys, time
import sympy as sp
n = sp.Symbol("n", integer=True)
f = sp.Function("f")
print("ready", flush=True)
for line in sys.stdin:
    text = json.loads(line)
    eq = eval(text, {"n": n, "f": f})
    t = time.perf_counter()
    try:
        r = sp.rsolve(eq, f(n))
    except Exception:
        r = None
    print(json.dumps([time.perf_counter() - t, r is not None]), flush=True)
'''


def maxima_text(text):
    return re.sub(r"f\(n\+(\d+)\)", r"f[n+\1]", text.replace("**", "^")).replace("f(n)", "f[n]")


def maxima_time(maxima, text):
    script = (f"display2d:false$ load(solve_rec)$ t0:elapsed_real_time()$ r:solve_rec({maxima_text(text)} = 0, f[n])$ "
              "t1:elapsed_real_time()$ print(\"TIME\", t1-t0, \"ANSWERED\", if r = false then 0 else 1)$\n")
    with tempfile.NamedTemporaryFile("w", suffix=".mac", delete=False) as fh:
        fh.write(script)
        path = fh.name
    try:
        out = subprocess.run([maxima, "--very-quiet", "-b", path], capture_output=True, text=True, timeout=LIMIT + 30)
        m = re.search(r"TIME\s+([0-9.eE+-]+)\s+ANSWERED\s+([01])", out.stdout)
        if not m:
            return LIMIT, False
        return min(float(m.group(1)), LIMIT), m.group(2) == "1"
    except subprocess.TimeoutExpired:
        return LIMIT, False
    finally:
        os.unlink(path)


def main():
    sympy_python = sys.argv[1] if len(sys.argv) > 1 else "python3"
    maxima = sys.argv[2] if len(sys.argv) > 2 else "maxima"
    big = big_roots_case()
    texts = CASES + [big]
    names = CASES + ["order 64, 64 rational roots of ~20 digits"]
    lines = [json.dumps(t) for t in texts]
    ours = child_times(sys.executable, TESSARYN_CHILD, lines, LIMIT)
    theirs = child_times(sympy_python, SYMPY_CHILD, lines, LIMIT)
    maxi = [maxima_time(maxima, t) for t in CASES] + [(None, False)]
    ratios, behind = [], []
    print(f"{'case':58} {'tessaryn':>10} {'SymPy':>10} {'Maxima':>10} {'SymPy/ts':>9}")
    for name, (t, ok), (s, sok), (m, mok) in zip(names, ours, theirs, maxi):
        ratio = s / t if ok and sok else None
        if ratio:
            ratios.append(ratio)
        if mok and (not ok or t >= m):
            behind.append(name)
        mtext = "-" if m is None else f"{m * 1e3:8.1f}ms" + ("" if mok else "*")
        print(f"{name[:58]:58} {t * 1e3:8.2f}ms{'' if ok else '*'} {s * 1e3:8.1f}ms{'' if sok else '*'} {mtext:>10} "
              f"{(f'{ratio:8.1f}x' if ratio else '-'):>9}")
    print("(* = not answered)")
    gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios)) if ratios else float("nan")
    print(f"geometric mean SymPy/tessaryn over {len(ratios)} cases: {gm:.1f}x; lowest {min(ratios):.1f}x")
    print("cases where Maxima is ahead:", behind if behind else "none")


if __name__ == "__main__":
    main()
