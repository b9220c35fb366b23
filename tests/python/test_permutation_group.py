"""Permutations, permutation groups and their Schreier–Sims chains.

Group orders and membership are checked against GAP (Size, \\in) through the
pinned fixtures test_permutation_group_reference.json (small and structured
groups) and test_permutation_group_large_reference.json (degree 50 to 252:
giants, direct products with independent or linked signs, diagonal and cyclic
factors, wreath products, PGL(2,251))."""

import json
import math
import os
import struct
import subprocess
import sys

import pytest

import tessaryn
from tessaryn import GroupError, Permutation, PermutationGroup

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = []
for name in ("test_permutation_group_reference.json", "test_permutation_group_large_reference.json"):
    with open(os.path.join(HERE, name)) as f:
        REFERENCE += json.load(f)["groups"]


def code_of(excinfo):
    return excinfo.value.code


# --- permutations -------------------------------------------------------------------

@pytest.mark.parametrize(
    "build, code, text",
    [
        (lambda: Permutation([1, 1, 0]), "E-GRP-001", "not a permutation of {0, …, 2}: 1 is the image of two different points"),
        (lambda: Permutation([0, 3, 1]), "E-GRP-001", "not a permutation of {0, …, 2}: image of 1 is 3, which is not below 3"),
        (lambda: Permutation([0, 0]), "E-GRP-001", "0 is the image of two different points"),
        (lambda: Permutation.from_cycles(5, [[5]]), "E-GRP-001", "cycle names point 5, which is not below 5"),
        (lambda: Permutation.from_cycles(4, [[0, 1], [1, 2]]), "E-GRP-001", "point 1 appears in more than one cycle position"),
        (lambda: Permutation.from_cycles(4, [[0, 1, 0]]), "E-GRP-001", "point 0 appears in more than one cycle position"),
        (lambda: Permutation.from_cycles(0, [[0]]), "E-GRP-001", "not a permutation of {0, …, 0}: cycle names point 0"),
        (lambda: Permutation.from_cycles_one_based(3, [[0, 1]]), "E-GRP-001", "1-based cycle names point 0, which is outside 1..=3"),
        (lambda: Permutation.from_cycles_one_based(3, [[4]]), "E-GRP-001", "1-based cycle names point 4, which is outside 1..=3"),
        (lambda: Permutation.from_cycles_one_based(3, [[1, 2], [2, 3]]), "E-GRP-001", "point 1 appears in more than one cycle position"),
        (lambda: Permutation([1, 2, 0]).compose(Permutation([0, 1, 2, 3])), "E-GRP-002",
         "permutation degrees disagree: 3 and 4. Degrees are not padded automatically; use `Permutation.extend_degree(n)` to embed the smaller one"),
        (lambda: Permutation([1, 2, 0]) * Permutation([0, 1]), "E-GRP-002", "permutation degrees disagree: 3 and 2"),
        (lambda: Permutation([1, 2, 0]).extend_degree(2), "E-GRP-002", "permutation degrees disagree: 3 and 2"),
        (lambda: Permutation([1, 2, 0]).apply(3), "E-GRP-003",
         "point 3 is outside {0, …, 2} (degree 3); note that points are 0-based here"),
    ],
)
def test_permutation_refusals(build, code, text):
    with pytest.raises(GroupError) as e:
        build()
    assert code_of(e) == code
    assert text in str(e.value)
    assert e.value.remediation


def test_permutation_edge_cases():
    empty = Permutation([])
    for p in (empty, Permutation.identity(0), Permutation.from_cycles(0, [])):
        assert p == empty and p.degree == 0 and p.images() == []
        assert str(p) == "()" and repr(p) == "Permutation(degree=0, cycles=())"
        assert p.cycle_type() == [] and p.support() == [] and p.order() == 1 and p.sign() == 1 and p.is_identity()
    assert Permutation.from_cycles(5, [[]]) == Permutation.identity(5)
    assert Permutation.from_cycles(3, [[0]]).is_identity()
    assert Permutation.from_cycles_one_based(3, [[1, 2, 3]]) == Permutation.from_cycles(3, [[0, 1, 2]])
    assert Permutation.from_cycles(3, [[0, 1, 2]]).images() == [1, 2, 0]
    # Left-to-right composition: (0 1 2) then (0 1).
    p, q = Permutation.from_cycles(3, [[0, 1, 2]]), Permutation.from_cycles(3, [[0, 1]])
    assert p.compose(q).images() == [0, 2, 1] and (p * q).images() == [0, 2, 1]
    for i in range(3):
        assert (p * q).apply(i) == q.apply(p.apply(i))
    r = Permutation.from_cycles(6, [[0, 1, 2], [3, 4]])
    assert r.cycle_type() == [3, 2, 1] and r.order() == 6 and r.sign() == -1 and not r.is_even()
    assert Permutation([2, 0, 1, 3]).cycles() == [[0, 2, 1]]
    s = Permutation.from_cycles(5, [[3, 1], [4, 0]])
    assert s.cycles() == [[0, 4], [1, 3]] and s.cycle_type() == [2, 2, 1] and s.sign() == 1
    assert str(Permutation([1, 2, 0, 4, 3])) == "(0 1 2)(3 4)"
    assert repr(Permutation.identity(3)) == "Permutation(degree=3, cycles=())"
    assert p.extend_degree(3) == p and p.extend_degree(5).images() == [1, 2, 0, 3, 4]
    assert Permutation([1, 0]).sign() == -1


def test_powers_and_big_orders():
    p = Permutation.from_cycles(7, [[0, 1, 2], [3, 4, 5, 6]])
    assert p.pow(0).is_identity() and p.pow(-1) == p.inverse() == ~p
    assert p.pow(12).is_identity() and p.pow(5) == p * p * p * p * p
    # -2^63 = -(2^63): 2^63 mod 12 = 8, so the power is p^-8 = p^4.
    assert p.pow(-2 ** 63) == p.pow(4)
    assert p.pow(2 ** 63 - 1) == p.pow((2 ** 63 - 1) % 12)
    with pytest.raises(OverflowError):
        p.pow(2 ** 63)
    # Cycles of the first primes: the order passes 64 bits and stays exact.
    primes = [q for q in range(2, 120) if all(q % d for d in range(2, q))]
    cycles, start = [], 0
    for q in primes:
        cycles.append(list(range(start, start + q)))
        start += q
    big = Permutation.from_cycles(start, cycles)
    assert big.order() == math.prod(primes) and big.order() > 2 ** 64


def test_slots_and_hash():
    p = Permutation([1, 2, 0])
    assert (p == 3) is False and (p != 3) is True
    with pytest.raises(TypeError):
        p < p
    with pytest.raises(TypeError):
        p * 3
    with pytest.raises(OverflowError):
        p.apply(-1)
    with pytest.raises(TypeError):
        Permutation("120")
    assert hash(Permutation([1, 2, 0])) == hash(p)
    # SipHash-1-3 with the zero key over degree + images (8 bytes LE each):
    # CPython's bytes hash with PYTHONHASHSEED=0 is the same function.
    perms = [[], [0, 1], [0, 1, 2], [1, 2, 0, 4, 3]]
    code = ("import struct, sys\n"
            "for im in %r: print(hash(struct.pack('<%%dQ' %% (len(im) + 1), len(im), *im)))" % (perms,))
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    assert [hash(Permutation(im)) for im in perms] == [int(v) for v in out.stdout.split()]


# --- groups --------------------------------------------------------------------------------

@pytest.mark.parametrize("group", REFERENCE, ids=[g["name"] for g in REFERENCE])
def test_orders_and_membership_against_gap(group):
    gens = [Permutation(g) for g in group["generators"]]
    G = PermutationGroup(group["degree"], gens)
    assert G.order() == int(group["order"])
    assert [Permutation(m) in G for m in group["members"]] == group["is_member"]
    # The chain is a base and strong generating set of the same group.
    assert math.prod(len(o) for o in G.basic_orbits()) == G.order()
    assert all(s in G for s in G.strong_generators())
    for level, b in enumerate(G.base()):
        for s in G.stabilizer_generators(level):
            assert all(s.apply(c) == c for c in G.base()[:level])
    for seed in range(3):
        assert G.random_element(seed) in G
    sifted = G.sift(Permutation(group["members"][0]))
    assert sifted.is_member and sifted.level == len(G.base()) and sifted.residue().is_identity()


def test_symmetric_group_on_three_points():
    S3 = PermutationGroup.symmetric(3)
    assert S3.base() == [0, 1] and S3.basic_orbits() == [[0, 1, 2], [1, 2]] and S3.order() == 6
    els = S3.elements()
    assert [str(e) for e in els[:3]] == ["()", "(0 1)", "(0 2)"]
    assert len(set(els)) == 6
    assert str(S3.random_element(0)) == "(1 2)"
    assert S3.random_element(7) == S3.random_element(7)
    assert repr(PermutationGroup.symmetric(4)) == "PermutationGroup(degree=4, generators=2)"


@pytest.mark.parametrize(
    "make, degree, gens, order",
    [
        (lambda: PermutationGroup.symmetric(0), 0, [], 1),
        (lambda: PermutationGroup.symmetric(1), 1, [], 1),
        (lambda: PermutationGroup.symmetric(2), 2, [[1, 0]], 2),
        (lambda: PermutationGroup.symmetric(5), 5, [[1, 0, 2, 3, 4], [1, 2, 3, 4, 0]], 120),
        (lambda: PermutationGroup.alternating(2), 2, [], 1),
        (lambda: PermutationGroup.alternating(3), 3, [[1, 2, 0]], 3),
        (lambda: PermutationGroup.alternating(4), 4, [[1, 2, 0, 3], [0, 2, 3, 1]], 12),
        (lambda: PermutationGroup.alternating(5), 5, [[1, 2, 0, 3, 4], [1, 2, 3, 4, 0]], 60),
        (lambda: PermutationGroup.cyclic(1), 1, [], 1),
        (lambda: PermutationGroup.cyclic(4), 4, [[1, 2, 3, 0]], 4),
        (lambda: PermutationGroup.dihedral(3), 3, [[1, 2, 0], [0, 2, 1]], 6),
        (lambda: PermutationGroup.dihedral(4), 4, [[1, 2, 3, 0], [0, 3, 2, 1]], 8),
        (lambda: PermutationGroup.trivial(7), 7, [], 1),
    ],
)
def test_named_groups(make, degree, gens, order):
    G = make()
    assert G.degree == degree and [g.images() for g in G.generators()] == gens and G.order() == order


def test_named_group_refusals():
    for make, text in [
        (lambda: PermutationGroup.cyclic(0), "cyclic(0) is not available: n must be at least 1; there is no group of order 0"),
        (lambda: PermutationGroup.dihedral(0), "dihedral(0) is not available"),
        (lambda: PermutationGroup.dihedral(2),
         "dihedral(2) is not available: the action of D_n on n vertices is faithful only for n >= 3; for n = 1 or 2 it would return a group of order less than 2n"),
    ]:
        with pytest.raises(GroupError) as e:
            make()
        assert code_of(e) == "E-GRP-006" and text in str(e.value)


def test_trivial_and_orbit_methods():
    T = PermutationGroup(3, [])
    assert T.order() == 1 and T.elements() == [Permutation.identity(3)] and T.is_trivial()
    assert T.orbits() == [[0], [1], [2]] and not T.is_transitive()
    assert T.sift(Permutation([1, 0, 2])).level == 0 and not T.sift(Permutation([1, 0, 2])).is_member
    Z = PermutationGroup(0, [])
    assert Z.orbits() == [] and not Z.is_transitive() and Z.order() == 1 and Z.base() == []
    assert PermutationGroup.trivial(7).orbits() == [[i] for i in range(7)]
    G = PermutationGroup(6, [Permutation.from_cycles(6, [[0, 1, 2]]), Permutation.from_cycles(6, [[2, 3]])])
    assert G.orbit(3) == [0, 1, 2, 3] and G.orbits() == [[0, 1, 2, 3], [4], [5]]
    sv = G.schreier_vector(0)
    assert sv[0] is None and sv[4] is None and sv[5] is None and sv[1] == (0, 0) and sv[3] == (1, 2)
    for t in range(4):
        assert G.transversal_element(0, t).apply(0) == t
    assert G.transversal_element(0, 4) is None and G.transversal_element(0, 6) is None
    with pytest.raises(GroupError) as e:
        G.transversal_element(6, 0)
    assert code_of(e) == "E-GRP-003"
    assert G.transversal_element(5, 5).is_identity()
    gens = G.generators()
    assert gens[0] == Permutation.from_cycles(6, [[0, 1, 2]])
    with pytest.raises(IndexError, match="stabilizer level 3 is past the end of a chain with 3 levels"):
        G.stabilizer_generators(len(G.base()))


def test_group_refusals():
    with pytest.raises(GroupError) as e:
        PermutationGroup(3, [Permutation.identity(4)])
    assert code_of(e) == "E-GRP-002" and "disagree: 3 and 4" in str(e.value)
    S4 = PermutationGroup.symmetric(4)
    for call in (lambda: S4.contains(Permutation.identity(3)), lambda: Permutation.identity(3) in S4,
                 lambda: S4.sift(Permutation.identity(5))):
        with pytest.raises(GroupError) as e:
            call()
        assert code_of(e) == "E-GRP-002"
    with pytest.raises(TypeError):
        3 in S4
    with pytest.raises(TypeError):
        tessaryn.SiftResult()
    with pytest.raises(TypeError):
        PermutationGroup(3, "abc")


def test_element_caps():
    assert tessaryn.GROUP_DEFAULT_ELEMENT_CAP == 100000
    assert tessaryn.GROUP_MAX_ELEMENT_CAP == 1000000
    assert tessaryn.GROUP_MAX_BSGS_DEGREE == 256
    for G in (PermutationGroup.trivial(2), PermutationGroup.symmetric(4)):
        with pytest.raises(GroupError) as e:
            G.elements(0)
        assert code_of(e) == "E-GRP-004"
    S9 = PermutationGroup.symmetric(9)  # 362880 elements: above the default cap
    with pytest.raises(GroupError) as e:
        S9.elements()
    assert "the group has order 362880, above the enumeration cap of 100000" in str(e.value)
    S10 = PermutationGroup.symmetric(10)  # 3628800: above the clamped cap
    with pytest.raises(GroupError) as e:
        S10.elements(10 ** 9)
    assert "above the enumeration cap of 1000000" in str(e.value) and S10.order() == 3628800
    A6 = PermutationGroup.alternating(6)
    assert len(A6.elements(360)) == 360 and len(set(A6.elements(360))) == 360


def test_degree_257_refusal_is_kept():
    cycle = Permutation(list(range(1, 257)) + [0])
    G = PermutationGroup(257, [cycle])
    for call in (G.order, lambda: G.contains(cycle), G.base, G.strong_generators, lambda: G.random_element(1),
                 G.elements, G.order):
        with pytest.raises(GroupError) as e:
            call()
        assert code_of(e) == "E-GRP-005"
        assert ("degree 257 exceeds the Schreier–Sims limit of 256: this chain stores an explicit transversal "
                "permutation per orbit point") in str(e.value)
    assert G.is_transitive() and not G.is_trivial() and G.orbit(0) == list(range(257))
    assert PermutationGroup(256, [Permutation(list(range(1, 256)) + [0])]).order() == 256


def test_budget_stops_schreier_sims_and_keeps_no_partial_chain():
    G = PermutationGroup.symmetric(120)
    tessaryn.push_budget(max_steps=50)
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as e:
            G.order()
        assert e.value.code == "E-BUDGET-002"
    finally:
        tessaryn.pop_budget()
    # The stop was not kept: with no budget the chain is built.
    assert G.order() == math.factorial(120)


CHILD = r"""
import tessaryn
for make in (lambda: tessaryn.Permutation.identity(2 ** 62),
             lambda: tessaryn.Permutation.from_cycles(2 ** 62, [[0, 1]]),
             lambda: tessaryn.Permutation([1, 0]).extend_degree(2 ** 62),
             lambda: tessaryn.PermutationGroup.trivial(2 ** 62).orbits(),
             lambda: tessaryn.PermutationGroup.symmetric(2 ** 61),
             lambda: tessaryn.PermutationGroup.trivial(2 ** 62).orbit(5)):
    try:
        make()
        print("admitted")
    except tessaryn.BudgetExceededError as e:
        print(e.code)
"""


def test_degree_arrays_are_admitted_in_a_child():
    out = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=120,
                         env=dict(os.environ))
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["E-BUDGET-006"] * 6
