"""Step limits swept over expectations and dsolve: at every limit of a
geometric sequence from a few steps to past what the call needs unbudgeted,
the call answers exactly what it answers without a limit, or stops with
BudgetExceededError (E-BUDGET-002). A stop seen deep inside (the integrator's
special-function search, the simplifier) never comes back as a refusal of
the query or as another value."""

import pytest

import tessaryn as T


def step_limits(first=8, ratio=1.1, ceiling=10**7):
    limit = first
    while limit <= ceiling:
        yield limit
        limit = max(limit + 1, int(limit * ratio))


def sweep(call, same, ratio=1.1):
    """Runs call() under each step limit; returns the limits at which it
    stopped. Every answer must be same() as the unbudgeted one, and the
    limits past the first full answer must give it too."""
    want = call()
    stops, answered = [], 0
    for limit in step_limits(ratio=ratio):
        T.push_budget(max_steps=limit)
        try:
            got = call()
        except T.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002", (limit, str(e))
            assert answered == 0, f"stopped at {limit} after answering at a smaller limit"
            stops.append(limit)
            continue
        except T.TessarynError as e:
            pytest.fail(f"limit {limit}: a refusal in place of the budget stop: {e}")
        finally:
            T.pop_budget()
        assert same(got, want), (limit, str(got), str(want))
        answered += 1
        if answered == 2:
            break
    assert answered == 2 and stops, (answered, stops)
    return stops


def expectation_cases(p):
    x, Z = p.symbol("x"), p.integer
    return {
        "x^2 Normal": (x * x, T.Normal(Z(0), Z(1))),
        "exp Normal": (T.exp(x), T.Normal(Z(0), Z(1))),
        "x LogNormal": (x, T.LogNormal(Z(0), Z(1))),
        "x^3 Exponential": (x**3, T.Exponential(Z(2))),
        "x^2 Gamma": (x * x, T.Gamma(Z(3), Z(2))),
        # A kinked payoff is integrated piece by piece, each call costing
        # a verification by quadrature: a sparser sweep.
        "call Uniform": (T.max(x - Z(1), Z(0)), T.Uniform(Z(0), Z(3))),
        "x Beta": (x, T.Beta(Z(2), Z(3))),
        "x^2 Poisson": (x * x, T.Poisson(Z(3))),
        "x^2 Binomial": (x * x, T.Binomial(Z(6), p.rational(1, 3))),
    }


@pytest.mark.parametrize("name", list(expectation_cases(T.ExprPool())))
def test_expectation_under_swept_step_limits(name):
    p = T.ExprPool()
    f, law = expectation_cases(p)[name]
    x = p.symbol("x")
    sweep(lambda: T.expectation(f, x, law), lambda a, b: a == b, ratio=1.35 if "call" in name else 1.1)


def test_every_small_step_limit_of_a_gaussian_moment():
    """Every limit up to a thousand steps: a stop seen at one single check
    (the integrator's special-function search, reached a few hundred steps
    in) is missed by any sparser sequence."""
    p = T.ExprPool()
    x = p.symbol("x")
    law = T.Normal(p.integer(0), p.integer(1))
    refused = []
    for limit in range(1, 1001):
        T.push_budget(max_steps=limit)
        try:
            got = T.expectation(x * x, x, law)
            assert got == p.integer(1), (limit, str(got))
        except T.BudgetExceededError:
            pass
        except T.TessarynError as e:
            refused.append((limit, str(e).splitlines()[0]))
        finally:
            T.pop_budget()
    assert not refused, refused[:3]


def dsolve_cases(p):
    x, y, yp, ypp = p.symbol("x"), p.symbol("y"), p.symbol("yp"), p.symbol("ypp")
    return {
        "linear": (yp - y - x, [yp]),
        "separable": (yp - x * y, [yp]),
        "bernoulli": (yp + y - y * y, [yp]),
        "constant coefficients": (ypp + y - x, [yp, ypp]),
        "euler-cauchy": (x * x * ypp + x * yp - y, [yp, ypp]),
    }


@pytest.mark.parametrize("name", list(dsolve_cases(T.ExprPool())))
def test_dsolve_under_swept_step_limits(name):
    p = T.ExprPool()
    eq, derivs = dsolve_cases(p)[name]
    x, y = p.symbol("x"), p.symbol("y")

    def same(a, b):
        return [(s["method"], s["form"], s["y_of_x"], s["implicit_relation"]) for s in a] == \
               [(s["method"], s["form"], s["y_of_x"], s["implicit_relation"]) for s in b]

    sweep(lambda: T.dsolve(eq, x, y, derivs), same)
