"""Classical linear codes, weight enumerators and code bounds.

Weight distributions, Krawtchouk values and the bounds are checked against
the pinned fixture tests/cpp/coding/coding_reference.json (GUAVA, SymPy and
an independent brute force; written by coding_reference_make.py); Delsarte
certificates are also re-checked here with Krawtchouk values computed from
math.comb."""

import json
import math
import os
from fractions import Fraction

import pytest

import tessaryn as T
from tessaryn import CodingError, DelsarteBound, FiniteField, GfMatrix, LinearCode, WeightEnumerator

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "cpp", "coding", "coding_reference.json")) as f:
    REFERENCE = json.load(f)

F2, F3, F5 = FiniteField(2), FiniteField(3), FiniteField(5)


def kraw(k, x, n, q):
    return sum((-1) ** j * (q - 1) ** (k - j) * math.comb(x, j) * math.comb(n - x, k - j) for j in range(k + 1))


def code_of(c):
    F = FiniteField(c["p"], c["k"])
    if c["kind"] == "hamming":
        return LinearCode.hamming(F, c["r"])
    if c["kind"] == "golay":
        return LinearCode.golay_binary()
    if c["kind"] == "golay24":
        return LinearCode.golay_binary().extend()
    e = c["entries"]
    rows = [e[i * c["cols"]:(i + 1) * c["cols"]] for i in range(c["rows"])]
    return LinearCode(GfMatrix(F, rows))


def raises_code(code, fn, *args):
    with pytest.raises(CodingError) as info:
        fn(*args)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] ")
    return info.value


@pytest.mark.parametrize("c", REFERENCE["codes"], ids=lambda c: c["name"])
def test_weight_distributions_against_the_reference(c):
    code = code_of(c)
    assert code.dimension == c["dim"]
    assert code.weight_distribution() == [int(v) for v in c["weights"]]
    assert code.dual().weight_distribution() == [int(v) for v in c["dual_weights"]]
    assert code.minimum_distance() == c["min_dist"]
    we = code.weight_enumerator()
    assert we.macwilliams() == WeightEnumerator(we.alphabet_size, [int(v) for v in c["dual_weights"]])
    assert we.size() == code.size() == we.evaluate(1, 1)


def test_linear_code_surface():
    h = LinearCode.hamming(F2, 3)
    assert (h.length, h.dimension, h.redundancy) == (7, 4, 3)
    assert repr(h) == "LinearCode(n=7, k=4, q=2)"
    assert h.minimum_distance() == 3
    assert h.field == F2
    assert h.generator().to_list() == [[1, 0, 0, 0, 0, 1, 1], [0, 1, 0, 0, 1, 0, 1], [0, 0, 1, 0, 1, 1, 0],
                                       [0, 0, 0, 1, 1, 1, 1]]
    assert h.parity_check().to_list() == [[1, 0, 1, 0, 1, 0, 1], [0, 1, 1, 0, 0, 1, 1], [0, 0, 0, 1, 1, 1, 1]]
    # Both matrices are canonical: rebuilding and double duals reproduce them.
    for c in (h, h.dual(), LinearCode.repetition(F5, 4), LinearCode.golay_binary()):
        assert LinearCode.from_generator(c.generator()).parity_check() == c.parity_check()
        assert LinearCode.from_parity_check(c.parity_check()).generator() == c.generator()
        assert c.dual().dual().generator() == c.generator()
    g = LinearCode.golay_binary()
    assert g.size() == 4096 and not g.is_self_dual()
    g24 = g.extend()
    assert g24.length == 24 and g24.is_self_dual() and g24.is_self_orthogonal()
    assert h.extend().is_self_dual()
    rep = LinearCode.repetition(F3, 4)
    assert rep.size() == 3 and rep.minimum_distance() == 4
    assert LinearCode.repetition(F5, 4).dual().dimension == 3
    assert repr(LinearCode.hamming(FiniteField(2, 2), 2)) == "LinearCode(n=5, k=3, q=4)"


@pytest.mark.parametrize("field", [FiniteField(2), FiniteField(3), FiniteField(7), FiniteField(2, 2)], ids=str)
def test_repetition_codes_match_the_codes_their_word_generates(field):
    # The repetition code writes its parity check directly; the code that
    # from_generator builds from the all-ones word by elimination is the
    # reference for every member, the dual's and the extension's included.
    def members(c):
        read = (c.generator(), c.parity_check(), c.length, c.dimension, c.redundancy, c.size(),
                c.is_self_orthogonal(), c.is_self_dual())
        if c.dimension > 8:  # past the enumeration cap
            return read
        return read + (c.weight_distribution(), c.minimum_distance(), c.weight_enumerator().coefficients())
    for n in (1, 2, 3, 5, 8, 31):
        rep = LinearCode.repetition(field, n)
        ref = LinearCode.from_generator(GfMatrix(field, [[1] * n]))
        assert members(rep) == members(ref), (field, n)
        assert members(rep.dual()) == members(ref.dual()) and members(rep.extend()) == members(ref.extend())
        for word in ([1] * n, [1] + [0] * (n - 1), [0] * n):
            w = GfMatrix(field, [word])
            assert rep.contains(w) == ref.contains(w) == (len(set(word)) == 1)
    # At length 1500 the parity check is 1499 rows e_i - e_1499 over the
    # field, orthogonal to the all-ones word.
    rep = LinearCode.repetition(field, 1500)
    h = rep.parity_check()
    element = (lambda c: c) if field.degree == 1 else (lambda c: [c] + [0] * (field.degree - 1))
    assert h.shape() == (1499, 1500) and h.entry(7, 7) == element(1) and h.entry(7, 1499) == element(field.characteristic - 1)
    assert h.entry(7, 8) == element(0) and h.mul(rep.generator().transpose()).is_zero()


def test_rows_zero_code_and_membership():
    c = LinearCode(GfMatrix(F2, [[1, 0, 1, 1, 0, 0, 1], [0, 0, 0, 0, 0, 0, 0], [1, 0, 1, 1, 0, 0, 1]]))
    assert c.dimension == 1
    z = LinearCode(GfMatrix(F3, [[0] * 5, [0] * 5]))
    assert (z.dimension, z.size(), z.minimum_distance()) == (0, 1, None)
    assert z.weight_distribution() == [1, 0, 0, 0, 0, 0]
    assert z.parity_check() == GfMatrix.identity(F3, 5)
    assert z.contains(GfMatrix(F3, [[0] * 5]))
    assert not z.contains(GfMatrix(F3, [[0, 0, 2, 0, 0]]))
    h = LinearCode.hamming(F2, 3)
    assert h.contains(GfMatrix(F2, [[1, 1, 1, 0, 0, 0, 0]]))
    assert not h.contains(GfMatrix(F2, [[1, 1, 0, 0, 0, 0, 0]]))
    whole = LinearCode(GfMatrix.identity(F5, 3))
    assert whole.contains(GfMatrix(F5, [[4, 1, 3]]))
    # A word of another field, and a word of the wrong shape (not a length
    # refusal: the shape refusal of the GF(q) layer).
    e = raises_code("E-CODE-003", h.contains, GfMatrix(F3, [[0] * 7]))
    assert "E-GFQ-006: " in str(e)
    e = raises_code("E-CODE-003", h.contains, GfMatrix(F2, [[0] * 5]))
    assert "E-GFQ-007: " in str(e)
    raises_code("E-CODE-003", h.contains, GfMatrix(F2, [[0] * 7, [0] * 7]))


def test_linear_code_refusals():
    e = raises_code("E-CODE-001", LinearCode, GfMatrix.zeros(F2, 2, 0))
    assert "got n = 0" in str(e) and e.remediation.startswith("give the code a positive length")
    raises_code("E-CODE-001", LinearCode.repetition, F3, 0)
    e = raises_code("E-CODE-002", LinearCode.hamming, F2, 1)
    assert "the minimum distance must lie in 1..=1; got d = 3" in str(e)
    e = raises_code("E-CODE-004", LinearCode.hamming, F2, 23)
    assert "enumeration of 8388608 codewords of length 0" in str(e)
    big = LinearCode(GfMatrix.identity(F2, 23))
    assert big.size() == 8388608
    for fn in (big.weight_distribution, big.minimum_distance, big.weight_enumerator):
        e = raises_code("E-CODE-004", fn)
        assert "(at most 4194304 codewords)" in str(e)
    # Too wide for the coordinate-update cap: 2^20 codewords of length 100.
    wide = GfMatrix.zeros(F2, 20, 100)
    for i in range(20):
        wide.set_entry(i, i, 1)
    e = raises_code("E-CODE-004", LinearCode(wide).weight_distribution)
    assert "at most 67108864 coordinate updates; this needs 104857600" in str(e)
    # q >= 2^64 is refused before the codeword count.
    e = raises_code("E-CODE-008", LinearCode(GfMatrix.identity(FiniteField(2, 64), 1)).weight_distribution)
    assert "q = 18446744073709551616" in str(e)
    with pytest.raises(TypeError):
        LinearCode([[1, 0]])
    with pytest.raises((TypeError, OverflowError, ValueError)):
        LinearCode.hamming(F2, -1)


def test_weight_enumerator_surface():
    h = WeightEnumerator(2, [1, 0, 0, 7, 7, 0, 0, 1])
    assert (h.length, h.alphabet_size, h.size(), h.minimum_distance()) == (7, 2, 16, 3)
    assert str(h) == "x^7 + 7*x^4*y^3 + 7*x^3*y^4 + y^7"
    assert repr(h) == "WeightEnumerator(x^7 + 7*x^4*y^3 + 7*x^3*y^4 + y^7)"
    s = h.macwilliams()
    assert s == WeightEnumerator(2, [1, 0, 0, 0, 7, 0, 0, 0]) and s.macwilliams() == h
    assert h.is_dual_feasible()
    assert h.evaluate(1, 1) == 16 and h.evaluate(1, 0) == 1
    assert h.evaluate(3, -2) == sum(a * 3 ** (7 - i) * (-2) ** i for i, a in enumerate([1, 0, 0, 7, 7, 0, 0, 1]))
    assert h.evaluate(2 ** 100, 1) == 2 ** 700 + 7 * 2 ** 400 + 7 * 2 ** 300 + 1
    one = WeightEnumerator(2, [1])
    assert (one.length, str(one), one.minimum_distance()) == (0, "1", None)
    assert str(WeightEnumerator(2, [1, 0, 3])) == "x^2 + 3*y^2"
    assert str(WeightEnumerator(3, [1, 2])) == "x + 2*y"
    assert str(WeightEnumerator(2, (1, 3))) == "x + 3*y"
    assert WeightEnumerator(2, [1, 0, 1]).macwilliams() == WeightEnumerator(2, [1, 0, 1])
    assert WeightEnumerator(2, [1, 1]) != WeightEnumerator(3, [1, 1])
    assert (WeightEnumerator(2, [1, 1]) == "x + y") is False
    with pytest.raises(TypeError):
        hash(h)
    with pytest.raises(TypeError):
        WeightEnumerator(2, "11")
    with pytest.raises(OverflowError):
        WeightEnumerator(2, [1, 2 ** 127])
    # Not the enumerator of a linear code: feasible for Delsarte, but the
    # MacWilliams sum at j = 2 is 1, not divisible by |C| = 3.
    odd = WeightEnumerator(2, [1, 1, 1])
    assert odd.is_dual_feasible()
    e = raises_code("E-CODE-006", odd.macwilliams)
    assert "the MacWilliams sum at j = 2 is 1, which is not divisible by |C| = 3; for a linear code over GF(2)" in str(e)
    assert "the transform gives B_1 = -1 < 0" in str(raises_code("E-CODE-006", WeightEnumerator(2, [1, 0, 3]).macwilliams))
    assert not WeightEnumerator(2, [1, 0, 3]).is_dual_feasible()
    assert "A_0 = 2 but" in str(raises_code("E-CODE-006", WeightEnumerator, 2, [2, 1]))
    assert "A_1 = -1 is negative" in str(raises_code("E-CODE-006", WeightEnumerator, 2, [1, -1]))
    raises_code("E-CODE-008", WeightEnumerator, 1, [1])
    raises_code("E-CODE-001", WeightEnumerator, 2, [])


def test_krawtchouk():
    for c in REFERENCE["krawtchouk"]:
        assert T.krawtchouk(c["k"], int(c["x"]), c["n"], c["q"]) == int(c["value"])
    for c in REFERENCE["krawtchouk_poly"]:
        assert T.krawtchouk_poly(c["k"], c["n"], c["q"]) == [Fraction(v) for v in c["coeffs"]]
    assert T.krawtchouk(1, 3, 7, 2) == 1 and T.krawtchouk(1, 9, 7, 2) == -11
    assert all(T.krawtchouk(0, x, 9, 4) == 1 for x in (-5, 0, 4, 9, 30))
    assert T.krawtchouk_poly(1, 7, 2) == [7, -2]
    assert T.krawtchouk_poly(3, 2, 2) == [0] and T.krawtchouk_poly(0, 6, 5) == [1]
    # The value agrees with the polynomial at integer points, in and out of 0..n.
    coeffs = T.krawtchouk_poly(4, 9, 3)
    for x in range(-3, 13):
        assert T.krawtchouk(4, x, 9, 3) == sum(c * x ** i for i, c in enumerate(coeffs))
    for fn, args in ((T.krawtchouk, (1, 0, 7, 1)), (T.krawtchouk_poly, (1, 7, 0))):
        with pytest.raises(ValueError) as info:
            fn(*args)
        assert not isinstance(info.value, CodingError)
        assert str(info.value) == "an alphabet needs at least two symbols"
    with pytest.raises(OverflowError):
        T.krawtchouk(1, 2 ** 63, 7, 2)


def test_krawtchouk_large_orders_are_immediate_or_refused():
    # k > n with x in range: zero at once, however large k is.
    assert T.krawtchouk(10 ** 18, 0, 7, 2) == 0
    assert T.krawtchouk(10 ** 18, 7, 7, 2) == 0
    # x outside 0..n needs all k + 1 terms: admitted first.
    with pytest.raises(T.BudgetExceededError):
        T.krawtchouk(10 ** 18, -1, 7, 2)
    with pytest.raises(T.BudgetExceededError):
        T.krawtchouk_poly(10 ** 6, 10 ** 7, 2)


@pytest.mark.parametrize("c", REFERENCE["bounds"], ids=lambda c: f"{c['n']},{c['d']},{c['q']}")
def test_singleton_and_hamming_bounds(c):
    assert T.singleton_bound(c["n"], c["d"], c["q"]) == int(c["singleton"])
    assert T.hamming_bound(c["n"], c["d"], c["q"]) == int(c["hamming"])


def test_large_bounds_against_modular_powers():
    # Powers of millions of bits, computed apart from the calling process,
    # against Python's modular powers.
    P = 2**61 - 1
    for n, d, q in [(2**21, 5, 5), (1_500_000, 3, 7), (3_000_000, 2_000_001, 11)]:
        assert T.singleton_bound(n, d, q) % P == pow(q, n - d + 1, P)
    assert T.singleton_bound(2**22 + 9, 1, 2) == 1 << (2**22 + 9)
    # Radius 0: the volume is 1 and the bound is q^n.
    assert T.hamming_bound(2**21, 2, 5) % P == pow(5, 2**21, P)
    # Radius 100 over q = 2^61 - 1: the power and the division of its 4.3
    # million bits by the volume both run apart; the exact quotient against
    # Python's.
    n, q = 70_000, 2**61 - 1
    volume = sum(math.comb(n, i) * (q - 1) ** i for i in range(101))
    assert T.hamming_bound(n, 201, q) == q ** n // volume


def test_bound_refusals():
    assert T.singleton_bound(7, 3, 2) == 32 and T.hamming_bound(7, 3, 2) == 16
    assert T.hamming_bound(9, 1, 3) == 3 ** 9 and T.hamming_bound(9, 2, 3) == 3 ** 9
    for fn in (T.singleton_bound, T.hamming_bound, T.delsarte_lp_bound):
        raises_code("E-CODE-001", fn, 0, 1, 2)
        raises_code("E-CODE-002", fn, 5, 0, 2)
        e = raises_code("E-CODE-002", fn, 5, 6, 2)
        assert "the minimum distance must lie in 1..=5; got d = 6" in str(e)
        e = raises_code("E-CODE-008", fn, 7, 3, 1)
        assert "unusable alphabet size q = 1: an alphabet needs at least two symbols" in str(e)
    # Results beyond the big-number admission, and Hamming volumes whose
    # loop is too long, are budget refusals (not E-CODE-005).
    with pytest.raises(T.BudgetExceededError):
        T.singleton_bound(2 ** 40, 1, 2)
    with pytest.raises(T.BudgetExceededError):
        T.hamming_bound(10 ** 8, 10 ** 8, 2)
    e = raises_code("E-CODE-005", T.delsarte_lp_bound, 97, 3, 2)
    assert "the Delsarte programme is capped at length 96; got n = 97" in str(e)
    assert e.remediation.startswith("reduce n to at most 96")


def test_a_stop_of_the_dual_transform_ends_the_enumeration():
    # A code with fewer parity checks than dimensions takes its distribution
    # from its dual's by MacWilliams: a stop met there ends the call, it does
    # not fall back to enumerating the 2^20 codewords. The even-weight code of
    # length 21 has A_w = C(21, w) for even w.
    even = LinearCode.repetition(F2, 21).dual()
    assert even.weight_distribution() == [math.comb(21, w) if w % 2 == 0 else 0 for w in range(22)]
    for steps in (1, 10, 100):
        for call in (even.weight_distribution, even.minimum_distance, even.weight_enumerator):
            T.push_budget(max_steps=steps)
            try:
                with pytest.raises(T.BudgetExceededError) as e:
                    call()
            finally:
                T.pop_budget()
            assert e.value.code == "E-BUDGET-002"


@pytest.mark.parametrize("c", REFERENCE["delsarte"], ids=lambda c: f"{c['n']},{c['d']},{c['q']}")
def test_delsarte_bound(c):
    n, d, q = c["n"], c["d"], c["q"]
    b = T.delsarte_lp_bound(n, d, q)
    assert isinstance(b, DelsarteBound)
    assert b.optimum() == Fraction(c["optimum"]) and b.bound == int(c["bound"])
    assert (b.length, b.distance, b.alphabet_size) == (n, d, q)
    assert repr(b) == f"DelsarteBound(n={n}, d={d}, q={q}, bound={b.bound})"
    assert b.verify_certificate() and b.verify_distribution()
    # The certificate re-derived here, independently of the module.
    y = b.certificate()
    assert len(y) == n and all(v >= 0 for v in y)
    assert all(sum(yk * kraw(k + 1, i, n, q) for k, yk in enumerate(y)) <= -1 for i in range(d, n + 1))
    assert 1 + sum(yk * kraw(k + 1, 0, n, q) for k, yk in enumerate(y)) == b.optimum()
    a = b.distribution()
    assert len(a) == n + 1 and a[0] == 1 and all(v == 0 for v in a[1:d]) and sum(a) == b.optimum()
    assert all(sum(ai * kraw(k, i, n, q) for i, ai in enumerate(a)) >= 0 for k in range(1, n + 1))
    assert all(type(v) in (int, Fraction) for v in a + y)


def test_delsarte_bound_has_no_constructor():
    with pytest.raises(TypeError):
        DelsarteBound()
