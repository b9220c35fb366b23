"""integrate on integrands whose constants are radicals (√2, √3, 2^(1/3)):
such a radical is a constant of the coefficient field, not an algebraic
generator. Rational functions over the field, and A + B·sqrt(P) with
constants in A and B, integrate; every answer is rebuilt in mpmath from its
expression tree and differentiated there (30 digits) at random real points,
and must be real wherever the integrand is. A budget stop anywhere on these
routes is the budget error, never a refusal."""

import pytest

import tessaryn as T
from mp_rebuild import assert_antiderivative


def env():
    pool = T.ExprPool()
    x = pool.symbol("x")
    r2, r3 = T.sqrt(pool.integer(2)), T.sqrt(pool.integer(3))
    c2 = pool.integer(2) ** pool.rational(1, 3)
    return pool, x, r2, r3, c2


CASES = [
    # Rational functions over ℚ(√2), ℚ(√2, √3), ℚ(2^(1/3)).
    ("1/((x-√2)(x+√3))", lambda x, r2, r3, c2: 1 / ((x - r2) * (x + r3)), -4, 4),
    ("√2/(x²+2)", lambda x, r2, r3, c2: r2 / (x ** 2 + 2), -4, 4),
    ("1/(x²+√2)", lambda x, r2, r3, c2: 1 / (x ** 2 + r2), -4, 4),
    ("1/(x²-√2)", lambda x, r2, r3, c2: 1 / (x ** 2 - r2), -4, 4),
    ("1/(x²+2√2x+1)", lambda x, r2, r3, c2: 1 / (x ** 2 + 2 * r2 * x + 1), -4, 4),
    ("1/(x²+√2x+1)", lambda x, r2, r3, c2: 1 / (x ** 2 + r2 * x + 1), -4, 4),
    ("1/((x²+1)(x-√2))", lambda x, r2, r3, c2: 1 / ((x ** 2 + 1) * (x - r2)), -4, 4),
    ("1/(x(x²+√2))", lambda x, r2, r3, c2: 1 / (x * (x ** 2 + r2)), -4, 4),
    ("(x²+√2)/(x³+1)", lambda x, r2, r3, c2: (x ** 2 + r2) / (x ** 3 + 1), -4, 4),
    ("(x+√2)/(x⁴-2)", lambda x, r2, r3, c2: (x + r2) / (x ** 4 - 2), -4, 4),
    ("1/(x-√2)²", lambda x, r2, r3, c2: 1 / (x - r2) ** 2, -4, 4),
    ("2^(1/3)/(x²+1)", lambda x, r2, r3, c2: c2 / (x ** 2 + 1), -4, 4),
    ("x·2^(1/3)/(x³+1)", lambda x, r2, r3, c2: x * c2 / (x ** 3 + 1), -4, 4),
    ("2^(2/3)/(x²-2^(1/3))", lambda x, r2, r3, c2: c2 ** 2 / (x ** 2 - c2), -4, 4),
    ("(√3x+√2)/((x-1)²(x+√3))", lambda x, r2, r3, c2: (r3 * x + r2) / ((x - 1) ** 2 * (x + r3)), -4, 4),
    # A + B·sqrt(P) with radical constants in A and B.
    ("√2/√(x³+1)", lambda x, r2, r3, c2: r2 / T.sqrt(x ** 3 + 1), -0.9, 4),
    ("√2·√(x³+1)", lambda x, r2, r3, c2: r2 * T.sqrt(x ** 3 + 1), -0.9, 4),
    ("(1+√2x)/√(x⁴+1)", lambda x, r2, r3, c2: (1 + r2 * x) / T.sqrt(x ** 4 + 1), -4, 4),
    ("(x+√2)/√(x²+1)", lambda x, r2, r3, c2: (x + r2) / T.sqrt(x ** 2 + 1), -4, 4),
    ("√3/(x√(x²-1))", lambda x, r2, r3, c2: r3 / (x * T.sqrt(x ** 2 - 1)), 1.05, 4),
    ("√2x + √3/√(x³+1)", lambda x, r2, r3, c2: r2 * x + r3 / T.sqrt(x ** 3 + 1), -0.9, 4),
]


@pytest.mark.parametrize("name,build,lo,hi", CASES, ids=[c[0] for c in CASES])
def test_radical_constants_are_constants_of_the_field(name, build, lo, hi):
    pool, x, r2, r3, c2 = env()
    f = build(x, r2, r3, c2)
    r = T.integrate(f, x)
    assert_antiderivative(r.value, f, lo, hi, seed=name)


def test_a_budget_stop_is_the_budget_error():
    # Every step limit either lets the answer through (checked) or stops with
    # the budget error: never a refusal or a partial answer.
    pool, x, r2, r3, c2 = env()
    for f, lo, hi in [(1 / ((x - r2) * (x + r3)), -4, 4), (1 / (x ** 2 + r2 * x + 1), -4, 4),
                      (r2 / T.sqrt(x ** 3 + 1), -0.9, 4)]:
        answered = stopped = 0
        for steps in list(range(1, 60, 3)) + [100, 200, 400, 800, 1600, 3200]:
            T.push_budget(max_steps=steps)
            try:
                r = T.integrate(f, x)
            except T.BudgetExceededError:
                stopped += 1
                continue
            finally:
                T.pop_budget()
            assert_antiderivative(r.value, f, lo, hi, seed=steps, k=4)
            answered += 1
        assert stopped > 0 and answered > 0, (str(f), stopped, answered)


def test_cancellation_is_the_budget_error():
    pool, x, r2, r3, c2 = env()
    T.request_cancel()
    try:
        with pytest.raises(T.BudgetExceededError):
            T.integrate(1 / ((x - r2) * (x + r3)), x)
    finally:
        T.clear_cancel()


@pytest.mark.parametrize("c", [2**63 - 1, 2**63, 2**64 + 1, 10**30])
def test_integer_coefficients_of_any_size_are_constants_of_the_field(c):
    # exp(x)(√2 x + c)/c: the Risch route over ℚ(√2) reads the integer c
    # exactly, as it reads a small one.
    pool, x, r2, r3, c2 = env()
    f = T.exp(x) * (r2 * x + pool.integer(c)) * pool.rational(1, c)
    r = T.integrate(f, x)
    assert "risch_exp_rde_algebraic" in [s["rule"] for s in r.steps]
    assert_antiderivative(r.value, f, -3, 3, seed=str(c))
