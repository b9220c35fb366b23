// The expression tests, the exact constant recognition, the splitting of
// polynomials into linear and quadratic pieces with exact square roots and
// signs, root-sum expansion, the clean-up passes and sparse term maps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eval/tree_f64.h"
#include "integrate/rational/expr_tests.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/rational/recognize.h"
#include "integrate/rational/rootsum_expand.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "../../support/budget_stops.h"
#include "../../support/pool_fixture.h"

namespace tessaryn::tools_test {
namespace {

struct Fx : testing_support::PoolFixtureXY {
  // Binds x alone, so an expression with another free symbol is not given a value for it. A failed
  // evaluation becomes NAN, which EXPECT_NEAR rejects because comparisons with NaN are false, so a
  // failure cannot pass as a number.
  double at(ExprId e, double v) {
    jit::BindingMap b;
    b.insert_or_assign(x, v);
    jit::MemoTable m;
    auto r = jit::eval_f64(e, b, p, m);
    return r ? *r : NAN;
  }
  // Meant for expressions free of x: the 0 bound to x then has no influence on the value.
  double num(ExprId e) { return at(e, 0.0); }
};

// A node of any kind that mentions x has no degree in x; one that does not
// is a constant of degree 0.
TEST(ExprTests, DegreeLooksInsideEveryKind) {
  Fx f;
  const ExprId t = f.p.symbol("t", Domain::Complex);
  // The summation variable t is a different symbol from x, so in the RootSum rows it is only the x
  // or y in the body that decides the degree in x.
  const ExprId cubic = f.p.add({f.p.pow(t, f.n(3)), f.n(2)});
  struct Case {
    const char* what;
    ExprId e;
    std::optional<uint32_t> degree;
  };
  const Case cases[] = {
      {"f(x, y)", f.p.func("f", {f.x, f.y}), std::nullopt},
      {"piecewise in x",
       f.p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{f.p.lt(f.x, f.n(0)), f.p.mul({f.n(-1), f.x})}}, f.x),
       std::nullopt},
      {"piecewise in y times x",
       f.p.mul({f.x, f.p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{f.p.lt(f.y, f.n(0)), f.n(1)}}, f.y)}), 1u},
      {"O(x^3)", f.p.big_o(f.p.pow(f.x, f.n(3))), std::nullopt},
      {"RootSum with x in the body",
       f.p.root_sum(cubic, t, f.p.mul({t, f.p.func("log", {f.p.add({f.x, f.p.mul({f.n(-1), t})})})})), std::nullopt},
      {"x^2 plus a RootSum in y",
       f.p.add({f.p.pow(f.x, f.n(2)),
                f.p.root_sum(cubic, t, f.p.mul({t, f.p.func("log", {f.p.add({f.y, f.p.mul({f.n(-1), t})})})}))}),
       2u},
  };
  for (const Case& c : cases) EXPECT_EQ(k_rational_integrate::degree_in(c.e, f.x, f.p), c.degree) << c.what;
}

TEST(ExprTests, Degrees) {
  Fx f;
  using k_rational_integrate::degree_in;
  EXPECT_EQ(degree_in(f.x, f.x, f.p), 1u);
  EXPECT_EQ(degree_in(f.n(5), f.x, f.p), 0u);
  // Exponents add across a product, 3 + 2 = 5, while the sum on the next line takes the larger of
  // 3 and 1.
  EXPECT_EQ(degree_in(f.p.mul({f.p.pow(f.x, f.n(3)), f.p.pow(f.x, f.n(2))}), f.x, f.p), 5u);
  EXPECT_EQ(degree_in(f.p.add({f.p.pow(f.x, f.n(3)), f.x}), f.x, f.p), 3u);
  // An unexpanded power of a sum gets no degree, although multiplying out (x + 1)^2 would give 2.
  // Callers have to expand first if they want the number.
  EXPECT_FALSE(degree_in(f.p.pow(f.p.add({f.x, f.n(1)}), f.n(2)), f.x, f.p));
  EXPECT_FALSE(degree_in(f.p.pow(f.x, f.n(-1)), f.x, f.p));
  EXPECT_FALSE(degree_in(f.p.pow(f.x, f.p.rational_i32(1, 2)), f.x, f.p));
  EXPECT_FALSE(degree_in(f.p.func("sin", {f.x}), f.x, f.p));
  // A function call counts as a constant of degree 0 as long as x does not occur in its arguments.
  EXPECT_EQ(degree_in(f.p.func("sin", {f.y}), f.x, f.p), 0u);
}

TEST(RecognizeConstant, ExactFormsOrNothing) {
  Fx f;
  using elliptic_output::recognize_constant;
  auto txt = [&](double v) {
    auto r = recognize_constant(f.p, v);
    return r ? f.text(*r) : std::string("none");
  };
  EXPECT_EQ(txt(0.5), "1/2");
  EXPECT_EQ(txt(-3.0), "-3");
  // 3e9 is above 2147483647, so the integer has to survive without passing through a signed 32-bit
  // value.
  EXPECT_EQ(txt(3e9), "3000000000");
  // The double nearest to 0.1 is a fraction with a power of two below the line, not 1/10. The
  // simple rational that rounds to it is expected, not its exact binary value.
  EXPECT_EQ(txt(0.1), "1/10");
  EXPECT_EQ(txt(1.0 / 3), "1/3");
  EXPECT_EQ(txt(std::sqrt(2.0)), "sqrt(2)");
  for (double v : {-std::sqrt(2.0) / 2, std::pow(2.0, 0.25), 1 / std::pow(2.0, 0.25), 1 + std::sqrt(2.0),
                   std::sqrt(2.0) + std::sqrt(3.0), 3.0 / 7 * std::sqrt(5.0)}) {
    // These values are checked by evaluating the answer again, so the test does not depend on
    // which of several equal surd forms is chosen.
    auto r = recognize_constant(f.p, v);
    ASSERT_TRUE(r) << v;
    EXPECT_NEAR(f.num(*r), v, 1e-12) << f.text(*r);
    // A Float node holding v would pass the numeric check trivially, so the answer must also be
    // built from exact constants.
    EXPECT_EQ(f.p.kind(*r) == Kind::Float, false);
  }
  // Approximate values never become constants.
  EXPECT_FALSE(recognize_constant(f.p, M_PI));
  EXPECT_FALSE(recognize_constant(f.p, std::exp(1.0)));
  EXPECT_FALSE(recognize_constant(f.p, NAN));
  EXPECT_FALSE(recognize_constant(f.p, INFINITY));
  EXPECT_TRUE(elliptic_output::is_zero_constant(f.n(0), f.p));
  // A floating zero may stand for a rounded small number, so only the exact 0 counts as a zero
  // constant.
  EXPECT_FALSE(elliptic_output::is_zero_constant(f.p.float_f64(53, 0.0), f.p));
  EXPECT_FALSE(elliptic_output::is_zero_constant(f.x, f.p));
}

TEST(SplitRationalPoly, PiecesRootsAndBiquadratics) {
  Fx f;
  using namespace rootsum_expand;
  // Coefficients run from the constant term upwards, so the index is the power of v.
  auto pieces = [&](std::vector<Rational> c) { return split_rational_poly(c, f.p); };
  auto v = pieces({Rational(0, 1), Rational(-1, 1), Rational(0, 1), Rational(1, 1)});  // v³ − v
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), 2u);
  // Taking out the root 0 leaves v² − 1, which stays one quadratic piece even though its roots ±1
  // are rational. Quadratic pieces come before linear ones here, and the indices below rely on
  // that order.
  EXPECT_TRUE(std::holds_alternative<QuadraticPiece>((*v)[0]));
  EXPECT_EQ(f.text(std::get<LinearPiece>((*v)[1]).root), "0");
  // (v − 1/2)(v² + v + 1) = v³ + v²/2 + v/2 − 1/2.
  auto w = pieces({Rational(-1, 2), Rational(1, 2), Rational(1, 2), Rational(1, 1)});
  ASSERT_TRUE(w);
  EXPECT_EQ(f.text(std::get<LinearPiece>((*w)[1]).root), "1/2");
  // The discriminant of v² + v + 1 is 1 − 4 = −3.
  EXPECT_EQ(f.text(std::get<QuadraticPiece>((*w)[0]).disc), "-3");
  EXPECT_FALSE(pieces({Rational(-2, 1), Rational(0, 1), Rational(0, 1), Rational(1, 1)}));  // v³ − 2
  // (v − 1)(v − 2)(v − 4099): no candidates beyond 4096.
  EXPECT_FALSE(pieces({Rational(-8198, 1), Rational(12299, 1), Rational(-4102, 1), Rational(1, 1)}));
  auto b = pieces({Rational(1, 1), Rational(0, 1), Rational(0, 1), Rational(0, 1), Rational(1, 1)});  // v⁴ + 1
  ASSERT_TRUE(b);
  // Two pieces of degree at most 2 can make up degree 4 only if both are quadratic, so the
  // polynomial is split although it has no rational root.
  ASSERT_EQ(b->size(), 2u);
  // An empty list is accepted, whereas the list on the next line is refused because its leading
  // coefficient is 0.
  EXPECT_TRUE(pieces({}).has_value());
  EXPECT_FALSE(pieces({Rational(1, 1), Rational(1, 1), Rational(0, 1)}));  // untrimmed
  // The square factor comes out of the root: 12 = 4·3 gives 2·√3.
  EXPECT_EQ(f.text(sqrt_rational(Rational(12, 1), f.p)), "(2 * sqrt(3))");
  EXPECT_EQ(f.text(sqrt_rational(Rational(9, 4), f.p)), "3/2");
  EXPECT_EQ(f.text(sqrt_rational(Rational(-3, 1), f.p)), "sqrt(-3)");
  EXPECT_EQ(f.text(sqrt_rational(Rational(2, 3), f.p)), "sqrt(2/3)");
  // The divisors are 1, 2, 3, 4, 6 and 12.
  EXPECT_EQ(small_divisors(Integer(12L)).size(), 6u);
  // 4097 = 17·241 does have divisors. The empty list means that the number is over the search
  // limit of 4096, so it must not be read as having none.
  EXPECT_TRUE(small_divisors(Integer(4097L)).empty());
}

TEST(ExactSign, SurdsAreDecidedExactlyEvenWhenTiny) {
  Fx f;
  using rootsum_expand::exact_sign;
  const ExprId s2 = f.p.func("sqrt", {f.n(2)});
  // −2^−80 is about −8e−25, which a comparison against a fixed tolerance such as 1e−12 would take
  // for zero.
  EXPECT_EQ(exact_sign(f.p.rational_from_parts(Integer(-1L), Integer::pow2(80)), f.p), -1);
  // 1 − (1/2)·√2·√2 is exactly 0 when written as 1 − √4/2 …
  EXPECT_EQ(exact_sign(f.p.add({f.n(1), f.p.mul({f.p.rational_i32(-1, 2), f.p.func("sqrt", {f.n(4)})})}), f.p), 0);
  // … and 99·99 vs 70·70·2: 9801 − 9800 > 0, a difference of 5e-3 relative to 1e4.
  EXPECT_EQ(exact_sign(f.p.add({f.n(99), f.p.mul({f.n(-70), s2})}), f.p), 1);
  // The mirrored sum must give the opposite sign: 99 − 70·√2 is about 0.005, so this one is about
  // −0.005.
  EXPECT_EQ(exact_sign(f.p.add({f.n(-99), f.p.mul({f.n(70), s2})}), f.p), -1);
  // An expression with a free symbol has no fixed sign, and the answer is empty instead of 0.
  EXPECT_FALSE(exact_sign(f.x, f.p));
}

TEST(ExpandRootSums, ClosedFormsAgreeWithTheRootSumValue) {
  Fx f;
  const ExprId v = f.p.symbol("v", Domain::Complex);
  const ExprId body = f.p.mul({v, f.p.func("log", {f.p.add({f.x, f.p.mul({f.n(-1), v})})})});
  // Builds the RootSum of the shared body over the polynomial with these coefficients, constant
  // term first. Zero coefficients are skipped, so {-2, 0, 1} becomes −2 + v².
  auto rs = [&](std::vector<int> c) {
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < c.size(); ++i)
      if (c[i] != 0) terms.push_back(f.p.mul({f.n(c[i]), f.p.pow(v, f.n(static_cast<int>(i)))}));
    return f.p.root_sum(f.p.add(terms), v, body);
  };
  // v² − 2 (real pair), v² + 1 (complex pair), v⁴ + 1 and v⁴ − 5v² + 6 (biquadratics).
  for (auto c : std::vector<std::vector<int>>{{-2, 0, 1}, {1, 0, 1}, {1, 0, 0, 0, 1}, {6, 0, -5, 0, 1}, {0, -1, 0, 1}}) {
    const ExprId e = rs(c);
    auto x = testing_support::unstopped(rootsum_expand::expand_root_sums_or_stop(e, f.p));
    ASSERT_TRUE(x) << f.text(e);
    const ExprId s = rules::simplify(*x, f.p).value;
    EXPECT_FALSE(testing_support::unstopped(rootsum_expand::contains_root_sum_or_stop(s, f.p))) << f.text(s);
    // Derivatives agree (the closed form may differ by a constant).
    for (double t : {2.7, 3.9, 5.3}) {
      // The central difference is taken at points beyond 2.7, to the right of the largest real
      // root √3 ≈ 1.73, so x − v has a positive real part for each root and the logarithms stay
      // off their branch cut.
      const double h = 1e-6;
      const double want = (f.at(e, t + h) - f.at(e, t - h)) / (2 * h);
      const double got = (f.at(s, t + h) - f.at(s, t - h)) / (2 * h);
      // The tolerance grows with the expected derivative, and the added 1 keeps it from shrinking
      // to nothing when that derivative is near 0.
      EXPECT_NEAR(got, want, 1e-6 * (std::fabs(want) + 1)) << f.text(s);
    }
  }
  // v³ − 2
  EXPECT_FALSE(testing_support::unstopped(rootsum_expand::expand_root_sums_or_stop(rs({-2, 0, 0, 1}), f.p)));
  // A constant polynomial sums to 0.
  auto z = testing_support::unstopped(rootsum_expand::expand_root_sums_or_stop(f.p.root_sum(f.n(3), v, body), f.p));
  ASSERT_TRUE(z);
  EXPECT_EQ(f.text(*z), "0");
}

// The checked search and expansion: unstopped they answer a found RootSum
// and an expansion free of RootSum; under every
// way of stopping they answer the refusal left pending.
TEST(ExpandRootSums, CheckedFormsAnswerTheStop) {
  Fx f;
  const ExprId v = f.p.symbol("v", Domain::Complex);
  const ExprId body = f.p.mul({v, f.p.func("log", {f.p.add({f.x, f.p.mul({f.n(-1), v})})})});
  // Σ over v⁴ − 5v² + 6 = 0 (the roots ±√2, ±√3) of v·log(x − v).
  const ExprId e = f.p.root_sum(
      f.p.add({f.n(6), f.p.mul({f.n(-5), f.p.pow(v, f.n(2))}), f.p.pow(v, f.n(4))}), v, body);
  const auto found = rootsum_expand::contains_root_sum_or_stop(e, f.p);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(*found);
  const auto x = rootsum_expand::expand_root_sums_or_stop(e, f.p);
  // Two layers are tested: the outer one is empty when the budget stopped the work, the inner one
  // when no closed form was found.
  ASSERT_TRUE(x && *x);
  const auto absent = rootsum_expand::contains_root_sum_or_stop(**x, f.p);
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(*absent);
  // The sum at x = 5: Σ r·log(5 − r) over r = ±√2, ±√3.
  double want = 0;
  for (double r : {std::sqrt(2.0), -std::sqrt(2.0), std::sqrt(3.0), -std::sqrt(3.0)}) want += r * std::log(5 - r);
  // Here the value itself is compared, not the derivative, so a wrong additive constant would
  // show. At x = 5 each logarithm has a positive argument.
  EXPECT_NEAR(f.at(**x, 5.0), want, 1e-12);
  // A search polls every few thousand nodes: a sum of 5000 powers of x.
  std::vector<ExprId> powers;
  // The exponents differ, so the terms cannot be merged and the sum keeps its 5000 parts for the
  // search to walk.
  for (int i = 1; i <= 5000; ++i) powers.push_back(f.p.pow(f.x, f.n(i)));
  const ExprId big = f.p.add(powers);
  // Each entry turns success into nullopt and a stop into its error, which gives both functions
  // one signature although their results differ.
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"contains_root_sum", [&]() -> std::optional<budget::BudgetError> {
         auto r = rootsum_expand::contains_root_sum_or_stop(big, f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"expand_root_sums", [&]() -> std::optional<budget::BudgetError> {
         auto r = rootsum_expand::expand_root_sums_or_stop(e, f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(CleanUp, SquareRootPowersAndLikeTerms) {
  Fx f;
  using namespace rootsum_expand;
  const ExprId u = f.p.add({f.x, f.n(1)});
  const ExprId su = f.p.func("sqrt", {u});
  EXPECT_EQ(f.text(reduce_sqrt_powers(f.p.pow(su, f.n(2)), f.p)), f.text(f.p.pow(u, f.n(1))));
  // An odd power leaves one root over: u^(−3/2) = u^(−2)·u^(1/2).
  EXPECT_EQ(f.text(reduce_sqrt_powers(f.p.pow(su, f.n(-3)), f.p)), f.text(f.p.mul({f.p.pow(u, f.n(-2)), su})));
  // The power −1 is left alone instead of becoming u^(−1)·√u. The comparison is between node ids,
  // so the very same node must come back.
  EXPECT_EQ(reduce_sqrt_powers(f.p.pow(su, f.n(-1)), f.p), f.p.pow(su, f.n(-1)));
  const ExprId la = f.p.func("log", {f.x});
  EXPECT_EQ(f.text(collect_like_terms(f.p.add({f.p.mul({f.n(2), la}), f.p.mul({f.n(3), la})}), f.p)),
            f.text(f.p.mul({f.n(5), la})));
  // Cancelling coefficients, 1 − 1, must leave the plain constant 0 and not a product with a zero
  // factor.
  EXPECT_EQ(f.text(collect_like_terms(f.p.add({la, f.p.mul({f.n(-1), la})}), f.p)), "0");
  EXPECT_EQ(f.text(collect_like_terms(f.p.add({f.p.rational_i32(1, 2), f.p.rational_i32(1, 2), f.x}), f.p)),
            f.text(f.p.add({f.n(1), f.x})));
  EXPECT_EQ(alg_tower::fold_sqrt_minus_one_squares(f.p.pow(f.p.func("sqrt", {f.n(-1)}), f.n(2)), f.p), f.n(-1));
  const ExprId inside = f.p.func("f", {f.p.pow(f.p.func("sqrt", {f.n(-1)}), f.n(2))});
  // The same square that folds to −1 at the top level stays untouched inside the argument of f.
  EXPECT_EQ(alg_tower::fold_sqrt_minus_one_squares(inside, f.p), inside);
}

TEST(TermMaps, SumsDropZeros) {
  using rootsum_expand::TermMap;
  // The keys are exponents and may be negative. The entry for 0 already carries a zero
  // coefficient, to show that zeros in the input are dropped as well as those made by adding.
  const TermMap a{{-2, Rational(1, 2)}, {0, Rational(0, 1)}, {3, Rational(1, 1)}};
  const TermMap b{{3, Rational(-1, 1)}, {5, Rational(2, 3)}};
  // At key 3 the coefficients 1 and −1 cancel and the key disappears, while −2 and 5 each occur in
  // one map and pass through.
  const TermMap s = rootsum_expand::clone_term_map(a, b);
  EXPECT_EQ(s, (TermMap{{-2, Rational(1, 2)}, {5, Rational(2, 3)}}));
  // Adding an empty map is still not a plain copy, because the zero entry of a is removed.
  EXPECT_EQ(rootsum_expand::clone_term_map(a, {}), (TermMap{{-2, Rational(1, 2)}, {3, Rational(1, 1)}}));
}

}  // namespace
}  // namespace tessaryn::tools_test
