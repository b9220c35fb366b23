"""Validated numerics from Python: bound_on_box, bounds_supported,
interval_eval, Enclosure, BoundsSupport, ValidatedError and the read-out
of balls.

Reference values (true extrema, sample grids, ball values at twice the
precision) come from test_validated_reference.json, written by mpmath
(test_validated_reference_make.py). Budgets, cancellation and the model-size
cap run in child processes with time limits.
"""

import json
import math
import os
import signal
import subprocess
import sys
import textwrap
import time
from decimal import Decimal, getcontext
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_validated_reference.json")) as f:
    REF = json.load(f)

FUNCS = {name: getattr(T, name) for name in
         ("exp", "log", "sin", "cos", "tan", "atan", "asin", "acos", "sqrt", "erf", "erfc", "sinh", "cosh",
          "tanh", "asinh", "acosh", "atanh", "gamma")}


def build(pool, text, symbols=()):
    names = dict(FUNCS, pi=pool.symbol("pi"), N=pool.integer, R=pool.rational)
    names.update(symbols)
    return eval(text, names)


def F(text):
    return Fraction(Decimal(text))


# --- enclosures of elementary expressions -------------------------------------------


@pytest.mark.parametrize("case", REF["bounds"], ids=[c["expr"] for c in REF["bounds"]])
def test_enclosures_contain_the_range_and_are_tight(pool, case):
    syms = {"x": pool.symbol("x"), "y": pool.symbol("y")}
    e = build(pool, case["expr"], syms)
    box = [(syms[v], float(lo), float(hi)) for v, (lo, hi) in zip("xy", case["box"])]
    enc = T.bound_on_box(e, box)
    assert not enc.budget_exhausted
    lo, hi = F(case["min"]), F(case["max"])
    assert Fraction(enc.lower) <= lo and hi <= Fraction(enc.upper)
    # Tight: at most 1e-6 beyond the true range on either side.
    assert lo - Fraction(enc.lower) <= Fraction(1, 10**6)
    assert Fraction(enc.upper) - hi <= Fraction(1, 10**6)
    for sample in case["samples"]:
        v = F(sample[-1])
        assert Fraction(enc.lower) <= v <= Fraction(enc.upper), sample
    assert enc.width == enc.upper - enc.lower


def test_a_float_of_high_precision_is_enclosed_as_itself(pool, x):
    # c is 1/3 to 60 digits, a Float of 195 bits: c - 1/3 is about 3e-61.
    # At 128 bits the enclosure may claim no sign; at 256 bits it must
    # contain the true value (and so have the right sign).
    c = pool._float_literal("0." + "3" * 60)
    exact = Fraction(round(Fraction("0." + "3" * 60) * 2**196), 2**196) - Fraction(1, 3)
    e = c - pool.rational(1, 3)
    coarse = T.bound_on_box(e, [(x, 0.0, 1.0)])
    assert coarse.contains(0.0) and Fraction(coarse.lower) <= exact <= Fraction(coarse.upper)
    fine = T.bound_on_box(e, [(x, 0.0, 1.0)], prec=256)
    assert Fraction(fine.lower) <= exact <= Fraction(fine.upper)
    assert fine.lower < 0 < fine.upper or (fine.lower > 0) == (exact > 0)


# --- refusals and their texts --------------------------------------------------------


REMEDIATION = {
    "E-VALIDATED-001": "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, tan, "
                       "asin, acos, atan, sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; piecewise and "
                       "non-smooth nodes cannot be Taylor-modelled",
    "E-VALIDATED-002": "give every free symbol an interval in the box argument",
    "E-VALIDATED-003": "shrink the box so the argument stays strictly inside the function's domain, or split the "
                       "box around the singularity and bound each piece separately",
    "E-VALIDATED-005": "check that lo <= hi for every variable and that order >= 1",
}


def test_refusals_carry_the_exact_texts(pool, x, y):
    cases = [
        (lambda: T.bound_on_box(T.floor(x), [(x, 0.0, 1.0)]), "E-VALIDATED-001",
         "no rigorous Taylor model rule for function `floor`"),
        (lambda: T.bound_on_box(x + y, [(x, 0.0, 1.0)]), "E-VALIDATED-002",
         "symbol `y` has no interval in the box"),
        (lambda: T.bound_on_box(T.log(x), [(x, -2.0, -1.0)]), "E-VALIDATED-003",
         "domain violation on the box: log of an argument whose enclosure reaches 0 or below"),
        (lambda: T.bound_on_box(T.sqrt(x), [(x, -1.0, 1.0)]), "E-VALIDATED-003",
         "domain violation on the box: sqrt of an argument whose enclosure reaches 0 or below (derivatives blow "
         "up at 0)"),
        (lambda: T.bound_on_box(x, [(x, 0.0, 1.0)], order=25), "E-VALIDATED-005",
         "invalid request: Taylor order must be in 1..=24"),
        (lambda: T.bound_on_box(x, [(x, 0.0, 1.0)], order=0), "E-VALIDATED-005",
         "invalid request: Taylor order must be in 1..=24"),
        (lambda: T.bound_on_box(x, [(x, 1.0, 0.0), (y, 0.0, 1.0)]), "E-VALIDATED-005",
         "invalid request: box interval has lo > hi"),
        (lambda: T.bound_on_box(x, [(x, 0.0, math.inf)]), "E-VALIDATED-005",
         "invalid request: box endpoints must be finite (improper domains are not supported)"),
    ]
    for call, code, text in cases:
        with pytest.raises(T.ValidatedError) as info:
            call()
        err = info.value
        assert (err.code, err.remediation, err.span) == (code, REMEDIATION[code], None)
        assert str(err) == f"[{code}] {text}\nRemediation: {REMEDIATION[code]}"
        assert isinstance(err, T.TessarynError)
    # Orders 1 and 24 are accepted; a variable of the box need not occur.
    assert T.bound_on_box(x * x, [(x, 0.0, 1.0)], order=1).contains(0.5)
    assert T.bound_on_box(x * x, [(x, 0.0, 1.0)], order=24).contains(0.5)
    assert T.bound_on_box(pool.integer(3), [(y, 0.0, 1.0)]).contains(3.0)


def test_argument_checks_come_in_order(pool, x):
    for prec in (128, 0):
        with pytest.raises(ValueError, match=r"^bound_on_box: the box must constrain at least one variable$"):
            T.bound_on_box(x, [], prec=prec)
    with pytest.raises(ValueError, match=r"precision must be between 1 and 16777216 bits \(got 0\)"):
        T.bound_on_box(x, [(x, 0.0, 1.0)], prec=0)
    with pytest.raises(T.PoolError):
        T.bound_on_box(x, [(T.ExprPool().symbol("x"), 0.0, 1.0)])
    with pytest.raises(TypeError, match="box"):
        T.bound_on_box(x, [[x, 0.0, 1.0]])
    with pytest.raises(TypeError, match="box"):
        T.bound_on_box(x, "x")


def test_a_domain_violation_on_part_of_the_box_is_bisected_away(pool, x):
    enc = T.bound_on_box(T.log(x), [(x, 0.5, 2.0)])
    assert enc.lower <= math.log(0.5) and math.log(2.0) <= enc.upper
    # On [0, 1] the boxes touching 0 are bisected down to 2^-60 of the start,
    # where the refusal is the rule's own.
    with pytest.raises(T.ValidatedError, match="E-VALIDATED-003"):
        T.bound_on_box(T.log(x), [(x, 0.0, 1.0)])


# --- the search ----------------------------------------------------------------------


def test_subdivision_limit_and_degenerate_boxes(pool, x, y):
    e = T.sin(3 * x) * T.cos(y)
    enc = T.bound_on_box(e, [(x, -1.0, 1.0), (y, -1.0, 1.0)], max_subdivisions=0)
    assert (enc.subdivisions, enc.budget_exhausted) == (0, True)
    full = T.bound_on_box(e, [(x, -1.0, 1.0), (y, -1.0, 1.0)])
    assert enc.lower <= full.lower and full.upper <= enc.upper
    assert not full.budget_exhausted and full.subdivisions > 0
    # A point box is never split; a gap already within tol makes no split.
    point = T.bound_on_box(x * x, [(x, 0.5, 0.5)])
    assert point.subdivisions == 0 and point.contains(0.25)
    flat = T.bound_on_box(x + 1, [(x, 0.0, 1e-12)])
    assert (flat.subdivisions, flat.budget_exhausted) == (0, False)


@pytest.mark.serial
def test_shared_subexpressions_are_modelled_once(pool, x):
    # e_(k+1) = sin(e_k + e_k): 120 nodes, 2^60 paths.
    e = x
    for _ in range(60):
        e = T.sin(e + e)
    start = time.process_time()
    ball = T.interval_eval(e, {x: T.ArbBall(0.1)}, prec=128)
    enc = T.bound_on_box(e, [(x, 0.1, 0.1)])
    assert time.process_time() - start < 2.0
    assert ball.lo >= -1.0 and ball.hi <= 1.0
    assert enc.contains(ball.mid) or enc.lower <= ball.hi


# --- Enclosure and BoundsSupport -------------------------------------------------------


def test_enclosure_members_and_repr(pool, x):
    enc = T.bound_on_box(x, [(x, -1.0, 1.0)])
    # Padded outward by a few units in the last place of the working
    # precision, then rounded outward to doubles.
    assert math.nextafter(-1.0, -2.0) == enc.lower and enc.upper == math.nextafter(1.0, 2.0)
    assert enc.width == enc.upper - enc.lower
    assert enc.contains(enc.lower) and enc.contains(enc.upper) and enc.contains(0.0)
    assert not enc.contains(math.nan) and not enc.contains(1.5)
    assert repr(enc) == ("Enclosure([-1.0000000000000002, 1.0000000000000002], budget_exhausted=false, "
                         f"subdivisions={enc.subdivisions})")
    tiny = T.bound_on_box(x * pool.rational(1, 10**10), [(x, 1.0, 1.0)])
    assert repr(tiny).startswith("Enclosure([0.0000000000999")
    wide = T.bound_on_box(x, [(x, -1.0, 1.0)], max_subdivisions=0)
    assert "budget_exhausted=" in repr(wide)
    with pytest.raises(TypeError):
        type(enc)()


def test_bounds_supported(pool, x, y):
    ok = T.bounds_supported(T.sin(x) * T.exp(x))
    assert bool(ok) and ok.supported and ok.blocker is None and ok.functions == []
    assert repr(ok) == "BoundsSupport(supported=True)"
    assert ok.as_dict() == {
        "supported": True, "blocker": None, "functions": [],
        "detail": "every construct has a rigorous Taylor-model rule; the validated-bounds entry points will not "
                  "refuse this expression with E-VALIDATED-001 (a particular box may still hit a domain violation)"}
    assert list(ok.as_dict()) == ["supported", "blocker", "functions", "detail"]
    floor = T.bounds_supported(T.floor(x) + T.floor(2 * x) + T.sin(x))
    assert not floor and floor.blocker == "function `floor`" and floor.functions == ["floor"]
    assert repr(floor) == 'BoundsSupport(supported=False, blocker="function `floor`")'
    assert floor.detail == ("the validated-bounds subsystem has no rigorous Taylor-model rule for function `floor`; "
                            "bound_on_box would refuse with E-VALIDATED-001")
    # A domain violation on the probe box is no blocker.
    assert T.bounds_supported(T.log(x - 5)).supported
    assert T.bounds_supported(T.log(pool.integer(-2))).supported
    node = T.bounds_supported(T.piecewise([(pool.lt(x, pool.integer(1)), x)], y))
    assert not node and node.functions == [] and node.blocker.startswith("expression node Piecewise")
    # What bounds_supported promises, bound_on_box keeps.
    with pytest.raises(T.ValidatedError, match="E-VALIDATED-001"):
        T.bound_on_box(T.floor(x) + T.sin(x), [(x, 0.0, 1.0)])


# --- interval_eval and the ball read-out -------------------------------------------------


def ball_contains(ball, value):
    """The printed interval of `ball` contains `value` (exact rationals)."""
    text = repr(ball)
    assert text.startswith("ArbBall(") and text.endswith(")")
    mid, rad = text[len("ArbBall("):-1].split(" \u00b1 ")
    m, r = F(mid), F(rad)
    return m - r <= value <= m + r


@pytest.mark.parametrize("case", REF["balls"], ids=[f'{c["expr"]}@{c["prec"]}' for c in REF["balls"]])
def test_interval_eval_against_twice_the_precision(pool, case):
    e = build(pool, case["expr"])
    ball = T.interval_eval(e, {}, prec=case["prec"])
    v = F(case["value"])
    assert Fraction(ball.lo) <= v <= Fraction(ball.hi)
    assert ball_contains(ball, v)
    # Tight: within a few units of the working precision, times what the
    # expression amplifies (e^(pi sqrt 163) is near 2^58).
    assert ball.rad <= 2.0 ** (8 + case["amplify"] - case["prec"])


def test_interval_eval_arguments(pool, x):
    with pytest.raises(ValueError, match=r"precision must be between 1 and 16777216 bits \(got 0\)"):
        T.interval_eval(x, {}, prec=0)
    with pytest.raises(ValueError, match=r"\(got -3\)"):
        T.interval_eval(x, {}, prec=-3)
    with pytest.raises(ValueError, match=r"\(got 16777217\)"):
        T.interval_eval(x, {x: T.ArbBall(1.0)}, prec=16777217)
    assert T.interval_eval(x, {x: T.ArbBall(1.0)}, prec=16777216).is_exact
    with pytest.raises(TypeError):
        T.interval_eval(x, {x: 1.0})
    with pytest.raises(TypeError):
        T.interval_eval(x, [(x, T.ArbBall(1.0))])
    with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic$"):
        T.interval_eval(x + pool.symbol("z"), {x: T.ArbBall(1.0)})
    with pytest.raises(ValueError, match="ball arithmetic"):
        T.interval_eval(1 / x, {x: T.ArbBall(0.0, 0.5)})
    with pytest.raises(T.PoolError):
        T.interval_eval(x, {T.ExprPool().symbol("x"): T.ArbBall(1.0)})
    # 1/3 at 128 bits lies strictly between the double 1/3 and the next one.
    third = T.interval_eval(pool.rational(1, 3), {})
    assert (third.lo, third.hi) == (1 / 3, math.nextafter(1 / 3, 1)) and not third.contains(1 / 3)


def radius_exponent(ball):
    """The decimal exponent of the radius the text form shows."""
    rad = repr(ball)[:-1].split(" \u00b1 ")[1]
    return int(rad.split("e")[1])


@pytest.mark.parametrize("prec", [2**16, 2**17, 10**6])
def test_interval_eval_at_high_precision_keeps_its_full_ball(pool, x, prec):
    # From 2^17 bits the evaluation runs in a child process and sends its
    # ball back as text: the balls keep radii of the working precision
    # (about 10^(-0.301 prec)), far below any double.
    digits = int(prec * math.log10(2))
    five = T.interval_eval(x * x + 1, {x: T.ArbBall(2.0)}, prec=prec)
    assert five.contains(5.0) and five.lo <= 5.0 <= five.hi and radius_exponent(five) < 20 - digits
    zero = T.interval_eval(T.sin(x) ** 2 + T.cos(x) ** 2 - 1, {x: T.ArbBall(0.3, prec=prec)}, prec=prec)
    assert zero.contains(0.0) and -1e-300 < zero.lo <= 0.0 <= zero.hi < 1e-300
    assert radius_exponent(zero) < 20 - digits


@pytest.mark.parametrize("case", REF["readout"], ids=[c["expr"] for c in REF["readout"]])
def test_the_ball_read_out_contains_the_ball(pool, case):
    r = T.evaluate(build(pool, case["expr"]), {}, precision_bits=case["prec"])
    assert r.status == "ok"
    assert ball_contains(r.value, F(case["value"]))
    mid = repr(r.value)[len("ArbBall("):].split(" ")[0]
    assert mid.split(".")[1].__len__() == 6


def test_ball_read_out_keeps_the_plain_forms():
    assert repr(T.ArbBall(1.5, 1e-10)) == "ArbBall(1.500000 \u00b1 1.00e-10)"
    assert str(T.ArbBall(2.0)) == "ArbBall(2.000000 \u00b1 0.00e0)"
    # 0.1 is a double, not the decimal: the display rounding widens the radius.
    assert ball_contains(T.ArbBall(0.1), Fraction(0.1))
    assert not ball_contains(T.ArbBall(0.1), Fraction(1, 10) + Fraction(1, 10**16))


def test_balls_from_python_keep_the_value_given():
    # At 10 bits 1.1 is not representable: the radius takes the rounding.
    b = T.ArbBall(1.1, 0.0, prec=10)
    assert b.lo <= 1.1 <= b.hi and not b.is_exact
    assert b.contains(1.1)
    assert T.ArbBall(1.0, 0.0, prec=10).is_exact


def test_evaluate_reports_a_non_finite_ball_as_unsupported(pool):
    r = T.evaluate(T.exp(pool.integer(10**10)), {}, precision_bits=128)
    assert (r.status, r.reason) == ("unsupported", "E-EVAL-009")
    assert T.evaluate(T.gamma(pool.integer(200)), {}, precision_bits=200).status == "ok"


# --- budgets, cancellation and the size cap (child processes) -------------------------------

CHILD_PRELUDE = textwrap.dedent("""
    import sys, time, threading
    import tessaryn as T
    p = T.ExprPool()
    xs = [p.symbol(f"x{i}") for i in range(8)]
    x, y = xs[0], xs[1]
    # Bounding this takes minutes: a sixth-order model in four variables
    # around a deep composition, at a tolerance no search meets.
    e = x
    for v in xs[1:4]:
        e = T.sin(e * v + T.exp(v))
    BOX = [(v, -1.0, 1.0) for v in xs[:4]]
    SLOW = dict(order=12, tol=0.0, max_subdivisions=10**9)
""")


def run_child(body, timeout=60, interrupt_after=None):
    code = CHILD_PRELUDE + textwrap.dedent(body)
    env = dict(os.environ)
    proc = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env)
    if interrupt_after is not None:
        # Wait for the child to report that the work has started.
        line = proc.stdout.readline()
        assert line.strip() == "started", line + proc.stderr.read()
        time.sleep(interrupt_after)
        proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=timeout)
    assert proc.returncode == 0, err
    return out.split()


@pytest.mark.serial
def test_wall_and_step_budgets_end_the_search_without_error():
    out = run_child("""
        T.push_budget(wall_ms=300)
        t = time.monotonic()
        enc = T.bound_on_box(e, BOX, **SLOW)
        took = time.monotonic() - t
        T.pop_budget()
        print(enc.budget_exhausted, took < 5.0, enc.lower <= enc.upper)
        T.push_budget(max_steps=3)
        enc = T.bound_on_box(T.sin(3 * x) * T.cos(y), [(x, -1.0, 1.0), (y, -1.0, 1.0)])
        T.pop_budget()
        print(enc.budget_exhausted, enc.subdivisions <= 6, enc.lower <= -0.99 and enc.upper >= 0.99)
    """)
    assert out == ["True", "True", "True", "True", "True", "True"]


@pytest.mark.serial
def test_the_model_size_cap_is_a_refusal_before_any_work():
    out = run_child("""
        t = time.monotonic()
        try:
            T.bound_on_box(sum(xs[1:], xs[0]), [(v, 0.0, 1.0) for v in xs], order=24)
        except T.ValidatedError as err:
            print(err.code, "monomials" in str(err), time.monotonic() - t < 1.0)
        # Under the cap a large model is still stopped inside its products.
        T.push_budget(wall_ms=200)
        t = time.monotonic()
        enc = T.bound_on_box(T.exp(xs[0] * xs[1] * xs[2] * xs[3]), BOX, order=20)
        print(enc.budget_exhausted, time.monotonic() - t < 5.0)
    """)
    assert out == ["E-VALIDATED-005", "True", "True", "True", "True"]


@pytest.mark.serial
def test_ctrl_c_stops_the_search_without_touching_other_work():
    out = run_child("""
        # Another thread's bounding work must not be cancelled by this
        # call's interrupt.
        other = {}
        def side():
            other["enc"] = T.bound_on_box(T.sin(3 * x) * T.cos(y), [(x, -1.0, 1.0), (y, -1.0, 1.0)])
        print("started", flush=True)
        th = threading.Thread(target=side)
        th.start()
        t = time.monotonic()
        try:
            T.bound_on_box(e, BOX, **SLOW)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", time.monotonic() - t < 10.0)
        th.join()
        print(T.is_cancelled(), other["enc"].budget_exhausted)
        # A cancel requested before the call is not cleared by it.
        T.request_cancel()
        enc = T.bound_on_box(T.sin(x), [(x, 0.0, 1.0)])
        print(T.is_cancelled(), enc.budget_exhausted)
        T.clear_cancel()
    """, interrupt_after=0.5)
    assert out == ["interrupted", "True", "False", "False", "True", "True"]
