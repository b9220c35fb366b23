"""Writes test_diophantine_reference.json (read by test_diophantine.py):
SymPy's answers for circles x² + y² = n (every point with x, y >= 0), Pell
units (diop_DN(D, 1)) and the solvability of x² − D·y² = N (diop_DN(D, N)).

Run with a Python that has SymPy (the tests do not need it):

    python3 tests/python/test_diophantine_reference_make.py
"""

import json
import os

import sympy as sp
from sympy.solvers.diophantine.diophantine import diop_DN

CIRCLES = [0, 1, 2, 3, 5, 8, 25, 50, 65, 325, 1105, 2 * 3**2 * 5 * 13, 9 * 49, 21, 5**6, 2**7 * 17 * 29]
UNITS = [2, 3, 5, 7, 13, 29, 61, 94, 109, 181, 991, 1000003]
GENERAL = [(2, -1), (2, 7), (2, 14), (5, -4), (13, -3), (13, 3), (3, -1), (7, 2), (7, -3), (61, -1), (1000003, 7),
           (10, 9), (6, 3)]


def main():
    x, y = sp.symbols("x y", integer=True)
    circles = []
    for n in CIRCLES:
        pts = set()
        for s in sp.diophantine(x**2 + y**2 - n):
            a, b = s
            if a >= 0 and b >= 0:
                pts.add((int(a), int(b)))
        circles.append({"n": n, "points": sorted(pts)})
    units = [{"D": D, "unit": [int(v) for v in diop_DN(D, 1)[0]]} for D in UNITS]
    general = [{"D": D, "N": N, "solvable": bool(diop_DN(D, N))} for D, N in GENERAL]
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "test_diophantine_reference.json"), "w") as f:
        json.dump({"circles": circles, "units": units, "general": general}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
