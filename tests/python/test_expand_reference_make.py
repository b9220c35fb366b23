"""Writes test_expand_reference.json, the SymPy expansions that the
simplify_expanded tests compare with.

Run with a Python that has SymPy (not needed by the tests themselves):

    python3 tests/python/test_expand_reference_make.py

Each case is an expression tree and the coefficient map of sympy.expand of
it. Trees are nested lists:
  ["sym", name]            a symbol (x, y, a, b)
  ["num", "p/q"]           a rational number
  ["cos", name]            cos of a symbol, an atom of the polynomial
  ["add", [t1, t2, ...]]   a sum
  ["mul", [t1, t2, ...]]   a product
  ["pow", t, k]            t to the positive integer k
The coefficient map is a list of [monomial, "p/q"], the monomial a sorted
list of [atom, exponent] with atoms named "x", "y", "a", "b" or "cos(b)".
"""

import json
import os
import random


def main():
    import sympy as sp

    names = ["x", "y", "a", "b"]
    syms = {n: sp.Symbol(n) for n in names}
    rng = random.Random(20261215)

    def leaf():
        pick = rng.randrange(7)
        if pick == 0:
            return ["num", f"{rng.randint(-4, 4)}/1"]
        if pick == 1:
            return ["num", f"{rng.randint(-5, 5)}/{rng.randint(1, 4)}"]
        if pick == 2:
            return ["cos", "b"]
        return ["sym", rng.choice(names[:3])]

    def tree(depth):
        if depth == 0 or rng.randrange(5) == 0:
            return leaf()
        pick = rng.randrange(5)
        if pick == 0:
            return ["add", [tree(depth - 1) for _ in range(rng.randint(2, 4))]]
        if pick == 1:
            return ["mul", [tree(depth - 1) for _ in range(rng.randint(2, 3))]]
        if pick == 2:
            return ["pow", ["add", [tree(depth - 1), tree(depth - 1)]], rng.randint(1, 5)]
        if pick == 3:
            return ["mul", [["add", [tree(depth - 1), leaf()]], ["add", [tree(depth - 1), leaf()]]]]
        return ["add", [["mul", [tree(depth - 1), tree(depth - 1)]], tree(depth - 1)]]

    def to_sympy(t):
        kind = t[0]
        if kind == "sym":
            return syms[t[1]]
        if kind == "num":
            p, q = t[1].split("/")
            return sp.Rational(int(p), int(q))
        if kind == "cos":
            return sp.cos(syms[t[1]])
        if kind == "add":
            return sp.Add(*[to_sympy(c) for c in t[1]])
        if kind == "mul":
            return sp.Mul(*[to_sympy(c) for c in t[1]])
        if kind == "pow":
            return sp.Pow(to_sympy(t[1]), t[2])
        raise ValueError(kind)

    atoms = [syms["x"], syms["y"], syms["a"], syms["b"], sp.cos(syms["b"])]
    atom_names = ["x", "y", "a", "b", "cos(b)"]

    def coefficient_map(e):
        expanded = sp.expand(e)
        poly = sp.Poly(expanded, *atoms)
        out = []
        for monom, c in poly.terms():
            m = sorted([atom_names[i], k] for i, k in enumerate(monom) if k)
            c = sp.Rational(c)
            out.append([m, f"{c.p}/{c.q}"])
        out.sort(key=lambda item: json.dumps(item[0]))
        return out

    cases = []
    while len(cases) < 150:
        t = tree(rng.randint(1, 3))
        m = coefficient_map(to_sympy(t))
        if len(m) <= 300:  # keeps the file small
            cases.append({"tree": t, "expanded": m})

    # Larger cases: powers and products of sums in several symbols.
    def sum_of(ns, const=1):
        return ["add", [["num", f"{const}/1"]] + [["sym", n] for n in ns]]

    big = [
        ["pow", sum_of(["x", "y", "a"]), 12],
        ["mul", [["pow", sum_of(["x", "y", "a", "b"]), 5], ["add", [["pow", sum_of(["x", "y", "a", "b"]), 5],
                                                                     ["num", "1/1"]]]]],
        ["pow", ["add", [["mul", [["num", "1/2"], ["sym", "x"]]], ["mul", [["num", "-2/3"], ["sym", "y"]]],
                         ["cos", "b"]]], 9],
        ["mul", [["pow", sum_of(["x", "y"], -3), 7], ["pow", sum_of(["a", "x"], 2), 6]]],
    ]
    for t in big:
        cases.append({"tree": t, "expanded": coefficient_map(to_sympy(t))})

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "test_expand_reference.json"), "w") as f:
        json.dump({"sympy": sp.__version__, "cases": cases}, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
