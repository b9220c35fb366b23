"""Polynomial arithmetic and factorisation through the tessaryn module
against SymPy, in one run.

Run with an interpreter that has SymPy (the pyenv python3 here) and the built
module on the path:

    PYTHONPATH=build/python python3 bench/python_poly.py

Rows:
  fateman        f * (f + 1), f = (1+x+y+z+t)^20, as MultiPoly against
                 SymPy Poly (conversion of f from an expression not timed)
  factor_k       factor over the integers of (x+y+z)^k (x-y)^k (expanded),
                 MultiPoly.factor_z against sympy.factor_list
  factor_deg100  factor of random degree-100 univariate inputs (an
                 irreducible, and a product of two degree-50 factors),
                 UniPoly.factor_z against sympy.factor_list
Each tessaryn row is the best of a few runs; SymPy rows run once when they
are slow (a single run takes more than a few seconds).
"""

import functools
import random
import sys
import time

import tessaryn

import sympy

from benchutil import best as _best

best = functools.partial(_best, runs=3)




def row(name, ours, theirs):
    print(f"{name:16s} tessaryn {ours * 1e3:10.2f} ms   sympy {theirs * 1e3:12.2f} ms   ratio {theirs / ours:8.1f}x")
    sys.stdout.flush()


def fateman():
    pool = tessaryn.ExprPool()
    xs = [pool.symbol(n) for n in "xyzt"]
    f = tessaryn.MultiPoly.from_symbolic((1 + xs[0] + xs[1] + xs[2] + xs[3]) ** 20, xs)
    g = f + tessaryn.MultiPoly.from_symbolic(pool.integer(1), xs)
    ours = best(lambda: f * g)
    X = sympy.symbols("x y z t")
    F = sympy.Poly((1 + sum(X)) ** 20, *X)
    G = F + 1
    theirs = best(lambda: F * G, runs=1)
    row("fateman", ours, theirs)


def factor_k(k):
    pool = tessaryn.ExprPool()
    x, y, z = (pool.symbol(n) for n in "xyz")
    p = tessaryn.MultiPoly.from_symbolic((x + y + z) ** k * (x - y) ** k, [x, y, z])
    ours = best(p.factor_z)
    X, Y, Z = sympy.symbols("x y z")
    e = sympy.expand((X + Y + Z) ** k * (X - Y) ** k)
    theirs = best(lambda: sympy.factor_list(e, X, Y, Z), runs=1)
    row(f"factor_k={k}", ours, theirs)


def random_coeffs(rng, degree, bound):
    c = [rng.randint(-bound, bound) for _ in range(degree)] + [rng.randint(1, bound)]
    return c


def factor_deg100():
    rng = random.Random(11)
    pool = tessaryn.ExprPool()
    x = pool.symbol("x")
    X = sympy.symbols("x")
    irreducible = random_coeffs(rng, 100, 2**20)
    a, b = random_coeffs(rng, 50, 2**10), random_coeffs(rng, 50, 2**10)
    for name, coeffs in (("irreducible", irreducible),
                         ("two factors", [int(v) for v in reversed(sympy.Poly(
                             sympy.Poly(list(reversed(a)), X) * sympy.Poly(list(reversed(b)), X)).all_coeffs())])):
        u = tessaryn.UniPoly.from_coefficients(coeffs, x) if max(map(abs, coeffs)) < 2**63 else None
        ours = best(u.factor_z)
        e = sympy.Poly(list(reversed(coeffs)), X)
        theirs = best(lambda: sympy.factor_list(e), runs=1, budget=1)
        row(f"deg100 {name}", ours, theirs)


if __name__ == "__main__":
    print(f"SymPy {sympy.__version__}")
    factor_k(5)
    factor_k(10)
    factor_deg100()
    fateman()
