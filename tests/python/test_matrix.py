"""The Matrix class: construction, reading, operators, printing, errors."""

import fractions
import random

import pytest

import tessaryn
from tessaryn import Matrix


def entries(m):
    return [[str(e) for e in row] for row in m.to_list()]


@pytest.fixture
def m(x, y):
    return Matrix([[x, 1], [0, y]])


def test_construction_converts_entries_into_the_pool_of_the_first_expr(pool, x, y):
    a = Matrix([[2, x], [fractions.Fraction(1, 3), 4.5]])
    assert (a.rows, a.cols, a.shape()) == (2, 2, (2, 2))
    assert a.get(0, 0) == pool.integer(2)
    assert a.get(1, 0).node() == ["rational", "1", "3"]
    assert a.get(1, 1).node()[0] == "float"
    d = tessaryn.diff(x * x, x)
    b = Matrix.from_rows([[d, y]])
    assert b.get(0, 0) == d.value
    assert repr(b) == "[[(x * 2), y]]"
    assert type(Matrix.from_rows([[x]])) is Matrix
    assert Matrix.__module__ == "builtins"
    assert Matrix.__text_signature__ == "(rows)"
    assert repr(Matrix([[y]])) == "[[y]]"


@pytest.mark.parametrize(
    "make_rows, error, text",
    [
        (lambda x: [], ValueError, "Matrix must have at least one row"),
        (lambda x: [[x], []], ValueError, "Matrix must have at least one column (a row is empty)"),
        (lambda x: [[1, 2], [3, 4.5]], TypeError, "Matrix.from_rows could not determine an ExprPool"),
        (lambda x: "ab", TypeError, "argument 'rows'"),
        (lambda x: [[x, 1], "ab"], TypeError, "argument 'rows'"),
        (lambda x: [[x, "a"]], OverflowError, "integer literal out of range or invalid: a"),
        (lambda x: [[x, None]], OverflowError, "integer literal out of range or invalid: None"),
    ],
)
def test_construction_refusals(x, make_rows, error, text):
    with pytest.raises(error) as info:
        Matrix(make_rows(x))
    assert text in str(info.value)


class _IndexOf:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class _Int(int):
    pass


# Entries of every kind a row may hold, each with its exact value: machine
# ints at the edges of the word and of the small-integer cache, big ints of
# both signs, bools, int subclasses, objects with __index__ (small and big),
# Fractions with word-size and big parts.
_MIXED_ENTRIES = [
    (True, 1), (False, 0), (0, 0), (512, 512), (-513, -513), (2**62, 2**62),
    (2**63 - 1, 2**63 - 1), (-(2**63), -(2**63)), (2**63, 2**63), (-(2**63) - 1, -(2**63) - 1),
    (2**64, 2**64), (-(2**64) + 1, -(2**64) + 1), (3**200, 3**200), (-(7**300) - 1, -(7**300) - 1),
    (_Int(-9), -9), (_Int(2**70), 2**70), (_IndexOf(41), 41), (_IndexOf(-(2**90)), -(2**90)),
    (fractions.Fraction(6, -4), fractions.Fraction(-3, 2)), (fractions.Fraction(5, 1), 5),
    (fractions.Fraction(2**63, 2**64 - 1), fractions.Fraction(2**63, 2**64 - 1)),
    (fractions.Fraction(-(2**63), 3), fractions.Fraction(-(2**63), 3)),
    (fractions.Fraction(3**90 + 1, 2**70), fractions.Fraction(3**90 + 1, 2**70)),
]


def test_construction_of_mixed_rows_keeps_every_value(pool, x):
    exact = lambda e: tessaryn.evaluate(e, {}, mode="exact").value
    values = [v for v, _ in _MIXED_ENTRIES]
    m = Matrix([[x] + values, values + [x * 2]])
    assert m.shape() == (2, len(values) + 1)
    got = m.to_list()
    assert [exact(e) for e in got[0][1:]] == [want for _, want in _MIXED_ENTRIES]
    assert [exact(e) for e in got[1][:-1]] == [want for _, want in _MIXED_ENTRIES]
    assert got[0][0] == x and got[1][-1] == x * 2
    # Equal values are one node, whatever they were written as.
    assert m.get(0, 1) == pool.integer(1) and m.get(0, 2) == m.get(0, 3) == pool.integer(0)
    assert m.get(0, 20) == pool.integer(5)
    # Big ints read from their digits (up to 1024 bits as limbs) are the
    # nodes the big-integer road of pool.rational(v, 1) makes.
    big = [3**200, -(7**301), 2**64, -(2**63) - 1, 2**1023, 2**1024 - 1, -(2**1100) + 5, -(3**700)]
    got = Matrix([big + [x]]).to_list()[0]
    assert got[:-1] == [pool.rational(v, 1) for v in big]
    # Large random rows: the determinant of a triangular one is the product
    # of its diagonal (entries of 1 to 200 bits, either sign).
    rng = random.Random(7)
    n = 30
    diag = [rng.choice([-1, 1]) * rng.getrandbits(rng.randint(1, 200)) or 1 for _ in range(n)]
    rows = [[diag[i] if i == j else (rng.getrandbits(rng.randint(1, 100)) if j > i else 0) for j in range(n)]
            for i in range(n)]
    rows[0][1] = pool.integer(rows[0][1])
    product = 1
    for d in diag:
        product *= d
    assert exact(Matrix(rows).det()) == product


@pytest.mark.parametrize(
    "bad, error, text",
    [
        (None, OverflowError, "integer literal out of range or invalid: None"),
        ("a", OverflowError, "integer literal out of range or invalid: a"),
        (1j, OverflowError, "integer literal out of range or invalid: 1j"),
        ([1], OverflowError, "integer literal out of range or invalid: [1]"),
        (_IndexOf("no"), OverflowError, "integer literal out of range or invalid: no"),
    ],
)
def test_refused_entries_among_ints_keep_their_errors(x, bad, error, text):
    # The refusal of the one bad entry, wherever it stands among ints.
    for row in ([x, 1, 2**70, bad], [x, bad, -5], [bad, x]):
        with pytest.raises(error) as info:
            Matrix([row, [3] * len(row)])
        assert str(info.value) == text


def test_entries_that_run_python_code_cannot_pull_rows_away(pool, x):
    row = [x, None, 3]

    class Sneaky:
        def __index__(self):
            # The matrix reads the rows as they were when it was called.
            row[2] = 99
            later[0] = 98
            return 7

    row[1] = Sneaky()
    later = [1, 2, 3]
    m = Matrix([row, later])
    assert [[str(e) for e in r] for r in m.to_list()] == [["x", "7", "3"], ["1", "2", "3"]]
    assert row[2] == 99 and later[0] == 98

    class Vandal:
        def __index__(self):
            gone.clear()  # frees the list's item array while it is being read
            return 5

    gone = [x, Vandal(), 4]
    assert [str(e) for e in Matrix([gone]).to_list()[0]] == ["x", "5", "4"]


def test_ragged_rows_and_foreign_entries(pool, x):
    with pytest.raises(tessaryn.MatrixError) as info:
        Matrix([[x, 1], [2]])
    assert info.value.code == "E-MAT-001"
    assert str(info.value) == (
        "[E-MAT-001] dimension mismatch: expected 2 columns, got 1\n"
        "Remediation: ensure all rows have the same column count and operand dimensions match"
    )
    assert info.value.span is None
    other = tessaryn.ExprPool().symbol("z")
    with pytest.raises(tessaryn.PoolError) as info:
        Matrix([[x, other]])
    assert info.value.code == "E-POOL-001"


def test_reading(m, x, y):
    assert m.get(1, 1) == y
    assert entries(m) == [["x", "1"], ["0", "y"]]
    assert entries(m.transpose()) == [["x", "0"], ["1", "y"]]
    assert m.trace() == x + y
    assert Matrix([[x]]).trace() == x
    for r, c in [(2, 0), (0, 2), (-1, 0), (2**70, 0)]:
        with pytest.raises(IndexError) as info:
            m.get(r, c)
        assert str(info.value) == f"matrix index ({r}, {c}) out of range for a 2x2 matrix"
    with pytest.raises(ValueError, match=r"^trace\(\) requires a square matrix$"):
        Matrix([[x, 1]]).trace()


def test_equality_and_hash_follow_shape_and_entries(pool, m, x, y):
    # Matrices compare entry by entry as Expr does (the same node of the same
    # pool) and by shape; equal matrices hash alike and find each other in a
    # set. The stated answer of each case is also checked against the shapes
    # and entry lists read back.
    sym = Matrix([[x, y], [y, 1]])
    other_pool = tessaryn.ExprPool()
    cases = [
        (Matrix([[x, 1], [0, y]]), m, True),
        (sym.transpose(), sym, True),
        (m.transpose().transpose(), m, True),
        (Matrix([[x, pool.integer(2)]]), Matrix([[x, 2]]), True),
        (m.transpose(), m, False),
        (m * 1, m, False),                       # (x * 1) is another node than x
        (Matrix([[x, 1, 0, y]]), m, False),      # the same entries in another shape
        (Matrix([[x], [1], [0], [y]]), Matrix([[x, 1, 0, y]]), False),
        (Matrix([[other_pool.symbol("x")]]), Matrix([[x]]), False),  # equal text, another pool
    ]
    for a, b, expected in cases:
        assert (a.shape() == b.shape() and a.to_list() == b.to_list()) is expected
        assert (a == b) is expected and (b == a) is expected and (a != b) is (not expected), (a, b)
        if expected:
            assert hash(a) == hash(b) and len({a, b}) == 1
    assert (m == [[x, 1], [0, y]]) is False and (m == x) is False and (m != 1) is True
    with pytest.raises(TypeError):
        m < m


def test_products_sums_and_scalars(pool, m, x, y):
    assert repr(m @ m) == repr(m * m) == repr(m.multiply(m)) == repr(m.multiply(other=m))
    # Entry (i, j) is the unsimplified sum of the products m(i, k) * m(k, j).
    assert entries(m @ m) == [["((x * x) + (1 * 0))", "((x * 1) + (y * 1))"],
                              ["((x * 0) + (y * 0))", "((1 * 0) + (y * y))"]]
    assert entries((m @ m).simplify()) == [["x^2", "(x + y)"], ["0", "y^2"]]
    assert entries(m + m) == [["(x + x)", "(1 + 1)"], ["(0 + 0)", "(y + y)"]]
    d = m - m
    assert d.get(0, 0) != pool.integer(0)
    assert entries(d.simplify()) == [["0", "0"], ["0", "0"]]
    # A scalar on either side scales every entry the same way.
    for s in (x, 3, fractions.Fraction(1, 2), 2.5, tessaryn.diff(x * y, x)):
        assert repr(m * s) == repr(s * m) == repr(m.scalar_mul(s))
    assert entries(m * 2) == [["(x * 2)", "(1 * 2)"], ["(0 * 2)", "(y * 2)"]]
    assert entries(m.hadamard(m)) == [["(x * x)", "(1 * 1)"], ["(0 * 0)", "(y * y)"]]


def test_powers(pool, x, y):
    a = Matrix([[x, 1, 0], [0, y, 1], [1, 0, x]])
    assert entries(a ** 0) == [["1", "0", "0"], ["0", "1", "0"], ["0", "0", "1"]]
    assert repr(a ** 1) == repr(a)
    assert repr(a ** 3) == repr((a @ a) @ a)
    shear = Matrix([[pool.integer(1), 1], [0, 1]])
    assert entries((shear ** 5).simplify()) == [["1", "5"], ["0", "1"]]
    with pytest.raises(TypeError, match="non-negative integer exponent"):
        a ** -1
    with pytest.raises(tessaryn.MatrixError) as info:
        Matrix([[x, 1, 2], [3, 4, 5]]) ** 2
    assert "cannot raise a non-square 2×3 matrix to a power" in str(info.value)
    with pytest.raises(TypeError):
        a ** 0.5
    with pytest.raises(TypeError):
        pow(a, 2, 5)


def test_operator_refusals(pool, m, x):
    row = Matrix([[x, 1]])
    cases = [
        (lambda: m + row, "dimension mismatch: 2×2 vs 1×2"),
        (lambda: row - m, "dimension mismatch: 1×2 vs 2×2"),
        (lambda: m @ row, "dimension mismatch: cannot multiply 2×2 by 1×2"),
        (lambda: m * row, "dimension mismatch: cannot multiply 2×2 by 1×2"),
        (lambda: m.multiply(row), "dimension mismatch: cannot multiply 2×2 by 1×2"),
        (lambda: m.hadamard(row),
         "dimension mismatch: cannot take Hadamard product of 2×2 and 1×2: shapes must match"),
    ]
    for op, text in cases:
        with pytest.raises(tessaryn.MatrixError) as info:
            op()
        assert info.value.code == "E-MAT-001"
        assert text in str(info.value)
    for op in (lambda: m + 1, lambda: 1 - m, lambda: m @ x, lambda: m * "ab", lambda: "ab" * m, lambda: m * None):
        with pytest.raises(TypeError):
            op()
    with pytest.raises(TypeError, match=r"^scalar_mul expects a scalar \(Expr, DerivedResult, int, or float\)$"):
        m.scalar_mul(m)
    with pytest.raises(TypeError, match="argument 'other'"):
        m.hadamard(x)


def test_two_pools_are_refused_before_shapes(m):
    q = tessaryn.ExprPool()
    z = q.symbol("z")
    foreign = Matrix([[z]])
    for op in (lambda: m + foreign, lambda: m - foreign, lambda: m @ foreign, lambda: m.hadamard(foreign),
               lambda: m * z, lambda: z * m):
        with pytest.raises(tessaryn.PoolError) as info:
            op()
        assert info.value.code == "E-POOL-001"


def test_subclasses_and_results_keep_the_pool(x, y):
    class Named(Matrix):
        pass

    n = Named([[x, y]])
    assert isinstance(n, Matrix) and type(n) is Named
    assert repr(n * 2) == "[[(x * 2), (y * 2)]]"
    n.label = "kept"
    assert n.label == "kept"
    t = n.transpose()
    del n
    assert t.get(1, 0) == y


def test_jacobian(pool, x, y):
    j = tessaryn.jacobian([x * y, tessaryn.sin(x)], [x, y])
    assert isinstance(j, Matrix) and j.shape() == (2, 2)
    assert entries(j) == [["y", "x"], ["cos(x)", "0"]]
    assert j.get(0, 0) == tessaryn.diff(x * y, x).value
    with pytest.raises(ValueError, match=r"^f_vec and x_vec must be non-empty$"):
        tessaryn.jacobian([], [x])
    with pytest.raises(ValueError, match=r"^f_vec and x_vec must be non-empty$"):
        tessaryn.jacobian([x], ())
    with pytest.raises(ValueError) as info:
        tessaryn.jacobian([x, pool.func("f", [x])], [x])
    assert str(info.value) == "cannot differentiate unknown function 'f'"
    assert not isinstance(info.value, tessaryn.TessarynError)
    with pytest.raises(tessaryn.PoolError):
        tessaryn.jacobian([x], [tessaryn.ExprPool().symbol("z")])
    with pytest.raises(TypeError, match="argument 'x_vec'"):
        tessaryn.jacobian([x], [1])
    # Reading x_vec runs Python code that empties f_vec: the functions are
    # those f_vec held when it was read.
    f_vec = [x * y, y]

    class Variables:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i > 0:
                raise IndexError(i)
            f_vec.clear()
            return x

    assert entries(tessaryn.jacobian(f_vec, Variables())) == [["y"], ["0"]]
    deep = x
    for _ in range(2100):
        deep = tessaryn.sin(deep)
    with pytest.raises(tessaryn.DepthLimitError):
        tessaryn.jacobian([deep], [x])
