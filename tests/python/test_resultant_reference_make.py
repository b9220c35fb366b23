"""Writes test_resultant_reference.json, SymPy's resultants of dense
bivariate and univariate integer polynomials for test_resultants.py.

Run with a Python that has SymPy (not needed by the tests themselves):

    python3 tests/python/test_resultant_reference_make.py
"""

import json
import os
import random


def main():
    import sympy as sp

    x, y, z = sp.symbols("x y z")
    rng = random.Random(20261229)

    def dense(total, lo=-100, hi=100, gens=(x, y)):
        a, b = gens
        return sum(rng.randrange(lo, hi) * a**i * b**j for i in range(total + 1) for j in range(total + 1 - i))

    def terms(p, gens):
        return [[list(m), str(c)] for m, c in sp.Poly(p, *gens).terms()]

    cases = []

    from sympy.polys.subresultants_qq_zz import sylvester

    def res(f, g, var):
        # The determinant of the Sylvester matrix. SymPy's resultant returns
        # it for deg f >= deg g; for deg f < deg g it is (-1)^(mn) Res(g, f).
        m, n = sp.degree(f, var), sp.degree(g, var)
        if m >= n:
            return sp.expand(sp.resultant(f, g, var))
        return sp.expand((-1) ** (m * n) * sp.resultant(g, f, var))

    # The convention checked on small pairs against the Sylvester determinant.
    for f, g in ((x + 1, x**3 + 2), (x**2 * y + 3, x**5 - y * x + 1), (2 * x + y, x**4 + y**2 * x)):
        assert sp.expand(sylvester(f, g, x).det() - res(f, g, x)) == 0

    def add(f, g, var, gens):
        rest = [v for v in gens if v != var]
        r = res(f, g, var)
        cases.append({"f": terms(f, gens), "g": terms(g, gens), "gens": [str(v) for v in gens], "var": str(var),
                      "res": terms(r, rest) if rest else [[[], str(r)]]})

    for df, dg in ((6, 5), (9, 8), (12, 3), (1, 7)):
        add(dense(df), dense(dg), x, (x, y))
    add(dense(7), dense(6), y, (x, y))
    # Leading coefficients in x that vanish at small points y = 0, 1, -1.
    add((y**2 - 1) * x**3 + y * x + 1, (y - 1) * x**2 + y**3, x, (x, y))
    add(y * x**4 - 3 * x + y**5, y**2 * x**3 + x - 2 * y, x, (x, y))
    # Coefficients of about 200 bits.
    add(dense(5, -2**200, 2**200), dense(4, -2**200, 2**200), x, (x, y))
    # Univariate, and a common factor (resultant zero).
    f = sum(rng.randrange(-50, 50) * x**i for i in range(61))
    g = sum(rng.randrange(-50, 50) * x**i for i in range(51))
    add(f, g, x, (x,))
    add(sp.expand((x - y) * dense(3)), sp.expand((x - y) * dense(2)), x, (x, y))
    # Three variables: small, and dense enough (35 and 20 terms) to run apart.
    add(x**2 * y + z * x - 1, x * z**2 + y, x, (x, y, z))

    def dense3(total):
        return sum(rng.randrange(-20, 20) * x**i * y**j * z**k for i in range(total + 1)
                   for j in range(total + 1 - i) for k in range(total + 1 - i - j))
    add(dense3(4), dense3(3), x, (x, y, z))
    out = {"cases": cases}
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_resultant_reference.json")
    with open(path, "w") as fh:
        json.dump(out, fh, separators=(",", ":"))
        fh.write("\n")


if __name__ == "__main__":
    main()
