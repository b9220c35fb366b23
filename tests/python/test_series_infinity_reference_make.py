"""Writes test_series_infinity_reference.json: expansions at x -> +oo and
x -> -oo computed by SymPy, as the values of SymPy's truncated series at a
few sample points (so that the tests compare numbers, not forms), with a
flag telling whether SymPy's answer is a Laurent polynomial in 1/x. Run with
a Python that has SymPy (the PATH python3); the tests read the JSON and
never import SymPy.

Expressions are Python texts over x and the functions below.
"""
import json
import sys
from pathlib import Path

import sympy as sp

X = sp.Symbol("x", real=True)
NS = {n: getattr(sp, n) for n in ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "tanh", "cosh")}
NS.update(x=X)

CASES = [
    ("1/(x+1)", 4), ("x/(x-1)", 4), ("(2*x**2+1)/(x**2-3*x)", 4), ("1/(x**2+1)", 6), ("(1+1/x)**3", 4),
    ("x**2+3*x", 3), ("sqrt(x**2+1)", 4), ("sqrt(x**2+x)-x", 4), ("sqrt(4*x**2+x)/x", 3), ("exp(1/x)", 4),
    ("log(1+1/x)", 4), ("x*sin(1/x)", 5), ("x**2*(1-cos(1/x))", 4), ("atan(1/x)", 5), ("x*tanh(1/x)", 4),
    ("exp(1/x**2)/(1+1/x)", 4), ("cosh(1/x)*x", 3), ("x*(exp(1/x)-1)", 4),
    # not Laurent series in 1/x, or not reached here: refused
    # functions with a finite limit at infinity: their constant plus a flat or 1/x remainder
    ("atan(x)", 4), ("atan(x)+1/x", 5), ("x*atan(x)", 4), ("atan(2*x)", 4), ("exp(-x)+3", 3),
    ("x*exp(-x)", 3),
    # not Laurent series in 1/x: refused
    ("exp(x)", 3), ("sin(x)", 3), ("log(x)", 3),
]
SAMPLES = [2.5, 3.5, 5.0, 7.0, 11.0, 13.0, 17.0, 19.0]


def laurent_in_inverse_x(s):
    """Whether s (SymPy's series without its O term) is a polynomial in 1/x
    and x with numeric coefficients (0 included: a remainder below every
    power of 1/x)."""
    if s == 0:
        return True
    for term in sp.Add.make_args(sp.expand(s)):
        c, rest = term.as_independent(X)
        if not c.is_number:
            return False
        if rest != 1:
            base, e = rest.as_base_exp()
            if base != X or not e.is_integer:
                return False
    return True


def main():
    rows = []
    for text, order in CASES:
        e = eval(text, NS)  # noqa: S307 - the fixed table above
        for point, sign in (("oo", 1), ("-oo", -1)):
            row = {"expr": text, "point": point, "order": order}
            try:
                s = sp.series(e, X, sp.oo * sign, order).removeO()
                row["laurent"] = bool(laurent_in_inverse_x(s))
                row["values"] = [float(sp.N(s.subs(X, sign * v), 30)) for v in SAMPLES] if row["laurent"] else None
                row["text"] = str(s)
            except Exception as ex:  # noqa: BLE001 - SymPy's refusal
                row.update(laurent=False, values=None, text=type(ex).__name__)
            rows.append(row)
    out = Path(__file__).with_name("test_series_infinity_reference.json")
    out.write_text(json.dumps({"samples": SAMPLES, "cases": rows}, indent=1))
    print(f"wrote {len(rows)} expansions to {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
