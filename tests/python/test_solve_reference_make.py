"""Writes test_solve_reference.json (read by test_solve.py): the solutions of
small polynomial and rational systems computed by SymPy's `solve`, as
numbers. Every case records the number of solutions and, for the real ones,
their values to 17 digits.

Run with a Python that has SymPy (the tests themselves do not need it):

    python3 tests/python/test_solve_reference_make.py
"""

import json
import os

import sympy as sp

# (name, equations, variables); the texts use ** and the symbols named.
CASES = [
    ("square two", ["x**2-2"], "x"),
    ("double root", ["x**2-2*x+1"], "x"),
    ("complex pair", ["x**2+1"], "x"),
    ("circle and line", ["x**2+y**2-1", "x-y"], "x y"),
    ("sum and product", ["x*y-1", "x+y-3"], "x y"),
    ("lex road", ["x-y", "y**2-1"], "x y"),
    ("two steps", ["x**2-y", "y-4"], "x y"),
    ("hyperbola", ["x*y-1", "x**2-4"], "x y"),
    ("linear three", ["x+y+z-6", "x-y-1", "z-2"], "x y z"),
    ("quadratic three", ["x**2+y-3", "y-z", "z**2-1"], "x y z"),
    ("cancelled root", ["x/(x-1)-1/(x-1)"], "x"),
    ("removable root", ["(x**2-1)/(x-1)"], "x"),
    ("reciprocal", ["1/x-2"], "x"),
    ("rational pair", ["1/x+1/y-1", "x-2*y"], "x y"),
    ("close roots", ["(x-1)*(2**80*x-2**80-1)"], "x"),
    ("inconsistent", ["x+y-1", "x+y-2"], "x y"),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = []
    for name, eqs, names in CASES:
        syms = sp.symbols(names)
        if not isinstance(syms, tuple):
            syms = (syms,)
        loc = {str(s): s for s in syms}
        exprs = [sp.sympify(e, locals=loc) for e in eqs]
        sols = sp.solve(exprs, syms, dict=True)
        real = []
        for s in sols:
            vals = [sp.N(s[v], 30) for v in syms]
            if all(abs(sp.im(v)) < 1e-25 for v in vals):
                real.append([repr(float(sp.re(v))) for v in vals])
        real.sort()
        out.append({"name": name, "equations": eqs, "vars": [str(s) for s in syms], "count": len(sols), "real": real})
        print(name, len(sols), "solutions")
    with open(os.path.join(here, "test_solve_reference.json"), "w") as f:
        json.dump({"cases": out}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
