"""Zeilberger's algorithm: certificates re-checked exactly at integer points,
recurrences against Maxima's (test_zeilberger_reference.json, written by
test_zeilberger_reference_make.py), boundary verdicts against exact sums,
refusals, arguments and budget stops."""
import json
import math
from fractions import Fraction
from pathlib import Path

import pytest

import tessaryn as T

REF = json.loads(Path(__file__).with_name("test_zeilberger_reference.json").read_text())


def comb(a, b):
    if b < 0 or a < 0 or b > a:
        return Fraction(0)
    return Fraction(math.comb(a, b))


def exact_term(text, nv, kv):
    return Fraction(eval(text, {"binomial": comb, "I": Fraction, "n": nv, "k": kv}))


@pytest.fixture
def env():
    pool = T.ExprPool()
    n = pool.symbol("n", T.Domain.Integer)
    k = pool.symbol("k", T.Domain.Integer)
    ns = {"n": n, "k": k, "I": pool.integer, "binomial": lambda a, b: pool.func("binomial", [a, b])}
    return pool, n, k, ns


def value(pool, expr, bindings):
    """The exact rational value of expr at integer bindings, or None at a pole."""
    e = T.subs(expr, {s: pool.integer(v) for s, v in bindings.items()})
    node = T.simplify(e).value.node()
    if node[0] == "integer":
        return Fraction(int(node[1]))
    if node[0] == "rational":
        return Fraction(int(node[1]), int(node[2]))
    return None


def poly_at(text, nv):
    return Fraction(eval(text, {"n": nv}))


@pytest.mark.parametrize("case", REF, ids=lambda c: f'{c["term"]}[{c["lo"]},{c["hi"]}]')
def test_certificates_recurrences_and_boundaries(env, case):
    pool, n, k, ns = env
    F = eval(case["term"], dict(ns))
    lo, hi = eval(case["lo"], dict(ns)), eval(case["hi"], dict(ns))
    c = T.zeilberger(F, n, k, limits=(lo, hi))
    J = c.order
    assert len(c.coeffs) == J + 1
    # The telescoping identity, exactly, at integer points off the poles of R.
    checked = 0
    for nv in range(2, 7):
        a = [value(pool, ci, {n: nv}) for ci in c.coeffs]
        for kv in range(eval(case["lo"], {"n": nv}), nv):
            r0 = value(pool, c.certificate, {n: nv, k: kv})
            r1 = value(pool, c.certificate, {n: nv, k: kv + 1})
            if r0 is None or r1 is None:
                continue
            lhs = sum(a[i] * exact_term(case["term"], nv + i, kv) for i in range(J + 1))
            rhs = r1 * exact_term(case["term"], nv, kv + 1) - r0 * exact_term(case["term"], nv, kv)
            assert lhs == rhs, (nv, kv)
            checked += 1
    assert checked >= 10
    # Maxima's recurrence, up to a factor.
    mx = case["recurrence"]
    assert len(mx) == J + 1
    for nv in range(1, 12):
        ours = [value(pool, ci, {n: nv}) for ci in c.coeffs]
        theirs = [poly_at(t, nv) for t in mx]
        for i in range(J):
            assert ours[i] * theirs[J] == theirs[i] * ours[J], (nv, i)
    # The verdict against the exact sums.
    sums = [Fraction(s) for s in case["sums"]]
    start = max(c.boundary_valid_from or 0, 0)
    assert c.boundary in ("vanishes", "nonzero")
    assert c.implies_sum_recurrence
    for nv in range(start, len(sums) - J):
        a = [value(pool, ci, {n: nv}) for ci in c.coeffs]
        got = sum(a[i] * sums[nv + i] for i in range(J + 1))
        want = 0 if c.boundary == "vanishes" else value(pool, c.boundary_rhs, {n: nv})
        assert got == want, nv
    assert c.side_conditions


def test_binomial_edge_case_and_object(env):
    pool, n, k, ns = env
    c = T.zeilberger(ns["binomial"](n, k), n, k)
    assert c.order == 1 and c.order_is_minimal
    assert [value(pool, x, {n: 5}) for x in c.coeffs] == [-2, 1]
    assert value(pool, c.certificate, {n: 5, k: 2}) == Fraction(2, 2 - 5 - 1)
    assert c.boundary == "vanishes" and c.boundary_rhs is None and c.boundary_valid_from == -1
    assert c.boundary_reason == "the boundary difference was proved to vanish in exact arithmetic"
    lo, hi = c.limits
    assert value(pool, lo, {}) == 0 and hi == n
    assert c.certificate_poles == []
    assert len(c.side_conditions) == 2 and "n >= -1" in c.side_conditions[1]
    assert "zeilberger_certificate" in c.derivation
    # G = R*F at n = 4, k = 2: binomial(4, 2) = 6.
    g = T.subs(c.boundary_term, {ns["binomial"](n, k): pool.integer(6)})
    assert value(pool, g, {n: 4, k: 2}) == Fraction(2, 2 - 4 - 1) * 6
    assert repr(c).startswith("ZeilbergerCertificate(order=1 [minimal], boundary=vanishes, coeffs=[-2, 1], ")
    d = c.boundary_at(0, n - 1)
    assert list(d) == ["boundary", "rhs", "reason", "valid_from", "certificate_poles", "side_conditions"]
    assert d["boundary"] == "nonzero" and value(pool, d["rhs"], {n: 3}) == 1
    assert d["reason"] == "the boundary difference is not identically zero: b(1) != 0"
    assert d["valid_from"] == 0
    # The object keeps its own range.
    assert c.boundary == "vanishes"
    empty = c.boundary_at(5, 3)
    assert empty["boundary"] == "unknown" and empty["reason"].startswith("the range is empty at every n: ")


def test_interior_poles_make_the_verdict_unknown(env):
    pool, n, k, ns = env
    F = ns["binomial"](n, k) / (n - 2 * k + 1)
    c = T.zeilberger(F, n, k)
    assert c.boundary == "unknown" and not c.implies_sum_recurrence
    assert c.certificate_poles
    assert "interior point(s) k = 1/2*n + 1/2" in c.boundary_reason
    assert any("not shown to be finite" in s for s in c.side_conditions)


@pytest.mark.parametrize(
    "build, kwargs, code, text",
    [
        (lambda ns: ns["binomial"](ns["n"], ns["k"]), {"same": True}, "E-HOLO-004",
         "the outer index n and the summation index k must be distinct symbols"),
        (lambda ns: ns["binomial"](ns["n"], ns["k"]), {"max_order": 0}, "E-HOLO-004",
         "max_order and max_degree must both be at least 1"),
        (lambda ns: ns["binomial"](ns["n"], ns["k"]), {"max_order": 100, "max_degree": 100}, "E-HOLO-004",
         "must be at most 4096 probes"),
        (lambda ns: T.sin(ns["k"]) * ns["binomial"](ns["n"], ns["k"]), {}, "E-HOLO-001",
         "holonomic: not a proper hypergeometric term: "),
        (lambda ns: 1 / (ns["n"] ** 2 + ns["k"] ** 2 + 1), {"max_order": 2, "max_degree": 3}, "E-HOLO-002",
         "holonomic: search exhausted: no verified P-recursive relation of order <= 2 with certificate degree <= 3 "
         "in k was found for "),
    ],
)
def test_refusals(env, build, kwargs, code, text):
    pool, n, k, ns = env
    kw = dict(kwargs)
    second = n if kw.pop("same", False) else k
    with pytest.raises(T.HolonomicError) as info:
        T.zeilberger(build(ns), n, second, **kw)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] ")
    assert text in str(info.value)


def test_arguments(env):
    pool, n, k, ns = env
    F = ns["binomial"](n, k)
    with pytest.raises(TypeError, match="limits"):
        T.zeilberger(F, n, k, limits=[0, n])
    with pytest.raises(TypeError, match="limits"):
        T.zeilberger(F, n, k, limits=(0, n, 1))
    with pytest.raises(TypeError, match=r"limits\[1\] must be an tessaryn Expr or an int, got <class 'str'>"):
        T.zeilberger(F, n, k, limits=(0, "n"))
    other = T.ExprPool()
    with pytest.raises(T.PoolError, match=r"\[E-POOL-001\] limits\[0\] belongs to a different ExprPool"):
        T.zeilberger(F, n, k, limits=(other.integer(0), n))
    with pytest.raises(TypeError):
        T.zeilberger(F, n, k, minimal=1)
    c = T.zeilberger(F, n, k, limits=(0, n))
    with pytest.raises(TypeError, match="k_lo must be an tessaryn Expr or an int"):
        c.boundary_at(1.5, n)
    m = T.zeilberger(ns["binomial"](n, k) ** 2 * ns["binomial"](n + k, k) ** 2, n, k, max_order=2, minimal=True)
    assert m.order == 2 and m.order_is_minimal


def test_budget_stop_raises_budget_error(env):
    pool, n, k, ns = env
    F = ns["binomial"](n, k) ** 3
    T.push_budget(max_steps=50)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.zeilberger(F, n, k)
    finally:
        T.pop_budget()


@pytest.mark.parametrize("c", [2**63 - 1, 2**63, 2**64 + 1, 10**30])
def test_index_coefficients_of_any_size_are_refused_for_their_size(env, c):
    # binomial(c n, k) and binomial(n, k) 2^(c k) are proper hypergeometric
    # terms whose shifts are too large to build: the refusal is a size limit
    # (E-HOLO-002, E-HOLO-041 for telescope_md) at and past a machine word,
    # never "not integer-affine".
    pool, n, k, ns = env
    C = pool.integer(c)
    for term in (ns["binomial"](C * n, k), ns["binomial"](n, k) * pool.integer(2) ** (C * k)):
        for call, code in ((lambda: T.zeilberger(term, n, k), "E-HOLO-002"),
                           (lambda: T.telescope_md(term, n, [k]), "E-HOLO-041")):
            with pytest.raises(T.HolonomicError) as info:
                call()
            text = str(info.value)
            assert info.value.code == code, text
            assert "search exhausted" in text and "not integer-affine" not in text, text


@pytest.mark.parametrize("e", [40, 2**40, 2**63, 2**64 + 1])
def test_integer_exponents_past_the_range_are_named_as_such(env, e):
    # k^e with an integer e is a power out of the supported range, however
    # large e is; it is never read as a symbolic exponent.
    pool, n, k, ns = env
    term = ns["binomial"](n, k) * k ** pool.integer(e)
    for call, code in ((lambda: T.zeilberger(term, n, k), "E-HOLO-001"),
                       (lambda: T.telescope_md(term, n, [k]), "E-HOLO-040")):
        with pytest.raises(T.HolonomicError) as info:
            call()
        assert info.value.code == code
        assert f"exponent {e} is outside the supported range" in str(info.value), str(info.value)
