"""limit: a table of limits checked against SymPy's answers
(test_limit_reference.json, made by test_limit_reference_make.py) and
against the function's value near the point, plus the fixed behaviours of
the limit engine (directions, refusals, the unknown-sign error, budgets)."""

import json
import math
from pathlib import Path

import pytest

import tessaryn

TABLE = json.loads(Path(__file__).with_name("test_limit_reference.json").read_text())
FUNCTIONS = ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "asin", "sinh", "cosh", "tanh", "erf", "sign",
             "heaviside", "floor", "gamma", "abs")


def namespace(pool):
    def arg(e):
        return e if isinstance(e, tessaryn.Expr) else pool.integer(e)

    ns = {n: (lambda e, n=n: pool.func(n, [arg(e)])) for n in FUNCTIONS}
    ns.update(x=pool.symbol("x"), pi=pool.symbol("pi"), R=pool.rational, I=pool.integer)
    return ns


def build(pool, text):
    ns = namespace(pool)
    e = eval(text, ns)  # noqa: S307 - the fixed table
    return (e if isinstance(e, tessaryn.Expr) else pool.integer(e)), ns["x"]


def point_of(pool, text):
    oo = pool.pos_infinity()
    if text in ("oo", "-oo"):
        return oo if text == "oo" else pool.integer(-1) * oo
    p = eval(text, namespace(pool))  # noqa: S307 - the fixed table
    return p if isinstance(p, tessaryn.Expr) else pool.integer(p)


def value_of(result):
    text = str(result.value)
    if text == "\u221e":
        return math.inf
    if text in ("(-1 * \u221e)", "(\u221e * -1)"):
        return -math.inf
    return tessaryn.eval_expr(result.value, {})


# Limits SymPy answers that this engine does not reach yet (it refuses them
# rather than answer wrongly).
KNOWN_GAPS = set()


def marked(row):
    key = (row["expr"], row["point"], row["dir"])
    if key in KNOWN_GAPS:
        return pytest.param(row, marks=pytest.mark.xfail(raises=tessaryn.LimitError, strict=True,
                                                         reason="not reached yet; refused, not answered"))
    return row


@pytest.mark.parametrize("row", [marked(r) for r in TABLE], ids=lambda r: f"{r['expr']}@{r['point']}{r['dir']}")
def test_limit_table_agrees_with_sympy(row):
    pool = tessaryn.ExprPool()
    expr, x = build(pool, row["expr"])
    point = point_of(pool, row["point"])
    ref = row["sympy"]
    if ref["kind"] == "refused":
        with pytest.raises(tessaryn.LimitError):
            tessaryn.limit(expr, x, point, row["dir"] or None)
        return
    r = tessaryn.limit(expr, x, point, row["dir"] or None)
    assert r.steps == []
    got = value_of(r)
    if ref["kind"] in ("oo", "-oo"):
        assert got == (math.inf if ref["kind"] == "oo" else -math.inf)
        # Near the point the function is large with that sign.
        for v in row["near"]:
            if v is not None:
                assert v * got > 0
        return
    want = ref["value"]
    assert got == pytest.approx(want, rel=1e-9, abs=1e-12)
    # Consistent with the function's value near the point, as closely as
    # the reference value is.
    for v in row["near"]:
        if v is not None and math.isfinite(v):
            assert abs(got - v) <= 2 * abs(want - v) + 1e-9


def test_directions(pool, x):
    zero = pool.integer(0)
    for d in ("+", " + ", "\t+\n"):
        assert str(tessaryn.limit(1 / x, x, zero, d).value) == "\u221e"
    assert value_of(tessaryn.limit(1 / x, x, zero, "-")) == -math.inf
    for d in (None, "+-", "", "both"):
        with pytest.raises(tessaryn.LimitError) as e:
            tessaryn.limit(1 / x, x, zero, d)
        assert e.value.code == "E-LIMIT-003"
        assert "two-sided limit undefined at this pole" in str(e.value)
        assert e.value.remediation.endswith(
            'limit(expr, var, point, "+") from above or '
            'limit(expr, var, point, "-") from below')
    # A text that names no direction is refused, not read as two-sided:
    # sqrt(x) "from the left" of 0 would otherwise answer 0.
    for d in ("left", "right", "+-+", "up"):
        with pytest.raises(ValueError, match="argument 'dir'"):
            tessaryn.limit(pool.func("sqrt", [x]), x, zero, d)
    with pytest.raises(TypeError):
        tessaryn.limit(x, x, 0)
    with pytest.raises(TypeError):
        tessaryn.limit(x, x, zero, 5)


def test_the_variable_must_be_a_symbol(pool, x):
    zero = pool.integer(0)
    for call in (lambda v: tessaryn.limit(x, v, zero), lambda v: tessaryn.series(x, v, zero, 3)):
        for v in (x ** 2, x + 1, pool.integer(2)):
            with pytest.raises(ValueError, match="var must be a symbol"):
                call(v)


def test_the_factor_left_by_the_dominant_exponential_is_kept(pool, x):
    exp = lambda e: pool.func("exp", [e])  # noqa: E731
    r = tessaryn.limit((exp(x + 1) + 1) / (exp(x) + 1), x, pool.pos_infinity())
    assert value_of(r) == pytest.approx(math.e)
    r = tessaryn.limit((exp(x + 2) + x) / (3 * exp(x) + 1), x, pool.pos_infinity())
    assert value_of(r) == pytest.approx(math.exp(2) / 3)


@pytest.mark.parametrize("levels", [12, 20, 30])
def test_the_exponential_tower_of_a_shared_graph_grows_to_infinity(pool, x, levels):
    # e = e^x, then e = e·(1 + e): a graph of about 3·levels nodes whose tree
    # is 2^levels times larger. Every rewrite of the comparison visits each
    # shared node once, so the answer comes well within the budget (before,
    # the logarithms were peeled once per occurrence: 8 s at 20 levels).
    e = tessaryn.exp(x)
    for _ in range(levels):
        e = e * (1 + e)
    tessaryn.push_budget(wall_ms=5000)
    try:
        r = tessaryn.limit(e, x, pool.pos_infinity())
    finally:
        tessaryn.pop_budget()
    assert value_of(r) == math.inf


def test_unknown_sign_of_a_parameter(pool, x):
    k = pool.symbol("k")
    with pytest.raises(tessaryn.LimitError) as e:
        tessaryn.limit(k * pool.func("exp", [x]), x, pool.pos_infinity())
    assert e.value.code == "E-LIMIT-006"
    assert str(e.value).startswith("[E-LIMIT-006] the sign of `k` is unknown, and the limit depends on it")
    kp = pool.symbol("kp", tessaryn.Domain.Positive) if hasattr(tessaryn, "Domain") else None
    if kp is not None:
        r = tessaryn.limit(kp * pool.func("exp", [x]), x, pool.pos_infinity())
        assert str(r.value) == "\u221e"
    # A parameter that does not decide the sign: the value holds it.
    r = tessaryn.limit(pool.func("sin", [k * x]) / x, x, pool.integer(0))
    assert tessaryn.eval_expr(r.value, {k: 1.7}) == pytest.approx(1.7)


def test_refusals_and_budget(pool, x):
    with pytest.raises(tessaryn.LimitError) as e:
        tessaryn.limit(pool.func("sin", [x]), x, pool.pos_infinity())
    assert e.value.code == "E-LIMIT-005"
    with pytest.raises(tessaryn.LimitError) as e:
        tessaryn.limit(pool.func("log", [x]), x, pool.integer(0))
    assert e.value.code == "E-LIMIT-003"
    tessaryn.push_budget(max_steps=5)
    try:
        with pytest.raises(tessaryn.BudgetExceededError):
            e = pool.func("exp", [x])
            tessaryn.limit(e * pool.func("exp", [pool.func("exp", [1 / x]) - e]) - x ** 3, x, pool.pos_infinity())
    finally:
        tessaryn.pop_budget()


@pytest.mark.parametrize("m", [6, 12])
def test_a_byte_limit_on_the_equality_of_the_one_sided_limits_is_a_stop(m):
    """sign(x)*q + a at 0, with q = (a^m - 1)/(a - 1) - (1 + a + ... + a^(m-1))
    zero only once cancelled: the one-sided limits q + a and a - q are the
    same value only by the zero test's cancellation. A byte limit refusing
    that cancellation stops the call; a memory stop is not met again once
    the refused work is not done, so a dropped refusal answered a jump
    (E-LIMIT-005) in place of the stop."""
    def call():
        p = tessaryn.ExprPool()
        x, a = p.symbol("x"), p.symbol("a")
        q = (a ** m - 1) / (a - 1) - sum((a ** i for i in range(1, m)), p.integer(1))
        return tessaryn.limit(p.func("sign", [x]) * q + a, x, p.integer(0)), a

    got, a = call()
    points = (2.5, -3.7, 0.3)
    assert [tessaryn.eval_expr(got.value, {a: t}) for t in points] == pytest.approx(points)
    stops = answers = 0
    for limit in range(64, 4096, 16):
        tessaryn.push_budget(max_bytes=limit)
        try:
            got, a = call()
        except tessaryn.BudgetExceededError as e:
            assert e.code == "E-BUDGET-004", (limit, str(e))
            stops += 1
            continue
        except tessaryn.TessarynError as e:
            pytest.fail(f"{limit} bytes: a refusal in place of the budget stop: {e}")
        finally:
            tessaryn.pop_budget()
        assert [tessaryn.eval_expr(got.value, {a: t}) for t in points] == pytest.approx(points), limit
        answers += 1
    assert stops and answers


def test_gamma_at_infinity_is_infinite(pool, x):
    oo = pool.pos_infinity()
    assert str(tessaryn.limit(pool.func("gamma", [x]), x, oo).value) == "\u221e"
    assert str(tessaryn.limit(pool.func("gamma", [x + 3]) / x ** 2, x, pool.integer(0), "+").value) == "\u221e"


def test_a_value_the_numeric_check_cannot_reach_is_refused(pool, x):
    # f is no known function: f(0) would be the limit only if f were
    # continuous, and no sample near 0 can confirm it.
    f = pool.func("f", [x])
    for e in (f, x * f, pool.func("sin", [f])):
        with pytest.raises(tessaryn.LimitError) as err:
            tessaryn.limit(e, x, pool.integer(0))
        assert err.value.code == "E-LIMIT-005"


def test_one_sided_limits_outside_the_real_domain_and_jumps(pool, x):
    zero = pool.integer(0)
    sqrt = pool.func("sqrt", [x])
    assert value_of(tessaryn.limit(sqrt, x, zero, "+")) == 0
    with pytest.raises(tessaryn.LimitError) as err:
        tessaryn.limit(sqrt, x, zero, "-")
    assert err.value.code == "E-LIMIT-005"
    # Finite one-sided limits that differ: no limit, and no pole either.
    for e in (pool.func("heaviside", [x]), pool.func("sign", [x]), pool.func("abs", [x]) / x):
        with pytest.raises(tessaryn.LimitError) as err:
            tessaryn.limit(e, x, zero)
        assert err.value.code == "E-LIMIT-005"


# Sums whose limit must not depend on how the terms are arranged: each row
# is the list of terms and SymPy's limit (from above at a finite point).
# The terms are summed in every order, and the negated sum is taken too.
ORDERED_SUMS = [
    ("log(x + 1), -log(x)", "oo", 0.0),
    ("log(x + 2), -2*log(x + 1), log(x)", "oo", 0.0),
    ("log(2*x + 1), -log(x)", "oo", math.log(2)),
    ("log(x**2 + 1), -2*log(x)", "oo", 0.0),
    ("log(3*x), -log(x), -log(I(3))", "oo", 0.0),
    ("sqrt(x + 1), -sqrt(x)", "oo", 0.0),
    ("x, -sqrt(x**2 + 1)", "oo", 0.0),
    ("sqrt(x**2 + x), -x", "oo", 0.5),
    ("log(exp(x) + 1), -x", "oo", 0.0),
    ("log(exp(2*x) + exp(x)), -2*x", "oo", 0.0),
    ("x*log(x + 1), -x*log(x)", "oo", 1.0),
    ("atan(x), -x/(x + 1)", "oo", math.pi / 2 - 1),
    ("log(sin(x)), -log(x)", "0", 0.0),
    ("log(exp(x) - 1), -log(x)", "0", 0.0),
]


@pytest.mark.parametrize("terms,point,want", ORDERED_SUMS, ids=[r[0] for r in ORDERED_SUMS])
def test_a_sum_has_one_limit_whatever_the_order_of_its_terms(terms, point, want):
    import itertools

    pool = tessaryn.ExprPool()
    ns = namespace(pool)
    parts = [eval(t, ns) for t in terms.split(", ")]  # noqa: S307 - the fixed table
    x = ns["x"]
    at = point_of(pool, point)
    direction = None if point == "oo" else "+"
    for sign in (1, -1):
        for order in itertools.permutations(parts):
            e = order[0] * sign
            for t in order[1:]:
                e = e + t * sign
            got = value_of(tessaryn.limit(e, x, at, direction))
            assert got == pytest.approx(sign * want, abs=1e-12), (str(e), got)
    # Grouped the other way: the negated sum as one product.
    total = parts[0]
    for t in parts[1:]:
        total = total + t
    assert value_of(tessaryn.limit(-1 * total, x, at, direction)) == pytest.approx(-want, abs=1e-12)


def test_improper_integral_whose_bound_limit_is_a_difference_of_logs(pool, x):
    # The antiderivative log(x) - log(x + 1) tends to 0 at ∞, so the
    # integral is log 2 (mpmath's quadrature agrees).
    import mpmath

    r = tessaryn.integrate_definite(1 / (x * (x + 1)), x, pool.integer(1), pool.pos_infinity())
    ref = float(mpmath.quad(lambda t: 1 / (t * (t + 1)), [1, mpmath.inf]))
    assert tessaryn.eval_expr(r.value, {}) == pytest.approx(ref, rel=1e-14)
    assert ref == pytest.approx(math.log(2), rel=1e-14)


# (function, point, the limit from the side where it is real (SymPy), and
# that side): from the other side, a function with a pole on the real side
# is the pole that needs the other direction (E-LIMIT-003), one with a
# finite value there has no one-sided limit (E-LIMIT-005); two-sided, the
# pole asks for a direction (E-LIMIT-003).
ONE_SIDED_DOMAIN = [
    ("log(x)", "0", "+", -math.inf),
    ("log(-x)", "0", "-", -math.inf),
    ("log(x - 1)", "1", "+", -math.inf),
    ("log(1 - x)", "1", "-", -math.inf),
    ("log(x**3)", "0", "+", -math.inf),
    ("log(sin(x))", "0", "+", -math.inf),
    ("log(x)/x", "0", "+", -math.inf),
    ("log(x)**2", "0", "+", math.inf),
    ("log(x) + x", "0", "+", -math.inf),
    ("1/sqrt(x)", "0", "+", math.inf),
    ("sqrt(x)*log(x)", "0", "+", 0.0),
    ("x*log(x)", "0", "+", 0.0),
    ("1/log(x)", "0", "+", 0.0),
    ("sqrt(-x)", "0", "-", 0.0),
    ("sqrt(1 - x**2)", "1", "-", 0.0),
]


@pytest.mark.parametrize("text,point,real_side,want", ONE_SIDED_DOMAIN, ids=[r[0] for r in ONE_SIDED_DOMAIN])
def test_one_sided_limits_from_outside_the_real_domain(text, point, real_side, want):
    pool = tessaryn.ExprPool()
    e, x = build(pool, text)
    at = point_of(pool, point)
    assert value_of(tessaryn.limit(e, x, at, real_side)) == want
    other = "-" if real_side == "+" else "+"
    with pytest.raises(tessaryn.LimitError) as err:
        tessaryn.limit(e, x, at, other)
    assert err.value.code == ("E-LIMIT-003" if math.isinf(want) else "E-LIMIT-005")
    if math.isinf(want):
        with pytest.raises(tessaryn.LimitError) as err:
            tessaryn.limit(e, x, at)
        assert err.value.code == "E-LIMIT-003"
