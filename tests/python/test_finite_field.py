"""Finite fields GF(p^k) and dense matrices over them.

Defining polynomials, ranks, determinants, characteristic polynomials and
inverses are checked against GAP through the pinned fixture
test_finite_field_reference.json; the other identities (U·A = R, A·X = B,
A·N = 0) are checked by multiplying back."""

import copy
import json
import os
import subprocess
import sys

import pytest

import tessaryn
from tessaryn import FiniteField, FiniteFieldError, GfMatrix

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_finite_field_reference.json")) as f:
    REFERENCE = json.load(f)

FIELDS = {}


def field(p, k):
    if (p, k) not in FIELDS:
        FIELDS[(p, k)] = FiniteField(p, k)
    return FIELDS[(p, k)]


def raises_gfq(code, call, text=None):
    with pytest.raises(FiniteFieldError) as e:
        call()
    assert e.value.code == code
    if text is not None:
        assert text in str(e.value)
    return e.value


# --- fields --------------------------------------------------------------------------

@pytest.mark.parametrize("case", REFERENCE["conway"], ids=lambda c: f"GF({c['p']}^{c['k']})")
def test_default_modulus_is_gaps_conway_polynomial(case):
    F = FiniteField(case["p"], case["k"])
    assert F.defining_polynomial() == case["coeffs"]
    assert F == FiniteField.with_defining_polynomial(case["p"], case["coeffs"])


def test_field_texts_and_attributes():
    assert str(FiniteField(7)) == "GF(7)" and repr(FiniteField(7)) == "GF(7)"
    F = FiniteField(2, 8)
    assert str(F) == "GF(2^8)" and len(F.defining_polynomial()) == 9 and F.defining_polynomial()[-1] == 1
    assert F.order == 256 and F.characteristic == 2 and F.degree == 8 and not F.is_prime_field
    F3 = FiniteField.with_defining_polynomial(2, [1, 1, 0, 1])
    assert repr(F3) == "GF(2^3) [x^3 + x + 1]" and str(F3) == "GF(2^3)" and F3.defining_polynomial() == [1, 1, 0, 1]
    assert FiniteField(2, 64).order == 2 ** 64
    assert FiniteField(2 ** 61 - 1, 3).order is None
    assert FiniteField(5).generator() is None and FiniteField(5, 2).generator() == [0, 1]
    assert FiniteField(2, 3).generator() == [0, 1, 0]
    assert FiniteField(2).defining_polynomial() == [] and FiniteField(2).is_prime_field
    # A field without a Conway polynomial gets the same modulus every time.
    big = [FiniteField(1000003, 5) for _ in range(2)]
    assert big[0] == big[1] and len(big[0].defining_polynomial()) == 6


def test_field_identity_and_hash():
    same = [FiniteField(7), FiniteField(7, 1), FiniteField.with_defining_polynomial(7, [3, 1]),
            FiniteField.with_defining_polynomial(7, [3, 2])]
    for F in same:
        assert F == same[0] and hash(F) == hash(same[0]) and F.defining_polynomial() == [] and F.generator() is None
    assert hash(FiniteField(7)) == 7 + 1000003
    a, b = FiniteField.with_defining_polynomial(2, [1, 1, 0, 1]), FiniteField.with_defining_polynomial(2, [1, 0, 1, 1])
    assert a != b and a == FiniteField.with_defining_polynomial(2, [1, 1, 0, 1])
    h = 2 + 3 * 1000003
    for c in [1, 1, 0, 1]:
        h = (c + h * 1000003) % 2 ** 64
    h = h - 2 ** 64 if h >= 2 ** 63 else h
    assert hash(a) == h
    assert (FiniteField(7) == 7) is False and (FiniteField(7) != 7) is True
    with pytest.raises(TypeError):
        FiniteField(7) < FiniteField(11)
    assert FiniteField.with_defining_polynomial(2, [2, 3]) == FiniteField(2)


@pytest.mark.parametrize(
    "call, code, text",
    [
        (lambda: FiniteField(4, 2), "E-GFQ-001",
         "4 is not prime: GF(q) requires a prime characteristic; 4 = 2^2, so GF(4^2) is FiniteField(2, 4)"),
        (lambda: FiniteField(4, 65), "E-GFQ-001", "4 is not prime"),
        (lambda: FiniteField(7, 0), "E-GFQ-003", "extension degree 0 is outside 1..=64"),
        (lambda: FiniteField(4, 0), "E-GFQ-001", "4 is not prime"),
        (lambda: FiniteField(2, 65), "E-GFQ-003", None),
        (lambda: FiniteField(1), "E-GFQ-001", None),
        (lambda: FiniteField(0), "E-GFQ-001", None),
        (lambda: FiniteField(9), "E-GFQ-001", None),
        (lambda: FiniteField(-7), "E-GFQ-001", "-7 is not prime"),
        (lambda: FiniteField(7.0), "E-GFQ-001", "7.0 is not prime"),
        (lambda: FiniteField(2 ** 64 + 13), "E-GFQ-002",
         "characteristic 18446744073709551629 does not fit in a 64-bit machine word"),
        (lambda: FiniteField.with_defining_polynomial(2, [1, 0, 1]), "E-GFQ-004",
         "unusable defining polynomial: x^2 + 1 is reducible over GF(2); the quotient ring would have zero divisors"),
        (lambda: FiniteField.with_defining_polynomial(3, [1, 0, 2]), "E-GFQ-004",
         "leading coefficient is 2, not 1; scale the polynomial by the inverse of 2 mod 3 to make it monic"),
        (lambda: FiniteField.with_defining_polynomial(5, [2, 0, 3]), "E-GFQ-004", "leading coefficient is 3, not 1"),
        (lambda: FiniteField.with_defining_polynomial(7, [0, 0, 7]), "E-GFQ-004",
         "degree -1 after reduction mod 7; a defining polynomial must have degree >= 1"),
        (lambda: FiniteField.with_defining_polynomial(7, []), "E-GFQ-004", "degree -1 after reduction mod 7"),
        (lambda: FiniteField.with_defining_polynomial(7, [5]), "E-GFQ-004", "degree 0 after reduction mod 7"),
        (lambda: FiniteField.with_defining_polynomial(7, [1, 0, 7]), "E-GFQ-004", "degree 0 after reduction mod 7"),
        (lambda: FiniteField.with_defining_polynomial(2, [0] * 65 + [1]), "E-GFQ-003",
         "extension degree 65 is outside 1..=64"),
        (lambda: FiniteField.with_defining_polynomial(4, [1, 1]), "E-GFQ-001", "4 is not prime"),
    ],
)
def test_field_refusals(call, code, text):
    e = raises_gfq(code, call, text)
    assert e.remediation


def test_constructor_argument_paths():
    assert FiniteField("7") == FiniteField(7) and FiniteField(" +7 ") == FiniteField(7)
    with pytest.raises(OverflowError):
        FiniteField(2, 2 ** 32)
    with pytest.raises(OverflowError):
        FiniteField(2, -1)
    with pytest.raises(TypeError):
        FiniteField.with_defining_polynomial(2, "101")


def test_elements_in_and_out():
    F7, F8 = FiniteField(7), FiniteField(2, 3)
    for value, text in [(-1, "6"), (7, "0"), ([5], "5"), ([], "0"), (2 ** 100, str(2 ** 100 % 7)),
                        (-(2 ** 127), str(-(2 ** 127) % 7))]:
        assert F7.render(value) == text
    raises_gfq("E-GFQ-005", lambda: F7.render([0, 1]),
               "element has 2 coefficients but the field has degree 1; an element of GF(p^k) is a polynomial of degree < k")
    with pytest.raises(OverflowError, match="this integer is too large to reduce into GF\\(q\\) here"):
        F7.render(2 ** 200)
    for bad in ("3", 3.0, [1.5], None):
        with pytest.raises(TypeError, match="a GF\\(q\\) element must be an int"):
            F7.render(bad)
    assert F8.render(5) == "1" and F8.render([1, 1]) == "a + 1" and F8.render([0, 0, 1]) == "a^2"
    raises_gfq("E-GFQ-005", lambda: F8.render([1, 0, 0, 0]))
    assert FiniteField(3, 2).render([2, 2]) == "2*a + 2" and FiniteField(5, 2).render([3, 2]) == "2*a + 3"


# --- matrices ------------------------------------------------------------------------------

def to_element(F, e):
    return e


@pytest.mark.parametrize(
    "case", REFERENCE["matrices"],
    ids=lambda c: f"GF({c['p']}^{c['k']})-{len(c['rows'])}x{len(c['rows'][0])}-{c['rank']}")
def test_linear_algebra_against_gap(case):
    F = field(case["p"], case["k"])
    A = GfMatrix(F, case["rows"])
    m, n = A.shape()
    assert A.to_list() == case["rows"]
    assert A.rank() == case["rank"]
    r = A.rref()
    assert r.rank == case["rank"] and len(r.pivots()) == case["rank"]
    assert r.transform @ A == r.matrix and r.transform.rank() == m
    assert r.pivots() == sorted(r.pivots())
    N = A.nullspace()
    assert N.shape() == (n, n - case["rank"]) and (A @ N).is_zero() and N.rank() == n - case["rank"]
    if "det" in case:
        assert A.determinant() == case["det"]
        assert A.charpoly() == case["charpoly"]
        if case["inverse"] is None:
            raises_gfq("E-GFQ-009", A.inverse, f"the {m}x{m} matrix is singular over this field and has no inverse")
        else:
            inv = A.inverse()
            assert inv.to_list() == case["inverse"]
            assert A @ inv == GfMatrix.identity(F, m)
    # A particular solution of a consistent system.
    b = A @ GfMatrix.from_flat(F, n, 1, [1] * n)
    X = A.solve(b)
    assert A @ X == b


def test_rref_and_solve_edge_cases():
    F5, F3 = FiniteField(5), FiniteField(3)
    z = GfMatrix.zeros(F5, 2, 3).rref()
    assert z.rank == 0 and z.pivots() == [] and z.transform == GfMatrix.identity(F5, 2) and z.matrix.is_zero()
    A = GfMatrix(F5, [[1, 2], [2, 4]])
    r = A.rref()
    assert r.matrix.to_list() == [[1, 2], [0, 0]] and r.pivots() == [0] and r.rank == 1
    assert r.transform @ A == r.matrix and r.matrix is r.matrix
    assert repr(r) == "GfRref(rank=1, pivots=[0], shape=(2, 2))"
    e = GfMatrix.zeros(F5, 0, 3).rref()
    assert e.matrix.shape() == (0, 3) and e.transform.shape() == (0, 0) and e.rank == 0
    t = GfMatrix.zeros(F5, 3, 0).rref()
    assert t.matrix.shape() == (3, 0) and t.transform == GfMatrix.identity(F5, 3) and t.rank == 0
    raises_gfq("E-GFQ-010", lambda: GfMatrix(F3, [[1, 0], [0, 0]]).solve(GfMatrix(F3, [[0], [1]])),
               "the linear system has no solution: the right-hand side is outside the column space")
    raises_gfq("E-GFQ-007", lambda: GfMatrix.identity(F3, 2).solve(GfMatrix.zeros(F3, 3, 1)),
               "cannot solve a 2x2 matrix with a 3x1 matrix")
    F2 = FiniteField(2)
    X = GfMatrix(F2, [[1, 0], [0, 0]]).solve(GfMatrix(F2, [[1], [0]]))
    assert GfMatrix(F2, [[1, 0], [0, 0]]) @ X == GfMatrix(F2, [[1], [0]])
    raises_gfq("E-GFQ-010", lambda: GfMatrix.zeros(F2, 2, 0).solve(GfMatrix(F2, [[1], [0]])))
    assert GfMatrix.zeros(F2, 2, 0).solve(GfMatrix.zeros(F2, 2, 1)).shape() == (0, 1)
    assert GfMatrix(F2, [[1, 1, 1]]).nullspace().shape() == (3, 2)
    assert GfMatrix.zeros(F2, 1, 3).nullspace().shape() == (3, 3)
    assert GfMatrix.identity(F5, 4).nullspace().shape() == (4, 0)
    assert GfMatrix.zeros(F5, 2, 0).nullspace().shape() == (0, 0)


def test_square_only_operations():
    F = FiniteField(7)
    R = GfMatrix.zeros(F, 2, 3)
    raises_gfq("E-GFQ-008", R.determinant, "determinant requires a square matrix; this one is 2x3")
    raises_gfq("E-GFQ-008", R.charpoly, "charpoly requires a square matrix; this one is 2x3")
    raises_gfq("E-GFQ-008", R.inverse, "inverse requires a square matrix; this one is 2x3")
    raises_gfq("E-GFQ-009", GfMatrix(F, [[1, 2], [2, 4]]).inverse)
    empty = GfMatrix(F, [])
    assert empty.determinant() == 1 and empty.charpoly() == [1] and empty.inverse().shape() == (0, 0)
    for F4 in (FiniteField(2, 2), FiniteField(3, 2)):
        a = GfMatrix(F4, [[[0, 1]]])
        assert a.determinant() == [0, 1]
        assert a.charpoly() == [F4.generator() if F4.characteristic == 2 else [0, 2], [1, 0]]
    assert GfMatrix.identity(FiniteField(5), 2).charpoly() == [1, 3, 1]
    assert GfMatrix.identity(FiniteField(2, 3), 2).charpoly()[-1] == [1, 0, 0]
    M = GfMatrix(F, [[1, 2], [3, 4]])
    assert M.determinant() == (4 - 6) % 7


def test_construction_and_entries():
    F7, F4 = FiniteField(7), FiniteField(2, 2)
    assert GfMatrix(F7, []).shape() == (0, 0)
    two = GfMatrix(F7, [[], []])
    assert two.shape() == (2, 0) and two.to_list() == [[], []] and two.is_zero() and two.transpose().shape() == (0, 2)
    assert GfMatrix(F7, [[-1, 8]]).to_list() == [[6, 1]]
    assert GfMatrix(F4, [[3]]).to_list() == [[[1, 0]]]
    m = GfMatrix(F4, [[[0, 1], 1]])
    assert m.to_list() == [[[0, 1], [1, 0]]] and str(m) == "GfMatrix 1x2 over GF(2^2)\n  [a, 1]\n"
    assert str(GfMatrix(F4, [[1, [0, 1]], [[1, 1], 0]])) == "GfMatrix 2x2 over GF(2^2)\n  [1, a]\n  [a + 1, 0]\n"
    assert str(GfMatrix.identity(FiniteField(3), 2)) == "GfMatrix 2x2 over GF(3)\n  [1, 0]\n  [0, 1]\n"
    assert repr(GfMatrix.zeros(F7, 2, 3)) == "GfMatrix(2x3 over GF(7))"
    raises_gfq("E-GFQ-007", lambda: GfMatrix(F7, [[1, 2], [3]]), "cannot fill a 2x2 matrix with a 2x1 matrix")
    raises_gfq("E-GFQ-007", lambda: GfMatrix(F7, [[1, 2], [3, 4], [5]]), "cannot fill a 3x2 matrix with a 3x1 matrix")
    for rows in ("ab", 5):
        with pytest.raises(TypeError, match=r"GfMatrix\(field, rows\) expects a sequence of rows"):
            GfMatrix(F7, rows)
    with pytest.raises(TypeError, match="row 1 is not a sequence of entries"):
        GfMatrix(F7, [[1], "x"])
    raises_gfq("E-GFQ-007", lambda: GfMatrix.from_flat(F7, 2, 2, [1, 2, 3]), "cannot fill a 2x2 matrix with a 3x1 matrix")
    with pytest.raises(TypeError, match="entries must be a sequence"):
        GfMatrix.from_flat(F7, 2, 2, 5)
    raises_gfq("E-GFQ-005", lambda: GfMatrix(F4, [[[1, 0, 1]]]))
    assert GfMatrix.from_flat(FiniteField(5), 2, 2, [7, 5, 12, 1]).to_list() == [[2, 0], [2, 1]]
    A = GfMatrix.zeros(F7, 2, 3)
    raises_gfq("E-GFQ-011", lambda: A.entry(2, 0), "index (2, 0) is outside a 2x3 matrix")
    with pytest.raises(OverflowError):
        A.entry(-1, 0)
    A.set_entry(1, 2, 10)
    assert A.entry(1, 2) == 3 and A.field == F7 and A.nrows == 2 and A.ncols == 3
    raises_gfq("E-GFQ-011", lambda: A.set_entry(0, 3, 1))
    B = copy.copy(A)
    assert B == A
    B.set_entry(0, 0, 1)
    assert A.entry(0, 0) == 0 and B != A
    assert (A == [[0]]) is False
    with pytest.raises(TypeError):
        hash(A)


def test_arithmetic():
    F = FiniteField(7)
    A = GfMatrix(F, [[1, 2, 3], [4, 5, 6]])
    B = GfMatrix(F, [[6, 5, 4], [3, 2, 1]])
    assert (A + B).to_list() == [[0, 0, 0], [0, 0, 0]] and (A - B).to_list() == [[2, 4, 6], [1, 3, 5]]
    assert (-A).to_list() == [[6, 5, 4], [3, 2, 1]] and A.add(B) == A + B and A.sub(B) == A - B
    assert A.scalar_mul(3).to_list() == [[3, 6, 2], [5, 1, 4]]
    assert (A @ A.transpose()).to_list() == [[14 % 7, 32 % 7], [32 % 7, 77 % 7]]
    raises_gfq("E-GFQ-007", lambda: A @ B, "cannot multiply a 2x3 matrix with a 2x3 matrix")
    raises_gfq("E-GFQ-007", lambda: A + A.transpose(), "cannot add a 2x3 matrix with a 3x2 matrix")
    raises_gfq("E-GFQ-007", lambda: A - A.transpose(), "cannot subtract a 2x3 matrix with a 3x2 matrix")
    for bad in (lambda: A + 1, lambda: A * B):
        with pytest.raises(TypeError):
            bad()
    x, y = FiniteField(2, 3), FiniteField.with_defining_polynomial(2, [1, 0, 1, 1])
    raises_gfq("E-GFQ-006", lambda: GfMatrix.identity(x, 2) @ GfMatrix.identity(y, 2),
               "operands live over different fields: GF(2^3) and GF(2^3)")
    assert GfMatrix.identity(x, 2) != GfMatrix.identity(y, 2)
    u = FiniteField.with_defining_polynomial(2, [1, 1, 0, 1])
    v = FiniteField.with_defining_polynomial(2, [1, 1, 0, 1])
    assert (GfMatrix.identity(u, 2) + GfMatrix.identity(v, 2)).is_zero()
    E = FiniteField(3, 2)
    M = GfMatrix(E, [[[0, 1], 2], [1, [1, 1]]])
    c = [0, 1]
    assert M.scalar_mul(c) == GfMatrix(E, [[c, 0], [0, c]]) @ M
    assert M.scalar_mul(0).is_zero() and M.scalar_mul(1) == M
    assert M @ M.inverse() == GfMatrix.identity(E, 2)


CHILD = r"""
import tessaryn
F = tessaryn.FiniteField(2, 64)
G = tessaryn.FiniteField(7)
checks = [
    lambda: tessaryn.GfMatrix.zeros(F, 65536, 65536),
    lambda: tessaryn.GfMatrix.zeros(G, 2 ** 62, 0),
    lambda: tessaryn.GfMatrix.identity(F, 2 ** 16),
]
for make in checks:
    try:
        make()
        print("admitted")
    except tessaryn.BudgetExceededError as e:
        print(e.code)
for make in (lambda: tessaryn.GfMatrix.zeros(G, 2 ** 16, 2 ** 16 + 1), lambda: tessaryn.GfMatrix.zeros(G, 2 ** 63, 1)):
    try:
        make()
        print("admitted")
    except tessaryn.FiniteFieldError as e:
        print(e.code, str(e).splitlines()[0])
tessaryn.push_budget(max_bytes=1 << 20)
try:
    tessaryn.GfMatrix.zeros(G, 1000, 1000)
except tessaryn.BudgetExceededError as e:
    print(e.code)
tessaryn.pop_budget()
print(tessaryn.GfMatrix.zeros(G, 1000, 1000).shape())
"""


def test_admission_refuses_in_a_child_process():
    out = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "E-BUDGET-006", "E-BUDGET-006", "E-BUDGET-006",
        "E-GFQ-012 [E-GFQ-012] a 65536x65537 matrix exceeds what the FLINT backend can address",
        "E-GFQ-012 [E-GFQ-012] a 9223372036854775808x1 matrix exceeds what the FLINT backend can address",
        "E-BUDGET-004", "(1000, 1000)"]
