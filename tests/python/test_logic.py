"""satisfiable, to_smtlib, cad_project, cad_lift and decide.

Propositional verdicts, projections and real roots are checked against
SymPy answers pinned in test_logic_reference.json (written by
test_logic_reference_make.py); witnesses are substituted back exactly with
Fractions here, and decide's truth values are those of sentences whose
answer is known in closed form.
"""

import json
import os
import re
from fractions import Fraction

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_logic_reference.json")) as f:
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
    """The exact value of an arithmetic Expr with symbols bound in env."""
    kind, *parts = e.node()
    if kind == "symbol":
        return env[parts[0]]
    if kind in ("integer", "rational"):
        return Fraction(parts[0])
    if kind == "add":
        return sum((value(c, env) for c in parts[0]), Fraction(0))
    if kind == "mul":
        out = Fraction(1)
        for c in parts[0]:
            out *= value(c, env)
        return out
    if kind == "pow":
        return value(parts[0], env) ** int(value(parts[1], env))
    raise AssertionError(f"unexpected node {kind}")


def poly(p, text, **syms):
    return eval(text, {}, dict(syms))


def conj(*fs):
    out = fs[0]
    for f in fs[1:]:
        out = T.And(out, f)
    return out


def disj(*fs):
    out = fs[0]
    for f in fs[1:]:
        out = T.Or(out, f)
    return out


# --- satisfiable: propositional ---------------------------------------------------------------


def cnf_formula(p, n, clauses):
    syms = [p.symbol(f"A{i}") for i in range(n)]
    lit = lambda l: syms[l - 1] if l > 0 else T.Not(syms[-l - 1])
    return conj(*[disj(*[lit(l) for l in c]) for c in clauses])


@pytest.mark.parametrize("case", REF["cnf"], ids=lambda c: f"n{c['n']}m{len(c['clauses'])}")
def test_random_cnf_agrees_with_sympy_and_witnesses_satisfy(p, case):
    got = T.satisfiable(cnf_formula(p, case["n"], case["clauses"]))
    if not case["sat"]:
        assert got is False
        return
    assert isinstance(got, dict) and set(got.values()) <= {"true", "false"}
    assign = {int(k[1:]) + 1: v == "true" for k, v in got.items()}
    for c in case["clauses"]:
        assert any(assign.get(abs(l), False) == (l > 0) for l in c)


def test_propositional_edge_cases(p):
    a, b = p.symbol("A"), p.symbol("B")
    assert T.satisfiable(conj(T.Or(a, b), T.Not(a), T.Not(b))) is False
    assert T.satisfiable(conj(T.Or(a, b), T.Not(a))) == {"A": "false", "B": "true"}
    assert T.satisfiable(p.pred_and([])) is True
    assert T.satisfiable(p.pred_or([])) is False
    # Two different symbols sharing a name.
    assert T.satisfiable(T.And(a, T.Not(p.symbol("A", "integer")))) is None
    # A Boolean symbol beside a relation.
    assert T.satisfiable(T.And(a, p.gt(p.symbol("x"), p.integer(0)))) is None


def test_symbol_and_node_limits(p):
    syms = [p.symbol(f"s{i}") for i in range(65)]
    got = T.satisfiable(p.pred_and(syms[:64]))
    assert got == {f"s{i}": "true" for i in range(64)}
    assert T.satisfiable(p.pred_and(syms)) is None
    a = p.symbol("A")
    # Every visit counts: 1 + 2·2048 = 4097 nodes is one too many.
    assert T.satisfiable(p.pred_and([T.Not(a)] * 2048)) is None
    assert T.satisfiable(p.pred_and([T.Not(a)] * 2047)) == {"A": "false"}


def pigeonhole(p, pigeons, holes):
    v = [[p.symbol(f"p{i}h{j}") for j in range(holes)] for i in range(pigeons)]
    clauses = [disj(*v[i]) for i in range(pigeons)]
    for j in range(holes):
        for i in range(pigeons):
            for k in range(i + 1, pigeons):
                clauses.append(T.Or(T.Not(v[i][j]), T.Not(v[k][j])))
    return conj(*clauses)


def test_a_stopped_search_is_undecided_never_unsatisfiable(p):
    f = pigeonhole(p, 6, 5)
    assert T.satisfiable(f) is False
    T.push_budget(max_steps=20)
    try:
        assert T.satisfiable(f) is None
    finally:
        T.pop_budget()


# --- satisfiable: intervals --------------------------------------------------------------------


def test_interval_solver_table(p):
    x, y = p.symbol("x"), p.symbol("y")
    I, Q = p.integer, p.rational
    cases = [
        (T.And(p.gt(x, I(0)), p.lt(x, I(0))), False),
        (T.And(p.gt(x, I(0)), p.lt(x, I(1))), {"x": "1/2"}),
        (p.lt(x, I(3)), {"x": "29999/10000"}),
        (p.ge(x, Q(1, 2)), {"x": "1/2"}),
        (p.lt(I(3), x), {"x": "30001/10000"}),
        (p.pred_eq(I(3), x), None),
        (p.pred_eq(x, I(3)), {"x": "3"}),
        (p.pred_ne(x, I(3)), None),
        (T.Exists(x, p.gt(x, I(0))), {"x": "1/10000"}),
        (T.Forall(x, p.gt(x, I(0))), None),
        (p.lt(x, y), None),
        (p.lt(x + 1, I(3)), None),
        (T.And(p.gt(x, I(0)), p.lt(y, I(1))), {"x": "1/10000", "y": "9999/10000"}),
        (T.Not(T.And(p.lt(x, I(1)), p.lt(x, I(0)))), {"x": "1"}),
        (T.And(p.le(x, Q(-1, 3)), p.ge(x, Q(-1, 3))), {"x": "-1/3"}),
    ]
    for formula, expected in cases:
        assert T.satisfiable(formula) == expected, formula


def test_disjunctions_are_distributed_and_binders_kept_apart(p):
    """Or inside And is searched branch by branch; a bound x is not the free x."""
    x, I = p.symbol("x"), p.integer
    got = T.satisfiable(T.And(T.Or(p.lt(x, I(0)), p.gt(x, I(5))), p.gt(x, I(3))))
    assert Fraction(got["x"]) > 5
    got = T.satisfiable(T.And(T.Exists(x, p.gt(x, I(0))), p.lt(x, I(0))))
    assert isinstance(got, dict) and Fraction(got["x"]) < 0
    # An undecided branch keeps a failed conjunction from reading as False.
    assert T.satisfiable(T.And(T.Or(p.pred_ne(x, I(1)), p.gt(x, I(5))), p.lt(x, I(0)))) is None
    assert T.satisfiable(T.And(T.Or(p.gt(x, I(1)), p.gt(x, I(5))), p.lt(x, I(0)))) is False


# --- to_smtlib ---------------------------------------------------------------------------------


def script(*lines):
    return "".join(l + "\n" for l in lines)


def test_scripts_byte_for_byte(p):
    x = p.symbol("x")
    n = p.symbol("n", "integer")
    I, Q = p.integer, p.rational
    f = T.And(p.gt(x * x, I(2)), p.lt(x, I(0)))
    head = "; tessaryn SMT-LIB 2 export"
    assert T.to_smtlib(f) == T.to_smtlib(f, logic="auto") == script(
        head, "(set-logic QF_NRA)", "(set-option :produce-models true)", "(declare-fun x () Real)",
        "(assert (and (> (* x x) 2) (< x 0)))", "(check-sat)", "(get-model)")
    assert T.to_smtlib(f, check_sat=False, get_model=False) == script(
        head, "(set-logic QF_NRA)", "(declare-fun x () Real)", "(assert (and (> (* x x) 2) (< x 0)))")
    quiet = dict(check_sat=False, get_model=False)
    assert T.to_smtlib(p.gt(n, I(0)), **quiet) == script(
        head, "(set-logic QF_LIA)", "(declare-fun n () Int)", "(assert (> n 0))")
    assert T.to_smtlib(p.lt(n, x), **quiet) == script(
        head, "(set-logic QF_LIRA)", "(declare-fun n () Int)", "(declare-fun x () Real)",
        "(assert (< (to_real n) x))")
    xp, yp = p.symbol("xp", "positive"), p.symbol("yp", "positive")
    assert T.to_smtlib(T.Exists(yp, p.gt(yp, xp)), **quiet) == script(
        head, "(set-logic LRA)", "(declare-fun xp () Real)", "(assert (> xp 0))",
        "(assert (exists ((yp Real)) (and (> yp 0) (> yp xp))))")
    half = p.lt(Q(1, 2), x)
    assert T.to_smtlib(half, **quiet).splitlines()[-1] == "(assert (< (/ 1 2) x))"
    assert T.to_smtlib(half, "QF_LIRA", **quiet).splitlines()[-1] == "(assert (< (/ (to_real 1) (to_real 2)) x))"


def last_assert(f, **kw):
    return T.to_smtlib(f, check_sat=False, get_model=False, **kw).splitlines()[-1]


@pytest.mark.parametrize("connective, word", [(T.And, "and"), (T.Or, "or")])
def test_long_chains_nest_as_their_binary_nodes(p, connective, word):
    # A chain of a thousand binary nodes, nested to the right, to the left and
    # mixed with the other connective, is written as exactly the nesting of
    # its nodes: checked against the text built here from each atom's own.
    x = p.symbol("x")
    atoms = [p.gt(x, p.integer(i)) for i in range(1000)]
    text = {a: last_assert(a)[len("(assert "):-1] for a in atoms}
    right, want_right = atoms[-1], text[atoms[-1]]
    for a in reversed(atoms[:-1]):
        right, want_right = connective(a, right), f"({word} {text[a]} {want_right})"
    left, want_left = atoms[0], text[atoms[0]]
    for a in atoms[1:]:
        left, want_left = connective(left, a), f"({word} {want_left} {text[a]})"
    other, other_word = (T.Or, "or") if word == "and" else (T.And, "and")
    mixed = connective(other(left, atoms[0]), connective(atoms[1], right))
    want_mixed = f"({word} ({other_word} {want_left} {text[atoms[0]]}) ({word} {text[atoms[1]]} {want_right}))"
    assert last_assert(right) == f"(assert {want_right})"
    assert last_assert(left) == f"(assert {want_left})"
    assert last_assert(mixed) == f"(assert {want_mixed})"


def test_terms_powers_abs_and_quoting(p):
    x = p.symbol("x")
    n = p.symbol("n", "integer")
    I = p.integer
    inv = p.gt(x ** -2, I(1))
    assert last_assert(inv) == "(assert (> (/ 1 (* x x)) 1))"
    assert "(set-logic QF_NRA)" in T.to_smtlib(inv)
    assert last_assert(p.gt(T.Expr.pow_expr(x, I(0)), I(0))) == "(assert (> 1 0))"
    assert last_assert(p.gt(x ** 128, I(0))).count(" x") == 128
    assert last_assert(p.gt(T.abs(n), I(1))) == "(assert (> (abs n) 1))"
    assert last_assert(p.gt(T.abs(x), I(1))) == "(assert (> (ite (>= x 0) x (- x)) 1))"
    assert last_assert(p.lt(I(-5), p.rational(-3, 4))) == "(assert (< (- 5) (/ (- 3) 4)))"
    # Reserved words are quoted as symbols, while the Boolean constants and
    # connectives of a formula are written bare.
    for name, written in [("2x", "|2x|"), ("x y", "|x y|"), ("forall", "|forall|"), ("a.b", "a.b"),
                          ("é", "|é|"), ("true", "ts~true"), ("and", "ts~and"), ("tab\tname", "|tab\tname|")]:
        assert last_assert(p.gt(p.symbol(name), I(0))) == f"(assert (> {written} 0))"
    assert last_assert(T.And(p.pred_true(), p.gt(x, I(0)))) == "(assert (and true (> x 0)))"
    assert last_assert(T.Or(p.pred_false(), T.Not(p.lt(x, I(1))))) == "(assert (or false (not (< x 1))))"
    y = p.symbol("y")
    bound_only = T.to_smtlib(T.Forall(y, p.gt(y * y + 1, I(0))))
    assert "declare-fun" not in bound_only and "(set-logic NRA)" in bound_only


# The SMT-LIB 2.6 lexicon: reserved words, and the function symbols the
# standard theories (Core, Ints, Reals, Reals_Ints, ArraysEx) predefine.
SMT_RESERVED = {"!", "_", "as", "let", "exists", "forall", "match", "par", "BINARY", "DECIMAL", "HEXADECIMAL",
                "NUMERAL", "STRING"}
SMT_THEORY = {"true", "false", "not", "=>", "and", "or", "xor", "=", "distinct", "ite", "-", "+", "*", "/", "div",
              "mod", "abs", "<=", "<", ">=", ">", "to_real", "to_int", "is_int", "divisible", "select", "store"}
SIMPLE_SYMBOL = re.compile(r"[A-Za-z~!@$%^&*_\-+=<>.?/][A-Za-z0-9~!@$%^&*_\-+=<>.?/]*\Z")


def smt_identity(written):
    """The symbol a written name denotes (|abc| and abc are one symbol),
    after checking that it is legal and not reserved, predefined or of a
    prefix SMT-LIB keeps for solvers."""
    if written.startswith("|"):
        assert len(written) >= 2 and written.endswith("|") and not set(written[1:-1]) & {"|", "\\"}, written
        symbol = written[1:-1]
    else:
        assert SIMPLE_SYMBOL.match(written) and written not in SMT_RESERVED, written
        symbol = written
    assert symbol not in SMT_THEORY and not symbol.startswith(("@", ".")), written
    return symbol


def test_symbol_names_never_meet_smtlib_words_or_each_other(p):
    names = sorted(SMT_THEORY) + sorted(SMT_RESERVED) + [
        "@x", ".x", "@", ".", "x", "ts", "ts~", "ts~+", "ts~ts~+", "ts~true", "ts~@x", "ts~.x",
        "ts~ts~", "ts~x y", "x y", "2x", "Int", "Real", "Bool", "str.len", "re.all", "fp.add", "fp", "RNE",
        "bvadd", "bvfoo", "concat", "check-sat", "declare-fun", "a.b", "x@", "x.", "é", "+x", "=>x", "truex", "TRUE"]
    n = p.symbol("n", "integer")
    written = {}
    for name in names:
        sym = p.symbol(name)
        free = T.to_smtlib(T.And(p.gt(sym, n), p.lt(sym, p.integer(1))), check_sat=False, get_model=False)
        lines = free.splitlines()
        declared = [l[len("(declare-fun "):-len(" () Real)")] for l in lines if l.endswith(" () Real)")]
        assert len(declared) == 1, (name, free)
        (w,) = declared
        assert lines[-1] == f"(assert (and (> {w} (to_real n)) (< {w} (to_real 1))))", (name, free)
        bound = last_assert(T.Exists(sym, p.gt(sym, p.integer(0))))
        assert bound == f"(assert (exists (({w} Real)) (> {w} 0)))", (name, bound)
        written[name] = w
    identities = [smt_identity(w) for w in written.values()]
    assert len(set(identities)) == len(names), written
    # Names of no standard meaning keep their symbol.
    for name in ("x", "ts", "x y", "2x", "forall", "Int", "a.b", "x@", "+x", "truex", "TRUE", "bvfoo", "é"):
        assert smt_identity(written[name]) == name


SMT_CASES = [
    (lambda p, x: p.gt(p.symbol("a|b"), p.integer(0)), "to_smtlib: symbol conflict: symbol name \"a|b\" contains "
     "'|' or '\\', which SMT-LIB 2 cannot quote", {}),
    (lambda p, x: T.And(T.Exists(x, p.gt(x, p.integer(0))), p.lt(x, p.integer(1))),
     'to_smtlib: symbol conflict: symbol "x" occurs both quantifier-bound and free', {}),
    (lambda p, x: T.And(p.gt(x, p.integer(0)), p.gt(p.symbol("x", "integer"), p.integer(0))),
     'to_smtlib: symbol conflict: symbol "x" occurs with domains Real and Integer', {}),
    (lambda p, x: p.gt(T.sin(x), p.integer(0)), "to_smtlib: unsupported function: sin/1", {}),
    (lambda p, x: p.gt(x ** 129, p.integer(0)), "to_smtlib: unsupported power: |129| exceeds MAX_POW_EXPANSION "
     "(128); SMT-LIB 2 has no portable `^`, so powers are expanded into products", {}),
    (lambda p, x: p.gt(T.Expr.pow_expr(x, p.rational(1, 2)), p.integer(0)),
     "to_smtlib: unsupported power: exponent must be an integer literal, got a rational", {}),
    (lambda p, x: T.Exists(x, p.gt(x, p.integer(0))),
     'to_smtlib: unusable logic: formula has quantifiers but "QF_LRA" is quantifier-free', {"logic": "QF_LRA"}),
    (lambda p, x: p.gt(p.symbol("m", "integer"), p.rational(1, 2)),
     'to_smtlib: unusable logic: formula needs Real arithmetic but "QF_LIA" has no Real sort', {"logic": "QF_LIA"}),
    (lambda p, x: p.gt(x * x, p.integer(0)),
     'to_smtlib: unusable logic: formula is nonlinear but "LRA" is a linear logic', {"logic": "LRA"}),
    (lambda p, x: p.gt(x, p.integer(0)), 'to_smtlib: unusable logic: "AUTO" is not one of ["QF_LIA", "QF_NIA", '
     '"QF_LRA", "QF_NRA", "QF_LIRA", "QF_NIRA", "LIA", "NIA", "LRA", "NRA", "LIRA", "NIRA", "AUFLIRA", '
     '"AUFNIRA", "ALL"]', {"logic": "AUTO"}),
    (lambda p, x: p.gt(p.symbol("w", "complex"), p.integer(0)),
     'to_smtlib: unsupported domain: symbol "w" is Complex; SMT-LIB arithmetic is ordered and real', {}),
    (lambda p, x: x + 1, "to_smtlib: not a formula: expression is not a predicate or quantified formula", {}),
    (lambda p, x: p.gt(p.pred_true(), x), "to_smtlib: unsupported expression: a Bool-valued predicate used where "
     "an arithmetic term is required; SMT-LIB 2 does not coerce Bool to Int/Real", {}),
    (lambda p, x: p.gt(x, p.float(0.5)), "to_smtlib: unsupported expression: float literal 0.5; a float is not an "
     "exact rational question, so exporting it would change what is being asked", {}),
    # Declared as a free Real, infinity would make x > oo satisfiable.
    (lambda p, x: p.gt(x, p.pos_infinity()), "to_smtlib: unsupported expression: infinity is not a real number; "
     "SMT-LIB 2 has no such value, and declaring it as a free Real symbol would change what is being asked", {}),
    (lambda p, x: p.lt(x, -p.pos_infinity()), "to_smtlib: unsupported expression: infinity is not a real number", {}),
    (lambda p, x: T.Exists(x, p.gt(x, p.symbol("pi"))), "to_smtlib: unsupported expression: pi is a transcendental "
     "constant", {}),
    # A NUL (or any control character but tab and line ends) cannot be quoted.
    (lambda p, x: p.gt(p.symbol("a\0b"), p.integer(0)), 'to_smtlib: symbol conflict: symbol name "a\\0b" '
     "contains a control character, which SMT-LIB 2 cannot quote", {}),
    (lambda p, x: T.Forall(p.symbol("t\x1b"), p.gt(p.symbol("t\x1b"), x)), "contains a control character", {}),
]


@pytest.mark.parametrize("build,message,kw", SMT_CASES, ids=range(len(SMT_CASES)))
def test_refusals_carry_their_texts(p, build, message, kw):
    with pytest.raises(T.TessarynError) as info:
        T.to_smtlib(build(p, p.symbol("x")), **kw)
    assert type(info.value) is T.TessarynError
    assert info.value.code == "E-SMT-002" and message in str(info.value) and info.value.remediation


def test_nested_abs_is_refused_by_the_output_limit_not_exhausted(p):
    e = p.symbol("x")
    for _ in range(30):
        e = T.abs(e + 1)
    with pytest.raises(T.TessarynError) as info:
        T.to_smtlib(p.gt(e, p.integer(0)))
    assert info.value.code == "E-SMT-002" and "MAX_SCRIPT_BYTES" in str(info.value)
    with pytest.raises(TypeError):
        T.to_smtlib(p.gt(e, p.integer(0)), check_sat=1)


# --- cad_project, cad_lift -----------------------------------------------------------------------


@pytest.mark.parametrize("case", REF["project"], ids=lambda c: " ; ".join(c["polys"]))
def test_projection_equals_sympy_resultants(p, case):
    names = sorted(set("xyz") & set("".join(case["polys"])))
    syms = {s: p.symbol(s) for s in names}
    polys = [poly(p, t, **syms) for t in case["polys"]]
    got = T.cad_project(polys, syms[case["var"]])
    rest = case["rest"]
    import itertools
    pts = list(itertools.product(range(-2, 3), repeat=len(rest)))
    tables = sorted([value(m, {r: Fraction(v) for r, v in zip(rest, pt)}) for pt in pts] for m in got)
    assert tables == sorted([[Fraction(v) for v in row] for row in case["values"]])


def test_projection_edges(p):
    x, y = p.symbol("x"), p.symbol("y")
    assert T.cad_project([x * x + 1], y) == []
    assert T.cad_project([], y) == []
    # A square: the discriminant resultant vanishes, so the square-free part
    # is projected (4·x, whose root 0 is the critical point).
    got = T.cad_project([(y * y - x) ** 2], y)
    assert sorted(value(m, {"x": Fraction(3)}) for m in got) == [12]
    with pytest.raises(ValueError, match="cad_project expects all Expr in the same ExprPool"):
        T.cad_project([T.ExprPool().symbol("x")], y)


@pytest.mark.parametrize("case", REF["lift"], ids=lambda c: " ; ".join(c["polys"]))
def test_lift_isolates_every_root_once(p, case):
    x = p.symbol("x")
    ivs = T.cad_lift([poly(p, t, x=x) for t in case["polys"]], x)
    roots = [Fraction(r) for r in case["roots"]]
    assert len(ivs) == len(roots)
    bounds = [(Fraction(*map(int, iv.lo_exact())), Fraction(*map(int, iv.hi_exact()))) for iv in ivs]
    for (lo, hi), (lo2, _) in zip(bounds, bounds[1:]):
        assert lo <= hi <= lo2
    for (lo, hi), r in zip(bounds, roots):
        tol = Fraction(1, 10**30)
        assert lo - tol <= r <= hi + tol
        if lo == hi:
            assert abs(lo - r) < tol


def test_lift_edges(p):
    x, y = p.symbol("x"), p.symbol("y")
    assert T.cad_lift([x * x + 1], x) == []
    assert T.cad_lift([p.integer(0)], x) == []
    assert T.cad_lift([], x) == []
    for bad in [x * p.rational(1, 2) - 1, x * y - 1]:
        with pytest.raises(T.CadError) as info:
            T.cad_lift([bad], x)
        assert info.value.code.startswith("E-POLY")


# --- decide ---------------------------------------------------------------------------------------


def sentences(p):
    x, y = p.symbol("x"), p.symbol("y")
    I, Q = p.integer, p.rational
    E, A = T.Exists, T.Forall
    return x, y, [
        # (sentence, truth, witness check on {name: Fraction} or None)
        (E(x, p.pred_eq(x * x, I(2))), True, None),
        (E(x, p.lt(x * x, I(0))), False, None),
        (A(x, p.ge(x * x, I(0))), True, None),
        (E(x, p.gt(x, I(0))), True, lambda w: w["x"] > 0),
        (E(x, p.pred_eq(x, Q(1, 2))), True, lambda w: w["x"] == Fraction(1, 2)),
        (E(x, E(y, p.lt(x * x + y * y, I(1)))), True, lambda w: w["x"] ** 2 + w["y"] ** 2 < 1),
        (A(x, E(y, p.gt(y, x))), True, None),
        (E(x, A(y, p.pred_eq(x * y, I(0)))), True, lambda w: w["x"] == 0),
        (p.lt(I(1), I(2)), True, None),
        (p.gt(Q(1, 3), Q(1, 2)), False, None),
        # x² = 2 only at irrational points, none of which is in (0, 13/10].
        (E(x, conj(p.pred_eq(x * x, I(2)), p.gt(x, I(0)), p.le(x, Q(13, 10)))), False, None),
        (E(x, conj(p.pred_eq(x * x, I(2)), p.gt(x, I(0)), p.le(x, Q(15, 10)))), True, None),
        # (y² − x)² > 0 for every y exactly when x < 0.
        (E(x, A(y, p.gt((y * y - x) ** 2, I(0)))), True, lambda w: w["x"] < 0),
        (E(x, p.pred_eq(x, I(1000000))), True, lambda w: w["x"] == 1000000),
        (A(x, E(y, p.ge(x * x + y * y, I(2)))), True, None),
        (A(x, A(y, p.ge(x * x + y * y, 2 * x * y))), True, None),
        (E(x, A(y, p.ge(y * y, x))), True, lambda w: w["x"] <= 0),
        (A(x, E(y, p.pred_eq(y * y, x))), False, None),
        # (x² − 2)·y ≠ 1 for every y only at x = ±√2.
        (E(x, A(y, p.pred_ne((x * x - 2) * y, I(1)))), True, None),
        (E(x, A(y, p.pred_ne((x * x - 4) * y, I(1)))), True, lambda w: w["x"] ** 2 == 4),
        (E(x, E(y, conj(p.gt(x, I(0)), p.gt(y, I(0)), p.lt(x + y, Q(1, 1000))))), True,
         lambda w: w["x"] > 0 and w["y"] > 0 and w["x"] + w["y"] < Fraction(1, 1000)),
        (E(x, p.pred_eq(x ** 3 - x - 1, I(0))), True, None),
        (E(x, conj(p.pred_eq(x ** 3 - x - 1, I(0)), p.lt(x, I(1)))), False, None),
        (A(x, T.Not(T.And(p.gt(x, I(1)), p.lt(x, I(0))))), True, None),
        # Cell samples are the simplest rationals of their cells.
        (E(x, T.And(p.gt(x, Q(1, 3)), p.lt(x, Q(1, 2)))), True,
         lambda w: Fraction(1, 3) < w["x"] < Fraction(1, 2) and w["x"].denominator <= 5),
        (E(x, E(y, conj(p.gt(y, x * x * x + 7), p.lt(y, x * x * x + 8), p.gt(x, Q(7, 3))))), True,
         lambda w: w["x"] ** 3 + 7 < w["y"] < w["x"] ** 3 + 8 and w["x"] > Fraction(7, 3) and w["y"].denominator < 100),
    ]


def test_decide_table(p):
    x, y, table = sentences(p)
    for sentence, truth, check in table:
        got, witness = T.decide(sentence)
        assert got is truth, sentence
        if check is None:
            continue
        assert witness is not None, sentence
        assert check({k: Fraction(v) for k, v in witness.items()}), (sentence, witness)


def test_universal_and_false_sentences_carry_no_witness(p):
    x, y, table = sentences(p)
    for sentence, truth, _ in table:
        got, witness = T.decide(sentence)
        if not truth or sentence.node()[0] == "forall":
            assert witness is None


def cad_code(fn):
    with pytest.raises(T.CadError) as info:
        fn()
    return info.value.code, str(info.value)


def test_decide_refusals(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    I = p.integer
    assert cad_code(lambda: T.decide(x))[0] == "E-LOGIC-001"
    code, text = cad_code(lambda: T.decide(p.lt(x, I(1))))
    assert code == "E-CAD-001" and "closed formula unexpectedly contains free symbols" in text
    code, text = cad_code(lambda: T.decide(T.Exists(x, T.Exists(y, T.Exists(z, p.gt(x + y + z, I(0)))))))
    assert code == "E-CAD-001" and "quantifier prefixes of length > 2" in text
    code, text = cad_code(lambda: T.decide(T.And(T.Exists(x, p.gt(x, I(0))), T.Exists(y, p.gt(y, I(0))))))
    assert code == "E-CAD-001" and "must begin with forall/exists" in text
    code, text = cad_code(lambda: T.decide(T.Exists(x, p.gt(x, y))))
    assert code == "E-CAD-001" and "may only reference the bound variable" in text
    # A solution only at the irrational point x = y = √2 of an equation.
    code, text = cad_code(lambda: T.decide(T.Exists(x, T.Exists(y, T.And(p.pred_eq(x * x, I(2)),
                                                                              p.pred_eq(y, x))))))
    assert code == "E-CAD-001" and "full CAD" in text


def test_decide_budget_stop_raises(p):
    x, y = p.symbol("x"), p.symbol("y")
    f = T.Exists(x, T.Forall(y, p.gt((y ** 3 - 3 * x * y + x ** 5 - 2) * (x * y - 7), I := p.integer(-1000))))
    T.push_budget(max_steps=3)
    try:
        with pytest.raises(T.BudgetExceededError):
            T.decide(f)
    finally:
        T.pop_budget()


def test_long_projections_and_decisions_stop_on_their_limits(p):
    # Each call runs for about a second unbounded; a wall or step limit
    # stops it well within the second.
    import random
    import time

    from long_calls import random_plane_poly

    x, y = p.symbol("x"), p.symbol("y")
    rng = random.Random(1)
    f, g = random_plane_poly(p, x, y, rng, 30, 12), random_plane_poly(p, x, y, rng, 25, 12)
    calls = [lambda: T.cad_project([f, g], y),
             lambda: T.decide(p.exists(x, p.exists(y, T.And(p.gt(f, p.integer(0)), p.lt(g, p.integer(0))))))]
    for call in calls:
        for limits in ({"wall_ms": 150}, {"max_steps": 300}):
            T.push_budget(**limits)
            start = time.monotonic()
            try:
                with pytest.raises(T.BudgetExceededError) as info:
                    call()
            finally:
                T.pop_budget()
            assert info.value.code == ("E-BUDGET-001" if "wall_ms" in limits else "E-BUDGET-002")
            assert time.monotonic() - start < 0.9, limits
