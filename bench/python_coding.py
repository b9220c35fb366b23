"""Classical codes in one run: weight distributions and minimum distances of
seeded random codes against GAP 4.12 with GUAVA (WeightDistribution,
MinimumDistance; the best peer available here), and the Delsarte LP bound
against SymPy's lpmax (exact rational simplex).

Run with the built module on the path, GAP with GUAVA on the PATH and SymPy
in the PATH's python3:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_coding.py

Codes: binary [n, k] with k = 16, 18, 20, 21 and ternary with k = 10, 12,
13 (k = 22 is past the 2^26 coordinate-update cap for every n >= k).
Times are wall seconds, best of three for tessaryn; GAP's are its own
Runtime() of the call (the package load excluded). SymPy runs each
programme in a subprocess under SYMPY_LIMIT seconds. Goals: at least 10^8
word updates per second, at least 10x GUAVA on every enumeration, Delsarte
n = 96 under 2 s. "updates/s" is q^k·n over the time, also where the code's
distribution came from the smaller dual by MacWilliams. The output of one
run is kept in bench/python_coding.txt.
"""

import json
import random
import subprocess
import sys
import time

import tessaryn as T

SYMPY_LIMIT = 120
SEED = 7


def best_of(fn, reps=3):
    best = None
    for _ in range(reps):
        t = time.perf_counter()
        out = fn()
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    return best, out


def gap_times(codes):
    script = ['SizeScreen([100000, 24]);; LoadPackage("guava");;']
    for p, rows in codes:
        mat = "[" + ",".join("[" + ",".join(f"{v}*Z({p})^0" for v in r) + "]" for r in rows) + "]"
        script.append(f"C := GeneratorMatCode({mat}, GF({p}));; t := Runtime();; w := WeightDistribution(C);; "
                      f"t1 := Runtime() - t;; C := GeneratorMatCode({mat}, GF({p}));; t := Runtime();; "
                      f"d := MinimumDistance(C);; t2 := Runtime() - t;; Print(t1, \" \", t2, \" \", w, \"\\n\");")
    out = subprocess.run(["gap", "-q"], input="\n".join(script) + "\nQUIT;\n", capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        line = line.strip()
        if not line:
            continue
        a, b, rest = line.split(" ", 2)
        rows.append((int(a) / 1000, int(b) / 1000, json.loads(rest)))
    return rows


SYMPY_CODE = """
import sys, time, sympy
from sympy.solvers.simplex import lpmax
n, d, q = map(int, sys.argv[1:4])
A = sympy.symbols(f"A{d}:{n + 1}")
def K(k, i):
    return sum((-1) ** j * (q - 1) ** (k - j) * sympy.binomial(i, j) * sympy.binomial(n - i, k - j) for j in range(k + 1))
cons = [a >= 0 for a in A] + [K(k, 0) + sum(A[i - d] * K(k, i) for i in range(d, n + 1)) >= 0 for k in range(1, n + 1)]
t = time.perf_counter()
opt, _ = lpmax(1 + sum(A), cons)
print(time.perf_counter() - t, sympy.Rational(opt))
"""


def sympy_delsarte(n, d, q):
    try:
        out = subprocess.run(["python3", "-c", SYMPY_CODE, str(n), str(d), str(q)], capture_output=True, text=True,
                             timeout=SYMPY_LIMIT).stdout.split()
        return float(out[0]), out[1]
    except subprocess.TimeoutExpired:
        return None, None


def main():
    rng = random.Random(SEED)
    specs = [(2, 16, 40), (2, 18, 48), (2, 20, 60), (2, 21, 32), (3, 10, 24), (3, 12, 30), (3, 13, 20)]
    codes = [(p, [[rng.randrange(p) for _ in range(n)] for _ in range(k)]) for p, k, n in specs]
    gap = gap_times(codes)
    print("enumeration                 tessaryn_s  updates/s   GAP_wd_s  ratio   GAP_md_s  ours_md_s  ratio")
    for (p, k, n), (_, rows), (g_wd, g_md, g_w) in zip(specs, codes, gap):
        F = T.FiniteField(p)
        C = T.LinearCode(T.GfMatrix(F, rows))
        t_wd, w = best_of(C.weight_distribution)
        t_md, _ = best_of(C.minimum_distance)
        assert w == g_w, (p, k, n)
        updates = p ** C.dimension * n
        print(f"GF({p}) [{n:3d}, {k:2d}]            {t_wd:9.4f}  {updates / t_wd:9.3g}  {g_wd:9.3f}  {g_wd / t_wd:5.0f}x"
              f"  {g_md:9.3f}  {t_md:9.4f}  {g_md / t_md:5.0f}x")
    print()
    print("Delsarte (n, d, q)      tessaryn_s   SymPy_s   ratio   bound")
    for n, d, q in [(24, 8, 2), (48, 16, 2), (96, 32, 2), (96, 3, 2), (96, 20, 5)]:
        t, b = best_of(lambda: T.delsarte_lp_bound(n, d, q), reps=1)
        s, opt = sympy_delsarte(n, d, q)
        if opt is not None:
            assert str(b.optimum()).replace(" ", "") == opt.replace(" ", "") or b.optimum() == eval_fraction(opt)
        ss = f"{s:9.3f}  {s / t:5.1f}x" if s is not None else f">{SYMPY_LIMIT:8d}      -"
        print(f"({n:2d}, {d:2d}, {q})             {t:9.3f}  {ss}   {b.bound}")


def eval_fraction(text):
    from fractions import Fraction
    return Fraction(text)


if __name__ == "__main__":
    sys.exit(main())
