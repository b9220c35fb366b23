"""Rigorous enclosures of the special functions inside bound_on_box: gamma,
digamma, trigamma, dilog, Fresnel S and C, Bessel J0 and J1, Lambert W and
the exponential, logarithmic, sine and cosine integrals, against the pinned
mpmath extremes of test_validated_special_reference.json (written by
test_validated_special_reference_make.py), and the rules' refusals.
"""

import json
import os
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_validated_special_reference.json")) as f:
    REF = json.load(f)

NAMES = ["gamma", "digamma", "trigamma", "dilog", "fresnels", "fresnelc", "bessel_j0", "bessel_j1", "lambert_w",
         "exp_integral_ei", "log_integral", "sin_integral", "cos_integral", "sinh_integral", "cosh_integral"]
FUNCS = {n: getattr(T, n) for n in NAMES}


@pytest.fixture
def pool():
    return T.ExprPool()


def check(enc, lo, hi):
    """enc contains [lo, hi] and is tight to 1e-6 (relative above 1)."""
    lo, hi = Fraction(lo), Fraction(hi)
    assert Fraction(enc.lower) <= lo and Fraction(enc.upper) >= hi, (enc, float(lo), float(hi))
    slack = Fraction(1, 10**6)
    assert Fraction(enc.lower) >= lo - slack * max(1, abs(lo)), (enc, float(lo))
    assert Fraction(enc.upper) <= hi + slack * max(1, abs(hi)), (enc, float(hi))
    assert not enc.budget_exhausted


@pytest.mark.parametrize("case", REF["boxes"], ids=lambda c: f"{c['function']}[{c['lo']}]")
def test_special_rules_enclose_the_range_tightly(pool, case):
    x = pool.symbol("x")
    enc = T.bound_on_box(FUNCS[case["function"]](x), [(x, case["lo"], case["hi"])])
    check(enc, case["min"], case["max"])


@pytest.mark.parametrize("case", REF["pairs"], ids=lambda c: c["expr"])
def test_compositions_on_two_dimensional_boxes(pool, case):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = eval(case["expr"], dict(FUNCS), {"x": x, "y": y})
    enc = T.bound_on_box(e, [(x, case["lo"], case["hi"]), (y, case["lo"], case["hi"])], tol=1e-7)
    # The grid extremes lie inside the true range: containment, and a width
    # close to theirs.
    assert Fraction(enc.lower) <= Fraction(case["min"]) and Fraction(enc.upper) >= Fraction(case["max"])
    assert enc.width <= float(Fraction(case["max"]) - Fraction(case["min"])) + 1e-3


DOMAIN = "shrink the box so the argument stays strictly inside the function's domain, or split the box around " \
         "the singularity and bound each piece separately"


def test_rule_refusals_carry_their_texts(pool):
    x = pool.symbol("x")
    cases = [
        ("gamma", (-0.9, -0.1), "gamma of an argument whose enclosure reaches 0 or below (poles sit at every "
                                "non-positive integer)"),
        ("digamma", (-1.9, -1.1), "digamma of an argument whose enclosure reaches 0 or below (poles sit at every "
                                  "non-positive integer)"),
        ("trigamma", (-3.0, -2.5), "trigamma of an argument whose enclosure reaches 0 or below (double poles sit "
                                   "at every non-positive integer)"),
        ("dilog", (1.0, 2.0), "dilog of an argument whose enclosure reaches the branch point at 1 (the cut runs "
                              "along [1, \u221e))"),
        ("lambert_w", (-1.0, -0.5), "lambert_w of an argument whose enclosure reaches -1/e or below (the "
                                    "principal branch has a branch point there, where every derivative is "
                                    "unbounded)"),
        ("cos_integral", (-2.0, -1.0), "Ci(x) is complex for x \u2264 0"),
        ("cosh_integral", (-2.0, -1.0), "Chi(x) is complex for x \u2264 0"),
        ("log_integral", (-1.0, -0.5), "li(x) is complex for x < 0"),
        # A singularity inside the box: the tiny box around it keeps the text.
        ("exp_integral_ei", (-1.0, 1.0), "Ei has a logarithmic singularity the box straddles"),
        ("log_integral", (0.5, 1.5), "li has a logarithmic singularity at x = 1 that the box straddles"),
    ]
    for name, (lo, hi), text in cases:
        with pytest.raises(T.ValidatedError) as info:
            T.bound_on_box(FUNCS[name](x), [(x, lo, hi)])
        err = info.value
        assert err.code == "E-VALIDATED-003", (name, str(err))
        assert str(err) == f"[E-VALIDATED-003] domain violation on the box: {text}\nRemediation: {DOMAIN}"


def test_special_functions_are_supported_and_mix_with_elementary_ones(pool):
    x = pool.symbol("x")
    for name in NAMES:
        assert T.bounds_supported(FUNCS[name](x)).supported, name
    # gamma(x+1) = x gamma(x) on a box: both sides enclose the same range.
    a = T.bound_on_box(T.gamma(x + 1), [(x, 0.5, 2.0)])
    b = T.bound_on_box(x * T.gamma(x), [(x, 0.5, 2.0)])
    assert abs(a.lower - b.lower) < 1e-8 and abs(a.upper - b.upper) < 1e-8
    # W(x e^x) = x for x >= -1.
    w = T.bound_on_box(T.lambert_w(x * T.exp(x)) - x, [(x, -0.5, 2.0)])
    assert w.lower <= 0 <= w.upper and w.width < 1e-8


def test_ei_beyond_the_series_reach_is_refused(pool):
    # Ei's series in the argument needs k >= 2|x| + 2 of at most 256 terms:
    # an enclosure beyond 127.5 is refused with its magnitude, not answered
    # with an exhausted search.
    x = pool.symbol("x")
    prefix = "exponential-integral series over an argument enclosure of magnitude "
    for lo, hi in [(150.0, 150.1), (-150.1, -150.0)]:
        with pytest.raises(T.ValidatedError) as info:
            T.bound_on_box(T.exp_integral_ei(x), [(x, lo, hi)])
        err = info.value
        assert err.code == "E-VALIDATED-004", str(err)
        text = str(err).split("\n")[0]
        assert prefix in text, text
        assert abs(float(text.split(prefix)[1])) >= 150.0, text
    # Well inside the reach Ei is still enclosed tightly; it is monotone on
    # both boxes, so its range is its values at the ends (mpmath, pinned).
    # Near 6e15 the tolerance is relative 1e-13.
    cases = [((40.0, 40.1), 1e3, "6039718263611241.57835923141851", "6657825191607100.03582310460332"),
             ((-40.1, -40.0), 1e-9, "-1.03677326145165697215064188915e-19", "-9.35826200072647078763624895782e-20")]
    for (lo, hi), tol, ref_lo, ref_hi in cases:
        check(T.bound_on_box(T.exp_integral_ei(x), [(x, lo, hi)], tol=tol), Fraction(ref_lo), Fraction(ref_hi))
