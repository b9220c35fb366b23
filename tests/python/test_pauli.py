"""PauliOperator: the Python surface of n-qubit Pauli operators. Products,
commutation, inverses and hermiticity of seeded pairs are checked against
explicit Kronecker products of the 2 x 2 Pauli matrices."""

import random

import pytest

import tessaryn as T
from tessaryn import PauliOperator as P
from tessaryn import StabilizerError

I2 = [[1, 0], [0, 1]]
X2 = [[0, 1], [1, 0]]
Z2 = [[1, 0], [0, -1]]


def kron(a, b):
    return [[a[i][j] * b[k][l] for j in range(len(a)) for l in range(len(b))]
            for i in range(len(a)) for k in range(len(b))]


def mul(a, b):
    n = len(a)
    return [[sum(a[i][k] * b[k][j] for k in range(n)) for j in range(n)] for i in range(n)]


def matrix(p):
    xs, zs = [[1]], [[1]]
    for x, z in zip(p.x_bits, p.z_bits):
        xs = kron(xs, X2 if x else I2)
        zs = kron(zs, Z2 if z else I2)
    ph = 1j ** p.phase
    return [[ph * v for v in row] for row in mul(xs, zs)]


def close(a, b):
    return all(abs(u - v) < 1e-12 for ra, rb in zip(a, b) for u, v in zip(ra, rb))


def test_seeded_pairs_against_matrices():
    rng = random.Random(314159)
    for _ in range(150):
        n = rng.randint(1, 3)
        p = P.from_xz([rng.randint(0, 1) for _ in range(n)], [rng.randint(0, 1) for _ in range(n)], rng.randint(0, 3))
        q = P.from_xz([rng.randint(0, 1) for _ in range(n)], [rng.randint(0, 1) for _ in range(n)], rng.randint(0, 3))
        mp, mq = matrix(p), matrix(q)
        assert close(matrix(p * q), mul(mp, mq))
        assert p.commutes_with(q) == close(mul(mp, mq), mul(mq, mp))
        assert p.symplectic_product(q) == (0 if p.commutes_with(q) else 1)
        assert close(mul(mp, matrix(p.inverse())), matrix(P.identity(n)))
        adj = [[mp[j][i].conjugate() for j in range(len(mp))] for i in range(len(mp))]
        assert p.is_hermitian() == close(adj, mp)
        assert P(str(p)) == p and hash(P(str(p))) == hash(p)


def test_text_forms_and_properties():
    p = P("XZZXI")
    assert (str(p), repr(p), len(p), p.phase, p.weight(), p.qubits) == ("+XZZXI", 'PauliOperator("+XZZXI")', 5, 0, 4, 5)
    assert p.x_bits == [1, 0, 0, 1, 0] and p.z_bits == [0, 1, 1, 0, 0] and p.symplectic() == [1, 0, 0, 1, 0, 0, 1, 1, 0, 0]
    y = P("Y")
    assert (y.phase, str(y), y.is_hermitian()) == (1, "+Y", True)
    assert (P("-iY").phase, P("-iY").is_hermitian()) == (0, False)
    assert str(P.from_xz([1], [1])) == "-iY"
    assert (str(P.hermitian([1], [1])), P.hermitian([1], [1]).phase) == ("+Y", 1)
    assert (str(P.hermitian([1], [1], negative=True)), P.hermitian([1], [1], True).phase) == ("-Y", 3)
    assert P.from_xz([1, 0], [0, 1], 6).phase == 2
    assert P.from_symplectic([1, 0, 0, 1]) == P("XZ")
    assert P.from_xz([1], [1], 1) == P("Y")
    for text, out in [("", "+"), ("i", "+i"), ("iXi", "+iXI"), ("-y", "-Y"), (" - XZ ", "-XZ"), ("ixz", "+iXZ")]:
        assert str(P(text)) == out
    assert P("").qubits == 0 and P("").is_identity()
    assert str(P("X") * P("Z")) == "-iY" and str(P("Z") * P("X")) == "+iY"
    assert (P("XY").inverse() * P("XY")).is_identity()
    assert not P("-I").is_identity() and P("-XZ").negate().negate() == P("-XZ")
    assert P("X") == P("x") and hash(P("X")) == hash(P("x"))
    assert (P("X") == "X") is False and P("X") != P("Z")
    assert P("XI").symplectic_product(P("ZI")) == 1 and not P("XI").commutes_with(P("ZI"))
    assert len(P("X" * 1024)) == 1024
    assert P.identity(0).qubits == 0 and str(P.identity(3)) == "+III"


def test_refusals():
    def code_of(fn):
        with pytest.raises(StabilizerError) as info:
            fn()
        return info.value.code, str(info.value).split("\n")[0]

    assert code_of(lambda: P("XQ")) == (
        "E-STAB-010", "[E-STAB-010] malformed Pauli operator: 'Q' is not a Pauli letter; expected one of I, X, Y, Z")
    assert code_of(lambda: P("X Z"))[0] == "E-STAB-010"
    assert code_of(lambda: P("X" * 1025)) == ("E-STAB-009", "[E-STAB-009] 1025 qubits exceeds this module's limit of 1024")
    assert code_of(lambda: P("X" * 5000 + "Q"))[0] == "E-STAB-010"
    assert code_of(lambda: P.identity(1025))[0] == "E-STAB-009"
    assert code_of(lambda: P.from_xz([1, 0], [1])) == (
        "E-STAB-002", "[E-STAB-002] build a Pauli operator needs x and z of the same length, but got lengths 2 and 1")
    assert code_of(lambda: P.from_symplectic([1, 0, 1]))[0] == "E-STAB-002"
    assert code_of(lambda: P("X") * P("XX"))[0] == "E-STAB-003"
    assert code_of(lambda: P("XI").symplectic_product(P("Z")))[0] == "E-STAB-003"
    with pytest.raises(ValueError, match=r"every entry must be 0 or 1, got 2$"):
        P.from_xz([1, 2], [0, 0])
    with pytest.raises(ValueError, match=r"got -1$"):
        P.from_symplectic([0, -1])
    with pytest.raises(OverflowError):
        P.from_xz([1], [0], 256)
    with pytest.raises(TypeError):
        P.from_xz("10", [0, 0])
    with pytest.raises(TypeError):
        P("X") * 2
    with pytest.raises(TypeError):
        P("X") < P("Z")
    with pytest.raises(TypeError):
        P("X").commutes_with("Z")
    e = pytest.raises(StabilizerError, P, "XQ").value
    assert e.remediation.startswith("Pauli bits must be 0 or 1") and e.span is None
    assert isinstance(e, T.TessarynError)
    assert T.STABILIZER_MAX_QUBITS == 1024


def test_symplectic_functions():
    assert T.symplectic_form([1, 0, 0, 1], [0, 1, 1, 0]) == 0
    assert T.symplectic_form([1, 0], [0, 1]) == 1 and T.symplectic_form([], []) == 0
    rng = random.Random(2718)
    for _ in range(50):
        n = rng.randint(1, 4)
        u = [rng.randint(0, 1) for _ in range(2 * n)]
        v = [rng.randint(0, 1) for _ in range(2 * n)]
        assert T.symplectic_form(u, v) == P.from_symplectic(u).symplectic_product(P.from_symplectic(v))
    for u, v in (([1, 0, 1], [1, 0, 1]), ([1, 0], [1, 0, 0, 1])):
        with pytest.raises(StabilizerError) as info:
            T.symplectic_form(u, v)
        assert info.value.code == "E-STAB-002"
    with pytest.raises(ValueError):
        T.symplectic_form([2, 0], [0, 1])
    F2, F3 = T.FiniteField(2), T.FiniteField(3)
    assert T.symplectic_gram_matrix(1) == T.GfMatrix(F2, [[0, 1], [1, 0]])
    with pytest.raises(StabilizerError) as info:
        T.symplectic_gram_matrix(1025)
    assert info.value.code == "E-STAB-009"
    assert T.is_symplectic(T.symplectic_gram_matrix(3))
    for F in (F2, F3, T.FiniteField(5), T.FiniteField(2, 3)):
        assert T.is_symplectic(T.GfMatrix.identity(F, 2))
    # Over GF(3) the 2 x 2 symplectic matrices are those of determinant 1.
    for a in range(3):
        for b in range(3):
            for c in range(3):
                for d in range(3):
                    assert T.is_symplectic(T.GfMatrix(F3, [[a, b], [c, d]])) == ((a * d - b * c) % 3 == 1)
    with pytest.raises(StabilizerError) as info:
        T.is_symplectic(T.GfMatrix.identity(F3, 3))
    assert info.value.code == "E-STAB-002"
    with pytest.raises(TypeError):
        T.is_symplectic([[1, 0], [0, 1]])
