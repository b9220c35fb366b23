"""NumberField and NumberFieldElement against PARI/GP, cyclotomic polynomials
against SymPy (fixture nfield_reference.json, written by
nfield_reference_make.py), and the refusals of the number-field area."""

import json
import math
import os
import random
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "nfield_reference.json")) as fh:
    REF = json.load(fh)

F = Fraction


def fracs(texts):
    return [Fraction(t) for t in texts]


def padded(texts, d):
    v = fracs(texts)
    return v + [Fraction(0)] * (d - len(v))


@pytest.mark.parametrize("case", REF["fields"], ids=lambda c: "f=" + ",".join(c["coeffs"]))
def test_field_arithmetic_against_pari(case):
    K = T.NumberField(case["coeffs"])
    d = len(case["canonical"]) - 1
    assert K.defining_polynomial == case["canonical"]
    assert K.degree == d
    assert K.polynomial_discriminant == int(case["discriminant"])
    els = [K.element(e) for e in case["elements"]]
    for x, n, t, m in zip(els, case["norm"], case["trace"], case["minpoly"]):
        assert x.norm() == Fraction(n)
        assert x.trace() == Fraction(t)
        assert x.minimal_polynomial() == fracs(m)
    a, b = els[0], els[1]
    assert (a * b).coefficients() == padded(case["product"], d)
    assert a.inverse().coefficients() == padded(case["inverse"], d)
    assert (a / b).coefficients() == padded(case["quotient"], d)
    assert (a * a.inverse()).is_one()
    one_plus_a = K.one() + K.generator()
    assert (one_plus_a ** 100).coefficients() == padded(case["power100"], d)
    # A negative power is the power of the inverse.
    assert (one_plus_a ** -3) * (one_plus_a ** 3) == K.one()


def test_cyclotomic_polynomials_against_sympy():
    for n, coeffs in REF["cyclotomic"].items():
        assert T.cyclotomic_polynomial_coeffs(int(n)) == coeffs, n
    assert T.cyclotomic_polynomial_coeffs(0) == [1]
    K = T.NumberField.cyclotomic(105)
    assert K.defining_polynomial == REF["cyclotomic"]["105"]
    assert K.cyclotomic_order == 105 and K.degree == 48
    # zeta_105 has order exactly 105.
    z = K.generator()
    assert (z ** 105).is_one() and not (z ** 35).is_one() and not (z ** 21).is_one()


def test_cyclotomic_polynomials_of_degree_past_a_million():
    # Millions of coefficients, listed in polled blocks; n = 3 * 5 * ... * 19
    # with its seven prime factors is computed in a child process.
    # Phi_{3 * 2^20}(x) is x^(2^20) - x^(2^19) + 1; for the squarefree n the
    # value at 2 modulo a prime is the product of (2^d - 1)^mu(n / d) over
    # the divisors d of n.
    cs = T.cyclotomic_polynomial_coeffs(3 * 2**20)
    assert len(cs) == 2**20 + 1 and (cs[0], cs[2**19], cs[-1]) == (1, -1, 1)
    assert sum(1 for c in cs if c) == 3
    primes = [3, 5, 7, 11, 13, 17, 19]
    n = math.prod(primes)
    cs = T.cyclotomic_polynomial_coeffs(n)
    assert len(cs) - 1 == math.prod(p - 1 for p in primes) and cs == cs[::-1]
    P = 2**61 - 1
    value = 0
    for c in reversed(cs):
        value = (value * 2 + c) % P
    want = 1
    for mask in range(1 << len(primes)):
        d = math.prod(p for i, p in enumerate(primes) if mask >> i & 1)
        factor = pow(2, d, P) - 1
        # mu(n / d) is -1 for an odd number of primes left out of d.
        want = want * (factor if (len(primes) - bin(mask).count("1")) % 2 == 0 else pow(factor, -1, P)) % P
    assert value == want


def test_cyclotomic_degree_cap():
    # 2^25 + ... : a prime above 2^24 has phi(p) = p - 1 > 2^24.
    with pytest.raises(T.ArithmeticError) as info:
        T.cyclotomic_polynomial_coeffs(16777259)
    assert info.value.code == "E-NT-006"
    assert "cyclotomic_polynomial (degree phi(n)) refuses arguments above 16777216" in str(info.value)
    with pytest.raises(OverflowError):
        T.cyclotomic_polynomial_coeffs(-1)


def test_field_queries_texts_and_equality():
    K = T.NumberField([-2, 0, 1])
    assert (K.degree, K.polynomial_discriminant, K.variable, K.cyclotomic_order) == (2, 8, "a", None)
    assert str(K) == "Q[x]/(x^2 - 2)" and repr(K) == "NumberField(x^2 - 2, degree=2)"
    a = K.generator()
    assert str(a) == "a" and a * a == K.element([2])
    assert str(K.element([1, -1])) == "-a + 1" and repr(K.zero()) == "NumberFieldElement(0)"
    L = T.NumberField(["1/2", 0, "-3", 0, "3/2"])
    assert L.defining_polynomial == [1, 0, -6, 0, 3]
    assert str(L.element([F(1, 2), 0, F(3, 2)])) == "3/2*a^2 + 1/2"
    assert T.NumberField(["1/2", 0, 3]) == T.NumberField([1, 0, 6])
    assert T.NumberField([2, 0, -4]).defining_polynomial == [-1, 0, 2]
    assert T.NumberField([-2, 0, 1, 0]).degree == 2
    assert T.NumberField([" 3 ", "+2"]).degree == 1
    Q = T.NumberField([1, 1])
    assert Q.degree == 1 and Q.generator().coefficients() == [F(-1)]
    # The variable is a name only: the renamed field is the same field.
    t = K.with_variable("t")
    assert t == K and str(t.generator()) == "t" and str(K) == "Q[x]/(x^2 - 2)"
    assert (t.generator() + a) == K.element([0, 2])
    assert a.field == K and a.field is not a.field
    assert K.element([5]).coefficients() == [F(5), F(0)]
    # The minimal polynomial of the generator of 2x^2 - 4 is x^2 - 2.
    assert T.NumberField([-4, 0, 2]).generator().minimal_polynomial() == [F(-2), F(0), F(1)]
    assert K.element([F(3, 7)]).minimal_polynomial() == [F(-3, 7), F(1)]
    assert T.NumberField.cyclotomic(1).defining_polynomial == [-1, 1]
    assert T.NumberField.cyclotomic(2048).degree == 1024
    for obj in (K, a):
        with pytest.raises(TypeError):
            hash(obj)
    with pytest.raises(TypeError):
        a < a  # noqa: B015
    with pytest.raises(TypeError):
        a + 1
    with pytest.raises(TypeError):
        1 * a
    with pytest.raises(TypeError, match="^No constructor defined"):
        T.NumberFieldElement()


def code_of(fn):
    with pytest.raises(T.NumberFieldError) as info:
        fn()
    return info.value


@pytest.mark.parametrize("build, code, message", [
    (lambda: T.NumberField([]), "E-NUMF-001",
     "the defining polynomial is zero; a number field needs a polynomial of degree at least 1"),
    (lambda: T.NumberField([0, 0]), "E-NUMF-001", None),
    (lambda: T.NumberField([5]), "E-NUMF-002",
     "defining polynomial of degree 0 is outside 1..=1024; degree 0 would make Q[x]/(f) the zero ring, not a field"),
    (lambda: T.NumberField([1] + [0] * 1024 + [1]), "E-NUMF-002", "defining polynomial of degree 1025 is outside"),
    (lambda: T.NumberField(["1/2", 0, "-1/2", 0]), "E-NUMF-003",
     "x^2 - 1 is reducible over Q (x - 1 divides it), so Q[x]/(f) is a ring with zero divisors rather than a field"),
    (lambda: T.NumberField([4, -4, 1]), "E-NUMF-003", "x^2 - 4*x + 4 is reducible over Q (x - 2 divides it)"),
    (lambda: T.NumberField(["3 / 4", 1]), "E-NUMF-004", "3 / 4 is not a rational number"),
    (lambda: T.NumberField(["1/0", 1]), "E-NUMF-004", "1/0 is not a rational number"),
    (lambda: T.NumberField(["--1", 1]), "E-NUMF-004", None),
    (lambda: T.NumberField(["", 1]), "E-NUMF-004", None),
    (lambda: T.NumberField(["x", 1]), "E-NUMF-004", None),
    (lambda: T.NumberField([0.5, 1]), "E-NUMF-004", "0.5 is not a rational number"),
    (lambda: T.NumberField.cyclotomic(0), "E-NUMF-008",
     "Q(zeta_0) is out of range: n must be at least 1 and phi(n) at most 1024"),
    (lambda: T.NumberField.cyclotomic(2187), "E-NUMF-008", None),
    (lambda: T.NumberField([-2, 0, 1]).element([1, 2, 3]), "E-NUMF-007",
     "element has 3 coefficients but the field has degree 2; an element is a polynomial of degree < 2 in the "
     "generator"),
    (lambda: T.NumberField([-2, 0, 1]).zero().inverse(), "E-NUMF-005",
     "zero has no inverse and cannot be divided by"),
    (lambda: T.NumberField([-2, 0, 1]).one() / T.NumberField([-2, 0, 1]).zero(), "E-NUMF-005", None),
    (lambda: T.NumberField([-2, 0, 1]).zero() ** -1, "E-NUMF-005", None),
    (lambda: T.NumberField([-2, 0, 1]).zero() ** -(2 ** 63), "E-NUMF-005", None),
    (lambda: T.NumberField([-2, 0, 1]).one() + T.NumberField([-3, 0, 1]).one(), "E-NUMF-006",
     "operands live in different number fields: Q[x]/(x^2 - 2) and Q[x]/(x^2 - 3)"),
])
def test_refusals(build, code, message):
    err = code_of(build)
    assert err.code == code
    assert isinstance(err, T.TessarynError)
    assert err.remediation
    if message is not None:
        assert str(err).startswith("[" + code + "] " + message)


def test_coefficient_containers():
    # A str is not a list of coefficients ("12" is not [1, 2]).
    for bad in ("12", b"12"):
        with pytest.raises(TypeError, match="coeffs"):
            T.NumberField(bad)
        with pytest.raises(TypeError, match="coeffs"):
            T.NumberField([-2, 0, 1]).element(bad)
    with pytest.raises(TypeError):
        T.NumberField(5)
    assert T.NumberField(iter([-2, 0, 1])) == T.NumberField((-2, 0, 1))
    # A dict would iterate over its keys ({0: 1, 2: 1} as the polynomial 2x)
    # and a set in no fixed order: both are refused, for fields and elements.
    for bad in ({0: 1, 2: 1}, {-2, 0, 1}, frozenset({1, 2})):
        with pytest.raises(TypeError, match="coeffs"):
            T.NumberField(bad)
        with pytest.raises(TypeError, match="coeffs"):
            T.NumberField([-2, 0, 1]).element(bad)


def test_generator_names_that_would_misread_are_refused():
    K = T.NumberField([-2, 0, 1])
    for name in ("t", "theta_1", "α", "a'"):
        L = K.with_variable(name)
        assert L == K and str(L.element([1, 3])) == f"3*{name} + 1"
    # "" would print the generator as 0 and 3a + 1 as "3* + 1"; the others
    # read as other polynomials ("2" as a coefficient, "t+1" as a sum).
    for name in ("", "2", "2t", "t+1", "a b", "t^2", "x*y", "(t)", "t\n", "-t"):
        with pytest.raises(ValueError, match="argument 'var'"):
            K.with_variable(name)
    with pytest.raises(TypeError):
        K.with_variable(3)


def test_powers_meet_the_budget_not_memory():
    K = T.NumberField([-2, 0, 1])
    x = K.element([1, 1])
    one = K.one()
    assert x ** 0 == one and K.zero() ** 0 == one and one ** (2 ** 62) == one and K.zero() ** (2 ** 62) == K.zero()
    # The unsigned magnitude of -(2^63): refused by the size admission, not a negation overflow.
    with pytest.raises(T.BudgetExceededError) as info:
        x ** -(2 ** 63)
    assert info.value.code == "E-BUDGET-006"
    with pytest.raises(T.BudgetExceededError):
        x ** (2 ** 62)
    T.push_budget(max_bytes=1 << 20)
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            x ** (1 << 30)
        assert info.value.code in ("E-BUDGET-004", "E-BUDGET-006")
        assert (x ** 1000).coefficients()[0] > 0  # small powers still pass under the frame
    finally:
        T.pop_budget()
    with pytest.raises(TypeError):
        x ** 2.0
    with pytest.raises(TypeError):
        x ** (2 ** 70)
    with pytest.raises(TypeError, match="^pow\\(\\) with a modulus is not defined for number-field elements$"):
        pow(x, 2, 5)


# Eisenstein at 2, so irreducible: x^300 + 2 (a defining polynomial of two
# terms) and x^40 + 2 (c_39 x^39 + ... + c_0) with c_0 odd (of forty-one).
EISENSTEIN = [[2] + [0] * 299 + [1],
              [2 * (2 * random.Random(40).randint(-20, 20) + 1)] + [2 * random.Random(k).randint(-20, 20) for k in range(39)] + [1]]


@pytest.mark.parametrize("coeffs", EISENSTEIN, ids=["x^300+2", "dense degree 40"])
def test_large_powers_are_the_products_of_their_factors(coeffs):
    # Powers of tall elements multiply by blocks and reduce by the defining
    # polynomial with polls between rows; the products of the same factors
    # through the field's own multiplication are the reference.
    K = T.NumberField(coeffs)
    a, one = K.generator(), K.one()
    X = (a + one) ** (3000 if K.degree == 300 else 5000)
    X2 = X * X
    assert X ** 2 == X2
    assert X ** 3 == X2 * X
    assert X ** 4 == X2 * X2
    assert (X - one) ** 5 == (X - one) * (X - one) * (X - one) * (X - one) * (X - one)


def poly_mul(*polys):
    out = [1]
    for p in polys:
        prod = [0] * (len(out) + len(p) - 1)
        for i, a in enumerate(out):
            for j, b in enumerate(p):
                prod[i + j] += a * b
        out = prod
    return out


def divides(g, f):
    """Whether g divides f exactly over Q (coefficients constant term first)."""
    rem = [Fraction(c) for c in f]
    while len(rem) >= len(g):
        q = rem[-1] / g[-1]
        shift = len(rem) - len(g)
        for i, c in enumerate(g):
            rem[shift + i] -= q * c
        rem.pop()
    return not any(rem)


def trinomial(n, a, b):
    return [b, a] + [0] * (n - 2) + [1]


SD4 = [1, 0, -10, 0, 1]  # minimal polynomial of sqrt 2 + sqrt 3
SD8 = [576, 0, -960, 0, 352, 0, -40, 0, 1]  # sqrt 2 + sqrt 3 + sqrt 5
SD16 = [46225, 0, -5596840, 0, 13950764, 0, -7453176, 0, 1513334, 0, -141912, 0, 6476, 0, -136, 0, 1]


@pytest.mark.parametrize("n", [8, 63, 64, 128, 256])
def test_trinomial_fields_discriminants_and_norms(n):
    # x^n - x - 1 is irreducible for every n; disc(x^n + a x + b) =
    # (-1)^(n(n-1)/2) (n^n b^(n-1) + (-1)^(n-1) (n-1)^(n-1) a^n), and
    # N(a - c) = (-1)^n f(c), N((a - c)/2) = (-1)^n f(c) / 2^n.
    K = T.NumberField(trinomial(n, -1, -1))
    disc = n ** n * (-1) ** (n - 1) + (-1) ** (n - 1) * (n - 1) ** (n - 1) * (-1) ** n
    assert K.polynomial_discriminant == (-1) ** (n * (n - 1) // 2) * disc
    for c in (-7, 3, 10 ** 6):
        fc = c ** n - c - 1
        x = K.element([-c, 1])
        assert x.norm() == (-1) ** n * fc
        assert type(x.norm()) is Fraction
        assert K.element([Fraction(-c, 2), Fraction(1, 2)]).norm() == Fraction((-1) ** n * fc, 2 ** n)


@pytest.mark.parametrize("coeffs", [
    trinomial(20, -1, -1), trinomial(256, -1, -1), SD8, SD16, T.cyclotomic_polynomial_coeffs(105),
    [1, 0, 0, 0, 0, 0, 0, 0, 1],
], ids=["x^20-x-1", "x^256-x-1", "SD8", "SD16", "Phi105", "x^8+1"])
def test_irreducible_polynomials_give_fields(coeffs):
    # Swinnerton-Dyer and cyclotomic polynomials split modulo every prime,
    # so their factor degrees prove nothing: they are factored instead.
    K = T.NumberField(coeffs)
    assert K.degree == len(coeffs) - 1 and K.cyclotomic_order is None
    a = K.generator()
    assert (a * a.inverse()).is_one()


@pytest.mark.parametrize("coeffs", [
    poly_mul(trinomial(20, -1, -1), trinomial(20, 1, -1)),
    poly_mul([-3, 1], trinomial(63, -1, -1)),
    poly_mul(trinomial(8, -1, -1), trinomial(8, -1, -1)),
    poly_mul([1, 0, 1], trinomial(5, -1, -1), trinomial(9, -1, -1)),
    poly_mul(*[[k, 0, 1] for k in range(1, 9)]),
    poly_mul(trinomial(10, -1, -1), trinomial(118, -1, -1)),
    poly_mul(SD8, [9, 0, -14, 0, 1]),
    poly_mul(SD16, [1, 1, 1]),
    poly_mul(SD4, SD4),
    [-16, 0, 0, 0, 0, 0, 0, 0, 1],
], ids=["equal-degrees", "linear-factor", "square", "three-factors", "eight-quadratics", "10+118", "SD8*SD(2,5)",
        "SD16*quadratic", "SD4^2", "x^8-16"])
def test_reducible_polynomials_are_refused_with_a_proper_factor(coeffs):
    err = code_of(lambda: T.NumberField(coeffs))
    assert err.code == "E-NUMF-003"
    text = str(err).split("\n")[0]
    assert " is reducible over Q (" in text
    named = text.split(" is reducible over Q (")[1].split(" divides it)")[0]
    # The named factor, read back from its text, divides f and is proper.
    factor = [0] * (len(coeffs))
    for term in named.replace(" - ", " + -").split(" + "):
        sign = -1 if term.startswith("-") else 1
        term = term.lstrip("-")
        if "x" not in term:
            factor[0] += sign * int(term)
            continue
        coef, _, power = term.partition("x")
        k = int(power[1:]) if power.startswith("^") else 1
        factor[k] += sign * (int(coef.rstrip("*")) if coef else 1)
    while factor[-1] == 0:
        factor.pop()
    assert 1 < len(factor) < len(coeffs)
    assert divides(factor, coeffs)


def binomial_shift(n, c):
    """Coefficients, constant term first, of (x - c)^n."""
    from math import comb
    return [comb(n, k) * (-c) ** (n - k) for k in range(n + 1)]


@pytest.mark.parametrize("n, c", [(40, 3 ** 70), (6, 5)])
def test_minimal_polynomials_and_inverses_of_tall_elements(n, c):
    # In Q(a), a^n = 2 (Eisenstein at 2): c(a + 1) has minimal polynomial
    # (x - c)^n - 2 c^n; c a^2 lies in the subfield Q(a^2) of degree n/2,
    # with minimal polynomial x^(n/2) - 2 c^(n/2) (its characteristic
    # polynomial is the square of it); the rational c has x - c. For even n,
    # (a + 1) sum_{i<n} (-a)^i = 1 - a^n = -1 gives the inverse of c(a + 1).
    # The larger case takes the paths for elements of large height.
    K = T.NumberField([-2] + [0] * (n - 1) + [1])
    a, one = K.generator(), K.one()
    y = K.element([c, c])
    m = binomial_shift(n, c)
    m[0] -= 2 * c ** n
    assert y.minimal_polynomial() == fracs(m)
    z = K.element([0, 0, c])
    assert z.minimal_polynomial() == fracs([-2 * c ** (n // 2)] + [0] * (n // 2 - 1) + [1])
    assert K.element([c]).minimal_polynomial() == fracs([-c, 1])
    assert (y ** 3).minimal_polynomial()[-1] == 1 and len((y ** 3).minimal_polynomial()) == n + 1
    for e in (c, c ** 8):
        inv = K.element([e, e]).inverse()
        assert inv.coefficients() == [Fraction(-((-1) ** i), e) for i in range(n)]
        assert K.element([e, e]) * inv == one
    w = (a + one) ** 200 + K.element([Fraction(1, c)])
    assert (w * w.inverse()).is_one()
