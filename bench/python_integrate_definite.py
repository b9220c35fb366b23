"""Definite integrals against SymPy's integrate with limits, and the
Risch–Norman ansatz on 1, 2, 4 and 8 threads, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_integrate_definite.py [sympy-python]

The definite table holds proper, improper (infinite bounds, integrable end
points) and divergent integrals. tessaryn runs in this interpreter (the whole
table, fastest of three passes); SymPy runs in a child interpreter (default:
the python3 on PATH) that integrates the cases one by one, each under a time
limit of 20 s (a case over the limit counts as 20 s and as not answered).
The ansatz part times integrate_parallel_risch on the derivatives of the
antiderivatives of its table with threads=1, 2, 4, 8 and prints the speed-ups.
"""

import json
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import benchutil  # noqa: E402
import tessaryn as T  # noqa: E402

TIME_LIMIT = 20

# (integrand, lower, upper); "oo" is +infinity.
DEFINITE = [
    ("2*x", "0", "1"),
    ("x**3 - 2*x", "-1", "2"),
    ("exp(-x)", "0", "3"),
    ("sin(x)", "0", "2"),
    ("x*exp(x)", "0", "1"),
    ("1/(x**2 + 1)", "0", "1"),
    ("1/x", "1", "2"),
    ("x/(x**2 + 1)", "0", "2"),
    ("log(x)", "1", "3"),
    ("x**R(-1, 2)", "0", "1"),
    ("1/(x**2 + 1)", "-oo", "oo"),
    ("1/(x**2 + 1)", "0", "oo"),
    ("exp(-x)", "0", "oo"),
    ("1/x**2", "1", "oo"),
    ("x*exp(-x)", "0", "oo"),
    ("1/(x**4 + 1)", "-oo", "oo"),
    ("1/(x**2 + x + 1)", "-oo", "oo"),
    ("1/(x**6 + 1)", "-oo", "oo"),
    ("x**2/(x**6 + 1)", "-oo", "oo"),
    ("1/(x**2 + 1)**3", "-oo", "oo"),
    ("1/((x**2 + 1)*(x**2 + 4)*(x**2 + 9))", "-oo", "oo"),
    ("(x + 3)/(x**4 + 5*x**2 + 4)", "-oo", "oo"),
    ("1/(x**8 + 3*x**4 + 2)", "-oo", "oo"),
    ("1/x", "-1", "1"),
    ("1/(x - 1)**2", "0", "2"),
    ("x/(x**2 + 1)", "-oo", "oo"),
    ("1/x", "1", "oo"),
]

# Antiderivatives whose derivatives feed the ansatz, the largest last (the
# last one has 175 unknowns and a non-trivial denominator).
ANSATZ = [
    "x**3*exp(2*x) + x**2*log(x)**2",
    "x**6*exp(x) + x**4*log(x)**3",
    "x**5*exp(x)**3*log(x)**3 + x**3*exp(x)*log(x)**2",
    "x**3*exp(x)**2*log(x)**2/(x + exp(x))",
]

CHILD = r"""
import json, sys, time
import sympy
x = sympy.Symbol("x", real=True)
ns = {"x": x, "R": sympy.Rational, "sin": sympy.sin, "exp": sympy.exp, "log": sympy.log, "oo": sympy.oo}
print("ready", flush=True)
for line in sys.stdin:
    f, a, b = (eval(s, {"__builtins__": {}}, ns) for s in json.loads(line))
    t0 = time.perf_counter()
    try:
        v = sympy.integrate(f, (x, a, b))
        ok = not v.has(sympy.Integral) and v.is_finite
    except Exception:
        ok = False
    print(json.dumps([time.perf_counter() - t0, bool(ok)]), flush=True)
"""


def sympy_run(python):
    runs = benchutil.child_times(python, CHILD, [json.dumps(case) for case in DEFINITE], TIME_LIMIT)
    return sum(t for t, _ in runs), sum(ok for _, ok in runs)


def namespace(pool, x):
    return {
        "x": x,
        "R": pool.rational,
        "sin": lambda a: pool.func("sin", [a]),
        "exp": lambda a: pool.func("exp", [a]),
        "log": lambda a: pool.func("log", [a]),
        "oo": pool.pos_infinity(),
    }


def tessaryn_pass():
    answered = 0
    for f, a, b in DEFINITE:
        pool = T.ExprPool()
        x = pool.symbol("x")
        ns = namespace(pool, x)
        ev = [eval(s, {"__builtins__": {}}, ns) for s in (f, a, b)]  # noqa: S307
        ev = [e if isinstance(e, T.Expr) else pool.integer(e) for e in ev]
        try:
            T.integrate_definite(ev[0], x, ev[1], ev[2])
            answered += 1
        except T.IntegrationError:
            pass
    return answered


def ansatz_times():
    rows = []
    for text in ANSATZ:
        pool = T.ExprPool()
        x = pool.symbol("x")
        F = eval(text, {"__builtins__": {}}, namespace(pool, x))  # noqa: S307
        f = T.diff(F, x).value
        times = {}
        for threads in (1, 2, 4, 8):
            times[threads] = benchutil.best(lambda: T.integrate_parallel_risch(f, x, threads=threads), runs=3,
                                            budget=20.0)
        solved = T.integrate_parallel_risch(f, x).solved
        rows.append((text, solved, times))
    return rows


def main():
    python = sys.argv[1] if len(sys.argv) > 1 else "python3"
    t_ours, ours = benchutil.timed(tessaryn_pass, runs=3, budget=60.0)
    t0 = time.perf_counter()
    t_sympy, theirs = sympy_run(python)
    wall = time.perf_counter() - t0
    print(f"definite cases: {len(DEFINITE)}")
    print(f"tessaryn integrate_definite: {t_ours:.3f} s, answered {ours}")
    print(f"sympy integrate with limits: {t_sympy:.3f} s (wall {wall:.1f} s), answered {theirs}")
    print(f"ratio (sympy / tessaryn): {t_sympy / t_ours:.0f}x")
    print("Risch–Norman ansatz (best of 3, seconds):")
    for text, solved, times in ansatz_times():
        speed = times[1] / times[8]
        cells = "  ".join(f"{k}t {v:.4f}" for k, v in times.items())
        print(f"  {text}: solved={solved}  {cells}  speed-up 8t: {speed:.2f}x")


if __name__ == "__main__":
    main()
