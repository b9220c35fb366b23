"""Number theory from Python: the nt_ functions, the integer functions and
DirichletChi, against PARI/GP's values (tests/cpp/nt/reference, written by
its make_reference.py) and against direct checks on fresh random inputs
(products of the factors, powers, brute-force searches); their refusals,
work caps, budgets, cancellation and the released interpreter lock."""
import math
import os
import random
import signal
import threading
import time
import _thread
from fractions import Fraction

import pytest

import tessaryn as T

REFERENCE = os.path.join(os.path.dirname(__file__), "..", "cpp", "nt", "reference", "number_theory.txt")


def cases(name):
    with open(REFERENCE) as f:
        return [line.rstrip("\n").split("|")[1:] for line in f if line.startswith(name + "|")]


def factor_text(r):
    sign, factors = r
    return "*".join(["-1" if sign < 0 else "1"] + [f"{p}^{e}" for p, e in factors])


@pytest.fixture(autouse=True)
def no_leftover_limits():
    yield
    while T.is_budget_active():
        T.pop_budget()
    T.clear_cancel()


def raises_nt(code, fn, *args, cls=None, text=None):
    with pytest.raises(cls or T.NumberTheoryError) as e:
        fn(*args)
    assert e.value.code == code
    if text is not None:
        assert str(e.value).split("\n")[0] == f"[{code}] {text}"
    return e.value


# --- agreement with PARI/GP -------------------------------------------------------


def test_primality_factorisation_and_next_primes_agree_with_pari():
    for n, expect in cases("isprime"):
        assert T.nt_isprime(int(n)) is (expect == "1"), n
    for n, expect in cases("factorint"):
        # ints and decimal strings alike
        assert factor_text(T.nt_factorint(int(n))) == expect, n
        assert factor_text(T.nt_factorint(n)) == expect, n
    for n, expect in cases("nextprime"):
        assert T.nt_nextprime(int(n)) == expect
        assert T.nt_nextprime(n, proved=False) == expect


def test_arithmetic_functions_agree_with_pari():
    for n, expect in cases("totient"):
        assert T.nt_totient(n) == expect
    for n, expect in cases("moebius"):
        assert T.moebius_mu(int(n)) == int(expect)
    for k, n, expect in cases("divisor_sigma"):
        assert T.divisor_sigma(int(k), int(n)) == int(expect)
    for a, n, expect in cases("jacobi"):
        assert T.nt_jacobi(int(a), n) == int(expect)
    for k, n, expect in cases("sum_of_squares"):
        assert T.sum_of_squares(int(k), int(n)) == int(expect)


def test_roots_and_logarithms_agree_with_pari():
    for a, k, p, expect in cases("nthroot"):
        assert T.nt_nthroot_mod(int(a), int(k), int(p)) == expect
    for a, p, exists in cases("sqrtmod"):
        if exists == "none":
            raises_nt("E-NT-003", T.nt_nthroot_mod, a, 2, p)
        else:
            r = int(T.nt_nthroot_mod(a, 2, p))
            assert 0 <= r < int(p) and (r * r - int(a)) % int(p) == 0
    for r, b, p, expect in cases("discrete_log"):
        if expect == "none":
            raises_nt("E-NT-003", T.nt_discrete_log, r, b, p)
        else:
            assert T.nt_discrete_log(int(r), int(b), int(p)) == expect


def test_combinatorial_numbers_agree_with_pari():
    for n, v in cases("partition"):
        assert T.partition_number(int(n)) == int(v)
    for n, v in cases("bernoulli"):
        b = T.bernoulli_number(int(n))
        assert isinstance(b, Fraction) and b == Fraction(v)
    for n, v in cases("euler"):
        assert T.euler_number(int(n)) == int(v)
    for n, v in cases("harmonic"):
        h = T.harmonic_number(int(n))
        assert isinstance(h, Fraction) and h == Fraction(v)
    for n, k, v in cases("stirling1"):
        assert T.stirling_first(int(n), int(k)) == int(v)
        assert T.stirling_first_unsigned(int(n), int(k)) == abs(int(v))
    for n, k, v in cases("stirling2"):
        assert T.stirling_second(int(n), int(k)) == int(v)


def test_large_stirling_numbers_and_sums_of_squares_computed_apart_match_closed_forms():
    # Arguments this large take the child-process route; the values come
    # back exactly. c(n, 1) = (n - 1)!, c(n, n - 1) = C(n, 2),
    # c(n, n - 2) = (3n - 1) / 4 * C(n, 3), and r_3(4^a m) = r_3(m).
    n = 3000
    assert T.stirling_first_unsigned(n, 1) == math.factorial(n - 1)
    assert T.stirling_first(n, 1) == (-1) ** (n - 1) * math.factorial(n - 1)
    assert T.stirling_first(n, n - 1) == -math.comb(n, 2)
    assert T.stirling_first_unsigned(n, n - 2) == (3 * n - 1) * math.comb(n, 3) // 4
    assert T.stirling_first(n, n) == 1 and T.stirling_first(n, n + 1) == 0
    r3 = {m: sum(1 for a in range(-3, 4) for b in range(-3, 4) for c in range(-3, 4) if a * a + b * b + c * c == m)
          for m in (1, 2)}
    for m, count in r3.items():
        assert T.sum_of_squares(3, 4 ** 15 * m) == count


# Next primes above 512 bits, whose proofs run in a child process, as
# offsets from 2^bits (SymPy's nextprime); primes p with gcd(k, p - 1) = 1
# as (bits, offset, k), p = 2^bits + offset.
NEXT_PRIME_OFFSETS = {520: 513, 600: 187}
ROOT_PRIMES = [(512, 145, 3), (515, 15, 5)]


def test_primes_proved_apart_agree_with_sympy_and_roots_check_out():
    for bits, offset in NEXT_PRIME_OFFSETS.items():
        assert T.nt_nextprime(2**bits) == str(2**bits + offset), bits
        assert T.nt_nextprime(2**bits, proved=False) == str(2**bits + offset), bits
    assert T.nt_isprime(2**520 + NEXT_PRIME_OFFSETS[520]) is True
    rng = random.Random(7)
    for bits, offset, k in ROOT_PRIMES:
        p = 2**bits + offset
        a = rng.randrange(p)
        assert pow(int(T.nt_nthroot_mod(a, k, p)), k, p) == a, (bits, k)


@pytest.mark.serial
@pytest.mark.parametrize("call", [lambda: T.nt_nextprime(2**1300), lambda: T.nt_nthroot_mod(3, 7, 2**1300 + 135),
                                  lambda: T.nt_isprime(2**1300 + 135)])
def test_proofs_of_large_primes_stop_on_the_wall_clock_and_on_cancel(call):
    # Proving a prime of 1300 bits takes seconds in one FLINT call.
    T.push_budget(wall_ms=100)
    start = time.monotonic()
    with pytest.raises(T.BudgetExceededError) as e:
        call()
    T.pop_budget()
    assert e.value.code == "E-BUDGET-001" and time.monotonic() - start < 1.5
    helper = threading.Timer(0.2, T.request_cancel)
    helper.start()
    start = time.monotonic()
    with pytest.raises(T.BudgetExceededError) as e:
        call()
    helper.join()
    T.clear_cancel()
    assert e.value.code == "E-BUDGET-003" and time.monotonic() - start < 1.5
    assert T.nt_nextprime(2**520) == str(2**520 + NEXT_PRIME_OFFSETS[520])


def jacobi(a, n):
    """The Jacobi symbol by quadratic reciprocity (n odd, positive)."""
    a %= n
    result = 1
    while a:
        while a % 2 == 0:
            a //= 2
            if n % 8 in (3, 5):
                result = -result
        a, n = n, a
        if a % 4 == 3 and n % 4 == 3:
            result = -result
        a %= n
    return result if n == 1 else 0


def test_jacobi_of_large_integers_by_multiplicativity():
    """(2^e 3^k 5^m | n) = (2 | n)^e (3 | n)^k (5 | n)^m, each small symbol by
    reciprocity: arguments of 400000 bits, which are worked on apart from
    the calling process, answer as the small ones do."""
    rng = random.Random(29)

    def small(p, n):  # (p | n) for a prime p <= 5 and an odd n
        if p == 2:
            return 1 if n % 8 in (1, 7) else -1
        sign = -1 if p % 4 == 3 and n % 4 == 3 else 1
        return sign * jacobi(n % p, p)

    for case in range(6):
        n = rng.getrandbits(400000) | 1 | (1 << 399999)
        if case == 5:
            n *= 3  # a common factor: the symbol is 0
        e, k, m = rng.randrange(1, 40000), rng.randrange(1, 240000), rng.randrange(0, 5)
        a = (3 ** k << e) * 5 ** m
        expect = small(2, n) ** e * small(3, n) ** k * small(5, n) ** m
        assert T.nt_jacobi(a, n) == expect
        assert T.nt_jacobi(-a, n) == expect * (1 if n % 4 == 1 else -1)
    assert n % 3 == 0 and expect == 0
    # The same for decimal str arguments of hundreds of thousands of digits,
    # whose numerals are read apart too: (2^(L+1) 5^L | 10^M - 3) by the
    # small symbols, for numerals with a sign, spaces and separators.
    for L, M in [(200000, 150001), (150001, 200000)]:
        n = 10**M - 3
        text_a, text_n = "2" + "0" * L, "9" * (M - 1) + "7"
        expect = small(2, n) ** (L + 1) * small(5, n) ** L
        assert T.nt_jacobi(text_a, text_n) == expect
        assert T.nt_jacobi(" -" + text_a[:1000] + "_" + text_a[1000:], "+" + text_n + " ") == \
            expect * (1 if n % 4 == 1 else -1)
        assert T.DirichletChi(15).eval(text_a + "1") == jacobi((2 * 10**(L + 1) + 1) % 15, 15)


def test_random_inputs_check_out_directly():
    rng = random.Random(99)
    for _ in range(40):
        n = rng.randrange(2, 10**rng.randrange(2, 22))
        sign, factors = T.nt_factorint(n)
        product = 1
        for p, e in factors:
            assert T.nt_isprime(p)
            product *= int(p) ** e
        assert sign == 1 and product == n
        assert [int(p) for p, _ in factors] == sorted(int(p) for p, _ in factors)
        phi = n
        for p, _ in factors:
            phi = phi // int(p) * (int(p) - 1)
        assert int(T.nt_totient(n)) == phi
        mu = 0 if any(e > 1 for _, e in factors) else (-1) ** len(factors)
        assert T.moebius_mu(n) == mu
        nxt = int(T.nt_nextprime(n))
        assert nxt > n and T.nt_isprime(nxt)
        if nxt - n < 2000:
            assert not any(T.nt_isprime(m) for m in range(n + 1, nxt))
        m = 2 * rng.randrange(1, 10**12) + 1
        assert T.nt_jacobi(n, m) == jacobi(n, m)
    for _ in range(20):
        p = int(T.nt_nextprime(rng.randrange(3, 50000)))
        g = rng.randrange(2, p)
        r = pow(g, rng.randrange(0, p - 1), p)
        d = int(T.nt_discrete_log(r, g, p))
        assert pow(g, d, p) == r
        assert all(pow(g, e, p) != r for e in range(d))
        k = rng.randrange(2, 40)
        a = rng.randrange(0, p)
        try:
            root = int(T.nt_nthroot_mod(a, k, p))
            assert pow(root, k, p) == a % p
        except T.NumberTheoryError as e:
            assert e.code in ("E-NT-003", "E-NT-005")


# Primes whose proof comes from the factors of n - 1 found beyond trial
# division (proved prime by PARI's APRCL, isprime(n, 2)): n - 1 = 2 (primes
# of 16 to 18 bits) k with k prime, of 319 and 511 bits; n = 2 j q + 1 with
# q - 1 smooth, of 510 and 697 bits.
N_MINUS_ONE_PRIMES = [
    910410458700036283984384725166376181154740755966590789407915410545062888299158406549007787111667,
    5200021517015754966265410399285154496435895368405519047667482463826426654960753500642542352967198788932728686229351586224417561756691426032264159850693403,
    2256527021539506162418275290130359976990617347481461609266639071446802806254587229166639777622231880567307295698583212176127161619339712323412950490625151,
    447605581650484109825325953747297682341009280385875477628590795564741134950282436029759754682248403254361420367096160366420354125732997543611097554637237141063365251701847251933263150324113159453314868375000433,
]

# Chernick's Carmichael numbers (6k + 1)(12k + 1)(18k + 1) for three smooth
# k, and the strong pseudoprimes to the first 12 and 13 prime bases.
CARMICHAEL_K = [111898360726236000, 922940504697475351723857858000,
                86058121963731586808884249824408728620468245213000]
STRONG_PSEUDOPRIMES = [318665857834031151167461, 3317044064679887385961981]


def strong_probable_prime(n, a):
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    x = pow(a, d, n)
    if x in (1, n - 1):
        return True
    for _ in range(s - 1):
        x = x * x % n
        if x == n - 1:
            return True
    return False


def test_primes_proved_from_n_minus_one_and_composites_passing_base_tests():
    for n in N_MINUS_ONE_PRIMES:
        assert T.nt_isprime(n) is True, n
        assert T.nt_isprime(str(n)) is True, n
        # Neighbours: products of two of them, and the even n - 1.
        assert T.nt_isprime(n * N_MINUS_ONE_PRIMES[0]) is False
        assert T.nt_isprime(n - 1) is False
    for k in CARMICHAEL_K:
        factors = [6 * k + 1, 12 * k + 1, 18 * k + 1]
        assert all(T.nt_isprime(p) for p in factors)
        n = factors[0] * factors[1] * factors[2]
        # Korselt's criterion: a Carmichael number, so Fermat's test passes
        # for every base prime to n.
        assert all((n - 1) % (p - 1) == 0 for p in factors)
        assert all(pow(a, n - 1, n) == 1 for a in (2, 3, 5, 7, 11, 13))
        assert T.nt_isprime(n) is False, n
    for n in STRONG_PSEUDOPRIMES:
        assert all(strong_probable_prime(n, a) for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37))
        assert T.nt_isprime(n) is False, n


# --- the refusals ----------------------------------------------------------------


def test_argument_refusals_and_their_texts():
    assert T.nt_isprime(1) is False
    raises_nt("E-NT-002", T.nt_isprime, 0, text="isprime expects a positive integer")
    raises_nt("E-NT-002", T.nt_isprime, -7, text="isprime expects a positive integer")
    e = raises_nt("E-NT-001", T.nt_isprime, "12a", text="invalid decimal integer string")
    assert e.remediation == "pass arbitrary-precision integers as decimal strings without spaces"
    assert T.nt_isprime(" +1_009") is True
    assert T.nt_totient(1) == "1"
    raises_nt("E-NT-002", T.nt_totient, 0, text="expected a positive integer")
    raises_nt("E-NT-002", T.nt_totient, -3, text="expected a non-negative integer")
    assert T.nt_factorint(1) == (1, [])
    raises_nt("E-NT-002", T.nt_factorint, 0, text="factorint(0) is undefined")
    assert T.nt_nextprime(7) == "11"
    with pytest.raises(TypeError):
        T.nt_nextprime(7, proved=1)
    with pytest.raises(TypeError):
        T.nt_isprime(7.0)
    raises_nt("E-NT-002", T.nt_jacobi, 1, 4, text="Jacobi denominator must be odd and greater than 1")
    raises_nt("E-NT-002", T.nt_jacobi, 1, 1, text="Jacobi denominator must be odd and greater than 1")
    raises_nt("E-NT-002", T.nt_jacobi, 1, 0, text="expected a positive integer")
    assert T.nt_jacobi(3, 9) == 0
    assert T.nt_nthroot_mod(4, 2, 7) in ("2", "5")
    raises_nt("E-NT-003", T.nt_nthroot_mod, 3, 2, 7, text="no discrete logarithm or modular root exists")
    raises_nt("E-NT-005", T.nt_nthroot_mod, 2, 3, 7, text="nth root modulo p requires k=2 or gcd(k,p−1)=1")
    raises_nt("E-NT-002", T.nt_nthroot_mod, "x", 0, "y", text="root degree must be ≥ 1")
    raises_nt("E-NT-004", T.nt_nthroot_mod, 2, 2, 9, text="operation requires a prime modulus")
    raises_nt("E-NT-004", T.nt_nthroot_mod, 2, 2, 1)
    assert T.nt_nthroot_mod(0, 3, 2) == "0"
    assert T.nt_discrete_log(1, 3, 7) == "0"
    assert T.nt_discrete_log(1, 0, 7) == "0" and T.nt_discrete_log(0, 0, 7) == "1"
    raises_nt("E-NT-003", T.nt_discrete_log, 3, 2, 7)
    raises_nt("E-NT-002", T.nt_discrete_log, 1, 3, 1, text="modulus must be at least 2")
    raises_nt("E-NT-004", T.nt_discrete_log, 1, 3, 9)
    raises_nt("E-NT-002", T.nt_discrete_log, 1, 3, -7, text="expected a non-negative integer")


def test_integer_function_refusals():
    assert issubclass(T.ArithmeticError, T.NumberTheoryError)
    assert not issubclass(T.ArithmeticError, ArithmeticError)
    A = T.ArithmeticError
    e = raises_nt("E-NT-006", T.euler_number, 20001, cls=A)
    assert str(e).startswith(
        "[E-NT-006] euler_number refuses arguments above 20000 here; the value exists, this module just will not "
        "spend unbounded time computing it")
    assert e.remediation == "reduce the argument, or call FLINT directly if the wait is acceptable"
    raises_nt("E-NT-006", T.stirling_second, 10001, 1, cls=A)
    raises_nt("E-NT-006", T.harmonic_number, 1000001, cls=A)
    raises_nt("E-NT-006", T.bernoulli_number, 50001, cls=A)
    raises_nt("E-NT-006", T.partition_number, 1000001, cls=A)
    raises_nt("E-NT-006", T.sum_of_squares, 3, 10**13, cls=A, text=(
        "sum_of_squares refuses arguments above 1000000000000 here; the value exists, this module just will not "
        "spend unbounded time computing it"))
    raises_nt("E-NT-006", T.sum_of_squares, 6, 100001, cls=A)
    raises_nt("E-NT-002", T.sum_of_squares, 0, 5, cls=A, text="the number of squares k must be at least 1")
    raises_nt("E-NT-002", T.moebius_mu, 0, cls=A, text="expected a positive integer")
    raises_nt("E-NT-002", T.moebius_mu, -3, cls=A, text="expected a non-negative integer")
    raises_nt("E-NT-001", T.moebius_mu, "x", cls=A)
    raises_nt("E-NT-001", T.moebius_mu, 2.0, cls=A)  # its text "2.0" is no decimal integer
    assert T.moebius_mu("7") == -1 and T.moebius_mu(" 30 ") == -1
    assert T.divisor_sigma(5, 1) == 1
    assert T.sum_of_squares(4, 0) == 1
    assert T.bernoulli_number(0) == Fraction(1, 1) and T.harmonic_number(0) == Fraction(0, 1)
    for fn, args in ((T.partition_number, (-1,)), (T.stirling_first, (3, -2)), (T.divisor_sigma, (-1, 5))):
        with pytest.raises(Exception) as info:
            fn(*args)
        assert not isinstance(info.value, T.TessarynError)


def test_work_caps_of_the_nt_functions():
    # A 2203-bit Mersenne prime is not proved, a 40000-bit number not tested.
    raises_nt("E-NT-006", T.nt_isprime, 2**2203 - 1, cls=T.ArithmeticError)
    assert T.nt_isprime(2**2203 + 1) is False
    raises_nt("E-NT-006", T.nt_isprime, 2**40000 + 1, cls=T.ArithmeticError)
    raises_nt("E-NT-006", T.nt_nextprime, 2**9000, cls=T.ArithmeticError)
    raises_nt("E-NT-006", T.nt_discrete_log, 3, 2, 2**89 - 1, cls=T.ArithmeticError)


def test_dirichlet_characters():
    chi = T.DirichletChi(15)
    assert chi.eval(7) == -1 and chi.eval(2) == 1 and chi.eval(5) == 0 and chi.eval("-1") == jacobi(-1, 15)
    assert chi.conductor == "15" and repr(chi) == "DirichletChi(15)"
    assert T.DirichletChi("15").conductor == "15"
    big = T.DirichletChi(3 * 5 * 7 * 1000000007)
    for n in (2, 3, 11, -13, 10**20 + 1):
        assert big.eval(n) == jacobi(n, 3 * 5 * 7 * 1000000007)
    raises_nt("E-NT-002", T.DirichletChi, 9, text="conductor must be square-free")
    raises_nt("E-NT-002", T.DirichletChi, 4, text="quadratic Dirichlet conductor must be odd and ≥ 3")
    raises_nt("E-NT-002", T.DirichletChi, 1, text="quadratic Dirichlet conductor must be odd and ≥ 3")
    raises_nt("E-NT-002", T.DirichletChi, 0, text="expected a positive integer")
    raises_nt("E-NT-001", T.DirichletChi, "fifteen")


# --- long work: budgets, cancellation, the released lock ---------------------------------

# A 287-bit semiprime: no complete factorisation in one step, only bounded
# ECM rounds with a poll between them.
HARD = 10000000000000000000000000000000000000000057 * 3000000000000000000000000000000000000000197
# A 55-digit semiprime: some tenths of a second of factoring.
MEDIUM_P, MEDIUM_Q = 1000000000000000000000000103, 3000000000000000000000000011
MEDIUM = MEDIUM_P * MEDIUM_Q


@pytest.mark.serial
def test_factorint_stops_on_the_wall_clock_and_on_cancel():
    T.push_budget(wall_ms=50)
    start = time.monotonic()
    with pytest.raises(T.BudgetExceededError) as e:
        T.nt_factorint(HARD)
    T.pop_budget()
    assert e.value.code == "E-BUDGET-001"
    assert time.monotonic() - start < 5

    def cancel_soon():
        time.sleep(0.2)
        T.request_cancel()

    helper = threading.Thread(target=cancel_soon)
    helper.start()
    with pytest.raises(T.BudgetExceededError) as e:
        T.nt_factorint(HARD)
    helper.join()
    T.clear_cancel()
    assert e.value.code == "E-BUDGET-003"


@pytest.mark.serial
def test_factorint_stops_on_the_wall_clock_within_the_sieve():
    # The product of the Mersenne primes 2^89 - 1 and 2^107 - 1 has no small
    # factor: the quadratic sieve splits it, polling between its pieces.
    n = (2**89 - 1) * (2**107 - 1)
    T.push_budget(wall_ms=50)
    start = time.monotonic()
    with pytest.raises(T.BudgetExceededError) as e:
        T.nt_factorint(n)
    T.pop_budget()
    assert e.value.code == "E-BUDGET-001"
    assert time.monotonic() - start < 1


def test_factorint_on_several_threads_at_once():
    # Semiprimes of 120 to 150 bits, split by the quadratic sieve: threads
    # factoring at the same time get the answers they get alone.
    rng = random.Random(5)

    def prime(bits):
        return int(T.nt_nextprime(rng.getrandbits(bits) | (1 << (bits - 1))))

    inputs = [prime(60 + 2 * i) * prime(62 + 2 * i) for i in range(6)]
    alone = [T.nt_factorint(n) for n in inputs]
    together = [None] * len(inputs)

    def work(i):
        together[i] = [T.nt_factorint(inputs[i]) for _ in range(3)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == [[a] * 3 for a in alone]
    for n, (sign, factors) in zip(inputs, alone):
        assert sign == 1 and len(factors) == 2 and int(factors[0][0]) * int(factors[1][0]) == n


@pytest.mark.serial
def test_factorint_is_interrupted_by_ctrl_c():
    def interrupt_soon():
        time.sleep(0.3)
        _thread.interrupt_main()

    helper = threading.Thread(target=interrupt_soon)
    helper.start()
    start = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        T.nt_factorint(HARD)
    helper.join()
    assert time.monotonic() - start < 10
    # The interrupt stopped this call through its own token: the process-wide
    # flag was never set.
    assert not T.is_cancelled()


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_long_work_runs_in_a_forked_child():
    # Long inputs run on the module's worker threads; a child forked after
    # such a call has none of them and starts its own.
    assert T.nt_factorint(2**150) == (1, [("2", 150)])
    pid = os.fork()
    if pid == 0:
        signal.alarm(30)  # a child waiting for a worker it does not have ends here
        ok = T.nt_factorint(2**150 * 3) == (1, [("2", 150), ("3", 1)])
        os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status


@pytest.mark.serial
def test_other_threads_run_while_factoring():
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)
            time.sleep(0.001)

    helper = threading.Thread(target=count)
    helper.start()
    start = time.monotonic()
    assert T.nt_factorint(MEDIUM) == (1, [(str(MEDIUM_P), 1), (str(MEDIUM_Q), 1)])
    elapsed = time.monotonic() - start
    done.set()
    helper.join()
    # Without the lock released the counter could not have run meanwhile.
    assert len(ticks) > 0.2 * elapsed * 1000 * 0.5


@pytest.mark.parametrize("n", [14998, 15000, 24000])
def test_bernoulli_numbers_on_both_sides_of_the_child_process_bound(n):
    # From n = 15000 on B_n is computed in a child process and sent back as
    # text: the denominator is the product of the primes p with p - 1 | n
    # (von Staudt-Clausen), and the value agrees with mpmath's.
    import mpmath
    b = T.bernoulli_number(n)
    den = 1
    for p in range(2, n + 2):
        if n % (p - 1) == 0 and all(p % q for q in range(2, math.isqrt(p) + 1)):
            den *= p
    assert b.denominator == den
    with mpmath.workprec(300):
        ref = mpmath.bernoulli(n)
        assert abs(mpmath.mpf(b.numerator) / b.denominator / ref - 1) < mpmath.mpf(2) ** -250


def test_a_factor_found_by_the_larger_curves_is_exact():
    # A 22-digit prime times a 60-digit one (272 bits: no sieve): the factor
    # comes from ECM curves, those of the larger bounds in a child process.
    # The small curves, run in this process, are charged about 8500 steps in
    # all on a number of this size; under 9000 steps the search stops, so the
    # factor is not theirs. The prime is one that the first larger curves
    # find, so the search takes seconds, not tens of seconds. (One
    # factorisation: moebius_mu and nt_totient call the same routine.)
    p, q = 5444000000000000000183, int(T.nt_nextprime(7 * 10**59))
    assert int(T.nt_nextprime(p - 1)) == p
    T.push_budget(max_steps=9000)
    try:
        with pytest.raises(T.BudgetExceededError) as e:
            T.nt_factorint(p * q)
        assert e.value.code == "E-BUDGET-002"
    finally:
        T.pop_budget()
    assert T.nt_factorint(p * q) == (1, [(str(p), 1), (str(q), 1)])
