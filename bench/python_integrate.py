"""integrate through the tessaryn module against SymPy's integrate, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_integrate.py [sympy-python] [--powers]

The cases are the integrand table of tests/python/test_integrate_table.py
(polynomial, rational, trigonometric, exponential-logarithmic, by parts,
special-function and unsupported integrands). tessaryn runs in this
interpreter (the whole table, fastest of three passes); SymPy runs in a child
interpreter (default: the python3 on PATH) that imports SymPy once and
integrates the cases one by one, each under a time limit of 30 s (a case over
the limit counts as 30 s and as not answered, and the child is restarted).
Prints the total times, the ratio and the number of cases each answers.
Then the power-rule rows: one integrand each (sqrt(x), fractional powers of
x, a constant times one), tessaryn's best per call over many calls against
SymPy's first call of each in the child.
"""

import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests/python"))

import benchutil  # noqa: E402
import tessaryn as T  # noqa: E402
from test_integrate_table import cases, tessaryn_namespace  # noqa: E402

TIME_LIMIT = 30

CHILD = r"""
import json, sys, time
import sympy
x = sympy.Symbol("x", real=True)
ns = {"x": x, "R": sympy.Rational, "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan,
      "sinh": sympy.sinh, "cosh": sympy.cosh, "exp": sympy.exp, "log": sympy.log, "sqrt": sympy.sqrt,
      "atan": sympy.atan, "asin": sympy.asin}
print("ready", flush=True)
for line in sys.stdin:
    f = eval(line.strip(), {"__builtins__": {}}, ns)
    t0 = time.perf_counter()
    try:
        F = sympy.integrate(f, x)
        ok = not F.has(sympy.Integral)
    except Exception:
        ok = False
    print(json.dumps([time.perf_counter() - t0, ok]), flush=True)
"""


def sympy_run(python, texts):
    runs = benchutil.child_times(python, CHILD, texts, TIME_LIMIT)
    return sum(t for t, _ in runs), sum(ok for _, ok in runs)


def tessaryn_pass(texts):
    answered = 0
    for text in texts:
        pool = T.ExprPool()
        x = pool.symbol("x")
        f = eval(text, {"__builtins__": {}}, tessaryn_namespace(pool, x))  # noqa: S307
        try:
            T.integrate(f, x)
            answered += 1
        except T.IntegrationError:
            pass
    return answered


POWER_ROWS = ["sqrt(x)", "x**R(1,2)", "x**R(3,2)", "3*x**R(2,3)", "x**R(-1,2)", "x**3"]


def power_rows(python):
    # A first integral warms SymPy up; it is not counted.
    theirs = benchutil.child_times(python, CHILD, ["x**2"] + POWER_ROWS, TIME_LIMIT)[1:]
    for text, (t_sympy, _) in zip(POWER_ROWS, theirs):
        pool = T.ExprPool()
        x = pool.symbol("x")
        f = eval(text, {"__builtins__": {}}, tessaryn_namespace(pool, x))  # noqa: S307
        best = float("inf")
        for _ in range(5):
            t0 = time.perf_counter()
            for _ in range(200):
                T.integrate(f, x)
            best = min(best, (time.perf_counter() - t0) / 200)
        print(f"integrate {text:12s} tessaryn {best * 1e3:8.3f} ms   sympy {t_sympy * 1e3:8.3f} ms   "
              f"ratio (sympy / tessaryn) {t_sympy / best:7.1f}x")


def main():
    args = [a for a in sys.argv[1:] if a != "--powers"]
    python = args[0] if args else "python3"
    if "--powers" in sys.argv:
        power_rows(python)
        return
    texts = [text for _, text, _ in cases()]
    t_ours, ours = benchutil.timed(lambda: tessaryn_pass(texts), runs=3, budget=60.0)
    t0 = time.perf_counter()
    t_sympy, theirs = sympy_run(python, texts)
    wall = time.perf_counter() - t0
    print(f"cases: {len(texts)}")
    print(f"tessaryn integrate: {t_ours:.3f} s, answered {ours}")
    print(f"sympy integrate:    {t_sympy:.3f} s (wall {wall:.1f} s), answered {theirs}")
    print(f"ratio (sympy / tessaryn): {t_sympy / t_ours:.0f}x")
    power_rows(python)


if __name__ == "__main__":
    main()
