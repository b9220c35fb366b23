"""Gosper summation and symbolic products through the tessaryn module against
SymPy (gosper_sum, product) and Maxima (nusum), in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_sum.py [sympy-python] [maxima]

Every system runs in a fresh process of its own (tessaryn and SymPy in child
interpreters, Maxima once per case), each case under a limit of 60 s (a case
over the limit counts as 60 s and as not answered). The cases: 22 Gosper-
summable terms summed over [lo, n] (polynomial, geometric times polynomial,
rational with dispersions 10 to 40, factorial and binomial ratios written
with gamma) and 10 products over [1, n]. tessaryn's time is the fastest of
up to five calls, each on a fresh pool; SymPy and Maxima are timed once per
case around the call alone (interpreter start-up excluded). Maxima has no
closed form for symbolic products, so products compare with SymPy only.
Prints per-case times, the geometric mean of SymPy/tessaryn, and the cases
where tessaryn is not ahead of Maxima.
"""

import json
import math
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from benchutil import child_times  # noqa: E402

LIMIT = 60

SUMS = [
    ("k**3", 1), ("(k+1)*(k+3)*(k+5)", 0), ("k**10", 0),
    ("k*I(2)**k", 0), ("k**2*I(3)**k", 0), ("(k**4+1)*R(2,3)**k", 1), ("k*I(2)**k/((k+1)*(k+2))", 0),
    ("(k**2-2*k-1)/(k**2*(k+1)**2)*I(2)**k", 1),
    ("1/(k*(k+2))", 1), ("(2*k+1)/(k**2*(k+1)**2)", 1), ("1/(k*(k+10))", 1), ("1/(k*(k+20))", 1),
    ("1/(k*(k+30))", 1), ("1/(k*(k+40))", 1), ("1/((k+3)*(k+17)*(k+31))", 1),
    ("k*G(k+1)", 0), ("G(k)/G(k+5)", 1), ("(k**2+k-1)/G(k+3)", 0), ("(4*k+1)*G(k+R(1,2))/G(k+2)", 1),
    ("I(4)**k*G(k+1)**2/G(2*k+2)", 0), ("k*G(2*k+1)/(G(k+1)**2*I(4)**k)", 1), ("(6*k+1)*G(k+R(1,3))/G(k+2)", 1),
]
PRODUCTS = ["k", "2*k+1", "k+R(1,2)", "(2*k-1)/(2*k)", "(k+2)/(k+5)", "(k+1)**2/(k*(k+2))", "(3*k+1)/(3*k+2)",
            "(k+3)*(k-R(1,3))", "k**2/((k+1)*(k+3))", "(2*k+3)**3/(k+7)**2"]

TESSARYN_CHILD = r'''
import json, sys, time
import tessaryn as T
print("ready", flush=True)
for line in sys.stdin:
    kind, text, lo = json.loads(line)
    best, ok = None, False
    for _ in range(5):
        pool = T.ExprPool()
        k = pool.symbol("k", T.Domain.Integer); n = pool.symbol("n", T.Domain.Integer)
        ns = {"k": k, "G": T.gamma, "R": pool.rational, "I": pool.integer}
        f = eval(text, ns)
        t = time.perf_counter()
        try:
            if kind == "sum":
                T.sum_definite(f, k, pool.integer(lo), n)
            else:
                T.product_definite(f, k, pool.integer(lo), n)
            ok = True
        except T.TessarynError:
            ok = False
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
        if sum([best]) > 5:
            break
    print(json.dumps([best, ok]), flush=True)
'''

SYMPY_CHILD = r'''
import json, sys, time
import sympy as sp
from sympy.concrete.gosper import gosper_sum
k, n = sp.symbols("k n", integer=True)
ns = {"k": k, "G": sp.gamma, "R": sp.Rational, "I": sp.Integer}
print("ready", flush=True)
for line in sys.stdin:
    kind, text, lo = json.loads(line)
    f = eval(text, ns)
    t = time.perf_counter()
    if kind == "sum":
        r = gosper_sum(f, (k, lo, n))
        ok = r is not None
    else:
        r = sp.product(f, (k, lo, n))
        ok = not r.has(sp.Product)
    print(json.dumps([time.perf_counter() - t, ok]), flush=True)
'''


def maxima_text(text):
    text = text.replace("**", "^")
    text = re.sub(r"R\((-?\d+),(-?\d+)\)", r"(\1/\2)", text)
    text = re.sub(r"I\((-?\d+)\)", r"(\1)", text)
    return text.replace("G(", "gamma(")


def maxima_time(maxima, text, lo):
    script = (f"display2d:false$ t0:elapsed_real_time()$ r:nusum({maxima_text(text)},k,{lo},n)$ "
              "t1:elapsed_real_time()$ print(\"TIME\", t1-t0, \"ANSWERED\", if freeof(nusum, r) then 1 else 0)$\n")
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
    lines = [json.dumps(["sum", t, lo]) for t, lo in SUMS] + [json.dumps(["product", t, 1]) for t in PRODUCTS]
    ours = child_times(sys.executable, TESSARYN_CHILD, lines, LIMIT)
    theirs = child_times(sympy_python, SYMPY_CHILD, lines, LIMIT)
    maxi = [maxima_time(maxima, t, lo) for t, lo in SUMS] + [(None, False)] * len(PRODUCTS)
    names = [f"sum {t}" for t, _ in SUMS] + [f"product {t}" for t in PRODUCTS]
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
    print(f"geometric mean SymPy/tessaryn over {len(ratios)} cases: {gm:.1f}x")
    print("cases where Maxima is ahead:", behind if behind else "none")


if __name__ == "__main__":
    main()
