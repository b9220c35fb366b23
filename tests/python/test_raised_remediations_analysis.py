"""Polynomials, matrices, vectors, calculus, series, integration, transforms,
evaluation, validated numerics, compiled functions, roots and logic raise the
remediation their catalogue row gives, or the variant their payload picks
(both read from the catalogue, never re-typed)."""

import re

import pytest

import tessaryn as T
from test_error_texts import VARIANTS, lex_literals
from test_raised_remediations import check_message, expected_remediation as raised_text


def _variants():
    """{(code, key): text} of the remediation variants: {"E-...", "key", "text"}."""
    _, lits = lex_literals(VARIANTS)
    return {(lit.text, lits[k + 1].text): lits[k + 2].text
            for k, lit in enumerate(lits) if re.fullmatch(r"E-[A-Z]+-\d{3}", lit.text)}


_VARIANTS = _variants()


def variant_text(code, key, *fields):
    text = _VARIANTS[(code, key)]
    return text.format(*fields) if fields else text


def _check(call, cls, code, want=None):
    with pytest.raises(cls) as info:
        call()
    assert info.value.code == code
    assert info.value.remediation == (raised_text(code) if want is None else want)
    check_message(info.value, code)


def _poly_cases(pool, x):
    y = pool.symbol("y")
    return [
        (lambda: T.UniPoly.from_symbolic(y, x), T.ConversionError, "E-POLY-001"),
        (lambda: T.UniPoly.from_coefficients([0, 1], x) ** (2**26 + 1), T.ConversionError, "E-POLY-004"),
        (lambda: T.RationalFunction.from_symbolic(x, pool.integer(0), [x]), T.ConversionError, "E-POLY-007"),
        (lambda: T.factor_univariate_mod_p([1, 1], 4), T.FactorError, "E-POLY-009"),
        (lambda: T.resultant(pool.rational(1, 2) * x + 1, x, x), T.ResultantError, "E-RES-001"),
        (lambda: T.residue(1 / x**33, x, 0), T.TessarynError, "E-RESIDUE-003"),
        (lambda: T.residue(y / x, x, 0), T.TessarynError, "E-RESIDUE-001"),
    ]


def _logic_cases(pool, x):
    y = pool.symbol("y")
    return [
        (lambda: T.decide(x), T.CadError, "E-LOGIC-001"),
        (lambda: T.decide(T.Exists(x, pool.gt(x, y))), T.CadError, "E-CAD-001"),
        (lambda: T.cad_lift([x**2 * y - 2], x), T.CadError, "E-POLY-001"),
    ]


def _matrix_cases(pool, x):
    a, one = pool.symbol("a"), pool.integer(1)
    odd = pool.func("besselj", [pool.integer(0), x])
    hidden_zero = pool.func("sin", [x]) ** 2 + pool.func("cos", [x]) ** 2 - 1
    return [
        (lambda: T.Matrix([[x, 1, 2], [3, 4, 5]]).det(), T.MatrixError, "E-MAT-002"),
        (lambda: T.Matrix([[x, x], [x, x]]).inverse(), T.MatrixError, "E-MAT-003"),
        (lambda: T.Matrix([[hidden_zero, 1], [0, 1]]).inverse(), T.MatrixError, "E-MAT-004"),
        (lambda: T.Matrix([[one, 2, 3]]).eigenvals(), T.EigenError, "E-EIGEN-001"),
        (lambda: T.Matrix([[a, odd], [0, a]]).jordan_form(), T.LinearAlgebraError, "E-LINALG-010"),
        (lambda: T.Matrix([[odd, 1], [0, odd]]).matrix_exp(), T.LinearAlgebraError, "E-LINALG-011"),
        (lambda: T.Quaternion(0, 0, 0, 0, pool=pool).inverse(), T.QuaternionError, "E-QUAT-001"),
    ]


def _vector_cases(pool, x):
    y, z = pool.symbol("y"), pool.symbol("z")
    u, v, w = pool.symbol("u"), pool.symbol("v"), pool.symbol("w")
    cart = T.Coordinates.cartesian(x, y, z)
    return [
        (lambda: T.gradient(pool.func("g", [x]), cart), T.VectorError, "E-VEC-001"),
        (lambda: T.Coordinates.cylindrical(x, y, x), T.VectorError, "E-VEC-002"),
        (lambda: T.Coordinates.cartesian(x, pool.integer(2), x), T.VectorError, "E-VEC-003"),
        (lambda: T.Coordinates.from_embedding([u, v, w], [u + v, v, w]), T.VectorError, "E-VEC-004"),
        (lambda: T.Coordinates.from_embedding([u, v, w], [u, v, 0 * w]), T.VectorError, "E-VEC-005"),
    ]


def _calculus_cases(pool, x):
    k, zero = pool.symbol("k"), pool.integer(0)
    radicals = T.sqrt(T.sqrt(T.sqrt(1 + x) + 1) + 1)
    return [
        (lambda: T.diff(pool.func("f", [x]), x), T.DiffError, "E-DIFF-001"),
        (lambda: T.diff(T.abs(x), x), T.DiffError, "E-DIFF-001", variant_text("E-DIFF-001", "builtin", "abs")),
        (lambda: T.diff_forward(x**x, x), T.DiffError, "E-DIFF-004"),
        (lambda: T.limit(1 / x, x, zero), T.LimitError, "E-LIMIT-003"),
        (lambda: T.limit(T.sin(1 / x), x, zero), T.LimitError, "E-LIMIT-005"),
        (lambda: T.limit(T.exp(k * x), x, pool.pos_infinity()), T.LimitError, "E-LIMIT-006"),
        (lambda: T.limit(pool.symbol("a", T.Domain.Positive) ** x, x, pool.pos_infinity()), T.LimitError,
         "E-LIMIT-006", variant_text("E-LIMIT-006", "expression")),
        (lambda: T.series(pool.func("f", [x]), x, 0, 3), T.SeriesError, "E-SERIES-001"),
        (lambda: T.series(T.exp(x), x, 0, 0), T.SeriesError, "E-SERIES-002"),
        (lambda: T.series(radicals, x, 0, 400), T.SeriesError, "E-SERIES-003"),
        (lambda: T.series(T.log(x), x, 0, 3), T.SeriesError, "E-SERIES-004"),
        (lambda: T.asymptotic_expand(1 / x, x, 0), T.AsymptoticError, "E-ASYMPT-001"),
    ]


def _fps_cases(pool, x):
    k, n = pool.symbol("k"), pool.symbol("n")
    F = T.Fps
    return [
        (lambda: F.from_rational([1], [0, 1]), T.FpsError, "E-FPS-001"),
        (lambda: F.from_expr(1 / x, x), T.FpsError, "E-FPS-002"),
        (lambda: F.cos_series().revert(), T.FpsError, "E-FPS-004"),
        (lambda: F.x().inverse(), T.FpsError, "E-FPS-006"),
        (lambda: T.coefficient_asymptotics(1 / (1 + x**2), x, n), T.AsymptoticError, "E-ASYMPT-005"),
        (lambda: T.euler_maclaurin(1 / k, k, 1, k), T.AsymptoticError, "E-ASYMPT-001"),
        (lambda: T.euler_maclaurin(1 / (k - 100), k, 1, n), T.AsymptoticError, "E-ASYMPT-004"),
    ]


def _integrate_cases(pool, x):
    i, inf = pool.integer, pool.pos_infinity()
    return [
        (lambda: T.integrate(T.exp(2 * T.log(x)) / (x + 1), x), T.IntegrationError, "E-INT-001"),
        (lambda: T.integrate(x * T.sqrt(x**3 + 1) * T.sqrt(x**2 + 2), x), T.IntegrationError, "E-INT-001",
         variant_text("E-INT-001", "several-radicals")),
        (lambda: T.integrate(x**pool.symbol("n"), x), T.IntegrationError, "E-INT-001",
         variant_text("E-INT-001", "symbolic-exponent")),
        (lambda: T.integrate_definite(1 / x, x, i(-1), i(1)), T.IntegrationError, "E-INT-001",
         variant_text("E-INT-001", "pole-inside")),
        (lambda: T.integrate_definite(x / (x**2 + 1), x, -inf, inf), T.IntegrationError, "E-INT-001",
         variant_text("E-INT-001", "divergent")),
        (lambda: T.integrate(T.sin(2 * x + 1) / x, x), T.IntegrationError, "E-INT-004"),
    ]


def _transform_cases(pool, x):
    t, s, n, z, xi = (pool.symbol(v) for v in ("t", "s", "n", "z", "xi"))
    f = lambda name, e: pool.func(name, [e])  # noqa: E731
    return [
        (lambda: T.laplace_transform(f("log", t), t, s), T.TransformError, "E-TRANSFORM-001"),
        (lambda: T.inverse_laplace_transform(pool.integer(5), s, t), T.TransformError, "E-TRANSFORM-002"),
        (lambda: T.laplace_transform(t, t, t), T.TransformError, "E-TRANSFORM-003"),
        (lambda: T.laplace_transform(f("heaviside", t + 2), t, s), T.TransformError, "E-TRANSFORM-004"),
        (lambda: T.fourier_transform(f("exp", x**2), x, xi), T.TransformError, "E-TRANSFORM-011"),
        (lambda: T.z_transform(n**3, n, z), T.TransformError, "E-TRANSFORM-101"),
        (lambda: T.inverse_z_transform(pool.integer(1), z, n), T.TransformError, "E-TRANSFORM-102"),
    ]


def _eval_cases(pool, x):
    return [(lambda: T.eval_expr(1 / x, {x: 0.0}), T.DomainError, "E-EVAL-009")]


def _validated_cases(pool, x):
    y = pool.symbol("y")
    return [
        (lambda: T.bound_on_box(T.floor(x), [(x, 0.0, 1.0)]), T.ValidatedError, "E-VALIDATED-001"),
        (lambda: T.bound_on_box(x + y, [(x, 0.0, 1.0)]), T.ValidatedError, "E-VALIDATED-002"),
        (lambda: T.bound_on_box(T.log(x), [(x, -2.0, -1.0)]), T.ValidatedError, "E-VALIDATED-003"),
        (lambda: T.bound_on_box(x, [(x, 0.0, 1.0)], order=0), T.ValidatedError, "E-VALIDATED-005"),
    ]


def _jit_cases(pool, x):
    y = pool.symbol("y")
    return [
        (lambda: T.compile_expr(x * y, [x]), T.JitError, "E-JIT-005"),
        (lambda: T.compile_expr(pool.func("no_such_fn", [x]) + x, [x], expected_evals=100), T.JitError, "E-JIT-001"),
    ]


def _ratfun_cases(pool, x):
    return [
        (lambda: T.real_roots(pool.integer(0), x), T.RealRootError, "E-ROOT-002"),
        (lambda: T.real_roots(T.sin(x), x), T.RealRootError, "E-ROOT-001"),
    ]


_FAMILIES = {"poly": _poly_cases, "logic": _logic_cases, "matrix": _matrix_cases, "vector": _vector_cases,
             "calculus": _calculus_cases, "fps": _fps_cases,
             "integrate": _integrate_cases, "transform": _transform_cases,
             "eval": _eval_cases, "validated": _validated_cases,
             "jit": _jit_cases, "ratfun": _ratfun_cases}


@pytest.mark.parametrize("family", sorted(_FAMILIES))
def test_raised_remediation_is_the_catalogues(pool, x, family):
    cases = _FAMILIES[family](pool, x)
    for case in cases:
        _check(*case)
