"""Certified primary decomposition and radical: primary_decomposition,
radical and PrimaryComponent.

Components and radicals are compared as ideals (mutual containment) with
Singular's primdecGTZ and radical (test_ideal_reference.json, written by
test_ideal_reference_make.py): the associated primes agree, the components
of the minimal primes agree, and the intersection of the primary ideals is
the input ideal (computed here by elimination with GroebnerBasis)."""

import json
import os
import re

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_ideal_reference.json")) as f:
    DECOMPOSITIONS = json.load(f)["decompositions"]


def build(pool, text, env):
    total = pool.integer(0)
    for sign, body in re.findall(r"([+-]?)([^+-]+)", text.replace(" ", "")):
        term = pool.integer(-1 if sign == "-" else 1)
        for factor in body.split("*"):
            if re.fullmatch(r"\d+/\d+", factor):
                n, d = factor.split("/")
                term = term * pool.rational(int(n), int(d))
            elif factor.isdigit():
                term = term * pool.integer(int(factor))
            else:
                name, _, power = factor.partition("^")
                term = term * env[name] ** int(power or 1)
        total = total + term
    return total


def ideal(polys, xs):
    """A lex basis, or the zero ideal for no (or only zero) generators."""
    return T.GroebnerBasis.compute(polys, xs) if polys else None


def inside(a, b):
    """Every generator of basis a lies in basis b (None is the zero ideal)."""
    if a is None:
        return True
    if b is None:
        return all(g.is_zero for g in a)
    return all(b.contains(g) for g in a)


def equal(a, b):
    return inside(a, b) and inside(b, a)


def intersect(a, b, xs, pool):
    """The intersection of two ideals by eliminating t from t·A + (1 − t)·B."""
    t = pool.symbol("t_intersect")
    gens = [t * g for g in a.to_exprs()] + [(1 - t) * g for g in b.to_exprs()]
    big = T.GroebnerBasis.compute(gens, [t] + xs)
    kept = [e for e, g in zip(big.to_exprs(), big) if all(m[0] == 0 for m, _ in g.terms())]
    return T.GroebnerBasis.compute(kept, xs) if kept else None


def minimal(primes):
    """The primes that contain no other prime of the list."""
    return [p for i, p in enumerate(primes)
            if not any(j != i and inside(q, p) and not inside(p, q) for j, q in enumerate(primes))]


def check_decomposition(case, comps, pool, xs, env):
    given = ideal([build(pool, g, env) for g in case["input"]], xs)
    ref = [(ideal([build(pool, q, env) for q in c["primary"]], xs), ideal([build(pool, p, env) for p in c["prime"]], xs))
           for c in case["components"]]
    ours = [(c.primary(), c.associated_prime()) for c in comps]
    for q, p in ours:
        assert inside(q, p), case["name"]
    # The associated primes agree as sets of ideals.
    assert all(any(equal(p, rp) for _, rp in ref) for _, p in ours), case["name"]
    assert all(any(equal(p, rp) for _, p in ours) for _, rp in ref), case["name"]
    # The components of the minimal primes are unique: they agree too.
    for rp in minimal([rp for _, rp in ref]):
        rq = next(q for q, p in ref if equal(p, rp))
        assert any(equal(p, rp) and equal(q, rq) for q, p in ours), case["name"]
    # The intersection of the primary ideals is the input.
    acc = ours[0][0]
    for q, _ in ours[1:]:
        acc = intersect(acc, q, xs, pool)
    assert equal(acc, given), case["name"]


def setup_case(case):
    pool = T.ExprPool()
    env = {v: pool.symbol(v) for v in case["vars"]}
    xs = [env[v] for v in case["vars"]]
    return pool, env, xs, [build(pool, g, env) for g in case["input"]]


@pytest.mark.parametrize("case", [c for c in DECOMPOSITIONS if c["certified"]], ids=lambda c: c["name"])
def test_certified_decompositions_and_radicals_match_singular(case):
    pool, env, xs, polys = setup_case(case)
    check_decomposition(case, T.primary_decomposition(polys, xs), pool, xs, env)
    rad = T.radical(polys, xs)
    assert rad.order == "lex" and [str(v) for v in rad.variables()] == case["vars"]
    assert equal(rad, ideal([build(pool, r, env) for r in case["radical"]], xs))


@pytest.mark.parametrize("case", [c for c in DECOMPOSITIONS if not c["certified"]], ids=lambda c: c["name"])
def test_uncertified_ideals_are_decomposed_correctly_or_refused(case):
    pool, env, xs, polys = setup_case(case)
    try:
        comps = T.primary_decomposition(polys, xs)
    except T.TessarynError as e:
        assert e.code == "E-IDEAL-006"
        assert "cannot certify a primary decomposition of this ideal" in str(e)
        assert e.remediation.startswith("primary decomposition is certified for monomial and principal ideals")
    else:
        check_decomposition(case, comps, pool, xs, env)
    try:
        rad = T.radical(polys, xs)
    except T.TessarynError as e:
        assert e.code == "E-IDEAL-005" and "cannot certify √I for this ideal" in str(e)
    else:
        assert equal(rad, ideal([build(pool, r, env) for r in case["radical"]], xs))


def test_twisted_cubic_is_refused_by_both():
    case = next(c for c in DECOMPOSITIONS if c["name"] == "twisted_cubic")
    pool, env, xs, polys = setup_case(case)
    with pytest.raises(T.TessarynError) as e:
        T.primary_decomposition(polys, xs)
    assert e.value.code == "E-IDEAL-006"
    assert str(e.value).startswith("[E-IDEAL-006] cannot certify a primary decomposition of this ideal")
    with pytest.raises(T.TessarynError) as e:
        T.radical(polys, xs)
    assert e.value.code == "E-IDEAL-005" and e.value.span is None
    assert "\nRemediation: radical is certified for monomial, principal and zero-dimensional ideals" in str(e.value)


def exprs_terms(basis, xs):
    return [dict(T.expr_to_gbpoly(e, xs).terms()) for e in basis.to_exprs()]


def test_small_cases_and_component_order():
    pool = T.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    # Unit ideal: no component; its radical is 1.
    assert T.primary_decomposition([pool.integer(1), x], [x]) == []
    assert exprs_terms(T.radical([pool.integer(1), x], [x]), [x]) == [{(0,): 1}]
    # The zero ideal is its own single component and radical.
    (c,) = T.primary_decomposition([pool.integer(0)], [x])
    assert len(c.primary()) == 0 and len(c.associated_prime()) == 0
    assert repr(c) == "PrimaryComponent(primary_generators=0, associated_generators=0)"
    assert len(T.radical([pool.integer(0)], [x])) == 0
    # (x², xy) = (x) ∩ (x², y), in this order.
    first, second = T.primary_decomposition([x ** 2, x * y], [x, y])
    assert exprs_terms(first.primary(), [x, y]) == [{(1, 0): 1}]
    assert exprs_terms(first.associated_prime(), [x, y]) == [{(1, 0): 1}]
    assert sorted(map(sorted, exprs_terms(second.primary(), [x, y]))) == [[(0, 1)], [(2, 0)]]
    assert [str(v) for v in second.primary().variables()] == ["x", "y"]
    assert repr(second) == "PrimaryComponent(primary_generators=2, associated_generators=2)"
    # Each call builds new bases.
    assert second.primary() is not second.primary()
    # Principal: x² − 1 splits into its two factors; (x−1)²(x+1) has radical x² − 1.
    comps = T.primary_decomposition([x ** 2 - 1], [x])
    assert sorted(exprs_terms(c.associated_prime(), [x])[0][(0,)] for c in comps) == [-1, 1]
    assert exprs_terms(T.radical([x ** 3 - x ** 2 - x + 1], [x]), [x]) == [{(0,): -1, (2,): 1}]
    assert exprs_terms(T.radical([x ** 2 * y], [x, y]), [x, y]) == [{(1, 1): 1}]
    assert exprs_terms(T.radical([x ** 2 * (x + 1)], [x]), [x]) == [{(1,): 1, (2,): 1}]
    # x·y: components ⟨x⟩ and ⟨y⟩.
    primes = [exprs_terms(c.associated_prime(), [x, y]) for c in T.primary_decomposition([x * y], [x, y])]
    assert sorted(primes, key=str) == sorted([[{(1, 0): 1}], [{(0, 1): 1}]], key=str)


def test_radical_variables_and_argument_refusals():
    pool = T.ExprPool()
    y = pool.symbol("y")  # made first, so listed first
    x = pool.symbol("x")
    rad = T.radical([x ** 2])
    assert [str(v) for v in rad.variables()] == ["x"] and exprs_terms(rad, [x]) == [{(1,): 1}]
    assert [str(v) for v in T.radical([x * y ** 2]).variables()] == ["y", "x"]
    cases = [
        (lambda: T.radical([pool.integer(3)]), "^radical: no free symbols found to use as variables$"),
        (lambda: T.radical([x], []), "^radical requires at least one variable$"),
        (lambda: T.radical([]), "^radical requires at least one polynomial$"),
        (lambda: T.primary_decomposition([], [x]),
         "^primary_decomposition requires at least one polynomial and one variable$"),
        (lambda: T.primary_decomposition([x], []),
         "^primary_decomposition requires at least one polynomial and one variable$"),
        (lambda: T.primary_decomposition([x + pool.symbol("z")], [x]),
         "^not a polynomial: free symbol 'z' not in variable list$"),
        (lambda: T.radical([T.sin(x)], [x]), "^not a polynomial: function 'sin' is not a polynomial$"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError, match=message):
            call()
    with pytest.raises(TypeError, match="polys"):
        T.primary_decomposition("x", [x])
    with pytest.raises(TypeError, match="vars"):
        T.radical([x], "x")
    with pytest.raises(T.PoolError):
        T.radical([x], [T.ExprPool().symbol("x")])


def test_the_budget_stops_a_decomposition_and_leaves_no_refusal_behind():
    case = next(c for c in DECOMPOSITIONS if c["name"] == "katsura3")
    pool, env, xs, polys = setup_case(case)
    for call in (T.primary_decomposition, T.radical):
        T.push_budget(max_steps=20)
        try:
            with pytest.raises(T.BudgetExceededError):
                call(polys, xs)
        finally:
            T.pop_budget()
    # Without the frame the same call completes.
    assert len(T.primary_decomposition(polys, xs)) == 3
