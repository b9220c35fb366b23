// The scalar sorts: Unit, bool, i64, f64, String, BigInt, BigRat.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes.h"
#include "base/panic.h"
#include "pipeline.h"
#include "sort/base.h"
#include "sort/bignum.h"
#include "sort/builtin.h"

namespace scalar_sorts_test {

using namespace tessaryn::egraph;
using tessaryn::egraph::testing::FakeDag;
using tessaryn::egraph::testing::FakeExtractor;
using tessaryn::egraph::testing::FakeUnionFind;

namespace {

class ScalarSorts : public ::testing::Test {
 protected:
  // The registry must be declared ahead of the sorts: members are initialised in declaration
  // order, and each sort below is looked up in it.
  TypeRegistry reg = new_type_registry();
  SortRef I = sort("i64"), F = sort("f64"), B = sort("bool"), U = sort("Unit"), S = sort("String");
  SortRef Z = sort("BigInt"), Q = sort("BigRat");

  SortRef sort(const char* name) { return reg.lookup_sort(Symbol(name)); }

  // Applies the primitive `name` at the argument sorts followed by the
  // result sort.
  ApplyResult call(const char* name, std::vector<SortRef> sorts, std::vector<Value> vals) {
    // The last sort in the list is the result sort, so {I, I, U} and {I, I, B} pick different
    // signatures for the same two arguments.
    ResolvedCall c = ResolvedCall::resolve(Symbol(name), sorts, reg);
    const SpecializedPrimitive& p = c.as_primitive();
    // The final argument is null, so a primitive tested through this helper has to work without
    // it.
    return p.primitive->apply(vals, p.input, p.output, nullptr);
  }
  // Two outcomes are kept apart here. An error fails the test at once, while an empty result means
  // the primitive gives no value and is handed back for the test to judge. Tests that expect an
  // error use call instead.
  std::optional<Value> value(const char* name, std::vector<SortRef> sorts, std::vector<Value> vals) {
    ApplyResult r = call(name, std::move(sorts), std::move(vals));
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().message);
    return r ? *r : std::nullopt;
  }
  std::string text_of(std::optional<Value> v) { return v ? value_string(*v).string() : "<none>"; }

  Value z(std::int64_t i) { return BigIntSort::store(Mpz(i)); }
  Value zs(const char* decimal) {
    Mpz m;
    mpz_set_str(m.get(), decimal, 10);
    return BigIntSort::store(std::move(m));
  }
  std::string z_text(std::optional<Value> v) { return v ? BigIntSort::load(*v).to_string() : "<none>"; }
  // Goes through the primitive, so the fraction comes out as bigrat stores it. d must not be 0,
  // because bigrat then reports an error and there is no value to dereference.
  Value q(std::int64_t n, std::int64_t d) { return *value("bigrat", {Z, Z, Q}, {z(n), z(d)}); }
  // The denominator is printed even when it is 1, so a whole number such as 5 reads "5/1".
  std::string q_text(std::optional<Value> v) {
    if (!v) return "<none>";
    Mpq r = BigRatSort::load(*v);
    return Mpz(r.num()).to_string() + "/" + Mpz(r.den()).to_string();
  }
  // The fakes are new for each call and define no classes, so this suits sorts whose terms do not
  // depend on an e-class. cost is written only when a term was found.
  std::string term(const EngineSort& s, Value v, Cost* cost = nullptr) {
    FakeUnionFind uf;
    FakeExtractor ex(uf);
    FakeDag dag;
    std::optional<ExtractedTerm> t = s.extract_term(v, ex, dag);
    if (!t) return "<none>";
    if (cost) *cost = t->cost;
    return dag.text(t->term);
  }
  Value str(const char* s) { return string_value(Symbol(s)); }
};

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

}  // namespace

TEST_F(ScalarSorts, UnitAndBool) {
  // A comparison with result sort Unit says true by returning the unit value and false by
  // returning nothing, which is why these checks test for presence.
  EXPECT_FALSE(value("!=", {I, I, U}, {i64_value(3), i64_value(3)}));
  EXPECT_TRUE(value("!=", {I, I, U}, {i64_value(1), i64_value(2)}));
  // The two zeros count as different here although they are numerically equal, so "!=" goes by the
  // stored bits. The ordering "<=" on f64 treats them as equal.
  EXPECT_TRUE(value("!=", {F, F, U}, {f64_value(0.0), f64_value(-0.0)}));
  EXPECT_EQ(value("=>", {B, B, B}, {bool_value(false), bool_value(false)})->bits, 1u);
  EXPECT_EQ(value("=>", {B, B, B}, {bool_value(true), bool_value(false)})->bits, 0u);
  // A non-zero word counts as true: not applied to 5 gives 0, where flipping the lowest bit would
  // give 4.
  EXPECT_EQ(value("not", {B, B}, {Value{5}})->bits, 0u);
  EXPECT_EQ(value("and", {B, B, B}, {Value{5}, Value{1}})->bits, 1u);
  EXPECT_EQ(value("xor", {B, B, B}, {Value{1}, Value{1}})->bits, 0u);
  Cost c = 0;
  EXPECT_EQ(term(*B, Value{1}, &c), "true");
  EXPECT_EQ(c, 1u);
  EXPECT_EQ(term(*U, unit_value()), "()");
  EXPECT_THROW(check_arity(std::vector<Value>{Value{1}}, 2), tessaryn::InternalFailure);
}

TEST_F(ScalarSorts, I64) {
  struct Case {
    const char* op;
    std::int64_t a, b;
    // An empty want means that the operation must give no value; it does not stand for an error.
    std::optional<std::int64_t> want;
  };
  // Results that do not fit are refused, not wrapped: 4611686018427387904 is 2^62, and doubling it
  // gives 2^63, one above kMax. Division truncates toward zero, so -7 / 2 is -3 with remainder -1.
  // kMin / -1 would be 2^63, and "%" refuses that pair as well. Shift counts must lie in 0 to 63,
  // and ">>" keeps the sign.
  const Case cases[] = {
      {"+", kMax, 1, std::nullopt}, {"-", kMin, 1, std::nullopt}, {"*", 4611686018427387904, 2, std::nullopt},
      {"+", 2, 3, 5},               {"/", -7, 2, -3},             {"%", -7, 2, -1},
      {"%", 7, -2, 1},              {"/", 5, 0, std::nullopt},    {"%", 5, 0, std::nullopt},
      {"/", kMin, -1, std::nullopt}, {"%", kMin, -1, std::nullopt}, {"<<", 1, 63, kMin},
      {"<<", 1, 64, std::nullopt},  {"<<", 1, -1, std::nullopt},  {">>", -8, 1, -4},
      {">>", 1, 64, std::nullopt},  {"^", 2, 3, 1},               {"&", 6, 3, 2},
      {"|", 6, 3, 7},               {"min", -1, 1, -1},           {"max", -1, 1, 1},
  };
  for (const Case& c : cases) {
    std::optional<Value> r = value(c.op, {I, I, I}, {i64_value(c.a), i64_value(c.b)});
    if (c.want)
      EXPECT_EQ(r ? value_i64(*r) : -999, *c.want) << c.op << " " << c.a << " " << c.b;
    else
      EXPECT_FALSE(r) << c.op << " " << c.a << " " << c.b;
  }
  EXPECT_EQ(value_i64(*value("log2", {I, I}, {i64_value(1)})), 0);
  EXPECT_EQ(value_i64(*value("log2", {I, I}, {i64_value(1024)})), 10);
  // The logarithm is rounded down: kMax is 2^63 - 1, just short of 2^63, so the answer is 62.
  EXPECT_EQ(value_i64(*value("log2", {I, I}, {i64_value(kMax)})), 62);
  EXPECT_FALSE(value("log2", {I, I}, {i64_value(0)}));
  EXPECT_EQ(value_i64(*value("not-i64", {I, I}, {i64_value(0)})), -1);
  EXPECT_FALSE(value("<", {I, I, U}, {i64_value(3), i64_value(3)}));
  EXPECT_TRUE(value("<=", {I, I, U}, {i64_value(3), i64_value(3)}));
  EXPECT_TRUE(value(">=", {I, I, U}, {i64_value(3), i64_value(3)}));
  // The bool- forms return a bool for either outcome, so a false answer is the value 0 and not a
  // missing result.
  EXPECT_EQ(value("bool-<", {I, I, B}, {i64_value(-1), i64_value(1)})->bits, 1u);
  EXPECT_EQ(value("bool->=", {I, I, B}, {i64_value(-1), i64_value(1)})->bits, 0u);
  // ordering-min compares raw words: -1 is above 1 as an unsigned number.
  EXPECT_EQ(value_i64(*value("ordering-min", {I, I, I}, {i64_value(-1), i64_value(1)})), 1);
  EXPECT_EQ(value_i64(*value("ordering-max", {I, I, I}, {i64_value(-1), i64_value(1)})), -1);
  EXPECT_EQ(text_of(value("to-string", {I, S}, {i64_value(-42)})), "-42");
  EXPECT_EQ(text_of(value("to-string", {I, S}, {i64_value(0)})), "0");
  // The magnitude of kMin, 2^63, does not fit in an i64, so printing must not rely on negating the
  // number first.
  EXPECT_EQ(text_of(value("to-string", {I, S}, {i64_value(kMin)})), "-9223372036854775808");
  // Matches do not overlap: "aa" is found in "aaaa" at positions 0 and 2, and the one at 1 is not
  // counted.
  EXPECT_EQ(value_i64(*value("count-matches", {S, S, I}, {str("aaaa"), str("aa")})), 2);
  // An empty pattern matches at each boundary between characters and at both ends, which makes 3 +
  // 1 = 4 for "abc".
  EXPECT_EQ(value_i64(*value("count-matches", {S, S, I}, {str("abc"), str("")})), 4);
  EXPECT_EQ(value_i64(*value("count-matches", {S, S, I}, {str(""), str("a")})), 0);
  EXPECT_EQ(term(*I, i64_value(-5)), "-5");
}

TEST_F(ScalarSorts, F64) {
  auto f = [&](const char* op, double a, double b) { return value(op, {F, F, F}, {f64_value(a), f64_value(b)}); };
  // Comparing bits tells 0.0 from -0.0, which == on doubles cannot do.
  auto bits = [](double d) { return f64_value(d).bits; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double big = std::numeric_limits<double>::max();
  EXPECT_FALSE(f("/", 1.0, 0.0));
  EXPECT_FALSE(f("/", 1.0, -0.0));
  EXPECT_EQ(f("/", 0.0, 1.0)->bits, bits(0.0));
  EXPECT_FALSE(f("%", 1.0, 0.0));
  // Overflow gives infinity as a normal result, unlike i64 addition, which gives none. Dividing by
  // either zero is refused all the same.
  EXPECT_EQ(value_f64(*f("+", big, big)), INFINITY);
  EXPECT_EQ(value_f64(*f("%", -7.5, 2.0)), -1.5);
  // On f64 "^" raises to a power, whereas on i64 it is exclusive or.
  EXPECT_EQ(value_f64(*f("^", 2.0, 0.5)), std::sqrt(2.0));
  EXPECT_EQ(value("neg", {F, F}, {f64_value(0.0)})->bits, bits(-0.0));
  EXPECT_EQ(value("abs", {F, F}, {f64_value(-0.0)})->bits, bits(0.0));
  // An ordering comparison with NaN on either side does not hold, not even ">=" between two NaNs.
  EXPECT_FALSE(value("<", {F, F, U}, {f64_value(nan), f64_value(1.0)}));
  EXPECT_FALSE(value(">=", {F, F, U}, {f64_value(nan), f64_value(nan)}));
  EXPECT_TRUE(value("<=", {F, F, U}, {f64_value(0.0), f64_value(-0.0)}));
  EXPECT_FALSE(value("<", {F, F, U}, {f64_value(-0.0), f64_value(0.0)}));
  // A NaN operand is dropped in favour of the number; with two NaNs the result is NaN.
  EXPECT_EQ(value_f64(*f("min", nan, 3.0)), 3.0);
  // For zeros of opposite sign, max picks 0.0 in either argument order and min picks -0.0, so the
  // result does not hang on which operand comes first.
  EXPECT_EQ(f("max", -0.0, 0.0)->bits, bits(0.0));
  EXPECT_EQ(f("max", 0.0, -0.0)->bits, bits(0.0));
  EXPECT_EQ(f("min", 0.0, -0.0)->bits, bits(-0.0));
  EXPECT_TRUE(std::isnan(value_f64(*f("min", nan, nan))));
  // The conversion drops the fraction, clamps values out of range to kMin or kMax and turns NaN
  // into 0.
  auto to_i64 = [&](double d) { return value_i64(*value("to-i64", {F, I}, {f64_value(d)})); };
  EXPECT_EQ(to_i64(-2.9), -2);
  EXPECT_EQ(to_i64(1e300), kMax);
  EXPECT_EQ(to_i64(-1e300), kMin);
  EXPECT_EQ(to_i64(nan), 0);
  // 9007199254740993 is 2^53 + 1, which no double can hold. It lies halfway between two doubles
  // and goes to the even one, 2^53.
  EXPECT_EQ(value_f64(*value("to-f64", {I, F}, {i64_value(9007199254740993)})), 9007199254740992.0);
  struct Text {
    double d;
    const char* text;
  };
  // Whole numbers get a ".0", while large and small magnitudes switch to an exponent: 1e-4 is
  // still written out as 0.0001, but 1e-5 is not.
  const Text texts[] = {{3.0, "3.0"},   {1e16, "1e16"},     {1.5e-5, "1.5e-5"}, {1e-5, "1e-5"}, {-0.0, "-0.0"},
                        {0.5, "0.5"},   {123.25, "123.25"}, {2.5e20, "2.5e20"}, {1e-4, "0.0001"},
                        {nan, "NaN"},   {INFINITY, "inf"},  {-INFINITY, "-inf"}};
  for (const Text& t : texts) EXPECT_EQ(text_of(value("to-string", {F, S}, {f64_value(t.d)})), t.text) << t.d;
  EXPECT_EQ(term(*F, f64_value(-0.0)), "-0.0");
}

TEST_F(ScalarSorts, Strings) {
  // "+" takes any number of strings here. The single sort is the result sort, so this is a call
  // with no arguments, and it gives the empty text.
  EXPECT_EQ(text_of(value("+", {S}, {})), "");
  EXPECT_EQ(text_of(value("+", {S, S, S, S}, {str("a"), str("b"), str("c")})), "abc");
  EXPECT_EQ(text_of(value("replace", {S, S, S, S}, {str("aaa"), str("a"), str("b")})), "bbb");
  EXPECT_EQ(text_of(value("replace", {S, S, S, S}, {str("abab"), str("ab"), str("x")})), "xx");
  EXPECT_EQ(term(*S, str("q\"x")), "\"q\\\"x\"");
  EXPECT_EQ(str("").bits != 0, true);  // the empty text has a non-zero id
}

TEST_F(ScalarSorts, BigInt) {
  // kMin goes into a BigInt, out as text and back in, which covers a magnitude that an i64 cannot
  // hold as a positive number.
  EXPECT_EQ(z_text(value("to-string", {Z, S}, {*value("bigint", {I, Z}, {i64_value(kMin)})}).transform([&](Value v) {
              return *value("from-string", {S, Z}, {v});
            })),
            "-9223372036854775808");
  // Equal integers are one value, however they were made.
  Value three = *value("+", {Z, Z, Z}, {z(1), z(2)});
  // Values are compared by their word, so this holds only if storing an equal integer yields the
  // same word again.
  EXPECT_EQ(three, z(3));
  EXPECT_EQ(three, *value("from-string", {S, Z}, {str("3")}));
  struct Case {
    const char* op;
    std::int64_t a, b;
    const char* want;
  };
  // Division truncates toward zero as for i64. Bit operations treat a negative number as two's
  // complement with endless leading ones: -8 is ...1000, and or-ing it with 0011 gives ...1011,
  // which is -5.
  const Case cases[] = {{"/", 5, 0, "<none>"}, {"%", 5, 0, "<none>"}, {"/", 0, 5, "0"},   {"/", -7, 2, "-3"},
                        {"%", -7, 2, "-1"},    {"/", 7, -2, "-3"},    {"%", 7, -2, "1"},  {"&", -1, 6, "6"},
                        {"|", -8, 3, "-5"},    {"^", -1, 5, "-6"},    {"min", 3, -4, "-4"}, {"max", 3, -4, "3"},
                        {"*", 4611686018427387904, 4, "18446744073709551616"}};
  for (const Case& c : cases) EXPECT_EQ(z_text(value(c.op, {Z, Z, Z}, {z(c.a), z(c.b)})), c.want) << c.op;
  // Uses call and not value because some of the shifts below are meant to return an error, which
  // value would report as a failure.
  auto shift = [&](const char* op, std::int64_t a, std::int64_t b) { return call(op, {Z, I, Z}, {z(a), i64_value(b)}); };
  // A right shift rounds down, not toward zero: -5 / 2 is -2.5 and becomes -3, while "/" would
  // give -2. For the same reason -1 stays -1 however far it is shifted.
  EXPECT_EQ(z_text(*shift(">>", -5, 1)), "-3");
  EXPECT_EQ(z_text(*shift(">>", 5, 1)), "2");
  EXPECT_EQ(z_text(*shift(">>", -1, 1000)), "-1");
  EXPECT_EQ(z_text(*shift("<<", 0, 100)), "0");
  EXPECT_EQ(z_text(*shift("<<", 5, 0)), "5");
  EXPECT_EQ(z_text(*shift("<<", 3, 100)), "3802951800684688204490109616128");
  ASSERT_FALSE(shift("<<", 1, -1));
  EXPECT_EQ(shift("<<", 1, -1).error().message, "attempt to shift left with negative");
  EXPECT_EQ(shift(">>", 1, -1).error().message, "attempt to shift right with negative");
  // Shifts beyond the size limit are refused instead of exhausting memory.
  ApplyResult huge = shift("<<", 1, kMax);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("size limit"), std::string::npos);
  // Shifting 1 left by n gives a number of n + 1 bits, so kMaxBigNumberBits - 1 just reaches the
  // limit and one more step passes it.
  EXPECT_TRUE(shift("<<", 1, static_cast<std::int64_t>(kMaxBigNumberBits) - 1));
  EXPECT_FALSE(shift("<<", 1, static_cast<std::int64_t>(kMaxBigNumberBits)));
  // Zero stays zero under a left shift, so even the largest count is accepted and does not run
  // into the limit.
  EXPECT_EQ(z_text(*shift("<<", 0, kMax)), "0");
  auto unary = [&](const char* op, std::int64_t a) { return z_text(value(op, {Z, Z}, {z(a)})); };
  EXPECT_EQ(unary("bits", 0), "0");
  EXPECT_EQ(unary("bits", -1), "1");
  EXPECT_EQ(unary("bits", 255), "8");
  // bits measures the magnitude without a sign bit: 255 needs 8, and 256, the magnitude of -256,
  // needs 9.
  EXPECT_EQ(unary("bits", -256), "9");
  EXPECT_EQ(unary("not-Z", 5), "-6");
  EXPECT_EQ(unary("not-Z", -1), "0");
  struct Parse {
    const char* text;
    const char* want;
  };
  // One sign, leading zeros and underscores after a digit are accepted. A text with no digits, a
  // second sign, a leading underscore, a space or a base prefix gives no value, and none of these
  // is an error.
  const Parse parses[] = {{"42", "42"},   {"+42", "42"},    {"-42", "-42"},   {"007", "7"},  {"1_000_000", "1000000"},
                          {"-0", "0"},    {"", "<none>"},   {"-", "<none>"},  {"+", "<none>"}, {"++1", "<none>"},
                          {"-+1", "<none>"}, {"+-1", "<none>"}, {"_1", "<none>"}, {"1 2", "<none>"}, {"0x10", "<none>"}};
  for (const Parse& p : parses) EXPECT_EQ(z_text(value("from-string", {S, Z}, {str(p.text)})), p.want) << p.text;
  EXPECT_EQ(*value("from-string", {S, Z}, {str("-0")}), z(0));
  EXPECT_FALSE(value("<", {Z, Z, U}, {z(2), z(2)}));
  EXPECT_EQ(value("bool-<", {Z, Z, B}, {z(2), z(2)})->bits, 0u);
  EXPECT_EQ(value("bool-<=", {Z, Z, B}, {z(2), z(2)})->bits, 1u);
  Cost c = 0;
  EXPECT_EQ(term(*Z, three, &c), "(from-string \"3\")");
  // The whole from-string term costs 1; the string inside it adds nothing.
  EXPECT_EQ(c, 1u);
  EXPECT_EQ(term(*Z, z(-12)), "(from-string \"-12\")");
}

TEST_F(ScalarSorts, BigRat) {
  Value r = q(6, -4);
  // 6/-4 is reduced by 2 and the sign moves to the numerator. With one stored form for each
  // number, equal rationals such as 0/5 and 0/1 are the same value.
  EXPECT_EQ(q_text(r), "-3/2");
  EXPECT_EQ(z_text(value("numer", {Q, Z}, {r})), "-3");
  EXPECT_EQ(z_text(value("denom", {Q, Z}, {r})), "2");
  EXPECT_EQ(q(0, 5), q(0, 1));
  EXPECT_EQ(*value("+", {Q, Q, Q}, {q(1, 2), q(1, 2)}), q(1, 1));
  EXPECT_FALSE(value("/", {Q, Q, Q}, {q(1, 2), q(0, 1)}));
  // A zero denominator is an error in bigrat, while dividing by zero with "/" just above gives no
  // value and no error.
  ApplyResult zero = call("bigrat", {Z, Z, Q}, {z(1), z(0)});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "denominator == 0");
  struct Round {
    const char* op;
    std::int64_t n, d;
    const char* want;
  };
  // round takes halves away from zero: 5/2 becomes 3, where rounding to even would give 2, and
  // -1/2 becomes -1. sqrt answers for 9/4, whose root is exact, but not for 2, 0 or -4. log and
  // cbrt answer for 1 and give nothing for 2 and 8.
  const Round rounds[] = {{"floor", -7, 2, "-4/1"}, {"ceil", -7, 2, "-3/1"}, {"round", -7, 2, "-4/1"},
                          {"round", 7, 2, "4/1"},   {"round", 1, 3, "0/1"},  {"round", -1, 2, "-1/1"},
                          {"round", 5, 2, "3/1"},   {"round", 7, 3, "2/1"},  {"neg", 0, 1, "0/1"},
                          {"abs", -2, 3, "2/3"},    {"sqrt", 9, 4, "3/2"},   {"sqrt", 2, 1, "<none>"},
                          {"sqrt", 0, 1, "<none>"}, {"sqrt", -4, 1, "<none>"}, {"log", 1, 1, "0/1"},
                          {"log", 2, 1, "<none>"},  {"cbrt", 1, 1, "1/1"},   {"cbrt", 8, 1, "<none>"}};
  for (const Round& c : rounds) EXPECT_EQ(q_text(value(c.op, {Q, Q}, {q(c.n, c.d)})), c.want) << c.op << c.n;
  auto pow = [&](std::int64_t an, std::int64_t ad, std::int64_t bn, std::int64_t bd) {
    return call("pow", {Q, Q, Q}, {q(an, ad), q(bn, bd)});
  };
  // A negative exponent inverts the base: (2/3)^-2 is (3/2)^2 = 9/4.
  EXPECT_EQ(q_text(*pow(2, 3, -2, 1)), "9/4");
  EXPECT_EQ(q_text(*pow(-2, 3, 3, 1)), "-8/27");
  EXPECT_EQ(q_text(*pow(0, 1, 0, 1)), "1/1");
  EXPECT_EQ(q_text(*pow(0, 1, 5, 1)), "0/1");
  // Zero to a negative power would divide by zero, and a fractional exponent is not taken even
  // when the root is exact, as for 4^(1/2). Both give no value and no error.
  EXPECT_EQ(q_text(*pow(0, 1, -1, 1)), "<none>");
  EXPECT_EQ(q_text(*pow(4, 1, 1, 2)), "<none>");
  // With base -1 the result stays small for a huge exponent, so the size limit must not refuse it.
  // kMax is odd, hence -1.
  EXPECT_EQ(q_text(*pow(-1, 1, kMax, 1)), "-1/1");
  ApplyResult huge = pow(3, 2, kMax, 1);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("size limit"), std::string::npos);
  EXPECT_TRUE(value("<", {Q, Q, U}, {q(1, 3), q(1, 2)}));
  EXPECT_FALSE(value(">=", {Q, Q, U}, {q(1, 3), q(1, 2)}));
  EXPECT_EQ(*value("min", {Q, Q, Q}, {q(1, 3), q(1, 2)}), q(1, 3));
  Cost c = 0;
  EXPECT_EQ(term(*Q, q(5, 1), &c), "(bigrat (from-string \"5\") (from-string \"1\"))");
  // The cost is 1 for the whole term, although it is printed as three nested calls.
  EXPECT_EQ(c, 1u);
  EXPECT_EQ(term(*Q, q(-3, 4)), "(bigrat (from-string \"-3\") (from-string \"4\"))");
}

TEST_F(ScalarSorts, RationalToDoubleRoundsCorrectly) {
  auto to_f64 = [&](const char* n, const char* d) {
    Mpz a, b;
    mpz_set_str(a.get(), n, 10);
    mpz_set_str(b.get(), d, 10);
    return rational_to_double(a.get(), b.get());
  };
  // The expected value comes from dividing the two small integers as doubles, which IEEE
  // arithmetic rounds correctly, so exact equality is the right test.
  EXPECT_EQ(to_f64("1", "3"), 1.0 / 3.0);
  EXPECT_EQ(to_f64("2", "3"), 2.0 / 3.0);
  EXPECT_EQ(to_f64("1", "10"), 0.1);
  EXPECT_EQ(to_f64("0", "7"), 0.0);
  EXPECT_FALSE(std::signbit(to_f64("0", "7")));
  // Ties go to even: 2^53 + 1 lies halfway between 2^53 and 2^53 + 2.
  EXPECT_EQ(to_f64("9007199254740993", "1"), 9007199254740992.0);
  // 2^53 + 3 lies halfway between 2^53 + 2 and 2^53 + 4, and here the even choice is the upper
  // one. Together with the case above it tells ties to even from always rounding down.
  EXPECT_EQ(to_f64("9007199254740995", "1"), 9007199254740996.0);
  Mpz p2000, one(std::int64_t{1}), minus(std::int64_t{-1});
  mpz_ui_pow_ui(p2000.get(), 2, 2000);
  // 2^2000 is far beyond the largest double, just under 2^1024, so the result overflows to
  // infinity.
  EXPECT_EQ(rational_to_double(p2000.get(), one.get()), INFINITY);
  double tiny = rational_to_double(minus.get(), p2000.get());
  EXPECT_EQ(tiny, 0.0);
  // -0.0 == 0.0 holds, so the line above cannot see the sign; signbit shows that a negative
  // underflow stays negative.
  EXPECT_TRUE(std::signbit(tiny));
  // Subnormal results: 2^-1074 exactly, and 3 * 2^-1075 rounds to 2 * 2^-1074.
  Mpz p1074, p1075, three(std::int64_t{3});
  mpz_ui_pow_ui(p1074.get(), 2, 1074);
  mpz_ui_pow_ui(p1075.get(), 2, 1075);
  EXPECT_EQ(rational_to_double(one.get(), p1074.get()), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(rational_to_double(three.get(), p1075.get()), 2 * std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(rational_to_double(one.get(), p1075.get()), 0.0);  // exactly half the least subnormal: even is 0
  EXPECT_EQ(value_f64(*value("to-f64", {Q, F}, {q(1, 3)})), 1.0 / 3.0);
}

}  // namespace scalar_sorts_test
