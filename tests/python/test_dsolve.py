"""dsolve from Python: each first-order class answered with its method name
and checked by substitution at 30 digits with mpmath (explicit answers
differentiated numerically, implicit ones by implicit differentiation on
their level sets), the refusals with their codes and texts, the frame's
dict records, pool and assumption checks, constants that skip taken names,
budget stops and the Bernoulli exponent limit."""

import re

import mpmath as mp
import pytest

import tessaryn as T


@pytest.fixture(autouse=True)
def no_leftover_budget():
    yield
    T.clear_cancel()
    while T.is_budget_active():
        T.pop_budget()


_FUNCS = {
    "exp": mp.exp, "log": mp.log, "sin": mp.sin, "cos": mp.cos, "tan": mp.tan, "atan": mp.atan,
    "asin": mp.asin, "acos": mp.acos, "tanh": mp.tanh, "atanh": mp.atanh, "sqrt": mp.sqrt,
    "lambert_w": mp.lambertw, "erf": mp.erf, "sinh": mp.sinh, "cosh": mp.cosh, "abs": abs,
}


def mp_function(expr, names):
    """The plain text of `expr` as an mpmath function of the symbols `names`
    (an evaluator independent of the library's)."""
    text = str(expr).replace("^", "**")
    text = re.sub(r"(?<![\w.])(\d+)(?![\w.])", r"mpf('\1')", text)
    code = compile(text, "<expr>", "eval")

    def f(*values):
        env = dict(_FUNCS)
        env["mpf"] = mp.mpf
        env["pi"] = mp.pi
        env.update(zip(names, values))
        return eval(code, {"__builtins__": {}}, env)

    return f


def names_of(constants):
    return [str(c) for c in constants]


def check_explicit(eq, sol, constants, x0="0.35", cvals=("1.3", "0.8")):
    mp.mp.dps = 30
    cs = [mp.mpf(v) for v in cvals[: len(constants)]]
    Y = mp_function(sol, ["x"] + names_of(constants))
    F = mp_function(eq, ["x", "y", "p"])
    x0 = mp.mpf(x0)
    yv = Y(x0, *cs)
    dy = mp.diff(lambda t: Y(t, *cs), x0)
    res = F(x0, yv, dy)
    assert abs(res) < mp.mpf("1e-18") * (1 + abs(yv) + abs(dy)), (str(sol), res)


def check_implicit(eq, rel, constants, x0="0.35", y0="0.6"):
    mp.mp.dps = 30
    G = mp_function(rel, ["x", "y"] + names_of(constants))
    F = mp_function(eq, ["x", "y", "p"])
    x0, y0 = mp.mpf(x0), mp.mpf(y0)
    # The constant that puts (x0, y0) on a level set, then the slope there.
    c = mp.findroot(lambda c: G(x0, y0, c), mp.mpf("0.5"))
    assert abs(G(x0, y0, c)) < mp.mpf("1e-20")
    gx = mp.diff(lambda t: G(t, y0, c), x0)
    gy = mp.diff(lambda t: G(x0, t, c), y0)
    slope = -gx / gy
    assert abs(F(x0, y0, slope)) < mp.mpf("1e-18") * (1 + abs(slope)), (str(rel), F(x0, y0, slope))


@pytest.fixture
def syms(pool):
    return pool, pool.symbol("x"), pool.symbol("y"), pool.symbol("p")


CASES = [
    ("clairaut", "explicit", lambda P, x, y, p: y - x * p - p ** 2),
    ("separable", "explicit", lambda P, x, y, p: p - (1 + y ** 2)),
    ("separable", "implicit", lambda P, x, y, p: p - x / (y + P.func("exp", [y]))),
    # Mixed factors that separate once the cancelled fraction is factored.
    ("separable", "explicit", lambda P, x, y, p: p - (x * y + y) / (x + 1)),
    # y + log(y) = log(x) + C1: Lambert W.
    ("separable", "explicit", lambda P, x, y, p: p - y / (x * (1 + y))),
    ("linear", "explicit", lambda P, x, y, p: p - y - x),
    ("linear", "explicit", lambda P, x, y, p: p + y - P.func("sin", [x])),
    ("linear", "explicit", lambda P, x, y, p: p - x),
    ("bernoulli", "explicit", lambda P, x, y, p: p - y - x * y ** 2),
    ("bernoulli", "explicit", lambda P, x, y, p: p - y - x / y),
    ("exact", "explicit", lambda P, x, y, p: (2 * x + y) + (x + 2 * y) * p),
    ("exact_integrating_factor_x", "explicit", lambda P, x, y, p: (3 * x * y + y ** 2) + (x ** 2 + x * y) * p),
    ("exact", "implicit", lambda P, x, y, p: (3 * x ** 2 + y) + (x + 3 * y ** 2) * p),
    ("exact_integrating_factor_y", "implicit", lambda P, x, y, p: y + (2 * x - y * P.func("exp", [y])) * p),
    # Not separable as written (the normal form is a sum); the factor
    # 1/(1 + y^2) makes it exact.
    ("exact_integrating_factor_y", "explicit", lambda P, x, y, p: p - P.func("exp", [x]) * (1 + y ** 2)),
    ("homogeneous", "implicit", lambda P, x, y, p: p - (x - y) / (x + y)),
    ("homogeneous", "explicit", lambda P, x, y, p: p - (x ** 2 + y ** 2) / (x * y)),
    ("riccati", "explicit", lambda P, x, y, p: p - (y ** 2 - 2 * x * y + x ** 2 + 1)),
]


@pytest.mark.parametrize("method,form,make", CASES)
def test_each_class_answers_a_verified_solution(syms, method, form, make):
    P, x, y, p = syms
    eq = make(P, x, y, p)
    (sol,) = T.dsolve(eq, x, y, [p])
    assert (sol["method"], sol["form"]) == (method, form)
    assert [str(c) for c in sol["constants"]] == ["C1"]
    if form == "explicit":
        assert sol["implicit_relation"] is None
        check_explicit(eq, sol["y_of_x"], sol["constants"])
    else:
        assert sol["y_of_x"] is None
        check_implicit(eq, sol["implicit_relation"], sol["constants"])


def test_record_keys_and_shared_lists(syms):
    P, x, y, p = syms
    (sol,) = T.dsolve(p - x * y, x, y, [p])
    assert list(sol) == ["y_of_x", "implicit_relation", "form", "constants", "method", "side_conditions", "notes"]
    assert sol["side_conditions"] == [] and sol["notes"] == []
    # The separable relation log(y^2)/2 - x^2/2 - C1 = 0 is solved for y.
    assert sol["method"] == "separable" and sol["form"] == "explicit"
    check_explicit(p - x * y, sol["y_of_x"], sol["constants"])


def test_constants_skip_names_of_the_equation(syms):
    P, x, y, p = syms
    c1 = P.symbol("C1")
    eq = p - c1 * y - x
    (sol,) = T.dsolve(eq, x, y, [p])
    assert [str(c) for c in sol["constants"]] == ["C2"]
    # C1 is a parameter of the equation: fix it and check the answer.
    check_explicit(T.subs(eq, {c1: 3}), T.subs(sol["y_of_x"], {c1: 3}), sol["constants"])


@pytest.mark.parametrize(
    "make,derivs,code,text",
    [
        (lambda P, x, y, p: p ** 2 + y, 1, "E-ODE-010",
         "dsolve: unsupported ODE: equation is not linear in y' (or independent of y')"),
        (lambda P, x, y, p: x + y, 1, "E-ODE-010",
         "dsolve: unsupported ODE: equation is not linear in y' (or independent of y')"),
        (lambda P, x, y, p: p - P.func("sin", [x * y]), 1, "E-ODE-010",
         "dsolve: unsupported ODE: no implemented first-order class matched"),
        (lambda P, x, y, p: p - (y ** 2 + x), 1, "E-ODE-014",
         "dsolve: no particular solution available: no first-order class produced a verified solution (riccati: "),
        (lambda P, x, y, p: p - (y ** 2 - x ** 2 + 1), 1, "E-ODE-013",
         "dsolve: required quadrature did not close: no first-order class produced a verified solution ("),
        (lambda P, x, y, p: y, 0, "E-ODE-010", "dsolve: unsupported ODE: order 0 ODE"),
    ],
)
def test_refusals(syms, make, derivs, code, text):
    P, x, y, p = syms
    with pytest.raises(T.OdeError) as info:
        T.dsolve(make(P, x, y, p), x, y, [p][:derivs])
    err = info.value
    assert err.code == code
    assert str(err).startswith(f"[{code}] {text}"), str(err)
    assert isinstance(err.remediation, str) and err.remediation
    assert err.span is None


def test_refusal_of_nonlinear_higher_order(syms):
    P, x, y, p = syms
    q = P.symbol("q")
    with pytest.raises(T.OdeError, match="equation is not linear in y and its derivatives"):
        T.dsolve(q + y * p, x, y, [p, q])


def test_pools_and_assumptions(syms):
    P, x, y, p = syms
    other = T.ExprPool()
    with pytest.raises(T.PoolError, match=r"^\[E-POOL-001\] dsolve\(\): .*x.* belongs to a different ExprPool than .*equation"):
        T.dsolve(p - y, other.symbol("x"), y, [p])
    with pytest.raises(T.PoolError, match=r"^\[E-POOL-001\] dsolve\(\): .*derivs"):
        T.dsolve(p - y, x, y, [other.symbol("p")])
    with pytest.raises(T.PoolError) as info:
        T.dsolve(p - y, x, y, [p], assumptions=T.Assumptions(other))
    assert str(info.value).startswith(
        "[E-POOL-001] expressions belong to different ExprPool instances; combine only symbols and values created "
        "from the same pool")
    deep = x
    for _ in range(3000):
        deep = P.func("sin", [deep])
    with pytest.raises(T.DepthLimitError):
        T.dsolve(p - deep, x, y, [p])
    with pytest.raises(TypeError, match="assumptions"):
        T.dsolve(p - y, x, y, [p], assumptions=3)
    (sol,) = T.dsolve(p - y, x, y, [p], assumptions=T.Assumptions(P))
    check_explicit(p - y, sol["y_of_x"], sol["constants"])


def test_budget_stop_is_a_budget_error(syms):
    P, x, y, p = syms
    T.push_budget(max_steps=5)
    with pytest.raises(T.BudgetExceededError):
        T.dsolve(p - x * y, x, y, [p])
    T.pop_budget()
    T.request_cancel()
    with pytest.raises(T.BudgetExceededError):
        T.dsolve(p - x * y, x, y, [p])
    T.clear_cancel()
    (sol,) = T.dsolve(p - x * y, x, y, [p])
    check_explicit(p - x * y, sol["y_of_x"], sol["constants"])


def test_huge_bernoulli_exponent_does_not_crash(syms):
    P, x, y, p = syms
    eq = p - y - x * y ** (2 ** 32 + 1)
    try:
        T.dsolve(eq, x, y, [p])
    except T.OdeError as err:
        assert err.code.startswith("E-ODE-01")


@pytest.mark.parametrize(
    "method,make",
    [
        ("linear", lambda P, x, y, p, a, b: p - a * y - b * x),
        ("bernoulli", lambda P, x, y, p, a, b: p - a * y ** 2 - b * y),
        ("clairaut", lambda P, x, y, p, a, b: y - x * p - a * p ** 2),
        # tan has no complex value in the sampler: the check falls back to
        # real samples over the parameter sets. y' = a(1 + y^2) separates
        # (dy/(a + a y^2) integrates to atan(y)/a), so the separable method,
        # tried before the integrating factors, answers it.
        ("separable", lambda P, x, y, p, a, b: p - a * (1 + y ** 2)),
    ],
)
def test_symbolic_parameters(syms, method, make):
    P, x, y, p = syms
    a, b = P.symbol("a"), P.symbol("b")
    eq = make(P, x, y, p, a, b)
    (sol,) = T.dsolve(eq, x, y, [p])
    assert sol["method"] == method and sol["form"] == "explicit"
    for va, vb in [(3, 2), (-2, 5)]:
        fix = {a: va, b: vb}
        check_explicit(T.subs(eq, fix), T.subs(sol["y_of_x"], fix), sol["constants"], cvals=("0.4",))


def test_a_quadrature_failure_outranks_a_missing_particular_solution(syms):
    P, x, y, p = syms
    # The integrating factor 1/(1 + y^2) needs ∫ exp(x^2) dx; Riccati finds
    # no polynomial particular solution. The quadrature decides the code.
    with pytest.raises(T.OdeError) as info:
        T.dsolve(p - P.func("exp", [x ** 2]) * (1 + y ** 2), x, y, [p])
    text = str(info.value)
    assert info.value.code == "E-ODE-013"
    assert text.startswith("[E-ODE-013] dsolve: required quadrature did not close: no first-order class produced a "
                           "verified solution (exact: dsolve: required quadrature did not close: exact needs ∫ M dx of `")
    assert "; riccati: dsolve: no particular solution available: riccati `y' = " in text


def test_requests_that_name_one_thing_twice(syms):
    P, x, y, p = syms
    for args in [(p - y, x, x, [p]), (p - y, x, y, [y]), (p - y, x, y, [p, p]), (p - y, 2 * x, y, [p])]:
        with pytest.raises(T.OdeError) as info:
            T.dsolve(*args)
        assert info.value.code == "E-ODE-010"
        assert "must be distinct symbols" in str(info.value)
