"""satisfiable and decide over symbols of the Integer, Positive, NonNegative
and NonZero domains.

Formulas are written once as small trees and turned both into tessaryn
predicates and into Python predicates over Fractions; the reference answer
is a brute-force search (integers over a range that holds every root of the
atoms' polynomials with a margin, reals on a grid fine enough for the
literals used). Witnesses are substituted back and checked against the
domains.
"""

from fractions import Fraction
from itertools import product

import pytest

import tessaryn as T

F = Fraction
DOMAIN_OK = {
    "real": lambda v: True,
    "integer": lambda v: v.denominator == 1,
    "positive": lambda v: v > 0,
    "nonnegative": lambda v: v >= 0,
    "nonzero": lambda v: v != 0,
}
RELATIONS = {"lt": lambda a, b: a < b, "le": lambda a, b: a <= b, "gt": lambda a, b: a > b,
             "ge": lambda a, b: a >= b, "eq": lambda a, b: a == b, "ne": lambda a, b: a != b}


@pytest.fixture
def p():
    return T.ExprPool()


# A formula tree: ("and"|"or", f, g), ("not", f), (relation, poly, poly) where
# a poly is a dict {exponent tuple: Fraction} over the unknowns in order, or
# a symbol name / a number for short.


def as_poly(t, names):
    if isinstance(t, dict):
        return t
    if isinstance(t, str):
        e = [0] * len(names)
        e[names.index(t)] = 1
        return {tuple(e): F(1)}
    return {tuple([0] * len(names)): F(t)}


def build(p, syms, names, f):
    op = f[0]
    if op in ("and", "or"):
        a, b = build(p, syms, names, f[1]), build(p, syms, names, f[2])
        return T.And(a, b) if op == "and" else T.Or(a, b)
    if op == "not":
        return T.Not(build(p, syms, names, f[1]))

    def expr(t):
        out = p.integer(0)
        for e, c in as_poly(t, names).items():
            term = p.rational(c.numerator, c.denominator) if c.denominator != 1 else p.integer(c.numerator)
            for s, k in zip(syms, e):
                for _ in range(k):
                    term = term * s
            out = out + term
        return out

    # A literal on one side stays a literal node (the interval solver reads
    # symbol-against-literal atoms only).
    def side(t):
        if isinstance(t, str):
            return syms[names.index(t)]
        if not isinstance(t, dict):
            v = F(t)
            return p.integer(v.numerator) if v.denominator == 1 else p.rational(v.numerator, v.denominator)
        return expr(t)

    builder = {"lt": p.lt, "le": p.le, "gt": p.gt, "ge": p.ge, "eq": p.pred_eq, "ne": p.pred_ne}[op]
    return builder(side(f[1]), side(f[2]))


def holds(f, names, point):
    op = f[0]
    if op == "and":
        return holds(f[1], names, point) and holds(f[2], names, point)
    if op == "or":
        return holds(f[1], names, point) or holds(f[2], names, point)
    if op == "not":
        return not holds(f[1], names, point)

    def val(t):
        total = F(0)
        for e, c in as_poly(t, names).items():
            term = c
            for v, k in zip(point, e):
                term *= v ** k
            total += term
        return total

    return RELATIONS[op](val(f[1]), val(f[2]))


def polys_of(f):
    if f[0] in ("and", "or"):
        return polys_of(f[1]) + polys_of(f[2])
    if f[0] == "not":
        return polys_of(f[1])
    return [(f[1], f[2])]


def conj(*fs):
    out = fs[0]
    for g in fs[1:]:
        out = ("and", out, g)
    return out


def disj(*fs):
    out = fs[0]
    for g in fs[1:]:
        out = ("or", out, g)
    return out


def grid(domain, lo=-12, hi=12, step=F(1, 4)):
    """Sample values: every integer in [lo, hi] for an Integer unknown, else
    every multiple of `step` there that lies in the domain."""
    if domain == "integer":
        return [F(k) for k in range(lo, hi + 1)]
    n = int((hi - lo) / step)
    return [v for v in (lo + i * step for i in range(n + 1)) if DOMAIN_OK[domain](v)]


# --- satisfiable ----------------------------------------------------------------------------------

# (unknowns with domains, formula); literals are multiples of 1/2 within
# [-10, 10], so a grid of quarters on [-12, 12] meets every non-empty region.
SAT_CASES = [
    ({"n": "integer"}, conj(("lt", 1, "n"), ("lt", "n", 2))),
    ({"n": "integer"}, conj(("lt", 1, "n"), ("lt", "n", 3))),
    ({"n": "integer"}, conj(("gt", "n", F(1, 2)), ("lt", "n", F(3, 2)))),
    ({"n": "integer"}, conj(("ge", "n", F(-5, 2)), ("le", "n", F(-3, 2)))),
    ({"n": "integer"}, conj(("ge", "n", F(-5, 2)), ("le", "n", F(-5, 2)))),
    ({"n": "integer"}, ("eq", "n", F(1, 2))),
    ({"n": "integer"}, ("eq", "n", -4)),
    ({"n": "integer"}, ("lt", "n", F(-7, 2))),
    ({"n": "integer"}, ("ge", "n", F(9, 2))),
    ({"n": "integer"}, ("not", ("ge", "n", F(1, 2)))),
    ({"n": "integer"}, disj(conj(("gt", "n", 0), ("lt", "n", 1)), conj(("gt", "n", 4), ("lt", "n", F(11, 2))))),
    ({"n": "integer"}, disj(conj(("gt", "n", 0), ("lt", "n", 1)), conj(("gt", "n", 5), ("lt", "n", F(11, 2))))),
    ({"n": "integer", "m": "integer"}, conj(("gt", "n", F(1, 2)), ("lt", "n", 1), ("gt", "m", 0))),
    ({"n": "integer", "x": "real"}, conj(("gt", "x", 1), ("lt", "x", 2), ("gt", "n", 1), ("lt", "n", 3))),
    ({"n": "integer", "x": "real"}, conj(("gt", "x", 1), ("lt", "x", F(3, 2)), ("gt", "n", 1), ("lt", "n", 2))),
    ({"n": "integer", "x": "real"}, disj(conj(("gt", "n", 1), ("lt", "n", 2)), ("eq", "x", F(-1, 2)))),
    ({"q": "positive"}, ("lt", "q", 3)),
    ({"q": "positive"}, ("lt", "q", 0)),
    ({"q": "positive"}, ("le", "q", 0)),
    ({"q": "positive"}, ("not", ("gt", "q", -1))),
    ({"q": "nonnegative"}, ("le", "q", 0)),
    ({"q": "nonnegative"}, ("lt", "q", 0)),
    ({"q": "nonnegative"}, conj(("gt", "q", -3), ("lt", "q", F(1, 2)))),
    ({"z": "nonzero"}, conj(("le", "z", 0), ("ge", "z", 0))),
    ({"z": "nonzero"}, ("eq", "z", 0)),
    ({"z": "nonzero"}, conj(("gt", "z", -1), ("lt", "z", 1))),
    ({"z": "nonzero"}, conj(("ge", "z", -1), ("le", "z", 0))),
    ({"z": "nonzero"}, conj(("ge", "z", 0), ("le", "z", 2))),
    ({"z": "nonzero"}, ("le", "z", 0)),
    ({"z": "nonzero", "n": "integer"}, conj(("ge", "z", 0), ("le", "z", 0), ("eq", "n", 1))),
]


@pytest.mark.parametrize("domains,formula", SAT_CASES, ids=range(len(SAT_CASES)))
def test_satisfiable_agrees_with_enumeration(p, domains, formula):
    names = list(domains)
    syms = [p.symbol(n, domains[n]) for n in names]
    got = T.satisfiable(build(p, syms, names, formula))
    points = product(*(grid(domains[n]) for n in names))
    found = next((pt for pt in points if holds(formula, names, pt)), None)
    if found is None:
        assert got is False, (formula, got)
        return
    assert isinstance(got, dict), (formula, got, found)
    # Every unknown the witness leaves out is free in the alternative it
    # satisfies: any value of its domain will do, the grid's first one here.
    point = [F(got[n]) if n in got else grid(domains[n])[0] for n in names]
    assert all(DOMAIN_OK[domains[n]](v) for n, v in zip(names, point)), got
    assert holds(formula, names, point), (formula, got)


def test_a_complex_symbol_in_an_order_is_undecided(p):
    # i is neither > 0 nor <= 0, so x <= 0 is not the negation of x > 0.
    w = p.symbol("w", "complex")
    assert T.satisfiable(T.And(T.Not(p.gt(w, p.integer(0))), T.Not(p.le(w, p.integer(0))))) is None
    assert T.satisfiable(p.lt(w, p.integer(1))) is None


# --- decide ---------------------------------------------------------------------------------------


def P(**coeffs):
    """A polynomial in (n,) or (n, m) from coefficients named e<i><j>."""
    return {tuple(int(c) for c in k[1:]): F(v) for k, v in coeffs.items()}


def cauchy_bound(f, names):
    """An integer above |root| for every atom polynomial (left - right) in
    each unknown, whatever the other unknown's value in a box is; used only
    for one unknown."""
    bound = 1
    for l, r in polys_of(f):
        poly = dict(as_poly(l, names))
        for e, c in as_poly(r, names).items():
            poly[e] = poly.get(e, F(0)) - c
        poly = {e: c for e, c in poly.items() if c}
        if not poly:
            continue
        deg = max(e[0] for e in poly)
        if deg == 0:
            continue
        lead = abs(poly[(deg,)])
        bound = max(bound, 1 + int(sum(abs(c) for e, c in poly.items() if e[0] < deg) / lead) + 1)
    return bound


# One Integer unknown n: the truth of ∃n. φ by enumeration over every
# integer up to past the Cauchy root bound (all polynomials keep their sign
# beyond it), and ∀n. φ as ¬∃n. ¬φ.
ONE_INTEGER = [
    conj(("lt", 1, "n"), ("lt", "n", 2)),
    conj(("lt", 1, "n"), ("lt", "n", 3)),
    ("eq", P(e2=1), 2),
    ("eq", P(e2=4), 9),
    ("eq", P(e2=1), 49),
    ("eq", P(e2=1, e1=-5, e0=6), 0),
    ("eq", P(e3=2, e0=-1), 0),
    conj(("gt", P(e2=1), 10), ("lt", P(e2=1), 16)),
    conj(("gt", P(e2=1), 10), ("le", P(e2=1), 16)),
    conj(("gt", P(e2=1, e0=-2), 0), ("lt", "n", 2)),
    conj(("gt", P(e2=1, e0=-2), 0), ("lt", "n", 0), ("gt", "n", -2)),
    ("lt", P(e2=1, e0=F(1, 4)), P(e1=1)),
    ("le", P(e2=1, e0=F(1, 4)), P(e1=1)),
    ("ne", P(e1=2), 1),
    ("ge", P(e2=1), P(e1=1)),
    disj(("eq", P(e2=1), 3), ("eq", P(e3=1), -27)),
    ("lt", P(e4=1, e2=-10, e0=9), 0),
    ("lt", P(e4=1, e2=-5, e0=4), 0),
    conj(("gt", P(e3=1, e1=-3), F(1, 2)), ("lt", "n", 2)),
]


@pytest.mark.parametrize("formula", ONE_INTEGER, ids=range(len(ONE_INTEGER)))
def test_decide_one_integer_unknown_agrees_with_enumeration(p, formula):
    names = ["n"]
    n = p.symbol("n", "integer")
    B = cauchy_bound(formula, names)
    sat = [k for k in range(-B - 2, B + 3) if holds(formula, names, (F(k),))]
    truth, witness = T.decide(T.Exists(n, build(p, [n], names, formula)))
    assert truth is bool(sat), (formula, sat)
    if sat:
        assert witness is not None and F(witness["n"]).denominator == 1
        assert holds(formula, names, (F(witness["n"]),))
    else:
        assert witness is None
    every = all(holds(formula, names, (F(k),)) for k in range(-B - 2, B + 3))
    assert T.decide(T.Forall(n, build(p, [n], names, formula))) == (every, None)


# A guard domain on a bound real unknown: brute force on a grid of quarters
# (the polynomials' roots here are quarters or irrational with a quarter in
# every relevant cell).
GUARDED = [
    ("positive", ("lt", "q", 0)),
    ("positive", ("le", P(e2=1), 0)),
    ("nonnegative", ("le", P(e2=1), 0)),
    ("nonzero", ("le", P(e2=1), 0)),
    ("nonzero", ("lt", P(e2=1), F(1, 4))),
    ("positive", ("eq", P(e2=1), 4)),
    ("positive", ("gt", P(e3=1, e1=-1), 0)),
    ("nonnegative", ("lt", P(e2=1, e1=1), 0)),
    ("nonnegative", ("le", P(e2=1, e1=1), 0)),
]


@pytest.mark.parametrize("domain,formula", GUARDED, ids=range(len(GUARDED)))
def test_decide_keeps_bound_unknowns_in_their_domains(p, domain, formula):
    names = ["q"]
    q = p.symbol("q", domain)
    values = grid(domain, -8, 8)
    exists = any(holds(formula, names, (v,)) for v in values)
    truth, witness = T.decide(T.Exists(q, build(p, [q], names, formula)))
    assert truth is exists, formula
    if witness is not None:
        v = F(witness["q"])
        assert DOMAIN_OK[domain](v) and holds(formula, names, (v,))
    every = all(holds(formula, names, (v,)) for v in values)
    assert T.decide(T.Forall(q, build(p, [q], names, formula)))[0] is every, formula


def test_decide_two_unknowns_with_integers(p):
    n, m = p.symbol("n", "integer"), p.symbol("m", "integer")
    x, y = p.symbol("x"), p.symbol("y")
    I, Q = p.integer, p.rational
    E, A = T.Exists, T.Forall

    def box(pred, r=30):
        return [(a, b) for a in range(-r, r + 1) for b in range(-r, r + 1) if pred(a, b)]

    # Two Integer unknowns with a bounded real solution set: enumeration
    # over a box that holds it.
    pairs = [
        (lambda a, b: a * a + b * b == 25 and a > 0 and b > 3,
         T.And(p.pred_eq(n * n + m * m, I(25)), T.And(p.gt(n, I(0)), p.gt(m, I(3))))),
        (lambda a, b: a * a + b * b == 3, p.pred_eq(n * n + m * m, I(3))),
        (lambda a, b: a * a + 4 * b * b < 5 and a != 0 and b != 0,
         T.And(p.lt(n * n + 4 * m * m, I(5)), T.And(p.pred_ne(n, I(0)), p.pred_ne(m, I(0))))),
        (lambda a, b: 2 * b == a and a > 3 and a < 7, T.And(p.pred_eq(2 * m, n), T.And(p.gt(n, I(3)), p.lt(n, I(7))))),
        (lambda a, b: 2 * b == a + 1 and 0 < a < 1, T.And(p.pred_eq(2 * m, n + 1), T.And(p.gt(n, I(0)), p.lt(n, I(1))))),
        # Unbounded in n but not in m: decided along m.
        (lambda a, b: b == 1 and a > 5 and a < 100, T.And(p.pred_eq(m, I(1)), T.And(p.gt(n, I(5)), p.lt(n, I(100))))),
    ]
    for reference, matrix in pairs:
        sols = box(reference, 30)
        truth, witness = T.decide(E(n, E(m, matrix)))
        assert truth is bool(sols), matrix
        if sols:
            assert reference(int(witness["n"]), int(witness["m"]))
        assert T.decide(A(n, A(m, T.Not(matrix)))) == (not sols, None)
    # An Integer outer unknown with a real inner one: the inner answer in
    # closed form (∃y. y² = n iff n >= 0; ∀y. y² + n·y + 1 > 0 iff n² < 4;
    # ∃y. n·y = 1 iff n != 0) against the integers of a range.
    outer = [
        (lambda k: k >= 0 and k > 3 and k * k < 30, E(n, E(y, T.And(p.pred_eq(y * y, n), T.And(p.gt(n, I(3)),
                                                                                              p.lt(n * n, I(30))))))),
        (lambda k: k * k < 4 and k > 0, E(n, A(y, T.And(p.gt(y * y + n * y + 1, I(0)), p.gt(n, I(0)))))),
        (lambda k: k * k < 4 and 2 * k > 3, E(n, A(y, T.And(p.gt(y * y + n * y + 1, I(0)), p.gt(2 * n, I(3)))))),
        (lambda k: k != 0 and k * k < 2, E(n, E(y, T.And(p.pred_eq(n * y, I(1)), p.lt(n * n, I(2)))))),
        (lambda k: k != 0 and 3 * k * k < 2, E(n, E(y, T.And(p.pred_eq(n * y, I(1)), p.lt(3 * n * n, I(2)))))),
    ]
    for reference, sentence in outer:
        ks = [k for k in range(-40, 41) if reference(k)]
        truth, witness = T.decide(sentence)
        assert truth is bool(ks), sentence
        if ks:
            assert int(witness["n"]) in ks
    # A real outer unknown with an Integer inner one under two existentials.
    truth, witness = T.decide(E(x, E(n, T.And(p.pred_eq(2 * x, n), p.gt(x, Q(7, 3))))))
    assert truth and 2 * F(witness["x"]) == int(witness["n"]) and F(witness["x"]) > F(7, 3)
    assert T.decide(E(x, E(n, T.And(p.pred_eq(x * x, n), T.And(p.gt(n, I(2)), p.lt(n, I(3))))))) == (False, None)
    # n² = x² + 2 at n = 2, x = √2; (n² − 2)² + x² = 0 only at n = ±√2.
    assert T.decide(A(x, A(n, p.pred_ne(n * n, x * x + 2)))) == (False, None)
    assert T.decide(A(x, A(n, p.pred_ne((n * n - 2) ** 2 + x * x, I(0))))) == (True, None)
    assert T.decide(A(x, A(n, p.pred_ne(n * n, x * x)))) == (False, None)


def test_integer_refusals_are_coded_and_never_wrong(p):
    n, m = p.symbol("n", "integer"), p.symbol("m", "integer")
    x = p.symbol("x")
    w = p.symbol("w", "complex")
    I = p.integer
    cases = [
        # Pell's equation has infinitely many solutions far apart.
        (T.Exists(n, T.Exists(m, p.pred_eq(n * n - 2 * m * m, I(1)))), "unbounded range"),
        (T.Exists(x, T.Forall(m, p.ge(m * m + x, I(0)))), "quantifiers of different kinds"),
        (T.Forall(n, T.Exists(m, p.pred_eq(2 * m, n))), "quantifiers of different kinds"),
        (T.Exists(w, p.pred_eq(w * w, I(-1))), "Complex domain"),
        (T.Exists(x, T.Exists(w, p.gt(w, x))), "Complex domain"),
    ]
    for sentence, text in cases:
        with pytest.raises(T.CadError) as info:
            T.decide(sentence)
        assert info.value.code == "E-CAD-001" and text in str(info.value), (sentence, str(info.value))


def test_exported_integer_scripts_match_the_decided_answer(p):
    # The script declares n as Int; satisfiable and decide read n the same way.
    n = p.symbol("n", "integer")
    I = p.integer
    for lo, hi in ((1, 2), (1, 3), (-3, -1), (5, 5)):
        f = T.And(p.lt(I(lo), n), p.lt(n, I(hi)))
        assert "(declare-fun n () Int)" in T.to_smtlib(f)
        has = any(lo < k < hi for k in range(lo - 1, hi + 2))
        got = T.satisfiable(f)
        assert (got is False) is (not has) and (not has or lo < int(got["n"]) < hi)
        assert T.decide(T.Exists(n, f))[0] is has


def test_two_integer_unknowns_in_a_box_agree_with_enumeration(p):
    # Random polynomial atoms in n and m, confined to |n|, |m| <= 6 so that
    # enumeration over the box is the complete answer of ∃n ∃m and ∀n ∀m.
    import random

    rng = random.Random(5)
    n, m = p.symbol("n", "integer"), p.symbol("m", "integer")
    names = ["n", "m"]
    rels = ["lt", "le", "gt", "ge", "eq", "ne"]
    for _ in range(40):
        atoms = []
        for _ in range(rng.randrange(1, 3)):
            poly = {(0, 0): F(rng.randrange(-6, 7))}
            for _ in range(rng.randrange(1, 4)):
                e = (rng.randrange(0, 3), rng.randrange(0, 3))
                poly[e] = poly.get(e, F(0)) + rng.randrange(-3, 4)
            atoms.append((rng.choice(rels), {e: c for e, c in poly.items() if c} or {(0, 0): F(0)}, 0))
        f = atoms[0] if len(atoms) == 1 else (rng.choice(["and", "or"]), atoms[0], atoms[1])
        f = conj(f, ("le", P(e20=1), 36), ("le", P(e02=1), 36))
        sols = [(a, b) for a in range(-7, 8) for b in range(-7, 8) if holds(f, names, (F(a), F(b)))]
        matrix = build(p, [n, m], names, f)
        truth, witness = T.decide(T.Exists(n, T.Exists(m, matrix)))
        assert truth is bool(sols), f
        if sols:
            assert holds(f, names, (F(witness["n"]), F(witness["m"])))
        assert T.decide(T.Forall(n, T.Forall(m, T.Not(matrix)))) == (not sols, None)
