"""integrate on exponential and logarithmic towers: every antiderivative of
the table differentiates back to mpmath's value of the integrand at 20
random points; integrands with known elementary antiderivatives never get
E-INT-004; the classical non-elementary ones do (or, where a special
function exists, get that special function); shapes the tower cases cannot
decide never get a verdict; budget stops keep their code."""

import random
import zlib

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

    ns = {name: (lambda name: lambda a: pool.func(name, [wrap(a)]))(name) for name in ("exp", "log", "sqrt", "sin")}
    ns.update(x=x, R=lambda p, q: pool.rational(p, q))
    return eval(text, {"__builtins__": {}}, ns), x  # noqa: S307


def reference(text, t):
    ns = {"x": t, "exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt, "sin": mpmath.sin,
          "R": lambda p, q: mpmath.mpf(p) / q}
    try:
        v = eval(text, {"__builtins__": {}}, ns)  # noqa: S307
    except (ZeroDivisionError, ValueError):
        return None
    return None if isinstance(v, mpmath.mpc) or not mpmath.isfinite(v) else v


ELEMENTARY = [
    "exp(x)*exp(2*exp(x))",
    "exp(exp(x))*(exp(2*x) + exp(x))",
    "exp(exp(x))*exp(x)",
    "exp(exp(x))*exp(2*x)",
    "exp(-exp(x))*exp(x)**2",
    "exp(3*exp(x))*(exp(x)**2 + R(1, 3)*exp(x))",
    "2*x*exp(x**2)",
    "(2*x**2 + 1)*exp(x**2)",
    "x**4*exp(3*x)",
    "x**5*exp(-x) + exp(2*x)",
    "exp(x)/x - exp(x)/x**2",
    "(x + sqrt(2))*exp(x)",
    "(x + sqrt(2) + sqrt(3))*exp(2*x)",
    "(1/x + log(x))*exp(x)",
    "(2*log(x)/x + log(x)**2)*exp(x)",
    "exp(1/x)/x**2",
    "exp(1/(x + 1))*(1 - 1/(x + 1))",
    "log(x)**2",
    "x**2*log(x)**3",
    "log(x)**4/x",
    "(1/x + 1)*log(x)",
    "log(x + 1)/(x + 1)",
    "log(x)**2 + 3*log(x)/(x + 2) + 3*log(x + 2)/x",
    "exp(x)*log(x) + exp(x)/x",
    "(2*log(x)/x + log(x)**2)*exp(x)*x**3 + 3*x**2*exp(x)*log(x)**2",
    "(exp(x) + 1)**2*x",
    "x*log(x) + 2*x*exp(x**2)",
    # Exponentials whose arguments have a large common denominator.
    "exp(x)*exp(R(101, 100)*x)",
    "x*exp(x)**2*exp(R(65, 64)*x)",
    # A radical of a polynomial in one logarithm: the integral of an
    # algebraic function of t = log(v).
    "1/(x*sqrt(log(x)**2 + 1))",
    "1/(x*sqrt(4 - log(x)**2))",
    "sqrt(log(x)**2 + 1)/x",
    "x/((x**2 + 1)*sqrt(log(x**2 + 1)**2 + 1))",
]


# Terms whose constant factor is 0 as written: the integral is that of the
# rest, never a verdict on the term without its factor 0 (∫ exp(1/x) dx and
# ∫ exp(x²) dx are not elementary; 0·exp(1/x) is).
ZERO_FACTOR_TERMS = [
    "0*exp(1/x)",
    "x*0*exp(1/x) + exp(-1/x)/x**2",
    "log(x)*exp(x)*0 + log(x)",
    "x + 0*exp(x**2)",
    "0*exp(exp(x)) + exp(x)",
    "exp(x)*0/x + x",
]


@pytest.mark.parametrize("text", ELEMENTARY + ZERO_FACTOR_TERMS)
def test_elementary_integrands_are_answered(text):
    f, x = build(text)
    r = T.integrate(f, x)
    assert r.steps, text
    assert_differentiates_back(r.value, x, text, reference)


@pytest.mark.parametrize("text", ELEMENTARY[:6] + ["(1/x + log(x))*exp(x)", "log(x)**2", "x**4*exp(3*x)"])
def test_the_tower_cases_answer_them(text):
    f, x = build(text)
    rules = [s["rule"] for s in T.integrate(f, x).steps]
    assert any(r.startswith("risch_") for r in rules), (text, rules)


@pytest.mark.parametrize("text", ["exp(x**2)", "exp(exp(x))", "exp(x)*log(x)", "x*exp(x)*exp(2*exp(x))",
                                  "exp(exp(x))/(exp(x) - 1)", "(x + sqrt(2))*exp(x**2)", "exp(1/x)",
                                  "exp(exp(x))*exp(2*x)*x"])
def test_non_elementary_integrands_get_the_verdict(text):
    f, x = build(text)
    with pytest.raises(T.IntegrationError) as info:
        T.integrate(f, x)
    assert info.value.code == "E-INT-004", (text, str(info.value))
    assert str(info.value).startswith("[E-INT-004] integrate: no elementary antiderivative exists: ")


@pytest.mark.parametrize("text,name", [("exp(x)/x", "Ei"), ("1/log(x)", "li"), ("log(x)/(x + 1)", "dilog"),
                                       ("exp(-x**2)", "erf")])
def test_non_elementary_integrands_with_a_special_function(text, name):
    # The proof of non-elementarity is handed to the special functions.
    f, x = build(text)
    r = T.integrate(f, x)
    assert name in str(r.value), (text, str(r.value))
    assert_differentiates_back(r.value, x, text, reference)


@pytest.mark.parametrize("text", ["exp(x)/(1 + exp(x))", "exp(exp(x))*log(x)*exp(x)", "exp(2*log(x))/(x + 1)",
                                  "exp(log(x)/2)/(x + 1)", "exp(x*exp(x))", "exp(exp(x))/(exp(x) - 1)**2",
                                  "sqrt(x)*sqrt(x + 1)*sqrt(x + 2)*exp(x)"])
def test_undecided_shapes_get_no_verdict(text):
    f, x = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code == "E-INT-001", (text, str(e))
    else:
        assert_differentiates_back(r.value, x, text, reference)


@pytest.mark.parametrize("text", ["x**3*log(x + 1)**3", "(2*log(x)/x + log(x)**2)*exp(x)*x**3 + 3*x**2*exp(x)*log(x)**2", "exp(exp(x))*exp(x)**3"])
def test_budget_stops_keep_their_code(text):
    f, x = build(text)
    T.request_cancel()
    with pytest.raises(T.BudgetExceededError) as info:
        T.integrate(f, x)
    assert info.value.code == "E-BUDGET-003"
    T.clear_cancel()
    for steps in (2, 20, 200):
        T.push_budget(max_steps=steps)
        try:
            T.integrate(f, x)
        except T.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002"
        except T.IntegrationError as e:
            # Every integrand here is elementary: never a verdict, and never a
            # base-field refusal made out of a budget stop.
            assert e.code != "E-INT-004" and "base field" not in str(e), (text, steps, str(e))
        finally:
            T.pop_budget()


def random_antiderivatives():
    # F built from random tower pieces; the integrand is F', which always has
    # an elementary antiderivative.
    rnd = random.Random(20261215)
    pieces = [
        lambda a, b: f"({a}*x**2 + {b})*exp({a}*x)",
        lambda a, b: f"({a}*x + {b})*exp(x**2)",
        lambda a, b: f"exp({a}*exp(x))*exp({b}*x)" if b > 0 else f"exp({a}*exp(x))",
        lambda a, b: f"(x + {b})*log(x)**{abs(a) % 3 + 1}",
        lambda a, b: f"exp(x)*log(x)**{abs(b) % 3 + 1}",
        lambda a, b: f"log(x + {abs(a)})*log(x)",
        lambda a, b: f"exp(x)/(x + {abs(b) + 1})",
        lambda a, b: f"exp(R(1, {abs(a) + 1})/x)*x",
    ]
    out = []
    for _ in range(24):
        p, q = rnd.sample(pieces, 2)
        a, b = rnd.choice([-2, -1, 1, 2, 3]), rnd.choice([1, 2, 3])
        out.append(f"{p(a, b)} + {q(b, a)}")
    return out


@pytest.mark.parametrize("F_text", random_antiderivatives())
def test_derivatives_of_tower_expressions_never_get_the_verdict(F_text):
    F, x = build(F_text)
    f = T.diff(F, x).value
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code == "E-INT-001", (F_text, str(e))
        return
    # The answer differs from F by a constant.
    rnd = random.Random(zlib.crc32(F_text.encode()))
    gaps = []
    for _ in range(20):
        t = rnd.uniform(0.3, 1.6)
        g, h = value(r.value, x, t), value(F, x, t)
        if g is not None and h is not None:
            gaps.append(g - h)
    assert len(gaps) >= 16, (F_text, str(r.value))
    assert max(gaps) - min(gaps) == pytest.approx(0, abs=1e-7 * (1 + max(abs(v) for v in gaps))), (F_text, str(r.value))
