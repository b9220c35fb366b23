"""Budgets stop long integrations, Gram searches, q-Zeilberger searches and
symbolic determinants soon after their limit, and a stop is always reported
as the budget's own error, never as a mathematical refusal.

Every long case runs in a child process with a hard time limit: a case that
ignores its budget fails on its own instead of hanging the suite. The child
measures the time from the push of the budget to the end of the call.
"""
import json
import math
import os
import subprocess
import sys
import textwrap

import pytest

import tessaryn as T

# The work of each case, as the body of a function `work(p)` run in the
# child; `p` is a fresh pool and the body returns the zero-argument call to
# time. `poly(p, x, n, seed)` is a monic polynomial of degree n with
# coefficients in -9..9 drawn from a seeded generator, `product(p, fs)` the
# product of a list of expressions.
PRELUDE = textwrap.dedent("""
    import json, random, sys, time
    import tessaryn as T

    def poly(p, x, n, seed):
        rnd = random.Random(seed)
        return p.add([p.integer(rnd.randint(-9, 9)) * x ** k for k in range(n)] + [x ** n])

    def product(p, fs):
        out = p.integer(1)
        for f in fs:
            out = out * f
        return out
""")

RATIONAL_FACTORS = """
    x = p.symbol("x")
    e = 1 / product(p, [poly(p, x, 12, 100 + s) for s in range(18)])
    return lambda: T.integrate(e, x)
"""
RATIONAL_CUBE = """
    x = p.symbol("x")
    e = 1 / poly(p, x, 72, 7) ** 3
    return lambda: T.integrate(e, x)
"""
RATIONAL_SQUARE = """
    x = p.symbol("x")
    e = 1 / poly(p, x, 108, 8) ** 2
    return lambda: T.integrate(e, x)
"""
RATIONAL_SEXTICS = """
    x = p.symbol("x")
    e = 1 / product(p, [poly(p, x, 6, s) for s in range(36)])
    return lambda: T.integrate(e, x)
"""
EXP_POWER_1000 = """
    x = p.symbol("x")
    e = (x ** 2 + p.integer(1)) ** 1000 * T.exp(x)
    return lambda: T.integrate(e, x)
"""
EXP_POWER_100000 = """
    x = p.symbol("x")
    e = (x ** 2 + p.integer(1)) ** 100000 * T.exp(x)
    return lambda: T.integrate(e, x)
"""
NESTED_ROOT = """
    x = p.symbol("x")
    e = T.sqrt(x + p.integer(1))
    for _ in range(14):
        e = e * (p.integer(1) + e)
    return lambda: T.integrate(e, x)
"""
GRAM_SEARCH = """
    x, y, z, w = (p.symbol(s) for s in "xyzw")
    e = (x ** 2 + y ** 2 + z ** 2 + w ** 2 + p.integer(1)) ** 3 - x * y * z * w
    return lambda: T.sos_decompose(e, [x, y, z, w])
"""
Q_ZEILBERGER = """
    q = p.symbol("q")
    n, k = p.symbol("n", T.Domain.Integer), p.symbol("k", T.Domain.Integer)
    qb = lambda a, b: p.func("qbinomial", [a, b])
    F = qb(n, k) ** 2 * qb(n + k, k)
    return lambda: T.q_zeilberger(F, q, n, k, max_order=3, max_degree=6)
"""
DETERMINANT = """
    m = T.Matrix([[p.symbol(f"a{i}_{j}") for j in range(16)] for i in range(16)])
    return lambda: m.det()
"""

CHILD = PRELUDE + textwrap.dedent("""
    def work(p):
    {body}
    runs = []
    for _ in range(int(sys.argv[2])):
        call = work(T.ExprPool())
        T.push_budget(**json.loads(sys.argv[1]))
        start = time.monotonic()
        try:
            call()
            outcome = "returned"
        except Exception as e:
            outcome = getattr(e, "code", type(e).__name__)
        elapsed = time.monotonic() - start
        T.pop_budget()
        runs.append([outcome, elapsed])
    print(json.dumps(runs))
""")

# (name, work, budget, allowed outcomes, seconds allowed past the limit).
# Each work runs for seconds at least without a budget. The wall cases stop
# within a quarter of a second of their limit; a step limit is reached by
# the work it charges within the same quarter second. The q-Zeilberger
# search polls the budget inside every operation of its Q(q)(q^n)
# arithmetic and abandons the operation at a stop; where the stop falls
# varies from run to run, so that case runs several times (RUNS).
STOPPED = {"E-BUDGET-001", "E-BUDGET-002"}
CASES = [
    ("rational, 18 factors of degree 12", RATIONAL_FACTORS, {"wall_ms": 200}, STOPPED, 0.25),
    ("rational, 18 factors of degree 12", RATIONAL_FACTORS, {"max_steps": 100}, STOPPED, 0.25),
    ("rational, cube of degree 72", RATIONAL_CUBE, {"wall_ms": 200}, STOPPED, 0.25),
    ("rational, cube of degree 72", RATIONAL_CUBE, {"max_steps": 100}, STOPPED, 0.25),
    ("rational, square of degree 108", RATIONAL_SQUARE, {"wall_ms": 200}, STOPPED, 0.25),
    ("rational, 36 sextic factors", RATIONAL_SEXTICS, {"max_steps": 100}, STOPPED, 0.25),
    ("exponential tower, power 1000", EXP_POWER_1000, {"wall_ms": 200}, STOPPED, 0.25),
    ("exponential tower, power 1000", EXP_POWER_1000, {"max_steps": 100}, STOPPED, 0.25),
    # Past the size cap of the conversion the method declines at once.
    ("exponential tower, power 100000", EXP_POWER_100000, {"wall_ms": 1000}, STOPPED | {"E-INT-001"}, 0.25),
    ("genus-zero route, nested root", NESTED_ROOT, {"wall_ms": 1000}, STOPPED, 0.25),
    ("Gram search", GRAM_SEARCH, {"wall_ms": 200}, STOPPED, 0.25),
    ("Gram search", GRAM_SEARCH, {"max_steps": 100}, STOPPED, 0.25),
    ("q-Zeilberger search", Q_ZEILBERGER, {"wall_ms": 500}, STOPPED, 0.25),
    ("q-Zeilberger search", Q_ZEILBERGER, {"wall_ms": 2000}, STOPPED, 0.25),
    ("q-Zeilberger search", Q_ZEILBERGER, {"max_steps": 10000}, STOPPED, 0.25),
    ("symbolic determinant 16x16", DETERMINANT, {"wall_ms": 300}, STOPPED, 0.25),
    ("symbolic determinant 16x16", DETERMINANT, {"max_steps": 100}, STOPPED, 0.25),
]


RUNS = {"q-Zeilberger search": 4}


def run_child(script, args=(), timeout=60):
    env = {**os.environ}
    return subprocess.run([sys.executable, "-c", script, *args], capture_output=True, text=True, timeout=timeout,
                          env=env)


@pytest.mark.serial
@pytest.mark.parametrize("name,body,budget,outcomes,slack", CASES,
                         ids=[f"{c[0]}-{k}={v}" for c in CASES for k, v in c[2].items()])
def test_long_work_stops_soon_after_its_limit(name, body, budget, outcomes, slack):
    script = CHILD.format(body=textwrap.indent(textwrap.dedent(body), "    "))
    out = run_child(script, [json.dumps(budget), str(RUNS.get(name, 1))])
    assert out.returncode == 0, out.stderr
    limit = budget.get("wall_ms", 0) / 1000
    for outcome, elapsed in json.loads(out.stdout.splitlines()[-1]):
        assert outcome in outcomes, (name, outcome)
        assert elapsed < limit + slack, (name, budget, elapsed)


# --- a budget stop inside a definite integral is the budget's error ------------------

def _definite(p):
    x = p.symbol("x")
    oo = p.pos_infinity()
    pi = p.symbol("pi")
    return [
        (lambda: T.integrate_definite(x * T.exp(-x), x, p.integer(2), oo), 3 * math.exp(-2)),
        (lambda: T.integrate_definite(T.exp(-x * x), x, -1 * oo, oo), math.sqrt(math.pi)),
        (lambda: T.integrate_definite(1 / (x ** 2 + 1), x, p.integer(0), oo), math.pi / 2),
        # Across the pole of tan(x/2) in the antiderivative (one-sided limits).
        (lambda: T.integrate_definite(1 / (1 + T.sin(x) ** 2), x, p.integer(0), pi), math.pi / math.sqrt(2)),
        (lambda: T.integrate_definite(T.sin(x) / x, x, p.integer(0), oo), math.pi / 2),
    ]


def _limits(p):
    x = p.symbol("x")
    oo = p.pos_infinity()
    return [
        (lambda: T.limit(T.sin(x) / x, x, p.integer(0)), 1.0),
        (lambda: T.limit((1 + 1 / x) ** x, x, oo), math.e),
        (lambda: T.limit((T.exp(x) - 1 - x) / x ** 2, x, p.integer(0)), 0.5),
        (lambda: T.limit(x * T.log(x), x, p.integer(0), "+"), 0.0),
        (lambda: T.limit(T.sqrt(x ** 2 + x) - x, x, oo), 0.5),
        (lambda: T.limit(T.log(T.log(x)) / T.log(x), x, oo), 0.0),
    ]


def _expectations(p):
    x = p.symbol("x")
    I = p.integer
    return [
        (lambda: T.expectation(x * x, x, T.Normal(I(0), I(1))), 1.0),
        (lambda: T.expectation(T.exp(x), x, T.Normal(I(0), I(1))), math.exp(0.5)),
        (lambda: T.expectation(x * x, x, T.Exponential(I(2))), 0.5),
    ]


def _value(result):
    # integrate_definite answers a DerivedResult, expectation an expression.
    return T.eval_expr(getattr(result, "value", result), {})


FAMILIES = [_definite, _expectations, _limits]
FAMILY_IDS = ["integrate_definite", "expectation", "limit"]


@pytest.mark.parametrize("family", FAMILIES, ids=FAMILY_IDS)
@pytest.mark.parametrize("steps", [50, 100, 300, 807, 2000, 4814])
def test_a_stop_in_an_improper_integral_is_a_budget_error(family, steps):
    p = T.ExprPool()
    for call, expected in family(p):
        T.push_budget(max_steps=steps)
        try:
            value = call()
        except T.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002"
            continue
        finally:
            T.pop_budget()
        assert math.isclose(_value(value), expected, rel_tol=1e-12), (steps, value)


# Strides from 1 to 20000; for definite integrals and limits every limit
# below 400 as well (a stop inside one method lands on single step counts),
# and a geometric sequence (ratio 1.13) up to a few hundred thousand.
STRIDES = list(range(1, 400, 7)) + list(range(400, 20000, 389))
DENSE = sorted(set(list(range(1, 400)) + STRIDES + [int(1.13 ** k) for k in range(1, 105)]))


CALLS = [(family, i) for family in FAMILIES for i in range(len(family(T.ExprPool())))]


@pytest.mark.parametrize("family,index", CALLS,
                         ids=[f"{FAMILY_IDS[FAMILIES.index(f)]}-{i}" for f, i in CALLS])
def test_no_step_limit_turns_into_a_mathematical_refusal(family, index):
    # Every step limit of the sweep either stops with the budget's error or
    # lets the whole computation answer.
    p = T.ExprPool()
    for call, expected in family(p)[index:index + 1]:
        answered = 0
        for steps in (STRIDES if family is _expectations else DENSE):
            T.push_budget(max_steps=steps)
            try:
                value = call()
            except T.BudgetExceededError as e:
                assert e.code == "E-BUDGET-002", steps
                continue
            finally:
                T.pop_budget()
            assert math.isclose(_value(value), expected, rel_tol=1e-12), (steps, value)
            answered += 1
        assert answered > 0


# --- a stop in a special-function form or an integration by parts ------------------

# Integrands whose antiderivative the engine finds as a special-function form
# (erf, Si, Ei, the Fresnel S) or by parts, with their values by Python's math.
SPECIAL_AND_BY_PARTS = [
    ("exp(-x^2)", lambda x: T.exp(-1 * x * x), lambda t: math.exp(-t * t)),
    ("sin(x)/x", lambda x: T.sin(x) / x, lambda t: math.sin(t) / t),
    ("exp(x)/x", lambda x: T.exp(x) / x, lambda t: math.exp(t) / t),
    ("sin(x^2)", lambda x: T.sin(x * x), lambda t: math.sin(t * t)),
    ("erf(x)", lambda x: T.erf(x), math.erf),
    ("sin(log(x))", lambda x: T.sin(T.log(x)), lambda t: math.sin(math.log(t))),
]


@pytest.mark.parametrize("name,build,reference", SPECIAL_AND_BY_PARTS, ids=[c[0] for c in SPECIAL_AND_BY_PARTS])
def test_a_stop_in_a_special_form_or_by_parts_is_a_budget_error(name, build, reference):
    # Every step limit below the one that lets the integral through stops with
    # the budget's error; an answer differentiates back to the integrand.
    p = T.ExprPool()
    x = p.symbol("x")
    f = build(x)
    answered = 0
    for steps in range(1, 2400):
        T.push_budget(max_steps=steps)
        try:
            F = T.integrate(f, x).value
        except T.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002", (name, steps)
            continue
        finally:
            T.pop_budget()
        answered += 1
        if answered % 97 == 1:
            for t in (0.6, 1.3):
                h = 1e-5
                d = (T.eval_expr(F, {x: t + h}) - T.eval_expr(F, {x: t - h})) / (2 * h)
                assert math.isclose(d, reference(t), rel_tol=1e-6, abs_tol=1e-8), (name, steps, str(F), t)
    assert answered > 0, name


# --- a symbolic determinant under an address-space limit -----------------------------

DET_UNDER_LIMIT = textwrap.dedent("""
    import json, random, resource, sys, time
    from fractions import Fraction
    limit = 6_000_000 * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    import tessaryn as T

    def exact_det(rows):
        m = [[Fraction(v) for v in r] for r in rows]
        n, d = len(m), Fraction(1)
        for c in range(n):
            piv = next((r for r in range(c, n) if m[r][c] != 0), None)
            if piv is None:
                return Fraction(0)
            if piv != c:
                m[c], m[piv] = m[piv], m[c]
                d = -d
            d *= m[c][c]
            for r in range(c + 1, n):
                f = m[r][c] / m[c][c]
                for k in range(c, n):
                    m[r][k] -= f * m[c][k]
        return d

    def value_at(p, d, syms, point):
        v = T.simplify(T.subs(d, {s: p.integer(point[s]) for s in syms})).value.node()
        assert v[0] == "integer", v
        return int(v[1])

    def run(n, entry):
        p = T.ExprPool()
        rnd = random.Random(n)
        cells = [[entry(p, rnd, i, j) for j in range(n)] for i in range(n)]
        start = time.monotonic()
        try:
            d = T.Matrix(cells).det()
        except (MemoryError, T.BudgetExceededError) as e:
            return [getattr(e, "code", "MemoryError"), time.monotonic() - start, None]
        elapsed = time.monotonic() - start
        syms = sorted({c for row in cells for c in row if c.node()[0] == "symbol"}, key=str)
        point = {s: rnd.randint(-3, 3) for s in syms}
        numeric = [[point[c] if c in point else int(c.node()[1]) for c in row] for row in cells]
        return ["value", elapsed, value_at(p, d, syms, point) == exact_det(numeric)]

    generic = lambda p, rnd, i, j: p.symbol(f"a{i}_{j}")
    one_symbol = lambda p, rnd, i, j: p.symbol("s") if i == j == 0 else p.integer(rnd.randint(-5, 5))
    print(json.dumps({"12 generic": run(12, generic), "30 generic": run(30, generic),
                      "40 one symbol": run(40, one_symbol)}))
""")


@pytest.mark.serial
def test_a_symbolic_determinant_under_an_address_space_limit():
    out = run_child(DET_UNDER_LIMIT, timeout=120)
    # Never a signal: the child ends normally and reports every case.
    assert out.returncode == 0, out.stderr
    r = json.loads(out.stdout.splitlines()[-1])
    # 12x12: 4096 sub-determinants, computed exactly and quickly.
    assert r["12 generic"][0] == "value" and r["12 generic"][2] is True and r["12 generic"][1] < 5, r
    # 30x30: 2^30 sub-determinants are refused by admission before any is built.
    assert r["30 generic"][0] in ("E-BUDGET-004", "E-BUDGET-005", "E-BUDGET-006", "MemoryError"), r
    assert r["30 generic"][1] < 1, r
    # One symbolic entry among numbers: the bound sees that only the top block
    # is expanded, and the determinant is computed.
    assert r["40 one symbol"][0] == "value" and r["40 one symbol"][2] is True and r["40 one symbol"][1] < 5, r
