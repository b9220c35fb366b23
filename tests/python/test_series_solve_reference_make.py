"""Writes test_series_solve_reference.json: SymPy's Taylor coefficients of
the functions whose equations the series-solution tests solve.

Run with a Python that has SymPy (not needed by the tests themselves):

    python3 tests/python/test_series_solve_reference_make.py

Each entry: a name, the number of coefficients, and the coefficients of
x^0 … x^(n-1) as "p/q" texts.
"""

import json
import os

import sympy as sp

N = 14


def coeffs(f, x, n):
    s = sp.series(f, x, 0, n).removeO()
    return [str(sp.Rational(s.coeff(x, k))) for k in range(n)]


def main():
    x = sp.Symbol("x")
    out = {
        "cos": coeffs(sp.cos(x), x, N),
        "sin": coeffs(sp.sin(x), x, N),
        "besselj0": coeffs(sp.besselj(0, x), x, N),
        # x^(1/2) J_(1/2)-type pair of x^2 y'' + x y' + (x^2 - 1/4) y: sin(x)/sqrt(x), cos(x)/sqrt(x)
        "sinc_num": coeffs(sp.sin(x) / x, x, N),
        "exp": coeffs(sp.exp(x), x, N),
    }
    path = os.path.join(os.path.dirname(__file__), "test_series_solve_reference.json")
    with open(path, "w") as f:
        json.dump({"n": N, "coeffs": out}, f, indent=1)


if __name__ == "__main__":
    main()
