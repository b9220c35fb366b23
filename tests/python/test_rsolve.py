"""rsolve and solve_linear_recurrence_homogeneous: every closed form is put
back into its recurrence and its initial values at many n, the number of free
constants and the fixed sequences are compared with SymPy's rsolve
(test_rsolve_reference.json, written by test_rsolve_reference_make.py), and
the refusals carry their codes and texts."""
import json
import math
import random
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import pytest

import tessaryn as T

from byte_limits import sweep_byte_limits

REF = json.loads(Path(__file__).with_name("test_rsolve_reference.json").read_text())
REMEDIATION = "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n"


@pytest.fixture
def env():
    pool = T.ExprPool()
    n = pool.symbol("n", T.Domain.Integer)
    ns = {"n": n, "f": lambda a: pool.func("f", [a]), "R": pool.rational}
    return pool, n, ns


def build(text, ns):
    return eval(text, dict(ns))


def ball(expr, bindings, bits=256):
    r = T.evaluate(expr, {s: T.ArbBall(v) for s, v in bindings.items()}, mode="interval", precision_bits=bits)
    assert r.status == "ok", (r.status, r.reason)
    return r.enclosure


def order_of(text):
    shifts = []
    for part in text.split("f(n")[1:]:
        shifts.append(0 if part.startswith(")") else int(part[: part.index(")")]))
    return max(shifts) - min(shifts)


def residual_ok(text, values, k, order):
    """text evaluated at n = k with f(m) = values[m], relative to the size of
    the terms."""
    r = eval(text, {"n": k, "f": lambda m: values[m], "R": lambda p, q: p / q})
    scale = 1.0 + sum(abs(values[k + j]) for j in range(-8, order + 9) if k + j in values) + abs(k) ** 6
    return abs(r) <= 1e-10 * scale


@pytest.mark.parametrize("case", REF["general"], ids=lambda c: c["eq"])
def test_general_solutions_satisfy_the_recurrence(env, case):
    pool, n, ns = env
    sol = T.rsolve(build(case["eq"], ns), n, "f")
    consts = [c for c in (pool.symbol(f"C{i}", T.Domain.Real) for i in range(12)) if str(c) in str(sol).replace("(", " ").replace(")", " ").split()]
    assert len(consts) == case["constants"], str(sol)
    order = order_of(case["eq"])
    rng = random.Random(case["eq"])
    for trial in range(2):
        binding = {c: rng.randint(-9, 9) or 1 for c in consts}
        values = {}
        for m in range(-3, 26):
            binding[n] = m
            values[m] = ball(sol, binding).mid
        for k in range(-3, 26 - 8 - 1):
            assert residual_ok(case["eq"], values, k, order), (k, str(sol))


def exact_value(text):
    return eval(text, {"R": Fraction})


@pytest.mark.parametrize("case", REF["initial"], ids=lambda c: f'{c["eq"]} {c["initials"]}')
def test_initial_values_give_sympys_sequence(env, case):
    pool, n, ns = env
    iv = {int(k): build(v, {"R": pool.rational}) if "R(" in v else pool.integer(int(v)) for k, v in case["initials"].items()}
    sol = T.rsolve(build(case["eq"], ns), n, "f", iv)
    assert "C0" not in str(sol) and "C1" not in str(sol)
    for k, want in case["values"].items():
        got = ball(sol, {n: int(k)})
        w = Decimal(want)
        assert math.isclose(got.mid, float(w), rel_tol=1e-12, abs_tol=1e-12), (k, want, got, str(sol))
    for k, v in case["initials"].items():
        assert ball(sol, {n: int(k)}).contains(exact_value(v)) if Fraction(exact_value(v)).denominator == 1 else \
            math.isclose(ball(sol, {n: int(k)}).mid, float(exact_value(v)), rel_tol=1e-14)


@pytest.mark.parametrize("case", REF["homogeneous"], ids=lambda c: str(c["coeffs"]))
def test_homogeneous_closed_forms_are_exact(env, case):
    pool, n, ns = env
    init = [build(v, {"R": pool.rational}) if "R(" in v else pool.integer(int(v)) for v in case["initials"]]
    sol = T.solve_linear_recurrence_homogeneous(n, [tuple(c) for c in case["coeffs"]], init)
    for k, want in enumerate(case["values"]):
        b = ball(sol, {n: k})
        w = Fraction(want)
        assert b.rad < 1e-30 * (1 + abs(float(w))), (k, b)
        if w.denominator == 1:
            assert b.contains(int(w)), (k, want, b)
        else:
            assert math.isclose(b.mid, float(w), rel_tol=1e-14), (k, want, b)


def test_answers_named_by_the_reading_rules(env):
    pool, n, ns = env
    f = ns["f"]
    # Normalisation by the leading coefficient, merged shifts, shifted equations.
    same = [(2 * f(n + 1) - 4 * f(n), f(n + 1) - 2 * f(n)),
            (f(n + 1) + f(n) + f(n), f(n + 1) + 2 * f(n)),
            (f(n + 3) - f(n + 2), f(n + 1) - f(n))]
    for a, b in same:
        assert T.rsolve(a, n, "f") == T.rsolve(b, n, "f")
    # The right-hand side moves with the shift: f(n+3) - f(n+2) = n.
    sol = T.rsolve(f(n + 3) - f(n + 2) - n, n, "f")
    c0 = pool.symbol("C0", T.Domain.Real)
    for m in range(-3, 10):
        lhs = ball(sol, {n: m + 3, c0: 4}).mid - ball(sol, {n: m + 2, c0: 4}).mid
        assert math.isclose(lhs, m, abs_tol=1e-9)
    # An order-0 equation has only the zero solution.
    assert T.rsolve(3 * f(n + 2), n, "f") == pool.integer(0)


def test_repeated_root_and_binet(env):
    pool, n, _ = env
    I = pool.integer
    dbl = T.solve_linear_recurrence_homogeneous(n, [(4, 1), (-4, 1), (1, 1)], [I(1), I(4)])
    for k in range(0, 31):
        assert ball(dbl, {n: k}).contains((1 + k) * 2 ** k)
    fib = T.solve_linear_recurrence_homogeneous(n, [(-1, 1), (-1, 1), (1, 1)], [I(0), I(1)])
    assert "sqrt(5)" in str(fib)
    a, b = 0, 1
    for k in range(0, 31):
        assert ball(fib, {n: k}).contains(a)
        a, b = b, a + b
    assert ball(T.solve_linear_recurrence_homogeneous(n, [(-2, 1), (1, 1)], [I(3)]), {n: 10}).contains(3 * 2 ** 10)


def refusal(call):
    with pytest.raises(T.RsolveError) as ei:
        call()
    assert ei.value.remediation == REMEDIATION
    return ei.value.code, str(ei.value).split("\n")[0]


RSOLVE_REFUSALS = [
    # (equation, initials, code, message after "[code] ")
    ("n*f(n+1) - f(n)", None, "E-RSOLVE-002", "rsolve: nonlinear term in sequence variable — "),
    ("f(n+1)*f(n)", None, "E-RSOLVE-002", "rsolve: nonlinear term in sequence variable — "),
    ("f(2*n) - f(n)", None, "E-RSOLVE-001", "rsolve: recurrence variable must appear with coefficient 1 in each index"),
    ("f(I(5)) - f(n)", None, "E-RSOLVE-001", "rsolve: recurrence variable must appear with coefficient 1 in each index"),
    ("f(n + R(1, 2)) - f(n)", None, "E-RSOLVE-001", "rsolve: index shift must be an integer"),
    ("f(n**2) - f(n)", None, "E-RSOLVE-001",
     "rsolve: sequence index must be an affine integer shift of the recurrence variable"),
    ("f(n + m) - f(n)", None, "E-RSOLVE-001",
     "rsolve: sequence index must be an affine integer shift of the recurrence variable"),
    ("ff(n, I(1)) - f(n)", None, "E-RSOLVE-001", "rsolve: sequence applications must have exactly one index argument"),
    ("sin(f(n)) + f(n+1)", None, "E-RSOLVE-001", "rsolve: right-hand side still references the sequence"),
    ("f(n)**2 + f(n+1)", None, "E-RSOLVE-001", "rsolve: right-hand side still references the sequence"),
    ("n**2 + 1", None, "E-RSOLVE-001", "rsolve: no sequence term in equation"),
    ("f(n+1) - f(n) - I(2)**n", None, "E-RSOLVE-003", "rsolve: non-polynomial rhs: "),
    ("f(n+1) - f(n) - 1/n", None, "E-RSOLVE-003", "rsolve: non-polynomial rhs: "),
    ("f(n+5000) - f(n)", None, "E-RSOLVE-004",
     "rsolve: unsupported: recurrence order 5000 exceeds the supported maximum 4096"),
    ("f(n+2) + f(n)", None, "E-RSOLVE-004", "rsolve: unsupported: complex roots"),
    ("f(n+3) - 2*f(n)", None, "E-RSOLVE-004", "rsolve: unsupported: characteristic leftover degree 3"),
    ("f(n+4) - 2*f(n)", None, "E-RSOLVE-004", "rsolve: unsupported: characteristic leftover degree 4"),
    ("f(n+3) + f(n)", None, "E-RSOLVE-004", "rsolve: unsupported: complex characteristic roots"),
    ("f(n+4) - 2*f(n+2) - f(n+3) + 2*f(n+1)", None, "E-RSOLVE-004",
     "rsolve: unsupported: order-3+ with irreducible quadratic characteristic tail"),
    ("f(n+3) - f(n) - 1", None, "E-RSOLVE-004", "rsolve: unsupported: non-homogeneous order > 2 is not implemented"),
    # 1 a double characteristic root: the particular polynomial has degree 43.
    ("f(n+2) - 2*f(n+1) + f(n) - n**41", None, "E-RSOLVE-004", "rsolve: unsupported: particular solution (order 2) failed"),
    ("f(n+1) - f(n) - n**40", None, "E-RSOLVE-004", "rsolve: unsupported: particular solution (order 1) failed"),
    ("f(n+1) - 2*f(n) - n**41", None, "E-RSOLVE-004", "rsolve: unsupported: particular solution (order 1) failed"),
    ("f(n+2) - 3*f(n+1) + f(n) - n**43", None, "E-RSOLVE-004",
     "rsolve: unsupported: particular solution (order 2) failed"),
    ("f(n+2) - f(n+1) - f(n)", {0: 1}, "E-RSOLVE-005", "rsolve: initial values: need 2 initial values for order 2, got 1"),
    ("f(n+1) - f(n)", {}, "E-RSOLVE-005", "rsolve: initial values: need 1 initial values for order 1, got 0"),
    ("f(n+3) - 6*f(n+2) + 11*f(n+1) - 6*f(n)", {0: 1, 1: 2, 2: 3}, "E-RSOLVE-005",
     "rsolve: initial values: initial values for order > 2 not implemented"),
    # Singular initial data: the basis solutions 2^n and (-2)^n agree at 0 and 2.
    ("f(n+2) - 4*f(n)", {0: 1, 2: 4}, "E-RSOLVE-005",
     "rsolve: initial values: singular system: the basis solutions give a zero determinant at the indices 0 and 2"),
    ("f(n+2) - 4*f(n)", {-1: 1, 3: 4}, "E-RSOLVE-005",
     "rsolve: initial values: singular system: the basis solutions give a zero determinant at the indices -1 and 3"),
]


@pytest.mark.parametrize("eq,initials,code,text", RSOLVE_REFUSALS, ids=lambda v: str(v))
def test_rsolve_refusals(env, eq, initials, code, text):
    pool, n, ns = env
    m = pool.symbol("m")
    names = dict(ns, m=m, I=pool.integer, sin=T.sin, ff=lambda a, b: pool.func("f", [a, b]))
    e = build(eq, names)
    iv = None if initials is None else {k: pool.integer(v) for k, v in initials.items()}
    got_code, got_text = refusal(lambda: T.rsolve(e, n, "f", iv))
    assert got_code == code
    assert got_text.startswith(f"[{code}] {text}"), got_text


NONCONSTANT = "recurrences with non-constant coefficients are not supported (only constant rational coefficients are)"
SYMBOLIC = "symbolic coefficients are not supported (only constant rational coefficients are)"
NONLINEAR = "only linear recurrences are solved"


@pytest.mark.parametrize("eq, seq, says", [
    # Linear, but with a coefficient that depends on n: that is the reason given.
    ("f(n+1) - (n+1)*f(n)", "f(n)", ["depends on n: " + NONCONSTANT]),
    ("n*f(n+1) - f(n)", "f((n + 1))", ["the coefficient n of", "depends on n: " + NONCONSTANT]),
    ("f(n+1) - f(n)/n", "f(n)", ["depends on n: " + NONCONSTANT]),
    ("f(n+1) - sin(n)*f(n)", "f(n)", ["depends on n: " + NONCONSTANT]),
    ("f(n+1) - x*f(n)", "f(n)", ["is not a rational number: " + SYMBOLIC]),
    # Nonlinear indeed.
    ("f(n+1)*f(n) - 1", None, ["multiplies two applications of f: " + NONLINEAR]),
    ("f(n)**2*f(n+1) - f(n)", None, ["multiplies f by a power or a function of it: " + NONLINEAR]),
    ("sin(f(n))*f(n+1) + f(n)", None, ["multiplies f by a power or a function of it: " + NONLINEAR]),
])
def test_the_nonlinear_refusal_says_what_the_addend_holds(env, eq, seq, says):
    pool, n, ns = env
    names = dict(ns, x=pool.symbol("x"), sin=T.sin)
    code, text = refusal(lambda: T.rsolve(build(eq, names), n, "f"))
    assert code == "E-RSOLVE-002"
    assert text.startswith("[E-RSOLVE-002] rsolve: nonlinear term in sequence variable — "), text
    for part in says:
        assert part in text, text
    if seq is not None:
        assert f" of {seq} " in text, text


def test_singular_data_elsewhere_is_solved(env):
    pool, n, ns = env
    f = ns["f"]
    # Odd distance: 2^n and (-2)^n separate, so the data fix the solution.
    sol = T.rsolve(f(n + 2) - 4 * f(n), n, "f", {0: pool.integer(1), 1: pool.integer(4)})
    for k in range(0, 12):
        want = (3 * 2 ** k - (-2) ** k) // 2
        assert ball(sol, {n: k}).contains(want)


def test_rsolve_argument_errors(env):
    pool, n, ns = env
    f = ns["f"]
    eq = f(n + 1) - 2 * f(n)
    assert ball(T.rsolve(eq, n, "f", {0: pool.integer(1)}), {n: 5}).contains(32)
    with pytest.raises(TypeError, match="initials must be dict\\[int, Expr\\] or None"):
        T.rsolve(eq, n, "f", [1])
    with pytest.raises(TypeError):
        T.rsolve(eq, n, "f", {0: 1})
    other = T.ExprPool()
    with pytest.raises(T.PoolError):
        T.rsolve(eq, other.symbol("n"), "f")
    with pytest.raises(T.PoolError):
        T.rsolve(eq, n, "f", {0: other.integer(1)})


COMPLEX = ("recurrence order 2 is not supported with complex characteristic roots (the discriminant {} is negative): "
           "only real roots have a closed form here")
ZERO_LEADING = ("recurrence order {0} is not supported with a zero leading coefficient: the coefficient of u(n+{0}) "
                "must not be 0")

LREC_REFUSALS = [
    # u(n+2) = -u(n): x^2 + 1; u(n+2) + u(n+1) + 5/4 u(n): x^2 + x + 5/4.
    ([(1, 1), (0, 1), (1, 1)], 2, "E-REC-001", COMPLEX.format(-4)),
    ([(5, 4), (1, 1), (1, 1)], 2, "E-REC-001", COMPLEX.format(-4)),
    ([(3, 1), (1, 2), (1, 1)], 2, "E-REC-001", COMPLEX.format("-47/4")),
    ([(1, 1)], 1, "E-REC-001", "recurrence order 0 is not supported: the order must be 1 or 2"),
    ([], 0, "E-REC-001", "recurrence order 0 is not supported: the order must be 1 or 2"),
    ([(1, 1)] * 4, 3, "E-REC-001", "recurrence order 3 is not supported: the order must be 1 or 2"),
    ([(1, 1), (0, 1)], 1, "E-REC-001", ZERO_LEADING.format(1)),
    ([(1, 1), (1, 1), (0, 1)], 2, "E-REC-001", ZERO_LEADING.format(2)),
    ([(0, 1), (0, 1), (3, 1)], 2, "E-REC-001",
     "recurrence order 2 is not supported with the double characteristic root 0 (the coefficients of u(n) and u(n+1) "
     "are both 0): the closed form (u(0) + n*t)*r^n needs a root r other than 0"),
    ([(-1, 1), (-1, 1), (1, 1)], 1, "E-REC-002", "expected 2 initial value(s), got 1"),
    ([(1, 1), (0, 1), (1, 1)], 1, "E-REC-002", "expected 2 initial value(s), got 1"),
    ([(-2, 1), (1, 1)], 2, "E-REC-002", "expected 1 initial value(s), got 2"),
]


@pytest.mark.parametrize("coeffs,count,code,text", LREC_REFUSALS, ids=lambda v: str(v))
def test_linear_recurrence_refusals(env, coeffs, count, code, text):
    pool, n, _ = env
    with pytest.raises(T.LinearRecurrenceError) as ei:
        T.solve_linear_recurrence_homogeneous(n, coeffs, [pool.integer(1)] * count)
    assert ei.value.code == code
    assert ei.value.remediation == "use order 1 or 2 with rational coefficients; initials must match order"
    assert str(ei.value).split("\n")[0] == f"[{code}] {text}"


def test_linear_recurrence_argument_errors(env):
    pool, n, _ = env
    with pytest.raises(ZeroDivisionError, match="division by zero"):
        T.solve_linear_recurrence_homogeneous(n, [(1, 0), (1, 1)], [pool.integer(1)])
    with pytest.raises(T.PoolError):
        T.solve_linear_recurrence_homogeneous(n, [(-2, 1), (1, 1)], [T.ExprPool().integer(1)])


def test_budget_stops_the_solve_instead_of_a_partial_answer(env):
    pool, n, ns = env
    f = ns["f"]
    eq = f(n + 1) - 2 * f(n) - n ** 39
    T.push_budget(max_steps=30)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.rsolve(eq, n, "f", {0: pool.integer(0)})
    finally:
        T.pop_budget()
    sol = T.rsolve(eq, n, "f", {0: pool.integer(0)})
    # f(1) = 2 f(0) + 0^39 = 0, f(2) = 2 f(1) + 1 = 1, f(3) = 2 + 2^39.
    assert ball(sol, {n: 3}).contains(2 + 2 ** 39)


def test_signatures():
    assert T.rsolve.__text_signature__ == "(equation, n, seq_name, initials=None)"
    assert T.solve_linear_recurrence_homogeneous.__text_signature__ == "(n, coeffs, initials)"


def test_random_order2_initial_data_solved_or_refused_as_singular(env):
    """Random order-2 recurrences with real roots and data at random indices:
    the answer meets the data and the recurrence, and a refusal happens exactly
    when the basis values at the two indices are proportional."""
    pool, n, ns = env
    f = ns["f"]
    rng = random.Random(52)
    for _ in range(40):
        while True:
            B = Fraction(rng.choice([0, 0, -1, 2, 3, -3]), rng.choice([1, 2]))
            C = Fraction(rng.choice([-4, -2, -1, 1, 2]), rng.choice([1, 4]))
            D = B * B - 4 * C
            if D > 0 and 1 + B + C != 0:
                break
        i = rng.randint(-3, 5)
        j = i + rng.randint(1, 4)
        yi, yj = rng.randint(-5, 5), rng.randint(-5, 5)
        rhs_c = rng.randint(-3, 3)
        eq = f(n + 2) + pool.rational(B.numerator, B.denominator) * f(n + 1) + \
            pool.rational(C.numerator, C.denominator) * f(n) - rhs_c * n
        s = math.sqrt(D)
        r1, r2 = (-float(B) + s) / 2, (-float(B) - s) / 2
        det = r1 ** i * r2 ** j - r1 ** j * r2 ** i
        scale = abs(r1 ** i * r2 ** j) + abs(r1 ** j * r2 ** i)
        try:
            sol = T.rsolve(eq, n, "f", {i: pool.integer(yi), j: pool.integer(yj)})
        except T.RsolveError as e:
            assert e.code == "E-RSOLVE-005" and "singular system" in str(e)
            assert abs(det) <= 1e-12 * scale, (B, C, i, j)
            continue
        assert abs(det) > 1e-12 * scale, (B, C, i, j)
        vals = {m: ball(sol, {n: m}).mid for m in range(i - 2, j + 5)}
        assert math.isclose(vals[i], yi, abs_tol=1e-9) and math.isclose(vals[j], yj, abs_tol=1e-9), (B, C, i, j)
        for m in range(i - 2, j + 3):
            res = vals[m + 2] + float(B) * vals[m + 1] + float(C) * vals[m] - rhs_c * m
            assert abs(res) <= 1e-9 * (1 + abs(vals[m + 2]) + abs(vals[m + 1]) + abs(vals[m]) + abs(m)), (B, C, m)


# 1 a characteristic root of multiplicity m: the particular polynomial has
# degree deg rhs + m (up to 42 for order 2).
RESONANT = [
    "f(n+2) - 2*f(n+1) + f(n) - 1",
    "f(n+2) - 2*f(n+1) + f(n) - n**3 + 2*n",
    "f(n+2) - 3*f(n+1) + 2*f(n) - n",
    "f(n+2) - f(n) - 1",
    "3*f(n+2) - 6*f(n+1) + 3*f(n) - R(1, 2)*n**2",
    "f(n+2) - 2*f(n+1) + f(n) - n**40",
]


@pytest.mark.parametrize("eq", RESONANT)
def test_resonant_right_hand_sides_are_solved(env, eq):
    pool, n, ns = env
    sol = T.rsolve(build(eq, ns), n, "f")
    consts = [pool.symbol(f"C{i}", T.Domain.Real) for i in range(2)]
    assert all(str(c) in str(sol) for c in consts), str(sol)
    rng = random.Random(eq)
    for trial in range(2):
        binding = {c: rng.randint(-9, 9) or 1 for c in consts}
        values = {}
        for m in range(-3, 26):
            binding[n] = m
            values[m] = ball(sol, binding, bits=512).mid
        for k in range(-3, 26 - 8 - 1):
            assert residual_ok(eq, values, k, 2), (k, str(sol))


def test_double_root_one_with_initial_values_is_exact(env):
    """f(k+2) − 2f(k+1) + f(k) = 1, f(0) = f(1) = 0 is k(k−1)/2 exactly."""
    pool, n, ns = env
    f = ns["f"]
    sol = T.rsolve(f(n + 2) - 2 * f(n + 1) + f(n) - 1, n, "f", {0: pool.integer(0), 1: pool.integer(0)})
    for k in range(-5, 40):
        assert ball(sol, {n: k}).contains(k * (k - 1) // 2), (k, str(sol))


def test_a_byte_limit_on_a_large_power_of_the_rhs_stops_the_solve():
    """The right-hand side (n + h)^10 with h of 100001 bits expands to a
    polynomial of more than 1 MiB, admitted against the budget's byte
    limit. Under a smaller limit rsolve stops with E-BUDGET-004, never
    refusing the right-hand side as not a polynomial; once admitted, its
    answer is the sequence (f(2) checked exactly). Each call on a fresh
    pool: a pool keeps what it computed."""
    h = 2 ** 100000 + 1
    f2 = 2 * (2 * 1 + h ** 10) + (1 + h) ** 10

    def solve():
        pool = T.ExprPool()
        n = pool.symbol("n")
        f = lambda e: pool.func("f", [e])  # noqa: E731
        sol = T.rsolve(f(n + 1) - 2 * f(n) - (n + h) ** 10, n, "f", {0: pool.integer(1)})
        return T.evaluate(T.subs(sol, {n: pool.integer(2)}), {}, mode="exact").value

    assert solve() == f2
    def same(got, limit):
        assert got == f2, limit

    sweep_byte_limits(lambda _: solve(), same)
