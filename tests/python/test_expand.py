"""simplify_expanded from Python: results against SymPy's expansion
(test_expand_reference.json, written by test_expand_reference_make.py), the
pre-pass step, the limits and the budget."""

import json
import os
import threading
from fractions import Fraction

import pytest

import tessaryn
from tessaryn import simplify_expanded

from byte_limits import sweep_byte_limits

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_expand_reference.json")) as f:
    REFERENCE = json.load(f)


def build(pool, t):
    kind = t[0]
    if kind == "sym":
        return pool.symbol(t[1])
    if kind == "num":
        p, q = (int(v) for v in t[1].split("/"))
        return pool.rational(p, q) if q != 1 else pool.integer(p)
    if kind == "cos":
        return tessaryn.cos(pool.symbol(t[1]))
    if kind == "add":
        out = build(pool, t[1][0])
        for c in t[1][1:]:
            out = out + build(pool, c)
        return out
    if kind == "mul":
        out = build(pool, t[1][0])
        for c in t[1][1:]:
            out = out * build(pool, c)
        return out
    if kind == "pow":
        return build(pool, t[1]) ** t[2]
    raise ValueError(kind)


def number(e):
    kind, *parts = e.node()
    if kind == "integer":
        return Fraction(int(parts[0]))
    if kind == "rational":
        return Fraction(int(parts[0]), int(parts[1]))
    return None


def atom_name(e):
    kind, *parts = e.node()
    if kind == "symbol":
        return parts[0]
    if kind == "func" and parts[0] == "cos":
        return "cos(" + atom_name(parts[1][0]) + ")"
    raise AssertionError(f"not an atom: {e}")


def monomial(term):
    """(coefficient, monomial) of a term that must be a monomial: a number,
    an atom, an atom to a positive integer, or a product of those."""
    c = number(term)
    if c is not None:
        return c, ()
    kind, *parts = term.node()
    factors = parts[0] if kind == "mul" else [term]
    coeff, powers = Fraction(1), {}
    for f in factors:
        v = number(f)
        if v is not None:
            coeff *= v
            continue
        fkind, *fparts = f.node()
        if fkind == "pow":
            k = number(fparts[1])
            assert k is not None and k.denominator == 1 and k > 1, f"not a monomial factor: {f}"
            name, k = atom_name(fparts[0]), int(k)
        else:
            name, k = atom_name(f), 1
        powers[name] = powers.get(name, 0) + k
    return coeff, tuple(sorted(powers.items()))


def coefficient_map(e):
    """The coefficients of an expanded expression, one term per monomial."""
    kind, *parts = e.node()
    terms = parts[0] if kind == "add" else [e]
    out = {}
    for t in terms:
        c, m = monomial(t)
        assert m not in out, f"two terms for the monomial {m} in {e}"
        if c != 0:
            out[m] = c
    return out


def reference_map(case):
    # SymPy lists the zero polynomial as one term with coefficient 0.
    return {tuple((a, k) for a, k in m): Fraction(c) for m, c in case["expanded"] if Fraction(c) != 0}


def test_reference_fixture_is_from_sympy_1_14():
    assert REFERENCE["sympy"].startswith("1.14")
    assert len(REFERENCE["cases"]) > 100


@pytest.mark.parametrize("index", range(len(REFERENCE["cases"])))
def test_agrees_with_sympy_expand(index):
    case = REFERENCE["cases"][index]
    pool = tessaryn.ExprPool()
    e = build(pool, case["tree"])
    r = simplify_expanded(e)
    assert coefficient_map(r.value) == reference_map(case), (str(e), str(r.value))
    for step in r.steps:
        assert not step["rule"].endswith("_limit_reached"), step
        assert step["side_conditions"] == []


def test_pre_pass_step_and_what_it_leaves_alone(pool, x, y):
    a, b, c = pool.symbol("a"), pool.symbol("b"), pool.symbol("c")
    r = simplify_expanded((a + b) * c)
    assert r.steps[0]["rule"] == "expand_polynomial"
    assert r.steps[0]["before"] == str((a + b) * c)
    assert r.value == a * c + b * c
    # Nothing to expand: no step at all.
    e = x * y + 3
    r = simplify_expanded(e)
    assert r.value == e and r.steps == []
    # A sum is expanded as one polynomial: the step covers the whole input.
    half = pool.rational(1, 2)
    e = half * x + half * x * (x + 1)
    r = simplify_expanded(e)
    assert r.steps[0] == {"rule": "expand_polynomial", "before": str(e), "after": str(r.value),
                          "side_conditions": []}
    assert coefficient_map(r.value) == {(("x", 1),): Fraction(1), (("x", 2),): Fraction(1, 2)}
    # Negative powers are not polynomials.
    e = (x + 1) ** -1
    assert simplify_expanded(e).value == e


def test_declined_nodes_are_expanded_inside(pool, x):
    """A product or power that is not a polynomial as a whole is rebuilt
    from its expanded operands (or base); a function call is left to the
    rule engine."""
    a, b, c = pool.symbol("a"), pool.symbol("b"), pool.symbol("c")
    half = pool.rational(1, 2)
    point = {x: 2.0, a: 0.5, b: 3.0, c: 1.5}
    cases = [
        # The product holds x^(1/2): its factor (x + 1)^2 is expanded alone.
        ((x + 1) ** 2 * x**half, (x + 1) ** 2),
        # A power with exponent 1/2: its base c (a + b) is expanded alone.
        (((a + b) * c) ** half, (a + b) * c),
        # A float factor: the product is declined, the power inside is not.
        ((x + 1) ** 2 * pool.float(0.5), (x + 1) ** 2),
    ]
    for e, inner in cases:
        r = simplify_expanded(e)
        assert r.steps[0]["rule"] == "expand_polynomial" and r.steps[0]["before"] == str(inner), (e, r.steps)
        got = tessaryn.evaluate(r.value, point).value
        want = tessaryn.evaluate(e, point).value
        assert abs(got - want) <= 1e-12 * abs(want), (e, r.value)
    # A call has nothing to expand for the pre-pass: no expand_polynomial step.
    e = tessaryn.sin((a + b) ** 2)
    assert all(s["rule"] != "expand_polynomial" for s in simplify_expanded(e).steps)


def test_too_large_expansions_are_left_with_a_limit_step(pool):
    xs = [pool.symbol(f"x{i}") for i in range(30)]
    s = xs[0]
    for v in xs[1:]:
        s = s + v
    big = s ** 20
    r = simplify_expanded(big)
    assert r.value == big
    assert [st["rule"] for st in r.steps] == ["expand_pow_limit_reached"]
    # The events of one pool never reach a call on another pool.
    other = tessaryn.ExprPool()
    u = other.symbol("u")
    r2 = simplify_expanded((u + 1) * u)
    assert [st["rule"] for st in r2.steps] == ["expand_polynomial"]


def test_budget_stops_the_expansion(pool):
    x, y, z, t = (pool.symbol(n) for n in "xyzt")
    f = (1 + x + y + z + t) ** 20
    e = f * (f + 1)
    tessaryn.push_budget(max_steps=2)
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as info:
            simplify_expanded(e)
    finally:
        tessaryn.pop_budget()
    assert info.value.code == "E-BUDGET-002"


def _whole_power(pool):
    s = [pool.symbol(c) for c in "abcde"]
    return (s[0] + s[1] + s[2] + s[3] + s[4] + pool.integer(2**5000)) ** 6


def _power_beside_a_deep_term(pool):
    # Deeper than the pre-pass goes: the power of 8 terms to the 4th (4096
    # products) is distributed by the expansion rule.
    s = [pool.symbol(c) for c in "abcdefgh"]
    deep = pool.symbol("x")
    for _ in range(300):
        deep = tessaryn.sin(deep)
    return (s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + s[7]) ** 4 + deep


@pytest.mark.parametrize("make", [_whole_power, _power_beside_a_deep_term], ids=["pre-pass", "rule"])
def test_a_byte_limit_stops_the_expansion_instead_of_declining_it(make):
    """The expansion admits the bytes of a large result against the budget's
    byte limit (the pre-pass from 1 MiB of result, the rule from 4096
    products). Under a smaller limit the run stops with E-BUDGET-004; it
    never answers the unexpanded power with a limit step, which is the
    answer only for a size no budget allows. Each pool is fresh: a pool
    keeps the results it computed."""
    want = simplify_expanded(make(tessaryn.ExprPool()))
    rules = [s["rule"] for s in want.steps]
    assert not any(r.endswith("_limit_reached") for r in rules)
    def same_steps(got, limit):
        assert [s["rule"] for s in got.steps] == rules, limit

    sweep_byte_limits(simplify_expanded, same_steps, setup=lambda: make(tessaryn.ExprPool()), ratio=1.25)

def test_threads_give_the_same_answer(pool, x, y):
    e = (x + 2 * y + 1) ** 6 * (x - y)
    want = simplify_expanded(e).value
    got = []
    threads = [threading.Thread(target=lambda: got.append(simplify_expanded(e).value)) for _ in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert got == [want] * 4


def test_arguments(pool):
    with pytest.raises(TypeError, match="argument 'expr'"):
        simplify_expanded(3)
    assert simplify_expanded.__text_signature__ == "(expr)"
