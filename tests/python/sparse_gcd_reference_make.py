"""Writes sparse_gcd_reference.json: gcds of multivariate integer polynomials
and sparse expansions over GF(p), computed with SymPy (run with the PATH
python3, which has SymPy):

    python3 tests/python/sparse_gcd_reference_make.py

Polynomials are term lists [[e_1, ..., e_n, coefficient], ...] over the
variables listed with them. A gcd is SymPy's gcd made primitive with a
positive lex-leading coefficient. An expansion is the black box's
polynomial with coefficients reduced into [0, p).
"""
import json
import os

import sympy as sp


def terms(expr, gens):
    poly = sp.Poly(sp.expand(expr), *gens)
    return [list(m) + [int(c)] for m, c in sorted(poly.terms())]


def primitive_positive(expr, gens):
    poly = sp.Poly(expr, *gens)
    if poly.is_zero:
        return poly
    _, prim = poly.primitive()
    if prim.LC(order="lex") < 0:
        prim = -prim
    return prim


a, b, c, d, x, y, z = sp.symbols("a b c d x y z")

GCD_CASES = [
    ((x - 1) * (x + y), (x + 1) * (x + y), [x, y]),
    ((2 * x + y) * (x - 1), (2 * x + y) * (x + 1), [x, y]),
    (-(x + y) * (x - 2), -(x + y) * (x + 3), [x, y]),
    (6 * (x + y) * (x - y), 4 * (x + y) ** 2, [x, y]),
    (x ** 2 + y, x + y ** 2, [x, y]),
    ((y * x ** 2 + z) * (x - y), (y * x ** 2 + z) * (x + z ** 2), [x, y, z]),
    ((x * y + 2 * z ** 2 - 3) * (x ** 2 - y * z) * (x + z), (x * y + 2 * z ** 2 - 3) * (y ** 3 + x - 1), [x, y, z]),
    ((a * b * c + d ** 3 - 2 * a) * (b ** 2 + c * d), (a * b * c + d ** 3 - 2 * a) * (a - d + 5), [a, b, c, d]),
    ((3 * x ** 2 * y - 5 * y ** 2 + 7) ** 2 * (x - y), (3 * x ** 2 * y - 5 * y ** 2 + 7) * (x ** 3 + y), [x, y]),
]

P = 1000003
INTERP_CASES = [
    # (name of the black box in the test, the polynomial it evaluates, variables)
    ("power_product", (x + 2 * y) ** 3 * (y - 3 * z) ** 2 + 7 * x * z ** 5, [x, y, z]),
    ("determinant", sp.Matrix([[1, x, y], [x, y, z], [y, z, x]]).det(), [x, y, z]),
    ("negative_coefficients", (x - y) ** 5 - 11 * x ** 2 * y ** 2 * z, [x, y, z]),
]


def main():
    out = {"gcd": [], "interp": {"prime": P, "cases": []}}
    for f, g, gens in GCD_CASES:
        h = primitive_positive(sp.gcd(sp.Poly(f, *gens), sp.Poly(g, *gens)).as_expr(), gens)
        out["gcd"].append({
            "vars": [str(v) for v in gens],
            "f": terms(f, gens),
            "g": terms(g, gens),
            "gcd": terms(h.as_expr(), gens),
        })
    for name, e, gens in INTERP_CASES:
        poly = sp.Poly(sp.expand(e), *gens)
        out["interp"]["cases"].append({
            "box": name,
            "vars": [str(v) for v in gens],
            "terms": [list(m) + [int(c) % P] for m, c in sorted(poly.terms()) if int(c) % P],
        })
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sparse_gcd_reference.json")
    with open(path, "w") as fh:  # one case per line
        fh.write('{"gcd": [\n' + ",\n".join(json.dumps(r) for r in out["gcd"]) + "\n],\n")
        fh.write(f'"interp": {{"prime": {P}, "cases": [\n')
        fh.write(",\n".join(json.dumps(r) for r in out["interp"]["cases"]) + "\n]}}\n")


if __name__ == "__main__":
    main()
