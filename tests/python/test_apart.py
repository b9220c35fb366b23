"""apart, apart_side_conditions and residue from Python: the shapes and
refusals, term-by-term agreement with SymPy's decompositions and residues
(test_apart_reference.json, written by test_apart_reference_make.py), exact
recombination, the per-thread side-condition list, and the accepted forms
of the residue's point."""

import json
import os
import random
import threading
from fractions import Fraction

import pytest

import tessaryn
from tessaryn import ExprPool

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_apart_reference.json")) as fh:
    REF = json.load(fh)


def frac(s):
    n, d = s.split("/")
    return Fraction(int(n), int(d))


def value(e, env):
    """The exact value of an expression at the Fractions of `env` (symbol
    name -> Fraction); I is kept as the complex unit by returning pairs."""
    kind, *rest = e.node()
    if kind == "symbol":
        return env[rest[0]]
    if kind == "integer":
        return Fraction(int(rest[0]))
    if kind == "rational":
        return Fraction(int(rest[0]), int(rest[1]))
    if kind == "add":
        return sum((value(a, env) for a in rest[0]), Fraction(0))
    if kind == "mul":
        out = Fraction(1)
        for a in rest[0]:
            out *= value(a, env)
        return out
    if kind == "pow":
        b, k = value(rest[0], env), value(rest[1], env)
        assert k.denominator == 1
        return b ** int(k)
    raise AssertionError(f"unexpected node {kind}")


def poly_expr(pool, x, coeffs):
    return pool.add([pool.rational(c.numerator, c.denominator) * x ** k for k, c in enumerate(coeffs) if c != 0]) \
        if any(c != 0 for c in coeffs) else pool.integer(0)


def coeffs_of(e, x):
    """Rational coefficients of a polynomial expression in x (constant first),
    by exact interpolation at integer points."""
    # Degree bound from evaluation growth is awkward; interpolate at 40 points
    # and trim (test polynomials have degree < 30).
    n = 40
    xs = [Fraction(k) for k in range(n)]
    ys = [value(e, {"x": t}) for t in xs]
    # Newton divided differences.
    coef = list(ys)
    for j in range(1, n):
        for i in range(n - 1, j - 1, -1):
            coef[i] = (coef[i] - coef[i - 1]) / (xs[i] - xs[i - j])
    out = [Fraction(0)] * n
    # Expand the Newton form.
    basis = [Fraction(1)]
    for i in range(n):
        for k, b in enumerate(basis):
            out[k] += coef[i] * b
        nb = [Fraction(0)] * (len(basis) + 1)
        for k, b in enumerate(basis):
            nb[k + 1] += b
            nb[k] -= xs[i] * b
        basis = nb
    while out and out[-1] == 0:
        out.pop()
    return out


def split_terms(e, x):
    """(polynomial part coefficients, {(factor coeffs, power): numerator coeffs})."""
    kind, *rest = e.node()
    terms = rest[0] if kind == "add" else [e]
    poly = []
    fractions_ = {}
    for t in terms:
        k, *r = t.node()
        factors = r[0] if k == "mul" else [t]
        power = None
        others = []
        for f in factors:
            fk, *fr = f.node()
            if fk == "pow" and value(fr[1], {}) < 0:
                assert power is None
                power = f
            else:
                others.append(f)
        if power is None:
            c = coeffs_of(t, x)
            poly = [a + b for a, b in zip(poly + [0] * len(c), c + [0] * len(poly))]
            continue
        _, base, exp = power.node()
        key = (tuple(coeffs_of(base, x)), -int(value(exp, {})))
        numerator = coeffs_of(tessaryn_product(others, x), x)
        assert key not in fractions_
        fractions_[key] = numerator
    while poly and poly[-1] == 0:
        poly.pop()
    return poly, fractions_


def tessaryn_product(factors, x):
    out = factors[0]
    for f in factors[1:]:
        out = out * f
    return out


@pytest.fixture
def px():
    pool = ExprPool()
    return pool, pool.symbol("x")


def test_shapes_and_refusals(px):
    pool, x = px
    # 1/(x + 1) stays a product with the integer 1; 1/(2x + 2) carries 1/2.
    assert str(tessaryn.apart(1 / (x + 1), x)) == "(1 * (x + 1)^-1)"
    assert str(tessaryn.apart(1 / (2 * x + 2), x)) == "((x + 1)^-1 * 1/2)"
    assert tessaryn.apart((x ** 2 - 1) / (x - 1), x) == x + 1
    assert str(tessaryn.apart(pool.integer(0) / (x + 1), x)) == "0"
    r = tessaryn.apart(x ** 3 / (x ** 2 + 1), x)
    assert value(r, {"x": Fraction(3, 7)}) == Fraction(27, 343) / (Fraction(9, 49) + 1)
    with pytest.raises(ValueError) as e:
        tessaryn.apart(1 / (x + tessaryn.sin(x)), x)
    assert str(e.value) == "apart: input is not a rational function of the variable"
    assert not isinstance(e.value, tessaryn.TessarynError)
    with pytest.raises(ValueError) as e:
        tessaryn.apart(x / (0 * x), x)
    assert str(e.value) == "apart: input is not a rational function of the variable"
    other = ExprPool()
    with pytest.raises(tessaryn.PoolError):
        tessaryn.apart(x, other.symbol("x"))


BIG = [2**63 - 1, 2**63, 2**64 + 1, 10**30]


@pytest.mark.parametrize("c", BIG)
def test_integer_coefficients_of_any_size_are_read_exactly(px, c):
    # Coefficients at and beyond a machine word: decomposed over Q (no
    # hypotheses), the terms add up to the input exactly, and every
    # denominator is a power of a linear or irreducible factor.
    pool, x = px
    C = pool.integer(c)
    for f in (1 / ((x + C) * (x - 1)), (C * x + 1) / ((x - 1) ** 2 * (x ** 2 + C)), (x ** 3 + C) / (x ** 2 - 1)):
        r = tessaryn.apart(f, x)
        assert tessaryn.apart_side_conditions() == []
        for t in (Fraction(2, 11), Fraction(-5, 3), Fraction(c + 3, 7)):
            assert value(r, {"x": t}) == value(f, {"x": t})
    # 1/((x + c)(x - 1)) = (1/(x - 1) - 1/(x + c)) / (c + 1), term by term.
    _, fr = split_terms(tessaryn.apart(1 / ((x + C) * (x - 1)), x), x)
    assert fr == {((Fraction(-1), Fraction(1)), 1): [Fraction(1, c + 1)],
                  ((Fraction(c), Fraction(1)), 1): [Fraction(-1, c + 1)]}


def test_a_product_of_twenty_linear_factors_is_decomposed_over_q(px):
    # The expanded product of (i x - 1), i = 1 .. n, has coefficients beyond
    # 64 bits from n = 20 on; the decomposition is sum_i A_i/(x - 1/i) with
    # A_i = 1/(i * prod_{j != i} (j/i - 1)).
    pool, x = px
    for n in (19, 20, 21):
        P = tessaryn.simplify_expanded(pool.mul([pool.integer(i + 1) * x - 1 for i in range(n)])).value
        r = tessaryn.apart(1 / P, x)
        assert tessaryn.apart_side_conditions() == []
        poly, fr = split_terms(r, x)
        assert poly == []
        want = {}
        for i in range(1, n + 1):
            a = Fraction(1, i)
            for j in range(1, n + 1):
                if j != i:
                    a /= Fraction(j, i) - 1
            want[((Fraction(-1, i), Fraction(1)), 1)] = [a]
        assert fr == want
        t = Fraction(3, 1000)
        assert value(r, {"x": t}) == 1 / value(P, {"x": t})


@pytest.mark.parametrize("make", [
    lambda pool, x: 1 / (x ** (2**40) + 1),
    lambda pool, x: 1 / (x ** (2**64 + 1) - 2),
    lambda pool, x: 1 / (x + 1) ** 9000,
    lambda pool, x: 1 / ((x + pool.symbol("a")) ** 17 * (x + 1)),
], ids=["x^(2^40)", "x^(2^64+1)", "(x+1)^9000", "parametric degree 18"])
def test_exponents_and_degrees_past_the_caps_are_refused_as_too_large(px, make):
    # A rational function of the variable that is too large to convert is
    # refused for that reason, not as something else.
    pool, x = px
    with pytest.raises(ValueError) as e:
        tessaryn.apart(make(pool, x), x)
    assert str(e.value) == "apart: exponent or degree too large for the decomposition"
    assert tessaryn.apart_side_conditions() == []


@pytest.mark.parametrize("make", [lambda x: 1 / (x ** (2**40) + 1), lambda x: 1 / (x ** (2**64 + 1) * (x - 1)),
                                   lambda x: 1 / (x + 1) ** 9000], ids=["x^(2^40)", "x^(2^64+1)", "(x+1)^9000"])
def test_residues_of_inputs_past_the_caps_are_refused_as_too_large(px, make):
    pool, x = px
    with pytest.raises(tessaryn.TessarynError) as e:
        tessaryn.residue(make(x), x, 0)
    assert e.value.code == "E-RESIDUE-001"
    assert str(e.value).startswith("[E-RESIDUE-001] residue: a rational function of the variable too large to "
                                   "convert (an exponent above 2^32 − 1, or a power of degree above 8192)")
    assert e.value.remediation.startswith("lower the exponent or the degree of the power")


@pytest.mark.parametrize("c", BIG)
def test_residues_with_big_integer_coefficients_are_exact(px, c):
    # Res_{x=c} 1/((x - c)(x + 1)) = 1/(c + 1); Res_{x=0} (x + c)/x^2 = 1.
    pool, x = px
    C = pool.integer(c)
    assert value(tessaryn.residue(1 / ((x - C) * (x + 1)), x, c), {}) == Fraction(1, c + 1)
    assert value(tessaryn.residue((x + C) / x ** 2, x, 0), {}) == 1


@pytest.mark.parametrize("n", [20, 30])
def test_a_denominator_with_coefficients_past_64_bits_is_decomposed(px, n):
    # The expanded product of (i + 1)·x − 1 has coefficients past 2^63 from
    # n = 20 on: it is still a rational function, split into its n simple
    # fractions whose sum is exactly 1/q at sample points.
    pool, x = px
    q = tessaryn.simplify_expanded(pool.mul([pool.integer(i + 1) * x - 1 for i in range(n)])).value
    assert any(abs(c) >= 2 ** 63 for c in tessaryn.UniPoly.from_symbolic(q, x).coefficients())
    r = tessaryn.apart(1 / q, x)
    assert r.node()[0] == "add" and len(r.node()[1]) == n
    for t in (Fraction(3, 10), Fraction(-7, 3), Fraction(5)):
        want = Fraction(1)
        for i in range(n):
            want *= (i + 1) * t - 1
        assert value(r, {"x": t}) == 1 / want


def test_decompositions_agree_with_sympy_term_by_term(px):
    pool, x = px
    for case in REF["apart"]:
        num = [frac(c) for c in case["numerator"]]
        den = pool.integer(case["content"])
        for fc, e in case["factors"]:
            den = den * poly_expr(pool, x, [frac(c) for c in fc]) ** e
        f = poly_expr(pool, x, num) / den
        r = tessaryn.apart(f, x)
        assert tessaryn.apart_side_conditions() == []
        poly, fr = split_terms(r, x)
        assert poly == [frac(c) for c in case["polynomial"]]
        want = {(tuple(frac(c) for c in t["factor"]), t["power"]): [frac(c) for c in t["numerator"]]
                for t in case["terms"]}
        assert fr == want
        for t in (Fraction(2, 11), Fraction(-5, 3)):
            assert value(r, {"x": t}) == value(f, {"x": t})


def test_parametric_decompositions_agree_with_sympy():
    pool = ExprPool()
    s, a, b, c = (pool.symbol(n) for n in "sabc")
    forms = [
        1 / ((s + a) * (s + b)),
        (s + c) / ((s + a) ** 2 * (s ** 2 + b)),
        s ** 3 / ((s - a) * (s + 2 * b)),
        1 / (a * s + 1) ** 2,
        (a * s + b) / ((s + 1) * (s + a) * (s + b)),
        1 / (s ** 2 - a ** 2),
    ]
    for f, case in zip(forms, REF["apart_param"]):
        r = tessaryn.apart(f, s)
        conditions = tessaryn.apart_side_conditions()
        assert all(t.endswith(" ≠ 0") for t in conditions)
        for p in case["points"]:
            env = {k: frac(p[k]) for k in "sabc"}
            assert value(r, env) == frac(p["value"])
    # The case of the Part: one hypothesis, on ka and ke.
    ka, ke = pool.symbol("ka"), pool.symbol("ke")
    tessaryn.apart(1 / ((s + ka) * (s + ke)), s)
    (h,) = tessaryn.apart_side_conditions()
    assert "ka" in h and "ke" in h and h.endswith(" ≠ 0")
    assert tessaryn.apart_side_conditions() == [h]  # reading does not clear


def test_side_condition_list_is_per_call_and_per_thread(px):
    pool, x = px
    a = pool.symbol("a")
    tessaryn.apart(1 / (a * x + 1), x)
    assert tessaryn.apart_side_conditions() == ["a ≠ 0"]
    tessaryn.apart(1 / (x + 1), x)
    assert tessaryn.apart_side_conditions() == []
    tessaryn.apart(1 / (a * x + 1), x)
    with pytest.raises(ValueError):
        tessaryn.apart(tessaryn.sin(x), x)
    assert tessaryn.apart_side_conditions() == []
    tessaryn.apart(1 / (a * x + 1), x)
    seen = []
    t = threading.Thread(target=lambda: seen.append(tessaryn.apart_side_conditions()))
    t.start()
    t.join()
    assert seen == [[]]
    assert tessaryn.apart_side_conditions() == ["a ≠ 0"]


def test_residues_agree_with_sympy(px):
    pool, x = px
    for case in REF["residue"]:
        f = poly_expr(pool, x, [frac(c) for c in case["numerator"]]) / \
            poly_expr(pool, x, [frac(c) for c in case["denominator"]])
        for row in case["residues"]:
            r = tessaryn.residue(f, x, (row["re"], row["im"]))
            assert residue_value(r) == (frac(row["res_re"]), frac(row["res_im"]))


def residue_value(e):
    kind, *rest = e.node()
    terms = rest[0] if kind == "add" else [e]
    re = im = Fraction(0)
    for t in terms:
        k, *r = t.node()
        if k == "symbol":
            assert r[0] == "I"
            im += 1
        elif k == "mul":
            (u, v) = r[0]
            if u.node() == ["symbol", "I"]:
                u, v = v, u
            assert v.node() == ["symbol", "I"]
            im += value(u, {})
        else:
            re += value(t, {})
    return re, im


def test_sum_of_all_residues_vanishes(px):
    pool, x = px
    rng = random.Random(5)
    for _ in range(25):
        poles, den, deg = [], pool.integer(1), 0
        for u in rng.sample(range(-4, 5), 3):
            v, e = rng.randint(0, 2), rng.randint(1, 2)
            if v == 0:
                den = den * (x - u) ** e
                poles.append((u, 0))
                deg += e
            else:
                den = den * ((x - u) ** 2 + v * v) ** e
                poles += [(u, v), (u, -v)]
                deg += 2 * e
        low = sum((rng.randint(-5, 5) * x ** k for k in range(deg - 1)), pool.integer(1))
        # deg N < deg D - 1: the residue at infinity is 0, so the finite ones
        # add up to 0; with the extra term c x^(deg D - 1) (D is monic) they
        # add up to c, which a residue function answering 0 would miss.
        c = rng.choice([1, -2, 3])
        for num, want in ((low, [0, 0]), (low + c * x ** (deg - 1), [c, 0])):
            total = [Fraction(0), Fraction(0)]
            for p in poles:
                re, im = residue_value(tessaryn.residue(num / den, x, p))
                total[0] += re
                total[1] += im
            assert total == want


def test_residue_points_and_errors(px):
    pool, x = px
    f = 1 / (x ** 2 - 2 * x + 5)  # poles 1 +- 2i
    a = tessaryn.residue(f, x, (1, 2))
    assert a == tessaryn.residue(f, x, complex(1, 2)) == tessaryn.residue(f, x, (Fraction(1), Fraction(2)))
    assert residue_value(a) == (0, Fraction(-1, 4))
    assert tessaryn.residue(1 / (x ** 2 + 1), x, (0, 1)) == pool.mul([pool.rational(-1, 2), pool.imaginary_unit()])
    assert tessaryn.residue(1 / x, x, 0) == pool.integer(1)
    assert tessaryn.residue(1 / (x - 2), x, complex(2, 0)) == pool.integer(1)
    e10 = pool.integer(10 ** 10)
    assert tessaryn.residue(1 / (x - e10 * e10), x, complex(1e20, 0)) == pool.integer(1)
    assert tessaryn.residue(1 / (x - e10 * e10 - 1), x, complex(1e20, 0)) == pool.integer(0)
    assert tessaryn.residue(1 / (2 * x - 1), x, Fraction(1, 2)) == pool.rational(1, 2)
    assert tessaryn.residue(1 / x ** 32, x, 0) == pool.integer(0)
    assert tessaryn.residue(x / (x - 1), x, 2) == pool.integer(0)
    for bad, name in [(2.0, "builtins.float"), (complex(0.5, 0), "builtins.complex"), ((1, 2, 3), "builtins.tuple"),
                      (x, "builtins.Expr"), ((1, 0.5), "builtins.tuple"), ("1", "builtins.str")]:
        with pytest.raises(tessaryn.TessarynError) as e:
            tessaryn.residue(1 / x, x, bad)
        assert type(e.value) is tessaryn.TessarynError
        assert e.value.code == "E-RESIDUE-005"
        assert str(e.value).split("\n")[0].endswith(name)
        assert e.value.remediation.startswith("pass an int, a fractions.Fraction")
    cases = [
        (1 / x ** 33, 0, "E-RESIDUE-003", "residue: pole order 33 too high"),
        (pool.symbol("y") / x, 0, "E-RESIDUE-001", "residue: not a rational function of the variable"),
        (tessaryn.sin(x) / x, 0, "E-RESIDUE-001", "residue: not a rational function of the variable"),
    ]
    for expr, point, code, text in cases:
        with pytest.raises(tessaryn.TessarynError) as e:
            tessaryn.residue(expr, x, point)
        assert e.value.code == code
        assert str(e.value).startswith(f"[{code}] {text}\nRemediation: ")
        assert e.value.span is None


class FailingInt(int):
    # A big int subclass is read through its own methods; this one fails.
    def bit_length(self):
        raise RuntimeError("bit_length failed")


class CleanInt(int):
    pass


class FailingFraction:
    numerator = FailingInt(2**70)
    denominator = 3


def test_residue_point_conversion_errors_are_not_hidden(px):
    # A point whose reading fails raises that failure, not the refusal of a
    # point that is no exact constant; the same values read cleanly convert.
    pool, x = px
    big = 2**70
    for point in [FailingInt(big), (FailingInt(big), 0), (0, FailingInt(big)), FailingFraction()]:
        with pytest.raises(RuntimeError, match="^bit_length failed$"):
            tessaryn.residue(1 / x, x, point)
    # 1/x has no pole there: its residue is 0 once the point reads cleanly.
    for point in [CleanInt(big), (CleanInt(big), 0), (0, CleanInt(big)), Fraction(CleanInt(big), 3)]:
        assert tessaryn.residue(1 / x, x, point) == pool.integer(0)


def test_decompositions_stop_on_the_budget():
    pool = ExprPool()
    s, a, b, c, x = (pool.symbol(n) for n in "sabcx")
    cases = [((s + c) / ((s + a) ** 2 * (s + b) * (s ** 2 + c)), s),
             (1 / ((x + 1) ** 3 * (x ** 2 + 2) * (x - 3) ** 2), x)]
    for f, v in cases:
        tessaryn.apart(1 / (a * x + 1), x)
        tessaryn.push_budget(max_steps=3)
        try:
            with pytest.raises(tessaryn.BudgetExceededError) as e:
                tessaryn.apart(f, v)
            assert e.value.code == "E-BUDGET-002"
        finally:
            tessaryn.pop_budget()
        # The stopped call leaves no hypotheses behind; without the frame
        # the same input decomposes and recombines.
        assert tessaryn.apart_side_conditions() == []
        r = tessaryn.apart(f, v)
        env = {"s": Fraction(3, 7), "a": Fraction(2), "b": Fraction(-5, 3), "c": Fraction(7, 2), "x": Fraction(1, 5)}
        assert value(r, env) == value(f, env)
