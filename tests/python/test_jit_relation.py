"""guess_relation: integer relations among constants given at high precision.

The constants come from mpmath at 230 digits; every relation found is
checked independently with mpmath (its combination vanishes far below the
constants' size), and known relations are recognised up to sign.
"""
import pytest

import tessaryn as T

mpmath = pytest.importorskip("mpmath")


@pytest.fixture(autouse=True)
def digits():
    old = mpmath.mp.dps
    mpmath.mp.dps = 230
    yield
    mpmath.mp.dps = old


def up_to_sign(rel, want):
    return rel == want or rel == [-c for c in want]


def vanishes(rel, values):
    s = mpmath.fsum(mpmath.mpf(c) * v for c, v in zip(rel, values))
    return abs(s) < mpmath.mpf(10) ** -150


@pytest.mark.parametrize("values, want", [
    (lambda m: [m.pi, m.atan(1), 1], [1, -4, 0]),
    (lambda m: [m.sqrt(2) + m.sqrt(3), m.sqrt(2), m.sqrt(3)], [1, -1, -1]),
    (lambda m: [m.log(6), m.log(2), m.log(3)], [1, -1, -1]),
    (lambda m: [m.log(12), m.log(2), m.log(3)], [1, -2, -1]),
    (lambda m: [m.mpf(3) / 7, 1], [7, -3]),
    (lambda m: [m.zeta(2), m.pi ** 2], [6, -1]),
])
def test_known_relations(values, want):
    vals = values(mpmath)
    rel = T.guess_relation([mpmath.nstr(v, 230) if not isinstance(v, int) else v for v in vals])
    assert rel is not None and up_to_sign(rel, want), rel
    assert vanishes(rel, vals)


def test_no_relation_among_independent_constants():
    m = mpmath
    assert T.guess_relation([m.nstr(v, 230) for v in (m.e, m.pi, 1)]) is None
    assert T.guess_relation([m.nstr(v, 230) for v in (m.sqrt(2), m.sqrt(3), m.sqrt(5), 1)]) is None


def test_scaling_and_bounds():
    assert up_to_sign(T.guess_relation([1.0, 2.0]), [2, -1])
    assert T.guess_relation([2.0 ** 40, 2.0 ** 41]) == T.guess_relation([1.0, 2.0])
    assert up_to_sign(T.guess_relation([1.0, 2]), [2, -1])
    assert T.guess_relation([1.0, 2.0], max_abs_coeff=0) is None
    # A relation that needs the coefficient 2 is rejected under the bound 1.
    assert T.guess_relation([1.0, 2.0], max_abs_coeff=1) is None
    assert up_to_sign(T.guess_relation([1.0, 2.0], max_abs_coeff=2), [2, -1])
    assert up_to_sign(T.guess_relation([1.0, 2.0], precision_bits=100000), [2, -1])


def test_refusals():
    with pytest.raises(T.PslqError) as e:
        T.guess_relation([1.0])
    assert e.value.code == "E-PSLQ-001"
    with pytest.raises(T.PslqError) as e:
        T.guess_relation([0.0, 0.0])
    assert e.value.code == "E-PSLQ-002"
    with pytest.raises(T.PslqError) as e:
        T.guess_relation([float("inf"), 1.0])
    assert e.value.code == "E-PSLQ-002"
    with pytest.raises(T.PslqError, match="precision_bits \\(32\\); require \u226564 MPFR bits") as e:
        T.guess_relation([1.0, 2.0], precision_bits=32)
    assert e.value.code == "E-PSLQ-003"
    with pytest.raises(ValueError, match="precision must be between 1 and 16777216 bits \\(got 0\\)"):
        T.guess_relation([1.0, 2.0], precision_bits=0)
    with pytest.raises(OverflowError):
        T.guess_relation([1.0, 2.0], precision_bits=-1)
    with pytest.raises(TypeError, match="constants must be a list"):
        T.guess_relation((1.0, 2.0))
    with pytest.raises(ValueError, match="could not parse decimal string"):
        T.guess_relation(["1.5x", "2"])
    with pytest.raises(TypeError, match="each constant must be a float or decimal string"):
        T.guess_relation([None, 1.0])
    # Exact decimal strings of 60 digits at 664 bits relate with huge coefficients.
    mpmath.mp.dps = 60
    with pytest.raises(OverflowError, match="coefficient overflows i64"):
        T.guess_relation([str(mpmath.pi), str(mpmath.atan(1)), "1"])
