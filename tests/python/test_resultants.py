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
