"""verified_integral, verified_sign and verified_no_roots: integrals against
mpmath.quad at 60 digits and eleven smooth ones at the tolerance 1e-12
against it at 30 (test_verified_reference.json, written by
test_verified_reference_make.py), verdict tables, the refusals and their
texts, and budgets, cancellation and Ctrl-C in child processes.
"""

import json
import math
import os
import subprocess
import sys
import textwrap
from fractions import Fraction

import mpmath
import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_verified_reference.json")) as f:
    REF = json.load(f)

FUNCS = {n: getattr(T, n) for n in ("exp", "log", "sin", "cos", "sqrt", "asin", "gamma", "dilog", "erf", "atan")}


@pytest.fixture
def pool():
    return T.ExprPool()


@pytest.fixture
def x(pool):
    return pool.symbol("x")


@pytest.mark.parametrize("case", REF["integrals"], ids=lambda c: f"{c['expr']}[{c['a']},{c['b']}]")
def test_integrals_contain_the_reference(pool, x, case):
    e = eval(case["expr"], dict(FUNCS), {"x": x})
    enc = T.verified_integral(e, x, float(case["a"]), float(case["b"]))
    v = Fraction(case["value"])
    assert Fraction(enc.lower) <= v <= Fraction(enc.upper), (enc, case["value"])
    # Every panel meets its share of tol, except the last ones at a domain
    # edge (closed by width x range at 2^-60 of the interval).
    assert enc.width <= (2e-9 if not enc.budget_exhausted else 1e-8), enc


@pytest.mark.parametrize("case", REF["smooth"], ids=lambda c: f"{c['expr']}[{c['a']},{c['b']}]")
def test_smooth_integrals_meet_a_fine_tolerance(pool, x, case):
    tol = 1e-12
    e = eval(case["expr"], dict(FUNCS), {"x": x})
    enc = T.verified_integral(e, x, float(case["a"]), float(case["b"]), tol=tol)
    v = Fraction(case["value"])
    assert Fraction(enc.lower) <= v <= Fraction(enc.upper), (enc, case["value"])
    # Without budget_exhausted every accepted piece met its share of tol; the
    # sum's padding and the outward conversion to doubles add a few ulps.
    if not enc.budget_exhausted:
        assert enc.width <= tol + 1e-15 * max(1.0, abs(float(v))), enc
    else:
        # sqrt(x): the last panel at 0 is closed by width x range at the
        # tiny width, the rest meets the tolerance.
        assert case["expr"] == "sqrt(x)" and enc.width <= 10 * tol, enc


@pytest.mark.parametrize("case", REF["removable"], ids=lambda c: f"{c['expr']}[{c['a']},{c['b']}]")
def test_removable_ends_meet_a_fine_tolerance_in_few_panels(pool, x, case):
    tol = 1e-12
    e = eval(case["expr"], dict(FUNCS), {"x": x})
    enc = T.verified_integral(e, x, float(case["a"]), float(case["b"]), tol=tol)
    v = Fraction(case["value"])
    assert Fraction(enc.lower) <= v <= Fraction(enc.upper), (enc, case["value"])
    assert not enc.budget_exhausted and enc.width <= tol + 1e-15 * max(1.0, abs(float(v))), enc
    # The panel at the removable end is closed by the Taylor models of the
    # derivative quotient once it is a few bisections wide; width x range
    # alone needs it about 2^-20 wide, at 260 to 600 panels for these.
    assert enc.subdivisions <= 100, enc


def _offset_integrands(pool, x):
    """(name, integrand, a, b, exact integral) with an integral far below the
    rounding of the terms: panels far from 0 or narrow, where a model built
    on a rounded centre and a padded radius but integrated with the exact
    half-width misses it by about 2^-prec (|centre| / half-width)."""
    import mpmath

    with mpmath.workdps(110):
        s1 = Fraction(mpmath.nstr(mpmath.sin(1), 105))
        two_sin1 = Fraction(mpmath.nstr(2 * mpmath.sin(1), 105))
    third = pool.rational(1, 3)
    rows = []
    for c in (0, 2**20, 3 * 2**30 + 5):
        q = pool.rational(s1.numerator, s1.denominator)
        rows += [
            (f"(x-{c})^2-1/3", (x - c) ** 2 - third, c - 1.0, c + 1.0, Fraction(0)),
            (f"(x-{c})^4-(x-{c})^2/5*3", (x - c) ** 4 - (x - c) ** 2 * pool.rational(3, 5), c - 1.0, c + 1.0,
             Fraction(2, 5) - Fraction(2, 5)),
            # int of cos(x - c) over [c - 1, c + 1] is 2 sin(1); the rational
            # q, sin(1) to 105 digits, leaves about 1e-105 of it.
            (f"cos(x-{c})-q", T.cos(x - c) - q, c - 1.0, c + 1.0, two_sin1 - 2 * s1),
        ]
    m = Fraction(2**40) + Fraction(1, 2**11)
    rows.append(("(x-m)^2-h^2/3 narrow", (x - pool.rational(m.numerator, m.denominator)) ** 2
                 - pool.rational(1, 3 * 2**22), float(2**40), 2.0**40 + 2.0**-10, Fraction(0)))
    return rows


@pytest.mark.parametrize("prec", [64, 128, 200])
def test_integrals_far_from_zero_contain_tiny_exact_values(pool, x, prec):
    for name, e, a, b, v in _offset_integrands(pool, x):
        enc = T.verified_integral(e, x, a, b, prec=prec, tol=1e-6)
        assert Fraction(enc.lower) <= v <= Fraction(enc.upper), (name, prec, enc)
        assert not enc.budget_exhausted, (name, prec, enc)


def test_integral_edge_cases(pool, x):
    zero = T.verified_integral(T.exp(x), x, 0.5, 0.5)
    assert (zero.lower, zero.upper, zero.subdivisions, zero.budget_exhausted) == (0.0, 0.0, 0, False)
    # A removable singularity is closed by the quotient of derivatives, not
    # refused; a singularity of order two by the second pair.
    assert not T.verified_integral(T.log(1 + x) / x, x, 0.0, 1.0).budget_exhausted
    assert not T.verified_integral((1 - T.cos(x)) / (x * x), x, 0.0, 1.0).budget_exhausted
    # Coarser tolerances take fewer panels.
    fine = T.verified_integral(T.exp(-x * x), x, -2.0, 3.0)
    coarse = T.verified_integral(T.exp(-x * x), x, -2.0, 3.0, tol=1e-4)
    assert coarse.subdivisions <= fine.subdivisions and coarse.width <= 1e-4


def test_removable_singularities_at_points_no_float_is(pool, x):
    """A removable singularity at an interior rational point that is not a
    float (3/10, 1/3) is closed at its exact zero; the enclosures hold the
    value mpmath gives. A true pole beside such a point is still refused."""
    R = pool.rational
    cases = [
        (T.sin(x - R(3, 10)) / (x - R(3, 10)), lambda v: mpmath.sinc(v - mpmath.mpf(3) / 10), 0.0, 1.0),
        (T.sin(x - R(1, 3)) / (x - R(1, 3)), lambda v: mpmath.sinc(v - mpmath.mpf(1) / 3), 0.0, 1.0),
        ((T.exp(3 * x - 1) - 1) / (3 * x - 1), lambda v: mpmath.expm1(3 * v - 1) / (3 * v - 1) if 3 * v != 1 else 1,
         -1.0, 2.0),
    ]
    with mpmath.workdps(30):
        for e, f, a, b in cases:
            enc = T.verified_integral(e, x, a, b)
            ref = mpmath.quad(f, [a, mpmath.mpf(3) / 10, mpmath.mpf(1) / 3, b])
            assert mpmath.mpf(enc.lower) <= ref <= mpmath.mpf(enc.upper), (str(e), enc, ref)
            assert enc.width <= 1e-8 and not enc.budget_exhausted, (str(e), enc)
    with pytest.raises(T.ValidatedError, match="E-VALIDATED-003"):
        T.verified_integral(T.sin(x - R(3, 10)) / (x - R(3, 10) + R(1, 10 ** 6)), x, 0.0, 1.0)


REMEDIATION = {
    "E-VALIDATED-001": "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, tan, "
                       "asin, acos, atan, sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; piecewise and "
                       "non-smooth nodes cannot be Taylor-modelled",
    "E-VALIDATED-003": "shrink the box so the argument stays strictly inside the function's domain, or split the "
                       "box around the singularity and bound each piece separately",
    "E-VALIDATED-005": "check that lo <= hi for every variable and that order >= 1",
}


def test_integral_refusals(pool, x):
    cases = [
        (lambda: T.verified_integral(x, x, 1.0, 0.0), "E-VALIDATED-005",
         "invalid request: verified_integral requires a <= b"),
        (lambda: T.verified_integral(x, x, 0.0, math.inf), "E-VALIDATED-005",
         "invalid request: integration bounds must be finite; infinite-limit improper integrals are not supported"),
        (lambda: T.verified_integral(x, x, 0.0, 1.0, order=0), "E-VALIDATED-005",
         "invalid request: Taylor order must be in 1..=24"),
        (lambda: T.verified_integral(-T.log(x), x, 0.0, 1.0), "E-VALIDATED-003",
         "domain violation on the box: no rigorous enclosure of the integrand could be built near the left "
         "endpoint x \u2248 0.0000000000000000004336808689942018. The Taylor-model rule that stopped there was: log "
         "of an argument whose enclosure reaches 0 or below"),
        (lambda: T.verified_integral(1 / T.sqrt(1 - x * x), x, 0.0, 1.0), "E-VALIDATED-003",
         "domain violation on the box: no rigorous enclosure of the integrand could be built near the right "
         "endpoint x \u2248 1. The Taylor-model rule that stopped there was: sqrt of an argument whose enclosure "
         "reaches 0 or below (derivatives blow up at 0)"),
        (lambda: T.verified_integral(T.floor(x), x, 0.0, 1.0), "E-VALIDATED-001",
         "no rigorous Taylor model rule for function `floor`"),
    ]
    for call, code, text in cases:
        with pytest.raises(T.ValidatedError) as info:
            call()
        assert str(info.value) == f"[{code}] {text}\nRemediation: {REMEDIATION[code]}"


def test_sign_verdicts(pool, x):
    pi = pool.symbol("pi")
    jordan = T.sin(x) - 2 * x / pi
    cases = [
        (x * x - 2, [(x, 2.0, 3.0)], "positive", "true"),
        (x * x - 2, [(x, 0.0, 3.0)], "positive", "false"),     # the centre witnesses
        (x * x - 2, [(x, -3.0, -2.0)], "negative", "false"),
        (2 - x * x, [(x, -1.0, 1.0)], "positive", "true"),
        (x * x, [(x, -1.0, 1.0)], "nonnegative", "undecided"),  # minimum 0 inside: never collapsed
        (jordan, [(x, 0.0, math.pi / 2)], "nonnegative", "true"),  # collars at both ends
        (jordan, [(x, 0.0, 1.5)], "positive", "false"),         # strict, zero at the end
        (jordan, [(x, 1e-12, 1.5)], "nonnegative", "true"),     # proved on [0, 1.5]
        (-jordan, [(x, 0.0, 1.5)], "nonpositive", "true"),
        (T.exp(x) - 1 - x, [(x, -1.0, 1.0)], "nonnegative", "undecided"),
    ]
    for e, box, pred, want in cases:
        assert T.verified_sign(e, box, pred) == want, (pred, box)
    y = pool.symbol("y")
    # Two variables: no collars; an undecided search stays undecided.
    assert T.verified_sign(x * x + y * y + 1, [(x, -1.0, 1.0), (y, -1.0, 1.0)], "positive") == "true"
    assert T.verified_sign(x * x + y * y, [(x, -1.0, 1.0), (y, -1.0, 1.0)], "nonnegative") == "undecided"


def test_root_verdicts(pool, x):
    cases = [
        (x * x - 2, [(x, -2.0, 2.0)], "false"),     # centre -2, face point 2
        ((x - 1) ** 2, [(x, 0.0, 3.0)], "undecided"),  # a double root: no sign change
        ((x - 1) ** 2, [(x, 0.0, 2.0)], "false"),    # the centre is exactly the root
        (T.exp(x), [(x, 0.0, 2.0)], "true"),
        (T.sin(x), [(x, 3.0, 3.3)], "false"),
        (T.gamma(x) - 1, [(x, 1.5, 1.9)], "true"),
    ]
    for e, box, want in cases:
        assert T.verified_no_roots(e, box) == want, box


def test_verdict_argument_checks(pool, x):
    with pytest.raises(ValueError, match=r"^verified_sign: the box must constrain at least one variable$"):
        T.verified_sign(x, [], "positive", prec=0)
    with pytest.raises(ValueError, match=r"^verified_no_roots: the box must constrain at least one variable$"):
        T.verified_no_roots(x, [])
    with pytest.raises(ValueError, match=r"precision must be between 1 and 16777216 bits \(got 0\)"):
        T.verified_sign(x, [(x, 0.0, 1.0)], "Positive", prec=0)
    with pytest.raises(ValueError) as info:
        T.verified_sign(x, [(x, 0.0, 1.0)], "Positive")
    assert str(info.value) == ("verified_sign: predicate must be one of 'positive', 'negative', 'nonnegative', "
                               "'nonpositive', got \"Positive\"")
    with pytest.raises(T.ValidatedError, match="E-VALIDATED-001"):
        T.verified_sign(T.floor(x), [(x, 0.0, 1.0)], "positive")
    with pytest.raises(T.ValidatedError, match="E-VALIDATED-001"):
        T.verified_no_roots(T.floor(x), [(x, 0.0, 1.0)])


CHILD = textwrap.dedent("""
    import time
    import tessaryn as T
    p = T.ExprPool()
    x = p.symbol("x")
""")


@pytest.mark.serial
def test_wall_clock_cancel_and_ctrl_c_stop_an_integral():
    # tol=0 asks for panels down to the tiny width: the call would not end.
    code = CHILD + textwrap.dedent("""
        import os, signal, threading
        from fractions import Fraction
        e = T.exp(-x * x) * T.sin(40 * x)
        forever = dict(tol=0.0, max_subdivisions=10**9)
        v = Fraction(%r)
        T.push_budget(wall_ms=200)
        t = time.monotonic()
        enc = T.verified_integral(e, x, 0.0, 3.0, **forever)
        took = time.monotonic() - t
        T.pop_budget()
        print(enc.budget_exhausted, took < 5.0, Fraction(enc.lower) <= v <= Fraction(enc.upper))
        # A cancel requested before the call accepts the whole range as one
        # piece, and stays set.
        T.request_cancel()
        enc = T.verified_integral(e, x, 0.0, 3.0, **forever)
        print(T.is_cancelled(), enc.budget_exhausted, enc.subdivisions,
              Fraction(enc.lower) <= v <= Fraction(enc.upper))
        T.clear_cancel()
        threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        t = time.monotonic()
        try:
            T.verified_integral(e, x, 0.0, 3.0, **forever)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", time.monotonic() - t < 5.0)
        print(T.is_cancelled())
    """ % REF["slow"]["value"])
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True", "True", "True", "True", "0", "True", "interrupted", "True",
                                  "False"]


def test_a_stop_of_the_removable_closure_gives_a_wider_enclosure(pool, x):
    # The panel at 0 of sin(x)/x needs the derivative quotient cos(x)/1,
    # whose differentiation and simplification run under the budget: a step
    # limit or a cancel requested before the call stops them (or the search
    # before them), and the call answers an enclosure of Si(1), wider and
    # marked, never an error.
    e = T.sin(x) / x
    si1 = sum(Fraction((-1) ** k, (2 * k + 1) * math.factorial(2 * k + 1)) for k in range(12))

    def check(enc, how):
        assert isinstance(enc, T.Enclosure), (how, enc)
        assert enc.lower == -math.inf or Fraction(enc.lower) <= si1, (how, enc)
        assert enc.upper == math.inf or si1 <= Fraction(enc.upper), (how, enc)
        if not enc.width <= 1e-9:
            assert enc.budget_exhausted, (how, enc)

    answers = []
    k = 1
    while k <= 400:
        T.push_budget(max_steps=k)
        try:
            enc = T.verified_integral(e, x, 0.0, 1.0)
        finally:
            T.pop_budget()
        check(enc, k)
        answers.append(enc)
        k += 1 + k // 8
    T.request_cancel()
    try:
        enc = T.verified_integral(e, x, 0.0, 1.0)
    finally:
        T.clear_cancel()
    check(enc, "cancel")
    assert enc.budget_exhausted
    # The sweep meets the unbounded answer, the mean value bound of the
    # closure and the whole answer.
    assert any(a.budget_exhausted and a.width == math.inf for a in answers)
    assert any(a.budget_exhausted and a.width < math.inf for a in answers)
    assert not answers[-1].budget_exhausted
    assert not T.verified_integral(e, x, 0.0, 1.0).budget_exhausted


@pytest.mark.serial
def test_budgets_give_wider_answers_never_errors():
    code = CHILD + textwrap.dedent("""
        T.push_budget(max_steps=5)
        enc = T.verified_integral(T.exp(-x * x) * T.sin(40 * x), x, 0.0, 3.0, tol=1e-14)
        T.pop_budget()
        print(enc.budget_exhausted, enc.lower <= enc.upper)
        T.push_budget(max_steps=3)
        v = T.verified_no_roots((x - 1) ** 2, [(x, 0.0, 3.0)])
        T.pop_budget()
        print(v)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True", "undecided"]
