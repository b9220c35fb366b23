"""solve and solve_side_conditions: solutions against SymPy's (pinned in
test_solve_reference.json), the outcomes (tuples, [], a basis), the declared
domains of the unknowns, numeric=True, the side conditions, the error codes
and texts, and the per-thread records. Exact values are checked through
mpmath, which reads them node by node."""

import json
import math
import os
import threading
import warnings
from fractions import Fraction

import mpmath
import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_solve_reference.json")) as f:
    REFERENCE = json.load(f)["cases"]


@pytest.fixture
def pool():
    return T.ExprPool()


DOMAINS = {"positive": T.Domain.Positive, "integer": T.Domain.Integer, "nonnegative": T.Domain.NonNegative,
           "nonzero": T.Domain.NonZero}


def build(pool, texts, names, domains=None):
    domains = domains or {}
    syms = {n: pool.symbol(n, DOMAINS[domains[n]]) if n in domains else pool.symbol(n) for n in names}
    return [eval(t, {"__builtins__": {}}, dict(syms)) for t in texts], [syms[n] for n in names]


MP_FUNCS = {"sqrt": mpmath.sqrt, "log": mpmath.log, "ln": mpmath.log, "exp": mpmath.exp, "sin": mpmath.sin,
            "cos": mpmath.cos, "tan": mpmath.tan, "asin": mpmath.asin, "acos": mpmath.acos, "atan": mpmath.atan,
            "lambert_w": mpmath.lambertw}


def mp_value(expr, env=None):
    """The value of an Expr in mpmath (50 digits), read from its nodes; `env`
    maps symbol names to values."""
    with mpmath.workdps(50):
        return _mp(expr, env or {})


def _mp(expr, env):
    node = expr.node()
    tag = node[0]
    if tag == "integer":
        return mpmath.mpf(int(node[1]))
    if tag == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if tag == "float":
        return mpmath.mpf(float(node[1]))  # the double itself, as the solvers read it
    if tag == "symbol":
        name = node[1]
        if name in env:
            return env[name]
        return {"pi": mpmath.pi, "I": mpmath.j, "E": mpmath.e}[name]
    if tag == "add":
        return mpmath.fsum(_mp(a, env) for a in node[1])
    if tag == "mul":
        return mpmath.fprod(_mp(a, env) for a in node[1])
    if tag == "pow":
        base, exp = node[1].node(), node[2].node()
        b = _mp(node[1], env)
        if exp[0] == "integer":
            return b ** int(exp[1])
        return mpmath.power(b, _mp(node[2], env))
    if tag == "func":
        return MP_FUNCS[node[1]](*[_mp(a, env) for a in node[2]])
    raise AssertionError(f"no mpmath reading of {expr}")


def mp_residual(eq, var, value):
    return abs(mp_value(eq, {str(var): mp_value(value)}))


def left_out_count(seen):
    """The count a numeric=True warning gives, 0 without one."""
    counts = [int(str(w.message).split()[3]) for w in seen
              if str(w.message).startswith("solve(numeric=True) left out ")]
    assert len(counts) <= 1
    return counts[0] if counts else 0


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
    # SymPy's solutions, its assumptions applying the domains; the exact
    # answer holds every one, complex ones too, and numeric=True the real
    # ones as floats, saying how many it left out, never a NaN.
    eqs, vs = build(pool, case["equations"], case["vars"], case["domains"])
    expected = sorted([float(x) for x in t] for t in case["real"])
    got = T.solve(eqs, vs)
    assert isinstance(got, list)
    assert len(got) == case["count"]
    every = sorted([[complex(mp_value(s[v])) for v in vs] for s in got], key=lambda t: [(z.real, z.imag) for z in t])
    want = sorted([[complex(float(re), float(im)) for re, im in t] for t in case["all"]],
                  key=lambda t: [(z.real, z.imag) for z in t])
    for t, e in zip(every, want):
        assert all(abs(a - b) < 1e-13 for a, b in zip(t, e)), (t, e)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        numeric = T.solve(eqs, vs, numeric=True)
    assert all(isinstance(s[v], float) and math.isfinite(s[v]) for s in numeric for v in vs), numeric
    tuples = sorted([s[v] for v in vs] for s in numeric)
    assert len(tuples) == len(expected)
    for t, e in zip(tuples, expected):
        assert all(close(a, b) for a, b in zip(t, e)), (t, e)
    assert left_out_count(seen) == case["count"] - len(expected)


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


def test_cubics_that_split_over_q_are_solved_exactly_in_every_domain(pool):
    # x^3 - 10^-30 x has the tight cluster 0, ±10^-15 and (x - 1)(x - 1 - 10^-8)(x - 2)
    # two roots 10^-8 apart: both split over Q, so exactly and with numeric=True
    # every root is answered, the domain keeping its own (0 for an Integer
    # unknown), against mpmath.polyroots at 60 digits.
    tiny = Fraction(1, 10**30)
    gap = Fraction(1, 10**8)
    cubics = [[1, 0, -tiny, 0], [1, -(4 + gap), 5 + 3 * gap, -(2 + 2 * gap)]]
    keeps = [(None, lambda r: True), (T.Domain.Integer, lambda r: r == int(r)),
             (T.Domain.NonNegative, lambda r: r >= 0), (T.Domain.Positive, lambda r: r > 0)]
    for coeffs in cubics:
        with mpmath.workdps(60):
            roots = sorted(mpmath.re(r) for r in mpmath.polyroots([mpmath.mpf(c.numerator) / c.denominator
                                                                  if isinstance(c, Fraction) else c for c in coeffs],
                                                                 maxsteps=200, extraprec=400))
            roots = [mpmath.nint(r) if abs(r - mpmath.nint(r)) < mpmath.mpf(10) ** -50 else r for r in roots]
        for domain, keep in keeps:
            x = pool.symbol(f"x_{domain}", domain) if domain else pool.symbol("x")
            eq = x**3
            for k, c in enumerate(coeffs[1:], start=1):
                if c:
                    eq = eq + pool.rational(Fraction(c).numerator, Fraction(c).denominator) * x ** (3 - k)
            want = [r for r in roots if keep(r)]
            exact = sorted((mp_value(s[x]) for s in T.solve([eq], [x])), key=mpmath.re)
            assert len(exact) == len(want), (coeffs, domain, exact)
            for g, w in zip(exact, want):
                assert abs(g - w) <= mpmath.mpf(10) ** -40, (coeffs, domain, g, w)
            numeric = sorted(s[x] for s in T.solve([eq], [x], numeric=True))
            assert len(numeric) == len(want), (coeffs, domain, numeric)
            for g, w in zip(numeric, want):
                assert abs(mpmath.mpf(g) - w) <= abs(w) * 1e-15, (coeffs, domain, g, w)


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


def test_conditions_on_the_other_symbols_alone(pool):
    # A basis element free of the unknowns constrains the other symbols. The
    # imaginary unit is a constant: x = I and x = -I have no common solution,
    # while I^2 + 1 = 0 holds. A parameter's constraint leaves no solution
    # wherever it is non-zero, which the answer relies on; each listed answer
    # was a false solution ({x: 0}, {x: 1}, {x: I}, {y: 1}).
    x, y, a = pool.symbol("x"), pool.symbol("y"), pool.symbol("a")
    i, one = pool.imaginary_unit(), pool.integer(1)
    cases = [
        ([x - i, x + i], [x], None, []),
        ([x - i, x - 2 * i], [x], None, []),
        ([i * x, x - one], [x], None, []),
        ([x - i, x**2 - one], [x], None, []),
        ([x**2 + one, x - i], [x], [1j], []),
        ([x**2 + one, x + i, x**3 + x], [x], [-1j], []),
        ([x - a, x + a], [x], None, ["a ≠ 0"]),
        ([a * x - one, x - one], [x], None, ["(a + -1) ≠ 0"]),
        ([x**3 - 2 + 0 * y, y - one], [y], None, ["(x^3 + -2) ≠ 0"]),
    ]
    for eqs, unknowns, values, conditions in cases:
        got = T.solve(eqs, unknowns)
        if values is None:
            assert got == [], eqs
        else:
            assert len(got) == 1, eqs
            v = T.evaluate(got[0][unknowns[0]], {}, mode="complex")
            assert abs(complex(v.value) - values[0]) < 1e-12, eqs
        assert T.solve_side_conditions() == conditions, eqs
    # A solution with a parameter and no constraint on it is unchanged.
    got = T.solve([a * x - one, x + y], [x, y])
    assert len(got) == 1 and T.solve_side_conditions() == ["a ≠ 0"]
    assert T.eval_expr(got[0][y], {a: 4.0}) == pytest.approx(-0.25)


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
        # (equation, number of solutions, of them real, or None when the
        # general road refuses it); x is real, so only real solutions are
        # given
        (2 * sin(3 * x) - 1, 1, 1),
        (cos(x) - 2, 0, 0),
        (tan(2 * x + 1) - 3, 1, 1),
        (cos(x / 2 + 1) - half, 1, 1),
        (x * exp(x) - 1, 1, 1),
        (2 * x * exp(x) - 1, 1, 1),
        ((x + 1) * exp(x + 1) - 3, 1, 1),
        (x * exp(x) + 1, 0, 0),
        (exp(x) ** 2 - 3 * exp(x) + 2, 2, 2),
        (exp(2 * x) + 1, 0, 0),
        (exp(x) + 1, 0, 0),
        (exp(x) ** 2 + exp(x) - 2, 1, 1),  # roots 1 and −2 of u² + u − 2: log 1; exp(x) = −2 has no real x
        (log(x) - 2, 1, 1),
        (ln(3 * x) - 1, 1, 1),
        (exp(x), 0, 0),  # no solution at all
        (exp(x) ** 2 + exp(x) + 1, 0, 0),  # the kernel polynomial's roots are not real
        (exp(x) ** 2 - 2, None, None),
        (exp(2 * x) - 3 * exp(x) + 2, 2, 2),
        (exp(x) ** 3 - 8, None, None),
        (sin(x) ** 2 - pool.rational(1, 4), None, None),
        (sin(x) - x, None, None),
    ]


@pytest.mark.filterwarnings("ignore:solve took the principal branch")
@pytest.mark.filterwarnings("ignore:solve found no real solution")
def test_transcendental_shapes(pool):
    # Every value solves the equation (checked in mpmath, complex values
    # too); numeric=True gives the real ones as floats.
    x, cases = _transcendental_cases(pool)
    for eq, count, real in cases:
        if count is None:
            with pytest.raises(T.SolverError) as info:
                T.solve([eq], [x])
            assert info.value.code == "E-SOLVE-001"
            continue
        exact = T.solve([eq], [x])
        assert len(exact) == count, eq
        assert T.solve_side_conditions() == []
        values = [complex(mp_value(s[x])) for s in exact]
        for s in exact:
            assert mp_residual(eq, x, s[x]) < 1e-30, (eq, s[x])
        reals = [v.real for v in values if abs(v.imag) < 1e-30]
        assert len(reals) == real, eq
        got = T.solve([eq], [x], numeric=True)
        assert [s[x] for s in got] == pytest.approx(reals, rel=1e-14, abs=1e-15), eq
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
    # rational just above -1/e keeps its solution. A real unknown gets [] and
    # the warning below the bound; a Complex one the principal value W₀,
    # real just above −1/e, complex just below.
    x, w = pool.symbol("x"), pool.symbol("w", T.Domain.Complex)
    for level, real in ((pool.float(0.36787944117144233), False), (pool.rational(367879441171442, 10**15), True),
                        (pool.rational(367879441171443, 10**15), False)):
        for var in (x, w):
            eq = var * pool.func("exp", [var]) + level
            with warnings.catch_warnings(record=True) as seen:
                warnings.simplefilter("always")
                got = T.solve([eq], [var])
                numeric = T.solve([eq], [var], numeric=True)
            texts = [str(m.message) for m in seen]
            if var is x and not real:
                assert got == [] and numeric == [], (level, got)
                assert all(t.startswith("solve found no real solution") for t in texts) and len(texts) == 2, texts
                continue
            (s,) = got
            value = complex(mp_value(s[var]))
            assert (abs(value.imag) < 1e-30) is real, value
            assert mp_residual(eq, var, s[var]) < 1e-30
            assert not any(t.startswith("solve found no real solution") for t in texts), texts
            assert any(("no solution is real" in t) is not real for t in texts), texts
            if real:
                assert numeric[0][var] == pytest.approx(-1, abs=1e-6)
            else:
                assert numeric == [] and left_out_count(seen) == 1


# (equation, unknown, the inverse taken on its principal branch, or None
# where the answer is every real solution)
def _principal_branch_cases(pool):
    x, a, w = pool.symbol("x"), pool.symbol("a"), pool.symbol("w", T.Domain.Complex)
    f = lambda name: (lambda e: pool.func(name, [e]))  # noqa: E731
    sin, cos, tan, exp, log = (f(n) for n in ("sin", "cos", "tan", "exp", "log"))
    return x, [
        (sin(x) - Fraction(1, 2), x, "asin"),
        (sin(x), x, "asin"),
        (2 * sin(3 * x) - 1, x, "asin"),
        (cos(x), x, "acos"),
        (cos(x / 2 + 1) - pool.rational(1, 2), x, "acos"),
        (tan(x) - 1, x, "atan"),
        (tan(2 * x + 1) - 3, x, "atan"),
        (x * exp(x) + pool.rational(1, 5), x, "lambert_w"),
        (x * exp(x) - a, x, "lambert_w"),
        # No real solution: the principal complex value of a Complex unknown.
        (cos(w) - 2, w, "acos"),
        (sin(w) + 3, w, "asin"),
        (w * exp(w) + 1, w, "lambert_w"),
        (exp(w) + 1, w, "log"),
        (exp(3 * w) + pool.rational(1, 2), w, "log"),
        (x * exp(x) - 1, x, None),
        (exp(x) ** 2 - 3 * exp(x) + 2, x, None),
        (log(x) - 2, x, None),
    ]


def test_principal_branch_answers_are_reported(pool):
    x, cases = _principal_branch_cases(pool)
    for eq, var, inverse in cases:
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            got = T.solve([eq], [var])
        assert T.solve_side_conditions() == []
        notes = [w for w in seen if issubclass(w.category, UserWarning)]
        if inverse is None:
            assert notes == [], eq
            continue
        assert len(got) == 1 and len(notes) == 1, eq
        # The value solves the equation (a parameter a read as −1/5).
        env = {"a": mpmath.mpf(-0.2)}
        assert abs(mp_value(eq, {**env, str(var): mp_value(got[0][var], env)})) < 1e-30, eq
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


# --- declared domains ------------------------------------------------------------------------


def test_undecided_domains_become_side_conditions(pool):
    # q² = a with a parameter: neither root is decided positive; both stay,
    # each with its condition, which holds at a = 4 for the root 2 only.
    q, a = pool.symbol("q", T.Domain.Positive), pool.symbol("a")
    got = T.solve([q**2 - a], [q])
    assert len(got) == 2
    conditions = T.solve_side_conditions()
    assert len(conditions) == 2 and all(c.endswith(" ∈ Positive") for c in conditions), conditions
    at_four = sorted(float(mp_value(s[q], {"a": mpmath.mpf(4)}).real) for s in got)
    assert at_four == pytest.approx([-2.0, 2.0])
    # Decided memberships record nothing.
    T.solve([q**2 - 4], [q])
    assert T.solve_side_conditions() == []


def test_homotopy_answers_keep_to_the_domains(pool):
    # The floats of homotopy continuation: by their certified enclosures, or
    # within 1e-6 of their size. Integer roots cannot be told from nearby
    # reals by a float: they stay, with the condition written with the float.
    q, m = pool.symbol("q", T.Domain.Positive), pool.symbol("m", T.Domain.Integer)
    got = T.solve([q**2 - 4], [q], method="homotopy")
    assert [s[q] for s in got] == pytest.approx([2.0])
    got = T.solve([m**2 - 2], [m], method="homotopy")
    assert got == []
    got = T.solve([m**2 - 4], [m], method="homotopy")
    assert sorted(s[m] for s in got) == pytest.approx([-2.0, 2.0])
    conditions = T.solve_side_conditions()
    assert len(conditions) == 2 and all(c.endswith(" ∈ Integer") for c in conditions), conditions
    assert sorted(float(c.split()[0]) for c in conditions) == pytest.approx([-2.0, 2.0])
    # The degree-3 fallback of numeric=True applies them too: of the roots
    # −2, 1 and 3, two are positive.
    got = T.solve([(q - 1) * (q + 2) * (q - 3)], [q], numeric=True)
    assert sorted(s[q] for s in got) == pytest.approx([1.0, 3.0])


def test_numeric_values_that_have_no_float_are_refused(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    with pytest.raises(T.SolverError) as info:
        T.solve([a * x - 1], [x], numeric=True)
    assert info.value.code == "E-SOLVE-007"
    assert str(info.value).startswith("[E-SOLVE-007] numeric=True has no float for the solution x = ")
    assert "it depends on the free symbols a" in str(info.value)
    assert info.value.remediation.startswith("call solve without numeric=True")


# --- transcendental equations: complex principal values and domains --------------------------


def test_complex_principal_values(pool):
    # A Complex unknown, no real solution, complex ones: the principal
    # complex value, which solves the equation (mpmath) and has an imaginary
    # part; the warning says that no solution is real and names all of them;
    # numeric=True leaves the value out and says so. NonZero is read over
    # the complex numbers as well.
    w, z = pool.symbol("w", T.Domain.Complex), pool.symbol("z", T.Domain.NonZero)
    sin, cos, exp = (lambda e, n=n: pool.func(n, [e]) for n in ("sin", "cos", "exp"))
    for eq, var in ((sin(w) - 2, w), (cos(2 * w + 1) + 3, w), (exp(w) + 1, w), (exp(w / 2) + 4, w),
                    (w * exp(w) + 1, w), (w * exp(w) + 2, w), (exp(2 * w) + 1, w), (cos(z) - 2, z),
                    (exp(z) + 1, z), (z * exp(z) + 1, z)):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            (s,) = T.solve([eq], [var])
            numeric = T.solve([eq], [var], numeric=True)
        value = complex(mp_value(s[var]))
        assert abs(value.imag) > 0.1, (eq, value)
        assert mp_residual(eq, var, s[var]) < 1e-30, eq
        texts = [str(m.message) for m in seen]
        assert any("no solution is real" in t for t in texts), texts
        assert not any(t.startswith("solve found no real solution") for t in texts), texts
        assert numeric == [] and left_out_count(seen) == 1, texts
    # exp(w) + 1 = 0: log(−1) = iπ.
    with pytest.warns(UserWarning, match="principal branch of log"):
        (s,) = T.solve([exp(w) + 1], [w])
    assert complex(mp_value(s[w])) == pytest.approx(1j * math.pi)
    # exp(w) = 0 has no solution at all: [] without a warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert T.solve([exp(w)], [w]) == []


def _no_real_solution_cases(pool):
    # (equation in the unknown v, its domain, whether a principal complex
    # value is formed, so that a Complex unknown gets it)
    f = lambda name: (lambda e: pool.func(name, [e]))  # noqa: E731
    sin, cos, exp = (f(n) for n in ("sin", "cos", "exp"))
    a = pool.symbol("a")
    return [
        (lambda v: cos(v) - 2, T.Domain.Real, True),
        (lambda v: v * exp(v) + 1, T.Domain.Real, True),
        (lambda v: exp(v) + 1, T.Domain.Real, True),
        (lambda v: exp(2 * v) + 1, T.Domain.Real, True),
        (lambda v: 3 * sin(2 * v + 1) + 5, T.Domain.Real, True),
        (lambda v: sin(a * v) - 2, T.Domain.Real, True),  # a real parameter: a·v is real
        (lambda v: cos(v) - pool.rational(10**20 + 1, 10**20), T.Domain.Real, True),  # a hair above 1
        (lambda v: exp(v) ** 2 + 3 * exp(v) + 2, T.Domain.Real, True),  # roots −1, −2 of the kernel
        (lambda v: exp(v) ** 2 + exp(v) + 1, T.Domain.Real, False),  # roots not real
        (lambda v: sin(v) - 2, T.Domain.Positive, True),
        (lambda v: v * exp(v) + 1, T.Domain.NonNegative, True),
        (lambda v: exp(v) + 1, T.Domain.Integer, True),
    ]


def test_a_real_unknown_without_real_solutions_gets_the_empty_list(pool):
    # No real solution, complex ones: [] for a real unknown, exactly and with
    # numeric=True, each with one warning that says so and, where a
    # principal complex value exists, how to get it. The same equation in a
    # Complex unknown gives that value, which solves it (mpmath) and is not
    # real; and along the real line the equation keeps one sign (mpmath).
    w = pool.symbol("w", T.Domain.Complex)
    grid = [mpmath.mpf(k) / 8 for k in range(-200, 201)]
    for make, domain, principal in _no_real_solution_cases(pool):
        v = pool.symbol("v", domain)
        eq = make(v)
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            got = T.solve([eq], [v])
            numeric = T.solve([eq], [v], numeric=True)
        texts = [str(m.message) for m in seen]
        assert got == [] and numeric == [], (eq, got)
        assert len(texts) == 2 and all(t.startswith("solve found no real solution") for t in texts), texts
        assert all(("declare v with Domain.Complex" in t) is principal for t in texts), texts
        assert T.solve_side_conditions() == []
        env = {"a": mpmath.mpf(3)}
        signs = {mpmath.sign(mp_value(eq, {**env, "v": t})) for t in grid}
        assert signs in ({1}, {-1}), (eq, signs)
        if not principal:
            continue
        eq_w = make(w)
        with pytest.warns(UserWarning, match="no solution is real"):
            got = T.solve([eq_w], [w])
        assert 1 <= len(got) <= 2, (eq_w, got)  # log(−1) and log(−2) for the kernel roots −1, −2
        for s in got:
            value = mp_value(s[w], env)
            assert abs(mpmath.im(value)) > 1e-12, (eq_w, value)  # acos(1 + 10^-20) is i·1.4·10^-10
            assert abs(mp_value(eq_w, {**env, "w": value})) < 1e-30, eq_w


def test_a_complex_unknown_is_told_of_the_complex_solutions(pool):
    # exp(w) = 2 has one real solution but infinitely many complex ones: a
    # real unknown gets log 2 alone, a Complex or NonZero one the warning
    # naming log 2 + 2πin as well.
    x, w, z = pool.symbol("x"), pool.symbol("w", T.Domain.Complex), pool.symbol("z", T.Domain.NonZero)
    for var, warned in ((x, False), (w, True), (z, True)):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            (s,) = T.solve([pool.func("exp", [var]) - 2], [var])
        assert float(mp_value(s[var]).real) == pytest.approx(math.log(2))
        assert (len(seen) == 1) is warned
        if warned:
            assert "all solutions are" in str(seen[0].message)


def test_transcendental_answers_keep_to_the_domains(pool):
    # (equation, the expected values (mpmath), or the refusal's code).
    q, m, z, n = (pool.symbol(s, d) for s, d in (("q", T.Domain.Positive), ("m", T.Domain.Integer),
                                                  ("z", T.Domain.NonZero), ("n", T.Domain.NonNegative)))
    sin, exp = (lambda e, k=k: pool.func(k, [e]) for k in ("sin", "exp"))
    half = pool.rational(1, 2)
    cases = [
        (sin(q) - half, q, [mpmath.asin(0.5)]),
        (sin(q) + half, q, "E-SOLVE-006"),  # −π/6 left out, but 7π/6 solves it
        (sin(q) - 2, q, []),  # no real solution at all
        (exp(q) - 1, q, []),  # the one real solution is 0
        (exp(q) ** 2 - 3 * exp(q) + 2, q, [mpmath.log(2)]),
        (q * exp(q) - 1, q, [mpmath.lambertw(1).real]),
        (q * exp(q) + pool.rational(1, 5), q, "E-SOLVE-006"),  # W₀ < 0; W₋₁ is not searched
        (sin(m) - half, m, "E-SOLVE-006"),
        (sin(z), z, "E-SOLVE-006"),  # asin(0) = 0 left out, π solves it
        (exp(z) - 1, z, "E-SOLVE-006"),  # log 1 = 0 left out, 2πi solves it
        (z * exp(z), z, []),  # 0 is the one solution: W_k(0), k ≠ 0, is no number
        (exp(n) - 1, n, [0]),
    ]
    for eq, var, want in cases:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            if isinstance(want, str):
                with pytest.raises(T.SolverError) as info:
                    T.solve([eq], [var])
                assert info.value.code == want, eq
                assert str(info.value).startswith(f"[{want}] the principal value {var} = "), str(info.value)
                continue
            got = T.solve([eq], [var])
        assert [float(mp_value(s[var]).real) for s in got] == pytest.approx([float(v) for v in want]), eq


# --- arguments ---------------------------------------------------------------------------------


def test_repeated_variables_and_equation_objects_are_refused(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    calls = [
        ("solve", lambda: T.solve([x * x - 1, y - 1], [x, x])),
        ("solve_numerical", lambda: T.solve_numerical([x * x - 1, y - 1], [x, x])),
        ("triangularize", lambda: T.triangularize([x * x - 1], [x, y, x])),
        ("GroebnerBasis.compute", lambda: T.GroebnerBasis.compute([x * x - 1], [x, x])),
        ("GroebnerBasis.compute_f5", lambda: T.GroebnerBasis.compute_f5([x * x - 1], [x, x])),
        ("radical", lambda: T.radical([x * x], [x, x])),
        ("primary_decomposition", lambda: T.primary_decomposition([x * x], [x, x])),
    ]
    for name, call in calls:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == f"{name}: the variable x appears more than once in vars; list each variable once"
    with pytest.raises(T.DiophantineError) as info:
        T.diophantine(3 * x - 6, [x, x])
    assert info.value.code == "E-DIOPH-001"
    assert str(info.value).startswith("[E-DIOPH-001] diophantine: the two variables must be distinct symbols")
    # An equation object is not an expression standing for e = 0.
    for eqs in ([pool.pred_eq(x**2, pool.integer(4))], [x - y, pool.pred_eq(y, pool.integer(1))]):
        with pytest.raises(T.SolverError) as info:
            T.solve(eqs, [x, y][:len(eqs)])
        assert info.value.code == "E-SOLVE-001"
        assert str(info.value).startswith("[E-SOLVE-001] not a polynomial: an equation or relation is not an "
                                          "expression e standing for e = 0; for lhs = rhs pass lhs - rhs")


# --- exp(k·u) read as exp(u)^k; non-real solutions left out at any degree ----------------


@pytest.mark.parametrize("make,roots", [
    (lambda x, e, R: e(2 * x) - 3 * e(x) + 2, [0.0, math.log(2)]),
    (lambda x, e, R: e(4 * x) - 5 * e(2 * x) + 6, [math.log(2) / 2, math.log(3) / 2]),
    (lambda x, e, R: e(2 * x) + e(x) - 2, [0.0]),                                     # u = −2 has no real x
    (lambda x, e, R: e(x) - 3 * e(x * R(1, 2)) + 2, [0.0, 2 * math.log(2)]),               # kernel exp(x/2)
    (lambda x, e, R: e(-2 * x) - 3 * e(-x) + 2, [0.0, -math.log(2)]),                # kernel exp(−x)
    (lambda x, e, R: 2 * e(2 * x + 2) - 7 * e(x + 1) + 3, [-1 - math.log(2), math.log(3) - 1]),
])
def test_exp_of_integer_multiples_is_a_polynomial_in_one_kernel(pool, make, roots):
    x = pool.symbol("x")
    eq = make(x, T.exp, pool.rational)
    got = T.solve([eq], [x])
    values = sorted(float(mp_value(s[x])) for s in got)
    assert values == pytest.approx(sorted(roots), abs=1e-13), [str(s[x]) for s in got]
    for s in got:
        assert mp_residual(eq, x, s[x]) < 1e-40
    numeric = T.solve([eq], [x], numeric=True)
    assert sorted(s[x] for s in numeric) == pytest.approx(sorted(roots), abs=1e-12)


def left_out_any(seen):
    """The count of the left-out non-real solutions a warning gives, 0
    without one."""
    counts = [int(str(w.message).split("left out ")[1].split()[0]) for w in seen
              if "left out " in str(w.message)]
    assert len(counts) <= 1, [str(w.message) for w in seen]
    return counts[0] if counts else 0


@pytest.mark.parametrize("coeffs", [
    [1, 0, 0, 0, 1],          # x^4 + 1: four non-real roots
    [1, 0, 0, -1],            # x^3 - 1: 1 and a complex pair
    [1, -6, 11, -6],          # (x - 1)(x - 2)(x - 3): all real, no warning
    [1, 0, 0, 0, -1, 0],      # x^5 - x: 0, ±1, ±i
    [1, 0, 1],                # x^2 + 1 (the exact road)
    [1, 2, 3, 4, 5, 6, 7],    # degree 6: the real and non-real roots as mpmath finds them
])
def test_numeric_true_warns_whenever_non_real_solutions_are_left_out(pool, coeffs):
    """The real solutions as floats and a UserWarning with the number of
    non-real ones left out, at every degree; the roots from mpmath."""
    x = pool.symbol("x")
    eq = sum((pool.integer(c) * x ** (len(coeffs) - 1 - i) for i, c in enumerate(coeffs)), pool.integer(0))
    with mpmath.workdps(40):
        ref = mpmath.polyroots(coeffs, maxsteps=200, extraprec=200)
    real = sorted(float(mpmath.re(r)) for r in ref if abs(mpmath.im(r)) < 1e-20)
    non_real = len(ref) - len(real)
    for kwargs in ({"numeric": True}, {"method": "homotopy"}):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            got = T.solve([eq], [x], **kwargs)
        assert sorted(s[x] for s in got) == pytest.approx(real, abs=1e-9), kwargs
        assert left_out_any(seen) == non_real, ([str(w.message) for w in seen], kwargs)
        if non_real:
            assert any(issubclass(w.category, UserWarning) for w in seen)


def test_homotopy_says_which_real_solutions_are_not_certified(pool):
    """A real point of a system that no box is proved to hold alone is
    answered with a warning: near x = 1 the system below has a pair of
    roots 5.8e-9 off the real line (mpmath), which doubles cannot tell from
    a real double root. Simple, well-separated roots bring no such warning."""
    x, y = pool.symbol("x"), pool.symbol("y")
    eps = pool.rational(1, 10 ** 16)
    with mpmath.workdps(40):
        near_one = [r for r in mpmath.polyroots([1, 0, -3, 2 + mpmath.mpf(10) ** -16]) if abs(r - 1) < 1e-3]
    assert len(near_one) == 2 and all(abs(mpmath.im(r)) > 1e-9 for r in near_one)
    cases = [([x ** 3 - 3 * x + 2 + eps - y, y], 1), ([x ** 2 - 2 - y, y - x], 0)]
    for eqs, unsure in cases:
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            got = T.solve(eqs, [x, y], numeric=True)
        said = [str(w.message) for w in seen if "could not be certified" in str(w.message)]
        if unsure:
            assert len(said) == 1 and f"{unsure} of the {len(got)} real" in said[0], said
        else:
            assert said == [], said


def test_homotopy_says_when_paths_of_one_unknown_end_together(pool):
    """With one unknown there are as many paths as the degree: paths that end
    at fewer distinct points are said. Next to a pair of roots 10^-9 off the
    line at 1, the paths of x^65 - 5x + 1 lose its real root 1.0219...;
    alone, every path ends at a root of its own and nothing is said. Its
    real roots: at most two positive and one negative (Descartes' rule of
    signs), each found by mpmath in a bracket where the sign changes."""
    x = pool.symbol("x")
    with mpmath.workdps(30):
        f = lambda t: t ** 65 - 5 * t + 1  # noqa: E731
        brackets = ((-1.1, -1.0), (0.1, 0.3), (1.0, 1.1))
        assert all(f(mpmath.mpf(a)) * f(mpmath.mpf(b)) < 0 for a, b in brackets)
        real = [float(mpmath.findroot(f, (mpmath.mpf(a), mpmath.mpf(b)), solver="anderson")) for a, b in brackets]
    near = x ** 2 - 2 * x + 1 + pool.rational(1, 10 ** 18)
    for eq, said_once in ((x ** 65 - 5 * x + 1, False), (near * (x ** 65 - 5 * x + 1), True)):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            got = sorted(s[x] for s in T.solve([eq], [x], numeric=True))
        said = [str(w.message) for w in seen if "continuation paths ended at" in str(w.message)]
        if said_once:
            assert len(said) == 1 and "some may be missing" in said[0], said
        else:
            assert said == [] and got == pytest.approx(real, abs=1e-12), (said, got)
