"""ODE models, events and hybrid systems, the RK4 and Dormand–Prince RK45
integrators (end states against mpmath.odefun in
test_ode_numeric_reference.json; compiled and taped right-hand sides give
the same trajectories bit for bit), forward-sensitivity and adjoint systems
(right-hand sides against SymPy, sensitivities against finite differences),
lowering to first order, Pantelides index reduction and acausal circuits."""

import json
import math
import os

import pytest

import tessaryn as T
from byte_limits import sweep_byte_limits

with open(os.path.join(os.path.dirname(__file__), "test_ode_numeric_reference.json")) as f:
    REF = json.load(f)


@pytest.fixture
def P():
    return T.ExprPool()


def syms(P, *names):
    return [P.symbol(n) for n in names]


# --- models ---------------------------------------------------------------------------


def test_model_reprs_initial_conditions_and_derivative_symbols(P):
    x, y, t = syms(P, "x", "y", "t")
    one = P.integer(1)
    o = T.ODE([x], [y], t)
    o2 = o.with_ic(x, one)
    assert repr(o2) == "ODE(\n  dx/dt = y\n  x(0) = 1\n)"
    assert repr(o) == "ODE(\n  dx/dt = y\n)"
    assert repr(T.ODE([], [], t)) == "ODE(\n\n)" and T.ODE([], [], t).order == 0
    d = T.ODE([x, 2 * x, 3 * y], [x, x, x], t).derivatives()
    assert str(d[0]) == "dx/dt" and str(d[1]) == "d?/dt" and d[1] == d[2]
    assert T.ODE([x], [t * x], t).is_autonomous() is False
    assert T.ODE([x], [x], t).is_autonomous() is True
    with pytest.raises(T.OdeError) as e:
        T.ODE([x, y], [y], t)
    assert e.value.code == "E-ODE-001"


def test_events_and_hybrid_systems(P):
    x, v, t = syms(P, "x", "v", "t")
    base = T.ODE([x, v], [v, -x], t)
    bounce = T.Event.new("bounce", x, [(v, -v)])
    assert repr(bounce) == "Event(name='bounce', direction=0)"
    bounce.rising()
    bounce.falling()
    assert repr(bounce) == "Event(name='bounce', direction=-1)"
    h0 = T.HybridODE.new(base)
    assert "Events:" not in repr(h0) and h0.n_events == 0
    h1 = h0.add_event(bounce).add_event(T.Event.new("mark", v, []))
    assert h0.n_events == 0 and h1.n_events == 2
    bounce.rising()  # the hybrid system keeps the copy it took
    lines = repr(h1).split("\n")
    assert lines[0] == "Continuous dynamics:" and lines[3] == "Events:"
    assert lines[4].startswith("  event 'bounce' ↓ [x]: v := ")
    assert lines[5] == "  event 'mark' ↕ [v]: no reset"
    assert h1.guards() == [x, v] and h0.guards() == []
    g = h1.guards()
    g.append(t)  # a new list each call: the model's events stay as they were
    assert h1.guards() == [x, v] and h1.n_events == 2
    with pytest.raises(Exception) as e:
        T.HybridODE.new(base).add_event(T.Event.new("other", T.ExprPool().symbol("z"), []))
    assert getattr(e.value, "code", None) == "E-POOL-001"


# --- integrators -----------------------------------------------------------------------


def reference_system(P, name):
    t = P.symbol("t")
    if name == "harmonic":
        x, v = syms(P, "x", "v")
        return T.ODE([x, v], [v, -x], t)
    if name == "riccati":
        y = P.symbol("y")
        return T.ODE([y], [y ** 2 + t], t)
    if name == "vdp1":
        x, v = syms(P, "x", "v")
        return T.ODE([x, v], [v, (1 - x ** 2) * v - x], t)
    x, y, z = syms(P, "x", "y", "z")
    return T.ODE([x, y, z], [10 * (y - x), x * (28 - z) - y, x * y - P.rational(8, 3) * z], t)


@pytest.mark.parametrize("name", sorted(k for k in REF if k != "symbolic"))
@pytest.mark.parametrize("method,tol", [("rk4", 1e-7), ("rk45", 1e-7)])
def test_end_states_against_mpmath(P, name, method, tol):
    case = REF[name]
    ode = reference_system(P, name)
    if method == "rk4":
        tr = T.ode_integrate_rk4(ode, case["y0"], 0.0, case["t_end"], h=1e-3)
    else:
        tr = T.ode_integrate_rk45(ode, case["y0"], 0.0, case["t_end"], rtol=1e-11, atol=1e-12)
    assert tr.t[0] == 0.0 and tr.y[0] == case["y0"] and tr.t_final == case["t_end"]
    scale = max(1.0, max(abs(float(v)) for v in case["y_end"]))
    for got, want in zip(tr.y_final(), case["y_end"]):
        assert abs(got - float(want)) <= tol * scale, (got, want)


def test_exponential_growth_and_step_counting(P):
    y, t = syms(P, "y", "t")
    o = T.ODE([y], [y], t)
    assert abs(T.ode_integrate_rk4(o, [1.0], 0.0, 1.0, h=0.001).y_final()[0] - math.e) < 1e-6
    r45 = T.ode_integrate_rk45(o, [1.0], 0.0, 1.0, rtol=1e-9, atol=1e-12)
    assert abs(r45.y_final()[0] - math.e) < 1e-8
    assert len(r45) == len(r45.t) == len(r45.y) and repr(r45) == f"OdeTrajectory(steps={len(r45)}, t_final=Some(1.0))"
    one = T.ode_integrate_rk4(o, [1.0], 0.0, 0.5, h=3.0)
    assert one.t == [0.0, 0.5]
    assert len(T.ode_integrate_rk4(o, [1.0], 0.0, 1.0, h=0.25, max_steps=4)) == 5
    for steps in (3, 0):
        with pytest.raises(T.OdeError) as e:
            T.ode_integrate_rk4(o, [1.0], 0.0, 1.0, h=0.25, max_steps=steps)
        assert e.value.code == "E-ODE-022"
    with pytest.raises(T.OdeError) as e:
        T.ode_integrate_rk45(o, [1.0], 0.0, 1.0, max_steps=3)
    assert e.value.code == "E-ODE-022"


ERRORS = [
    # (builder, code, message, remediation)
    (lambda P, x, t: T.ode_integrate_rk4(T.ODE([], [], t), [], 0.0, 1.0), "E-ODE-020",
     "ODE system has no state variables", None),
    (lambda P, x, t: T.ode_integrate_rk45(T.ODE([x], [x], t), [0.0], 0.0, 1e-13), "E-ODE-021",
     "adaptive step size collapsed below minimum — stiff problem or singularity?",
     "try a larger rtol/atol or check for singularities in the vector field"),
    (lambda P, x, t: T.ode_integrate_rk4(T.ODE([x], [x], t), [0.0], 0.0, 1.0, max_steps=0), "E-ODE-022",
     "maximum step count exceeded before reaching t_end", "increase max_steps or use a larger step size"),
    (lambda P, x, t: T.ode_integrate_rk4(T.ODE([x], [x ** -1], t), [0.0], 0.0, 1.0), "E-ODE-023",
     "vector field produced a non-finite value: f(0) = inf",
     "check that the vector field is well-defined on [t_start, t_end]"),
    (lambda P, x, t: T.ode_integrate_rk45(T.ODE([x], [P.func("log", [x])], t), [-1.0], 0.0, 1.0), "E-ODE-023",
     "vector field produced a non-finite value: f(0) = NaN",
     "check that the vector field is well-defined on [t_start, t_end]"),
    (lambda P, x, t: T.ode_integrate_rk4(T.ODE([x], [x * P.symbol("k")], t), [0.0], 0.0, 1.0), "E-ODE-024",
     "unknown symbol in vector field (not t or a state var): (x * k)",
     "all symbols in the RHS must be either the time variable or a state variable"),
    (lambda P, x, t: T.ode_integrate_rk4(T.ODE([x], [P.symbol("dx/dt")], t), [0.0], 0.0, 1.0), "E-ODE-024",
     "unknown symbol in vector field (not t or a state var): dx/dt",
     "all symbols in the RHS must be either the time variable or a state variable"),
    (lambda P, x, t: T.ode_integrate_rk45(T.ODE([x, t], [x, x], t), [1.0, 2.0, 3.0], 0.0, 1.0), "E-ODE-025",
     "initial condition vector has length 3 but ODE has 2 state variables",
     "supply one initial value per state variable"),
    (lambda P, x, t: T.ode_integrate_rk4(T.ODE([x], [x], t), [0.0], 1.0, 1.0), "E-ODE-026",
     "t_start must be strictly less than t_end", "set t_end > t_start for forward integration"),
    # A state variable listed twice has two right-hand sides: the model is
    # refused before an integrator can return numbers for it.
    (lambda P, x, t: T.ode_integrate_rk45(T.ODE([x, x], [x, x], t), [1.0, 1.0], 0.0, 1.0), "E-ODE-001",
     "variable and RHS count mismatch: the state variable x is listed twice (positions 0 and 1); each state "
     "variable takes exactly one right-hand side",
     "the number of state variables must equal the number of right-hand-side expressions"),
    (lambda P, x, t: T.ODE([T.sin(t), x, T.sin(t)], [x, x, P.integer(0)], t), "E-ODE-001",
     "variable and RHS count mismatch: the state variable sin(t) is listed twice (positions 0 and 2); each state "
     "variable takes exactly one right-hand side",
     "the number of state variables must equal the number of right-hand-side expressions"),
]


@pytest.mark.parametrize("build,code,message,remediation", ERRORS)
def test_error_table(P, build, code, message, remediation):
    x, t = syms(P, "x", "t")
    with pytest.raises(T.OdeError) as e:
        build(P, x, t)
    assert e.value.code == code
    assert str(e.value).split("\n")[0] == f"[{code}] {message}"
    assert e.value.remediation == remediation


@pytest.mark.parametrize("kwargs", [
    {"method": "rk4", "h": 0.0}, {"method": "rk4", "h": -0.1}, {"method": "rk4", "h": float("nan")},
    {"method": "rk45", "h_init": 0.0}, {"method": "rk45", "h_min": 0.5, "h_max": 0.1},
    {"method": "rk45", "rtol": -1.0}, {"method": "rk45", "atol": float("inf")},
])
def test_step_options_that_cannot_drive_a_run_are_refused(P, kwargs):
    x, t = syms(P, "x", "t")
    method = kwargs.pop("method")
    f = T.ode_integrate_rk4 if method == "rk4" else T.ode_integrate_rk45
    with pytest.raises(T.OdeError) as e:
        f(T.ODE([x], [x], t), [1.0], 0.0, 1.0, **kwargs)
    assert e.value.code == "E-ODE-027"


def test_stiff_problem_with_large_minimum_step_collapses(P):
    # y' = -10^6 (y - cos t): stable steps are ~3e-6, far below h_min.
    y, t = syms(P, "y", "t")
    stiff = T.ODE([y], [-(10 ** 6) * (y - P.func("cos", [t]))], t)
    with pytest.raises(T.OdeError) as e:
        T.ode_integrate_rk45(stiff, [0.0], 0.0, 1.0, h_min=1e-3)
    assert e.value.code == "E-ODE-021"
    # With room to shrink the same problem is integrated, and the answer is right.
    tr = T.ode_integrate_rk45(stiff, [1.0], 0.0, 0.01, rtol=1e-8, atol=1e-10)
    assert abs(tr.y_final()[0] - math.cos(0.01)) < 1e-6


def test_zero_error_scale_still_ends(P):
    # atol = 0 with a state that stays exactly 0: 0/0 counts as no error.
    y, z, t = syms(P, "y", "z", "t")
    tr = T.ode_integrate_rk45(T.ODE([y, z], [P.integer(0), z], t), [0.0, 1.0], 0.0, 1.0, atol=0.0, rtol=1e-9)
    assert tr.y_final()[0] == 0.0 and abs(tr.y_final()[1] - math.e) < 1e-7


@pytest.mark.parametrize("method", ["rk4", "rk45"])
def test_budget_stops_are_errors_not_short_trajectories(P, method):
    y, t = syms(P, "y", "t")
    o = T.ODE([y], [-y], t)
    T.push_budget(max_steps=5)
    with pytest.raises(T.BudgetExceededError):
        if method == "rk4":
            T.ode_integrate_rk4(o, [1.0], 0.0, 100.0, h=1e-3)
        else:
            T.ode_integrate_rk45(o, [1.0], 0.0, 1000.0, h_max=1e-3)
    T.pop_budget()
    T.request_cancel()
    with pytest.raises(T.BudgetExceededError):
        T.ode_integrate_rk4(o, [1.0], 0.0, 100.0, h=1e-3)


@pytest.mark.parametrize("method", ["rk4", "rk45"])
def test_a_byte_limit_holds_for_a_short_wide_trajectory(P, method):
    # 300 states over about 500 points: 1.2 MB of trajectory, all in the
    # first block of points. A limit below its bytes stops the run; from the
    # first limit that answers on, the answer is the unbudgeted trajectory.
    t = P.symbol("t")
    n = 300
    us = syms(P, *[f"u{i}" for i in range(n)])
    o = T.ODE(us, [-u for u in us], t)
    if method == "rk4":
        run = lambda _: T.ode_integrate_rk4(o, [1.0] * n, 0.0, 1.0, h=1 / 500)
    else:
        run = lambda _: T.ode_integrate_rk45(o, [1.0] * n, 0.0, 1.0, h_max=1 / 500)
    free = run(None)

    def check(got, limit):
        assert limit >= len(got) * (n + 1) * 8, limit
        assert got.t == free.t and got.y == free.y

    sweep_byte_limits(run, check, first=50_000, ratio=1.6)


def _long_systems(P):
    """(name, states, right-hand sides, y0, t_end, closed-form end state or None)
    of runs long enough for the right-hand sides to be compiled."""
    x, y, z, t = syms(P, "x", "y", "z", "t")
    lorenz = ([x, y, z], [10 * (y - x), x * (28 - z) - y, x * y - P.rational(8, 3) * z], [1.0, 1.0, 1.0], 60.0, None)
    vdp = ([x, y], [y, (1 - x ** 2) * y - x], [2.0, 0.0], 400.0, None)
    # x = 1/(1 + t), y = t, z = (t/2 + 1)^2: a division, a square, a
    # reciprocal and a square root on the way.
    closed = ([x, y, z], [-x * (1 + t) ** -1, x ** 2 * (1 + t) ** 2, z ** P.rational(1, 2)], [1.0, 0.0, 1.0], 400.0,
              [1 / 401, 400.0, 201.0 ** 2])
    return {"lorenz": lorenz, "vdp": vdp, "closed": closed}, t


@pytest.mark.parametrize("name", ["lorenz", "vdp", "closed"])
def test_compiled_and_taped_right_hand_sides_give_the_same_trajectory(P, name):
    # The first right-hand side times sign(1 + t^2), which is exactly 1.0 but
    # a function the native tier does not take, keeps every value and runs
    # the whole way on the tape; the plain system is compiled once the run
    # shows it is long. Both trajectories agree in every bit.
    systems, t = _long_systems(P)
    states, rhs, y0, t_end, closed_form = systems[name]
    taped = [rhs[0] * P.func("sign", [1 + t ** 2])] + rhs[1:]
    runs = [T.ode_integrate_rk45(T.ODE(states, r, t), y0, 0.0, t_end, h_max=0.02, rtol=1e-10, atol=1e-12)
            for r in (rhs, taped)]
    assert len(runs[0]) > 3000
    assert runs[0].t == runs[1].t
    assert runs[0].y == runs[1].y
    if closed_form:
        for got, want in zip(runs[0].y_final(), closed_form):
            assert got == pytest.approx(want, rel=1e-7)
    four = [T.ode_integrate_rk4(T.ODE(states, r, t), y0, 0.0, t_end / 4, h=0.005) for r in (rhs, taped)]
    assert four[0].y == four[1].y


def test_budget_stops_a_long_compiled_integration(P):
    systems, t = _long_systems(P)
    states, rhs, y0, _, _ = systems["lorenz"]
    o = T.ODE(states, rhs, t)
    # A long run first: its compiled right-hand sides serve the next run of
    # the same system from its start.
    T.ode_integrate_rk45(o, y0, 0.0, 60.0, h_max=0.02)
    T.push_budget(max_steps=50000)
    with pytest.raises(T.BudgetExceededError):
        T.ode_integrate_rk45(o, y0, 0.0, 10000.0, h_max=1e-3, max_steps=10 ** 8)
    T.pop_budget()


# --- lowering --------------------------------------------------------------------------


def test_lowering_to_first_order(P):
    x, t = syms(P, "x", "t")
    with pytest.raises(T.OdeError) as e:
        T.lower_to_first_order(x, x, 0, t)
    assert e.value.code == "E-ODE-002" and "lower_to_first_order()" in e.value.remediation
    one = T.lower_to_first_order(x, -x, 1, t)
    assert one.state_vars() == [x] and one.rhs() == [-x]
    x1, x2 = syms(P, "x_1", "x_2")
    three = T.lower_to_first_order(x, -x2 - x, 3, t)
    assert three.state_vars() == [x, x1, x2] and three.rhs() == [x1, x2, -x2 - x]
    assert [str(d) for d in three.derivatives()] == ["dx/dt", "dx_1/dt", "dx_2/dt"]
    assert [str(s) for s in T.lower_to_first_order(2 * x, x, 2, t).state_vars()] == ["x", "x_1"]
    # Order 11: the states x, x_1, ..., x_10, each the derivative of the one before.
    eleven = T.lower_to_first_order(x, -x, 11, t)
    assert [str(s) for s in eleven.state_vars()] == ["x"] + [f"x_{k}" for k in range(1, 11)]
    assert eleven.rhs()[:-1] == eleven.state_vars()[1:] and eleven.rhs()[-1] == -x
    # x'' = -4x, x(0) = 1, x'(0) = 0 is cos(2t).
    osc = T.lower_to_first_order(x, -4 * x, 2, t)
    assert osc.order == 2
    tr = T.ode_integrate_rk45(osc, [1.0, 0.0], 0.0, 2.0, rtol=1e-10, atol=1e-12)
    assert abs(tr.y_final()[0] - math.cos(4.0)) < 1e-8 and abs(tr.y_final()[1] + 2 * math.sin(4.0)) < 1e-8
    # The right-hand side names x' as x_1: x'' = -2x' - 5x, x(0) = 1, x'(0) = 1
    # is exp(-t)(cos 2t + sin 2t), so x_1 is the state, not a parameter.
    x1 = syms(P, "x_1")[0]
    damped = T.lower_to_first_order(x, -2 * x1 - 5 * x, 2, t)
    assert damped.state_vars() == [x, x1]
    tr = T.ode_integrate_rk45(damped, [1.0, 1.0], 0.0, 2.0, rtol=1e-10, atol=1e-12)
    want = math.exp(-2.0) * (math.cos(4.0) + math.sin(4.0))
    want_d = math.exp(-2.0) * (math.cos(4.0) - 3 * math.sin(4.0))
    assert abs(tr.y_final()[0] - want) < 1e-8 and abs(tr.y_final()[1] - want_d) < 1e-8


def test_a_byte_limit_on_the_lowered_states_is_a_budget_stop(P):
    # Order 70000: the admission of its lists asks the frame's byte limit
    # for 8 bytes a state. Below that the call stops with the memory code;
    # from the first limit that answers on, the answer is the unbudgeted
    # record. Past the largest dense size no budget admits the order.
    x, t = syms(P, "x", "t")
    n = 70_000
    free = T.lower_to_first_order(x, -x, n, t)

    def check(got, limit):
        assert limit >= 8 * n, limit
        assert got.state_vars() == free.state_vars() and got.rhs() == free.rhs()

    sweep_byte_limits(lambda _: T.lower_to_first_order(x, -x, n, t), check, first=100_000, ratio=1.5)
    with pytest.raises(ValueError, match="order too large for the memory budget"):
        T.lower_to_first_order(x, -x, 2**27, t)


# --- sensitivity and adjoint ---------------------------------------------------------------


def sympy_system(P):
    x, y, k, L, t = syms(P, "x", "y", "k", "L", "t")
    f = [k * x * y - P.func("sin", [x]), x ** 2 - k * y + L * P.func("exp", [-x])]
    return T.ODE([x, y], f, t), [k, L]


def bind(P, point):
    return {P.symbol(n): v for n, v in point.items()}


def test_sensitivity_and_adjoint_right_hand_sides_against_sympy(P):
    ode, params = sympy_system(P)
    sens = T.sensitivity_system(ode, params)
    assert repr(sens) == "SensitivitySystem(dim=2, n_params=2)" and sens.original_dim == 2 and sens.n_params == 2
    ext = sens.extended_ode
    assert [str(s) for s in ext.state_vars()] == ["x", "y", "dS_x_k", "dS_y_k", "dS_x_L", "dS_y_L"]
    assert str(ext.derivatives()[2]) == "ddS_x_k/dt"
    adj = T.adjoint_system(ode, [P.integer(1), P.integer(0)])
    assert [str(s) for s in adj.state_vars()] == ["lambda_x", "lambda_y"]
    assert str(adj.derivatives()[0]) == "dlambda_x/dt"
    assert repr(adj).endswith("  lambda_x(0) = 1\n  lambda_y(0) = 0\n)")
    sym = REF["symbolic"]
    for point, want_s, want_a in zip(sym["points"], sym["sensitivity"], sym["adjoint"]):
        b = bind(P, point)
        for rhs, want in zip(ext.rhs(), want_s):
            assert T.eval_expr(rhs, b) == pytest.approx(want, rel=1e-12, abs=1e-12)
        for rhs, want in zip(adj.rhs(), want_a):
            assert T.eval_expr(rhs, b) == pytest.approx(want, rel=1e-12, abs=1e-12)


def test_sensitivity_edge_cases_and_differentiation_failures(P):
    x, k, t = syms(P, "x", "k", "t")
    same = T.sensitivity_system(T.ODE([x], [-k * x], t), [])
    assert same.n_params == 0 and same.extended_ode.order == 1
    names = T.sensitivity_system(T.ODE([x, 2 * x], [x, x], t), [2 * k]).extended_ode.state_vars()
    assert [str(s) for s in names[2:]] == ["dS_x_p0", "dS_y1_p0"]
    assert str(T.adjoint_system(T.ODE([x, 2 * x], [x, x], t), []).state_vars()[1]) == "lambda_y1"
    bad = T.ODE([x], [P.func("mystery", [x])], t)
    for build in (lambda: T.sensitivity_system(bad, [k]), lambda: T.adjoint_system(bad, [x])):
        with pytest.raises(T.OdeError) as e:
            build()
        assert e.value.code == "E-ODE-003"
        assert "differentiation error: " in str(e.value) and "mystery" in str(e.value)


def test_forward_sensitivity_matches_finite_differences(P):
    # x' = -k x^2 + sin(t): integrate x with dS_x_k, treating k as a constant state.
    x, k, t = syms(P, "x", "k", "t")
    ode = T.ODE([x], [-k * x ** 2 + P.func("sin", [t])], t)
    ext = T.sensitivity_system(ode, [k]).extended_ode
    run = T.ODE(ext.state_vars() + [k], ext.rhs() + [P.integer(0)], t)
    k0, eps = 0.8, 1e-5
    got = T.ode_integrate_rk45(run, [1.0, 0.0, k0], 0.0, 2.0, rtol=1e-12, atol=1e-13).y_final()[1]
    plain = T.ODE([x, k], [-k * x ** 2 + P.func("sin", [t]), P.integer(0)], t)

    def end(kv):
        return T.ode_integrate_rk45(plain, [1.0, kv], 0.0, 2.0, rtol=1e-12, atol=1e-13).y_final()[0]

    fd = (end(k0 + eps) - end(k0 - eps)) / (2 * eps)
    assert abs(got - fd) < 1e-7


def test_adjoint_pairing_is_conserved(P):
    # For x' = A x and lambda' = -A^T lambda, lambda . x is constant in t.
    x, y, lx, ly, t = syms(P, "x", "y", "lambda_x", "lambda_y", "t")
    ode = T.ODE([x, y], [-0.5 * x + 2 * y, -x - 0.3 * y], t)
    adj = T.adjoint_system(ode, [x, y])
    both = T.ODE([x, y] + adj.state_vars(), ode.rhs() + adj.rhs(), t)
    tr = T.ode_integrate_rk45(both, [1.0, -0.5, 0.3, 2.0], 0.0, 3.0, rtol=1e-12, atol=1e-13)
    a, b, c, d = tr.y_final()
    assert abs(a * c + b * d - (1.0 * 0.3 - 0.5 * 2.0)) < 1e-9
    assert abs(a) > 1e-3  # the states did move


# --- Pantelides ----------------------------------------------------------------------------


def test_pantelides_index_zero_returns_the_input(P):
    x, dx, t = syms(P, "x", "dx", "t")
    r = T.pantelides(T.DAE.new([dx - x], [x], [dx], t))
    assert r.index == 0 and r.equations() == [dx - x] and r.variables() == [x]
    red = T.dae_index_reduce(T.DAE.new([dx - x], [x], [dx], t))
    assert red.used_pantelides and not red.used_rosenfeld_groebner and red.rosenfeld_groebner_result() is None
    assert repr(red) == "DaeIndexReduction(pantelides, differentiation_steps=0)"


def test_pendulum_is_reduced_to_its_hand_derived_index_one_form(P):
    x, y, u, v, lam, g, t = syms(P, "x", "y", "u", "v", "lam", "g", "t")
    dx, dy, du, dv, dlam = syms(P, "dx/dt", "dy/dt", "du/dt", "dv/dt", "dlam/dt")
    eqs = [dx - u, dy - v, du + lam * x, dv + lam * y + g, x ** 2 + y ** 2 - 1]
    r = T.pantelides(T.DAE.new(eqs, [x, y, u, v, lam], [dx, dy, du, dv, dlam], t))
    assert r.index == 2 and r.n_equations == 9 and r.equations()[:5] == eqs
    ddx, ddy = syms(P, "ddx/dt/dt", "ddy/dt/dt")
    assert ddx in r.variables() and ddy in r.variables() and dx in r.variables()
    # Hand-derived: the constraint differentiated once and twice, and
    # x' = u, y' = v differentiated once. Every reduced equation vanishes at
    # a consistent state of the pendulum, and only there.
    th, om, gv = 0.7, -1.3, 9.81
    X, Y, U, V = math.sin(th), -math.cos(th), om * math.cos(th), om * math.sin(th)
    L = (U * U + V * V - gv * Y)  # from x u' + y v' + u^2 + v^2 = 0
    DU, DV = -L * X, -L * Y - gv
    vals = {x: X, y: Y, u: U, v: V, lam: L, g: gv, dx: U, dy: V, du: DU, dv: DV, ddx: DU, ddy: DV}
    hand = [2 * (x * dx + y * dy), ddx - du, ddy - dv, 2 * (x * ddx + y * ddy + dx ** 2 + dy ** 2)]
    for e in r.equations() + hand:
        assert abs(T.eval_expr(e, vals)) < 1e-12
    vals[lam] = L + 0.1
    vals[du] = DU - 0.1 * X
    vals[ddx] = vals[du]
    assert abs(T.eval_expr(r.equations()[-1], vals)) > 1e-3


def test_pantelides_refusals(P):
    x, y, dx, t = syms(P, "x", "y", "dx", "t")
    cases = [
        ([x * y - 1, x - 2], [x], [dx], "E-DAE-003", "DAE is structurally inconsistent"),
        ([P.integer(3)], [x], [dx], "E-DAE-003", "DAE is structurally inconsistent"),
        ([dx - y, P.func("mystery", [x]) - t], [x, y], [dx, P.symbol("dy")], "E-DAE-001", "differentiation error: "),
    ]
    for eqs, vs, ds, code, text in cases:
        with pytest.raises(T.DaeError) as e:
            T.pantelides(T.DAE.new(eqs, vs, ds, t))
        assert isinstance(e.value, ValueError) and e.value.code == code and text in str(e.value)


def chain(P, n):
    # x1' = x2, ..., x_{n-1}' = x_n with x1 = t^2: the constraint is differentiated n - 1 times.
    t = P.symbol("t")
    xs = [P.symbol(f"x{i}") for i in range(1, n + 1)]
    ds = [P.symbol(f"dx{i}/dt") for i in range(1, n + 1)]
    eqs = [ds[i] - xs[i + 1] for i in range(n - 1)] + [xs[0] - t ** 2]
    return T.DAE.new(eqs, xs, ds, t)


def test_index_limit_and_the_fallback(P):
    r = T.pantelides(chain(P, 11))
    assert r.index == 10
    with pytest.raises(T.DaeError) as e:
        T.pantelides(chain(P, 12))
    assert e.value.code == "E-DAE-002" and "DAE structural index too high (> 10)" in str(e.value)
    red = T.dae_index_reduce(chain(P, 12))
    assert red.used_rosenfeld_groebner and not red.used_pantelides
    assert repr(red) == "DaeIndexReduction(rosenfeld_groebner)"
    assert isinstance(red.rosenfeld_groebner_result(), T.RosenfeldGroebnerResult)


def test_pantelides_polls_the_budget(P):
    T.request_cancel()
    with pytest.raises(T.BudgetExceededError):
        T.pantelides(chain(P, 4))


# --- circuits ----------------------------------------------------------------------------


def test_rc_loop_flattens_in_first_seen_order(P):
    Vs, R, C, t = syms(P, "V", "R", "C", "t")
    src = T.voltage_source("V1", Vs)
    assert list(src) == ["name", "n_equations", "n_ports", "component"]
    assert (src["name"], src["n_equations"], src["n_ports"]) == ("V1", 1, 2)
    V1, R1, C1 = src["component"], T.resistor("R1", R)["component"], T.capacitor("C1", C)["component"]
    assert C1.n_equations == 2 and repr(R1) == 'Component(name="R1", n_ports=2, n_equations=1)'
    assert R1.port("p") is None and R1.port("R1.n").name == "R1.n"
    assert [p.name for p in R1.ports()] == ["R1.p", "R1.n"] and str(R1.port("R1.p").flow) == "R1.p.i"
    s = T.AcausalSystem(P)
    for c in (V1, R1, C1):
        s.add_component(c)
    s.connect(V1.port("V1.p"), R1.port("R1.p"))
    s.connect(R1.port("R1.n"), C1.port("C1.p"))
    s.connect(C1.port("C1.n"), V1.port("V1.n"))
    d = s.flatten(t)
    assert d.index is None and d.n_equations == 10 and d.n_variables == 13
    names = [f"{c}.{p}.{q}" for c in ("V1", "R1", "C1") for p in ("p", "n") for q in ("v", "i")] + ["C1.vc"]
    assert [str(v) for v in d.variables()] == names
    assert [str(v) for v in d.derivatives()] == [f"d{n}/dt" for n in names]
    # The equations, numerically: component laws then connections.
    val = {P.symbol(n): 0.1 * (i + 1) for i, n in enumerate(names)}
    val.update({Vs: 2.0, R: 3.0, C: 5.0, P.symbol("dC1.vc/dt"): 0.7})
    g = lambda n: val[P.symbol(n)]  # noqa: E731
    want = [g("V1.p.v") - g("V1.n.v") - 2.0, g("R1.p.v") - g("R1.n.v") - 3.0 * g("R1.p.i"),
            5.0 * 0.7 - g("C1.p.i"), g("C1.vc") - (g("C1.p.v") - g("C1.n.v")),
            g("V1.p.v") - g("R1.p.v"), g("V1.p.i") + g("R1.p.i"), g("R1.n.v") - g("C1.p.v"),
            g("R1.n.i") + g("C1.p.i"), g("C1.n.v") - g("V1.n.v"), g("C1.n.i") + g("V1.n.i")]
    for e, w in zip(d.equations(), want):
        assert T.eval_expr(e, val) == pytest.approx(w, abs=1e-12)
    assert s.flatten(t).n_equations == 10  # flattening leaves the system as it was


def test_flattening_edge_cases(P):
    R, t = syms(P, "R", "t")
    assert T.AcausalSystem(P).flatten(t).n_equations == 0
    s = T.AcausalSystem(P)
    a, b = T.resistor("R1", R)["component"], T.resistor("R1", 2 * R)["component"]
    s.add_component(a)
    s.add_component(b)
    stray = T.resistor("R9", R)["component"]
    s.connect(a.port("R1.p"), stray.port("R9.n"))
    s.connect(a.port("R1.p"), stray.port("R9.n"))
    d = s.flatten(t)
    assert d.n_equations == 2 + 4 and d.n_variables == 4
    assert P.symbol("R9.n.v") not in d.variables()
    assert "R9.n.v" in str(d.equations()[2]) and "R9.n.i" in str(d.equations()[3])
    with pytest.raises(Exception) as e:
        s.add_component(T.resistor("Q", T.ExprPool().symbol("R"))["component"])
    assert getattr(e.value, "code", None) == "E-POOL-001"
