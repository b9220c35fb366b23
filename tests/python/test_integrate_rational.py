"""integrate on rational functions of x over Q: random integrands with
repeated linear factors, irreducible quadratics and cubics, and factors of
higher degree. Every antiderivative is differentiated back numerically
(central differences against mpmath's value of the integrand), exactly when
it is made of rational functions and logarithms only (diff, then cancel to
0), and integrated between poles: F(b) - F(a) agrees with mpmath's
quadrature, so no arctangent jumps inside an interval free of poles."""

import math
import random

import mpmath
import pytest

import tessaryn as T

mpmath.mp.dps = 30


def poly_text(coeffs):
    return " + ".join(f"({c})*x**{k}" for k, c in enumerate(coeffs) if c) or "0"


def random_case(rnd, kinds):
    """(numerator text, list of (factor text, multiplicity))."""
    factors = []
    for kind in kinds:
        if kind == "linear":
            factors.append((f"(x - ({rnd.randint(-5, 5)}))", rnd.choice([1, 1, 2, 3])))
        elif kind == "quadratic":
            b = rnd.randint(-3, 3)
            c = rnd.randint(b * b // 4 + 1, b * b // 4 + 6)  # b^2 < 4c: irreducible over R
            factors.append((f"(x**2 + ({b})*x + ({c}))", rnd.choice([1, 1, 2])))
        elif kind == "real quadratic":
            factors.append((f"(x**2 - {rnd.choice([2, 3, 5, 7])})", 1))
        elif kind == "cubic":
            factors.append((f"(x**3 + ({rnd.randint(-3, 3)})*x + ({rnd.choice([-3, -2, 2, 3, 5])}))", rnd.choice([1, 1, 2])))
        elif kind == "quartic":
            factors.append((f"(x**4 + ({rnd.randint(-2, 2)})*x**2 + ({rnd.randint(1, 4)}))", 1))
    deg = sum(factor_degree(f) * m for f, m in factors)
    num_deg = rnd.randint(0, deg + 1)
    num = [rnd.randint(-6, 6) for _ in range(num_deg + 1)]
    if not any(num):
        num[0] = 1
    return poly_text(num), factors


def factor_degree(f):
    return 1 if "x**" not in f else int(f.split("x**")[1][0])


def text_of(num, factors):
    den = "*".join(f"{f}**{m}" for f, m in factors)
    return f"({num})/({den})"


def tess(text, pool, x):
    return eval(text, {"__builtins__": {}}, {"x": x})  # noqa: S307


def mp_value(text, t):
    return eval(text, {"__builtins__": {}}, {"x": mpmath.mpf(t)})  # noqa: S307


FUNCS = {"log": mpmath.log, "atan": mpmath.atan, "sqrt": mpmath.sqrt, "exp": mpmath.exp}


def mp_eval(e, env):
    """An expression's value in mpmath (complex, principal branches); RootSums by their roots."""
    n = e.node()
    tag = n[0]
    if tag == "integer":
        return mpmath.mpf(int(n[1]))
    if tag == "rational":
        return mpmath.mpf(int(n[1])) / int(n[2])
    if tag == "symbol":
        return env[n[1]]
    if tag == "add":
        return mpmath.fsum(mp_eval(c, env) for c in n[1])
    if tag == "mul":
        out = mpmath.mpf(1)
        for c in n[1]:
            out *= mp_eval(c, env)
        return out
    if tag == "pow":
        b, k = mp_eval(n[1], env), mp_eval(n[2], env)
        if k == int(mpmath.re(k)) and mpmath.im(k) == 0:
            return b ** int(mpmath.re(k))
        return mpmath.power(b, k)
    if tag == "func":
        return FUNCS[n[1]](*[mp_eval(c, env) for c in n[2]])
    if tag == "root_sum":
        poly, var, body = n[1], n[2].node()[1], n[3]
        key = str(poly)
        if key not in ROOTS:
            ROOTS[key] = poly_roots(poly, var, env)
        return mpmath.fsum(mp_eval(body, {**env, var: r}) for r in ROOTS[key])
    raise AssertionError(f"unexpected node {tag}")


ROOTS = {}


def poly_roots(poly, var, env):
    pts = [mpmath.mpf(k) for k in range(13)]
    vals = [mp_eval(poly, {**env, var: p}) for p in pts]
    A = mpmath.matrix([[p ** (12 - j) for j in range(13)] for p in pts])
    coeffs = list(mpmath.lu_solve(A, mpmath.matrix(vals)))
    while abs(coeffs[0]) < mpmath.mpf(10) ** -15:
        coeffs.pop(0)
    return mpmath.polyroots(coeffs, maxsteps=400, extraprec=100)


def value(F, x, t):
    """Re F(t) in mpmath."""
    return mpmath.re(mp_eval(F, {"x": mpmath.mpf(t)}))


def real_poles(factors):
    out = []
    for f, _ in factors:
        for r in mpmath.polyroots(mpmath_poly_coeffs(f), maxsteps=200, extraprec=60):
            if abs(mpmath.im(r)) < 1e-12:
                out.append(float(mpmath.re(r)))
    return sorted(out)


def mpmath_poly_coeffs(f):
    # Coefficients (highest first) of a factor text, by sampling and solving.
    deg = factor_degree(f)
    pts = [mpmath.mpf(k) for k in range(deg + 1)]
    vals = [mp_value(f, p) for p in pts]
    A = mpmath.matrix([[p ** (deg - j) for j in range(deg + 1)] for p in pts])
    # The factors have integer coefficients: rounding removes the solve's
    # noise, which can keep polyroots from converging at a double root.
    return [mpmath.nint(c) for c in mpmath.lu_solve(A, mpmath.matrix(vals))]


def check_numeric(F, x, text, poles, rnd):
    compared = 0
    for _ in range(40):
        t = rnd.uniform(-6.0, 6.0)
        if any(abs(t - p) < 0.05 for p in poles):
            continue
        want = float(mp_value(text, t))
        if abs(want) > 1e5:
            continue
        h = mpmath.mpf(10) ** -10
        got = float((value(F, x, t + h) - value(F, x, t - h)) / (2 * h))
        assert got == pytest.approx(want, rel=1e-8, abs=1e-9), (text, str(F), t)
        compared += 1
        if compared >= 8:
            break
    assert compared >= 4, (text, str(F))


def check_definite(F, x, text, poles):
    # Intervals between consecutive real poles (and beyond them), shrunk a little.
    edges = [-7.0] + poles + [7.0]
    checked = 0
    for lo, hi in zip(edges, edges[1:]):
        if hi - lo < 0.3:
            continue
        a, b = lo + 0.1, hi - 0.1
        want = mpmath.quad(lambda t: mp_value(text, t), [a, (a + b) / 2, b])
        got = value(F, x, b) - value(F, x, a)
        assert float(got) == pytest.approx(float(want), rel=1e-9, abs=1e-9), (text, str(F), a, b)
        checked += 1
    assert checked >= 1


def has_node(F, names):
    s = str(F)
    return any(n in s for n in names)


KINDS = [
    ["linear"], ["linear", "linear"], ["quadratic"], ["linear", "quadratic"], ["real quadratic"],
    ["cubic"], ["linear", "cubic"], ["quadratic", "quadratic"], ["quartic"], ["linear", "real quadratic", "quadratic"],
    ["cubic", "quadratic"], ["linear", "linear", "linear"],
]


def cases():
    rnd = random.Random(20261215)
    out = []
    for i in range(48):
        num, factors = random_case(rnd, KINDS[i % len(KINDS)])
        out.append((text_of(num, factors), factors))
    return out


@pytest.mark.parametrize("text,factors", cases())
def test_random_rational_functions_differentiate_back_and_integrate_between_poles(text, factors):
    pool = T.ExprPool()
    x = pool.symbol("x")
    f = tess(text, pool, x)
    r = T.integrate(f, x)
    F = r.value
    assert r.steps[0]["rule"] in ("rational_function_integration",), (text, r.steps[0])
    poles = real_poles(factors)
    rnd = random.Random(len(text))
    check_numeric(F, x, text, poles, rnd)
    check_definite(F, x, text, poles)
    if not has_node(F, ("sqrt", "atan", "RootSum")):
        assert str(T.cancel(T.diff(F, x).value - f)) == "0", (text, str(F))


@pytest.mark.parametrize("text,shape", [
    # Residues in Q: logarithms only, one per distinct residue.
    ("1/(x**2 + x)", "log"),
    ("x**3/(x**4 - 1)", "log"),
    ("(2*x + 1)/(x**2 + x + 7)", "log"),
    # Irreducible quadratic: an arctangent of a linear argument.
    ("1/(x**2 + 1)", "atan"),
    ("1/(x**2 + 2*x + 5)", "atan"),
    # Residues in a quadratic field: real logarithms and arctangents of polynomials.
    ("1/(x**4 + 1)", "atan"),
    ("1/(x**6 + 1)", "atan"),
    ("(x**2 - 3)/(x**4 + 3*x**2 + 1)", "log"),
    # Residues +-3i: the quadratic field is Q(i) with a rational square root.
    ("x/(x**4 + 9)", "atan"),
    ("(x**3 + x)/(x**4 + 9)", "atan"),
    # A cubic residue polynomial: a RootSum.
    ("1/(x**3 + 2)", "RootSum"),
    ("1/(x**5 + x + 1)", "RootSum"),
])
def test_answer_shapes(text, shape):
    pool = T.ExprPool()
    x = pool.symbol("x")
    f = tess(text, pool, x)
    F = T.integrate(f, x).value
    assert shape in str(F), (text, str(F))
    check_numeric(F, x, text, [-1.0, 1.0, -3 ** 0.5, 3 ** 0.5, -(2 ** (1 / 3)), -0.7549], random.Random(1))


def test_arctangents_stay_continuous_across_the_real_line():
    # 1/(x^4 + 1) over [-5, 5] and 1/(x^6 + 1) over [-3, 4]: no jump anywhere.
    for text, a, b in [("1/(x**4 + 1)", -5.0, 5.0), ("1/(x**6 + 1)", -3.0, 4.0), ("(x**2+1)/(x**4+x**2+1)", -4.0, 2.0),
                       ("x**2/(x**4 + 2*x**3 + 5*x**2 + 4*x + 5)", -6.0, 6.0)]:
        pool = T.ExprPool()
        x = pool.symbol("x")
        F = T.integrate(tess(text, pool, x), x).value
        want = mpmath.quad(lambda t: mp_value(text, t), [a, 0, b])
        assert float(value(F, x, b) - value(F, x, a)) == pytest.approx(float(want), rel=1e-12), (text, str(F))


def test_tiny_discriminant_is_decided_exactly():
    # x^2 + x + 1/4 + 1e-20: the discriminant -4e-20 is not zero, so the
    # factor is irreducible and the answer is an arctangent, not a double root.
    pool = T.ExprPool()
    x = pool.symbol("x")
    eps = pool.rational(1, 10 ** 20)
    f = 1 / (x ** 2 + x + pool.rational(1, 4) + eps)
    F = T.integrate(f, x).value
    assert "atan" in str(F)
    # F(1) - F(-2) = [2/sqrt(4 eps) * atan((2x + 1)/sqrt(4 eps))] ~ pi/sqrt(eps).
    want = mpmath.quad(lambda t: 1 / (t ** 2 + t + mpmath.mpf(1) / 4 + mpmath.mpf(10) ** -20), [-2, -0.5, 1])
    got = value(F, x, 1.0) - value(F, x, -2.0)
    assert float(got) == pytest.approx(float(want), rel=1e-9)


def test_polynomials_and_non_rational_integrands_go_to_the_other_methods():
    pool = T.ExprPool()
    x = pool.symbol("x")
    r = T.integrate(3 * x ** 2 + 1, x)
    assert r.steps[0]["rule"] != "rational_function_integration"
    a = pool.symbol("a")
    r = T.integrate(1 / (x + a), x)  # a parameter: not over Q
    assert all(s["rule"] != "rational_function_integration" for s in r.steps)


@pytest.mark.parametrize("text", ["x*atan(x)", "x**2*atan(x)", "atan(x)/x**2", "x**3*atan(2*x)", "x*log(x**2 + 1)"])
def test_by_parts_reaches_rational_remainders(text):
    # u = atan or log: what is left after one integration by parts is a
    # rational function, integrated exactly however large it is.
    pool = T.ExprPool()
    x = pool.symbol("x")
    fns = {"atan": lambda a: pool.func("atan", [a]), "log": lambda a: pool.func("log", [a]), "x": x}
    F = T.integrate(eval(text, {"__builtins__": {}}, fns), x).value  # noqa: S307
    mp = {"atan": mpmath.atan, "log": mpmath.log}
    for t in (0.4, 1.3, 2.7, -1.9):
        want = eval(text, {"__builtins__": {}}, {**mp, "x": mpmath.mpf(t)})  # noqa: S307
        h = mpmath.mpf(10) ** -10
        got = (value(F, x, t + h) - value(F, x, t - h)) / (2 * h)
        assert float(got) == pytest.approx(float(want), rel=1e-8), (text, str(F), t)
