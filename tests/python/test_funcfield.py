"""FunctionField: models, normalisation, genus, point tests and refusals."""
from fractions import Fraction

import pytest

import tessaryn as ts
from tessaryn import FunctionField, FunctionFieldError


def test_model_and_radicand_give_equal_fields():
    f = FunctionField([[-1, 0, 0, -1], [], [1]])
    g = FunctionField.hyperelliptic([1, 0, 0, 1])
    assert f == g and not (f != g)
    assert f.genus == 1 and f.is_imaginary and f.curve_degree == 3
    assert not f.is_normalised and g.is_normalised
    assert f.normalisation() == "Y = 1/2·(2·1·y + c₁(x)) / b(x), with deg c₁ = -1 and deg b = 0"
    assert g.normalisation() == "Y = y (identity)"
    assert str(g) == "y² = x^3 + 1" and repr(g) == "FunctionField(y² = x^3 + 1)"
    with pytest.raises(TypeError):
        hash(g)


@pytest.mark.parametrize(
    "a, curve, genus, imaginary",
    [
        ([0, 1], [0, 1], 0, True),
        ([1, 0, 1], [1, 0, 1], 0, False),
        ([1, 0, 0, 0, 0, 1], [1, 0, 0, 0, 0, 1], 2, True),
        ([1, 0, 0, 0, 1], [1, 0, 0, 0, 1], 1, False),
        ([-1, 0, 0, -1], [-1, 0, 0, -1], 1, True),
        ([Fraction(1, 4), 0, 0, "1/4"], [1, 0, 0, 1], 1, True),
        ([2, 0, 0, 2], [2, 0, 0, 2], 1, True),
        ([0, 0, 1, 0, 0, 1], [1, 0, 0, 1], 1, True),
        (["1", " -3/2 ", 0, 2], [4, -6, 0, 8], 1, True),
    ],
)
def test_genus_and_normalised_curve(a, curve, genus, imaginary):
    f = FunctionField.hyperelliptic(a)
    assert f.curve() == curve
    assert all(type(c) is int for c in f.curve())
    assert f.genus == genus and f.is_imaginary == imaginary
    assert f.curve_degree == len(curve) - 1


def test_points_on_the_curve():
    f = FunctionField.hyperelliptic([1, 0, 0, 1])
    assert f.contains_point(0, 1) and f.contains_point(0, -1) and f.contains_point(2, 3)
    assert not f.contains_point(1, 1)
    g = FunctionField.hyperelliptic([0, -1, 0, 1])  # y² = x³ − x
    assert g.contains_point("-1", 0) and not g.contains_point(Fraction(5, 4), "-15/8")
    # y² = x³ − x at x = -1/2 is 3/8, not a square.
    h = FunctionField.hyperelliptic([0, 0, 0, 1, 0, 0, 0, 0, 1])  # x^3 + x^8, square factor x^2
    assert h.curve() == [0, 1, 0, 0, 0, 0, 1] and h.normalisation() != "Y = y (identity)"
    assert g.contains_point(Fraction(-1, 2), Fraction(-3, 8)) is False
    assert f.is_branch_point(-1) and not f.is_branch_point(0)


@pytest.mark.parametrize(
    "coeffs, inner",
    [
        ([[1], [], [], [1]], "deg_y f = 3, but only quadratic models (deg_y f = 2) are implemented"),
        ([], "deg_y f = -1, but only quadratic models (deg_y f = 2) are implemented"),
        ([[], []], "deg_y f = -1, but only quadratic models (deg_y f = 2) are implemented"),
        ([[1], [], [0, 1]], "the y² coefficient has degree 1 in x; only a non-zero rational constant is accepted"),
        ([[0, 0, 1], [0, -2], [1]],
         "the discriminant c₁² − 4c₂c₀ is identically zero, so f is a perfect square and defines a double line, "
         "not a curve"),
        ([[-4], [], [1]],
         "after removing square factors the discriminant is the constant 1, so y is algebraic over ℚ and f "
         "factors over a quadratic number field; this is not a function field of a curve"),
    ],
)
def test_unsupported_models(coeffs, inner):
    with pytest.raises(FunctionFieldError) as e:
        FunctionField(coeffs)
    assert e.value.code == "E-FFLD-001"
    assert "not a supported curve model: " + inner + ". This module implements" in str(e.value)
    assert e.value.remediation.startswith("supply c₂·y² + c₁(x)·y + c₀(x)")


def test_exact_input_only():
    msg = "function-field coordinates are exact: pass an int, a string like '3/2', or a fractions.Fraction, not a float"
    with pytest.raises(TypeError, match="not a float"):
        FunctionField.hyperelliptic([1.0, 0, 0, 1])
    f = FunctionField.hyperelliptic([1, 0, 0, 1])
    with pytest.raises(TypeError) as e:
        f.contains_point(2.0, 3)
    assert str(e.value) == msg
    with pytest.raises(ValueError, match=r"could not read `1\.5` as an exact rational number"):
        f.is_branch_point("1.5")
    with pytest.raises(ValueError, match="could not read `1/0`"):
        f.is_branch_point("1/0")
    assert f.contains_point(" 2 ", "+3")
