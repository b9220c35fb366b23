"""Writes algebraic_table.json: integrands with radicals whose antiderivatives
are known elementary functions, and binomial integrands that Chebyshev's
criterion proves non-elementary.

Each elementary row starts from an antiderivative F written in SymPy; the
integrand is either a hand-written form (checked here to equal F' at a few
points to 40 digits) or SymPy's own F', brought to one fraction. The file
holds the integrand as text in x, R(p, q) (a rational), sqrt, exp, log, the
interval of the real line where it is real and finite, and its values at a
few points of that interval (so the test can check that it reads the text
as written here). Two further groups of elementary rows: integrands whose
antiderivative SymPy finds (differentiated back here), and rational functions
of x and one radical of genus zero, elementary by a rational parametrisation.

Run with a Python that has SymPy:  python3 algebraic_table_make.py
"""

import json
import pathlib
from fractions import Fraction

import mpmath
import sympy
from sympy.printing.str import StrPrinter

x = sympy.Symbol("x")
S = sympy.sqrt
R = sympy.Rational
E = sympy.exp
L = sympy.log
u3 = (x + 1) ** R(1, 3)


def pseudo_elliptic(A, B, P):
    """F = log(A + B*sqrt(P)) with A^2 - B^2 P a constant c, and its
    derivative brought to the form g(x)/sqrt(P)."""
    c = sympy.expand(A**2 - B**2 * P)
    assert c.is_number and c != 0
    g = sympy.cancel(((A * sympy.diff(B, x) - sympy.diff(A, x) * B) * P + A * B * sympy.diff(P, x) / 2) / c)
    return L(A + B * S(P)), g / S(sympy.expand(P))
q = S(1 + E(x))

# (label, F, hand-written integrand or None, lo, hi)
ELEMENTARY = [
    # g(x)*sqrt(P) and its relatives, P of degree 1 and 2.
    ("sqrt-linear", (3 * x + 2) ** R(3, 2) * x, None, -0.6, 4),
    ("sqrt-linear", S(x) * L(x), None, 0.1, 5),
    ("sqrt-linear", x ** R(3, 2) * L(x) ** 2, None, 0.1, 5),
    ("sqrt-linear", 2 * S(x) * L(x) - 4 * S(x), L(x) / S(x), 0.1, 5),
    ("sqrt-linear", R(2, 3) * x ** R(3, 2) * L(x) - R(4, 9) * x ** R(3, 2), S(x) * L(x), 0.1, 5),
    ("sqrt-linear", 2 * S(x) - 2 * sympy.atan(S(x)), S(x) / (1 + x), 0.1, 5),
    ("sqrt-linear", 2 * sympy.atan(S(x)), 1 / ((x + 1) * S(x)), 0.1, 5),
    ("sqrt-linear", (x - 1) * L(1 + S(x)) - x / 2 + S(x), L(1 + S(x)), 0.1, 5),
    ("sqrt-linear", S(2 * x + 1) / (x + 3), None, 0.1, 5),
    ("sqrt-quadratic", (x**2 + 1) ** R(3, 2), None, -3, 3),
    ("sqrt-quadratic", x * S(x**2 + 1), None, -3, 3),
    ("sqrt-quadratic", sympy.asinh(x), 1 / S(x**2 + 1), -3, 3),
    ("sqrt-quadratic", sympy.asin(x), 1 / S(1 - x**2), -0.95, 0.95),
    ("sqrt-quadratic", sympy.asin((2 * x - 1) / 3), None, -0.9, 1.9),
    ("sqrt-quadratic", sympy.asinh(2 * x + 1), None, -3, 3),
    ("sqrt-quadratic", L(x + S(x**2 - 1)), 1 / S(x**2 - 1), 1.1, 5),
    ("sqrt-quadratic", S(x**2 + 2 * x + 5) * (x + 1), None, -3, 3),
    ("sqrt-quadratic", (x**2 + 3) * S(x**2 - x + 1), None, -3, 3),
    ("sqrt-quadratic", S(1 - x**2) * x**3, None, -0.95, 0.95),
    ("sqrt-quadratic", S(4 - x**2) / x, None, 0.2, 1.9),
    ("sqrt-quadratic", x / S(x**2 + 1), None, -3, 3),
    ("sqrt-quadratic", sympy.atan(S(x**2 - 1)), 1 / (x * S(x**2 - 1)), 1.1, 5),
    ("sqrt-quadratic", L((1 + S(1 + x**2)) / x), None, 0.2, 5),
    ("sqrt-quadratic", (2 * x + 1) * S(x**2 + x + 1) + sympy.asinh((2 * x + 1) / S(3)), None, -3, 3),
    ("sqrt-quadratic", 1 / S(x**2 + 1), None, -3, 3),
    ("sqrt-quadratic", x**2 * S(2 * x - x**2), None, 0.1, 1.9),
    ("sqrt-quadratic", sympy.atan(x / S(x**2 + 2)), 1 / ((x**2 + 1) * S(x**2 + 2)), -3, 3),
    ("sqrt-quadratic", x * sympy.asinh(x) - S(x**2 + 1), L(x + S(x**2 + 1)), -3, 3),
    ("sqrt-quadratic", L(x + S(x**2 + 3 * x + 1)), None, 0.5, 5),
    ("sqrt-quadratic", S(x**2 + x) / (x + 1), None, 0.2, 5),
    ("sqrt-quadratic", S(x**2 + 1) + x**3, None, -3, 3),
    ("sqrt-quadratic", sympy.asin(x) * x + S(1 - x**2), sympy.asin(x), -0.95, 0.95),
    ("sqrt-quadratic", (sympy.asin(x) + x * S(1 - x**2)) / 2, S(1 - x**2), -0.95, 0.95),
    # Pseudo-elliptic logarithms with a square root of a quadratic.
    ("log-quadratic", L(x**2 + 1 + x * S(x**2 + 2)), None, -3, 3),
    ("log-quadratic", L(2 * x**2 + 1 + 2 * x * S(x**2 + 1)), None, -3, 3),
    # Square roots of cubics, quartics and higher degrees with elementary
    # antiderivatives.
    ("sqrt-cubic", S(x**3 + 1), None, -0.9, 3),
    ("sqrt-cubic", x * S(x**3 + 1), None, -0.9, 3),
    ("sqrt-cubic", (x**2 + 1) * S(x**3 - x), None, 1.1, 3),
    ("sqrt-cubic", x**2 * S(x**3 + x + 1), None, 0, 3),
    ("sqrt-cubic", S(x**3 - x) / x, None, 1.1, 3),
    ("sqrt-cubic", (x**3 + 1) ** R(3, 2), None, -0.9, 2),
    ("sqrt-cubic", 1 / S(x**3 + 1), None, -0.9, 3),
    ("sqrt-quartic", S(x**4 + 1) * x, None, -3, 3),
    ("sqrt-quartic", S(x**4 + 1) / x, None, 0.2, 3),
    ("sqrt-quartic", sympy.asinh(x**2), 2 * x / S(x**4 + 1), -3, 3),
    ("sqrt-quartic", sympy.asin(x**2), None, -0.95, 0.95),
    ("sqrt-quartic", x * S(x**4 + x**2 + 1), None, -3, 3),
    ("sqrt-quartic", S(x**4 + 2 * x + 3) / (x + 1), None, 0, 3),
    ("sqrt-sextic", S(x**6 + 1), None, -2, 2),
    ("sqrt-quintic", x * S(x**5 + x + 1), None, 0, 2),
    ("sqrt-sextic", L(x**3 + S(x**6 + 1)), None, -2, 2),
    # Pseudo-elliptic logarithms on genus-one curves: A^2 - B^2 P constant.
    ("pseudo-elliptic", L(x**2 + x + 1 + S((x**2 + x + 1) ** 2 - 2)), (2 * x + 1) / S((x**2 + x + 1) ** 2 - 2), 1, 4),
    ("pseudo-elliptic", L(x**2 + 3 * x + S((x**2 + 3 * x) ** 2 + 5)), (2 * x + 3) / S((x**2 + 3 * x) ** 2 + 5), -3, 3),
    ("pseudo-elliptic", L(x**3 + x**2 + 1 + x * S((x + 1) * (x**3 + x**2 + 2))), None, 0, 3),
    ("pseudo-elliptic", L(x**3 + 2 * x**2 + 1 + x * S((x + 2) * (x**3 + 2 * x**2 + 2))), None, 0, 3),
    ("pseudo-elliptic", L(x**3 - 3 * x**2 + 1 + x * S((x - 3) * (x**3 - 3 * x**2 + 2))), None, 3.2, 6),
    ("pseudo-elliptic",
     -L(x**8 + 20 * x**6 - 128 * x**5 + 54 * x**4 - 1408 * x**3 + 3124 * x**2 + 10001
        - (x**6 + 15 * x**4 - 80 * x**3 + 27 * x**2 - 528 * x + 781) * S(x**4 + 10 * x**2 - 96 * x - 71)) / 8,
     x / S(x**4 + 10 * x**2 - 96 * x - 71), 4.5, 8),
    ("pseudo-elliptic", L(x**2 + x + 1 + S((x**2 + x + 1) ** 2 - 2)),
     (2 * x + 1) / S(sympy.expand((x**2 + x + 1) ** 2 - 2)), 1, 4),
    ("pseudo-elliptic", L(x**2 + 3 * x + S((x**2 + 3 * x) ** 2 + 5)),
     (2 * x + 3) / S(sympy.expand((x**2 + 3 * x) ** 2 + 5)), -3, 3),
    ("pseudo-elliptic", *pseudo_elliptic(x**3 + x**2 + 1, x, (x + 1) * (x**3 + x**2 + 2)), 0, 3),
    ("pseudo-elliptic", *pseudo_elliptic(x**3 + 2 * x**2 + 1, x, (x + 2) * (x**3 + 2 * x**2 + 2)), 0, 3),
    ("pseudo-elliptic", *pseudo_elliptic(x**3 - 3 * x**2 + 1, x, (x - 3) * (x**3 - 3 * x**2 + 2)), 3.2, 6),
    ("pseudo-elliptic", *pseudo_elliptic(2 * x**3 + 1, x, 4 * x * (x**3 + 1)), 0.1, 3),
    ("pseudo-elliptic", sympy.atan(S(x**3 + 1)), None, -0.9, 3),
    ("pseudo-elliptic", S(x**3 - x) / (x**2 + 1), None, 1.1, 3),
    # Chebyshev's elementary cases of binomial integrands, some on curves of
    # genus one and two.
    ("binomial", sympy.asinh(x**3) / 3, x**2 / S(x**6 + 1), -2, 2),
    ("binomial", S(x**6 + 1) / 3, x**5 / S(x**6 + 1), -2, 2),
    ("binomial", -sympy.asinh(1 / x**3) / 3, 1 / (x * S(x**6 + 1)), 0.2, 3),
    ("binomial", (x**3 * S(x**6 + 1) + sympy.asinh(x**3)) / 6, x**2 * S(x**6 + 1), -2, 2),
    ("binomial", -S(x**4 + 1) / (2 * x**2), 1 / (x**3 * S(x**4 + 1)), 0.2, 3),
    ("binomial", -S(x**4 + 1) / (2 * x**2) + sympy.asinh(x**2) / 2, S(x**4 + 1) / x**3, 0.2, 3),
    ("binomial", sympy.asinh(x**2) / 2, x / S(x**4 + 1), -3, 3),
    ("binomial", R(3, 4) * (x**2 + 1) ** R(2, 3), x / (x**2 + 1) ** R(1, 3), -3, 3),
    ("binomial", (x**4 + 1) ** R(1, 4), None, 0.1, 3),
    ("binomial", (x**2 + 1) ** R(1, 3) * x, None, -3, 3),
    ("binomial", -(1 + x**3) ** R(4, 3) / (4 * x**3), None, 0.2, 3),
    # Square factors in the radicand (the sign of the cofactor changes on the
    # interval), products and nests of radicals.
    ("square-factor", R(2, 5) * (x + 1) ** R(5, 2) - R(2, 3) * (x + 1) ** R(3, 2), S(x**3 + x**2), 0.1, 3),
    ("square-factor", x**3 / 3 + x, S(x**4 + 2 * x**2 + 1), -3, 3),
    ("square-factor", (x**2 - 1) ** R(3, 2) / 3, x * S(x + 1) * S(x - 1), 1.1, 4),
    ("nested", (x + S(x)) ** R(3, 2), None, 0.1, 4),
    ("nested", (1 + S(x)) ** R(3, 2), None, 0.1, 4),
    ("square-factor", sympy.atan(x), 1 / S(x**4 + 2 * x**2 + 1), -3, 3),
    ("pseudo-elliptic", sympy.asinh(x**2 + x), (2 * x + 1) / S(x**4 + 2 * x**3 + x**2 + 1), -3, 3),
    ("sqrt-quadratic", -sympy.asinh((x + 1) / (x - 1)) / S(2), 1 / ((x - 1) * S(x**2 + 1)), 1.1, 4),
    ("sqrt-quadratic", sympy.asinh((x + 1) / (x - 1)) / S(2), 1 / ((x - 1) * S(x**2 + 1)), -3, 0.9),
    ("sqrt-quadratic", sympy.asin((1 + 2 * x) / (x + 2)) / S(3), 1 / ((x + 2) * S(1 - x**2)), -0.95, 0.95),
    ("sqrt-quadratic", S(x**2 - 1) - sympy.atan(S(x**2 - 1)), S(x**2 - 1) / x, 1.1, 4),
    ("sqrt-quadratic", S(x**2 - 1) - sympy.atan(S(x**2 - 1)), S(x**2 - 1) / x, -4, -1.1),
    ("sqrt-linear", 2 * S(x + 1) * L(x) - 4 * S(x + 1) - 2 * L((S(x + 1) - 1) / (S(x + 1) + 1)),
     L(x) / S(x + 1), 0.1, 4),
    ("moebius", 3 * u3 + L(1 - u3) - L(u3**2 + u3 + 1) / 2 - S(3) * sympy.atan((2 * u3 + 1) / S(3)), u3 / x, -0.9, -0.1),
    ("moebius", -S(x**2 - 1) + L(-x + S(x**2 - 1)), S((x + 1) / (x - 1)), -4, -1.1),
    ("moebius", L(x + S(x**2 - 1)) + sympy.atan(S(x**2 - 1)), S((x + 1) / (x - 1)) / x, 1.1, 4),
    # Radicals of Moebius images and other radicals that a parametrisation
    # makes rational.
    ("moebius", 3 * u3 + L(u3 - 1) - L(u3**2 + u3 + 1) / 2 - S(3) * sympy.atan((2 * u3 + 1) / S(3)), u3 / x, 0.2, 5),
    ("moebius", S(x**2 - 1) + L(x + S(x**2 - 1)), S((x + 1) / (x - 1)), 1.1, 5),
    ("moebius", sympy.asin(x) + S(1 - x**2), S((1 - x) / (1 + x)), -0.95, 0.95),
    ("moebius", ((x + 1) / (x - 1)) ** R(1, 3) * x, None, 1.1, 5),
    ("moebius", (2 * x + 3) ** R(2, 3) * (x - 1), None, 0, 5),
    ("moebius", x ** R(1, 3) * L(x), None, 0.1, 5),
    ("moebius", ((x - 1) / (x + 2)) ** R(1, 4), None, 1.1, 5),
    ("moebius", 4 * (x ** R(3, 4) / 3 - x ** R(1, 4) + sympy.atan(x ** R(1, 4))), x ** R(1, 4) / (1 + S(x)), 0.1, 5),
    ("moebius", 6 * (S(x) / 3 - x ** R(1, 3) / 2 + x ** R(1, 6) - L(x ** R(1, 6) + 1)), 1 / (S(x) + x ** R(1, 3)), 0.1, 5),
    ("moebius", x ** R(2, 3) / (x + 1), None, 0.1, 5),
    # Radicals over exponential and logarithmic towers.
    ("exp-log", 2 * q + L((q - 1) / (q + 1)), q, -2, 3),
    ("exp-log", R(2, 3) * (1 + E(x)) ** R(3, 2), E(x) * q, -2, 3),
    ("exp-log", 2 * S(E(x) - 1) - 2 * sympy.atan(S(E(x) - 1)), S(E(x) - 1), 0.1, 3),
    ("exp-log", sympy.asinh(E(x)), E(x) / S(E(2 * x) + 1), -2, 2),
    ("exp-log", L((q - 1) / (q + 1)), 1 / q, -2, 3),
    ("exp-log", R(2, 3) * L(x) ** R(3, 2), S(L(x)) / x, 1.1, 5),
    ("exp-log", sympy.asinh(L(x)), 1 / (x * S(1 + L(x) ** 2)), 0.2, 5),
    ("exp-log", (sympy.asin(E(x)) + E(x) * S(1 - E(2 * x))) / 2, E(x) * S(1 - E(2 * x)), -3, -0.1),
    ("exp-log", 2 * (S(x) - 1) * E(S(x)), E(S(x)), 0.1, 5),
    ("exp-log", E(S(x)), None, 0.1, 5),
    ("exp-log", 3 * E(x ** R(1, 3)) * (x ** R(2, 3) - 2 * x ** R(1, 3) + 2), E(x ** R(1, 3)), 0.1, 5),
    ("exp-log", S(x) * E(S(x)), None, 0.1, 5),
    ("exp-log", x * q, None, -2, 3),
    ("exp-log", S(E(x) + 1) / (E(x) + 2), None, -2, 3),
    ("exp-log", S(x) * E(x), None, 0.1, 3),
]

# Integrands whose antiderivative SymPy finds in elementary terms (checked
# here by differentiating it back): (label, integrand, lo, hi).
BY_SYMPY = [
    ("square-factor", S(x**2 + x**3), -0.9, 3),
    ("square-factor", S(x**3 - 2 * x**2 + x), 0.1, 3),
    ("square-factor", S(x**4 - 2 * x**2 + 1), -3, 3),
    ("square-factor", x * S(x**4 + 2 * x**3 + x**2), -3, 3),
    ("square-factor", 1 / S(x**3 + x**2), 0.1, 3),
    ("square-factor", 1 / S(x**3 + x**2), -0.9, -0.1),
    ("square-factor", 1 / S(x**4 + 2 * x**2 + 1), -3, 3),
    ("pseudo-elliptic", (2 * x + 1) / S(x**4 + 2 * x**3 + x**2 + 1), -3, 3),
    ("pseudo-elliptic", x**3 / S(x**4 - 1), 1.1, 3),
    ("pseudo-elliptic", 1 / (x * S(x**4 + 1)), 0.2, 3),
    ("pseudo-elliptic", 1 / (x * S(x**3 + 1)), 0.2, 3),
    ("pseudo-elliptic", 1 / (x * S(x**3 + 1)), -0.9, -0.1),
    ("sqrt-quadratic", x / ((x**2 + 3) * S(x**2 + 1)), -3, 3),
    ("sqrt-quadratic", 1 / ((x - 1) * S(x**2 + 1)), 1.1, 4),
    ("sqrt-quadratic", 1 / ((x - 1) * S(x**2 + 1)), -3, 0.9),
    ("sqrt-quadratic", 1 / ((x + 2) * S(1 - x**2)), -0.95, 0.95),
    ("sqrt-quadratic", S(x**2 - 1) / x, 1.1, 4),
    ("sqrt-quadratic", S(x**2 - 1) / x, -4, -1.1),
    ("sqrt-quadratic", 1 / S(x**2 - 1), -4, -1.1),
    ("sqrt-quadratic", 1 / (x**2 * S(x**2 + 1)), 0.2, 3),
    ("sqrt-quadratic", S(1 - x**2) / x**2, 0.1, 0.95),
    ("sqrt-quadratic", 1 / (x**4 * S(x**2 + 1)), 0.2, 3),
    ("sqrt-quadratic", S(x**2 + 1) / x**4, 0.2, 3),
    ("exp-log", E(x) / S(E(2 * x) - 1), 0.1, 3),
    ("exp-log", E(x / 2) / S(E(x) + 1), -2, 3),
    ("exp-log", E(S(x)) / S(x), 0.1, 4),
    ("exp-log", E(S(x + 1)), 0, 4),
    ("exp-log", x * E(S(x)), 0.1, 4),
    ("exp-log", E(S(x**2 + 1)) * x / S(x**2 + 1), -3, 3),
    ("exp-log", L(x) / S(x + 1), 0.1, 4),
    ("exp-log", S(x) * L(x + 1), 0.1, 4),
    ("moebius", u3 / x, -0.9, -0.1),
    ("moebius", S((x + 1) / (x - 1)), -4, -1.1),
    ("moebius", S((x + 1) / (x - 1)) / x, 1.1, 4),
    ("moebius", x ** R(1, 3) / (x + 1), 0.1, 4),
    ("moebius", 1 / (x ** R(1, 3) * (1 + x ** R(2, 3))), 0.1, 4),
    ("moebius", S(x) / (x**2 + 1), 0.1, 4),
    ("binomial", x**2 / ((x**3 + 2) * S(x**3 + 1)), -0.9, 3),
    ("binomial", x**2 / ((x**3 + 8) * S(x**3 + 1)), -0.9, 3),
]

# Rational functions of x and one radical of a linear polynomial, of a
# Moebius image (a x + b)/(c x + d), or a square root of a quadratic: a
# rational parametrisation (Euler's substitutions) makes each of them a
# rational integral, so every one is elementary.  (label, integrand, lo, hi)
GENUS_ZERO = [
    ("genus-zero", 1 / S(x**2 + x + 1), -5, 5),
    ("genus-zero", 1 / ((x**2 + 3) * S(x**2 + 1)), -5, 5),
    ("genus-zero", 1 / ((2 * x**2 + 1) * S(x**2 + 1)), -5, 5),
    ("genus-zero", S(x**2 + 1) / (x**2 + 4), -5, 5),
    ("genus-zero", 1 / ((x**2 - 2 * x + 2) * S(x**2 + 1)), -5, 5),
    ("genus-zero", x / ((x**2 + x + 1) * S(x**2 + 2)), -5, 5),
    ("genus-zero", 1 / (S(x**2 + 1) + x + 2), -5, 5),
    ("genus-zero", 1 / ((x**2 + 1) * S(4 - x**2)), -1.9, 1.9),
    ("genus-zero", S(4 - x**2) / (x**2 + 1), -1.9, 1.9),
    ("genus-zero", 1 / ((x + 3) * S(x**2 + 1)), -2.5, 5),
    ("genus-zero", 1 / ((x**2 + 1) ** 2 * S(x**2 + 2)), -5, 5),
    ("genus-zero", 1 / ((x**2 + 1) * S(x**2 + 3)), -5, 5),
    ("genus-zero", 1 / ((x**2 + 1) ** 2 * S(x**2 + 3)), -5, 5),
    ("genus-zero", 1 / ((x**2 + 2) * S(x**2 - 1)), 1.05, 5),
    ("genus-zero", 1 / ((x**2 + 2) * S(x**2 - 1)), -5, -1.05),
    ("genus-zero", x**2 / S(2 * x - x**2), 0.05, 1.95),
    ("genus-zero", 1 / ((x - 3) * S(2 * x - x**2)), 0.05, 1.95),
    ("genus-zero", S((1 + x) / (1 - x)) / (x**2 + 1), -0.95, 0.95),
    ("genus-zero", (x + 1) ** R(1, 3) / (x**2 + 1), -0.9, 4),
    ("genus-zero", 1 / ((x**2 + 1) * (x + 1) ** R(1, 3)), -0.9, 4),
    ("genus-zero", x ** R(1, 3) / (x**2 + 2), 0.05, 5),
    ("genus-zero", S(x) / (x**2 + 1), 0.1, 4),
    ("genus-zero", x ** R(2, 5) / (x + 2), 0.1, 4),
    ("genus-zero", ((x + 2) / (x + 1)) ** R(1, 3) / x**2, 0.2, 4),
    ("genus-zero", 1 / (x**2 * S(x**2 + 1) + 1), -3, 3),
]

# Binomial integrands x^m (a + b x^n)^p: by Chebyshev's theorem elementary
# exactly when p, (m + 1)/n or (m + 1)/n + p is an integer; every row here has
# none of the three.  (text, m, n, p, lo, hi)
NON_ELEMENTARY = [
    ("1/sqrt(x**3 + 1)", 0, 3, R(-1, 2), -0.9, 3),
    ("sqrt(x**3 + 1)", 0, 3, R(1, 2), -0.9, 3),
    ("x/sqrt(x**3 + 1)", 1, 3, R(-1, 2), -0.9, 3),
    ("1/sqrt(x**4 + 1)", 0, 4, R(-1, 2), -3, 3),
    ("sqrt(x**4 + 1)", 0, 4, R(1, 2), -3, 3),
    ("1/sqrt(1 - x**4)", 0, 4, R(-1, 2), -0.95, 0.95),
    ("1/sqrt(x**3 - x)", R(-1, 2), 2, R(-1, 2), 1.1, 4),
    ("sqrt(x**3 - x)", R(1, 2), 2, R(1, 2), 1.1, 4),
    ("(x**3 + 1)**R(1, 3)", 0, 3, R(1, 3), -0.9, 3),
    ("sqrt(x)*(1 + x)**R(1, 3)", R(1, 2), 1, R(1, 3), 0.1, 4),
    ("1/sqrt(x**6 + 1)", 0, 6, R(-1, 2), -2, 2),
    ("x/sqrt(x**6 + 1)", 1, 6, R(-1, 2), -2, 2),
    ("1/(x**2*sqrt(x**4 + 1))", -2, 4, R(-1, 2), 0.2, 3),
    ("(x**2 + 1)**R(-1, 3)", 0, 2, R(-1, 3), -3, 3),
    ("sqrt(1 - x**3)", 0, 3, R(1, 2), -2, 0.9),
]


class Printer(StrPrinter):
    """SymPy's text with every rational constant as R(p, q), so that Python
    evaluates the text exactly in the test."""

    def _print_Rational(self, e):
        return f"R({e.p}, {e.q})"

    def _print_Pow(self, e, rational=False):
        b, k = e.as_base_exp()
        if k == R(1, 2):
            return f"sqrt({self._print(b)})"
        if k == R(-1, 2):
            return f"1/sqrt({self._print(b)})"
        if k == -1:
            return f"1/({self._print(b)})"
        return f"({self._print(b)})**({self._print(k)})"

    def _print_Mul(self, e):
        c, rest = e.as_coeff_Mul()
        factors = [self._print(a) for a in sympy.Mul.make_args(rest)]
        body = "*".join(f"({s})" for s in factors)
        if c == 1:
            return body
        return f"{self._print(c)}*{body}"

    def _print_Add(self, e, order=None):
        return " + ".join(f"({self._print(a)})" for a in e.args)


def text_of(e):
    return Printer().doprint(e)


MP = {"sqrt": mpmath.sqrt, "exp": mpmath.exp, "log": mpmath.log, "asin": mpmath.asin, "atan": mpmath.atan,
      "asinh": mpmath.asinh, "R": lambda p, q: mpmath.mpf(p) / q}


def mp_eval(text, t):
    return eval(text, {"__builtins__": {}}, {**MP, "x": mpmath.mpf(str(t))})  # noqa: S307 - our own text


def points(lo, hi, k=4):
    return [round(lo + (hi - lo) * (i + 0.5) / k, 6) for i in range(k)]


def main():
    rows = []
    with mpmath.workdps(40):
        for label, F, given, lo, hi in ELEMENTARY:
            dF = sympy.diff(F, x)
            f = given if given is not None else sympy.together(dF)
            text = text_of(f)
            samples = []
            for t in points(lo, hi):
                want = sympy.N(dF.subs(x, sympy.Rational(str(t))), 40)
                got = mp_eval(text, t)
                assert abs(complex(got).imag) < 1e-30, (label, text, t, got)
                assert abs(got - mpmath.mpf(str(sympy.re(want)))) < 1e-25 * (1 + abs(got)), (label, str(F), text, t, got, want)
                samples.append([t, mpmath.nstr(got, 30)])
            rows.append({"label": label, "antiderivative": str(F), "integrand": text, "lo": lo, "hi": hi,
                         "samples": samples})
        for label, f, lo, hi in BY_SYMPY:
            F = sympy.integrate(f, x)
            names = {type(a).__name__ for a in sympy.preorder_traversal(F)}
            if F.has(sympy.Integral) or names & {"hyper", "meijerg", "elliptic_f", "elliptic_e", "Piecewise"}:
                print("no elementary SymPy antiderivative:", f, "->", F)
                continue
            text = text_of(f)
            dF = sympy.diff(F, x)
            samples = []
            for t in points(lo, hi):
                got = mp_eval(text, t)
                try:
                    want = complex(sympy.N(dF.subs(x, sympy.Rational(str(t))), 40))
                except TypeError:
                    break
                if abs(got - want.real) > 1e-12 * (1 + abs(got)) or abs(want.imag) > 1e-12:
                    break
                samples.append([t, mpmath.nstr(got, 30)])
            if len(samples) < len(points(lo, hi)):
                print("SymPy's antiderivative does not check:", f, "->", F)
                continue
            rows.append({"label": label, "antiderivative": str(F), "integrand": text, "lo": lo, "hi": hi,
                         "samples": samples})
        for label, f, lo, hi in GENUS_ZERO:
            text = text_of(f)
            samples = [[t, mpmath.nstr(mp_eval(text, t), 30)] for t in points(lo, hi)]
            assert all(isinstance(mp_eval(text, t), mpmath.mpf) for t in points(lo, hi, 40)), text
            rows.append({"label": label, "antiderivative": "elementary (genus zero)", "integrand": text,
                         "lo": lo, "hi": hi, "samples": samples})
        non = []
        for text, m, n, p, lo, hi in NON_ELEMENTARY:
            m, n, p = Fraction(str(m)), Fraction(str(n)), Fraction(str(p))
            k = (m + 1) / n
            assert p.denominator != 1 and k.denominator != 1 and (k + p).denominator != 1, text
            samples = [[t, mpmath.nstr(mp_eval(text, t), 30)] for t in points(lo, hi)]
            non.append({"integrand": text, "binomial": [str(m), str(n), str(p)], "lo": lo, "hi": hi,
                        "samples": samples})
    out = {"elementary": rows, "non_elementary": non}
    path = pathlib.Path(__file__).with_name("algebraic_table.json")
    path.write_text(json.dumps(out, indent=1, ensure_ascii=False) + "\n")
    print(len(rows), "elementary rows,", len(non), "non-elementary rows")


if __name__ == "__main__":
    main()
