"""Writes test_logic_reference.json (read by test_logic.py): reference
answers computed by SymPy.

- "cnf": seeded random CNF formulas over symbols A0 … A(n-1) (clauses as
  lists of signed 1-based indices) with SymPy's `satisfiable` verdict;
- "project": polynomial lists with SymPy's `resultant(p, diff(p, v), v)` and
  `resultant(p, q, v)` for every pair, as value tables at integer points of
  the remaining variables (one list per projection member, order free);
- "lift": polynomial lists with the real roots of their product (SymPy
  `real_roots`, 40 significant digits).

Run with a Python that has SymPy; the tests do not need it:

    python3 tests/python/test_logic_reference_make.py
"""

import itertools
import json
import os
import random

import sympy as sp

HERE = os.path.dirname(os.path.abspath(__file__))


def cnf_cases():
    rng = random.Random(20261216)
    out = []
    for i in range(40):
        n = rng.randint(3, 12)
        m = rng.randint(1, int(4.6 * n))
        clauses = []
        for _ in range(m):
            k = rng.randint(1, 3)
            vs = rng.sample(range(1, n + 1), k)
            clauses.append([v if rng.random() < 0.5 else -v for v in vs])
        syms = sp.symbols(f"A0:{n}")
        expr = sp.And(*[sp.Or(*[syms[abs(l) - 1] if l > 0 else sp.Not(syms[abs(l) - 1]) for l in c])
                        for c in clauses])
        out.append({"n": n, "clauses": clauses, "sat": bool(sp.satisfiable(expr))})
    return out


x, y, z = sp.symbols("x y z")
PROJECT = [
    (["x**2 + y**2 - 1"], "y"),
    (["x**2 + y**2 - 1", "x - y"], "y"),
    (["y**3 - x*y + z", "y**2 - z*x - 2"], "y"),
    (["x*y - 1", "y**2 - x"], "y"),
    (["2*y**4 - 3*x*y**2 + x**3 - 5", "y - x**2 + 1", "x*y**2 + 7"], "y"),
    (["x**2 + 2*x*y + 3*y**2 - 4", "x + 5"], "y"),
]
LIFT = [
    ["x**2 - 2", "x - 1"],
    ["x**5 - 3*x + 1"],
    ["(x - 1)**3*(x + 2)", "x**2 - x - 1", "3*x - 7"],
    ["x**6 - 7*x**4 + 14*x**2 - 7", "1000000*x - 1"],
]


def values(poly, rest):
    pts = list(itertools.product(range(-2, 3), repeat=len(rest)))
    return [int(poly.subs(dict(zip(rest, pt)))) for pt in pts]


def project_cases():
    out = []
    for polys, v in PROJECT:
        ps = [sp.sympify(p) for p in polys]
        var = sp.Symbol(v)
        rest = sorted({s for p in ps for s in p.free_symbols} - {var}, key=lambda s: s.name)
        members = []
        for i, p in enumerate(ps):
            d = sp.diff(p, var)
            if d != 0:
                members.append(sp.expand(sp.resultant(p, d, var)))
            for q in ps[i + 1:]:
                members.append(sp.expand(sp.resultant(p, q, var)))
        uniq = []
        for m in members:
            if m not in uniq:
                uniq.append(m)
        out.append({"polys": polys, "var": v, "rest": [s.name for s in rest],
                    "values": [values(m, rest) for m in uniq]})
    return out


def lift_cases():
    out = []
    for polys in LIFT:
        prod = sp.Integer(1)
        for p in polys:
            prod *= sp.sympify(p)
        roots = sorted(set(sp.real_roots(sp.Poly(prod, x))), key=lambda r: sp.N(r, 50))
        out.append({"polys": polys, "roots": [str(sp.N(r, 40)) for r in roots]})
    return out


def main():
    data = {"cnf": cnf_cases(), "project": project_cases(), "lift": lift_cases()}
    with open(os.path.join(HERE, "test_logic_reference.json"), "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
