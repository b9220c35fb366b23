"""simplify_trig through the tessaryn module against SymPy's trigsimp, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_trig.py [sympy-python]

The cases are the identities of the trigonometric rule list (signs of the
argument, tangent, Pythagorean and hyperbolic identities, double angles,
angle differences), each with the form the rule list is meant to reach.
tessaryn runs in this interpreter (all cases, fastest of several passes);
SymPy runs in a child interpreter (default: the python3 on PATH) that
imports SymPy once and runs trigsimp on the same texts (fastest of several
passes as well). Prints the total times, the ratio and, per system, how many
cases end in the expected form (SymPy: equal to it or to its rewrite with
tan, since trigsimp prefers tan(x) to sin(x)/cos(x)).
"""

import json
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import benchutil  # noqa: E402
import tessaryn as T  # noqa: E402

CASES = [
    ("sin(-x)", "-sin(x)"),
    ("cos(-x)", "cos(x)"),
    ("tan(x)", "sin(x)*cos(x)**-1"),
    ("sin(x)**2 + cos(x)**2", "1"),
    ("3*sin(x)**2 + 3*cos(x)**2 + 2", "5"),
    ("y*sin(x)**2 + y*cos(x)**2", "y"),
    ("cosh(x)**2 - sinh(x)**2", "1"),
    ("2*sin(x)*cos(x)", "sin(2*x)"),
    ("cos(x)**2 - sin(x)**2", "cos(2*x)"),
    ("sin(x)*cos(y) - cos(x)*sin(y)", "sin(x - y)"),
    ("cos(x)*cos(y) + sin(x)*sin(y)", "cos(x - y)"),
    ("2*sin(x + y)*cos(x + y) + cos(y)**2 + sin(y)**2", "sin(2*(x + y)) + 1"),
]

CHILD = r"""
import json, sys, time
import sympy
x, y = sympy.symbols("x y", real=True)
ns = {"x": x, "y": y, "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "sinh": sympy.sinh, "cosh": sympy.cosh}
cases = json.loads(sys.stdin.readline())
exprs = [(eval(a, {"__builtins__": {}}, ns), eval(b, {"__builtins__": {}}, ns)) for a, b in cases]
best, results = None, None
for _ in range(3):
    t0 = time.perf_counter()
    results = [sympy.trigsimp(e) for e, _ in exprs]
    t = time.perf_counter() - t0
    best = t if best is None else min(best, t)
hits = sum(1 for r, (_, want) in zip(results, exprs) if r == want or r == sympy.trigsimp(want))
print(json.dumps([best, hits]), flush=True)
"""


def main():
    python = sys.argv[1] if len(sys.argv) > 1 else "python3"
    pool = T.ExprPool()
    ns = {"x": pool.symbol("x"), "y": pool.symbol("y"), "sin": T.sin, "cos": T.cos, "tan": T.tan,
          "sinh": T.sinh, "cosh": T.cosh}
    exprs = [(eval(a, {"__builtins__": {}}, ns), eval(b, {"__builtins__": {}}, ns)) for a, b in CASES]
    exprs = [(e, want if isinstance(want, T.Expr) else pool.integer(want)) for e, want in exprs]

    def run():
        return [T.simplify_trig(e).value for e, _ in exprs]

    t_ours, values = benchutil.timed(run, runs=200, budget=2.0)
    hits = sum(1 for v, (_, want) in zip(values, exprs) if v == want)
    for (a, _), v, (_, want) in zip(CASES, values, exprs):
        print(f"  {a:50s} -> {v}{'' if v == want else '   (expected ' + str(want) + ')'}")

    p = subprocess.run([python, "-c", CHILD], input=json.dumps(CASES) + "\n", capture_output=True, text=True,
                       check=True)
    t_sympy, sympy_hits = json.loads(p.stdout.strip().splitlines()[-1])
    print(f"{len(CASES)} identities in one run")
    print(f"tessaryn simplify_trig: {t_ours * 1e3:9.3f} ms   expected form: {hits}/{len(CASES)}")
    print(f"SymPy trigsimp:         {t_sympy * 1e3:9.3f} ms   expected form: {sympy_hits}/{len(CASES)}")
    print(f"ratio (trigsimp / simplify_trig): {t_sympy / t_ours:.0f}x")


if __name__ == "__main__":
    main()
