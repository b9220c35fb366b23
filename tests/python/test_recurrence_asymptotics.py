"""asymptotics_from_recurrence: exact rho and alpha, connection constants
against mpmath (test_recurrence_asymptotics_reference.json, written by
test_recurrence_asymptotics_reference_make.py), the five verdicts, the
report, and the argument refusals."""
import json
import math
from fractions import Fraction
from pathlib import Path

import pytest

import tessaryn as T

REF = json.loads(Path(__file__).with_name("test_recurrence_asymptotics_reference.json").read_text())


@pytest.fixture
def env():
    pool = T.ExprPool()
    return pool, pool.symbol("n", T.Domain.Integer)


def rational(pool, e):
    node = T.simplify(e).value.node()
    if node[0] == "integer":
        return int(node[1])
    return int(node[1]) / int(node[2])


@pytest.mark.parametrize(
    "coeffs, terms, rho, alpha, key",
    [
        ([[-2, -4], [1, 1]], [1], 4, -0.5, "central_binomial"),
        ([[-2, -4], [2, 1]], [1], 4, -1.5, "catalan"),
        ([[-3, -3], [-5, -2], [4, 1]], [1, 1], 3, -1.5, "motzkin"),
        ([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5], None, -1.5, "apery"),
    ],
)
def test_growth_laws_and_constants(env, coeffs, terms, rho, alpha, key):
    pool, n = env
    r = T.asymptotics_from_recurrence(coeffs, n, terms=terms)
    assert r.verdict == "single_dominant_root"
    if rho is None:
        assert r.growth_rate_exact is None
        assert math.isclose(r.growth_rate, float(REF["apery_rho"]), rel_tol=1e-12)
        assert math.isclose(r.polynomial_exponent, alpha, rel_tol=1e-9)
    else:
        assert rational(pool, r.growth_rate_exact) == rho
        assert rational(pool, r.polynomial_exponent_exact) == alpha
    assert r.connection_constant_converged and r.follows_dominant_root
    assert math.isclose(r.connection_constant, float(REF[key]), rel_tol=1e-6)
    assert r.connection_constant_drift < 1e-3 and r.connection_constant_fitted_at == 1024
    assert r.leading_term is not None
    rep = r.report()
    assert rep.method == "poincare-perron" and rep.rigor == "numerically_consistent"
    assert len(rep.hypotheses) == 7 and rep.terms == [r.leading_term]
    assert r.max_relative_error is not None and r.max_relative_error < 0.05
    ev = r.evidence()
    assert list(ev) == ["derived", "fitted", "follows_dominant_root", "max_relative_error"]
    assert ev["fitted"]["refit_at"] == 512


@pytest.mark.parametrize(
    "coeffs, terms",
    [
        ([[-2, -4], [2, 1]], [1]),  # Catalan: rho = 4 and alpha = -3/2 are exact
        ([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5]),  # Apery: rho = 17 + 12 sqrt 2
    ],
)
def test_leading_term_keeps_numeric_parts_numeric(env, coeffs, terms):
    # A rational standing for the irrational rho would be a different growth
    # rate: (rho'/rho)^n tends to 0 or infinity. Only derived exact values
    # may be exact nodes; the fitted constant never is.
    pool, n = env
    r = T.asymptotics_from_recurrence(coeffs, n, terms=terms)
    c, power, *rest = r.leading_term.node()[1]
    assert c.node()[0] == "float"
    base = power.node()[1].node()[0]
    assert base == ("float" if r.growth_rate_exact is None else "integer")
    assert float(power.node()[1].node()[1]) == pytest.approx(r.growth_rate, rel=1e-15)
    if r.growth_rate_exact is None:
        assert math.isclose(r.growth_rate, 17 + 12 * math.sqrt(2), rel_tol=1e-15)


def test_expr_and_list_coefficients_agree(env):
    pool, n = env
    a = T.asymptotics_from_recurrence([[-1], [-1], [1]], n)
    b = T.asymptotics_from_recurrence([pool.integer(-1), pool.integer(-1), pool.integer(1)], n)
    assert a.growth_rate == b.growth_rate == pytest.approx((1 + 5**0.5) / 2, rel=1e-12)
    assert a.follows_dominant_root is None and a.connection_constant is None
    assert not a.connection_constant_converged


@pytest.mark.parametrize(
    "coeffs, terms, verdict",
    [
        ([[1], [0], [1]], None, "equal_modulus_roots"),
        ([[1], [-2], [1]], None, "repeated_dominant_root"),
        ([[0, 1], [1]], None, "degenerate_leading_coefficient"),
        ([[3, -1], [1, 1]], [1], "eventually_zero"),
    ],
)
def test_verdicts(env, coeffs, terms, verdict):
    pool, n = env
    r = T.asymptotics_from_recurrence(coeffs, n, terms=terms)
    assert r.verdict == verdict and r.growth_rate is None and r.leading_term is None
    assert r.verdict_reason
    assert repr(r) == f'RecurrenceAsymptotics(verdict="{verdict}", no growth law)'


def poly_from_roots(roots):
    """The integer coefficients, constant term first, of the product of
    (den t - num)^m over roots num/den of multiplicity m."""
    out = [1]
    for r, m in roots.items():
        for _ in range(m):
            step = [0] * (len(out) + 1)
            for i, c in enumerate(out):
                step[i] -= c * r.numerator
                step[i + 1] += c * r.denominator
            out = step
    return out


@pytest.mark.parametrize(
    "roots, verdict",
    [
        ({Fraction(3): 2, Fraction(-1): 3, Fraction(1, 2): 1, Fraction(-2): 1, Fraction(2): 4, Fraction(-5, 3): 2},
         "repeated_dominant_root"),
        ({Fraction(4): 1, Fraction(2): 3, Fraction(-1): 2, Fraction(1, 3): 1, Fraction(-7, 2): 5}, "single_dominant_root"),
    ],
)
def test_root_multiplicities_of_constant_coefficient_recurrences(env, roots, verdict):
    # The characteristic polynomial is built from its roots, so each root's
    # multiplicity is known exactly.
    pool, n = env
    r = T.asymptotics_from_recurrence([[c] for c in poly_from_roots(roots)], n)
    assert r.verdict == verdict
    got = sorted((round(re, 9), m) for re, im, mod, m in r.roots())
    assert all(abs(im) < 1e-9 for _, im, _, _ in r.roots())
    assert got == sorted((round(float(x), 9), m) for x, m in roots.items())


def times(a, b):
    out = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            out[i + j] += x * y
    return out


@pytest.mark.parametrize(
    "roots, extra, dominant",
    [
        # Distinct moduli closer than any double tolerance: the dominant root
        # is the one of largest modulus, known exactly from the factors.
        ({Fraction(1): 1, Fraction(-(10**8 + 1), 10**8): 1}, [1], Fraction(-(10**8 + 1), 10**8)),
        ({Fraction(1): 1, Fraction(-(10**10 + 1), 10**10): 1}, [1], Fraction(-(10**10 + 1), 10**10)),
        ({Fraction(-1): 2, Fraction(10**9 + 1, 10**9): 1}, [1], Fraction(10**9 + 1, 10**9)),
        # A real root just outside the unit circle, against the pair ±i on it.
        ({Fraction(10**9 + 1, 10**9): 1}, [1, 0, 1], Fraction(10**9 + 1, 10**9)),
        # Moduli 1 and 1 + 10^-20, which doubles do not tell apart.
        ({Fraction(1): 1, Fraction(-(10**20 + 1), 10**20): 1}, [1], None),
        # Equal moduli stay equal: ±1 next to 1 - 10^-9, and ±i next to 1 - 10^-12.
        ({Fraction(1): 1, Fraction(-1): 1, Fraction(10**9 - 1, 10**9): 1}, [1], "equal"),
        ({Fraction(10**12 - 1, 10**12): 1}, [1, 0, 1], "equal"),
    ],
)
def test_nearly_equal_moduli_are_separated_on_enclosures(env, roots, extra, dominant):
    pool, n = env
    chi = times(poly_from_roots(roots), extra)
    r = T.asymptotics_from_recurrence([[c] for c in chi], n)
    if dominant == "equal":
        assert r.verdict == "equal_modulus_roots" and r.growth_rate is None
        return
    assert r.verdict == "single_dominant_root"
    top = max(roots, key=abs)
    assert r.roots()[0][0] == pytest.approx(float(top), rel=1e-15)
    assert r.growth_rate == pytest.approx(float(top), rel=1e-15)
    if dominant is None:
        assert r.growth_rate_exact is None
    else:
        node = T.simplify(r.growth_rate_exact).value.node()
        assert Fraction(int(node[1]), int(node[2]) if len(node) > 2 else 1) == dominant


@pytest.mark.parametrize("rho", [Fraction(-2), Fraction(-1001, 1000), Fraction(-(10**8 + 1), 10**8)])
def test_connection_constant_next_to_a_slowly_decaying_component(env, rho):
    # u(n) = a + b*rho^n with u(0) = 1, u(1) = 0: b = 1/(1 - rho) exactly, and
    # the component along the root 1 is never zero.
    pool, n = env
    chi = poly_from_roots({Fraction(1): 1, rho: 1})
    r = T.asymptotics_from_recurrence([[c] for c in chi], n, terms=[1, 0])
    assert r.verdict == "single_dominant_root" and r.follows_dominant_root is not False
    b = 1 / (1 - rho)
    if r.connection_constant is not None and r.connection_constant_converged:
        assert r.connection_constant == pytest.approx(float(b), rel=1e-6)
    if rho == -2:
        assert r.connection_constant_converged and r.leading_term is not None


@pytest.mark.parametrize("k", [0, 10, 60, 200])
def test_a_tiny_dominant_component_is_not_called_zero(env, k):
    # u(n) = 1 + b 2^n with b = 10^-k (b = 0 for k = 0): the component along
    # the dominant root 2 is b, zero only for k = 0, however long a constant
    # hides it.
    pool, n = env
    b = Fraction(1, 10**k) if k else Fraction(0)
    u0, u1 = 1 + b, 1 + 2 * b
    r = T.asymptotics_from_recurrence(
        [[2], [-3], [1]], n, terms=[(u0.numerator, u0.denominator), (u1.numerator, u1.denominator)]
    )
    if b == 0:
        assert r.follows_dominant_root is False and r.connection_constant is None
    else:
        assert r.follows_dominant_root is not False
        if r.connection_constant_converged:
            assert r.connection_constant == pytest.approx(float(b), rel=1e-6)


def test_constant_solution_does_not_follow_the_dominant_root(env):
    pool, n = env
    r = T.asymptotics_from_recurrence([[2], [-3], [1]], n, terms=[1, 1])
    assert r.growth_rate == 2 and r.follows_dominant_root is False and r.connection_constant is None
    s = T.asymptotics_from_recurrence([[2], [-3], [1]], n, terms=[0, 1])
    assert s.connection_constant == pytest.approx(1, rel=1e-9)
    assert r.singular_indices() == [] and r.singular_indices_complete
    t = T.asymptotics_from_recurrence([[-2, -4], [0, 1]], n, terms=[(1, 2)], start=1)
    assert t.singular_indices() == [] and t.roots()[0][3] == 1


def test_refusals(env):
    pool, n = env
    with pytest.raises(T.AsymptoticError) as info:
        T.asymptotics_from_recurrence([[1]], n)
    assert info.value.code == "E-ASYMPT-001"
    with pytest.raises(T.AsymptoticError) as info:
        T.asymptotics_from_recurrence([T.sin(n), pool.integer(1)], n)
    assert info.value.code == "E-ASYMPT-005"
    with pytest.raises(TypeError, match=r"coeffs\[0\] must be an tessaryn Expr or a sequence of integers"):
        T.asymptotics_from_recurrence([-1, -1, 1], n)
    with pytest.raises(TypeError, match=r"coeffs\[1\]\[0\] is a float"):
        T.asymptotics_from_recurrence([[1], [1.0]], n)
    with pytest.raises(TypeError, match=r"terms\[0\] is a float"):
        T.asymptotics_from_recurrence([[1], [1]], n, terms=[1.0])
    with pytest.raises(ZeroDivisionError, match=r"terms\[0\] has a zero denominator"):
        T.asymptotics_from_recurrence([[1], [1]], n, terms=[(1, 0)])
    other = T.ExprPool()
    with pytest.raises(T.PoolError):
        T.asymptotics_from_recurrence([other.integer(1), other.integer(1)], n)
