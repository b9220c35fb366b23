"""Writes test_integrate_sqrt_weighted_reference.json for
test_integrate_sqrt_weighted.py. Run with a Python that has SymPy (the PATH
python3); the test reads the JSON and never imports SymPy.

- "elementary": integrands f = dG/dx for elementary G in x and sqrt(P)
  (algebraic parts, logarithms of a + b*sqrt(P), arctangents, the
  pseudo-elliptic integrals), written as Python expressions in x, sqrt and
  R(p, q), with an interval inside the real domain.
- "verdict_checks": for weights B on radicands P, SymPy's own answer to
  the two questions a certified "no elementary antiderivative with an empty
  logarithmic part" rests on: is the residue of B*y*dx zero at every place
  of y^2 = P (finite poles, branch places, places at infinity, by Laurent
  series), and has b' + P'/(2P)*b = B no rational solution (solved with the
  denominator B's denominator times P and a degree 8 beyond the bound)?
"""
import json
from pathlib import Path

import sympy as sp

X = sp.Symbol("x")
T = sp.Symbol("t")


def emit(e):
    if e.is_Symbol:
        return "x"
    if e.is_Integer:
        return f"({int(e)})"
    if e.is_Rational:
        return f"R({int(e.p)}, {int(e.q)})"
    if e.is_Add:
        return "(" + " + ".join(emit(a) for a in e.args) + ")"
    if e.is_Mul:
        return "(" + "*".join(emit(a) for a in e.args) + ")"
    if e.is_Pow:
        b, k = e.args
        if k == sp.Rational(1, 2):
            return f"sqrt({emit(b)})"
        if k.is_Rational and k.q == 2:
            return f"sqrt({emit(b)})**({int(k.p)})"
        if k.is_Integer:
            return f"{emit(b)}**({int(k)})"
    raise ValueError(f"cannot write {e}")


ELEMENTARY = [
    ("x*sqrt(x**3 + 1)/(x + 2)", (-0.9, 3)),
    ("sqrt(x**5 - x + 1)/(x**2 + 1)**2", (0, 3)),
    ("(x**2 + 3)*sqrt(x**4 + x + 1)", (-3, 3)),
    ("log(x + sqrt(x**3 + 1))", (0.1, 3)),
    ("log(x**2 + sqrt(x**4 + 1))", (-3, 3)),
    ("log((sqrt(x**3 + 1) - 1)/(sqrt(x**3 + 1) + 1))", (0.1, 3)),
    ("log(x**3 + (x + 1)*sqrt(x**5 - x + 1))", (0.1, 3)),
    ("atan(sqrt(2)*x/sqrt(x**4 + 1))", (-3, 3)),
    ("log(x**2 + 1 + sqrt(x**4 + 1)) - log(x)", (0.1, 3)),
]


def residues_all_zero(B, P):
    d = sp.degree(P, X)
    num, den = sp.fraction(sp.together(B))
    places = []
    if sp.degree(den, X) > 0:
        for c in sp.Poly(den, X).all_roots():
            if sp.simplify(P.subs(X, c)) == 0:
                places.append((c + T**2, 2 * T))
            else:
                places.append((c + T, sp.Integer(1)))
    places.append((T**-2, -2 * T**-3) if d % 2 else (1 / T, -T**-2))
    for xt, dxt in places:
        y = sp.sqrt(sp.expand(P.subs(X, xt)))
        w = sp.together(B.subs(X, xt) * y * dxt)
        ser = sp.series(w, T, 0, 1).removeO()
        if sp.simplify(ser.coeff(T, -1)) != 0:
            return False
    return True


def no_rational_algebraic_part(B, P):
    num, den = sp.fraction(sp.together(B))
    D = sp.expand(den * P)
    n = sp.degree(D, X) + max(0, sp.degree(num, X)) + 8
    cs = sp.symbols(f"c0:{n + 1}")
    q = sum(c * X**i for i, c in enumerate(cs))
    b = q / D
    eq = sp.together(sp.diff(b, X) + sp.diff(P, X) / (2 * P) * b - B)
    coeffs = sp.Poly(sp.fraction(eq)[0], X).coeffs()
    return sp.solve(coeffs, cs, dict=True) == []


VERDICTS = [("1", "x**3 + 1"), ("1/(x**3 + 1)", "x**3 + 1"), ("1", "x**5 - x + 1"), ("x", "x**5 + x**3 - 1"),
            ("1/x", "x**3 + 1"), ("x/(x**4 + 1)", "x**4 + 1"), ("(3*x**2 + 2)/(x**4 + x + 1)", "x**4 + x + 1")]


def main():
    out = {"elementary": [], "verdict_checks": []}
    for G, interval in ELEMENTARY:
        g = sp.sympify(G, locals={"x": X})
        f = sp.together(sp.simplify(sp.diff(g, X)))
        out["elementary"].append({"G": G, "f": emit(f), "interval": list(interval)})
    for B, P in VERDICTS:
        Bs, Ps = sp.sympify(B, locals={"x": X}), sp.sympify(P, locals={"x": X})
        out["verdict_checks"].append({"B": emit(Bs), "P": emit(Ps), "residues_zero": residues_all_zero(Bs, Ps),
                                      "no_algebraic_part": no_rational_algebraic_part(Bs, Ps)})
    path = Path(__file__).with_name("test_integrate_sqrt_weighted_reference.json")
    path.write_text(json.dumps(out, indent=1) + "\n")


if __name__ == "__main__":
    main()
