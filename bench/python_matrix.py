"""Determinants in one run: tessaryn against FLINT called directly, PARI/GP's
matdet and SymPy's det.

Run with an interpreter that has SymPy (the pyenv python3 here), the built
module on the path and gp on the PATH:

    PYTHONPATH=build/python python3 bench/python_matrix.py

Rows:
  rational_det n   det of an n x n matrix of rationals p/q (|p| < 2^20,
                   q in 1..4), n = 50, 100, 200:
                     core    det::det in C++ (reading the nodes, scaling the
                             rows, FLINT, interning the result), from
                             bench_matrix
                     flint   fmpz_mat_det alone on the ready scaled integer
                             matrix (the limit), from bench_matrix
                     python  Matrix.det() from Python
                     pari    matdet in gp on the same matrix (gp's own timer)
  symbolic_det 5   det of the 5 x 5 matrix of 25 distinct symbols:
                   Matrix.det() against sympy.Matrix.det()
  symbolic_inv 4   inverse of the 4 x 4 matrix of 16 distinct symbols:
                   Matrix.inverse() against sympy.Matrix.inv()
Each tessaryn row is the best of a few runs; slow reference rows run once.

One run (Release build, 8 shared cores with other builds running, gp 2.15,
SymPy 1.14):

    rational_det 50    core     1.588 ms   flint     1.455 ms   core / flint  1.09
    rational_det 50    tessaryn      1.752 ms   pari         16.750 ms   ratio      9.56x
    rational_det 100   core     7.021 ms   flint     6.056 ms   core / flint  1.16
    rational_det 100   tessaryn      7.362 ms   pari        118.400 ms   ratio     16.08x
    rational_det 200   core    41.020 ms   flint    38.783 ms   core / flint  1.06
    rational_det 200   tessaryn     45.251 ms   pari        904.400 ms   ratio     19.99x
    symbolic_det 5     tessaryn      0.182 ms   sympy      3104.588 ms   ratio  17097.26x
    symbolic_inv 4     tessaryn      0.690 ms   sympy        47.834 ms   ratio     69.35x

The determinant from Python stays within 1.25x of fmpz_mat_det on the ready
integer matrix (conversion included); the goal is 1.5x.
"""

import fractions
import json
import os
import random
import subprocess
import sys
import time

import sympy

import tessaryn

from benchutil import bench_program, best






def core_rows():
    # The best of seven repetitions, run interleaved: the machine may be busy
    # with other work.
    out = subprocess.run([bench_program("bench_matrix"), "--benchmark_format=json", "--benchmark_repetitions=7",
                          "--benchmark_enable_random_interleaving=true"],
                         capture_output=True, text=True, check=True)
    rows = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        t = b["real_time"] * scale
        rows[b["run_name"]] = min(t, rows.get(b["run_name"], t))
    return rows


def rational_rows(n, seed):
    rng = random.Random(seed)
    return [[fractions.Fraction(rng.randrange(-(1 << 20), 1 << 20), rng.randint(1, 4)) for _ in range(n)]
            for _ in range(n)]


def pari_det_seconds(rows, repeat):
    text = "Mat([" + ";".join(",".join(str(q) for q in row) for row in rows) + "])"
    script = (f"default(output, 0); M = {text}; my(t = getabstime()); for(k = 1, {repeat}, matdet(M)); "
              f"print((getabstime() - t) / {repeat}.); quit;\n")
    out = subprocess.run(["gp", "-q", "-f", "-D", "parisize=400000000"], input=script, capture_output=True,
                         text=True, check=True).stdout
    return float(out.strip()) * 1e-3


def row(name, ours, theirs, label):
    print(f"{name:18s} tessaryn {ours * 1e3:10.3f} ms   {label:6s} {theirs * 1e3:12.3f} ms   "
          f"ratio {theirs / ours:9.2f}x")
    sys.stdout.flush()


def main():
    core = core_rows()
    for n in (50, 100, 200):
        ours_core = core[f"BM_RationalDetTessaryn/{n}"]
        flint = core[f"BM_RationalDetFlintDirect/{n}"]
        print(f"rational_det {n:<5d} core {ours_core * 1e3:9.3f} ms   flint {flint * 1e3:9.3f} ms   "
              f"core / flint {ours_core / flint:5.2f}")
        pool = tessaryn.ExprPool()
        rows = rational_rows(n, n)
        rows[0][0] = pool.rational(rows[0][0].numerator, rows[0][0].denominator)
        m = tessaryn.Matrix(rows)
        ours = best(m.det)
        pari = pari_det_seconds(rational_rows(n, n), 20 if n < 200 else 5)
        row(f"rational_det {n}", ours, pari, "pari")

    pool = tessaryn.ExprPool()
    m5 = tessaryn.Matrix([[pool.symbol(f"a{5 * i + j}") for j in range(5)] for i in range(5)])
    ours = best(m5.det)
    s5 = sympy.Matrix(5, 5, sympy.symbols("a0:25"))
    theirs = best(s5.det, runs=1)
    row("symbolic_det 5", ours, theirs, "sympy")

    pool = tessaryn.ExprPool()
    m4 = tessaryn.Matrix([[pool.symbol(f"a{4 * i + j}") for j in range(4)] for i in range(4)])
    ours = best(m4.inverse)
    s4 = sympy.Matrix(4, 4, sympy.symbols("a0:16"))
    theirs = best(s4.inv, runs=1)
    row("symbolic_inv 4", ours, theirs, "sympy")


if __name__ == "__main__":
    main()
