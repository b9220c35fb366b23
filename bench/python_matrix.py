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
  int_det n        det(Matrix(rows)) of an n x n matrix of Python ints,
                   n = 100, 200, the Matrix built from the rows inside the
                   timed call (one entry an Expr, for the pool), against
                   FLINT's fmpz_mat_det alone on the ready fmpz_mat (from
                   bench_nt: the limit); entries |v| < 2^20 ("small") or
                   |v| < 2^100 with a quarter of them below 2^20 ("big").
                   The det line is Matrix.det() on the built matrix alone.
                   Processor times on both sides (time.process_time and
                   Google Benchmark's cpu_time).
  symbolic_det 5   det of the 5 x 5 matrix of 25 distinct symbols:
                   Matrix.det() against sympy.Matrix.det()
  symbolic_inv 4   inverse of the 4 x 4 matrix of 16 distinct symbols:
                   Matrix.inverse() against sympy.Matrix.inv()
Each tessaryn row is the best of a few runs; slow reference rows run once.

One run (Release build, one pinned core of 15, load 0.7, gp 2.15, SymPy
1.14); integer determinants of 25 rows or more (from 14 with larger
entries) take a p-adic solve for most of the determinant and the rest
modulo a few primes (flint::integer_det; entries past about 110 bits with
residuals in base-2^50 digits), smaller ones FLINT's fmpz_mat_det (below 14
rows with long entries the same elimination, polled):

    int_det small_100  tessaryn     2.898 ms (build   0.326, det     2.562)   flint     6.631 ms   ratio  2.29x
    int_det small_200  tessaryn    20.697 ms (build   1.412, det    19.133)   flint    41.177 ms   ratio  1.99x
    int_det big_100    tessaryn    12.947 ms (build   1.286, det    11.597)   flint    33.514 ms   ratio  2.59x
    int_det big_200    tessaryn   127.533 ms (build   5.517, det    83.053)   flint   210.182 ms   ratio  1.65x
    rational_det 50    core     0.354 ms   flint     1.660 ms   core / flint  0.21
    rational_det 50    tessaryn      0.404 ms   pari          5.200 ms   ratio     12.89x
    rational_det 100   core     2.918 ms   flint     6.875 ms   core / flint  0.42
    rational_det 100   tessaryn      3.158 ms   pari         48.900 ms   ratio     15.48x
    rational_det 200   core    22.374 ms   flint    42.483 ms   core / flint  0.53
    rational_det 200   tessaryn     22.478 ms   pari        532.600 ms   ratio     23.69x
    symbolic_det 5     tessaryn      0.085 ms   sympy      4269.500 ms   ratio  50041.61x

(The big_200 row's 127 ms against its det line's 83 ms is one slow round on
the shared machine; other runs give 85-87 ms, 2.2x.) Goals: a rational
row's core time at most 1.5 times fmpz_mat_det's on the ready integer
matrix; an int_det row's ratio (FLINT's time over ours, the Matrix built
inside our timed call) at least 0.95.
"""

import fractions
import json
import os
import random
import subprocess
import sys
import tempfile
import time

import sympy

import tessaryn

from benchutil import bench_program, best

# The determinants of the int_det rows have thousands of digits.
sys.set_int_max_str_digits(0)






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


def int_rows(n, seed, big):
    rng = random.Random(seed)

    def entry():
        bits = 100 if big and rng.random() >= 0.25 else 20
        return rng.randrange(-(1 << bits) + 1, 1 << bits)

    return [[entry() for _ in range(n)] for _ in range(n)]


def flint_det_rows(matrices):
    """fmpz_mat_det alone on each matrix (name -> rows), from bench_nt."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for name, rows in matrices.items():
            f.write(f"M {name} {len(rows)} {len(rows)} " + " ".join(str(v) for r in rows for v in r) + "\n")
        cases = f.name
    try:
        env = dict(os.environ, TESSARYN_BENCH_NT_INPUT=cases)
        out = subprocess.run([bench_program("bench_nt"), "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_filter=DetFlintDirect"],
                             capture_output=True, text=True, check=True, env=env).stdout
    finally:
        os.unlink(cases)
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        t = b["cpu_time"] * {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        name = b["run_name"].split("/", 1)[1]
        rows[name] = min(t, rows.get(name, t))
    return rows


def int_det_rows():
    matrices = {f"{kind}_{n}": int_rows(n, 1000 + n, kind == "big") for kind in ("small", "big") for n in (100, 200)}
    flint = flint_det_rows(matrices)
    pool = tessaryn.ExprPool()
    ours = {}
    for name, ints in matrices.items():
        rows = [list(r) for r in ints]
        rows[0][0] = pool.integer(rows[0][0])
        m = tessaryn.Matrix(rows)
        got = m.det()
        want = int(tessaryn.evaluate(got, {}, mode="exact").value)
        pari = gp_det(ints)
        assert want == pari, name
        # The best of up to nine runs, each kind interleaved with the others
        # (the machine may be busy).
        times = {"both": [], "build": [], "det": []}
        for _ in range(9 if len(ints) <= 100 else 5):
            for kind, fn in (("both", lambda: tessaryn.Matrix(rows).det()), ("build", lambda: tessaryn.Matrix(rows)),
                             ("det", m.det)):
                t = time.process_time()
                fn()
                times[kind].append(time.process_time() - t)
        ours[name] = {kind: min(ts) for kind, ts in times.items()}
    # FLINT again after ours: the better of its two runs.
    for name, t in flint_det_rows(matrices).items():
        flint[name] = min(flint[name], t)
    for name, t in ours.items():
        f = flint[name]
        print(f"int_det {name:10s} tessaryn {t['both'] * 1e3:9.3f} ms (build {t['build'] * 1e3:7.3f}, "
              f"det {t['det'] * 1e3:9.3f})   flint {f * 1e3:9.3f} ms   ratio {f / t['both']:5.2f}x "
              f"(det alone {f / t['det']:5.2f}x)")
    sys.stdout.flush()


def gp_det(rows):
    text = "Mat([" + ";".join(",".join(str(q) for q in row) for row in rows) + "])"
    out = subprocess.run(["gp", "-q", "-f", "-D", "parisize=400000000"], input=f"print(matdet({text})); quit;\n",
                         capture_output=True, text=True, check=True).stdout
    return int(out.strip())


def row(name, ours, theirs, label):
    print(f"{name:18s} tessaryn {ours * 1e3:10.3f} ms   {label:6s} {theirs * 1e3:12.3f} ms   "
          f"ratio {theirs / ours:9.2f}x")
    sys.stdout.flush()


def main():
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    int_det_rows()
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
