"""integrate from Python: the DerivedResult with its antiderivative claim,
IntegrationError with code and remediation, budget stops as
BudgetExceededError with their own code, argument and pool checks."""

import pytest

import tessaryn as T


@pytest.fixture(autouse=True)
def no_leftover_budget():
    yield
    T.clear_cancel()
    while T.is_budget_active():
        T.pop_budget()


def test_answer_steps_and_value(pool, x):
    r = T.integrate(3 * x ** 2, x)
    assert [s["rule"] for s in r.steps][:2] == ["int_power_rule", "int_constant_multiple_rule"]
    assert T.eval_expr(r.value, {x: 2.0}) == pytest.approx(8.0)
    # The claim is an antiderivative: the result differentiates back exactly.
    assert T.eval_expr(T.diff(r.value, x).value, {x: 1.7}) == pytest.approx(3 * 1.7 ** 2)


@pytest.mark.parametrize(
    "make,code,remediation_start",
    [
        # (exp(x)/x, 1/log(x) and sin(x^2) have special-function answers.)
        (lambda p, x: p.func("sin", [2 * x + 1]) / x, "E-INT-004", "this integrand has no closed-form antiderivative"),
        (lambda p, x: p.func("exp", [x]) / (x + 1), "E-INT-004", "this integrand has no closed-form antiderivative"),
        (lambda p, x: p.func("sin", [x ** 2 + 1]), "E-INT-001", "only power, linearity, sin/cos/exp rules"),
    ],
)
def test_refusals_carry_code_and_remediation(pool, x, make, code, remediation_start):
    with pytest.raises(T.IntegrationError) as info:
        T.integrate(make(pool, x), x)
    assert info.value.code == code
    assert info.value.remediation.startswith(remediation_start)


def test_budget_stops_stay_budget_errors(pool, x):
    # A by-parts chain needs far more than three steps of simplification.
    T.push_budget(max_steps=3)
    with pytest.raises(T.BudgetExceededError) as info:
        T.integrate(x ** 6 * pool.func("sin", [x]), x)
    assert info.value.code == "E-BUDGET-002"
    T.pop_budget()
    T.request_cancel()
    with pytest.raises(T.BudgetExceededError) as info:
        T.integrate(x, x)
    assert info.value.code == "E-BUDGET-003"
    T.clear_cancel()
    # Nothing is left behind: the next call answers.
    assert T.eval_expr(T.integrate(x, x).value, {x: 2.0}) == pytest.approx(2.0)


def test_arguments_and_pools(pool, x):
    with pytest.raises(TypeError, match="var"):
        T.integrate(x, 3)
    other = T.ExprPool().symbol("x")
    with pytest.raises(T.PoolError) as info:
        T.integrate(x, other)
    assert info.value.code == "E-POOL-001"
