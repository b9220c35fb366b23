"""Writes test_solve_numerical_reference.json (read by
test_solve_numerical.py): the real solutions of small square polynomial
systems computed by SymPy (solve, each value to 50 digits).

    python3 tests/python/test_solve_numerical_reference_make.py
"""

import json
import os

import sympy as sp

CASES = [
    ("square", ["x**2-1"], "x"),
    ("no real root", ["x**2+1"], "x"),
    ("cubic", ["x**3-2*x-5"], "x"),
    ("three roots", ["x**3-6*x**2+11*x-6"], "x"),
    ("circle and hyperbola", ["x**2+y**2-4", "x*y-1"], "x y"),
    ("katsura-2", ["x+2*y+2*z-1", "x**2+2*y**2+2*z**2-x", "2*x*y+2*y*z-y"], "x y z"),
    ("quartic pair", ["x**4-5*x**2+4-y", "y-x"], "x y"),
    # Sparse pairs below their Bézout number: tracked from polyhedral start
    # cells (mixed volume 3 of 9, 2 of 4, a root at the origin: 7 of 16).
    ("sparse binomials", ["x**2*y-1", "x*y**2-1"], "x y"),
    ("bilinear pair", ["x*y-2*x+y-1", "3*x*y+x-y-2"], "x y"),
    ("sparse pair through the origin", ["x**2*y**2-x-y", "x**3*y+x-2*y"], "x y"),
]


def main():
    out = []
    for name, eqs, names in CASES:
        syms = sp.symbols(names)
        if not isinstance(syms, tuple):
            syms = (syms,)
        loc = {str(s): s for s in syms}
        exprs = [sp.sympify(e, locals=loc) for e in eqs]
        real = []
        for s in sp.solve(exprs, syms, dict=True):
            vals = [sp.N(s[v], 60) for v in syms]
            if all(abs(sp.im(v)) < 1e-40 for v in vals):
                real.append([sp.N(sp.re(v), 50).__str__() for v in vals])
        real.sort(key=lambda t: [float(v) for v in t])
        out.append({"name": name, "equations": eqs, "vars": [str(s) for s in syms], "real": real})
        print(name, len(real))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "test_solve_numerical_reference.json"), "w") as f:
        json.dump({"cases": out}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
