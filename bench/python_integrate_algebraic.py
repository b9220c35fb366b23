"""integrate on algebraic integrands through the tessaryn module against
SymPy's integrate, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_integrate_algebraic.py [sympy-python]

The table covers square roots of quadratics, genus-zero radicals of Moebius
images (Euler substitutions), rational functions of tan and exp,
pseudo-elliptic logarithms over cubics and quartics, elliptic answers, and
radicals over exponentials and logarithms. tessaryn runs in this interpreter
(fastest of three calls per case); an answer counts only if its derivative,
taken by the module, matches the integrand at five points of the case's real
interval. SymPy runs in a child interpreter (default: the python3 on PATH)
that imports SymPy once and integrates the cases one by one, each under a
time limit of 10 s (a case over the limit counts as 10 s and as not
answered, and the child is restarted); its answer counts if it holds no
unevaluated Integral. Prints a row per case, the totals and the ratio.
"""

import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import benchutil  # noqa: E402
import tessaryn as T  # noqa: E402

TIME_LIMIT = 10

CHILD = r"""
import json, sys, time
import sympy
x = sympy.Symbol("x", real=True)
ns = {"x": x, "R": sympy.Rational, "sqrt": sympy.sqrt, "exp": sympy.exp, "log": sympy.log,
      "tan": sympy.tan, "cos": sympy.cos}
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

# (group, integrand, interval of the real line where it is real and finite)
CASES = [
    ("quadratic", "sqrt(x**2 + 1)", (-3, 3)),
    ("quadratic", "x*sqrt(x**2 + 2*x + 5)", (-3, 3)),
    ("quadratic", "x**2*sqrt(x**2 + 1)", (-3, 3)),
    ("quadratic", "x**3*sqrt(1 - x**2)", (-0.9, 0.9)),
    ("quadratic", "sqrt(x**2 + 1)**3", (-3, 3)),
    ("quadratic", "sqrt(x**2 - 4)/x", (2.1, 6)),
    ("quadratic", "1/(x**2*sqrt(x**2 + 1))", (0.2, 3)),
    ("quadratic", "1/sqrt(x**2 + 2*x + 5)", (-3, 3)),
    ("quadratic", "1/sqrt(3 + 2*x - x**2)", (-0.9, 2.9)),
    ("quadratic", "(x + 2)/sqrt(x**2 - 1)", (1.1, 5)),
    ("genus-zero", "sqrt((x + 1)/(x - 1))", (1.1, 5)),
    ("genus-zero", "sqrt((1 - x)/(1 + x))", (-0.9, 0.9)),
    ("genus-zero", "(x + 1)**R(1, 3)/x", (0.2, 5)),
    ("genus-zero", "1/(x*sqrt(x**2 + 2*x - 1))", (0.5, 4)),
    ("genus-zero", "1/((x + 1)*sqrt(x**2 + x + 1))", (0, 4)),
    ("genus-zero", "1/(sqrt(x) + x**R(1, 3))", (0.1, 5)),
    ("genus-zero", "sqrt(x)/(1 + x)", (0.1, 5)),
    ("genus-zero", "((x - 1)/(x + 2))**R(1, 3)/(x + 2)", (1.1, 5)),
    ("substitution", "1/(1 + tan(x))", (-0.5, 0.7)),
    ("substitution", "exp(x)/(1 + exp(2*x))", (-3, 3)),
    ("substitution", "1/(1 + exp(x))", (-3, 3)),
    ("substitution", "1/(2 + cos(x))", (-3, 3)),
    ("substitution", "exp(2*x)/(exp(x) + 1)**2", (-3, 3)),
    ("pseudo-elliptic", "x/sqrt(x**4 + 10*x**2 - 96*x - 71)", (4.5, 8)),
    ("pseudo-elliptic", "1/(x*sqrt(x**4 + 1))", (0.2, 3)),
    ("pseudo-elliptic", "(x**2 - 1)/((x**2 + 1)*sqrt(x**4 + 1))", (-3, 3)),
    ("pseudo-elliptic", "(x**2 + 1)/((x**2 - 1)*sqrt(x**4 + 1))", (1.1, 4)),
    ("pseudo-elliptic", "(3*x**2 - 1)/sqrt(x**3 - x + 1)**3", (0, 3)),
    ("elliptic", "1/sqrt(x**3 - x)", (1.02, 9)),
    ("elliptic", "1/sqrt(x**4 + 1)", (-3, 3)),
    ("elliptic", "1/((1 - x**2/3)*sqrt((1 - x**2)*(1 - x**2/2)))", (-0.9, 0.9)),
    ("elliptic", "sqrt(x**3 - x)", (1.02, 6)),
    ("elliptic", "x**2/sqrt(x**4 + 1)", (-3, 3)),
    ("elliptic", "1/sqrt(1 - x**4)", (-0.9, 0.9)),
    ("tower", "sqrt(1 + exp(x))", (-3, 3)),
    ("tower", "exp(x)*sqrt(1 + exp(x))", (-3, 3)),
    ("tower", "1/sqrt(1 + exp(x))", (-3, 3)),
    ("tower", "exp(sqrt(x))", (0.1, 5)),
    ("tower", "sqrt(x)*log(x)", (0.1, 5)),
    ("tower", "log(x)/sqrt(x)", (0.1, 5)),
    ("tower", "log(1 + sqrt(x))", (0.1, 5)),
]


def sympy_run(python, texts):
    return benchutil.child_times(python, CHILD, texts, TIME_LIMIT)


def namespace(pool, x):
    fn = {name: (lambda name: lambda a: pool.func(name, [a]))(name)
          for name in ("sqrt", "exp", "log", "tan", "cos")}
    return {"x": x, "R": lambda p, q: pool.rational(p, q), **fn}


def build(text):
    pool = T.ExprPool()
    x = pool.symbol("x")
    return eval(text, {"__builtins__": {}}, namespace(pool, x)), x  # noqa: S307 - our own table


def attempt(text):
    f, x = build(text)
    try:
        return f, x, T.integrate(f, x).value
    except T.IntegrationError:
        return f, x, None


def differentiates_back(f, x, F, interval):
    """F' (the module's derivative) against f at five points of the interval."""
    try:
        dF = T.diff(F, x).value
        lo, hi = interval
        for k in range(5):
            t = lo + (hi - lo) * (k + 0.37) / 5
            want, got = T.eval_expr(f, {x: t}), T.eval_expr(dF, {x: t})
            if abs(got - want) > 1e-7 * (1 + abs(want)):
                return False
        return True
    except Exception:  # noqa: BLE001 - an answer the module cannot evaluate does not count
        return False


def main():
    python = sys.argv[1] if len(sys.argv) > 1 else "python3"
    texts = [text for _, text, _ in CASES]
    ours, ok_ours = [], []
    for _, text, interval in CASES:
        t, (f, x, F) = benchutil.timed(lambda: attempt(text), runs=3, budget=10.0)
        ours.append(t)
        ok_ours.append(F is not None and differentiates_back(f, x, F, interval))
    t0 = time.perf_counter()
    runs = sympy_run(python, texts)
    wall = time.perf_counter() - t0
    print(f"{'group':16} {'integrand':48} {'tessaryn':>10} {'':3} {'sympy':>9} {'':3}")
    for (group, text, _), t, ok, (ts, oks) in zip(CASES, ours, ok_ours, runs):
        print(f"{group:16} {text:48} {t * 1e3:8.2f}ms {'yes' if ok else 'no':3} {ts:8.3f}s {'yes' if oks else 'no':3}")
    t_ours, t_sympy = sum(ours), sum(t for t, _ in runs)
    print(f"cases: {len(texts)}")
    print(f"tessaryn integrate: {t_ours:.3f} s, answered {sum(ok_ours)}")
    print(f"sympy integrate:    {t_sympy:.3f} s (wall {wall:.1f} s, limit {TIME_LIMIT} s per case), "
          f"answered {sum(ok for _, ok in runs)}")
    print(f"ratio (sympy / tessaryn): {t_sympy / t_ours:.0f}x")


if __name__ == "__main__":
    main()
