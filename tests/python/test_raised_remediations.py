"""A raised exception carries the remediation the error catalogue gives for
its code: the row's raised text where the row has one, nothing where the row
is marked kRaisedWithout, and the row's remediation otherwise. The expected
texts are read from src/error_catalog/catalog_rows.cpp, never re-typed here;
each family triggers a few of its errors."""

import re

import pytest

import tessaryn as T
from test_error_texts import CATALOGUE, catalogue_rows, raised_rows


def _without():
    """The codes whose row is marked kRaisedWithout."""
    with open(CATALOGUE, encoding="utf-8") as f:
        src = f.read()
    return set(re.findall(r'\{"(E-[A-Z0-9]+-\d+)",[^\n]*,\s*kRaisedWithout\},', src))


def expected_remediation(code):
    raised = dict(raised_rows())
    if code in raised:
        return raised[code]
    if code in _without():
        return None
    rows = dict(catalogue_rows())
    assert code in rows, code
    return rows[code]


def check(exc_info, code):
    assert exc_info.value.code == code
    assert exc_info.value.remediation == expected_remediation(code)


# --- sums, products, recurrences and holonomic searches -----------------------

@pytest.fixture
def sums():
    pool = T.ExprPool()
    n = pool.symbol("n", T.Domain.Integer)
    k = pool.symbol("k", T.Domain.Integer)
    j = pool.symbol("j", T.Domain.Integer)
    x = pool.symbol("x")
    binomial = lambda a, b: pool.func("binomial", [a, b])
    return pool, n, k, j, x, binomial


SUM_CASES = [
    ("E-SUM-001", T.SumError, lambda pool, n, k, j, x, B: T.sum_indefinite(x**k, k)),
    ("E-PROD-003", T.ProductError, lambda pool, n, k, j, x, B: T.product_indefinite(k**2 + 1, k)),
    ("E-PROD-004", T.ProductError,
     lambda pool, n, k, j, x, B: T.product_definite(1 / k, k, pool.integer(0), pool.integer(3))),
    ("E-REC-001", T.LinearRecurrenceError,
     lambda pool, n, k, j, x, B: T.solve_linear_recurrence_homogeneous(n, [(1, 1)] * 4, [pool.integer(1)] * 3)),
    ("E-REC-002", T.LinearRecurrenceError,
     lambda pool, n, k, j, x, B: T.solve_linear_recurrence_homogeneous(n, [(-2, 1), (1, 1)], [pool.integer(1)] * 2)),
    ("E-HOLO-004", T.HolonomicError, lambda pool, n, k, j, x, B: T.zeilberger(B(n, k), n, k, max_order=0)),
    ("E-HOLO-006", T.HolonomicError, lambda pool, n, k, j, x, B: T.binomial_mod(5, 2, 4, 1)),
    ("E-HOLO-042", T.HolonomicError, lambda pool, n, k, j, x, B: T.telescope_md(B(n, k), n, [])),
    ("E-HOLO-042", T.HolonomicError, lambda pool, n, k, j, x, B: T.telescope2d(B(n, k), n, k, k)),
]


@pytest.mark.parametrize("code,cls,call", SUM_CASES, ids=[c[0] for c in SUM_CASES])
def test_sum_family(sums, code, cls, call):
    with pytest.raises(cls) as info:
        call(*sums)
    check(info, code)


# --- probability laws -----------------------------------------------------------

PROB_CASES = [
    ("E-PROB-001", lambda pool, x: T.Normal(pool.integer(0), pool.integer(1)).quantile(pool.integer(2))),
    ("E-PROB-002", lambda pool, x: T.Poisson(pool.integer(1)).moment(13)),
    ("E-PROB-004", lambda pool, x: T.Normal(pool.integer(0), pool.integer(1)).quantile(pool.rational(1, 2))),
    ("E-PROB-006",
     lambda pool, x: T.expectation(pool.func("exp", [x * x]), x, T.Normal(pool.integer(0), pool.integer(1)))),
]


@pytest.mark.parametrize("code,call", PROB_CASES, ids=[c[0] for c in PROB_CASES])
def test_prob_family(code, call):
    pool = T.ExprPool()
    with pytest.raises(T.ProbabilityError) as info:
        call(pool, pool.symbol("x"))
    check(info, code)
