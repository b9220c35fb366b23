"""Modular images, sparse interpolation and the sparse gcd from Python:
MultiPolyFp, the modular_ functions, sparse_interp_univariate,
sparse_interp and gcd_sparse; black boxes of random sparse polynomials,
sparse gcds against the dense gcd, the oracle's error handling and the
refusals."""
import json
import math
import random
from pathlib import Path

import math

import pytest

import tessaryn as T


@pytest.fixture
def xy(pool):
    return pool.symbol("x"), pool.symbol("y")


def M(e, vars):
    return T.MultiPoly.from_symbolic(e, vars)


# --- modular images -----------------------------------------------------------------------


def test_reduction_and_multipolyfp(pool, xy):
    x, y = xy
    r = T.modular_reduce(M(3 * x * y**2 + 5 - 101 * x, [x, y]), 101)
    assert r.terms == {(): 5, (1, 2): 3}
    assert str(r) == "5 + 3*x0*x1^2 (mod 101)" and repr(r) == "MultiPolyFp(5 + 3*x0*x1^2 (mod 101))"
    assert r.modulus == 101 and r.total_degree == 3 and not r.is_zero
    assert T.modular_reduce(M(-x, [x, y]), 101).terms == {(1,): 100}
    z = T.modular_reduce(M(101 * x, [x, y]), 101)
    assert z.is_zero and str(z) == "0 (mod 101)" and z.total_degree == 0
    for p in (0, 1, 4, 100):
        with pytest.raises(T.ModularError) as e:
            T.modular_reduce(M(x, [x, y]), p)
        assert e.value.code == "E-MOD-001"
        assert str(e.value) == f"[E-MOD-001] invalid modulus {p}: must be prime ≥ 2\nRemediation: use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"
    with pytest.raises(TypeError):
        T.MultiPolyFp()


def test_lifting(pool, xy):
    x, y = xy
    f = M(-3 * x, [x])
    lifted = T.modular_lift_crt([T.modular_reduce(f, 5), T.modular_reduce(f, 7)], [5, 7])
    assert str(lifted) == "-3x"  # the images' pool names the variable
    with pytest.raises(T.ModularError) as e:
        T.modular_lift_crt([], [])
    assert e.value.code == "E-MOD-003"
    with pytest.raises(ValueError, match="polys and primes must have the same length"):
        T.modular_lift_crt([T.modular_reduce(f, 5), T.modular_reduce(f, 7)], [5])
    # A modulus that is not the image's own, zero, or repeated is refused.
    a5, a7 = T.modular_reduce(f, 5), T.modular_reduce(f, 7)
    for polys, primes, code in (([a5, a7], [5, 11], "E-MOD-002"), ([a5, a7], [5, 0], "E-MOD-001"),
                                ([a5, a5], [5, 5], "E-MOD-002")):
        with pytest.raises(T.ModularError) as e:
            T.modular_lift_crt(polys, primes)
        assert e.value.code == code
    with pytest.raises(T.ModularError) as e:
        T.modular_lift_crt([T.modular_reduce(M(x + y, [x, y]), 5), T.modular_reduce(M(x + y, [y, x]), 7)], [5, 7])
    assert e.value.code == "E-MOD-002"
    with pytest.raises(TypeError):
        T.modular_lift_crt("ab", [5, 7])
    # Random polynomials with 100-bit coefficients come back from four primes.
    rng = random.Random(5)
    primes = [4611686018427388319, 1000000007, 998244353, 18446744073709551557]
    for _ in range(10):
        e = sum(rng.randrange(-2**100, 2**100) * x**rng.randrange(6) * y**rng.randrange(6) for _ in range(8))
        p = M(e, [x, y])
        back = T.modular_lift_crt([T.modular_reduce(p, q) for q in primes], primes)
        assert str(back) == str(p)


def test_bounds_primes_and_reconstruction(pool, xy):
    x, y = xy
    assert T.modular_mignotte_bound(M(x**2 - 3 * x + 2, [x])) == "24"
    assert T.modular_mignotte_bound(M(2 * x**2 - 3 * y, [x, y])) == "20"
    assert T.modular_mignotte_bound(M(pool.integer(0), [x])) == "1"
    assert T.modular_select_lucky_prime(0, []) == 2
    assert T.modular_select_lucky_prime(6, []) == 5
    assert T.modular_select_lucky_prime(6, [2]) == 5 and T.modular_select_lucky_prime("-6", [2]) == 5
    assert T.modular_select_lucky_prime(0, [2, 3, 5]) == 7
    with pytest.raises(ValueError, match="^invalid integer for avoid_divisor$"):
        T.modular_select_lucky_prime("abc", [])
    # Against a direct search: used lists out of order, with repeats and
    # non-primes, and divisors to avoid of every sign and size.
    def lucky(avoid, used):
        q = 2
        while any(q % d == 0 for d in range(2, int(q**0.5) + 1)) or q in used or (avoid and avoid % q == 0):
            q += 1
        return q
    cases = [(0, [13, 2, 7, 3, 5, 11, 3]), (2 * 3 * 5 * 7 * 11, [17, 4, 13, 9]), (-(2**64) * 3**40 * 5, [7]),
             (math.prod(range(1, 60)), list(range(200, 60, -1))), (97 * 89, [2, 3, 5, 7, 11, 13] * 3)]
    for avoid, used in cases:
        assert T.modular_select_lucky_prime(avoid, used) == lucky(avoid, used), (avoid, used)
    assert T.modular_rational_reconstruction(68, 101) == ("2", "3")
    assert T.modular_rational_reconstruction(-33, "101") == ("2", "3")
    assert T.modular_rational_reconstruction(3, 7) is None
    assert T.modular_rational_reconstruction(5, 1) is None
    n = 3 * pow(7, -1, 1000003) % 1000003
    assert T.modular_rational_reconstruction(n, 1000003) == ("3", "7")
    assert T.modular_rational_reconstruction("12_345", 10**12) == ("12345", "1")
    for bad, label in ((("12.5", 7), "n"), (("x", 7), "n"), ((5, "m?"), "m")):
        with pytest.raises(ValueError, match=f"^invalid integer for {label}$"):
            T.modular_rational_reconstruction(*bad)
    rng = random.Random(8)
    m = 2**127 - 1
    for _ in range(20):
        a, b = rng.randrange(-2**60, 2**60), rng.randrange(1, 2**60)
        from math import gcd
        if gcd(a, b) != 1:
            continue
        r = T.modular_rational_reconstruction(a * pow(b, -1, m) % m, m)
        assert (int(r[0]), int(r[1])) == (a, b)


# --- sparse interpolation -------------------------------------------------------------------


def test_univariate_interpolation():
    calls = []

    def f(v):
        calls.append(v)
        return (pow(v, 100, 997) + 3 * pow(v, 17, 997) + 5) % 997

    assert T.sparse_interp_univariate(f, 3, 997) == [(5, 0), (1, 100), (3, 17)]
    assert calls == [pow(7, i, 997) for i in range(6)]
    # Values above the prime are reduced.
    assert T.sparse_interp_univariate(lambda v: f(v) + 997 * 5, 3, 997) == [(5, 0), (1, 100), (3, 17)]
    with pytest.raises(T.SparseInterpError) as e:
        T.sparse_interp_univariate(f, 3, 4)
    assert e.value.code == "E-INTERP-001" and "invalid prime 4: must be a prime ≥ 3" in str(e.value)
    with pytest.raises(T.SparseInterpError) as e:
        T.sparse_interp_univariate(f, 4, 7)
    assert str(e.value).startswith("[E-INTERP-002] prime 7 is too small for term_bound 4: need prime > 2·T = 8")
    rng = random.Random(1)
    p = 1099511627791
    for _ in range(8):
        terms = {rng.randrange(10**6): rng.randrange(1, p) for _ in range(rng.randrange(1, 20))}
        got = T.sparse_interp_univariate(lambda v: sum(c * pow(v, e, p) for e, c in terms.items()) % p,
                                         len(terms) + 1, p)
        assert dict((e, c) for c, e in got) == terms


def test_the_oracles_first_error_wins():
    calls = []

    def failing(v):
        calls.append(v)
        if len(calls) == 3:
            raise LookupError("third point")
        return 1

    with pytest.raises(LookupError, match="third point"):
        T.sparse_interp_univariate(failing, 5, 1009)
    assert len(calls) == 3
    with pytest.raises(OverflowError):
        T.sparse_interp_univariate(lambda v: -1, 2, 1009)
    with pytest.raises(TypeError):
        T.sparse_interp_univariate(lambda v: "1", 2, 1009)
    once = []

    def first(pt):
        once.append(pt)
        raise RuntimeError("no")

    with pytest.raises(RuntimeError, match="no"):
        T.sparse_interp(first, [T.ExprPool().symbol("a")], 3, 3, 1009)
    assert len(once) == 1


def test_multivariate_interpolation(pool, xy):
    x, y = xy
    r = T.sparse_interp(lambda pt: (pt[0] * pt[1] + 3) % 1009, [x, y], 4, 3, 1009)
    assert isinstance(r, T.MultiPolyFp) and r.terms == {(): 3, (1, 1): 1} and r.modulus == 1009
    assert T.sparse_interp(lambda pt: (pt[0] * pt[1] + 3) % 1009, [x, y], 4, 3, 1009, seed=7).terms == r.terms
    with pytest.raises(T.SparseInterpError) as e:
        T.sparse_interp(lambda pt: 0, [x, y], 4, 3, 7)
    assert e.value.code == "E-INTERP-002" and "prime 7 is too small for term_bound 4: need prime > 2·T = 8" in str(e.value)
    assert T.sparse_interp(lambda pt: 0, [x], 0, 0, 2).is_zero
    for bad in (-1, 2**32):
        with pytest.raises((TypeError, OverflowError, ValueError)):
            T.sparse_interp(lambda pt: 0, [x], 1, bad, 1009)
    with pytest.raises(T.PoolError):
        T.sparse_interp(lambda pt: 0, [x, T.ExprPool().symbol("z")], 1, 1, 1009)
    # Random sparse polynomials in three variables from their black boxes.
    rng = random.Random(4)
    p = 1099511627791
    zs = [pool.symbol(f"z{i}") for i in range(3)]
    for round in range(6):
        d = 5 if round % 2 else 25
        terms = {tuple(rng.randrange(d + 1) for _ in range(3)): rng.randrange(1, p) for _ in range(rng.randrange(2, 12))}

        def box(pt):
            return sum(c * pow(pt[0], e[0], p) * pow(pt[1], e[1], p) * pow(pt[2], e[2], p) for e, c in terms.items()) % p

        got = T.sparse_interp(box, zs, len(terms) + 2, d, p, seed=round)
        expect = {tuple(list(e)[:max([i + 1 for i, v in enumerate(e) if v] or [0])]): c for e, c in terms.items()}
        assert got.terms == expect


# --- the sparse gcd -------------------------------------------------------------------------


def dense_gcd(a, b):
    g = a.gcd(b).primitive_part()
    return g


def test_sparse_gcd(pool, xy):
    x, y = xy
    vs = [x, y]
    assert str(T.gcd_sparse(M((x - 1) * (x + y), vs), M((x + 1) * (x + y), vs), 4, 3)) == "y + x"
    # A leading coefficient that is not +-1: the gcd is 2x + y, not a monic image.
    assert str(T.gcd_sparse(M((2 * x + y) * (x - 1), vs), M((2 * x + y) * (x + 1), vs), 4, 3)) == "y + 2x"
    with pytest.raises(T.SparseGcdError) as e:
        T.gcd_sparse(M(x + y, [x, y]), M(x + y, [y, x]), 4, 3)
    assert str(e.value) == ("[E-INTERP-010] polynomials have incompatible variable lists\n"
                            "Remediation: ensure both polynomials share the same variable list in the same order")
    assert str(T.gcd_sparse(M(pool.integer(0), vs), M(-2 * x, vs), 4, 3)) == "-2x"
    assert str(T.gcd_sparse(M(-2 * x, vs), M(pool.integer(0), vs), 4, 3)) == "-2x"
    for bad in (-1, 2**32):
        with pytest.raises((TypeError, OverflowError, ValueError)):
            T.gcd_sparse(M(x, vs), M(x, vs), 4, bad)
    with pytest.raises(T.PoolError):
        q = T.ExprPool().symbol("x")
        T.gcd_sparse(M(x, [x]), M(q, [q]), 4, 3)
    # Cofactors x + 1 and x + y^2 coincide at y = +-1, which the interpolation
    # points hit often with the small primes these bounds start at: such
    # points are detected, and every seed gives the gcd.
    for lead in (1, 3):
        h = lead * x + y
        a, b = M(h * (x + 1), vs), M(h * (x + y**2), vs)
        assert {str(T.gcd_sparse(a, b, 4, 3, seed=s)) for s in range(24)} == {str(dense_gcd(a, b))}
    # Polynomials without a pool give one without; with one missing, the
    # other's pool names the variables.
    bare = M(x**2 - y**2, vs).factor_z().factor_list()[0][0]
    assert repr(T.gcd_sparse(bare, bare, 4, 3)) == repr(bare) and str(T.gcd_sparse(bare, bare, 4, 3)) == str(bare)
    assert str(T.gcd_sparse(bare, M(x**2 - y**2, vs), 4, 3)) in ("-y + x", "y + x")


def test_sparse_gcds_equal_dense_gcds(pool):
    rng = random.Random(12)
    vs = [pool.symbol(n) for n in "abcd"]

    def rand(nv, terms, deg, c):
        e = pool.integer(0)
        for _ in range(terms):
            t = pool.integer(rng.randrange(-c, c + 1))
            for v in vs[:nv]:
                t = t * v ** rng.randrange(deg + 1)
            e = e + t
        return e

    checked = 0
    for round in range(16):
        nv = 2 + round % 3
        g = rand(nv, 3 + round % 3, 3, 9)
        a = M(g * rand(nv, 3, 3, 30), vs[:nv])
        b = M(g * rand(nv, 3, 3, 30), vs[:nv])
        if a.is_zero or b.is_zero:
            continue
        assert str(T.gcd_sparse(a, b, 30, 10, seed=round)) == str(dense_gcd(a, b)), round
        checked += 1
    assert checked >= 10


# --- against SymPy ---------------------------------------------------------------------------

REFERENCE = json.loads((Path(__file__).parent / "sparse_gcd_reference.json").read_text())


def from_terms(pool, vs, terms):
    e = pool.integer(0)
    for *exps, c in terms:
        t = pool.integer(c)
        for v, k in zip(vs, exps):
            t = t * v**k
        e = e + t
    return e


@pytest.mark.parametrize("case", REFERENCE["gcd"], ids=lambda c: f"{len(c['vars'])}vars-{len(c['f'])}terms")
def test_sparse_gcds_against_sympy(pool, case):
    vs = [pool.symbol(n) for n in case["vars"]]
    f, g, want = (M(from_terms(pool, vs, case[k]), vs) for k in ("f", "g", "gcd"))
    for seed in (0, 5):
        got = T.gcd_sparse(f, g, 12, 8, seed=seed)
        assert (got - want).is_zero, (str(got), str(want))


BOXES = {  # the black boxes of the reference expansions, evaluated unexpanded
    "power_product": lambda x, y, z: (x + 2 * y)**3 * (y - 3 * z)**2 + 7 * x * z**5,
    "determinant": lambda x, y, z: 1 * (y * x - z * z) - x * (x * x - z * y) + y * (x * z - y * y),
    "negative_coefficients": lambda x, y, z: (x - y)**5 - 11 * x**2 * y**2 * z,
}


@pytest.mark.parametrize("case", REFERENCE["interp"]["cases"], ids=lambda c: c["box"])
def test_sparse_interpolation_against_sympy(pool, case):
    p = REFERENCE["interp"]["prime"]
    vs = [pool.symbol(n) for n in case["vars"]]
    box = BOXES[case["box"]]
    want = {}
    for *exps, c in case["terms"]:
        while exps and exps[-1] == 0:
            exps.pop()
        want[tuple(exps)] = c
    got = T.sparse_interp(lambda pt: box(*pt) % p, vs, len(want) + 2, 6, p, seed=3)
    assert got.modulus == p and got.terms == want


def test_the_oracle_reads_any_integer_and_the_gcd_refusals():
    class Index:
        def __index__(self):
            return 1012  # reduced modulo the prime

    pool = T.ExprPool()
    x, y, z = (pool.symbol(n) for n in "xyz")
    # An object with __index__ is an integer result, as an int is; a float is not.
    assert T.sparse_interp(lambda pt: Index(), [x], 1, 1, 1009).terms == {(): 3}
    assert T.sparse_interp_univariate(lambda v: Index(), 1, 1009) == [(3, 0)]
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        T.sparse_interp(lambda pt: 2.0, [x], 1, 1, 1009)
    # A failing interpolation step: its own text after the gcd's.
    h = x * (y**7 + 2 * y * z**5 + z**2 + 3) + y
    with pytest.raises(T.SparseGcdError) as e:
        T.gcd_sparse(M(h * (x + 1), [x, y, z]), M(h * (x - z), [x, y, z]), 0, 0)
    assert str(e.value) == ("[E-INTERP-011] interpolation step failed: Vandermonde system is singular; try a "
                            "different seed or a larger prime\n"
                            "Remediation: retry with a larger term_bound, degree_bound, or a different seed")
    assert (e.value.code, e.value.remediation, e.value.span) == (
        "E-INTERP-011", "retry with a larger term_bound, degree_bound, or a different seed", None)
    # The pool check comes before the core: another pool wins over the
    # incompatible variable lists.
    q = T.ExprPool().symbol("x")
    with pytest.raises(T.PoolError) as e:
        T.gcd_sparse(M(x + y, [x, y]), M(q, [q]), 4, 3)
    assert str(e.value).split("\n")[0] == "[E-POOL-001] gcd_sparse(): `g.pool` belongs to a different ExprPool than `f.pool`"
    with pytest.raises(T.PoolError) as e:
        T.sparse_interp(lambda pt: 0, [x, q, T.ExprPool().symbol("w")], 1, 1, 4)  # before the prime's refusal
    assert str(e.value).split("\n")[0] == "[E-POOL-001] sparse_interp(): the elements of `vars` belong to different ExprPools"
