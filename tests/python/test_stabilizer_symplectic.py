"""Symplectic complement and symplectic Gram–Schmidt over GF(2), checked by
brute force over all 4^n vectors of n <= 3 qubits (span, orthogonality,
pairing) on seeded inputs."""

import itertools
import random

import pytest

import tessaryn as T
from tessaryn import StabilizerError


def form(u, v):
    n = len(u) // 2
    return sum(u[j] * v[n + j] + u[n + j] * v[j] for j in range(n)) % 2


def span(vectors, length):
    out = {tuple([0] * length)}
    for v in vectors:
        out |= {tuple((a + b) % 2 for a, b in zip(w, v)) for w in out}
    return out


def rank(vectors, length):
    return len(span(vectors, length)).bit_length() - 1


def seeded_inputs():
    rng = random.Random(73)
    cases = []
    for n in (1, 2, 3):
        for m in (0, 1, 2, 3, 5):
            cases.append((n, [[rng.randrange(2) for _ in range(2 * n)] for _ in range(m)]))
    return cases


@pytest.mark.parametrize("n,vectors", seeded_inputs())
def test_complement_against_brute_force(n, vectors):
    basis = T.symplectic_complement(vectors, n)
    expected = {w for w in itertools.product((0, 1), repeat=2 * n)
                if all(form(v, w) == 0 for v in vectors)}
    assert span(basis, 2 * n) == expected
    assert len(basis) == rank(basis, 2 * n)  # a basis, not just a spanning list


@pytest.mark.parametrize("n,vectors", seeded_inputs())
def test_gram_schmidt_against_brute_force(n, vectors):
    pairs, radical = T.symplectic_gram_schmidt(vectors, n)
    flat = [w for p in pairs for w in p] + radical
    assert span(flat, 2 * n) == span(vectors, 2 * n)
    assert len(flat) == rank(vectors, 2 * n)
    for k, (u, v) in enumerate(pairs):
        assert form(u, v) == 1
        for l, (u2, v2) in enumerate(pairs):
            if k != l:
                assert form(u, u2) == form(u, v2) == form(v, u2) == form(v, v2) == 0
    for r in radical:
        assert all(form(r, w) == 0 for w in flat)
    # Only the span matters: reordered input with duplicates gives the same.
    shuffled = list(reversed(vectors)) + vectors[:1]
    assert T.symplectic_gram_schmidt(shuffled, n) == (pairs, radical)


def test_named_cases_and_refusals():
    assert T.symplectic_complement([], 1) == [[1, 0], [0, 1]]
    assert T.symplectic_complement([], 0) == []
    assert span(T.symplectic_complement([[0, 1]], 1), 2) == {(0, 0), (0, 1)}
    assert span(T.symplectic_complement([[1, 0, 0, 0]], 2), 4) == {
        w for w in itertools.product((0, 1), repeat=4) if w[2] == 0}
    assert T.symplectic_gram_schmidt([[1, 0], [0, 1]], 1) == ([([1, 0], [0, 1])], [])
    assert T.symplectic_gram_schmidt([[0, 0, 1, 1]], 2) == ([], [[0, 0, 1, 1]])
    assert T.symplectic_gram_schmidt([], 3) == ([], [])
    pairs, radical = T.symplectic_gram_schmidt([[1, 0, 0, 0], [0, 0, 1, 0]], 2)
    assert len(pairs) == 1 and radical == []
    for fn, args, code, text in [
        (T.symplectic_complement, ([[1, 0, 1]], 2), "E-STAB-002",
         "symplectic complement needs vectors of length 2n = 4, but got a vector of length 3"),
        (T.symplectic_complement, ([], 1025), "E-STAB-009", "1025 qubits exceeds this module's limit of 1024"),
        (T.symplectic_gram_schmidt, ([[1, 0, 1, 1, 0]], 3), "E-STAB-002",
         "symplectic Gram–Schmidt needs vectors of length 2n = 6, but got a vector of length 5"),
        (T.symplectic_gram_schmidt, ([], 2000), "E-STAB-009", "2000 qubits exceeds this module's limit of 1024"),
    ]:
        with pytest.raises(StabilizerError) as e:
            fn(*args)
        assert e.value.code == code and str(e.value).split("\n")[0] == f"[{code}] {text}"
    with pytest.raises(ValueError):
        T.symplectic_complement([[2, 0]], 1)
    with pytest.raises(TypeError):
        T.symplectic_gram_schmidt("0101", 2)


def test_full_size_gram_schmidt():
    # 1024 qubits, every unit vector: 1024 hyperbolic pairs (x_j, z_j).
    n = 1024
    units = T.symplectic_complement([], n)
    pairs, radical = T.symplectic_gram_schmidt(units, n)
    assert radical == [] and len(pairs) == n
    for u, v in pairs[:8]:
        assert form(u, v) == 1
