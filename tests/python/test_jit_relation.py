"""guess_relation: integer relations among constants given at high precision.

The high-precision constants come from mpmath at 230 digits; every relation
found is checked independently with mpmath (its combination vanishes far
below the constants' size), and known relations are recognised up to sign.
Doubles carry 53 bits: among them only relations that hold for the true
constants may come back.
"""
import math
import random

import pytest

import tessaryn as T


@pytest.fixture
def mpmath():
    m = pytest.importorskip("mpmath")
    old = m.mp.dps
    m.mp.dps = 230
    yield m
    m.mp.dps = old


def up_to_sign(rel, want):
    return rel == want or rel == [-c for c in want]


def vanishes(mpmath, rel, values):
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
def test_known_relations(mpmath, values, want):
    vals = values(mpmath)
    rel = T.guess_relation([mpmath.nstr(v, 230) if not isinstance(v, int) else v for v in vals])
    assert rel is not None and up_to_sign(rel, want), rel
    assert vanishes(mpmath, rel, vals)


def test_no_relation_among_independent_constants(mpmath):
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
    # Exact integers relate exactly, here with a coefficient beyond 64 bits.
    with pytest.raises(OverflowError, match="coefficient overflows i64"):
        T.guess_relation([1, 2 ** 70])


# Doubles: the relation of the true constants (up to sign) or None; with the
# doubles padded to 664 bits the search "found" [-97604690, 69117913,
# -4620806] for the logarithms and 8-digit relations for [1, e, pi].
@pytest.mark.parametrize("values, want", [
    ([math.log(2), math.log(3), math.log(6)], [1, 1, -1]),
    ([math.log(12), math.log(2), math.log(3)], [1, -2, -1]),
    ([math.sqrt(2) + math.sqrt(3), math.sqrt(2), math.sqrt(3)], [1, -1, -1]),
    ([math.pi, math.atan(1), 1.0], [1, -4, 0]),
    ([3 / 7, 1.0], [7, -3]),
    ([1.0, math.e, math.pi], None),
    ([math.pi, math.pi ** 2, 1.0], None),
    ([math.sqrt(2), math.sqrt(3), math.sqrt(5), 1.0], None),
    ([math.e, math.pi, math.log(2), math.sqrt(2), 1.0], None),
])
def test_doubles_carry_their_53_bits(values, want):
    rel = T.guess_relation(values)
    assert rel is None or (want is not None and up_to_sign(rel, want)), rel
    if want is not None and len(values) <= 3:
        assert rel is not None, "a relation with coefficients below 10 is within reach of 53 bits"


def test_random_doubles_and_short_decimals_have_no_relation():
    rng = random.Random(20261216)
    for _ in range(200):
        values = [rng.uniform(-10, 10) for _ in range(rng.choice([2, 3, 4, 6, 8]))]
        assert T.guess_relation(values) is None, values
    # A decimal string carries its significant digits: six digits of pi
    # relate to 1 only through the exact decimal, which is not claimed.
    assert T.guess_relation(["3.14159", "1"]) is None
    assert T.guess_relation(["3.14159", 1.0]) is None
    # An integer text is exact.
    assert up_to_sign(T.guess_relation(["0.5", "1"]), [2, -1])
    assert up_to_sign(T.guess_relation(["0.693147180559945309417232121458", "1.791759469228055000812477358381",
                                        "1.098612288668109691395245236923"]), [1, -1, 1])


@pytest.mark.parametrize("values, want, exact", [
    ([1e-30, 1.0], None, True),
    (["1.234567890123456789e-30", "1.00000000000000000000"], None, True),
    ([2.0 ** -60, 1.0, 3.0], [0, 3, -1], True),
    ([math.pi * 1e-20, math.atan(1) * 1e-20, 1.0], None, True),
    ([2.0 ** -60, math.pi, math.atan(1)], [0, 1, -4], False),  # pi = 4 atan 1
    ([0.0, 1.0], [1, 0], True),
])
def test_constants_far_below_the_largest_do_not_vanish(values, want, exact):
    # A constant far below the largest rounds to 0 in the lattice, but it is
    # not 0: no relation may claim that it (or a combination of such
    # constants alone) vanishes. A relation that comes back holds for the
    # true constants: exactly for the values given where they are the
    # constants themselves.
    from fractions import Fraction
    rel = T.guess_relation(values)
    if want is None:
        assert rel is None, rel
        return
    assert up_to_sign(rel, want), rel
    if exact:
        assert sum(c * Fraction(v) for c, v in zip(rel, values)) == 0


def test_relations_among_many_close_constants():
    # The doubles nearest 1/(i + 1.5) for i < 60, written out exactly: the
    # reduction takes FLINT's multiprecision road on a lattice of 60 rows
    # (in a child process).
    # The relation that comes back must hold exactly for the values given.
    from fractions import Fraction
    values = [1 / (i + 1.5) for i in range(60)]
    texts = ['%.60f' % v for v in values]
    assert all(Fraction(t) == Fraction(v) for t, v in zip(texts, values))
    rel = T.guess_relation(texts, precision_bits=4000)
    assert rel is not None and any(rel)
    assert sum(c * Fraction(v) for c, v in zip(rel, values)) == 0


@pytest.mark.parametrize("bits", [4000, 2**20, 2**24])
def test_decimal_and_integer_texts_at_any_precision_bits(mpmath, bits):
    # Decimal texts are read at the bits their digits carry and integer texts
    # exactly, whatever precision_bits is (up to the cap): 2 sqrt 2 - sqrt 8
    # = 0 is found from 230-digit texts, and 10^40 + 7 and 2 * 10^40 + 14
    # (exact integers beyond any double), like 10^30 and 2 * 10^30 written
    # with exponents, give the relation 2, -1.
    r2, r8 = mpmath.nstr(mpmath.sqrt(2), 230), mpmath.nstr(mpmath.sqrt(8), 230)
    rel = T.guess_relation([r2, r8], precision_bits=bits)
    assert up_to_sign(rel, [2, -1]) and vanishes(mpmath, rel, [mpmath.sqrt(2), mpmath.sqrt(8)])
    big = T.guess_relation([str(10**40 + 7), str(2 * 10**40 + 14), "3"], precision_bits=bits)
    assert up_to_sign(big, [2, -1, 0])
    assert up_to_sign(T.guess_relation(["1e30", "2e30", "3.5"], precision_bits=bits), [2, -1, 0])
