"""Limits and series through the tessaryn module against SymPy, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_limit_series.py [sympy-python]

The cases are fixed: the first 100 rows of tests/python/test_limit_reference.json
(0/0, infinity/infinity, exp-log towers, one-sided limits, oscillating
refusals) and series(expr, x, 0, 12) of the 50 expressions of
tests/python/test_series_reference.json. tessaryn runs in this interpreter;
SymPy runs in a child interpreter (default: the python3 on PATH), each case
under a time limit of 10 s (a case over the limit counts as 10 s and as not
answered). Prints the total times, the ratio, and the cases SymPy answers
that tessaryn does not.
"""

import json
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LIMITS = json.loads((ROOT / "tests/python/test_limit_reference.json").read_text())[:100]
SERIES = [c for c in json.loads((ROOT / "tests/python/test_series_reference.json").read_text())["cases"]][:50]
FUNCTIONS = ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "asin", "sinh", "cosh", "tanh", "erf")
TIME_LIMIT = 10


def tree_text(t):
    k = t[0]
    if k in ("x", "a"):
        return k
    if k == "int":
        return f"I({t[1]})"
    if k == "rat":
        return f"R({t[1]}, {t[2]})"
    if k in ("add", "mul"):
        return f"({tree_text(t[1])} {'+' if k == 'add' else '*'} {tree_text(t[2])})"
    if k == "pow":
        return f"({tree_text(t[1])})**({t[2]})"
    if k == "powq":
        return f"({tree_text(t[1])})**R({t[2]}, {t[3]})"
    return f"{t[1]}({tree_text(t[2])})"


SERIES_TEXTS = [tree_text(c["tree"]) for c in SERIES]


def run_tessaryn():
    import tessaryn

    results = {"limit": [], "series": []}
    t0 = time.perf_counter()
    for row in LIMITS:
        pool = tessaryn.ExprPool()
        x = pool.symbol("x")
        ns = {n: (lambda e, n=n, pool=pool: pool.func(n, [e])) for n in FUNCTIONS}
        ns.update(x=x, R=pool.rational, I=pool.integer)
        e = eval(row["expr"], ns)  # noqa: S307 - fixed table
        oo = pool.pos_infinity()
        pt = {"oo": oo, "-oo": pool.integer(-1) * oo}.get(row["point"]) or pool.integer(int(row["point"]))
        try:
            tessaryn.limit(e, x, pt, row["dir"] or None)
            results["limit"].append(True)
        except tessaryn.TessarynError:
            results["limit"].append(False)
    t1 = time.perf_counter()
    for text in SERIES_TEXTS:
        pool = tessaryn.ExprPool()
        x, a = pool.symbol("x"), pool.symbol("a")
        ns = {n: (lambda e, n=n, pool=pool: pool.func(n, [e])) for n in FUNCTIONS}
        ns.update(x=x, a=a, R=pool.rational, I=pool.integer)
        ns["log"] = lambda e, pool=pool: pool.func("log", [e])
        e = eval(text, ns)  # noqa: S307
        try:
            tessaryn.series(e, x, 0, 12)
            results["series"].append(True)
        except tessaryn.TessarynError:
            results["series"].append(False)
    t2 = time.perf_counter()
    return t1 - t0, t2 - t1, results


def sympy_child():
    import sympy as sp

    class Timeout(Exception):
        pass

    def alarm(*_):
        raise Timeout

    signal.signal(signal.SIGALRM, alarm)
    X, A = sp.Symbol("x", real=True), sp.Symbol("a")
    ns = {n: getattr(sp, n) for n in FUNCTIONS}
    ns.update(x=X, a=A, R=sp.Rational, I=sp.Integer)
    out = {"limit": [], "series": [], "limit_time": 0.0, "series_time": 0.0}

    def timed(f):
        signal.setitimer(signal.ITIMER_REAL, TIME_LIMIT)
        t = time.perf_counter()
        try:
            ok = f()
        except Timeout:
            return TIME_LIMIT, False
        except Exception:  # noqa: BLE001 - SymPy's refusal
            ok = False
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
        return time.perf_counter() - t, ok

    for row in LIMITS:
        sp.core.cache.clear_cache()
        e = eval(row["expr"], ns)  # noqa: S307
        pt = {"oo": sp.oo, "-oo": -sp.oo}.get(row["point"], None)
        pt = sp.Integer(row["point"]) if pt is None else pt
        d = row["dir"] or "+-"
        if row["point"] in ("oo", "-oo"):
            d = "-" if row["point"] == "oo" else "+"

        def lim():
            v = sp.limit(e, X, pt, d)
            return not (v.has(sp.AccumBounds) or v is sp.nan or v is sp.zoo)

        dt, ok = timed(lim)
        out["limit_time"] += dt
        out["limit"].append(ok)
    for text in SERIES_TEXTS:
        sp.core.cache.clear_cache()
        e = eval(text, ns)  # noqa: S307
        dt, ok = timed(lambda: sp.series(e, X, 0, 12) is not None)
        out["series_time"] += dt
        out["series"].append(ok)
    print(json.dumps(out))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--sympy-child":
        sympy_child()
        return
    sympy_python = sys.argv[1] if len(sys.argv) > 1 else "python3"
    tl, ts_, ours = run_tessaryn()
    child = subprocess.run([sympy_python, __file__, "--sympy-child"], capture_output=True, text=True, check=True)
    ref = json.loads(child.stdout)
    print(f"{'':24}{'tessaryn':>12}{'SymPy':>12}{'ratio':>10}")
    for name, mine, theirs in (("100 limits", tl, ref["limit_time"]), ("50 series, order 12", ts_, ref["series_time"]),
                               ("total", tl + ts_, ref["limit_time"] + ref["series_time"])):
        print(f"{name:24}{mine:12.4f}{theirs:12.4f}{theirs / mine:9.1f}x")
    for kind, rows, texts in (("limit", LIMITS, [r["expr"] + "@" + r["point"] + r["dir"] for r in LIMITS]),
                              ("series", SERIES, SERIES_TEXTS)):
        missed = [texts[i] for i in range(len(rows)) if ref[kind][i] and not ours[kind][i]]
        print(f"{kind}: SymPy answers {sum(ref[kind])}, tessaryn {sum(ours[kind])}; SymPy-only: {missed}")


if __name__ == "__main__":
    main()
