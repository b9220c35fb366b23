"""dsolve through the tessaryn module against SymPy's dsolve, in one run.

    PYTHONPATH=build/python taskset -c 2-7 /usr/bin/python3 bench/python_dsolve.py [sympy-python]

A family of first-order equations F(x, y, y') = 0: Clairaut, separable,
linear, Bernoulli, exact, integrating-factor, homogeneous and Riccati
equations, cases whose answer is an implicit relation, and unsolvable ones.
tessaryn runs in this interpreter (each case in a fresh pool, fastest of
three passes); every answer is then substituted back at 30 digits with
mpmath (explicit answers differentiated numerically, relations by implicit
differentiation on a level set). SymPy runs in a child interpreter (default:
the python3 on PATH) that imports SymPy once and solves the cases one by
one, each under a limit of 30 s (over the limit: 30 s and not solved, the
child is restarted); its answers are checked with checkodesol, whose time is
not counted. Prints per-case times, the totals, the ratio and the number of
cases each side solves and verifies.
"""

import json
import select
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests/python"))

import benchutil  # noqa: E402,F401
import tessaryn as T  # noqa: E402
from test_dsolve import check_explicit, check_implicit  # noqa: E402

TIME_LIMIT = 30

CASES = [
    # Clairaut
    "y - x*p - p**2",
    "y - x*p - exp(p)",
    "y - x*p + p**3",
    # separable
    "p - (1 + y**2)",
    "p - x*y**2",
    "p - exp(x)*(1 + y**2)",
    "p - cos(x)*y**2",
    "p - y/(1 + x**2)",
    "p - (y**2 + y - 2)",
    "p - x/(y + exp(y))",
    # linear
    "p - y - x",
    "p + y - sin(x)",
    "p + 2*y/x - x**2",
    "p - y*cos(x) - cos(x)",
    "p + x*y - x**3",
    "p - x",
    "p - x*y",
    # Bernoulli
    "p - y - x*y**2",
    "p - y - x/y",
    "p + y/x - x*y**3",
    "p - 2*y/x - x**2*y**2",
    # exact
    "(2*x + y) + (x + 2*y)*p",
    "(3*x**2 + y) + (x + 3*y**2)*p",
    "(y*cos(x) + 2*x) + sin(x)*p",
    "2*x*y + (x**2 + 1)*p",
    # integrating factors
    "(3*x*y + y**2) + (x**2 + x*y)*p",
    "y + (2*x - y*exp(y))*p",
    "(x**2 + y**2 + x) + x*y*p",
    # homogeneous
    "p - (x**2 + y**2)/(x*y)",
    "p - (x + y)/x",
    "p - (x - y)/(x + y)",
    "p - 2*x*y/(x**2 - y**2)",
    # Riccati
    "p - (y**2 - 2*x*y + x**2 + 1)",
    "p - (y**2 - x**2 + 1)",
    "p - (-y**2 + x**2 + 1)",
    "p - (y**2 - 1)",
    # unsolvable here
    "p - sin(x*y)",
    "p - (y**2 + x)",
    "p - exp(x*y)",
    "p - (x**3 + y**3)",
]

CHILD = r"""
import json, sys, time
import sympy
x = sympy.Symbol("x")
f = sympy.Function("f")
ns = {"x": x, "y": f(x), "p": f(x).diff(x), "sin": sympy.sin, "cos": sympy.cos, "exp": sympy.exp,
      "log": sympy.log, "sqrt": sympy.sqrt}
print("ready", flush=True)
for line in sys.stdin:
    eq = eval(line.strip(), {"__builtins__": {}}, ns)
    t0 = time.perf_counter()
    try:
        sol = sympy.dsolve(eq, f(x))
        ok = True
    except Exception:
        ok = False
    t = time.perf_counter() - t0
    verified = False
    if ok:
        sols = sol if isinstance(sol, list) else [sol]
        try:
            verified = all(sympy.checkodesol(eq, s)[0] for s in sols)
        except Exception:
            verified = False
    print(json.dumps([t, ok, verified]), flush=True)
"""


def sympy_run(python, texts):
    def start():
        p = subprocess.Popen([python, "-c", CHILD], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert p.stdout.readline().strip() == "ready"
        return p

    out = []
    child = start()
    for line in texts:
        child.stdin.write(line + "\n")
        child.stdin.flush()
        ready, _, _ = select.select([child.stdout], [], [], TIME_LIMIT * 3)
        if not ready:
            child.kill()
            child.wait()
            out.append((TIME_LIMIT, False, False))
            child = start()
            continue
        t, ok, verified = json.loads(child.stdout.readline())
        out.append((t, ok, verified) if t < TIME_LIMIT else (TIME_LIMIT, False, False))
    child.stdin.close()
    child.wait()
    return out


def build(text):
    pool = T.ExprPool()
    x, y, p = pool.symbol("x"), pool.symbol("y"), pool.symbol("p")
    ns = {"x": x, "y": y, "p": p}
    for name in ("sin", "cos", "exp", "log"):
        ns[name] = (lambda n: lambda a: pool.func(n, [a]))(name)
    return pool, x, y, p, eval(text, {"__builtins__": {}}, ns)  # noqa: S307


def tessaryn_case(text):
    pool, x, y, p, eq = build(text)
    t0 = time.perf_counter()
    try:
        (sol,) = T.dsolve(eq, x, y, [p])
    except T.OdeError:
        return time.perf_counter() - t0, None
    return time.perf_counter() - t0, (eq, sol)


def independently_verified(eq, sol):
    try:
        if sol["form"] == "explicit":
            check_explicit(eq, sol["y_of_x"], sol["constants"])
        else:
            check_implicit(eq, sol["implicit_relation"], sol["constants"])
        return True
    except Exception:  # noqa: BLE001
        return False


def main():
    python = sys.argv[1] if len(sys.argv) > 1 else "python3"
    ours = []
    for text in CASES:
        runs = [tessaryn_case(text) for _ in range(3)]
        ours.append((min(r[0] for r in runs), runs[-1][1]))
    theirs = sympy_run(python, CASES)
    print(f"{'case':45} {'tessaryn':>10} {'method':28} {'sympy':>8}")
    solved = verified = 0
    for text, (t, answer), (ts, ok, sv) in zip(CASES, ours, theirs):
        method = "-" if answer is None else answer[1]["method"] + ("*" if answer[1]["form"] == "implicit" else "")
        good = answer is not None and independently_verified(*answer)
        solved += answer is not None
        verified += good
        mark = "" if answer is None or good else " (NOT VERIFIED)"
        print(f"{text:45} {t * 1000:8.2f}ms {method:28} {ts:7.2f}s {'solved' if ok else '-'}"
              f"{' verified' if sv else ''}{mark}")
    t_ours = sum(t for t, _ in ours)
    t_sympy = sum(t for t, _, _ in theirs)
    print(f"cases: {len(CASES)} (* = implicit answer)")
    print(f"tessaryn dsolve: {t_ours:.3f} s, solved {solved}, verified at 30 digits {verified}, "
          f"slowest case {max(t for t, _ in ours):.3f} s")
    print(f"sympy dsolve:    {t_sympy:.3f} s, solved {sum(ok for _, ok, _ in theirs)}, "
          f"verified by checkodesol {sum(v for _, _, v in theirs)}")
    print(f"ratio (sympy / tessaryn): {t_sympy / t_ours:.0f}x")


if __name__ == "__main__":
    main()
