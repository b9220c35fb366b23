"""GbPoly, GroebnerBasis and expr_to_gbpoly.

Reference bases come from test_groebner_reference.json (Singular's std under
option(redSB), checked against SymPy's groebner when the fixture was
written); they are compared as sets of monic polynomials.
"""

import json
import os
import random
import re
import threading
import time
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_groebner_reference.json")) as f:
    REFERENCE = json.load(f)["cases"]

E_POLY_004 = (
    "exponent or degree too large to represent exactly (an exponent or total degree above 2^32 − 1 = "
    "4294967295, or a dense univariate degree above the memory ceiling) (E-POLY-004)"
)


# --- polynomials as term dictionaries ------------------------------------------------------------


def parse(text, names):
    """A fixture polynomial ("x0^2+2*x1*x2-1/3*x3") as {exponents: Fraction}."""
    out = {}
    for sign, body in re.findall(r"([+-]?)([^+-]+)", text.replace(" ", "")):
        coeff = Fraction(-1 if sign == "-" else 1)
        exps = [0] * len(names)
        for factor in body.split("*"):
            if re.fullmatch(r"\d+(/\d+)?", factor):
                coeff *= Fraction(factor)
            else:
                name, _, power = factor.partition("^")
                exps[names.index(name)] += int(power or 1)
        key = tuple(exps)
        out[key] = out.get(key, 0) + coeff
    return {k: v for k, v in out.items() if v}


def order_key(order):
    if order == "lex":
        return lambda e: tuple(e)
    if order == "grlex":
        return lambda e: (sum(e), tuple(e))
    return lambda e: (sum(e), tuple(-x for x in reversed(e)))


def monic(terms, order):
    lead = max(terms, key=order_key(order))
    c = terms[lead]
    return frozenset((e, Fraction(v) / c) for e, v in terms.items())


def as_set(polys, order):
    return {monic(dict(p.terms()), order) for p in polys}


def system(pool, case):
    xs = [pool.symbol(v) for v in case["vars"]]
    env = dict(zip(case["vars"], xs))

    def build(text):
        total = pool.integer(0)
        for sign, body in re.findall(r"([+-]?)([^+-]+)", text):
            term = pool.integer(-1 if sign == "-" else 1)
            for factor in body.split("*"):
                if factor.isdigit():
                    term = term * pool.integer(int(factor))
                else:
                    name, _, power = factor.partition("^")
                    term = term * env[name] ** int(power or 1)
            total = total + term
        return total

    return xs, [build(e) for e in case["input"]]


@pytest.fixture
def pool():
    return T.ExprPool()


# --- reduced bases against the reference ---------------------------------------------------------


@pytest.mark.parametrize("case", REFERENCE, ids=lambda c: f"{c['system']}-{c['order']}")
def test_every_road_gives_the_reference_basis(pool, case):
    order = case["order"]
    want = {monic(parse(b, case["vars"]), order) for b in case["basis"]}
    xs, polys = system(pool, case)
    computed = T.GroebnerBasis.compute(polys, xs, order=order)
    assert computed.order == order
    assert as_set(computed, order) == want
    assert as_set(T.GroebnerBasis.compute_f5(polys, xs, order=order), order) == want
    raw = T.GroebnerBasis.compute_raw([T.expr_to_gbpoly(p, xs) for p in polys], order=order)
    assert as_set(raw, order) == want
    # Every generator is monic, and every input lies in the ideal.
    for g in computed:
        terms = dict(g.terms())
        assert terms[max(terms, key=order_key(order))] == 1
    assert all(computed.contains(p) for p in polys)


def test_lex_by_fglm_and_the_fglm_give_up_road(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    # Zero-dimensional: the grevlex basis is converted, elements come by
    # increasing lex leading monomial.
    g = T.GroebnerBasis.compute([x**2 - 1, y - x], [x, y])
    assert [dict(p.terms()) for p in g] == [{(0, 0): -1, (0, 2): 1}, {(0, 1): -1, (1, 0): 1}]
    # The normal set of <x^51, y - x> under grevlex reaches degree 50, so the
    # conversion gives up and the lex basis comes from the direct road.
    g = T.GroebnerBasis.compute([x**51, y - x], [x, y])
    assert as_set(g, "lex") == {monic({(1, 0): 1, (0, 1): -1}, "lex"), monic({(0, 51): 1}, "lex")}
    # Not zero-dimensional: direct lex.
    assert [dict(p.terms()) for p in T.GroebnerBasis.compute([x * y], [x, y])] == [{(1, 1): 1}]


def test_small_bases(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert len(T.GroebnerBasis.compute([pool.integer(0)], [x])) == 0
    assert [p.terms() for p in T.GroebnerBasis.compute([2 * x + 4, pool.integer(3)], [x])] == [[((0,), 1)]]
    assert [p.terms() for p in T.GroebnerBasis.compute([3 * x**2 - 6], [x])] == [[((0,), -2), ((2,), 1)]]
    # Coprime leading monomials.
    g = T.GroebnerBasis.compute_f5([x**2 - 1, y**2 - 2], [x, y], order="grevlex")
    assert as_set(g, "grevlex") == {monic({(2, 0): 1, (0, 0): -1}, "grevlex"), monic({(0, 2): 1, (0, 0): -2}, "grevlex")}
    # Zero inputs count in the signature indices but add nothing.
    g = T.GroebnerBasis.compute_f5([pool.integer(0), x * y - 1, x**2 - y], [x, y], order="grevlex")
    assert as_set(g, "grevlex") == as_set(T.GroebnerBasis.compute([x * y - 1, x**2 - y], [x, y], order="grevlex"), "grevlex")


def test_order_names(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    polys = [x**2 - y, x * y - 1]
    assert T.GroebnerBasis.compute(polys, [x, y], order="LEX").order == "lex"
    assert T.GroebnerBasis.compute(polys, [x, y], order="DegRevLex").order == "grevlex"
    assert T.GroebnerBasis.compute(polys, [x, y], order="GrLex").order == "grlex"
    assert T.GroebnerBasis.compute(polys, [x, y], order="revlex").order == "lex"
    assert T.GroebnerBasis.compute(polys, [x, y], order="").order == "lex"
    assert T.GroebnerBasis.compute(polys, [x, y]).order == "lex"
    with pytest.raises(TypeError, match="order"):
        T.GroebnerBasis.compute(polys, [x, y], order=3)


# --- conversion ---------------------------------------------------------------------------------


def test_conversion_terms_and_coefficients(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    p = T.expr_to_gbpoly(x**2 - 3 * y, [x, y])
    assert p.terms() == [((0, 1), -3), ((2, 0), 1)]
    assert (p.n_vars, p.n_terms, p.is_zero) == (2, 2, False)
    assert [str(v) for v in p.variables()] == ["x", "y"]
    q = T.expr_to_gbpoly(pool.rational(1, 2) * x + 2, [x, y])
    assert q.terms() == [((0, 0), 2), ((1, 0), Fraction(1, 2))]
    assert type(q.terms()[0][1]) is int and type(q.terms()[1][1]) is Fraction
    # Floats are taken exactly.
    assert T.expr_to_gbpoly(x + pool.float(0.25), [x]).terms() == [((0,), Fraction(1, 4)), ((1,), 1)]
    z = T.expr_to_gbpoly((x + 1) - x - 1, [x])
    assert z.is_zero and z.terms() == [] and repr(z) == "GbPoly(n_terms=0)"
    assert T.expr_to_gbpoly(x**0, [x]).terms() == [((0,), 1)]
    # A variable list entry may be any expression, matched by identity.
    s = x + y
    assert T.expr_to_gbpoly(s**2, [s]).terms() == [((2,), 1)]


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda p, x, y: x + p.symbol("z"), "not a polynomial: free symbol 'z' not in variable list"),
        (lambda p, x, y: x + T.sin(y), "not a polynomial: function 'sin' is not a polynomial"),
        (lambda p, x, y: x**y, "not a polynomial: symbolic or non-integer exponent"),
        (lambda p, x, y: x ** p.rational(1, 2), "not a polynomial: symbolic or non-integer exponent"),
        (lambda p, x, y: x ** p.float(2.0), "not a polynomial: symbolic or non-integer exponent"),
        (lambda p, x, y: x ** p.integer(-1), "not a polynomial: negative exponent -1 in polynomial"),
        (lambda p, x, y: x ** p.integer(2**32), "not a polynomial: " + E_POLY_004),
        (lambda p, x, y: x ** p.integer(2**32 - 1) * x, "not a polynomial: " + E_POLY_004),
        (lambda p, x, y: x + p.float(float("inf")), "not a polynomial: non-finite float inf has no exact rational value"),
        (lambda p, x, y: x + p.float(float("nan")), "not a polynomial: non-finite float nan has no exact rational value"),
        (lambda p, x, y: p.big_o(x), "not a polynomial: unsupported expression node"),
    ],
)
def test_conversion_refusals(pool, make, message):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = make(pool, x, y)
    with pytest.raises(ValueError) as info:
        T.expr_to_gbpoly(e, [x, y])
    assert str(info.value) == message
    with pytest.raises(ValueError) as info:
        T.GroebnerBasis.compute([x - 1, e], [x, y])
    assert str(info.value) == message


def test_conversion_boundary_and_power_admission(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert T.expr_to_gbpoly(x ** pool.integer(2**32 - 1), [x]).terms() == [((2**32 - 1,), 1)]
    # (x + y)^(2^32 - 1) would have 2^32 terms: the size admission refuses it.
    with pytest.raises(T.BudgetExceededError):
        T.expr_to_gbpoly((x + y) ** pool.integer(2**32 - 1), [x, y])


def test_argument_refusals(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    for call in (lambda: T.GroebnerBasis.compute([], [x]), lambda: T.GroebnerBasis.compute([x], [])):
        with pytest.raises(ValueError, match="^GroebnerBasis.compute requires at least one polynomial and one variable$"):
            call()
    with pytest.raises(ValueError, match="^GroebnerBasis.compute_f5 requires at least one polynomial and one variable$"):
        T.GroebnerBasis.compute_f5([x], [])
    with pytest.raises(ValueError, match="^GroebnerBasis.compute_raw requires at least one GbPoly$"):
        T.GroebnerBasis.compute_raw([])
    with pytest.raises(ValueError, match="^expr_to_gbpoly requires at least one variable$"):
        T.expr_to_gbpoly(x, [])
    assert len(T.GroebnerBasis.compute([x], [x], params=[])) == 1
    # A non-empty params list computes over Q(params).
    pb = T.GroebnerBasis.compute([x - y], [x], params=[y])
    assert isinstance(pb, T.ParametricGroebnerBasis) and pb.contains(x - y)
    with pytest.raises(TypeError, match="polys"):
        T.GroebnerBasis.compute("x", [x])
    with pytest.raises(TypeError, match="gb_polys"):
        T.GroebnerBasis.compute_raw([x])
    other = T.ExprPool().symbol("x")
    with pytest.raises(T.PoolError):
        T.GroebnerBasis.compute([x], [other])
    # Polynomials over different numbers of variables are refused.
    with pytest.raises(ValueError, match="number of variables"):
        T.GroebnerBasis.compute_raw([T.expr_to_gbpoly(x, [x]), T.expr_to_gbpoly(x, [x, y])])
    g = T.GroebnerBasis.compute([x - 1], [x, y])
    with pytest.raises(ValueError, match="variables"):
        g.reduce(T.expr_to_gbpoly(x, [x]))
    with pytest.raises(TypeError, match="^expected a GbPoly or an Expr$"):
        g.reduce(3)


# --- using a basis ------------------------------------------------------------------------------


def test_reduce_contains_and_members(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    polys = [x * y - z, y * z - x, x**2 + y**2 - 1]
    for order in ("lex", "grlex", "grevlex"):
        g = T.GroebnerBasis.compute(polys, [x, y, z], order=order)
        for p in [x**3 * y, x * y - z + 1, (x * y - z) * (x + 7), pool.integer(0), pool.integer(5), x**2 * z - z]:
            assert g.reduce(p).is_zero == g.contains(p)
        assert all(g.contains(q) for q in g)
        assert all(g.contains(p) for p in polys)
        assert not g.contains(pool.integer(2))
    unit = T.GroebnerBasis.compute([x, x - 1], [x])
    assert unit.contains(pool.integer(2)) and unit.reduce(pool.integer(2)).is_zero
    # The remainder is not made monic.
    g = T.GroebnerBasis.compute([x - 1], [x])
    assert g.reduce(2 * x**2).terms() == [((0,), 2)]
    assert g.reduce(pool.integer(3)).terms() == [((0,), 3)]


def test_eliminate(pool):
    t, x, y = pool.symbol("t"), pool.symbol("x"), pool.symbol("y")
    g = T.GroebnerBasis.compute([x - t, y - t**2], [t, x, y])
    assert as_set(g, "lex") == {monic({(1, 0, 0): 1, (0, 1, 0): -1}, "lex"), monic({(0, 2, 0): 1, (0, 0, 1): -1}, "lex")}
    e = g.eliminate([t])
    assert [p.terms() for p in e] == [[((0, 0, 1), -1), ((0, 2, 0), 1)]]
    assert e[0].n_vars == 3 and [str(v) for v in e.variables()] == ["t", "x", "y"] and e.order == "lex"
    assert [p.terms() for p in g.eliminate([])] == [p.terms() for p in g]
    with pytest.raises(ValueError, match="^eliminate\\(\\) was given a variable this basis is not written over"):
        g.eliminate([pool.symbol("w")])
    # compute_raw keeps the variable context of its first polynomial.
    raw = T.GroebnerBasis.compute_raw(list(g))
    assert [str(v) for v in raw.variables()] == ["t", "x", "y"]
    assert [p.terms() for p in raw.eliminate([t])] == [p.terms() for p in e]


def test_sequence_protocol_and_texts(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    g = T.GroebnerBasis.compute([x**2 - y, x * y - 1], [x, y], order="grevlex")
    assert repr(g) == f"GroebnerBasis(n_generators={len(g)})" == str(g)
    assert g[-1].terms() == g[len(g) - 1].terms()
    assert [p.terms() for p in g] == [p.terms() for p in g.polynomials()]
    for bad in (len(g), -len(g) - 1):
        with pytest.raises(IndexError, match="^GroebnerBasis index out of range$"):
            g[bad]
    with pytest.raises(TypeError, match="index"):
        g["0"]
    # Read back: with the stored context, with explicit variables, and the refusals.
    assert len(g.to_exprs()) == len(g)
    assert str(T.expr_to_gbpoly(x * y, [x, y]).to_expr()) == str(x * y)


def test_read_back_with_too_few_variables(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    q = T.expr_to_gbpoly(x * y, [x, y])
    with pytest.raises(ValueError) as info:
        q.to_expr(vars=[x])
    assert str(info.value) == (
        "GbPoly is over 2 variables but only 1 were named; pass the full vars list it was built with"
    )
    # Slot 1 unused: one variable is enough.
    assert str(T.expr_to_gbpoly(x**2, [x, y]).to_expr(vars=[x])) == str(x**2)
    with pytest.raises(ValueError) as info:
        T.GroebnerBasis.compute([x * y], [x, y]).to_exprs(vars=[x])
    assert str(info.value) == "basis is over more variables than the 1 named; pass the full vars list it was built with"
    # Other variables may be named explicitly.
    u, v = pool.symbol("u"), pool.symbol("v")
    assert str(q.to_expr(vars=[u, v])) == str(u * v)


# --- budget and concurrency ---------------------------------------------------------------------


def cyclic(pool, n):
    xs = [pool.symbol(f"x{i}") for i in range(n)]
    eqs = []
    for d in range(1, n):
        terms = []
        for s in range(n):
            m = pool.integer(1)
            for k in range(d):
                m = m * xs[(s + k) % n]
            terms.append(m)
        eqs.append(pool.add(terms))
    prod = pool.integer(1)
    for v in xs:
        prod = prod * v
    eqs.append(prod - 1)
    return xs, eqs


def katsura(pool, n):
    us = [pool.symbol(f"u{i}") for i in range(n + 1)]

    def u(i):
        return us[abs(i)] if abs(i) <= n else pool.integer(0)

    eqs = [pool.add([u(i) for i in range(-n, n + 1)]) - 1]
    for m in range(n):
        eqs.append(pool.add([u(i) * u(m - i) for i in range(-n, n + 1)]) - u(m))
    return us, eqs


def random_system(pool, seed):
    r = random.Random(seed)
    xs = [pool.symbol(v) for v in "xyzw"][:r.randint(2, 4)]
    eqs = []
    for _ in range(r.randint(2, 4)):
        terms = [pool.integer(r.randint(-5, 5)) * pool.mul([v ** r.randint(0, 2) for v in xs]) for _ in range(r.randint(2, 4))]
        eqs.append(pool.add(terms))
    return xs, eqs


# The signature road and the Buchberger road (which the reference cases pin
# to Singular's bases) give one reduced basis, on systems past the pinned
# ones and under every order.
@pytest.mark.parametrize("make, n, order", [
    *[(cyclic, n, o) for n in (4, 5) for o in ("lex", "grlex", "grevlex")],
    (cyclic, 6, "grevlex"), (cyclic, 6, "lex"),
    *[(katsura, n, o) for n in (3, 4) for o in ("lex", "grlex", "grevlex")],
    # Under lex and grlex katsura-5 goes through the grevlex basis and FGLM
    # (the direct grlex run took 4 s, the direct lex run minutes).
    (katsura, 5, "grevlex"), (katsura, 5, "grlex"), (katsura, 5, "lex"), (katsura, 6, "grevlex"),
    # Seeds 5 and 20 under grlex ran out of memory when signatures were
    # ranked by Lex.
    *[(random_system, seed, o) for seed in range(24) for o in ("lex", "grlex", "grevlex")],
], ids=lambda v: getattr(v, "__name__", str(v)))
def test_f5_and_buchberger_agree(pool, make, n, order):
    xs, eqs = make(pool, n)
    want = as_set(T.GroebnerBasis.compute(eqs, xs, order=order), order)
    assert as_set(T.GroebnerBasis.compute_f5(eqs, xs, order=order), order) == want


def test_wall_limit_stops_a_large_basis(pool):
    xs, eqs = cyclic(pool, 7)
    T.push_budget(wall_ms=300)
    start = time.monotonic()
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            T.GroebnerBasis.compute(eqs, xs, order="grevlex")
    finally:
        T.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    assert time.monotonic() - start < 1.3


def test_cancel_stops_a_basis_computed_without_the_lock(pool):
    xs, eqs = cyclic(pool, 7)

    def cancel_soon():
        time.sleep(0.2)
        T.request_cancel()

    helper = threading.Thread(target=cancel_soon)
    helper.start()
    try:
        with pytest.raises(T.BudgetExceededError) as info:
            T.GroebnerBasis.compute_f5(eqs, xs, order="grevlex")
    finally:
        helper.join()
        T.clear_cancel()
    assert info.value.code == "E-BUDGET-003"
