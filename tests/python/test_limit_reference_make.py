"""Writes test_limit_reference.json: a table of limits (0/0, ∞/∞, exp-log
towers, one-sided jumps, oscillating cases) with SymPy's answer, each with
a per-case time limit, and an mpmath value of the function near the point.
Run with a Python that has SymPy (the PATH python3); the tests read the
JSON and never import SymPy.

Expressions are Python texts over x, pi, the rational R(p, q), the integer
I(n) and the functions in FUNCTIONS; points are such texts free of x
("0", "pi/2", "R(1,2)") or "oo", "-oo"; the direction is "+", "-" or ""
(two-sided).
"""
import json
import multiprocessing
import sys
from pathlib import Path

import mpmath
import sympy as sp

CASES = [
    # 0/0 at finite points
    ("sin(x)/x", "0", ""), ("(1-cos(x))/x**2", "0", ""), ("tan(x)/x", "0", ""), ("(exp(x)-1)/x", "0", ""),
    ("log(1+x)/x", "0", ""), ("(exp(x)-1-x)/x**2", "0", ""), ("(x**2-4)/(x-2)", "2", ""),
    ("(x**3-1)/(x-1)", "1", ""), ("(sin(x)-x)/x**3", "0", ""), ("(tan(x)-x)/x**3", "0", ""),
    ("(atan(x)-x)/x**3", "0", ""), ("(asin(x)-x)/x**3", "0", ""), ("(sqrt(1+x)-1)/x", "0", ""),
    ("(cos(x)-1+x**2/2)/x**4", "0", ""), ("sin(3*x)/sin(5*x)", "0", ""), ("(exp(2*x)-1)/sin(x)", "0", ""),
    ("log(cos(x))/x**2", "0", ""), ("(1-cos(x)**2)/x**2", "0", ""), ("x/sin(x)", "0", ""),
    ("sinh(x)/x", "0", ""), ("(cosh(x)-1)/x**2", "0", ""), ("tanh(x)/x", "0", ""), ("(x-sin(x))/(x-tan(x))", "0", ""),
    ("sin(x)**2/x", "0", ""), ("x**2*sin(1/x)/sin(x)", "0", "+"), ("(exp(x)-exp(-x))/x", "0", ""),
    ("log(x)/(x-1)", "1", ""), ("(x**x-1)/(x-1)", "1", "+"), ("sin(x-1)/(x**2-1)", "1", ""),
    ("(sqrt(x)-1)/(x-1)", "1", ""), ("(1/x-1/sin(x))", "0", ""), ("1/x**2-1/sin(x)**2", "0", ""),
    ("(exp(x)-1)/(exp(3*x)-1)", "0", ""), ("x/(exp(x)-1)", "0", ""), ("log(1+2*x)/log(1+3*x)", "0", ""),
    ("erf(x)/x", "0", ""), ("(I(2)**x-1)/x", "0", ""), ("x*cos(x)/sin(x)", "0", ""),
    # continuity and plain values
    ("x**2+1", "2", ""), ("exp(x)", "0", ""), ("cos(x)", "0", ""), ("atan(x)", "1", ""), ("sqrt(x+3)", "1", ""),
    ("log(x)", "2", ""), ("(x+1)/(x+2)", "0", ""),
    # poles and one-sided limits
    ("1/x", "0", "+"), ("1/x", "0", "-"), ("1/x**2", "0", ""), ("1/x**2", "0", "+"), ("log(x)", "0", "+"),
    ("exp(1/x)", "0", "+"), ("exp(1/x)", "0", "-"), ("exp(-1/x)", "0", "+"), ("atan(1/x)", "0", "+"),
    ("atan(1/x)", "0", "-"), ("tanh(1/x)", "0", "+"), ("tanh(1/x)", "0", "-"), ("x*log(x)", "0", "+"),
    ("x**x", "0", "+"), ("sqrt(x)*log(x)", "0", "+"), ("x**2*log(x)", "0", "+"), ("1/(x-1)", "1", "+"),
    ("1/(x-1)", "1", "-"), ("(x+1)/x**3", "0", "-"), ("x**(1/x)", "0", "+"), ("exp(-1/x**2)/x**5", "0", "+"),
    ("1/x", "0", ""), ("exp(1/x)", "0", ""), ("atan(1/x)", "0", ""), ("1/(x-1)", "1", ""),
    ("sin(1/x)", "0", "+"), ("cos(1/x)", "0", "+"), ("x**3/x**3 + 1/x", "0", "+"),
    # at infinity: rational and algebraic
    ("(3*x**2+1)/(x**2-5)", "oo", ""), ("(x+1)/(x**2+1)", "oo", ""), ("(x**3+1)/(x**2+1)", "oo", ""),
    ("sqrt(x**2+x)-x", "oo", ""), ("sqrt(x**2+1)/x", "oo", ""), ("sqrt(x**2+1)/x", "-oo", ""),
    ("x*(sqrt(x**2+1)-x)", "oo", ""), ("(2*x+3)/(5*x-7)", "-oo", ""), ("x**3-x", "-oo", ""),
    ("x*sin(1/x)", "oo", ""), ("x**2*(1-cos(1/x))", "oo", ""), ("x*tan(1/x)", "oo", ""),
    ("(1+1/x)**x", "oo", ""), ("(1+2/x)**x", "oo", ""), ("(1-1/x)**x", "oo", ""), ("x**(1/x)", "oo", ""),
    ("(1+1/x)**(x**2)", "oo", ""),
    # exp-log towers and growth comparisons
    ("exp(x)/x**3", "oo", ""), ("x**10*exp(-x)", "oo", ""), ("log(x)/x", "oo", ""), ("x/log(x)", "oo", ""),
    ("log(x)**5/x", "oo", ""), ("exp(x)/exp(2*x)", "oo", ""), ("(exp(x+1)+1)/(exp(x)+1)", "oo", ""),
    ("exp(x)*(exp(1/x-exp(-x))-exp(1/x))", "oo", ""), ("log(log(x))/log(x)", "oo", ""),
    ("exp(x**2)/exp(x)", "oo", ""), ("exp(exp(x))/exp(x)", "oo", ""), ("(exp(x)+x)/(exp(x)+x**2)", "oo", ""),
    ("exp(-x)*x**x", "oo", ""), ("x**x/exp(x**2)", "oo", ""), ("log(exp(x)+x)-x", "oo", ""),
    ("(exp(2*x)+exp(x))/(exp(2*x)-1)", "oo", ""), ("exp(x)", "-oo", ""), ("x*exp(x)", "-oo", ""),
    ("log(1+exp(x))/x", "oo", ""), ("exp(sqrt(x))/x**5", "oo", ""), ("exp(log(x)**2)/x**3", "oo", ""),
    ("x*(exp(1/x)-1)", "oo", ""), ("atan(x)", "oo", ""), ("atan(x)", "-oo", ""), ("tanh(x)", "-oo", ""),
    ("erf(x)", "oo", ""), ("exp(-x**2)*x**100", "oo", ""), ("log(x**2+1)-2*log(x)", "oo", ""),
    ("(log(x)+1)/(log(x)-1)", "oo", ""), ("exp(x)/(exp(x)+1)", "-oo", ""), ("I(2)**x/x**2", "oo", ""),
    # oscillating: no limit
    ("sin(x)", "oo", ""), ("cos(x)", "oo", ""), ("x*sin(x)", "oo", ""), ("sin(x)/x", "oo", ""),
    # poles and jumps where the substituted value would pass for a number
    ("tan(x)", "pi/2", "+"), ("tan(x)", "pi/2", "-"), ("tan(x)", "pi/2", ""), ("1/cos(x)", "pi/2", "-"),
    ("1/cos(x)", "pi/2", "+"), ("exp(tan(x))", "pi/2", "-"), ("exp(tan(x))", "pi/2", "+"),
    ("log(cos(x))", "pi/2", "-"), ("cos(x)*tan(x)", "pi/2", ""), ("(x-pi/2)*tan(x)", "pi/2", ""),
    ("tan(x)**2-1/cos(x)**2", "pi/2", ""), ("sin(x)/(x-pi)", "pi", ""), ("atan(tan(x))", "pi/2", "-"),
    ("atan(tan(x))", "pi/2", "+"), ("(2-x)**tan(pi*x/2)", "1", ""), ("(2-x)**tan(pi*x/2)", "1", "+"),
    ("sign(x)", "0", "+"), ("sign(x)", "0", "-"), ("sign(x)", "0", ""), ("sign(x**2)", "0", ""),
    ("sign(sin(x))", "pi", "-"), ("heaviside(x)", "0", ""), ("heaviside(x)", "0", "+"), ("heaviside(x)", "0", "-"),
    ("x*heaviside(x-1)", "1", "+"), ("floor(x)", "1", "+"), ("floor(x)", "1", "-"), ("floor(x)", "R(1,2)", ""),
    ("abs(x)/x", "0", ""), ("abs(x)/x", "0", "+"), ("gamma(x)", "0", "+"), ("gamma(x)", "-1", "+"),
    ("x*gamma(x)", "0", ""),
    # growth classes of exponentials against the variable itself
    ("log(log(x*exp(x*exp(x))+1))-exp(exp(log(log(x))+1/x))", "oo", ""),
    ("exp(exp(log(log(x))+1/x))/x", "oo", ""), ("exp(exp(log(log(x))+1/x))-x-log(x)", "oo", ""),
    ("exp(log(x)*exp(1/x))-x", "oo", ""), ("exp(2*log(x)+1/x)/x**2", "oo", ""), ("exp(log(x-3))/x", "oo", ""),
    ("exp(log(x-3))/(sqrt(exp(1))*sqrt(2*x))", "oo", ""), ("x/sqrt(2*x)", "oo", ""), ("(x+1)/sqrt(2*x)**3", "oo", ""),
]

FUNCTIONS = ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "asin", "sinh", "cosh", "tanh", "erf", "sign",
             "heaviside", "floor", "gamma", "abs")
SYMPY_NAMES = {"heaviside": "Heaviside", "abs": "Abs"}


def mpmath_heaviside(v):
    return mpmath.mpf(1) if v > 0 else mpmath.mpf(0) if v < 0 else mpmath.mpf(1) / 2


def namespace(lib):
    if lib == "sympy":
        X = sp.Symbol("x", real=True)
        ns = {n: getattr(sp, SYMPY_NAMES.get(n, n)) for n in FUNCTIONS}
        ns.update(x=X, R=sp.Rational, I=sp.Integer, pi=sp.pi)
        return ns, X
    ns = {n: getattr(mpmath, n) for n in FUNCTIONS if n not in ("heaviside", "abs")}
    ns.update(R=lambda p, q: mpmath.mpf(p) / q, I=mpmath.mpf, pi=mpmath.pi, heaviside=mpmath_heaviside, abs=abs)
    return ns, None


def sympy_limit(args):
    text, point, direction = args
    ns, X = namespace("sympy")
    e = eval(text, ns)  # noqa: S307 - fixed table above
    pt = {"oo": sp.oo, "-oo": -sp.oo}.get(point, None)
    pt = sp.sympify(eval(point, ns)) if pt is None else pt  # noqa: S307
    d = direction or "+-"
    if point in ("oo", "-oo"):
        d = "-" if point == "oo" else "+"
    try:
        v = sp.limit(e, X, pt, d)
    except Exception as ex:  # noqa: BLE001 - SymPy's refusal
        return {"kind": "refused", "why": type(ex).__name__}
    if v is sp.oo:
        return {"kind": "oo"}
    if v is -sp.oo:
        return {"kind": "-oo"}
    if v.has(sp.AccumBounds) or v is sp.nan or v is sp.zoo or not v.is_finite:
        return {"kind": "refused", "why": str(v)}
    return {"kind": "value", "value": float(sp.N(v, 30)), "text": str(v)}


def near_value(text, point, direction):
    ns, _ = namespace("mpmath")
    mpmath.mp.dps = 60
    if point == "oo":
        xs = [mpmath.mpf(10) ** 6]
    elif point == "-oo":
        xs = [-mpmath.mpf(10) ** 6]
    else:
        p = mpmath.mpf(eval(point, ns))  # noqa: S307
        xs = {"+": [p + mpmath.mpf(10) ** -8], "-": [p - mpmath.mpf(10) ** -8]}.get(
            direction, [p + mpmath.mpf(10) ** -8, p - mpmath.mpf(10) ** -8])
    out = []
    for xv in xs:
        ns["x"] = xv
        try:
            v = eval(text, ns)  # noqa: S307
            out.append(float(v.real) if isinstance(v, mpmath.mpc) else float(v))
        except (ZeroDivisionError, ValueError, OverflowError, TypeError):
            out.append(None)
    return out


def main():
    rows = []
    with multiprocessing.Pool(4) as workers:
        pending = [workers.apply_async(sympy_limit, (c,)) for c in CASES]
        for c, job in zip(CASES, pending):
            try:
                ref = job.get(timeout=30)
            except multiprocessing.TimeoutError:
                ref = {"kind": "refused", "why": "timeout"}
            rows.append({"expr": c[0], "point": c[1], "dir": c[2], "sympy": ref, "near": near_value(*c)})
    out = Path(__file__).with_name("test_limit_reference.json")
    out.write_text(json.dumps(rows, indent=1))
    print(f"wrote {len(rows)} limits to {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
