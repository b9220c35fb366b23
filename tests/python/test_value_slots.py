"""The value-class slots made by ValueSlots: str/repr texts, ==/!= within and
across classes, hashes consistent with equality and equal to the documented
derivation, and classes that stay unhashable. (The FiniteField hash is
pinned in test_finite_field.py.)"""
import os
import struct
import subprocess
import sys
from fractions import Fraction

import pytest

import tessaryn as T


class Anything:
    """An operand of a foreign type whose reflected comparisons answer with a marker."""

    def __eq__(self, other):
        return "reflected =="

    def __ne__(self, other):
        return "reflected !="

    __hash__ = object.__hash__


def place(x, y):
    return T.Place.finite(x, y)


# (make a value, make an equal value built another way, make a different value, str, repr)
CLASSES = {
    "Place": (lambda: place(Fraction(1, 2), -3), lambda: place("2/4", Fraction(-6, 2)), lambda: place(1, 2),
              "(1/2, -3)", "Place((1/2, -3))"),
    "Word": (lambda: T.Word([1, -2, 3]), lambda: T.Word([1, 2, -2, -2, 3]), lambda: T.Word([1, 2, 3]),
             "x1*x2^-1*x3", "Word([1, -2, 3])"),
    "PauliOperator": (lambda: T.PauliOperator("+XZY"), lambda: T.PauliOperator("+xzy"),
                      lambda: T.PauliOperator("-XZY"), "+XZY", 'PauliOperator("+XZY")'),
    "FiniteField": (lambda: T.FiniteField(2, 3), lambda: T.FiniteField.with_defining_polynomial(2, [1, 1, 0, 1]),
                    lambda: T.FiniteField.with_defining_polynomial(2, [1, 0, 1, 1]),
                    "GF(2^3)", "GF(2^3) [x^3 + x + 1]"),
    "FpGroup": (lambda: T.FpGroup.free(2), lambda: T.FpGroup.free(2), lambda: T.FpGroup.free(3),
                "⟨x1, x2 | ⟩", "FpGroup(⟨x1, x2 | ⟩)"),
}

# Classes that answer `==` with an object of another type by NotImplemented
# (so Python falls back to the other operand, then to identity), and those
# that answer "not equal" themselves.
DEFERRING = ["Place", "Word", "PauliOperator", "FpGroup"]
ANSWERING = ["FiniteField"]


@pytest.mark.parametrize("name", list(CLASSES))
def test_texts_and_equality_within_the_class(name):
    make, make_equal, make_other, text, rep = CLASSES[name]
    a, b, c = make(), make_equal(), make_other()
    assert (str(a), repr(a)) == (text, rep)
    assert str(b) == text and repr(b) == rep
    assert a == b and b == a and not (a != b) and not (b != a)
    assert a != c and not (a == c) and c != a
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(a, op)(b) is NotImplemented
    with pytest.raises(TypeError):
        a < b  # noqa: B015


@pytest.mark.parametrize("name", DEFERRING)
def test_other_types_get_not_implemented(name):
    a = CLASSES[name][0]()
    for other in (3, "x", None, T.Word([1]) if name != "Word" else T.Permutation([1, 0])):
        assert a.__eq__(other) is NotImplemented and a.__ne__(other) is NotImplemented
        assert not (a == other) and a != other
    # NotImplemented hands the comparison to the other operand.
    assert (a == Anything()) == "reflected ==" and (a != Anything()) == "reflected !="


@pytest.mark.parametrize("name", ANSWERING)
def test_other_types_are_unequal(name):
    a = CLASSES[name][0]()
    for other in (3, "x", None, Anything()):
        assert a.__eq__(other) is False and a.__ne__(other) is True
        assert (a == other) is False and (a != other) is True


def siphash_zero_key(blobs):
    """CPython's bytes hash with PYTHONHASHSEED=0 is SipHash-1-3 with zero keys."""
    code = "import sys\nfor h in sys.argv[1:]: print(hash(bytes.fromhex(h)))"
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", code, *[b.hex() for b in blobs]], env=env, capture_output=True,
                         text=True, check=True)
    return [int(v) for v in out.stdout.split()]


def word_bytes(letters):
    return struct.pack("<Q", len(letters)) + struct.pack("<%di" % len(letters), *letters)


def pauli_bytes(p):
    x, z = bytes(p.x_bits), bytes(p.z_bits)
    return struct.pack("<QQ", p.qubits, len(x)) + x + struct.pack("<Q", len(z)) + z + bytes([p.phase])


def test_hashes_follow_equality_and_the_canonical_bytes():
    places = [place(Fraction(1, 2), -3), place(0, 0), T.Place.infinity()]
    words = [T.Word([]), T.Word([1, -2, 3]), T.Word([-2147483647, 5])]
    paulis = [T.PauliOperator(s) for s in ("+XZY", "-iIII", "+Z")]
    blobs = ([str(p).encode() + b"\xff" for p in places] + [word_bytes(w.letters) for w in words]
             + [pauli_bytes(p) for p in paulis])
    assert [hash(v) for v in places + words + paulis] == siphash_zero_key(blobs)
    for name in ("Place", "Word", "PauliOperator", "FiniteField"):
        make, make_equal, _, _, _ = CLASSES[name]
        assert hash(make()) == hash(make_equal())
        assert len({make(), make_equal()}) == 1


def test_unhashable_classes_stay_unhashable():
    for value in (T.FpGroup.free(2), T.NumberField.cyclotomic(5), T.FunctionField.hyperelliptic([1, 0, 0, 1])):
        assert type(value).__hash__ is None
        with pytest.raises(TypeError):
            hash(value)
