"""What integrate and integrate_definite tell the caller when they refuse.

Remediations: every E-INT-001 refusal carries the remediation of its own
reason; different reasons get different texts, and each text names only
functions that the module has. Budget stops: a stop met inside an
integration is raised as BudgetExceededError with the budget's code and
remediation, and displays as the integration's own error,
"integrate: [E-BUDGET-00n] <the budget's text>"."""

import re
import time

import pytest

import tessaryn as T

from byte_limits import sweep_byte_limits


# (reason, integrand, bounds or None for integrate): reasons are the ones the
# message states; rows with one reason must share a remediation.
def refusal_rows(p, x, a, n):
    inf = p.pos_infinity()
    i = p.integer
    return [
        ("several radicals", x * T.sqrt(x ** 3 + 1) * T.sqrt(x ** 2 + 2), None),
        ("several radicals", x ** p.rational(3, 2) * T.sqrt(x + 1), None),
        ("radicand not a polynomial", x * T.sqrt(T.sin(x) + 2), None),
        ("power rule", x ** n, None),
        ("power rule", 1 / (T.exp(x) + x), None),
        ("product", T.exp(x) * T.asin(x), None),
        ("non-linear argument", T.sin(x ** 2 + 1), None),
        ("jumping answer", T.sqrt(x ** 4 + x ** 2), None),
        ("Risch undecided", T.exp(x * T.exp(x)), None),
        ("unknown sign", T.exp(-1 * a * x ** 2), None),
        ("unknown sign", 1 / (a * x ** 2 + x + 1), None),
        ("general", T.exp(2 * T.log(x)) / (x + 1), None),
        ("pole for some parameter", 1 / (x - a), (i(0), i(1))),
        ("pole inside", 1 / x, (i(-1), i(1))),
        ("unbounded at infinity", x, (i(0), inf)),
        ("limit not established", x * T.sin(x), (i(0), inf)),
        ("discontinuous antiderivative", a * x / (2 + T.cos(x ** 2)), (i(0), i(2))),
        ("not real on the interval", 1 / T.sqrt(1 - x ** 2), (i(0), i(2))),
        ("symbolic bounds", T.log(x), (i(1), a)),
        ("divergent", x / (x ** 2 + 1), (-inf, inf)),
    ]


def refusal(f, x, bounds):
    with pytest.raises(T.IntegrationError) as info:
        if bounds is None:
            T.integrate(f, x)
        else:
            T.integrate_definite(f, x, *bounds)
    return info.value


def named_functions(text):
    return set(re.findall(r"\b([A-Za-z_]\w*)\(", text))


def test_each_refusal_reason_has_its_own_true_remediation(pool, x):
    a, n = pool.symbol("a"), pool.symbol("n")
    by_reason = {}
    for reason, f, bounds in refusal_rows(pool, x, a, n):
        e = refusal(f, x, bounds)
        assert e.code == "E-INT-001", (reason, str(e))
        rem = e.remediation
        assert rem, (reason, str(e))
        assert "::" not in rem, (reason, rem)
        assert not rem.startswith("only power, linearity"), (reason, rem)
        missing = [name for name in named_functions(rem) if not hasattr(T, name)]
        assert not missing, (reason, missing, rem)
        assert str(e).endswith("\nRemediation: " + rem)
        by_reason.setdefault(reason, set()).add(rem)
    for reason, texts in by_reason.items():
        assert len(texts) == 1, (reason, texts)
    texts = [next(iter(t)) for t in by_reason.values()]
    assert len(set(texts)) == len(texts), by_reason


def test_remediations_that_name_a_function_are_followed_with_success(pool, x):
    """The advice works: the suggested call answers where the refusal did."""
    a, n = pool.symbol("a"), pool.symbol("n")
    rows = {reason: (f, bounds) for reason, f, bounds in refusal_rows(pool, x, a, n)}
    # A numeric value for the symbolic exponent, and an exponential for a
    # power with a constant base.
    e = refusal(x ** n, x, None)
    assert "subs(" in e.remediation
    r = T.integrate(T.subs(x ** n, {n: pool.integer(3)}), x)
    assert T.eval_expr(r.value, {x: 2.0}) == pytest.approx(4.0)
    e = refusal(pool.integer(2) ** x, x, None)
    assert "exp(u*log(b))" in e.remediation
    r = T.integrate(T.exp(x * T.log(pool.integer(2))), x)
    assert T.eval_expr(T.diff(r.value, x).value, {x: 1.5}) == pytest.approx(2 ** 1.5)
    # verified_integral encloses the integrals the indefinite refusals give up on.
    for reason in ("several radicals", "radicand not a polynomial", "product", "non-linear argument",
                   "jumping answer", "Risch undecided", "general"):
        f, _ = rows[reason]
        e = refusal(f, x, None)
        assert "verified_integral(" in e.remediation, reason
        enc = T.verified_integral(f, x, 0.5, 0.9)
        assert not enc.budget_exhausted and enc.upper - enc.lower < 1e-6, (reason, enc)
    # A pole inside [-1, 1]: each side, integrated alone, is reported divergent.
    e = refusal(1 / x, x, (pool.integer(-1), pool.integer(1)))
    assert "integrate_definite(" in e.remediation
    for lo, hi in ((-1, 0), (0, 1)):
        with pytest.raises(T.IntegrationError):
            T.integrate_definite(1 / x, x, pool.integer(lo), pool.integer(hi))


def budget_rows():
    """(code, start of the budget's own text, how to stop the work): every
    stop is set up so that it happens before any answer can be found."""

    def cancel():
        T.request_cancel()

    def steps():
        T.push_budget(max_steps=3)

    def wall():
        T.push_budget(wall_ms=1)
        time.sleep(0.005)

    def memory():
        T.push_budget(max_bytes=100)

    return [
        ("E-BUDGET-003", "budget: operation was cancelled", cancel),
        ("E-BUDGET-002", "budget exceeded: step limit 3 reached", steps),
        ("E-BUDGET-001", "budget exceeded: wall-clock limit 1ms elapsed", wall),
        ("E-BUDGET-004", "budget exceeded: exact-arithmetic memory limit 100 bytes reached", memory),
    ]


def reset_budget():
    T.clear_cancel()
    while T.is_budget_active():
        T.pop_budget()


@pytest.mark.parametrize("code,text,stop", budget_rows(), ids=[r[0] for r in budget_rows()])
@pytest.mark.parametrize("definite", [False, True], ids=["integrate", "integrate_definite"])
def test_budget_stops_inside_an_integration_keep_its_display(pool, x, code, text, stop, definite):
    f = 1 / ((x ** 3 + 7 * x + 11) ** 3 * (x ** 2 + x + 5) ** 2)
    # The budget's own error for the same stop, from a call that is no
    # integration: the reference for the code, the text and the remediation.
    stop()
    with pytest.raises(T.BudgetExceededError) as plain:
        big = (x + pool.integer(12345678901234567890)) ** 50 * T.sin(x) ** 20
        T.diff(T.diff(big, x).value, x)
    reset_budget()
    assert plain.value.code == code
    stop()
    with pytest.raises(T.BudgetExceededError) as info:
        if definite:
            T.integrate_definite(f, x, pool.integer(0), pool.integer(1))
        else:
            T.integrate(f, x)
    reset_budget()
    e = info.value
    assert e.code == code
    assert e.remediation == plain.value.remediation
    display = str(e).split("\nRemediation: ")[0]
    assert display.startswith(f"[{code}] integrate: [{code}] {text}"), display
    if code == "E-BUDGET-003":
        assert display == "[E-BUDGET-003] integrate: [E-BUDGET-003] budget: operation was cancelled"
    # Nothing is left pending: the next integration answers.
    assert T.eval_expr(T.integrate(x, x).value, {x: 2.0}) == pytest.approx(2.0)


@pytest.mark.parametrize("make", [
    lambda x: T.log(x + T.sqrt(x ** 2 + 1)),
    lambda x: x * T.acosh(x),
    lambda x: x ** 2 * T.asinh(x),
    lambda x: x * T.atan(x) / T.sqrt(x ** 2 + 1),
], ids=["log(x + sqrt(x^2 + 1))", "x*acosh(x)", "x^2*asinh(x)", "x*atan(x)/sqrt(x^2 + 1)"])
def test_a_memory_stop_in_a_nested_integral_stays_the_stop(make):
    """Each integrand is integrated by parts, and the nested integral (of
    x/sqrt(x^2 + 1), x^2/sqrt(x^2 - 1), ...) takes the weighted square-root
    route. A memory limit is not met again once the stopped work frees its
    numbers, so the stop that route answers must stay the stop all the way
    out: under every byte limit the integration stops with E-BUDGET-004 or
    gives the unbudgeted antiderivative, never a refusal."""
    def integrand():
        x = T.ExprPool().symbol("x")
        return make(x), x

    f, x = integrand()
    want = T.integrate(f, x).value
    points = (1.3, 2.1, 3.7)
    expected = [T.eval_expr(want, {x: t}) for t in points]
    def same(got, limit):
        value, x = got
        assert [T.eval_expr(value, {x: t}) for t in points] == pytest.approx(expected), (limit, str(value))

    sweep_byte_limits(lambda fx: (T.integrate(*fx).value, fx[1]), same, setup=integrand, answers=3, first=16,
                      ratio=1.03, plus=1, ceiling=10**7)
