"""Sums, products and WZ pairs: values against SymPy's (test_sum_reference.json,
written by test_sum_reference_make.py), the identities the answers must
satisfy, the refusals with their codes and texts, and budget stops."""
import json
import math
import random
import re
from decimal import Decimal, getcontext
from fractions import Fraction
from pathlib import Path

import pytest

import tessaryn as T

REF = json.loads(Path(__file__).with_name("test_sum_reference.json").read_text())


@pytest.fixture
def env():
    pool = T.ExprPool()
    k = pool.symbol("k", T.Domain.Integer)
    n = pool.symbol("n", T.Domain.Integer)
    x = pool.symbol("x")
    ns = {"k": k, "n": n, "x": x, "G": T.gamma, "R": pool.rational, "I": pool.integer,
          "binomial": lambda a, b: pool.func("binomial", [a, b]),
          "factorial": lambda a: pool.func("factorial", [a])}
    return pool, k, n, x, ns


def build(text, ns):
    return eval(text, dict(ns))


def close(a, b, tol=1e-9):
    return math.isclose(a, b, rel_tol=tol, abs_tol=tol)


def value_at(expr, bindings):
    return T.eval_expr(expr, {s: float(v) for s, v in bindings.items()})


@pytest.mark.parametrize("case", REF["sums"], ids=lambda c: c["term"])
def test_definite_sums_match_sympy_and_telescope(env, case):
    pool, k, n, x, ns = env
    f = build(case["term"], ns)
    lo = case["lo"]
    r = T.sum_definite(f, k, pool.integer(lo), n)
    assert [s["rule"] for s in r.steps] == ["gosper_definite_telescope"]
    for nv, want in case["values"].items():
        assert close(value_at(r.value, {n: int(nv)}), float(want)), (nv, want)
    # The antidifference telescopes back to the summand.
    t = T.sum_indefinite(f, k)
    assert [s["rule"] for s in t.steps] == ["gosper_indefinite"]
    for kv in range(max(lo, 1) + 2, max(lo, 1) + 7):
        diff = value_at(t.value, {k: kv + 1}) - value_at(t.value, {k: kv})
        assert close(diff, value_at(f, {k: kv}), 1e-8)


@pytest.mark.parametrize("text", REF["not_summable"])
def test_terms_without_hypergeometric_antidifference_are_refused(env, text):
    pool, k, n, x, ns = env
    with pytest.raises(T.SumError) as info:
        T.sum_indefinite(build(text, ns), k)
    assert info.value.code == "E-SUM-002"
    assert str(info.value).startswith("[E-SUM-002] sum: term is not Gosper-summable")


@pytest.mark.parametrize("case", REF["finite_sums"], ids=lambda c: f'{c["term"]}[{c["lo"]},{c["hi"]}]')
def test_integer_bounds_follow_karr_for_reversed_ranges(env, case):
    pool, k, n, x, ns = env
    r = T.sum_definite(build(case["term"], ns), k, pool.integer(case["lo"]), pool.integer(case["hi"]))
    assert close(value_at(r.value, {}), float(case["value"]))


@pytest.mark.parametrize("case", REF["geometric"], ids=lambda c: c["term"])
def test_symbolic_geometric_series(env, case):
    pool, k, n, x, ns = env
    r = T.sum_definite(build(case["term"], ns), k, pool.integer(case["lo"]), n)
    [step] = r.steps
    assert step["rule"] == "geometric_symbolic_ratio"
    assert len(step["side_conditions"]) == 1 and step["side_conditions"][0].endswith("≠ 0")
    for p in case["points"]:
        assert close(value_at(r.value, {x: Fraction(p["x"]), n: p["hi"]}), float(p["value"]))


def test_geometric_series_with_symbolic_base_is_not_an_indefinite_sum(env):
    pool, k, n, x, ns = env
    with pytest.raises(T.SumError) as info:
        T.sum_indefinite(x**k, k)
    assert str(info.value).startswith("[E-SUM-001] sum: not hypergeometric: geometric base must be a rational constant")


def test_basel_values_agree_with_zeta_to_thirty_digits(env):
    pool, k, n, x, ns = env
    getcontext().prec = 60
    pi = Decimal(REF["basel"]["pi"])
    for p in range(2, 62, 2):
        c = 3 if p % 4 == 0 else 1
        r = T.sum_definite(pool.integer(c) / k**p, k, pool.integer(1), pool.pos_infinity())
        assert [s["rule"] for s in r.steps] == ["basel_zeta_even"]
        # The value is C·ρ·π^p: read the rational factors and the power of pi.
        coeff, power = Fraction(1), 0
        for fac in r.value.node()[1]:
            node = fac.node()
            if node[0] == "integer":
                coeff *= int(node[1])
            elif node[0] == "rational":
                coeff *= Fraction(int(node[1]), int(node[2]))
            else:
                assert node[0] == "pow" and str(node[1]) == "pi"
                power = int(str(node[2]))
        assert power == p
        ours = Decimal(coeff.numerator) / Decimal(coeff.denominator) * pi**p
        want = c * Decimal(REF["basel"]["zeta"][str(p)])
        assert abs(ours - want) <= want * Decimal("1e-30")


@pytest.mark.parametrize("f, lo, why", [
    ("1/k**2", 2, "the term has no hypergeometric antidifference (Gosper's algorithm finds none)"),
    ("1/k**3", 1, "the term has no hypergeometric antidifference (Gosper's algorithm finds none)"),
    ("1/k**62", 1, "the term has no hypergeometric antidifference (Gosper's algorithm finds none)"),
    ("T.sin(k)", 1, "the term is not hypergeometric (unsupported hypergeometric factor `sin`)"),
])
def test_infinite_sums_without_a_closed_form_say_so(env, f, lo, why):
    pool, k, n, x, ns = env
    with pytest.raises(T.SumError) as info:
        T.sum_definite(eval(f, dict(ns, T=T)), k, pool.integer(lo), pool.pos_infinity())
    assert info.value.code == "E-SUM-002"
    assert str(info.value).startswith(
        "[E-SUM-002] sum: term is not Gosper-summable — no recognised infinite closed form: " + why)


def bound_of(pool, b):
    return {"oo": pool.pos_infinity(), "-oo": -pool.pos_infinity()}.get(b) or pool.integer(b)


# Infinite ranges whose limit the limit engine does not reach (Gamma ratios
# of arguments that differ by non-integers): a refusal is allowed there,
# never another value.
UNDECIDED_PRODUCTS = {"(2*k-1)/(2*k)", "4*k**2/(4*k**2-1)", "(3*k+3)/(3*k+1)"}


@pytest.mark.parametrize("case", REF["infinite_sums"], ids=lambda c: f'{c["term"]}[{c["lo"]},{c["hi"]}]')
def test_infinite_sums_are_limits_of_their_partial_sums(env, case):
    pool, k, n, x, ns = env
    f, lo, hi = build(case["term"], ns), bound_of(pool, case["lo"]), bound_of(pool, case["hi"])
    want = case["limit"]
    if want in ("oo", "-oo", "none"):
        with pytest.raises(T.SumError) as info:
            T.sum_definite(f, k, lo, hi)
        assert info.value.code == "E-SUM-002"
        text = str(info.value)
        assert text.startswith("[E-SUM-002] sum: term is not Gosper-summable — ")
        if want == "none":
            assert "no recognised infinite closed form: the partial sums" in text and "was not decided" in text
        else:
            grows = "grow without bound" if want == "oo" else "decrease without bound"
            assert "the sum diverges: its partial sums" in text and grows in text, text
        return
    r = T.sum_definite(f, k, lo, hi)
    assert [s["rule"] for s in r.steps] == ["gosper_definite_telescope"]
    assert close(value_at(r.value, {}), float(want), 1e-12)


# Geometric series whose ratio is within 10^-30 of 1 (or of -1), times
# a + b·k: the partial sums tend to a·S0 + b·S1 with S0 = r^lo/(1 - r) and
# S1 = r^lo (lo (1 - r) + r)/(1 - r)^2, which no double tells apart from a
# divergent series. The reference is that value in exact fractions; a
# ratio just above 1 diverges.
@pytest.mark.parametrize("a, b, r, lo", [
    (1, 0, 1 - Fraction(1, 10 ** 30), 0),
    (3, 0, 1 - Fraction(1, 10 ** 25), 5),
    (0, 1, 1 - Fraction(1, 10 ** 30), 0),
    (1, 0, Fraction(-1, 2), 0),
    (3, 1, Fraction(-1, 2), 0),
    (2, 0, -(1 - Fraction(1, 10 ** 20)), 1),
])
def test_geometric_series_with_a_ratio_near_one(env, a, b, r, lo):
    pool, k, n, x, ns = env
    near = r == 1 - Fraction(1, 10 ** 30)
    ratio = pool.integer(1) - pool.integer(10) ** -30 if near else pool.rational(r.numerator, r.denominator)
    res = T.sum_definite((a + b * k) * ratio ** k, k, pool.integer(lo), pool.pos_infinity())
    s0 = r ** lo / (1 - r)
    s1 = r ** lo * (lo * (1 - r) + r) / (1 - r) ** 2
    want = a * s0 + b * s1
    assert close(value_at(res.value, {}), float(want), 1e-13), (str(res.value), want)
    with pytest.raises(T.SumError) as info:
        T.sum_definite((pool.integer(1) + pool.integer(10) ** -30) ** k, k, pool.integer(0), pool.pos_infinity())
    assert "grow without bound" in str(info.value)


@pytest.mark.parametrize("case", REF["infinite_products"], ids=lambda c: f'{c["term"]}[{c["lo"]},{c["hi"]}]')
def test_infinite_products_are_limits_of_their_partial_products(env, case):
    pool, k, n, x, ns = env
    f, lo, hi = build(case["term"], ns), bound_of(pool, case["lo"]), bound_of(pool, case["hi"])
    want = case["limit"]
    if want == "none" or case["term"] in UNDECIDED_PRODUCTS:
        try:
            r = T.product_definite(f, k, lo, hi)
        except T.ProductError as e:
            assert e.code == "E-PROD-004"
            text = str(e)
            assert "is not substituted into the closed form: the product" in text and "was not decided" in text
            return
        assert want != "none", r.value
    else:
        r = T.product_definite(f, k, lo, hi)
    [step] = r.steps
    assert step["rule"] in ("product_definite", "product_definite_zero")
    if want in ("oo", "-oo"):
        assert r.value == (pool.pos_infinity() if want == "oo" else -pool.pos_infinity()), r.value
    else:
        assert close(value_at(r.value, {}), float(want), 1e-12), r.value


BIG = [2**63 - 1, 2**63, 2**64 + 1, 10**30]


def mp_value(e):
    """The value of an expression of numbers, sums, products, powers and
    gamma at 120 digits (mpmath's gamma of a big integer argument keeps the
    ratio of two gammas exact to that precision)."""
    import mpmath
    node = e.node()
    kind = node[0]
    if kind == "integer":
        return mpmath.mpf(int(node[1]))
    if kind == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if kind == "add":
        return mpmath.fsum(mp_value(a) for a in node[1])
    if kind == "mul":
        return mpmath.fprod(mp_value(a) for a in node[1])
    if kind == "pow":
        return mp_value(node[1]) ** mp_value(node[2])
    if kind == "func" and node[1] == "gamma":
        return mpmath.gamma(mp_value(node[2][0]))
    raise AssertionError(node)


def agrees(e, want):
    import mpmath
    with mpmath.workdps(120):
        got = mp_value(e)
        return got == want if want == 0 else abs(got / mpmath.mpf(want.numerator) * want.denominator - 1) < 1e-80


@pytest.mark.parametrize("c", BIG)
def test_big_integer_coefficients_and_bounds_are_read_exactly(env, c):
    pool, k, n, x, ns = env
    I = pool.integer
    # A coefficient beyond a machine word: prod_{k=1}^{3} (k + c).
    r = T.product_definite(k + I(c), k, I(1), I(3))
    assert agrees(r.value, Fraction((c + 1) * (c + 2) * (c + 3))), r.value
    # Big bounds: prod_{k=c}^{c+2} k (1 + 1/k) = (c + 1)(c + 2)(c + 3).
    r = T.product_definite(k + 1, k, I(c), I(c + 2))
    assert agrees(r.value, Fraction((c + 1) * (c + 2) * (c + 3))), r.value
    # A zero of the factor at a big integer inside the range makes the
    # product 0; a pole there makes it undefined.
    r = T.product_definite(k - I(c), k, I(c - 1), I(c + 1))
    assert agrees(r.value, Fraction(0)), r.value
    with pytest.raises(T.ProductError) as info:
        T.product_definite((k + 1) / (k - I(c)), k, I(c - 1), I(c + 1))
    assert info.value.code == "E-PROD-004" and f"the factor is undefined at k = {c}, which lies inside" in str(info.value)
    # Sums: the telescoped value over a big range, and a pole at a big
    # integer inside the range refused.
    r = T.sum_definite(1 / (k * (k + 1)), k, I(c), I(c + 2))
    assert agrees(r.value, Fraction(1, c) - Fraction(1, c + 3)), r.value
    with pytest.raises(T.SumError) as info:
        T.sum_definite(1 / ((k - I(c)) * (k - I(c) + 1)), k, I(c - 3), I(c + 3))
    assert info.value.code == "E-SUM-003"
    assert f"the summand is undefined at k = {c - 1}, which lies inside the summation range" in str(info.value)
    # A geometric exponent with a slope at or past a machine word: the sum is
    # not decided for its size, never called non-hypergeometric.
    with pytest.raises(T.SumError) as info:
        T.sum_indefinite(I(2) ** (I(c) * k), k)
    assert info.value.code == "E-SUM-002" and "not decided" in str(info.value), str(info.value)
    with pytest.raises(T.SumError) as info:
        T.sum_indefinite(T.gamma(I(c) * k + 1), k)
    assert info.value.code == "E-SUM-002" and "degree above the limit" in str(info.value), str(info.value)


@pytest.mark.parametrize("e", [2**40, 2**63, 2**64 + 1, 10**30])
def test_powers_with_exponents_past_the_limits_are_refused_for_their_size(env, e):
    # k^e is hypergeometric and 1 + 1/k^e a rational function of k: refused
    # for the size of the exponent, never as outside the class; a constant
    # power is a constant factor.
    pool, k, n, x, ns = env
    I = pool.integer
    for call in (lambda: T.sum_indefinite(k ** I(e), k), lambda: T.sum_definite(k ** I(e) / (k + 1), k, I(1), n)):
        with pytest.raises(T.SumError) as info:
            call()
        assert info.value.code == "E-SUM-002", str(info.value)
        assert f"not decided: the power with exponent {e} gives a term ratio too large to form" in str(info.value)
    for term in (k ** I(e), 1 + 1 / k ** I(e)):
        with pytest.raises(T.ProductError) as info:
            T.product_definite(term, k, I(1), I(3))
        assert info.value.code == "E-PROD-001", str(info.value)
        assert str(info.value).startswith("[E-PROD-001] product: unsupported term shape: exponent out of range\n")
    r = T.sum_indefinite(I(0) ** I(e) + k, k)
    t = T.sum_indefinite(k, k)
    for kv in (3, 7):
        assert close(value_at(r.value, {k: kv}), value_at(t.value, {k: kv}))


@pytest.mark.parametrize("call, code, text", [
    ("T.sum_definite(1/(k*(k+1)), k, I(-3), oo)", "E-SUM-003",
     "the summand is undefined at k = -1, which lies inside the summation range: that term"),
    ("T.sum_definite(1/(k*(k+1)), k, n, oo)", "E-SUM-003",
     "the summand is undefined at k = -1, which lies inside the summation range whenever lo <= -1"),
    ("T.sum_definite(I(2)**k, k, oo, I(3))", "E-SUM-002", "has an infinite bound at the wrong end"),
    ("T.sum_definite(I(2)**k, k, I(0), -oo)", "E-SUM-002", "has an infinite bound at the wrong end"),
    ("T.sum_definite(R(1,2)**k, k, -oo, oo)", "E-SUM-002", "both bounds are infinite"),
    ("T.product_definite(1/k, k, I(0), oo)", "E-PROD-004",
     "the factor is undefined at k = 0, which lies inside the product range: the term there"),
    ("T.product_definite(k/(k+1), k, oo, I(0))", "E-PROD-004", "has an infinite bound at the wrong end"),
    ("T.product_definite(I(2), k, -oo, oo)", "E-PROD-004", "both bounds are infinite"),
])
def test_infinite_ranges_that_are_refused(env, call, code, text):
    pool, k, n, x, ns = env
    names = dict(ns, T=T, oo=pool.pos_infinity())
    with pytest.raises((T.SumError, T.ProductError)) as info:
        eval(call, names)
    assert info.value.code == code
    assert text in str(info.value), str(info.value)


def test_an_infinite_bound_is_never_substituted_into_a_closed_form(env):
    # The partial sum down from lo is 2 - 2^lo and the partial product up to
    # hi is 2^hi: with ∞ put in for the bound they were 2 - 2^(-∞) and 2^∞.
    pool, k, n, x, ns = env
    oo = pool.pos_infinity()
    for r in (T.sum_definite(pool.integer(2)**k, k, -oo, pool.integer(0)),
              T.product_definite(pool.integer(2), k, pool.integer(1), oo),
              T.product_definite((k**2 - 1) / k**2, k, pool.integer(2), oo)):
        assert "∞" not in str(r.value) or r.value == oo
    assert T.product_definite((k**2 - 1) / k**2, k, pool.integer(2), oo) == pool.rational(1, 2)
    assert T.product_definite(k / (k + 1), k, pool.integer(1), oo) == pool.integer(0)
    assert T.product_definite(pool.integer(2), k, pool.integer(1), oo) == oo
    assert T.sum_definite(1 / (k * (k + 1)), k, pool.integer(1), oo) == pool.integer(1)


def test_sum_claims_follow_the_upper_bound(env):
    pool, k, n, x, ns = env
    finite = T.sum_definite(k, k, pool.integer(1), n)
    assert finite.certificate_status["certifiable"]
    basel = T.sum_definite(1 / k**2, k, pool.integer(1), pool.pos_infinity())
    assert basel.certificate_status["reason"] != "withheld_gosper_shape"


# Geometric bases written as sums of rational constants (1/2 + 1/3,
# 1 - 10^-20, 1/2 + 10^-20) are rational constants: the sums are Gosper's,
# and agree with the exact finite sums.
@pytest.mark.parametrize("terms,power", [
    ([Fraction(1, 2), Fraction(1, 3)], 1),
    ([Fraction(1), Fraction(-1, 10 ** 20)], 2),
    ([Fraction(1, 2), Fraction(1, 10 ** 20)], 1),
])
def test_geometric_bases_written_as_sums_are_rational(env, terms, power):
    pool, k, n, x, ns = env
    I = pool.integer
    base = pool.add([I(t.numerator) / I(t.denominator) for t in terms])
    r = T.sum_definite(k ** power * base ** k, k, I(0), n)
    b = sum(terms)
    for hi in (3, 8):
        want = sum(Fraction(j) ** power * b ** j for j in range(hi + 1))
        assert agrees(T.simplify(T.subs(r.value, {n: I(hi)})).value, want), (hi, r.value)


# Polynomial factors with rational coefficients, near a pole (k + 10^-30)
# or on one (k/2 - 1): the sum is Gosper's and agrees with the exact
# finite sums, or names the integer pole inside the range.
E30 = Fraction(1, 10 ** 30)
RATIONAL_FACTOR_CASES = [
    (lambda k, c: k / ((k + c(E30)) * (k + 1 + c(E30)) * (k + 2 + c(E30))),
     lambda j: j / ((j + E30) * (j + 1 + E30) * (j + 2 + E30)), 0),
    (lambda k, c: 1 / ((2 * k - 5 + c(E30)) * (2 * k - 3 + c(E30))), lambda j: 1 / ((2 * j - 5 + E30) * (2 * j - 3 + E30)), 0),
    (lambda k, c: 1 / ((k * c(Fraction(1, 2)) - 1) * (k * c(Fraction(1, 2)) - c(Fraction(1, 2)))),
     lambda j: 4 / ((j - 2) * (j - 1)), 3),
]


@pytest.mark.parametrize("make,term,lo", RATIONAL_FACTOR_CASES)
def test_polynomial_factors_with_rational_coefficients(env, make, term, lo):
    pool, k, n, x, ns = env
    I = pool.integer
    c = lambda f: I(f.numerator) / I(f.denominator)
    f = make(k, c)
    r = T.sum_definite(f, k, I(lo), n)
    for hi in (lo + 1, lo + 6):
        want = sum((term(Fraction(j)) for j in range(lo, hi + 1)), Fraction(0))
        assert agrees(T.simplify(T.subs(r.value, {n: I(hi)})).value, want), (hi, r.value)
    if lo > 0:
        with pytest.raises(T.SumError) as info:
            T.sum_definite(f, k, I(0), n)
        assert info.value.code == "E-SUM-003" and "undefined at k = 1" in str(info.value)


def test_far_dispersion_is_summable(env):
    # 1/(k(k+40)): the shift 39 lies beyond any fixed cap of deg + 32.
    pool, k, n, x, ns = env
    r = T.sum_definite(1 / (k * (k + 40)), k, pool.integer(1), pool.integer(100))
    want = next(c for c in REF["finite_sums"] if c["term"] == "1/(k*(k+40))")
    assert close(value_at(r.value, {}), float(want["value"]))


@pytest.mark.parametrize("lo, hi, bad", [(-2, 3, -1), (-5, -1, -1), (0, 10, 0)])
def test_integer_ranges_through_a_pole_are_refused(env, lo, hi, bad):
    pool, k, n, x, ns = env
    with pytest.raises(T.SumError) as info:
        T.sum_definite(1 / (k * (k + 1)), k, pool.integer(lo), pool.integer(hi))
    assert info.value.code == "E-SUM-003"
    assert f"the summand is undefined at k = {bad}, which lies inside the summation range" in str(info.value)


# Ranges that stop next to a pole of the summand, where Gosper's
# antidifference R(k)·f(k) divides by zero at a bound and its reduced form
# does not (-(k + 1)/(k (k + 1)) at k = -1): the sum has a value, checked
# against the terms added up exactly, or against mpmath's nsum down from
# -oo.
@pytest.mark.parametrize("term, lo, hi", [
    ("1/(k*(k+1))", -40, -2),
    ("1/((k-1)*k)", -41, -1),
    ("1/(k*(k+1)*(k+2))", -30, -3),
    ("(2*k+1)/(k**2*(k+1)**2)", -25, -2),
    ("1/(k*(k+1))", "-oo", -2),
    ("1/((k-1)*k)", "-oo", -1),
])
def test_ranges_ending_next_to_a_pole_are_summed(env, term, lo, hi):
    import mpmath as mp
    pool, k, n, x, ns = env
    f = build(term, ns)
    r = T.sum_definite(f, k, bound_of(pool, lo), bound_of(pool, hi))
    term_at = eval("lambda k: " + term)
    if lo == "-oo":
        mp.mp.dps = 30
        want = mp.nsum(lambda j: term_at(mp.mpf(j)), [-mp.inf, hi])
    else:
        want = sum(term_at(Fraction(j)) for j in range(lo, hi + 1))
    assert close(value_at(r.value, {}), float(want), 1e-13), (str(r.value), want)


def test_symbolic_upper_bound_does_not_skip_the_pole_check(env):
    pool, k, n, x, ns = env
    with pytest.raises(T.SumError) as info:
        T.sum_definite(1 / (k * (k + 1)), k, pool.integer(-2), n)
    assert info.value.code == "E-SUM-003"
    assert "k = -1" in str(info.value) and "whenever hi >= -1" in str(info.value)
    with pytest.raises(T.SumError):
        T.sum_definite(1 / (k * (k + 1)), k, n, pool.integer(0))
    r = T.sum_definite(1 / (k * (k + 1)), k, pool.integer(1), n)
    assert close(value_at(r.value, {n: 9}), 0.9)


@pytest.mark.parametrize("f, message", [
    ("k**k", "non-integer exponent"),
    ("I(2)**(k**2)", "geometric exponent must be affine in k"),
    ("I(3)**(k/2)", "geometric exponent slope must be an integer"),
    ("I(0)**k", "geometric term with zero base"),
    ("G(-k)", "gamma linear argument with negative slope not supported"),
    ("G(k**2)", "gamma argument must be linear in k"),
    ("k + k**R(1,2)", "expected polynomial in k: "),
    ("G(n)*k", "gamma argument must be polynomial in k: "),
])
def test_recogniser_refusals(env, f, message):
    pool, k, n, x, ns = env
    with pytest.raises(T.SumError) as info:
        T.sum_indefinite(build(f, ns), k)
    assert info.value.code == "E-SUM-001"
    assert str(info.value).startswith("[E-SUM-001] sum: not hypergeometric: " + message)


def test_unsupported_functions_are_named(env):
    pool, k, n, x, ns = env
    with pytest.raises(T.SumError) as info:
        T.sum_indefinite(T.sin(k), k)
    assert "unsupported hypergeometric factor `sin`" in str(info.value)


# --- products ---------------------------------------------------------------------


@pytest.mark.parametrize("case", REF["products"], ids=lambda c: c["term"])
def test_definite_products_match_sympy(env, case):
    pool, k, n, x, ns = env
    f = build(case["term"], ns)
    lo = case["lo"]
    r = T.product_definite(f, k, pool.integer(lo), n)
    assert [s["rule"] for s in r.steps] == ["product_definite"]
    for hv, want in case["values"].items():
        assert close(value_at(r.value, {n: int(hv)}), float(want)), (hv, want)
    # The indefinite product has the term as its shift quotient.
    P = T.product_indefinite(f, k).value
    for kv in range(max(lo, 1) + 1, max(lo, 1) + 6):
        assert close(value_at(P, {k: kv + 1}) / value_at(P, {k: kv}), value_at(f, {k: kv}))


@pytest.mark.parametrize("case", REF["finite_products"], ids=lambda c: f'{c["term"]}[{c["lo"]},{c["hi"]}]')
def test_integer_bounds_never_cross_gamma_poles(env, case):
    pool, k, n, x, ns = env
    r = T.product_definite(build(case["term"], ns), k, pool.integer(case["lo"]), pool.integer(case["hi"]))
    assert close(value_at(r.value, {}), float(case["value"]))
    if float(case["value"]) == 0:
        assert [s["rule"] for s in r.steps] == ["product_definite_zero"]


def test_products_over_a_pole_are_refused(env):
    pool, k, n, x, ns = env
    with pytest.raises(T.ProductError) as info:
        T.product_definite(1 / k, k, pool.integer(0), pool.integer(3))
    assert info.value.code == "E-PROD-004"
    assert str(info.value).startswith("[E-PROD-004] product: bound substitution: the factor is undefined at k = 0")
    with pytest.raises(T.ProductError) as info:
        T.product_definite(1 / (k + 2), k, pool.integer(-5), n)
    assert info.value.code == "E-PROD-004"


def test_empty_and_zero_products(env):
    pool, k, n, x, ns = env
    for f, lo, hi, rule, value in [(k, 3, 2, "product_definite_empty", 1), (pool.integer(0), 3, 2, "product_definite_empty", 1),
                                   (pool.integer(0), 1, None, "product_definite_zero", 0)]:
        r = T.product_definite(f, k, pool.integer(lo), n if hi is None else pool.integer(hi))
        assert [s["rule"] for s in r.steps] == [rule]
        assert value_at(r.value, {}) == value


@pytest.mark.parametrize("f, code, text", [
    ("I(0)", "E-PROD-001", "product: unsupported term shape: indefinite product of zero unsupported"),
    ("k**2 + 1", "E-PROD-003", "product: term has a non-linear irreducible factor over ℤ"),
    ("x*k", "E-PROD-001", "product: unsupported term shape: free symbol `x` — term must be unary rational in k"),
    ("T.sin(k)", "E-PROD-001",
     "product: unsupported term shape: expression is not a rational function of k with integer poly factors"),
    ("k**x", "E-PROD-001", "product: unsupported term shape: non-constant exponent"),
])
def test_product_refusals(env, f, code, text):
    pool, k, n, x, ns = env
    with pytest.raises(T.ProductError) as info:
        T.product_indefinite(eval(f, dict(ns, T=T)), k)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] {text}")
    assert str(info.value).endswith(
        "Remediation: supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k")


# --- WZ pairs -------------------------------------------------------------------------


@pytest.mark.parametrize("pair", REF["wz_pairs"], ids=lambda p: p["F"])
def test_hypergeometric_wz_pairs_are_proved(env, pair):
    pool, k, n, x, ns = env
    F, G = build(pair["F"], ns), build(pair["G"], ns)
    assert T.verify_wz_pair(F, G, n, k) is True
    assert T.verify_wz_pair(F, -G, n, k) is False


def test_wz_pairs_from_random_rational_functions(env):
    pool, k, n, x, ns = env
    rng = random.Random(20240516)
    for _ in range(8):
        def poly():
            return sum((pool.integer(rng.randint(-4, 4)) * n**i * k**j for i in range(2) for j in range(3)),
                       pool.integer(rng.randint(1, 3)))
        H = poly() / (poly() + k * k * n + pool.integer(7))
        F = T.subs(H, {k: k + 1}) - H
        G = T.subs(H, {n: n + 1}) - H
        assert T.verify_wz_pair(F, G, n, k) is True
        assert T.verify_wz_pair(F, -G, n, k) is False


def test_wz_pair_outside_the_term_class_is_not_established(env):
    pool, k, n, x, ns = env
    assert T.verify_wz_pair(T.sin(n * k), T.sin(k), n, k) is False


# --- arguments and budgets ------------------------------------------------------------------


def test_arguments_from_another_pool_are_refused(env):
    pool, k, n, x, ns = env
    other = T.ExprPool().symbol("k")
    with pytest.raises(T.PoolError) as info:
        T.sum_indefinite(k, other)
    assert info.value.code == "E-POOL-001"


def test_text_signatures(env):
    for fn, sig in [(T.sum_indefinite, "(expr, k)"), (T.sum_definite, "(expr, k, lo, hi)"),
                    (T.product_indefinite, "(expr, k)"), (T.product_definite, "(expr, k, lo, hi)"),
                    (T.verify_wz_pair, "(f, g, n, k)")]:
        assert fn.__text_signature__ == sig


@pytest.mark.parametrize("fn, says", [
    (T.sum_indefinite, ["DerivedResult", '"gosper_indefinite"', "E-SUM-001", "E-SUM-002"]),
    (T.sum_definite, ["pool.pos_infinity()", "DerivedResult", '"basel_zeta_even"', "E-SUM-001", "E-SUM-002",
                      "E-SUM-003"]),
    (T.product_indefinite, ["DerivedResult", '"product_indefinite"', "E-PROD-001", "E-PROD-002", "E-PROD-003"]),
    (T.product_definite, ["pool.pos_infinity()", "DerivedResult", '"product_definite_zero"', "E-PROD-001",
                          "E-PROD-004"]),
])
def test_documentation_names_the_bounds_the_result_and_the_refusals(fn, says):
    # Every refusal code the function raises and the names it relies on are
    # in its documentation, and every such name exists.
    doc = fn.__doc__
    for part in says:
        assert part in doc, (fn.__name__, part)
    for code in re.findall(r"E-[A-Z]+-\d{3}", doc):
        assert code.startswith(("E-SUM-", "E-PROD-")), code
    for name in called_names(re.sub(r'"[^"]*"', "", doc)):  # rule names in quotes are not names
        owner, _, attr = name.rpartition(".")
        known = hasattr(T.ExprPool, attr) if owner == "pool" else name in dir(T) or hasattr(T.DerivedResult, name)
        assert known, (fn.__name__, name)


def test_budget_stops_gosper_instead_of_running_on(env):
    pool, k, n, x, ns = env
    term = T.gamma(k) / T.gamma(k + pool.integer(2000))
    T.push_budget(max_steps=200)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.sum_indefinite(term, k)
    finally:
        T.pop_budget()


def test_byte_limit_on_gosper_system_is_the_memory_stop(env):
    # Gosper's linear system for gamma(k+1)/gamma(k-199) has more than 65535
    # entries, so its admission weighs them against the byte limit: a refusal
    # there is the memory stop, not "not Gosper-summable".
    pool, k, n, x, ns = env
    term = T.gamma(k + 1) / T.gamma(k - pool.integer(199))
    T.push_budget(max_bytes=131072)
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            T.sum_indefinite(term, k)
    finally:
        T.pop_budget()
    assert info.value.code == "E-BUDGET-004"


def test_budget_stops_an_infinite_product_or_sum_instead_of_an_answer(env):
    # Wherever the budget stops it (the product, the Gamma balancing, the
    # limit), the call raises BudgetExceededError, never a refusal or a value.
    pool, k, n, x, ns = env
    oo = pool.pos_infinity()
    calls = [(lambda: T.product_definite((k**2 - 1) / k**2, k, pool.integer(2), oo), 0.5),
             (lambda: T.sum_definite(T.gamma(k) / T.gamma(k + 5), k, pool.integer(1), oo), 1 / 96)]
    for call, want in calls:
        stopped = 0
        for steps in (10, 100, 1000, 10000, 100000):
            T.push_budget(max_steps=steps)
            try:
                assert close(value_at(call().value, {}), want)
            except T.BudgetExceededError:
                stopped += 1
            finally:
                T.pop_budget()
        assert stopped >= 1
        assert close(value_at(call().value, {}), want)


def called_names(text):
    """The names a remediation calls or spells as identifiers: `name(` (two
    letters or more: q(k) is notation) and every snake_case word."""
    calls = re.findall(r"(?<![\w.])((?:pool\.)?[A-Za-z_][A-Za-z0-9_]+)\(", text)
    words = re.findall(r"(?<![\w.])((?:pool\.)?[a-z]+_[a-z0-9_]+)", text)
    return set(calls) | set(words)


def first_call(text, name):
    start = text.index(name + "(")
    depth = 0
    for i in range(start + len(name), len(text)):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        if depth == 0:
            return text[start:i + 1]


@pytest.mark.parametrize("call, code", [
    ("T.sum_indefinite(T.sin(k), k)", "E-SUM-001"),
    ("T.sum_definite(1/k, k, I(1), oo)", "E-SUM-002"),
    ("T.sum_definite(1/(k*(k+1)), k, I(-2), I(3))", "E-SUM-003"),
    ("T.product_indefinite(T.sin(k), k)", "E-PROD-001"),
    ("T.product_indefinite(k**2 + 1, k)", "E-PROD-003"),
    ("T.product_definite((2*k-1)/(2*k), k, I(1), oo)", "E-PROD-004"),
    ("T.rsolve(f(2*n) - f(n), n, 'f')", "E-RSOLVE-001"),
    ("T.rsolve(f(n+1) - (n+1)*f(n), n, 'f')", "E-RSOLVE-002"),
    ("T.rsolve(f(n+1) - f(n) - I(2)**n, n, 'f')", "E-RSOLVE-003"),
    ("T.rsolve(f(n+2) + f(n), n, 'f')", "E-RSOLVE-004"),
    ("T.rsolve(f(n+1) - f(n), n, 'f', {})", "E-RSOLVE-005"),
    ("T.solve_linear_recurrence_homogeneous(n, [(1, 1), (0, 1), (1, 1)], [I(1), I(1)])", "E-REC-001"),
    ("T.solve_linear_recurrence_homogeneous(n, [(1, 1), (1, 1)], [])", "E-REC-002"),
])
def test_remediations_name_only_what_the_module_has(env, call, code):
    pool, k, n, x, ns = env
    names = dict(ns, T=T, oo=pool.pos_infinity(), f=lambda a: pool.func("f", [a]))
    with pytest.raises(T.TessarynError) as info:
        eval(call, names)
    assert info.value.code == code
    text = info.value.remediation
    assert text and "::" not in text
    for name in called_names(text):
        owner, _, attr = name.rpartition(".")
        assert (hasattr(T.ExprPool, attr) if owner == "pool" else name in dir(T)), (code, name)
    # The example of a sum to infinity runs as written and gives pi^2/6.
    if "sum_definite(" in text:
        example = eval("T." + first_call(text, "sum_definite"), dict(names, k=k, pool=pool))
        assert close(value_at(example.value, {}), math.pi ** 2 / 6)



@pytest.mark.parametrize("offset", ["a", "a + R(1, 2)", "2*a + 3", "R(1, 3)", "R(7, 2)"])
def test_terms_with_a_symbolic_offset_of_the_index_telescope(env, offset):
    """1/((k + c)(k + c + 1)) for an offset c of the index that the
    recogniser does not read (a symbol, a fraction): the
    antidifference telescopes back to the term, Σ_{k=0}^{5} is the exact sum
    of its six terms, Σ_{k=0}^{∞} is 1/c (mpmath's nsum as a check), all at
    sample values of a Positive a; c positive by its symbols' domains, or a
    fraction, gives no side condition."""
    import mpmath as mp

    pool, k, n, x, ns = env
    a = pool.symbol("a", T.Domain.Positive)
    c = build(offset, dict(ns, a=a))
    f = 1 / ((k + c) * (k + c + 1))
    anti = T.sum_indefinite(f, k)
    finite = T.sum_definite(f, k, pool.integer(0), pool.integer(5))
    infinite = T.sum_definite(f, k, pool.integer(0), pool.pos_infinity())
    symbolic_hi = T.sum_definite(f, k, pool.integer(2), n)
    for r in (finite, infinite, symbolic_hi):
        assert [s["rule"] for s in r.steps] == ["gosper_definite_telescope"]
        assert r.steps[0]["side_conditions"] == []
    for av in (Fraction(1, 3), Fraction(2), Fraction(7, 2)):
        cv = float(eval(offset, {"a": av, "R": Fraction}))
        for kv in range(0, 6):
            d = value_at(anti.value, {k: kv + 1, a: av}) - value_at(anti.value, {k: kv, a: av})
            assert close(d, 1 / ((kv + cv) * (kv + cv + 1)), 1e-9)
        exact = sum(Fraction(1) / ((j + Fraction(cv)) * (j + Fraction(cv) + 1)) for j in range(6))
        assert close(value_at(finite.value, {a: av}), float(exact))
        tail = mp.nsum(lambda j: 1 / ((j + cv) * (j + cv + 1)), [0, mp.inf])
        assert close(value_at(infinite.value, {a: av}), float(tail), 1e-9)
        assert close(value_at(infinite.value, {a: av}), 1 / cv)
        for nv in (2, 3, 9):
            want = sum(1 / ((j + cv) * (j + cv + 1)) for j in range(2, nv + 1))
            assert close(value_at(symbolic_hi.value, {a: av, n: nv}), want)


def test_symbolic_offset_of_a_real_parameter_is_a_side_condition(env):
    """For a Real b the poles k = −b, −b − 1 may lie in the range: the value
    holds under b > 0 (lo + b − 0 > 0), which the step says, and so does
    1 + b > 0 for the sum from k = 1 of 1/((k + b)(k + b + 2))."""
    pool, k, n, x, ns = env
    b = pool.symbol("b")
    f = 1 / ((k + b) * (k + b + 1))
    r = T.sum_definite(f, k, pool.integer(0), pool.pos_infinity())
    assert r.steps[0]["side_conditions"] == ["b > 0"]
    assert close(value_at(r.value, {b: 2.5}), 1 / 2.5)
    r = T.sum_definite(1 / ((k + b) * (k + b + 2)), k, pool.integer(1), pool.integer(4))
    (cond,) = r.steps[0]["side_conditions"]
    assert cond.endswith(" > 0") and "b" in cond
    want = sum(1 / ((j + 0.75) * (j + 2.75)) for j in range(1, 5))
    assert close(value_at(r.value, {b: 0.75}), want)


@pytest.mark.parametrize("f", ["k + R(1,2)", "(k + R(1,3))*(k + R(4,3))", "1/((2*k + 1)*(2*k + 3))"])
def test_fractional_offsets_are_summed(env, f):
    """Terms whose polynomials have fractional coefficients through an offset
    of k: the antidifference telescopes back to the term (exact rationals)."""
    pool, k, n, x, ns = env
    t = build(f, ns)
    anti = T.sum_indefinite(t, k)
    for kv in range(-3, 8):
        d = T.evaluate(T.subs(anti.value, {k: pool.integer(kv + 1)}) - T.subs(anti.value, {k: pool.integer(kv)}),
                       {}, mode="exact")
        want = T.evaluate(T.subs(t, {k: pool.integer(kv)}), {}, mode="exact")
        assert d.status == want.status == "ok" and Fraction(str(d.value)) == Fraction(str(want.value)), (kv, f)
