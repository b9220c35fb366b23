"""Large matrices: the paths that poll the budget give the answers FLINT's do.

Over a prime field, above about 10^9 entry updates (a 1024 x 1024 matrix)
the determinant, rank, reduced form, kernel, solution and inverse are
eliminated a pivot at a time with the budget polled between pivots.

Over an extension field, from about 2^22 weighted entry updates (a 128 x 128
matrix over GF(4)) the eliminations and, from 2^24, the product run in a
child process; from n^3 k = 2^20 the characteristic polynomial is a polled
Hessenberg reduction; from 2^19 entries the matrix is made, copied and
combined entry-wise with polls. The stop table checks that they stop; these
tests check the answers against identities that hold whichever way they
were found, and against a table-driven GF(p^k) reference written here.
"""
import random

import pytest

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


# --- extension fields -------------------------------------------------------------------

class Gfq:
    """GF(p^k) with the field's own defining polynomial: an element is its
    number sum c_i p^i (c_i its coefficients, lowest first), added and
    multiplied through full tables built by polynomial arithmetic."""

    def __init__(self, field):
        self.F = field
        p, k = field.characteristic, field.degree
        self.p, self.k, self.q = p, k, p ** k
        f = field.defining_polynomial()  # ascending, monic, degree k

        def coeffs(t):
            return [(t // p ** i) % p for i in range(k)]

        def number(c):
            return sum(int(v) * p ** i for i, v in enumerate(c))

        def polymul(a, b):
            out = [0] * (2 * k - 1)
            for i, x in enumerate(a):
                for j, y in enumerate(b):
                    out[i + j] = (out[i + j] + x * y) % p
            for d in range(2 * k - 2, k - 1, -1):
                c = out[d]
                if c:
                    for i in range(k + 1):
                        out[d - k + i] = (out[d - k + i] - c * f[i]) % p
            return out[:k]

        cs = [coeffs(t) for t in range(self.q)]
        self.coeffs, self.number = coeffs, number
        self.add = [[number([(x + y) % p for x, y in zip(cs[a], cs[b])]) for b in range(self.q)] for a in range(self.q)]
        self.mul = [[number(polymul(cs[a], cs[b])) for b in range(self.q)] for a in range(self.q)]
        self.neg = [number([(-x) % p for x in cs[a]]) for a in range(self.q)]
        self.inv = [0] + [next(b for b in range(1, self.q) if self.mul[a][b] == 1) for a in range(1, self.q)]

    def sub(self, a, b):
        return self.add[a][self.neg[b]]

    def element(self, t):
        """The binding's form of element t: its k coefficients."""
        return self.coeffs(t)

    def matrix(self, rows):
        return T.GfMatrix(self.F, [[self.element(t) for t in row] for row in rows])

    def numbers(self, m):
        return [[self.number(e) for e in row] for row in m.to_list()]

    def rref(self, rows):
        """The reduced row echelon form (unique), its pivots and the
        determinant of the square case, by Gauss-Jordan."""
        a = [list(r) for r in rows]
        m, n = len(a), len(a[0]) if a else 0
        det, r, pivots = 1, 0, []
        for c in range(n):
            piv = next((i for i in range(r, m) if a[i][c]), None)
            if piv is None:
                det = 0
                continue
            if piv != r:
                a[r], a[piv] = a[piv], a[r]
                det = self.neg[det]
            det = self.mul[det][a[r][c]]
            iv = self.inv[a[r][c]]
            a[r] = [self.mul[iv][x] for x in a[r]]
            prow = a[r]
            for i in range(m):
                f = a[i][c]
                if i != r and f:
                    mf = self.mul[f]
                    a[i] = [self.sub(x, mf[y]) for x, y in zip(a[i], prow)]
            pivots.append(c)
            r += 1
            if r == m:
                break
        return a, pivots, det if len(pivots) == m == n else 0

    def product_row(self, row, b):
        out = [0] * len(b[0])
        for x, brow in zip(row, b):
            if x:
                mx = self.mul[x]
                out = [self.add[o][mx[y]] for o, y in zip(out, brow)]
        return out


def random_rows(rng, q, rows, cols):
    return [[rng.randrange(q) for _ in range(cols)] for _ in range(rows)]


def low_rank_rows(G, rng, n, rank):
    """An n x n matrix of the given rank: a product n x rank times rank x n
    of random matrices, by the reference."""
    a = random_rows(rng, G.q, n, rank)
    b = random_rows(rng, G.q, rank, n)
    return [G.product_row(row, b) for row in a]


# Fields of small order (the reference tables have q^2 entries) and sizes
# above the thresholds: n^3 k at least 2^22 for the eliminations in a child.
EXTENSIONS = [((2, 2), 130), ((3, 3), 112), ((7, 2), 130)]


@pytest.mark.parametrize("pk,n", EXTENSIONS)
def test_eliminations_over_an_extension_field_match_the_reference(pk, n):
    G = Gfq(T.FiniteField(*pk))
    rng = random.Random(pk[0] * 100 + n)
    rows = low_rank_rows(G, rng, n, n - 7)
    A = G.matrix(rows)
    want, pivots, _ = G.rref(rows)
    R = A.rref()
    assert G.numbers(R.matrix) == want and R.pivots() == pivots and R.rank == n - 7
    assert R.transform.mul(A) == R.matrix and R.transform.rank() == n
    assert A.rank() == n - 7 and A.determinant() == G.element(0)
    # FLINT's basis of the kernel: for each free column c, 1 at c and minus
    # row i's entry of column c at pivot i.
    free = [c for c in range(n) if c not in pivots]
    basis = [[0] * len(free) for _ in range(n)]
    for d, c in enumerate(free):
        basis[c][d] = 1
        for i, pc in enumerate(pivots):
            basis[pc][d] = G.neg[want[i][c]]
    assert G.numbers(A.nullspace()) == basis
    # A solution of A X = B for a B in the column space, and none for one
    # outside it.
    X0 = G.matrix(random_rows(rng, G.q, n, 3))
    B = A.mul(X0)
    assert A.mul(A.solve(B)) == B
    outside = [[G.element(0)] * 1 for _ in range(n)]
    # A vector off the column space: the column space has a left kernel
    # vector y (y A = 0); any b with y b != 0 is inconsistent.
    y = A.transpose().nullspace().transpose().to_list()[0]
    j = next(i for i, e in enumerate(y) if G.number(e))
    outside[j] = [G.element(1)]
    with pytest.raises(T.FiniteFieldError):
        A.solve(T.GfMatrix(G.F, outside))
    with pytest.raises(T.FiniteFieldError):
        A.inverse()


@pytest.mark.parametrize("pk,n", EXTENSIONS)
def test_determinant_and_inverse_over_an_extension_field(pk, n):
    G = Gfq(T.FiniteField(*pk))
    rng = random.Random(pk[1] * 100 + n)
    while True:
        rows = random_rows(rng, G.q, n, n)
        _, _, det = G.rref(rows)
        if det:
            break
    A = G.matrix(rows)
    assert A.determinant() == G.element(det)
    Ai = A.inverse()
    I = T.GfMatrix.identity(G.F, n)
    assert A.mul(Ai) == I and Ai.mul(A) == I
    # det is multiplicative: det(A A) = det(A)^2.
    assert A.mul(A).determinant() == G.element(G.mul[det][det])


@pytest.mark.parametrize("pk,n", [((2, 2), 110), ((3, 3), 90), ((7, 2), 100)])
def test_characteristic_polynomial_of_a_disguised_companion_matrix(pk, n):
    # P C P^-1 for the companion matrix C of a random monic f: its
    # characteristic polynomial is f.
    G = Gfq(T.FiniteField(*pk))
    rng = random.Random(n)
    f = [rng.randrange(G.q) for _ in range(n)] + [1]
    comp = [[0] * n for _ in range(n)]
    for i in range(1, n):
        comp[i][i - 1] = 1
    for i in range(n):
        comp[i][n - 1] = G.neg[f[i]]
    C = G.matrix(comp)
    while True:
        P = G.matrix(random_rows(rng, G.q, n, n))
        if P.rank() == n:
            break
    A = P.mul(C).mul(P.inverse())
    assert A.charpoly() == [G.element(c) for c in f]
    assert C.charpoly() == [G.element(c) for c in f]


def test_product_over_an_extension_field_matches_the_reference():
    G = Gfq(T.FiniteField(3, 2))
    rng = random.Random(9)
    a, b = random_rows(rng, G.q, 260, 140), random_rows(rng, G.q, 140, 250)
    A, B = G.matrix(a), G.matrix(b)
    got = G.numbers(A.mul(B))
    for i in rng.sample(range(260), 12):
        assert got[i] == G.product_row(a[i], b)
    # (A B)^T = B^T A^T, each product in a child.
    assert A.mul(B).transpose() == B.transpose().mul(A.transpose())


def test_entrywise_operations_of_a_large_extension_matrix():
    # 2^19 entries and more are made and visited with polls.
    G = Gfq(T.FiniteField(3, 2))
    rng = random.Random(4)
    n = 730
    a, b = random_rows(rng, G.q, n, n), random_rows(rng, G.q, n, n)
    A, B = G.matrix(a), G.matrix(b)
    c = 5
    cases = [
        (A.add(B), [[G.add[x][y] for x, y in zip(r, s)] for r, s in zip(a, b)]),
        (A.sub(B), [[G.sub(x, y) for x, y in zip(r, s)] for r, s in zip(a, b)]),
        (-A, [[G.neg[x] for x in r] for r in a]),
        (A.scalar_mul(G.element(c)), [[G.mul[c][x] for x in r] for r in a]),
        (A.transpose(), [list(col) for col in zip(*a)]),
        (A.__copy__(), a),
        (T.GfMatrix.from_flat(G.F, n, n, [G.element(x) for r in a for x in r]), a),
    ]
    for got, want in cases:
        assert G.numbers(got) == want
    Z = T.GfMatrix.zeros(G.F, n, n)
    assert Z.is_zero() and A.sub(A) == Z and T.GfMatrix.identity(G.F, n).mul(A) == A


def test_a_tall_matrix_reads_its_rows_in_order():
    # 100000 rows of two entries (and as many empty rows): the read polls
    # per row and per entry; the rows come back as given, and the columns as
    # the transpose's rows.
    F = T.FiniteField(7)
    rng = random.Random(6)
    rows = [[rng.randrange(7), rng.randrange(7)] for _ in range(100_000)]
    A = T.GfMatrix(F, rows)
    assert A.shape() == (100_000, 2) and A.to_list() == rows
    assert A.transpose().to_list() == [[r[0] for r in rows], [r[1] for r in rows]]
    assert T.GfMatrix(F, [[]] * 100_000).shape() == (100_000, 0)


@pytest.mark.parametrize("call", [
    lambda A: A.rank(), lambda A: A.rref(), lambda A: A.determinant(), lambda A: A.nullspace(),
    lambda A: A.inverse(), lambda A: A.solve(A), lambda A: A.mul(A), lambda A: A.charpoly(),
    lambda A: A.add(A), lambda A: A.transpose(), lambda A: A.__copy__(),
    lambda A: T.GfMatrix.zeros(A.field, 1500, 1500)])
def test_a_stopped_extension_call_leaves_no_refusal_behind(call):
    q = T.FiniteField(2, 2)
    rng = random.Random(2)
    n = 730
    A = T.GfMatrix(q, [[[rng.randrange(2), rng.randrange(2)] for _ in range(n)] for _ in range(n)])
    T.push_budget(max_steps=3)
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            call(A)
        assert info.value.code == "E-BUDGET-002"
    finally:
        T.pop_budget()
    # The next calls run to the end with the answers of a fresh process.
    small = T.GfMatrix(q, [[[0, 1], 1], [1, [0, 1]]])
    assert small.determinant() == [0, 1] and small.inverse().mul(small) == T.GfMatrix.identity(q, 2)
    assert A.mul(T.GfMatrix.identity(q, n)) == A
