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
