"""integrate on B(x)*sqrt(P(x)): closed forms for radicands of degree at most
two (logarithm, inverse hyperbolic sine and arcsine forms, polynomial
weights, powers of the radicand), algebraic parts b*sqrt(P) and torsion
logarithmic parts for higher degrees, and integrands built as derivatives of elementary functions of x
and sqrt(P) (pseudo-elliptic ones included) that must never be called
non-elementary. Every antiderivative is differentiated back at 20 random
points; every E-INT-004 is re-checked against SymPy: the differential
B*y*dx has residue 0 at every place (finite poles, branch places, places at
infinity) and b' + P'/(2P)*b = B has no rational solution even with a
denominator and a degree beyond the solver's bound (SymPy's answers are in
test_integrate_sqrt_weighted_reference.json, written by the _make.py
script beside this file)."""

import json
import random
from pathlib import Path

import mpmath
import pytest

import tessaryn as T

def build(text):
    pool = T.ExprPool()
    x = pool.symbol("x")
    def sqrt(e):
        return T.sqrt(pool.integer(e) if isinstance(e, int) else e)

    env = {"x": x, "sqrt": sqrt, "R": pool.rational, "log": T.log}
    return pool, x, eval(text, env)  # noqa: S307 - fixed table


def differentiates_back(F, f, x, lo, hi):
    dF = T.diff(F, x).value
    rnd = random.Random(2026)
    checked = 0
    for _ in range(2000):
        if checked == 20:
            break
        t = rnd.uniform(lo, hi)
        try:
            want = T.eval_expr(f, {x: t})
            got = T.eval_expr(dF, {x: t})
        except Exception:  # noqa: BLE001 - off the real domain
            continue
        if not mpmath.isfinite(want) or abs(want) > 1e8:
            continue
        assert got == pytest.approx(want, rel=1e-9, abs=1e-9), (str(F), t)
        checked += 1
    assert checked == 20, str(f)


# (integrand, interval inside the real domain)
CLOSED_FORMS = [
    ("(x**2 + 1)*sqrt(2*x + 3)", (-1.4, 4)),
    ("sqrt(2*x + 3)/(2*x + 3)**2", (-1.4, 4)),
    ("sqrt(x**2 + 1)", (-4, 4)),
    ("1/sqrt(x**2 + 1)", (-4, 4)),
    ("1/sqrt(x**2 - 1)", (1.05, 4)),
    ("1/sqrt(x**2 - 1)", (-4, -1.05)),
    ("1/sqrt(3 + 2*x - x**2)", (-0.95, 2.95)),
    ("1/sqrt(4*x**2 + 4*x + 5)", (-4, 4)),
    ("(2*x - 1)*sqrt(x**2 + 2*x + 5)", (-4, 4)),
    ("x**3*sqrt(x**2 + 1)", (-4, 4)),
    ("x**5*sqrt(3 + 2*x - x**2)", (-0.95, 2.95)),
    ("x**4/sqrt(3 + 2*x - x**2)", (-0.95, 2.95)),
    ("(x**2 + 1)*sqrt(x**2 + 1)", (-4, 4)),
    ("(x**2 + 1)**2*sqrt(x**2 + 1)", (-4, 4)),
    ("1/((x**2 + 1)*sqrt(x**2 + 1))", (-4, 4)),
    ("1/((2*x**2 - 3*x - 2)**2*sqrt(2*x**2 - 3*x - 2))", (2.05, 5)),
    ("x*sqrt(7)", (-4, 4)),
    ("x**2*sqrt(x**3 + 1)", (-0.9, 3)),
    ("1/(x*sqrt(x**5 + 1))", (0.1, 3)),
    ("1/(x*sqrt(x**7 + 1))", (0.1, 3)),
    ("(8*x**5 + 12*x**3 + 5*x**2 + 4*x + 3)*sqrt(x**4 + x + 1)/(x**4 + x + 1)/2", (-3, 3)),
    # radicands S**2*Q with a square factor: sqrt(P)/S is -sqrt(Q) where S < 0
    ("x/sqrt((x + 1)**3*(x - 2))", (2.05, 6)),
    ("x/sqrt((x + 1)**3*(x - 2))", (-6, -1.05)),
    ("(x - 2)/sqrt((x - 2)**2*(1 - x**2))", (-0.95, 0.95)),
    ("1/sqrt((x - 1)**2*(x + 2))", (-1.95, 0.95)),
    ("1/sqrt((x - 1)**2*(x + 2))", (1.05, 5)),
    ("1/sqrt((x + 1)**2*(x**2 + 1))", (-5, -1.05)),
    ("1/sqrt((x + 1)**2*(x**2 + 1))", (-0.95, 5)),
    ("(2*x/(x**4 + 1) + (2*x**3*(x - 1) - x**4 - 1)/((x - 1)**2*(x**4 + 1)))/(x - 1)*sqrt((x - 1)**2*(x**4 + 1))",
     (-3, 0.95)),
    ("(2*x/(x**4 + 1) + (2*x**3*(x - 1) - x**4 - 1)/((x - 1)**2*(x**4 + 1)))/(x - 1)*sqrt((x - 1)**2*(x**4 + 1))",
     (1.05, 4)),
]


@pytest.mark.parametrize("text,interval", CLOSED_FORMS)
def test_closed_forms_and_algebraic_parts_differentiate_back(text, interval):
    pool, x, f = build(text)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        pytest.fail(f"{text}: {e.code} {e}")
    s = str(r.value)
    assert "I" not in s.replace("EllipticPi", "").replace("Integral", ""), s
    differentiates_back(r.value, f, x, *interval)


REFERENCE = json.loads(Path(__file__).with_name("test_integrate_sqrt_weighted_reference.json").read_text())


@pytest.mark.parametrize("case", REFERENCE["elementary"], ids=lambda c: c["G"])
def test_known_elementary_integrands_get_no_verdict(case):
    pool, x, f = build(case["f"])
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code != "E-INT-004", (case["G"], str(e))
        return
    differentiates_back(r.value, f, x, *case["interval"])


@pytest.mark.parametrize("case", REFERENCE["verdict_checks"], ids=lambda c: c["B"] + " on " + c["P"])
def test_every_non_elementary_verdict_is_rechecked(case):
    """An E-INT-004 on B*sqrt(P) stands only where SymPy (in the fixture)
    found every residue zero and no rational b: the two facts the verdict
    of an empty logarithmic part rests on."""
    pool, x, B = build(case["B"])
    P = eval(case["P"], {"x": x, "R": pool.rational})  # noqa: S307 - fixture
    f = B * T.sqrt(P)
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        if e.code == "E-INT-004":
            assert case["residues_zero"] and case["no_algebraic_part"], (case, str(e))
        else:
            assert e.code == "E-INT-001", str(e)
        return
    differentiates_back(r.value, f, x, 0.1, 3)


# --- the Q-basis criterion, re-checked by reduction modulo primes ------------
#
# For B = 1/(x - a) on y^2 = P (odd degree 2g + 1, P(a) not a square) the
# residues are +-1/sqrt(P(a)) at the two places (a, +-sqrt(P(a))), so the
# criterion's only component divisor is D = [P+] - [P-]. If D were torsion
# of order n, its reduction at every odd prime of good reduction over which
# sqrt(P(a)) is rational would have order exactly n; two primes giving
# different orders prove that D is not torsion. The orders are computed here
# with Cantor's algorithm over GF(p), independently of the library.

def _trim(a, p):
    a = [c % p for c in a]
    while a and a[-1] == 0:
        a.pop()
    return a


def _add(a, b, p):
    n = max(len(a), len(b))
    return _trim([(a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0) for i in range(n)], p)


def _neg(a, p):
    return _trim([-c for c in a], p)


def _mul(a, b, p):
    if not a or not b:
        return []
    out = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            out[i + j] += x * y
    return _trim(out, p)


def _divmod(a, b, p):
    a = _trim(a, p)
    q = [0] * max(0, len(a) - len(b) + 1)
    inv = pow(b[-1], p - 2, p)
    while len(a) >= len(b) and a:
        k = len(a) - len(b)
        c = a[-1] * inv % p
        q[k] = c
        a = _add(a, _neg([0] * k + [c * x for x in b], p), p)
    return _trim(q, p), a


def _xgcd(a, b, p):
    r0, r1, s0, s1, t0, t1 = _trim(a, p), _trim(b, p), [1], [], [], [1]
    while r1:
        q, r = _divmod(r0, r1, p)
        r0, r1 = r1, r
        s0, s1 = s1, _add(s0, _neg(_mul(q, s1, p), p), p)
        t0, t1 = t1, _add(t0, _neg(_mul(q, t1, p), p), p)
    inv = pow(r0[-1], p - 2, p)
    return [c * inv % p for c in r0], [c * inv % p for c in s0], [c * inv % p for c in t0]


def _monic(a, p):
    inv = pow(a[-1], p - 2, p)
    return [c * inv % p for c in a]


def _cantor(D1, D2, f, g, p):
    (u1, v1), (u2, v2) = D1, D2
    d0, e1, e2 = _xgcd(u1, u2, p)
    d, c1, s3 = _xgcd(d0, _add(v1, v2, p), p)
    s1, s2 = _mul(c1, e1, p), _mul(c1, e2, p)
    u = _divmod(_mul(u1, u2, p), _mul(d, d, p), p)[0]
    num = _add(_add(_mul(_mul(s1, u1, p), v2, p), _mul(_mul(s2, u2, p), v1, p), p),
               _mul(s3, _add(_mul(v1, v2, p), f, p), p), p)
    v = _divmod(_divmod(num, d, p)[0], u, p)[1]
    while len(u) - 1 > g:
        u = _monic(_divmod(_add(f, _neg(_mul(v, v, p), p), p), u, p)[0], p)
        v = _divmod(_neg(v, p), u, p)[1]
    return _monic(u, p), v


def _order(D, f, g, p, limit):
    acc = D
    for k in range(1, limit + 1):
        if acc[0] == [1]:
            return k
        acc = _cantor(acc, D, f, g, p)
    return None


def _sqrt_mod(a, p):
    a %= p
    for r in range(p):
        if r * r % p == a:
            return r
    return None


def reduction_orders(Pcoeffs, a, primes):
    """Orders of [P+] - [P-] = 2([P+] - inf) modulo the primes where it is defined."""
    g = (len(Pcoeffs) - 2) // 2
    orders = {}
    for p in primes:
        f = _trim(list(Pcoeffs), p)
        if len(f) != len(Pcoeffs):
            continue
        x0 = a(p) if callable(a) else a
        if x0 is None:
            continue
        Pa = sum(c * x0**i for i, c in enumerate(Pcoeffs)) % p
        b = _sqrt_mod(Pa, p)
        if not b:
            continue
        D1 = ([(-x0) % p, 1], [b])
        D = _cantor(D1, D1, f, g, p)
        orders[p] = _order(D, f, g, p, int((p ** 0.5 + 1) ** (2 * g)) + 2)
        if len({o for o in orders.values() if o is not None}) >= 2:
            break
    return orders


@pytest.mark.parametrize("a,P", [
    (1, [1, 0, 0, 0, 0, 1]),            # 1/((x - 1)*sqrt(x^5 + 1))
    (2, [1, 0, 0, 1, 0, 1]),            # 1/((x - 2)*sqrt(x^5 + x^3 + 1))
    (0, [1, 1, 0, 1]),                  # rational places (0, +-1) on y^2 = x^3 + x + 1
    (0, [1, 3, 0, 1]),                  # (0, +-1) on y^2 = x^3 + 3x + 1
])
def test_basis_criterion_verdicts_are_rechecked_by_reduction(a, P):
    pool, x, _ = build("x")
    Pe = pool.integer(0)
    for i, c in enumerate(P):
        if c:
            Pe = Pe + c * x**i
    f = 1 / ((x - a) * T.sqrt(Pe))
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        if e.code != "E-INT-004":
            assert e.code == "E-INT-001", str(e)
            return
        # Odd primes of good reduction (the discriminants' primes are 3, 5,
        # 7, 23, 31, 53 and 61 here).
        primes = [p for p in range(11, 80) if all(p % q for q in range(2, p)) and p not in (23, 31, 53, 61)]
        orders = reduction_orders(P, a, primes)
        found = {o for o in orders.values() if o is not None}
        assert len(found) >= 2, (str(e), orders)
        return
    differentiates_back(r.value, f, x, a + 0.1, a + 3)


def test_torsion_divisors_give_no_verdict():
    # (0, 1) has order 3 on y^2 = x^3 + 1, so [P+] - [P-] is torsion there:
    # the reduction orders agree (3 at every good prime), and the
    # integrand 1/(x*sqrt(x^3 + 1)) is elementary.
    orders = reduction_orders([1, 0, 0, 1], 0, [7, 13, 19, 31, 37, 43])
    assert set(orders.values()) == {3}
    pool, x, f = build("1/(x*sqrt(x**3 + 1))")
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
        return
    differentiates_back(r.value, f, x, 0.1, 3)



@pytest.mark.parametrize("m,P,root", [
    # 1/((x^2 - 2)*sqrt(x^5 + 1)): the residues 1/(2*theta*eta) at
    # (theta, eta), theta = +-sqrt(2), eta^2 = 1 +- 4*sqrt(2), span a plane
    # (eta/eta' is not rational), so D1 = (theta, eta) - (theta, -eta) is one
    # of the criterion's component divisors.
    ("x**2 - 2", [1, 0, 0, 0, 0, 1], lambda p: _sqrt_mod(2, p)),
    # 1/((x^2 + 1)*sqrt(x^5 + x + 1)): P(+-i) = 1 +- 2i, likewise.
    ("x**2 + 1", [1, 1, 0, 0, 0, 1], lambda p: _sqrt_mod(-1, p)),
])
def test_quadratic_abscissa_verdicts_are_rechecked_by_reduction(m, P, root):
    pool, x, M = build(m)
    Pe = pool.integer(0)
    for i, c in enumerate(P):
        if c:
            Pe = Pe + c * x**i
    f = 1 / (M * T.sqrt(Pe))
    try:
        r = T.integrate(f, x)
    except T.IntegrationError as e:
        if e.code != "E-INT-004":
            assert e.code == "E-INT-001", str(e)
            return
        # At a prime where theta and eta reduce to elements of GF(p), D1
        # reduces to 2((theta, eta) - inf); a torsion D1 would have one order
        # at all of them.
        primes = [p for p in range(11, 120) if all(p % q for q in range(2, p)) and p not in (23, 31, 53, 61)]
        orders = reduction_orders(P, root, primes)
        found = {o for o in orders.values() if o is not None}
        assert len(found) >= 2, (str(e), orders)
        return
    differentiates_back(r.value, f, x, 1.5, 3)
