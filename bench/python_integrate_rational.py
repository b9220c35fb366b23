"""integrate on random rational functions of x (denominator degrees 10, 20
and 40) through the tessaryn module against SymPy's integrate, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_integrate_rational.py [sympy-python]

Per degree three integrands: a random numerator over a random dense
denominator, a denominator with repeated factors (a squared and a cubed
random factor times irreducible quadratics), and a product of small linear,
quadratic and cubic factors with multiplicities. tessaryn runs in this
interpreter (fastest of three passes per case); SymPy runs in a child
interpreter (default: the python3 on PATH) that imports SymPy once and
integrates the cases one by one, each under a time limit of 60 s (a case
over the limit counts as 60 s and as not answered, and the child is
restarted). Prints the times per degree, the totals and the ratio.
"""

import random
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import benchutil  # noqa: E402
import tessaryn as T  # noqa: E402

TIME_LIMIT = 60

CHILD = r"""
import json, sys, time
import sympy
x = sympy.Symbol("x", real=True)
print("ready", flush=True)
for line in sys.stdin:
    f = eval(line.strip(), {"__builtins__": {}}, {"x": x})
    t0 = time.perf_counter()
    try:
        F = sympy.integrate(f, x)
        ok = not F.has(sympy.Integral)
    except Exception:
        ok = False
    print(json.dumps([time.perf_counter() - t0, ok]), flush=True)
"""


def poly(rnd, deg, lo=-9, hi=9, monic=False):
    cs = [rnd.randint(lo, hi) for _ in range(deg + 1)]
    cs[-1] = 1 if monic else (rnd.choice([1, 2, 3]))
    return "(" + " + ".join(f"({c})*x**{k}" for k, c in enumerate(cs) if c) + ")"


def cases():
    rnd = random.Random(31)
    out = []
    for d in (10, 20, 40):
        out.append((d, f"{poly(rnd, d - 1)}/{poly(rnd, d)}"))
        q = d // 6
        rest = d - 5 * q
        quads = [f"(x**2 + ({rnd.randint(-3, 3)})*x + {rnd.randint(5, 9)})" for _ in range(rest // 2)]
        if rest % 2:
            quads.append(f"(x - ({rnd.randint(-6, 6)}))")
        den = "*".join([f"{poly(rnd, q, monic=True)}**2", f"{poly(rnd, q, monic=True)}**3"] + quads)
        out.append((d, f"{poly(rnd, d - 1)}/({den})"))
        factors, deg = [], 0
        while deg < d:
            kind = rnd.choice([1, 2, 3])
            mult = rnd.choice([1, 1, 2])
            if deg + kind * mult > d:
                kind, mult = 1, 1
            if kind == 1:
                factors.append(f"(x - ({rnd.randint(-6, 6)}))**{mult}")
            elif kind == 2:
                factors.append(f"(x**2 + ({rnd.randint(-2, 2)})*x + {rnd.randint(3, 7)})**{mult}")
            else:
                factors.append(f"(x**3 + ({rnd.randint(-2, 2)})*x + {rnd.choice([-3, -2, 2, 3])})**{mult}")
            deg += kind * mult
        out.append((d, f"{poly(rnd, d - 2)}/({'*'.join(factors)})"))
    return out


def sympy_run(python, texts):
    runs = benchutil.child_times(python, CHILD, texts, TIME_LIMIT)
    return [t for t, _ in runs], sum(ok for _, ok in runs)


def tessaryn_case(text):
    pool = T.ExprPool()
    x = pool.symbol("x")
    f = eval(text, {"__builtins__": {}}, {"x": x})  # noqa: S307
    try:
        T.integrate(f, x)
        return True
    except T.IntegrationError:
        return False


def main():
    python = sys.argv[1] if len(sys.argv) > 1 else "python3"
    cs = cases()
    texts = [t for _, t in cs]
    ours, answered = [], 0
    for text in texts:
        t, ok = benchutil.timed(lambda: tessaryn_case(text), runs=3, budget=30.0)
        ours.append(t)
        answered += ok
    t0 = time.perf_counter()
    theirs, sym_answered = sympy_run(python, texts)
    wall = time.perf_counter() - t0
    print(f"cases: {len(texts)}")
    for d in (10, 20, 40):
        idx = [i for i, (dd, _) in enumerate(cs) if dd == d]
        a, b = sum(ours[i] for i in idx), sum(theirs[i] for i in idx)
        print(f"degree {d}: tessaryn {a:.4f} s, sympy {b:.3f} s, ratio {b / a:.0f}x")
    print(f"tessaryn integrate: {sum(ours):.3f} s, answered {answered}")
    print(f"sympy integrate:    {sum(theirs):.3f} s (wall {wall:.1f} s), answered {sym_answered}")
    print(f"ratio (sympy / tessaryn): {sum(theirs) / sum(ours):.0f}x")


if __name__ == "__main__":
    main()
