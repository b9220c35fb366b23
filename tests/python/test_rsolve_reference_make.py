"""Writes test_rsolve_reference.json: SymPy's rsolve on linear recurrences
with constant coefficients. Run with a Python that has SymPy (the PATH
python3); the tests read the JSON and never import SymPy.

Equations are Python texts over the integer symbol n and the sequence f,
read as text = 0.

- "general": the number of free constants in SymPy's general solution.
- "initial": SymPy's solution with initial values, evaluated at n = -2 .. 14
  (30 significant digits).
- "homogeneous": Fibonacci-type order-2 sequences by direct iteration
  (exact integers or fractions) for n = 0 .. 30.
"""
import json
from fractions import Fraction
from pathlib import Path

import sympy as sp

n = sp.Symbol("n", integer=True)
f = sp.Function("f")
NS = {"n": n, "f": f, "R": sp.Rational}

GENERAL = [
    "f(n+1) - 3*f(n)",
    "f(n+1) - f(n)",
    "2*f(n+1) - 4*f(n)",
    "f(n+1) + f(n) + f(n)",
    "f(n+3) - f(n+2)",
    "f(n+2) - f(n+1) - f(n)",
    "f(n+2) - 4*f(n+1) + 4*f(n)",
    "6*f(n+2) - 5*f(n+1) + f(n)",
    "f(n+3) - 6*f(n+2) + 11*f(n+1) - 6*f(n)",
    "f(n+3) - 10*f(n+2) + 31*f(n+1) - 30*f(n)",
    "f(n+3) - 3*f(n+2) + 3*f(n+1) - f(n)",
    "f(n+4) - 5*f(n+2) + 4*f(n)",
    "f(n+5) + 4*f(n+4) + f(n+3) - 10*f(n+2) - 4*f(n+1) + 8*f(n)",
    "f(n+8) - 8*f(n+7) + 28*f(n+6) - 56*f(n+5) + 70*f(n+4) - 56*f(n+3) + 28*f(n+2) - 8*f(n+1) + f(n)",
    "f(n+1) - f(n) - 1",
    "f(n+1) - f(n) - n",
    "f(n+1) - 2*f(n) - n",
    "f(n+1) - 2*f(n) - 1",
    "f(n+1) - 3*f(n) - n**6 + 2*n",
    "f(n+1) - f(n) - n**4 + R(1, 2)*n",
    "f(n+2) - f(n+1) - f(n) - 1",
    "f(n+2) - 5*f(n+1) + 6*f(n) - n**2 + 3",
    "f(n+2) - 2*f(n+1) - 2*f(n) - n**3",
    "f(n+2) - 4*f(n+1) + 4*f(n) - n**5",
    "3*f(n+1) - 2*f(n) + f(n) - n",
]

INITIAL = [
    ("f(n+1) - 2*f(n)", {0: "3"}),
    ("f(n+1) - 2*f(n)", {2: "12"}),
    ("f(n+1) - f(n) - 1", {5: "0"}),
    ("f(n+1) - 3*f(n) - n**2", {-1: "R(1, 3)"}),
    ("f(n+2) - f(n+1) - f(n)", {0: "0", 1: "1"}),
    ("f(n+2) - f(n+1) - f(n)", {3: "2", 5: "5"}),
    ("f(n+2) - 4*f(n+1) + 4*f(n)", {0: "1", 1: "4"}),
    ("f(n+2) - 4*f(n+1) + 4*f(n) - n", {2: "R(-1, 2)", 6: "3"}),
    ("f(n+2) - f(n+1) - f(n) - 1", {0: "1", 1: "2"}),
    ("f(n+2) - 5*f(n+1) + 6*f(n) - n", {-1: "1", 2: "7"}),
    ("6*f(n+2) - 5*f(n+1) + f(n)", {0: "R(1, 2)", 1: "R(-3, 4)"}),
    ("f(n+2) - 2*f(n+1) - 2*f(n) - n**3", {0: "2", 3: "-1"}),
]

HOMOGENEOUS = [
    ([(-1, 1), (-1, 1), (1, 1)], ["0", "1"]),
    ([(-2, 1), (-1, 1), (1, 1)], ["2", "1"]),
    ([(4, 1), (-4, 1), (1, 1)], ["1", "4"]),
    ([(1, 6), (-5, 6), (1, 1)], ["1", "R(1, 2)"]),
    ([(-3, 2), (1, 1)], ["5"]),
    ([(-1, 1), (-2, 1), (1, 1)], ["1", "3"]),
]


def ev(text):
    return eval(text, dict(NS))


def free_constants(expr):
    return sorted(str(s) for s in expr.free_symbols if str(s).startswith("C"))


def general():
    out = []
    for eq in GENERAL:
        sol = sp.rsolve(ev(eq), f(n))
        out.append({"eq": eq, "constants": len(free_constants(sol)), "sympy": str(sol)})
    return out


def initial():
    out = []
    for eq, iv in INITIAL:
        sol = sp.rsolve(ev(eq), f(n), {f(k): ev(v) for k, v in iv.items()})
        assert not free_constants(sol), (eq, sol)
        vals = {str(k): str(sp.N(sol.subs(n, k), 30)) for k in range(-2, 15)}
        out.append({"eq": eq, "initials": {str(k): v for k, v in iv.items()}, "values": vals})
    return out


def homogeneous():
    out = []
    for coeffs, init in HOMOGENEOUS:
        c = [Fraction(p, q) for p, q in coeffs]
        u = [Fraction(str(ev(v))) for v in init]
        k = len(c) - 1
        while len(u) < 31:
            u.append(-sum(c[j] * u[len(u) - k + j] for j in range(k)) / c[k])
        out.append({"coeffs": coeffs, "initials": init, "values": [str(v) for v in u[:31]]})
    return out


if __name__ == "__main__":
    data = {"sympy": sp.__version__, "general": general(), "initial": initial(), "homogeneous": homogeneous()}
    Path(__file__).with_name("test_rsolve_reference.json").write_text(json.dumps(data, indent=1) + "\n")
