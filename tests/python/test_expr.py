"""Expr: operators with operand coercion, node views, printers, hashing and equality."""

import decimal
import fractions
import pickle

import pytest

import tessaryn

FIXED_POOL_MESSAGE = ("[E-POOL-001] expressions belong to different ExprPool instances; combine only symbols "
                      "and values created from the same pool")


def test_class_shape(x):
    assert type(x).__module__ == "builtins" and type(x).__doc__ is None
    with pytest.raises(TypeError, match="No constructor defined"):
        type(x)()
    with pytest.raises(AttributeError):
        x.attr = 1
    assert bool(x) and bool(x - x)  # no truth-value slot


def test_printers(pool, x, y):
    assert str(x + y) == repr(x + y) == "(x + y)"
    assert str(x ** -1) == "x^-1"
    assert str(pool.rational(6, -4)) == "-3/2"
    assert (x ** pool.rational(1, 2)).display_latex() == "\\sqrt{x}"
    assert (x ** 2).display_unicode() == "x\u00b2"
    assert str(x / y) == "(x * y^-1)"
    assert str(pool.integer(-1) * x) == "(x * -1)"  # commutative operands in id order: x came first
    assert str(pool.lt(x, y)) == "(x < y)"


def test_deep_expressions_are_refused_by_every_printer(pool, x):
    e = x
    for _ in range(2047):
        e = tessaryn.sin(e)
    for show in (str, repr, lambda v: v.display_latex(), lambda v: v.display_unicode()):
        show(e)  # depth 2048 passes
    e = tessaryn.sin(e)
    for show in (str, repr, lambda v: v.display_latex(), lambda v: v.display_unicode()):
        with pytest.raises(tessaryn.DepthLimitError, match="depth 2049 exceeds the limit of 2048"):
            show(e)
    hash(e)  # hashing walks nothing
    assert e == tessaryn.sin(e.node()[2][0])


def test_canonical_order_equality_and_hash(pool, x, y):
    assert x + y == y + x and hash(x + y) == hash(y + x)
    assert x * y == y * x and (x + y) != (x * y)
    assert (x - x).node() == ["add", [x, pool.mul([pool.integer(-1), x])]]  # never simplified
    other = tessaryn.ExprPool()
    assert (x + y) != (other.symbol("x") + other.symbol("y"))
    assert hash(x) != -1 and {x: 1, y: 2}[pool.symbol("x")] == 1
    assert (x == 3) is False and (x != 3) is True and (x == "x") is False


def test_number_nodes_equal_the_python_numbers_they_hold(pool, x):
    # A number operand of == is coerced as the arithmetic operators coerce
    # it; equal values compare equal both ways and hash as Python hashes the
    # number, so an Expr and the number it holds find each other in a dict.
    P = 2**61 - 1  # the modulus of Python's numeric hash, crossed on purpose below
    equal = [
        (pool.integer(2), 2), (pool.integer(-1), -1), (pool.integer(-2), -2), (pool.integer(0), 0),
        (pool.integer(0), False), (pool.integer(1), True), (pool.integer(7), Index()),
        (pool.integer(P), P), (pool.integer(-P - 5), -P - 5), (pool.integer(10**40), 10**40),
        (pool.rational(1, 3), fractions.Fraction(1, 3)), (pool.rational(-7, 2), fractions.Fraction(-7, 2)),
        (pool.rational(1, P), fractions.Fraction(1, P)), (pool.rational(3, 2 * P), fractions.Fraction(3, 2 * P)),
        (pool.rational(1, 2), decimal.Decimal("0.5")), (pool.integer(2), fractions.Fraction(4, 2)),
        (pool.float(2.5), 2.5), (pool.float(-0.0), -0.0), (pool.float(float("inf")), float("inf")),
        (pool.float(0.25), OnlyFloat()),
        (tessaryn.simplify(x - x).value, 0),
    ]
    for node, number in equal:
        assert node == number and number == node and not (node != number), (node, number)
        if not isinstance(number, (Index, OnlyFloat)):
            assert hash(node) == hash(number), (node, number)
            assert {number: "v"}[node] == "v" and {node: "v"}[number] == "v"
    unequal = [
        (pool.integer(2), 3), (pool.integer(2), 2.0), (pool.float(2.0), 2),  # kinds differ, as in x + 2 vs x + 2.0
        (pool.rational(1, 3), 0.3333333333333333), (pool.float(0.5, 200), 0.5),
        (pool.float(float("nan")), float("nan")), (pool.integer(2), "2"), (pool.integer(2), None),
        (x, 2), (x + 1, 1), (x - x, 0),  # only number nodes equal numbers; x - x is a sum
    ]
    for node, other in unequal:
        assert node != other and other != node and not (node == other), (node, other)
    nan = pool.float(float("nan"))
    assert nan == nan and hash(nan) == hash(pool.float(float("nan")))  # an Expr equals itself
    assert (pool.integer(3) == ZeroFraction()) is False  # a failing conversion is no value: not equal


def test_a_derived_result_equals_the_numbers_its_value_equals(pool, x):
    # A DerivedResult compares with a Python number as its value does, both
    # ways, and hashes as its value, so the result and the number find each
    # other in a dict; the expected values are Python's own arithmetic.
    F = fractions.Fraction
    equal = [
        (tessaryn.simplify(x - x), 0), (tessaryn.simplify(x - x), False),
        (tessaryn.simplify(pool.rational(1, 3) + pool.rational(1, 6)), F(1, 3) + F(1, 6)),
        (tessaryn.simplify(pool.rational(1, 3) + pool.rational(1, 6)), decimal.Decimal("0.5")),
        (tessaryn.simplify(x * 0 + pool.integer(-7)), -7), (tessaryn.simplify(pool.integer(10**40)), 10**40),
        (tessaryn.simplify(pool.float(2.5)), 2.5), (tessaryn.simplify(pool.integer(7)), Index()),
    ]
    for r, number in equal:
        assert type(r).__name__ == "DerivedResult"
        assert r == number and number == r and not (r != number), (r.value, number)
        if not isinstance(number, Index):
            assert hash(r) == hash(number) == hash(r.value), (r.value, number)
            assert {number: "v"}[r] == "v" and {r: "v"}[number] == "v"
    unequal = [
        (tessaryn.simplify(x - x), 1), (tessaryn.simplify(pool.integer(2)), 2.0),
        (tessaryn.simplify(pool.float(float("nan"))), float("nan")),
        (tessaryn.simplify(x + x), 0), (tessaryn.simplify(x), 1),  # only number values equal numbers
        (tessaryn.simplify(x - x), "0"), (tessaryn.simplify(x - x), None),
    ]
    for r, other in unequal:
        assert r != other and other != r and not (r == other), (r.value, other)
    assert (tessaryn.simplify(pool.integer(3)) == ZeroFraction()) is False  # a failing conversion: not equal


@pytest.mark.parametrize("op", ["<", "<=", ">", ">="])
def test_no_order(x, y, op):
    with pytest.raises(TypeError):
        eval(f"x {op} y")


def test_operators_build_canonical_nodes(pool, x, y):
    m1 = pool.integer(-1)
    assert (x + 1).node() == ["add", [x, pool.integer(1)]]  # sorted by id: x came first
    assert (1 + x) == (x + 1) and (2 * x) == (x * 2)
    assert (x - 2) == pool.add([x, pool.mul([m1, pool.integer(2)])])
    assert (2 - x) == pool.add([pool.integer(2), pool.mul([m1, x])])
    assert (1 / x).node() == ["mul", [pool.integer(1), x.pow_expr(m1)]]
    assert (x / 2) == pool.mul([x, pool.integer(2).pow_expr(m1)])
    assert (x ** 2).node() == ["pow", x, pool.integer(2)]
    assert (x ** y) == x.pow_expr(y) == pool.mul([x ** y])
    assert (-x) == pool.mul([m1, x])


@pytest.mark.parametrize("operand, node", [
    (1.5, ["float", "1.5000000000000000"]),
    (fractions.Fraction(1, 3), ["rational", "1", "3"]),
    (fractions.Fraction(6, 3), ["integer", "2"]),
    (decimal.Decimal("0.5"), ["rational", "1", "2"]),
    (decimal.Decimal("-3"), ["integer", "-3"]),
    (True, ["integer", "1"]),
    (2**100, ["integer", str(2**100)]),
])
def test_operand_coercion(pool, x, operand, node):
    e = x + operand
    [c] = [a for a in e.node()[1] if a != x]
    assert c.node() == node


class Index:
    def __index__(self):
        return 7


class OnlyFloat:
    def __float__(self):
        return 0.25


def test_operands_with_index_or_float(pool, x):
    assert x * Index() == x * 7
    assert x * OnlyFloat() == x * 0.25
    assert x * decimal.Decimal("NaN") == x * float("nan")  # no exact ratio: through float()


def test_operands_that_do_not_convert(pool, x):
    for bad in ("2", [1], None, object()):
        with pytest.raises(TypeError):
            x + bad
        with pytest.raises(TypeError):
            bad * x
    with pytest.raises(TypeError):
        2 ** x
    with pytest.raises(TypeError, match=r"^pow\(\) with a modulus is not supported for Expr; reduce the result "
                                        r"with a modular primitive instead of passing a third argument$"):
        pow(x, 2, 5)
    assert pow(x, 2, None) == x ** 2


class ZeroFraction:
    numerator = 1
    denominator = 0


def test_division_by_literal_zero_and_zero_denominators(pool, x):
    for zero in (0, 0.0, -0.0, pool.integer(0), pool.float(0.0, 200), fractions.Fraction(0, 5)):
        with pytest.raises(ZeroDivisionError, match="^division by zero$"):
            x / zero
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        1 / pool.integer(0)  # reflected: the receiver is the zero
    assert (x / float("nan")).node()[0] == "mul"  # NaN is not zero
    assert (x / (x - x)).node()[0] == "mul"      # a vanishing sum is not tested
    with pytest.raises(ZeroDivisionError, match="^rational with a zero denominator$"):
        x + ZeroFraction()


def test_operands_from_another_pool(x):
    z = tessaryn.ExprPool().symbol("z")
    for op in (lambda: x + z, lambda: z - x, lambda: x * z, lambda: x / z, lambda: x ** z):
        with pytest.raises(tessaryn.PoolError) as info:
            op()
        assert str(info.value) == FIXED_POOL_MESSAGE and info.value.code == "E-POOL-001"
    with pytest.raises(tessaryn.PoolError) as info:
        x.pow_expr(z)
    assert str(info.value) == "[E-POOL-001] Expr.pow_expr(): `exp` belongs to a different ExprPool than the receiver"
    with pytest.raises(TypeError, match="argument 'exp'"):
        x.pow_expr(2)


def test_operands_become_nodes_of_the_receivers_pool(pool, x):
    # Expr equality holds only for the same node of the same pool object, so
    # each comparison below also checks the pool the operand was interned in.
    y = pickle.loads(pickle.dumps(pool.symbol("y")))  # a new Expr object over the same pool object
    cases = [
        # (operand, its node in the pool of x)
        (2, pool.integer(2)),
        (-7, pool.integer(-7)),
        (0.5, pool.float(0.5, 53)),
        (fractions.Fraction(2, 4), pool.rational(1, 2)),
        (y, pool.symbol("y")),
    ]
    for operand, node in cases:
        for e in (x + operand, operand + x, x * operand, operand * x):
            [c] = [a for a in e.node()[1] if a != x]
            assert c == node, (operand, e)
    # A float operand is a 53-bit Float, not one of another precision.
    assert x + 0.5 != x + pool.float(0.5, 200)
    assert (x + 0.5).node()[1][1].node() == pool.float(0.5, 53).node()


def test_non_commutative_products_keep_the_written_order(pool):
    A, B = pool.symbol("A", commutative=False), pool.symbol("B", commutative=False)
    assert A * B != B * A
    assert (A * B).node() == ["mul", [A, B]]


def test_node_views(pool, x, y):
    big = pool.integer(10**30)
    assert big.node() == ["integer", "1" + "0" * 30] and big._node_exact() == ["integer", 10**30]
    assert pool.rational(-3, 4).node() == ["rational", "-3", "4"]
    assert pool.rational(-3, 4)._node_exact() == ["rational", -3, 4]
    assert x.node() == ["symbol", "x"] and pool.symbol("x", "integer").node() == ["symbol", "x"]
    assert pool.float(0.0).node() == ["float", "0"]
    assert pool.float(1e16).node() == ["float", "10000000000000000"]
    # A ".0" that is the last significant digit is part of the number.
    assert pool.float(1234567890123456.0).node() == ["float", "1234567890123456.0"]
    assert pool.float(-1234567890123456.0).node() == ["float", "-1234567890123456.0"]
    assert pool.float(1.0, 1).node() == ["float", "1.0"]
    assert pool.float(12.0, 4).node() == ["float", "12.0"]
    assert pool.float(120.0, 4).node() == ["float", "120"]  # all 3 digits: the ".0" is the printer's
    assert pool.float(0.5).node() == ["float", "5.0000000000000000e-1"]
    assert pool.float(float("inf")).node() == ["float", "inf"]
    f = pool.func("f", [x, y])
    assert f.node() == ["func", "f", [x, y]]
    pw = tessaryn.piecewise([(pool.lt(x, y), x)], y)
    assert pw.node() == ["piecewise", [(pool.lt(x, y), x)], y]
    assert type(pw.node()[1][0]) is tuple
    assert pool.gt(x, y).node() == ["predicate", "gt", [x, y]]
    tags = [(e.node_tag()) for e in (x, big, pool.rational(1, 2), x + y)]
    assert tags == ["symbol", "integer", "other", "other"]


def test_text_signatures(x):
    assert type(x).node.__text_signature__ == "($self)"
    assert type(x).pow_expr.__text_signature__ == "($self, exp)"
    assert type(x).display_latex.__text_signature__ == "($self)"
