"""Compiled evaluation of a large rational-transcendental sum against gcc -O2 of
its emitted C, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_jit_rational.py [terms] [runs] [values-file]

(bench/python_jit.py runs it last, and alone with `python_jit.py rational ...`.)

The expression is a sum of `terms` (default 1160) terms in x and y: products
of powers of linear factors, quotients by quadratics, and in every third term
one of sin, exp, sqrt, log, atan of a linear argument (about 4,000 distinct
nodes; the factors are shared between terms). Rows:
  compile_s          T.compile_expr(e, [x, y], expected_evals=10**6), a fresh
                     expression each run
  call_batch_raw_s   CompiledFn.call_batch_raw at 10^6 points (Python lists in
                     and out included)
  gcc_loop_s         the emit_c_expr C compiled by cc -O2, a loop over the same
                     10^6 points from arrays (no Python in the loop)
  ratio_gcc_over_jit gcc_loop_s / call_batch_raw_s (at least 1: the native code
                     is as fast as gcc's)
The JIT and gcc runs alternate (best of `runs`), so that a slow minute of a
shared host falls on both sides of the ratio. The last line says whether the
two agree on every point (bitwise, and the largest relative difference).
"""
import array
import ctypes
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

import tessaryn as T

from benchutil import count_nodes

N = 10 ** 6


def build(p, x, y, terms, seed=1160):
    rng = random.Random(seed)
    I = p.integer
    def linear():
        a, b = rng.randint(-3, 3), rng.randint(-3, 3)
        return I(a or 1) * x + I(b) * y + I(rng.randint(-6, 6))

    quadratics = [x * x + I(a) * x * y + I(2) * y * y + I(c) for a in (-1, 0, 1) for c in range(1, 31)]
    # Arguments of the functions: positive on the sample box (x in [-2, 2], y in [-1, 1]).
    def argument():
        return I(rng.randint(-2, 2) or 1) * x + I(rng.randint(-2, 2)) * y + I(rng.randint(7, 12))

    funcs = ["sin", "exp", "sqrt", "log", "atan"]
    out = []
    for k in range(terms):
        t = I(rng.randint(-9, 9) or 1) * linear() ** rng.randint(1, 4)
        if rng.random() < 0.6:
            t = t * linear() ** rng.randint(1, 3)
        t = t / rng.choice(quadratics)
        if k % 3 == 0:
            t = t * p.func(funcs[(k // 3) % len(funcs)], [argument()])
        out.append(t)
    return p.add(out)


def main(argv):
    terms = int(argv[0]) if len(argv) > 0 else 1160
    runs = int(argv[1]) if len(argv) > 1 else 5
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    e = build(p, x, y, terms)
    print(f"terms {terms}\nnodes {count_nodes(e)}")

    compile_s = math.inf
    for r in range(3):
        fresh = e + p.integer(1000 + r)
        t0 = time.perf_counter()
        T.compile_expr(fresh, [x, y], expected_evals=N)
        compile_s = min(compile_s, time.perf_counter() - t0)
    f = T.compile_expr(e, [x, y], expected_evals=N)
    print(f"tier {f.tier}\ncompile_s {compile_s:.4f}")

    with tempfile.TemporaryDirectory() as d:
        src, lib = os.path.join(d, "f.c"), os.path.join(d, "f.so")
        with open(src, "w") as out:
            out.write("#include <math.h>\n" + T.emit_c_expr(e, [x, y]) +
                      "\nvoid loop(const double* x, const double* y, double* out, long n) {\n"
                      "  for (long i = 0; i < n; ++i) out[i] = f(x[i], y[i]);\n}\n")
        t0 = time.perf_counter()
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", src, "-o", lib, "-lm"], check=True)
        print(f"gcc_compile_s {time.perf_counter() - t0:.4f}")
        so = ctypes.CDLL(lib)
    so.loop.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]

    xs = array.array("d", (-2.0 + 4.0 * i / N for i in range(N)))
    ys = array.array("d", (math.sin(i) for i in range(N)))
    flat = list(xs) + list(ys)
    ref = array.array("d", bytes(8 * N))
    ptr = lambda a: a.buffer_info()[0]
    jit_s = gcc_s = math.inf
    got = None
    for _ in range(runs):
        t0 = time.perf_counter()
        got = f.call_batch_raw(flat, 2, N)
        jit_s = min(jit_s, time.perf_counter() - t0)
        t0 = time.perf_counter()
        so.loop(ptr(xs), ptr(ys), ptr(ref), N)
        gcc_s = min(gcc_s, time.perf_counter() - t0)
    print(f"call_batch_raw_s {jit_s:.4f}\ngcc_loop_s {gcc_s:.4f}\nratio_gcc_over_jit {gcc_s / jit_s:.3f}")
    same = sum(1 for a, b in zip(got, ref) if struct.pack("<d", a) == struct.pack("<d", b))
    rel = max((abs(a - b) / abs(b) for a, b in zip(got, ref) if b != 0 and math.isfinite(b)), default=0.0)
    print(f"bitwise_equal_to_gcc {same}/{N}  max_rel_diff {rel:.3g}")
    if len(argv) > 2:  # a file to keep the values in, for bitwise before/after comparisons
        with open(argv[2], "wb") as out:
            array.array("d", got).tofile(out)


if __name__ == "__main__":
    main(sys.argv[1:])
