"""Results whose expanded size is bounded before they are built.

A size refusal (E-BUDGET-006) must rest on a bound that is not far above the
real size: a small result (the nested DAG of a few levels, a polynomial of
degree 32) is computed, and its value is checked numerically; a result that
truly cannot fit is refused at once, before any work.
"""
import random
import time
from fractions import Fraction

import pytest

import tessaryn as T


@pytest.fixture(autouse=True)
def _no_leftover_limits():
    yield
    while T.is_budget_active():
        T.pop_budget()
    T.clear_cancel()


def nested(p, base, times):
    e = base
    for _ in range(times):
        e = e * (p.integer(1) + e)
    return e


def nested_value(v, times):
    e = v
    for _ in range(times):
        e = e * (1 + e)
    return e


def exact(p, e, point):
    """The exact rational value of e at a point of Fractions."""
    v = T.simplify(T.subs(e, {s: p.rational(c.numerator, c.denominator) for s, c in point.items()})).value.node()
    assert v[0] in ("integer", "rational"), v
    return Fraction(int(v[1]), int(v[2]) if v[0] == "rational" else 1)


# --- inverses of matrices with entries of small expanded size -----------------------

def _matrices(p, x, y, levels):
    e = nested(p, x + 1, levels)
    f = nested(p, y - 2, levels)
    return {
        "1x1": [[e]],
        "2x2": [[e, x], [p.integer(1), f + 3]],
        "3x3": [[e, x, p.integer(0)], [y, f, p.integer(2)], [p.integer(1), x * y, e + 1]],
    }


@pytest.mark.parametrize("levels", [5, 6, 7])
@pytest.mark.parametrize("shape", ["1x1", "2x2", "3x3"])
def test_inverse_of_nested_entries_is_computed_and_inverts(levels, shape):
    # Degree 2^levels in x: tens to hundreds of terms once expanded, whatever
    # the tree size of the nested DAG.
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    rows = _matrices(p, x, y, levels)[shape]
    start = time.perf_counter()
    inv = T.Matrix(rows).inverse().to_list()
    took = time.perf_counter() - start
    assert took < 30, took
    n = len(rows)
    rng = random.Random(levels * 10 + n)
    for _ in range(2):
        # M * M^-1 = 1 exactly at rational points.
        pt = {x: Fraction(rng.randint(-9, -1), 10), y: Fraction(rng.randint(11, 19), 10)}
        m = [[exact(p, e, pt) for e in row] for row in rows]
        mi = [[exact(p, e, pt) for e in row] for row in inv]
        for i in range(n):
            for j in range(n):
                assert sum(m[i][k] * mi[k][j] for k in range(n)) == (1 if i == j else 0), (shape, levels, i, j)


def test_inverse_of_a_nested_entry_of_forty_levels_is_refused_at_once():
    # 2^40 + 1 terms of degree 2^40: truly past memory, refused by the size
    # bound before anything is expanded.
    p = T.ExprPool()
    x = p.symbol("x")
    start = time.perf_counter()
    with pytest.raises(T.BudgetExceededError) as info:
        T.Matrix([[nested(p, x + 1, 40)]]).inverse()
    assert time.perf_counter() - start < 2.0
    assert info.value.code == "E-BUDGET-006"
    # The bytes named are at least 8 bytes for each of the 2^40 + 1 terms.
    about = int(str(info.value).split("about ")[1].split(" bytes")[0])
    assert about >= 8 * (2**40 + 1)


# --- powers: computed when they fit, refused up front when they do not ---------------

def _power_case(p, n):
    x, y, z, a = (p.symbol(s) for s in "xyza")
    return [x, y, z, a], (x + y + z + a + 1) ** n


def _exact_power(pt, n):
    return (sum(pt) + 1) ** n


@pytest.mark.parametrize("n", [3, 12, 30])
def test_expr_to_gbpoly_of_a_power_has_its_values(n):
    p = T.ExprPool()
    vs, e = _power_case(p, n)
    g = T.expr_to_gbpoly(e, vs)
    q = g.to_expr()
    rng = random.Random(n)
    for _ in range(3):
        pt = [Fraction(rng.randint(-5, 5), rng.randint(1, 4)) for _ in vs]
        assert exact(p, q, dict(zip(vs, pt))) == _exact_power(pt, n), (n, pt)


def test_expr_to_gbpoly_of_a_power_with_rational_coefficients():
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    e = (x / 3 + y / 2 - p.rational(1, 5)) ** 9
    q = T.expr_to_gbpoly(e, [x, y]).to_expr()
    for px, py in [(Fraction(1, 2), Fraction(-3, 7)), (Fraction(5), Fraction(2, 3))]:
        assert exact(p, q, {x: px, y: py}) == (px / 3 + py / 2 - Fraction(1, 5)) ** 9


@pytest.mark.parametrize("n", [4, 15])
def test_together_of_a_power_over_a_linear_denominator(n):
    p = T.ExprPool()
    vs, e = _power_case(p, n)
    x = vs[0]
    r = T.together(e / (x + 2))
    rng = random.Random(n)
    for _ in range(3):
        pt = [Fraction(rng.randint(-5, 5), rng.randint(1, 4)) for _ in vs]
        if pt[0] == -2:
            continue
        assert exact(p, r, dict(zip(vs, pt))) == _exact_power(pt, n) / (pt[0] + 2), (n, pt)


HUGE = [
    ("expr_to_gbpoly", "T.expr_to_gbpoly(E, V)"),
    ("RationalFunction.from_symbolic", "T.RationalFunction.from_symbolic(E, V[0] + 2, V)"),
    ("together", "T.together(E / (V[0] + 2))"),
    ("poly_normal", "T.poly_normal(E, V)"),
    ("MultiPoly.from_symbolic", "T.MultiPoly.from_symbolic(E, V)"),
]


@pytest.mark.parametrize("name, call", HUGE, ids=[h[0] for h in HUGE])
def test_a_power_past_memory_is_refused_before_any_work(name, call):
    # (x + y + z + a + 1)^5000 has C(5004, 4), about 2.6e13, terms: the size
    # bound refuses it at once.
    p = T.ExprPool()
    vs, e = _power_case(p, 5000)
    start = time.perf_counter()
    with pytest.raises(T.TessarynError) as info:
        eval(call, {"T": T, "E": e, "V": vs})
    took = time.perf_counter() - start
    assert took < 1.0, (name, took)
    assert info.value.code == "E-BUDGET-006", str(info.value)[:300]
