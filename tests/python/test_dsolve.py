"""dsolve from Python: each first-order class answered with its method name
and checked by substitution at 30 digits with mpmath (explicit answers
differentiated numerically, implicit ones by implicit differentiation on
their level sets), the refusals with their codes and texts, the frame's
dict records, pool and assumption checks, constants that skip taken names,
budget stops and the Bernoulli exponent limit."""

import re
from fractions import Fraction

import mpmath as mp
import pytest

import tessaryn as T


_FUNCS = {
    "exp": mp.exp, "log": mp.log, "sin": mp.sin, "cos": mp.cos, "tan": mp.tan, "atan": mp.atan,
    "asin": mp.asin, "acos": mp.acos, "tanh": mp.tanh, "atanh": mp.atanh, "sqrt": mp.sqrt,
    "lambert_w": mp.lambertw, "erf": mp.erf, "sinh": mp.sinh, "cosh": mp.cosh, "abs": abs,
}


def mp_function(expr, names):
    """The plain text of `expr` as an mpmath function of the symbols `names`
    (an evaluator independent of the library's)."""
    text = str(expr).replace("^", "**")
    # Integers become mpf; a float's mantissa and exponent stay as written.
    text = re.sub(r"(?<![\w.])(?<![eE][-+])(\d+)(?![\w.])", r"mpf('\1')", text)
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


# Right sides within 1e-9 of homogeneous ones at every sample without being
# homogeneous: p = G(y/x) + 10^-12 x.
NEAR_HOMOGENEOUS_CASES = [
    lambda P, x, y: (x - y) / (x + y) + x / P.integer(10**12),
    lambda P, x, y: (x**2 + y**2) / (x * y) + x / P.integer(10**12),
    lambda P, x, y: (x - y) / (x + y) + x / P.integer(10**15),
]


@pytest.mark.parametrize("rhs", NEAR_HOMOGENEOUS_CASES)
def test_nearly_homogeneous_right_sides(syms, rhs):
    # A solution (a refusal is allowed) satisfies the equation itself at 30
    # digits, not the homogeneous one next to it.
    P, x, y, p = syms
    eq = p - rhs(P, x, y)
    try:
        sols = T.dsolve(eq, x, y, [p])
    except T.OdeError:
        return
    for sol in sols:
        if sol["form"] == "explicit":
            check_explicit(eq, sol["y_of_x"], sol["constants"])
        else:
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


# --- linear equations of order two and more with constant coefficients ------

def solution_function(sol):
    """y(x, C1, ..., Ck) of a record as an mpmath function."""
    return mp_function(sol["y_of_x"], ["x"] + names_of(sol["constants"]))


def to_mp(a):
    if isinstance(a, mp.mpf):
        return a
    if isinstance(a, Fraction):
        return mp.mpf(a.numerator) / a.denominator
    return mp.mpf(a)


def check_linear(coeffs, rhs, sol, params=None, x0="0.35", h=None, tol="1e-20", dps=40):
    """The residual a_0 y + a_1 y' + ... - r at x0 for two constant vectors,
    derivatives by mpmath at `dps` digits; then the Wronskian of the
    directions dy/dC_i."""
    mp.mp.dps = dps
    params = params or {}
    Y = solution_function(sol)
    k = len(sol["constants"])
    x0 = mp.mpf(x0)
    kw = {} if h is None else {"h": mp.mpf(h)}
    R = (lambda t: mp.mpf(0)) if rhs is None else mp_function(rhs, ["x"] + list(params))
    pv = [mp.mpf(v) for v in params.values()]
    for cvals in [("1.3", "0.8", "-0.6", "2.1", "0.45", "-1.7"), ("-0.2", "1.1", "0.7", "-1.4", "0.9", "0.3")]:
        # Families of more than six constants take further values in turn.
        cs = [mp.mpf(v) for v in cvals[:k]] + [mp.mpf(i % 5 + 1) / 7 for i in range(len(cvals), k)]
        f = lambda t: Y(t, *cs)
        res = sum(to_mp(a) * mp.diff(f, x0, n, **kw) for n, a in enumerate(coeffs)) - R(x0, *pv)
        scale = 1 + sum(abs(mp.diff(f, x0, n, **kw)) for n in range(len(coeffs)))
        assert abs(res) < mp.mpf(tol) * scale, (str(sol["y_of_x"]), res)
    # The constant directions span a k-dimensional space.
    zero = [mp.mpf(0)] * k
    dirs = []
    for i in range(k):
        e = list(zero)
        e[i] = mp.mpf(1)
        dirs.append(lambda t, e=e: Y(t, *e) - Y(t, *zero))
    W = mp.matrix([[mp.diff(d, x0, n, **kw) for d in dirs] for n in range(k)])
    assert abs(mp.det(W)) > mp.mpf("1e-30"), str(sol["y_of_x"])


def derivs_of(P, n):
    return [P.symbol(f"d{i}") for i in range(1, n + 1)]


def linear_eq(P, x, y, ds, coeffs, rhs):
    eq = coeffs[0] * y
    for a, d in zip(coeffs[1:], ds):
        eq = eq + a * d
    return eq if rhs is None else eq - rhs


# (method, coefficients a_0..a_n, right side as a builder of (P, x) or None)
LINEAR_CASES = [
    ("constant_coefficient", [1, 0, 1], None),                      # cos, sin
    ("constant_coefficient", [0, 0, 1], None),                      # 1, x
    ("constant_coefficient", [-1, 0, 0, 1], None),                  # λ³ - 1: 1 and -1/2 ± i√3/2
    ("constant_coefficient", [1, 0, 2, 0, 1], None),                # (λ² + 1)²
    ("constant_coefficient", [2, -2, 1], None),                     # e^x cos x, e^x sin x
    ("constant_coefficient", [-2, 0, 1], None),                     # ±√2
    ("constant_coefficient", [6, 6, -11, 1, -3, -1, 2], None),      # (λ-1)(2λ+1)(λ²+2)(λ²-3)
    ("constant_coefficient", [0, 0, 0, 1, 3, 3, 1], None),          # λ³(λ + 1)³
    ("constant_coefficient", [Fraction(1, 9), Fraction(-2, 3), 1], None),  # double root 1/3
    ("constant_coefficient", [0.25, 0, 1.0], None),                 # float coefficients, ±i/2
    # Forcing by undetermined coefficients.
    ("constant_coefficient", [-1, 0, 1], lambda P, x: P.func("exp", [x])),             # resonance x e^x
    ("constant_coefficient", [1, 0, 1], lambda P, x: P.func("sin", [x])),              # resonance x sin x
    ("constant_coefficient", [1, 0, 1], lambda P, x: x ** 2 + 1),
    ("constant_coefficient", [0, -1, 0, 1], lambda P, x: P.integer(3)),                # root 0: x
    ("constant_coefficient", [2, 3, 1], lambda P, x: x * P.func("exp", [2 * x])),
    ("constant_coefficient", [1, 2, 1], lambda P, x: P.func("exp", [-x]) * P.func("cos", [3 * x])),
    # Forcing outside that shape: variation of parameters.
    ("constant_coefficient", [1, 0, 1], lambda P, x: P.func("tan", [x])),
    ("constant_coefficient", [1, 0, 1], lambda P, x: 1 / P.func("cos", [x])),
    ("constant_coefficient", [1, -2, 1], lambda P, x: P.func("exp", [x]) / x),
    ("constant_coefficient", [0, -1, 0, 1], lambda P, x: 1 / (1 + P.func("exp", [x]))),
]


def as_expr(P, c):
    if isinstance(c, Fraction):
        return P.integer(c.numerator) / P.integer(c.denominator)
    if isinstance(c, float):
        return P.float(c)
    return P.integer(c)


@pytest.mark.parametrize("method,coeffs,rhs", LINEAR_CASES)
def test_constant_coefficient_equations(syms, method, coeffs, rhs):
    P, x, y, _ = syms
    ds = derivs_of(P, len(coeffs) - 1)
    r = None if rhs is None else rhs(P, x)
    eq = linear_eq(P, x, y, ds, [as_expr(P, c) for c in coeffs], r)
    (sol,) = T.dsolve(eq, x, y, ds)
    assert sol["method"] == method and sol["form"] == "explicit"
    assert names_of(sol["constants"]) == [f"C{i}" for i in range(1, len(coeffs))]
    assert sol["side_conditions"] == [] and sol["notes"] == []
    check_linear(coeffs, r, sol)


# Derivative symbols listed past the highest derivative the equation uses
# stand for nothing: the order is that of the highest one that occurs.
# (coefficients a_0..a_n of the equation as written, number of symbols
# passed, right side or None)
UNUSED_DERIVATIVE_CASES = [
    ([-1, 1], 2, None),                                  # y' − y with [y', y'']
    ([0, 1], 2, None),                                   # y' = 0 with [y', y'']
    ([0, 1], 3, lambda P, x: x),                         # y' = x with three symbols
    ([1, 0, 1], 4, None),                                # y'' + y with four
    ([-1, 0, 1], 3, lambda P, x: P.func("exp", [x])),    # y'' − y = e^x, y' unused too
]


@pytest.mark.parametrize("coeffs,listed,rhs", UNUSED_DERIVATIVE_CASES)
def test_unused_derivative_symbols_do_not_raise_the_order(syms, coeffs, listed, rhs):
    P, x, y, _ = syms
    ds = derivs_of(P, listed)
    r = None if rhs is None else rhs(P, x)
    eq = linear_eq(P, x, y, ds, [as_expr(P, c) for c in coeffs], r)
    (sol,) = T.dsolve(eq, x, y, ds)
    (alone,) = T.dsolve(eq, x, y, ds[: len(coeffs) - 1])
    assert sol["method"] == alone["method"] and sol["y_of_x"] == alone["y_of_x"]
    assert names_of(sol["constants"]) == [f"C{i}" for i in range(1, len(coeffs))]
    check_linear(coeffs, r, sol)


def _half(P):
    # 1/2 as the unsimplified product 1·2^-1 that Python's `/` builds.
    return P.integer(1) / P.integer(2)


# Irrational constant coefficients: (coefficients as builders of Expr, their
# mpmath values as a builder run at the working precision, right side or
# None). √2 written three ways: 2^(1·2^-1)
# (the raw exponent once made the linear reading fail to differentiate),
# 2^(1/2) and sqrt(2).
IRRATIONAL_CASES = [
    (lambda P: [P.integer(1), P.integer(2) ** _half(P), P.integer(1)], lambda: [1, mp.sqrt(2), 1], None),
    (lambda P: [P.integer(1), P.integer(2) ** P.rational(1, 2), P.integer(1)], lambda: [1, mp.sqrt(2), 1], None),
    (lambda P: [P.integer(1), T.sqrt(P.integer(2)), P.integer(1)], lambda: [1, mp.sqrt(2), 1], None),
    (lambda P: [P.integer(2) ** _half(P), P.integer(0), P.integer(1)], lambda: [mp.sqrt(2), 0, 1], None),
    (lambda P: [P.integer(1), (P.integer(2) * P.integer(3)) ** _half(P), P.integer(1)], lambda: [1, mp.sqrt(6), 1], None),
    # The particular solution x/√2 + x²/2: a fit in doubles would round 1/√2
    # to a fraction that is right to 1e-11 only.
    (lambda P: [P.integer(0), -(P.integer(2) ** _half(P)), P.integer(1)], lambda: [0, -mp.sqrt(2), 1],
     lambda P, x: -(P.integer(2) ** _half(P)) * x),
    # y'' -+ (1 + (√2 - 1)^60) y: the expanded discriminant has terms near
    # 10^26 that cancel to ±4, whose double value has either sign; its sign
    # chooses exponentials or cos/sin.
    (lambda P: [-(1 + (T.sqrt(P.integer(2)) - 1) ** 60), P.integer(0), P.integer(1)],
     lambda: [-(1 + (mp.sqrt(2) - 1) ** 60), 0, 1], None),
    (lambda P: [1 + (T.sqrt(P.integer(2)) - 1) ** 60, P.integer(0), P.integer(1)],
     lambda: [1 + (mp.sqrt(2) - 1) ** 60, 0, 1], None),
]


@pytest.mark.parametrize("make,values,rhs", IRRATIONAL_CASES)
def test_irrational_constant_coefficients(syms, make, values, rhs):
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    r = None if rhs is None else rhs(P, x)
    (sol,) = T.dsolve(linear_eq(P, x, y, ds, make(P), r), x, y, ds)
    assert sol["method"].startswith("constant_coefficient")
    # 60 digits: the expanded discriminants above cancel 26 of them.
    mp.mp.dps = 60
    check_linear(values(), r, sol, dps=60)


def test_float_coefficients_keep_their_fitted_forcing(syms):
    # The fitted coefficients of an equation written with floats are floats
    # too (right to double precision), not refused for being inexact.
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    r = P.func("sin", [x])
    (sol,) = T.dsolve(linear_eq(P, x, y, ds, [P.integer(1), P.float(1.7), P.integer(1)], r), x, y, ds)
    check_linear([1, 1.7, 1], r, sol, tol="1e-13")


# Float forcings whose fitted coefficients are small (3e-11/2, 4e-10 and
# -8e-10, -1.5e-6, the resonant -5e-14 x cos x): each is kept, not rounded
# to 0 or to a fraction that is near only in absolute terms (-1/666666).
@pytest.mark.parametrize("coeffs,make", [
    ([1, 0, 1], lambda P, x: P.float(3e-11) * P.func("exp", [x])),
    ([1, 0, 1], lambda P, x: P.float(4e-10) * x ** 2),
    ([1, 0, 1], lambda P, x: P.float(2.5e-7) * x ** 3),
    ([1, 0, 1], lambda P, x: P.float(1e-13) * P.func("sin", [x])),
    ([1, 0, 1], lambda P, x: P.float(1e-12) * P.func("exp", [P.float(1e-10) * x])),
    ([-1, 0, 1], lambda P, x: P.float(1e-15) * P.func("exp", [x])),
])
def test_small_float_forcings_keep_their_particular_part(syms, coeffs, make):
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    r = make(P, x)
    (sol,) = T.dsolve(linear_eq(P, x, y, ds, [P.integer(c) for c in coeffs], r), x, y, ds)
    for x0 in ("0.35", "1.9"):
        check_linear(coeffs, r, sol, x0=x0, tol="1e-17")


def test_close_and_tiny_roots_stay_apart(syms):
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    # (λ - 1/3)(λ - 1/3 - 10^-10): two exponentials whose rates differ by 1e-10.
    e = Fraction(1, 10 ** 10)
    r1, r2 = Fraction(1, 3), Fraction(1, 3) + e
    coeffs = [r1 * r2, -(r1 + r2), 1]
    (sol,) = T.dsolve(linear_eq(P, x, y, ds, [as_expr(P, c) for c in coeffs], None), x, y, ds)
    check_linear(coeffs, None, sol)
    # 10^-13 y'' + y' = 0: the fast exponential e^(-10^13 x) is not dropped.
    coeffs = [0, 1, Fraction(1, 10 ** 13)]
    (sol,) = T.dsolve(linear_eq(P, x, y, ds, [as_expr(P, c) for c in coeffs], None), x, y, ds)
    check_linear(coeffs, None, sol, x0="1e-13", h="1e-17")


def test_resonant_forcing_with_a_huge_coefficient(syms):
    # y'' + 4y = B sin(2x) + x^2, B = 10^30 + 57: the terms of the residual
    # reach 10^30 and cancel, more than doubles resolve. The check at 100
    # digits, to 10^-12 absolute, also sees an error in the x^2 part.
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    B = 10 ** 30 + 57
    r = P.integer(B) * P.func("sin", [2 * x]) + x ** 2
    (sol,) = T.dsolve(linear_eq(P, x, y, ds, [P.integer(4), P.integer(0), P.integer(1)], r), x, y, ds)
    assert sol["method"].startswith("constant_coefficient")
    for x0 in ("0.35", "1.2", "2.6", "-0.9"):
        check_linear([4, 0, 1], r, sol, x0=x0, tol="1e-43", dps=100)


# Forcings whose fitted coefficients are tiny or lie within 1e-9 of a small
# fraction without being one: (coefficients a_0..a_n, right side).
SMALL_COEFFICIENT_CASES = [
    ([4, 0, 1], lambda P, x: x ** 2 / P.integer(10 ** 30 + 57)),
    ([4, 0, 1], lambda P, x: x ** 2 + P.integer(1) / P.integer(10 ** 11)),
    ([1, 0, 1], lambda P, x: P.func("exp", [x]) / P.integer(10 ** 12)),
    ([1, 0, 1], lambda P, x: P.func("sin", [x]) / P.integer(10 ** 10)),   # resonance
]


@pytest.mark.parametrize("coeffs,rhs", SMALL_COEFFICIENT_CASES)
def test_fitted_coefficients_are_not_rounded_to_nearby_fractions(syms, coeffs, rhs):
    # The residual of a particular solution that lost such a coefficient is
    # below every sampling tolerance; the check at 60 digits is absolute.
    P, x, y, _ = syms
    ds = derivs_of(P, len(coeffs) - 1)
    r = rhs(P, x)
    (sol,) = T.dsolve(linear_eq(P, x, y, ds, [as_expr(P, c) for c in coeffs], r), x, y, ds)
    for x0 in ("0.35", "1.2"):
        check_linear(coeffs, r, sol, x0=x0, tol="1e-48", dps=60)


# y'' + p y' + q y = 0 whose coefficients are within 10^-13 of ones that a
# simple function (x) solves: (p, q) builders.
NEAR_FIRST_SOLUTION_CASES = [
    (lambda P, x: 1 / x, lambda P, x: -(1 + P.rational(1, 10**13)) / x**2),
    (lambda P, x: 1 / x, lambda P, x: -(1 + P.rational(1, 10**30)) / x**2),
]


@pytest.mark.parametrize("pb,qb", NEAR_FIRST_SOLUTION_CASES)
def test_near_solutions_are_not_taken_for_solutions(syms, pb, qb):
    # A solution (a refusal is allowed) satisfies the equation itself at 60
    # digits; x and 1/x solve only the neighbouring equation.
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    p, q = pb(P, x), qb(P, x)
    try:
        (sol,) = T.dsolve(ds[1] + p * ds[0] + q * y, x, y, ds)
    except T.OdeError:
        return
    mp.mp.dps = 60
    Y = solution_function(sol)
    pf, qf = mp_function(p, ["x"]), mp_function(q, ["x"])
    for x0 in (mp.mpf("0.7"), mp.mpf("1.9")):
        f = lambda t: Y(t, mp.mpf("1.3"), mp.mpf("0.8"))  # noqa: E731
        res = mp.diff(f, x0, 2) + pf(x0) * mp.diff(f, x0) + qf(x0) * f(x0)
        assert abs(res) < mp.mpf(10) ** -45, (str(sol["y_of_x"]), res)


def test_symbolic_coefficients(syms):
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    z, w, a, k = (P.symbol(n) for n in "zwak")
    # y'' + 2zw y' + w^2 y: distinct roots, the discriminant as side condition.
    eq = ds[1] + 2 * z * w * ds[0] + w ** 2 * y
    (sol,) = T.dsolve(eq, x, y, ds)
    assert sol["method"] == "constant_coefficient_symbolic_distinct_roots"
    assert len(sol["side_conditions"]) == 1 and sol["side_conditions"][0].endswith(" ≠ 0")
    assert len(sol["notes"]) == 1 and "coincide" in sol["notes"][0]
    for vz, vw in [(2, 1), (3, -2)]:
        check_linear([vw ** 2, 2 * vz * vw, 1], None,
                     {**sol, "y_of_x": T.subs(sol["y_of_x"], {z: P.integer(vz), w: P.integer(vw)})})
    # With the discriminant assumed positive both lists stay empty; negative
    # gives the oscillatory form.
    D = z ** 2 * w ** 2 - w ** 2
    pos = T.Assumptions(P)
    pos.refine(P.gt(D, P.integer(0)))
    (sol,) = T.dsolve(eq, x, y, ds, assumptions=pos)
    assert sol["method"] == "constant_coefficient_symbolic_distinct_roots"
    assert sol["side_conditions"] == [] and sol["notes"] == []
    neg = T.Assumptions(P)
    neg.refine(P.gt(-D, P.integer(0)))
    (sol,) = T.dsolve(eq, x, y, ds, assumptions=neg)
    assert sol["method"] == "constant_coefficient_symbolic_oscillatory"
    assert sol["side_conditions"] == []
    fix = {z: P.integer(1) / P.integer(2), w: P.integer(3) / P.integer(2)}
    check_linear([Fraction(9, 4), Fraction(3, 2), 1], None, {**sol, "y_of_x": T.subs(sol["y_of_x"], fix)})
    # a y'' + y: the leading coefficient is a side condition.
    (sol,) = T.dsolve(a * ds[1] + y, x, y, ds)
    assert "a ≠ 0" in sol["side_conditions"]
    check_linear([1, 0, 2], None, {**sol, "y_of_x": T.subs(sol["y_of_x"], {a: P.integer(2)})})
    # A power of λ factored out: y''' + k y'' has the basis 1, x, e^(-kx).
    ds3 = derivs_of(P, 3)
    (sol,) = T.dsolve(ds3[2] + k * ds3[1], x, y, ds3)
    assert sol["method"] == "constant_coefficient_symbolic"
    check_linear([0, 0, 3, 1], None, {**sol, "y_of_x": T.subs(sol["y_of_x"], {k: P.integer(3)})})
    # y'' + 2k y' + k^2 y: the repeated root -k.
    (sol,) = T.dsolve(ds[1] + 2 * k * ds[0] + k ** 2 * y, x, y, ds)
    assert sol["method"] == "constant_coefficient_symbolic_repeated_root"
    check_linear([4, 4, 1], None, {**sol, "y_of_x": T.subs(sol["y_of_x"], {k: P.integer(2)})})


def check_variable(coeffs, rhs, sol, x0="0.63"):
    """check_linear for coefficients that depend on x: `coeffs` are Expr
    builders of x, turned into mpmath functions independently of the
    library's evaluator."""
    mp.mp.dps = 40
    P = sol["y_of_x"]
    Y = solution_function(sol)
    k = len(sol["constants"])
    x0 = mp.mpf(x0)
    A = [mp_function(c, ["x"]) for c in coeffs]
    R = (lambda t: mp.mpf(0)) if rhs is None else mp_function(rhs, ["x"])
    for cvals in [("1.3", "0.8"), ("-0.2", "1.1")]:
        # Families of more than six constants take further values in turn.
        cs = [mp.mpf(v) for v in cvals[:k]] + [mp.mpf(i % 5 + 1) / 7 for i in range(len(cvals), k)]
        f = lambda t: Y(t, *cs)
        ds = [mp.diff(f, x0, n) for n in range(len(coeffs))]
        res = sum(a(x0) * d for a, d in zip(A, ds)) - R(x0)
        assert abs(res) < mp.mpf("1e-20") * (1 + sum(abs(d) for d in ds)), (str(P), res)
    zero = [mp.mpf(0)] * k
    dirs = []
    for i in range(k):
        e = list(zero)
        e[i] = mp.mpf(1)
        dirs.append(lambda t, e=e: Y(t, *e) - Y(t, *zero))
    W = mp.matrix([[mp.diff(d, x0, n) for d in dirs] for n in range(k)])
    assert abs(mp.det(W)) > mp.mpf("1e-30"), str(P)


# (method, coefficients a_0, a_1, a_2 as builders of (P, x), right side or None)
VARIABLE_CASES = [
    ("euler_cauchy", lambda P, x: [P.integer(-2), P.integer(0), x ** 2], None),           # x², 1/x
    ("euler_cauchy", lambda P, x: [P.integer(1), x, x ** 2], None),                       # cos/sin(log x)
    ("euler_cauchy", lambda P, x: [P.integer(1), -x, x ** 2], None),                      # x, x log x
    ("euler_cauchy", lambda P, x: [P.integer(-3), P.integer(0), x ** 2], None),           # x^((1 ± √13)/2)
    ("euler_cauchy", lambda P, x: [P.integer(5), 3 * x, x ** 2], None),                   # x⁻¹cos(2 log x), ...
    ("euler_cauchy", lambda P, x: [P.rational(1, 4), P.integer(0), x ** 2], None),       # √x, √x log x
    ("euler_cauchy", lambda P, x: [P.integer(-1), x, x ** 2], lambda P, x: x),          # variation of parameters
    ("euler_cauchy", lambda P, x: [P.integer(2), -2 * x, x ** 2], lambda P, x: x ** 3),
    ("reduction_of_order", lambda P, x: [P.integer(1), -(x + 1), x], None),              # e^x, then x + 1
    ("reduction_of_order", lambda P, x: [2 / x ** 2, -2 / x, P.integer(1)], lambda P, x: x),
    ("reduction_of_order", lambda P, x: [P.integer(-1), x - 1, x], None),                # e^-x, then x - 1
    ("reduction_of_order", lambda P, x: [P.integer(0), 2 / x, P.integer(1)], None),      # 1, 1/x
    # Legendre, n = 1: x, then the quadrature gives Q1 once e^(-∫p) is read
    # through the factored (x² - 1)² of log((x² - 1)²)/2.
    ("reduction_of_order", lambda P, x: [P.integer(2), -2 * x, 1 - x ** 2], None),
]


@pytest.mark.parametrize("method,make,rhs", VARIABLE_CASES)
def test_variable_coefficient_second_order(syms, method, make, rhs):
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    coeffs = make(P, x)
    r = None if rhs is None else rhs(P, x)
    (sol,) = T.dsolve(linear_eq(P, x, y, ds, coeffs, r), x, y, ds)
    assert sol["method"] == method and sol["form"] == "explicit"
    assert names_of(sol["constants"]) == ["C1", "C2"]
    check_variable(coeffs, r, sol)


# y'' + y'/x - (1 + ε) y/x² = 0 is Euler-Cauchy over x²: the answer is that
# of the ε equation (x^±√(1+ε)), not of ε = 0 (x, 1/x), whose residual
# ε·y/x² the check at 90 digits sees.
@pytest.mark.parametrize("eps,eps_mp", [
    (lambda P: P.integer(1) / P.integer(10 ** 40), lambda: mp.mpf(10) ** -40),
    (lambda P: P.func("exp", [P.integer(-100)]), lambda: mp.exp(-100)),
])
def test_euler_cauchy_over_x_squared_keeps_a_tiny_shift(syms, eps, eps_mp):
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    coeffs = [-(1 + eps(P)) / x ** 2, 1 / x, P.integer(1)]
    (sol,) = T.dsolve(linear_eq(P, x, y, ds, coeffs, None), x, y, ds)
    assert sol["method"] == "euler_cauchy"
    mp.mp.dps = 90
    Y = solution_function(sol)
    e = eps_mp()
    for cs in [(mp.mpf("1.3"), mp.mpf("0.8")), (mp.mpf("-0.2"), mp.mpf("1.1"))]:
        for x0 in (mp.mpf("0.63"), mp.mpf("1.7")):
            f = lambda t: Y(t, *cs)
            d = [mp.diff(f, x0, k) for k in range(3)]
            res = d[2] + d[1] / x0 - (1 + e) * d[0] / x0 ** 2
            assert abs(res) < mp.mpf(10) ** -75 * (1 + sum(abs(v) for v in d)), res


LINEAR_REFUSALS = [
    # λ³ - 2 is irreducible over the rationals.
    (lambda P, x, y, d: d[2] - 2 * y, 3, "characteristic polynomial has an irreducible factor of degree ≥ 3"),
    (lambda P, x, y, d: d[2] + P.symbol("a") * y, 3,
     "characteristic polynomial has symbolic coefficients and degree 3 after factoring out λ^0; no closed-form roots"),
    (lambda P, x, y, d: y - 1, 2, "every derivative coefficient vanishes; this is an algebraic equation, not an ODE"),
    (lambda P, x, y, d: P.symbol("a") * y - 1, 2,
     "every derivative coefficient vanishes; this is an algebraic equation, not an ODE"),
    # Variation of parameters needs ∫ sin(x)·exp(x²) dx.
    (lambda P, x, y, d: d[1] + y - P.func("exp", [x ** 2]), 2, "required integral did not close: "),
    # Airy's equation: no candidate first solution.
    (lambda P, x, y, d: d[1] + x * y, 2,
     "second-order equation is neither constant-coefficient nor Euler–Cauchy, and no first solution was found for "
     "reduction of order"),
    (lambda P, x, y, d: d[2] + x * y, 3, "higher-order non-constant-coefficient equations are not supported"),
]


@pytest.mark.parametrize("make,order,text", LINEAR_REFUSALS)
def test_linear_refusals(syms, make, order, text):
    P, x, y, _ = syms
    ds = derivs_of(P, order)
    with pytest.raises(T.OdeError) as info:
        T.dsolve(make(P, x, y, ds), x, y, ds)
    assert info.value.code == "E-ODE-010"
    assert str(info.value).startswith(f"[E-ODE-010] dsolve: unsupported ODE: {text}"), str(info.value)


def test_linear_budget_stop(syms):
    P, x, y, _ = syms
    ds = derivs_of(P, 4)
    eq = ds[3] + 2 * ds[1] + y - P.func("sin", [x])
    T.push_budget(max_steps=5)
    with pytest.raises(T.BudgetExceededError):
        T.dsolve(eq, x, y, ds)
    T.pop_budget()
    (sol,) = T.dsolve(eq, x, y, ds)
    check_linear([1, 0, 2, 0, 1], P.func("sin", [x]), sol)


def poly_product(factors):
    out = [1]
    for f in factors:
        nxt = [0] * (len(out) + len(f) - 1)
        for i, a in enumerate(out):
            for j, b in enumerate(f):
                nxt[i + j] += a * b
        out = nxt
    return out


# Orders past a dozen: the family is checked term by term (each basis
# function against the homogeneous equation, the particular solution against
# the equation). Characteristic polynomials as products of factors, lowest
# coefficient first; the answers are checked here with mpmath.
HIGH_ORDER_CASES = [
    ([[1, 1]] * 8 + [[1, 0, 1]] * 3, lambda P, x: P.func("exp", [2 * x])),  # (λ + 1)^8 (λ² + 1)^3
    ([[-1, 1], [-2, 1], [-3, 1], [1, 1], [2, 1], [3, 1]] * 2 + [[5, 2, 1]], lambda P, x: x),
]


@pytest.mark.parametrize("factors,rhs", HIGH_ORDER_CASES)
def test_high_order_constant_coefficient_equations(syms, factors, rhs):
    P, x, y, _ = syms
    coeffs = poly_product(factors)
    n = len(coeffs) - 1
    ds = derivs_of(P, n)
    r = None if rhs is None else rhs(P, x)
    eq = linear_eq(P, x, y, ds, [P.integer(c) for c in coeffs], r)
    (sol,) = T.dsolve(eq, x, y, ds)
    assert sol["method"] == "constant_coefficient"
    assert names_of(sol["constants"]) == [f"C{i}" for i in range(1, n + 1)]
    # All derivatives at x0 at once from mpmath's Taylor coefficients: the
    # residual for two constant vectors, then the n directions dy/dC_i
    # independent (their derivative matrix, the Wronskian, non-singular).
    mp.mp.dps = 60
    Y = solution_function(sol)
    x0 = mp.mpf("0.35")
    R = mp.mpf(0) if r is None else mp_function(r, ["x"])(x0)
    derivatives = lambda f: [c * mp.factorial(j) for j, c in enumerate(mp.taylor(f, x0, n))]
    for shift in (0, 3):
        cs = [mp.mpf((i + shift) % 7 + 1) / 5 for i in range(n)]
        d = derivatives(lambda t: Y(t, *cs))
        res = sum(c * dj for c, dj in zip(coeffs, d)) - R
        assert abs(res) < mp.mpf("1e-25") * (1 + sum(abs(v) for v in d)), (str(sol["y_of_x"]), res)
    zero = [mp.mpf(0)] * n
    base = derivatives(lambda t: Y(t, *zero))
    columns = []
    for i in range(n):
        e = list(zero)
        e[i] = mp.mpf(1)
        columns.append([a - b for a, b in zip(derivatives(lambda t, e=e: Y(t, *e)), base)])
    W = mp.matrix([[columns[i][j] for i in range(n)] for j in range(n)])
    assert abs(mp.det(W)) > mp.mpf("1e-30"), str(sol["y_of_x"])



def test_euler_cauchy_with_a_symbolic_coefficient(syms):
    """x²y'' + b·x·y' + y: the indicial equation r² + (b − 1)r + 1 = 0 has
    roots that depend on b; the answer holds where its discriminant does not
    vanish (side condition and note), and it solves the equation at sample
    values of b, real and complex roots alike; b = 3 (a double root) is
    answered on its own."""
    P, x, y, _ = syms
    ds = derivs_of(P, 2)
    b = P.symbol("b")
    (sol,) = T.dsolve(x ** 2 * ds[1] + b * x * ds[0] + y, x, y, ds)
    assert sol["method"] == "euler_cauchy" and names_of(sol["constants"]) == ["C1", "C2"]
    assert len(sol["side_conditions"]) == 1 and sol["side_conditions"][0].endswith(" ≠ 0")
    assert "b" in sol["side_conditions"][0]
    assert len(sol["notes"]) == 1 and "coincide" in sol["notes"][0]
    # The side condition is the discriminant (b − 1)² − 4 up to a factor:
    # zero at b = 3 and b = −1 only.
    D = mp_function(sol["side_conditions"][0][: -len(" ≠ 0")], ["b"])
    assert abs(D(mp.mpf(3))) < 1e-25 and abs(D(mp.mpf(-1))) < 1e-25
    assert abs(D(mp.mpf(5))) > 1 and abs(D(mp.mpf(0))) > 1
    for vb in (P.integer(5), P.integer(0), P.rational(7, 2), P.integer(-4)):
        coeffs = [P.integer(1), vb * x, x ** 2]
        check_variable(coeffs, None, {**sol, "y_of_x": T.subs(sol["y_of_x"], {b: vb})})
    (sol3,) = T.dsolve(x ** 2 * ds[1] + 3 * x * ds[0] + y, x, y, ds)
    assert sol3["method"] == "euler_cauchy" and sol3["side_conditions"] == []
    check_variable([P.integer(1), 3 * x, x ** 2], None, sol3)
