"""simplify_pauli and simplify_clifford_orthogonal: results checked against
explicit 2x2 Pauli matrices and the multiplication table of Cl(2, 0)."""

import random

import pytest

import tessaryn
from tessaryn import Domain

SX = ((0, 1), (1, 0))
SY = ((0, -1j), (1j, 0))
SZ = ((1, 0), (0, -1))
ONE = ((1, 0), (0, 1))


def mat_mul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(2)) for j in range(2)) for i in range(2))


def mat_add(a, b):
    return tuple(tuple(a[i][j] + b[i][j] for j in range(2)) for i in range(2))


def scal(c):
    return ((c, 0), (0, c))


def distance(a, b):
    return max(abs(a[i][j] - b[i][j]) for i in range(2) for j in range(2))


def matrix(e, scalars):
    """The matrix of `e`: sx, sy, sz as the Pauli matrices; cliff_e1, cliff_e2
    as SX and SZ (they square to 1 and anticommute, a faithful picture of the
    generators); ImagUnit as i; other symbols by `scalars`; products in
    stored order."""
    kind, *parts = e.node()
    if kind == "symbol":
        name = parts[0]
        gens = {"sx": SX, "sy": SY, "sz": SZ, "cliff_e1": SX, "cliff_e2": SZ}
        if name in gens:
            return gens[name]
        return scal(1j if name == "ImagUnit" else scalars[name])
    if kind == "integer":
        return scal(int(parts[0]))
    if kind == "add":
        out = scal(0)
        for c in parts[0]:
            out = mat_add(out, matrix(c, scalars))
        return out
    if kind == "mul":
        out = ONE
        for c in parts[0]:
            out = mat_mul(out, matrix(c, scalars))
        return out
    if kind == "pow":
        base, k = matrix(parts[0], scalars), int(parts[1].node()[1])
        out = ONE
        for _ in range(k):
            out = mat_mul(out, base)
        return out
    raise AssertionError(f"no matrix for a {kind} node")


@pytest.fixture
def gens(pool):
    def nc(name):
        return pool.symbol(name, domain=Domain.Complex, commutative=False)
    return {n: nc(n) for n in ("sx", "sy", "sz", "cliff_e1", "cliff_e2")}


def test_pauli_products_match_the_matrices(pool, gens):
    table = {"sx": SX, "sy": SY, "sz": SZ}
    imag = pool.symbol("ImagUnit", domain=Domain.Complex)
    for p in table:
        for q in table:
            r = tessaryn.simplify_pauli(gens[p] * gens[q])
            assert distance(matrix(r.value, {}), mat_mul(table[p], table[q])) < 1e-15, (p, q, str(r.value))
            if p == q:
                assert r.value == gens[p] ** 2  # collect_mul_factors comes first
            else:
                assert "pauli_algebra" in [s["rule"] for s in r.steps]
    assert tessaryn.simplify_pauli(gens["sx"] * gens["sy"]).value == pool.mul([imag, gens["sz"]])
    assert str(tessaryn.simplify_pauli(gens["sy"] * gens["sx"]).value) == "(-1 * ImagUnit * sz)"


def test_clifford_products_follow_the_table(pool, gens):
    e1, e2 = gens["cliff_e1"], gens["cliff_e2"]
    r = tessaryn.simplify_clifford_orthogonal(e1 * e2)
    assert str(r.value) == "(-1 * cliff_e2 * cliff_e1)"
    assert [s["rule"] for s in r.steps] == ["clifford_orthogonal"]
    assert tessaryn.simplify_clifford_orthogonal(e2 * e1).value == e2 * e1  # the normal form
    assert tessaryn.simplify_clifford_orthogonal(e1 * e1).value == e1 ** 2
    # Cl(2,0) by its table: blades as bit masks, e_i e_i = 1, e_j e_i = -e_i e_j.
    def blade_mul(a, b):
        swaps = sum(bin(a >> (i + 1)).count("1") for i in range(2) if b >> i & 1)
        return a ^ b, (-1) ** swaps

    for word in ([1, 2], [2, 1], [1, 2, 1], [2, 1, 2], [1, 2, 2, 1]):
        blade, sign = 0, 1
        for g in word:
            blade, s = blade_mul(blade, g)
            sign *= s
        e = pool.mul([e1 if g == 1 else e2 for g in word])
        out = tessaryn.simplify_clifford_orthogonal(e).value
        expected = {0: ONE, 1: SX, 2: SZ, 3: mat_mul(SX, SZ)}[blade]
        assert distance(matrix(out, {}), mat_mul(scal(sign), expected)) < 1e-15, (word, str(out))


def test_what_is_left_alone(pool, gens):
    sx, sy, sz = gens["sx"], gens["sy"], gens["sz"]
    csx, csy = pool.symbol("sx", domain=Domain.Complex), pool.symbol("sy", domain=Domain.Complex)
    sw = pool.symbol("sw", domain=Domain.Complex, commutative=False)
    for e in (csx * csy, pool.mul([sx, sy, sz]), sw * sx, pool.mul([pool.integer(2), sx, sy])):
        steps = tessaryn.simplify_pauli(e).steps
        assert "pauli_algebra" not in [s["rule"] for s in steps], str(e)
    ce1, ce2 = pool.symbol("cliff_e1", domain=Domain.Complex), pool.symbol("cliff_e2", domain=Domain.Complex)
    assert tessaryn.simplify_clifford_orthogonal(ce1 * ce2).steps == []


def test_random_sums_keep_their_matrix(pool, gens):
    rng = random.Random(5)
    a, b = pool.symbol("a"), pool.symbol("b")
    scalars = {"a": 0.75, "b": -1.25}
    rewrites = 0
    for round_ in range(120):
        pauli = round_ % 2 == 0
        names = ("sx", "sy", "sz") if pauli else ("cliff_e1", "cliff_e2")
        terms = []
        for _ in range(rng.randint(1, 5)):
            u, v = gens[rng.choice(names)], gens[rng.choice(names)]
            terms.append(rng.choice([u * v, a * (u * v), u, u * v - v * u, b * 2, u * v + v * u]))
        e = pool.add(terms) if len(terms) > 1 else terms[0]
        run = tessaryn.simplify_pauli if pauli else tessaryn.simplify_clifford_orthogonal
        r = run(e)
        rewrites += sum(s["rule"] in ("pauli_algebra", "clifford_orthogonal") for s in r.steps)
        assert distance(matrix(r.value, scalars), matrix(e, scalars)) < 1e-12, (str(e), str(r.value))
    assert rewrites > 40


def test_arguments(pool, gens):
    for f in (tessaryn.simplify_pauli, tessaryn.simplify_clifford_orthogonal):
        assert f.__text_signature__ == "(expr)" and f.__name__ in tessaryn.__all__
        with pytest.raises(TypeError, match="argument 'expr'"):
            f("sx")
        deep = pool.symbol("p", Domain.Positive)
        for _ in range(3000):
            deep = tessaryn.sin(deep)
        with pytest.raises(tessaryn.DepthLimitError):
            f(deep)
