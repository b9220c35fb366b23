"""The groups, fields, codes, lattices and theta functions, and the binding
layer's own refusals, raise the remediation their catalogue row gives and a
message made from one of their code's forms (both read from the catalogue by
test_raised_remediations, never re-typed)."""
import pytest

import tessaryn as T
from test_raised_remediations import check_message, expected_remediation as raised_text


def _gf(p, k=1):
    return T.FiniteField(p, k)


def _cubic():
    return T.FunctionField.hyperelliptic([1, 0, 0, 1])


# (family, exception class, code, call that raises it)
CASES = [
    # permutation groups
    ("group", T.GroupError, "E-GRP-001", lambda: T.Permutation([0, 0])),
    ("group", T.GroupError, "E-GRP-002", lambda: T.Permutation([1, 2, 0]) * T.Permutation([0, 1])),
    ("group", T.GroupError, "E-GRP-003", lambda: T.Permutation([1, 2, 0]).apply(3)),
    ("group", T.GroupError, "E-GRP-004", lambda: T.PermutationGroup.symmetric(4).elements(0)),
    ("group", T.GroupError, "E-GRP-006", lambda: T.PermutationGroup.cyclic(0)),
    # matrix groups, with a wrapped finite-field refusal
    ("matgroup", T.MatGroupError, "E-MATGRP-001",
     lambda: T.MatGroup(_gf(3), 2, [T.GfMatrix.zeros(_gf(3), 2, 3)])),
    ("matgroup", T.MatGroupError, "E-MATGRP-005", lambda: T.MatGroup(_gf(3), 17, [])),
    ("matgroup", T.MatGroupError, "E-MATGRP-010", lambda: T.MatGroup.general_linear(_gf(2), 0)),
    # finitely presented groups
    ("fpgroup", T.FpGroupError, "E-FPGRP-001", lambda: T.Word([0])),
    ("fpgroup", T.FpGroupError, "E-FPGRP-003", lambda: T.FpGroup(["a"], ["b"])),
    ("fpgroup", T.FpGroupError, "E-FPGRP-005", lambda: T.FpGroup(["a"], []).order()),
    ("fpgroup", T.FpGroupError, "E-FPGRP-008", lambda: T.FpGroup(["a"], ["a^2"]).cohomology(3, [2])),
    ("fpgroup", T.FpGroupError, "E-FPGRP-013", lambda: T.Word([1]) ** 10000001),
    # conjugacy classes and character tables, with a wrapped group refusal
    ("character", T.CharacterError, "E-CHAR-001", lambda: T.ConjugacyClasses(T.PermutationGroup.symmetric(3), cap=5)),
    ("character", T.CharacterError, "E-CHAR-002", lambda: T.CharacterTable(T.PermutationGroup.trivial(1), cap=200001)),
    ("character", T.CharacterError, "E-CHAR-005",
     lambda: T.ConjugacyClasses(T.PermutationGroup.cyclic(3)).class_of(T.Permutation([1, 0, 2]))),
    ("character", T.CharacterError, "E-CHAR-006", lambda: T.ConjugacyClasses(T.PermutationGroup.symmetric(3)).inverse_class(3)),
    ("character", T.CharacterError, "E-GRP-002",
     lambda: T.ConjugacyClasses(T.PermutationGroup.cyclic(3)).class_of(T.Permutation([0, 1, 2, 3]))),
    # classical codes and their bounds
    ("coding", T.CodingError, "E-CODE-001", lambda: T.LinearCode.repetition(_gf(3), 0)),
    ("coding", T.CodingError, "E-CODE-002", lambda: T.LinearCode.hamming(_gf(2), 1)),
    ("coding", T.CodingError, "E-CODE-003", lambda: T.LinearCode.hamming(_gf(2), 3).contains(T.GfMatrix(_gf(2), [[0] * 5]))),
    ("coding", T.CodingError, "E-CODE-005", lambda: T.delsarte_lp_bound(97, 3, 2)),
    ("coding", T.CodingError, "E-CODE-006", lambda: T.WeightEnumerator(2, [1, -1])),
    # Pauli operators and stabilizer codes
    ("stabilizer", T.StabilizerError, "E-STAB-002", lambda: T.StabilizerGroup([])),
    ("stabilizer", T.StabilizerError, "E-STAB-003",
     lambda: T.StabilizerGroup([T.PauliOperator("X"), T.PauliOperator("ZZ")])),
    ("stabilizer", T.StabilizerError, "E-STAB-004",
     lambda: T.StabilizerGroup([T.PauliOperator("X"), T.PauliOperator("Z")])),
    ("stabilizer", T.StabilizerError, "E-STAB-009", lambda: T.StabilizerGroup([], qubits=1025)),
    ("stabilizer", T.StabilizerError, "E-STAB-010", lambda: T.StabilizerGroup([T.PauliOperator("iX")])),
    # finite fields and their matrices
    ("ffield", T.FiniteFieldError, "E-GFQ-001", lambda: T.FiniteField(9)),
    ("ffield", T.FiniteFieldError, "E-GFQ-003", lambda: T.FiniteField(7, 0)),
    ("ffield", T.FiniteFieldError, "E-GFQ-004", lambda: T.FiniteField.with_defining_polynomial(2, [1, 0, 1])),
    ("ffield", T.FiniteFieldError, "E-GFQ-008", lambda: T.GfMatrix.zeros(_gf(5), 2, 3).determinant()),
    # number fields
    ("nfield", T.NumberFieldError, "E-NUMF-001", lambda: T.NumberField([])),
    ("nfield", T.NumberFieldError, "E-NUMF-003", lambda: T.NumberField([4, -4, 1])),
    ("nfield", T.NumberFieldError, "E-NUMF-005", lambda: T.NumberField([-2, 0, 1]).zero().inverse()),
    ("nfield", T.NumberFieldError, "E-NUMF-008", lambda: T.NumberField.cyclotomic(0)),
    # function fields of hyperelliptic curves
    ("funcfield", T.FunctionFieldError, "E-FFLD-001",
     lambda: T.FunctionFieldElement(_cubic(), [1], d=[0, 0])),
    ("funcfield", T.FunctionFieldError, "E-FFLD-004",
     lambda: T.Divisor(T.FunctionField.hyperelliptic([1, 0, 0, 0, 0, 1]), [(T.Place.finite(0, 2), 1)])),
    ("funcfield", T.FunctionFieldError, "E-FFLD-008", lambda: T.FunctionFieldElement(_cubic(), []).divisor()),
    ("funcfield", T.FunctionFieldError, "E-FFLD-009",
     lambda: T.FunctionFieldElement.x(_cubic()) * T.FunctionFieldElement.x(T.FunctionField.hyperelliptic([1, 1, 0, 1]))),
    # lattices and LLL reduction
    ("lattice", T.LatticeError, "E-LAT-003", lambda: T.lat_lll_reduce_rows([[1, 0], [0, 1]], 1, 4)),
    ("lattice", T.LatticeGeometryError, "E-LAT-002", lambda: T.Lattice.from_basis([[1, 0], [0, 1, 0]])),
    ("lattice", T.LatticeGeometryError, "E-LAT-006", lambda: T.Lattice.from_gram([[2, 1], [0, 2]])),
    ("lattice", T.LatticeGeometryError, "E-LAT-008", lambda: T.Lattice.zn(25).minimum()),
    ("lattice", T.LatticeGeometryError, "E-LAT-011", lambda: T.Lattice.zn(3).closest_vector([0, 0])),
    ("lattice", T.LatticeGeometryError, "E-LAT-013", lambda: T.Lattice.from_gram([[2, 1], [1, 2]]).closest_vector([0, 0])),
    # complex balls, theta and modular functions
    ("theta", T.ThetaError, "E-THETA-003", lambda: T.ComplexBall.pi(prec=1)),
    ("theta", T.ThetaError, "E-THETA-005", lambda: T.ComplexBall.root_of_unity(0)),
    ("theta", T.ThetaError, "E-THETA-009", lambda: T.j_invariant(-1j)),
    ("theta", T.ThetaError, "E-THETA-011", lambda: T.weierstrass_p(0.0, 1j).value()),
]


@pytest.mark.parametrize("family, cls, code, call", CASES, ids=[f"{c[0]}-{c[2]}" for c in CASES])
def test_a_raised_error_carries_the_catalogue_text(family, cls, code, call):
    with pytest.raises(cls) as info:
        call()
    err = info.value
    assert type(err) is cls and err.code == code
    check_message(err, code)
    want = raised_text(code)
    assert err.remediation == want
    if want:
        assert str(err).endswith("\nRemediation: " + want)
    else:
        assert "\nRemediation:" not in str(err)


def _deep(e, depth):
    for _ in range(depth):
        e = T.sin(e)
    return e


def _under_budget(call, **limits):
    T.push_budget(**limits)
    try:
        call()
    finally:
        T.pop_budget()


def _deep_series(x):
    T.series(_deep(x, 2048), x, 0, 3)


def _saved_pool(tmp_path):
    pool = T.ExprPool()
    pool.symbol("x")
    path = tmp_path / "saved"
    pool.save_to(str(path))
    return path.read_bytes()


def _load_bytes(tmp_path, data):
    path = tmp_path / "pool"
    path.write_bytes(data)
    T.ExprPool.load_from(str(path))


# The binding layer's own refusals: (exception class, code, call taking a
# temporary directory). A pool mismatch keeps its text as written, so only
# its remediation attribute is the catalogue's.
OWN_CASES = [
    (T.IoError, "E-IO-001", lambda tmp: T.ExprPool.load_from(str(tmp))),
    (T.IoError, "E-IO-002", lambda tmp: _load_bytes(tmp, b"these bytes are no pool file")),
    (T.IoError, "E-IO-003", lambda tmp: _load_bytes(tmp, b"TSRP" + (2 ** 20).to_bytes(4, "little") + bytes(32))),
    (T.IoError, "E-IO-004", lambda tmp: _load_bytes(tmp, _saved_pool(tmp)[:14])),
    (T.DepthLimitError, "E-DEPTH-001", lambda tmp: _deep_series(T.ExprPool().symbol("x"))),
    (T.PoolError, "E-POOL-001", lambda tmp: T.ExprPool().symbol("x") + T.ExprPool().symbol("y")),
    (T.BudgetExceededError, "E-BUDGET-002",
     lambda tmp: _under_budget(lambda: T.simplify(T.sin(T.ExprPool().symbol("x")) ** 2 + 1), max_steps=1)),
]


@pytest.mark.parametrize("cls, code, call", OWN_CASES, ids=[c[1] for c in OWN_CASES])
def test_the_binding_layers_refusals_carry_the_catalogue_text(tmp_path, cls, code, call):
    with pytest.raises(cls) as info:
        call(tmp_path)
    err = info.value
    assert type(err) is cls and err.code == code
    check_message(err, code)
    assert err.remediation == raised_text(code)
    if code != "E-POOL-001":
        want = raised_text(code)
        assert str(err).endswith("\nRemediation: " + want) if want else "\nRemediation:" not in str(err)
