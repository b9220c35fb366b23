"""Linear ODEs through the tessaryn module against SymPy, in one run.

    PYTHONPATH=build/python taskset -c 2-7 /usr/bin/python3 bench/python_dsolve_linear.py [sympy-python]

Three families:
  dsolve        linear equations of order 2 to 6: constant coefficients
                (real, complex and repeated roots, irrational coefficients),
                forcing by undetermined coefficients and by variation of
                parameters, Euler–Cauchy and reduction of order;
  dsolve_system linear systems y' = A·y + f(t) (triangular, rotation,
                defective, 3×3, forced) against SymPy's dsolve of the system;
  series_solve  power-series and Frobenius solutions at orders 20 and 200
                against SymPy's 2nd_power_series_ordinary / _regular hints.
tessaryn runs in this interpreter (a fresh pool per case, fastest of three
passes); its answers are substituted back at 40 digits with mpmath (series:
the exact Fraction substitution of the tests). SymPy runs in a child
interpreter (default: the python3 on PATH) under a limit of 30 s per case
(over the limit: 30 s, not solved, the child restarted); its dsolve answers
are checked with checkodesol (not timed). Prints per-case times, totals,
ratios and the solved / verified counts of each side.
"""

import json
import select
import subprocess
import sys
import time
from fractions import Fraction
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests/python"))

import benchutil  # noqa: E402,F401
import mpmath as mp  # noqa: E402
import tessaryn as T  # noqa: E402
from test_dsolve import mp_function  # noqa: E402
from test_series_solve import check_exact  # noqa: E402

TIME_LIMIT = 30

# (order, equation in x, y and the derivative symbols d1 … dn) = 0
EQUATIONS = [
    (2, "d2 + y"), (2, "d2 - y"), (2, "d2 + 2*d1 + y"), (2, "d2 - 3*d1 + 2*y"), (2, "d2 + 2*d1 + 5*y"),
    (2, "d2 + 4*y"), (2, "d2 + sqrt(2)*d1 + y"), (2, "9*d2 - 6*d1 + y"),
    (3, "d3 - y"), (3, "d3 - 3*d2 + 3*d1 - y"), (3, "d3 + d1"), (3, "d3 - 6*d2 + 11*d1 - 6*y"),
    (4, "d4 - y"), (4, "d4 + 2*d2 + y"), (4, "d4 - 5*d2 + 4*y"), (5, "d5 - d1"),
    (6, "d6 - y"), (6, "d6 + 3*d4 + 3*d2 + y"),
    # forcing
    (2, "d2 + y - x**2"), (2, "d2 - y - exp(x)"), (2, "d2 + y - sin(x)"), (2, "d2 + 3*d1 + 2*y - x*exp(2*x)"),
    (2, "d2 + 2*d1 + y - exp(-x)*cos(3*x)"), (3, "d3 - d1 - 3"), (4, "d4 + 2*d2 + y - sin(x)"),
    (2, "d2 + y - tan(x)"), (2, "d2 + y - 1/cos(x)"), (2, "d2 - 2*d1 + y - exp(x)/x"),
    (2, "d2 - y - 1/(1 + exp(x))"),
    # Euler–Cauchy
    (2, "x**2*d2 - 2*y"), (2, "x**2*d2 + x*d1 + y"), (2, "x**2*d2 - x*d1 + y"), (2, "x**2*d2 + x*d1 - y - x"),
    (2, "x**2*d2 - 3*y"), (2, "x**2*d2 + 3*x*d1 + 5*y"), (2, "x**2*d2 - 2*x*d1 + 2*y - x**3"),
    # reduction of order
    (2, "x*d2 - (x + 1)*d1 + y"), (2, "d2 - (2/x)*d1 + (2/x**2)*y - x"), (2, "x*d2 + (x - 1)*d1 - y"),
    (2, "d2 + (2/x)*d1"),
]

# (state names, right-hand sides in t and the states)
SYSTEMS = [
    (["x", "y"], ["-2*x", "2*x - 3*y"]),
    (["x", "y"], ["y", "-x"]),
    (["x", "y"], ["x + y", "y"]),
    (["x", "y"], ["2*x + y", "x + 2*y"]),
    (["x", "y"], ["-x + 2*y", "-2*x - y"]),
    (["x", "y"], ["3*x - 2*y", "4*x - y"]),
    (["x", "y", "z"], ["y", "z", "6*x - 11*y + 6*z"]),
    (["x", "y", "z"], ["x + y", "y + z", "z"]),
    (["x"], ["x + t"]),
    (["x", "y"], ["y", "-x + sin(t)"]),
]

# (name, p, q, r as coefficient lists in x, hint)
SERIES = [
    ("harmonic", [1], [], [1], "2nd_power_series_ordinary"),
    ("airy", [1], [], [0, -1], "2nd_power_series_ordinary"),
    ("legendre3", [1, 0, -1], [0, -2], [12], "2nd_power_series_ordinary"),
    ("bessel_half", [0, 0, 1], [0, 1], [Fraction(-1, 4), 0, 1], "2nd_power_series_regular"),
    ("noninteger_gap", [0, 0, 2], [0, 1, -1], [-1, 0, -1], "2nd_power_series_regular"),
]

CHILD = r"""
import json, sys, time
import sympy
from fractions import Fraction
x = sympy.Symbol("x"); t = sympy.Symbol("t")
f = sympy.Function("f")
base = {"x": x, "t": t, "sin": sympy.sin, "cos": sympy.cos, "exp": sympy.exp, "log": sympy.log, "sqrt": sympy.sqrt,
        "tan": sympy.tan}
print("ready", flush=True)
for line in sys.stdin:
    job = json.loads(line)
    t0 = time.perf_counter()
    ok = verified = False
    try:
        if job["kind"] == "dsolve":
            ns = dict(base, y=f(x), **{f"d{k}": f(x).diff(x, k) for k in range(1, 7)})
            eq = eval(job["eq"], {"__builtins__": {}}, ns)
            sol = sympy.dsolve(eq, f(x)); ok = True
            tt = time.perf_counter() - t0
            try: verified = all(sympy.checkodesol(eq, s)[0] for s in (sol if isinstance(sol, list) else [sol]))
            except Exception: verified = False
        elif job["kind"] == "system":
            fs = {n: sympy.Function(n)(t) for n in job["states"]}
            ns = dict(base, **fs)
            eqs = [sympy.Eq(fs[n].diff(t), eval(r, {"__builtins__": {}}, ns)) for n, r in zip(job["states"], job["rhs"])]
            sol = sympy.dsolve(eqs); ok = True
            tt = time.perf_counter() - t0
            try: verified = sympy.checkodesol(eqs, sol)[0]
            except Exception: verified = False
        else:
            def poly(cs):
                return sum(sympy.Rational(Fraction(c).numerator, Fraction(c).denominator) * x**k for k, c in enumerate(cs))
            y = f(x)
            eq = poly(job["p"]) * y.diff(x, 2) + poly(job["q"]) * y.diff(x) + poly(job["r"]) * y
            sol = sympy.dsolve(eq, y, hint=job["hint"], n=job["order"]); ok = True
            tt = time.perf_counter() - t0
            verified = None
    except Exception:
        tt = time.perf_counter() - t0
    print(json.dumps([tt, ok, verified]), flush=True)
"""


def sympy_run(python, jobs):
    def start():
        p = subprocess.Popen([python, "-c", CHILD], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert p.stdout.readline().strip() == "ready"
        return p

    out = []
    child = start()
    for job in jobs:
        child.stdin.write(json.dumps(job) + "\n")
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


def namespace(pool, names):
    ns = {n: pool.symbol(n) for n in names}
    for name in ("sin", "cos", "exp", "log", "tan"):
        ns[name] = (lambda n: lambda a: pool.func(n, [a]))(name)
    ns["sqrt"] = lambda a: T.sqrt(a if not isinstance(a, int) else pool.integer(a))
    return ns


def run_equation(order, text):
    pool = T.ExprPool()
    names = ["x", "y"] + [f"d{k}" for k in range(1, order + 1)]
    ns = namespace(pool, names)
    eq = eval(text, {"__builtins__": {}}, ns)  # noqa: S307
    ds = [ns[f"d{k}"] for k in range(1, order + 1)]
    t0 = time.perf_counter()
    try:
        (sol,) = T.dsolve(eq, ns["x"], ns["y"], ds)
    except T.OdeError:
        return time.perf_counter() - t0, None
    return time.perf_counter() - t0, (eq, sol, order)


def verify_equation(eq, sol, order):
    mp.mp.dps = 40
    names = ["x", "y"] + [f"d{k}" for k in range(1, order + 1)]
    F = mp_function(eq, names)
    consts = [str(c) for c in sol["constants"]]
    Y = mp_function(sol["y_of_x"], ["x"] + consts)
    x0 = mp.mpf("0.63")
    try:
        for cv in (["1.3", "0.8", "-0.6", "2.1", "0.45", "-1.7"], ["-0.2", "1.1", "0.7", "-1.4", "0.9", "0.3"]):
            cs = [mp.mpf(v) for v in cv[: len(consts)]]
            ds = [mp.diff(lambda s: Y(s, *cs), x0, n) for n in range(order + 1)]
            res = F(x0, *ds)
            if not abs(res) < mp.mpf("1e-20") * (1 + sum(abs(d) for d in ds)):
                return False
        return len(consts) == order
    except Exception:  # noqa: BLE001
        return False


def run_system(states, rhs):
    pool = T.ExprPool()
    ns = namespace(pool, ["t"] + states)
    ode = T.ODE([ns[s] for s in states], [eval(r, {"__builtins__": {}}, ns) for r in rhs], ns["t"])  # noqa: S307
    t0 = time.perf_counter()
    try:
        sol = T.dsolve_system(ode)
    except T.OdeError:
        return time.perf_counter() - t0, None
    return time.perf_counter() - t0, sol


def verify_system(states, rhs, sol):
    mp.mp.dps = 40
    consts = [str(c) for c in sol["constants"]]
    ys = [mp_function(y, ["t"] + consts) for y in sol["y_of_t"]]
    fs = [mp_function(r, ["t"] + states) for r in rhs]
    t0 = mp.mpf("0.45")
    try:
        for cv in (["1.3", "-0.7", "0.4"], ["0.2", "1.1", "-2.5"]):
            cs = [mp.mpf(v) for v in cv[: len(consts)]]
            vals = [Y(t0, *cs) for Y in ys]
            for Y, F in zip(ys, fs):
                d = mp.diff(lambda s: Y(s, *cs), t0)
                if not abs(d - F(t0, *vals)) < mp.mpf("1e-25") * (1 + abs(d)):
                    return False
        return True
    except Exception:  # noqa: BLE001
        return False


def poly_expr(P, x, cs):
    out = P.integer(0)
    for k, c in enumerate(cs):
        c = Fraction(c)
        if c:
            out = out + P.rational(c.numerator, c.denominator) * x ** k
    return out


def run_series(p, q, r, order):
    pool = T.ExprPool()
    x = pool.symbol("x")
    args = (x, poly_expr(pool, x, p), poly_expr(pool, x, q), poly_expr(pool, x, r), pool.integer(0), order)
    t0 = time.perf_counter()
    try:
        sol = T.series_solve(*args)
    except T.OdeError:
        return time.perf_counter() - t0, None
    return time.perf_counter() - t0, sol


def best_of_three(fn, *a):
    runs = [fn(*a) for _ in range(3)]
    return min(r[0] for r in runs), runs[-1][1]


def main():
    python = sys.argv[1] if len(sys.argv) > 1 else "python3"
    eq_ours = [best_of_three(run_equation, o, e) for o, e in EQUATIONS]
    sys_ours = [best_of_three(run_system, s, r) for s, r in SYSTEMS]
    series_jobs = [(name, p, q, r, hint, order) for order in (20, 200) for name, p, q, r, hint in SERIES]
    ser_ours = [best_of_three(run_series, p, q, r, order) for _, p, q, r, _, order in series_jobs]
    jobs = [{"kind": "dsolve", "eq": e} for _, e in EQUATIONS]
    jobs += [{"kind": "system", "states": s, "rhs": r} for s, r in SYSTEMS]
    jobs += [{"kind": "series", "p": [str(c) for c in p], "q": [str(c) for c in q], "r": [str(c) for c in r], "hint": h,
              "order": o} for _, p, q, r, h, o in series_jobs]
    theirs = sympy_run(python, jobs)
    th_eq, th_sys, th_ser = theirs[: len(EQUATIONS)], theirs[len(EQUATIONS): len(EQUATIONS) + len(SYSTEMS)], \
        theirs[len(EQUATIONS) + len(SYSTEMS):]

    def report(title, rows):
        t_o = sum(r[1] for r in rows)
        t_s = sum(r[4] for r in rows)
        print(f"{title}: tessaryn {t_o:.3f} s, solved {sum(r[2] for r in rows)}, verified {sum(r[3] for r in rows)}; "
              f"sympy {t_s:.3f} s, solved {sum(r[5] for r in rows)}, verified {sum(bool(r[6]) for r in rows)}; "
              f"ratio {t_s / t_o:.0f}x")
        return t_o, t_s

    rows = []
    print(f"{'equation':42} {'tessaryn':>10} {'method':44} {'sympy':>8}")
    for (o, e), (t, ans), (ts, ok, sv) in zip(EQUATIONS, eq_ours, th_eq):
        good = ans is not None and verify_equation(*ans)
        method = "-" if ans is None else ans[1]["method"]
        print(f"{e:42} {t * 1000:8.2f}ms {method:44} {ts:7.2f}s {'solved' if ok else '-'}{' verified' if sv else ''}"
              f"{'' if ans is None or good else ' (NOT VERIFIED)'}")
        rows.append((e, t, ans is not None, good, ts, ok, sv))
    print()
    srows = []
    for (s, r), (t, ans), (ts, ok, sv) in zip(SYSTEMS, sys_ours, th_sys):
        good = ans is not None and verify_system(s, r, ans)
        text = ", ".join(r)
        print(f"{text:42} {t * 1000:8.2f}ms {('-' if ans is None else ans['method']):44} {ts:7.2f}s "
              f"{'solved' if ok else '-'}{' verified' if sv else ''}{'' if ans is None or good else ' (NOT VERIFIED)'}")
        srows.append((text, t, ans is not None, good, ts, ok, sv))
    print()
    qrows = []
    for (name, p, q, r, hint, order), (t, ans), (ts, ok, _) in zip(series_jobs, ser_ours, th_ser):
        good = False
        if ans is not None:
            try:
                check_exact(ans, p, q, r)
                good = True
            except AssertionError:
                good = False
        print(f"{name + ' order ' + str(order):42} {t * 1000:8.2f}ms {hint:44} {ts:7.2f}s {'solved' if ok else '-'}"
              f"{'' if ans is None or good else ' (NOT VERIFIED)'}")
        # SymPy's series answers are not checked here (no checkodesol for
        # truncated series): its verified count for series is 0 by design.
        qrows.append((name, t, ans is not None, good, ts, ok, False))
    print()
    a = report("dsolve (linear)", rows)
    b = report("dsolve_system", srows)
    both = (a[0] + b[0], a[1] + b[1])
    print(f"dsolve + dsolve_system: ratio {both[1] / both[0]:.0f}x")
    report("series_solve", qrows)
    for order in (20, 200):
        sel = [r for r, job in zip(qrows, series_jobs) if job[5] == order]
        print(f"series_solve order {order}: tessaryn {sum(r[1] for r in sel):.4f} s (slowest "
              f"{max(r[1] for r in sel):.4f} s), sympy {sum(r[4] for r in sel):.2f} s")


if __name__ == "__main__":
    main()
