"""integrate from Python: the DerivedResult with its antiderivative claim,
IntegrationError with code and remediation, budget stops as
BudgetExceededError with their own code, argument and pool checks."""

from fractions import Fraction

import mpmath
import pytest

import tessaryn as T


def test_answer_steps_and_value(pool, x):
    r = T.integrate(3 * x ** 2, x)
    assert [s["rule"] for s in r.steps][:2] == ["int_power_rule", "int_constant_multiple_rule"]
    assert T.eval_expr(r.value, {x: 2.0}) == pytest.approx(8.0)
    # The claim is an antiderivative: the result differentiates back exactly.
    assert T.eval_expr(T.diff(r.value, x).value, {x: 1.7}) == pytest.approx(3 * 1.7 ** 2)


@pytest.mark.parametrize(
    "make,code,remediation_start",
    [
        # (exp(x)/x, 1/log(x) and sin(x^2) have special-function answers; the
        # E-INT-001 remediations, one per reason, are in test_integrate_refusals.py.)
        (lambda p, x: p.func("sin", [2 * x + 1]) / x, "E-INT-004", "this integrand has no closed-form antiderivative"),
        (lambda p, x: p.func("exp", [x]) / (x + 1), "E-INT-004", "this integrand has no closed-form antiderivative"),
    ],
)
def test_refusals_carry_code_and_remediation(pool, x, make, code, remediation_start):
    with pytest.raises(T.IntegrationError) as info:
        T.integrate(make(pool, x), x)
    assert info.value.code == code
    assert info.value.remediation.startswith(remediation_start)


def test_budget_stops_stay_budget_errors(pool, x):
    # A by-parts chain needs far more than three steps of simplification.
    T.push_budget(max_steps=3)
    with pytest.raises(T.BudgetExceededError) as info:
        T.integrate(x ** 6 * pool.func("sin", [x]), x)
    assert info.value.code == "E-BUDGET-002"
    T.pop_budget()
    T.request_cancel()
    with pytest.raises(T.BudgetExceededError) as info:
        T.integrate(x, x)
    assert info.value.code == "E-BUDGET-003"
    T.clear_cancel()
    # Nothing is left behind: the next call answers.
    assert T.eval_expr(T.integrate(x, x).value, {x: 2.0}) == pytest.approx(2.0)


def test_arguments_and_pools(pool, x):
    with pytest.raises(TypeError, match="var"):
        T.integrate(x, 3)
    other = T.ExprPool().symbol("x")
    with pytest.raises(T.PoolError) as info:
        T.integrate(x, other)
    assert info.value.code == "E-POOL-001"


def _at(binds, x, t):
    out = dict(binds)
    out[x] = t
    return out


def _numeric_derivative(F, binds, x, t, h=1e-6):
    up, down = _at(binds, x, t + h), _at(binds, x, t - h)
    return (T.eval_expr(F, up) - T.eval_expr(F, down)) / (2 * h)


def test_quadratic_denominators_with_parameters(pool, x):
    """(αx + β)/(Ax² + Bx + C) with parameters in the coefficients: an
    arctangent or a logarithm by the sign of C/A − (B/2A)², taken for a ≠ 0
    when it is written as ±a², else from the domains and the assumptions in
    force; an unknown sign is refused and named. Every answer is checked
    against a central difference at parameter values of its domain."""
    a = pool.symbol("a")
    b = pool.symbol("b", T.Domain.Positive)
    c = pool.symbol("c")
    cases = [
        (1 / (x ** 2 + a ** 2), "atan", [{a: 0.7}, {a: -1.9}]),
        (3 / (x ** 2 + a ** 2), "atan", [{a: 2.5}]),
        (1 / (x ** 2 - a ** 2), "log", [{a: 0.6}, {a: -1.3}]),
        (1 / (x ** 2 + b), "atan", [{b: 0.3}, {b: 5.0}]),
        ((x + 1) / (x ** 2 + b ** 2), "atan", [{b: 1.7}]),
        (1 / (x ** 2 - 2 * a * x + a ** 2 + 1), "atan", [{a: 0.4}, {a: -2.2}]),
        (x / (b * x ** 2 + 1), "log", [{b: 0.8}]),
    ]
    for f, head, samples in cases:
        F = T.integrate(f, x).value
        assert head in str(F), (f, F)
        for binds in samples:
            for t in (-2.7, -0.35, 0.45, 1.6, 3.1):
                want = T.eval_expr(f, _at(binds, x, t))
                if abs(want) > 1e6:
                    continue
                assert _numeric_derivative(F, binds, x, t) == pytest.approx(want, rel=1e-5, abs=1e-8), (f, binds, t)
    # The sign of c is unknown: arctangent or logarithm cannot be chosen.
    with pytest.raises(T.IntegrationError) as info:
        T.integrate(1 / (x ** 2 + c), x)
    assert info.value.code == "E-INT-001"
    assert "the sign of c is unknown" in str(info.value)
    # Stated by an assumption, it is known.
    facts = T.Assumptions(pool)
    facts.refine(pool.lt(c, pool.integer(0)))
    T.push_assumptions(facts)
    try:
        F = T.integrate(1 / (x ** 2 + c), x).value
    finally:
        T.pop_assumptions()
    assert "log" in str(F)
    for t in (-0.4, 0.3, 2.2):
        want = 1 / (t * t - 1.44)
        assert _numeric_derivative(F, {c: -1.44}, x, t) == pytest.approx(want, rel=1e-5)


def test_fractional_powers_take_the_power_rule(pool, x):
    # c·x^(p/q) and c·sqrt(x): the power rule's c·x^(r+1)/(r+1) at once, equal
    # in value to the closed form; other radical integrands keep their routes.
    a = pool.symbol("a")
    cases = [
        (1, 1, 2, False), (1, 3, 2, False), (3, 2, 3, False), (1, -1, 2, False), (5, 1, 3, False),
        (1, -5, 3, False), (-2, 7, 4, False), (1, 1, 2, True), (4, 1, 2, True),
    ]
    for c, p, q, as_sqrt in cases:
        power = pool.func("sqrt", [x]) if as_sqrt else x ** pool.rational(p, q)
        r = T.integrate(c * power, x)
        assert r.steps[0]["rule"] == "int_power_rule", (c, p, q)
        s = p / q + 1
        for t in (0.3, 1.0, 2.7):
            assert T.eval_expr(r.value, {x: t}) == pytest.approx(c * t ** s / s, rel=1e-12), (c, p, q, t)
    # A parameter as the constant.
    r = T.integrate(a * x ** pool.rational(-5, 3), x)
    assert r.steps[0]["rule"] == "int_power_rule"
    assert T.eval_expr(r.value, {x: 2.0, a: 1.5}) == pytest.approx(1.5 * 2.0 ** (-2 / 3) / (-2 / 3), rel=1e-12)
    for other in (x + x ** pool.rational(1, 2), (x + 1) ** pool.rational(1, 2), x * (x + 1) ** pool.rational(1, 2)):
        assert T.integrate(other, x).steps[0]["rule"] != "int_power_rule"


# --- polynomials in any written form --------------------------------------------------

def _poly_mul(a, b):
    out = [0] * (len(a) + len(b) - 1)
    for i, u in enumerate(a):
        for j, v in enumerate(b):
            out[i + j] += u * v
    return out


def _poly_add(a, b):
    n = max(len(a), len(b))
    return [(a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0) for i in range(n)]


def _nested(pool, x, levels):
    """q <- (q + x)(q + 2) from q = 3, as an expression and as integer
    coefficients (constant term first) multiplied out here."""
    q, c = pool.integer(3), [3]
    for _ in range(levels):
        q = (q + x) * (q + 2)
        c = _poly_mul(_poly_add(c, [0, 1]), _poly_add(c, [2]))
    return q, c


def _antiderivative_at(c, t):
    return sum(Fraction(v, i + 1) * t ** (i + 1) for i, v in enumerate(c))


@pytest.mark.parametrize("levels", [6, 9])
def test_nested_products_of_polynomials_integrate(pool, x, levels):
    # Degree 2^(levels-1): the antiderivative is compared exactly with the
    # one of the coefficients multiplied out independently.
    q, c = _nested(pool, x, levels)
    F = T.integrate(q, x).value
    for a, b in [(Fraction(-1, 2), Fraction(1, 3)), (Fraction(0), Fraction(1))]:
        got = T.evaluate(T.subs(F, {x: pool.rational(b.numerator, b.denominator)})
                         - T.subs(F, {x: pool.rational(a.numerator, a.denominator)}), {}, mode="exact").value
        assert got == _antiderivative_at(c, b) - _antiderivative_at(c, a), (levels, a, b)


def _sqrt2_power(pool, x):
    P = T.simplify_expanded((x + 3 * T.sqrt(pool.integer(2))) ** 30).value
    return P, lambda t: (t + 3 * mpmath.sqrt(2)) ** 30


def _sqrt2_power_plus_radical(pool, x):
    P, g = _sqrt2_power(pool, x)
    return P + T.sqrt(x + 10), lambda t: g(t) + mpmath.sqrt(t + 10)


def _mixed_powers(pool, x):
    f = ((x ** 2 + 1) ** 3 * (x - 2)) ** 2 * (2 * x + 1) ** 3
    return f, lambda t: ((t ** 2 + 1) ** 3 * (t - 2)) ** 2 * (2 * t + 1) ** 3


def _parameter(pool, x):
    a = pool.symbol("a")
    f = (x + a) ** 3 * (x ** 2 + a) * (x * a + 1)
    return f, lambda t: (t + mpmath.mpf(7) / 5) ** 3 * (t ** 2 + mpmath.mpf(7) / 5) * (t * mpmath.mpf(7) / 5 + 1), a


def _sqrt2_nested(pool, x):
    # e <- (e + x)(e + 2) from sqrt(2), six times: degree 32 over Q(sqrt 2).
    e = T.sqrt(pool.integer(2))

    def g(t):
        v = mpmath.sqrt(2)
        for _ in range(6):
            v = (v + t) * (v + 2)
        return v
    for _ in range(6):
        e = (e + x) * (e + 2)
    return e, g


@pytest.mark.parametrize("make", [_sqrt2_power, _sqrt2_power_plus_radical, _mixed_powers, _parameter, _sqrt2_nested],
                         ids=["(x+3sqrt2)^30 expanded", "same + sqrt(x+10)", "powers of products", "parameter",
                              "nested products over Q(sqrt2)"])
def test_polynomials_with_constants_integrate(pool, x, make):
    # Increments over a few intervals, in 256-bit balls, against quadrature.
    made = make(pool, x)
    f, g = made[0], made[1]
    F = T.integrate(f, x).value
    binding = {made[2]: pool.rational(7, 5)} if len(made) > 2 else {}
    with mpmath.workdps(60):
        for lo, hi in [(-1, 0.5), (0.25, 2)]:
            inc = T.subs(T.subs(F, binding), {x: pool.rational(int(hi * 4), 4)}) - \
                T.subs(T.subs(F, binding), {x: pool.rational(int(lo * 4), 4)})
            got = T.evaluate(inc, {}, mode="interval", precision_bits=256).enclosure
            want = mpmath.quad(g, [lo, hi])
            assert abs(mpmath.mpf(got.mid) - want) <= 1e-12 * (1 + abs(want)), (str(f)[:60], lo, hi, got, want)
