// Horner forms and C emission: the texts of the printer's rules (numbers,
// powers, functions, conditions, temporaries shared across outputs), the
// refusals, and the checks of the names that go into the C source.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "horner/horner.h"
#include "kernel/display.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::horner_test {
namespace {

// Builds expressions in the fixture's pool over x and y, hands them to the emitters and compares
// the returned C text character for character. The helpers fold a failed emission into a string,
// so a row of a table can be checked with one comparison whether it succeeds or not. Later tests
// call the emitters directly, where the whole function, the parameter list or the error value
// matters. The budget test at the end depends on order: the pending refusal is drained, the stop
// begins, the call runs, the stop ends, and only then are the results examined.
struct Horner : ::testing::Test, testing_support::PoolFixtureXY {
  ExprId fn(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
  std::string poly_c(ExprId e) {
    auto r = horner::emit_c(e, x, "x", "eval_poly", p);
    // The "error: " prefix keeps a refusal from matching an expected C text, and lets a test
    // recognise one by its first characters.
    return r ? *r : "error: " + horner::message_of(r.error());
  }
  // The returned expression of a one-variable function over x.
  std::string body(ExprId e) {
    const std::vector<std::string> names = {"x", "y"};
    const std::vector<ExprId> vars = {x, y};
    auto r = horner::emit_c_functions(e, vars, names, "f", p);
    if (!r) return "error: " + r.error().message();
    const std::string& s = *r;
    // Temporaries are declared before the return line, so the text after this marker is the final
    // expression alone. The marker is 11 characters long (four spaces, "return", one space) and
    // the function ends with the 4 characters ";\n}\n", so a function returning x yields just "x".
    const auto at = s.find("    return ");
    return s.substr(at + 11, s.size() - at - 11 - 4);
  }
  // Only x is listed here, unlike in body, so an expression that mentions y is refused.
  std::string error_of(ExprId e) {
    const std::vector<std::string> names = {"x"};
    const std::vector<ExprId> vars = {x};
    auto r = horner::emit_c_functions(e, vars, names, "f", p);
    return r ? "ok" : r.error().message();
  }
};

TEST_F(Horner, FormsAndPolynomialFunctions) {
  // 3x^2 - 2x + 5
  const ExprId q = p.add({p.mul({n(3), p.pow(x, n(2))}), p.mul({n(-2), x}), n(5)});
  auto h = horner::horner_form(q, x, p);
  ASSERT_TRUE(h);
  // Coefficients nest from the constant outwards: 5 + x * (-2 + x * 3). The leading 3 stands alone
  // in the innermost place, with no sum around it.
  EXPECT_EQ(*h, p.add({n(5), p.mul({x, p.add({n(-2), p.mul({x, n(3)})})})}));
  EXPECT_EQ(poly_c(q), "double eval_poly(double x) {\n    return 5.0 + x * (-2.0 + x * (3.0));\n}\n");
  EXPECT_EQ(*horner::horner_form(n(0), x, p), n(0));
  EXPECT_EQ(poly_c(n(0)), "double eval_poly(double x) {\n    return 0.0;\n}\n");
  EXPECT_EQ(*horner::horner_form(n(7), x, p), n(7));
  // The missing x^2 and x terms stay as explicit zeros, so the nesting depth follows the degree
  // and not the number of terms.
  const ExprId cubic = p.add({p.pow(x, n(3)), n(1)});
  EXPECT_EQ(*horner::horner_form(cubic, x, p),
            p.add({n(1), p.mul({x, p.add({n(0), p.mul({x, p.add({n(0), p.mul({x, n(1)})})})})})}));
  EXPECT_NE(poly_c(cubic).find("return 1.0 + x * (0.0 + x * (0.0 + x * (1.0)));"), std::string::npos);
  // 2^52 through the decimal rule, 2^60 through the double literal.
  EXPECT_NE(poly_c(p.integer_i64(int64_t{1} << 52)).find("return 4503599627370496.0;"), std::string::npos);
  // The value is 1152921504606846976; the shorter digits printed here still read back to the same
  // double.
  EXPECT_NE(poly_c(p.integer_i64(int64_t{1} << 60)).find("return 1.152921504606847e18;"), std::string::npos);
  // x/2 has a non-integer coefficient: refused by both.
  const ExprId half = p.mul({p.rational_i32(1, 2), x});
  EXPECT_FALSE(horner::horner_form(half, x, p));
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // wording of the message open.
  EXPECT_EQ(poly_c(half).rfind("error: ", 0), 0u);
}

TEST_F(Horner, DoubleLiterals) {
  // Whole values carry ".0" so that C reads them as double and not int, and negative zero keeps
  // its sign. The rows also mark where the notation changes: 9007199254740992.0 is written out but
  // 1e16 takes an exponent, and 0.0001 is written out but -2e-5 is not.
  const struct {
    double v;
    const char* text;
  } cases[] = {{0.5, "0.5"},     {2.0, "2.0"},          {-0.0, "-0.0"},   {9007199254740992.0, "9007199254740992.0"},
               {1e16, "1e16"},   {1.5e-7, "1.5e-7"},    {-2e-5, "-2e-5"}, {1e-4, "0.0001"},
               {0.1, "0.1"},     {1.7976931348623157e308, "1.7976931348623157e308"},
               {std::numeric_limits<double>::quiet_NaN(), "NAN"},
               {INFINITY, "INFINITY"}, {-INFINITY, "-INFINITY"}, {5e-324, "5e-324"}};
  // The comparison is between texts, so the NaN row works although NaN is unequal to itself.
  for (const auto& c : cases) EXPECT_EQ(horner::c_double_literal(c.v), c.text) << c.v;
  // Every finite literal reads back to its double.
  for (double v : {0.1, 1.0 / 3.0, -123456.789, 6.02214076e23, 2.2250738585072014e-308}) {
    // Exact equality is intended: strtod must land on the very same double, so a literal with too
    // few digits fails. The last value is the smallest normal double.
    EXPECT_EQ(std::strtod(horner::c_double_literal(v).c_str(), nullptr), v);
  }
}

TEST_F(Horner, PowersFunctionsAndConditions) {
  // Exponents 2 and 3 become repeated products, while 5 and 1/2 go through pow. Piecewise branches
  // nest as conditional operators: each later branch sits in the else part of the one before, and
  // the default comes innermost. Constant predicates print as 1 and 0.
  const struct {
    ExprId e;
    const char* text;
  } cases[] = {
      {p.pow(x, n(0)), "1.0"},
      {p.pow(x, n(1)), "x"},
      {p.pow(x, n(-1)), "(1.0 / x)"},
      {p.pow(x, n(2)), "(x * x)"},
      {p.pow(x, n(3)), "(x * x * x)"},
      {p.pow(x, n(5)), "pow(x, 5.0)"},
      {p.pow(x, p.rational_i32(1, 2)), "pow(x, 0.5)"},
      {fn("abs", {x}), "fabs(x)"},
      {fn("gamma", {x}), "tgamma(x)"},
      {fn("sign", {x}), "((x) > 0.0 ? 1.0 : ((x) < 0.0 ? -1.0 : 0.0))"},
      {fn("atan2", {y, x}), "atan2(y, x)"},
      {fn("max", {x, y}), "fmax(x, y)"},
      {p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.pred_and({p.lt(x, n(1)), p.gt(y, n(0))}), x}}, y),
       "((((x) < (1.0) && (y) > (0.0))) ? (x) : (y))"},
      {p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.pred_true(), x}, {p.pred_not(p.pred_false()), y}},
                   n(2)),
       "((1) ? (x) : (((!(0)) ? (y) : (2.0))))"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.e), c.text) << to_plain_string(p, c.e);
  // Exponents without an exact double keep their parity through fabs and
  // copysign; those texts are long, so they become a temporary.
  const struct {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even neighbour
    // 2^53. The odd exponent has then become even, so pow alone would lose the sign of a negative
    // x; copysign puts it back. The second row rounds up to 9007199254740996 in the same way. The
    // third exponent is even, so fabs is enough.
    ExprId e;
    const char* text;
  } hoisted[] = {
      {p.pow(x, p.integer(*Integer::from_string("9007199254740993"))),
       "copysign(pow(fabs(x), 9007199254740992.0), x)"},
      {p.pow(x, p.integer(*Integer::from_string("9007199254740995"))),
       "copysign(pow(fabs(x), 9007199254740996.0), x)"},
      {p.pow(x, p.integer(*Integer::from_string("18014398509481986"))), "pow(fabs(x), 1.8014398509481984e16)"},
  };
  for (const auto& c : hoisted) {
    // The return line names only the temporary, so the power itself has to be looked for in the
    // full text below.
    EXPECT_EQ(body(c.e), "_t0");
    const std::vector<std::string> names = {"x"};
    const std::vector<ExprId> vars = {x};
    EXPECT_NE(horner::emit_c_functions(c.e, vars, names, "f", p)->find(std::string("double _t0 = ") + c.text + ";"),
              std::string::npos);
  }
}

TEST_F(Horner, Refusals) {
  EXPECT_EQ(error_of(p.add({x, y})), "symbol 'y' is not listed in the vars/var_names parameter");
  EXPECT_EQ(error_of(fn("asinh", {x})), "function 'asinh' has no C math.h equivalent");
  // The two-argument max maps to fmax, which takes exactly two operands; with three the name is
  // refused.
  EXPECT_EQ(error_of(fn("max", {x, x, n(2)})), "function 'max' has no C math.h equivalent");
  EXPECT_EQ(error_of(fn("diracdelta", {x})), "function 'diracdelta' has no C math.h equivalent");
  EXPECT_EQ(error_of(fn("my_function", {x})), "function 'my_function' has no C math.h equivalent");
  // A predicate is accepted as a condition but not as the value of the function. The next check is
  // the reverse: x is a value and is refused as a condition.
  EXPECT_EQ(error_of(p.lt(x, n(1))).rfind("expression node not supported in C emission: ", 0), 0u);
  EXPECT_EQ(error_of(p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{x, x}}, n(0))),
            "expression node not supported in C emission: expected a Predicate node in condition position");
}

TEST_F(Horner, NamesInTheSourceAreChecked) {
  const std::vector<ExprId> vars = {x};
  // The expression is always x, so only the two names can decide between "ok" and a refusal.
  auto with = [&](std::string var_name, std::string fn_name) {
    const std::vector<std::string> names = {var_name};
    auto r = horner::emit_c_functions(x, vars, names, fn_name, p);
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(with("x", "f"), "ok");
  EXPECT_EQ(with("x_1", "eval_2"), "ok");
  // Covers the empty name, a leading digit, characters outside C identifiers, keywords, math
  // functions and the NAN macro that the emitted text itself uses, the emitter's own temporary
  // _t0, and the underscore forms that C reserves.
  for (const char* bad : {"", "1x", "x y", "x;", "a-b", "double", "return", "sin", "pow", "_t0", "__x", "_X",
                          "x\"", "\xCE\xB1", "NAN"}) {
    EXPECT_NE(with(bad, "f").find("cannot be used as a variable name in C"), std::string::npos) << bad;
    EXPECT_NE(with("x", bad).find("cannot be used as the function name in C"), std::string::npos) << bad;
  }
  // Two variables with one name would be a duplicate parameter.
  const std::vector<ExprId> two = {x, y};
  const std::vector<std::string> same = {"a", "a"};
  auto dup = horner::emit_c_functions(p.add({x, y}), two, same, "f", p);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "two different variables would both be named 'a' in the C function");
  // One variable listed twice takes the later name.
  const std::vector<ExprId> twice = {x, x};
  const std::vector<std::string> names = {"a", "b"};
  auto later = horner::emit_c_functions(x, twice, names, "f", p);
  ASSERT_TRUE(later);
  // Both parameters stay in the signature, so the argument count still matches the list; only the
  // body settles on b.
  EXPECT_EQ(*later, "double f(double a, double b) {\n    return b;\n}\n");
  // "out" is the vector function's output parameter.
  const std::vector<ExprId> exprs = {x};
  const std::vector<std::string> out = {"out"};
  // The name would clash with the trailing "double *out" parameter. The scalar function has no
  // such parameter, so the same name is accepted there.
  EXPECT_FALSE(horner::emit_c_vector(exprs, vars, out, "v", p));
  EXPECT_TRUE(horner::emit_c_functions(x, vars, out, "v", p));
  EXPECT_FALSE(horner::emit_c(x, x, "x y", "f", p));
  EXPECT_FALSE(horner::emit_c(x, x, "x", "f(", p));
}

TEST_F(Horner, TemporariesAreSharedAndKept) {
  // This one node is used by several of the expressions below, and each of them must compute it
  // once, as _t0.
  const ExprId r = fn("sqrt", {p.add({p.pow(x, n(2)), p.pow(y, n(2))})});
  const std::vector<std::string> names = {"x", "y"};
  const std::vector<ExprId> vars = {x, y};
  auto one = horner::emit_c_functions(p.add({r, p.mul({r, n(2)})}), vars, names, "f", p);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one,
            "double f(double x, double y) {\n    double _t0 = sqrt(((x * x) + (y * y)));\n"
            "    return (_t0 + (2.0 * _t0));\n}\n");
  // Across the outputs of the vector function.
  const std::vector<ExprId> exprs = {r, fn("sin", {r})};
  auto vec = horner::emit_c_vector(exprs, vars, names, "eval_vec", p);
  ASSERT_TRUE(vec);
  EXPECT_EQ(*vec,
            "void eval_vec(double x, double y, double *out) {\n    double _t0 = sqrt(((x * x) + (y * y)));\n"
            "    out[0] = _t0;\n    out[1] = sin(_t0);\n}\n");
  const std::vector<ExprId> simple = {fn("sin", {x}), fn("cos", {x})};
  // Both spans are cut to their first entry so that they stay equal in length and y does not
  // appear in the signature.
  auto sc = horner::emit_c_vector(simple, std::span(vars).first(1), std::span(names).first(1), "eval_vec", p);
  ASSERT_TRUE(sc);
  EXPECT_EQ(*sc, "void eval_vec(double x, double *out) {\n    out[0] = sin(x);\n    out[1] = cos(x);\n}\n");
  // The base of x^0 is printed (its temporary stays) though the power is 1.0.
  auto zero = horner::emit_c_functions(p.pow(r, n(0)), vars, names, "f", p);
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, "double f(double x, double y) {\n    double _t0 = sqrt(((x * x) + (y * y)));\n    return 1.0;\n}\n");
}

TEST_F(Horner, SharedDagStaysLinear) {
  // e_{k+1} = sin(e_k) * e_k + 1: the tree has 2^60 leaves, the DAG 180 nodes.
  ExprId e = x;
  for (int i = 0; i < 60; ++i) e = p.add({p.mul({fn("sin", {e}), e}), n(1)});
  const std::vector<std::string> names = {"x"};
  const std::vector<ExprId> vars = {x};
  auto r = horner::emit_c_functions(e, vars, names, "f", p);
  ASSERT_TRUE(r);
  // Expanding the shared nodes as a tree could never meet this bound; it leaves roughly 3300
  // characters for each of the 60 levels.
  EXPECT_LT(r->size(), 200000u);
}

// A stop of the printer comes back as the emission's own stop value carrying
// the refusal, not as another kind or as an empty text.
TEST_F(Horner, StopOfTheEmittersIsTheirStopValue) {
  ExprId e = x;
  for (int i = 0; i < 60; ++i) e = p.add({p.mul({fn("sin", {e}), e}), n(1)});
  const std::vector<std::string> names = {"x", "y"};
  const std::vector<ExprId> vars = {x, y};
  const std::vector<ExprId> exprs = {e, p.add({e, y})};
  using Calls = std::vector<std::pair<const char*, std::function<std::expected<std::string, horner::CEmitError>()>>>;
  // The calls are stored unevaluated so that each can be repeated under every kind of stop, and
  // again by index in the sweeps at the end. They capture locals by reference and must not outlive
  // this test.
  const Calls calls = {
      {"emit_c_functions", [&] { return horner::emit_c_functions(e, vars, names, "f", p); }},
      {"emit_c_vector", [&] { return horner::emit_c_vector(exprs, vars, names, "v", p); }},
  };
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    for (const auto& [name, call] : calls) {
      (void)budget::take_refusal();
      way.begin();
      auto r = call();
      // The stop ends before the first ASSERT, because a failed ASSERT returns from the test and
      // would otherwise leave the stop active for later tests.
      way.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_FALSE(r) << name << " " << way.code;
      ASSERT_EQ(r.error().kind(), horner::CEmitError::Kind::Stopped) << name << ": " << r.error().message();
      ASSERT_NE(r.error().budget_refusal(), nullptr) << name;
      EXPECT_EQ(r.error().budget_refusal()->code(), way.code) << name;
      EXPECT_EQ(r.error().message(), r.error().budget_refusal()->message()) << name;
      ASSERT_TRUE(pending) << name;
      // The refusal is both carried in the error and left pending, and the two must be equal.
      EXPECT_EQ(*r.error().budget_refusal(), *pending) << name;
    }
    // horner_form and emit_c answer the budget's own alternative.
    const ExprId poly = p.add({p.pow(x, n(3)), p.mul({n(2), x}), n(5)});
    (void)budget::take_refusal();
    way.begin();
    auto h = horner::horner_form(poly, x, p);
    auto c = horner::emit_c(poly, x, "x", "f", p);
    way.end();
    (void)budget::take_refusal();
    ASSERT_FALSE(h) << way.code;
    ASSERT_FALSE(c) << way.code;
    // The error is a variant here, so get_if gives null when it holds an ordinary refusal instead
    // of the budget's stop.
    const auto* hs = std::get_if<budget::BudgetError>(&h.error());
    const auto* cs = std::get_if<budget::BudgetError>(&c.error());
    ASSERT_NE(hs, nullptr) << way.code;
    ASSERT_NE(cs, nullptr) << way.code;
    EXPECT_EQ(hs->code(), way.code);
    EXPECT_EQ(cs->code(), way.code);
  }
  // Under every step limit a failure is the stop exactly when a refusal is
  // pending, and the small limits do stop the printing.
  EXPECT_GT(testing_support::sweep_step_limits(400, calls[0].second), 0);
  EXPECT_GT(testing_support::sweep_step_limits(400, calls[1].second), 0);
}

}  // namespace
}  // namespace tessaryn::horner_test
