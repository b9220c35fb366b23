"""sos_decompose, prove_nonneg, PositivityCertificate and routh_hurwitz.

Certificates are checked independently of the module: the right-hand side
`expression` and the target are evaluated exactly with Fractions at random
rational points (a polynomial identity of this degree holding at that many
generic points), every weight is positive by construction of the text, and
verify() must agree. Routh conditions are compared with root locations from
mpmath.polyroots pinned in positivity_reference.json (written by
positivity_reference_make.py).
"""

import json
import os
import random
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "positivity_reference.json")) as f:
    REF = json.load(f)


@pytest.fixture(autouse=True)
def no_leftover_limits():
    yield
    while T.is_budget_active():
        T.pop_budget()


@pytest.fixture
def p():
    return T.ExprPool()


def value(e, env):
    """The exact value of an Expr (arithmetic or predicate) with symbols bound in env."""
    kind, *parts = e.node()
    if kind == "symbol":
        return env[parts[0]]
    if kind == "integer":
        return Fraction(parts[0])
    if kind == "rational":
        return Fraction(int(parts[0]), int(parts[1]))
    if kind == "add":
        return sum((value(c, env) for c in parts[0]), Fraction(0))
    if kind == "mul":
        out = Fraction(1)
        for c in parts[0]:
            out *= value(c, env)
        return out
    if kind == "pow":
        return value(parts[0], env) ** int(value(parts[1], env))
    if kind == "predicate":
        op, args = parts
        if op == "true":
            return True
        if op == "false":
            return False
        if op == "and":
            return all(value(c, env) for c in args)
        if op == "gt":
            return value(args[0], env) > value(args[1], env)
    raise AssertionError(f"unexpected node {kind} {parts}")


def assert_identity(cert, target, syms, multiplier=None):
    rng = random.Random(7)
    for _ in range(12):
        env = {str(s): Fraction(rng.randint(-40, 40), rng.randint(1, 9)) for s in syms}
        lhs = value(target, env)
        if multiplier is not None:
            lhs *= value(multiplier, env)
        assert value(cert.expression, env) == lhs


def targets(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    w = p.symbol("w")
    return [
        ((x**2 - y**2) ** 2, [x, y]),
        (x**4 + y**4, [x, y]),
        ((x - 1) ** 2 * (y + 2) ** 2, [x, y]),
        (x**2 + 3 * x * y + 3 * y**2, [x, y]),  # binary form, negative discriminant
        (x**4 - 4 * x**3 * y + 7 * x**2 * y**2 - 6 * x * y**3 + 3 * y**4, [x, y]),  # binary quartic
        (x**4 + y**4 + z**4 - x * y * z**2, [x, y, z]),
        (x**2 * y**2 + y**2 * z**2 + z**2 * x**2 + 1, [x, y, z]),
        (x**4 + y**4 + z**4 + w**4 - 2 * x * y * z * w, [x, y, z, w]),  # 4-variable quartic (AM-GM)
        (p.integer(0), [x]),
        (p.integer(3), [x]),
    ]


def test_targets_give_exact_certificates(p):
    for target, syms in targets(p):
        c = T.sos_decompose(target, syms)
        assert c.verify()
        assert c.kind == "sos"
        assert_identity(c, target, syms)
        assert c.claim.startswith("0 <= ")
        assert c.log or target.node()[0] == "integer"


def test_zero_and_constant_records(p):
    x = p.symbol("x")
    z = T.sos_decompose(p.integer(0), [x])
    assert (z.num_squares, z.degree, z.identity) == (0, 0, "0 = 0")
    assert z.log == ["target is the non-negative constant 0"]
    three = T.sos_decompose(p.integer(3), [x])
    assert three.num_squares == 1 and three.identity == "3 = 3*(1)^2"


def test_certificate_representation(p):
    # kind unquoted, then degree and the count of squares: x^2 + y^2 and
    # (x - y)^2 + y^2 are two squares of linear forms, 3 is one square.
    x, y = p.symbol("x"), p.symbol("y")
    for target, syms, text in [
        (x**2 + y**2, [x, y], "PositivityCertificate(kind=sos, degree=1, squares=2)"),
        (x**2 - 2 * x * y + 2 * y**2, [x, y], "PositivityCertificate(kind=sos, degree=1, squares=2)"),
        (p.integer(3), [x], "PositivityCertificate(kind=sos, degree=0, squares=1)"),
    ]:
        assert repr(T.sos_decompose(target, syms)) == text
    h = T.prove_nonneg(x, [x], constraints=[x], level=1)
    assert repr(h) == f"PositivityCertificate(kind=handelman, degree=1, squares={h.num_squares})"


def test_motzkin_is_never_a_plain_sos(p):
    x, y = p.symbol("x"), p.symbol("y")
    m = x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1
    try:
        c = T.sos_decompose(m, [x, y])
    except T.SosError as e:
        text = str(e)
        assert "E-SOS-002" in text
        assert "what the search actually did:\n  - " in text
        assert "NOT SEARCHED" in text
        return
    # A certificate must need the multiplier: the identity has a left factor.
    assert c.identity.startswith("(")
    assert c.verify()
    assert_identity(c, m, [x, y], multiplier=x**2 + y**2)


def test_psd_gram_search_certifies_what_the_dd_cone_misses(p):
    x, y, z, w = (p.symbol(s) for s in "xyzw")
    tenth = p.rational(1, 10)
    cases = [
        # Gram matrices J + I/10 (all-ones plus a little): far from diagonally dominant.
        ((x + y + z) ** 2 + tenth * (x**2 + y**2 + z**2), [x, y, z]),
        ((x + y + z + w) ** 2 + tenth * (x**2 + y**2 + z**2 + w**2), [x, y, z, w]),
        # Two squares of quadratics: a rank-2 Gram matrix on six monomials.
        ((x**2 + x * y + y**2 + x + 1) ** 2 + (x * y - y + 2) ** 2, [x, y]),
    ]
    for target, syms in cases:
        c = T.sos_decompose(target, syms)
        assert c.verify() and c.kind == "sos"
        assert_identity(c, target, syms)
        assert c.log[0].startswith("searching the diagonally dominant cone")
        assert c.log[1] == "diagonally dominant search failed; trying the full PSD Gram cone directly"
        assert c.log[-1] == "full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally dominant)"
    # Negative somewhere: still the witness, before any search.
    with pytest.raises(T.SosError) as e:
        T.sos_decompose((x + y + z) ** 2 - tenth * (x**2 + y**2 + z**2), [x, y, z])
    assert "E-SOS-003" in str(e.value) and "p(x = -1, y = 1, z = 0) = -1/5 < 0" in str(e.value)


def test_budget_stops_the_numeric_search(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    # A sum of three squares whose rank-3 Gram matrix the rounding misses: the
    # full search with its multiplier powers runs for tens of seconds.
    target = (x**2 + y * z + 1) ** 2 + (y**2 - x * z + x) ** 2 + (z**2 + x * y - y) ** 2
    T.push_budget(wall_ms=300)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.sos_decompose(target, [x, y, z])
    finally:
        T.pop_budget()


@pytest.mark.parametrize(
    "build, code, fragment",
    [
        (lambda x, y: x, "E-SOS-003", "p(x = -1) = -1 < 0"),
        (lambda x, y: x**3 + x**2 + 1, "E-SOS-003", "p(x = -2) = -3 < 0"),
        (lambda x, y: x**2 - 3 * x * y + y**2, "E-SOS-003", "p(x = 1, y = 1) = -1 < 0"),
        (lambda x, y: x**3 + 30, "E-SOS-002", "total degree 3 is odd"),
        (lambda x, y: x + y * y, "E-SOS-003", "< 0"),
    ],
)
def test_refusals(p, build, code, fragment):
    x, y = p.symbol("x"), p.symbol("y")
    target = build(x, y)
    syms = [x] if target.node()[0] != "add" or "y" not in str(target) else [x, y]
    with pytest.raises(T.SosError) as e:
        T.sos_decompose(target, syms)
    assert code in str(e.value) and fragment in str(e.value)


def test_input_refusals(p):
    x, y = p.symbol("x"), p.symbol("y")
    cases = [
        (lambda: T.sos_decompose(x**2, []), "E-SOS-004", "at least one variable is required"),
        (lambda: T.sos_decompose(x**2, [x], basis_degree=13), "E-SOS-004", "basis_degree above 12 is refused"),
        (lambda: T.sos_decompose(x**2 + y, [x]), "E-SOS-001", "free symbol 'y' not in variable list"),
        (lambda: T.prove_nonneg(x, [x], constraints=[x], level=0), "E-SOS-004", "level must be between 1 and 8"),
        (lambda: T.prove_nonneg(x, [x], constraints=[x], level=9), "E-SOS-004", "level must be between 1 and 8"),
        (lambda: T.prove_nonneg(x, [x], constraints=[T.sin(x)]), "E-SOS-001", "sin"),
    ]
    for call, code, fragment in cases:
        with pytest.raises(T.SosError) as e:
            call()
        assert code in str(e.value) and fragment in str(e.value)
    # No constraints: level is not checked.
    assert T.prove_nonneg(x**2, [x], level=0).verify()


def test_handelman_on_intervals_and_boxes(p):
    x, y = p.symbol("x"), p.symbol("y")
    one = T.prove_nonneg(x, [x], constraints=[x], level=1)
    assert one.kind == "handelman" and one.degree == 1
    assert one.log == ["Handelman search over 2 constraint products up to level 1"]
    box = [x, 1 - x, y, 1 - y]
    cases = [
        (x * (1 - x), [x], [x, 1 - x], 2),
        (1 - x * y, [x, y], box, 2),
        (x + y - 2 * x * y + 1, [x, y], box, 2),
        (1 - x**3, [x], [x, 1 - x], 3),
    ]
    for target, syms, cons, level in cases:
        c = T.prove_nonneg(target, syms, constraints=cons, level=level)
        assert c.verify() and c.kind == "handelman"
        assert_identity(c, target, syms)
        assert " ==>  0 <= " in c.claim
    with pytest.raises(T.SosError) as e:
        T.prove_nonneg(x - 1, [x], constraints=[x])
    assert "p(x = 0) = -1 < 0 at a point satisfying every constraint" in str(e.value)
    with pytest.raises(T.SosError) as e:
        T.prove_nonneg(x * (1 - x), [x], constraints=[x, 1 - x], level=1)
    assert "E-SOS-002" in str(e.value)


def test_handelman_ceiling_writes_not_searched(p):
    xs = [p.symbol(f"x{i}") for i in range(6)]
    cons = []
    for v in xs:
        cons += [v, 1 - v]
    with pytest.raises(T.SosError) as e:
        T.prove_nonneg(xs[0] + 1, xs, constraints=cons * 3, level=8)
    assert "NOT SEARCHED" in str(e.value)


def test_lean_text(p):
    x, y = p.symbol("x"), p.symbol("y")
    c = T.sos_decompose(x**2 - 2 * x * y + 2 * y**2, [x, y])
    text = c.to_lean()
    assert text.startswith("import Mathlib.Tactic\n\n-- Tessaryn positivity certificate (sos, degree 1)\n")
    assert "theorem tessaryn_sos_identity (x : ℝ) (y : ℝ) :" in text and "  positivity\n" in text
    h = T.prove_nonneg(x * (1 - x), [x], constraints=[x, 1 - x], level=2).to_lean()
    assert "(hg0 : (0 : ℝ) ≤ (x : ℝ))" in h and "nlinarith [" in h
    # Names that clash with the proof's own binders, or that Lean reserves.
    for name in ["hg0", "theorem", "fun"]:
        v = p.symbol(name)
        assert T.sos_decompose(v**2 + 1, [v]).to_lean() is None


def test_lean_text_with_a_multiplier(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    motzkin = x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1
    c = T.sos_decompose(motzkin, [x, y])
    assert c.identity.startswith("(x^4*y^2 + x^2*y^4 - 3*x^2*y^2 + 1) * (x^2 + y^2) = ")
    text = c.to_lean()
    assert "theorem tessaryn_multiplier_factor (x : ℝ) (y : ℝ) :\n    (x ^ 2 + y ^ 2) * (" in text
    assert "theorem tessaryn_rhs_nonneg (x : ℝ) (y : ℝ) :\n    (0 : ℝ) ≤ (" in text and "  positivity\n\n" in text
    tail = text[text.index("theorem tessaryn_nonneg") :]
    assert tail.endswith(
        "  have hid := tessaryn_multiplier_factor x y\n"
        "  have hrhs := tessaryn_rhs_nonneg x y\n"
        "  by_cases hz : x = 0 ∧ y = 0\n"
        "  · obtain ⟨h1, h2⟩ := hz\n    subst h1\n    subst h2\n    norm_num\n"
        "  · have hs0 : (0 : ℝ) < (x ^ 2 + y ^ 2) := by\n"
        "      rcases not_and_or.mp hz with h0 | hz'\n"
        "      · nlinarith [sq_pos_of_ne_zero h0, sq_nonneg y]\n"
        "      · nlinarith [sq_pos_of_ne_zero hz', sq_nonneg x]\n"
        "    nlinarith [hid, hrhs, hs0]\n"
    )
    # Three variables: the split nests one level deeper.
    s3 = T.sos_decompose(x**4 * y**2 + y**4 * z**2 + z**4 * x**2 - 3 * x**2 * y**2 * z**2, [x, y, z]).to_lean()
    assert "  · obtain ⟨h1, h2, h3⟩ := hz\n" in s3
    # One rcases step per variable but the last; in the h0 case of level i
    # the square of every other variable is a hint.
    assert s3.endswith(
        "  · have hs0 : (0 : ℝ) < (x ^ 2 + y ^ 2 + z ^ 2) := by\n"
        "      rcases not_and_or.mp hz with h0 | hz'\n"
        "      · nlinarith [sq_pos_of_ne_zero h0, sq_nonneg y, sq_nonneg z]\n"
        "      ·\n"
        "        rcases not_and_or.mp hz' with h0 | hz'\n"
        "        · nlinarith [sq_pos_of_ne_zero h0, sq_nonneg x, sq_nonneg z]\n"
        "        · nlinarith [sq_pos_of_ne_zero hz', sq_nonneg x, sq_nonneg y]\n"
        "    nlinarith [hid, hrhs, hs0]\n"
    )
    # Variable names that the multiplier proof binds itself.
    for name in ["hz", "h1", "hs0", "hid"]:
        v = p.symbol(name)
        m = v**4 * y**2 + v**2 * y**4 - 3 * v**2 * y**2 + 1
        assert T.sos_decompose(m, [v, y]).to_lean() is None


def test_budget_stop_is_budget_error(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    T.push_budget(max_steps=5)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.sos_decompose((x**2 + y**2 + z**2 + 1) ** 3 - x * y * z, [x, y, z])
    finally:
        T.pop_budget()


def routh_poly(p, coeffs, s, a, k):
    env = {"a": a, "k": k, "Fraction": lambda n, d: p.rational(n, d)}
    n = len(coeffs) - 1
    out = p.integer(0)
    for i, c in enumerate(coeffs):
        out = out + eval(c, {}, env) * s ** (n - i)
    return out


def test_routh_conditions_agree_with_root_locations(p):
    s, a, k = p.symbol("s"), p.symbol("a"), p.symbol("k")
    for case in REF["routh"]:
        r = T.routh_hurwitz(routh_poly(p, case["coeffs"], s, a, k), s)
        assert r["degree"] == len(case["coeffs"]) - 1
        for pt in case["points"]:
            env = {"a": Fraction(pt["a"]), "k": Fraction(pt["k"])}
            assert value(r["condition"], env) == pt["stable"], (case["coeffs"], pt)


def test_routh_edges(p):
    s, k = p.symbol("s"), p.symbol("k")
    seven = T.routh_hurwitz(p.integer(7), s)
    assert seven["degree"] == 0 and seven["condition"].node() == ["predicate", "true", []]
    assert T.routh_hurwitz(s**2 + 1, s)["condition"].node() == ["predicate", "false", []]
    top = T.routh_hurwitz(s**24 + 1, s)
    assert sorted(top) == ["condition", "degree", "first_column"]
    assert top["degree"] == 24 and len(top["first_column"]) == 25
    col = T.routh_hurwitz(k * s**2 + s + 1, s)
    assert [value(e, {"k": Fraction(2)}) for e in col["first_column"]] == [2, 1, 1]
    for bad, text in [
        (s**25 + 1, "Routh: characteristic polynomial degree exceeds the supported cap"),
        (T.sin(s) + 1, "Routh: not a polynomial in the analysis variable"),
        (s ** p.rational(1, 2) + 1, "Routh: not a polynomial in the analysis variable"),
        (s ** (-1) + 1, "Routh: not a polynomial in the analysis variable"),
    ]:
        with pytest.raises(T.CadError) as e:
            T.routh_hurwitz(bad, s)
        assert "E-CAD-001" in str(e.value) and text in str(e.value)
    with pytest.raises(ValueError, match="same ExprPool"):
        T.routh_hurwitz(s + 1, T.ExprPool().symbol("s"))


def test_size_ceilings_refuse_instead_of_allocating(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    # The degree-12 basis in three variables: the tableau ceiling fires.
    with pytest.raises(T.SosError) as e:
        T.sos_decompose(x**24 + y**24 + z**24 + 1, [x, y, z], basis_degree=12)
    text = str(e.value)
    assert "diagonally dominant search over the degree-12 basis NOT SEARCHED" in text
    assert "multiplier search: N=1 NOT SEARCHED" in text
    # An expansion far beyond memory is refused by admission, as a budget error.
    with pytest.raises(T.BudgetExceededError):
        T.sos_decompose((x + y + z + 1) ** 10000, [x, y, z])
    with pytest.raises(T.BudgetExceededError):
        T.prove_nonneg(x, [x, y, z], constraints=[(x + y + z + 1) ** 10000])
