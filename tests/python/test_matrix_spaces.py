"""Matrix.column_space and Matrix.minimal_polynomial, checked against
independent computations in exact Python arithmetic: the pivot columns of a
plain Gauss elimination over Fractions, and the least k for which M^k lies
in the span of I, M, ..., M^(k-1)."""

import ast
import fractions
import random
import re

import pytest

import tessaryn
from tessaryn import Matrix

F = fractions.Fraction


def node_value(e):
    node = tessaryn.simplify(e).value.node()
    assert node[0] in ("integer", "rational"), node
    return F(int(node[1]), int(node[2]) if node[0] == "rational" else 1)


def to_expr_rows(pool, rows):
    return [[pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)
             for q in row] for row in rows]


def independent_columns(rows):
    """Indices of the columns not in the span of the columns before them."""
    basis = []  # reduced vectors with their pivot index
    picked = []
    for j in range(len(rows[0])):
        v = [row[j] for row in rows]
        for pivot, b in basis:
            if v[pivot] != 0:
                f = v[pivot] / b[pivot]
                v = [a - f * c for a, c in zip(v, b)]
        nz = [i for i, a in enumerate(v) if a != 0]
        if nz:
            basis.append((nz[0], v))
            picked.append(j)
    return picked


def random_rank_deficient(rng, r, c, k):
    a = [[F(rng.randint(-5, 5), rng.randint(1, 3)) for _ in range(k)] for _ in range(r)]
    b = [[F(rng.randint(-4, 4)) for _ in range(c)] for _ in range(k)]
    return [[sum(a[i][t] * b[t][j] for t in range(k)) for j in range(c)] for i in range(r)]


def test_column_space_of_rational_matrices_matches_an_independent_elimination(pool):
    rng = random.Random(11)
    for _ in range(40):
        r, c = rng.randint(1, 6), rng.randint(1, 6)
        rows = random_rank_deficient(rng, r, c, rng.randint(0, min(r, c)))
        space = Matrix(to_expr_rows(pool, rows)).column_space()
        expected = independent_columns(rows)
        assert len(space) == len(expected)
        for col, j in zip(space, expected):
            assert col.shape() == (r, 1)
            # The columns of the matrix itself, not of its echelon form.
            assert [node_value(e[0]) for e in col.to_list()] == [row[j] for row in rows]


def test_column_space_of_symbolic_matrices(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    cases = [
        # (rows, indices of the pivot columns)
        ([[x, y], [x, y]], [0]),
        ([[x, 1], [0, x]], [0, 1]),
        # x - x is proved zero, so the first column has no pivot.
        ([[x - x, 1, y], [0, 2, 2 * y]], [1]),
        ([[x, x * y], [1, y]], [0]),
        ([[0, 0], [0, 0]], []),
    ]
    for rows, pivots in cases:
        m = Matrix([[pool.integer(e) if isinstance(e, int) else e for e in row] for row in rows])
        space = m.column_space()
        assert [[str(e[0]) for e in col.to_list()] for col in space] == \
            [[str(m.get(i, j)) for i in range(m.rows)] for j in pivots]


def test_column_space_refuses_undecided_pivots(pool, x):
    s = tessaryn.sin(x) ** 2 + tessaryn.cos(x) ** 2 - 1  # zero, but nothing here proves it
    # An undecided entry above a provably non-zero one does not stop the search.
    assert len(Matrix([[s], [pool.integer(1)]]).column_space()) == 1
    with pytest.raises(tessaryn.LinearAlgebraError) as info:
        Matrix([[s, pool.integer(1)], [s, pool.integer(2)]]).column_space()
    assert info.value.code == "E-LINALG-010"
    assert "cannot decide whether the entry `" in str(info.value)
    assert "sin(x)" in str(info.value)


# --- minimal polynomials ---------------------------------------------------------------------


def matmul(a, b):
    return [[sum(a[i][t] * b[t][j] for t in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def krylov_degree(rows):
    """The least k with M^k in the span of I, ..., M^(k-1): the minimal
    polynomial's degree."""
    n = len(rows)
    power = [[F(int(i == j)) for j in range(n)] for i in range(n)]
    flats = []
    while True:
        flat = [e for row in power for e in row]
        if len(independent_columns([list(col) for col in zip(*(flats + [flat]))])) == len(flats):
            return len(flats)
        flats.append(flat)
        power = matmul(power, rows)


class _Exact(ast.NodeTransformer):
    def visit_Constant(self, node):
        if isinstance(node.value, int):
            return ast.Call(ast.Name("F", ast.Load()), [node], [])
        return node


def polynomial_coefficients(p, n):
    """The coefficients of the polynomial text of p (constant first), read
    by evaluating it exactly at n + 1 points and interpolating."""
    text = str(p)
    names = set(re.findall(r"__eigen_lambda_\d+", text))
    assert len(names) <= 1
    name = names.pop() if names else "__eigen_lambda_"
    tree = ast.fix_missing_locations(_Exact().visit(ast.parse(text.replace("^", "**"), mode="eval")))
    code = compile(tree, "<p>", "eval")
    xs = [F(k) for k in range(n + 1)]
    ys = [eval(code, {"__builtins__": {}}, {"F": F, name: xv}) for xv in xs]
    # Solve the Vandermonde system.
    a = [[xv ** j for j in range(n + 1)] + [yv] for xv, yv in zip(xs, ys)]
    for c in range(n + 1):
        piv = next(r for r in range(c, n + 1) if a[r][c] != 0)
        a[c], a[piv] = a[piv], a[c]
        a[c] = [v / a[c][c] for v in a[c]]
        for r in range(n + 1):
            if r != c and a[r][c] != 0:
                a[r] = [u - a[r][c] * v for u, v in zip(a[r], a[c])]
    coeffs = [a[r][n + 1] for r in range(n + 1)]
    while coeffs and coeffs[-1] == 0:
        coeffs.pop()
    return coeffs


def evaluate_at_matrix(coeffs, rows):
    n = len(rows)
    acc = [[F(0)] * n for _ in range(n)]
    for c in reversed(coeffs):
        acc = matmul(acc, rows)
        for i in range(n):
            acc[i][i] += c
    return acc


def test_minimal_polynomials_of_rational_matrices(pool):
    rng = random.Random(5)
    cases = [
        [[F(2), F(0)], [F(0), F(2)]],  # scalar: x - 2
        [[F(2), F(1)], [F(0), F(2)]],  # Jordan block: (x - 2)^2
        [[F(1), F(2)], [F(2), F(4)]],  # singular
        [[F(0)] * 3 for _ in range(3)],  # zero: x
    ]
    for _ in range(12):
        n = rng.randint(1, 4)
        # Diagonal blocks with repeated values give minimal polynomials of
        # lower degree than the characteristic polynomial.
        d = [F(rng.choice([-1, 1, 2])) for _ in range(n)]
        p = [[F(rng.randint(-2, 2)) + (3 if i == j else 0) for j in range(n)] for i in range(n)]
        cases.append(p if rng.random() < 0.4 else [[d[i] if i == j else F(0) for j in range(n)] for i in range(n)])
    # Jordan blocks of sizes 3, 2, 2, 1, 1, 1 for eigenvalues 2, 2, -3, 5,
    # 5, 0, conjugated by a unit upper triangular matrix: a 10 x 10 rational
    # matrix whose minimal polynomial has degree 3 + 2 + 1 + 1 = 7.
    blocks = [(F(2), 3), (F(2), 2), (F(-3), 2), (F(5), 1), (F(5), 1), (F(0), 1)]
    n = sum(size for _, size in blocks)
    jordan = [[F(0)] * n for _ in range(n)]
    at = 0
    for value, size in blocks:
        for i in range(size):
            jordan[at + i][at + i] = value
            if i + 1 < size:
                jordan[at + i][at + i + 1] = F(1)
        at += size
    unit = [[F(1) if i == j else (F(rng.randint(-2, 2)) if j > i else F(0)) for j in range(n)] for i in range(n)]
    inverse = [[F(int(i == j)) for j in range(n)] for i in range(n)]
    for c in reversed(range(n)):  # back substitution on the unit triangle
        for r in range(c):
            factor = unit[r][c]
            inverse[r] = [u - factor * v for u, v in zip(inverse[r], inverse[c])]
    assert matmul(unit, inverse) == [[F(int(i == j)) for j in range(n)] for i in range(n)]
    conjugated = matmul(matmul(unit, jordan), inverse)
    cases.append(conjugated)
    assert krylov_degree(conjugated) == 7
    for rows in cases:
        n = len(rows)
        mp = Matrix(to_expr_rows(pool, rows)).minimal_polynomial()
        coeffs = polynomial_coefficients(mp, n)
        assert coeffs[-1] == 1  # monic
        assert len(coeffs) - 1 == krylov_degree(rows), (rows, str(mp))
        assert evaluate_at_matrix(coeffs, rows) == [[0] * n for _ in range(n)]


def test_minimal_polynomial_symbols_and_refusals(pool, x):
    m = Matrix([[pool.integer(2), pool.integer(1)], [pool.integer(0), pool.integer(2)]])
    a, b = m.minimal_polynomial(), m.minimal_polynomial()
    # Each request has a fresh symbol, and the polynomials differ only in it.
    names = [set(re.findall(r"__eigen_lambda_\d+", str(p))) for p in (a, b)]
    assert len(names[0]) == len(names[1]) == 1 and names[0] != names[1]
    assert polynomial_coefficients(a, 2) == polynomial_coefficients(b, 2) == [4, -4, 1]
    with pytest.raises(tessaryn.LinearAlgebraError) as info:
        Matrix([[x, pool.integer(1), pool.integer(2)]]).minimal_polynomial()
    assert info.value.code == "E-LINALG-001"
    deep = x
    for _ in range(2100):
        deep = tessaryn.sin(deep)
    with pytest.raises(tessaryn.DepthLimitError):
        Matrix([[deep]]).minimal_polynomial()
    with pytest.raises(tessaryn.DepthLimitError):
        Matrix([[deep]]).column_space()
