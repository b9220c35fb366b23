"""Integer factorisation and integer normal forms in one run: tessaryn
against PARI/GP.

Run with the built module on the path and gp on the PATH:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_nt.py

Rows:
  factorint d   a semiprime of d digits (two primes of about d/2 digits),
                d = 40, 45, 50, 55, 60:
                  python  nt_factorint from Python
                  core    nt::factorint in C++, from bench_nt
                  pari    factor in gp (gp's own timer)
  hnf 50x50     Hermite normal form of a 50 x 50 matrix with entries in
                [-1000, 1000] (two matrices): flint_mat::hnf from bench_nt
                against gp's mathnf of the transpose (PARI's form is by
                columns; the transpose gives the same row form); the flint
                line is fmpz_mat_hnf alone on the ready FLINT matrix, the
                limit of a wrapper
  snf 50x50     the Smith diagonal of the same matrices: flint_mat::
                snf_diagonal against gp's matsnf
  det 50x50     the determinant: flint_mat::det against gp's matdet
Times are processor times (the machine may be shared): Google Benchmark's
cpu_time, time.process_time and gp's getabstime. The ratio is PARI's time over ours: above 1 we are faster, 0.5 is the goal
(within 2x of PARI).
"""

import json
import os
import random
import subprocess
import sys
import tempfile
import time

import tessaryn
from benchutil import bench_program, best as _best


def best(fn, runs=3, budget=20.0):
    return _best(fn, runs, budget, clock=time.process_time)

DIGITS = (40, 45, 50, 55, 60)






def semiprime(rng, digits):
    half = digits // 2
    p = int(tessaryn.nt_nextprime(rng.randrange(10 ** (half - 1), 10 ** half)))
    q = int(tessaryn.nt_nextprime(rng.randrange(10 ** (digits - half - 1), 10 ** (digits - half))))
    return p * q, (p, q)


def matrix(rng, n):
    return [[rng.randint(-1000, 1000) for _ in range(n)] for _ in range(n)]


def core_rows(cases_file):
    env = dict(os.environ, TESSARYN_BENCH_NT_INPUT=cases_file)
    out = subprocess.run([bench_program("bench_nt"), "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_min_time=0.2"],
                         capture_output=True, text=True, check=True, env=env)
    rows = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            sys.exit(f"{b['run_name']}: {b.get('error_message')}")
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        t = b["cpu_time"] * scale
        rows[b["run_name"]] = min(t, rows.get(b["run_name"], t))
    return rows


def gp(script):
    out = subprocess.run(["gp", "-q", "-f", "-D", "parisize=400000000"], input=script + "\nquit;\n",
                         capture_output=True, text=True, check=True).stdout
    return out.split()


def pari_best(expr, setup, batches, per_batch=1):
    """The best over `batches` batches of the mean time of `per_batch` runs of
    expr in gp, in seconds (gp's getabstime: processor time in ms)."""
    script = (f"default(output, 0); {setup}; my(b = 10^9); for(k = 1, {batches}, my(t = getabstime()); "
              f"for(j = 1, {per_batch}, {expr}); b = min(b, (getabstime() - t) / {per_batch}.)); print(b);")
    return max(float(gp(script)[0]), 0.01) * 1e-3


def mat_text(rows):
    return "Mat([" + ";".join(",".join(str(v) for v in row) for row in rows) + "])"


def row(name, ours, theirs, label="pari"):
    print(f"{name:18s} tessaryn {ours * 1e3:11.3f} ms   {label:6s} {theirs * 1e3:11.3f} ms   "
          f"ratio {theirs / ours:6.2f}x")
    sys.stdout.flush()


def main():
    rng = random.Random(2026)
    numbers = {d: semiprime(rng, d) for d in DIGITS}
    matrices = {f"50x50_{k}": matrix(rng, 50) for k in range(2)}

    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for d, (n, _) in numbers.items():
            f.write(f"F {d} {n}\n")
        for name, m in matrices.items():
            f.write(f"M {name} 50 50 " + " ".join(str(v) for r in m for v in r) + "\n")
        cases_file = f.name
    try:
        core = core_rows(cases_file)
    finally:
        os.unlink(cases_file)

    ratios = []
    for d, (n, (p, q)) in numbers.items():
        got = tessaryn.nt_factorint(n)
        assert got == (1, sorted([(str(p), 1), (str(q), 1)], key=lambda t: int(t[0]))), got
        ours_py = best(lambda: tessaryn.nt_factorint(n), runs=3 if d < 55 else 2)
        ours_core = core[f"BM_Factorint/{d}"]
        pari = pari_best("factor(n)", f"n = {n}", 3 if d < 55 else 2)
        print(f"factorint {d:<8d} core {ours_core * 1e3:11.3f} ms")
        row(f"factorint {d}", ours_py, pari)
        ratios.append(pari / ours_py)

    for name, m in matrices.items():
        setup = f"M = {mat_text(m)}; Mt = M~"
        for op, expr in (("hnf", "mathnf(Mt)"), ("snf", "matsnf(M)"), ("det", "matdet(M)")):
            ours = core[f"BM_{op.capitalize()}/{name}"]
            if op == "hnf":
                flint = core[f"BM_HnfFlintDirect/{name}"]
                print(f"hnf {name:14s} flint {flint * 1e3:10.3f} ms (fmpz_mat_hnf alone)   "
                      f"ours / flint {ours / flint:5.2f}")
            pari = pari_best(expr, setup, 5, 40)
            row(f"{op} {name}", ours, pari)
            if op != "det":
                ratios.append(pari / ours)

    worst = min(ratios)
    print(f"worst ratio over factorint/hnf/snf: {worst:.2f}x (goal: at least 0.50x)")


if __name__ == "__main__":
    main()
