"""Polynomial expansion in one run: simplify_expanded through the tessaryn
module against sympy.expand (SymPy 1.14), and, from the C++ program
bench_expand in the same build, GiNaC's expand and FLINT's fmpz_mpoly
called directly (the limit).

Run with an interpreter that has SymPy (the pyenv python3 here) and the built
module on the path:

    PYTHONPATH=build/python python3 bench/python_expand.py [--sympy-cap 300]

Rows:
  power20   (x+y+z+1)^20, 1771 terms
  fateman   f * (f + 1), f = (1+x+y+z+t)^20 unexpanded, 135751 terms
Every row starts from the unexpanded expression (a fresh pool for tessaryn,
outside the timing) and ends with the expanded sum as an expression; FLINT
starts from the sum as a ready fmpz_mpoly. sympy.expand runs in a child
process with a time cap: when it does not finish, the ratio is printed as a
lower bound (">"). GiNaC's fateman row alone takes about 13 minutes here
(its expand multiplies the two expanded sums term by term), so a full run
takes about 20 minutes.
"""

import argparse
import json
import multiprocessing
import os
import subprocess
import sys
import time

import tessaryn


def best(fn, runs=5, budget=10.0):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
        if sum(times) > budget:
            break
    return min(times)


def tessaryn_row(which):
    def run():
        pool = tessaryn.ExprPool()
        if which == "power20":
            x, y, z = (pool.symbol(n) for n in "xyz")
            e = (x + y + z + 1) ** 20
        else:
            x, y, z, t = (pool.symbol(n) for n in "xyzt")
            f = (1 + x + y + z + t) ** 20
            e = f * (f + 1)
        start = time.perf_counter()
        r = tessaryn.simplify_expanded(e)
        took = time.perf_counter() - start
        kind, terms = r.value.node()
        assert kind == "add" and len(terms) == {"power20": 1771, "fateman": 135751}[which]
        return took

    return min(run() for _ in range(3))


def sympy_child(which, out):
    import sympy
    if which == "power20":
        x, y, z = sympy.symbols("x y z")
        e = (x + y + z + 1) ** 20
    else:
        x, y, z, t = sympy.symbols("x y z t")
        f = (1 + x + y + z + t) ** 20
        e = f * (f + 1)
    start = time.perf_counter()
    r = sympy.expand(e)
    out.put((time.perf_counter() - start, len(r.args), sympy.__version__))


def sympy_row(which, cap):
    ctx = multiprocessing.get_context("fork")
    q = ctx.Queue()
    p = ctx.Process(target=sympy_child, args=(which, q))
    p.start()
    p.join(cap)
    if p.is_alive():
        p.terminate()
        p.join()
        return cap, False, None
    took, terms, version = q.get()
    return took, True, version


def cpp_rows(build):
    exe = os.path.join(build, "bench", "bench_expand")
    out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_min_time=0.5"], check=True,
                         capture_output=True, text=True).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        rows[b["name"]] = b["real_time"] / 1e3  # ms -> s
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sympy-cap", type=float, default=300.0, help="seconds before sympy.expand is stopped")
    ap.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    args = ap.parse_args()
    cpp = cpp_rows(args.build)
    for which in ("power20", "fateman"):
        ours = tessaryn_row(which)
        sym, finished, version = sympy_row(which, args.sympy_cap)
        flint = cpp[f"{which}/flint"]
        ginac = cpp.get(f"{which}/ginac")
        print(f"{which}:")
        print(f"  tessaryn simplify_expanded (Python)  {ours * 1e3:10.1f} ms")
        print(f"  tessaryn simplify_expanded (C++)     {cpp[which + '/simplify_expanded'] * 1e3:10.1f} ms")
        print(f"  tessaryn pre-pass alone (C++)        {cpp[which + '/pre_pass'] * 1e3:10.1f} ms")
        mark = "" if finished else ">"
        print(f"  sympy.expand {version or ''}                 {mark}{sym * 1e3:9.1f} ms"
              f"   ratio sympy/tessaryn {mark}{sym / ours:.1f}x")
        if ginac is not None:
            print(f"  GiNaC expand                         {ginac * 1e3:10.1f} ms   ratio ginac/tessaryn {ginac / ours:.2f}x")
        print(f"  FLINT fmpz_mpoly direct              {flint * 1e3:10.1f} ms   ratio tessaryn/flint {ours / flint:.2f}x")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
