"""Writes test_matrix_canonical_reference.json: rational canonical forms of
integer matrices computed by PARI/GP (matfrobenius), for the tests of
Matrix.rational_canonical_form.

Run with gp on the PATH:

    /usr/bin/python3 tests/python/test_matrix_canonical_make.py

The matrices are random integer matrices and matrices built to have
several invariant factors (similar to block-diagonal matrices with repeated
companion blocks, scalar and nilpotent parts), conjugated by a random
unimodular integer matrix so that the structure is not visible in the
entries. Each record holds the matrix and PARI's Frobenius form as rows of
integer texts.
"""

import json
import os
import random
import subprocess

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_matrix_canonical_reference.json")


def gp(expressions):
    """The values of GP expressions, one output line each."""
    script = "default(output, 0);\n" + "".join(f"print({e});\n" for e in expressions) + "quit;\n"
    run = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, check=True)
    if run.stderr.strip():
        raise RuntimeError(run.stderr)
    return [line.strip() for line in run.stdout.strip().split("\n")]


def gp_matrix(rows):
    return "[" + ";".join(",".join(str(v) for v in r) for r in rows) + "]"


def parse_gp_matrix(text):
    body = text.strip()[1:-1]
    return [[int(v) for v in row.split(",")] for row in body.split(";")]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def unimodular(n, rng):
    """A random integer matrix of determinant 1 (products of elementary
    matrices) and its inverse."""
    u = [[int(i == j) for j in range(n)] for i in range(n)]
    v = [[int(i == j) for j in range(n)] for i in range(n)]
    for _ in range(2 * n):
        i, j = rng.sample(range(n), 2)
        c = rng.choice([-1, 1])
        for k in range(n):
            u[i][k] += c * u[j][k]  # row op on u
        for k in range(n):
            v[k][j] -= c * v[k][i]  # inverse column op on v
    return u, v


def block_diag(blocks):
    n = sum(len(b) for b in blocks)
    out = [[0] * n for _ in range(n)]
    o = 0
    for b in blocks:
        for i in range(len(b)):
            for j in range(len(b)):
                out[o + i][o + j] = b[i][j]
        o += len(b)
    return out


def companion(coeffs):
    """Companion matrix of the monic x^d + c_{d-1} x^{d-1} + ... + c_0 (coeffs
    c_0 .. c_{d-1})."""
    d = len(coeffs)
    m = [[0] * d for _ in range(d)]
    for r in range(d - 1):
        m[r + 1][r] = 1
    for r in range(d):
        m[r][d - 1] = -coeffs[r]
    return m


def cases(rng):
    out = []
    for n in (2, 3, 3, 4, 4, 5):
        out.append([[rng.randint(-4, 4) for _ in range(n)] for _ in range(n)])
    structured = [
        block_diag([[[2]], [[2]], [[3]]]),
        block_diag([companion([1, 0]), companion([1, 0])]),  # (x^2 + 1) twice
        block_diag([[[0, 1], [0, 0]], [[0]]]),
        block_diag([[[1, 1], [0, 1]], [[1]], [[1]]]),
        block_diag([companion([2, -3]), companion([-1, 0, 1]).copy()]),
        block_diag([[[5]], [[5]], [[5]], [[5]]]),
        block_diag([companion([-6, 11, -6]), [[1]], [[2]]]),
    ]
    for m in structured:
        u, v = unimodular(len(m), rng)
        out.append(matmul(matmul(u, m), v))
    return out


def main():
    rng = random.Random(20261215)
    matrices = cases(rng)
    forms = gp([f"matfrobenius({gp_matrix(m)})" for m in matrices])
    records = [{"matrix": [[str(v) for v in r] for r in m], "frobenius": [[str(v) for v in r] for r in parse_gp_matrix(f)]}
               for m, f in zip(matrices, forms)]
    with open(OUT, "w") as fh:
        json.dump({"generator": "PARI/GP matfrobenius", "cases": records}, fh, indent=1)
        fh.write("\n")


if __name__ == "__main__":
    main()
