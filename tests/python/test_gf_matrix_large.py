"""Large matrices over a prime field: the eliminations that poll the budget
give the answers FLINT's do.

Above about 10^9 entry updates (a 1024 x 1024 matrix) the determinant,
rank, reduced form, kernel, solution and inverse are eliminated a pivot at a
time with the budget polled between pivots (the stop table checks that they
stop); these tests check the answers against identities that hold
whichever way they were found.
"""
import random

import tessaryn as T

P = 65537
N = 1024


def random_matrix(rng, rows, cols):
    return [[rng.randrange(P) for _ in range(cols)] for _ in range(rows)]


def test_determinant_of_a_known_block_matrix():
    # A 3 x 3 block, the identity below it, two rows exchanged: the
    # determinant is minus that of the block.
    F = T.FiniteField(P)
    block = [[2, 3, 5], [7, 11, 13], [17, 19, 23]]
    rows = [[0] * N for _ in range(N)]
    for i in range(3):
        rows[i][:3] = block[i]
    for i in range(3, N):
        rows[i][i] = 1
    rows[0], rows[5] = rows[5], rows[0]
    # det(block) = -78 by cofactors.
    assert T.GfMatrix(F, rows).determinant() == 78
    rows[7] = [0] * N
    assert T.GfMatrix(F, rows).determinant() == 0


def test_rank_kernel_and_solution_of_a_deficient_matrix():
    F = T.FiniteField(P)
    rng = random.Random(5)
    # The last 5 columns are combinations of the first two: rank N - 5.
    rows = random_matrix(rng, N, N - 5)
    for r in rows:
        r.extend([(r[0] + k * r[1]) % P for k in range(1, 6)])
    A = T.GfMatrix(F, rows)
    assert A.rank() == N - 5
    K = A.nullspace()
    assert K.shape() == (N, 5) and A.mul(K).is_zero() and K.rank() == 5
    x = T.GfMatrix(F, random_matrix(rng, N, 2))
    b = A.mul(x)
    y = A.solve(b)
    assert A.mul(y).to_list() == b.to_list()


def test_characteristic_polynomial_of_a_permuted_block_matrix():
    # The block and the identity, with two indices exchanged in rows and
    # columns alike (a similarity): det(xI - A) = (x^3 - 36x^2 - 32x + 78)(x - 1)^(N - 3).
    F = T.FiniteField(P)
    block = [[2, 3, 5], [7, 11, 13], [17, 19, 23]]
    rows = [[0] * N for _ in range(N)]
    for i in range(3):
        rows[i][:3] = block[i]
    for i in range(3, N):
        rows[i][i] = 1
    rows[0], rows[5] = rows[5], rows[0]
    for r in rows:
        r[0], r[5] = r[5], r[0]
    want = [78 % P, -32 % P, -36 % P, 1]
    for _ in range(N - 3):
        shifted = [0] + want
        want = [(shifted[k] - (want[k] if k < len(want) else 0)) % P for k in range(len(shifted))]
    assert T.GfMatrix(F, rows).charpoly() == want
