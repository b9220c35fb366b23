"""evaluate and subs called in loops, against SymPy and against the back end
alone, in one run.

Run with an interpreter that has SymPy (the pyenv python3 here), the built
module on the path and the bench_eval program built (target bench_eval):

    PYTHONPATH=build/python python3 bench/python_evaluate_loop.py

The expression is x^2 + 3x + 1 with one binding. Rows (ns of processor time
per call, the best of 20 loops over a twentieth of the calls each):
  evaluate f64 / exact     10^6 calls T.evaluate(e, {x: v}) with a float / an
                           int value (mode "auto": the double / exact route)
  subs int / Fraction      10^6 calls T.subs(e, {x: v})
  sympy lambdify("math")   the generated function, 10^6 calls
  sympy subs               e.subs(x, v), 10^4 calls
  back end                 bench_eval's BM_Small* rows: the C++ evaluator or
                           substitution on the same expression with a binding
                           map built per call, no Python at all
  call floor               T.version(), the cost of reaching a module function
"x limit" is a row's time over back end + call floor (the cost a call could
not avoid: reaching the module and running the same back end); "sympy/ours"
is SymPy's time over ours. A last row times plot_svg at 10^7 samples (its
text is built in one reserved buffer).
"""

import json
import os
import subprocess
import sys
import time
import timeit
from fractions import Fraction

import tessaryn as T
from benchutil import bench_program

try:
    import sympy
except ImportError:
    sympy = None


def per_call_ns(fn, number, repeat=20):
    """Processor time per call, the best of `repeat` loops that make `number`
    calls together (so a loaded machine's waits do not count)."""
    each = max(1, number // repeat)
    timer = timeit.Timer(fn, timer=time.process_time)
    return min(timer.repeat(number=each, repeat=repeat)) / each * 1e9


def back_end_ns():
    out = subprocess.run([bench_program("bench_eval"), "--benchmark_filter=BM_Small", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    rows = json.loads(out)["benchmarks"]
    return {r["name"]: r["cpu_time"] for r in rows}


def main():
    print(f"python {sys.version.split()[0]}, sympy {sympy.__version__ if sympy else 'absent'}, "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    pool = T.ExprPool()
    x = pool.symbol("x")
    e = x * x + 3 * x + 1
    assert T.evaluate(e, {x: 7}).value == 71
    assert T.evaluate(T.subs(e, {x: Fraction(1, 2)}), {}).value == Fraction(11, 4)
    n = 10**6
    floor = per_call_ns(T.version, n)
    ours = {
        "evaluate f64": per_call_ns(lambda: T.evaluate(e, {x: 0.75}), n),
        "evaluate exact": per_call_ns(lambda: T.evaluate(e, {x: 7}), n),
        "subs int": per_call_ns(lambda: T.subs(e, {x: 7}), n),
        "subs Fraction": per_call_ns(lambda: T.subs(e, {x: Fraction(1, 2)}), n),
    }
    back = back_end_ns()
    limit = {"evaluate f64": back["BM_SmallEvaluateF64"], "evaluate exact": back["BM_SmallEvaluateExact"],
             "subs int": back["BM_SmallSubstitute"], "subs Fraction": back["BM_SmallSubstitute"]}
    peer = {}
    if sympy is not None:
        sx = sympy.Symbol("x")
        se = sx**2 + 3 * sx + 1
        f = sympy.lambdify(sx, se, "math")
        peer["evaluate f64"] = ("lambdify", per_call_ns(lambda: f(0.75), n))
        peer["evaluate exact"] = ("subs", per_call_ns(lambda: se.subs(sx, 7), 10**4))
        peer["subs int"] = ("subs", per_call_ns(lambda: se.subs(sx, 7), 10**4))
        peer["subs Fraction"] = ("subs", per_call_ns(lambda: se.subs(sx, sympy.Rational(1, 2)), 10**4))
    print(f"call floor (version())                 {floor:9.1f} ns")
    for label, t in ours.items():
        lim = limit[label] + floor
        line = f"{label:16s} {t:9.1f} ns   back end {limit[label]:7.1f} ns   x limit {t / lim:5.2f}"
        if label in peer:
            name, pt = peer[label]
            line += f"   sympy {name} {pt:10.1f} ns   sympy/ours {pt / t:7.1f}"
        print(line)
    t = per_call_ns(lambda: T.plot_svg(e, x, -1.0, 1.0, n_pts=10**7), 1, repeat=1)
    print(f"plot_svg 10^7 samples   {t / 1e9:6.2f} s")


if __name__ == "__main__":
    main()
