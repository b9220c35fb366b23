"""series_solve: coefficients against SymPy's Taylor series
(test_series_solve_reference.json) for cos/sin, J0 and the half-integer
Bessel pair; every returned series substituted back exactly with Fractions
(an evaluation of p·y'' + q·y' + r·y independent of the library's,
logarithmic partners included); the refusals E-ODE-040 to 043 (also of an
expansion point that is no finite number), the order
cap and the reported order; budget stops."""

import json
import os
from fractions import Fraction

import mpmath as mp
import pytest

import tessaryn as T

from test_dsolve import mp_function

with open(os.path.join(os.path.dirname(__file__), "test_series_solve_reference.json")) as f:
    REF = json.load(f)["coeffs"]


def ref(name, n):
    return [Fraction(c) for c in REF[name][:n]]


def poly(P, x, cs):
    """Σ cs[k] x^k as an Expr (cs are ints or Fractions)."""
    out = P.integer(0)
    for k, c in enumerate(cs):
        c = Fraction(c)
        if c:
            out = out + P.rational(c.numerator, c.denominator) * x ** k
    return out


def at(cs, i):
    return Fraction(cs[i]) if 0 <= i < len(cs) else Fraction(0)


def residual(p, q, r, rho, c, log=None, upto=0):
    """Coefficients 0 … upto-1 of t^(2-ρ)·(p y'' + q y' + r y) for y = t^ρ Σ c_k t^k
    (+ C·ln t·t^ρ₁ Σ a_k t^k with log = (C, ρ₁, a)); p, q, r coefficient lists."""
    rho = Fraction(rho)
    out = []
    for k in range(upto):
        s = Fraction(0)
        for j in range(min(len(c), k + 1)):
            e = rho + j
            s += at(p, k - j) * e * (e - 1) * c[j] + at(q, k - j - 1) * e * c[j] + at(r, k - j - 2) * c[j]
        if log is not None:
            C, rho1, a = log
            m = Fraction(rho1) - rho
            assert m.denominator == 1 and m >= 0
            kk = k - int(m)
            for j in range(min(len(a), kk + 1)):
                e = Fraction(rho1) + j
                s += C * (at(p, kk - j) * (2 * e - 1) * a[j] + at(q, kk - j - 1) * a[j])
        out.append(s)
    return out


def check_exact(sol, p, q, r):
    n = len(sol["solutions"][0]["coeffs"])
    v = next(i for i, cc in enumerate(p) if cc)
    first = sol["solutions"][0]
    for s in sol["solutions"]:
        c = [Fraction(cc) for cc in s["coeffs"]]
        log = None
        if s["log_coeff"] is not None:
            log = (Fraction(s["log_coeff"]), first["exponent"], [Fraction(cc) for cc in first["coeffs"]])
        assert all(w == 0 for w in residual(p, q, r, s["exponent"], c, log, n + v)), s


# (name, p, q, r as coefficient lists in x, expected exponents, log coefficient of the second solution)
EQUATIONS = [
    ("harmonic", [1], [], [1], [0, 0], None),
    ("airy", [1], [], [0, -1], [0, 0], None),
    ("legendre3", [1, 0, -1], [0, -2], [12], [0, 0], None),
    ("bessel0", [0, 0, 1], [0, 1], [0, 0, 1], [0, 0], Fraction(1)),
    ("bessel1", [0, 0, 1], [0, 1], [-1, 0, 1], [1, -1], Fraction(-1, 2)),
    ("bessel_half", [0, 0, 1], [0, 1], [Fraction(-1, 4), 0, 1], [Fraction(1, 2), Fraction(-1, 2)], None),
    ("gap3", [0, 0, 1], [], [-2], [2, -1], None),
    ("gap2_log", [0, 0, 4], [], [-3, 1], [Fraction(3, 2), Fraction(-1, 2)], Fraction(-1, 32)),
    ("noninteger_gap", [0, 0, 2], [0, 1, -1], [-1, 0, -1], [1, Fraction(-1, 2)], None),
    ("laguerre2", [0, 1], [1, -1], [2], [0, 0], Fraction(1)),
]


@pytest.mark.parametrize("name,p,q,r,exponents,log_coeff", EQUATIONS, ids=[e[0] for e in EQUATIONS])
def test_solutions_pass_exact_substitution(pool, name, p, q, r, exponents, log_coeff):
    P = pool
    x = P.symbol("x")
    for order in (12, 40):
        sol = T.series_solve(x, poly(P, x, p), poly(P, x, q), poly(P, x, r), P.integer(0), order)
        assert sol["kind"] == ("ordinary" if p[0] else "regular_singular")
        assert sol["order"] == order
        assert [s["exponent"] for s in sol["solutions"]] == exponents
        assert all(len(s["coeffs"]) == order for s in sol["solutions"])
        assert sol["solutions"][0]["log_coeff"] is None
        assert sol["solutions"][1]["log_coeff"] == log_coeff
        check_exact(sol, p, q, r)


def test_coefficients_match_sympy(pool):
    P = pool
    x = P.symbol("x")
    n = 14
    sol = T.series_solve(x, P.integer(1), P.integer(0), P.integer(1), P.integer(0), n)
    assert [Fraction(c) for c in sol["solutions"][0]["coeffs"]] == ref("cos", n)
    assert [Fraction(c) for c in sol["solutions"][1]["coeffs"]] == ref("sin", n)
    # About x0 = 1 the same coefficients, in powers of x - 1.
    sol1 = T.series_solve(x, P.integer(1), P.integer(0), P.integer(1), P.integer(1), n)
    assert sol1["solutions"][0]["coeffs"] == sol["solutions"][0]["coeffs"]
    bessel = T.series_solve(x, x ** 2, x, x ** 2, P.integer(0), n)
    assert [Fraction(c) for c in bessel["solutions"][0]["coeffs"]] == ref("besselj0", n)
    # x^2 y'' + x y' + (x^2 - 1/4) y: x^(1/2)·sin(x)/x and x^(-1/2)·cos(x).
    half = T.series_solve(x, x ** 2, x, x ** 2 - P.rational(1, 4), P.integer(0), n)
    assert [Fraction(c) for c in half["solutions"][0]["coeffs"]] == ref("sinc_num", n)
    assert [Fraction(c) for c in half["solutions"][1]["coeffs"]] == ref("cos", n)


def drop_order_term(expr):
    """The text of expr with its O(...) term replaced by 0."""
    text = str(expr)
    i = text.index("O(")
    depth, j = 0, i + 1
    while True:
        depth += {"(": 1, ")": -1}.get(text[j], 0)
        if depth == 0:
            break
        j += 1
    return text[:i] + "0" + text[j + 1:]


def test_expressions(pool):
    """The expr of a record evaluates (without its O term) to its truncated
    series; x0 != 0 gives a series in x - x0; a log partner carries log(x)."""
    P = pool
    x = P.symbol("x")
    mp.mp.dps = 30
    sol = T.series_solve(x, P.integer(1), P.integer(0), P.integer(1), P.integer(2), 10)
    f = mp_function(drop_order_term(sol["solutions"][0]["expr"]), ["x"])
    c = ref("cos", 10)
    h = mp.mpf("0.3")
    assert abs(f(2 + h) - sum(mp.mpf(cc.numerator) / cc.denominator * h ** k for k, cc in enumerate(c))) < 1e-25
    bessel = T.series_solve(x, x ** 2, x, x ** 2, P.integer(0), 10)
    partner = bessel["solutions"][1]
    g = mp_function(drop_order_term(partner["expr"]), ["x"])
    a = bessel["solutions"][0]["coeffs"]
    d = partner["coeffs"]
    t = mp.mpf("0.4")
    val = sum(mp.mpf(Fraction(cc).numerator) / Fraction(cc).denominator * t ** k for k, cc in enumerate(d))
    val += mp.log(t) * sum(mp.mpf(Fraction(cc).numerator) / Fraction(cc).denominator * t ** k for k, cc in enumerate(a))
    assert abs(g(t) - val) < 1e-25
    # Order 1: two coefficients computed, the requested order reported, one term kept.
    low = T.series_solve(x, P.integer(1), P.integer(0), P.integer(1), P.integer(0), 1)
    assert low["order"] == 1 and len(low["solutions"][0]["coeffs"]) == 2


def _zero(P):
    return P.integer(0)


def _const(P, x):
    return (P.integer(1), P.integer(0), P.integer(1))


POINT = "series_solve: not analytic at x₀: the expansion point x0 = "

REFUSALS = [
    (lambda P, x: (1 / x, P.integer(0), P.integer(1)), _zero, "E-ODE-040", "series_solve: not analytic at x₀: "),
    (lambda P, x: (x ** 3, P.integer(0), P.integer(1)), _zero, "E-ODE-041", "series_solve: irregular singular point"),
    (lambda P, x: (x ** 2, P.integer(0), P.integer(1)), _zero, "E-ODE-042", "series_solve: irrational indicial roots"),
    (lambda P, x: (P.integer(0), x, P.integer(1)), _zero, "E-ODE-043",
     "series_solve: leading coefficient p(x) is identically zero"),
    (lambda P, x: (x ** 20, P.integer(0), P.integer(1)), _zero, "E-ODE-043", "series_solve: leading coefficient"),
    # A point that is no finite number is refused even with constant
    # coefficients, which would otherwise expand about it without complaint.
    (_const, lambda P: P.float(float("nan")), "E-ODE-040", POINT + "NaN is not a finite number"),
    (_const, lambda P: P.float(float("inf")), "E-ODE-040", POINT + "inf is not a finite number"),
    (_const, lambda P: P.float(float("-inf")), "E-ODE-040", POINT + "-inf is not a finite number"),
    (_const, lambda P: P.pos_infinity(), "E-ODE-040", POINT + "∞ is not a finite number"),
    (_const, lambda P: -1 * P.pos_infinity(), "E-ODE-040", POINT),
    (lambda P, x: (x, P.integer(1), x), lambda P: 2 * P.float(float("nan")) + 1, "E-ODE-040", POINT),
]


@pytest.mark.parametrize("make,point,code,text", REFUSALS)
def test_refusals(pool, make, point, code, text):
    P = pool
    x = P.symbol("x")
    p, q, r = make(P, x)
    with pytest.raises(T.OdeError) as info:
        T.series_solve(x, p, q, r, point(P), 6)
    assert info.value.code == code and str(info.value).startswith(f"[{code}] {text}"), str(info.value)


def test_order_cap_and_budget(pool):
    P = pool
    x = P.symbol("x")
    one, zero = P.integer(1), P.integer(0)
    with pytest.raises(ValueError):
        T.series_solve(x, one, zero, one, zero, 2 ** 20 + 1)
    with pytest.raises((ValueError, TypeError, OverflowError)):
        T.series_solve(x, one, zero, one, zero, -1)
    T.push_budget(max_steps=20)
    with pytest.raises(T.BudgetExceededError):
        T.series_solve(x, x ** 2, x, x ** 2, zero, 5000)
    T.pop_budget()
    assert T.series_solve(x, one, zero, one, zero, 8)["kind"] == "ordinary"
