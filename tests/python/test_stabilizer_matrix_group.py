"""MatrixGroup: GL(n, q), SL(n, q) and Sp(2n, q). Orders, element sets over
prime fields and the permutation actions on non-zero vectors are checked
against GAP (stabilizer_reference.json, written by
stabilizer_reference_make.py)."""

import json
import os

import pytest

import tessaryn as T
from tessaryn import FiniteField, GfMatrix, MatrixGroup, StabilizerError

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "stabilizer_reference.json")) as f:
    REFERENCE = json.load(f)

BUILD = {"GL": MatrixGroup.general_linear, "SL": MatrixGroup.special_linear, "Sp": MatrixGroup.symplectic}


def field(q):
    for p in range(2, q + 1):
        if q % p == 0:
            k = 0
            while q > 1:
                q //= p
                k += 1
            return FiniteField(p, k)


def refusal(fn):
    with pytest.raises(StabilizerError) as info:
        fn()
    return info.value.code, str(info.value).split("\n")[0].split("] ", 1)[1]


@pytest.mark.parametrize("c", REFERENCE["orders"], ids=lambda c: f"{c['kind']}({c['n']},{c['q']})")
def test_orders_against_gap(c):
    g = BUILD[c["kind"]](field(c["q"]), c["n"])
    assert g.order == int(c["order"])
    assert g.degree == (2 * c["n"] if c["kind"] == "Sp" else c["n"]) and g.kind == c["kind"]


@pytest.mark.parametrize("c", REFERENCE["elements"], ids=lambda c: f"{c['kind']}({c['n']},{c['p']})")
def test_element_sets_against_gap(c):
    g = BUILD[c["kind"]](FiniteField(c["p"]), c["n"])
    listed = g.elements()
    assert len(listed) == g.order
    assert sorted(m.to_list() for m in listed) == c["matrices"]
    assert all(g.contains(m) for m in listed[:50])


@pytest.mark.parametrize("c", REFERENCE["actions"], ids=lambda c: f"{c['kind']}({c['n']},{c['q']})")
def test_permutation_actions_against_gap(c):
    g = BUILD[c["kind"]](field(c["q"]), c["n"])
    a = g.permutation_action()
    assert a.degree == c["points"] and a.order() == int(c["order"]) == g.order
    assert sorted(len(o) for o in a.orbits()) == c["orbit_lengths"]


def test_gl22_listing_order_and_action():
    g = MatrixGroup.general_linear(FiniteField(2), 2)
    assert repr(g) == "MatrixGroup(GL(2, 2))" and g.field == FiniteField(2)
    assert [m.to_list() for m in g.elements()] == [
        [[0, 1], [1, 0]], [[1, 1], [1, 0]], [[1, 0], [0, 1]], [[1, 1], [0, 1]], [[1, 0], [1, 1]], [[0, 1], [1, 1]]]
    a = g.permutation_action()
    gens = a.generators()
    assert len(gens) == 2
    assert list(gens[0].images()) == [1, 0, 2]
    assert list(gens[1].images()) == [2, 0, 1]
    trivial = MatrixGroup.general_linear(FiniteField(2), 1).permutation_action()
    assert trivial.degree == 1 and trivial.generators() == []
    assert repr(MatrixGroup.symplectic(FiniteField(3), 2)) == "MatrixGroup(Sp(4, 3))"


def test_membership_and_refusals():
    F2, F3, F4 = FiniteField(2), FiniteField(3), FiniteField(2, 2)
    gl3, sl3 = MatrixGroup.general_linear(F3, 2), MatrixGroup.special_linear(F3, 2)
    assert gl3.contains(GfMatrix(F3, [[2, 0], [0, 2]])) and sl3.contains(GfMatrix(F3, [[2, 0], [0, 2]]))
    assert gl3.contains(GfMatrix(F3, [[2, 0], [0, 1]])) and not sl3.contains(GfMatrix(F3, [[2, 0], [0, 1]]))
    assert not gl3.contains(GfMatrix(F3, [[1, 2], [2, 1]]))
    for kind in BUILD.values():
        g = kind(F3, 1)
        assert g.contains(GfMatrix.identity(F3, g.degree))
    sp = MatrixGroup.symplectic(F3, 1)
    assert sp.contains(GfMatrix(F3, [[0, 1], [2, 0]])) and not sp.contains(GfMatrix(F3, [[1, 1], [0, 2]]))
    assert refusal(lambda: gl3.contains(GfMatrix(F3, [[1, 0, 0], [0, 1, 0]]))) == (
        "E-STAB-002", "matrix-group membership needs a 2x2 matrix, but got 2x3")
    assert refusal(lambda: MatrixGroup.general_linear(F2, 2).contains(GfMatrix.identity(F4, 2))) == (
        "E-STAB-012", "operands live over different fields: GF(2) and GF(2^2)")
    assert refusal(lambda: MatrixGroup.general_linear(F2, 0)) == (
        "E-STAB-002", "build a linear group needs n ≥ 1, but got n = 0")
    assert refusal(lambda: MatrixGroup.special_linear(F2, 0))[0] == "E-STAB-002"
    assert refusal(lambda: MatrixGroup.symplectic(F2, 0)) == (
        "E-STAB-002", "build a symplectic group needs n ≥ 1, giving 2n × 2n matrices, but got n = 0")
    big = MatrixGroup.symplectic(F2, 1025)
    assert big.degree == 2050 and big.order > 0
    assert refusal(lambda: big.contains(GfMatrix.identity(F2, 2050)))[0] == "E-STAB-009"
    gl32 = MatrixGroup.general_linear(F2, 3)
    assert len(gl32.elements(cap=512)) == 168
    assert refusal(lambda: gl32.elements(cap=511)) == (
        "E-STAB-011", "listing this group would filter 512 candidate matrices, past the cap of 511")
    gl52 = MatrixGroup.general_linear(F2, 5)
    assert gl52.order == 2 ** 10 * 31 * 15 * 7 * 3
    assert refusal(gl52.elements)[1] == (
        "listing this group would filter 33554432 candidate matrices, past the cap of 1048576")
    assert refusal(gl52.permutation_action)[0] == "E-STAB-011"


def test_resource_faults():
    F2, F17 = FiniteField(2), FiniteField(17)
    # 288 points exceed the permutation layer: a limit, refused before any
    # listing (q^(d^2) = 83521 is within the cap).
    assert refusal(MatrixGroup.general_linear(F17, 2).permutation_action) == (
        "E-STAB-011", "listing this group would filter 288 candidate matrices, past the cap of 256")
    # Huge caps are lowered to a fixed ceiling, and the count is compared
    # by its size before it is computed.
    assert refusal(lambda: MatrixGroup.general_linear(F2, 5).elements(cap=2 ** 64 - 1)) == (
        "E-STAB-011", "listing this group would filter 33554432 candidate matrices, past the cap of 4194304")
    assert refusal(lambda: MatrixGroup.general_linear(F2, 10 ** 9).elements(cap=2 ** 64 - 1)) == (
        "E-STAB-011", "listing this group would filter 2^1000000000000000000 candidate matrices, past the cap of "
        "4194304")
    # Orders whose size or work is beyond the budget are budget refusals.
    with pytest.raises(T.BudgetExceededError):
        MatrixGroup.general_linear(F2, 10 ** 9).order
    with pytest.raises(T.BudgetExceededError):
        MatrixGroup.symplectic(F2, 2 ** 62).order
    assert refusal(lambda: MatrixGroup.symplectic(F2, 2 ** 63))[0] == "E-STAB-002"
    # A listing stops on the budget.
    T.push_budget(max_steps=50)
    try:
        with pytest.raises(T.BudgetExceededError):
            MatrixGroup.symplectic(F2, 2).elements()
    finally:
        T.pop_budget()
