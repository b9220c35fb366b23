"""The builders of elementary and special function nodes: sin(x), gamma(x),
atan2(y, x), elliptic_pi(n, phi, m) and the rest, through the module.

Each builder interns the primitive's Func node over its Expr arguments in the
order of its signature and does nothing else: no folding, no evaluation, no
plain numbers, one pool for all arguments."""
from fractions import Fraction

import pytest

import tessaryn as T

ONE_ARGUMENT = [
    "sin", "cos", "tan", "exp", "log", "sqrt", "sinh", "cosh", "tanh", "asin", "acos", "atan", "asinh", "acosh",
    "atanh", "erf", "erfc", "abs", "sign", "floor", "ceil", "round", "gamma", "digamma", "trigamma", "lambert_w",
    "bessel_j0", "bessel_j1", "fresnels", "fresnelc", "dilog", "conjugate", "re", "im", "arg", "heaviside",
    "dirac_delta",
]
# builder -> (node name, parameters); the node names that differ from the
# builder's are those of the registry.
BUILDERS = {name: (name, ("expr",)) for name in ONE_ARGUMENT} | {
    "dirac_delta": ("diracdelta", ("expr",)),
    "elliptic_k": ("EllipticK", ("m",)),
    "elliptic_e": ("EllipticE", ("arg1", "arg2")),
    "elliptic_f": ("EllipticF", ("phi", "m")),
    "elliptic_pi": ("EllipticPi", ("n", "phi", "m")),
    "atan2": ("atan2", ("y", "x")),
    "min": ("min", ("a", "b")),
    "max": ("max", ("a", "b")),
}


@pytest.fixture
def args(pool):
    return [pool.symbol(n) for n in "uvw"]


@pytest.mark.parametrize("name", sorted(BUILDERS))
def test_each_builder_interns_the_primitive_node(pool, args, name):
    node, params = BUILDERS[name]
    build = getattr(T, name)
    given = args[:len(params)]
    e = build(*given)
    assert e.node() == ["func", node, given]  # argument order of the signature
    assert e == pool.func(node, given) and hash(e) == hash(pool.func(node, given))  # the same interned node
    assert build(**dict(zip(params, given))) == e == build(*given)
    assert T.PrimitiveRegistry().is_registered(node)
    signature = ", ".join(p + ("=None" if p == "arg2" else "") for p in params)
    assert build.__text_signature__ == f"({signature})"
    # A plain number is no Expr: refused naming the parameter, in whatever slot.
    for i, param in enumerate(params):
        for number in (1, Fraction(1, 2), 0.5, "1"):
            with pytest.raises(TypeError, match=rf"^argument '{param}': '\w+' object cannot be converted to 'Expr'$"):
                build(*given[:i], number, *given[i + 1:])
    with pytest.raises(TypeError, match=rf"^{name}\(\) missing \d required positional arguments?: '{params[0]}'"):
        build()
    with pytest.raises(TypeError, match=rf"^{name}\(\) takes"):
        build(*args, args[0])


def test_nodes_are_built_as_given(pool, args):
    u, v, _ = args
    assert T.sin(u) != T.cos(u) and T.atan2(u, v) != T.atan2(v, u)
    assert T.min(u, u).node() == ["func", "min", [u, u]]  # not folded to u
    assert T.log(pool.integer(0)).node() == ["func", "log", [pool.integer(0)]]  # no domain check
    assert T.sqrt(pool.integer(-1)).node()[1] == "sqrt"
    # elliptic_e: one argument when arg2 is absent or None, else (phi, m).
    assert T.elliptic_e(u) == T.elliptic_e(u, None) == T.elliptic_e(arg1=u, arg2=None) == pool.func("EllipticE", [u])
    assert T.elliptic_e(u, v).node() == ["func", "EllipticE", [u, v]]
    # A result of another builder is an Expr like any other.
    assert T.exp(T.sin(u)).node() == ["func", "exp", [T.sin(u)]]


@pytest.mark.parametrize("name", ["atan2", "min", "max", "elliptic_e", "elliptic_f", "elliptic_pi"])
def test_pool_check_of_the_builders_of_several_arguments(pool, args, name):
    node, params = BUILDERS[name]
    labels = "abc"[:len(params)]
    stray = T.ExprPool().symbol("u")  # equal contents, another pool
    for i in range(len(params)):
        given = list(args[:len(params)])
        given[i] = stray
        with pytest.raises(T.PoolError) as info:
            getattr(T, name)(*given)
        # The check names the node and the arguments a, b, c, whatever the
        # parameters are called; the first argument is the reference.
        first, culprit = (labels[0], labels[i]) if i else (labels[0], labels[1])
        assert str(info.value).split("\n")[0] == (
            f"[E-POOL-001] {node}(): `{culprit}` belongs to a different ExprPool than `{first}`")
        assert info.value.code == "E-POOL-001"
