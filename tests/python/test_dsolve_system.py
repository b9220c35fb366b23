"""dsolve_system and the ODE class: e^{At} against SymPy's Matrix.exp
(test_dsolve_system_reference.json), every y(t) substituted back with
mpmath and the constant directions independent, forcing by variation of
parameters, the eigenvalue-gap side condition and its assumptions, the
refusals E-ODE-030 to 033, constants that skip taken names, budget
stops, and initial conditions: the particular solution (or, for some states
only, the family with the other constants free) substituted back and
checked at t = 0, and the conditions that cannot be imposed refused."""

import json
import os

import mpmath as mp
import pytest

import tessaryn as T

from test_dsolve import mp_function

with open(os.path.join(os.path.dirname(__file__), "test_dsolve_system_reference.json")) as f:
    REFERENCE = json.load(f)


def entry(P, text):
    neg = text.startswith("-")
    body = text[1:] if neg else text
    e = P.integer(int(body)) if body.isdigit() else P.symbol(body)
    return -e if neg else e


def check_solution(sol, rhs_fns, names, params, t0="0.45"):
    """dy_i/dt = rhs_i(t, y) at t0 for two constant vectors, and the matrix
    ∂y/∂C non-singular there."""
    mp.mp.dps = 40
    consts = [str(c) for c in sol["constants"]]
    ys = [mp_function(y, ["t"] + list(params) + consts) for y in sol["y_of_t"]]
    pv = [mp.mpf(v) for v in params.values()]
    t0 = mp.mpf(t0)
    for cv in (["1.3", "-0.7", "0.4"], ["0.2", "1.1", "-2.5"]):
        cs = [mp.mpf(v) for v in cv[: len(consts)]]
        vals = [Y(t0, *pv, *cs) for Y in ys]
        for i, Y in enumerate(ys):
            d = mp.diff(lambda s: Y(s, *pv, *cs), t0)
            r = rhs_fns[i](t0, vals, pv)
            assert abs(d - r) < mp.mpf("1e-25") * (1 + abs(d)), (str(sol["y_of_t"][i]), d, r)
    zero = [mp.mpf(0)] * len(consts)
    J = mp.matrix(len(ys), len(consts))
    for j in range(len(consts)):
        e = list(zero)
        e[j] = mp.mpf(1)
        for i, Y in enumerate(ys):
            J[i, j] = Y(t0, *pv, *e) - Y(t0, *pv, *zero)
    assert abs(mp.det(J)) > mp.mpf("1e-20")


@pytest.mark.parametrize("case", REFERENCE, ids=[str(c["rows"]) for c in REFERENCE])
def test_fundamental_matrix_matches_sympy(pool, case):
    P = pool
    t = P.symbol("t")
    rows = [[entry(P, e) for e in r] for r in case["rows"]]
    n = len(rows)
    xs = [P.symbol(f"x{i}") for i in range(n)]
    rhs = [sum((rows[i][j] * xs[j] for j in range(n)), P.integer(0)) for i in range(n)]
    sol = T.dsolve_system(T.ODE(xs, rhs, t))
    assert sol["method"] == "linear_system_putzer"
    assert [str(s) for s in sol["state_vars"]] == [str(x) for x in xs]
    names = sorted({e.lstrip("-") for r in case["rows"] for e in r if not e.lstrip("-").isdigit()})
    params = {k: case["values"][k] for k in names}
    mp.mp.dps = 40
    pv = [mp.mpf(params[k]) for k in names]
    for tv, expected in case["exp"].items():
        for i in range(n):
            for j in range(n):
                f = mp_function(sol["fundamental_matrix"][i][j], ["t"] + names)
                got = mp.re(f(mp.mpf(tv), *pv))
                want = mp.mpf(expected[i][j])
                assert abs(got - want) < mp.mpf("1e-25") * (1 + abs(want)), (i, j, tv, got, want)
    A = [[mp_function(e, ["t"] + names) for e in r] for r in rows]
    check_solution(sol, [lambda s, y, p, i=i: sum(A[i][j](s, *p) * y[j] for j in range(n)) for i in range(n)],
                   names, params)


def test_forcing_by_variation_of_parameters(pool):
    P = pool
    t, x, y = P.symbol("t"), P.symbol("x"), P.symbol("y")
    cases = [
        ([x], [x + t], [lambda s, v: v[0] + s]),
        ([x, y], [y, -x + T.sin(t)], [lambda s, v: v[1], lambda s, v: -v[0] + mp.sin(s)]),
        ([x, y], [-x + mp_e(P, t), x - 2 * y + 1], [lambda s, v: -v[0] + mp.exp(2 * s), lambda s, v: v[0] - 2 * v[1] + 1]),
    ]
    for states, rhs, fns in cases:
        sol = T.dsolve_system(T.ODE(states, rhs, t))
        assert sol["method"] == "linear_system_putzer_variation_of_parameters"
        check_solution(sol, [lambda s, v, p, f=f: f(s, v) for f in fns], [], {})


def mp_e(P, t):
    return P.func("exp", [2 * t])


def test_eigenvalue_gap_side_condition_and_assumptions(pool):
    P = pool
    t, x, y, ka, ke = (P.symbol(n) for n in ["t", "x", "y", "ka", "ke"])
    ode = T.ODE([x, y], [-ka * x, ka * x - ke * y], t)
    sol = T.dsolve_system(ode)
    assert sol["method"] == "linear_system_putzer"
    assert len(sol["side_conditions"]) == 1 and sol["side_conditions"][0].endswith(" ≠ 0")
    assert len(sol["notes"]) == 1 and sol["notes"][0].startswith("two eigenvalues of the coefficient matrix differ by")
    params = {"ka": "0.7", "ke": "1.9"}
    check_solution(sol, [lambda s, v, p: -p[0] * v[0], lambda s, v, p: p[0] * v[0] - p[1] * v[1]], ["ka", "ke"], params)
    # The difference, or a multiple of it, asserted positive: nothing recorded.
    for subject in [ke - ka, 2 * ka - 2 * ke]:
        a = T.Assumptions(P)
        a.refine(P.gt(subject, P.integer(0)))
        sol = T.dsolve_system(ode, assumptions=a)
        assert sol["side_conditions"] == [] and sol["notes"] == []
    other = T.ExprPool()
    with pytest.raises(T.PoolError):
        T.dsolve_system(ode, assumptions=T.Assumptions(other))


REFUSALS = [
    (lambda P, t, x, y: ([x, y], [x * y, y]), "E-ODE-030", "∂((x * y))/∂(x) still depends on y"),
    (lambda P, t, x, y: ([], []), "E-ODE-030", "the system has no state variables"),
    (lambda P, t, x, y: ([x], [t * x]), "E-ODE-031", "depends on t"),
    (lambda P, t, x, y: ([x, y, P.symbol("z")], [x + y, y + P.symbol("z"), P.symbol("a") * x]), "E-ODE-032",
     "a 3×3 coefficient matrix with symbolic entries that is not triangular"),
    (lambda P, t, x, y: ([x], [x + 1 / T.log(t)]), "E-ODE-033", "required integral did not close"),
]


@pytest.mark.parametrize("make,code,text", REFUSALS)
def test_refusals(pool, make, code, text):
    P = pool
    t, x, y = P.symbol("t"), P.symbol("x"), P.symbol("y")
    states, rhs = make(P, t, x, y)
    with pytest.raises(T.OdeError) as info:
        T.dsolve_system(T.ODE(states, rhs, t))
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] dsolve_system: ") and text in str(info.value), str(info.value)


def test_constants_skip_names_of_the_system(pool):
    P = pool
    t, x, y, c1 = P.symbol("t"), P.symbol("x"), P.symbol("y"), P.symbol("C1")
    sol = T.dsolve_system(T.ODE([x, y], [y, -c1 * x], t))
    assert [str(c) for c in sol["constants"]] == ["C2", "C3"]


def test_budget_stop(pool):
    P = pool
    t, x, y = P.symbol("t"), P.symbol("x"), P.symbol("y")
    ode = T.ODE([x, y], [y, -x + T.sin(t)], t)
    T.push_budget(max_steps=5)
    with pytest.raises(T.BudgetExceededError):
        T.dsolve_system(ode)
    T.pop_budget()
    assert T.dsolve_system(ode)["method"] == "linear_system_putzer_variation_of_parameters"


def test_ode_class(pool):
    P = pool
    t, x, v = P.symbol("t"), P.symbol("x"), P.symbol("v")
    ode = T.ODE.new([x, v], [v, -x], t)
    assert ode.order == 2
    assert [str(d) for d in ode.derivatives()] == ["dx/dt", "dv/dt"]
    assert ode.is_autonomous() and not T.ODE([x], [t * x], t).is_autonomous()
    ic = ode.with_ic(x, P.integer(1))
    assert repr(ic) == "ODE(\n  dx/dt = v\n  dv/dt = " + str(-x) + "\n  x(0) = 1\n)"
    assert repr(ode).count("\n") == 3  # the receiver is unchanged
    assert str(T.ODE([T.sin(t)], [x], t).derivatives()[0]) == "d?/dt"
    with pytest.raises(T.OdeError) as info:
        T.ODE([x, v], [v], t)
    assert info.value.code == "E-ODE-001" and "variable and RHS count mismatch" in str(info.value)
    with pytest.raises(T.PoolError):
        T.ODE([x], [T.ExprPool().symbol("x")], t)


def test_symbolic_complex_pair_in_real_form(pool):
    """x' = w·y, y' = -w·x (+ sin t): the fundamental matrix is real for
    real w of either sign, and the solution satisfies the system."""
    P = pool
    t, x, y, w = P.symbol("t"), P.symbol("x"), P.symbol("y"), P.symbol("w")
    for forced in (False, True):
        rhs = [w * y, -w * x + (T.sin(t) if forced else P.integer(0))]
        sol = T.dsolve_system(T.ODE([x, y], rhs, t))
        mp.mp.dps = 40
        for wv in ("1.3", "-0.7"):
            for row in sol["fundamental_matrix"]:
                for e in row:
                    v = mp.mpc(mp_function(e, ["t", "w"])(mp.mpf("0.3"), mp.mpf(wv)))
                    assert abs(v.imag) < mp.mpf("1e-30"), (str(e), v)
            fns = [lambda s, v, p: p[0] * v[1],
                   lambda s, v, p: -p[0] * v[0] + (mp.sin(s) if forced else 0)]
            check_solution(sol, fns, ["w"], {"w": wv})


# --- initial conditions ------------------------------------------------------------------

def _rot(P, t, X, p):
    return [X[1], -X[0]]


def _jordan3(P, t, X, p):
    return [2 * X[0] + X[1], 2 * X[1] + X[2], 2 * X[2]]


# Each case: states, rhs(P, t, X, params) and the same right-hand sides for
# mpmath f(t, y, params), the conditions as (state index, value text), the
# parameter values and the number of constants left free. A value text is a
# number or a parameter name.
IC_CASES = {
    "rotation": (2, _rot, lambda s, y, p: [y[1], -y[0]], [(0, "1"), (1, "0")], {}, 0),
    "rotation_symbolic_speed_and_values": (
        2, lambda P, t, X, p: [p["w"] * X[1], -p["w"] * X[0]], lambda s, y, p: [p["w"] * y[1], -p["w"] * y[0]],
        [(0, "a"), (1, "b")], {"w": "1.3", "a": "0.4", "b": "-0.7"}, 0),
    "rotation_and_decay": (
        3, lambda P, t, X, p: [-X[1], X[0], -2 * X[2]], lambda s, y, p: [-y[1], y[0], -2 * y[2]],
        [(0, "1"), (1, "2"), (2, "3")], {}, 0),
    "jordan_2x2": (2, lambda P, t, X, p: [X[0] + X[1], X[1]], lambda s, y, p: [y[0] + y[1], y[1]],
                   [(0, "2"), (1, "3")], {}, 0),
    "jordan_3x3": (3, _jordan3, lambda s, y, p: [2 * y[0] + y[1], 2 * y[1] + y[2], 2 * y[2]],
                   [(0, "1"), (1, "-1"), (2, "2")], {}, 0),
    "companion_distinct": (
        3, lambda P, t, X, p: [X[1], X[2], 6 * X[0] - 11 * X[1] + 6 * X[2]],
        lambda s, y, p: [y[1], y[2], 6 * y[0] - 11 * y[1] + 6 * y[2]], [(0, "1"), (1, "0"), (2, "0")], {}, 0),
    "compartments_symbolic": (
        2, lambda P, t, X, p: [-p["ka"] * X[0], p["ka"] * X[0] - p["ke"] * X[1]],
        lambda s, y, p: [-p["ka"] * y[0], p["ka"] * y[0] - p["ke"] * y[1]], [(0, "1"), (1, "0")],
        {"ka": "0.7", "ke": "1.9"}, 0),
    "forced_rotation": (2, lambda P, t, X, p: [X[1], -X[0] + T.sin(t)], lambda s, y, p: [y[1], -y[0] + mp.sin(s)],
                        [(0, "1"), (1, "-1")], {}, 0),
    "forced_scalar": (1, lambda P, t, X, p: [X[0] + t], lambda s, y, p: [y[0] + s], [(0, "5")], {}, 0),
    "forced_exponential": (
        2, lambda P, t, X, p: [-X[0] + P.func("exp", [2 * t]), X[0] - 2 * X[1] + 1],
        lambda s, y, p: [-y[0] + mp.exp(2 * s), y[0] - 2 * y[1] + 1], [(0, "0"), (1, "1")], {}, 0),
    # Only some states given: the other constants stay free.
    "partial_rotation": (2, _rot, lambda s, y, p: [y[1], -y[0]], [(1, "2")], {}, 1),
    "partial_jordan_3x3": (3, _jordan3, lambda s, y, p: [2 * y[0] + y[1], 2 * y[1] + y[2], 2 * y[2]],
                           [(0, "1"), (2, "-1")], {}, 1),
    "partial_forced": (2, lambda P, t, X, p: [X[1], -X[0] + T.sin(t)], lambda s, y, p: [y[1], -y[0] + mp.sin(s)],
                       [(0, "3")], {}, 1),
    # A value that is a symbol named like a constant is a parameter, and the
    # constants skip its name.
    "value_named_like_a_constant": (2, _rot, lambda s, y, p: [y[1], -y[0]], [(0, "C2")], {"C2": "0.8"}, 1),
    "repeated_condition": (2, _rot, lambda s, y, p: [y[1], -y[0]], [(0, "1"), (0, "1"), (1, "0")], {}, 0),
}


def _value(P, text):
    return P.symbol(text) if text[0].isalpha() else P.integer(int(text))


@pytest.mark.parametrize("name", list(IC_CASES))
def test_initial_conditions_give_the_particular_solution(pool, name):
    n, make_rhs, f, ics, params, free = IC_CASES[name]
    P = pool
    t = P.symbol("t")
    X = [P.symbol(f"x{i}") for i in range(n)]
    psym = {k: P.symbol(k) for k in params}
    ode = T.ODE(X, make_rhs(P, t, X, psym), t)
    for k, v in ics:
        ode = ode.with_ic(X[k], _value(P, v))
    sol = T.dsolve_system(ode)
    consts = [str(c) for c in sol["constants"]]
    assert len(consts) == free and not set(consts) & set(params), consts
    mp.mp.dps = 40
    names = list(params)
    # Only t, the parameters and the free constants may occur (a fixed
    # constant left in an answer fails to evaluate here).
    ys = [mp_function(y, ["t"] + names + consts) for y in sol["y_of_t"]]
    pv = {k: mp.mpf(v) for k, v in params.items()}
    for cv in (["1.3", "-0.6"], ["-2.2", "0.9"])[: 2 if free else 1]:
        cs = [mp.mpf(v) for v in cv[:free]]
        at = lambda s: [Y(s, *pv.values(), *cs) for Y in ys]
        for k, v in ics:
            want = pv[v] if v in pv else mp.mpf(v)
            assert abs(at(mp.mpf(0))[k] - want) < mp.mpf("1e-30"), (name, k, str(sol["y_of_t"][k]))
        for s in ("0.3", "0.8", "1.7"):
            s = mp.mpf(s)
            vals = at(s)
            rhs = f(s, vals, pv)
            for i, Y in enumerate(ys):
                d = mp.diff(lambda r: Y(r, *pv.values(), *cs), s)
                assert abs(d - rhs[i]) < mp.mpf("1e-25") * (1 + abs(d)), (name, i, str(sol["y_of_t"][i]))
    if free:
        # The free constants still move the solution independently.
        zero = [mp.mpf(0)] * free
        base = [Y(mp.mpf("0.45"), *pv.values(), *zero) for Y in ys]
        J = mp.matrix(n, free)
        for j in range(free):
            e = list(zero)
            e[j] = mp.mpf(1)
            for i, Y in enumerate(ys):
                J[i, j] = Y(mp.mpf("0.45"), *pv.values(), *e) - base[i]
        assert abs(mp.det(J.T * J)) > mp.mpf("1e-20")


IC_REFUSALS = [
    (lambda P, t, u, v: [(P.symbol("z"), P.integer(1))], _rot, "the initial condition z(0) = 1 is on z, which is "
     "not a state variable of the system"),
    (lambda P, t, u, v: [(u, P.integer(1)), (u, P.integer(2))], _rot, "contradict each other"),
    (lambda P, t, u, v: [(u, t)], _rot, "depends on the independent variable t"),
    (lambda P, t, u, v: [(u, v)], _rot, "depends on the state variable v"),
    (lambda P, t, u, v: [(u, P.integer(1))], lambda P, t, X, p: [1 / t, X[1]], "the solution has no value at t = 0"),
]


@pytest.mark.parametrize("conditions,make_rhs,text", IC_REFUSALS)
def test_initial_conditions_that_cannot_be_imposed_are_refused(pool, conditions, make_rhs, text):
    P = pool
    t, u, v = P.symbol("t"), P.symbol("u"), P.symbol("v")
    ode = T.ODE([u, v], make_rhs(P, t, [u, v], {}), t)
    for var, value in conditions(P, t, u, v):
        ode = ode.with_ic(var, value)
    with pytest.raises(T.OdeError) as info:
        T.dsolve_system(ode)
    assert info.value.code == "E-ODE-033"
    assert str(info.value).startswith("[E-ODE-033] dsolve_system: unsupported: ") and text in str(info.value)
    assert "initial values" in info.value.remediation
