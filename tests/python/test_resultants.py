"""Resultants of dense bivariate and univariate integer polynomials against
SymPy (test_resultant_reference.json, written by
test_resultant_reference_make.py): random dense pairs, leading coefficients
that vanish at some points of the other variable, 200-bit coefficients, a
common factor, the resultant in the second variable, three variables."""
import json
import os
from fractions import Fraction

import pytest

import tessaryn as T

from byte_limits import sweep_byte_limits

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_resultant_reference.json")) as fh:
    CASES = json.load(fh)["cases"]


def build(p, gens, terms):
    out = p.integer(0)
    for exps, c in terms:
        t = p.integer(int(c))
        for v, e in zip(gens, exps):
            if e:
                t = t * v**e
        out = out + t
    return out


@pytest.mark.parametrize("case", CASES, ids=[f"{c['var']}-{len(c['f'])}x{len(c['g'])}" for c in CASES])
def test_resultant_matches_sympy(case):
    p = T.ExprPool()
    gens = [p.symbol(n) for n in case["gens"]]
    var = gens[case["gens"].index(case["var"])]
    rest = [v for v in gens if v is not var and str(v) != case["var"]]
    f, g = build(p, gens, case["f"]), build(p, gens, case["g"])
    got = T.resultant(f, g, var).value
    want = sorted((tuple(e), Fraction(c)) for e, c in case["res"] if Fraction(c) != 0)
    if not rest:
        assert int(T.evaluate(got, {}, mode="exact").value) == (want[0][1] if want else 0)
        return
    ours = T.expr_to_gbpoly(got, rest).terms()
    assert sorted((tuple(e) + (0,) * (len(rest) - len(e)), Fraction(c)) for e, c in ours) == want


def test_a_byte_limit_on_a_large_power_stops_the_resultant():
    """(x + h)^10 with h of 100001 bits expands to more than 1 MiB, admitted
    against the budget's byte limit: under a smaller limit the resultant
    stops with E-BUDGET-004 instead of refusing its operand as not a
    polynomial; the answer is the norm f(r) f(-r) = (A - 1)^2 - 2 B^2 over
    the roots +-r of x^2 - 2, where (h + r)^10 = A + B r."""
    h = 2 ** 100000 + 1
    a, b = 1, 0
    for _ in range(10):
        a, b = a * h + 2 * b, a + b * h
    want = (a - 1) ** 2 - 2 * b ** 2

    def resultant():
        pool = T.ExprPool()
        x = pool.symbol("x")
        got = T.resultant((x + h) ** 10 - 1, x ** 2 - 2, x).value
        return T.evaluate(got, {}, mode="exact").value

    def same(got, limit):
        assert got == want, limit

    sweep_byte_limits(lambda _: resultant(), same, answers=1)
