"""The module functions that build logical and piecewise nodes."""

from fractions import Fraction

import pytest

import tessaryn
from tessaryn import And, Exists, Forall, Not, Or, piecewise

SAME_POOL = "[E-POOL-001] expressions must belong to the same ExprPool"


def test_nodes_keep_argument_order(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert And(y, x).node() == ["predicate", "and", [y, x]] and And(x, x).node()[2] == [x, x]
    assert Or(a=x, b=y).node() == ["predicate", "or", [x, y]]
    assert Not(x + 1).node() == ["predicate", "not", [x + 1]]  # need not be a predicate
    assert Forall(x, pool.gt(x, y)).node() == ["forall", x, pool.gt(x, y)]
    assert Exists(x + y, x).node() == ["exists", x + y, x]      # var need not be a symbol
    assert And(x, y) == pool.pred_and([x, y]) and Or(x, y) == pool.pred_or([x, y])


@pytest.mark.parametrize("build", [And, Or, Forall, Exists])
def test_two_pools_are_refused(pool, build):
    x, z = pool.symbol("x"), tessaryn.ExprPool().symbol("z")
    with pytest.raises(tessaryn.PoolError) as info:
        build(x, z)
    assert str(info.value) == SAME_POOL and info.value.code == "E-POOL-001"


def test_argument_errors_name_the_parameter(pool):
    x = pool.symbol("x")
    for call, name in ((lambda: And(x, 1), "b"), (lambda: Or(1, x), "a"), (lambda: Not("x"), "a"),
                       (lambda: Forall(x, None), "body"), (lambda: Exists(2, x), "var"),
                       (lambda: piecewise([(x, 1)], x), "branches"), (lambda: piecewise([(x,)], x), "branches"),
                       (lambda: piecewise("xy", x), "branches"), (lambda: piecewise([], 3), "default")):
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            call()


def test_piecewise(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    c1, c2 = pool.lt(x, y), pool.gt(x, y)
    e = piecewise([(c1, x), [c2, y]], pool.integer(0))
    assert e.node() == ["piecewise", [(c1, x), (c2, y)], pool.integer(0)]
    assert piecewise([], y).node() == ["piecewise", [], y]
    assert piecewise(branches=((x, y),), default=x).node()[1] == [(x, y)]  # conditions are not checked
    z = tessaryn.ExprPool().symbol("z")
    with pytest.raises(tessaryn.PoolError) as info:
        piecewise([(c1, z)], x)
    assert str(info.value) == "[E-POOL-001] piecewise(): `branches` belongs to a different ExprPool than `default`"


def test_rule_cancel_decide_and_lift_refusal_order_texts_and_results(pool):
    # make_rule, cancel, Or/Forall/Exists, decide and cad_lift: which refusal
    # wins when several arguments are wrong, the texts byte for byte, and the
    # results (values checked by hand in the comments, or numerically).
    T = tessaryn
    x, y, a, b, c = (pool.symbol(n) for n in ("x", "y", "a", "b", "c"))
    other = T.ExprPool().symbol("x")
    deep = x
    for _ in range(2048):
        deep = T.sin(deep)  # depth 2049
    zero, one = pool.integer(0), pool.integer(1)
    cases = [
        # make_rule: arguments in order, then the pools; no depth check.
        (lambda: T.make_rule(1, other), TypeError, "argument 'lhs'"),
        (lambda: T.make_rule(deep, 1), TypeError, "argument 'rhs'"),
        (lambda: T.make_rule(deep, other), T.PoolError,
         "[E-POOL-001] make_rule(): `rhs` belongs to a different ExprPool than `lhs`"),
        # cancel: vars (a str is no sequence) before the pools before the
        # depth of expr; the items of vars are not depth-checked.
        (lambda: T.cancel(1, "x"), TypeError, "argument 'expr'"),
        (lambda: T.cancel(deep, "x"), TypeError, "argument 'vars': expected a sequence of Expr, got str"),
        (lambda: T.cancel(deep, [x, 2]), TypeError, "argument 'vars'"),
        (lambda: T.cancel(deep, [other]), T.PoolError,
         "[E-POOL-001] cancel(): `vars` belongs to a different ExprPool than `expr`"),
        (lambda: T.cancel(deep), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.cancel(deep, [x]), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.cancel(x ** pool.integer(2 ** 33) / x, [x]), T.ConversionError, "[E-POLY-004] "),
        # Or, Forall, Exists: the 57-character pool refusal.
        (lambda: T.Or(1, other), TypeError, "argument 'a'"),
        (lambda: T.Or(pool.lt(x, zero), other), T.PoolError,
         "[E-POOL-001] expressions must belong to the same ExprPool"),
        (lambda: T.Forall(other, x), T.PoolError, "[E-POOL-001] expressions must belong to the same ExprPool"),
        (lambda: T.Exists(x, other), T.PoolError, "[E-POOL-001] expressions must belong to the same ExprPool"),
        # decide
        (lambda: T.decide("x"), TypeError, "argument 'formula'"),
        (lambda: T.decide(deep), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.decide(x), T.CadError, "[E-LOGIC-001] expression is not a predicate or quantified formula\n"
                                          "Remediation: pass a predicate or quantified Expr; use pool.gt/\u2026 or "
                                          "And/Or/Not"),
        (lambda: T.decide(T.Exists(x, pool.gt(x, y))), T.CadError, "[E-CAD-001] "),
        # cad_lift: polys before main_var; the pool check item by item
        # against main_var, a plain ValueError; depths of the items, then of
        # main_var.
        (lambda: T.cad_lift("x", 3), TypeError, "argument 'polys': expected a sequence of Expr, got str"),
        (lambda: T.cad_lift([deep], 3), TypeError, "argument 'main_var'"),
        (lambda: T.cad_lift([deep, other], x), ValueError, "cad_lift expects all Expr in the same ExprPool"),
        (lambda: T.cad_lift([deep], other), ValueError, "cad_lift expects all Expr in the same ExprPool"),
        (lambda: T.cad_lift([x, deep], deep), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.cad_lift([], deep), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.cad_lift([x ** 2 * y - 2], x), T.CadError, "[E-POLY-001] unexpected free symbol 'y' in "),
    ]
    for call, kind, text in cases:
        with pytest.raises(kind) as info:
            call()
        message = str(info.value)
        assert message.startswith(text) if text.endswith(("'", " ")) else message == text, (text, message)
        if isinstance(info.value, T.TessarynError):
            assert info.value.code == text[1:text.index("]")] and info.value.span is None
        else:
            assert kind is not ValueError or message == "cad_lift expects all Expr in the same ExprPool"
    assert len("[E-POOL-001] expressions must belong to the same ExprPool") == 57

    # make_rule: named pattern_rule, not validated (a right-hand wildcard
    # absent on the left is accepted), no depth check; lower-case symbols
    # are wildcards when the rule is applied.
    X, Y, Z = (pool.symbol(n) for n in ("X", "Y", "Z"))
    rule = T.make_rule(a * b + a * c, a * (b + c))
    assert (rule.name, rule.lhs, rule.rhs) == ("pattern_rule", a * b + a * c, a * (b + c))
    assert T.simplify_with(X * Y + X * Z, [rule]).value == X * (Y + Z)
    assert T.make_rule(a, pool.symbol("q")).name == "pattern_rule"
    assert T.make_rule(deep, x).lhs == deep

    # cancel: (x^2 - 1)/(x - 1) = x + 1 with and without vars; x/x = 1;
    # 1/x + 1/(x + 1) = (2x + 1)/(x^2 + x).
    assert T.cancel((x ** 2 - 1) / (x - 1), [x]) == x + 1
    assert T.cancel((x ** 2 - 1) / (x - 1)) == x + 1
    assert T.cancel((x ** 2 - 1) / (x - 1), None) == x + 1
    assert T.cancel(x / x) == one
    together = T.cancel(1 / x + 1 / (x + 1))
    assert together == (2 * x + 1) * (x ** 2 + x) ** -1
    assert T.cancel(x + 1, [deep]) == x + 1

    # Or keeps its order; Forall takes any first argument; no depth check.
    lt, gt = pool.lt(x, zero), pool.gt(y, one)
    assert T.Or(lt, gt).node() == ["predicate", "or", [lt, gt]]
    assert T.Or(gt, lt).node() == ["predicate", "or", [gt, lt]]
    assert T.Forall(x + 1, lt).node() == ["forall", x + 1, lt]
    assert T.Exists(deep, deep).node()[0] == "exists"

    # decide: (truth, None) for a universal sentence and for an existential
    # one decided false; an existential one found true at a rational point
    # gives the point as rational texts (2x = 3 at x = 3/2, 4x^2 = 9 at
    # x = ±3/2, x > 5 at some rational above 5).
    assert T.decide(T.Forall(x, pool.ge(x ** 2, zero))) == (True, None)
    assert T.decide(T.Forall(x, pool.gt(x ** 2, zero))) == (False, None)
    assert T.decide(T.Exists(x, pool.lt(x ** 2, zero))) == (False, None)
    assert T.decide(T.Exists(x, pool.pred_eq(2 * x, pool.integer(3)))) == (True, {"x": "3/2"})
    assert T.decide(T.Exists(x, pool.pred_eq(2 * x, pool.integer(-3)))) == (True, {"x": "-3/2"})
    truth, witness = T.decide(T.Exists(x, pool.pred_eq(4 * x * x, pool.integer(9))))
    assert truth is True and witness in ({"x": "3/2"}, {"x": "-3/2"})
    truth, witness = T.decide(T.Exists(x, pool.gt(x, pool.integer(5))))
    assert truth is True and list(witness) == ["x"]
    assert Fraction(witness["x"]) > 5

    # cad_lift: the roots of x^2 - 2 (-sqrt 2 and sqrt 2) in disjoint
    # increasing intervals; nothing for no polynomials.
    intervals = T.cad_lift([x ** 2 - 2], x)
    assert [type(r).__name__ for r in intervals] == ["RootInterval", "RootInterval"]
    for r, root in zip(intervals, (-2 ** 0.5, 2 ** 0.5)):
        assert r.lo <= root <= r.hi
    assert intervals[0].hi <= intervals[1].lo
    assert T.cad_lift([], x) == []


def test_builders_keep_any_operand_and_the_consumers_say_what_they_cannot_read(pool):
    # The builders take every operand as given (their docstrings say so);
    # satisfiable answers None on what it cannot read as a formula, decide and
    # to_smtlib refuse it with a code.
    T = tessaryn
    x, y = pool.symbol("x"), pool.symbol("y")
    I = pool.integer
    gt = pool.gt(x, I(0))
    built = [
        (And(x, I(1)), ["predicate", "and", [x, I(1)]]),
        (Or(gt, pool.rational(1, 2)), ["predicate", "or", [gt, pool.rational(1, 2)]]),
        (Not(T.sin(x)), ["predicate", "not", [T.sin(x)]]),
        (Exists(x + 1, gt), ["exists", x + 1, gt]),
        (Forall(I(3), gt), ["forall", I(3), gt]),
        (pool.forall(I(3), gt), ["forall", I(3), gt]),
        (pool.pred_not(x ** 2), ["predicate", "not", [x ** 2]]),
        (pool.pred_and([gt, I(1)]), ["predicate", "and", [gt, I(1)]]),
    ]
    for node, shape in built:
        assert node.node() == shape
        assert T.satisfiable(node) is None
        with pytest.raises(T.TessarynError) as info:
            T.decide(node)
        assert info.value.code in ("E-LOGIC-001", "E-CAD-001")
        with pytest.raises(T.TessarynError) as info:
            T.to_smtlib(node)
        assert info.value.code.startswith("E-SMT-")
    # Predicates, quantified formulas and symbols are formulas: the built
    # nodes are decided as such (a symbol as a proposition).
    A, B = pool.symbol("A"), pool.symbol("B")
    assert T.satisfiable(And(Or(A, B), Not(A))) == {"A": "false", "B": "true"}
    assert T.satisfiable(pool.pred_and([A, pool.pred_not(A)])) is False
    assert T.satisfiable(pool.pred_or([])) is False and T.satisfiable(pool.pred_and([])) is True
    assert T.decide(pool.forall(x, Or(pool.ge(x * x, I(0)), pool.pred_false()))) == (True, None)
    truth, w = T.decide(Exists(x, pool.exists(y, And(gt, pool.lt(x + y * y, I(1))))))
    assert truth is True and 0 < Fraction(w["x"]) and Fraction(w["x"]) + Fraction(w["y"]) ** 2 < 1
