"""Writes test_transform_reference.json: reference values of Laplace, Z and
Fourier transforms and of their inverses at sample points, for the table
entries of each transform and for seeded random sums and products of them.

Laplace: SymPy's laplace_transform and an mpmath quadrature of
∫₀^∞ f(t)e^(−st) dt at sample s. Inverse Laplace: SymPy's
inverse_laplace_transform at sample t > 0. Z: an mpmath sum of a[n]·z^(−n)
at sample z. Inverse Z: the coefficients of the expansion of X(1/w) in w
(SymPy series). Fourier: an mpmath quadrature of ∫ f(x)e^(−2πiξx) dx at
sample ξ (real and imaginary parts).

Run with a Python that has SymPy and mpmath (the PATH python3); the tests
read the JSON and never import SymPy. Expressions are Python texts over the
variable, R(p, q) for rationals, and exp, sin, cos, sinh, cosh, sqrt, Abs,
Heaviside, DiracDelta, pi, I.
"""
import json
import random
from pathlib import Path

import mpmath
import sympy as sp

mpmath.mp.dps = 30

t, s, n, z, x, k = sp.symbols("t s n z x k")
NS = {name: getattr(sp, name) for name in ("exp", "sin", "cos", "sinh", "cosh", "sqrt", "Abs", "Heaviside",
                                           "DiracDelta", "pi", "I")}
NS["R"] = sp.Rational

LAPLACE_TABLE = [
    "5", "t", "t**3", "exp(2*t)", "exp(-3*t)", "sin(3*t)", "cos(2*t)", "sinh(t)", "cosh(2*t)", "sin(sqrt(2)*t)",
    "Heaviside(t - 2)", "DiracDelta(t - 3)", "t*exp(2*t)", "t*sin(t)", "t**2*cos(3*t)", "exp(-t)*sin(2*t)",
    "exp(t)*Heaviside(t - 1)", "Heaviside(t - 1)*t", "t**4*exp(-t)", "exp(2*t)*cosh(t)", "t*sinh(2*t)",
    "Heaviside(t - R(1, 2))*(t - R(1, 2))**2",
]
# Pieces for the random sums and products (no delta: quadrature cannot see it).
LAPLACE_PIECES = ["1", "t", "t**2", "exp(-t)", "exp(t)", "sin(2*t)", "cos(t)", "sinh(t)", "cosh(t)"]
LAPLACE_S = [3.7, 5.1, 8.3]

INV_LAPLACE = [
    "1/(s + 2)", "1/(s + 2)**3", "1/s", "3/s**2", "1/(s**2 + 4)", "s/(s**2 + 4)", "1/(s**2 - 2)",
    "(s + 1)/((s + 1)**2 + 1)", "1/(s**2 + 1)**2", "1/(s**2 + 2*s + 1)", "(2*s + 3)/(s**2 + 2*s + 5)",
    "1/((s + 1)*(s + 2)*(s + 3))", "exp(-2*s)/s", "exp(-s)/(s + 1)**2", "(s**2 + 1)/(s*(s + 1)*(s + 2))",
    "1/(s**2 + 2*s + 5)**2", "s/(s**2 - 4)", "1/(s**2 - 3)**2", "(s + 3)/(s**2 + 6*s + 8)", "1/(2*s + 1)",
]
INV_LAPLACE_T = [0.7, 1.9, 3.3]

Z_TABLE = [
    "1", "3", "n", "n**2", "2**n", "R(1, 2)**n", "sin(2*n)", "cos(n)", "n*2**n", "n*sin(n)", "n**2*R(1, 3)**n",
    "n*cos(2*n)", "R(-1, 2)**n*cos(n)", "n**3",
]
Z_PIECES = ["1", "n", "n**2", "2**n", "R(1, 2)**n", "sin(n)", "cos(2*n)", "n*R(1, 3)**n"]
Z_POINTS = [5.0, 8.2, 11.5]

INV_Z = [
    "z/(z - 2)", "z/(z - 1)", "3*z/(z - R(1, 2))", "z/(z - 2)**2", "z/(z**2 - 3*z + 2)", "z**2/(z**2 + 1)",
    "z*(z - cos(1))/(z**2 - 2*cos(1)*z + 1)", "z*sin(2)/(z**2 - 2*cos(2)*z + 1)", "z**2/(z**2 - z + 1)",
    "(2*z**2 + z)/(z**2 + z + R(1, 2))", "z/((z - R(1, 2))*(z - 3))",
    "5*z/(z - R(-1, 3))**2",
]
INV_Z_TERMS = 8

FOURIER = [
    "exp(-x**2)", "exp(-3*x**2)", "exp(-(x - 1)**2)", "exp(-2*Abs(x))", "2/(1 + 4*pi**2*x**2)",
    "6/(9 + 4*pi**2*x**2)", "Heaviside(x)*exp(-2*x)", "exp(-x**2 + x)", "3*exp(-x**2) + exp(-Abs(x))",
    "exp(2*pi*I*x)*exp(-x**2)", "exp(-2*x**2 - 4*x - 1)", "5*Heaviside(x)*exp(-x) - exp(-Abs(x)*3)",
]
FOURIER_XI = [0.3, 0.8, 1.7]


def parse(text, var_name):
    return sp.sympify(eval(text, dict(NS, **{var_name: sp.Symbol(var_name)})))  # noqa: S307 - fixed table


def random_cases(pieces, var, rng, count):
    out = []
    for _ in range(count):
        kind = rng.choice(["sum", "scaled_sum", "product"])
        a, b = rng.sample(pieces, 2)
        if kind == "sum":
            out.append(f"{a} + {b}")
        elif kind == "scaled_sum":
            out.append(f"{rng.randint(-4, 4) or 1}*({a}) + R({rng.randint(1, 5)}, {rng.randint(2, 7)})*({b})")
        else:
            # a product with an exponential (Laplace) or a geometric factor (Z), or a power of the variable
            left = rng.choice(["exp(-2*t)", "exp(t)", "t", "t**2"] if var == "t" else ["R(1, 2)**n", "2**n", "n"])
            out.append(f"{left}*({b})")
    return out


def mp_laplace(f, sval, breaks):
    g = sp.lambdify(t, f, modules=[{"Heaviside": lambda v, *_: mpmath.mpf(1) if v > 0 else mpmath.mpf(0)}, "mpmath"])
    pts = [0] + breaks + [mpmath.inf]
    return mpmath.quad(lambda u: g(u) * mpmath.exp(-sval * u), pts)


def num(v):
    c = complex(sp.N(v, 30))
    return [c.real, c.imag]


def main():
    rng = random.Random(20261215)
    out = {"laplace": [], "inverse_laplace": [], "z": [], "inverse_z": [], "fourier": []}

    for text in LAPLACE_TABLE + random_cases(LAPLACE_PIECES, "t", rng, 16):
        f = parse(text, "t")
        F = sp.laplace_transform(f, t, s, noconds=True)
        breaks = sorted({float(a) for a in [sp.solve(h.args[0], t)[0] for h in f.atoms(sp.Heaviside)]})
        row = {"f": text, "points": []}
        for sv in LAPLACE_S:
            sym = num(F.subs(s, sv))
            quad = None if f.has(sp.DiracDelta) else float(mp_laplace(f, sv, breaks))
            row["points"].append({"s": sv, "sympy": sym[0], "quad": quad})
        out["laplace"].append(row)

    for text in INV_LAPLACE:
        F = parse(text, "s")
        f = sp.inverse_laplace_transform(F, s, t)
        row = {"F": text, "points": []}
        for tv in INV_LAPLACE_T:
            row["points"].append({"t": tv, "sympy": num(f.subs(t, tv))[0]})
        out["inverse_laplace"].append(row)

    for text in Z_TABLE + random_cases(Z_PIECES, "n", rng, 12):
        a = parse(text, "n")
        g = sp.lambdify(n, a, modules="mpmath")
        row = {"a": text, "points": []}
        for zv in Z_POINTS:
            row["points"].append({"z": zv, "sum": float(mpmath.nsum(lambda m: g(m) * mpmath.mpf(zv) ** (-m),
                                                                    [0, mpmath.inf]))})
        out["z"].append(row)

    w = sp.Symbol("w")
    for text in INV_Z:
        X = parse(text, "z")
        ser = sp.series(X.subs(z, 1 / w), w, 0, INV_Z_TERMS).removeO()
        out["inverse_z"].append({"X": text, "x": [float(sp.N(ser.coeff(w, m), 30)) for m in range(INV_Z_TERMS)]})

    for text in FOURIER:
        f = parse(text, "x")
        g = sp.lambdify(x, f, modules=[{"Heaviside": lambda v, *_: mpmath.mpf(1) if v > 0 else mpmath.mpf(0)},
                                       "mpmath"])
        row = {"f": text, "points": []}
        for xv in FOURIER_XI:
            h = lambda u: g(u) * mpmath.exp(-2j * mpmath.pi * xv * u)  # noqa: E731
            # the middle on unit pieces, the oscillating tails by quadosc
            val = mpmath.quad(h, list(range(-30, 31)))
            val += mpmath.quadosc(h, [30, mpmath.inf], omega=2 * mpmath.pi * xv)
            val += mpmath.quadosc(h, [-mpmath.inf, -30], omega=2 * mpmath.pi * xv)
            row["points"].append({"xi": xv, "re": float(val.real), "im": float(val.imag)})
        out["fourier"].append(row)

    Path(__file__).with_name("test_transform_reference.json").write_text(json.dumps(out, indent=1) + "\n")


if __name__ == "__main__":
    main()
