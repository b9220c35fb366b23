"""integrate on genus-one square roots: answers in EllipticF, EllipticE and
EllipticPi (parameter m = k^2, arguments (phi, m) and (n, phi, m)).

Each answer is
- rebuilt in mpmath from its expression tree, with mpmath.ellipf, ellipe and
  ellippi in place of the built-ins, and compared with the value the system
  computes at random points (so the system's elliptic values and argument
  order agree with an independent implementation);
- differentiated back at 20 random points of one real piece;
- compared, as F(b) - F(a) on one real piece, with mpmath quadrature of the
  integrand.
"""

import random

import mpmath
import pytest

import tessaryn as T


def build(text):
    pool = T.ExprPool()
    x = pool.symbol("x")
    env = {"x": x, "sqrt": T.sqrt, "R": pool.rational}
    return pool, x, eval(text, env)  # noqa: S307 - fixed table


MP_FUNCS = {
    "sqrt": mpmath.sqrt,
    "asin": mpmath.asin,
    "acos": mpmath.acos,
    "atan": mpmath.atan,
    "log": mpmath.log,
    "EllipticF": mpmath.ellipf,
    "EllipticE": mpmath.ellipe,
    "EllipticPi": mpmath.ellippi,
}


def mp_value(e, t):
    """The value of expression e at x = t, computed by mpmath alone."""
    n = e.node()
    tag = n[0]
    if tag == "integer":
        return mpmath.mpf(int(n[1]))
    if tag == "rational":
        return mpmath.mpf(int(n[1])) / int(n[2])
    if tag == "symbol":
        if n[1] == "pi":
            return +mpmath.pi
        assert n[1] == "x"
        return mpmath.mpf(t)
    if tag == "add":
        return mpmath.fsum(mp_value(a, t) for a in n[1])
    if tag == "mul":
        v = mpmath.mpf(1)
        for a in n[1]:
            v *= mp_value(a, t)
        return v
    if tag == "pow":
        return mp_value(n[1], t) ** mp_value(n[2], t)
    if tag == "func":
        return MP_FUNCS[n[1]](*[mp_value(a, t) for a in n[2]])
    if tag == "piecewise":
        for cond, val in n[1]:
            c = cond.node()
            assert c[0] == "predicate" and c[1] == "lt"
            if mp_value(c[2][0], t) < mp_value(c[2][1], t):
                return mp_value(val, t)
        return mp_value(n[2], t)
    raise AssertionError(f"unexpected node {n}")


def functions_in(e, out):
    n = e.node()
    if n[0] == "func":
        out.add(n[1])
        for a in n[2]:
            functions_in(a, out)
    elif n[0] in ("add", "mul"):
        for a in n[1]:
            functions_in(a, out)
    elif n[0] == "pow":
        functions_in(n[1], out)
        functions_in(n[2], out)
    elif n[0] == "piecewise":
        for c, v in n[1]:
            functions_in(v, out)
        functions_in(n[2], out)
    return out


# (integrand, the route's step, functions the answer must hold, real pieces
# where the integrand is real: each an interval to sample)
CASES = [
    ("1/sqrt(x**3 - x)", "genus1_elliptic_firstkind_output", {"EllipticF"}, [(-0.98, -0.02), (1.02, 9)]),
    ("3/sqrt(x**3 + 1)", "genus1_elliptic_firstkind_output", {"EllipticF"}, [(-0.98, 9)]),
    # x(2x - 1)(x - 2): leading coefficient 2.
    ("1/sqrt(2*x**3 - 5*x**2 + 2*x)", "genus1_elliptic_firstkind_output", {"EllipticF"},
     [(0.02, 0.48), (2.02, 9)]),
    ("1/sqrt(x**4 + 1)", "genus1_elliptic_firstkind_output", {"EllipticF"}, [(-6, 6)]),
    ("1/sqrt((x**2 + 1)*(x**2 + 4))", "genus1_elliptic_firstkind_output", {"EllipticF"}, [(-6, 6)]),
    # 1/sqrt((1 - x^2)(1 - x^2/2)) written with one square root.
    ("2/sqrt((1 - x**2)*(2 - x**2))", "genus1_elliptic_firstkind_output", {"EllipticF"},
     [(-0.98, 0.98), (1.45, 6), (-6, -1.45)]),
    # -4 (x - 2)(x + 1)((x - 1/2)^2 + 1): negative leading coefficient.
    ("1/sqrt(10 - 3*x - x**2 + 8*x**3 - 4*x**4)", "genus1_elliptic_firstkind_output", {"EllipticF"},
     [(-0.98, 1.98)]),
    ("x/sqrt(x**3 - x)", "genus1_elliptic_higherkind_output", {"EllipticE"}, [(-0.98, -0.02), (1.02, 9)]),
    ("sqrt(x**3 - x)", "genus1_elliptic_higherkind_output", {"EllipticE"}, [(-0.98, -0.02), (1.02, 9)]),
    # sqrt(1 - x^2/4)/sqrt(1 - x^2) as one square root over (1 - x^2)(4 - x^2).
    ("(4 - x**2)/sqrt((1 - x**2)*(4 - x**2))", "genus1_elliptic_higherkind_output", {"EllipticE"},
     [(-0.98, 0.98), (2.05, 8), (-8, -2.05)]),
    ("x**2/sqrt(x**4 + 1)", "genus1_elliptic_higherkind_output", {"EllipticE"}, [(-6, 6)]),
    ("x**2*sqrt(x**3 - x)", "genus1_elliptic_higherkind_output", {"EllipticE"}, [(-0.98, -0.02), (1.02, 6)]),
    ("x**2/sqrt((x**2 - 1)*(x**2 - 4))", "genus1_elliptic_higherkind_output", {"EllipticE"},
     [(-0.95, 0.95), (2.05, 8), (-8, -2.05)]),
    # Third kind: finite poles off the roots of the radicand (each real piece
    # sampled on both sides of a pole inside it).
    ("1/((x - 3)*sqrt(x**3 - x))", "genus1_elliptic_higherkind_output", {"EllipticPi"},
     [(-0.98, -0.02), (1.02, 2.9), (3.1, 9)]),
    ("1/((1 - R(1, 3)*x**2)*sqrt((1 - x**2)*(1 - R(1, 2)*x**2)))", "genus1_elliptic_higherkind_output",
     {"EllipticPi"}, [(-0.98, 0.98), (1.45, 1.7), (1.76, 6), (-6, -1.76)]),
    ("1/((1 - 2*x**2)*sqrt((1 - x**2)*(1 - R(1, 2)*x**2)))", "genus1_elliptic_higherkind_output",
     {"EllipticPi", "log"}, [(-0.98, -0.72), (-0.69, 0.69), (0.72, 0.98), (1.45, 6), (-6, -1.45)]),
    ("1/((x**2 + 1)*sqrt((1 - x**2)*(1 - R(1, 2)*x**2)))", "genus1_elliptic_higherkind_output",
     {"EllipticPi"}, [(-0.98, 0.98), (1.45, 6), (-6, -1.45)]),
    ("1/((x**2 + 4)*sqrt(1 - x**4))", "genus1_elliptic_higherkind_output", {"EllipticPi"}, [(-0.98, 0.98)]),
    # Amplitudes of degree two: an arctangent or a logarithm as well.
    ("1/((x - 2)*sqrt(1 - x**4))", "genus1_elliptic_higherkind_output", {"EllipticPi", "atan"}, [(-0.98, 0.98)]),
    ("1/((x - R(1, 2))*sqrt(1 - x**4))", "genus1_elliptic_higherkind_output", {"EllipticPi", "log"},
     [(-0.98, 0.45), (0.55, 0.98)]),
    ("1/((x + 2)*sqrt(x**3 + 1))", "genus1_elliptic_higherkind_output", {"EllipticPi", "atan"}, [(-0.98, 9)]),
    # Complex poles at roots of the radicand (second kind).
    ("1/((x**2 + 1)*sqrt(1 - x**4))", "genus1_elliptic_higherkind_output", {"EllipticE"}, [(-0.98, 0.98)]),
    ("1/((x**2 + 1)*sqrt(x**3 + x))", "genus1_elliptic_higherkind_output", {"EllipticF"}, [(0.02, 9)]),
]


@pytest.mark.parametrize("text,step,names,pieces", CASES, ids=[c[0] for c in CASES])
def test_elliptic_answers(text, step, names, pieces):
    pool, x, f = build(text)
    r = T.integrate(f, x)
    F = r.value
    assert step in [s["rule"] for s in r.steps], str(F)
    assert names <= functions_in(F, set()), str(F)
    dF = T.diff(F, x).value
    rnd = random.Random(33)
    with mpmath.workdps(30):
        for lo, hi in pieces:
            # The system's values against mpmath's elliptic integrals.
            for _ in range(8):
                t = rnd.uniform(lo, hi)
                got = T.eval_expr(F, {x: t})
                assert got == pytest.approx(float(mp_value(F, t)), rel=1e-10, abs=1e-12), (str(F), t)
            # Differentiates back at 20 random points of the piece.
            for _ in range(20):
                t = rnd.uniform(lo, hi)
                want = T.eval_expr(f, {x: t})
                assert T.eval_expr(dF, {x: t}) == pytest.approx(want, rel=1e-9, abs=1e-12), (str(F), t)
            # F(b) - F(a) against quadrature on the piece.
            a, b = sorted(rnd.uniform(lo, hi) for _ in range(2))
            quad = mpmath.quad(lambda s: T.eval_expr(f, {x: float(s)}), [a, b])
            delta = T.eval_expr(F, {x: b}) - T.eval_expr(F, {x: a})
            assert delta == pytest.approx(float(quad), rel=1e-8, abs=1e-10), (str(F), a, b)


def test_elliptic_builtins_against_mpmath():
    pool = T.ExprPool()
    rnd = random.Random(7)
    for _ in range(20):
        phi = pool.rational(rnd.randint(-150, 150), 100)
        m = pool.rational(rnd.randint(-200, 95), 100)
        n = pool.rational(rnd.randint(-200, 60), 100)
        fp, fm, fn = (float(mpmath.mpf(int(v.node()[1])) / int(v.node()[2])) if v.node()[0] == "rational"
                      else float(int(v.node()[1])) for v in (phi, m, n))
        with mpmath.workdps(30):
            assert T.eval_expr(T.elliptic_f(phi, m), {}) == pytest.approx(float(mpmath.ellipf(fp, fm)), rel=1e-12)
            assert T.eval_expr(T.elliptic_e(phi, m), {}) == pytest.approx(float(mpmath.ellipe(fp, fm)), rel=1e-12)
            assert T.eval_expr(T.elliptic_pi(n, phi, m), {}) == pytest.approx(
                float(mpmath.ellippi(fn, fp, fm)), rel=1e-11)


@pytest.mark.parametrize(
    "text",
    [
        "1/sqrt(x**5 + 1)",  # genus two: no elliptic form
        "1/sqrt(x**3 - x) + x",  # a rational part as well
    ],
)
def test_no_elliptic_answer(text):
    pool, x, f = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError:
        return
    rules = [s["rule"] for s in r.steps]
    assert "genus1_elliptic_firstkind_output" not in rules
    assert "genus1_elliptic_higherkind_output" not in rules


def test_elliptic_builtins_as_balls():
    # The interval mode encloses the values at 128 bits; mpmath at 40 digits
    # must lie inside.
    pool = T.ExprPool()
    rnd = random.Random(11)
    for _ in range(10):
        p, q, k = rnd.randint(-140, 140), rnd.randint(-150, 90), rnd.randint(-150, 50)
        phi, m, n = pool.rational(p, 100), pool.rational(q, 100), pool.rational(k, 100)
        with mpmath.workdps(40):
            fp, fm, fn = mpmath.mpf(p) / 100, mpmath.mpf(q) / 100, mpmath.mpf(k) / 100
            for e, ref in [(T.elliptic_f(phi, m), mpmath.ellipf(fp, fm)),
                           (T.elliptic_e(phi, m), mpmath.ellipe(fp, fm)),
                           (T.elliptic_pi(n, phi, m), mpmath.ellippi(fn, fp, fm))]:
                r = T.evaluate(e, {}, mode="interval", precision_bits=128)
                assert r.status != "unsupported", (str(e), r.reason)
                b = r.enclosure
                assert mpmath.mpf(b.lo) <= ref <= mpmath.mpf(b.hi), (str(e), b.lo, b.hi, ref)
                assert b.rad < 1e-30 * (1 + abs(float(ref))), (str(e), b.rad)


@pytest.mark.parametrize("steps", [50, 2000, 6000, 9000, 12000, 15000, 18000])
def test_budget_stops_are_budget_errors(steps):
    # Wherever the step budget runs out (in the reduction, the fits or the
    # gate), the outcome is the answer or a budget error, never E-INT-001.
    pool, x, f = build("x**2/sqrt(x**4 + 1)")
    T.push_budget(max_steps=steps)
    try:
        r = T.integrate(f, x)
        assert "genus1_elliptic_higherkind_output" in [s["rule"] for s in r.steps]
    except T.BudgetExceededError as e:
        assert e.code == "E-BUDGET-002"
    finally:
        T.pop_budget()
    assert T.eval_expr(T.integrate(x, x).value, {x: 2.0}) == pytest.approx(2.0)


@pytest.mark.parametrize(
    "text,kind,m,c",
    [
        ("1/sqrt((1 - x**2)*(1 - R(1, 2)*x**2))", "F", mpmath.mpf(1) / 2, 1),
        ("3/sqrt((1 - x**2)*(4 - x**2))", "F", mpmath.mpf(1) / 4, mpmath.mpf(3) / 2),
        # sqrt(1 - x^2/3)/sqrt(1 - x^2) as one square root.
        ("(1 - R(1, 3)*x**2)/sqrt((1 - x**2)*(1 - R(1, 3)*x**2))", "E", mpmath.mpf(1) / 3, 1),
    ],
)
def test_jacobi_form_on_the_unit_interval(text, kind, m, c):
    # P = c (1 - x^2)(1 - m x^2): on (-1, 1) the answer is c' * F(asin x, m)
    # (or E), up to a constant: compared with mpmath's own values.
    pool, x, f = build(text)
    F = T.integrate(f, x).value
    ref = mpmath.ellipf if kind == "F" else mpmath.ellipe
    rnd = random.Random(5)
    base = T.eval_expr(F, {x: 0.0})
    for _ in range(10):
        t = rnd.uniform(-0.97, 0.97)
        want = c * ref(mpmath.asin(t), m)
        assert T.eval_expr(F, {x: t}) - base == pytest.approx(float(want), rel=1e-11, abs=1e-12), (str(F), t)


@pytest.mark.parametrize("n,m", [((1, 3), (1, 2)), ((-2, 1), (1, 3)), ((3, 4), (1, 4))])
def test_third_kind_on_the_unit_interval(n, m):
    # 1/((1 - n x^2) sqrt((1 - x^2)(1 - m x^2))) on (-1, 1) (n < 1: no pole
    # there) is EllipticPi(n, asin x, m) up to a constant, against mpmath's
    # ellippi(n, phi, m). n and m enter as exact fractions (the double
    # nearest 1/3 is another integrand).
    pool = T.ExprPool()
    x = pool.symbol("x")
    nq, mq = pool.rational(*n), pool.rational(*m)
    n, m = (mpmath.mpf(p) / q for p, q in (n, m))
    f = 1 / ((1 - nq * x**2) * T.sqrt((1 - x**2) * (1 - mq * x**2)))
    r = T.integrate(f, x)
    assert "genus1_elliptic_higherkind_output" in [s["rule"] for s in r.steps]
    F = r.value
    assert "EllipticPi" in functions_in(F, set()), str(F)
    rnd = random.Random(9)
    base = T.eval_expr(F, {x: 0.0})
    with mpmath.workdps(30):
        for _ in range(10):
            t = rnd.uniform(-0.97, 0.97)
            want = mpmath.ellippi(n, mpmath.asin(t), m)
            assert T.eval_expr(F, {x: t}) - base == pytest.approx(float(want), rel=1e-10, abs=1e-12), (str(F), t)


@pytest.mark.parametrize("steps", [100, 3000, 8000, 14000, 16000, 18000, 20000, 30000])
def test_budget_stops_in_third_kind_answers(steps):
    # The third-kind candidates (pole pairs, level points, the logarithmic
    # and odd-part terms, the fits and the gate) stop as budget errors too.
    pool, x, f = build("1/((x - 3)*sqrt(x**3 - x))")
    T.push_budget(max_steps=steps)
    try:
        r = T.integrate(f, x)
        assert "genus1_elliptic_higherkind_output" in [s["rule"] for s in r.steps]
    except T.BudgetExceededError as e:
        assert e.code == "E-BUDGET-002"
    finally:
        T.pop_budget()


# Integrands whose numbers lie within the recognition tolerance of simpler
# ones without being them: (integrand, interval inside one real piece).
NEAR_SIMPLER_CASES = [
    ("1/sqrt(x**3 - x + R(1, 10**15))", (1.5, 2.5)),
    ("(1 + R(1, 10**13))/sqrt(x**3 - x)", (1.5, 2.5)),
    ("1/sqrt(x**3 + 1 + R(1, 10**14))", (0.5, 2.0)),
    ("x/sqrt(x**3 - x + R(1, 10**15))", (1.5, 2.5)),
    ("1/((x**2 + 4 + R(1, 10**20))*sqrt(1 - x**4))", (-0.5, 0.5)),
    ("(4 - x**2)/sqrt((1 - x**2)*(4 + R(1, 10**20) - x**2))", (-0.5, 0.5)),
    ("x**2/sqrt(x**4 + 1 + R(1, 10**20))", (-1.5, 2.0)),
]


@pytest.mark.parametrize("text,interval", NEAR_SIMPLER_CASES, ids=[c[0] for c in NEAR_SIMPLER_CASES])
def test_integrands_near_simpler_ones(text, interval):
    # An answer (a refusal is allowed) has F(b) - F(a), rebuilt in mpmath at
    # 40 digits, equal to the quadrature of the exact integrand: the answer
    # of the simpler neighbour is off by about the small number.
    pool, x, f = build(text)
    try:
        F = T.integrate(f, x).value
    except T.IntegrationError:
        return
    a, b = interval
    with mpmath.workdps(40):
        env = {"sqrt": mpmath.sqrt, "R": lambda p, q: mpmath.mpf(p) / q}
        g = lambda t: eval(text, {**env, "x": t})  # noqa: S307, E731 - fixed table
        want = mpmath.quad(g, [a, b])
        got = mp_value(F, mpmath.mpf(b)) - mp_value(F, mpmath.mpf(a))
        assert abs(got - want) <= mpmath.mpf(10) ** -30 * abs(want), (str(F), got, want)


# Radicands written as products of polynomials, or with a coefficient that
# is a sum of numbers, whose roots are not those of the elliptic forms: dx/y
# and x dx/y on these genus-one curves have no residues and no elementary
# antiderivative, whatever the form the radicand is written in. An answer
# (in special functions) must match quadrature on the interval.
WRITTEN_RADICANDS = [
    ("1/sqrt(x*(x - 1)*(x - R(30000001, 10000000)))", (3.5, 5)),
    ("x/sqrt(x*(x - 1)*(x - R(30000001, 10000000)))", (3.5, 5)),
    ("1/sqrt((1 - x**2)*(R(400000001, 100000000) - x**2))", (-0.5, 0.5)),
    ("1/sqrt((1 + R(1, 2))*x**3 + 1)", (0.5, 2)),
]


@pytest.mark.parametrize("text,interval", WRITTEN_RADICANDS, ids=[c[0] for c in WRITTEN_RADICANDS])
def test_radicands_in_any_written_form(text, interval):
    pool, x, f = build(text)
    try:
        F = T.integrate(f, x).value
    except T.IntegrationError as e:
        assert e.code == "E-INT-004", str(e)
        return
    a, b = interval
    with mpmath.workdps(30):
        env = {"sqrt": mpmath.sqrt, "R": lambda p, q: mpmath.mpf(p) / q}
        want = mpmath.quad(lambda t: eval(text, {**env, "x": t}), [a, b])  # noqa: S307 - fixed table
        got = mp_value(F, mpmath.mpf(b)) - mp_value(F, mpmath.mpf(a))
        assert abs(got - want) <= mpmath.mpf(10) ** -20 * abs(want), (str(F), got, want)
