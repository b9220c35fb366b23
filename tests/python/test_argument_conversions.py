"""One set of argument conversions behind every module function: the same
Python value is accepted or refused with the same words through `subs`, the
`ExprPool` number constructors, the `Fps` coefficient readers and the order
checks. Expected values come from `fractions` and `decimal`."""

import decimal
import re
from fractions import Fraction

import pytest

import tessaryn
from tessaryn import Fps

LITERAL = "integer literal out of range or invalid: "


class Index:
    def __index__(self):
        return 7


class OnlyFloat:
    def __float__(self):
        return 0.25


class Ratio:
    def __init__(self, num, den):
        self.numerator = num
        self.denominator = den


def exact_value(expr):
    r = tessaryn.evaluate(expr, {}, mode="exact")
    assert r.status == "ok", r.reason
    return r.value


# (value, expected): an exact expected value is compared as a Fraction, a
# float expected value through double evaluation, an exception by class and
# whole message.
SUBS_VALUES = [
    (True, Fraction(1)),
    (2**100, Fraction(2**100)),
    (-(2**64) - 1, Fraction(-(2**64) - 1)),
    (Fraction(3, 1), Fraction(3)),
    (Fraction(6, 4), Fraction(3, 2)),
    (decimal.Decimal("0.5"), Fraction(decimal.Decimal("0.5"))),
    (decimal.Decimal("-1.25"), Fraction(decimal.Decimal("-1.25"))),
    (Index(), Fraction(7)),
    (Ratio(10, -4), Fraction(10, -4)),
    (0.1, 0.1),
    (OnlyFloat(), 0.25),
    ("12", Fraction(12)),
    (" -12 ", Fraction(-12)),
    ("1_000", Fraction(1000)),
    ("abc", (OverflowError, LITERAL + "abc")),
    ("_1", (OverflowError, LITERAL + "_1")),
    ("1-", (OverflowError, LITERAL + "1-")),
    ("2.5", (OverflowError, LITERAL + "2.5")),
    (None, (OverflowError, LITERAL + "None")),
    ([1], (OverflowError, LITERAL + "[1]")),
    (1j, (OverflowError, LITERAL + "1j")),
    (Ratio(1, 0), (ZeroDivisionError, "rational with a zero denominator")),
]


@pytest.mark.parametrize("value, expected", SUBS_VALUES, ids=[f"v{i}" for i in range(len(SUBS_VALUES))])
def test_subs_values(pool, x, value, expected):
    if isinstance(expected, tuple):
        with pytest.raises(expected[0]) as info:
            tessaryn.subs(x + 1, {x: value})
        assert str(info.value) == expected[1]
        return
    r = tessaryn.subs(x, {x: value})
    if isinstance(expected, float):
        assert tessaryn.evaluate(r, {}, mode="f64").value == expected
        assert tessaryn.evaluate(r, {}, mode="exact").reason == "E-EVAL-002"  # a Float node
    else:
        assert exact_value(r) == expected
        # Integers are Integer nodes, whatever spelled them.
        if expected.denominator == 1:
            assert r == pool.integer(int(expected))


def test_subs_keys_go_through_the_same_conversion(pool, x):
    with pytest.raises(OverflowError) as info:
        tessaryn.subs(x + 1, {"x": 1})
    assert str(info.value) == LITERAL + "x"
    # a numeric key names the number node, which is then replaced
    assert exact_value(tessaryn.subs(x + 2, {2: 5, x: 1})) == 6


def test_pool_mismatch_texts(pool, x):
    other = tessaryn.ExprPool()
    y = other.symbol("x")  # equal contents, another pool
    with pytest.raises(tessaryn.PoolError) as info:
        tessaryn.subs(x + 1, {x: y})
    text = ("[E-POOL-001] expressions belong to different ExprPool instances; combine only symbols and values "
            "created from the same pool")
    assert str(info.value).split("\n")[0] == text and len(text) == 123
    with pytest.raises(tessaryn.PoolError) as info:
        pool.add([x, y])
    e = info.value
    assert str(e) == "[E-POOL-001] pool.add(): argument 1 belongs to a different ExprPool"
    assert e.code == "E-POOL-001" and e.span is None
    assert e.remediation == ("build every argument from the pool the constructor is called on; an expression's id "
                             "only has meaning inside the pool that interned it")


INTEGER_ARGS = [
    ("1_000", 1000),
    (" -42 ", -42),
    (Fraction(4, 1), 4),  # through its text "4"
    (decimal.Decimal("12"), 12),
    (True, 1),
    (Index(), 7),
    (10**40, 10**40),
]
INTEGER_REFUSALS = [2.5, 3.0, None, [1], "abc", "", "0x10", Fraction(1, 2), decimal.Decimal("1.5")]


def test_pool_integer_and_rational(pool):
    for given, value in INTEGER_ARGS:
        assert pool.integer(given) == pool.integer(value), given
    for bad in INTEGER_REFUSALS:
        with pytest.raises(OverflowError) as info:
            pool.integer(bad)
        assert str(info.value) == LITERAL + str(bad)
    assert exact_value(pool.rational("6", 4)) == Fraction(3, 2)
    with pytest.raises(OverflowError) as info:
        pool.rational(1, 0.5)
    assert str(info.value) == LITERAL + "0.5"


FPS_COEFFICIENTS = [
    (3, Fraction(3)),
    (True, Fraction(1)),
    (2**70, Fraction(2**70)),
    (-(2**70), Fraction(-(2**70))),
    ((2, 4), Fraction(1, 2)),
    ((-3, 6), Fraction(-1, 2)),
    ((3, -6), Fraction(-1, 2)),
    (Fraction(6, 4), Fraction(3, 2)),
    (Ratio(2**80, 6), Fraction(2**80, 6)),
    (Index(), Fraction(7)),
    ("1_0", Fraction(10)),
    (" -12 ", Fraction(-12)),
    ((1, 0), (ZeroDivisionError, "Fps coefficient denominator is zero")),
    (Ratio(1, 0), (ZeroDivisionError, "Fps coefficient denominator is zero")),
    (Ratio("1", 2), (TypeError, "invalid numerator: expected an int")),
    (Ratio(1, 1.5), (TypeError, "invalid denominator: expected an int")),
    ("_1", (TypeError, "cannot coerce _1 to a rational")),
    (2.5, (TypeError, "cannot coerce 2.5 to a rational")),
    (decimal.Decimal("0.5"), (TypeError, "cannot coerce 0.5 to a rational")),
    ((1, 2, 3), (TypeError, "cannot coerce (1, 2, 3) to a rational")),
    (None, (TypeError, "cannot coerce None to a rational")),
]


def fps_readers(c):
    """Each reader that takes one coefficient, with the coefficient of the
    result that equals it."""
    return [
        lambda: Fps.from_poly([0, c]).coeff(1),
        lambda: Fps.constant(c).coeff(0),
        lambda: Fps.x().scale(c).coeff(1),
        lambda: Fps.binomial_series(c).coeff(1),  # (1 + x)^c = 1 + c x + ...
        lambda: Fps.from_rational([c], [1]).coeff(0),
        lambda: Fps.from_rational([1], [1, c]).coeff(1) * -1,  # 1/(1 + c x) = 1 - c x + ...
    ]


@pytest.mark.parametrize("given, expected", FPS_COEFFICIENTS, ids=[f"c{i}" for i in range(len(FPS_COEFFICIENTS))])
def test_fps_coefficients(given, expected):
    for read in fps_readers(given):
        if isinstance(expected, tuple):
            with pytest.raises(expected[0]) as info:
                read()
            assert str(info.value) == expected[1]
        else:
            assert Fraction(read()) == expected


def test_fps_coefficient_lists():
    s = Fps.from_poly(iter([(1, 2), "3", Fraction(-1, 3)]))
    assert s.coeffs(4) == [Fraction(1, 2), 3, Fraction(-1, 3), 0]
    # the first failing item ends the list, whatever follows
    with pytest.raises(TypeError, match=r"^cannot coerce x to a rational$"):
        Fps.from_poly([1, "x", (1, 0)])

    def failing():
        yield 1
        raise RuntimeError("stop")

    with pytest.raises(RuntimeError, match="^stop$"):
        Fps.from_poly(failing())


def test_order_limits(pool, x):
    assert len(Fps.x().coeffs(1048576)) == 1048576
    for call, name in [(lambda: Fps.x().coeff(1048577), "Fps coefficient index"),
                       (lambda: tessaryn.series(x, x, 0, 1048577), "series order"),
                       (lambda: tessaryn.puiseux_series(x, x, 0, 1048577), "puiseux order")]:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == f"{name} must be at most 1048576 (got 1048577)"


def svg_points(svg):
    m = re.search(r'points="([^"]*)"', svg)
    return [tuple(float(v) for v in p.split(",")) for p in m.group(1).split(" ")]


@pytest.mark.parametrize("scale", [1.0, 1e300, 1.7e308])
def test_plot_svg_coordinates_stay_finite(pool, x, scale):
    # Values from -scale to +scale: at 1.7e308 their spread is beyond the
    # largest double, and the plot must still map them into the drawing area.
    width, height, pad, n = 200, 100, 10, 5
    svg = tessaryn.plot_svg(x * pool.float(scale), x, -1.0, 1.0, width=width, height=height, n_pts=n, padding=pad)
    assert "nan" not in svg.lower() and "inf" not in svg.lower()
    got = svg_points(svg)
    # Reference: the same map in exact rationals, rounded to the two printed decimals.
    xs = [Fraction(-1) + Fraction(2 * i, n - 1) for i in range(n)]
    ys = [Fraction(float(xv) * scale) for xv in xs]
    lo, hi, ymin, ymax = xs[0], xs[-1], min(ys), max(ys)
    for (gx, gy), xv, yv in zip(got, xs, ys, strict=True):
        ex = pad + (xv - lo) / (hi - lo) * (width - 2 * pad)
        ey = pad + (ymax - yv) / (ymax - ymin) * (height - 2 * pad)
        assert abs(gx - float(ex)) <= 0.006 and abs(gy - float(ey)) <= 0.006


def test_literal_zero_decides_truth_and_division(pool, x):
    # A DerivedResult is false exactly when its value is a literal zero; the
    # same test refuses division of an Expr by a zero number.
    zeros = [pool.integer(0), pool.float(0.0), pool.float(-0.0)]
    others = [pool.float(float("nan")), pool.integer(3), pool.rational(-1, 2), pool.symbol("y")]
    for c, zero in [(c, True) for c in zeros] + [(c, False) for c in others]:
        assert bool(tessaryn.diff(c * x, x)) is not zero, c
        if zero:
            with pytest.raises(ZeroDivisionError, match="^division by zero$"):
                x / c
        else:
            x / c


class Truthy:
    def __bool__(self):
        return True


def _refused_switch_values():
    values = [1, 0, "yes", Truthy(), 1.0]
    try:
        import numpy
    except ImportError:
        return values
    return values + [numpy.bool_(True), numpy.bool_(False)]


ABSENT = object()
UNSEEN = "unseen"  # the switch does not change the answer


def _switches(pool):
    """(parameter, call, default, none_is_absent) for switch parameters of
    several areas: call(value) runs the function with the switch set to value
    (left out for ABSENT) and returns what the switch changes; default is what
    call gives when the switch is left out; none_is_absent tells whether None
    counts as left out (else it is refused)."""
    x, y = pool.symbol("x"), pool.symbol("y")
    formula = pool.gt(x, pool.integer(0))

    def kw(name, value):
        return {} if value is ABSENT else {name: value}

    def symbol(v):
        return pool.symbol("s", **kw("commutative", v)) == pool.symbol("s", commutative=True)

    def match(v):
        return len(tessaryn.match_pattern(x, y, **kw("wildcards", v))) == 1

    def smt(name, command):
        return lambda v: command in tessaryn.to_smtlib(formula, **kw(name, v))

    def pauli(v):
        return str(tessaryn.PauliOperator.hermitian([1], [1], **kw("negative", v))) == "-Y"

    def solve(v):
        (s1, _) = tessaryn.solve([x * x - 4], [x], **kw("numeric", v))
        return isinstance(s1[x], float)

    def egraph(v):
        return tessaryn.EgraphConfig(**kw("include_trig_rules", v)).include_trig_rules

    def nextprime(v):
        return tessaryn.nt_nextprime(7, **kw("proved", v)) == "11"

    return {
        "ExprPool.symbol-commutative": ("commutative", symbol, True, True),
        "match_pattern-wildcards": ("wildcards", match, True, True),
        "to_smtlib-check_sat": ("check_sat", smt("check_sat", "(check-sat)"), True, True),
        "to_smtlib-get_model": ("get_model", smt("get_model", "(get-model)"), True, True),
        "PauliOperator.hermitian-negative": ("negative", pauli, False, True),
        "solve-numeric": ("numeric", solve, False, True),
        "EgraphConfig-include_trig_rules": ("include_trig_rules", egraph, True, False),
        "nt_nextprime-proved": ("proved", nextprime, UNSEEN, True),
    }


@pytest.mark.parametrize("case", list(_switches(tessaryn.ExprPool())))
def test_switch_arguments_take_only_true_and_false(case):
    # Every switch parameter goes through the one bool conversion: True and
    # False select the two behaviours, None is absent where the parameter
    # defaults to None, and every other object, also a true or false one, is
    # refused naming the parameter and the object's type.
    name, call, default, none_is_absent = _switches(tessaryn.ExprPool())[case]
    if default == UNSEEN:
        assert call(True) and call(False) and call(ABSENT)
    else:
        assert (call(True), call(False), call(ABSENT)) == (True, False, default)
    refused = _refused_switch_values()
    if none_is_absent:
        assert call(None) == call(ABSENT)
    else:
        refused.append(None)
    for value in refused:
        message = f"^argument '{name}': '{type(value).__name__}' object cannot be converted to 'PyBool'$"
        with pytest.raises(TypeError, match=message) as info:
            call(value)
        assert isinstance(info.value.__cause__, TypeError)
