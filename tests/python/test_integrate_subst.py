"""integrate on genus-zero integrands (one radical of a Moebius radicand,
square roots of quadratics) and through the substitutions (tan/cot/tanh/exp
rationalisation, the generator substitution t = g(x), the pullback u = x^k).

Every answer is checked against mpmath: its derivative (computed by the
library, evaluated in double precision) matches the integrand at 20 random
points inside the integrand's real domain, and F(b) - F(a) matches
mpmath.quad of the integrand on an interval inside one real piece."""

import random
import zlib

import mpmath
import pytest

import tessaryn as T


def ns_tessaryn(pool, x):
    fn = {name: (lambda name: lambda a: pool.func(name, [a]))(name)
          for name in ("sin", "cos", "tan", "tanh", "sinh", "cosh", "exp", "log", "sqrt", "cbrt", "asin")}
    return {"x": x, "R": lambda p, q: pool.rational(p, q), **fn}


def ns_mpmath(t):
    return {"x": t, "R": lambda p, q: mpmath.mpf(p) / q, "sin": mpmath.sin, "cos": mpmath.cos,
            "tan": mpmath.tan, "tanh": mpmath.tanh, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
            "exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt, "cbrt": mpmath.cbrt, "asin": mpmath.asin}


def f_value(text, t):
    with mpmath.workdps(40):
        try:
            v = eval(text, {"__builtins__": {}}, ns_mpmath(mpmath.mpf(t)))  # noqa: S307
        except (ZeroDivisionError, ValueError):
            return None
        if isinstance(v, mpmath.mpc):
            if abs(v.imag) > 1e-30:
                return None
            v = v.real
        return v if mpmath.isfinite(v) else None


def value(F, x, t):
    try:
        v = T.eval_expr(F, {x: t})
    except Exception:  # noqa: BLE001 - outside the antiderivative's real domain
        return None
    return v if isinstance(v, float) and v == v and abs(v) != float("inf") else None


def complex_value(F, x, t):
    v = value(F, x, t)
    if v is not None:
        return complex(v)
    r = T.evaluate(F, {x: t}, mode="complex")
    return complex(r.value) if r.status == "ok" else None


# (integrand, rule that must appear among the steps, interval inside one real piece)
CASES = [
    ("1/(x*sqrt(x**2 + 2*x - 1))", "algebraic_genus0_euler", (1.0, 3.0)),
    ("sqrt((x + 1)/(x - 1))", "algebraic_genus0_parametrize", (1.5, 4.0)),
    ("(x + 1)**R(1, 3)/x", "algebraic_genus0_parametrize", (0.5, 3.0)),
    ("x*(2*x + 3)**R(2, 5)", "algebraic_genus0_parametrize", (0.0, 2.0)),
    ("1/sqrt(x + 1)", "algebraic_genus0_parametrize", (0.0, 3.0)),
    ("1/sqrt(x - x**2)", "algebraic_arcsin_quadratic", (0.1, 0.9)),
    ("x**2*sqrt(2*x - x**2)", "algebraic_arcsin_quadratic", (0.2, 1.8)),
    ("1/sqrt(2*x**2 + 3)", None, (-1.0, 2.0)),
    ("1/(x*sqrt(2*x**2 + 3))", "algebraic_genus0_euler_general", (0.5, 3.0)),
    ("1/((x + 3)*sqrt(3*x**2 + 2))", "algebraic_genus0_euler_general", (-2.5, 2.0)),
    ("1/(x*sqrt(-x**2 + x + 3))", "algebraic_genus0_euler_conic_point", (0.3, 2.0)),
    ("1/(x*sqrt(-x**2 + x + 2))", "algebraic_genus0_euler_conic_point", (0.3, 1.8)),
    ("sqrt(x**2 + 1)/x", "algebraic_genus0_euler", (0.5, 3.0)),
    ("x/sqrt(-x**2 + x + 2)", None, (-0.5, 1.5)),
    ("sqrt(tan(x))", "rationalizing_substitution", (0.2, 1.2)),
    ("tan(x)**R(1, 3)", None, (0.2, 1.2)),
    # A trigonometric denominator is taken by the rule integrator's
    # Weierstrass substitution, which comes before the substitution routes.
    ("1/(1 + tan(x))", "int_weierstrass_trig", (-0.5, 1.2)),
    ("exp(x)/(1 + exp(2*x))", "rationalizing_substitution", (-2.0, 2.0)),
    # Slopes that are not multiples of one slope: the generator is exp(g·x)
    # for their gcd g.
    ("exp(3*x)/(exp(2*x) + 1)", "rationalizing_substitution", (-2.0, 2.0)),
    ("exp(R(3, 2)*x)/(exp(x) + 1)**2", "rationalizing_substitution", (-2.0, 2.0)),
    # Offsets in the exponents: over exp(x + 1), exp(3x + 1) is e^-2 u^3, a
    # constant the nested integrator takes out.
    ("exp(3*x + 1)/(exp(2*x + 2) + 1)", "rationalizing_substitution", (-2.0, 1.0)),
    ("exp(2*x + 1)/(exp(3*x - 2) + 1)", "rationalizing_substitution", (-2.0, 2.0)),
    ("x**3*(x**2 + 1)*sqrt(1 + x**4)", "alg_power_pullback", (0.0, 1.5)),
    ("sqrt(exp(x) + 1)*0 + sqrt(exp(2*x))", None, (0.0, 1.0)),
    ("cos(x)*sqrt(1 + sin(x))", "generator_substitution", (0.0, 2.0)),
    ("cosh(x)*sqrt(1 + sinh(x))", "generator_substitution", (-0.5, 2.0)),
    ("sin(x)/sqrt(1 + cos(x))", "generator_substitution", (-2.0, 2.0)),
    ("sin(x)*cos(x)*sqrt(1 + cos(x)**2)", "generator_substitution", (-1.2, 1.2)),
    ("1/(2 + tan(x))", "int_weierstrass_trig", (-0.9, 1.2)),
    ("((x + 1)/(x - 1))**R(1, 3)", "algebraic_genus0_parametrize", (1.5, 4.0)),
    ("x/(x + 1)**R(1, 5)", "algebraic_genus0_parametrize", (0.0, 3.0)),
    ("cbrt(x + 2)", "algebraic_genus0_parametrize", (-1.5, 3.0)),
    ("cbrt(x)/(x + 1)", "algebraic_genus0_parametrize", (0.2, 3.0)),
    ("x**3*sqrt(1 + x**4)", None, (0.0, 1.5)),
    ("x*sqrt(1 + x**3)*0 + x**2*sqrt(1 + x**3)", None, (0.0, 1.5)),
    # f(log(x))/x written as one power of a product, 1/(x·q(log(x))): the
    # substitution u = log(x) cancels the x of the product.
    ("1/(x*(log(x)**2 + 1))", "u_substitution", (0.3, 5.0)),
    ("1/(x*(log(x)**2 + 2*log(x) + 5))", "u_substitution", (0.3, 5.0)),
    ("1/(x*(log(x)**3 + 1))", "u_substitution", (0.5, 5.0)),
]


@pytest.mark.parametrize("text,rule,interval", CASES)
def test_answers_differentiate_back_and_agree_with_quadrature(text, rule, interval):
    pool = T.ExprPool()
    x = pool.symbol("x")
    f = eval(text, {"__builtins__": {}}, ns_tessaryn(pool, x))  # noqa: S307
    r = T.integrate(f, x)
    rules = [s["rule"] for s in r.steps]
    if rule is not None:
        assert rule in rules, (text, rules, str(r.value))
    for name in ("$param", "$euler", "$arcsin", "$subst_u", "$gensubst", "$pullback"):
        assert name not in str(r.value), (text, str(r.value))
    dF = T.diff(r.value, x).value
    rnd = random.Random(zlib.crc32(text.encode()))
    lo, hi = interval
    compared = 0
    for _ in range(20):
        t = rnd.uniform(lo, hi)
        want = f_value(text, t)
        got = value(dF, x, t)
        assert want is not None and got is not None, (text, t, str(dF))
        assert got == pytest.approx(float(want), rel=1e-8, abs=1e-10), (text, str(r.value), t)
        compared += 1
    assert compared == 20
    a, b = lo + 0.05, hi - 0.05
    with mpmath.workdps(30):
        q = mpmath.quad(lambda t: f_value(text, t), [a, b])
    # Logarithms of negative numbers are allowed in an antiderivative (the
    # constant i*pi drops out of the difference), so F is read on the
    # principal complex branch.
    Fa, Fb = complex_value(r.value, x, a), complex_value(r.value, x, b)
    assert Fa is not None and Fb is not None, (text, str(r.value))
    assert (Fb - Fa).real == pytest.approx(float(q), rel=1e-8, abs=1e-10), (text, str(r.value))
    assert abs((Fb - Fa).imag) < 1e-9, (text, str(r.value))


def test_two_radicals_and_radicals_inside_functions_are_not_parametrised():
    pool = T.ExprPool()
    x = pool.symbol("x")
    ns = ns_tessaryn(pool, x)
    for f in (ns["sqrt"](x) + ns["sqrt"](x + 1), ns["log"](ns["sqrt"](x)) * ns["sqrt"](x + 1) * ns["sqrt"](x)):
        try:
            r = T.integrate(f, x)
        except T.IntegrationError:
            continue
        assert all(not s["rule"].startswith("algebraic_genus0") for s in r.steps)


def test_rationalizing_index_above_twelve_is_declined():
    pool = T.ExprPool()
    x = pool.symbol("x")
    ns = ns_tessaryn(pool, x)
    f = ns["tan"](x) ** pool.rational(1, 4) + ns["tan"](x) ** pool.rational(1, 5)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert "[[budget]]" not in str(e)
        return
    assert all(s["rule"] != "rationalizing_substitution" for s in r.steps)


def test_budget_stop_inside_a_substitution_keeps_its_code():
    pool = T.ExprPool()
    x = pool.symbol("x")
    ns = ns_tessaryn(pool, x)
    f = ns["cos"](x) * ns["sqrt"](1 + ns["sin"](x)) * ns["sqrt"](ns["sin"](x) + 2)
    T.push_budget(max_steps=200)
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            T.integrate(f, x)
    finally:
        T.pop_budget()
    assert info.value.code.startswith("E-BUDGET-")
    assert "[[budget]]" not in str(info.value)
