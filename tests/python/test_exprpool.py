"""ExprPool: its factory methods, the context manager, and its failures."""

import fractions
import re
import weakref

import pytest

import tessaryn


@pytest.fixture
def xy(pool):
    return pool.symbol("x"), pool.symbol("y")


def test_class_shape(pool):
    assert tessaryn.ExprPool.__text_signature__ == "()" and tessaryn.ExprPool.__doc__ == ""
    assert tessaryn.ExprPool.__module__ == "builtins"
    assert weakref.ref(pool)() is pool
    with pytest.raises(AttributeError):
        pool.anything = 1
    with pytest.raises(TypeError, match="takes 0 positional arguments"):
        tessaryn.ExprPool(1)


def test_with_binds_the_pool_and_lets_exceptions_through(pool):
    with pool as p:
        assert p is pool
    with pytest.raises(KeyError):
        with pool:
            raise KeyError("inside")
    assert pool.__exit__(None, None, None) is False


def test_a_pool_outlives_its_python_name_while_expressions_hold_it():
    p = tessaryn.ExprPool()
    ref = weakref.ref(p)
    x = p.symbol("x")
    del p
    assert ref() is not None and str(x + 1) == "(x + 1)"
    del x
    assert ref() is None


def test_integers(pool):
    assert str(pool.integer(10**40)) == str(10**40)
    assert pool.integer(-(2**64)) == pool.integer(-(2**64))
    assert pool.integer(True) == pool.integer(1)
    assert pool.integer(fractions.Fraction(4, 1)) == pool.integer(4)  # through its text "4"
    assert pool.integer("1_000") == pool.integer(1000)
    assert pool.integer(n=7) == pool.integer(7)
    for bad in (2.5, 3.0, None, [1], "abc", "2.5", "", "0x10"):
        with pytest.raises(OverflowError, match=rf"^integer literal out of range or invalid: {re.escape(str(bad))}$"):
            pool.integer(bad)
    with pytest.raises(OverflowError, match=r"^integer literal out of range or invalid: 0.5$"):
        pool.rational(1, 0.5)


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


def test_integers_from_index_objects(pool):
    assert pool.integer(Index(2**80)) == pool.integer(2**80)
    assert pool.integer(Index(-3)) == pool.integer(-3)
    assert pool.integer(Index(Index(5))) == pool.integer(5)  # one hop, then Python's own index protocol


class SelfIndex:
    def __index__(self):
        return self


def test_an_index_that_never_gives_an_int_is_refused(pool):
    with pytest.raises(TypeError, match=r"__index__ returned non-int"):
        pool.integer(SelfIndex())


def test_rationals(pool):
    assert str(pool.rational(6, -4)) == "-3/2"
    assert pool.rational(5, 1) == pool.integer(5) and pool.rational(4, 2) == pool.integer(2)
    assert pool.rational(-2**70, 2**71) == pool.rational(-1, 2)
    with pytest.raises(ZeroDivisionError, match=r"^pool\.rational\(p, q\) needs a non-zero denominator$"):
        pool.rational(1, 0)


def test_floats_and_their_precision(pool):
    assert pool.float(0.1) == pool.float(0.1, 53) == pool.float(value=0.1, prec=None)
    assert pool.float(0.1, 24) != pool.float(0.1)
    assert str(pool.float(0.1, 24)) != str(pool.float(0.1))
    assert pool.float(3) == pool.float(3.0)
    assert pool.float(2.5, 16777216).node()[0] == "float"
    for bad in (0, 16777217):
        with pytest.raises(ValueError, match=rf"^precision must be between 1 and 16777216 bits \(got {bad}\)$"):
            pool.float(1.0, bad)
    with pytest.raises(OverflowError):
        pool.float(1.0, -1)
    with pytest.raises(OverflowError):
        pool.float(1.0, 2**32)
    with pytest.raises(TypeError, match="argument 'prec'"):
        pool.float(1.0, 2.5)
    with pytest.raises(TypeError, match="argument 'value'"):
        pool.float("1.0")


@pytest.mark.parametrize("text, value", [
    ("-1_000", -1000), ("  +42", 42), ("0007", 7), ("1 2_3 ", 123), ("- 5", -5),
])
def test_integer_literals(pool, text, value):
    assert pool._integer_literal(text) == pool.integer(value)


def test_long_integer_literals_need_no_str_conversion(pool):
    # Python refuses int() of more than 4300 digits; the literal path does not.
    assert pool._integer_literal("9" * 5000) == pool.integer(10**5000 - 1)
    assert pool.integer(10**5000 - 1)._node_exact()[1] == 10**5000 - 1


@pytest.mark.parametrize("text", ["", "   ", "12a", "+-1", "1-", "_1", "1.0", "\u00a01", "\u0661"])
def test_malformed_integer_literals(pool, text):
    with pytest.raises(ValueError) as info:
        pool._integer_literal(text)
    assert str(info.value) == f"malformed integer literal: {text}"


def test_float_literals(pool):
    assert pool._float_literal("0.1") == pool.float(0.1)
    assert pool._float_literal(text="2.5e3") == pool.float(2500.0)
    # A literal with more digits than a double holds keeps them.
    long = pool._float_literal("0.1000000000000000000000000001")
    assert long != pool.float(0.1)
    assert long.node()[1] == "1.000000000000000000000000001e-1"
    for bad in ["x", "1e", " 1", "inf", "nan", "1e999999999999999999999"]:
        assert pool._float_literal(bad) is None
    with pytest.raises(TypeError, match="argument 'text'"):
        pool._float_literal(1.5)


def test_sums_and_products_in_bulk(pool, xy):
    x, y = xy
    assert pool.add([]) == pool.integer(0) and pool.mul([]) == pool.integer(1)
    assert pool.add([x]) == x and pool.mul((y,)) == y
    assert pool.add([y, x]) == pool.add([x, y]) == x + y
    assert pool.mul([y, x]) == x * y
    assert pool.add([x, pool.add([y, x])]).node() == ["add", [x, x, y]]  # flattened, sorted
    assert pool.add([x, y, x + y]) == pool.add([x, x, y, y])


def test_items_of_another_pool_or_type(pool, xy):
    x, y = xy
    other = tessaryn.ExprPool().symbol("z")
    for method in ("add", "mul", "_mul_left_fold"):
        with pytest.raises(tessaryn.PoolError) as info:
            getattr(pool, method)([x, other, y])
        assert str(info.value) == f"[E-POOL-001] pool.{method}(): argument 1 belongs to a different ExprPool"
        assert info.value.code == "E-POOL-001" and info.value.span is None
        assert info.value.remediation == ("build every argument from the pool the constructor is called on; "
                                          "an expression's id only has meaning inside the pool that interned it")
    with pytest.raises(tessaryn.PoolError, match=r"pool\.func\(\): argument 0 "):
        pool.func("f", [other])
    for bad in ("xy", 5, [x, 1], {x: 1}):
        with pytest.raises(TypeError, match="argument 'args'"):
            pool.add(bad)


@pytest.mark.parametrize("name, n, message", [
    ("sqrt", 0, "sqrt takes 1 argument, got 0"),
    ("sin", 2, "sin takes 1 argument, got 2"),
    ("atan2", 1, "atan2 takes 2 arguments, got 1"),
    ("EllipticE", 3, "EllipticE takes 1 or 2 arguments, got 3"),
    ("min", 1, "min takes at least 2 arguments, got 1"),
    ("EllipticPi", 0, "EllipticPi takes 3 arguments, got 0"),
])
def test_func_refuses_builtins_at_the_wrong_arity(pool, xy, name, n, message):
    with pytest.raises(tessaryn.PoolError) as info:
        pool.func(name, [xy[0]] * n)
    assert str(info.value) == "[E-POOL-002] pool.func(): " + message
    assert info.value.code == "E-POOL-002"
    assert info.value.remediation == ("a built-in function name has a fixed number of arguments; use a different "
                                      "name for a user-defined function of another arity")


def test_func_builds_nodes(pool, xy):
    x, y = xy
    assert pool.func("min", [x, y, x]).node() == ["func", "min", [x, y, x]]  # order kept
    assert pool.func("f", []).node() == ["func", "f", []]
    assert pool.func("Sqrt", []).node() == ["func", "Sqrt", []]  # names are case-sensitive
    assert pool.func("sin", [x]) == tessaryn.sin(x)


def test_mul_left_fold_is_the_left_fold_of_star(pool):
    a, b, c = pool.symbol("a"), pool.symbol("b"), pool.symbol("c")
    assert pool._mul_left_fold([c, a, b]) == c * a * b == pool.mul([c, a, b])
    # The documented example: 8 interned before 0, B non-commutative.
    eight, zero, B = pool.integer(8), pool.integer(0), pool.symbol("B", commutative=False)
    assert pool._mul_left_fold([zero, eight, B]).node() == ["mul", [eight, zero, B]]
    assert pool.mul([zero, eight, B]).node() == ["mul", [zero, eight, B]]
    assert pool._mul_left_fold([zero, eight, B]) == zero * eight * B
    N, M = pool.symbol("N", commutative=False), pool.symbol("M", commutative=False)
    assert pool._mul_left_fold([b, a, N, c, M]) == b * a * N * c * M
    assert pool._mul_left_fold([N, b, a]) == pool.mul([N, b, a])  # k = 0: no prefix


def test_predicates_quantifiers_and_landau(pool, xy):
    x, y = xy
    cases = [
        (pool.lt, "lt"), (pool.le, "le"), (pool.gt, "gt"), (pool.ge, "ge"), (pool.pred_eq, "eq"),
        (pool.pred_ne, "ne"),
    ]
    for build, kind in cases:
        assert build(x, y).node() == ["predicate", kind, [x, y]]
        assert build(b=y, a=x) == build(x, y)
    assert pool.pred_and([y, x]).node() == ["predicate", "and", [y, x]]  # order kept
    assert pool.pred_or([x]).node() == ["predicate", "or", [x]]
    assert pool.pred_not(x).node() == ["predicate", "not", [x]]
    assert pool.pred_true().node() == ["predicate", "true", []] and pool.pred_true() == pool.pred_true()
    assert pool.pred_false().node() == ["predicate", "false", []]
    assert pool.forall(x, pool.gt(x, y)).node() == ["forall", x, pool.gt(x, y)]
    assert pool.exists(pool.integer(1), y).node() == ["exists", pool.integer(1), y]  # var need not be a symbol
    assert pool.big_o(x**3).node() == ["big_o", x**3]
    assert str(pool.imaginary_unit()) == "I" and pool.imaginary_unit() == pool.symbol("I", "complex")
    assert str(pool.pos_infinity()) == "\u221e" and pool.pos_infinity() == pool.symbol("\u221e", "positive")


def test_builder_arguments_are_checked(pool, xy):
    x, _ = xy
    z = tessaryn.ExprPool().symbol("z")
    with pytest.raises(tessaryn.PoolError) as info:
        pool.lt(x, z)
    assert str(info.value) == "[E-POOL-001] pool.lt(): `b` belongs to a different ExprPool than the pool it was called on"
    with pytest.raises(tessaryn.PoolError, match=r"^\[E-POOL-001\] pool\.forall\(\): `var` belongs"):
        pool.forall(z, x)
    with pytest.raises(tessaryn.PoolError, match=r"^\[E-POOL-001\] pool\.big_o\(\): `arg` belongs"):
        pool.big_o(z)
    with pytest.raises(tessaryn.PoolError, match=r"^\[E-POOL-001\] pool\.pred_and\(\): `args` belongs"):
        pool.pred_and([x, z])
    with pytest.raises(TypeError, match="argument 'b'"):
        pool.gt(x, 1)
    with pytest.raises(TypeError, match="argument 'body'"):
        pool.exists(x, "y")


def test_builders_do_not_check_depth(pool):
    e = pool.symbol("x")
    for _ in range(3000):
        e = pool.func("f", [e])
    assert pool.big_o(e).node_tag() == "other"
    with pytest.raises(tessaryn.DepthLimitError) as info:
        str(e)
    assert info.value.code == "E-DEPTH-001"
    assert str(info.value).startswith(
        "[E-DEPTH-001] expression nesting depth 3001 exceeds the limit of 2048; recursing over it would "
        "overflow the stack\nRemediation: ")
