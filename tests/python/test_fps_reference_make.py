"""Writes test_fps_reference.json: the first 50 Taylor coefficients, computed
by SymPy, of products, inverses, quotients, compositions and reversions of
classical series. Run with a Python that has SymPy (the PATH python3); the
tests read the JSON and never import SymPy.

Each case has an Fps program (a tree the test evaluates with tessaryn.Fps)
and the closed form, expanded independently by SymPy's ring_series
arithmetic: a reversion is checked against the known inverse function
(asin, tan, the LambertW coefficients (−n)^(n−1)/n!, ...), not against a
Lagrange-inversion computation.

Trees: ["x"], ["exp"], ["sin"], ["cos"], ["log1p"], ["atan"],
["binomial", p, q], ["const", p, q], ["poly", [c0, c1, ...]],
["rational", [num...], [den...]], ["add" | "sub" | "mul" | "div" |
"compose", f, g], ["scale", f, p, q], ["inverse" | "revert" | "derivative" |
"integral", f].
"""
import json
import math
import sys
from pathlib import Path

import sympy as sp
from sympy import QQ
from sympy.polys.rings import ring
from sympy.polys.ring_series import (rs_asin, rs_atan, rs_cos, rs_exp, rs_log, rs_mul, rs_nth_root, rs_pow,
                                     rs_series_inversion, rs_sin, rs_tan)

ORDER = 50

R, X = ring("x", QQ)
N = ORDER
SYM = sp.Symbol("x")


def lambert_w():
    # W(x) = Σ (−n)^(n−1)/n! xⁿ
    return sum((QQ((-n) ** (n - 1), math.factorial(n)) * X**n for n in range(1, N)), R(0))


# (name, Fps tree, closed form text, its truncated series in SymPy's ring)
CASES = [
    ("exp*sin", ["mul", ["exp"], ["sin"]], "exp(x)*sin(x)", lambda: rs_mul(rs_exp(X, X, N), rs_sin(X, X, N), X, N)),
    ("cos*log1p", ["mul", ["cos"], ["log1p"]], "cos(x)*log(1+x)",
     lambda: rs_mul(rs_cos(X, X, N), rs_log(1 + X, X, N), X, N)),
    ("1/cos", ["inverse", ["cos"]], "sec(x)", lambda: rs_series_inversion(rs_cos(X, X, N), X, N)),
    ("1/exp", ["inverse", ["exp"]], "exp(-x)", lambda: rs_exp(-X, X, N)),
    ("1/sqrt(1+x)", ["inverse", ["binomial", 1, 2]], "(1+x)^(-1/2)", lambda: rs_series_inversion(rs_nth_root(1 + X, 2, X, N), X, N)),
    ("atan/cos", ["div", ["atan"], ["cos"]], "atan(x)/cos(x)",
     lambda: rs_mul(rs_atan(X, X, N), rs_series_inversion(rs_cos(X, X, N), X, N), X, N)),
    ("tan'", ["derivative", ["div", ["sin"], ["cos"]]], "1 + tan(x)^2",
     lambda: 1 + rs_mul(rs_tan(X, X, N), rs_tan(X, X, N), X, N)),
    ("exp(sin)", ["compose", ["exp"], ["sin"]], "exp(sin(x))", lambda: rs_exp(rs_sin(X, X, N), X, N)),
    ("log(1+sin)", ["compose", ["log1p"], ["sin"]], "log(1+sin(x))", lambda: rs_log(1 + rs_sin(X, X, N), X, N)),
    ("atan(exp-1)", ["compose", ["atan"], ["sub", ["exp"], ["const", 1, 1]]], "atan(exp(x)-1)",
     lambda: rs_atan(rs_exp(X, X, N) - 1, X, N)),
    ("(1+sin)^(-1/3)", ["compose", ["binomial", -1, 3], ["sin"]], "(1+sin(x))^(-1/3)",
     lambda: rs_series_inversion(rs_nth_root(1 + rs_sin(X, X, N), 3, X, N), X, N)),
    ("sin(sin)", ["compose", ["sin"], ["sin"]], "sin(sin(x))", lambda: rs_sin(rs_sin(X, X, N), X, N)),
    ("asin as integral", ["integral", ["compose", ["binomial", -1, 2], ["scale", ["mul", ["x"], ["x"]], -1, 1]]],
     "asin(x)", lambda: rs_asin(X, X, N)),
    ("revert sin", ["revert", ["sin"]], "asin(x)", lambda: rs_asin(X, X, N)),
    ("revert atan", ["revert", ["atan"]], "tan(x)", lambda: rs_tan(X, X, N)),
    ("revert log1p", ["revert", ["log1p"]], "exp(x)-1", lambda: rs_exp(X, X, N) - 1),
    ("revert x+x^2", ["revert", ["poly", [0, 1, 1]]], "(sqrt(1+4x)-1)/2",
     lambda: (rs_nth_root(1 + 4 * X, 2, X, N) - 1) * QQ(1, 2)),
    ("revert x*exp", ["revert", ["mul", ["x"], ["exp"]]], "LambertW(x)", lambert_w),
    ("revert exp-1", ["revert", ["sub", ["exp"], ["const", 1, 1]]], "log(1+x)", lambda: rs_log(1 + X, X, N)),
    ("fibonacci", ["rational", [1], [1, -1, -1]], "1/(1-x-x^2)",
     lambda: rs_series_inversion(1 - X - X**2, X, N)),
    ("binomial 7/3 * exp", ["mul", ["binomial", 7, 3], ["exp"]], "(1+x)^(7/3)*exp(x)",
     lambda: rs_mul(rs_pow(rs_nth_root(1 + X, 3, X, N), 7, X, N), rs_exp(X, X, N), X, N)),
]


def coefficients(series):
    out = []
    for k in range(ORDER):
        c = QQ.convert(series.get((k,), QQ(0)))
        out.append([str(c.numerator), str(c.denominator)])
    return out


def main():
    cases = []
    for name, tree, closed, series in CASES:
        print(name, file=sys.stderr)
        cases.append({"name": name, "tree": tree, "closed_form": closed, "coefficients": coefficients(series())})
    path = Path(__file__).with_name("test_fps_reference.json")
    path.write_text(json.dumps({"sympy": sp.__version__, "order": ORDER, "cases": cases}, indent=1) + "\n")


if __name__ == "__main__":
    main()
