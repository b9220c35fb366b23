"""solve and solve_side_conditions: solutions against SymPy's (pinned in
test_solve_reference.json), the outcomes (tuples, [], a basis), the side
conditions, the error codes and texts, and the per-thread records."""

import json
import math
import os
import threading
import warnings
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_solve_reference.json")) as f:
    REFERENCE = json.load(f)["cases"]


@pytest.fixture
def pool():
    return T.ExprPool()


def build(pool, texts, names):
    syms = {n: pool.symbol(n) for n in names}
    return [eval(t, {"__builtins__": {}}, dict(syms)) for t in texts], [syms[n] for n in names]


def close(a, b):
    return math.isclose(a, b, rel_tol=1e-13, abs_tol=1e-13)


def real_tuples(solutions, vs, value):
    out = []
    for s in solutions:
        vals = [value(s[v]) for v in vs]
        if all(not math.isnan(x) for x in vals):
            out.append(vals)
    return sorted(out)


@pytest.mark.parametrize("case", REFERENCE, ids=[c["name"] for c in REFERENCE])
def test_solutions_match_the_reference(pool, case):
    eqs, vs = build(pool, case["equations"], case["vars"])
    expected = sorted([float(x) for x in t] for t in case["real"])
    for numeric in (False, True):
        got = T.solve(eqs, vs, numeric=numeric)
        assert isinstance(got, list)
        assert len(got) == case["count"]
        if numeric:
            tuples = real_tuples(got, vs, lambda v: v)
        else:
            tuples = real_tuples(got, vs, lambda v: _value(v))
        assert len(tuples) == len(expected)
        for t, e in zip(tuples, expected):
            assert all(close(a, b) for a, b in zip(t, e)), (t, e)


def _value(expr):
    try:
        return T.eval_expr(expr, {})
    except (ValueError, T.DomainError):
        return float("nan")


def test_close_roots_are_not_merged(pool):
    # 1 and 1 + 2^-80 differ by less than 2^-64: both stay.
    x = pool.symbol("x")
    got = T.solve([(x - 1) * (2**80 * x - 2**80 - 1)], [x])
    assert len(got) == 2
    # A double root coming out as the same value twice is one solution.
    assert len(T.solve([(x - 1) ** 2], [x])) == 1


def test_parameters_and_side_conditions(pool):
    x, a, b = pool.symbol("x"), pool.symbol("a"), pool.symbol("b")
    got = T.solve([a * x - b], [x])
    assert len(got) == 1
    assert T.eval_expr(got[0][x], {a: 4.0, b: 3.0}) == pytest.approx(0.75)
    assert T.solve_side_conditions() == ["a ≠ 0"]
    # The guard of a cleared denominator with a parameter becomes a condition.
    R1, Vo, Vin, s, C = (pool.symbol(n) for n in ("R1", "Vo", "Vin", "s", "C"))
    got = T.solve([(Vo - Vin) / R1 + Vo * s * C], [Vo])
    assert len(got) == 1
    v = T.eval_expr(got[0][Vo], {Vin: 2.0, R1: 3.0, s: 5.0, C: 7.0})
    assert v == pytest.approx(2.0 / (1 + 3.0 * 5.0 * 7.0))
    assert set(T.solve_side_conditions()) >= {"R1 ≠ 0"}
    # The next solve empties the list.
    T.solve([x - 1], [x])
    assert T.solve_side_conditions() == []


def test_basis_outcomes(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    g = T.solve([x * y], [x, y])
    assert isinstance(g, T.GroebnerBasis) and len(g) == 1
    assert len(T.solve([x - x], [x])) == 0 and isinstance(T.solve([x - x], [x]), T.GroebnerBasis)
    # A positive-dimensional system with a denominator lists it.
    g = T.solve([x * y / (y - 1)], [x, y])
    assert isinstance(g, T.GroebnerBasis)
    assert T.solve_side_conditions() == ["(y + -1) ≠ 0"]
    assert T.solve([x, x - 1], [x]) == []


def test_errors(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(T.SolverError) as info:
        T.solve([1 / (x - x)], [x])
    assert info.value.code == "E-SOLVE-005"
    assert str(info.value).startswith("[E-SOLVE-005] equation is undefined everywhere: a denominator is identically zero")
    with pytest.raises(T.SolverError) as info:
        T.solve([x**3 - 2], [x])
    assert info.value.code == "E-SOLVE-002"
    assert "degree-3 univariate" in str(info.value)
    assert info.value.remediation == (
        'degree > 2 univariate solving is not yet implemented symbolically; retry with numeric=True or method="homotopy"')
    # A linear polynomial in another variable is used before the cubic.
    assert len(T.solve([x**3 - 2 + 0 * y, y - 1], [y])) == 1
    for bad, text in ((pool.func("sin", [x]) - x, "function 'sin' is not a polynomial"),
                      (x ** pool.rational(1, 2), "symbolic or non-integer exponent"),
                      (x ** pool.integer(2**32), "integer exponent too large to expand"),
                      (x + pool.float(float("inf")), "non-finite float inf has no exact rational value"),
                      (x + pool.float(float("nan")), "non-finite float nan has no exact rational value")):
        with pytest.raises(T.SolverError) as info:
            T.solve([bad], [x])
        assert info.value.code == "E-SOLVE-001"
        assert str(info.value).startswith("[E-SOLVE-001] not a polynomial: " + text)
    with pytest.raises(ValueError, match="^solve requires at least one equation and one variable$"):
        T.solve([], [x])
    with pytest.raises(ValueError, match="^solve requires at least one equation and one variable$"):
        T.solve([x], [])
    with pytest.raises(ValueError) as info:
        T.solve([x], [x], method="Groebner")
    assert str(info.value) == "unknown solve method: \"Groebner\" (expected 'groebner' or 'homotopy')"


def test_side_conditions_are_per_thread(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    seen = {}

    def run(name, eq):
        T.solve([eq], [x])
        seen[name] = T.solve_side_conditions()

    threads = [threading.Thread(target=run, args=("a", a * x - 1)), threading.Thread(target=run, args=("b", x - 1))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert seen == {"a": ["a ≠ 0"], "b": []}


def test_budget_stops_solve(pool):
    xs = [pool.symbol(f"x{i}") for i in range(7)]
    n = len(xs)
    eqs = [pool.add([pool.mul([xs[(s + k) % n] for k in range(d)]) for s in range(n)]) for d in range(1, n)]
    eqs.append(pool.mul(xs) - 1)
    T.push_budget(wall_ms=200)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.solve(eqs, xs)
    finally:
        T.pop_budget()


# --- triangularize ---------------------------------------------------------------------------


def test_triangularize_components(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    chains = T.triangularize([x**2 - 1, y - x], [x, y])
    assert [repr(c) for c in chains] == ["RegularChain(n_vars=2, n_polys=2)"] * 2
    # Each component is x − y with one factor of y² − 1; their zero sets are
    # the system's two points.
    points = set()
    for c in chains:
        assert len(c) == len(c.polys()) == len(c.to_exprs()) == 2
        assert c.n_vars == 2 and c.variables() == [x, y]
        for s in T.solve(c.to_exprs(), [x, y], numeric=True):
            points.add((s[x], s[y]))
        # The GbPoly objects read back without a context.
        assert [p.to_expr() for p in c.polys()] == c.to_exprs()
    assert points == {(1.0, 1.0), (-1.0, -1.0)}
    # Irreducible, or squarefree part of degree 1: one component.
    assert len(T.triangularize([x - y, y**2 - 2], [x, y])) == 1
    assert len(T.triangularize([x - y, (y - 1) ** 2], [x, y])) == 1
    # Inconsistent: none; identically zero: one empty component.
    assert T.triangularize([x, x - 1], [x, y]) == []
    (empty,) = T.triangularize([x - x], [x, y])
    assert len(empty) == 0
    # Nothing univariate in the last variable: the chain itself.
    (c,) = T.triangularize([x * y - 1], [x, y])
    assert len(c) == 1


def test_triangularize_refusals(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(T.SolverError) as info:
        T.triangularize([x**2, x * y], [x, y])
    assert info.value.code == "E-SOLVE-004"
    assert str(info.value).startswith(
        "[E-SOLVE-004] triangularize: the 2 lex basis generators do not extract to a triangular set — the "
        "1-polynomial chain does not generate an ideal containing them, so it cuts out a larger variety than the "
        "input system; refusing rather than returning an under-determined chain")
    assert info.value.remediation.startswith("this ideal needs a splitting triangular decomposition")
    # The remediation ends with the Python calls it suggests, and they work.
    assert info.value.remediation.endswith(
        "use GroebnerBasis.compute(equations, vars) or primary_decomposition(equations, vars) instead")
    assert len(T.GroebnerBasis.compute([x**2, x * y], [x, y])) == 2
    assert len(T.primary_decomposition([x**2, x * y], [x, y])) == 2
    with pytest.raises(T.SolverError) as info:
        T.triangularize([pool.func("sin", [x])], [x])
    assert info.value.code == "E-SOLVE-001"
    for eqs, vs in (([], [x]), ([x], [])):
        with pytest.raises(ValueError, match="^triangularize requires at least one equation and one variable$"):
            T.triangularize(eqs, vs)



# --- transcendental equations in one variable --------------------------------------------------


def _transcendental_cases(pool):
    x = pool.symbol("x")
    f = lambda name: (lambda e: pool.func(name, [e]))  # noqa: E731
    sin, cos, tan, exp, log, ln = (f(n) for n in ("sin", "cos", "tan", "exp", "log", "ln"))
    half = pool.rational(1, 2)
    return x, [
        # (equation, number of solutions, or None when the general road refuses it)
        (2 * sin(3 * x) - 1, 1),
        (cos(x) - 2, 0),
        (tan(2 * x + 1) - 3, 1),
        (cos(x / 2 + 1) - half, 1),
        (x * exp(x) - 1, 1),
        (2 * x * exp(x) - 1, 1),
        ((x + 1) * exp(x + 1) - 3, 1),
        (x * exp(x) + 1, 0),
        (exp(x) ** 2 - 3 * exp(x) + 2, 2),
        (exp(2 * x) + 1, 0),
        (exp(x) + 1, 0),
        (log(x) - 2, 1),
        (ln(3 * x) - 1, 1),
        (exp(x) ** 2 - 2, None),
        (exp(2 * x) - 3 * exp(x) + 2, None),
        (exp(x) ** 3 - 8, None),
        (sin(x) ** 2 - pool.rational(1, 4), None),
        (sin(x) - x, None),
    ]


def eq_for_eval(pool, eq):
    # The evaluator knows log, not its alias ln: ln(3x) - 1 is checked as log(3x) - 1.
    x = pool.symbol("x")
    if "ln(" in str(eq):
        return pool.func("log", [3 * x]) - 1
    return eq


@pytest.mark.filterwarnings("ignore:solve took the principal branch")
def test_transcendental_shapes(pool):
    x, cases = _transcendental_cases(pool)
    for eq, count in cases:
        if count is None:
            with pytest.raises(T.SolverError) as info:
                T.solve([eq], [x])
            assert info.value.code == "E-SOLVE-001"
            continue
        got = T.solve([eq], [x], numeric=True)
        assert len(got) == count, eq
        assert T.solve_side_conditions() == []
        for s in got:
            # The residual of the equation at the value found.
            check = eq_for_eval(pool, eq)
            assert abs(T.eval_expr(check, {x: s[x]})) < 1e-12, (eq, s[x])
        exact = T.solve([eq], [x])
        assert [T.eval_expr(s[x], {}) for s in exact] == pytest.approx([s[x] for s in got], rel=1e-14, abs=1e-15)


@pytest.mark.filterwarnings("ignore:solve took the principal branch")
def test_transcendental_values(pool):
    x = pool.symbol("x")
    exp = lambda e: pool.func("exp", [e])  # noqa: E731
    # Roots of u² − 3u + 2 in the order 2, 1: log 2, then log 1 = 0.
    got = T.solve([exp(x) ** 2 - 3 * exp(x) + 2], [x], numeric=True)
    assert [s[x] for s in got] == pytest.approx([math.log(2), 0.0])
    assert T.solve([x * exp(x) - 1], [x], numeric=True)[0][x] == pytest.approx(0.5671432904097838, rel=1e-15)
    # A parameter in the argument: asin(1/2)/a, checked at a = 2.
    a = pool.symbol("a")
    (s,) = T.solve([pool.func("sin", [a * x]) - pool.rational(1, 2)], [x])
    assert T.eval_expr(s[x], {a: 2.0}) == pytest.approx(math.asin(0.5) / 2)


@pytest.mark.filterwarnings("ignore:solve took the principal branch")
def test_lambert_bound_is_decided_exactly(pool):
    # -1/e = -0.3678794411714423215955...; the double 0.36787944117144233
    # lies above 1/e, so x·exp(x) + that has no real solution, while a
    # rational just above -1/e keeps its solution.
    x = pool.symbol("x")
    xe = x * pool.func("exp", [x])
    assert T.solve([xe + pool.float(0.36787944117144233)], [x]) == []
    assert T.solve([xe + pool.rational(367879441171442, 10**15)], [x], numeric=True)[0][x] == pytest.approx(-1, abs=1e-6)
    assert T.solve([xe + pool.rational(367879441171443, 10**15)], [x]) == []


# (equation, the inverse taken on its principal branch, or None where the
# answer is every real solution)
def _principal_branch_cases(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    f = lambda name: (lambda e: pool.func(name, [e]))  # noqa: E731
    sin, cos, tan, exp, log = (f(n) for n in ("sin", "cos", "tan", "exp", "log"))
    return x, [
        (sin(x) - Fraction(1, 2), "asin"),
        (sin(x), "asin"),
        (2 * sin(3 * x) - 1, "asin"),
        (cos(x), "acos"),
        (cos(x / 2 + 1) - pool.rational(1, 2), "acos"),
        (tan(x) - 1, "atan"),
        (tan(2 * x + 1) - 3, "atan"),
        (x * exp(x) + pool.rational(1, 5), "lambert_w"),
        (x * exp(x) - a, "lambert_w"),
        (x * exp(x) - 1, None),
        (exp(x) ** 2 - 3 * exp(x) + 2, None),
        (log(x) - 2, None),
    ]


def test_principal_branch_answers_are_reported(pool):
    x, cases = _principal_branch_cases(pool)
    for eq, inverse in cases:
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            got = T.solve([eq], [x])
        assert T.solve_side_conditions() == []
        notes = [w for w in seen if issubclass(w.category, UserWarning)]
        if inverse is None:
            assert notes == [], eq
            continue
        assert len(got) == 1 and len(notes) == 1, eq
        text = str(notes[0].message)
        assert text.startswith(f"solve took the principal branch of {inverse}: "), text
        assert text.endswith("the returned list holds the principal value only"), text
    # The principal values themselves, with numeric=True as well.
    sin, cos, tan = (lambda e, n=n: pool.func(n, [e]) for n in ("sin", "cos", "tan"))
    for eq, want in ((sin(x) - Fraction(1, 2), math.pi / 6), (sin(x), 0.0), (cos(x), math.pi / 2),
                     (tan(x) - 1, math.pi / 4)):
        with pytest.warns(UserWarning, match="^solve took the principal branch of a"):
            got = T.solve([eq], [x], numeric=True)
        assert [s[x] for s in got] == pytest.approx([want], abs=1e-15)


def test_shared_constants_are_solved_and_named_without_writing_them_out(pool):
    # c_(k+1) = c_k·(c_k + 1): 41 nodes, but 2^40 leaves written out. The
    # kernel search, the substitution and the warning each take every node
    # once; the warning names the long sides by their size.
    x, a = pool.symbol("x"), pool.symbol("a")
    c = a
    for _ in range(40):
        c = c * (c + 1)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        got = T.solve([pool.func("sin", [x]) - c], [x])
    assert len(got) == 1
    assert got[0][x] == pool.func("asin", [c])
    text = str(seen[0].message)
    assert text.startswith("solve took the principal branch of asin: sin(x) = ⟨an expression of "), text
    assert len(text) < 1000
    # A short side is still written out in full.
    with pytest.warns(UserWarning, match=r"sin\(x\) = a·\(a \+ 1\)"):
        T.solve([pool.func("sin", [x]) - a * (a + 1)], [x])


def test_principal_branch_warning_can_be_an_error(pool):
    x = pool.symbol("x")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="principal branch of asin"):
            T.solve([pool.func("sin", [x]) - Fraction(1, 2)], [x])
