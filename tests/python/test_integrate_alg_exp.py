"""integrate over algebraic coefficient fields of the exponential case: one
square root, one radical, two square roots, a nested square root and the
exponential of an algebraic argument. Every answer differentiates back to
mpmath's value of the integrand at 20 random points; known non-elementary
integrands get E-INT-004 or a special-function answer (never a wrong
elementary one); give-ups on reducible fields stay E-INT-001; budget stops
keep their code."""

import math

import mpmath
import pytest

import tessaryn as T
from mp_rebuild import assert_differentiates_back, value

mpmath.mp.dps = 30


def build(text):
    pool = T.ExprPool()
    x = pool.symbol("x")

    def wrap(a):
        return pool.integer(a) if isinstance(a, int) else a

    ns = {name: (lambda name: lambda a: pool.func(name, [wrap(a)]))(name) for name in ("exp", "log", "sqrt", "cbrt")}
    ns.update(x=x, R=lambda p, q: pool.rational(p, q), I=pool.integer)
    return eval(text, {"__builtins__": {}}, ns), x  # noqa: S307


def reference(text, t):
    ns = {"x": t, "exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt, "cbrt": mpmath.cbrt,
          "R": lambda p, q: mpmath.mpf(p) / q, "I": mpmath.mpf}
    try:
        v = eval(text, {"__builtins__": {}}, ns)  # noqa: S307
    except (ZeroDivisionError, ValueError):
        return None
    return None if isinstance(v, mpmath.mpc) or not mpmath.isfinite(v) else v


# (integrand, a rule the derivation must contain, or None)
ELEMENTARY = [
    ("exp(sqrt(x))", None),
    ("sqrt(x)*exp(sqrt(x))", None),
    ("exp(x)*x**R(3,2) + R(3,2)*sqrt(x)*exp(x)", "risch_exp_sqrt_poly"),
    ("(2*x*sqrt(x**2 + 1) + x/sqrt(x**2 + 1))*exp(x**2)", "risch_exp_sqrt_poly"),
    ("(sqrt(x) + 1/(2*sqrt(x)))*exp(x)", "risch_exp_sqrt_poly"),
    ("(x**R(1,3) + R(1,3)*x**R(-2,3))*exp(x)", "risch_exp_radical_poly"),
    ("(2*(x + 1)**R(1,3) + R(1,3)*(x + 1)**R(-2,3))*exp(2*x)", "risch_exp_radical_poly"),
    ("(sqrt(x) + sqrt(x + 1) + 1/(2*sqrt(x)) + 1/(2*sqrt(x + 1)))*exp(x)", "risch_exp_compositum_poly"),
    ("exp(x)*(sqrt(x + sqrt(x)) + (1 + 1/(2*sqrt(x)))/(2*sqrt(x + sqrt(x))))", "risch_exp_nested_radical_poly"),
    ("(x + sqrt(8) - 2*sqrt(2))*exp(x**2)", None),
    ("(x + I(4)**R(1,4) - sqrt(2))*exp(x**2)", None),
]


@pytest.mark.parametrize("text,rule", ELEMENTARY)
def test_elementary_integrands_differentiate_back(text, rule):
    f, x = build(text)
    r = T.integrate(f, x)
    assert r.steps, text
    if rule is not None:
        assert rule in [s["rule"] for s in r.steps], (text, [s["rule"] for s in r.steps])
    assert_differentiates_back(r.value, x, text, reference)


def test_exp_of_sqrt_has_the_closed_form():
    f, x = build("exp(sqrt(x))")
    F = T.integrate(f, x).value
    for t in (0.3, 1.0, 2.2):
        want = (2 * math.sqrt(t) - 2) * math.exp(math.sqrt(t))
        assert value(F, x, t) == pytest.approx(want, rel=1e-12)


# Non-elementary (erfi, incomplete gamma, Ei and relatives).
@pytest.mark.parametrize("text", ["sqrt(x)*exp(x)", "x**R(1,3)*exp(x)", "(sqrt(x) + sqrt(x + 1))*exp(x)",
                                  "sqrt(x + sqrt(x))*exp(x)", "exp(sqrt(x))/x", "sqrt(x**2 + 1)*exp(x**2)"])
def test_non_elementary_integrands_get_no_elementary_answer(text):
    f, x = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code == "E-INT-004", (text, str(e))
    else:
        # A special function may take the verdict; it must be right.
        assert_differentiates_back(r.value, x, text, reference)


# The field is not a field (√x + √(4x) = 3√x; √((x + 1)²) = |x + 1|): no verdict.
@pytest.mark.parametrize("text", ["(sqrt(x) + sqrt(4*x))*exp(x)", "(1 - sqrt(x**2 + 2*x + 1)/(x + 1))*exp(x**2)"])
def test_reducible_fields_give_no_verdict(text):
    f, x = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code == "E-INT-001", (text, str(e))
    else:
        assert_differentiates_back(r.value, x, text, reference)


@pytest.mark.parametrize("text", ["(sqrt(x) + sqrt(x + 1))*exp(x)", "sqrt(x + sqrt(x))*exp(x)"])
def test_budget_stops_keep_their_code(text):
    f, x = build(text)
    T.request_cancel()
    with pytest.raises(T.BudgetExceededError):
        T.integrate(f, x)
