"""Writes test_solve_reference.json (read by test_solve.py): the solutions of
small polynomial and rational systems computed by SymPy's `solve`, as
numbers. Every case records the number of solutions, the values of the real
ones to 17 digits, and every solution as real and imaginary parts. A
variable written name:assumption (positive, integer, nonnegative, nonzero)
is a SymPy symbol with that assumption, which solve applies; the case
records the assumptions by name.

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
    ("complex circle", ["x**2+y**2+1", "x-y"], "x y"),
    ("shifted complex pair", ["x**2-2*x+5"], "x"),
    ("line missing the circle", ["x**2+y**2-1", "x-2"], "x y"),
    ("half real", ["x**2-2", "y**2+x"], "y x"),
    ("cancelling root", ["x**2-10**40*x+1"], "x"),
    # Declared domains (name:assumption), which SymPy's solve applies.
    ("positive square", ["q**2-4"], "q:positive"),
    ("positive none", ["q**2+4"], "q:positive"),
    ("positive both roots", ["q**2-3*q+2"], "q:positive"),
    ("positive one of two", ["(q-1)*(q+5)"], "q:positive"),
    ("positive irrational", ["q**2-2"], "q:positive"),
    ("integer none", ["m**2-2"], "m:integer"),
    ("integer pair", ["m**2-4"], "m:integer"),
    ("integer half left out", ["2*m**2-m"], "m:integer"),
    ("integer complex", ["m**2+1"], "m:integer"),
    ("nonnegative keeps zero", ["n**2-n"], "n:nonnegative"),
    ("nonnegative one", ["n**2+2*n"], "n:nonnegative"),
    ("nonzero", ["z**2-z"], "z:nonzero"),
    ("nonzero none", ["z**2"], "z:nonzero"),
    ("positive and integer", ["q-m", "m**2-4"], "q:positive m:integer"),
    ("positive pair", ["q*r-2", "q-r-1"], "q:positive r:positive"),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = []
    for name, eqs, names in CASES:
        domains = {}
        syms = []
        for word in names.split():
            n, _, assumption = word.partition(":")
            if assumption:
                domains[n] = assumption
            syms.append(sp.Symbol(n, **({assumption: True} if assumption else {})))
        syms = tuple(syms)
        loc = {str(s): s for s in syms}
        exprs = [sp.sympify(e, locals=loc) for e in eqs]
        sols = sp.solve(exprs, syms, dict=True)
        real = []
        for s in sols:
            vals = [sp.N(s[v], 30) for v in syms]
            if all(abs(sp.im(v)) < 1e-25 for v in vals):
                real.append([repr(float(sp.re(v))) for v in vals])
        real.sort()
        # Every solution, real or not, as [re, im] per variable.
        every = sorted([[repr(float(sp.re(sp.N(s[v], 30)))), repr(float(sp.im(sp.N(s[v], 30))))] for v in syms]
                       for s in sols)
        out.append({"name": name, "equations": eqs, "vars": [str(s) for s in syms], "domains": domains,
                    "count": len(sols), "real": real, "all": every})
        print(name, len(sols), "solutions")
    with open(os.path.join(here, "test_solve_reference.json"), "w") as f:
        json.dump({"cases": out}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
