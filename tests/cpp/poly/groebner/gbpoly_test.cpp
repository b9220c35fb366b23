// GbPoly: order comparisons, arithmetic, powers with their size admission,
// and the conversions from and to expressions.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "budget/budget.h"
#include "poly/groebner/gbpoly.h"
#include "poly/groebner/reduce.h"

namespace tessaryn::groebner::gbpoly_test {
namespace {

Rational q(long n, long d = 1) { return Rational(n, d); }

TEST(MonomialOrder, RankingTable) {
  struct Row {
    Exponents a, b;
    int lex, grlex, grevlex;  // sign of compare(a, b)
  };
  const Row rows[] = {
      {{1, 0, 1}, {0, 2, 0}, 1, 1, -1},  // x1·x3 against x2²
      {{1, 0}, {0, 5}, 1, -1, -1},
      {{2, 1}, {2, 1}, 0, 0, 0},
      {{0, 0, 3}, {1, 1, 0}, -1, 1, 1},
      {{1, 2, 0}, {2, 0, 1}, -1, -1, 1},
      // Vectors of different lengths follow the rules literally.
      {{2}, {0, 2}, 1, 1, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(MonomialOrder(MonomialOrder::Lex).compare(r.a, r.b) <=> 0, r.lex <=> 0);
    EXPECT_EQ(MonomialOrder(MonomialOrder::GrLex).compare(r.a, r.b) <=> 0, r.grlex <=> 0);
    EXPECT_EQ(MonomialOrder(MonomialOrder::GrevLex).compare(r.a, r.b) <=> 0, r.grevlex <=> 0);
    // The order keys rank the same way under the natural order of lists.
    for (MonomialOrder o : {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GrevLex}) {
      if (r.a.size() != r.b.size()) continue;
      const auto ka = OrderKey::of(o, r.a), kb = OrderKey::of(o, r.b);
      EXPECT_EQ(ka <=> kb, o.compare(r.a, r.b)) << o.name();
      EXPECT_EQ(OrderKey::to_exponents(o, ka), r.a);
    }
  }
  // Degrees are summed in 64 bits inside comparisons.
  const uint32_t big = std::numeric_limits<uint32_t>::max();
  EXPECT_TRUE(MonomialOrder(MonomialOrder::GrevLex).compare(Exponents{big, big}, Exponents{big, 0}) > 0);
  EXPECT_EQ(OrderKey::of(MonomialOrder::GrevLex, Exponents{1, 2}), (std::vector<uint32_t>{3, ~2u, ~1u}));
  EXPECT_EQ(OrderKey::of_product(MonomialOrder::GrLex, Exponents{1, 2}, Exponents{3, 0}),
            (std::vector<uint32_t>{6, 4, 2}));
}

TEST(MonomialOrder, Names) {
  EXPECT_EQ(MonomialOrder::from_name("lex"), MonomialOrder(MonomialOrder::Lex));
  EXPECT_EQ(MonomialOrder::from_name("GrLex"), MonomialOrder(MonomialOrder::GrLex));
  EXPECT_EQ(MonomialOrder::from_name("DegRevLex"), MonomialOrder(MonomialOrder::GrevLex));
  EXPECT_EQ(MonomialOrder::from_name("grevlex")->name(), "grevlex");
  EXPECT_FALSE(MonomialOrder::from_name("revlex"));
  EXPECT_FALSE(MonomialOrder::from_name(""));
}

TEST(GbPoly, StorageOrderLeadingTermsAndArithmetic) {
  // x² − 3y over [x, y].
  const GbPoly p = GbPoly::from_terms(2, {{{2, 0}, q(1)}, {{0, 1}, q(-3)}});
  ASSERT_EQ(p.n_terms(), 2u);
  EXPECT_EQ(p.terms()[0].exp, (Exponents{0, 1}));
  EXPECT_EQ(p.terms()[0].coeff, q(-3));
  for (MonomialOrder o : {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GrevLex})
    EXPECT_EQ(p.leading_term(o)->exp, (Exponents{2, 0}));
  // (x + 1) + (−x) = 1; x·0 = 0; x^0 = 0^0 = 1.
  const GbPoly x = GbPoly::monomial({1}, q(1));
  const GbPoly s = GbPoly::add(GbPoly::add(x, GbPoly::constant(q(1), 1)), GbPoly::neg(x));
  EXPECT_EQ(s, GbPoly::constant(q(1), 1));
  EXPECT_TRUE(GbPoly::mul(x, GbPoly(1))->is_zero());
  EXPECT_EQ(*GbPoly::pow(x, 0), GbPoly::constant(q(1), 1));
  EXPECT_EQ(*GbPoly::pow(GbPoly(1), 0), GbPoly::constant(q(1), 1));
  EXPECT_TRUE(GbPoly::constant(q(0), 3).is_zero());
  // (x + y)^3 and its monic form.
  const GbPoly xy = GbPoly::from_terms(2, {{{1, 0}, q(2)}, {{0, 1}, q(1)}});
  const GbPoly cube = *GbPoly::pow(xy, 3);
  EXPECT_EQ(cube.n_terms(), 4u);
  EXPECT_EQ(cube.leading_term(MonomialOrder::Lex)->coeff, q(8));
  const GbPoly m = GbPoly::make_monic(cube, MonomialOrder::Lex);
  EXPECT_EQ(m.leading_term(MonomialOrder::Lex)->coeff, q(1));
  EXPECT_EQ(m.terms()[0].coeff, q(1, 8));  // y³
  EXPECT_EQ(GbPoly::degree_in(cube, 0), 3u);
  EXPECT_EQ(GbPoly::degree_in(cube, 5), 0u);
  EXPECT_EQ(GbPoly::total_degree(cube), 3u);
}

TEST(GbPoly, ExponentOverflowAndPowerAdmission) {
  const uint32_t top = std::numeric_limits<uint32_t>::max();
  const GbPoly x = GbPoly::monomial({1, 0}, q(1));
  auto big = GbPoly::pow(x, top);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->terms()[0].exp, (Exponents{top, 0}));
  auto over = GbPoly::mul(*big, x);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, exponent_too_large_message());
  EXPECT_FALSE(over.error().refusal);
  // (x + y)^(2^32 − 1) would have 2^32 terms: refused before any product.
  const GbPoly s = GbPoly::from_terms(2, {{{1, 0}, q(1)}, {{0, 1}, q(1)}});
  auto refused = GbPoly::pow(s, top);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().refusal);
  EXPECT_EQ(refused.error().refusal->kind(), budget::BudgetError::Kind::ResultTooLarge);
  EXPECT_TRUE(budget::take_refusal().has_value());
  // (2x)^(2^31) has a coefficient of 2^31 bits: refused by the bit admission.
  auto wide = GbPoly::pow(GbPoly::monomial({1, 0}, q(2)), 1u << 31);
  ASSERT_FALSE(wide.has_value());
  EXPECT_TRUE(wide.error().refusal);
  budget::take_refusal();
  // Entries past 2^32 − 1 in the result: the exponent message.
  auto far = GbPoly::pow(GbPoly::monomial({2, 0}, q(1)), 1u << 31);
  ASSERT_FALSE(far.has_value());
  EXPECT_EQ(far.error().message, exponent_too_large_message());
}

// The size estimate of a power against the bytes of the power computed: an
// upper bound, at most a few times the measured size, for a table of bases.
TEST(GbPoly, PowerSizeEstimateIsWithinAFactorOfTheMeasuredBytes) {
  auto bytes_of = [](const GbPoly& p) {
    double b = 0;
    for (const GbTerm& t : p.terms())
      b += static_cast<double>(sizeof(GbTerm)) + 4.0 * static_cast<double>(t.exp.size()) +
           8.0 * static_cast<double>(mpz_size(mpq_numref(t.coeff.get())) + mpz_size(mpq_denref(t.coeff.get())));
    return b;
  };
  const GbPoly five = GbPoly::from_terms(
      4, {{{1, 0, 0, 0}, q(1)}, {{0, 1, 0, 0}, q(1)}, {{0, 0, 1, 0}, q(1)}, {{0, 0, 0, 1}, q(1)}, {{0, 0, 0, 0}, q(1)}});
  const GbPoly fractions = GbPoly::from_terms(2, {{{1, 0}, q(1, 3)}, {{0, 1}, q(1, 2)}, {{0, 0}, q(-1, 5)}});
  const GbPoly sparse = GbPoly::from_terms(2, {{{2, 0}, q(1)}, {{0, 1}, q(3)}});
  const GbPoly difference = GbPoly::from_terms(2, {{{1, 0}, q(1)}, {{0, 1}, q(-1)}});
  const GbPoly linear = GbPoly::from_terms(1, {{{1}, q(1)}, {{0}, q(1)}});
  struct Row {
    const GbPoly* base;
    uint32_t e;
  };
  for (const Row& r : {Row{&five, 5}, Row{&five, 20}, Row{&five, 40}, Row{&fractions, 9}, Row{&fractions, 40},
                       Row{&sparse, 30}, Row{&difference, 25}, Row{&linear, 200}}) {
    auto pw = GbPoly::pow(*r.base, r.e);
    ASSERT_TRUE(pw) << pw.error().message;
    const double measured = bytes_of(*pw);
    const double estimate = GbPoly::power_bytes_estimate(*r.base, r.e);
    EXPECT_GE(estimate, measured) << r.e;
    EXPECT_LE(estimate, 4.0 * measured) << r.e;
    // FLINT's power and repeated products agree.
    if (r.e <= 30) {
      GbPoly slow = GbPoly::constant(q(1), r.base->n_vars());
      for (uint32_t i = 0; i < r.e; ++i) slow = *GbPoly::mul(slow, *r.base);
      EXPECT_EQ(slow, *pw) << r.e;
    }
  }
}

// The text a product, power or conversion past 2^32 − 1 reports: the
// polynomial layer's exponent-overflow message tagged with its code.
TEST(GbPoly, ExponentTooLargeText) {
  EXPECT_EQ(exponent_too_large_message(),
            "exponent or degree too large to represent exactly (an exponent or total degree above 2^32 − 1 = "
            "4294967295, or a dense univariate degree above the memory ceiling) (E-POLY-004)");
}

class GbPolyConversion : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  std::vector<ExprId> xy{x, y};

  std::string refusal(ExprId e) {
    auto r = GbPoly::from_expr_over_vars(e, xy, pool);
    EXPECT_FALSE(r.has_value());
    if (r) return {};
    EXPECT_EQ(r.error().code(), "E-SOLVE-001");
    return r.error().message();
  }
  ExprId integer(long v) { return pool.integer(Integer(v)); }
};

TEST_F(GbPolyConversion, Texts) {
  EXPECT_EQ(refusal(pool.add({x, pool.symbol("z", Domain::Real)})),
            "not a polynomial: free symbol 'z' not in variable list");
  EXPECT_EQ(refusal(pool.func("sin", {x})), "not a polynomial: function 'sin' is not a polynomial");
  EXPECT_EQ(refusal(pool.pow(x, y)), "not a polynomial: symbolic or non-integer exponent");
  EXPECT_EQ(refusal(pool.pow(x, pool.rational_i32(1, 2))), "not a polynomial: symbolic or non-integer exponent");
  EXPECT_EQ(refusal(pool.pow(x, pool.float_f64(53, 2.0))), "not a polynomial: symbolic or non-integer exponent");
  EXPECT_EQ(refusal(pool.pow(x, integer(-1))), "not a polynomial: negative exponent -1 in polynomial");
  EXPECT_EQ(refusal(pool.pow(x, pool.integer(Integer::pow2(32)))),
            "not a polynomial: " + exponent_too_large_message());
  // The exponent is examined before the base.
  EXPECT_EQ(refusal(pool.pow(pool.func("sin", {x}), y)), "not a polynomial: symbolic or non-integer exponent");
  EXPECT_EQ(refusal(pool.add({x, pool.float_f64(53, std::numeric_limits<double>::infinity())})),
            "not a polynomial: non-finite float inf has no exact rational value");
  EXPECT_EQ(refusal(pool.mul({x, pool.float_f64(53, -std::numeric_limits<double>::infinity())})),
            "not a polynomial: non-finite float -inf has no exact rational value");
  EXPECT_EQ(refusal(pool.big_o(x)), "not a polynomial: unsupported expression node");
  // The first failing operand of a sum.
  EXPECT_EQ(refusal(pool.add({pool.func("cos", {x}), pool.symbol("w", Domain::Real)})),
            "not a polynomial: function 'cos' is not a polynomial");
}

// A conversion whose power or product the budget refuses or stops answers
// Stopped carrying the refusal recorded on the thread (its code and text),
// not a refusal of the input: a power too large to form, a number raised
// past the bit admission, and a product under a cancel.
TEST_F(GbPolyConversion, AStopIsAnsweredAsTheRefusal) {
  std::vector<ExprId> terms;
  for (long i = 0; i < 120; ++i)
    terms.push_back(pool.mul({integer(i + 1), pool.pow(x, integer(i)), pool.pow(y, integer(i % 7))}));
  const ExprId sum = pool.add(terms);
  struct Case {
    const char* what;
    ExprId expr;
    bool cancel;
    const char* code;
  };
  const Case cases[] = {
      {"(x + y)^(2^32 - 1)", pool.pow(pool.add({x, y}), pool.integer(Integer(4294967295L))), false, "E-BUDGET-006"},
      {"x * 3^(2^40)", pool.mul({x, pool.pow(integer(3), pool.integer(Integer::pow2(40)))}), false, "E-BUDGET-006"},
      {"a product of 120-term sums, cancelled", pool.mul({sum, pool.add({sum, y})}), true, "E-BUDGET-003"},
  };
  for (const Case& c : cases) {
    if (c.cancel) budget::request_cancel();
    auto r = GbPoly::from_expr_over_vars(c.expr, xy, pool);
    if (c.cancel) budget::clear_cancel();
    const std::optional<budget::BudgetError> refusal = budget::take_refusal();
    ASSERT_FALSE(r.has_value()) << c.what;
    ASSERT_TRUE(refusal.has_value()) << c.what;
    EXPECT_EQ(r.error().kind(), poly::ConversionError::Kind::Stopped) << c.what;
    ASSERT_NE(r.error().budget_refusal(), nullptr) << c.what;
    EXPECT_EQ(*r.error().budget_refusal(), *refusal) << c.what;
    EXPECT_EQ(r.error().code(), c.code) << c.what;
    EXPECT_EQ(r.error().message(), refusal->message()) << c.what;
  }
  // Unstopped, the product converts; an exponent past 32 bits is still the
  // input's refusal.
  EXPECT_TRUE(GbPoly::from_expr_over_vars(cases[2].expr, xy, pool).has_value());
  EXPECT_EQ(refusal(pool.pow(x, pool.integer(Integer::pow2(40)))), "not a polynomial: " + exponent_too_large_message());
  EXPECT_FALSE(budget::stopped());
}

TEST_F(GbPolyConversion, ValuesAndReadBack) {
  // x·y² + 3x − 1/2 + 0.25.
  const ExprId e = pool.add({pool.mul({x, pool.pow(y, integer(2))}), pool.mul({integer(3), x}),
                             pool.rational_i32(-1, 2), pool.float_f64(53, 0.25)});
  auto p = GbPoly::from_expr_over_vars(e, xy, pool);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, GbPoly::from_terms(2, {{{1, 2}, q(1)}, {{1, 0}, q(3)}, {{0, 0}, q(-1, 4)}}));
  // Shared sub-expressions and deep nesting (an explicit stack).
  ExprId deep = x;
  for (int i = 0; i < 20000; ++i) deep = pool.pow(pool.add({deep, integer(1)}), integer(1));
  auto d = GbPoly::from_expr_over_vars(deep, xy, pool);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, GbPoly::from_terms(2, {{{1, 0}, q(1)}, {{0, 0}, q(20000)}}));
  // Back to expressions.
  EXPECT_EQ(GbPoly::to_expr(GbPoly(2), xy, pool), integer(0));
  EXPECT_EQ(GbPoly::to_expr(GbPoly::monomial({1, 0}, q(1)), xy, pool), x);
  EXPECT_EQ(GbPoly::to_expr(GbPoly::monomial({1, 0}, q(1, 2)), xy, pool), pool.mul({pool.rational_i32(1, 2), x}));
  EXPECT_EQ(GbPoly::to_expr(GbPoly::monomial({0, 2}, q(-1)), xy, pool),
            pool.mul({integer(-1), pool.pow(y, integer(2))}));
  EXPECT_FALSE(GbPoly::to_expr(GbPoly::monomial({0, 1}, q(1)), std::vector<ExprId>{x}, pool));
  EXPECT_TRUE(GbPoly::to_expr(GbPoly::monomial({2, 0}, q(1)), std::vector<ExprId>{x}, pool));
  // Round trip.
  auto back = GbPoly::from_expr_over_vars(*GbPoly::to_expr(*p, xy, pool), xy, pool);
  EXPECT_EQ(*back, *p);
  // The list conversion stops at the first failure with its text.
  const ExprId list[] = {x, pool.func("exp", {y}), pool.symbol("z", Domain::Real)};
  auto l = GbPoly::from_expr_list(list, xy, pool);
  ASSERT_FALSE(l.has_value());
  EXPECT_EQ(l.error(), "not a polynomial: function 'exp' is not a polynomial");
}

}  // namespace
}  // namespace tessaryn::groebner::gbpoly_test
