"""Writes test_matrix_eigen_reference.json: reduced row echelon forms,
ranks and nullspaces, characteristic polynomials and eigenvalues of random
integer and rational matrices, computed by two independent systems: SymPy
(rref, nullspace, charpoly) and PARI/GP (matrank, matker, charpoly,
polroots). The tests of test_matrix_eigen.py compare Matrix.rref, rank,
nullspace, characteristic_polynomial_lambda_minus_m and eigenvals with them.

Run with an interpreter that has SymPy and with gp on the PATH:

    python3 tests/python/test_matrix_eigen_reference_make.py

Entries are written as texts: integers "12" or rationals "-3/4". The
eigenvalue matrices are built so that every irreducible factor of their
characteristic polynomial has degree 3 or less (random 2x2 and 3x3
matrices; block-diagonal matrices conjugated by random unimodular integer
matrices for sizes 4 and 5, some with repeated eigenvalues). Roots are PARI's
polroots at 38 digits, repeated by multiplicity.
"""

import fractions
import json
import os
import random
import subprocess

# SymPy is imported by main() only: the tests import nothing of this file.
sympy = None

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_matrix_eigen_reference.json")


def gp(expressions):
    """The values of GP expressions, one output line each."""
    script = "default(output, 0);\n" + "".join(f"print({e});\n" for e in expressions) + "quit;\n"
    run = subprocess.run(["gp", "-q", "-f", "-D", "parisize=200000000"], input=script, capture_output=True,
                         text=True, check=True)
    if run.stderr.strip():
        raise RuntimeError(run.stderr)
    lines = [line.strip() for line in run.stdout.strip().split("\n")]
    if len(lines) != len(expressions):
        raise RuntimeError(f"gp printed {len(lines)} lines for {len(expressions)} expressions")
    return lines


def gp_matrix(rows):
    return "Mat([" + ";".join(",".join(row) for row in rows) + "])"


def texts(rows):
    return [[str(v) for v in row] for row in rows]


def random_entry(rng, rational):
    if rational:
        return fractions.Fraction(rng.randint(-12, 12), rng.randint(1, 6))
    return fractions.Fraction(rng.randint(-9, 9))


def low_rank(rng, r, c, k, rational):
    """An r x c matrix of rank at most k (a product of r x k and k x c)."""
    left = [[random_entry(rng, rational) for _ in range(k)] for _ in range(r)]
    right = [[random_entry(rng, rational) for _ in range(c)] for _ in range(k)]
    return [[sum(left[i][l] * right[l][j] for l in range(k)) for j in range(c)] for i in range(r)]


def unimodular(rng, n):
    """A random integer matrix of determinant 1 (products of elementary ones)."""
    m = [[int(i == j) for j in range(n)] for i in range(n)]
    for _ in range(3 * n):
        i, j = rng.sample(range(n), 2)
        f = rng.randint(-2, 2)
        for col in range(n):
            m[i][col] += f * m[j][col]
    return m


def conjugated(rng, blocks):
    n = sum(len(b) for b in blocks)
    d = [[fractions.Fraction(0)] * n for _ in range(n)]
    at = 0
    for b in blocks:
        for i, row in enumerate(b):
            for j, v in enumerate(row):
                d[at + i][at + j] = fractions.Fraction(v)
        at += len(b)
    p = sympy.Matrix(unimodular(rng, n))
    m = p * sympy.Matrix(d) * p.inv()
    return [[fractions.Fraction(str(m[i, j])) for j in range(n)] for i in range(n)]


def rref_case(rows):
    m = sympy.Matrix([[sympy.Rational(v.numerator, v.denominator) for v in row] for row in rows])
    red, pivots = m.rref()
    kernel = m.nullspace()
    g = gp_matrix(texts(rows))
    rank, ker_dim = gp([f"matrank({g})", f"#matker({g})"])
    if int(rank) != len(pivots) or int(ker_dim) != len(kernel):
        raise RuntimeError("SymPy and PARI disagree on the rank")
    return {
        "rows": texts(rows),
        "rref": [[str(red[i, j]) for j in range(red.cols)] for i in range(red.rows)],
        "pivots": list(pivots),
        "rank": int(rank),
        "nullspace": [[str(v[i]) for i in range(v.rows)] for v in kernel],
    }


def eigen_case(rows):
    n = len(rows)
    m = sympy.Matrix([[sympy.Rational(v.numerator, v.denominator) for v in row] for row in rows])
    lam = sympy.Symbol("lam")
    sym_cp = sympy.Poly(m.charpoly(lam).as_expr(), lam).all_coeffs()
    g = gp_matrix(texts(rows))
    cp, roots = gp([f"Vec(charpoly({g}))", f"my(r = polroots(charpoly({g}))); "
                    f"concat(vector(#r, k, [real(r[k]), imag(r[k])]))"])
    pari_cp = [fractions.Fraction(t.strip()) for t in cp.strip("[]").split(",")]
    if [fractions.Fraction(str(c)) for c in sym_cp] != pari_cp:
        raise RuntimeError("SymPy and PARI disagree on the characteristic polynomial")
    values = [t.strip().replace(" E", "E") for t in roots.strip("[]").split(",")]
    pairs = [[values[2 * k], values[2 * k + 1]] for k in range(n)]
    factors = sympy.factor_list(sympy.Poly(m.charpoly(lam).as_expr(), lam))[1]
    return {
        "rows": texts(rows),
        "charpoly": [str(c) for c in pari_cp],
        "roots": pairs,
        "factor_degrees": sorted(f.degree() for f, _ in factors),
    }


def main():
    global sympy
    import sympy as sp

    sympy = sp
    rng = random.Random(20261215)
    out = {"rref": [], "eigen": []}
    for rational in (False, True):
        for r, c, k in [(3, 4, 2), (4, 4, 3), (5, 3, 2), (4, 6, 2), (6, 5, 4), (2, 7, 1), (5, 5, 5), (3, 3, 0)]:
            out["rref"].append(rref_case(low_rank(rng, r, c, k, rational)))
    for rational in (False, True):
        for n in (2, 2, 3, 3, 3):
            out["eigen"].append(eigen_case([[random_entry(rng, rational) for _ in range(n)] for _ in range(n)]))
    block2 = lambda: [[rng.randint(-5, 5) for _ in range(2)] for _ in range(2)]
    block3 = lambda: [[rng.randint(-4, 4) for _ in range(3)] for _ in range(3)]
    out["eigen"].append(eigen_case(conjugated(rng, [block2(), block2()])))
    out["eigen"].append(eigen_case(conjugated(rng, [block3(), block2()])))
    out["eigen"].append(eigen_case(conjugated(rng, [[[2, 1], [0, 2]], [[2]], [[-1]]])))
    out["eigen"].append(eigen_case(conjugated(rng, [[[3]], [[3]], [[1, 1], [-1, 1]]])))
    out["eigen"].append(eigen_case(conjugated(rng, [block2(), [[rng.randint(-3, 3)]], block2()])))
    for case in out["eigen"]:
        if max(case["factor_degrees"]) > 3:
            raise RuntimeError("a factor of degree > 3")
    with open(OUT, "w") as f:
        json.dump(out, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()
