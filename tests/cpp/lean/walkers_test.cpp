// Size and shape walks over expressions.
#include <gtest/gtest.h>

#include "lean/render.h"
#include "lean/walkers.h"
#include "../support/budget_stops.h"

namespace tessaryn::walkers_test {
namespace {

// Builds small expressions in a fresh pool for each test and compares the answers of the lean
// walks and shape tests with values worked out by hand. Pool holds the expression pool, three real
// symbols and shorthands for powers, functions and reciprocals. Most checks pass a walk's result
// through answer, which fails the test if the walk was stopped and otherwise hands back the value.
// The last test builds polynomials long enough to reach a budget poll and checks that each walk
// reports the stop as an error.
struct Pool {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  ExprId i(int64_t v) { return p.integer_i64(v); }
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, i(k)); }
  ExprId pe(ExprId b, ExprId e) { return p.pow(b, e); }
  ExprId f(std::string_view name, ExprId a) { return p.func(name, {a}); }
  ExprId inv(ExprId b) { return pw(b, -1); }
};

// The shape tests' answers; these tests set no budget, so a stop fails them.
template <class Checked>
auto answer(const Checked& r) {
  // A failed EXPECT does not end the test, and the fallback below is 0 or false, which could equal
  // the expected value; this check is what makes a stop visible.
  EXPECT_TRUE(r.has_value()) << "stopped";
  return r.value_or(typename Checked::value_type{});
}

TEST(LeanWalkers, TreeSize) {
  Pool t;
  ExprPool& p = t.p;
  const ExprId x = t.x, y = t.y;
  // The root is not counted: below x + y·z lie x, y·z, y and z, which makes 4.
  EXPECT_EQ(answer(lean::tree_size(p.add({x, p.mul({y, t.z})}), p)), 4u);
  EXPECT_EQ(answer(lean::tree_size(t.pw(x, 2), p)), 2u);
  EXPECT_EQ(answer(lean::tree_size(p.piecewise({}, x), p)), 0u);
  // A shared DAG: counted as a tree, computed on the DAG.
  ExprId e = x;
  // The node is interned as given, so both operands name the same id. Each round takes the size s
  // to 2s + 2: 0, 2, 6, 14, and after 40 rounds 2^41 - 2.
  for (int k = 0; k < 40; ++k) e = p.intern(ExprData::add({e, e}));
  EXPECT_EQ(answer(lean::tree_size(e, p)), (uint64_t{1} << 41) - 2);
  for (int k = 0; k < 40; ++k) e = p.intern(ExprData::add({e, e}));
  // Eighty rounds would give 2^81 - 2, which does not fit in 64 bits, so the count stays at the
  // maximum instead of wrapping.
  EXPECT_EQ(answer(lean::tree_size(e, p)), UINT64_MAX);  // saturated
}

TEST(LeanWalkers, ExpLogSearches) {
  Pool t;
  ExprPool& p = t.p;
  const ExprId x = t.x;
  auto r = lean::find_exp_or_log_of(p.add({t.i(1), t.f("exp", x)}), x, p);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.id, x);
  r = lean::find_exp_or_log_of(t.f("log", p.mul({t.i(2), x})), x, p);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.id, 0u);
  EXPECT_FALSE(lean::find_exp_or_log_of(t.f("exp", t.y), x, p).found);
  // Deeper than the budget: found, at the node where the search gave up.
  ExprId deep = t.y;
  // Neither exp, log nor x occurs in these 300 nested sines, yet the answer is found: past its
  // depth limit the search errs on that side. A caller may rely on not found, but must read found
  // as "perhaps". The node returned has depth 301 - 257 = 44.
  for (int k = 0; k < 300; ++k) deep = t.f("sin", deep);
  r = lean::find_exp_or_log_of(deep, x, p);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(p.depth(r.id), 301u - 257u);  // the child reached at step 257
}

TEST(LeanWalkers, PolynomialAndExponentShapes) {
  Pool t;
  ExprPool& p = t.p;
  const ExprId x = t.x, y = t.y;
  EXPECT_TRUE(answer(lean::in_denominator(t.inv(p.add({x, t.i(1)})), x, p)));
  // Only the exponent differs from the line above: -1 counts as a denominator, -1/2 does not.
  EXPECT_FALSE(answer(lean::in_denominator(p.pow(p.add({x, t.i(1)}), p.rational_i32(-1, 2)), x, p)));
  EXPECT_TRUE(answer(lean::is_polynomial_in(p.add({t.pw(x, 2), p.mul({t.i(3), x})}), x, p)));
  EXPECT_FALSE(answer(lean::is_polynomial_in(p.add({x, y}), x, p)));
  // 2^x is accepted, so a true answer does not rule out the variable in an exponent; in_exponent
  // is the walk that tells.
  EXPECT_TRUE(answer(lean::is_polynomial_in(t.pe(t.i(2), x), x, p)));
  EXPECT_TRUE(answer(lean::in_exponent(p.add({t.i(1), t.pe(t.i(2), p.mul({t.i(2), x}))}), x, p)));
  EXPECT_FALSE(answer(lean::in_exponent(t.pw(x, 2), x, p)));

  struct Case {
    ExprId e;
    // True when every power with x in its exponent has an integer base above 1. It holds for
    // sin(x) too, which has no such power, and x^5 does not spoil 3^x + x^5 because its exponent
    // is free of x.
    bool greater_than_one;
  } cases[] = {
      {t.pe(t.i(2), x), true},      {t.pe(t.i(-3), x), false},
      {t.pe(t.i(1), x), false},     {t.pe(t.i(0), x), false},
      {t.pe(y, x), false},          {t.pe(p.rational_i32(1, 2), x), false},
      {t.f("sin", x), true},        {p.add({t.pe(t.i(3), x), t.pw(x, 5)}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(lean::integer_base_exponentials(c.e, x, p)), c.greater_than_one);

  bool flag = false;
  EXPECT_FALSE(lean::is_polynomial_in_reciprocal(t.pw(x, 2), x, p, flag).value());
  // The flag is an output of the call; clearing it first shows that the x^-2 of the next call is
  // what sets it.
  flag = false;
  EXPECT_TRUE(lean::is_polynomial_in_reciprocal(p.add({t.i(3), t.pw(x, -2)}), x, p, flag).value());
  EXPECT_TRUE(flag);

  EXPECT_TRUE(answer(lean::is_polynomial_avoiding(p.add({t.pw(y, 2), t.i(1)}), y, x, p)));
  EXPECT_FALSE(answer(lean::is_polynomial_avoiding(p.add({y, x}), y, x, p)));
  // With no variable allowed, even the bare symbol y fails. The two lines after it refuse a float
  // as a constant, and infinity even when it is passed as the allowed variable.
  EXPECT_FALSE(answer(lean::is_polynomial_avoiding(y, std::nullopt, x, p)));
  EXPECT_FALSE(answer(lean::is_polynomial_avoiding(p.float_f64(53, 1.5), std::nullopt, x, p)));
  EXPECT_FALSE(answer(lean::is_polynomial_avoiding(p.infinity(), p.infinity(), x, p)));
}

// The shape tests ask whether the variable occurs free in a base or an
// exponent: an occurrence only in the polynomial of a RootSum counts (the
// sum of t^2 over the roots of t^2 - x is 2x).
TEST(LeanWalkers, FreeOccurrencesInPowers) {
  Pool t;
  ExprPool& p = t.p;
  const ExprId x = t.x, y = t.y;
  const ExprId r = p.symbol("r", Domain::Complex);
  const ExprId twice_x = p.root_sum(p.add({t.pw(r, 2), p.mul({t.i(-1), x})}), r, t.pw(r, 2));
  // The roots of r^2 - 2 do not depend on x, so this sum serves as the counterpart in which x is
  // absent.
  const ExprId free_of_x = p.root_sum(p.add({t.pw(r, 2), t.i(-2)}), r, t.pw(r, 2));
  struct Case {
    const char* what;
    ExprId e;
    // The last column looks at the base only when x is free in the exponent: y^rootsum(x) fails
    // because y is no integer, while y^rootsum(2) passes with the same base.
    bool in_exponent, in_denominator, integer_base_exponentials;
  } cases[] = {
      {"2^rootsum(x)", t.pe(t.i(2), twice_x), true, false, true},
      {"y^rootsum(x)", t.pe(y, twice_x), true, false, false},
      {"1/rootsum(x)", t.inv(twice_x), false, true, true},
      {"y^rootsum(2)", t.pe(y, free_of_x), false, false, true},
      {"1/rootsum(2)", t.inv(free_of_x), false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(lean::in_exponent(c.e, x, p)), c.in_exponent) << c.what;
    EXPECT_EQ(answer(lean::in_denominator(c.e, x, p)), c.in_denominator) << c.what;
    EXPECT_EQ(answer(lean::integer_base_exponentials(c.e, x, p)), c.integer_base_exponentials) << c.what;
  }
}

TEST(LeanWalkers, IntegrandAndLimitShapes) {
  Pool t;
  ExprPool& p = t.p;
  const ExprId x = t.x;
  const ExprId xinv = t.inv(x);
  EXPECT_TRUE(answer(lean::is_basic_integrand(p.add({t.pw(x, -3), p.mul({t.i(2), t.f("sin", p.mul({t.i(3), x}))})}), x, p)));
  EXPECT_FALSE(answer(lean::is_basic_integrand(p.mul({x, p.add({x, t.i(1)})}), x, p)));  // a sum inside a product
  EXPECT_FALSE(answer(lean::is_basic_integrand(t.f("tan", x), x, p)));
  EXPECT_TRUE(answer(lean::is_basic_integrand(t.f("atan", x), x, p)));

  EXPECT_TRUE(lean::is_sin_over(p.mul({t.f("sin", x), xinv}), x, p));
  EXPECT_TRUE(lean::is_exp_of_negation(t.f("exp", p.mul({t.i(-1), x})), x, p));
  EXPECT_TRUE(lean::is_one_times_reciprocal(p.intern(ExprData::mul({t.i(1), xinv})), x, p));
  // The value 4/1 is interned as a rational node, so the test must compare the value and not only
  // accept integer nodes.
  EXPECT_TRUE(lean::is_integer_value(p.intern(ExprData::rational(Rational::raw(Integer(4), Integer(1)))), 4, p));

  EXPECT_EQ(lean::one_plus_over_power(p.pow(p.add({t.i(1), xinv}), x), x, p), 1);
  EXPECT_EQ(lean::one_plus_over_power(p.pow(p.add({t.i(1), p.mul({t.i(3), xinv})}), x), x, p), 3);
  // The exponent has to be x itself; 2·x is refused, not folded into the answer.
  EXPECT_EQ(lean::one_plus_over_power(p.pow(p.add({t.i(1), xinv}), p.mul({t.i(2), x})), x, p), std::nullopt);
  // The product of the integer factors overflows int64, and the answer is then none instead of a
  // wrapped number.
  EXPECT_EQ(lean::integer_multiple_of_reciprocal(p.mul({t.i(INT64_MAX), t.i(2), xinv}), x, p), std::nullopt);
  EXPECT_EQ(lean::integer_multiple_of_reciprocal(p.mul({t.i(2), xinv, xinv}), x, p), std::nullopt);

  auto sp = lean::small_power_of(t.pw(x, 65), x, p);
  ASSERT_TRUE(sp);
  // x^65 is still recognised as a power, with its exponent, but marked as not small; a caller has
  // to look at both the optional and the flag.
  EXPECT_FALSE(sp->small);
  EXPECT_EQ(sp->n, 65);
  EXPECT_EQ(lean::exp_of_integer(t.f("exp", t.i(-4)), p), -4);

  // Of these points only 0 and a plain symbol have a value, the symbol by its name; -3 and pi give
  // none.
  EXPECT_EQ(lean::limit_point(t.i(-3), p), std::nullopt);
  EXPECT_EQ(lean::limit_point(t.i(0), p), lean::PointValue{int64_t{0}});
  EXPECT_EQ(lean::limit_point(p.symbol("a", Domain::Real), p), lean::PointValue{std::string("a")});
  EXPECT_EQ(lean::limit_point(p.pi(), p), std::nullopt);
  EXPECT_EQ(lean::finite_limit_point(p.infinity(), x, p), std::nullopt);
  EXPECT_EQ(lean::finite_limit_point(x, x, p), std::nullopt);
}

// Each size and shape walk polls the budget (once every 4096 nodes) and
// answers a stop as the error, never as a size or as "not of the shape"
// (the fragment tests and the reading obstacle of lean/render.h too).
TEST(LeanWalkers, AStopOfAWalkIsTheError) {
  Pool t;
  ExprPool& p = t.p;
  const ExprId x = t.x;
  // Polynomials of 2100 terms c_i·x^i and c_i·x^-i: above 4096 nodes for
  // every walk (the test for a polynomial in x^-1 ends at the first x^i).
  std::vector<ExprId> terms, reciprocal_terms;
  for (int64_t i = 1; i <= 2100; ++i) {
    // Coefficients run from 5001 to 7100 and exponents up to 2100, so no integer node is shared
    // between them and a walk that visits each distinct node once still passes 4096.
    terms.push_back(p.mul({t.i(i + 5000), t.pw(x, i)}));
    reciprocal_terms.push_back(p.mul({t.i(i + 5000), t.pw(x, -i)}));
  }
  const ExprId e = p.add(terms), reciprocal = p.add(reciprocal_terms);
  bool has_reciprocal = false;
  // Reduces results of different value types to one form: the error if the walk stopped, nothing
  // if it finished.
  const auto refusal = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  // The closures capture by reference, so the expressions and has_reciprocal must outlive this
  // list.
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"tree_size", [&] { return refusal(lean::tree_size(e, p)); }},
      {"in_denominator", [&] { return refusal(lean::in_denominator(e, x, p)); }},
      {"is_polynomial_in", [&] { return refusal(lean::is_polynomial_in(e, x, p)); }},
      {"in_exponent", [&] { return refusal(lean::in_exponent(e, x, p)); }},
      {"is_polynomial_avoiding", [&] { return refusal(lean::is_polynomial_avoiding(e, x, t.y, p)); }},
      {"integer_base_exponentials", [&] { return refusal(lean::integer_base_exponentials(e, x, p)); }},
      {"is_basic_integrand", [&] { return refusal(lean::is_basic_integrand(e, x, p)); }},
      {"is_polynomial_in_reciprocal",
       [&] { return refusal(lean::is_polynomial_in_reciprocal(reciprocal, x, p, has_reciprocal)); }},
      {"is_certifiable_fragment", [&] { return refusal(lean::is_certifiable_fragment(e, p, x, false)); }},
      {"is_certifiable_fragment extended", [&] { return refusal(lean::is_certifiable_fragment(e, p, x, true)); }},
      {"reading_obstacle", [&] { return refusal(lean::reading_obstacle(e, p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::walkers_test
