"""Polynomials on FLINT from Python: UniPoly, MultiPoly, RationalFunction,
cancel/together/poly_normal, resultants, factorisation over the integers
and modulo a prime. Reference values come from SymPy
(test_poly_reference.json, written by test_poly_reference_make.py) or are
checked by exact evaluation in Python."""

import functools
import json
import operator
import os
import random
import threading
import time
from fractions import Fraction

import pytest

import tessaryn as T

REF = json.load(open(os.path.join(os.path.dirname(__file__), "test_poly_reference.json"), encoding="utf-8"))


@pytest.fixture
def syms(pool):
    return [pool.symbol(n) for n in ("x", "y", "z")]


def UP(e, v):
    return T.UniPoly.from_symbolic(e, v).coefficients()


def from_terms(pool, syms, terms):
    """The expression of a list of [exponents, coefficient] terms."""
    if not terms:
        return pool.integer(0)
    out = []
    for exps, c in terms:
        f = [pool.integer(c)] + [s ** k for s, k in zip(syms, exps) if k]
        out.append(functools.reduce(operator.mul, f))
    return functools.reduce(operator.add, out)


def evaluate(e, env):
    """The exact value of an expression at a point (symbol name -> Fraction)."""
    node = e._node_exact()
    kind = node[0]
    if kind == "symbol":
        return env[node[1]]
    if kind == "integer":
        return Fraction(node[1])
    if kind == "rational":
        return Fraction(node[1], node[2])
    if kind == "add":
        return sum((evaluate(a, env) for a in node[1]), Fraction(0))
    if kind == "mul":
        return functools.reduce(operator.mul, (evaluate(a, env) for a in node[1]), Fraction(1))
    if kind == "pow":
        k = node[2]._node_exact()
        assert k[0] == "integer"
        return evaluate(node[1], env) ** k[1]
    raise AssertionError(f"unexpected node {node}")


def code_of(fn):
    with pytest.raises(T.TessarynError) as info:
        fn()
    return info.value.code


# --- the documented behaviour -------------------------------------------------------------


@pytest.mark.parametrize("n", [45, 70, 90])
def test_scaled_linear_factors_are_found_through_the_polled_run(pool, x, n):
    # The product of (i + 1)·x − 1: from degree 40 on, with more than ten
    # local factors, the factoriser runs in the stoppable child; its answer
    # is the n linear factors (i + 1)·x − 1, each once, checked exactly.
    want = sorted([-1, i + 1] for i in range(n))
    f = T.UniPoly.from_symbolic(T.simplify_expanded(pool.mul([(i + 1) * x - 1 for i in range(n)])).value, x)
    got = f.factor_z()
    assert sorted(g.coefficients() for g, m in got.factor_list()) == want
    assert all(m == 1 for _, m in got.factor_list())
    assert got.verification["status"] == "exactly_verified"


def test_unipoly_basics_and_factorisation(pool, x):
    f = T.UniPoly.from_coefficients([-1, 0, 0, 0, 0, 0, 1], x).factor_z()
    assert [g.coefficients() for g, _ in f.factor_list()] == [[-1, 1], [1, 1], [1, -1, 1], [1, 1, 1]]
    assert f.unit == "1" and f.verification["status"] == "exactly_verified"
    assert list(f.verification) == ["status", "evidence", "method", "lean_checked"]
    assert T.UniPoly.from_coefficients([2, 0, -2], x).factor_z().unit == "-2"
    assert code_of(lambda: T.UniPoly.from_coefficients([], x).factor_z()) == "E-POLY-008"
    g = T.UniPoly.from_coefficients([-6, -12, -6], x).factor_z()
    assert g.unit == "-6" and [(h.coefficients(), m) for h, m in g.factor_list()] == [([1, 1], 2)]
    five = T.UniPoly.from_coefficients([5], x).factor_z()
    assert five.unit == "5" and five.factor_list() == []
    p = T.UniPoly.from_coefficients([-1, 0, 1], x)
    assert str(p) == "x^2-1" and repr(p) == "UniPoly(x^2-1)"
    assert (p.degree, p.leading_coeff, p.is_zero) == (2, 1, False)
    z = T.UniPoly.from_coefficients([0, 0], x)
    assert (z.degree, z.is_zero, z.leading_coeff, z.coefficients(), str(z)) == (-1, True, 0, [], "0")
    assert T.UniPoly.from_coefficients([True, 3], x).coefficients() == [1, 3]
    big = T.UniPoly.from_symbolic(pool.integer(2**100) * x**2 + 1, x)
    assert big.coefficients() == [1, 0, 2**100] and big.leading_coeff == 2**100
    # Twelve: the six cyclotomic factors in canonical order.
    c12 = T.UniPoly.from_coefficients([-1] + [0] * 11 + [1], x).factor_z()
    assert [h.coefficients() for h, _ in c12.factor_list()] == [
        [-1, 1], [1, 1], [1, -1, 1], [1, 0, 1], [1, 1, 1], [1, 0, -1, 0, 1]]
    y = pool.symbol("y")
    assert str(T.UniPoly.from_coefficients([-1, 0, 1], y)) == "x^2-1"


def test_unipoly_operators_and_errors(pool, x):
    y = pool.symbol("y")
    P = lambda c, v=x: T.UniPoly.from_coefficients(c, v)
    a, b = P([-1, 0, 1]), P([1, 2])
    assert (a // b).coefficients() == [-1, 2] and (a % b).coefficients() == [-3]
    assert (a + b).coefficients() == [0, 2, 1] and (a - b).coefficients() == [-2, -2, 1]
    assert (a * b).coefficients() == [-1, -2, 1, 2]
    assert (b ** 3).coefficients() == [1, 6, 12, 8] and pow(b, 2, 7).coefficients() == (b ** 2).coefficients()
    assert (b ** 0).coefficients() == [1] and (P([]) ** 0).coefficients() == [1]
    assert a.gcd(P([1, 1])).coefficients() == [1, 1]
    for bad in (lambda: a + 1, lambda: 1 + a, lambda: a * 2, lambda: a ** -1, lambda: a ** 2.0):
        with pytest.raises(TypeError):
            bad()
    c = P([1], y)
    for op, msg in ((operator.add, "UniPoly arithmetic requires both operands to share the same variable"),
                    (operator.mul, "UniPoly arithmetic requires both operands to share the same variable"),
                    (operator.floordiv, "//: variable mismatch"), (operator.mod, "%: variable mismatch"),
                    (lambda u, v: u.gcd(v), "gcd: variable mismatch")):
        with pytest.raises(ValueError, match=msg.replace("(", r"\(")):
            op(a, c)
    with pytest.raises(ZeroDivisionError, match="attempt to pseudo-divide a FlintPoly by the zero polynomial"):
        a // P([])
    with pytest.raises(T.ConversionError) as info:
        P([0, 1]) ** (2**26 + 1)
    assert info.value.code == "E-POLY-004"
    assert code_of(lambda: P([0, 0, 1]) ** (2**25 + 1)) == "E-POLY-004"
    with pytest.raises(TypeError, match="coefficient at index 1 must be int or integer Expr"):
        P([1, 2.5])
    with pytest.raises(TypeError, match="coefficient at index 0 is not an integer expression"):
        P([pool.rational(1, 2)])
    assert P([pool.integer(-2**63)]).coefficients() == [-2**63]


BIG = [2**63 - 1, 2**63, 2**64 + 1, 10**30]


@pytest.mark.parametrize("c", BIG)
def test_coefficients_of_any_size_are_read_exactly(pool, x, c):
    # Python ints and integer Exprs beyond a machine word are the exact
    # coefficients of the FLINT polynomial; the product with (x + 1) is the
    # exact convolution.
    P = T.UniPoly.from_coefficients
    for coeffs in ([c, -c, 1], [pool.integer(c), 3, pool.integer(-c - 1)]):
        u = P(coeffs, x)
        ints = [int(str(v)) if not isinstance(v, int) else v for v in coeffs]
        assert u.coefficients() == ints
        want = [a + b for a, b in zip(ints + [0], [0] + ints)]
        assert (u * P([1, 1], x)).coefficients() == want
    # Over F_p a coefficient stands for its residue: the factorisation of the
    # big-coefficient polynomial is the one of the reduced polynomial.
    for p in (5, 2**61 - 1, 18446744073709551557):
        coeffs = [c, 3 * c + 1, 1]
        got = T.factor_univariate_mod_p(coeffs, p)
        reduced = T.factor_univariate_mod_p([v % p for v in coeffs], p)
        assert got.factor_list() == reduced.factor_list() and got.unit == reduced.unit
        # The factors multiply back to the residues.
        prod = [got.unit]
        for f, e in got.factor_list():
            for _ in range(e):
                prod = [sum(prod[i] * f[j - i] for i in range(len(prod)) if 0 <= j - i < len(f)) % p
                        for j in range(len(prod) + len(f) - 1)]
        assert prod == [v % p for v in coeffs]


def test_conversion_errors(pool, x):
    y = pool.symbol("y")
    assert UP(2 * x**3 + x - 5, x) == [-5, 1, 0, 2]
    with pytest.raises(T.ConversionError) as info:
        T.UniPoly.from_symbolic(y, x)
    assert str(info.value) == ("[E-POLY-001] unexpected free symbol 'y' in polynomial expression\n"
                               "Remediation: pass all free variables in the `vars` argument to poly_normal")
    assert info.value.remediation == "pass all free variables in the `vars` argument to poly_normal"
    cases = [(x**-1, "E-POLY-003"), (pool.rational(1, 2) * x, "E-POLY-002"), (x ** pool.rational(1, 2), "E-POLY-005"),
             (T.sin(x), "E-POLY-006"), (x ** pool.integer(2**32), "E-POLY-004")]
    for e, code in cases:
        assert code_of(lambda: T.UniPoly.from_symbolic(e, x)) == code
    with pytest.raises(T.ConversionError) as info:
        T.RationalFunction.from_symbolic(x, pool.integer(0), [x])
    assert info.value.code == "E-POLY-007" and info.value.remediation is None
    assert str(info.value) == "[E-POLY-007] denominator is zero"


def test_factor_mod_p(pool):
    r = T.factor_univariate_mod_p([-1, 0, 1], 5)
    assert r.unit == 1 and r.modulus == 5 and r.factor_list() == [([1, 1], 1), ([4, 1], 1)]
    assert T.factor_univariate_mod_p([1, 0, 1], 2).factor_list() == [([1, 1], 2)]
    assert T.factor_univariate_mod_p([2, 0, 4], 7).unit == 4
    assert code_of(lambda: T.factor_univariate_mod_p([2, 4], 2)) == "E-POLY-008"
    assert code_of(lambda: T.factor_univariate_mod_p([5, 10], 5)) == "E-POLY-008"
    for m in (0, 1, 4, 6):
        with pytest.raises(T.FactorError) as info:
            T.factor_univariate_mod_p([1, 1], m)
        assert info.value.code == "E-POLY-009"
        assert str(info.value).startswith("[E-POLY-009] modulus must be a prime p ≥ 2")
    with pytest.raises(TypeError):
        T.factor_univariate_mod_p("12", 5)


def test_factor_mod_p_of_a_large_product():
    # A product known by construction, of a degree that the factoriser runs
    # in a child process: distinct linear factors, a square and an
    # irreducible quadratic (p = 3 mod 4, so x^2 + 1 has no root).
    p = 10007
    roots = random.Random(3).sample(range(2, p), 300)
    factors = [[(-a) % p, 1] for a in roots] + [[p - 1, 1]] * 2 + [[1, 0, 1]]
    coeffs = [1]
    for f in factors:
        out = [0] * (len(coeffs) + len(f) - 1)
        for i, c in enumerate(coeffs):
            for j, d in enumerate(f):
                out[i + j] = (out[i + j] + c * d) % p
        coeffs = out
    want = sorted([(f, 1) for f in factors[:300]] + [([p - 1, 1], 2), ([1, 0, 1], 1)],
                  key=lambda t: (len(t[0]), t[0][::-1], t[1]))
    r = T.factor_univariate_mod_p([3 * c for c in coeffs], p)
    assert r.unit == 3 and r.modulus == p
    assert r.factor_list() == want


def test_sums_of_many_terms_convert_in_n_log_n_term_moves(pool, x, y):
    # A sum of 40000 monomials, with repeats and cancelling pairs: the
    # conversions merge the operands' terms pairwise in rounds, so the term
    # moves they count (a budget step per 2^14) stay in the tens, where
    # adding each operand to one growing sum took some 50000 steps. The
    # terms, read modulo a large prime, against the sums made here.
    P = 2**61 - 1
    rng = random.Random(8)
    want = {}
    ops = []
    for _ in range(40000):
        i, j, c = rng.randrange(300), rng.randrange(300), rng.randrange(-9, 10) or 1
        ops.append(pool.integer(c) * x**i * y**j)
        key = (i, j) if j else ((i,) if i else ())
        want[key] = want.get(key, 0) + c
    want = {k: c % P for k, c in want.items() if c}
    E = pool.add(ops)
    terms = lambda m: T.modular_reduce(m, P).terms
    T.push_budget(max_steps=2000)
    try:
        assert terms(T.MultiPoly.from_symbolic(E, [x, y])) == want
        assert terms(T.RationalFunction.from_symbolic(E, pool.integer(1), [x, y]).numer()) == want
        normal = T.poly_normal(E, [x, y])
    finally:
        T.pop_budget()
    assert terms(T.MultiPoly.from_symbolic(normal, [x, y])) == want


def test_multipoly_and_rational_functions(pool, x, y):
    M = lambda e: T.MultiPoly.from_symbolic(e, [x, y])
    assert str(M(2 * x * y - 3)) == "-3 + 2xy" and str(M(x**2 - y)) == "-y + x^2"
    p = M((x - 1) * (x + y))
    assert str(p) == "-y - x + xy + x^2" and repr(p) == "MultiPoly(-x1 - x0 + x0x1 + x0^2)"
    assert p.total_degree == 2
    assert str(M((x - 1) * (x + y)).gcd(M((x + 1) * (x + y)))) == "y + x"
    assert str(M(-x - y).gcd(M(-x - y))) == "y + x"
    zero = M(x - x)
    assert zero.is_zero and zero.total_degree == 0 and zero.integer_content() == "0" and str(zero) == "0"
    # gcd(0, p) is p (made positive), not an error.
    assert str(zero.gcd(M(-x - y))) == "y + x"
    c = M(6 * x**2 - 4 * y)
    assert c.integer_content() == "2" and str(c.primitive_part()) == "-2y + 3x^2"
    # The content divides every coefficient; the sign of the leading one stays.
    assert str(M(-6 * x**2 + 9 * y).primitive_part()) == "3y - 2x^2"
    assert str(M(4 * x * y).primitive_part()) == "xy" and str(M(pool.integer(5)).primitive_part()) == "1"
    with pytest.raises(ValueError, match="incompatible variable lists"):
        M(x).gcd(T.MultiPoly.from_symbolic(x, [y, x]))
    with pytest.raises(ValueError, match="MultiPoly arithmetic requires matching variable lists"):
        M(x) + T.MultiPoly.from_symbolic(x, [y, x])
    # Without vars, the variables follow creation order: y was made after x.
    assert str(T.MultiPoly.from_symbolic(x * y**2)) == "xy^2"
    f = M(x**2 - y**2).factor_z()
    assert [str(g) for g, _ in f.factor_list()] == ["-x1 + x0", "x1 + x0"]
    assert f.verification["status"] == "exactly_verified"
    assert code_of(lambda: zero.factor_z()) == "E-POLY-008"
    assert str(M(x + y) * M(x - y)) == "-y^2 + x^2" and str(M(x) - M(x)) == "0"

    RF = T.RationalFunction.from_symbolic
    assert str(RF(2 * x + 2, 4 * x + 4, [x])) == "(1) / (2)"
    # Several variables: the gcd (its content included) is cancelled, a
    # coprime pair is left as it is.
    z = pool.symbol("z")
    assert str(RF(x**2 - y**2, (x + y) * z, [x, y, z])) == "(-y + x) / (z)"
    assert str(RF(x * y + x, x * z + x, [x, y, z])) == "(1 + y) / (1 + z)"
    assert str(RF(6 * x * y + 6 * y, -4 * x * z - 4 * z, [x, y, z])) == "(-3y) / (2z)"
    assert str(RF(x + y, x + 2 * y, [x, y])) == "(y + x) / (2y + x)"
    assert str(RF(x**2 - 1, x - 1, [x])) == "1 + x"
    # A zero function is 0/1 whatever the variable order.
    z = RF(pool.integer(0), 2 * x + 4, [y, x])
    assert str(z) == "0" and z.is_zero and str(z.denom()) == "1"
    r = RF(x * y, x * y**2, [x, y])
    assert str(r) == "(1) / (y)" and str(r.numer()) == "1" and str(r.denom()) == "y"
    assert str(RF(x, y, [x, y]) + RF(pool.integer(1), y, [x, y])) == "(1 + x) / (y)"
    assert (r - r).is_zero and str(-r) == "(-1) / (y)"
    assert code_of(lambda: r / (r - r)) == "E-POLY-007"
    with pytest.raises(ValueError):
        RF(x, y, [x, y]) + RF(x, y, [y, x])
    with pytest.raises(TypeError):
        r + 1
    U = T.UniPoly.from_coefficients
    q = T.RationalFunction(U([-1, 0, 1], x), U([-1, 1], x))
    assert str(q) == "1 + x0" and repr(q) == "RationalFunction(1 + x0)"
    assert str(T.RationalFunction(U([2, 2], x), U([0, -4], x))) == "(-1 - x0) / (2x0)"
    assert code_of(lambda: T.RationalFunction(U([1], x), U([], x))) == "E-POLY-007"


def test_cancel_together_poly_normal(pool, x, y):
    assert UP(T.poly_normal((x + 1) ** 2 - x**2, [x]), x) == [1, 2]
    assert T.cancel(x / x) == pool.integer(1)
    assert T.cancel((x**2 - 1) / (x - 1)) == T.cancel((x**2 - 1) / (x - 1), [x]) == x + 1
    assert str(T.together(1 / x + 1 / (x + 1), [x])) == str(T.cancel(1 / x + 1 / (x + 1)))
    assert code_of(lambda: T.poly_normal(x ** pool.rational(1, 2), [x])) == "E-POLY-005"
    assert code_of(lambda: T.poly_normal(y, [x])) == "E-POLY-001"
    assert code_of(lambda: T.cancel(x ** (-2**40))) == "E-POLY-004"
    assert code_of(lambda: T.cancel(1 / (x - x))) == "E-POLY-007"
    assert code_of(lambda: T.cancel(0.5 * x)) == "E-POLY-002"
    # A huge power is refused before any product is formed: its degree fits
    # in 32 bits, its 4e9 terms of coefficients of billions of bits do not
    # fit in memory.
    assert code_of(lambda: T.cancel((x + y) ** 4000000000)) == "E-BUDGET-006"
    # An exponent past 32 bits is the representation's limit.
    assert code_of(lambda: T.cancel((x + y) ** 5000000000)) == "E-POLY-004"
    with pytest.raises(TypeError):
        T.together(x, "x")
    assert T.together(pool.integer(3)) == pool.integer(3)


def test_resultants(pool, x, y):
    assert UP(T.resultant(x**2 + y**2 - 1, y - x, y).value, x) == [-1, 0, 2]
    assert T.resultant(x**2 - 1, x - 1, x).value == pool.integer(0)
    assert [UP(e, x) for e in T.subresultant_prs(x**4 + 1, x**3 + x, x)] == [
        [1, 0, 0, 0, 1], [0, 1, 0, 1], [1, 0, -1], [0, 2], [4]]
    assert len(T.subresultant_prs(x**2 - 1, x - 1, x)) == 2
    with pytest.raises(T.ResultantError) as info:
        T.resultant(pool.rational(1, 2) * x + 1, x, x)
    assert str(info.value).startswith(
        "[E-RES-001] not a polynomial: non-integer coefficient (rational or float) in polynomial")
    assert code_of(lambda: T.subresultant_prs(x**2 + y, x - 1, x)) == "E-RES-001"
    assert T.resultant(x**2 + y**2 - 1, y - x, y).derivation is not None


# --- against SymPy --------------------------------------------------------------------------


def normalised_uni(content, factors):
    out = []
    for c, m in factors:
        if c[-1] < 0:
            c = [-v for v in c]
            content *= (-1) ** m
        out.append((tuple(c), m))
    return content, sorted(out)


def test_univariate_factor_lists_match_sympy(pool, x):
    for case in REF["uni_factor"]:
        p = T.UniPoly.from_coefficients(case["coeffs"], x)
        f = p.factor_z()
        ours = sorted((tuple(g.coefficients()), m) for g, m in f.factor_list())
        content, theirs = normalised_uni(case["content"], case["factors"])
        assert (int(f.unit), ours) == (content, theirs), case["coeffs"]
        assert f.verification["status"] == "exactly_verified"
        # Canonical order: by length, then coefficients from the leading one down.
        keys = [(len(g.coefficients()), g.coefficients()[::-1], m) for g, m in f.factor_list()]
        assert keys == sorted(keys)


def test_multivariate_factor_lists_match_sympy(pool, syms):
    for case in REF["multi_factor"]:
        vs = syms[: case["nvars"]]
        p = T.MultiPoly.from_symbolic(from_terms(pool, vs, case["terms"]), vs)
        f = p.factor_z()
        assert f.verification["status"] == "exactly_verified"
        ours = sorted((repr(g), m) for g, m in f.factor_list())
        unit = case["unit"]
        theirs = []
        for terms, m in case["factors"]:
            q = T.MultiPoly.from_symbolic(from_terms(pool, vs, terms), vs)
            if str(q.gcd(q)) != str(q):  # lex-leading coefficient negative
                q = T.MultiPoly.from_symbolic(from_terms(pool, vs, [[e, -c] for e, c in terms]), vs)
                unit *= (-1) ** m
            theirs.append((repr(q), m))
        assert (int(f.unit), ours) == (unit, sorted(theirs))


def test_gcds_match_sympy(pool, syms):
    for case in REF["gcd"]:
        vs = syms[: case["nvars"]]
        mk = lambda t: T.MultiPoly.from_symbolic(from_terms(pool, vs, t), vs)
        g = mk(case["a"]).gcd(mk(case["b"]))
        expected = mk(case["gcd"])
        assert str(g) == str(expected.gcd(expected))
        ua = T.UniPoly.from_symbolic(from_terms(pool, vs, case["a"]), vs[0]) if len(vs) == 1 else None
        if ua is not None:
            ub = T.UniPoly.from_symbolic(from_terms(pool, vs, case["b"]), vs[0])
            ug = ua.gcd(ub).coefficients()
            assert str(T.MultiPoly.from_symbolic(from_terms(pool, vs, [[[i], c] for i, c in enumerate(ug) if c]), vs)) \
                == str(g)


def test_gcd_of_products_with_a_common_factor(pool, syms):
    # gcd(A·C, (A + 1)·C) = C·gcd(A, A + 1) = ±C for a primitive C. The
    # sizes run from a few terms to products of some 20000 terms, which FLINT
    # takes apart from the calling process.
    x, y, z = syms
    for terms, degree in [(6, 4), (20, 10), (150, 30)]:
        r = random.Random(terms)
        def rand():
            return pool.add([pool.integer(r.randint(-99, 99)) * x ** r.randint(0, degree) * y ** r.randint(0, degree)
                             * z ** r.randint(0, degree) for _ in range(terms)])
        # A constant term 1 keeps C primitive.
        A, C = rand(), rand() + 1
        F = T.MultiPoly.from_symbolic(A * C, syms)
        G = T.MultiPoly.from_symbolic((A + 1) * C, syms)
        c = T.MultiPoly.from_symbolic(C, syms)
        g = F.gcd(G)
        assert (g - c).is_zero or (g + c).is_zero, (terms, degree)
        assert g.total_degree == c.total_degree > 0


def test_resultants_match_sympy(pool, syms):
    x, y, _ = syms
    for case in REF["resultant"]:
        a = from_terms(pool, [x, y], case["a"])
        b = from_terms(pool, [x, y], case["b"])
        r = T.resultant(a, b, y).value
        expected = from_terms(pool, [x], case["res"])
        assert str(T.MultiPoly.from_symbolic(r, [x])) == str(T.MultiPoly.from_symbolic(expected, [x]))


def test_subresultant_sequences_match_sympy(pool, x):
    for case in REF["subresultants"]:
        a = from_terms(pool, [x], [[[i], c] for i, c in enumerate(case["a"]) if c])
        b = from_terms(pool, [x], [[[i], c] for i, c in enumerate(case["b"]) if c])
        ours = [UP(e, x) for e in T.subresultant_prs(a, b, x)]
        theirs = case["seq"]
        assert [len(s) for s in ours] == [len(s) for s in theirs]
        for s, t in zip(ours, theirs):
            # Each element is a rational multiple of SymPy's element.
            k = Fraction(s[-1], t[-1])
            assert all(Fraction(u) == k * v for u, v in zip(s, t))
        if len(ours[-1]) == 1 and len(ours) > 2:
            assert abs(ours[-1][0]) == abs(case["res"])


def test_mod_p_factor_lists_match_sympy():
    for case in REF["mod_p"]:
        r = T.factor_univariate_mod_p(case["coeffs"], case["p"])
        assert r.unit == case["unit"]
        got = r.factor_list()
        assert sorted((tuple(c), m) for c, m in got) == sorted((tuple(c), m) for c, m in case["factors"])
        keys = [(len(c), c[::-1], m) for c, m in got]
        assert keys == sorted(keys)


def build_tree(pool, syms, t):
    if t[0] == "sym":
        return syms[t[1]]
    if t[0] == "int":
        return pool.integer(t[1])
    if t[0] == "pow":
        return build_tree(pool, syms, t[1]) ** t[2]
    a, b = build_tree(pool, syms, t[1]), build_tree(pool, syms, t[2])
    return a + b if t[0] == "add" else a * b


def split_fraction(pool, e):
    """(N, D) of a cancel result N * D^-1 (D = 1 when there is no such factor)."""
    node = e._node_exact()
    if node[0] == "pow" and node[2]._node_exact() == ["integer", -1]:
        return pool.integer(1), node[1]
    if node[0] != "mul":
        return e, pool.integer(1)
    num, den = [], pool.integer(1)
    for f in node[1]:
        fn = f._node_exact()
        if fn[0] == "pow" and fn[2]._node_exact() == ["integer", -1]:
            den = fn[1]
        else:
            num.append(f)
    return functools.reduce(operator.mul, num, pool.integer(1)), den


def test_cancel_results_equal_their_inputs_and_are_reduced(pool, syms):
    rng = random.Random(7)
    for case in REF["cancel"]:
        try:
            e = build_tree(pool, syms, case["tree"])
        except ZeroDivisionError:
            continue
        try:
            c = T.cancel(e, syms)
        except T.ConversionError as err:
            assert err.code == "E-POLY-007"  # a zero denominator somewhere inside
            continue
        t = T.together(e, syms)
        assert t == c
        checked = 0
        while checked < 4:
            env = {n: Fraction(rng.randint(-50, 50), rng.randint(1, 7)) for n in ("x", "y", "z")}
            try:
                want = evaluate(e, env)
            except ZeroDivisionError:
                continue
            assert evaluate(c, env) == want
            checked += 1
        n, d = split_fraction(pool, c)
        deg = lambda q: T.MultiPoly.from_symbolic(q, syms).total_degree
        assert (deg(n), deg(d)) == (case["num_degree"], case["den_degree"]), case["tree"]


# --- budgets and threads ----------------------------------------------------------------------------


def test_budget_refuses_large_factorisations_and_products(pool, x, y):
    big = T.UniPoly.from_symbolic((x + 1) ** 3000 * (x - 2) ** 3000 + 1, x)
    z = pool.symbol("z")
    f = T.MultiPoly.from_symbolic((x + y + z + 1) ** 20, [x, y, z])
    coeffs = list(range(1, 2001))

    def under_limit(fn):
        T.push_budget(max_bytes=200_000)
        try:
            fn()
        finally:
            T.pop_budget()

    # FLINT's factorisers cannot be interrupted: their input is admitted first.
    with pytest.raises(T.BudgetExceededError):
        under_limit(big.factor_z)
    with pytest.raises(T.BudgetExceededError):
        under_limit(lambda: T.factor_univariate_mod_p(coeffs, 101))
    # Products are admitted before FLINT allocates them.
    with pytest.raises((T.BudgetExceededError, T.ConversionError)):
        under_limit(lambda: f * f)
    # Without the frame the same work succeeds.
    assert len(T.factor_univariate_mod_p(coeffs, 101).factor_list()) >= 1
    assert (f * f).total_degree == 40


def test_dense_polynomials_past_the_byte_limit_stop_on_it(pool, x):
    # Dense polynomials of degree 70000 by conversion (a power of x, a product
    # with one), as a power of a UniPoly and as a product of two UniPolys
    # (x^69999 built outside the limit), and (x + 1)^3000, whose
    # coefficients pass a megabyte: below the byte limit that admits them the
    # call stops on that limit (E-BUDGET-004), never as a degree too large to
    # represent; from there on the answer is the exact polynomial.
    from byte_limits import sweep_byte_limits
    import math
    n, m = 70_000, 3000
    u, v = T.UniPoly.from_symbolic(x, x), T.UniPoly.from_symbolic(x + 1, x)
    high, w = u ** (n - 1), T.UniPoly.from_symbolic(x + 2, x)
    runs = [
        (lambda _: T.UniPoly.from_symbolic(x ** n, x), [0] * n + [1]),
        (lambda _: T.UniPoly.from_symbolic((x + 2) * x ** (n - 1), x), [0] * (n - 1) + [2, 1]),
        (lambda _: u ** n, [0] * n + [1]),
        (lambda _: high * w, [0] * (n - 1) + [2, 1]),
        (lambda _: v ** m, [math.comb(m, k) for k in range(m + 1)]),
    ]
    for run, want in runs:
        def exact(got, limit, want=want):
            assert [int(c) for c in got.coefficients()] == want, limit

        sweep_byte_limits(run, exact)


def test_threads_compute_independently(pool, x):
    errors = []

    def work(k):
        try:
            for n in range(2, 40):
                f = T.UniPoly.from_coefficients([-k] + [0] * (n - 1) + [1], x).factor_z()
                assert f.verification["status"] == "exactly_verified"
        except Exception as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work, args=(k,)) for k in (1, 4, 8, 27)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors


def test_factorisations_with_many_local_factors_match_their_parts(pool, x):
    # Products of quartics x^4 + i x + 1 against the factors of each quartic
    # alone: thirty-two distinct ones (a square-free part of degree 128 with
    # about seventy factors modulo small primes, whose recombination runs
    # apart so that a stop can end it), and square-free parts of degree 40
    # and 20 with multiplicities 1, 2 and 3 (the direct call).
    def key(f):
        return sorted((tuple(int(c) for c in g.coefficients()), m) for g, m in f.factor_list())

    for exps in ([1] * 32, [1] * 10 + [2] * 5 + [3] * 5):
        product = pool.integer(1)
        parts = {}
        for i, e in enumerate(exps, start=1):
            q = x**4 + i * x + 1
            product = product * q**e
            for g, m in T.UniPoly.from_symbolic(q, x).factor_z().factor_list():
                c = tuple(int(v) for v in g.coefficients())
                parts[c] = parts.get(c, 0) + m * e
        f = T.UniPoly.from_symbolic(3 * product, x).factor_z()
        assert int(f.unit) == 3
        assert key(f) == sorted(parts.items())
        assert f.verification["status"] == "exactly_verified"


def test_a_factorisation_with_a_highly_divisible_leading_coefficient_stops(pool, x):
    # (2x - 1)(3x - 1)···(300x - 1): the leading coefficient 300! vanishes
    # modulo every prime below 300, so the look at its local factors must
    # pass over those primes. Its 299 local factors make the recombination
    # long; it runs apart, and a 300 ms limit ends it.
    product = pool.integer(1)
    for i in range(2, 301):
        product = product * (i * x - 1)
    p = T.UniPoly.from_symbolic(product, x)
    T.push_budget(wall_ms=300)
    start = time.monotonic()
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            p.factor_z()
    finally:
        T.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    assert time.monotonic() - start < 1.3


def test_a_large_power_converts_exactly_and_stops_on_its_budget():
    # The power's coefficients pass a megabyte: it is computed apart from the
    # calling process, exactly, and a limit or a cancel ends it at once.
    import math
    p = T.ExprPool()
    x = p.symbol("x")
    base, n = 3 ** 6000, 120
    cs = T.UniPoly.from_symbolic((x + p.integer(base)) ** n, x).coefficients()
    for k in (0, 1, n // 3, n - 1, n):
        assert int(cs[k]) == math.comb(n, k) * base ** (n - k)
    big = (x + p.integer(3 ** 200000)) ** 60
    for stop, code in [(lambda: T.push_budget(wall_ms=100), "E-BUDGET-001"), (T.request_cancel, "E-BUDGET-003")]:
        stop()
        start = time.monotonic()
        with pytest.raises(T.BudgetExceededError) as info:
            T.UniPoly.from_symbolic(big, x)
        assert info.value.code == code
        assert time.monotonic() - start < 1.0
        T.clear_cancel()
        while T.is_budget_active():
            T.pop_budget()
    assert T.UniPoly.from_symbolic((x + 1) ** 3, x).coefficients() == [1, 3, 3, 1]
