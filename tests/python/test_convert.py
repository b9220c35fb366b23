"""Exact numbers across the boundary, as far as module functions show them."""

import decimal
import sys

import pytest

import tessaryn


NUMERALS = [
    ("0", 0),
    ("  42\t", 42),
    ("-1_000", -1000),
    (" -1_000 ", -1000),
    ("1 2", 12),
    ("+ 7", 7),
    ("- 5", -5),
    ("007", 7),
    ("1_2_3", 123),
    ("\u00a0\u2003-9\u3000", -9),  # Unicode white space around the numeral
    ("9" * 5000, 10**5000 - 1),
    (" -" + "1" * 5000 + " ", -(10**5000 - 1) // 9),
    ("18446744073709551616", 2**64),
    ("-9223372036854775808", -2**63),
    ("-9223372036854775809", -2**63 - 1),
    # Numerals long enough to be read apart from the calling process.
    ("9" * 200000, 10**200000 - 1),
    (" -" + "1234_" * 49999 + "1234 ", -(1234 * (10**200000 - 1) // 9999)),
    ("+" + "0" * 150000 + "7", 7),
]


@pytest.mark.parametrize("text, value", NUMERALS, ids=[f"numeral{i}" for i in range(len(NUMERALS))])
def test_decimal_numerals(text, value):
    assert tessaryn._decimal_to_int(text) == value


@pytest.mark.parametrize("text", ["", " ", "-", "+", "_1", "1-", "12a", "0x10", "--1", "+-1", "1.0", "1e3", "٣"])
def test_malformed_numerals(text):
    with pytest.raises(ValueError) as info:
        tessaryn._decimal_to_int(text)
    assert str(info.value) == "invalid decimal integer: " + text


def test_no_digit_limit_applies():
    n = sys.get_int_max_str_digits() * 3
    value = tessaryn._decimal_to_int("7" * n)
    assert value == 7 * (10**n - 1) // 9


def test_decimal_values_through_their_text():
    d = decimal.Decimal("-123456789012345678901234567890")
    assert tessaryn._decimal_to_int(str(d)) == int(d)


@pytest.mark.parametrize("arg", [5, b"5", None, 1.5])
def test_only_str_is_accepted(arg):
    with pytest.raises(TypeError, match=r"^argument 's': "):
        tessaryn._decimal_to_int(arg)


def test_keyword_form():
    assert tessaryn._decimal_to_int(s="-17") == -17


def _ints_around(bits):
    import random
    r = random.Random(bits)
    base = [2**bits - 1, 2**bits, 2**bits + 1, r.getrandbits(bits) | (1 << (bits - 1))]
    return [v for b in base for v in (b, -b)]


# Word edges, and digit counts around the size from which an int is written
# with the lock released (65536 digits of 30 bits).
WRITE_BITS = [62, 63, 64, 65, 127, 128, 30 * 65536 - 31, 30 * 65536, 30 * 65536 + 1, 3 * 10**6]


@pytest.mark.parametrize("bits", WRITE_BITS)
def test_ints_written_back_are_the_values_read(bits):
    x = tessaryn.ExprPool().symbol("x")
    for n in _ints_around(bits):
        f = tessaryn.UniPoly.from_coefficients([3, n], x)
        lead = f.leading_coeff
        assert type(lead) is int and lead == n and lead.bit_length() == abs(n).bit_length()
        assert f.coefficients() == [3, n]
        assert -lead == -n and lead + 1 - 1 == n  # a normalised int: arithmetic agrees


def test_numeral_texts_as_integer_arguments():
    # Short and long texts (long ones are read with the lock released), with
    # the white space, underscores and sign of the numeral grammar.
    p = tessaryn.ExprPool()
    long_digits = "12345678901" * 20000
    long_value = 12345678901 * (10**220000 - 1) // (10**11 - 1)
    cases = [("  -42 ", -42), ("1_000", 1000), (long_digits, long_value),
             ("\u2003-" + long_digits + "_9 ", -(long_value * 10 + 9))]
    for text, value in cases:
        assert p.integer(text) == p.integer(value)
        assert p.rational(text, 7) == p.rational(value, 7)
        assert tessaryn._decimal_to_int(text) == value
    rec = tessaryn.ModularRecurrence([[long_digits], [1], [-1]], [0, 1])
    assert rec.coeffs() == [[long_value], [1], [-1]]
    with pytest.raises(OverflowError, match="integer literal out of range or invalid"):
        p.integer(long_digits + "x")
    for text in ("\u20039", "\u2003" + long_digits):  # the literal grammar keeps Unicode white space
        with pytest.raises(ValueError, match="^malformed integer literal"):
            p._integer_literal(text)
    assert p._integer_literal(long_digits) == p.integer(long_value)
