"""StabilizerGroup, StabilizerCode, CssCode and Distance. Minimum distances
of literature codes ([[4,2,2]], the five-qubit code, Steane, Shor, the toric
code and the distance-3 surface codes) are checked against their published
parameters and, for seeded small codes, against an independent brute force
over all 4^n Pauli operators written here in Python."""

import itertools
import random

import pytest

import tessaryn as T
from tessaryn import CssCode, Distance, FiniteField, GfMatrix, PauliOperator as P
from tessaryn import StabilizerCode, StabilizerError, StabilizerGroup

F2, F3 = FiniteField(2), FiniteField(3)
HAMMING = [[1, 0, 1, 0, 1, 0, 1], [0, 1, 1, 0, 0, 1, 1], [0, 0, 0, 1, 1, 1, 1]]
FIVE = ["XZZXI", "IXZZX", "XIXZZ", "ZXIXZ"]
SHOR = ["ZZIIIIIII", "IZZIIIIII", "IIIZZIIII", "IIIIZZIII", "IIIIIIZZI", "IIIIIIIZZ",
        "XXXXXXIII", "IIIXXXXXX"]


def refusal(fn):
    with pytest.raises(StabilizerError) as info:
        fn()
    return info.value.code, str(info.value).split("\n")[0].split("] ", 1)[1]


def ps(texts):
    return [P(t) for t in texts]


def toric(L):
    """Toric code on an L x L torus: qubits on edges (h then v), X stars, Z plaquettes."""
    h = lambda r, c: (r % L) * L + (c % L)
    v = lambda r, c: L * L + (r % L) * L + (c % L)
    n = 2 * L * L
    hx = [[0] * n for _ in range(L * L)]
    hz = [[0] * n for _ in range(L * L)]
    for r in range(L):
        for c in range(L):
            for q in (h(r, c), h(r, c - 1), v(r, c), v(r - 1, c)):
                hx[r * L + c][q] = 1
            for q in (h(r, c), h(r + 1, c), v(r, c), v(r, c + 1)):
                hz[r * L + c][q] = 1
    return hx, hz


def rotated_surface_3():
    """The rotated distance-3 surface code [[9, 1, 3]] on a 3 x 3 grid."""
    q = lambda r, c: 3 * r + c
    x = [[q(0, 0), q(0, 1), q(1, 0), q(1, 1)], [q(1, 1), q(1, 2), q(2, 1), q(2, 2)],
         [q(0, 1), q(0, 2)], [q(2, 0), q(2, 1)]]
    z = [[q(0, 1), q(0, 2), q(1, 1), q(1, 2)], [q(1, 0), q(1, 1), q(2, 0), q(2, 1)],
         [q(0, 0), q(1, 0)], [q(1, 2), q(2, 2)]]
    rows = lambda sets: [[1 if i in s else 0 for i in range(9)] for s in sets]
    return rows(x), rows(z)


# --- an independent brute force ---------------------------------------------

def sym(p):
    return tuple(p.x_bits) + tuple(p.z_bits)


def form(u, v):
    n = len(u) // 2
    return sum(u[j] * v[n + j] + u[n + j] * v[j] for j in range(n)) % 2


def span(vectors, length):
    out = {tuple([0] * length)}
    for v in vectors:
        out |= {tuple((a + b) % 2 for a, b in zip(w, v)) for w in out}
    return out


def brute_distance(gens, n):
    rows = [sym(g) for g in gens]
    s = span(rows, 2 * n)
    best = None
    for v in itertools.product((0, 1), repeat=2 * n):
        if v in s or any(form(v, r) for r in rows):
            continue
        w = sum(1 for j in range(n) if v[j] or v[n + j])
        best = w if best is None else min(best, w)
    return best


def random_stabilizer(rng, n, m):
    """m commuting independent Hermitian generators: Clifford-scrambled Z_i."""
    gens = [[0] * n + [1 if j == i else 0 for j in range(n)] for i in range(m)]
    for _ in range(6 * n):
        a, b = rng.sample(range(n), 2)
        kind = rng.randrange(3)
        for g in gens:
            if kind == 0:      # CNOT a -> b
                g[b] ^= g[a]
                g[n + a] ^= g[n + b]
            elif kind == 1:    # Hadamard on a
                g[a], g[n + a] = g[n + a], g[a]
            else:              # phase on a
                g[n + a] ^= g[a]
    return [P.hermitian(g[:n], g[n:]) for g in gens]


# --- groups -------------------------------------------------------------------

def test_group_construction_and_queries():
    g = StabilizerGroup(ps(FIVE))
    assert (g.qubits, g.rank, g.is_independent(), repr(g)) == (5, 4, True, "StabilizerGroup(qubits=5, generators=4, rank=4)")
    assert [str(p) for p in g.generators] == ["+" + t for t in FIVE]
    m = g.check_matrix()
    assert m.to_list() == [list(p.symplectic()) for p in g.generators] and m.field == F2
    assert StabilizerGroup([], qubits=5).check_matrix().shape() == (0, 10)
    with_product = StabilizerGroup(ps(FIVE + ["ZZXIX"]))
    assert (with_product.rank, with_product.is_independent()) == (4, False)
    assert StabilizerGroup(ps(["ZZ", "ZZ"])).rank == 1
    zz = StabilizerGroup(ps(["ZZ"]))
    assert [zz.contains(P(t)) for t in ["ZZ", "II", "-ZZ", "iZZ", "ZI"]] == [True, True, False, False, False]
    assert zz.syndrome(P("XI")) == [1] and zz.centralizes(P("XX"))
    assert StabilizerGroup(ps(["ZZI", "IZZ"])).syndrome(P("XII")) == [1, 0]
    trivial = StabilizerGroup([], qubits=3)
    assert (trivial.rank, trivial.syndrome(P("XYZ")), trivial.centralizes(P("XYZ"))) == (0, [], True)
    assert [trivial.contains(P(t)) for t in ["III", "-III", "XII"]] == [True, False, False]
    # Membership with sign, against products of the generators.
    gens = ps(FIVE)
    for mask in range(16):
        prod = P.identity(5)
        for i in range(4):
            if mask >> i & 1:
                prod = prod * gens[i]
        assert g.contains(prod) and not g.contains(prod.negate())


def test_group_refusals_in_order():
    assert refusal(lambda: StabilizerGroup([])) == (
        "E-STAB-002", "build a stabilizer group needs at least one generator, so that the qubit count is determined; "
        "use `StabilizerGroup([], qubits=n)` for the trivial group, but got an empty generator list")
    assert refusal(lambda: StabilizerGroup(ps(["X", "Z"]))) == (
        "E-STAB-004", "generators 0 and 1 anticommute, so they generate no abelian group and stabilize no non-zero state")
    assert refusal(lambda: StabilizerGroup(ps(["X", "X", "Z"])))[1].startswith("generators 0 and 2 ")
    assert refusal(lambda: StabilizerGroup(ps(["XX", "ZI"])))[0] == "E-STAB-004"
    assert refusal(lambda: StabilizerGroup(ps(["-II"])))[0] == "E-STAB-006"
    assert refusal(lambda: StabilizerGroup(ps(["XX", "-XX"])))[0] == "E-STAB-006"
    assert refusal(lambda: StabilizerGroup(ps(FIVE + ["-ZZXIX"]))) == (
        "E-STAB-006", "the product of generators [0, 1, 2, 3, 4] is −I, so the +1 eigenspace is {0} and the code "
        "encodes nothing")
    assert refusal(lambda: StabilizerGroup([P.from_xz([1], [1], 0)])) == (
        "E-STAB-010", "malformed Pauli operator: -iY is not Hermitian (phase exponent 0); a stabilizer generator is an "
        "observable, so its phase must be ±1 on the Hermitian letters")
    assert refusal(lambda: StabilizerGroup(ps(["iX"])))[0] == "E-STAB-010"
    assert refusal(lambda: StabilizerGroup(ps(["XXXX"]), qubits=5)) == (
        "E-STAB-003", "Pauli operators are on 5 and 4 qubits; counts are not padded with identities automatically")
    assert refusal(lambda: StabilizerGroup([], qubits=1025))[0] == "E-STAB-009"
    # The qubit check of a generator comes before the commutation test.
    assert refusal(lambda: StabilizerGroup(ps(["X", "ZZ"])))[0] == "E-STAB-003"
    assert refusal(lambda: StabilizerGroup(ps(["ZZ"])).syndrome(P("X")))[0] == "E-STAB-003"
    assert refusal(lambda: StabilizerGroup(ps(["ZZ"])).contains(P("X")))[0] == "E-STAB-003"
    with pytest.raises(TypeError):
        StabilizerGroup("XZZXI")


# --- codes --------------------------------------------------------------------

LITERATURE = [  # (name, generators, n, k, d)
    ("[[4,2,2]]", ["XXXX", "ZZZZ"], 4, 2, 2),
    ("five-qubit", FIVE, 5, 1, 3),
    ("Steane", [("".join("X" if b else "I" for b in r)) for r in HAMMING]
     + [("".join("Z" if b else "I" for b in r)) for r in HAMMING], 7, 1, 3),
    ("Shor", SHOR, 9, 1, 3),
]


def check_logicals(code):
    lx, lz = code.logical_x, code.logical_z
    assert len(lx) == len(lz) == code.k
    for g in code.stabilizer.generators:
        assert all(g.commutes_with(op) for op in lx + lz)
    for i in range(code.k):
        for j in range(code.k):
            assert lx[i].symplectic_product(lz[j]) == (1 if i == j else 0)
            assert lx[i].commutes_with(lx[j]) and lz[i].commutes_with(lz[j])
    assert all(op.is_hermitian() for op in lx + lz)
    assert all(code.is_logical_error(op) for op in lx + lz)


@pytest.mark.parametrize("name,gens,n,k,d", LITERATURE)
def test_literature_codes(name, gens, n, k, d):
    code = StabilizerCode(ps(gens))
    assert (code.n, code.k) == (n, k)
    check_logicals(code)
    dist = code.minimum_distance()
    assert dist == code.minimum_distance(cap=22) and (dist.value, dist.exact) == (d, True)
    bound = code.distance_upper_bound()
    assert not bound.exact and bound.value >= d
    assert all(s == 0 for op in code.logical_x for s in code.syndrome(op))


def test_five_qubit_code_texts_and_caps():
    code = StabilizerCode(ps(FIVE))
    d = code.minimum_distance()
    assert (repr(code), str(d), repr(d)) == ("StabilizerCode([[5, 1]])", "3", "Distance(exact=3)")
    assert str(code.distance_upper_bound()).startswith("≤ ")
    assert code.minimum_distance(cap=6) == d
    assert refusal(lambda: code.minimum_distance(cap=5)) == (
        "E-STAB-008", "an exhaustive distance search would enumerate 2^6 centralizer elements, past the cap of 2^5")
    assert refusal(lambda: code.minimum_distance(cap=1))[0] == "E-STAB-008"
    # Products of generators with any sign are not logical errors.
    for t in ["XZZXI", "-XZZXI", "ZZXIX", "IIIII"]:
        assert not code.is_logical_error(P(t))
    assert not code.is_logical_error(P("XIIII"))  # detected
    assert refusal(lambda: code.is_logical_error(P("XX")))[0] == "E-STAB-003"
    assert refusal(lambda: code.syndrome(P("XX")))[0] == "E-STAB-003"


def test_zero_logical_qubits_and_small_cases():
    code = StabilizerCode(ps(["ZI", "IZ"]))
    assert (code.k, code.logical_x) == (0, [])
    for fn in (code.minimum_distance, code.distance_upper_bound, lambda: code.minimum_distance(cap=0)):
        assert refusal(fn) == ("E-STAB-007", "this [[2, 0]] code has no logical qubits, so it has no minimum "
                               "distance: N(S) \\ S is empty")
    zz = StabilizerCode(ps(["ZZ"]))
    assert zz.is_logical_error(P("XX")) and not zz.is_logical_error(P("ZZ"))
    assert zz.minimum_distance().value == 1
    free = StabilizerCode([], qubits=2)
    assert (free.k, free.minimum_distance().value) == (2, 1)
    assert refusal(lambda: StabilizerCode(ps(["X", "Z"])))[0] == "E-STAB-004"


def test_seeded_codes_against_brute_force():
    rng = random.Random(7301)
    for n, m in [(3, 1), (3, 2), (4, 2), (4, 3), (5, 2), (5, 3), (5, 4), (6, 3), (6, 4)]:
        gens = random_stabilizer(rng, n, m)
        code = StabilizerCode(gens)
        assert code.k == n - m
        check_logicals(code)
        d = code.minimum_distance().value
        assert d == brute_distance(gens, n)
        assert code.distance_upper_bound().value >= d


def test_upper_bound_switch_at_twenty_logicals():
    # 2k = 20 searches the logical span; 2k = 22 takes the lightest single
    # logical operator. Both bound the exact distance 1 of the free code.
    for n in (10, 11):
        code = StabilizerCode([], qubits=n)
        b = code.distance_upper_bound()
        assert b.value >= 1 and not b.exact
        assert b.value <= min(op.weight() for op in code.logical_x + code.logical_z)


# --- CSS codes ----------------------------------------------------------------

def test_steane_css_code():
    c = CssCode(GfMatrix(F2, HAMMING), GfMatrix(F2, HAMMING))
    assert (c.n, c.k, c.x_rank, c.z_rank, repr(c)) == (7, 1, 3, 3, "CssCode([[7, 1]])")
    gens = c.stabilizer_generators()
    assert len(gens) == 6 and all(set(str(g)[1:]) <= {"I", "X"} for g in gens[:3])
    lx, lz = c.logical_x_bits, c.logical_z_bits
    assert sum(a & b for a, b in zip(lx[0], lz[0])) % 2 == 1
    d = c.minimum_distance()
    assert (d.value, d.exact) == (3, True) and c.distance_upper_bound().value >= 3
    general = c.to_stabilizer_code()
    assert (general.n, general.k, general.minimum_distance().value) == (7, 1, 3)
    assert c.hx.to_list() == HAMMING and c.hz.shape() == (3, 7)


@pytest.mark.parametrize("name,hx,hz,n,k,d", [
    ("toric L=2", *toric(2), 8, 2, 2),
    ("toric L=3", *toric(3), 18, 2, 3),
    ("rotated surface d=3", *rotated_surface_3(), 9, 1, 3),
    ("Shor as CSS", [[1] * 6 + [0] * 3, [0] * 3 + [1] * 6],
     [[1, 1, 0, 0, 0, 0, 0, 0, 0], [0, 1, 1, 0, 0, 0, 0, 0, 0], [0, 0, 0, 1, 1, 0, 0, 0, 0],
      [0, 0, 0, 0, 1, 1, 0, 0, 0], [0, 0, 0, 0, 0, 0, 1, 1, 0], [0, 0, 0, 0, 0, 0, 0, 1, 1]], 9, 1, 3),
])
def test_css_literature_codes(name, hx, hz, n, k, d):
    c = CssCode(GfMatrix(F2, hx), GfMatrix(F2, hz))
    assert (c.n, c.k, c.minimum_distance().value) == (n, k, d)
    assert c.distance_upper_bound().value >= d
    for i in range(k):
        for j in range(k):
            assert sum(a & b for a, b in zip(c.logical_x_bits[i], c.logical_z_bits[j])) % 2 == (i == j)
    general = c.to_stabilizer_code()
    assert general.k == k
    if n + k <= 22:
        assert general.minimum_distance().value == d


def test_css_refusals_and_edges():
    assert refusal(lambda: CssCode(GfMatrix(F3, HAMMING), GfMatrix(F2, HAMMING))) == (
        "E-STAB-001", "the Pauli and stabilizer surface is defined over GF(2) only; got GF(3). Qudit stabilizer codes "
        "are a different theory, not a generalisation applied here")
    assert refusal(lambda: CssCode(GfMatrix(F2, HAMMING), GfMatrix(F2, [r[:6] for r in HAMMING]))) == (
        "E-STAB-002", "build a CSS code needs H_Z with 7 columns, matching H_X, but got 6 columns")
    assert refusal(lambda: CssCode(GfMatrix(F2, [[1, 0]]), GfMatrix(F2, [[1, 0]]))) == (
        "E-STAB-005", "the CSS condition H_X · H_Zᵀ = 0 fails at entry (0, 0): the X-type stabilizer from row 0 of "
        "H_X anticommutes with the Z-type stabilizer from row 0 of H_Z")
    assert refusal(lambda: CssCode(GfMatrix(F2, [[0, 0, 0], [1, 1, 0]]), GfMatrix(F2, [[1, 1, 1], [0, 1, 0]])))[1] \
        .startswith("the CSS condition H_X · H_Zᵀ = 0 fails at entry (1, 1)")
    assert refusal(lambda: CssCode(GfMatrix(F2, [[1] * 1025]), GfMatrix(F2, [[0] * 1025])))[0] == "E-STAB-009"
    full = CssCode(GfMatrix(F2, [[1, 0], [0, 1]]), GfMatrix(F2, [[0, 0]]))
    assert full.k == 0 and refusal(full.minimum_distance)[0] == "E-STAB-007"
    assert refusal(full.distance_upper_bound)[0] == "E-STAB-007"
    # Empty H_X (a 0-row matrix) and dependent rows.
    rep = CssCode(GfMatrix(F2, [[1, 1, 0], [0, 1, 1], [1, 0, 1]]), GfMatrix.zeros(F2, 0, 3))
    assert (rep.x_rank, rep.z_rank, rep.k, rep.minimum_distance().value) == (2, 0, 1, 1)
    assert [str(g) for g in rep.stabilizer_generators()] == ["+XXI", "+IXX", "+XIX"]
    assert rep.hx.to_list() == [[1, 1, 0], [0, 1, 1], [1, 0, 1]]
    steane = CssCode(GfMatrix(F2, HAMMING), GfMatrix(F2, HAMMING))
    assert refusal(lambda: steane.minimum_distance(cap=3)) == (
        "E-STAB-008", "an exhaustive distance search would enumerate 2^4 centralizer elements, past the cap of 2^3")
    assert steane.minimum_distance(cap=4).value == 3


def test_distance_values():
    d = StabilizerCode(ps(FIVE)).minimum_distance()
    b = StabilizerCode(ps(FIVE)).distance_upper_bound()
    assert d == StabilizerCode(ps(FIVE)).minimum_distance() and d != b
    if b.value == 3:
        assert d != b and str(b) == "≤ 3" and repr(b) == "Distance(at_most=3)"
    with pytest.raises(TypeError):
        hash(d)
    with pytest.raises(TypeError):
        Distance()
    assert (d == 3) is False


# --- resource faults ------------------------------------------------------------

def test_search_dimension_past_the_counter_is_refused_at_once():
    # n + k = 64: a 64-bit Gray counter cannot walk it, whatever the cap.
    code = StabilizerCode([], qubits=32)
    assert refusal(lambda: code.minimum_distance(cap=100)) == (
        "E-STAB-008", "an exhaustive distance search would enumerate 2^64 centralizer elements, past the cap of 2^63")
    assert refusal(lambda: code.minimum_distance(cap=2 ** 64 - 1))[0] == "E-STAB-008"


def test_long_distance_search_stops_on_the_budget():
    code = StabilizerCode([], qubits=15)  # a 2^30-step search
    T.push_budget(max_steps=3000)
    try:
        with pytest.raises(T.BudgetExceededError):
            code.minimum_distance(cap=30)
    finally:
        T.pop_budget()
    css = CssCode(GfMatrix.zeros(F2, 0, 28), GfMatrix.zeros(F2, 0, 28))  # k = 28, two 2^28 searches
    T.push_budget(max_steps=3000)
    try:
        with pytest.raises(T.BudgetExceededError):
            css.minimum_distance(cap=28)
    finally:
        T.pop_budget()
