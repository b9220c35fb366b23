"""Writes test_numeric_powers_reference.json, the SymPy reference values of
test_numeric_powers.py: polynomials, fractions and Gröbner bases of
expressions in which numbers stand under integer powers (x**2/2 is
x^2 * 2^-1 in a pool, which folds nothing).

Run with a Python that has SymPy (not needed by the tests themselves):

    python3 tests/python/test_numeric_powers_reference_make.py
"""

import json
import os

# Each case is the text of an expression over x, y and Z (the integer
# constructor), read by both SymPy and tessaryn.
POLYS = [
    "x**2/2 - 2",
    "x**2*Z(2)**-1*2 - Z(3)**2",
    "Z(2)**-3*x**3 - x/Z(6) + Z(-2)**3",
    "(x + Z(3)**-1)**3",
    "Z(5)**0*x + Z(-1)**7*y",
    "x*y/Z(4) - Z(2)**-2*x*y + Z(7)**2",
    "(Z(2)**-1*x - y)*(x + Z(4)**-1)",
    "Z(10)**30*x - Z(10)**-30",
    "Z(2)/5 + x*y",
    "x**2 - 2*y**2/5 - 1",
]

SYSTEMS = [
    ["x**2 - 2*y**2/5 - 1", "x*y + Z(2)/5"],
    ["x**2/3 - y", "y**2 - Z(2)**-1*x"],
    ["x*y/Z(7) - Z(3)**-1", "x - y**2/Z(2)**2"],
]

FRACTIONS = [
    ["x**2/2 - 2", "x + 2"],
    ["x*y/Z(6)", "Z(3)**-1*x**2"],
    ["(x - Z(2)**-1)*(x + 1)", "x**2 - Z(4)**-1"],
]


def main():
    import sympy as sp

    x, y = sp.symbols("x y")
    env = {"x": x, "y": y, "Z": sp.Integer}

    def terms(p):
        P = sp.Poly(p, x, y)
        return [[list(m), str(c)] for m, c in P.terms()]

    def fraction(n, d):
        num, den = sp.fraction(sp.cancel(sp.sympify(n, locals=env) / sp.sympify(d, locals=env)))
        return [terms(num), terms(den)]

    out = {
        "polys": [[text, terms(eval(text, env))] for text in POLYS],
        "systems": [[s, [terms(g.as_expr()) for g in sp.groebner([eval(t, env) for t in s], x, y, order="grevlex")]]
                    for s in SYSTEMS],
        "fractions": [[n, d, fraction(eval(n, env), eval(d, env))] for n, d in FRACTIONS],
    }
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_numeric_powers_reference.json")
    with open(path, "w") as f:
        json.dump(out, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
