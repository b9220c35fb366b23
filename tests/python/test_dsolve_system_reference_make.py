"""Writes test_dsolve_system_reference.json, the SymPy values of e^{At} that
the linear-system tests compare the fundamental matrix against.

Run with a Python that has SymPy (not needed by the tests themselves):

    python3 tests/python/test_dsolve_system_reference_make.py

Each case: the rows of A (entries as SymPy texts in the symbols t, a, b,
ka, ke), the parameter values, and Matrix.exp(A·t) evaluated at those values
and at t in TIMES, to 30 digits.
"""

import json
import os

import sympy as sp

TIMES = ["0.3", "1.1"]

CASES = [
    (["-ka", "0"], ["ka", "-ke"]),
    (["0", "1"], ["-1", "0"]),
    (["1", "1"], ["0", "1"]),
    (["2", "1"], ["1", "2"]),
    (["-1", "2"], ["-2", "-1"]),
    (["a", "1"], ["0", "b"]),
    (["0", "1", "0"], ["0", "0", "1"], ["6", "-11", "6"]),
    (["1", "1", "0"], ["0", "1", "1"], ["0", "0", "1"]),
    (["0", "1", "0"], ["-1", "0", "0"], ["0", "0", "-2"]),
    (["3", "-2"], ["4", "-1"]),
]
VALUES = {"ka": "0.7", "ke": "1.9", "a": "0.4", "b": "-1.3"}


def main():
    t = sp.Symbol("t")
    syms = {n: sp.Symbol(n) for n in VALUES}
    out = []
    for rows in CASES:
        A = sp.Matrix([[sp.sympify(e, locals=syms) for e in r] for r in rows])
        E = (A * t).exp()
        subs = {syms[k]: sp.Rational(v) for k, v in VALUES.items()}
        vals = {}
        for tv in TIMES:
            M = E.subs(subs).subs(t, sp.Rational(tv))
            vals[tv] = [[str(sp.N(sp.re(sp.simplify(M[i, j])), 30)) for j in range(A.shape[1])] for i in range(A.shape[0])]
        out.append({"rows": [list(r) for r in rows], "values": VALUES, "exp": vals})
    path = os.path.join(os.path.dirname(__file__), "test_dsolve_system_reference.json")
    with open(path, "w") as f:
        json.dump(out, f, indent=1)


if __name__ == "__main__":
    main()
