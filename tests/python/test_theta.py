"""Complex balls, modular and elliptic functions, Siegel matrices and the
genus-g Riemann theta functions, against mpmath references pinned in
theta_reference.json (theta_reference_make.py)."""
import json
import os
from decimal import Decimal
from fractions import Fraction

import pytest

import tessaryn as t
from tessaryn import ComplexBall, SiegelMatrix, ThetaError

with open(os.path.join(os.path.dirname(__file__), "theta_reference.json")) as _f:
    REF = json.load(_f)

PREC = 256


def ref_ball(p, slack=1e-45):
    """The reference value as a ball: its 50-digit decimal, widened by the
    truncation of that decimal (and of the oracle's own sum)."""
    b = ComplexBall(Fraction(p[0]), Fraction(p[1]), prec=PREC)
    slack *= max(1.0, abs(float(p[0])), abs(float(p[1])))
    return b + ComplexBall.from_midpoint_radius(0.0, slack, 0.0, slack, prec=PREC)


def encloses(ball, p, tight_bits=180):
    assert ball.overlaps(ref_ball(p)), (str(ball), p)
    assert ball.accuracy_bits >= tight_bits or ball.contains_zero(), str(ball)


def tau_of(p):
    return complex(p[0], p[1])


def code_of(excinfo):
    return excinfo.value.code


# --- modular and elliptic functions ----------------------------------------------


@pytest.mark.parametrize("case", REF["modular"], ids=lambda c: str(c["tau"]))
def test_modular_functions_enclose_the_oracle(case):
    tau = tau_of(case["tau"])
    encloses(t.dedekind_eta(tau), case["eta"])
    encloses(t.j_invariant(tau), case["j"], tight_bits=150)
    encloses(t.modular_lambda(tau), case["lambda"])
    encloses(t.modular_discriminant(tau), case["delta"])
    e4, e6 = t.eisenstein_series(tau, 2)
    encloses(e4, case["e4"])
    encloses(e6, case["e6"], tight_bits=150)
    g2, g3 = t.weierstrass_invariants(tau)
    encloses(g2, case["g2"])
    encloses(g3, case["g3"], tight_bits=150)
    roots = t.weierstrass_roots(tau)
    assert len(roots) == 3
    for r in case["roots"]:
        assert any(x.overlaps(ref_ball(r)) for x in roots)


@pytest.mark.parametrize("case", REF["jacobi"], ids=lambda c: f"{c['z']}-{c['tau']}")
def test_jacobi_theta_and_weierstrass_p_enclose_the_oracle(case):
    z, tau = tau_of(case["z"]), tau_of(case["tau"])
    th = t.jacobi_theta(z, tau)
    assert len(th) == 4
    for ball, r in zip(th, case["theta"]):
        encloses(ball, r)
    wp = next(c for c in REF["wp"] if c["z"] == case["z"] and c["tau"] == case["tau"])
    encloses(t.weierstrass_p(z, tau), wp["p"])


def test_weierstrass_differential_equation_and_odd_functions():
    z, tau = 0.23 + 0.11j, 0.1 + 1.3j
    p = t.weierstrass_p(z, tau)
    dp = t.weierstrass_p_prime(z, tau)
    g2, g3 = t.weierstrass_invariants(tau)
    assert (dp * dp).overlaps(p * p * p * 4 - g2 * p - g3)
    for f in (t.weierstrass_zeta, t.weierstrass_sigma, t.weierstrass_p_prime):
        assert f(z, tau).overlaps(-f(-z, tau))
    # zeta(z + 1) - zeta(z) is the quasi-period eta_1, the same at every z.
    zeta = t.weierstrass_zeta
    zb = ComplexBall(z.real, z.imag)
    assert (zeta(zb + 1, tau) - zeta(zb, tau)).overlaps(zeta(ComplexBall(0.4) + 1, tau) - zeta(0.4, tau))


def test_special_values():
    assert t.j_invariant(1j).contains(1728)
    assert t.j_invariant(2j).contains(287496)
    # (1 + sqrt(-163)) / 2 as a rigorous enclosure, j = -640320^3.
    heegner = (ComplexBall(-163).sqrt() + 1) / 2
    assert t.j_invariant(heegner, prec=512).contains(-640320.0**3)
    rho = ComplexBall.root_of_unity(3)
    assert t.j_invariant(rho).contains_zero()
    with pytest.raises(ThetaError) as e:
        t.j_invariant(rho, accurate_to=53)
    assert code_of(e) == "E-THETA-010"
    assert t.dedekind_eta(1j).value() == pytest.approx(0.76822542, abs=1e-8)


def test_accuracy_loop_reaches_the_target_or_refuses():
    r = t.dedekind_eta(0.3 + 0.9j, prec=10, accurate_to=300)
    assert r.accuracy_bits >= 300 and r.precision >= 300
    p = t.weierstrass_p(0.0, 1j)
    assert p.is_indeterminate
    with pytest.raises(ThetaError) as e:
        p.value()
    assert code_of(e) == "E-THETA-011"
    with pytest.raises(ThetaError) as e:
        t.weierstrass_p(0.0, 1j, accurate_to=53)
    assert code_of(e) == "E-THETA-010"
    assert "came back with an infinite radius at a working precision of 1104 bits" in str(e.value)
    th0 = t.jacobi_theta_null(1j)
    assert th0[0].contains_zero()
    # theta_1 at the exact point 0 comes back as the exact zero, which is
    # accurate; the other three meet the target.
    for b in t.jacobi_theta_null(1j, accurate_to=40)[1:]:
        assert b.accuracy_bits >= 40


@pytest.mark.parametrize(
    "call, code, text",
    [
        (lambda: t.j_invariant(-1j), "E-THETA-009", "j needs tau with a certainly positive imaginary part"),
        (lambda: t.dedekind_eta(0.5, prec=0), "E-THETA-009", "eta needs tau"),
        (lambda: t.weierstrass_p(0.1, 2.0), "E-THETA-009", "weierstrass_p needs tau"),
        (lambda: t.j_invariant(1j, prec=1), "E-THETA-003", "working precision 1 is outside 2..=1048576 bits"),
        (lambda: t.j_invariant(1j, accurate_to=0), "E-THETA-003", "working precision 0 is outside"),
        (lambda: ComplexBall.pi(prec=1), "E-THETA-003", "working precision 1"),
        (lambda: ComplexBall.root_of_unity(3, prec=0), "E-THETA-003", "working precision 0"),
        (lambda: ComplexBall.root_of_unity(0), "E-THETA-005", "root of unity order needs 1 entries but 0 were given"),
        (lambda: ComplexBall(1.0, prec=2**32 - 1), "E-THETA-003", "working precision 4294967295"),
        (lambda: ComplexBall.from_midpoint_radius(1.0, 0, 0, 0, prec=2**32 - 1), "E-THETA-003", "4294967295"),
        (lambda: t.j_invariant(1j, prec=2**32 - 1), "E-THETA-003", "working precision 4294967295"),
        (lambda: SiegelMatrix(7, []), "E-THETA-004", "genus 7 is outside 1..=6"),
        (lambda: SiegelMatrix(0, []), "E-THETA-004", "genus 0 is outside 1..=6"),
        (lambda: SiegelMatrix(2, [1j, 0.5, 0.5]), "E-THETA-005", "period matrix needs 4 entries but 3 were given"),
        (lambda: SiegelMatrix.from_upper_triangle(3, [1j] * 5), "E-THETA-005",
         "period matrix upper triangle needs 6 entries but 5 were given"),
        (lambda: SiegelMatrix(2, [1j, ComplexBall.from_midpoint_radius(0.5, 1e-20, 0, 0),
                                  ComplexBall.from_midpoint_radius(0.5, 2e-20, 0, 0), 1j]),
         "E-THETA-006", "entry (0, 1) and (1, 0) are different balls"),
        (lambda: SiegelMatrix(2, [1j, 0.5, float("nan"), 1j]), "E-THETA-006", "entry (0, 1)"),
        (lambda: t.riemann_theta([0.0], SiegelMatrix.genus_one(-1j)), "E-THETA-007",
         "genus-1 period matrix could not be proved positive definite at 256 bits"),
        (lambda: t.riemann_theta([0.0], SiegelMatrix.genus_one(1.0)), "E-THETA-007", "at 256 bits"),
        (lambda: t.riemann_theta([0.0, 0.0], SiegelMatrix.genus_one(1j)), "E-THETA-005",
         "theta argument z needs 1 entries but 2 were given"),
        (lambda: t.riemann_theta([0.0], SiegelMatrix.genus_one(1j), prec=1), "E-THETA-003", "working precision 1"),
        (lambda: t.riemann_theta([0.0], SiegelMatrix.genus_one(1j), accurate_to=2000000), "E-THETA-003",
         "working precision 2000000"),
        (lambda: t.riemann_theta_characteristic([0.0, 1.0], SiegelMatrix.genus_one(1j), 4), "E-THETA-008",
         "theta characteristic 4 is outside 0..4^1"),
        (lambda: t.theta_characteristic_bits(16, 2), "E-THETA-008", "theta characteristic 16 is outside 0..4^2"),
        (lambda: t.theta_characteristic_bits(0, 7), "E-THETA-004", "genus 7"),
        (lambda: t.theta_characteristic_index([1, 0], [0, 0, 1]), "E-THETA-005",
         "theta characteristic halves needs 2 entries but 3 were given"),
        (lambda: t.theta_characteristic_index([], []), "E-THETA-004", "genus 0"),
        (lambda: t.theta_characteristic_index([0] * 7, [0] * 7), "E-THETA-004", "genus 7"),
        (lambda: t.riemann_theta([0.0], SiegelMatrix.genus_one(1j)).get_characteristic([0, 0], [0, 0]),
         "E-THETA-005", "theta characteristic needs 1 entries but 2 were given"),
        (lambda: t.siegel_reduce(SiegelMatrix.genus_one(1j), prec=1), "E-THETA-003", "working precision 1"),
        (lambda: t.siegel_is_reduced(SiegelMatrix.genus_one(1j), prec=1), "E-THETA-003", "working precision 1"),
        (lambda: SiegelMatrix.genus_one(1j).in_siegel_upper_half_space(prec=1), "E-THETA-003", "precision 1"),
        (lambda: ComplexBall.from_midpoint_radius(0.0, 1e9, 0.0, 0.0).value(), "E-THETA-010",
         "value reached -9223372036854775808 bits"),
        (lambda: ComplexBall(float("nan")).value(), "E-THETA-011", "value could not be bounded at all"),
        # |theta(z)| ~ exp(pi Im(z)^2 / Im(tau)): for Im z = 1e300 (or 1e5) its
        # exponent is far outside what a ball can carry.
        (lambda: t.riemann_theta([1e300j], SiegelMatrix.genus_one(1j)), "E-THETA-012",
         "the theta value has an exponent outside the range"),
        (lambda: t.riemann_theta_squared([0.0, 1e5j], SiegelMatrix.from_upper_triangle(2, [1j, 0.25, 1j])),
         "E-THETA-012", "the theta value has an exponent outside the range"),
        # NaN or infinite input bounds nothing, under either precision mode.
        (lambda: t.riemann_theta([complex(float("nan"), 0.0)], SiegelMatrix.genus_one(1j)), "E-THETA-011",
         "riemann_theta could not be bounded at all"),
        (lambda: t.riemann_theta([float("inf")], SiegelMatrix.genus_one(1j), accurate_to=53), "E-THETA-011",
         "riemann_theta could not be bounded at all"),
        (lambda: t.riemann_theta_characteristic([0.0], SiegelMatrix.genus_one(complex(float("inf"), 1.0)), 1),
         "E-THETA-011", "riemann_theta_characteristic could not be bounded at all"),
        # An infinite imaginary part is not proved positive definite.
        (lambda: t.riemann_theta([0.0], SiegelMatrix(1, [complex(0.0, float("inf"))])), "E-THETA-007", "at 256 bits"),
    ],
)
def test_refusals(call, code, text):
    with pytest.raises(ThetaError) as e:
        call()
    assert code_of(e) == code
    assert text in str(e.value)
    assert e.value.remediation


def test_eisenstein_count_edges():
    assert t.eisenstein_series(-1j, 0, prec=0) == []
    with pytest.raises(ThetaError) as e:
        t.eisenstein_series(1j, 2**40)
    assert code_of(e) == "E-THETA-005"


# --- ComplexBall surface ---------------------------------------------------------


def test_ball_construction_and_queries():
    b = ComplexBall(0.1)
    assert b.is_exact and b.radius_real == 0.0 and b.midpoint_real == 0.1 and b.value() == complex(0.1, 0)
    assert ComplexBall(2.0, prec=10).precision == 10
    zero = ComplexBall()
    assert zero.value() == 0j and zero.contains_zero() and zero.accuracy_bits == 2**63 - 1
    w = ComplexBall.from_midpoint_radius(0.0, 1e9, 0.0, 0.0)
    assert w.midpoint_real == 0.0 and w.accuracy_bits == -(2**63)
    assert ComplexBall.from_midpoint_radius(1.0, -0.5, 0, 0).radius_real == 0.5
    nan = ComplexBall(float("nan"))
    assert nan.is_indeterminate and nan.radius_real == float("inf")
    assert nan.real_interval() == (float("-inf"), float("inf")) and not nan.contains(0.0)
    inf_re = ComplexBall.from_midpoint_radius(5.0, float("inf"), 1.0, 0.0)
    assert inf_re.contains(-1e300, 1.0) and not inf_re.contains(0.0, 2.0)
    assert inf_re.overlaps(ComplexBall(7.0, 1.0)) and not inf_re.overlaps(ComplexBall(7.0, 3.0))
    assert not ComplexBall(1.0).contains(float("nan"))
    assert ComplexBall(0.375).real_interval() == (0.375, 0.375)
    pi = ComplexBall.pi(53)
    assert pi.imag_interval() == (0.0, 0.0) and not pi.is_exact and pi.contains(3.141592653589793)
    r3 = ComplexBall.root_of_unity(3, 256)
    assert r3.precision == 288 and r3.real_interval()[0] <= -0.5 <= r3.real_interval()[1]
    assert (r3 * r3 * r3).contains(1.0, 0.0) and r3.accuracy_bits >= 280
    assert ComplexBall.root_of_unity(3, 1048570).precision == 1048576
    s = str(ComplexBall(1.0))
    assert s.startswith("[") and s.endswith("*I") and repr(ComplexBall(1.0)).startswith("ComplexBall([")


def test_ball_arithmetic_and_conversions():
    a = ComplexBall(1.5, -2.0)
    for other in (2, 0.5, 1 + 1j, ComplexBall(0.25)):
        assert (a + other).overlaps(ComplexBall(1.5 + complex(other if not isinstance(other, ComplexBall) else 0.25).real,
                                                -2.0 + complex(other if not isinstance(other, ComplexBall) else 0).imag))
    assert (a * a).contains(1.5**2 - 4.0, -6.0)
    assert (a / a).contains(1.0, 0.0)
    assert (-a).contains(-1.5, 2.0) and a.conjugate().contains(1.5, 2.0)
    assert ComplexBall(4.0).sqrt().contains(2.0) and ComplexBall(0.0).exp().contains(1.0)
    assert ComplexBall(-1.0).log().contains(0.0, 3.141592653589793) is False  # pi is not a double
    assert ComplexBall(-1.0).log().imag_interval()[0] < 3.141592653589793 < ComplexBall(-1.0).log().imag_interval()[1]
    with pytest.raises(TypeError):
        1 + a
    with pytest.raises(TypeError, match="expected a ComplexBall, a complex, a float or an int"):
        a + "x"
    with pytest.raises(TypeError, match="expected a ComplexBall, a complex, a float or an int"):
        t.j_invariant("1j")


def test_numbers_convert_without_rounding_through_a_double():
    big = 2**53 + 1
    b = ComplexBall(big)
    assert b.is_exact
    assert not b.contains(float(2**53))  # the double 2^53 is not the int 2^53 + 1
    assert (b - ComplexBall(2**53)).contains(1.0)
    third = ComplexBall(Fraction(1, 3), prec=100)
    assert not third.is_exact and 95 <= third.accuracy_bits < 200
    assert (third * 3).contains(1.0)
    assert ComplexBall(Decimal("0.1")).contains_zero() is False
    assert not ComplexBall(Decimal("0.1")).contains(0.1) or ComplexBall(Decimal("0.1")).radius_real < 1e-70

    class OnlyFloat:
        def __float__(self):
            return 1.0

    with pytest.raises(TypeError, match="expected a ComplexBall"):
        t.j_invariant(OnlyFloat())


# --- Siegel matrices and theta ---------------------------------------------------


def siegel_of(case):
    g = len(case["z"])
    entries = [complex(*x) for row in case["tau"] for x in row]
    return [complex(*x) for x in case["z"]], SiegelMatrix(g, entries)


@pytest.mark.parametrize("case", REF["riemann"], ids=lambda c: f"g{len(c['z'])}-{c['tau'][0][0]}")
@pytest.mark.parametrize("prec", [128, 256])
def test_riemann_theta_matches_the_direct_lattice_sum(case, prec):
    z, tau = siegel_of(case)
    g = tau.genus
    vals = t.riemann_theta(z, tau, prec=prec)
    assert len(vals) == 4**g and vals.genus == g and not vals.is_squared
    sq = t.riemann_theta_squared(z, tau, prec=prec)
    assert sq.is_squared
    for ab, r in enumerate(case["values"]):
        v = vals[ab]
        assert v.overlaps(ref_ball(r, slack=max(1e-45, 2.0**-(prec - 20)))), (ab, str(v), r)
        if not v.contains_zero():
            assert v.accuracy_bits >= prec - 30
        assert sq[ab].overlaps(v * v)
        one = t.riemann_theta_characteristic(z, tau, ab, prec=prec)
        assert one.overlaps(v)
    if all(x == 0 for x in z):
        for ab in range(4**g):
            if not t.theta_characteristic_is_even(ab, g):
                assert vals[ab].contains_zero()


def test_genus_one_theta_is_jacobi_theta():
    z, tau = 0.3 + 0.1j, 0.2 + 1.1j
    th1, th2, th3, th4 = t.jacobi_theta(z, tau)
    v = t.riemann_theta([z], SiegelMatrix.genus_one(tau))
    assert v[0].overlaps(th3) and v[1].overlaps(th4) and v[2].overlaps(th2) and v[3].overlaps(-th1)
    assert v.get_characteristic([1], [1]).overlaps(v[3])
    r = t.riemann_theta([z], SiegelMatrix.genus_one(tau), accurate_to=200)
    assert r.worst_accuracy_bits >= 200


def test_theta_values_surface():
    v = t.riemann_theta([0.0], SiegelMatrix.genus_one(1j))
    assert v[3].contains_zero()
    assert repr(v).startswith("ThetaValues(genus=1, squared=false, n=4")
    with pytest.raises(IndexError, match="characteristic 4 is outside 0..4\\^1"):
        v[4]
    with pytest.raises((TypeError, OverflowError)):
        v[-1]
    assert len(list(v)) == 4 and len(v.values()) == 4
    with pytest.raises(ThetaError) as e:
        t.riemann_theta([0.0], SiegelMatrix.genus_one(1j), accurate_to=60)
    assert code_of(e) == "E-THETA-010"


def test_characteristic_helpers():
    assert t.theta_characteristic_index([1, 0], [0, 0]) == 8
    assert t.theta_characteristic_index([1], [1]) == 3
    assert t.theta_characteristic_index([2], [255]) == 3
    with pytest.raises(TypeError):
        t.theta_characteristic_index("10", "00")
    assert t.theta_characteristic_bits(8, 2) == ([1, 0], [0, 0])
    cases = [(3, 1, False), (0, 1, True), (5, 2, False), (6, 2, True), (0, 6, True)]
    for ab, g, even in cases:
        assert t.theta_characteristic_is_even(ab, g) is even
    assert t.riemann_theta_available() and t.arb_backend_available()


def test_siegel_matrix_surface():
    m = SiegelMatrix(2, [1j, 0.5, 0.5, 1j])
    u = SiegelMatrix.from_upper_triangle(2, [1j, 0.5, 1j])
    assert all(x.overlaps(y) for x, y in zip(m.entries(), u.entries()))
    # Separately computed enclosures of one number pass through the upper triangle.
    third = ComplexBall(Fraction(1, 3))
    SiegelMatrix.from_upper_triangle(2, [1j, third, 1j])
    assert m.genus == 2 and repr(m) == "SiegelMatrix(genus=2)"
    with pytest.raises(IndexError, match="\\(2, 0\\) is outside a 2x2 period matrix"):
        m.entry(2, 0)
    assert m.in_siegel_upper_half_space()
    assert not SiegelMatrix.genus_one(-1j).in_siegel_upper_half_space()
    zero_im = SiegelMatrix(2, [0.0, 0.0, 0.0, 0.0])
    with pytest.raises(ThetaError) as e:
        t.riemann_theta([0.0, 0.0], zero_im)
    assert code_of(e) == "E-THETA-007"


def symplectic_ok(m):
    n = len(m)
    g = n // 2
    j = [[0] * n for _ in range(n)]
    for i in range(g):
        j[i][i + g] = 1
        j[i + g][i] = -1
    mt = [list(r) for r in zip(*m)]

    def mul(a, b):
        return [[sum(a[i][k] * b[k][l] for k in range(n)) for l in range(n)] for i in range(n)]

    return mul(mul(mt, j), m) == j


@pytest.mark.parametrize(
    "genus, entries",
    [
        (1, [(1 + 1j) / 2]),
        (1, [0.01 + 0.02j]),
        (1, [7.3 + 0.003j]),
        (2, [0.3 + 0.2j, 0.1 + 0.05j, 0.1 + 0.05j, 0.2 + 0.3j]),
        (2, [5.2 + 1.0j, 3.7 + 1.9j, 3.7 + 1.9j, -1.1 + 3.7j]),
        (3, [0.1 + 0.5j, 0.2 + 0.1j, 0.0 + 0.05j, 0.2 + 0.1j, 0.3 + 0.4j, 0.1 + 0.02j,
             0.0 + 0.05j, 0.1 + 0.02j, -0.2 + 0.3j]),
    ],
)
def test_siegel_reduction(genus, entries):
    tau = SiegelMatrix(genus, entries)
    r = t.siegel_reduce(tau)
    m = r.symplectic()
    assert len(m) == 2 * genus and symplectic_ok(m)
    assert r.genus == genus and r.reduced.genus == genus
    assert t.siegel_is_reduced(r.reduced)
    assert r.reduced.in_siegel_upper_half_space()


def test_genus_one_reduction_reaches_i():
    r = t.siegel_reduce(SiegelMatrix.genus_one((1 + 1j) / 2))
    assert r.reduced.entry(0, 0).contains(0.0, 1.0)
    assert t.siegel_is_reduced(SiegelMatrix.genus_one(1j))
    assert not t.siegel_is_reduced(SiegelMatrix.genus_one(0.5j))
    ident = t.siegel_reduce(SiegelMatrix.genus_one(complex(float("nan"), 1.0)))
    assert ident.symplectic() == [[1, 0], [0, 1]]


def test_long_theta_work_stops_on_the_callers_budget():
    tau = SiegelMatrix(3, [1j, 0.1, 0.2, 0.1, 1j, 0.3, 0.2, 0.3, 1j])
    t.push_budget(wall_ms=0)
    try:
        with pytest.raises(t.BudgetExceededError):
            t.riemann_theta([0.0] * 3, tau, prec=4096)
        with pytest.raises(t.BudgetExceededError):
            t.dedekind_eta(ComplexBall.root_of_unity(3) + 1, accurate_to=2000)
    finally:
        t.pop_budget()


@pytest.mark.parametrize(
    "zs, taus",
    [
        ([0.1 + 0.05j, -0.2], [0.3 + 0.9j, -0.1 + 1.7j]),
        ([0.0, 0.25, 0.1j], [1j, 0.5 + 0.6j, 0.05 + 0.3j]),
        ([0.4 + 0.3j, 0.0], [0.02 + 0.07j, 3.0 + 0.2j]),  # far from reduced
    ],
)
def test_block_diagonal_theta_factorises_into_jacobi_theta(zs, taus):
    g = len(zs)
    entries = [taus[i] if i == j else 0.0 for i in range(g) for j in range(g)]
    vals = t.riemann_theta(zs, SiegelMatrix(g, entries), prec=128)
    one = []
    for z, tau in zip(zs, taus):
        th1, th2, th3, th4 = t.jacobi_theta(z, tau, prec=128)
        one.append([th3, th4, th2, -th1])  # genus-1 index (a << 1) | b
    for ab in range(4**g):
        prod = ComplexBall(1.0, prec=128)
        for k in range(g):
            a = (ab >> (2 * g - 1 - k)) & 1
            b = (ab >> (g - 1 - k)) & 1
            prod = prod * one[k][2 * a + b]
        assert vals[ab].overlaps(prod), ab
        if not prod.contains_zero():
            assert vals[ab].accuracy_bits >= 90


def test_isolated_high_precision_evaluations_agree_with_direct_ones():
    # From 2^16 bits (2^18 for log) the evaluation runs in a child process
    # and its balls come back as text; one bit less runs directly. Both must
    # enclose the same value to nearly the full precision.
    tau = 0.1 + 1.1j
    cases = [
        (lambda p: [t.dedekind_eta(tau, prec=p)], 65536),
        (lambda p: list(t.weierstrass_roots(tau, prec=p)), 65536),
        (lambda p: [ComplexBall(0.5, 0.25, prec=p).log()], 262144),
    ]
    for f, p in cases:
        for isolated, direct in zip(f(p), f(p - 1)):
            assert isolated.precision == p
            assert isolated.overlaps(direct)
            assert isolated.accuracy_bits >= direct.accuracy_bits - 4
            assert direct.accuracy_bits > p - 200
