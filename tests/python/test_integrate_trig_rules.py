"""The rule integrator's trigonometric, exponential and inverse-trigonometric
families through integrate: one table per family, with the rule (step tag)
that must answer each integrand. Every answer is differentiated back by
central differences and compared with mpmath's value of the integrand at
random real points, and must be real wherever the integrand is; parametric
integrands are checked with their parameters bound to sample values."""

import math
import random
import zlib

import mpmath
import pytest

import tessaryn as T

mpmath.mp.dps = 30
NAMES = ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "asin", "acos", "asinh", "atanh", "tanh")

# (integrand, tag that must appear among the steps)
TRIG_LINEARIZE = [
    ("sin(x)**2", "int_trig_linearize"), ("cos(x)**3", "int_trig_linearize"),
    ("sin(2*x + 1)**4", "int_trig_linearize"), ("sin(x)*cos(x)", "int_trig_linearize"),
    ("sin(3*x)*cos(5*x)", "int_trig_linearize"), ("sin(x)**2*cos(x)**6", "int_trig_linearize"),
    ("cos(x)**8", "int_trig_linearize"), ("sin(x)*cos(a + x)", "int_trig_linearize"),
    ("sin(a*x + b)**2", "int_trig_linearize"), ("sin(a*x)*sin(b*x)", "int_trig_linearize"),
    ("sin(x)*sin(2*x)*sin(3*x)", "int_trig_linearize"),
]
POLY_EXP_TRIG = [
    ("x**3*sin(2*x + 1)", "int_poly_trig_ibp"), ("(x**2 + 1)*cos(3*x)", "int_poly_trig_ibp"),
    ("x*sin(a*x)", "int_poly_trig_ibp"), ("x*exp(x)", "int_x_exp"), ("5*x*exp(x)", "int_x_exp"),
    ("exp(2*x)*sin(3*x)", "int_exp_trig_ibp"), ("exp(-x)*cos(2*x + 1)", "int_exp_trig_ibp"),
    ("exp(a*x)*cos(b*x)", "int_exp_trig_ibp"),
]
INVERSE_TRIG = [
    ("atan(x)", "int_inverse_trig_ibp"), ("x*atan(x)", "int_inverse_trig_ibp"), ("asin(x)", "int_inverse_trig_ibp"),
    ("acos(x)", "int_inverse_trig_ibp"), ("x**2*asinh(x)", "int_inverse_trig_ibp"),
    ("atanh(x)", "int_inverse_trig_ibp"), ("asin(x)**2", "int_inverse_trig_ibp"),
    ("asinh(x)**2", "int_inverse_trig_ibp"), ("(x**2 + 1)*atan(x)", "int_inverse_trig_ibp"),
]
RECIPROCAL = [
    ("cos(x)**-2", "int_trig_reciprocal_sq"), ("sin(2*x + 1)**-2", "int_trig_reciprocal_sq"),
    ("tan(x)**2", "int_trig_reciprocal_sq"), ("sin(x)**-1", "int_reciprocal_trig_power"),
    ("cos(x)**-3", "int_reciprocal_trig_power"), ("sin(3*x)**-5", "int_reciprocal_trig_power"),
    ("cos(2*x + 1)**-8", "int_reciprocal_trig_power"),
]
HALF_ANGLE = [
    ("1/(2 + cos(x))", "int_weierstrass_trig"), ("1/(3 + sin(x))", "int_weierstrass_trig"),
    ("1/(5 - 3*cos(x))", "int_weierstrass_trig"), ("1/(2 + sin(x) + cos(x))", "int_weierstrass_trig"),
    ("1/(2 + cos(x))**2", "int_weierstrass_trig"), ("sin(x)/(2 + sin(x))", "int_weierstrass_trig"),
    ("1/(1 + 2*cos(x))", "int_weierstrass_trig"),
]
# Beyond the rule table: odd powers by a substitution, tangents and
# cotangents by the trigonometric form of u-substitution.
SUBSTITUTIONS = [
    ("sin(x)**9", "u_substitution"), ("sin(x)**3/cos(x)**5", "u_substitution"),
    ("sin(x)**7*cos(x)**8", "u_substitution"), ("sin(x)**-9", "u_substitution"),
    ("cos(x)**10", "int_trig_linearize"), ("1/tan(a + b*x)", "u_substitution"), ("tan(x)", "u_substitution"),
    ("cos(x)/sin(x)", "u_substitution"), ("tan(x)**5", "u_substitution"),
]
# Answers that needed a real form: the integrand is real on the whole line
# (or on both sides of its poles), so the antiderivative must be too.
REAL_FORMS = [("tanh(x)", None), ("1/(x**2 - 2)", None), ("cos(x)/sin(x)", None), ("1/x", None),
              ("1/(x - 3)", None), ("tan(2*x + 1)", None), ("1/(x*log(x))", None)]

TABLE = TRIG_LINEARIZE + POLY_EXP_TRIG + INVERSE_TRIG + RECIPROCAL + HALF_ANGLE + SUBSTITUTIONS + REAL_FORMS


def ns_tessaryn(pool):
    ns = {n: (lambda n: lambda u: pool.func(n, [u]))(n) for n in NAMES}
    ns.update(x=pool.symbol("x"), a=pool.symbol("a"), b=pool.symbol("b"))
    return ns


def mp_value(text, t, params):
    ns = {n: getattr(mpmath, n) for n in NAMES}
    ns.update(x=mpmath.mpf(t), **{k: mpmath.mpf(v) for k, v in params.items()})
    try:
        v = eval(text, {"__builtins__": {}}, ns)  # noqa: S307
    except (ZeroDivisionError, ValueError):
        return None
    if isinstance(v, mpmath.mpc):
        return None if abs(v.imag) > 1e-25 else float(v.real)
    return float(v) if mpmath.isfinite(v) else None


def our_value(F, bindings):
    try:
        v = T.eval_expr(F, bindings)
    except Exception:  # noqa: BLE001 - F not real (or not defined) there
        return "none"
    if isinstance(v, complex):
        return "complex" if abs(v.imag) > 1e-9 * (abs(v.real) + 1) else v.real
    return v if math.isfinite(v) else "none"


@pytest.mark.parametrize("text,tag", TABLE)
def test_answer_differentiates_back_and_is_real_where_the_integrand_is(text, tag):
    pool = T.ExprPool()
    ns = ns_tessaryn(pool)
    x, a, b = ns["x"], ns["a"], ns["b"]
    f = eval(text, {"__builtins__": {}}, ns)  # noqa: S307
    r = T.integrate(f, x)
    rules = [s["rule"] for s in r.steps]
    if tag is not None:
        assert tag in rules, (text, rules, str(r.value))
    rnd = random.Random(zlib.crc32(text.encode()))
    compared = 0
    for params in ({"a": 0.7, "b": 1.3}, {"a": 2.1, "b": -0.45}):
        for _ in range(14):
            t = rnd.uniform(-3.0, 3.0)
            want = mp_value(text, t, params)
            if want is None or abs(want) > 1e3:
                continue
            h = 1e-5 * max(1.0, abs(t))
            env = {a: params["a"], b: params["b"]}
            lo, hi = our_value(r.value, {**env, x: t - h}), our_value(r.value, {**env, x: t + h})
            assert lo != "complex" and hi != "complex", (text, str(r.value), t)
            if lo == "none" or hi == "none":
                continue
            assert (hi - lo) / (2 * h) == pytest.approx(want, rel=1e-5, abs=1e-5), (text, str(r.value), t)
            compared += 1
    assert compared >= 6, (text, str(r.value))


def test_real_forms_on_a_positive_variable_keep_the_plain_logarithm():
    pool = T.ExprPool()
    p = pool.symbol("p", T.Domain.Positive)
    r = T.integrate(1 / p, p)
    assert r.value == T.log(p)


@pytest.mark.parametrize("text,status", [("sin(x)**2", "exactly_verified"), ("1/(2 + cos(x))", "numerically_checked")])
def test_verification_reports_the_check_that_ran(text, status):
    pool = T.ExprPool()
    ns = ns_tessaryn(pool)
    r = T.integrate(eval(text, {"__builtins__": {}}, ns), ns["x"])  # noqa: S307
    v = r.verification
    assert v["status"] in ("exactly_verified", "numerically_checked")
    if v["status"] == "exactly_verified":
        assert (v["evidence"], v["method"]) == ("antiderivative_derivative_identity", "in_kernel_symbolic_residual")
    else:
        assert (v["evidence"], v["method"]) == ("antiderivative_numeric_samples", "floating_point_samples")


def test_a_variable_that_is_not_a_symbol_is_refused():
    pool = T.ExprPool()
    x = pool.symbol("x")
    for call in (lambda: T.integrate(x, x**2), lambda: T.integrate_definite(x, 2 * x, pool.integer(0), pool.integer(1)),
                 lambda: T.integrate_parallel_risch(x, pool.integer(3))):
        with pytest.raises(ValueError, match="var must be a symbol"):
            call()


def test_exponents_at_the_64_bit_edge_integrate_exactly():
    pool = T.ExprPool()
    x = pool.symbol("x")
    k = 2**63 - 1
    T.push_budget(max_steps=10_000)
    try:
        r = T.integrate(x**k, x)
    finally:
        T.pop_budget()
    # x^(2^63) / 2^63 exactly, in a handful of steps.
    assert str(r.value) == f"(x^{k + 1} * 1/{k + 1})"
    assert len(r.steps) < 10


# Representative integrands of every route; under every step limit the
# answer is either the unlimited one or BudgetExceededError, never a refusal.
ROUTES = ["sin(x)**3*cos(2*x)**2", "1/(2 + cos(x))", "x**2*atan(x)", "sin(x)**9", "x*cos(x**2)", "exp(x)/x",
          "(x**3 + 1)/(x**4 - 3*x + 2)", "x*exp(x)*log(x)", "sqrt(x**2 + 2*x + 5)", "1/sqrt(x**3 - x)",
          "(x**2 - 1)/((x**2 + 1)*sqrt(x**4 + 1))", "sqrt(exp(x) + 1)", "x*exp(x)/(1 + exp(x))**2"]


@pytest.mark.parametrize("text", ROUTES)
def test_a_step_limit_anywhere_is_a_budget_error(text):
    pool = T.ExprPool()
    ns = ns_tessaryn(pool)
    f = eval(text, {"__builtins__": {}}, ns)  # noqa: S307
    x = ns["x"]
    try:
        T.integrate(f, x)
        base = "answer"
    except T.IntegrationError as e:
        base = e.code
    n = 1
    while n < 1_000_000:
        T.push_budget(max_steps=n)
        try:
            T.integrate(f, x)
            got = "answer"
        except T.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002", text
            got = "budget"
        except T.IntegrationError as e:
            got = e.code
        finally:
            T.pop_budget()
        assert got in ("budget", base), (text, n, got, base)
        if got == base:
            break
        n = 2 * n + 1
    assert got == base
