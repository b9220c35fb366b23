"""Budgets and cancellation stop long work from Python.

Each kind of limit (steps, wall clock, bytes, cancellation from another
thread) is set over a computation that runs far longer than the limit, and
the call must raise BudgetExceededError with the limit's code soon after the
limit is reached -- never return a value that was cut short.
"""
import pickle
import threading
import time

import pytest

import tessaryn as T


@pytest.fixture
def pool():
    return T.ExprPool()


@pytest.fixture(autouse=True)
def no_leftover_limits():
    yield
    while T.is_budget_active():
        T.pop_budget()
    T.clear_cancel()


def sine_product(pool, x, n):
    e = pool.integer(1)
    for i in range(1, n + 1):
        e = e * T.sin(x * i + pool.integer(i))
    return e


def derivative_chain(pool, x, factors=12, times=8):
    """Eight derivatives of a product of sines: about a second of work."""
    e = sine_product(pool, x, factors)
    for _ in range(times):
        e = T.diff(e, x).value
    return e


def raises_budget(code, fn):
    with pytest.raises(T.BudgetExceededError) as info:
        fn()
    assert info.value.code == code
    return info.value


def test_step_limit_stops_diff_and_grad(pool):
    x = pool.symbol("x")
    ys = [pool.symbol(f"y{i}") for i in range(30)]
    product = sine_product(pool, x, 40)
    T.push_budget(max_steps=10)
    try:
        raises_budget("E-BUDGET-002", lambda: T.diff(T.diff(product, x).value, x))
        raises_budget("E-BUDGET-002", lambda: [T.grad(product * y, [x, y]) for y in ys])
        raises_budget("E-BUDGET-002", lambda: T.diff_forward(product, x))
    finally:
        T.pop_budget()


@pytest.mark.serial
def test_wall_limit_stops_a_long_chain_promptly(pool):
    x = pool.symbol("x")
    T.push_budget(wall_ms=50)
    start = time.monotonic()
    try:
        raises_budget("E-BUDGET-001", lambda: derivative_chain(pool, x))
    finally:
        T.pop_budget()
    # The limit is 50 ms; the work without it takes about a second here.
    assert time.monotonic() - start < 0.5


@pytest.mark.serial
def test_cancel_from_another_thread_stops_promptly(pool):
    x = pool.symbol("x")
    cancelled_at = []

    def cancel_soon():
        time.sleep(0.1)
        cancelled_at.append(time.monotonic())
        T.request_cancel()

    helper = threading.Thread(target=cancel_soon)
    helper.start()
    try:
        raises_budget("E-BUDGET-003", lambda: derivative_chain(pool, x, times=10))
        stopped_at = time.monotonic()
    finally:
        helper.join()
        T.clear_cancel()
    assert cancelled_at and stopped_at - cancelled_at[0] < 0.5


def test_byte_limit_stops_loading_big_numbers(pool):
    ys = [pool.symbol(f"y{i}") for i in range(3000)]
    e = pool.add([y * pool.integer(10**1000 + i) for i, y in enumerate(ys)])
    data = e.__reduce__()[1][1]
    assert T.ExprPool()._expr_from_dag(data) is not None   # loads without a limit
    T.push_budget(max_bytes=100_000)
    try:
        raises_budget("E-BUDGET-004", lambda: T.ExprPool()._expr_from_dag(data))
    finally:
        T.pop_budget()


def test_step_limit_stops_unpickling(pool):
    e = pool.add([pool.symbol(f"y{i}") * (i + 2) for i in range(2000)])
    data = pickle.dumps(e)
    T.push_budget(max_steps=100)
    try:
        raises_budget("E-BUDGET-002", lambda: pickle.loads(data))
    finally:
        T.pop_budget()


def test_matrix_simplify_stops(pool):
    x = pool.symbol("x")
    m = T.Matrix([[sine_product(pool, x, 20) + pool.integer(0) * x for _ in range(8)] for _ in range(8)])
    T.push_budget(max_steps=5)
    try:
        raises_budget("E-BUDGET-002", lambda: (m @ m).simplify())
    finally:
        T.pop_budget()


@pytest.mark.parametrize("stop", ["expired wall", "cancel flag"])
def test_no_cut_short_value_is_returned(pool, stop):
    x = pool.symbol("x")
    e = T.sin(x * x)
    expected = T.diff(e, x).value
    if stop == "expired wall":
        T.push_budget(wall_ms=1)
        time.sleep(0.01)
        code = "E-BUDGET-001"
    else:
        T.request_cancel()
        code = "E-BUDGET-003"
    try:
        raises_budget(code, lambda: T.diff(e, x))
    finally:
        if stop == "expired wall":
            T.pop_budget()
        T.clear_cancel()
    # Once the limit is gone the same call answers the full derivative.
    assert T.diff(e, x).value == expected


def test_a_budget_that_is_not_reached_changes_nothing(pool):
    x = pool.symbol("x")
    plain = derivative_chain(pool, x, factors=6, times=4)
    T.push_budget(max_steps=10**12, wall_ms=600_000, max_bytes=10**12)
    try:
        budgeted = derivative_chain(pool, x, factors=6, times=4)
    finally:
        T.pop_budget()
    assert budgeted == plain


def nested_linear(pool, x, levels):
    """u = x + 1, then `levels` times u = u*(1 + u), and its integer
    coefficients from plain list arithmetic (lowest degree first)."""
    u, ref = x + 1, [1, 1]
    for _ in range(levels):
        u = u * (pool.integer(1) + u)
        one_plus = [ref[0] + 1] + ref[1:]
        prod = [0] * (len(ref) + len(one_plus) - 1)
        for i, a in enumerate(ref):
            for j, b in enumerate(one_plus):
                prod[i + j] += a * b
        ref = prod
    return u, ref


CONVERSIONS = {
    "cancel": lambda x, u: T.cancel(u / (u + x)),
    "poly_normal": lambda x, u: T.poly_normal(u, [x]),
    "RationalFunction.from_symbolic": lambda x, u: T.RationalFunction.from_symbolic(u, u + 1, [x]),
    "MultiPoly.from_symbolic": lambda x, u: T.MultiPoly.from_symbolic(u, [x]),
    "UniPoly.from_symbolic": lambda x, u: T.UniPoly.from_symbolic(u, x),
}


@pytest.mark.parametrize("name", sorted(CONVERSIONS))
@pytest.mark.parametrize("stop", ["steps", "cancel"])
def test_a_stopped_conversion_raises_the_stop(pool, name, stop):
    x = pool.symbol("x")
    u, ref = nested_linear(pool, x, 9)
    if stop == "steps":
        T.push_budget(max_steps=40)
        code = "E-BUDGET-002"
    else:
        T.request_cancel()
        code = "E-BUDGET-003"
    try:
        raises_budget(code, lambda: CONVERSIONS[name](x, u))
    finally:
        if stop == "steps":
            T.pop_budget()
        T.clear_cancel()
    # The next conversions answer in full.
    assert [int(c) for c in T.UniPoly.from_symbolic(u, x).coefficients()] == ref
    normal = T.poly_normal(u, [x])
    assert [int(c) for c in T.UniPoly.from_symbolic(normal, x).coefficients()] == ref


def constant_product_dag(pool, x, levels, start=2**70000 + 1, exact=False):
    """x*c + x**2 where c = start, then `levels` times c = c*(c + 1): the
    coefficient doubles in size at each level, and the exact value of c
    when `exact` (only for small ones: it is computed here)."""
    c, value = pool.integer(start), start
    for _ in range(levels):
        c = c * (c + pool.integer(1))
        if exact:
            value = value * (value + 1)
    return x * c + x**2, value


def cancel_after(seconds):
    def fire():
        time.sleep(seconds)
        T.request_cancel()
    helper = threading.Thread(target=fire)
    helper.start()
    return helper


def stops_within_a_second(stop, call):
    """Runs call() under the stop named ("steps": 100 steps, "wall": 200 ms,
    otherwise a cancel from another thread at +300 ms); it must raise that
    limit's BudgetExceededError within a second of the stop."""
    helper = None
    if stop == "steps":
        T.push_budget(max_steps=100)
        code, due = "E-BUDGET-002", 0.0
    elif stop == "wall":
        T.push_budget(wall_ms=200)
        code, due = "E-BUDGET-001", 0.2
    else:
        helper = cancel_after(0.3)
        code, due = "E-BUDGET-003", 0.3
    start = time.monotonic()
    try:
        raises_budget(code, call)
    finally:
        took = time.monotonic() - start
        if helper is not None:
            helper.join()
        else:
            T.pop_budget()
        T.clear_cancel()
    assert took < due + 1.0


@pytest.mark.serial
@pytest.mark.parametrize("stop", ["steps", "wall", "cancel from another thread"])
def test_diff_of_a_dag_of_constant_products_stops(pool, stop):
    # Unlimited, the derivative multiplies numbers of tens of millions of
    # bits for several seconds.
    x = pool.symbol("x")
    e, _ = constant_product_dag(pool, x, 12)
    stops_within_a_second(stop, lambda: T.diff(e, x))
    # The next derivative of the same shape is exact: d/dx (x*c + x^2) at 0 is c.
    small, value = constant_product_dag(pool, x, 3, start=12345, exact=True)
    derivative = T.diff(small, x).value
    assert T.simplify(T.subs(derivative, {x: pool.integer(0)})).value == pool.integer(value)
    assert T.simplify(T.subs(derivative, {x: pool.integer(1)})).value == pool.integer(value + 2)


@pytest.mark.serial
@pytest.mark.parametrize("stop", ["wall", "cancel from another thread"])
def test_limit_at_infinity_of_a_nested_dag_stops(pool, stop):
    # A DAG of about 120 nodes whose tree has 2^40 leaves: a scan of the
    # tree instead of the DAG never ends.
    x = pool.symbol("x")
    e = x + 1
    for _ in range(40):
        e = e * (pool.integer(1) + e)
    stops_within_a_second(stop, lambda: T.limit(e, x, pool.pos_infinity()))
    # Limits at infinity with logarithms answer after the stop (exact values).
    assert T.limit(T.log(x) / x, x, pool.pos_infinity()) == pool.integer(0)
    assert T.limit((x + 1) / (2 * x), x, pool.pos_infinity()) == pool.rational(1, 2)
