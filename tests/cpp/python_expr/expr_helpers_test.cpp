// The Series class and the argument helpers of other areas, from Python.
#include <gtest/gtest.h>

#include <string>

namespace tessaryn::lib::exprtest {
// Exercises the Series class and the argument helpers for vector pairs, boxes and single values
// through Python scripts. The helper module, imported as T, calls the C++ helpers directly and
// hands back ids, which the scripts compare with T.ident of expressions built in the same pool.
// run_python returns an empty string on success and the traceback otherwise, so each test compares
// its result with "". main has to start the interpreter before a test runs.
std::string run_python(const std::string& code);
}

namespace {

using tessaryn::lib::exprtest::run_python;

// Only big-O terms that are direct operands of the sum are dropped; in x * O3 the term sits inside
// a product and stays.
TEST(Series, TruncatedDropsOnlyTopLevelLandauTerms) {
  // What is left decides the shape of the result: no terms give the integer 0, one term gives that
  // term itself, and several give a sum.
  EXPECT_EQ(run_python(R"PY(
p = ts.ExprPool()
x = p.symbol("x")
half = p.rational(1, 2)
O3 = p.big_o(x ** 3)
s = T.series(x + half * x ** 2 + O3)
assert type(s) is ts.Series and type(s).__module__ == "builtins" and ts.Series.__doc__ is None
assert s.truncated() == x + half * x ** 2
assert s.expr == x + half * x ** 2 + O3          # the remainder stays in expr
assert T.series(O3).truncated() == p.integer(0)
assert T.series(x + O3).truncated() == x          # one term: the term itself
assert T.series(p.add([O3, p.big_o(x)])).truncated() == p.integer(0)
assert T.series(x * O3).truncated() == x * O3     # nested O stays
assert T.series(ts.sin(x)).truncated() == ts.sin(x)
t = str(x + O3)
assert str(T.series(x + O3)) == t and repr(T.series(x + O3)) == "Series(" + t + ")"
try:
    ts.Series()
    raise AssertionError("Series has no constructor")
except TypeError:
    pass
)PY"),
            "");
}

// The reported depth is 1 for the symbol, 200000 for the nested sines and 1 for the enclosing sum,
// hence 200002.
TEST(Series, OverDeepExpansionsRaiseTheDepthErrorWhenPrinted) {
  // Both str and repr must raise a catchable error, while hash, truncated and node_tag still have
  // to work on the same deep expression.
  EXPECT_EQ(run_python(R"PY(
p = ts.ExprPool()
e = p.symbol("x")
for _ in range(200000):
    e = ts.sin(e)
s = T.series(e + p.big_o(p.symbol("x")))
for show in (str, repr):
    try:
        show(s)
        raise AssertionError("printed")
    except ts.DepthLimitError as err:
        assert err.code == "E-DEPTH-001" and "depth 200002 exceeds the limit of 2048" in str(err)
hash(s)                      # identity: walks nothing
assert s.truncated() is not None and s.expr.node_tag() == "other"
)PY"),
            "");
}

// Numbers carry no pool, so at least one of the six components must be an Expr; the others are
// then converted in its pool.
TEST(ArgumentHelpers, Vec3PairFindsThePoolAndConvertsBothVectors) {
  // The inputs (1, 2) and (4,) have wrong lengths and also lack an Expr, yet the pool error is
  // expected, which pins the order of the checks. "xyz" is refused even though a Python string is
  // itself a sequence.
  EXPECT_EQ(run_python(R"PY(
p = ts.ExprPool()
x, y = p.symbol("x"), p.symbol("y")
pool, a, b = T.vec3_pair((1, x, 2.5), [y, 0, 3], "dot(a, b)")
assert pool is p
assert a == (T.ident(p.integer(1)), T.ident(x), T.ident(p.float(2.5)))
assert b == (T.ident(y), T.ident(p.integer(0)), T.ident(p.integer(3)))
pool, _, _ = T.vec3_pair((1, 2, 3), (4, y, 6), "cross(a, b)")   # found in b
assert pool is p
def fails(exc, text, *args):
    try:
        T.vec3_pair(*args)
    except exc as e:
        assert str(e) == text, str(e)
    else:
        raise AssertionError("no error")
fails(TypeError, "dot(a, b) could not determine an ExprPool: at least one component must be an Expr",
      (1, 2, 3), (4, 5, 6), "dot(a, b)")
# The pool search comes before the length tests, and a before b.
fails(TypeError, "cross(a, b) could not determine an ExprPool: at least one component must be an Expr",
      (1, 2), (4,), "cross(a, b)")
fails(TypeError, "dot(a, b) takes exactly 3 components, got 2", (x, 2), (1, 2), "dot(a, b)")
fails(TypeError, "dot(a, b) takes exactly 3 components, got 4", (x, 2, 3), (1, 2, 3, 4), "dot(a, b)")
q = ts.ExprPool().symbol("q")
fails(ts.PoolError, "[E-POOL-001] expressions belong to different ExprPool instances; combine only symbols "
      "and values created from the same pool", (x, 2, 3), (q, 1, 1), "dot(a, b)")
fails(TypeError, "argument 'a': expected a sequence, got str", "xyz", (x, 1, 2), "dot(a, b)")
)PY"),
            "");
}

// The baseline count is taken after x and y exist, so references they hold are already included.
// The returned pool is one more reference and must be deleted before comparing; a count still
// higher would mean an entry was not released.
TEST(ArgumentHelpers, SplitBoxKeepsOrderAndReleasesTheEntries) {
  EXPECT_EQ(run_python(R"PY(
import sys
p = ts.ExprPool()
x, y = p.symbol("x"), p.symbol("y")
before = sys.getrefcount(p)
pool, triples = T.box([(x, 0.0, 1.0), (y, -2.5, 3.0)])
assert pool is p and triples == [(T.ident(x), 0.0, 1.0), (T.ident(y), -2.5, 3.0)]
del pool
assert sys.getrefcount(p) == before
)PY"),
            "");
}

// Conversion picks the simplest exact form: True becomes the integer 1 and Fraction(3, 1) the
// integer 3, while Fraction(1, 3) stays rational.
TEST(ArgumentHelpers, ExprIdInPoolConvertsNumbersAndRefusesOtherPools) {
  // Outer spaces and an underscore between digits are accepted, a leading underscore is not, and
  // even None raises OverflowError. The length 123 is that of the full E-POOL-001 message spelled
  // out in the vec3_pair test. literal_zero looks at the node, not its value, so x - x does not
  // count.
  EXPECT_EQ(run_python(R"PY(
from fractions import Fraction
p = ts.ExprPool()
x = p.symbol("x")
cases = [(True, p.integer(1)), (2**100, p.integer(2**100)), (Fraction(3, 1), p.integer(3)),
         (Fraction(1, 3), p.rational(1, 3)), (0.1, p.float(0.1)), (x, x)]
for given, expected in cases:
    assert T.expr_id(p, given) == T.ident(expected), given
assert T.expr_id(p, " 1_2 ") == T.ident(p.integer(12))  # a text of digits is an Integer
for given in ("abc", "_1", None, [1]):
    try:
        T.expr_id(p, given)
        raise AssertionError("converted")
    except OverflowError as e:
        assert str(e) == f"integer literal out of range or invalid: {given}"
q = ts.ExprPool()
try:
    T.expr_id(p, q.symbol("x"))
    raise AssertionError("converted")
except ts.PoolError as e:
    assert len(str(e)) == 123 and e.code == "E-POOL-001"
zeros = [p.integer(0), p.rational(0, 3), p.float(0.0), p.float(-0.0, 7), p.float(0.0, 300)]
assert all(T.literal_zero(z) for z in zeros)
assert not any(T.literal_zero(e) for e in (p.float(float("nan")), x, x - x, p.integer(1)))
)PY"),
            "");
}

}  // namespace
