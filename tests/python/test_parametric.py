"""Parametric Gröbner bases over Q(params): ParametricGbPoly,
ParametricGroebnerBasis and GroebnerBasis.compute(params=...).

Specialisations are checked against reduced lex bases of the specialised
generators computed by SymPy (test_ideal_reference.json, written by
test_ideal_reference_make.py)."""

import json
import os
import re
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_ideal_reference.json")) as f:
    PARAMETRIC = json.load(f)["parametric"]

E_POLY_004 = (
    "exponent or degree too large to represent exactly (an exponent or total degree above 2^32 − 1 = "
    "4294967295, or a dense univariate degree above the memory ceiling) (E-POLY-004)"
)


def parse(text, names):
    """A fixture polynomial ("x^2+2*x*y-1/3*z") as {exponents: Fraction}."""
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


def build(pool, text, env):
    """The expression of a fixture text over the symbols of `env`."""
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


def lex_monic(terms):
    lead = max(terms)
    return frozenset((e, Fraction(c) / terms[lead]) for e, c in terms.items())


@pytest.fixture
def ring():
    pool = T.ExprPool()
    names = "x y z a b c d".split()
    return pool, dict(zip(names, (pool.symbol(n) for n in names)))


def text(e):
    return str(e).replace(" ", "")


def as_terms(exprs, vars_):
    """Polynomial expressions as term dictionaries over `vars_`."""
    return [dict(T.expr_to_gbpoly(e, vars_).terms()) for e in exprs]


# --- the basis and its conditions ------------------------------------------------------------------


def test_linear_generator_with_a_parameter_leading_coefficient(ring):
    pool, s = ring
    x, a, b = s["x"], s["a"], s["b"]
    B = T.ParametricGroebnerBasis.compute([a * x + b], [x], [a, b])
    assert as_terms(B.conditions(), [a, b]) == as_terms([a], [a, b])
    assert B.is_regular_at([0, 1]) is False
    assert as_terms(B.vanishing_conditions([0, 1]), [a, b]) == as_terms([a], [a, b])
    assert B.is_regular_at([2, 4]) and B.vanishing_conditions([2, 4]) == []
    assert [dict(g.terms()) for g in B.specialize([2, 4])] == [{(0,): 2, (1,): 1}]
    for verify in (False, True):
        with pytest.raises(T.ParamGroebnerError) as e:
            B.specialize([0, 1], verify=verify)
        assert e.value.code == "E-PARAMGB-004"
        assert "1 of the basis's conditions vanish there" in str(e.value)
    assert repr(B) == "ParametricGroebnerBasis(n_generators=1, n_params=2, n_conditions=1)"
    assert B.order == "lex" and B.n_params == 2 and len(B) == 1
    assert [text(v) for v in B.variables()] == ["x"] and [text(v) for v in B.parameters()] == ["a", "b"]


def test_conditions_record_every_divided_out_leading_coefficient(ring):
    pool, s = ring
    x, y, a = s["x"], s["y"], s["a"]
    B = T.ParametricGroebnerBasis.compute([a * x - y, x + y - 1], [x, y], [a])
    # a + 1 vanishes where the generic solution x = 1/(a+1) has its pole; a
    # is the leading coefficient divided out of the first generator, so it
    # is listed too (a point on it is still described correctly by verify).
    assert as_terms([a + 1], [a])[0] in as_terms(B.conditions(), [a])
    assert B.is_regular_at([-1]) is False
    assert as_terms(B.vanishing_conditions([-1]), [a]) == as_terms([a + 1], [a])
    assert isinstance(B.specialize([3]), T.GroebnerBasis)
    with pytest.raises(T.ParamGroebnerError, match="1 of the basis's conditions vanish") as e:
        B.specialize([-1])
    assert e.value.code == "E-PARAMGB-004"
    # a = 0 is on the recorded locus, but the basis is still right there.
    gb = B.specialize([0], verify=True)
    assert {frozenset(dict(g.terms()).items()) for g in gb} == {
        frozenset({(1, 0): 1, (0, 0): -1}.items()), frozenset({(0, 1): 1}.items())}


def test_verified_specialisation_on_the_locus(ring):
    pool, s = ring
    x, y, a, c, d = s["x"], s["y"], s["a"], s["c"], s["d"]
    B = T.ParametricGroebnerBasis.compute([a * x - y, c * x + d * y - 1], [x, y], [a, c, d])
    with pytest.raises(T.ParamGroebnerError) as e:
        B.specialize([0, 1, 1])
    assert e.value.code == "E-PARAMGB-004"
    gb = B.specialize([0, 1, 1], verify=True)
    assert {frozenset(dict(g.terms()).items()) for g in gb} == {
        frozenset({(1, 0): 1, (0, 0): -1}.items()), frozenset({(0, 1): 1}.items())}
    # (a - 1)·x − (a − 1): at a = 1 every generator vanishes, so nothing verifies.
    B2 = T.ParametricGroebnerBasis.compute([(a - 1) * x - (a - 1)], [x], [a])
    assert as_terms(B2.to_exprs(), [x]) == as_terms([x - 1], [x])
    assert as_terms(B2.conditions(), [a]) == as_terms([a - 1], [a])
    with pytest.raises(T.ParamGroebnerError, match="E-PARAMGB-004"):
        B2.specialize([1], verify=True)


def test_denominators_and_repeated_generators(ring):
    pool, s = ring
    x, a = s["x"], s["a"]
    B = T.ParametricGroebnerBasis.compute([x * (a + 1) ** -2 - 1], [x], [a])
    assert as_terms(B.conditions(), [a]) == as_terms([a + 1], [a])
    B = T.ParametricGroebnerBasis.compute([x + a, x + a], [x], [a])
    assert as_terms(B.to_exprs(), [x, a]) == as_terms([x + a], [x, a]) and B.conditions() == []
    assert B.is_regular_at([5]) and B.vanishing_conditions([0]) == []


def test_specialisations_match_sympy_bases():
    regular = refused = 0
    for case in PARAMETRIC:
        pool = T.ExprPool()
        env = {n: pool.symbol(n) for n in case["vars"] + case["params"]}
        xs = [env[v] for v in case["vars"]]
        ps = [env[p] for p in case["params"]]
        B = T.ParametricGroebnerBasis.compute([build(pool, g, env) for g in case["input"]], xs, ps)
        for spec in case["specialisations"]:
            point = [Fraction(v) for v in spec["point"]]
            want = {lex_monic(parse(b, case["vars"])) for b in spec["basis"]}
            if B.is_regular_at(point):
                regular += 1
                assert {lex_monic(dict(g.terms())) for g in B.specialize(point)} == want, case["name"]
                assert {lex_monic(dict(g.terms())) for g in B.specialize(point, verify=True)} == want
                continue
            # On the locus: a verified basis is the right one, or the point is refused.
            try:
                got = {lex_monic(dict(g.terms())) for g in B.specialize(point, verify=True)}
            except T.ParamGroebnerError as e:
                assert e.code == "E-PARAMGB-004"
                refused += 1
            else:
                assert got == want, (case["name"], spec["point"])
    assert regular >= 6 and refused >= 1


def test_groebner_basis_compute_with_params_is_the_parametric_basis(ring):
    pool, s = ring
    x, y, a = s["x"], s["y"], s["a"]
    G = T.GroebnerBasis.compute([a * x - y, x + y - 1], [x, y], order="grevlex", params=[a])
    P = T.ParametricGroebnerBasis.compute([a * x - y, x + y - 1], [x, y], [a], order="grevlex")
    assert isinstance(G, T.ParametricGroebnerBasis) and G.order == "grevlex"
    assert G.equals_ideal(P)


# --- ideal operations ---------------------------------------------------------------------------------


def test_membership_and_ideal_comparison(ring):
    pool, s = ring
    x, y, a, b = s["x"], s["y"], s["a"], s["b"]
    B = T.ParametricGroebnerBasis.compute([a * x - 1], [x], [a])
    assert B.contains(B.to_exprs()[0])
    assert B.contains(x * x - a ** -2)
    assert not B.contains(x - 1)
    r = B.reduce(x ** 2)
    assert isinstance(r, T.ParametricGbPoly) and dict(r.specialize([2]).terms()) == {(0,): Fraction(1, 4)}
    assert B.contains(B[0]) and B.reduce(B[0]).is_zero
    same = T.ParametricGroebnerBasis.compute([a ** 2 * x - a], [x], [a])
    assert B.equals_ideal(same) and same.equals_ideal(B) and B.contains_ideal(same)
    assert B.equals_ideal(B)
    other = T.ParametricGroebnerBasis.compute([a * x - b], [x], [a, b])
    assert not B.contains_ideal(other) and not B.equals_ideal(other) and not other.equals_ideal(B)
    bigger = T.ParametricGroebnerBasis.compute([x, y], [x, y], [a])
    smaller = T.ParametricGroebnerBasis.compute([x * y], [x, y], [a])
    assert bigger.contains_ideal(smaller) and not smaller.contains_ideal(bigger)
    with pytest.raises(TypeError, match="expected a ParametricGbPoly or an Expr"):
        B.reduce(3)
    with pytest.raises(ValueError, match="not a polynomial: negative exponent -1 on a ring variable"):
        B.contains(x ** -1)


def test_eliminate_keeps_conditions_and_refuses_parameters(ring):
    pool, s = ring
    x, y, a = s["x"], s["y"], s["a"]
    B = T.ParametricGroebnerBasis.compute([x - a * y, y ** 2 - a], [x, y], [a])
    E = B.eliminate([x])
    assert as_terms(E.to_exprs(), [x, y, a]) == as_terms([y ** 2 - a], [x, y, a])
    assert as_terms(E.conditions(), [a]) == as_terms(B.conditions(), [a])
    assert len(B.eliminate([y])) == 0
    with pytest.raises(ValueError, match="parameters cannot be eliminated"):
        B.eliminate([a])


def test_sequence_protocol_and_polynomial_members(ring):
    pool, s = ring
    x, y, a = s["x"], s["y"], s["a"]
    B = T.ParametricGroebnerBasis.compute([x ** 2 * a + a ** -1, y - a], [x, y], [a])
    polys = B.polynomials()
    assert [text(p.to_expr()) for p in polys] == [text(p.to_expr()) for p in B] == [text(e) for e in B.to_exprs()]
    assert text(B[-1].to_expr()) == text(polys[-1].to_expr())
    with pytest.raises(IndexError, match="ParametricGroebnerBasis index out of range"):
        B[len(B)]
    p = next(q for q in B if q.n_terms == 2 and q.terms()[-1][0] == (2, 0))
    assert p.n_vars == 2 and p.n_params == 1 and not p.is_zero
    assert [(e, text(c)) for e, c in p.terms()] == [((0, 0), "(a^2)^-1"), ((2, 0), "1")]
    assert repr(p) == "ParametricGbPoly(n_terms=2, n_params=1)"
    assert dict(p.specialize([Fraction(1, 2)]).terms()) == {(0, 0): 4, (2, 0): 1}
    assert [text(v) for v in p.variables()] == ["x", "y"] and [text(v) for v in p.parameters()] == ["a"]
    with pytest.raises(T.ParamGroebnerError) as e:
        p.specialize([0])
    assert e.value.code == "E-PARAMGB-004" and "0 of the basis's conditions" in str(e.value)


def test_point_arguments(ring):
    pool, s = ring
    x, a = s["x"], s["a"]
    B = T.ParametricGroebnerBasis.compute([a * x - 1], [x], [a])
    for call in (lambda: B.specialize([1, 2]), lambda: B.is_regular_at([]), lambda: B.vanishing_conditions([1, 2])):
        with pytest.raises(T.ParamGroebnerError) as e:
            call()
        assert e.value.code == "E-PARAMGB-003"
    with pytest.raises(T.ParamGroebnerError, match="expected 1, got 2"):
        B.specialize([1, 2])
    assert B.is_regular_at([Fraction(3, 7)])
    with pytest.raises(TypeError, match="values"):
        B.is_regular_at([0.5])
    with pytest.raises(TypeError, match="verify"):
        B.specialize([1], verify=1)
    nocond = T.ParametricGroebnerBasis.compute([x - a], [x], [a])
    assert nocond.conditions() == [] and nocond.is_regular_at([0])


# --- conversion --------------------------------------------------------------------------------------


def test_conversion_refusals(ring):
    pool, s = ring
    x, y, z, a = s["x"], s["y"], s["z"], s["a"]
    cases = [
        (x + z, "not a polynomial: free symbol 'z' is neither a ring variable nor a parameter"),
        (x ** -1, "not a polynomial: negative exponent -1 on a ring variable; only the coefficient field Q(params) "
                  "admits denominators"),
        ((a - a) ** -1 + x, "not a polynomial: negative exponent on zero"),
        (x ** y, "not a polynomial: symbolic or non-integer exponent"),
        (T.sin(x), "not a polynomial: function 'sin' is not a polynomial"),
        (x - pool.float(float("inf")), "not a polynomial: non-finite float inf has no exact rational value"),
        (x - pool.float(float("nan")), "not a polynomial: non-finite float nan has no exact rational value"),
        (x ** 4294967296, "not a polynomial: " + E_POLY_004),
    ]
    for expr, message in cases:
        with pytest.raises(ValueError) as e:
            T.ParametricGroebnerBasis.compute([expr], [x], [a])
        assert str(e.value) == message
    with pytest.raises(ValueError, match="^a parametric Gröbner basis needs at least one polynomial and one variable$"):
        T.ParametricGroebnerBasis.compute([], [x], [a])
    with pytest.raises(ValueError, match="^a parametric Gröbner basis needs at least one polynomial and one variable$"):
        T.ParametricGroebnerBasis.compute([x], [], [a])
    with pytest.raises(ValueError, match="cannot be both a ring variable and a coefficient-field parameter"):
        T.ParametricGroebnerBasis.compute([x + z], [x], [x])
    with pytest.raises(TypeError, match="polys"):
        T.ParametricGroebnerBasis.compute("x", [x], [a])


def test_conversion_values(ring):
    pool, s = ring
    x, a = s["x"], s["a"]
    B = T.ParametricGroebnerBasis.compute([x - pool.float(0.25)], [x], [a])
    assert dict(B.specialize([7])[0].terms()) == {(0,): Fraction(-1, 4), (1,): 1}
    B = T.ParametricGroebnerBasis.compute([x ** 0 * x - pool.integer(0) ** pool.integer(0)], [x], [a])
    assert dict(B.specialize([1])[0].terms()) == {(0,): -1, (1,): 1}
    # x^4294967295 passes the degree bound.
    B = T.ParametricGroebnerBasis.compute([x ** 4294967295], [x], [])
    assert B[0].terms()[-1][0] == (4294967295,)
    # A parameter denominator is a coefficient, not an error.
    B = T.ParametricGroebnerBasis.compute([x - 1 / (a + 1)], [x], [a])
    assert as_terms(B.conditions(), [a]) == as_terms([a + 1], [a])


def test_a_huge_numeric_power_is_refused_before_it_is_formed(ring):
    pool, s = ring
    x, a = s["x"], s["a"]
    huge = pool.integer(2) ** pool.integer(2 ** 40)
    with pytest.raises(T.BudgetExceededError):
        T.ParametricGroebnerBasis.compute([x - huge], [x], [a])
    # The refusal does not linger: the next call works.
    assert len(T.ParametricGroebnerBasis.compute([x - a], [x], [a])) == 1


def test_the_budget_stops_the_computation():
    pool = T.ExprPool()
    xs = [pool.symbol(f"x{i}") for i in range(4)]
    a, b = pool.symbol("a"), pool.symbol("b")
    x0, x1, x2, x3 = xs
    polys = [x0 + 2 * x1 + 2 * x2 + 2 * x3 - a, x0 ** 2 + 2 * x1 ** 2 + 2 * x2 ** 2 + 2 * x3 ** 2 - x0 * b,
             2 * x0 * x1 + 2 * x1 * x2 + 2 * x2 * x3 - x1, x1 ** 2 + 2 * x0 * x2 + 2 * x1 * x3 - x2]
    T.push_budget(max_steps=50)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.ParametricGroebnerBasis.compute(polys, xs, [a, b])
    finally:
        T.pop_budget()
