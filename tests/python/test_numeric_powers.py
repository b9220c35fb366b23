"""A number under an integer power is a coefficient wherever an expression
is read as a polynomial or a rational function: the pool folds nothing, so
x**2/2 is x^2 * 2^-1. References from SymPy (test_numeric_powers_reference.json,
written by test_numeric_powers_reference_make.py)."""
import json
import os
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_numeric_powers_reference.json")) as f:
    REF = json.load(f)


@pytest.fixture
def ring():
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    return p, x, y, {"x": x, "y": y, "Z": p.integer}


def reference_terms(terms):
    return sorted((tuple(e), Fraction(c)) for e, c in terms)


def our_terms(gbpoly):
    return sorted((tuple(e) + (0,) * (2 - len(e)), Fraction(c)) for e, c in gbpoly.terms())


def as_expr(p, x, y, terms):
    out = p.integer(0)
    for (i, j), c in terms:
        t = p.rational(c.numerator, c.denominator)
        if i:
            t = t * x**i
        if j:
            t = t * y**j
        out = out + t
    return out


@pytest.mark.parametrize("text, terms", REF["polys"])
def test_polynomials_read_numeric_powers_as_coefficients(ring, text, terms):
    p, x, y, env = ring
    e = eval(text, env)
    want = reference_terms(terms)
    assert our_terms(T.expr_to_gbpoly(e, [x, y])) == want
    integral = all(c.denominator == 1 for _, c in want)
    univariate = "y" not in text
    if integral:
        got = T.MultiPoly.from_symbolic(e, [x, y])
        assert (got - T.MultiPoly.from_symbolic(as_expr(p, x, y, want), [x, y])).is_zero
        if univariate:
            coeffs = [0] * (max(m[0] for m, _ in want) + 1)
            for (i, _), c in want:
                coeffs[i] = int(c)
            assert [int(c) for c in T.UniPoly.from_symbolic(e, x).coefficients()] == coeffs
    else:
        # The integer polynomial classes refuse a fraction as they refuse 1/2.
        with pytest.raises(T.ConversionError) as info:
            T.MultiPoly.from_symbolic(e, [x, y])
        assert info.value.code == "E-POLY-002"
        if univariate:
            with pytest.raises(T.ConversionError) as info:
                T.UniPoly.from_symbolic(e, x)
            assert info.value.code == "E-POLY-002"
        # real_roots reads rational coefficients: its roots are those of the
        # cleared integer polynomial.
        if univariate:
            scale = 1
            for _, c in want:
                scale = scale * c.denominator // __import__("math").gcd(scale, c.denominator)
            cleared = as_expr(p, x, y, [(m, c * scale) for m, c in want])
            got = [(r.lo, r.hi) for r in T.real_roots(e, x)]
            assert got == [(r.lo, r.hi) for r in T.real_roots(cleared, x)]


def monic(polys, key):
    out = []
    for terms in polys:
        lead = max(terms, key=lambda t: key(t[0]))[1]
        out.append(sorted((e, c / lead) for e, c in terms))
    return sorted(out)


def grevlex(e):
    return (sum(e), tuple(-v for v in reversed(e)))


@pytest.mark.parametrize("texts, basis", REF["systems"])
def test_groebner_bases_of_systems_with_numeric_powers(ring, texts, basis):
    p, x, y, env = ring
    g = T.GroebnerBasis.compute([eval(t, env) for t in texts], [x, y], order="grevlex")
    ours = monic([our_terms(q) for q in g], grevlex)
    assert ours == monic([reference_terms(b) for b in basis], grevlex)


@pytest.mark.parametrize("numer, denom, fraction", REF["fractions"])
def test_rational_functions_of_numeric_powers(ring, numer, denom, fraction):
    p, x, y, env = ring
    n, d = eval(numer, env), eval(denom, env)
    want_n, want_d = (as_expr(p, x, y, reference_terms(t)) for t in fraction)
    # Scaled to integer coefficients, the pair is a RationalFunction equal
    # to SymPy's reduced quotient: numer * want_d == denom * want_n.
    scale = p.integer(720)
    r = T.RationalFunction.from_symbolic(scale * n, scale * d, [x, y])
    wn, wd = (T.MultiPoly.from_symbolic(720 * w, [x, y]) for w in (want_n, want_d))
    assert (r.numer() * wd - r.denom() * wn).is_zero
    # The reduced denominator has SymPy's degree.
    assert r.denom().total_degree == T.MultiPoly.from_symbolic(want_d * 720, [x, y]).total_degree


def test_refusals_keep_their_codes(ring):
    p, x, y, env = ring
    Z = p.integer
    conversions = [
        lambda e: T.UniPoly.from_symbolic(e, x),
        lambda e: T.MultiPoly.from_symbolic(e, [x, y]),
        lambda e: T.RationalFunction.from_symbolic(e, Z(1), [x, y]),
        lambda e: T.RationalFunction.from_symbolic(Z(1), e, [x, y]),
        lambda e: T.poly_normal(e, [x, y]),
    ]
    cases = [
        (x + Z(0) ** -1, "E-POLY-007"),      # a division by zero
        (x * Z(0) ** -3 * Z(0), "E-POLY-007"),
        (x ** -1 + 1, "E-POLY-003"),         # a negative power of a variable stays refused
        (x ** 2 * 2.5, "E-POLY-002"),
    ]
    for e, code in cases:
        for convert in conversions:
            with pytest.raises(T.ConversionError) as info:
                convert(e)
            assert info.value.code == code, (str(e), code)
    # Gröbner conversions: a plain ValueError with the conversion's text.
    for e, text in [(x + Z(0) ** -1, "negative exponent on zero"),
                    (x ** -1 + 1, "negative exponent -1 in polynomial")]:
        for call in (lambda: T.expr_to_gbpoly(e, [x, y]), lambda: T.GroebnerBasis.compute([x - 1, e], [x, y]),
                     lambda: T.GroebnerBasis.compute([e], [x, y], order="grevlex")):
            with pytest.raises(ValueError) as info:
                call()
            assert type(info.value) is ValueError
            assert str(info.value) == "not a polynomial: " + text
    # 0^0 = 1, powers of 1 and -1 of any size, and a number too large to hold.
    assert [int(c) for c in T.UniPoly.from_symbolic(x + Z(0) ** 0 + Z(-1) ** (10**30 + 1), x).coefficients()] == [0, 1]
    with pytest.raises(T.BudgetExceededError) as info:
        T.UniPoly.from_symbolic(x + Z(3) ** (10**12), x)
    assert info.value.code == "E-BUDGET-006"
    with pytest.raises(T.BudgetExceededError):
        T.expr_to_gbpoly(x + Z(3) ** (10**12), [x])


def test_solvers_and_resultants_read_numeric_powers(ring):
    p, x, y, env = ring
    Z = p.integer
    # x^2/2 - 2 = 0 at x = ±2.
    roots = sorted(T.eval_expr(s[x], {}) for s in T.solve([x**2 / 2 - 2], [x]))
    assert roots == [-2.0, 2.0]
    # x = 2^-1, y = x + 3^-1: one point, 1/2 and 5/6.
    (sol,) = T.solve([x - Z(2) ** -1, y - x - Z(3) ** -1], [x, y])
    assert (T.eval_expr(sol[x], {}), T.eval_expr(sol[y], {})) == (0.5, 5 / 6)
    # res_x(x^2 * 2^-1 * 2 - 1, x - 3) = 3^2 - 1.
    assert T.eval_expr(T.resultant(x**2 * Z(2) ** -1 * 2 - 1, x - 3, x).value, {}) == 8.0
