"""limit, multilimit, series, apart, residue and euler_maclaurin as Python
calls: which refusal wins when several arguments are wrong, the texts of
every refusal byte for byte (remediations as they read today, naming the
Python call that helps), and the shapes of the results. Values are checked
against mpmath or derived by hand in the comments."""
import math
from fractions import Fraction

import mpmath
import pytest

import tessaryn as T


def nested(e, depth):
    for _ in range(depth):
        e = T.sin(e)
    return e


def check_refusals(cases):
    for call, kind, text in cases:
        with pytest.raises(kind) as info:
            call()
        message = str(info.value)
        if text.endswith(("'", " ")):
            assert message.startswith(text), (text, message)
        else:
            assert message == text, (text, message)
        if isinstance(info.value, T.TessarynError):
            assert info.value.code == text[1:text.index("]")] and info.value.span is None, message
            if "\nRemediation: " in text:
                assert message.endswith("\nRemediation: " + info.value.remediation)
        elif kind is ValueError and text.startswith("apart"):
            assert not isinstance(info.value, T.TessarynError)  # the bare text, no code


LIMIT_003 = ("[E-LIMIT-003] two-sided limit undefined at this pole; pass direction Plus or Minus\nRemediation: "
             "pass the direction \"+\" or \"-\" matching the desired one-sided approach: limit(expr, var, point, "
             "\"+\") from above or limit(expr, var, point, \"-\") from below")
LIMIT_005 = ("[E-LIMIT-005] limit could not be computed with current rules\nRemediation: limit could not be "
             "computed \u2014 try manual algebra, or the expression may involve oscillation or non-comparable growth "
             "not yet handled")
LIMIT_006 = ("[E-LIMIT-006] the sign of `k` is unknown, and the limit depends on it (the sign of `k` decides it); "
             "assume `k > 0` or `k < 0`\nRemediation: state the sign of the parameter: `a = Assumptions(pool)` and "
             "`a.refine(pool.gt(k, pool.integer(0)))`, then call again between `push_assumptions(a)` and "
             "`pop_assumptions()`; or build the expression with the parameter declared positive, "
             "`pool.symbol(\"k\", Domain.Positive)`")
DIR = ("argument 'dir': the direction must be \"+\" (from above), \"-\" (from below) or \"+-\" / None (two-sided), "
       "not '{}'")
POOL_MAP = ("[E-POOL-001] expressions belong to different ExprPool instances; combine only symbols and values "
            "created from the same pool")
SERIES_002 = ("[E-SERIES-002] series order must be >= 1 and reachable: the expansion is not available at the order "
              "requested\nRemediation: pass order >= 1 (exclusive truncation degree in x); if the order was already "
              "positive the expansion exceeded the work ceiling \u2014 ask for a lower order, or simplify the "
              "expression so its derivatives close")
SERIES_001 = ("[E-SERIES-001] cannot differentiate unknown function 'f'\nRemediation: ensure all functions are "
              "registered primitives with differentiation rules")
# The record of an indeterminate coefficient names its index and the order
# asked for ("coefficient 0 of 3"), not the expression.
SERIES_004 = ("[E-SERIES-004] coefficient 0 of 3 is an indeterminate form (0/0, 1/0, log(0) or similar), not a "
              "number: the expansion point is a singularity this expansion cannot resolve. Refusing to return a "
              "series whose coefficients evaluate to NaN or infinity\nRemediation: the expansion point is a branch "
              "point, an essential singularity, or a removable one this engine cannot cancel: cancel the singular "
              "factor by hand (`cancel`/`together`), expand about a nearby regular point, or use `limit` for the "
              "single value you need")
SERIES_003_REMEDIATION = ("ask for a lower order, raise the budget, or rewrite the expression so its repeated "
                          "derivatives close (nested radicals grow by a constant factor per coefficient)")
RESIDUE_005 = ("[E-RESIDUE-005] residue: the point must be an exact constant in \u211a(i), got {}\nRemediation: pass "
               "an int, a fractions.Fraction, a complex with integral parts, or a (re, im) pair of rationals. A "
               "symbolic Expr is not accepted \u2014 residue evaluates at one point, so substitute a value first")
RESIDUE_001 = ("[E-RESIDUE-001] residue: not a rational function of the variable\nRemediation: input must be a "
               "rational function of the variable over \u211a")
RESIDUE_003 = ("[E-RESIDUE-003] residue: pole order 33 too high\nRemediation: pole order exceeds supported bound; "
               "essential singularities are out of scope")
ASYMPT_001 = "[E-ASYMPT-001] n_terms must be >= 1\nRemediation: pass n_terms >= 1"


def test_analysis_calls_refusal_order_texts_and_results(pool, x, y):
    k, n, s, ka, ke = (pool.symbol(name) for name in ("k", "n", "s", "ka", "ke"))
    zero = pool.integer(0)
    oo = pool.pos_infinity()
    other = T.ExprPool().symbol("x")
    deep = nested(x, 2048)  # depth 2049
    f = pool.func("f", [x])
    check_refusals([
        # limit: arguments in order (dir's type too), then the pools, then
        # dir's value, then the depths of expr, var and point, then var must
        # be a symbol. "left" and "right" are refused rather than read as
        # two-sided (a one-sided question would get a two-sided answer).
        (lambda: T.limit(3, other, 0, 1), TypeError, "argument 'expr'"),
        (lambda: T.limit(x, 3, 0, 1), TypeError, "argument 'var'"),
        (lambda: T.limit(x, x, 0, 1), TypeError, "argument 'point': 'int' object cannot be converted to 'Expr'"),
        (lambda: T.limit(deep, other, zero, 1), TypeError, "argument 'dir': expected str, got int"),
        (lambda: T.limit(deep, other, zero, "left"), T.PoolError,
         "[E-POOL-001] limit(): `var` belongs to a different ExprPool than `expr`"),
        (lambda: T.limit(x, x, other), T.PoolError,
         "[E-POOL-001] limit(): `point` belongs to a different ExprPool than `expr`"),
        (lambda: T.limit(deep, x, zero, "left"), ValueError, DIR.format("left")),
        (lambda: T.limit(deep, x + 1, zero), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.limit(x, deep, zero), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.limit(x, x + 1, deep), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.limit(x, x + 1, zero), ValueError, "limit(): var must be a symbol, not (x + 1)"),
        (lambda: T.limit(1 / x, x, zero), T.LimitError, LIMIT_003),
        (lambda: T.limit(1 / x, x, zero, "+-"), T.LimitError, LIMIT_003),
        (lambda: T.limit(1 / x, x, zero, ""), T.LimitError, LIMIT_003),
        (lambda: T.limit(1 / x, x, zero, " both\u3000"), T.LimitError, LIMIT_003),
        (lambda: T.limit(1 / x, x, zero, None), T.LimitError, LIMIT_003),
        # From the side where the function has no real value next to a pole.
        (lambda: T.limit(1 / T.sqrt(x), x, zero, "-"), T.LimitError, LIMIT_003),
        (lambda: T.limit(T.sin(1 / x), x, zero), T.LimitError, LIMIT_005),
        (lambda: T.limit(T.exp(k * x), x, oo), T.LimitError, LIMIT_006),
        # multilimit
        (lambda: T.multilimit(x, x, y, zero, 0), TypeError, "argument 'b'"),
        (lambda: T.multilimit(deep, x, y, zero, other), T.PoolError,
         "[E-POOL-001] multilimit(): `b` belongs to a different ExprPool than `f`"),
        (lambda: T.multilimit(x, x, y, zero, deep), T.DepthLimitError, "[E-DEPTH-001] "),
        # series: order's type before the pools, the point converted after
        # the pool check of expr and var, depths before the order's maximum.
        (lambda: T.series(T.exp(x), x, 0, 1.5), TypeError,
         "argument 'order': 'float' object cannot be interpreted as an integer"),
        (lambda: T.series(T.exp(x), other, "a", 2 ** 32), OverflowError, "order does not fit in 32 bits"),
        (lambda: T.series(T.exp(x), other, "a", 1048577), T.PoolError,
         "[E-POOL-001] series(): `var` belongs to a different ExprPool than `expr`"),
        (lambda: T.series(deep, x, other, 1048577), T.PoolError, POOL_MAP),
        (lambda: T.series(deep, x, "a", 1048577), OverflowError, "integer literal out of range or invalid: a"),
        (lambda: T.series(deep, x, 0, 1048577), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.series(x, x, deep, 1048577), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.series(x, x + 1, 0, 1048577), ValueError, "series(): var must be a symbol, not (x + 1)"),
        (lambda: T.series(T.exp(x), x, 0, 1048577), ValueError, "series order must be at most 1048576 (got 1048577)"),
        (lambda: T.series(T.exp(x), x, 0, 0), T.SeriesError, SERIES_002),
        (lambda: T.series(f, x, 0, 3), T.SeriesError, SERIES_001),
        (lambda: T.series(T.log(x), x, 0, 3), T.SeriesError, SERIES_004),
        # apart: the bare text of the core's refusal; var is not depth-checked.
        (lambda: T.apart(3, x), TypeError, "argument 'expr'"),
        (lambda: T.apart(deep, other), T.PoolError,
         "[E-POOL-001] apart(): `var` belongs to a different ExprPool than `expr`"),
        (lambda: T.apart(deep, x), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.apart(T.sin(x), x), ValueError, "apart: input is not a rational function of the variable"),
        # residue: only expr and var are pool-checked; the point is read
        # before the depth check, which looks at expr alone.
        (lambda: T.residue(x, 3, 0), TypeError, "argument 'var'"),
        (lambda: T.residue(deep, other, "bad"), T.PoolError,
         "[E-POOL-001] residue(): `var` belongs to a different ExprPool than `expr`"),
        (lambda: T.residue(deep, x, "bad"), T.TessarynError, RESIDUE_005.format("builtins.str")),
        (lambda: T.residue(deep, x, 0), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.residue(x, x, complex(0.5, 0)), T.TessarynError, RESIDUE_005.format("builtins.complex")),
        (lambda: T.residue(x, x, complex(math.nan, 0)), T.TessarynError, RESIDUE_005.format("builtins.complex")),
        (lambda: T.residue(x, x, x), T.TessarynError, RESIDUE_005.format("builtins.Expr")),
        (lambda: T.residue(x, x, (1, 2, 3)), T.TessarynError, RESIDUE_005.format("builtins.tuple")),
        (lambda: T.residue(x, x, (1, 0.5)), T.TessarynError, RESIDUE_005.format("builtins.tuple")),
        (lambda: T.residue(x, x, [1, 2]), T.TessarynError, RESIDUE_005.format("builtins.list")),
        (lambda: T.residue(x, x, 0.5), T.TessarynError, RESIDUE_005.format("builtins.float")),
        (lambda: T.residue(T.sin(x), x, 0), T.TessarynError, RESIDUE_001),
        (lambda: T.residue(1 / x ** 33, x, 0), T.TessarynError, RESIDUE_003),
        # euler_maclaurin: a and corrections are read before the pool check;
        # more than 8 corrections, or k equal to n, is E-ASYMPT-001.
        (lambda: T.euler_maclaurin(1 / k, k, 1.5, other), TypeError, "argument 'a': expected an int, got float"),
        (lambda: T.euler_maclaurin(1 / k, k, 2 ** 63, other), OverflowError,
         "argument 'a': value does not fit a signed 64-bit integer"),
        (lambda: T.euler_maclaurin(deep, k, 1, other), T.PoolError,
         "[E-POOL-001] euler_maclaurin(): `n` belongs to a different ExprPool than `summand`"),
        (lambda: T.euler_maclaurin(deep, k, 1, n, corrections=9), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.euler_maclaurin(1 / k, k, 1, n, corrections=9), T.AsymptoticError, ASYMPT_001),
        (lambda: T.euler_maclaurin(1 / k, k, 1, k), T.AsymptoticError, ASYMPT_001),
    ])
    for cls, name in ((T.LimitError, "PyLimitError"), (T.SeriesError, "PySeriesError")):
        assert cls.__qualname__ == name and issubclass(cls, T.TessarynError)

    # limit: "+" and "-" (white space around them, Unicode too, ignored) are
    # one-sided; the result has no derivation steps.
    for d in ("+", " + ", "\t+\n", "\u2003+\u00a0"):
        r = T.limit(1 / x, x, zero, d)
        assert type(r) is T.DerivedResult and r.value == oo and r.steps == []
    assert T.limit(1 / x, x, zero, "-").value == -1 * oo
    assert T.limit(T.sin(x) / x, x, zero).value == pool.integer(1)

    # multilimit: exactly the keys of each verdict. Along v = 0 the value of
    # x*y/(x^2 + y^2) is 0, along v = u it is 1/2.
    dne = T.multilimit(x * y / (x ** 2 + y ** 2), x, y, zero, zero)
    assert list(dne) == ["status", "path_a", "path_b"] and dne["status"] == "dne"
    for key, description, value in (("path_a", "v = 0 (the u-axis)", Fraction(0)), ("path_b", "v = u", Fraction(1, 2))):
        path = dne[key]
        assert list(path) == ["description", "value", "value_numeric"]
        assert path["description"] == description
        assert T.evaluate(path["value"], {}).value == value and path["value_numeric"] == float(value)
    value = T.multilimit(x + y, x, y, zero, zero)
    assert list(value) == ["status", "value"] and value["status"] == "value" and value["value"] == zero
    assert T.multilimit(T.sin(1 / (x * y)), x, y, zero, zero) == {"status": "undecided"}

    # series: a number as the point is interned; exp(x) to order 3 is
    # 1 + x + x^2/2 + O(x^3). Running out of the work ceiling names the
    # coefficients reached.
    ser = T.series(T.exp(x), x, 0, 3)
    assert type(ser) is T.Series
    assert T.eval_expr(ser.truncated(), {x: 0.25}) == pytest.approx(1 + 0.25 + 0.25 ** 2 / 2, rel=1e-15)
    radicals = T.sqrt(T.sqrt(T.sqrt(1 + x) + 1) + 1)
    with pytest.raises(T.SeriesError) as info:
        T.series(radicals, x, 0, 400)
    head, _, tail = str(info.value).partition(" of 400 Taylor coefficients (internal work ceiling); ")
    assert head.startswith("[E-SERIES-003] series expansion stopped after ")
    assert 0 <= int(head.rsplit(" ", 1)[1]) < 400
    assert tail == ("refusing to return a shorter series labelled with the requested order, which would understate "
                    "the O(.) remainder\nRemediation: " + SERIES_003_REMEDIATION)
    assert info.value.code == "E-SERIES-003" and info.value.remediation == SERIES_003_REMEDIATION
    T.push_budget(max_steps=1000)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.series(pool.func("tan", [x]), x, 0, 40)
    finally:
        T.pop_budget()

    # apart: the side conditions of a decomposition with parameters, replaced
    # by every call, also by one over Q (none) and by a failing one (none).
    two_params = 1 / ((s + ka) * (s + ke))
    pieces = T.apart(two_params, s)
    at = {s: 0.7, ka: 1.9, ke: -0.4}
    assert T.eval_expr(pieces, at) == pytest.approx(T.eval_expr(two_params, at), rel=1e-14)
    assert T.apart_side_conditions() == ["(ka + (ke * -1)) \u2260 0"]
    over_q = T.apart(1 / ((x + 1) * (x + 2)), x)
    for v in (0.3, -3.5):
        assert T.eval_expr(over_q, {x: v}) == pytest.approx(1 / (v + 1) - 1 / (v + 2), rel=1e-14)
    assert T.apart_side_conditions() == []
    T.apart(two_params, s)
    with pytest.raises(ValueError):
        T.apart(T.sin(x), x)
    assert T.apart_side_conditions() == []

    # residue: 1/((x - 1)^2 + 4) has the simple pole 1 + 2i with residue
    # 1/(2 * 2i) = -i/4; every spelling of the point gives it.
    g = 1 / ((x - 1) ** 2 + 4)
    for point in ((1, 2), complex(1, 2), (Fraction(1), Fraction(2))):
        assert T.evaluate(T.residue(g, x, point), {}, mode="complex").value == -0.25j
    # complex(1e20, 0) is the exact point 10^20.
    assert T.residue(1 / (x - pool.integer(10) ** 20), x, complex(1e20, 0)) == pool.integer(1)
    assert T.residue(1 / (2 * x - 1), x, Fraction(1, 2)) == pool.rational(1, 2)
    # (1 + x)^32 / x^32 at 0: the coefficient of x^31 of (1 + x)^32 is 32.
    assert T.residue((1 + x) ** 32 / x ** 32, x, 0) == pool.integer(32)

    # euler_maclaurin of 1/k from 1: log(n) + gamma + 1/(2n) - 1/(12 n^2) + ...
    report = T.euler_maclaurin(1 / k, k, 1, n)
    assert report.method == "euler-maclaurin" and report.rigor == "numerically_consistent"
    assert any(status == "assumed" and "fitted numerically" in text for status, text in report.hypotheses)
    total = sum(T.eval_expr(t, {n: 1000.0}) for t in report.terms)
    assert total == pytest.approx(float(mpmath.harmonic(1000)), rel=1e-13)
    constants = [t for t in report.terms if T.evaluate(t, {}).status == "ok"]
    assert len(constants) == 1
    assert T.eval_expr(constants[0], {}) == pytest.approx(float(mpmath.euler), rel=1e-10)
