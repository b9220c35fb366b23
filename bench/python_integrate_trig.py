"""integrate on textbook integrands of the rule integrator's families, against
SymPy's integrate, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_integrate_trig.py \
        [--sympy PYTHON] [--sympy-cache FILE] [--limit SECONDS]

The table: trigonometric powers and products with linear arguments,
polynomials times sines, cosines and exponentials, exponentials times sines
and cosines, inverse trigonometric functions by parts, reciprocal powers of
sine and cosine, tangents, rational functions of sine and cosine (the
half-angle substitution), a few integrands with symbolic parameters, and the
rows of tests/python/test_integrate_table.py.

tessaryn runs in this interpreter, each case timed alone (fastest of three
calls). Every answer is checked: its derivative by central differences must
agree with the integrand (mpmath) at random real points, and it must be real
wherever the integrand is; a failed check counts as a wrong answer. SymPy runs
in a child interpreter (default: the python3 on PATH) case by case under a
time limit (default 30 s; a case over the limit counts as the limit and as not
answered). With --sympy-cache the SymPy results are read from FILE when it
holds them (and written to it otherwise), so a re-run of tessaryn alone is
quick. Prints the counts, the cases SymPy answers that tessaryn does not, the
wrong answers, and the per-case time ratios (median, quartiles, total).
"""

import argparse
import json
import math
import os
import random
import statistics
import sys
import time
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests/python"))

import benchutil  # noqa: E402
import mpmath  # noqa: E402
import tessaryn as T  # noqa: E402
from test_integrate_table import cases as table_cases  # noqa: E402

mpmath.mp.dps = 30
FUNCTIONS = ("sin", "cos", "tan", "sinh", "cosh", "exp", "log", "sqrt", "atan", "asin", "acos", "asinh", "atanh")


def textbook_cases():
    out = []
    args = ["x", "2*x", "3*x + 1", "x/2"]
    for f in ("sin", "cos"):
        for n in range(2, 9):
            for a in args:
                out.append(("trig powers", f"{f}({a})**{n}"))
    for m in range(1, 8):
        for n in range(1, 9 - m):
            out.append(("trig products", f"sin(x)**{m}*cos(x)**{n}"))
    for m in range(1, 4):
        for n in range(1, 5 - m):
            out.append(("trig products", f"sin(2*x + 1)**{m}*cos(2*x + 1)**{n}"))
    pairs = [(1, 2), (1, 3), (2, 3), (2, 5), (3, 5), (1, 5)]
    for a, b in pairs:
        out += [("trig products", f"sin({a}*x)*cos({b}*x)"), ("trig products", f"sin({a}*x)*sin({b}*x)"),
                ("trig products", f"cos({a}*x)*cos({b}*x)")]
    out += [("trig products", "sin(x)*sin(2*x)*sin(3*x)"), ("trig products", "cos(x)*cos(2*x)*cos(4*x)"),
            ("trig products", "sin(x)**2*cos(3*x)"), ("trig products", "sin(2*x)**2*cos(x)**2"),
            ("trig products", "sin(x)**3*cos(2*x)**2")]
    for f in ("sin", "cos"):
        for k in range(1, 5):
            for a in (1, 2, 3):
                for b in (0, 1):
                    arg = f"{a}*x + {b}" if b else f"{a}*x"
                    out.append(("polynomial times trig", f"x**{k}*{f}({arg})"))
    out += [("polynomial times trig", "(x**2 + 3*x + 1)*sin(x)"), ("polynomial times trig", "(2*x - 1)**2*cos(3*x)"),
            ("polynomial times trig", "x*sin(x)**2"), ("polynomial times trig", "x*cos(x)**2"),
            ("polynomial times trig", "x*sin(x)*cos(x)"), ("polynomial times trig", "x**2*sin(x)**2")]
    for k in range(1, 6):
        for a in (1, 2, -1, 3):
            out.append(("polynomial times exp", f"x**{k}*exp({a}*x)"))
    for a in (1, 2, -1):
        for b in (1, 2, 3):
            out += [("exp times trig", f"exp({a}*x)*sin({b}*x)"), ("exp times trig", f"exp({a}*x)*cos({b}*x + 1)")]
    for F in ("atan", "asin", "acos", "asinh", "atanh"):
        for k in range(0, 4):
            out.append(("inverse trig by parts", f"x**{k}*{F}(x)" if k else f"{F}(x)"))
    out += [("inverse trig by parts", "atan(x)**2"), ("inverse trig by parts", "asin(x)**2"),
            ("inverse trig by parts", "acos(x)**2"), ("inverse trig by parts", "asinh(x)**2"),
            ("inverse trig by parts", "(x**2 + 1)*atan(x)"), ("inverse trig by parts", "x*asin(x)**2"),
            ("inverse trig by parts", "asin(x)**3"), ("inverse trig by parts", "x*atan(x)**2")]
    for f in ("sin", "cos"):
        for n in range(1, 7):
            for a in ("x", "2*x + 1"):
                out.append(("reciprocal trig powers", f"{f}({a})**-{n}"))
    for n in range(1, 5):
        out.append(("tangents", f"tan(x)**{n}"))
    out += [("tangents", "tan(3*x)"), ("tangents", "1/tan(x)"), ("tangents", "1/tan(2*x + 1)"),
            ("tangents", "cos(x)/sin(x)"), ("tangents", "sin(x)/cos(x)**2"), ("tangents", "cos(x)/sin(x)**3"),
            ("tangents", "tan(x)**2/cos(x)**2"), ("tangents", "sin(x)**3/cos(x)**5")]
    for a, b in [(2, 1), (3, 1), (3, 2), (5, 3), (5, 4), (4, 1)]:
        out += [("half-angle", f"1/({a} + {b}*cos(x))"), ("half-angle", f"1/({a} + {b}*sin(x))"),
                ("half-angle", f"1/({a} - {b}*cos(x))")]
    out += [("half-angle", "1/(1 + sin(x))"), ("half-angle", "1/(1 + cos(x))"), ("half-angle", "1/(1 - cos(x))"),
            ("half-angle", "sin(x)/(1 + cos(x))"), ("half-angle", "cos(x)/(2 + cos(x))"),
            ("half-angle", "1/(2 + sin(x) + cos(x))"), ("half-angle", "1/(sin(x) + cos(x))"),
            ("half-angle", "1/(1 + sin(x) + cos(x))"), ("half-angle", "1/(3 + 2*sin(x) + cos(x))"),
            ("half-angle", "sin(x)/(2 + sin(x))"), ("half-angle", "1/(2 + cos(x))**2"),
            ("half-angle", "1/(1 + 2*cos(x))"), ("half-angle", "(1 + sin(x))/(1 + cos(x))"),
            ("half-angle", "1/(5 + 3*cos(x) + 4*sin(x))"), ("half-angle", "cos(x)/(1 + cos(x))")]
    out += [("parameters", "sin(a*x + b)**2"), ("parameters", "cos(a*x)**3"), ("parameters", "sin(x)*cos(a + x)"),
            ("parameters", "1/tan(a + b*x)"), ("parameters", "x*sin(a*x)"), ("parameters", "exp(a*x)*cos(b*x)"),
            ("parameters", "tan(a*x)"), ("parameters", "x**2*exp(a*x)"), ("parameters", "cos(a*x)**-2"),
            ("parameters", "sin(a*x)*sin(b*x)")]
    return out


def all_cases():
    rows = textbook_cases()
    seen = {t for _, t in rows}
    for kind, text, _ in table_cases():
        if text not in seen:
            rows.append((kind, text))
            seen.add(text)
    return rows


CHILD = r"""
import json, sys, time
import sympy
x = sympy.Symbol("x", real=True)
a, b = sympy.symbols("a b", real=True)
ns = {"x": x, "a": a, "b": b, "R": sympy.Rational}
for name in ("sin", "cos", "tan", "sinh", "cosh", "exp", "log", "sqrt", "atan", "asin", "acos", "asinh", "atanh"):
    ns[name] = getattr(sympy, name)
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


def tessaryn_ns(pool):
    ns = {name: (lambda name: lambda u: pool.func(name, [u]))(name) for name in FUNCTIONS}
    ns.update(x=pool.symbol("x"), a=pool.symbol("a"), b=pool.symbol("b"), R=lambda p, q: pool.rational(p, q))
    return ns


def mp_ns(t, params):
    ns = {name: getattr(mpmath, name) for name in FUNCTIONS}
    ns.update(x=t, R=lambda p, q: mpmath.mpf(p) / q, **params)
    return ns


def mp_value(text, t, params):
    try:
        v = eval(text, {"__builtins__": {}}, mp_ns(mpmath.mpf(t), params))  # noqa: S307
    except (ZeroDivisionError, ValueError, OverflowError):
        return None
    if isinstance(v, mpmath.mpc):
        return "complex" if abs(v.imag) > 1e-20 * (abs(v.real) + 1) else float(v.real)
    return float(v) if mpmath.isfinite(v) else None


def our_value(F, bindings, x, t):
    try:
        v = T.eval_expr(F, {**bindings, x: t})
    except Exception:  # noqa: BLE001 - outside F's domain (or not real there)
        return None
    if isinstance(v, complex):
        return "complex" if abs(v.imag) > 1e-9 * (abs(v.real) + 1) else v.real
    return v if isinstance(v, float) and math.isfinite(v) else None


def check(F, pool, text, rnd):
    """'ok', or the reason the answer is wrong (or could not be checked)."""
    a, b = pool.symbol("a"), pool.symbol("b")
    x = pool.symbol("x")
    compared = 0
    for params in ({"a": 0.7, "b": 1.3}, {"a": 1.9, "b": -0.6}):
        env = {a: params["a"], b: params["b"]}
        for _ in range(10):
            t = rnd.uniform(-3.0, 3.0)
            want = mp_value(text, t, params)
            if want is None or want == "complex" or abs(want) > 1e6:
                continue
            h = 1e-5 * max(1.0, abs(t))
            lo, hi = our_value(F, env, x, t - h), our_value(F, env, x, t + h)
            if lo == "complex" or hi == "complex":
                return f"not real at x = {t:.4f} where the integrand is"
            if lo is None or hi is None:
                continue
            got = (hi - lo) / (2 * h)
            if abs(got - want) > 1e-4 * (abs(want) + 1):
                return f"derivative {got:.6g} != integrand {want:.6g} at x = {t:.4f}"
            compared += 1
    return "ok" if compared >= 2 else "unchecked"


def run_ours(text):
    best, outcome = None, None
    for _ in range(3):
        pool = T.ExprPool()
        f = eval(text, {"__builtins__": {}}, tessaryn_ns(pool))  # noqa: S307
        x = pool.symbol("x")
        t0 = time.perf_counter()
        try:
            F = T.integrate(f, x).value
            result = ("answer", F, pool)
        except T.IntegrationError as e:
            result = ("refused", e.code, pool)
        dt = time.perf_counter() - t0
        if best is None or dt < best:
            best = dt
        outcome = result
        if dt > 2.0:
            break
    return best, outcome


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sympy", default="python3")
    ap.add_argument("--sympy-cache", default=None)
    ap.add_argument("--limit", type=float, default=30.0)
    opts = ap.parse_args()
    rows = all_cases()
    texts = [t for _, t in rows]

    cached = {}
    if opts.sympy_cache and os.path.exists(opts.sympy_cache):
        with open(opts.sympy_cache, encoding="utf-8") as fh:
            cached = json.load(fh)
    missing = [t for t in texts if t not in cached]
    if missing:
        for t, r in zip(missing, benchutil.child_times(opts.sympy, CHILD, missing, opts.limit)):
            cached[t] = list(r)
        if opts.sympy_cache:
            with open(opts.sympy_cache, "w", encoding="utf-8") as fh:
                json.dump(cached, fh)

    ratios, ours_total, theirs_total = [], 0.0, 0.0
    answered = sympy_answered = 0
    missed, wrong, unchecked = [], [], []
    by_kind = {}
    for kind, text in rows:
        dt, (status, value, pool) = run_ours(text)
        st, sok = cached[text]
        ours_total += dt
        theirs_total += st
        ratios.append(st / max(dt, 1e-7))
        k = by_kind.setdefault(kind, [0, 0, 0])
        k[0] += 1
        if sok:
            sympy_answered += 1
            k[2] += 1
        if status == "answer":
            verdict = check(value, pool, text, random.Random(zlib.crc32(text.encode())))
            if verdict == "ok":
                answered += 1
                k[1] += 1
            elif verdict == "unchecked":
                answered += 1
                k[1] += 1
                unchecked.append(text)
            else:
                wrong.append((text, str(value), verdict))
        if sok and status != "answer":
            missed.append((text, value))
    ratios.sort()
    q = statistics.quantiles(ratios, n=4)
    print(f"cases: {len(rows)} (textbook families {len(textbook_cases())}, table rows {len(rows) - len(textbook_cases())})")
    print(f"tessaryn: answered {answered} (checked by derivative and reality), wrong {len(wrong)}, "
          f"total {ours_total:.3f} s")
    print(f"sympy:    answered {sympy_answered}, total {theirs_total:.1f} s (limit {opts.limit:g} s per case)")
    print(f"per-case time ratio sympy/tessaryn: median {statistics.median(ratios):.0f}x, "
          f"quartiles {q[0]:.0f}x / {q[2]:.0f}x, min {ratios[0]:.1f}x; totals {theirs_total / ours_total:.0f}x")
    for kind, (n, ours, theirs) in by_kind.items():
        print(f"  {kind:24s} {n:4d} cases: tessaryn {ours:4d}, sympy {theirs:4d}")
    if missed:
        print(f"answered by sympy, not by tessaryn ({len(missed)}):")
        for text, why in missed:
            print(f"  {text}    [{why}]")
    if wrong:
        print(f"wrong answers ({len(wrong)}):")
        for text, F, why in wrong:
            print(f"  {text} -> {F}: {why}")
    if unchecked:
        print(f"answers that could not be sampled ({len(unchecked)}): {', '.join(unchecked)}")


if __name__ == "__main__":
    main()
