"""ModularRecurrence and binomial_mod against exact big-integer values
(math.comb), singular steps, the precision accounting, refusals and budget
stops."""
import math
import random
from fractions import Fraction

import pytest

import tessaryn as T

APERY = [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]


def apery_exact(n):
    return sum(math.comb(n, k) ** 2 * math.comb(n + k, k) ** 2 for k in range(n + 1))


def test_apery_against_exact_values_across_primes():
    rec = T.ModularRecurrence(APERY, [1, 5])
    exact = [apery_exact(n) for n in range(80)]
    for p in [11, 13, 17, 19, 23, 97, 101, 1009]:
        n_max = min(79, 2 * p)  # at most two singular steps
        got = rec.values_mod(list(range(n_max, -1, -1)), p, 3)
        assert got == [exact[n] % p**3 for n in range(n_max, -1, -1)], p
    # The supercongruence A(p-1) = 1 mod p^3 for primes p >= 5.
    for p in [5, 7, 11, 101, 10007]:
        assert rec.value_mod(p - 1, p, 3) == 1
    ev = rec.evaluate([13, 12, 13], 13, 3)
    assert ev.residues() == [exact[12] % 13**3, exact[13] % 13**3]
    assert (ev.prime, ev.modulus, ev.precision, ev.working_precision) == (13, 13**3, 3, 6)
    assert ev.n_singular == 1 and ev.singular_indices() == [11] and ev.steps == 12
    assert repr(ev).startswith("ModularEvaluation(residues=[1, 5], prime=13, precision=3, working_precision=6")


def test_object_and_inhomogeneous_negative_start():
    # (n+1) S(n+1) - (n+2)... : S(n+1) = S(n) + n from S(-3) = 1/2 with rhs n.
    rec = T.ModularRecurrence([[-1], [1]], [Fraction(1, 2)], rhs=[0, 1], start=-3)
    assert (rec.order, rec.degree, rec.start, rec.is_homogeneous) == (1, 1, -3, False)
    assert rec.coeffs() == [[-1], [1]] and rec.rhs() == [0, 1] and rec.initial() == [Fraction(1, 2)]
    assert repr(rec) == "ModularRecurrence(order=1, degree=1, start=-3, homogeneous=false)"
    exact = {-3: Fraction(1, 2)}
    for n in range(-3, 40):
        exact[n + 1] = exact[n] + n
    for p, k in [(7, 2), (1000003, 1), (2, 5)]:
        q = p**k
        want = [exact[n].numerator * pow(exact[n].denominator, -1, q) % q for n in (-2, 0, 39)] if p != 2 else None
        if want is None:
            with pytest.raises(T.HolonomicError) as info:
                rec.values_mod([0], p, k)
            assert info.value.code == "E-HOLO-007"
            continue
        assert rec.values_mod([-2, 0, 39], p, k) == want
    assert T.ModularRecurrence([[1], [1]], [3], rhs=[]).is_homogeneous


def test_large_integers_read_back_exactly_and_evaluate():
    # An order-300 recurrence whose coefficients, right-hand side and
    # initial values have thousands of bits (their reading and writing
    # polls by the limbs converted): every list reads back exactly, and the
    # first value past the initial ones agrees with Python's modular sum.
    rng = random.Random(17)
    J, p = 300, 1000003
    coeffs = [[rng.getrandbits(8000) - 2**7999] for _ in range(J)] + [[1]]
    initial = [Fraction(rng.getrandbits(6000), rng.getrandbits(6000) | 1) for _ in range(J)]
    rhs = [rng.getrandbits(9000)]
    rec = T.ModularRecurrence(coeffs, initial, rhs=rhs)
    assert rec.coeffs() == coeffs and rec.initial() == initial and rec.rhs() == rhs
    # sum_i a_i S(i) + S(J) = b: S(J) = b - sum_i a_i S(i).
    want = (rhs[0] - sum(c[0] * s.numerator * pow(s.denominator, -1, p) for c, s in zip(coeffs, initial))) % p
    assert rec.values_mod([J], p, 1) == [want]


@pytest.mark.parametrize(
    "args, kwargs, code, text",
    [
        (([[1]], []), {}, "E-HOLO-004", "a recurrence needs at least one shift: got 1 coefficient polynomials, so the order would be 0"),
        (([[1], []], [1]), {}, "E-HOLO-004", "every coefficient polynomial needs at least one coefficient"),
        (([[1], [0]], [1]), {}, "E-HOLO-004", "the leading coefficient a_1(n) is the zero polynomial"),
        (([[1], [1]], [1, 2]), {}, "E-HOLO-004", "an order-1 recurrence needs exactly 1 initial values, got 2"),
    ],
)
def test_construction_refusals(args, kwargs, code, text):
    with pytest.raises(T.HolonomicError) as info:
        T.ModularRecurrence(*args, **kwargs)
    assert info.value.code == code and text in str(info.value)
    assert str(info.value).startswith(f"[{code}] holonomic: invalid input: ")


def test_argument_refusals():
    with pytest.raises(TypeError, match=r"coeffs\[1\]\[0\] must be an int"):
        T.ModularRecurrence([[1], [1.5]], [1])
    # Coefficients are read as the module reads integers: digit texts too.
    a_n = T.ModularRecurrence([["-1", " 1_0 "], [1]], [1], rhs=["3"])
    b_n = T.ModularRecurrence([[-1, 10], [1]], [1], rhs=[3])
    assert a_n.values_mod([4, 9], 101, 1) == b_n.values_mod([4, 9], 101, 1)
    for args, kwargs, where in ((([["1/2"], [1]], [1]), {}, r"coeffs\[0\]\[0\]"),
                                (([[1], [1]], [1]), {"rhs": [0, "x"]}, r"rhs\[1\]")):
        with pytest.raises(TypeError, match=rf"^{where} must be an int; coefficient polynomials are over Z"):
            T.ModularRecurrence(*args, **kwargs)
    with pytest.raises(TypeError, match=r"initial\[0\] must be an exact rational"):
        T.ModularRecurrence([[1], [1]], [0.5])
    with pytest.raises(TypeError):
        T.ModularRecurrence(APERY, [1, 5]).values_mod("12", 13, 3)



class _BigInt(int):
    pass


class _FailingInt(int):
    # A big int subclass is read through its own methods; this one fails.
    def bit_length(self):
        raise RuntimeError("bit_length failed")


class _Ratio:
    def __init__(self, num, den):
        self.numerator, self.denominator = num, den


def test_initial_values_read_their_parts_like_other_integers():
    # The parts of an initial value convert as every big integer argument
    # does: an int subclass, a digit text; a failure to read one is raised
    # as it is instead of being reported as an inexact value.
    big = 2**70 + 1
    want = T.ModularRecurrence(APERY, [Fraction(big, 3), 5]).values_mod([3, 7], 101, 2)
    for first in (_Ratio(_BigInt(big), 3), _Ratio(str(big), "3"), _Ratio(-big, -3)):
        assert T.ModularRecurrence(APERY, [first, 5]).values_mod([3, 7], 101, 2) == want
    for first in (_Ratio(_FailingInt(big), 3), _Ratio(1, _FailingInt(big))):
        with pytest.raises(RuntimeError, match="^bit_length failed$"):
            T.ModularRecurrence(APERY, [first, 5])


@pytest.mark.parametrize(
    "call, code, text",
    [
        (lambda r: r.value_mod(5, 13, 0), "E-HOLO-006", "precision k must be at least 1"),
        (lambda r: r.value_mod(5, 1, 1), "E-HOLO-006", "1 is not prime"),
        (lambda r: r.value_mod(5, 2, 63), "E-HOLO-006", "2^63 does not fit the machine-word backend"),
        (lambda r: r.values_mod([], 5, 1), "E-HOLO-004", "no target indices were given"),
        (lambda r: r.value_mod(-1, 5, 1), "E-HOLO-004", "target index -1 is below start = 0"),
        (lambda r: r.value_mod(2**62, 5, 1), "E-HOLO-008", "past the ceiling of 2^40"),
        (lambda r: r.value_mod(200, 2, 3), "E-HOLO-008", "past the machine-word backend's ceiling of 2^62"),
        (lambda r: T.ModularRecurrence(APERY, [Fraction(1, 13), 5]).value_mod(20, 13, 1), "E-HOLO-007",
         "initial value 1/13 has a denominator divisible by 13"),
        (lambda r: T.ModularRecurrence([[1], [0, 1]], [1], start=-2).value_mod(3, 7, 1), "E-HOLO-007",
         "the leading coefficient a_1(n) vanishes at n = 0"),
    ],
)
def test_evaluation_refusals(call, code, text):
    rec = T.ModularRecurrence(APERY, [1, 5])
    with pytest.raises(T.HolonomicError) as info:
        call(rec)
    assert info.value.code == code and text in str(info.value), str(info.value)


def test_budget_stop_is_budget_error():
    rec = T.ModularRecurrence(APERY, [1, 5])
    T.push_budget(max_steps=1)
    try:
        with pytest.raises(T.BudgetExceededError):
            rec.value_mod(10**7, 1000003, 1)
    finally:
        T.pop_budget()


def test_binomial_mod_against_math_comb():
    rng = random.Random(20261216)
    for _ in range(300):
        p = rng.choice([2, 3, 5, 7, 11, 13, 101, 1009])
        k = rng.randint(1, 4)
        a = rng.randint(0, 5000)
        b = rng.randint(-2, a + 2)
        want = math.comb(a, b) % p**k if 0 <= b <= a else 0
        assert T.binomial_mod(a, b, p, k) == want, (a, b, p, k)
    a = 10**6 + 17
    for b in [1, 999, 20000]:
        assert T.binomial_mod(a, b, 7, 4) == math.comb(a, b) % 7**4
    assert T.binomial_mod(21, 10, 11, 3) == 1
    assert T.binomial_mod(1000000, 3, 7, 4) == 2261
    assert T.binomial_mod(2 * 1000003, 1000003, 1000003, 1) == 2
    assert T.binomial_mod(2147483647, 1, 2147483647, 1) == 0
    # Lucas at k = 1 for a near 10^18: product of digit binomials.
    a, b, p = 10**18 + 3, 10**17 + 11, 13
    want, x, y = 1, a, b
    while x:
        want = want * math.comb(x % p, y % p) % p
        x, y = x // p, y // p
    assert T.binomial_mod(a, b, p, 1) == want


def test_binomial_mod_with_factorials_past_the_poll_blocks():
    # Digits and table products of more than 2^16 factors, which the
    # evaluation runs in polled blocks: a < p at k = 1 against the product
    # formula mod p, and p^2 with p > 2^16 against math.comb.
    p, a, b = 1000003, 999990, 500000
    num = den = 1
    for i in range(1, b + 1):
        num, den = num * (a - b + i) % p, den * i % p
    assert T.binomial_mod(a, b, p, 1) == num * pow(den, -1, p) % p
    assert T.binomial_mod(150000, 50000, 70001, 2) == math.comb(150000, 50000) % 70001**2


@pytest.mark.parametrize(
    "args, code, text",
    [
        ((5, 2, 7, 0), "E-HOLO-006", "precision k must be at least 1; p^0 = 1 has one residue and says nothing"),
        ((5, 2, 4, 1), "E-HOLO-006", "4 is not prime; binomial_mod needs a prime power modulus"),
        ((5, 2, 2, 63), "E-HOLO-006", "2^63 does not fit the machine-word backend, whose ceiling is 2^62"),
        ((-1, 2, 7, 1), "E-HOLO-004", "binomial_mod: a = -1 must be an integer in 0 .. 2^64"),
        ((5, 2**127, 7, 1), "E-HOLO-004", "binomial_mod: b = 170141183460469231731687303715884105728 is outside"),
        ((5, 2, 2**64, 1), "E-HOLO-004", "binomial_mod: p = 18446744073709551616 must be a prime below 2^64"),
        ((5, 2, 7, 2**31), "E-HOLO-004", "binomial_mod: k = 2147483648 must be a positive integer"),
        ((5, 2, 1073741827, 1), "E-HOLO-008", "past the budget of 2147483648"),
    ],
)
def test_binomial_mod_refusals(args, code, text):
    with pytest.raises(T.HolonomicError) as info:
        T.binomial_mod(*args)
    assert info.value.code == code and text in str(info.value), str(info.value)
    with pytest.raises(TypeError):
        T.binomial_mod(5.0, 2, 7, 1)
