"""Matrix groups over GF(q): construction, stabilizer chains, classical groups,
actions on vectors and projective points, random elements and structure.

Orders, memberships, centres, derived subgroups, perfectness and permutation
actions are checked against GAP through the pinned fixture
matgroup_reference.json (written by matgroup_reference_make.py)."""

import json
import os
import subprocess
import sys
import threading

import pytest

import tessaryn as T
from tessaryn import FiniteField, GfMatrix, MatGroup, MatGroupError, MatSiftResult

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "matgroup_reference.json")) as f:
    REFERENCE = json.load(f)

FIELDS = {}


def field(p, k=1):
    if (p, k) not in FIELDS:
        FIELDS[(p, k)] = FiniteField(p, k)
    return FIELDS[(p, k)]


def from_codes(F, rows):
    """Rows of entry numbers (base-p digits = power-basis coefficients)."""
    p, k = F.characteristic, F.degree
    if k == 1:
        return GfMatrix(F, rows)
    return GfMatrix(F, [[[(t // p ** i) % p for i in range(k)] for t in row] for row in rows])


def codes(M, p):
    out = []
    for row in M.to_list():
        out.append([e if isinstance(e, int) else sum(c * p ** i for i, c in enumerate(e)) for e in row])
    return out


def raises_mat(code, call, text=None):
    with pytest.raises(MatGroupError) as e:
        call()
    assert e.value.code == code
    if text is not None:
        assert text in str(e.value)
    return e.value


def reference_group(g):
    F = field(g["p"], g["k"])
    return F, MatGroup(F, g["degree"], [from_codes(F, m) for m in g["generators"]])


GROUPS = {g["name"]: g for g in REFERENCE["groups"]}


# --- against GAP --------------------------------------------------------------

@pytest.mark.parametrize("name", list(GROUPS))
def test_order_membership_and_structure_against_gap(name):
    g = GROUPS[name]
    F, G = reference_group(g)
    assert G.order() == int(g["order"])
    assert G.order() == int(g["named_order"])
    lengths = G.basic_orbit_lengths()
    prod = 1
    for n in lengths:
        prod *= n
    assert prod == G.order()
    assert all(0 <= b < G.degree for b in G.base()) and len(G.base()) <= G.degree
    for m, member in zip(g["candidates"], g["is_member"]):
        M = from_codes(F, m)
        assert G.contains(M) == member
        s = G.sift(M)
        assert s.is_member == member
        assert (codes(s.residue, F.characteristic) == codes(G.identity(), F.characteristic)) == member
    # The centre as a set of matrices, its order and the derived subgroup.
    want = sorted(map(json.dumps, g["centre"]))
    got = sorted(json.dumps(codes(z, F.characteristic)) for z in G.centre_elements())
    assert got == want
    assert G.centre().order() == int(g["centre_order"])
    D = G.derived_subgroup()
    assert D.order() == int(g["derived_order"])
    assert G.is_perfect() == g["is_perfect"]
    for x in D.generators():
        assert G.contains(x)


def test_named_orders_match_the_formulas():
    fn = {"GL": T.matgroup_gl_order, "SL": T.matgroup_sl_order, "Sp": T.matgroup_sp_order}
    for g in REFERENCE["groups"]:
        if g["family"] in fn:
            assert fn[g["family"]](g["p"] ** g["k"], g["n"]) == int(g["named_order"])
        elif g["family"] == "Singer":
            assert int(g["order"]) == (g["p"] ** g["k"]) ** g["n"] - 1


@pytest.mark.parametrize("a", REFERENCE["actions"], ids=lambda a: a["name"])
def test_permutation_actions_against_gap(a):
    F = field(a["p"], a["k"])
    G = MatGroup(F, a["degree"], [from_codes(F, m) for m in a["generators"]])
    vecs = [codes(v, a["p"])[0] for v in G.nonzero_vectors()]
    assert vecs == a["vectors"]
    assert [codes(v, a["p"])[0] for v in G.projective_points()] == a["points"]
    AV = G.permutation_action_on_vectors()
    AP = G.permutation_action_on_projective_points()
    assert AV.order() == int(a["vector_order"]) == G.order()
    assert AP.order() == int(a["point_order"])
    assert [list(p.images()) for p in AV.generators()] == a["vector_images"]
    assert [list(p.images()) for p in AP.generators()] == a["point_images"]


# --- construction and its refusals --------------------------------------------

def test_construction_refusals_in_order():
    F3 = field(3)
    I2 = GfMatrix.identity(F3, 2)
    singular = GfMatrix(F3, [[1, 1], [1, 1]])
    raises_mat("E-MATGRP-005", lambda: MatGroup(F3, 0, []), "degree 0 exceeds the matrix-group limit of 16")
    raises_mat("E-MATGRP-005", lambda: MatGroup(F3, 17, []), "degree 17 exceeds the matrix-group limit of 16")
    raises_mat("E-MATGRP-005", lambda: MatGroup(F3, 20, [GfMatrix.zeros(F3, 2, 3)]))
    raises_mat("E-MATGRP-001", lambda: MatGroup(F3, 2, [I2, GfMatrix.zeros(F3, 2, 3), singular]),
               "a matrix-group element must be square; got 2x3")
    raises_mat("E-MATGRP-002", lambda: MatGroup(F3, 2, [GfMatrix.identity(F3, 3)]),
               "this group acts in dimension 2; got something of dimension 3. Degrees are not padded automatically")
    raises_mat("E-MATGRP-003", lambda: MatGroup(F3, 2, [GfMatrix.identity(field(5), 2)]))
    raises_mat("E-MATGRP-004", lambda: MatGroup(F3, 2, [I2, I2, singular]),
               "generator 2 is singular, so it is not an invertible matrix and generates no group")
    raises_mat("E-MATGRP-004", lambda: MatGroup(F3, 2, [singular, GfMatrix.zeros(F3, 2, 3)]), "generator 0")
    # A separately built field with the same polynomial is the same field.
    G = MatGroup(F3, 2, [GfMatrix(FiniteField(3), [[1, 1], [0, 1]])])
    assert G.order() == 3
    with pytest.raises(TypeError):
        MatGroup(F3, 2, "ab")
    with pytest.raises((TypeError, OverflowError, ValueError)):
        MatGroup(F3, -1, [])


def test_trivial_groups_repr_and_attributes():
    F2 = field(2)
    for G in (MatGroup(F2, 3, []), MatGroup.trivial(F2, 3), MatGroup(F2, 3, [GfMatrix.identity(F2, 3)] * 2)):
        assert G.is_trivial
        assert G.order() == 1
        assert G.base() == [] and G.basic_orbit_lengths() == [] and G.strong_generators() == []
        (e,) = G.elements()
        assert e == GfMatrix.identity(F2, 3)
        s = G.sift(G.identity())
        assert isinstance(s, MatSiftResult) and s.level == 0 and s.is_member
        raises_mat("E-MATGRP-008", lambda: G.elements(0))
    assert repr(MatGroup(F2, 3, [])) == "<matrix group of degree 3 over GF(2) with 0 generators>"
    one = MatGroup(field(2, 2), 1, [from_codes(field(2, 2), [[2]])])
    assert repr(one) == "<matrix group of degree 1 over GF(2^2) with 1 generator>"
    assert not one.is_trivial and one.degree == 1 and one.budget == T.MATGROUP_MAX_SCHREIER_WORK
    raises_mat("E-MATGRP-005", lambda: MatGroup.trivial(F2, 0))
    assert MatGroup.general_linear(F2, 3).with_budget(0).budget == 1
    assert MatGroup.general_linear(F2, 3).with_budget(10 ** 12).budget == 10 ** 12
    # The field getter shares the record: matrices over it pass the check.
    G = MatGroup.special_linear(field(7), 2)
    assert G.contains(GfMatrix.identity(G.field, 2))


def test_constants():
    assert (T.MATGROUP_MAX_DEGREE, T.MATGROUP_MAX_ORBIT, T.MATGROUP_MAX_SCHREIER_WORK,
            T.MATGROUP_DEFAULT_ELEMENT_CAP, T.MATGROUP_MAX_FIELD_ORDER, T.MATGROUP_MAX_COMMUTANT_ELEMENTS) == (
        16, 4096, 50_000_000, 100_000, 4096, 65536)


# --- classical groups and order functions -------------------------------------

def test_classical_constructor_refusals():
    F2, F4 = field(2), field(2, 2)
    cases = [
        (lambda: MatGroup.general_linear(F2, 0), "E-MATGRP-010", "no GL construction here: n must be at least 1"),
        (lambda: MatGroup.special_linear(F2, 0), "E-MATGRP-010", "no SL construction here: n must be at least 1"),
        (lambda: MatGroup.symplectic(F2, 0), "E-MATGRP-010",
         "no Sp construction here: n must be at least 1, giving 2n x 2n matrices"),
        (lambda: MatGroup.singer_cycle(F2, 0), "E-MATGRP-010", "no Singer construction here: n must be at least 1"),
        (lambda: MatGroup.general_linear(F2, 17), "E-MATGRP-005", "degree 17 exceeds the matrix-group limit of 16"),
        (lambda: MatGroup.symplectic(F2, 9), "E-MATGRP-005", "degree 18 exceeds the matrix-group limit of 16"),
        (lambda: MatGroup.general_linear(field(8191), 2), "E-MATGRP-009",
         "this operation enumerates GF(q) itself and q = 8191 is above the cap of 4096"),
        (lambda: MatGroup.singer_cycle(F4, 2), "E-MATGRP-010", "no Singer construction here"),
        (lambda: MatGroup.singer_cycle(F2, 13), "E-MATGRP-009", "q = 8192 is above the cap of 4096"),
        # Sp checks n = 0, the degree, the field size, then q^(2n) in a word.
        (lambda: MatGroup.symplectic(field(8191), 9), "E-MATGRP-005", "degree 18"),
        (lambda: MatGroup.symplectic(field(8191), 1), "E-MATGRP-009", "q = 8191"),
        (lambda: MatGroup.symplectic(field(2, 12), 8), "E-MATGRP-010",
         "no Sp construction here: q^{2n} does not fit in a machine word"),
    ]
    for call, code, text in cases:
        raises_mat(code, call, text)
    assert MatGroup.special_linear(field(8191), 2).degree == 2
    assert MatGroup.singer_cycle(F4, 1).order() == 3
    assert MatGroup.singer_cycle(F2, 4).order() == 15
    assert len(MatGroup.special_linear(F4, 2).generators()) == 4
    assert MatGroup.special_linear(F2, 1).generators() == []


def test_order_functions():
    assert T.matgroup_gl_order(2, 3) == 168
    assert T.matgroup_sl_order(7, 2) == 336
    assert T.matgroup_sl_order(3, 2) == 24
    assert T.matgroup_sp_order(2, 2) == 720
    for f in (T.matgroup_gl_order, T.matgroup_sl_order, T.matgroup_sp_order):
        for q in (2, 3, 4, 9, 49):
            assert f(q, 0) == 1
    assert T.matgroup_sp_order(2, 8) > 0
    raises_mat("E-MATGRP-005", lambda: T.matgroup_sp_order(2, 9))
    raises_mat("E-MATGRP-005", lambda: T.matgroup_gl_order(2, 17))
    raises_mat("E-MATGRP-010", lambda: T.matgroup_gl_order(1, 2), "no GL construction here: q must be at least 2")
    raises_mat("E-MATGRP-010", lambda: T.matgroup_gl_order(1, 17))
    # q that is no prime power has no GL(n, q): refused, never a formula value.
    for f in (T.matgroup_gl_order, T.matgroup_sl_order, T.matgroup_sp_order):
        raises_mat("E-MATGRP-010", lambda: f(6, 2), "q = 6 is not a prime power")
        raises_mat("E-MATGRP-010", lambda: f(6, 0))
    with pytest.raises((TypeError, OverflowError, ValueError)):
        T.matgroup_gl_order(-2, 2)


# --- chains ---------------------------------------------------------------------

def test_sl23_chain_elements_and_sift():
    F3 = field(3)
    G = MatGroup.special_linear(F3, 2)
    assert G.base() == [0, 1]
    assert G.basic_orbit_lengths() == [8, 3]
    assert [codes(v, 3) for v in G.base_vectors()] == [[[1, 0]], [[0, 1]]]
    els = G.elements()
    assert len(els) == 24 and els[0] == G.identity()
    assert len({json.dumps(codes(e, 3)) for e in els}) == 24
    assert all(G.contains(e) for e in els)
    assert all(G.contains(s) for s in G.strong_generators())
    raises_mat("E-MATGRP-008", lambda: G.elements(23),
               "the group has order 24, above the enumeration cap of 23")
    assert len(G.elements(24)) == 24
    outside = GfMatrix(F3, [[2, 0], [0, 1]])
    s = G.sift(outside)
    assert not s.is_member and s.residue != G.identity()
    assert repr(s) == f"MatSiftResult(level={s.level}, is_member=False)"
    s = G.sift(els[7])
    assert s.is_member and s.level == 2 and s.residue == G.identity()
    assert not G.contains(GfMatrix(F3, [[1, 1], [1, 1]]))
    raises_mat("E-MATGRP-002", lambda: G.contains(GfMatrix.identity(F3, 3)))
    raises_mat("E-MATGRP-001", lambda: G.sift(GfMatrix.zeros(F3, 2, 3)))
    raises_mat("E-MATGRP-003", lambda: G.contains(GfMatrix.identity(field(5), 2)))


def test_singular_matrix_is_decided_without_the_chain():
    F = field(7)
    G = MatGroup(F, 2, [GfMatrix(F, [[1, 1], [0, 1]])]).with_budget(1)
    assert not G.contains(GfMatrix(F, [[1, 1], [1, 1]]))
    raises_mat("E-MATGRP-007", G.order)


def test_budget_refusal_is_cached_and_exact():
    F7 = field(7)
    cyc = MatGroup(F7, 1, [GfMatrix(F7, [[2]])])
    e = raises_mat("E-MATGRP-007", cyc.with_budget(9).order,
                   "Schreier–Sims exhausted its budget of 9 matrix operations without completing the chain; "
                   "no order is reported, because an incomplete chain reports a proper divisor of the true order")
    assert e.remediation.startswith("raise the budget with MatGroup.with_budget(budget)")
    assert cyc.with_budget(10).order() == 3
    G = MatGroup.general_linear(field(5), 3).with_budget(1000)
    first = raises_mat("E-MATGRP-007", G.order)
    # The stored refusal comes back from every chain method, unchanged.
    for call in (G.order, G.base, G.elements, lambda: G.contains(G.generators()[0]), lambda: G.sift(G.identity())):
        again = raises_mat("E-MATGRP-007", call)
        assert str(again) == str(first)
    # ... without new work: a thread budget of one step is not touched.
    T.push_budget(max_steps=1)
    try:
        raises_mat("E-MATGRP-007", G.order)
    finally:
        T.pop_budget()
    assert G.with_budget(10 ** 8).order() == T.matgroup_gl_order(5, 3)


def test_orbit_cap_of_the_chain():
    G = MatGroup.general_linear(field(67), 2)
    raises_mat("E-MATGRP-006", G.order,
               "an orbit on vectors passed 4097 points, above the cap of 4096; the stabilizer chain stores a "
               "transversal matrix per orbit point")


def test_concurrent_first_callers_share_the_chain():
    G = MatGroup.special_linear(field(5), 3)
    out = []
    ts = [threading.Thread(target=lambda: out.append(G.order())) for _ in range(4)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    assert out == [T.matgroup_sl_order(5, 3)] * 4


# --- orbits and actions -------------------------------------------------------

def test_vector_numbering_and_orbits():
    F2, F3, F7 = field(2), field(3), field(7)
    G = MatGroup.general_linear(F2, 3)
    nz = G.nonzero_vectors()
    assert len(nz) == 7 and codes(nz[0], 2) == [[1, 0, 0]] and codes(nz[1], 2) == [[0, 1, 0]]
    assert G.permutation_action_on_vectors().order() == 168
    assert [codes(v, 3)[0] for v in MatGroup.trivial(F3, 2).nonzero_vectors()] == [
        [1, 0], [2, 0], [0, 1], [1, 1], [2, 1], [0, 2], [1, 2], [2, 2]]
    pts = MatGroup.trivial(F3, 2).projective_points()
    assert [codes(v, 3)[0] for v in pts] == [[1, 0], [0, 1], [1, 1], [1, 2]]
    cyc = MatGroup(F7, 1, [GfMatrix(F7, [[3]])])
    assert [codes(v, 7)[0][0] for v in cyc.vector_orbit(GfMatrix(F7, [[1]]))] == [1, 3, 2, 6, 4, 5]
    assert len(cyc.vector_orbits()) == 1
    assert list(cyc.permutation_action_on_vectors().generators()[0].images()) == [2, 5, 1, 4, 0, 3]
    assert cyc.permutation_action_on_projective_points().degree == 1
    # Trivial group: every vector its own orbit.
    triv = MatGroup.trivial(F3, 2).vector_orbits()
    assert [codes(o[0], 3)[0] for o in triv] == [codes(v, 3)[0] for v in MatGroup.trivial(F3, 2).nonzero_vectors()]
    # Orbits partition the non-zero vectors.
    S = MatGroup.special_linear(F3, 2)
    assert sorted(len(o) for o in S.vector_orbits()) == [8]
    assert sorted(len(o) for o in MatGroup(F3, 2, [GfMatrix(F3, [[2, 0], [0, 1]])]).projective_orbits()) == [1, 1, 2]
    assert [codes(v, 3)[0] for v in S.projective_orbit(GfMatrix(F3, [[0, 2]]))][0] == [0, 1]


def test_sl27_actions():
    G = MatGroup.special_linear(field(7), 2)
    AP = G.permutation_action_on_projective_points()
    AV = G.permutation_action_on_vectors()
    assert (AP.degree, AP.order()) == (8, 168)
    assert (AV.degree, AV.order()) == (48, 336)


def test_vector_checks():
    F3 = field(3)
    G = MatGroup.special_linear(F3, 3)
    zero = GfMatrix.zeros(F3, 1, 3)
    (z,) = G.vector_orbit(zero)
    assert z == zero
    raises_mat("E-MATGRP-012", lambda: G.projective_orbit(zero),
               "the zero vector spans no 1-dimensional subspace and has no canonical scaling")
    raises_mat("E-MATGRP-002", lambda: G.vector_orbit(GfMatrix.zeros(F3, 2, 3)))
    raises_mat("E-MATGRP-002", lambda: G.vector_orbit(GfMatrix.zeros(F3, 1, 4)),
               "this group acts in dimension 3; got something of dimension 4")
    raises_mat("E-MATGRP-003", lambda: G.projective_orbit(GfMatrix.zeros(field(5), 1, 3)))
    raises_mat("E-MATGRP-006", MatGroup.trivial(field(17), 3).nonzero_vectors)
    raises_mat("E-MATGRP-009", MatGroup.trivial(field(4099), 1).nonzero_vectors)
    raises_mat("E-MATGRP-006", MatGroup.trivial(field(2), 13).projective_points,
               "an orbit on vectors passed 8191 points")


# --- random elements and structure --------------------------------------------

def test_random_elements_are_reproducible_members():
    G = MatGroup.symplectic(field(3), 2)
    a = G.random_elements(5, 3)
    assert a == G.random_elements(5, 3)
    assert all(G.contains(x) for x in a)
    assert G.random_element(5) == a[0]
    assert G.random_elements(5, 0) == []
    assert G.random_elements(6, 3) != a
    F7 = field(7)
    cyc = MatGroup(F7, 1, [GfMatrix(F7, [[3]])])
    powers = {json.dumps(codes(x, 7)) for x in MatGroup(F7, 1, [GfMatrix(F7, [[3]])]).elements()}
    assert all(json.dumps(codes(x, 7)) in powers for x in cyc.random_elements(1, 20))
    assert MatGroup.trivial(F7, 2).random_elements(3, 2) == [GfMatrix.identity(F7, 2)] * 2


def test_closures_commutant_and_centre():
    F3 = field(3)
    G = MatGroup.general_linear(F3, 2)
    assert MatGroup.special_linear(F3, 2).derived_subgroup().order() == 8
    assert not MatGroup.special_linear(F3, 2).is_perfect()
    assert MatGroup.special_linear(field(5), 2).is_perfect()
    assert MatGroup.trivial(F3, 2).is_perfect()
    assert MatGroup(F3, 2, [G.generators()[0]]).derived_subgroup().is_trivial
    assert G.normal_closure([]).is_trivial
    assert G.normal_closure([G.identity()]).is_trivial
    N = G.normal_closure([G.generators()[0]])
    assert N.generators()[0] == G.generators()[0]
    assert N.order() == 24
    raises_mat("E-MATGRP-001", lambda: G.normal_closure([GfMatrix.zeros(F3, 2, 3)]))
    raises_mat("E-MATGRP-004", lambda: G.normal_closure([GfMatrix(F3, [[1, 1], [1, 1]])]))
    with pytest.raises(TypeError):
        G.normal_closure("xy")
    (c,) = G.commutant_basis()
    assert c.rank() == 2
    assert len(MatGroup.trivial(F3, 2).commutant_basis()) == 4
    Z = G.centre()
    assert Z.order() == 2
    assert [codes(z, 3) for z in MatGroup.special_linear(F3, 2).centre_elements()] == [
        [[1, 0], [0, 1]], [[2, 0], [0, 2]]]
    # Above 100000 elements the centre enumerates the commutant, which lists
    # GF(q): diag(11, 1), diag(1, 11) over GF(8191) (11 has order 4095).
    F = field(8191)
    D = MatGroup(F, 2, [GfMatrix(F, [[11, 0], [0, 1]]), GfMatrix(F, [[1, 0], [0, 11]])])
    assert D.order() == 4095 ** 2
    raises_mat("E-MATGRP-009", D.centre_elements, "q = 8191 is above the cap of 4096")
    raises_mat("E-MATGRP-009", D.centre)
    # SL(2, 47) on a plane beside diag(1, 5): a commutant of dimension 3, so
    # 47^3 = 103823 combinations, above the cap.
    F = field(47)
    gens = []
    for g in MatGroup.special_linear(F, 2).generators():
        (a, b), (c, d) = g.to_list()
        gens.append(GfMatrix(F, [[a, b, 0, 0], [c, d, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]))
    gens.append(GfMatrix(F, [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 5]]))
    raises_mat("E-MATGRP-011", MatGroup(F, 4, gens).centre_elements,
               "the algebra commuting with the generators has GF(q)-dimension 3, so enumerating it means 103823 "
               "matrices, above the cap of 65536")


# --- faults: refused within seconds in a child process -------------------------

def run_child(code, timeout=60):
    env = dict(os.environ)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout, env=env)


@pytest.mark.parametrize("body, expect", [
    # Sp(8, 64) and Sp(8, 16): a small generating set, refused by the chain's orbit cap, not by enumeration.
    ("G = T.MatGroup.symplectic(T.FiniteField(2, 6), 4); print(len(G.generators()))\n"
     "try: G.order()\nexcept T.MatGroupError as e: print(e.code)", "E-MATGRP-006"),
    ("G = T.MatGroup.symplectic(T.FiniteField(2, 4), 4); print(len(G.generators()))\n"
     "try: G.order()\nexcept T.MatGroupError as e: print(e.code)", "E-MATGRP-006"),
    # A huge n is refused before any order is built.
    ("try: T.MatGroup.general_linear(T.FiniteField(7), 10**9)\nexcept T.MatGroupError as e: print(e.code)",
     "E-MATGRP-005"),
    # elements() with a cap beyond the clamp, on a group larger than the clamp.
    ("G = T.MatGroup.general_linear(T.FiniteField(3), 4)\n"
     "try: G.elements(10**15)\nexcept T.MatGroupError as e: print(e.code)", "E-MATGRP-008"),
    # An unbounded count is refused before anything is built.
    ("G = T.MatGroup.special_linear(T.FiniteField(3), 2)\n"
     "try: G.random_elements(1, 2**63)\nexcept T.BudgetExceededError as e: print('budget')", "budget"),
], ids=["Sp(8,64)", "Sp(8,16)", "GL(10^9,7)", "elements(10^15)", "random_elements(2^63)"])
def test_sound_refusals_in_child(body, expect):
    r = run_child("import tessaryn as T\n" + body, timeout=30)
    assert r.returncode == 0, r.stderr[-2000:]
    lines = r.stdout.split()
    assert lines[-1] == expect
    if "symplectic" in body:
        assert int(lines[0]) <= 64  # a few root elements per simple root, never one per vector


def test_thread_budget_stops_chain_orbits_and_centre_and_is_not_kept():
    G = MatGroup.special_linear(field(3), 4)
    H = MatGroup.general_linear(field(3), 3)
    calls = [G.order, G.vector_orbits, G.projective_orbits, lambda: G.random_elements(1, 2000),
             H.centre_elements, lambda: H.derived_subgroup().order(), lambda: H.normal_closure([H.generators()[0]]).order]
    for call in calls:
        T.push_budget(max_steps=3)
        try:
            with pytest.raises(T.BudgetExceededError) as e:
                call()
            assert e.value.code == "E-BUDGET-002"
        finally:
            T.pop_budget()
    # A stop is not a refusal of the group: the chain is built afterwards.
    assert G.order() == T.matgroup_sl_order(3, 4)
    assert len(H.centre_elements()) == 2


def test_random_elements_follow_the_documented_product_replacement():
    """The stream is part of the contract (reproducible across versions):
    SplitMix64 from seed + golden ratio, r = max(10, 2n) slots, 50r warm-up
    steps, r steps per output; each step draws i, j, inverse?, side."""
    M64 = (1 << 64) - 1
    GOLD = 0x9E3779B97F4A7C15

    class SplitMix:
        def __init__(self, seed):
            self.state = (seed + GOLD) & M64

        def draw(self):
            self.state = (self.state + GOLD) & M64
            z = self.state
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
            return z ^ (z >> 31)

    assert SplitMix(0).draw() == 0x6E789E6AA1B965F4

    def reference(G, seed, count):
        gens = G.generators()
        r = max(10, 2 * len(gens))
        slots = [gens[i % len(gens)] for i in range(r)]
        acc = G.identity()
        rng = SplitMix(seed)

        def step():
            nonlocal acc
            i = rng.draw() % r
            j = rng.draw() % r
            if j == i:
                j = (i + 1) % r
            x = slots[j].inverse() if rng.draw() & 1 else slots[j]
            slots[i] = x @ slots[i] if rng.draw() & 1 else slots[i] @ x
            acc = acc @ slots[i]

        for _ in range(50 * r):
            step()
        out = []
        for _ in range(count):
            for _ in range(r):
                step()
            out.append(acc)
        return out

    for G, seed in ((MatGroup.special_linear(field(3), 2), 0), (MatGroup.general_linear(field(2, 2), 3), 12345),
                    (MatGroup(field(7), 2, [GfMatrix(field(7), [[3, 1], [0, 5]])] * 6), 2 ** 64 - 1)):
        assert G.random_elements(seed, 4) == reference(G, seed, 4)
