"""Matrix.rank, rref, row_space, nullspace, lu, qr, cholesky,
characteristic_polynomial_lambda_minus_m, eigenvals, eigenvects and
diagonalize: against SymPy and PARI/GP (test_matrix_eigen_reference.json,
written by test_matrix_eigen_reference_make.py), against mpmath's numeric
eigenvalues, and by the identities the answers must satisfy (M v = 0,
L U = P M, Q R = M, L L^T = M, M v = lambda v, M P = P D)."""

import cmath
import fractions
import json
import os
import random

import mpmath
import pytest

import tessaryn
from tessaryn import Matrix

from byte_limits import sweep_byte_limits

with open(os.path.join(os.path.dirname(__file__), "test_matrix_eigen_reference.json")) as f:
    REFERENCE = json.load(f)


def number(pool, q):
    q = fractions.Fraction(q)
    return pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)


def matrix_of(pool, rows):
    return Matrix([[number(pool, e) for e in row] for row in rows])


def exact(e):
    """The exact value of a constant expression."""
    v = tessaryn.evaluate(e, {}, mode="exact").value
    return fractions.Fraction(v)


def cvalue(e, bindings=None):
    r = tessaryn.evaluate(e, bindings or {}, mode="complex")
    assert r.status == "ok", (str(e), r.reason)
    return complex(r.value)


def exact_rows(m):
    return [[exact(e) for e in row] for row in m.to_list()]


def fractions_of(rows):
    return [[fractions.Fraction(e) for e in row] for row in rows]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def numeric_rows(m, bindings=None):
    return [[cvalue(e, bindings) for e in row] for row in m.to_list()]


def close_rows(a, b, tol=1e-9):
    return all(abs(u - v) <= tol * (1 + abs(v)) for ra, rb in zip(a, b) for u, v in zip(ra, rb))


def same_multiset(xs, ys, tol=1e-9):
    """Whether two lists of complex numbers agree up to order."""
    ys = list(ys)
    for u in xs:
        k = min(range(len(ys)), key=lambda j: abs(ys[j] - u))
        if abs(ys[k] - u) > tol * (1 + abs(u)):
            return False
        ys.pop(k)
    return not ys


# --- row reduction and nullspace -------------------------------------------------------------


@pytest.mark.parametrize("case", REFERENCE["rref"], ids=lambda c: "x".join(map(str, (len(c["rows"]), len(c["rows"][0])))))
def test_rref_rank_and_nullspace_match_sympy_and_pari(pool, case):
    m = matrix_of(pool, case["rows"])
    rows = fractions_of(case["rows"])
    assert exact_rows(m.rref()) == fractions_of(case["rref"])
    assert m.rank() == case["rank"] == len(case["pivots"])
    # The nullspace basis is the canonical one of the echelon form, as SymPy's.
    kernel = m.nullspace()
    assert [[exact(e) for e in v.to_list()[i]] for v in kernel for i in range(v.rows)] == [
        [fractions.Fraction(t)] for v in case["nullspace"] for t in v
    ]
    for v in kernel:
        assert v.shape() == (m.cols, 1)
        assert all(x == 0 for row in matmul(rows, exact_rows(v)) for x in row)
    assert len(kernel) + m.rank() == m.cols
    space = m.row_space()
    assert [exact_rows(r)[0] for r in space] == fractions_of(case["rref"])[: case["rank"]]
    cols = m.column_space()
    assert [[r[0] for r in exact_rows(c)] for c in cols] == [[row[p] for row in rows] for p in case["pivots"]]


def test_rank_of_gaussian_and_complex_symbolic_matrices(pool):
    # The imaginary unit is no indeterminate: [[1, I], [I, -1]] is singular
    # although 1 + I^2 is a non-zero polynomial in a symbol I. The rank
    # agrees with the determinant and the nullspace, whose vectors M v = 0
    # at a sample point.
    i, x = pool.imaginary_unit(), pool.symbol("x")
    one, two = pool.integer(1), pool.integer(2)
    cases = [
        ([[one, i], [i, -one]], 1),
        ([[one + i, two], [one, one - i]], 1),
        ([[x, i * x], [i, -one]], 1),
        ([[one, i, two], [i, -one, two * i], [one + i, i - one, two + two * i]], 1),
        ([[one, i], [i, one]], 2),
        ([[x, i], [i, x]], 2),
    ]
    at = {x: 0.37}
    for rows, rank in cases:
        m = Matrix(rows)
        assert m.rank() == rank, rows
        kernel = m.nullspace()
        assert len(kernel) == m.cols - rank, rows
        values = [[cvalue(e, at) for e in row] for row in m.to_list()]
        for v in kernel:
            vec = [cvalue(e, at) for e in (row[0] for row in v.to_list())]
            assert any(abs(t) > 1e-9 for t in vec)
            for row in values:
                assert abs(sum(a * b for a, b in zip(row, vec))) < 1e-9, rows


def test_a_byte_limit_on_the_powers_of_a_rational_nullspace_is_the_stop():
    # Entries 3^k and (2/7)^k as powers: the rational route admits each
    # power's size before forming it. A refusal by the byte limit is the
    # stop; dropped, the call went on by the symbolic route and answered
    # there, at limits below those where the rational route stops.
    k = 40000
    b, c = fractions.Fraction(3) ** k, fractions.Fraction(2, 7) ** k
    rows = [[b, 1, 2], [2 * b, 2, 4], [c, 5, 1]]

    def build():
        p = tessaryn.ExprPool()
        three, two_sevenths = p.integer(3) ** p.integer(k), p.rational(2, 7) ** p.integer(k)
        return Matrix([[three, 1, 2], [2 * three, 2, 4], [two_sevenths, 5, 1]])

    def check(kernel):
        assert len(kernel) == 1
        v = exact_rows(kernel[0])
        assert any(row[0] for row in v)
        assert all(x == 0 for row in matmul(rows, v) for x in row)

    check(build().nullspace())
    # The answers are judged outside the limit, which their exact values
    # would exceed.
    answers = []
    sweep_byte_limits(lambda m: m.nullspace(), lambda got, limit: answers.append(got), setup=build, answers=4,
                      first=24576)
    for kernel in answers:
        check(kernel)


PRIME = (1 << 61) - 1


def rank_mod(rows, p):
    """The rank of an integer matrix modulo the prime p."""
    a = [[v % p for v in row] for row in rows]
    rank, cols = 0, len(a[0])
    for j in range(cols):
        k = next((i for i in range(rank, len(a)) if a[i][j]), None)
        if k is None:
            continue
        a[rank], a[k] = a[k], a[rank]
        inv = pow(a[rank][j], -1, p)
        a[rank] = [v * inv % p for v in a[rank]]
        for i in range(len(a)):
            if i != rank and a[i][j]:
                f = a[i][j]
                a[i] = [(u - f * v) % p for u, v in zip(a[i], a[rank])]
        rank += 1
    return rank


def wide_rows(rng, free, dependent, cols, bits):
    """`free` random rows, then `dependent` sums of two of them."""
    rows = [[rng.getrandbits(bits) - (1 << (bits - 1)) for _ in range(cols)] for _ in range(free)]
    for _ in range(dependent):
        a, b = rng.sample(range(free), 2)
        rows.append([u + v for u, v in zip(rows[a], rows[b])])
    rng.shuffle(rows)
    return rows


# Large enough that the integer echelon form runs in a child process.
@pytest.mark.parametrize("free, dependent, cols, bits", [(100, 0, 100, 4), (60, 30, 110, 4)])
def test_large_rref_spans_the_rows(pool, free, dependent, cols, bits):
    rows = wide_rows(random.Random(free + cols), free, dependent, cols, bits)
    m = matrix_of(pool, rows)
    reduced = exact_rows(m.rref())
    nonzero = [r for r in reduced if any(r)]
    assert reduced[len(nonzero):] == [[0] * cols] * (len(rows) - len(nonzero))
    pivots = [next(j for j, v in enumerate(r) if v) for r in nonzero]
    assert pivots == sorted(set(pivots))
    for k, p in enumerate(pivots):
        assert [r[p] for r in nonzero] == [int(i == k) for i in range(len(nonzero))]
    # Every row is the combination of the echelon rows by its pivot entries,
    # and the echelon rows are as many as the rank: the same row space.
    assert len(nonzero) == m.rank() == rank_mod(rows, PRIME) == free
    echelon = [[v.numerator * pow(v.denominator, -1, PRIME) % PRIME for v in r] for r in nonzero]
    for row in rows:
        combined = [sum(row[p] * e[j] for p, e in zip(pivots, echelon)) % PRIME for j in range(cols)]
        assert combined == [v % PRIME for v in row]
    assert [exact_rows(r)[0] for r in m.row_space()] == nonzero
    kernel = m.nullspace()
    assert len(kernel) == cols - free
    for v in kernel:
        column = [r[0].numerator * pow(r[0].denominator, -1, PRIME) % PRIME for r in exact_rows(v)]
        assert all(sum(a * c for a, c in zip(row, column)) % PRIME == 0 for row in rows)


def test_symbolic_reduction_and_nullspace(pool, x, y):
    m = Matrix([[x, x * y, 1], [2 * x, 2 * x * y, 3], [0, 0, 1]])
    assert m.rank() == 2
    kernel = m.nullspace()
    assert len(kernel) == 1
    point = {x: 0.7, y: -1.3}
    mv = matmul(numeric_rows(m, point), numeric_rows(kernel[0], point))
    assert all(abs(v[0]) < 1e-12 for v in mv)
    assert any(abs(v) > 0.1 for v in sum(numeric_rows(kernel[0], point), []))
    # The Gaussian-rational path: entries in sqrt(-1).
    i = tessaryn.sqrt(pool.integer(-1))
    g = Matrix([[1 + i, 2, 0], [1, 1 - i, 0], [0, 0, 1]])
    (v,) = g.nullspace()
    assert all(abs(r[0]) < 1e-12 for r in matmul(numeric_rows(g), numeric_rows(v)))


def test_rank_of_polynomial_matrices_is_the_rank_at_generic_points(pool, x):
    """Products B C of polynomial matrices in x (degree <= 2, entries left
    unexpanded) have rank at most the inner size: the rank over Q(x) is the
    largest rank of the matrix at rational points, taken at three random
    ones modulo a large prime."""
    rng = random.Random(11)

    def poly(degree):
        return sum(rng.randint(-3, 3) * x ** k for k in range(degree + 1)) + 0 * x

    for trial in range(12):
        r, c = rng.randint(3, 5), rng.randint(3, 5)
        k = rng.randint(1, min(r, c))
        b = [[poly(2) for _ in range(k)] for _ in range(r)]
        cc = [[poly(1) for _ in range(c)] for _ in range(k)]
        m = Matrix([[sum((b[i][l] * cc[l][j] for l in range(k)), pool.integer(0)) for j in range(c)]
                    for i in range(r)])
        at_points = 0
        for _ in range(3):
            point = {x: fractions.Fraction(rng.randint(-10**6, 10**6), rng.randint(1, 10**6))}
            values = [[fractions.Fraction(tessaryn.evaluate(e, point, mode="exact").value) for e in row]
                      for row in m.to_list()]
            at_points = max(at_points, rank_mod(
                [[v.numerator * pow(v.denominator, -1, PRIME) for v in row] for row in values], PRIME))
        assert m.rank() == at_points, (trial, r, c, k)


def test_rank_of_matrices_of_roots_with_square_factors_matches_mpmath(pool):
    """sqrt(8) + sqrt(2) is 3 sqrt(2): the elimination divides by such sums,
    and the zero test decides what is left ((1 - 3 sqrt(2) / (sqrt(8) +
    sqrt(2)) is 0) instead of refusing it as undecided. The rank is checked
    against the determinant in 50 digits."""
    s = lambda n: tessaryn.sqrt(pool.integer(n))
    m = lambda n: mpmath.sqrt(n)
    with mpmath.workdps(50):
        cases = [
            ([[s(8) + s(2), 3], [s(2), 1]], [[m(8) + m(2), 3], [m(2), 1]]),
            ([[s(12) + s(3), 6], [s(3), 2]], [[m(12) + m(3), 6], [m(3), 2]]),
            ([[s(18) - s(2), 4], [s(2), 2]], [[m(18) - m(2), 4], [m(2), 2]]),
            ([[s(50) + s(8), 7], [s(2), 1]], [[m(50) + m(8), 7], [m(2), 1]]),
            ([[s(8) + s(2), 2], [s(2), 1]], [[m(8) + m(2), 2], [m(2), 1]]),
            ([[s(20) + s(5), 1, 0], [s(5), pool.rational(1, 3), 0], [0, 0, s(27) - s(3)]],
             [[m(20) + m(5), 1, 0], [m(5), mpmath.mpf(1) / 3, 0], [0, 0, m(27) - m(3)]]),
        ]
        for rows, values in cases:
            n = len(rows)
            # The rank of these: n when the determinant is not zero, else n - 1
            # (each has a non-zero minor of size n - 1).
            want = n if abs(mpmath.det(mpmath.matrix(values))) > mpmath.mpf(10) ** -40 else n - 1
            assert Matrix(rows).rank() == want, rows


def test_zero_matrices_and_trivial_cases(pool):
    z = Matrix([[pool.integer(0)] * 3] * 3)
    assert z.rank() == 0
    assert z.row_space() == [] and z.column_space() == []
    assert len(z.nullspace()) == 3
    assert Matrix([[pool.integer(1), 2], [3, 4]]).nullspace() == []
    assert exact_rows(Matrix([[pool.integer(1), 2], [2, 4]]).nullspace()[0]) == [[-2], [1]]


def test_undecided_pivots_name_the_entry(pool, x):
    u = tessaryn.sin(x) ** 2 + tessaryn.cos(x) ** 2 - 1
    m = Matrix([[u, 0, 0], [0, 1, 0], [0, 0, 1]])
    for method in ("nullspace", "rank", "rref", "row_space"):
        with pytest.raises(tessaryn.LinearAlgebraError) as info:
            getattr(m, method)()
        assert info.value.code == "E-LINALG-010"
        assert "sin(x)" in str(info.value)


# --- LU, QR, Cholesky ---------------------------------------------------------------------------


def random_rational_rows(rng, r, c):
    return [[fractions.Fraction(rng.randint(-9, 9), rng.randint(1, 4)) if rng.random() > 0.2 else 0
             for _ in range(c)] for _ in range(r)]


def test_lu_multiplies_back(pool):
    rng = random.Random(4)
    for trial in range(20):
        r, c = rng.randint(1, 5), rng.randint(1, 5)
        rows = random_rational_rows(rng, r, c)
        L, U, perm = matrix_of(pool, rows).lu()
        assert L.shape() == (r, r) and U.shape() == (r, c)
        assert sorted(perm) == list(range(r))
        assert matmul(exact_rows(L), exact_rows(U)) == [rows[p] for p in perm]
        l, u = exact_rows(L), exact_rows(U)
        assert all(l[i][i] == 1 and all(l[i][j] == 0 for j in range(i + 1, r)) for i in range(r))
        assert all(u[i][j] == 0 for i in range(r) for j in range(min(i, c)))
    # A zero top-left entry: the permutation is not increasing.
    _, _, perm = Matrix([[pool.integer(0), 1], [2, 3]]).lu()
    assert perm == [1, 0]


def test_lu_of_a_symbolic_matrix(pool, x, y):
    m = Matrix([[x, 1, y], [1, y, 2], [y, 0, x]])
    L, U, perm = m.lu()
    point = {x: 0.3, y: 1.7}
    rows = numeric_rows(m, point)
    assert close_rows(matmul(numeric_rows(L, point), numeric_rows(U, point)), [rows[p] for p in perm])


def test_qr_multiplies_back_with_orthonormal_columns(pool, x):
    rng = random.Random(6)
    cases = [random_rational_rows(rng, rng.randint(2, 4), rng.randint(1, 3)) for _ in range(8)]
    cases.append([[1, 1], [1, 1]])
    for rows in cases:
        m = matrix_of(pool, rows)
        Q, R = m.qr()
        q, r = numeric_rows(Q), numeric_rows(R)
        assert close_rows(matmul(q, r), [[complex(v) for v in row] for row in rows])
        assert all(r[i][j] == 0 for i in range(len(r)) for j in range(i))
        qtq = matmul([list(col) for col in zip(*q)], q)
        for i in range(len(qtq)):
            for j in range(len(qtq)):
                # Orthonormal, or zero columns where no direction is left.
                assert abs(qtq[i][j] - (i == j)) < 1e-9 or (i == j and abs(qtq[i][j]) < 1e-9)
    Q, R = Matrix([[x, 1], [1, x]]).qr()
    point = {x: 0.45}
    assert close_rows(matmul(numeric_rows(Q, point), numeric_rows(R, point)), [[0.45, 1], [1, 0.45]])


def assert_qr_at_points(rows, Q, R, symbols, seed):
    """Q R = A, Q^T Q = I (or a zero column where no direction is left) and
    R upper triangular with a non-negative diagonal at random real points:
    these fix the factorisation of a full-rank real matrix uniquely."""
    rng = random.Random(seed)
    for _ in range(3):
        point = {s: rng.uniform(0.2, 2.0) for s in symbols}
        a = [[cvalue(e, point) for e in row] for row in rows]
        q, r = numeric_rows(Q, point), numeric_rows(R, point)
        n = len(r)
        assert close_rows(matmul(q, r), a)
        assert all(abs(r[i][j]) < 1e-9 for i in range(n) for j in range(i))
        assert all(abs(r[i][i].imag) < 1e-9 and r[i][i].real > -1e-9 for i in range(n))
        qtq = matmul([list(col) for col in zip(*q)], q)
        for i in range(n):
            for j in range(n):
                assert abs(qtq[i][j] - (i == j)) < 1e-9 or (i == j and abs(qtq[i][j]) < 1e-9), (i, j, qtq)


def test_qr_of_symbolic_matrices_keeps_one_root_per_column(pool, x, y):
    # Gram-Schmidt on expressions nests each column's root in the next
    # column's radicand: on this 4 x 4 matrix that ran for minutes and past
    # gigabytes. The generous frame turns such a swell into a stop instead
    # of an exhausted machine; the answer must be exact at every point.
    one = pool.integer(1)
    a4 = [[pool.integer(3), x + 2, pool.integer(-1), pool.integer(-1)],
          [x - 2, y, pool.integer(2), x * y],
          [pool.integer(-3), pool.rational(-3, 4), pool.integer(-1), pool.integer(-2)],
          [pool.integer(-2), x * y, pool.integer(2), pool.integer(-1)]]
    cases = [
        a4,
        [[tessaryn.sin(x) * y if (i, j) in ((1, 3), (3, 1)) else e for j, e in enumerate(row)]
         for i, row in enumerate(a4)],
        [row[:3] for row in a4[:3]],
        # dependent columns, a rank-one matrix, a wide one, rational
        # functions, a zero column
        [[x, 2 * x, one], [y, 2 * y, pool.integer(0)], [one, pool.integer(2), x]],
        [[x, x * y], [one, y]],
        [[x, one, y], [one, y, x]],
        [[1 / (x + 1), y], [x, 1 / (y * y + 2)]],
        [[pool.integer(0), x], [pool.integer(0), y]],
        [[tessaryn.exp(x), y, one], [one, tessaryn.exp(y), x], [x * y, one, tessaryn.sqrt(x + y)]],
    ]
    tessaryn.push_budget(wall_ms=60000, max_bytes=2 << 30)
    try:
        for k, rows in enumerate(cases):
            Q, R = Matrix(rows).qr()
            assert_qr_at_points(rows, Q, R, (x, y), seed=k)
    finally:
        tessaryn.pop_budget()


def test_qr_of_float_matrices_is_floats_against_mpmath(pool):
    # Float entries are atoms the simplifier keeps: Gram-Schmidt on their
    # expressions nested each column's root in the next radicand and ran for
    # minutes on a 4 x 4 matrix. The factors are floats of the exact Q and R
    # of the floats' values: Q R = A for every shape, against mpmath's QR
    # for full column rank (signs made to give R a positive diagonal), and
    # dependent columns give the exact zero on R's diagonal, as for rational
    # matrices.
    rng = random.Random(11)
    cases = [[[rng.uniform(-2, 2) for _ in range(c)] for _ in range(r)] for r, c in ((4, 4), (5, 5), (6, 3), (3, 2))]
    dependent = [[0.5, 1.0, 0.25], [1.5, 3.0, -2.0], [-2.0, -4.0, 1.0]]  # column 2 = 2 column 1
    wide = [[1.0, 2.0, 3.0, 4.0], [0.5, -1.0, 0.0, 2.0]]
    tessaryn.push_budget(wall_ms=20000)
    try:
        for rows in cases + [dependent, wide]:
            Q, R = Matrix([[pool.float(v) for v in row] for row in rows]).qr()
            for e in [e for row in Q.to_list() + R.to_list() for e in row]:
                assert e.node()[0] in ("float", "integer"), str(e)
            q = [[v.real for v in row] for row in numeric_rows(Q)]
            r = [[v.real for v in row] for row in numeric_rows(R)]
            assert close_rows(matmul(q, r), rows, 1e-14)
            n = len(rows[0])
            assert all(r[i][j] == 0 for i in range(n) for j in range(min(i, n)))
            if rows is dependent:
                assert r[1][1] == 0 and abs(r[0][1] - 2 * r[0][0]) <= 1e-14 * abs(r[0][1])
                qtq = matmul([list(col) for col in zip(*q)], q)
                assert close_rows(qtq, [[float(i == j) for j in range(3)] for i in range(3)], 1e-14)
                continue
            if rows is wide:
                # Two directions: the last two columns of Q are zero.
                assert all(row[2] == 0 and row[3] == 0 for row in q)
                continue
            with mpmath.workdps(40):
                mq, mr = mpmath.qr(mpmath.matrix(rows), mode="skinny")
                signs = [1 if mr[i, i] >= 0 else -1 for i in range(n)]
                for i in range(len(rows)):
                    for j in range(n):
                        assert abs(q[i][j] - float(mq[i, j] * signs[j])) <= 1e-14, (i, j)
                for i in range(n):
                    for j in range(n):
                        assert abs(r[i][j] - float(mr[i, j] * signs[i])) <= 1e-14 * (1 + abs(r[i][j])), (i, j)
    finally:
        tessaryn.pop_budget()


def test_cholesky(pool, x):
    assert str(Matrix([[pool.integer(4), 2], [2, 3]]).cholesky()) == "[[2, 0], [1, sqrt(2)]]"
    rng = random.Random(8)
    for trial in range(8):
        n = rng.randint(1, 4)
        a = random_rational_rows(rng, n, n)
        spd = [[sum(a[k][i] * a[k][j] for k in range(n)) + (i == j) for j in range(n)] for i in range(n)]
        L = matrix_of(pool, spd).cholesky()
        l = numeric_rows(L)
        assert close_rows(matmul(l, [list(c) for c in zip(*l)]), [[complex(v) for v in row] for row in spd])
        assert all(l[i][j] == 0 for i in range(n) for j in range(i + 1, n))
    L = Matrix([[x ** 2 + 1, x], [x, x ** 2 + 1]]).cholesky()
    point = {x: 0.8}
    l = numeric_rows(L, point)
    assert close_rows(matmul(l, [list(c) for c in zip(*l)]), [[1.64, 0.8], [0.8, 1.64]])
    refusals = [
        (Matrix([[pool.integer(1), 2], [2, 1]]), "E-LINALG-003"),
        (Matrix([[pool.integer(1), 2], [3, 4]]), "E-LINALG-003"),
        (Matrix([[pool.integer(1), 2, 3]]), "E-LINALG-001"),
        (Matrix([[pool.integer(1), x], [x, x ** 2]]), "E-LINALG-003"),  # the second pivot is proved zero
        (Matrix([[tessaryn.sin(x) ** 2 + tessaryn.cos(x) ** 2 - 1]]), "E-LINALG-010"),
    ]
    for m, code in refusals:
        with pytest.raises(tessaryn.LinearAlgebraError) as info:
            m.cholesky()
        assert info.value.code == code


# --- characteristic polynomial and eigenvalues -----------------------------------------------


@pytest.mark.parametrize("case", REFERENCE["eigen"], ids=lambda c: str(len(c["rows"])))
def test_characteristic_polynomial_matches_pari(pool, case):
    m = matrix_of(pool, case["rows"])
    p, lam = m.characteristic_polynomial_lambda_minus_m()
    coeffs = [fractions.Fraction(c) for c in case["charpoly"]]
    for t in (fractions.Fraction(-3, 2), fractions.Fraction(0), fractions.Fraction(5), fractions.Fraction(7, 3)):
        want = sum(c * t ** (len(coeffs) - 1 - k) for k, c in enumerate(coeffs))
        assert fractions.Fraction(tessaryn.evaluate(p, {lam: t}, mode="exact").value) == want


@pytest.mark.parametrize("case", REFERENCE["eigen"], ids=lambda c: str(len(c["rows"])))
def test_eigenvalues_match_pari_and_mpmath(pool, case):
    m = matrix_of(pool, case["rows"])
    ev = m.eigenvals()
    assert sum(ev.values()) == m.rows
    values = [cvalue(e) for e, k in ev.items() for _ in range(k)]
    pari = [complex(float(re), float(im)) for re, im in case["roots"]]
    assert same_multiset(values, pari, 1e-8)
    mpmath.mp.dps = 30
    numeric, _ = mpmath.eig(mpmath.matrix([[mpmath.mpf(fractions.Fraction(e).numerator) / fractions.Fraction(e).denominator
                                            for e in row] for row in case["rows"]]))
    # Repeated eigenvalues of a defective matrix are only accurate to about
    # the square root of the working precision.
    assert same_multiset(values, [complex(z) for z in numeric], 1e-6)
    # Listed by ascending text; distinct keys are distinct numbers (equal
    # roots are merged into one key with their multiplicity).
    texts = [str(e) for e in ev]
    assert texts == sorted(texts, key=lambda s: s.encode())
    distinct = [cvalue(e) for e in ev]
    assert all(abs(u - v) > 1e-9 for i, u in enumerate(distinct) for v in distinct[i + 1:])


@pytest.mark.parametrize("case", REFERENCE["eigen"], ids=lambda c: str(len(c["rows"])))
def test_eigenvectors_and_diagonalisation(pool, case):
    m = matrix_of(pool, case["rows"])
    mn = numeric_rows(m)
    n = m.rows
    try:
        triples = m.eigenvects()
    except tessaryn.EigenError as e:
        # Only the trigonometric and Cardano closed forms of an irreducible
        # cubic may defeat the zero test of the elimination.
        assert e.code == "E-LINALG-010" and 3 in case["factor_degrees"]
        return
    assert [t[0] for t in triples] == list(m.eigenvals())
    geometric = 0
    for value, mult, vectors in triples:
        lam = cvalue(value)
        assert 1 <= len(vectors) <= mult
        geometric += len(vectors)
        for v in vectors:
            vn = numeric_rows(v)
            assert v.shape() == (n, 1)
            assert max(abs(r[0]) for r in vn) > 1e-9
            assert close_rows(matmul(mn, vn), [[lam * r[0]] for r in vn], 1e-8)
    if geometric < n:
        with pytest.raises(tessaryn.EigenError) as info:
            m.diagonalize()
        assert info.value.code == "E-EIGEN-005"
        return
    P, D = m.diagonalize()
    p, d = numeric_rows(P), numeric_rows(D)
    assert close_rows(matmul(mn, p), matmul(p, d), 1e-8)
    assert all(d[i][j] == 0 for i in range(n) for j in range(n) if i != j)
    assert abs(complex(mpmath.det(mpmath.matrix(p)))) > 1e-9


def test_documented_eigen_cases(pool, x):
    one = pool.integer(1)
    ev = Matrix([[one, 0], [0, 1]]).eigenvals()
    assert [(str(k), v) for k, v in ev.items()] == [("1", 2)]
    assert [str(k) for k in Matrix([[pool.integer(2), 0], [0, 1]]).eigenvals()] == ["1", "2"]
    P, D = Matrix([[pool.integer(2), 0], [0, 3]]).diagonalize()
    assert str(P) == "[[-1, 0], [0, -1]]" and str(D) == "[[2, 0], [0, 3]]"
    (value, mult, vectors), = Matrix([[pool.integer(0), 1], [0, 0]]).eigenvects()
    assert (str(value), mult, len(vectors)) == ("0", 2, 1)
    with pytest.raises(tessaryn.EigenError) as info:
        Matrix([[one, 1], [0, 1]]).diagonalize()
    assert info.value.code == "E-EIGEN-005"
    # [[0, -1], [1, 0]]: eigenvectors in sqrt(-1), M P = P D proved.
    P, D = Matrix([[pool.integer(0), -1], [1, 0]]).diagonalize()
    assert close_rows(matmul([[0, -1], [1, 0]], numeric_rows(P)), matmul(numeric_rows(P), numeric_rows(D)))


def test_symbolic_eigenvalues(pool):
    a, b, c, d = (pool.symbol(s) for s in "abcd")
    m = Matrix([[a, b], [c, d]])
    ev = m.eigenvals()
    for point in ({a: 1.5, b: 0.25, c: 2.0, d: -0.75}, {a: 0.1, b: -3.0, c: 1.0, d: 0.4}):
        values = [cvalue(e, point) for e in ev]
        mpmath.mp.dps = 20
        numeric, _ = mpmath.eig(mpmath.matrix([[point[a], point[b]], [point[c], point[d]]]))
        assert same_multiset(values, [complex(z) for z in numeric])
    P, D = Matrix([[a, b], [b, a]]).diagonalize()
    point = {a: 1.3, b: 0.4}
    mn = [[1.3, 0.4], [0.4, 1.3]]
    assert close_rows(matmul(mn, numeric_rows(P, point)), matmul(numeric_rows(P, point), numeric_rows(D, point)))


def test_one_by_one_matrices_have_their_entry_as_eigenvalue(pool, x):
    # [a] has the one eigenvalue a, the eigenvector [1] and is diagonal.
    for entry, point in ((x, {x: 0.7}), (pool.float(1.5), {}), (tessaryn.sin(x) + 2, {x: 0.3})):
        m = Matrix([[entry]])
        ((value, mult),) = m.eigenvals().items()
        assert mult == 1 and cvalue(value, point) == pytest.approx(cvalue(entry, point))
        ((value, mult, vectors),) = m.eigenvects()
        assert mult == 1 and len(vectors) == 1
        assert close_rows(matmul([[cvalue(entry, point)]], numeric_rows(vectors[0], point)),
                          [[cvalue(value, point) * numeric_rows(vectors[0], point)[0][0]]])
        P, D = m.diagonalize()
        (p,), (d,) = numeric_rows(P, point)[0], numeric_rows(D, point)[0]
        assert p != 0 and d == pytest.approx(cvalue(entry, point))


def test_eigen_refusals(pool, x):
    one = pool.integer(1)
    for method in ("eigenvals", "eigenvects", "diagonalize", "characteristic_polynomial_lambda_minus_m"):
        with pytest.raises(tessaryn.EigenError) as info:
            getattr(Matrix([[one, 2, 3]]), method)()
        assert info.value.code == "E-EIGEN-001"
    quartic = Matrix([[pool.integer(0), 0, 0, -2], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]])
    with pytest.raises(tessaryn.EigenError) as info:
        quartic.eigenvals()
    assert info.value.code == "E-EIGEN-004" and "degree 4" in str(info.value)
    # An eigenvector elimination that cannot decide a pivot names it.
    u = tessaryn.sin(x) ** 2 + tessaryn.cos(x) ** 2
    with pytest.raises(tessaryn.EigenError) as info:
        Matrix([[u, 0, 0], [0, one, 0], [0, 0, 2]]).eigenvects()
    assert info.value.code == "E-LINALG-010" and "sin(x)" in str(info.value)


def test_fresh_lambda_symbols(pool):
    m = Matrix([[pool.integer(1), 2], [3, 4]])
    p1, l1 = m.characteristic_polynomial_lambda_minus_m()
    p2, l2 = m.characteristic_polynomial_lambda_minus_m()
    assert l1 != l2 and str(l1).startswith("__eigen_lambda_") and str(l2).startswith("__eigen_lambda_")
    assert int(str(l2)[15:]) > int(str(l1)[15:])
    for t in (fractions.Fraction(-7, 2), 0, 3, 11):
        assert tessaryn.evaluate(p1, {l1: t}, mode="exact").value == tessaryn.evaluate(p2, {l2: t}, mode="exact").value
    assert str(l1) not in str(p2)
    # The minimal polynomial draws from the same counter: no name twice.
    import re
    names = set()
    for _ in range(3):
        for text in (str(m.minimal_polynomial()), str(m.characteristic_polynomial_lambda_minus_m()[1])):
            (name,) = set(re.findall(r"__eigen_lambda_\d+", text))
            assert name not in names
            names.add(name)
    # A user symbol with the next names: never taken as lambda.
    k = int(str(l2)[15:])
    users = [pool.symbol(f"__eigen_lambda_{k + j}") for j in range(1, 4)]
    um = Matrix([[users[0], users[1]], [0, users[2]]])
    p, lam = um.characteristic_polynomial_lambda_minus_m()
    assert lam not in users
    for t in (2, -5):
        point = {lam: t, users[0]: 3, users[1]: 7, users[2]: -1}
        assert tessaryn.evaluate(p, point, mode="exact").value == (t - 3) * (t + 1)


def test_depth_is_checked(pool, x):
    deep = x
    for _ in range(2100):
        deep = tessaryn.sin(deep)
    m = Matrix([[deep, 1], [0, 1]])
    for method in ("rank", "rref", "row_space", "nullspace", "lu", "qr", "cholesky", "eigenvals", "eigenvects",
                   "diagonalize", "characteristic_polynomial_lambda_minus_m"):
        with pytest.raises(tessaryn.DepthLimitError):
            getattr(m, method)()


def test_long_eigen_work_stops_on_the_budget(pool):
    g = [[pool.symbol(f"g{r}_{c}") for c in range(14)] for r in range(14)]
    tessaryn.push_budget(wall_ms=300)
    try:
        for method in ("characteristic_polynomial_lambda_minus_m", "eigenvals"):
            with pytest.raises(tessaryn.BudgetExceededError) as info:
                getattr(Matrix(g), method)()
            assert info.value.code == "E-BUDGET-001"
    finally:
        tessaryn.pop_budget()
