"""The module functions that build logical and piecewise nodes."""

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
