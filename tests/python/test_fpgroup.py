"""Finitely presented groups from Python: words, presentations, coset
enumeration, subgroup presentations, abelian invariants and cohomology.

Orders, indices and abelian invariants are checked against GAP 4.12
(fpgroup_reference.json, written by fpgroup_reference_make.py)."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "fpgroup_reference.json")) as f:
    REF = json.load(f)


def code_of(fn):
    with pytest.raises(T.FpGroupError) as info:
        fn()
    return info.value.code


# --- GAP references -------------------------------------------------------------


@pytest.mark.parametrize("case", REF["finite"], ids=lambda c: c["name"])
def test_orders_indices_and_subgroups_match_gap(case):
    G = T.FpGroup(case["generators"], case["relators"])
    assert G.order() == case["order"]
    for sub in case["subgroups"]:
        t = G.coset_table(sub["words"])
        assert t.index == sub["index"]
        # Every relator traces every coset back to itself; the subgroup fixes H.
        for rel in G.relators:
            assert all(t.trace(c, rel) == c for c in range(t.index))
        for w in sub["words"]:
            assert t.trace(0, G.parse(w)) == 0
        # The transversal reaches each coset; Schreier–Sims recomputes the
        # order of the image independently.
        tr = t.transversal()
        assert tr[0].is_identity() and all(t.trace(0, w) == c for c, w in enumerate(tr))
        if sub["index"] > 1:
            assert t.permutation_group().degree == sub["index"]
        if sub["index"] <= 1000:
            sp = G.subgroup_presentation(sub["words"])
            assert (sp.index, sp.rank) == (sub["index"], sub["index"] * (G.rank - 1) + 1)
            ab = sp.presentation().abelian_invariants()
            assert (ab.free_rank, ab.torsion) == (sub["abelian"]["free_rank"], sub["abelian"]["torsion"])
            # Generator words lie in H: each fixes coset 0.
            assert all(t.trace(0, w) == 0 for w in sp.generator_words())


def test_regular_representation_recomputes_the_order():
    case = next(c for c in REF["finite"] if c["name"] == "PSL27")
    G = T.FpGroup(case["generators"], case["relators"])
    assert G.permutation_group().order() == case["order"]


@pytest.mark.parametrize("case", REF["abelian"], ids=lambda c: " ; ".join(c["relators"])[:40] or "free")
def test_abelian_invariants_match_gap(case):
    ab = T.FpGroup(case["generators"], case["relators"]).abelian_invariants()
    assert ab.free_rank == case["free_rank"]
    assert ab.torsion == case["torsion"]
    assert ab.is_finite() == (case["free_rank"] == 0)
    if case["free_rank"] == 0:
        expected = 1
        for d in case["torsion"]:
            expected *= d
        assert ab.order() == expected
    else:
        assert ab.order() is None


# --- words ------------------------------------------------------------------------


def test_word_surface():
    assert T.Word([1, -1, 2, 3, -3]).letters == [2]
    for w in (T.Word(), T.Word(None)):
        assert (str(w), repr(w), len(w)) == ("1", "Word([])", 0)
    assert code_of(lambda: T.Word([0])) == "E-FPGRP-001"
    assert code_of(lambda: T.Word([-2147483648])) == "E-FPGRP-001"
    with pytest.raises(TypeError, match="letters"):
        T.Word("12")
    assert (T.Word([1, 2]) * T.Word([-2, -1])).is_identity()
    with pytest.raises(TypeError):
        T.Word([1]) * 3
    assert (T.Word([1, 2]) ** -2).letters == [-2, -1, -2, -1]
    assert (T.Word([1, 2]) ** 0).is_identity()
    assert len(T.Word([1]) ** 10000000) == 10000000
    assert code_of(lambda: T.Word([1]) ** 10000001) == "E-FPGRP-013"
    with pytest.raises(TypeError, match="pow\\(\\) with a modulus is not defined for free-group words"):
        pow(T.Word([1]), 2, 5)
    assert str(T.Word([1, 1, -2, -2, -2, 1])) == "x1^2*x2^-3*x1"
    assert (~T.Word([1, 2])).letters == [-2, -1]
    assert code_of(lambda: T.Word([3]).exponent_sums(2)) == "E-FPGRP-001"
    assert T.Word([1, 1, -2]).exponent_sums(3) == [2, -1, 0]
    assert hash(T.Word([1, 2])) == hash(T.Word([1, 2, 3, -3]))
    assert T.Word([1]) != T.Word([2]) and T.Word([1]) == T.Word([1]) and T.Word([1]) != "a"
    with pytest.raises(TypeError):
        T.Word([1]) < T.Word([2])
    # A product beyond the length cap is refused like a power.
    big = T.Word([1]) ** 10000000
    assert code_of(lambda: big * T.Word([2])) == "E-FPGRP-013"


def test_exponent_sums_of_a_huge_rank_are_admitted_first():
    T.push_budget(max_bytes=1 << 20)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.Word([1]).exponent_sums(2**60)
    finally:
        T.pop_budget()


# --- presentations --------------------------------------------------------------------


def test_presentation_surface():
    G = T.FpGroup(["a", "b"], ["a^2", "b^3", "(a*b)^5"])
    assert str(G) == "⟨a, b | a^2, b^3, a*b*a*b*a*b*a*b*a*b⟩"
    assert repr(G) == "FpGroup(⟨a, b | a^2, b^3, a*b*a*b*a*b*a*b*a*b⟩)"
    assert (G.generators, G.rank) == (["a", "b"], 2)
    assert [r.letters for r in G.relators][:2] == [[1, 1], [2, 2, 2]]
    messages = {
        ("a", "a"): 'generator name "a" is used twice',
        ("1a",): 'generator name "1a" starts with a digit',
        ("a*b",): "generator name \"a*b\" contains the reserved character '*'",
        ("",): "generator 0 has an empty name",
        ("a b",): "generator name \"a b\" contains the reserved character ' '",
    }
    for names, detail in messages.items():
        with pytest.raises(T.FpGroupError) as info:
            T.FpGroup(list(names))
        assert info.value.code == "E-FPGRP-002"
        assert str(info.value).splitlines()[0] == "[E-FPGRP-002] malformed presentation: " + detail
    with pytest.raises(TypeError, match="generators"):
        T.FpGroup("ab")
    assert code_of(lambda: T.FpGroup(["a"], ["b"])) == "E-FPGRP-003"
    assert T.FpGroup(["a"], ["1"]).relators[0].is_identity()
    assert T.FpGroup.free(1024).rank == 1024
    assert code_of(lambda: T.FpGroup.free(1025)) == "E-FPGRP-002"
    assert str(T.FpGroup.free(0)) == "⟨ | ⟩"
    assert code_of(lambda: G.generator(G.rank)) == "E-FPGRP-001"
    assert G.generator(0) == T.Word([1])
    assert G == T.FpGroup(["a", "b"], ["a^2", "b^3", "(a*b)^5"])
    with pytest.raises(TypeError):
        hash(G)
    with pytest.raises(T.FpGroupError) as info:
        G.parse("a)")
    assert str(info.value).splitlines()[0] == "[E-FPGRP-003] cannot parse word at byte 1: unexpected ')'"
    assert G.parse("(a*b)^-2") == T.Word([-2, -1, -2, -1])


def test_relation_matrix():
    assert T.FpGroup(["a", "b"], ["a^2*b^-1", "b^3"]).relation_matrix() == [[2, -1], [0, 3]]
    assert T.FpGroup.free(3).relation_matrix() == []


# --- enumeration ------------------------------------------------------------------------


def test_enumeration_caps_and_verdicts():
    G = T.FpGroup(["a", "b"], ["a^2", "b^3", "(a*b)^5"])
    ceiling = 64_000_000 // 4
    assert code_of(lambda: G.order(max_cosets=0)) == "E-FPGRP-006"
    assert code_of(lambda: G.index(max_cosets=ceiling + 1)) == "E-FPGRP-006"
    assert G.index(["a"], max_cosets=ceiling) == 30
    assert T.FpGroup(["a"], ["a^3"]).index(max_cosets=2 * ceiling) == 3
    # Infinite by the abelianisation, at once; a cap stop claims nothing.
    assert code_of(lambda: T.FpGroup(["a"], []).order()) == "E-FPGRP-005"
    assert code_of(lambda: T.FpGroup(["a", "b"], ["a*b*a^-1*b^-1"]).order()) == "E-FPGRP-005"
    with pytest.raises(T.FpGroupError) as info:
        T.FpGroup(["a", "b"], ["a^2", "b^3", "(a*b)^4"]).order(max_cosets=10)
    assert info.value.code == "E-FPGRP-004"
    assert "NOT a claim" in str(info.value) and "abelian_invariants()" in info.value.remediation
    assert T.FpGroup(["a", "b"], ["a^2", "b^3", "(a*b)^4"]).order(max_cosets=100) == 24
    assert code_of(lambda: T.FpGroup(["a", "b"], []).index(max_cosets=1000)) == "E-FPGRP-004"


def test_coset_table_surface():
    t = T.FpGroup(["a"], ["a^3"]).coset_table()
    assert (t.index, t.rank, t.strategy, t.max_cosets) == (3, 1, "HLT with lookahead", 200000)
    rows = t.rows()
    assert sorted(r[0] for r in rows) == [0, 1, 2]
    assert all(rows[rows[c][0]][1] == c for c in range(3))
    assert all(rows[rows[rows[c][0]][0]][0] == c for c in range(3))
    assert code_of(lambda: t.image(0, 0)) == "E-FPGRP-001"
    assert code_of(lambda: t.image(t.index, 0)) == "E-FPGRP-007"
    assert t.trace(2, T.Word()) == 2
    assert [p.images() for p in t.permutations()] == [[r[0] for r in rows]]
    assert repr(t).startswith("CosetTable(index=3, rank=1, cosets_defined=")
    with pytest.raises(TypeError):
        T.CosetTable()
    G = T.FpGroup(["a", "b"], ["a^2", "b^3", "(a*b)^5"])
    with pytest.raises(TypeError, match="not as a bare string"):
        G.index("a")
    with pytest.raises(TypeError, match="subgroup generators must be Word objects or strings"):
        G.index([1])
    assert G.index(["a", T.Word([1])]) == 30
    assert code_of(lambda: G.index([T.Word([5])])) == "E-FPGRP-001"


def test_multiplication_table():
    G = T.FpGroup(["a", "b"], ["a^2", "b^3", "(a*b)^4"])
    m = G.multiplication_table()
    n = len(m)
    assert n == 24
    assert m[0] == list(range(n)) and [row[0] for row in m] == list(range(n))
    assert all(sorted(row) == list(range(n)) for row in m)
    assert all(sorted(m[i][j] for i in range(n)) == list(range(n)) for j in range(n))
    assert all(m[m[i][j]][k] == m[i][m[j][k]] for i in range(n) for j in range(n) for k in range(0, n, 5))
    assert T.FpGroup.free(0).multiplication_table() == [[0]]
    with pytest.raises(T.FpGroupError) as info:
        T.FpGroup(["a"], ["a^1025"]).multiplication_table()
    assert info.value.code == "E-FPGRP-014"
    assert str(info.value).splitlines()[0] == (
        "[E-FPGRP-014] |G| = 1025 is above the multiplication-table cap 1024; the table is 1025^2 words and "
        "1025^2 transversal traces")


# --- subgroup presentations, abelian invariants, cohomology ---------------------------


def test_subgroup_presentation_surface():
    G = T.FpGroup(["a", "b"], ["a^2", "b^3", "(a*b)^5"])
    sp = G.subgroup_presentation([T.Word([1])])
    assert (sp.index, sp.rank) == (30, 31)
    assert sp.presentation().generators == [f"y{i}" for i in range(1, 32)]
    assert len(sp.generator_words()) == 31
    assert sp.presentation().order() == 2
    assert repr(sp) == f"SubgroupPresentation(index=30, rank=31, relators={len(sp.presentation().relators)})"
    assert code_of(lambda: T.FpGroup(["a", "b"], ["a^1025", "b"]).subgroup_presentation()) == "E-FPGRP-002"


def test_abelian_invariants_surface():
    a = T.FpGroup(["a", "b"], ["a^2", "b^3", "(a*b)^5"]).abelian_invariants()
    assert (str(a), a.order(), a.is_trivial()) == ("0", 1, True)
    b = T.FpGroup(["a", "b"], ["a^4", "b^6"]).abelian_invariants()
    assert (b.free_rank, b.torsion, str(b), repr(b)) == (0, [2, 12], "Z/2 + Z/12", "AbelianInvariants(Z/2 + Z/12)")
    f2 = T.FpGroup.free(2).abelian_invariants()
    assert (str(f2), f2.order(), f2.is_finite()) == ("Z^2", None, False)
    assert str(T.FpGroup.free(1).abelian_invariants()) == "Z"
    assert b == T.FpGroup(["x", "y"], ["x^2", "y^12"]).abelian_invariants()
    with pytest.raises(TypeError):
        hash(b)
    with pytest.raises(TypeError):
        T.AbelianInvariants()


def test_cohomology_values_and_refusals():
    c2 = T.FpGroup(["a"], ["a^2"])
    assert [str(c2.cohomology(n, [2])) for n in range(3)] == ["Z/2", "Z/2", "Z/2"]
    assert str(T.FpGroup(["a"], ["a^3"]).cohomology(2, [0])) == "Z/3"
    assert [str(c2.cohomology(n, [0], action=[[[-1]]])) for n in range(3)] == ["0", "Z/2", "0"]
    klein = T.FpGroup(["a", "b"], ["a^2", "b^2", "a*b*a^-1*b^-1"])
    assert str(klein.cohomology(2, [0])) == "Z/2 + Z/2"
    assert code_of(lambda: c2.cohomology(3, [2])) == "E-FPGRP-008"
    assert code_of(lambda: c2.cohomology(1, [])) == "E-FPGRP-010"
    with pytest.raises(T.FpGroupError, match="MAX_MODULE_RANK"):
        c2.cohomology(1, [2] * 9)
    assert code_of(lambda: c2.cohomology(1, [-1])) == "E-FPGRP-010"
    c8 = T.FpGroup(["a"], ["a^8"])
    assert code_of(lambda: c8.cohomology(2, [0, 0, 0, 0])) == "E-FPGRP-009"
    assert str(c8.cohomology(2, [0])) == "Z/8"
    assert code_of(lambda: T.FpGroup(["a"], ["a^33"]).cohomology(0, [0])) == "E-FPGRP-009"
    assert code_of(lambda: c2.cohomology(1, [2], action=[[[1]], [[1]]])) == "E-FPGRP-010"
    with pytest.raises(TypeError, match="action"):
        c2.cohomology(1, [2], action="x")
    assert code_of(lambda: c2.cohomology(1, [0], action=[[[2]]])) == "E-FPGRP-011"
    assert code_of(lambda: T.FpGroup(["a"], []).cohomology(1, [2])) == "E-FPGRP-005"


# --- budgets ------------------------------------------------------------------------------


@pytest.mark.serial
def test_wall_budget_stops_a_long_enumeration_in_a_child():
    # S9 by its Coxeter presentation: 362880 cosets, about five seconds of work.
    script = textwrap.dedent("""
        import time, tessaryn as T
        g = [f"s{i}" for i in range(1, 9)]
        r = [f"s{i}^2" for i in range(1, 9)] + [f"(s{i}*s{i+1})^3" for i in range(1, 8)]
        r += [f"(s{i}*s{j})^2" for i in range(1, 9) for j in range(i + 2, 9)]
        G = T.FpGroup(g, r)
        T.push_budget(wall_ms=100)
        t0 = time.monotonic()
        try:
            G.index(max_cosets=3500000)
            print("finished")
        except T.BudgetExceededError as e:
            print(e.code, time.monotonic() - t0)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                         env={**os.environ})
    code, elapsed = out.stdout.split()
    assert code == "E-BUDGET-001"
    assert float(elapsed) < 5.0
