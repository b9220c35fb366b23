"""Matrix.rational_canonical_form and Matrix.matrix_exp with
matrix_exp_side_conditions: canonical forms against PARI/GP's matfrobenius
(fixture written by test_matrix_canonical_make.py), exponentials against
mpmath's expm, and the derivative identity d/dt e^{tA} = A e^{tA} for
symbolic matrices."""

import json
import os
import random
from fractions import Fraction

import mpmath
import pytest

import tessaryn as t

from test_dsolve import mp_function

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_matrix_canonical_reference.json")) as fh:
    REFERENCE = json.load(fh)["cases"]


@pytest.fixture
def pool():
    return t.ExprPool()


def matrix(pool, rows):
    return t.Matrix([[pool.integer(int(v)) if isinstance(v, (int, str)) else v for v in r] for r in rows])


def exact(pool, m):
    """The entries as Fractions (exact evaluation)."""
    out = []
    for row in m.to_list():
        out.append([Fraction(str(t.evaluate(t.simplify(e).value if hasattr(t.simplify(e), "value") else t.simplify(e),
                                             {}, mode="exact").value)) for e in row])
    return out


def fmatmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def blocks(c):
    """The companion blocks of a Frobenius matrix, top left first."""
    n = len(c)
    out, start = [], 0
    for k in range(1, n + 1):
        if k == n or c[k][k - 1] == 0:
            out.append([row[start:k] for row in c[start:k]])
            start = k
    return out


def fdet(m):
    m = [row[:] for row in m]
    n, d = len(m), Fraction(1)
    for c in range(n):
        p = next((r for r in range(c, n) if m[r][c] != 0), None)
        if p is None:
            return Fraction(0)
        if p != c:
            m[c], m[p] = m[p], m[c]
            d = -d
        d *= m[c][c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            m[r] = [a - f * b for a, b in zip(m[r], m[c])]
    return d


@pytest.mark.parametrize("case", REFERENCE, ids=[f"case{i}" for i in range(len(REFERENCE))])
def test_rational_canonical_form_matches_pari(pool, case):
    a_rows = [[Fraction(v) for v in r] for r in case["matrix"]]
    pari = [[Fraction(v) for v in r] for r in case["frobenius"]]
    p_m, c_m = matrix(pool, case["matrix"]).rational_canonical_form()
    p, c = exact(pool, p_m), exact(pool, c_m)
    # PARI lists the blocks from the minimal polynomial down; ours start with
    # the first invariant factor.
    assert blocks(c) == list(reversed(blocks(pari)))
    assert fmatmul(a_rows, p) == fmatmul(p, c)
    assert fdet(p) != 0


def test_rational_canonical_form_edge_cases(pool):
    x = pool.symbol("x")
    p_m, c_m = matrix(pool, [[2, 0], [0, 3]]).rational_canonical_form()
    assert exact(pool, c_m) == [[0, -6], [1, 5]]
    assert exact(pool, p_m) == [[1, 2], [1, 3]]
    cases = [
        (t.Matrix([[x, 1], [0, 1]]), "E-LINALG-009"),
        (matrix(pool, [[1, 2, 3], [4, 5, 6]]), "E-LINALG-001"),
    ]
    for m, code in cases:
        with pytest.raises(t.LinearAlgebraError) as err:
            m.rational_canonical_form()
        assert err.value.code == code


def test_rational_canonical_form_stops_on_the_budget(pool):
    rng = random.Random(5)
    m = matrix(pool, [[rng.randint(-9, 9) for _ in range(8)] for _ in range(8)])
    t.push_budget(max_steps=3)
    try:
        with pytest.raises(t.BudgetExceededError):
            m.rational_canonical_form()
    finally:
        t.pop_budget()
    m.rational_canonical_form()  # completes without the limit


# --- the exponential ---------------------------------------------------------------------


def complex_values(m, bindings=None):
    out = []
    for row in m.to_list():
        vals = []
        for e in row:
            r = t.evaluate(e, bindings or {}, mode="complex")
            assert r.status == "ok", (str(e), r.reason)
            vals.append(complex(r.value))
        out.append(vals)
    return out


def reference_expm(rows):
    mpmath.mp.dps = 40
    e = mpmath.expm(mpmath.matrix([[mpmath.mpf(Fraction(v).numerator) / Fraction(v).denominator for v in r]
                                   for r in rows]))
    return [[complex(e[i, j]) for j in range(len(rows))] for i in range(len(rows))]


NUMERIC = [
    [[0, 1], [0, 0]],
    [[1, 2], [3, 4]],
    [[0, -1], [1, 0]],
    [[2, 1, 0], [0, 2, 1], [0, 0, 2]],
    [[3, 1, 0], [-1, 1, 0], [0, 0, 2]],
    [[1, 1, 0], [0, 1, 0], [0, 0, 2]],
    [["1/2", 0], [0, -3]],
    [[4, 1, 2], [0, 4, 3], [0, 0, -1]],
    [[1, -1, 0, 0], [1, 1, 0, 0], [0, 0, 0, 1], [0, 0, 0, 0]],
]


@pytest.mark.parametrize("rows", NUMERIC, ids=[str(r) for r in NUMERIC])
def test_matrix_exp_agrees_with_mpmath(pool, rows):
    m = t.Matrix([[pool.rational(Fraction(v).numerator, Fraction(v).denominator) for v in r] for r in rows])
    got = complex_values(m.matrix_exp())
    want = reference_expm(rows)
    for gr, wr in zip(got, want):
        for g, w in zip(gr, wr):
            assert abs(g - w) <= 1e-12 * max(1.0, abs(w)), (rows, got, want)
    # Whatever was assumed non-zero is non-zero here.
    for text in t.matrix_exp_side_conditions():
        assert text.endswith(" ≠ 0")


def test_matrix_exp_of_the_nilpotent_block_is_exact(pool):
    m = matrix(pool, [[0, 1], [0, 0]])
    assert exact(pool, m.matrix_exp()) == [[1, 1], [0, 1]]


SYMBOLIC = [
    lambda a, b: [[a, 1], [0, b]],
    lambda a, b: [[a, b], [b, a]],
    lambda a, b: [[a, 1, 0], [0, a, 1], [0, 0, a]],
    lambda a, b: [[0, a], [-a, 0]],
    lambda a, b: [[a, 1, 2], [0, a, 3], [0, 0, b]],
]


@pytest.mark.parametrize("build", SYMBOLIC, ids=[f"sym{i}" for i in range(len(SYMBOLIC))])
def test_symbolic_exponentials_solve_the_differential_equation(pool, build):
    a, b, tt = pool.symbol("a"), pool.symbol("b"), pool.symbol("t")
    rows = build(a, b)
    n = len(rows)
    e = t.Matrix([[tt * v for v in r] for r in rows]).matrix_exp()
    for av, bv, tv in [(0.7, -0.4, 0.9), (-1.3, 0.25, 0.55)]:
        env = {a: av, b: bv, tt: tv}
        val = complex_values(e, env)
        deriv = t.Matrix([[t.diff(x, tt).value for x in r] for r in e.to_list()])
        dval = complex_values(deriv, env)
        amat = [[complex(t.evaluate(v, env, mode="complex").value) if not isinstance(v, int) else complex(v)
                 for v in r] for r in rows]
        for i in range(n):
            for j in range(n):
                rhs = sum(amat[i][k] * val[k][j] for k in range(n))
                assert abs(dval[i][j] - rhs) <= 1e-10 * max(1.0, abs(rhs))
        # And the value itself against mpmath at these numbers.
        want = mpmath.expm(mpmath.matrix([[tv * amat[i][j].real for j in range(n)] for i in range(n)]))
        for i in range(n):
            for j in range(n):
                assert abs(val[i][j] - complex(want[i, j])) <= 1e-10 * max(1.0, abs(complex(want[i, j])))


def test_side_conditions_name_what_the_answer_divided_by(pool):
    a, b = pool.symbol("a"), pool.symbol("b")
    t.Matrix([[a, 1], [0, b]]).matrix_exp()
    conds = t.matrix_exp_side_conditions()
    assert conds and all(c.endswith(" ≠ 0") for c in conds)
    assert t.matrix_exp_side_conditions() == conds  # reading does not clear
    # A refusal leaves the list as it was.
    with pytest.raises(t.LinearAlgebraError):
        t.Matrix([[a, 1, 0]]).matrix_exp()
    assert t.matrix_exp_side_conditions() == conds
    # A matrix with equal eigenvalues divides by nothing.
    t.Matrix([[a, 1], [0, a]]).matrix_exp()
    assert t.matrix_exp_side_conditions() == []


# Triangular matrices in the symbols a, b, c (0 and 1 stand for themselves):
# the rows and the differences of distinct diagonal entries that the answer
# may divide by.
TRIANGULAR = {
    "upper_2x2": ([["a", 1], [0, "b"]], [("a", "b")]),
    "lower_2x2": ([["a", 0], [1, "b"]], [("a", "b")]),
    "upper_3x3": ([["a", 1, 2], [0, "b", 3], [0, 0, "c"]], [("a", "b"), ("a", "c"), ("b", "c")]),
    "lower_3x3": ([["a", 0, 0], [1, "b", 0], [2, 3, "c"]], [("a", "b"), ("a", "c"), ("b", "c")]),
    "upper_3x3_repeated_diagonal": ([["a", 1, 0], [0, "a", 1], [0, 0, "b"]], [("a", "b")]),
    "lower_3x3_symbolic_below": ([["a", 0, 0], ["c", "b", 0], [1, "a", "c"]], [("a", "b"), ("a", "c"), ("b", "c")]),
}
SAMPLES = [{"a": 0.7, "b": -0.4, "c": 1.9}, {"a": -1.3, "b": 0.25, "c": 0.55}, {"a": 2.1, "b": 1.6, "c": -0.8}]


@pytest.mark.parametrize("name", list(TRIANGULAR))
def test_triangular_exponentials_use_the_diagonal(pool, name):
    """The eigenvalues of a triangular matrix are its diagonal: the other
    triangle of e^A is exactly 0, each side condition is a difference of two
    diagonal entries (not a radical of its square), and the values agree
    with mpmath."""
    rows, gaps = TRIANGULAR[name]
    syms = {k: pool.symbol(k) for k in "abc"}
    n = len(rows)
    m = t.Matrix([[syms[v] if isinstance(v, str) else pool.integer(v) for v in r] for r in rows])
    e = m.matrix_exp()
    entries = e.to_list()
    upper = all(rows[i][j] == 0 for i in range(n) for j in range(i))
    for i in range(n):
        for j in range(n):
            if (i > j) if upper else (i < j):
                assert entries[i][j] == pool.integer(0), (i, j, str(entries[i][j]))
    conds = t.matrix_exp_side_conditions()
    assert len(conds) == len(gaps), conds
    matched = set()
    for text in conds:
        assert text.endswith(" ≠ 0")
        g = mp_function(text[: -len(" ≠ 0")], list("abc"))
        # A constant multiple of one gap: the ratio keeps its sign where
        # the gap changes its sign between the samples.
        hits = []
        for k, (p, q) in enumerate(gaps):
            ratios = [g(*(s[v] for v in "abc")) / (s[p] - s[q]) for s in SAMPLES]
            if all(abs(r - ratios[0]) < 1e-12 * abs(ratios[0]) for r in ratios) and ratios[0] != 0:
                hits.append(k)
        assert len(hits) == 1 and hits[0] not in matched, (text, hits)
        matched.add(hits[0])
    for s in SAMPLES:
        env = {syms[k]: v for k, v in s.items()}
        got = complex_values(e, env)
        mpmath.mp.dps = 30
        want = mpmath.expm(mpmath.matrix([[s[v] if isinstance(v, str) else v for v in r] for r in rows]))
        for i in range(n):
            for j in range(n):
                w = complex(want[i, j])
                assert abs(got[i][j] - w) <= 1e-10 * max(1.0, abs(w)), (name, s, i, j, got[i][j], w)


def test_unconfirmed_exponentials_are_refused(pool):
    x = pool.symbol("x")
    # Nothing can be evaluated: the eigenvalue list (or the candidate) cannot
    # be checked, so no matrix comes back.
    odd = pool.func("besselj", [pool.integer(0), x])
    with pytest.raises(t.LinearAlgebraError) as err:
        t.Matrix([[odd, 1], [0, odd]]).matrix_exp()
    assert err.value.code == "E-LINALG-011"
    assert "Refusing rather than returning" in str(err.value)
    with pytest.raises(t.LinearAlgebraError) as err:
        matrix(pool, [[1, 2, 3], [4, 5, 6]]).matrix_exp()
    assert err.value.code == "E-LINALG-001"


def test_each_refusal_names_the_cause_of_its_own_call(pool):
    # Refusals of different kinds in a row on one thread: each exception
    # carries the code and the expression of its own call, never one left
    # over from the call before it.
    a, x = pool.symbol("a"), pool.symbol("x")
    odd = pool.func("besselj", [pool.integer(0), x])
    hidden_zero = pool.func("sin", [x]) ** 2 + pool.func("cos", [x]) ** 2 - 1
    refusing = "Refusing rather than returning"
    steps = [  # (call, code, text it names, text it must not name)
        (lambda: t.Matrix([[odd, 1], [0, odd]]).matrix_exp(), "E-LINALG-011", refusing, "sin(x)"),
        (lambda: t.Matrix([[a, odd], [0, a]]).jordan_form(), "E-LINALG-010", "besselj(0, x)", "Refusing"),
        (lambda: matrix(pool, [[1, 2, 3], [4, 5, 6]]).matrix_exp(), "E-LINALG-001", "square", "besselj"),
        (lambda: t.Matrix([[hidden_zero, 1], [2 * hidden_zero, 2]]).rank(), "E-LINALG-010", "sin(x)", "besselj"),
        (lambda: t.Matrix([[x, x], [x, x]]).inverse(), "E-MAT-003", "singular", "sin(x)"),
        (lambda: t.Matrix([[hidden_zero, 1], [0, 1]]).inverse(), "E-MAT-004", "sin(x)", "besselj"),
        (lambda: matrix(pool, [[1, 2, 3], [4, 5, 6]]).jordan_form(), "E-LINALG-001", "square", "sin(x)"),
        (lambda: t.Matrix([[a, odd], [0, a]]).matrix_exp(), "E-LINALG-011", refusing, "sin(x)"),
    ]
    for call, code, named, foreign in steps:
        with pytest.raises(t.MatrixError) as err:
            call()
        text = str(err.value)
        assert err.value.code == code, text
        assert named in text and foreign not in text, (code, text)


# --- the Jordan form ---------------------------------------------------------------------

def conjugated(blocks_spec, rng):
    """U J U^-1 for the Jordan matrix of (eigenvalue, size) blocks and a random
    unimodular U; returns the matrix and the sorted block list."""
    n = sum(s for _, s in blocks_spec)
    j = [[0] * n for _ in range(n)]
    o = 0
    for lam, s in blocks_spec:
        for i in range(s):
            j[o + i][o + i] = lam
            if i + 1 < s:
                j[o + i][o + i + 1] = 1
        o += s
    u = [[int(i == k) for k in range(n)] for i in range(n)]
    v = [[int(i == k) for k in range(n)] for i in range(n)]
    for _ in range(2 * n):
        a, b = rng.sample(range(n), 2)
        c = rng.choice([-1, 1])
        for k in range(n):
            u[a][k] += c * u[b][k]
        for k in range(n):
            v[k][b] -= c * v[k][a]
    return fmatmul(fmatmul(u, j), v)


def jordan_blocks(j):
    """(eigenvalue, size) of the blocks of a Jordan matrix, top left first."""
    n, out, start = len(j), [], 0
    for k in range(1, n + 1):
        if k == n or j[k - 1][k] == 0:
            out.append((j[start][start], k - start))
            start = k
    return out


JORDAN = [
    [(1, 2)],
    [(2, 1), (3, 1)],
    [(2, 2), (2, 1)],
    [(0, 3), (0, 1)],
    [(-1, 2), (4, 1), (4, 1)],
    [(3, 3), (-2, 2)],
    [(1, 2), (1, 2)],
]


@pytest.mark.parametrize("spec", JORDAN, ids=[str(s) for s in JORDAN])
def test_jordan_form_of_conjugated_jordan_matrices(pool, spec):
    rng = random.Random(len(spec) * 31 + spec[0][1])
    rows = conjugated(spec, rng)
    p_m, j_m = matrix(pool, rows).jordan_form()
    p, j = exact(pool, p_m), exact(pool, j_m)
    assert fmatmul(rows, p) == fmatmul(p, j)
    assert fdet(p) != 0
    assert sorted(jordan_blocks(j)) == sorted(spec)


def test_jordan_form_edge_cases(pool):
    p_m, j_m = matrix(pool, [[1, 1], [0, 1]]).jordan_form()
    assert exact(pool, j_m) == [[1, 1], [0, 1]]
    p = exact(pool, p_m)
    assert p[1][0] == 0 and p[0][0] != 0  # the first column is an eigenvector
    # Nullities 0, 2, 3: a 2-block first, then a 1-block.
    _, j3 = matrix(pool, [[0, 1, 0], [0, 0, 0], [0, 0, 0]]).jordan_form()
    assert exact(pool, j3) == [[0, 1, 0], [0, 0, 0], [0, 0, 0]]
    # Symbolic: M P = P J is proved, checked here at a point.
    a, b = pool.symbol("a"), pool.symbol("b")
    m = t.Matrix([[a, 1], [0, b]])
    p_s, j_s = m.jordan_form()
    env = {a: 0.4, b: -1.7}
    pv, jv = complex_values(p_s, env), complex_values(j_s, env)
    mv = [[0.4, 1], [0, -1.7]]
    lhs, rhs = fmatmul(mv, pv), fmatmul(pv, jv)
    assert all(abs(lhs[i][k] - rhs[i][k]) < 1e-12 for i in range(2) for k in range(2))
    with pytest.raises(t.LinearAlgebraError) as err:
        matrix(pool, [[1, 2, 3], [4, 5, 6]]).jordan_form()
    assert err.value.code == "E-LINALG-001"


def test_long_exponentials_stop_on_the_budget(pool):
    a, b, c = pool.symbol("a"), pool.symbol("b"), pool.symbol("c")
    m = t.Matrix([[a, 1, 0], [0, b, 1], [0, 0, c]])
    t.push_budget(max_steps=20)
    try:
        with pytest.raises(t.BudgetExceededError):
            m.matrix_exp()
    finally:
        t.pop_budget()


def test_jordan_form_never_returns_an_unverified_answer(pool):
    a, x = pool.symbol("a"), pool.symbol("x")
    undecided = pool.func("besselj", [pool.integer(0), x])
    with pytest.raises(t.LinearAlgebraError) as err:
        t.Matrix([[a, undecided], [0, a]]).jordan_form()
    assert err.value.code == "E-LINALG-010"
    assert "besselj(0, x)" in str(err.value)
    # The lower entry is zero in disguise, so the matrix is one 2-block; an
    # answer must be that block, and otherwise the transform is refused.
    hidden_zero = pool.func("sin", [x]) ** 2 + pool.func("cos", [x]) ** 2 - 1
    try:
        p_m, j_m = t.Matrix([[a, 1], [hidden_zero, a]]).jordan_form()
    except t.LinearAlgebraError as e:
        assert e.code == "E-LINALG-008"
    else:
        assert str(j_m.get(0, 1)) == "1"
