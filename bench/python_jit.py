"""Compiled functions against gcc -O2 of the emitted C and SymPy lambdify, in one run.

    PYTHONPATH=build-jit/python python3 bench/python_jit.py [build-dir]

Runs build-dir/bench/bench_jit (native CompiledFn per point and on 10^6
points, one thread and all threads, against the same expression's
emit_c_expr output compiled by gcc -O2; the compile time of a ~10^3-node
expression), then builds the same expression, a sum over k = 1..84 of
sin(k x + y) cos(x y + k) + tanh(x / k - y), in the module and in SymPy and
times 10^6 points through CompiledFn.call_batch_raw_par (Python lists in and
out included) and SymPy's lambdify with NumPy (when NumPy is present).
Then runs bench_jit on the power-heavy shape (about 4,000 distinct nodes),
and last the rational-transcendental sum of 1160 terms of
python_jit_rational.py (compile time and call_batch_raw at 10^6 points
against gcc -O2 of its emit_c_expr C); `python_jit.py rational [terms] [runs]`
runs that row alone.
Times are wall-clock seconds, best of three.
"""
import math
import subprocess
import sys
import time
from pathlib import Path

import tessaryn as T

import python_jit_rational

TERMS = 84
POWER_TERMS = 253
N = 10 ** 6


def best(f, runs=3):
    t = math.inf
    for _ in range(runs):
        t0 = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - t0)
    return t


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "rational":
        python_jit_rational.main(sys.argv[2:])
        return
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build-jit")
    native = subprocess.run([str(build / "bench" / "bench_jit"), str(TERMS)], capture_output=True, text=True,
                            check=True).stdout
    print(native, end="")
    # The power-heavy shape of about 4,000 distinct nodes (squares, cubes,
    # reciprocals, square roots), native against gcc only.
    powers = subprocess.run([str(build / "bench" / "bench_jit"), str(POWER_TERMS), "powers"], capture_output=True,
                            text=True, check=True).stdout
    print(powers, end="")

    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    terms = []
    for k in range(1, TERMS + 1):
        terms.append(p.func("sin", [k * x + y]) * p.func("cos", [x * y + k]) +
                     p.func("tanh", [p.rational(1, k) * x - y]))
    e = terms[0]
    for t in terms[1:]:
        e = e + t
    f = T.compile_expr(e, [x, y], expected_evals=N)
    xs = [-2.0 + 4.0 * i / N for i in range(N)]
    ys = [math.sin(i) for i in range(N)]
    flat = xs + ys
    t_ours = best(lambda: f.call_batch_raw_par(flat, 2, N))
    print(f"tessaryn_call_batch_raw_par_1e6_s {t_ours:.4f}  (tier {f.tier}, Python lists included)")
    try:
        import sympy as sp
    except ImportError as err:
        print(f"sympy not available ({err}); no lambdify rows")
        return
    sx, sy = sp.symbols("x y")
    se = sum(sp.sin(k * sx + sy) * sp.cos(sx * sy + k) + sp.tanh(sp.Rational(1, k) * sx - sy)
             for k in range(1, TERMS + 1))
    native_point = float(next(l.split()[1] for l in native.splitlines() if l.startswith("native_point_ns")))
    gm = sp.lambdify((sx, sy), se, "math")
    m = 20000
    t_math = best(lambda: [gm(xs[i], ys[i]) for i in range(m)]) / m
    print(f"sympy_lambdify_math_point_ns {t_math * 1e9:.1f}")
    print(f"ratio_lambdify_math_over_native_point {t_math * 1e9 / native_point:.2f}")
    try:
        import numpy as np
    except ImportError as err:
        print(f"numpy not available ({err}); no lambdify-with-NumPy row")
        return
    t0 = time.perf_counter()
    g = sp.lambdify((sx, sy), se, "numpy")
    print(f"sympy_lambdify_generate_s {time.perf_counter() - t0:.4f}")
    ax, ay = np.array(xs), np.array(ys)
    t_sympy = best(lambda: g(ax, ay))
    print(f"sympy_lambdify_numpy_1e6_s {t_sympy:.4f}")
    ours = f.call_batch_raw_par(flat, 2, N)
    theirs = g(ax, ay)
    diff = max(abs(a - b) for a, b in zip(ours[::997], theirs[::997]))
    print(f"max_abs_diff_vs_sympy {diff:.3g}")
    native_par = float(next(l.split()[1] for l in native.splitlines() if l.startswith("parallel_") and "threads" in l))
    native_bulk = float(next(l.split()[1] for l in native.splitlines() if l.startswith("native_bulk")))
    print(f"ratio_lambdify_over_native_bulk {t_sympy / native_bulk:.2f}")
    print(f"ratio_lambdify_over_native_parallel {t_sympy / native_par:.2f}")
    print(f"ratio_lambdify_over_call_batch_raw_par {t_sympy / t_ours:.2f}")


def rational_row():
    print("shape rational (python_jit_rational.py)")
    python_jit_rational.main([])


if __name__ == "__main__":
    main()
    if len(sys.argv) <= 1 or sys.argv[1] != "rational":
        rational_row()
