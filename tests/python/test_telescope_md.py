"""Multi-index creative telescoping (telescope_md, telescope2d): every returned
identity is re-checked here by exact evaluation at integer points with Python
fractions and math.comb (independent of the library's arithmetic), the
recurrences are checked against closed forms of the sums, "vanishes" verdicts
against exact box sums, and the refusals, argument errors and budget stops."""
import itertools
import math
from fractions import Fraction

import pytest

import tessaryn as T


def comb(a, b):
    if b < 0 or a < 0 or b > a:
        return Fraction(0)
    return Fraction(math.comb(a, b))


def rgamma(x):
    """1/Gamma(x) for an integer x: zero at the poles."""
    return Fraction(0) if x <= 0 else Fraction(1, math.factorial(x - 1))


@pytest.fixture
def env():
    pool = T.ExprPool()
    n, j, k, x = (pool.symbol(s, T.Domain.Integer) for s in "njkx")
    B = lambda a, b: pool.func("binomial", [a, b])
    G = lambda a: pool.func("gamma", [a])
    return pool, n, j, k, x, B, G


def ev(expr, **vals):
    """The exact value of a returned coefficient or certificate from its plain text."""
    text = str(expr).replace("^", "**")
    return Fraction(eval(text, {"__builtins__": {}}, {k: Fraction(v) for k, v in vals.items()}))


def check_identity(F, names, coeffs, certs, points):
    """sum_i a_i(n) F(n+i, x) == sum_t (c_t(x+e_t) F(x+e_t) - c_t(x) F(x)) at each point."""
    checked = 0
    for n0, *x0 in points:
        at = dict(zip(names, x0))
        lhs = sum(ev(a, n=n0) * F(n0 + i, *x0) for i, a in enumerate(coeffs))
        try:
            rhs = Fraction(0)
            for t, c in enumerate(certs):
                up = list(x0)
                up[t] += 1
                rhs += ev(c, n=n0, **dict(zip(names, up))) * F(n0, *up) - ev(c, n=n0, **at) * F(n0, *x0)
        except ZeroDivisionError:
            continue
        assert lhs == rhs, (n0, x0)
        checked += 1
    assert checked >= len(points) // 2


ONE_INDEX = [
    # (summand, F, max_cert_degree, S(n) by an independent formula)
    (lambda B, n, k: B(n, k) ** 2, lambda n, k: comb(n, k) ** 2, 5, lambda n: comb(2 * n, n)),
    (lambda B, n, k: B(n, k) * B(n + k, k), lambda n, k: comb(n, k) * comb(n + k, k), 6,
     lambda n: sum(comb(n, k) ** 2 * 2 ** k for k in range(n + 1))),  # central Delannoy numbers
    (lambda B, n, k: B(n, k), lambda n, k: comb(n, k), 2, lambda n: Fraction(2) ** n),
]


@pytest.mark.parametrize("case", range(len(ONE_INDEX)))
def test_one_index_identities_and_recurrences(env, case):
    pool, n, j, k, x, B, G = env
    build, F, deg, S = ONE_INDEX[case]
    c = T.telescope_md(build(B, n, k), n, [k], max_cert_degree=deg)
    assert len(c.coeffs()) == c.order + 1 and len(c.certs()) == 1
    check_identity(F, ["k"], c.coeffs(), c.certs(), [(n0, k0) for n0 in range(9, 13) for k0 in range(1, 5)])
    for n0 in range(0, 14):
        assert sum(ev(a, n=n0) * S(n0 + i) for i, a in enumerate(c.coeffs())) == 0


TWO_INDEX = [
    (lambda B, n, j, k, I: B(n, j) * B(n, k), lambda n, j, k: comb(n, j) * comb(n, k), lambda n: Fraction(4) ** n),
    (lambda B, n, j, k, I: B(n, j) * B(I(3), k), lambda n, j, k: comb(n, j) * comb(3, k),
     lambda n: 8 * Fraction(2) ** n),
    (lambda B, n, j, k, I: B(n, j) * B(j, k), lambda n, j, k: comb(n, j) * comb(j, k), lambda n: Fraction(3) ** n),
]


@pytest.mark.parametrize("case", range(len(TWO_INDEX)))
def test_double_sum_identities_and_recurrences(env, case):
    pool, n, j, k, x, B, G = env
    build, F, S = TWO_INDEX[case]
    c = T.telescope2d(build(B, n, j, k, pool.integer), n, j, k)
    assert len(c.coeffs) == c.order + 1
    pts = [(n0, j0, k0) for n0 in range(9, 12) for j0 in range(1, 4) for k0 in range(1, 4)]
    check_identity(F, ["j", "k"], c.coeffs, [c.cert1, c.cert2], pts)
    for n0 in range(0, 12):
        assert sum(ev(a, n=n0) * S(n0 + i) for i, a in enumerate(c.coeffs)) == 0
    # The general entry with [j, k] gives the same certificate.
    m = T.telescope_md(build(B, n, j, k, pool.integer), n, [j, k], max_cert_degree=3)
    assert [str(a) for a in m.coeffs()] == [str(a) for a in c.coeffs]
    assert [str(e) for e in m.certs()] == [str(c.cert1), str(c.cert2)]


def test_vanishes_is_never_contradicted_by_box_sums(env):
    pool, n, j, k, x, B, G = env
    I = pool.integer
    # (n + j k) / (j! (2 - j)! k! (3 - k)!): constant support j = 0..2, k = 0..3.
    term = (n + j * k) * G(j + I(1)) ** -1 * G(I(3) - j) ** -1 * G(k + I(1)) ** -1 * G(I(4) - k) ** -1

    def F(n0, j0, k0):
        return (n0 + j0 * k0) * rgamma(j0 + 1) * rgamma(3 - j0) * rgamma(k0 + 1) * rgamma(4 - k0)

    c = T.telescope2d(term, n, j, k)
    check_identity(F, ["j", "k"], c.coeffs, [c.cert1, c.cert2],
                   [(n0, j0, k0) for n0 in range(2, 6) for j0 in range(0, 2) for k0 in range(0, 3)])
    seen = set()
    for jl, jh, kl, kh in itertools.product(range(-1, 2), range(1, 4), range(-1, 2), range(2, 5)):
        r = c.boundary_status(jl, jh, kl, kh)
        assert list(r) == ["status", "implies_sum_recurrence", "side_conditions"]
        assert r["status"] in ("vanishes", "unknown")
        assert r["implies_sum_recurrence"] == (r["status"] == "vanishes")
        seen.add(r["status"])
        if r["status"] == "vanishes":
            assert r["side_conditions"][0].startswith(f"all four boundary strips for j = {jl}..{jh}, k = {kl}..{kh}")
            for n0 in range(-4, 8):
                S = lambda m: sum(F(m, a, b) for a in range(jl, jh + 1) for b in range(kl, kh + 1))
                assert sum(ev(a, n=n0) * S(n0 + i) for i, a in enumerate(c.coeffs)) == 0
        else:
            assert "NOTHING follows" in r["side_conditions"][0]
    assert seen == {"vanishes", "unknown"}
    # The fixed denominators of the ansatz vanish on the face j = -1; the
    # certificates themselves do not have that pole.
    assert c.boundary_status(-1, 2, -1, 3)["status"] == "vanishes"
    # The one-box criterion: a box cutting through the support is not "vanishes".
    assert c.boundary_status(0, 1, 0, 3)["status"] == "unknown"


def test_boundary_limits_and_arguments(env):
    pool, n, j, k, x, B, G = env
    c = T.telescope2d(B(n, j) * B(n, k), n, j, k)
    r = c.boundary_status(0, n, 0, 3)
    assert r["status"] == "unknown" and not r["implies_sum_recurrence"]
    assert "limit n depends on n or on a bound index" in r["side_conditions"][0]
    # gamma(n + 1) from binomial(n, j) is refused by the pole criterion on every box.
    assert "its factor gamma(n + 1)^1 has a non-positive integer argument" in c.boundary_status(0, 3, 0, 3)[
        "side_conditions"][0]
    other = T.ExprPool()
    with pytest.raises(T.PoolError, match=r"\[E-POOL-001\] k_lo belongs to a different ExprPool than the term"):
        c.boundary_status(0, 3, other.integer(0), 3)
    with pytest.raises(TypeError, match=r"j_hi must be an tessaryn Expr or an int, got <class 'str'>"):
        c.boundary_status(0, "3", 0, 3)

    m = T.telescope_md(B(n, j) * pool.integer(2) ** k * pool.integer(3) ** x, n, [j, k, x], max_cert_degree=1)
    assert len(m.certs()) == 3
    with pytest.raises(ValueError, match=r"expected 3 \(lo, hi\) limit pairs, one per bound index, got 2"):
        m.boundary_status([(0, 3), (0, 3)])
    # The pair count is checked before the limits are looked at.
    with pytest.raises(ValueError, match="got 2"):
        m.boundary_status([(0, n), (0, "x")])
    with pytest.raises(TypeError, match=r"limits\[0\]\[1\] must be an tessaryn Expr or an int"):
        m.boundary_status([(0, "3"), (0, 3), (0, 3)])
    with pytest.raises(TypeError, match="limits"):
        m.boundary_status([[0, 3], (0, 3), (0, 3)])
    with pytest.raises(TypeError, match="limits"):
        m.boundary_status("abc")
    r = m.boundary_status([(0, 3), (0, pool.rational(1, 2)), (0, 3)])
    assert r["status"] == "unknown" and "limit 1/2 is not an integer" in r["side_conditions"][0]
    assert repr(m).startswith("TelescopingMdCertificate(order=1, coeffs=[")
    assert repr(c).startswith("Telescoping2dCertificate(order=1, coeffs=[4, -1], cert1=")


@pytest.mark.parametrize(
    "build,call,code,text",
    [
        (lambda n, j, k, B, G, pool: pool.func("sin", [n]), "2d", "E-HOLO-040",
         "telescoping2d: not a proper hypergeometric term: function `sin/1` is not part of the proper hypergeometric "
         "class (supported: gamma, factorial, binomial, pochhammer)"),
        (lambda n, j, k, B, G, pool: (G(n + k) ** 32) ** 32, "2d", "E-HOLO-040", "is outside the supported range (|e| <= 32)"),
        (lambda n, j, k, B, G, pool: pool.symbol("y", T.Domain.Real) * G(n), "2d", "E-HOLO-040", "unsupported node"),
        (lambda n, j, k, B, G, pool: B(n, k), "md-empty", "E-HOLO-042",
         "telescoping2d: invalid input: at least one bound index is required"),
        (lambda n, j, k, B, G, pool: B(n, k), "2d-same", "E-HOLO-042",
         "telescoping2d: invalid input: n and every bound index must be pairwise distinct symbols"),
        (lambda n, j, k, B, G, pool: B(n, k), "order0", "E-HOLO-042",
         "telescoping2d: invalid input: max_order must be at least 1"),
        (lambda n, j, k, B, G, pool: (n * n + j * j + k * k + pool.integer(1)) ** -1, "2d-small", "E-HOLO-041",
         "telescoping2d: search exhausted: no verified 2-index certificate of order <= 1 was found for"),
    ],
)
def test_refusals(env, build, call, code, text):
    pool, n, j, k, x, B, G = env
    term = build(n, j, k, B, G, pool)
    with pytest.raises(T.HolonomicError) as info:
        if call == "md-empty":
            T.telescope_md(term, n, [])
        elif call == "2d-same":
            T.telescope2d(term, n, k, k)
        elif call == "order0":
            T.telescope_md(term, n, [k], max_order=0)
        elif call == "2d-small":
            T.telescope2d(term, n, j, k, max_order=1, max_a_degree=1, max_cert_degree=1)
        else:
            T.telescope2d(term, n, j, k)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] telescoping2d: ")
    assert text in str(info.value)
    assert "\nRemediation: " in str(info.value)


def test_argument_conversion(env):
    pool, n, j, k, x, B, G = env
    with pytest.raises((TypeError, ValueError, OverflowError)):
        T.telescope2d(B(n, k), n, j, k, max_order=-1)
    with pytest.raises(TypeError):
        T.telescope_md(B(n, k), n, "k")
    other = T.ExprPool()
    with pytest.raises(T.PoolError):
        T.telescope_md(B(n, k), n, [other.symbol("k", T.Domain.Integer)])
    # Huge options saturate: the first probe still wins.
    c = T.telescope_md(B(n, k), n, [k], max_order=10**12, max_a_degree=10**12, max_cert_degree=10**12)
    assert c.order == 1 and [str(a) for a in c.coeffs()] == ["2", "-1"]


def test_budget_stop_raises_budget_error(env):
    pool, n, j, k, x, B, G = env
    T.push_budget(wall_ms=1)
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            T.telescope2d(B(n, j) * B(n, k) * B(j + k, j), n, j, k, max_order=10**12)
        assert info.value.code == "E-BUDGET-001"
    finally:
        T.pop_budget()
    # Nothing is left pending: the next call runs normally.
    assert T.telescope_md(B(n, k), n, [k]).order == 1
