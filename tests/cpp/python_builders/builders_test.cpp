// The builders of built-in function nodes, called from Python.
#include <gtest/gtest.h>

#include <string>

namespace tessaryn::lib::fntest {
// Runs Python scripts that call builders such as ts.sin and checks the resulting function nodes,
// the refusal of unsuitable arguments and the signatures and docstrings. Each script goes through
// run_python, which returns the traceback of an uncaught exception or an empty string, so a failed
// Python assert appears as text in the gtest failure. Scripts see the package as ts and the helper
// module as T, whose node and ident functions expose names and ids for comparison. The interpreter
// has to be running first; main starts it before RUN_ALL_TESTS.
std::string run_python(const std::string& code);
}

namespace {

using tessaryn::lib::fntest::run_python;

// T.ident pairs the address of the pool object with the expression id, so equal pairs mean the
// same node in the same pool. Two calls of ts.sin(x) must therefore agree, while ts.sin(x) and
// ts.cos(x) must differ.
TEST(Builders, EveryBuilderInternsTheNodeOfItsPrimitive) {
  // The table maps Python names to node names because some differ, as with exp_integral_ei and
  // "Ei". Arguments are stored in signature order, not call order: max(b=y, a=x) gives [ix, iy].
  // min(x, x) keeps both copies, and a None second argument of elliptic_e leaves a node with one
  // argument.
  EXPECT_EQ(run_python(R"PY(
p = T.new_pool()
x, y, z = T.symbol(p, "x"), T.symbol(p, "y"), T.symbol(p, "z")
ix, iy, iz = (T.ident(e)[1] for e in (x, y, z))
unary = {
    "sin": "sin", "cos": "cos", "tan": "tan", "exp": "exp", "log": "log", "sqrt": "sqrt",
    "sinh": "sinh", "cosh": "cosh", "tanh": "tanh", "asin": "asin", "acos": "acos", "atan": "atan",
    "asinh": "asinh", "acosh": "acosh", "atanh": "atanh", "erf": "erf", "erfc": "erfc", "abs": "abs",
    "sign": "sign", "floor": "floor", "ceil": "ceil", "round": "round", "gamma": "gamma",
    "digamma": "digamma", "trigamma": "trigamma", "lambert_w": "lambert_w", "bessel_j0": "bessel_j0",
    "bessel_j1": "bessel_j1", "fresnels": "fresnels", "fresnelc": "fresnelc", "dilog": "dilog",
    "conjugate": "conjugate", "re": "re", "im": "im", "arg": "arg", "heaviside": "heaviside",
    "dirac_delta": "diracdelta", "elliptic_k": "EllipticK",
    "exp_integral_ei": "Ei", "log_integral": "li", "sin_integral": "Si", "cos_integral": "Ci",
    "sinh_integral": "Shi", "cosh_integral": "Chi",
}
for py, node in unary.items():
    f = getattr(ts, py)
    e = f(x)
    assert T.node(e) == (node, [ix]), (py, T.node(e))
    assert T.ident(f(x)) == T.ident(e), py            # interned: the same id again
    assert T.ident(e)[0] == T.ident(x)[0], py          # in the argument's pool
    assert f.__text_signature__ == ("(m)" if py == "elliptic_k" else "(expr)"), py
assert T.ident(ts.sin(x)) != T.ident(ts.cos(x))
assert T.node(ts.sin(expr=x)) == ("sin", [ix])
assert T.node(ts.elliptic_k(m=x)) == ("EllipticK", [ix])
# Two and three arguments keep the order of the signature.
assert T.node(ts.atan2(y, x)) == ("atan2", [iy, ix])
assert T.ident(ts.atan2(x, y)) != T.ident(ts.atan2(y, x))
assert T.node(ts.min(x, x)) == ("min", [ix, ix])
assert T.node(ts.max(b=y, a=x)) == ("max", [ix, iy])
assert T.node(ts.elliptic_f(x, y)) == ("EllipticF", [ix, iy])
assert T.node(ts.elliptic_pi(x, y, z)) == ("EllipticPi", [ix, iy, iz])
assert T.node(ts.elliptic_e(x)) == ("EllipticE", [ix])
assert T.node(ts.elliptic_e(x, None)) == ("EllipticE", [ix])
assert T.node(ts.elliptic_e(x, y)) == ("EllipticE", [ix, iy])
assert T.node(ts.elliptic_e(arg1=x, arg2=y)) == ("EllipticE", [ix, iy])
# Nested applications build nested nodes, without folding.
s = ts.sin(ts.cos(x))
assert T.node(s)[0] == "sin" and T.node(s)[1] == [T.ident(ts.cos(x))[1]]
)PY"),
            "");
}

// The fails helper returns the caught exception so that its code and text can be inspected
// further. A call that succeeds raises AssertionError, and an exception of another type
// propagates; both end up in the returned traceback.
TEST(Builders, RefuseNonExpressionsAndMixedPools) {
  // Plain numbers are not converted here, so even 0 is refused, with the offending parameter
  // named: atan2(1, x) blames 'y' and atan2(x, 1) blames 'x'. Pool errors label arguments by
  // position instead, so the foreign third argument of elliptic_pi is `c`, not `m`.
  EXPECT_EQ(run_python(R"PY(
p, q = T.new_pool(), T.new_pool()
x, y = T.symbol(p, "x"), T.symbol(q, "y")
def fails(exc, text, f, *args):
    try:
        f(*args)
    except exc as e:
        assert text in str(e), (str(e), text)
        return e
    raise AssertionError(f"{f.__name__} accepted {args}")
fails(TypeError, "argument 'expr'", ts.sin, 1)
fails(TypeError, "argument 'expr'", ts.exp_integral_ei, 2.5)
fails(TypeError, "argument 'm'", ts.elliptic_k, "m")
fails(TypeError, "argument 'y'", ts.atan2, 1, x)
fails(TypeError, "argument 'x'", ts.atan2, x, 1)
fails(TypeError, "argument 'b'", ts.min, x, 0)
fails(TypeError, "argument 'arg2'", ts.elliptic_e, x, 3)
fails(TypeError, "argument 'n'", ts.elliptic_pi, 0, x, x)
fails(TypeError, "argument 'phi'", ts.elliptic_pi, x, 0, x)
fails(TypeError, "argument 'm'", ts.elliptic_pi, x, x, 0)
fails(TypeError, "missing", ts.sin)
fails(TypeError, "positional", ts.cos, x, x)
e = fails(ts.PoolError, "E-POOL-001", ts.atan2, x, y)
assert "atan2" in str(e) and "`a`" in str(e) and "`b`" in str(e), str(e)
assert e.code == "E-POOL-001"
e = fails(ts.PoolError, "EllipticE", ts.elliptic_e, x, y)
e = fails(ts.PoolError, "EllipticPi", ts.elliptic_pi, x, x, y)
assert "`c`" in str(e), str(e)
fails(ts.PoolError, "min", ts.min, y, x)
)PY"),
            "");
}

// CPython splits a builtin's signature from its docstring, which is how ts.sin can have a
// __text_signature__ while its __doc__ is None.
TEST(Builders, DocstringsStateSignaturesAndConventions) {
  // heaviside and dirac_delta are in both of the first two loops, so their docstrings must contain
  // "experimental" but not the dotted "tessaryn.experimental". A missing docstring fails too,
  // since a substring test on None raises TypeError.
  EXPECT_EQ(run_python(R"PY(
assert ts.sin.__doc__ is None and ts.sin.__text_signature__ == "(expr)"
assert ts.elliptic_e.__text_signature__ == "(arg1, arg2=None)"
assert ts.elliptic_pi.__text_signature__ == "(n, phi, m)"
assert ts.atan2.__text_signature__ == "(y, x)"
for name in ("heaviside", "dirac_delta"):
    assert "experimental" in getattr(ts, name).__doc__, name
for name in ("heaviside", "dirac_delta", "lambert_w", "digamma", "bessel_j0", "bessel_j1"):
    assert "tessaryn.experimental" not in getattr(ts, name).__doc__, name
for name in ("conjugate", "re", "im", "arg", "trigamma", "fresnels", "fresnelc", "dilog",
             "elliptic_k", "elliptic_e", "elliptic_f", "elliptic_pi", "cos_integral", "log_integral"):
    assert getattr(ts, name).__doc__, name
assert "E-DIFF-001" in ts.trigamma.__doc__
assert "1/2" in ts.fresnels.__doc__
)PY"),
            "");
}

}  // namespace
