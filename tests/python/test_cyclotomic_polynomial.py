"""cyclotomic_polynomial against SymPy's cyclotomic_poly
(test_cyclotomic_reference.json, written by test_cyclotomic_reference_make.py):
full coefficients for some orders, degree and values modulo a prime at two
points for every order up to 512; the refusals and the default variable."""
import json
from pathlib import Path

import pytest

import tessaryn as T

REF = json.loads(Path(__file__).with_name("test_cyclotomic_reference.json").read_text())


def coeffs(expr, var):
    return [int(c) for c in T.UniPoly.from_symbolic(expr, var).coefficients()]


def test_full_coefficients_match_sympy():
    pool = T.ExprPool()
    x = pool.symbol("x")
    for d, want in REF["full"].items():
        assert coeffs(T.cyclotomic_polynomial(pool, int(d), x), x) == want, d


def test_every_order_up_to_512_matches_sympy_values():
    pool = T.ExprPool()
    x = pool.symbol("x")
    P = REF["prime"]
    for d in range(1, 513):
        cs = coeffs(T.cyclotomic_polynomial(pool, d, var=x), x)
        deg, at2, at_m3 = REF["values"][str(d)]
        assert len(cs) - 1 == deg and cs[-1] == 1, d
        assert sum(c * pow(2, i, P) for i, c in enumerate(cs)) % P == at2, d
        assert sum(c * pow(-3, i, P) for i, c in enumerate(cs)) % P == at_m3, d


def test_default_variable_is_the_real_symbol_q():
    pool = T.ExprPool()
    e = T.cyclotomic_polynomial(pool, 1)
    q = pool.symbol("q", T.Domain.Real)
    assert coeffs(e, q) == [-1, 1]
    assert coeffs(T.cyclotomic_polynomial(pool, 12, None), q) == [1, 0, -1, 0, 1]


@pytest.mark.parametrize(
    "d, exc, text",
    [
        (0, ValueError, "the order of a root of unity must be at least 1"),
        (513, ValueError, "the order must be at most 512, got 513"),
        (2**32 - 1, ValueError, "the order must be at most 512, got 4294967295"),
    ],
)
def test_order_refusals(d, exc, text):
    pool = T.ExprPool()
    with pytest.raises(exc) as info:
        T.cyclotomic_polynomial(pool, d)
    assert str(info.value) == text


def test_argument_errors():
    pool, other = T.ExprPool(), T.ExprPool()
    with pytest.raises((TypeError, OverflowError)):
        T.cyclotomic_polynomial(pool, -1)
    with pytest.raises((TypeError, OverflowError)):
        T.cyclotomic_polynomial(pool, 2**32)
    with pytest.raises(TypeError):
        T.cyclotomic_polynomial("pool", 3)
    with pytest.raises(T.PoolError):
        T.cyclotomic_polynomial(pool, 3, other.symbol("x"))
