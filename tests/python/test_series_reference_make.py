"""Writes test_series_reference.json: series coefficients of random analytic
expressions computed by SymPy. Run with a Python that has SymPy (the PATH
python3); the tests read the JSON and never import SymPy.

Expressions are trees: ["x"], ["a"] (a parameter, evaluated at a = 0.7),
["int", n], ["rat", p, q], ["add", e, e], ["mul", e, e], ["pow", e, n],
["powq", e, p, q] (base with a positive value at the point), ["f", name, e].
"""
import json
import random
import sys
from pathlib import Path

import sympy as sp

X, A = sp.symbols("x a")
A_VALUE = 0.7

UNARY = ["sin", "cos", "exp", "atan", "sinh", "cosh", "tanh", "tan", "asin", "erf"]


def leaf(rng, allow_param):
    r = rng.random()
    if r < 0.5:
        return ["x"]
    if r < 0.65 and allow_param:
        return ["a"]
    if r < 0.85:
        return ["int", rng.randint(-3, 3) or 1]
    return ["rat", rng.choice([1, -1, 3, -3]), rng.choice([2, 3, 5])]


def tree(rng, depth, allow_param):
    if depth == 0:
        return leaf(rng, allow_param)
    r = rng.random()
    if r < 0.25:
        return ["add", tree(rng, depth - 1, allow_param), tree(rng, depth - 1, allow_param)]
    if r < 0.5:
        return ["mul", tree(rng, depth - 1, allow_param), tree(rng, depth - 1, allow_param)]
    if r < 0.6:
        return ["pow", tree(rng, depth - 1, allow_param), rng.choice([2, 3, -1])]
    if r < 0.7:
        return ["powq", ["add", ["int", 2], tree(rng, depth - 1, allow_param)], rng.choice([1, -1, 3]), 2]
    if r < 0.78:
        return ["f", "log", ["add", ["int", 3], tree(rng, depth - 1, allow_param)]]
    return ["f", rng.choice(UNARY), tree(rng, depth - 1, allow_param)]


def to_sympy(t):
    k = t[0]
    if k == "x":
        return X
    if k == "a":
        return A
    if k == "int":
        return sp.Integer(t[1])
    if k == "rat":
        return sp.Rational(t[1], t[2])
    if k == "add":
        return to_sympy(t[1]) + to_sympy(t[2])
    if k == "mul":
        return to_sympy(t[1]) * to_sympy(t[2])
    if k == "pow":
        return to_sympy(t[1]) ** t[2]
    if k == "powq":
        return to_sympy(t[1]) ** sp.Rational(t[2], t[3])
    if k == "f":
        return getattr(sp, t[1])(to_sympy(t[2]))
    raise ValueError(k)


def case(rng, point, order, allow_param):
    for _ in range(200):
        t = tree(rng, rng.randint(2, 4), allow_param)
        e = to_sympy(t)
        if not e.has(X):
            continue
        x0 = sp.Rational(*point)
        v = e.subs(X, x0).subs(A, A_VALUE)
        try:
            vv = complex(sp.N(v))
        except (TypeError, ValueError):
            continue
        if vv != vv or abs(vv) > 1e6 or abs(vv.imag) > 1e-12:
            continue
        try:
            s = sp.series(e, X, x0, order).removeO()
        except Exception:  # noqa: BLE001 - SymPy refuses some expansions
            continue
        h = sp.Symbol("h")
        poly = sp.expand(s.subs(X, x0 + h))
        coeffs = {}
        ok = True
        for k in range(order):
            c = poly.coeff(h, k).subs(A, A_VALUE)
            try:
                cv = complex(sp.N(c, 30))
            except (TypeError, ValueError):
                ok = False
                break
            if abs(cv.imag) > 1e-12 or cv != cv:
                ok = False
                break
            coeffs[k] = cv.real
        if not ok:
            continue
        return {"tree": t, "point": list(point), "order": order, "coefficients": [coeffs[k] for k in range(order)],
                "text": str(e)}
    raise RuntimeError("no case found")


def main():
    rng = random.Random(20261215)
    cases = []
    for i in range(60):
        point = (0, 1) if i % 3 else (1, 2)
        cases.append(case(rng, point, rng.choice([4, 6, 8]), allow_param=(i % 4 == 1)))
    out = Path(__file__).with_name("test_series_reference.json")
    out.write_text(json.dumps({"a": A_VALUE, "cases": cases}, indent=1))
    print(f"wrote {len(cases)} cases to {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
