"""Conjugacy classes and character tables against GAP 4.12 (fixture
character_reference.json, written by character_reference_make.py): class
(order, size) multisets, and the rows of Irr(CharacterTable(G)) evaluated at
zeta_e; plus brute-force class multiplication coefficients and the refusals
of the character area."""

import itertools
import json
import os
from collections import Counter
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "character_reference.json")) as fh:
    GAP = {g["name"]: g for g in json.load(fh)}


def group_of(ref):
    gens = [T.Permutation(g) for g in ref["generators"]]
    return T.PermutationGroup(ref["degree"], gens)


def coords(x):
    return tuple(x.coefficients())


@pytest.mark.parametrize("name", sorted(GAP))
def test_classes_and_table_against_gap(name):
    ref = GAP[name]
    G = group_of(ref)
    C = T.ConjugacyClasses(G)
    assert C.group_order == ref["order"] and C.exponent == ref["exponent"]
    assert Counter(zip(C.element_orders(), C.sizes())) == Counter(zip(ref["orders"], ref["sizes"]))
    # The class order rule: (element order, size, representative), identity first.
    keys = [(c.element_order, c.size, list(c.representative.images())) for c in C]
    assert keys == sorted(keys) and keys[0][:2] == (1, 1)
    for c in C:
        assert c.centraliser_order * c.size == C.group_order
        assert c.representative == min(C.class_elements(C.class_of(c.representative)), key=lambda p: list(p.images()))
    # GAP's class i is our class at[i].
    at = [C.class_of(T.Permutation(r)) for r in ref["reps"]]
    assert sorted(at) == list(range(len(C)))
    for i, r in enumerate(ref["reps"]):
        inv = T.Permutation(r).inverse()
        assert C.inverse_class(at[i]) == C.class_of(inv)

    t = T.CharacterTable(G, cap=ref["order"])
    K = t.field()
    e = ref["exponent"]
    assert t.exponent == e and K.cyclotomic_order == e
    p = t.working_prime
    assert p > ref["order"] and (p - 1) % e == 0
    zeta = K.generator()
    powers = [K.one()]
    for _ in range(e - 1):
        powers.append(powers[-1] * zeta)
    gap_rows = set()
    for chi in ref["irr"]:
        row = [None] * len(C)
        for i, cyc in enumerate(chi):
            v = K.zero()
            for k, c in enumerate(cyc):
                if c:
                    v = v + K.element([c]) * powers[k]
            row[at[i]] = coords(v)
        gap_rows.add(tuple(row))
    ours = {tuple(coords(v) for v in row) for row in t.table()}
    assert ours == gap_rows
    degrees = t.degrees()
    assert degrees[0] == 1 and degrees == [1] + sorted(degrees[1:])
    assert sum(d * d for d in degrees) == C.group_order
    assert all(v.is_one() for v in t.character(0))
    assert t.verify() is None
    for i in range(len(t)):
        assert t.inner_product(i, i) == 1
        assert t.inner_product(i, (i + 1) % len(t)) == (1 if len(t) == 1 else 0)


@pytest.mark.parametrize("n, name", [(3, "S3"), (4, "D8"), (5, "D10"), (6, "D12")])
def test_named_dihedral_groups_have_gaps_classes(n, name):
    ref = GAP[name]
    C = T.ConjugacyClasses(T.PermutationGroup.dihedral(n))
    assert Counter(zip(C.element_orders(), C.sizes())) == Counter(zip(ref["orders"], ref["sizes"]))


def test_multiplication_coefficients_by_brute_force():
    for G in (T.PermutationGroup.symmetric(4), T.PermutationGroup.dihedral(5), group_of(GAP["Q8"])):
        C = T.ConjugacyClasses(G)
        r = len(C)
        members = [C.class_elements(i) for i in range(r)]
        for k in range(r):
            gk = C[k].representative
            counts = Counter()
            for i, j in itertools.product(range(r), repeat=2):
                counts[i, j] = sum(1 for x in members[i] for y in members[j] if x.compose(y) == gk)
            for i, j in itertools.product(range(r), repeat=2):
                assert C.multiplication_coefficient(i, j, k) == counts[i, j]
        # M_k[i][j] = a_kij
        for k in range(r):
            M = C.multiplication_matrix(k)
            assert all(M[i][j] == C.multiplication_coefficient(k, i, j)
                       for i, j in itertools.product(range(r), repeat=2))


def test_small_examples():
    S3 = T.PermutationGroup.symmetric(3)
    C = T.ConjugacyClasses(S3)
    assert repr(C) == "ConjugacyClasses(degree=3, order=6, classes=3)"
    assert repr(C[0]) == "ConjugacyClass(representative=(), size=1, element_order=1)"
    assert [list(c.representative.images()) for c in C] == [[0, 1, 2], [0, 2, 1], [1, 2, 0]]
    assert C.sizes() == [1, 3, 2] and C.element_orders() == [1, 2, 3]
    assert [c.centraliser_order for c in C] == [6, 2, 3]
    assert [C.inverse_class(i) for i in range(3)] == [0, 1, 2] and C.exponent == 6
    assert C.multiplication_matrix(1) == [[0, 1, 0], [3, 0, 3], [0, 2, 0]]
    assert (C.multiplication_coefficient(1, 1, 0), C.multiplication_coefficient(1, 1, 2),
            C.multiplication_coefficient(2, 2, 2)) == (3, 3, 1)
    assert [list(p.images()) for p in C.class_elements(1)] == [[0, 2, 1], [1, 0, 2], [2, 1, 0]]
    assert C[-1].size == 2
    for bad in (3, -4):
        with pytest.raises(IndexError, match="^ConjugacyClasses index out of range$"):
            C[bad]
    assert [c.size for c in C] == [1, 3, 2]
    with pytest.raises(TypeError):
        T.ConjugacyClass()

    t = T.CharacterTable(S3)
    assert repr(t) == "CharacterTable(order=6, classes=3, degrees=[1, 1, 2])"
    assert str(t) == ("Q(zeta_6)  1^1  2^3  3^2\n"
                      "chi_0      1    1    1\n"
                      "chi_1      1    -1   1\n"
                      "chi_2      2    0    -1\n")
    assert t.working_prime == 13 and len(t) == 3
    assert [[int(v.coefficients()[0]) for v in row] for row in t.table()] == [[1, 1, 1], [1, -1, 1], [2, 0, -1]]
    assert t.inner_product(1, 2) == Fraction(0) and isinstance(t.inner_product(2, 2), Fraction)
    assert t.classes().sizes() == [1, 3, 2]

    t3 = T.CharacterTable(T.PermutationGroup.cyclic(3))
    assert t3.working_prime == 7
    assert [[str(v) for v in row] for row in t3.table()] == [["1", "1", "1"], ["1", "-a - 1", "a"],
                                                            ["1", "a", "-a - 1"]]
    assert t3.inner_product(1, 2) == 0 and t3.inner_product(1, 1) == 1
    assert [T.ConjugacyClasses(T.PermutationGroup.cyclic(3)).inverse_class(i) for i in range(3)] == [0, 2, 1]

    t4 = T.CharacterTable(T.PermutationGroup.symmetric(4))
    assert t4.working_prime == 37 and t4.field().degree == 4
    assert [[int(v.coefficients()[0]) for v in row] for row in t4.table()] == [
        [1, 1, 1, 1, 1], [1, 1, -1, 1, -1], [2, 2, 0, -1, 0], [3, -1, -1, 0, 1], [3, -1, 1, 0, -1]]
    assert T.ConjugacyClasses(T.PermutationGroup.alternating(4)).inverse_class(2) == 3

    tt = T.CharacterTable(T.PermutationGroup.trivial(3))
    assert (tt.degrees(), tt.exponent, tt.working_prime, tt.field().degree) == ([1], 1, 3, 1)
    assert tt.value(0, 0).is_one() and tt.inner_product(0, 0) == 1
    Ct = T.ConjugacyClasses(T.PermutationGroup.trivial(3))
    assert (Ct.sizes(), Ct.element_orders(), Ct.exponent, Ct.group_order) == ([1], [1], 1, 1)
    assert list(Ct[0].representative.images()) == [0, 1, 2]

    # A table from classes built under a cap above the table's default.
    S7 = T.ConjugacyClasses(T.PermutationGroup.symmetric(7))
    t7 = T.CharacterTable.from_classes(S7)
    assert len(t7) == 15 and len(S7) == 15 and sum(d * d for d in t7.degrees()) == 5040


def char_error(fn):
    with pytest.raises(T.CharacterError) as info:
        fn()
    return info.value


def cyclic_1000():
    # (0..7)(8..132): a cyclic group of order lcm(8, 125) = 1000 on 133 points.
    return T.PermutationGroup(133, [T.Permutation.from_cycles(133, [list(range(8)), list(range(8, 133))])])


M11 = T.PermutationGroup(11, [T.Permutation.from_cycles_one_based(11, [list(range(1, 12))]),
                              T.Permutation.from_cycles_one_based(11, [[3, 7, 11, 8], [4, 10, 5, 6]])])


@pytest.mark.parametrize("build, code, message", [
    (lambda: T.ConjugacyClasses(T.PermutationGroup.trivial(1), cap=200001), "E-CHAR-002",
     "a conjugacy-class cap of 200001 is above the hard ceiling of 200000"),
    (lambda: T.CharacterTable(T.PermutationGroup.trivial(1), cap=200001), "E-CHAR-002", None),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.trivial(1), cap=0), "E-CHAR-001",
     "the group has order 1, above the conjugacy-class enumeration cap of 0"),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.symmetric(3), cap=5), "E-CHAR-001", None),
    (lambda: T.CharacterTable(T.PermutationGroup.symmetric(3), cap=5), "E-CHAR-001", None),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.symmetric(8)), "E-CHAR-001",
     "the group has order 40320, above the conjugacy-class enumeration cap of 20000"),
    (lambda: T.CharacterTable(T.PermutationGroup.symmetric(7)), "E-CHAR-001", "the group has order 5040"),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.cyclic(257)), "E-GRP-005", None),
    (lambda: T.CharacterTable(cyclic_1000()), "E-CHAR-003",
     "exp G = 1000, so character values live in Q(zeta_1000) of degree phi(1000) = 400, above this module's "
     "ceiling of 256"),
    (lambda: T.CharacterTable(M11), "E-CHAR-001", "the group has order 7920"),
    (lambda: T.CharacterTable(M11, cap=7920), "E-CHAR-003", "exp G = 1320"),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.cyclic(3)).class_of(T.Permutation([1, 0, 2])), "E-CHAR-005",
     "(0 1) is not an element of this group"),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.cyclic(3)).class_of(T.Permutation([0, 1, 2, 3])), "E-GRP-002",
     None),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.symmetric(3)).inverse_class(3), "E-CHAR-006",
     "class index 3 is out of range: this group has 3 conjugacy classes"),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.symmetric(3)).multiplication_coefficient(0, 5, 7), "E-CHAR-006",
     "class index 5 is out of range"),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.symmetric(3)).multiplication_matrix(3), "E-CHAR-006", None),
    (lambda: T.ConjugacyClasses(T.PermutationGroup.symmetric(3)).class_elements(3), "E-CHAR-006", None),
    (lambda: T.CharacterTable(T.PermutationGroup.symmetric(3)).value(3, 0), "E-CHAR-006",
     "class index 3 is out of range: this group has 3 conjugacy classes"),
    (lambda: T.CharacterTable(T.PermutationGroup.symmetric(3)).value(0, 3), "E-CHAR-006", None),
    (lambda: T.CharacterTable(T.PermutationGroup.symmetric(3)).character(3), "E-CHAR-006", None),
    (lambda: T.CharacterTable(T.PermutationGroup.symmetric(3)).inner_product(0, 3), "E-CHAR-006", None),
])
def test_refusals(build, code, message):
    err = char_error(build)
    assert err.code == code and err.remediation
    if message is not None:
        assert message in str(err)


def test_refusal_order_and_caps():
    # The ceiling is checked before the group is looked at.
    assert char_error(lambda: T.ConjugacyClasses(T.PermutationGroup.cyclic(300), cap=200001)).code == "E-CHAR-002"
    assert len(T.ConjugacyClasses(T.PermutationGroup.symmetric(8), cap=40320)) == 22
    assert T.ConjugacyClasses(T.PermutationGroup.trivial(2), cap=200000).group_order == 1
    assert (T.CHARACTER_DEFAULT_CLASS_CAP, T.CHARACTER_MAX_CLASS_CAP, T.CHARACTER_DEFAULT_TABLE_CAP,
            T.CHARACTER_MAX_EXPONENT_FIELD_DEGREE) == (20000, 200000, 5000, 256)
    with pytest.raises(TypeError):
        T.ConjugacyClasses("S3")
    with pytest.raises(OverflowError):
        T.ConjugacyClasses(T.PermutationGroup.symmetric(3), cap=-1)


def test_budget_stops_tables_and_classes():
    A7 = T.PermutationGroup.alternating(7)
    A7.order()  # the chain is built outside the frame
    for build in (lambda: T.ConjugacyClasses(A7), lambda: T.CharacterTable(A7)):
        T.push_budget(max_steps=20)
        try:
            with pytest.raises(T.BudgetExceededError) as info:
                build()
            assert info.value.code == "E-BUDGET-002"
        finally:
            T.pop_budget()
    # With room the same work completes.
    assert len(T.CharacterTable(A7)) == 9
