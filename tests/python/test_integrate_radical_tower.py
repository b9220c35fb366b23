"""integrate on radicals over a one-level exponential or logarithmic tower:
every antiderivative differentiates back to the integrand at 20 random
points (128-bit balls); derivatives of known elementary functions with such
radicals never get E-INT-004; the verdicts that do come are re-checked against
SymPy's exact resultants (fixture file); radical indices beyond the limit and budget
stops are handled without a verdict."""

import json
import pathlib
import random
import zlib
from fractions import Fraction

import pytest

import tessaryn as T


def build(text, pool=None, cbrt_as_power=False):
    pool = pool or T.ExprPool()
    x = pool.symbol("x")

    def wrap(a):
        return pool.integer(a) if isinstance(a, int) else a

    ns = {name: (lambda name: lambda a: pool.func(name, [wrap(a)]))(name) for name in ("exp", "log", "sqrt", "cbrt")}
    ns.update(x=x, R=lambda p, q: pool.rational(p, q))
    if cbrt_as_power:
        # The same function without cbrt, which the differentiator and the
        # ball evaluator do not know (positive radicands only).
        ns["cbrt"] = lambda a: wrap(a) ** pool.rational(1, 3)
    return eval(text, {"__builtins__": {}}, ns), x  # noqa: S307


def ball_mid(e, x, t):
    r = T.evaluate(e, {x: T.ArbBall(t)})
    if r.status != "ok":
        return None
    return r.value.mid


def assert_differentiates_back(F, f, x, text, lo, hi):
    dF = T.diff(F, x).value
    rnd = random.Random(zlib.crc32(text.encode()))
    for _ in range(20):
        t = rnd.uniform(lo, hi)
        got, want = ball_mid(dF, x, t), ball_mid(f, x, t)
        assert got is not None and want is not None, (text, str(F), t)
        assert got == pytest.approx(want, rel=1e-12, abs=1e-12), (text, str(F), t)


# Integrands the radical cases answer, with the rule that answers them and an
# interval on which every radicand is positive.
ANSWERED = [
    ("sqrt(exp(x))", "risch_radical_over_transcendental", 0.1, 3.0),
    ("x**6*sqrt(exp(x))", "risch_radical_over_transcendental", 0.1, 3.0),
    ("x**7*sqrt(exp(x**2))", "risch_radical_over_transcendental", 0.1, 2.0),
    ("exp(x)*sqrt(1 + exp(x))", "risch_radical_over_transcendental", 0.1, 3.0),
    ("exp(x)/sqrt(exp(x) + 1)", "risch_radical_over_transcendental", 0.1, 3.0),
    ("exp(2*x)/sqrt(exp(x) + 1)", "risch_radical_over_transcendental", 0.1, 3.0),
    ("exp(x)*sqrt(exp(x) - 1)", "risch_radical_over_transcendental", 0.1, 3.0),
    ("cbrt(exp(x) + 1)*exp(x)", "risch_radical_over_transcendental", 0.1, 3.0),
    ("exp(x)*(exp(x) + 2)**R(-2, 3)", "risch_radical_over_transcendental", 0.1, 3.0),
    ("sqrt(log(x))/x", "risch_radical_over_transcendental", 1.2, 4.0),
    ("log(x)**R(3, 2)/x", "risch_radical_over_transcendental", 1.2, 4.0),
    ("1/(x*sqrt(log(x) + 1))", "risch_radical_over_transcendental", 1.2, 4.0),
    ("exp(x**2)*(2*x*sqrt(exp(x) + 1) + exp(x)/(2*sqrt(exp(x) + 1)))", "risch_exp_times_radical_over_tower", 0.1, 2.0),
    ("exp(3*x)*sqrt(exp(x) + 1)", "risch_radical_over_transcendental", 0.1, 2.0),
    ("exp(x**2)*(2*x*sqrt(log(x)) + 1/(2*x*sqrt(log(x))))", "risch_exp_times_radical_over_tower", 1.2, 2.0),
    ("sqrt(1 + exp(x))", "risch_radical_over_exp_subst", 0.1, 3.0),
    ("sqrt(exp(x) - 1)", "risch_radical_over_exp_subst", 0.1, 3.0),
    ("1/sqrt(exp(x) + 1)", "risch_radical_over_exp_subst", 0.1, 3.0),
    ("sqrt(1 + exp(2*x))", "risch_radical_over_exp_subst", 0.1, 3.0),
    ("sqrt(1 + exp(R(1, 2)*x))", "risch_radical_over_exp_subst", 0.1, 3.0),
    ("cbrt(exp(x) + 1)", "risch_radical_over_exp_subst", 0.1, 3.0),
]


@pytest.mark.parametrize("text,rule,lo,hi", ANSWERED)
def test_radical_integrands_are_answered_and_differentiate_back(text, rule, lo, hi):
    pool = T.ExprPool()
    f, x = build(text, pool)
    r = T.integrate(f, x)
    rules = [s["rule"] for s in r.steps]
    assert rule in rules, (text, rules)
    assert_differentiates_back(r.value, build(text, pool, cbrt_as_power=True)[0], x, text, lo, hi)


# Known elementary functions with a radical over exp or log: their derivatives
# are integrated back (never called non-elementary).
KNOWN = [
    ("x*sqrt(1 + exp(x))", 0.1, 3.0),
    ("(1 + exp(x))**R(3, 2)", 0.1, 3.0),
    ("sqrt(exp(x) + 1)/(exp(x) + 2)", 0.1, 3.0),
    ("log(sqrt(exp(x) + 1) + 1)", 0.1, 3.0),
    ("x**2*sqrt(exp(x))", 0.1, 3.0),
    ("sqrt(exp(2*x) + exp(x))", 0.1, 3.0),
    ("cbrt(exp(x) + 3)*exp(x)", 0.1, 3.0),
    ("x*sqrt(log(x))", 1.2, 4.0),
    ("sqrt(log(x) + 1)*log(x)", 1.2, 4.0),
    ("log(x)*sqrt(log(x))", 1.2, 4.0),
    ("sqrt(x*log(x))", 1.2, 4.0),
    ("log(sqrt(log(x) + 1) + 1)", 1.2, 4.0),
    ("exp(x**2)*sqrt(exp(x) + 2)", 0.1, 2.0),
    ("exp(x)*sqrt(exp(x) + 1)/x", 0.5, 3.0),
]


@pytest.mark.parametrize("F_text,lo,hi", KNOWN)
def test_derivatives_of_known_radical_functions_never_get_the_verdict(F_text, lo, hi):
    F, x = build(F_text, cbrt_as_power=True)
    f = T.diff(F, x).value
    # Each of them is integrated (so in particular never called non-elementary).
    r = T.integrate(f, x)
    assert_differentiates_back(r.value, f, x, F_text, lo, hi)


@pytest.mark.parametrize("text", ["sqrt(1 + exp(x))", "sqrt(log(x) + 1)/(x*log(x))", "sqrt(exp(x) + 1)/(exp(x) + 2)",
                                  "exp(x)*sqrt(exp(2*x) + 1)", "sqrt(log(x))", "sqrt(exp(x**2) + 1)",
                                  "1/((exp(x) + 2)*sqrt(exp(x) + 1))", "sqrt(exp(x) + 1)/(exp(x) + 1)**2"])
def test_hand_written_radical_integrands_never_get_the_verdict(text):
    f, x = build(text)
    try:
        T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code != "E-INT-004", (text, str(e))


REASON = ("radical-over-transcendental integrand fails the residue criterion (Velkranth eq 16): R ∤ κ(R) in K[z], "
          "so no elementary antiderivative exists")

# The residue polynomial S(z) of each verdict, computed by SymPy's exact
# resultants (test_integrate_radical_tower_reference_make.py): the ratios of
# its z-coefficients to the leading one, as rational functions of x.
REFERENCE = json.loads(pathlib.Path(__file__).with_name("test_integrate_radical_tower_reference.json").read_text())


def exact_value(text, t):
    return eval(text, {"__builtins__": {}}, {"x": Fraction(t)})  # noqa: S307


@pytest.mark.parametrize("text", sorted(REFERENCE))
def test_verdicts_come_with_a_non_constant_residue(text):
    f, x = build(text)
    with pytest.raises(T.IntegrationError) as info:
        T.integrate(f, x)
    assert info.value.code == "E-INT-004", (text, str(info.value))
    assert REASON in str(info.value)
    # Recomputed exactly: S(z)/lc(S) is not in Q[z] (one ratio takes two
    # different exact values at x = 2 and x = 3), so a residue depends on x.
    ratios = REFERENCE[text]
    assert len(ratios) >= 2
    assert any(exact_value(r, 2) != exact_value(r, 3) for r in ratios[1:]), (text, ratios)


@pytest.mark.parametrize("text", ["(1 + exp(x))**R(1, 1000000000000)", "exp(x)*(1 + exp(x))**R(1, 1000000000000)",
                                  "(1 + log(x))**R(1, 1000000000000)/log(x)", "(1 + exp(x))**R(1, 97)/(exp(x) + 2)"])
def test_radical_indices_beyond_the_limit_are_declined(text):
    f, x = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code == "E-INT-001", (text, str(e))
    else:
        assert_differentiates_back(r.value, f, x, text, 1.2, 3.0)


@pytest.mark.parametrize("text", ["sqrt(exp(x))", "exp(x)*sqrt(1 + exp(x))", "sqrt(1 + exp(x))",
                                  "exp(x**2)*(2*x*sqrt(exp(x) + 1) + exp(x)/(2*sqrt(exp(x) + 1)))"])
def test_budget_stops_keep_their_code(text):
    f, x = build(text)
    T.request_cancel()
    with pytest.raises(T.BudgetExceededError) as info:
        T.integrate(f, x)
    assert info.value.code == "E-BUDGET-003"
    T.clear_cancel()
    for steps in (3, 30, 300):
        T.push_budget(max_steps=steps)
        try:
            T.integrate(f, x)
        except T.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002"
        except T.IntegrationError as e:
            assert e.code != "E-INT-004", (text, steps, str(e))
        finally:
            T.pop_budget()


# Derivatives of p·√R with radicands negative on most positive sample points
# (they used to decline at the top and repeat the same radical ansatz at every
# nesting level of the exponential integrator and its by-parts steps, tens of
# seconds each). Under a generous step budget they answer and the answers
# differentiate back where the radicand is positive; a radicand negative on the
# whole real line cannot be checked and declines with E-INT-001, not a budget stop
# (a wall allowance many times what the decline needs: repeating the radical
# cases at every nesting level took several seconds).
@pytest.mark.parametrize("text", ["(3*x + 2*x**2)*sqrt((x - 3)*exp(x) + 2)", "(x**2 + x)*sqrt((x - 3)*exp(x) + 2)",
                                  "(2 - x + 3*x**2)*sqrt((-1 - x)*exp(x) + 2)", "(2*x - 2)*sqrt((-1 - x)*exp(x) + 3)",
                                  "(1 + x)*sqrt((-2 - x)*exp(x) + 1)"])
def test_derivatives_over_mostly_negative_radicands_end_under_a_step_budget(text):
    F, x = build(text)
    f = T.diff(F, x).value
    T.push_budget(max_steps=200_000)
    try:
        r = T.integrate(f, x)
    finally:
        T.pop_budget()
    assert_differentiates_back(r.value, f, x, text, -4.0, -1.5)


@pytest.mark.serial
def test_radicand_negative_everywhere_declines_within_a_budget():
    F, x = build("(1 + x)*sqrt(-x**2*exp(x) - 1)")
    f = T.diff(F, x).value
    T.push_budget(max_steps=5_000_000, wall_ms=15000)
    try:
        with pytest.raises(T.IntegrationError) as info:
            T.integrate(f, x)
    finally:
        T.pop_budget()
    assert not isinstance(info.value, T.BudgetExceededError)
    assert info.value.code == "E-INT-001"
