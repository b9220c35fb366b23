"""Writes test_integrate_radical_tower_reference.json: for each integrand
f = Σ a_i·yⁱ (yⁿ = R) over θ = exp(L) or log(L), the residue polynomial
S(z) = Res_θ(Res_y(A − z·D', yⁿ − R), D) computed exactly by SymPy, as the
ratios of its z-coefficients to the leading one (rational functions of x).

Run with a Python that has SymPy:  python3 test_integrate_radical_tower_reference_make.py
"""

import json
import pathlib

import sympy

x, t, y, z = sympy.symbols("x t y z")

CASES = [
    ("sqrt(log(x) + 1)/log(x)", "log", x, 2, t + 1, [0, 1 / t]),
    ("sqrt(log(x) + 1)/(log(x) - 1)", "log", x, 2, t + 1, [0, 1 / (t - 1)]),
    ("sqrt(exp(x**2) + 1)/(exp(x**2) + 2)", "exp", x**2, 2, t + 1, [0, 1 / (t + 2)]),
    ("x*sqrt(log(x) + 2)/(log(x) + 1)", "log", x, 2, t + 2, [0, x / (t + 1)]),
    ("cbrt(log(x) + 1)/log(x)", "log", x, 3, t + 1, [0, 1 / t]),
    ("(exp(x**2) + 1)**R(2, 3)/(exp(x**2) + 3)", "exp", x**2, 3, t + 1, [0, 0, 1 / (t + 3)]),
]


def ratios(kind, L, n, R, a):
    dtheta = t * sympy.diff(L, x) if kind == "exp" else sympy.diff(L, x) / L
    D = sympy.Integer(1)
    for ai in a:
        if ai != 0:
            D = sympy.lcm(D, sympy.fraction(sympy.together(ai))[1])
    A = sympy.expand(sum(sympy.cancel(ai * D) * y**i for i, ai in enumerate(a)))
    Dp = sympy.diff(D, x) + sympy.diff(D, t) * dtheta
    num = sympy.fraction(sympy.together(A - z * Dp))[0]
    S1 = sympy.resultant(sympy.expand(num), y**n - R, y)
    S = sympy.Poly(sympy.resultant(S1, D, t), z)
    cs = S.all_coeffs()
    return [str(sympy.cancel(c / cs[0])) for c in cs]


out = {text: ratios(kind, L, n, R, a) for text, kind, L, n, R, a in CASES}
path = pathlib.Path(__file__).with_name("test_integrate_radical_tower_reference.json")
path.write_text(json.dumps(out, indent=1, ensure_ascii=False) + "\n")
