"""Row reduction, nullspaces and eigenvalues in one run: tessaryn against
PARI/GP.

Run with the built module on the path and gp on the PATH:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_matrix_eigen.py

Rows:
  rref 100x150        Matrix.rref() of a 100 x 150 matrix of rationals p/q
                      (|p| < 2^10, q in 1..4), against matker in gp on the
                      same matrix (gp's own timer; matker does the same
                      elimination and answers the kernel)
  nullspace 100x150   Matrix.nullspace() of the same matrix against matker
  eigenvals 12 (k)    Matrix.eigenvals() of 12 x 12 integer matrices whose
                      characteristic polynomials split into factors of degree
                      2 and 3 (block-diagonal matrices conjugated by random
                      unimodular matrices, seed k), against charpoly + factor
                      in gp; the tessaryn time includes the closed forms and
                      the spectrum check, which gp does not do; "cold" builds
                      the matrix in a fresh pool for every call
Each tessaryn row is the best of a few runs, each gp row the mean of a
repeated loop.

One run (Release build, 8 shared cores with other builds running, gp 2.15):

    rref 100x150           tessaryn    340.554 ms   pari   1286.700 ms   tessaryn / pari   0.26
    nullspace 100x150      tessaryn    318.532 ms   pari   1286.700 ms   tessaryn / pari   0.25
    eigenvals 12 (1)       tessaryn      0.253 ms   pari      0.155 ms   tessaryn / pari   1.63
    eigenvals 12 (1) cold  tessaryn      0.262 ms   pari      0.155 ms   tessaryn / pari   1.69
    eigenvals 12 (2)       tessaryn      0.616 ms   pari      0.295 ms   tessaryn / pari   2.09
    eigenvals 12 (2) cold  tessaryn      0.659 ms   pari      0.295 ms   tessaryn / pari   2.23
    eigenvals 12 (3)       tessaryn      0.610 ms   pari      0.305 ms   tessaryn / pari   2.00
    eigenvals 12 (3) cold  tessaryn      0.696 ms   pari      0.305 ms   tessaryn / pari   2.28

The row reduction is four times faster than matker. The eigenvalues take
1.6x to 2.3x gp's time (runs vary by about 30 % on this machine): for matrix
(2), timed inside C++, FLINT's fmpq_mat_charpoly takes about 150 us and its
factorisation of the degree-12 polynomial about 220 us of the 500 us, the
closed forms about 125 us and the spectrum check about 30 us.
"""

import fractions
import random
import subprocess
import sys

import tessaryn

from benchutil import best


def gp_seconds(setup, expr, repeat):
    script = (f"default(output, 0); {setup}; my(t = getabstime()); for(k = 1, {repeat}, {expr}); "
              f"print((getabstime() - t) / {repeat}.); quit;\n")
    out = subprocess.run(["gp", "-q", "-f", "-D", "parisize=400000000"], input=script, capture_output=True,
                         text=True, check=True).stdout
    return float(out.strip()) * 1e-3


def gp_matrix(rows):
    return "Mat([" + ";".join(",".join(str(q) for q in row) for row in rows) + "])"


def rational_rows(r, c, seed):
    rng = random.Random(seed)
    return [[fractions.Fraction(rng.randrange(-(1 << 10), 1 << 10), rng.randint(1, 4)) for _ in range(c)]
            for _ in range(r)]


def split_matrix(seed):
    """A 12 x 12 integer matrix similar to diag(B3, B3, B2, B2, B2) for random
    integer blocks: M <- E M E^-1 for random elementary E = I + f e_ij."""
    rng = random.Random(seed)
    n = 12
    m = [[0] * n for _ in range(n)]
    at = 0
    for size in (3, 3, 2, 2, 2):
        for i in range(size):
            for j in range(size):
                m[at + i][at + j] = rng.randint(-4, 4)
        at += size
    for _ in range(30):
        i, j = rng.sample(range(n), 2)
        f = rng.choice((-1, 1))
        for col in range(n):
            m[i][col] += f * m[j][col]  # E M: row i += f row j
        for row in range(n):
            m[row][j] -= f * m[row][i]  # (E M) E^-1: column j -= f column i
    return m


def as_matrix(pool, rows):
    first = rows[0][0]
    built = [list(row) for row in rows]
    built[0][0] = pool.rational(first.numerator, first.denominator) if isinstance(first, fractions.Fraction) \
        else pool.integer(first)
    return tessaryn.Matrix(built)


def row(name, ours, theirs):
    print(f"{name:22s} tessaryn {ours * 1e3:10.3f} ms   pari {theirs * 1e3:10.3f} ms   "
          f"tessaryn / pari {ours / theirs:6.2f}")
    sys.stdout.flush()


def main():
    rows = rational_rows(100, 150, 1)
    pool = tessaryn.ExprPool()
    m = as_matrix(pool, rows)
    pari = gp_seconds(f"M = {gp_matrix(rows)}", "matker(M)", 10)
    row("rref 100x150", best(m.rref), pari)
    row("nullspace 100x150", best(m.nullspace), pari)
    for seed in (1, 2, 3):
        rows = split_matrix(seed)
        pool = tessaryn.ExprPool()
        m = as_matrix(pool, rows)
        ev = m.eigenvals()
        assert sum(ev.values()) == 12, ev
        pari = gp_seconds(f"M = {gp_matrix(rows)}", "factor(charpoly(M))", 200)
        row(f"eigenvals 12 ({seed})", best(m.eigenvals), pari)
        # In a fresh pool every call: no node of the closed forms exists yet.
        row(f"eigenvals 12 ({seed}) cold", best(lambda: as_matrix(tessaryn.ExprPool(), rows).eigenvals()), pari)


if __name__ == "__main__":
    main()
