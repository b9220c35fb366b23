"""integrate on B(x)*sqrt(P(x)): closed forms for radicands of degree at most
two (logarithm, inverse hyperbolic sine and arcsine forms, polynomial
weights, powers of the radicand), algebraic parts b*sqrt(P) for higher
degrees, and integrands built as derivatives of elementary functions of x
and sqrt(P) (pseudo-elliptic ones included) that must never be called
non-elementary. Every antiderivative is differentiated back at 20 random
points; every E-INT-004 is re-checked against SymPy: the differential
B*y*dx has residue 0 at every place (finite poles, branch places, places at
infinity) and b' + P'/(2P)*b = B has no rational solution even with a
denominator and a degree beyond the solver's bound (SymPy's answers are in
test_integrate_sqrt_weighted_reference.json, written by the _make.py
script beside this file)."""

import json
import random
from pathlib import Path

import mpmath
import pytest

import tessaryn as T

def build(text):
    pool = T.ExprPool()
    x = pool.symbol("x")
    def sqrt(e):
        return T.sqrt(pool.integer(e) if isinstance(e, int) else e)

    env = {"x": x, "sqrt": sqrt, "R": pool.rational, "log": T.log}
    return pool, x, eval(text, env)  # noqa: S307 - fixed table


def differentiates_back(F, f, x, lo, hi):
    dF = T.diff(F, x).value
    rnd = random.Random(2026)
    checked = 0
    for _ in range(2000):
        if checked == 20:
            break
        t = rnd.uniform(lo, hi)
        try:
            want = T.eval_expr(f, {x: t})
            got = T.eval_expr(dF, {x: t})
        except Exception:  # noqa: BLE001 - off the real domain
            continue
        if not mpmath.isfinite(want) or abs(want) > 1e8:
            continue
        assert got == pytest.approx(want, rel=1e-9, abs=1e-9), (str(F), t)
        checked += 1
    assert checked == 20, str(f)


# (integrand, interval inside the real domain)
CLOSED_FORMS = [
    ("(x**2 + 1)*sqrt(2*x + 3)", (-1.4, 4)),
    ("sqrt(2*x + 3)/(2*x + 3)**2", (-1.4, 4)),
    ("sqrt(x**2 + 1)", (-4, 4)),
    ("1/sqrt(x**2 + 1)", (-4, 4)),
    ("1/sqrt(x**2 - 1)", (1.05, 4)),
    ("1/sqrt(x**2 - 1)", (-4, -1.05)),
    ("1/sqrt(3 + 2*x - x**2)", (-0.95, 2.95)),
    ("1/sqrt(4*x**2 + 4*x + 5)", (-4, 4)),
    ("(2*x - 1)*sqrt(x**2 + 2*x + 5)", (-4, 4)),
    ("x**3*sqrt(x**2 + 1)", (-4, 4)),
    ("x**5*sqrt(3 + 2*x - x**2)", (-0.95, 2.95)),
    ("x**4/sqrt(3 + 2*x - x**2)", (-0.95, 2.95)),
    ("(x**2 + 1)*sqrt(x**2 + 1)", (-4, 4)),
    ("(x**2 + 1)**2*sqrt(x**2 + 1)", (-4, 4)),
    ("1/((x**2 + 1)*sqrt(x**2 + 1))", (-4, 4)),
    ("1/((2*x**2 - 3*x - 2)**2*sqrt(2*x**2 - 3*x - 2))", (2.05, 5)),
    ("x*sqrt(7)", (-4, 4)),
    ("x**2*sqrt(x**3 + 1)", (-0.9, 3)),
    ("(8*x**5 + 12*x**3 + 5*x**2 + 4*x + 3)*sqrt(x**4 + x + 1)/(x**4 + x + 1)/2", (-3, 3)),
]


@pytest.mark.parametrize("text,interval", CLOSED_FORMS)
def test_closed_forms_and_algebraic_parts_differentiate_back(text, interval):
    pool, x, f = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        pytest.fail(f"{text}: {e.code} {e}")
    s = str(r.value)
    assert "I" not in s.replace("EllipticPi", "").replace("Integral", ""), s
    differentiates_back(r.value, f, x, *interval)


REFERENCE = json.loads(Path(__file__).with_name("test_integrate_sqrt_weighted_reference.json").read_text())


@pytest.mark.parametrize("case", REFERENCE["elementary"], ids=lambda c: c["G"])
def test_known_elementary_integrands_get_no_verdict(case):
    pool, x, f = build(case["f"])
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code != "E-INT-004", (case["G"], str(e))
        return
    differentiates_back(r.value, f, x, *case["interval"])


@pytest.mark.parametrize("case", REFERENCE["verdict_checks"], ids=lambda c: c["B"] + " on " + c["P"])
def test_every_non_elementary_verdict_is_rechecked(case):
    """An E-INT-004 on B*sqrt(P) stands only where SymPy (in the fixture)
    found every residue zero and no rational b: the two facts the verdict
    of an empty logarithmic part rests on."""
    pool, x, B = build(case["B"])
    P = eval(case["P"], {"x": x, "R": pool.rational})  # noqa: S307 - fixture
    f = B * T.sqrt(P)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        if e.code == "E-INT-004":
            assert case["residues_zero"] and case["no_algebraic_part"], (case, str(e))
        else:
            assert e.code == "E-INT-001", str(e)
        return
    differentiates_back(r.value, f, x, 0.1, 3)
