// The size bounds of expanded expressions against the sizes measured on
// the expanded polynomials.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/expansion_bound.h"
#include "poly/multipoly.h"
#include "../support/budget_stops.h"

namespace tessaryn::poly::expansion_bound_test {
namespace {

struct Case {
  std::string name;
  // The expression and its variables, built in the given pool.
  std::function<ExprId(ExprPool&, std::vector<ExprId>&)> build;
  // The bound on the terms may exceed the measured count at most this many
  // times (cancellation is not seen by any bound).
  double factor;
};

ExprId nested(ExprPool& p, ExprId base, int times) {
  ExprId e = base;
  for (int i = 0; i < times; ++i) e = p.mul({e, p.add({p.integer_i32(1), e})});
  return e;
}

std::vector<Case> cases() {
  auto sym = [](ExprPool& p, std::vector<ExprId>& v, int n) {
    for (int i = 0; i < n; ++i) v.push_back(p.symbol("v" + std::to_string(i), Domain::Real));
  };
  std::vector<Case> out;
  for (int k : {1, 3, 5, 8, 10}) {
    out.push_back({"nested x+1, " + std::to_string(k) + " levels",
                   [k, sym](ExprPool& p, std::vector<ExprId>& v) {
                     sym(p, v, 1);
                     return nested(p, p.add({v[0], p.integer_i32(1)}), k);
                   },
                   1.0});
    if (k <= 8) out.push_back({"nested x+y, " + std::to_string(k) + " levels",
                   [k, sym](ExprPool& p, std::vector<ExprId>& v) {
                     sym(p, v, 2);
                     return nested(p, p.add({v[0], v[1]}), k);
                   },
                   1.25});
  }
  for (int n : {2, 7, 20, 40}) {
    out.push_back({"(a+b+c+d+1)^" + std::to_string(n),
                   [n, sym](ExprPool& p, std::vector<ExprId>& v) {
                     sym(p, v, 4);
                     return p.pow(p.add({v[0], v[1], v[2], v[3], p.integer_i32(1)}), p.integer_i32(n));
                   },
                   1.0});
  }
  out.push_back({"(x+1)^50 (y+1)^50", [sym](ExprPool& p, std::vector<ExprId>& v) {
                   sym(p, v, 2);
                   return p.mul({p.pow(p.add({v[0], p.integer_i32(1)}), p.integer_i32(50)),
                                 p.pow(p.add({v[1], p.integer_i32(1)}), p.integer_i32(50))});
                 }, 1.0});
  out.push_back({"(x^2 + y^3)^10 + x y", [sym](ExprPool& p, std::vector<ExprId>& v) {
                   sym(p, v, 2);
                   const ExprId s = p.add({p.pow(v[0], p.integer_i32(2)), p.pow(v[1], p.integer_i32(3))});
                   return p.add({p.pow(s, p.integer_i32(10)), p.mul({v[0], v[1]})});
                 }, 1.0});
  out.push_back({"(3x - 7y + 2)^9 (x y - 5)^4", [sym](ExprPool& p, std::vector<ExprId>& v) {
                   sym(p, v, 2);
                   const ExprId a = p.add({p.mul({p.integer_i32(3), v[0]}), p.mul({p.integer_i32(-7), v[1]}),
                                           p.integer_i32(2)});
                   const ExprId b = p.add({p.mul({v[0], v[1]}), p.integer_i32(-5)});
                   return p.mul({p.pow(a, p.integer_i32(9)), p.pow(b, p.integer_i32(4))});
                 }, 2.0});
  out.push_back({"sum of (v_i + v_{i+1})^6 over six variables", [sym](ExprPool& p, std::vector<ExprId>& v) {
                   sym(p, v, 6);
                   std::vector<ExprId> terms;
                   for (int i = 0; i < 6; ++i)
                     terms.push_back(p.pow(p.add({v[i], v[(i + 1) % 6]}), p.integer_i32(6)));
                   return p.add(terms);
                 }, 1.3});
  return out;
}

class Bound : public ::testing::TestWithParam<Case> {};

TEST_P(Bound, IsAnUpperBoundWithinAFactorOfTheMeasuredSize) {
  ExprPool pool;
  std::vector<ExprId> vars;
  const ExprId e = GetParam().build(pool, vars);
  auto measured = MultiPoly::from_expr(e, vars, pool);
  ASSERT_TRUE(measured) << measured.error().message();
  const double terms = static_cast<double>(measured->terms.size());
  double bits = 0;
  for (const Term& t : measured->terms) bits = std::max(bits, static_cast<double>(t.coeff.bit_length()));
  ExpansionBounds bounds(pool);
  auto b = bounds.of(e);
  ASSERT_TRUE(b);
  EXPECT_GE(b->terms, terms);
  EXPECT_LE(b->terms, GetParam().factor * terms);
  // Every coefficient has at most the bits of the l1 bound, which exceeds
  // the largest by at most the bits of the number of terms (and twice as
  // much where signs cancel).
  EXPECT_GE(b->coefficient_bits() + 1.0, bits);
  EXPECT_LE(b->coefficient_bits(), GetParam().factor * (bits + std::log2(terms) + 2.0));
  EXPECT_EQ(b->den_bits, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Table, Bound, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string s;
                           for (char c : info.param.name) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return s + "_" + std::to_string(info.index);
                         });

// The byte estimate of a power of term maps (the admission of products and
// powers of expanded polynomials) against the bytes of the power computed.
TEST(Bound, ThePowerByteEstimateIsWithinAFactorOfTheMeasuredBytes) {
  ExprPool pool;
  std::vector<ExprId> v;
  for (int i = 0; i < 4; ++i) v.push_back(pool.symbol("v" + std::to_string(i), Domain::Real));
  auto bytes_of = [](const TermMap& t) {
    double b = 0;
    for (const Term& x : t)
      b += static_cast<double>(sizeof(Term)) + 4.0 * static_cast<double>(x.exp.size()) +
           8.0 * static_cast<double>(mpz_size(x.coeff.get()));
    return b;
  };
  auto i = [&pool](int k) { return pool.integer_i32(k); };
  struct Row {
    ExprId base;
    uint32_t e;
  };
  const std::vector<Row> rows = {
      {pool.add({v[0], v[1], v[2], v[3], i(1)}), 5},
      {pool.add({v[0], v[1], v[2], v[3], i(1)}), 20},
      {pool.add({v[0], v[1], v[2], v[3], i(1)}), 40},
      {pool.add({v[0], i(1)}), 200},
      {pool.add({pool.mul({i(3), v[0]}), pool.mul({i(-7), v[1]}), i(2)}), 30},
      {pool.add({pool.pow(v[0], i(1000)), v[1]}), 12},
  };
  for (const Row& r : rows) {
    auto base = MultiPoly::from_expr(r.base, v, pool);
    ASSERT_TRUE(base);
    auto pw = MultiPoly::pow(base->terms, r.e);
    ASSERT_TRUE(pw);
    const double measured = bytes_of(*pw);
    const double estimate = MultiPoly::power_bytes_estimate(base->terms, r.e);
    EXPECT_GE(estimate, measured) << r.e;
    EXPECT_LE(estimate, 4.0 * measured) << r.e;
  }
}

// The byte estimate of a product of term maps against the bytes of the
// product computed.
TEST(Bound, TheProductByteEstimateIsWithinAFactorOfTheMeasuredBytes) {
  ExprPool pool;
  std::vector<ExprId> v;
  for (int i = 0; i < 4; ++i) v.push_back(pool.symbol("v" + std::to_string(i), Domain::Real));
  auto bytes_of = [](const TermMap& t) {
    double b = 0;
    for (const Term& x : t)
      b += static_cast<double>(sizeof(Term)) + 4.0 * static_cast<double>(x.exp.size()) +
           8.0 * static_cast<double>(mpz_size(x.coeff.get()));
    return b;
  };
  auto i = [&pool](int k) { return pool.integer_i32(k); };
  auto pw = [&pool, &i](ExprId b, int e) { return pool.pow(b, i(e)); };
  const ExprId s5 = pool.add({v[0], v[1], v[2], v[3], i(1)});
  const ExprId h = pool.add({v[0], v[1]});
  struct Row {
    ExprId a, b;
    // Cancellation between the pairs is not seen: (x - y)(x + y) = x^2 - y^2.
    double factor;
  };
  const std::vector<Row> rows = {
      {pw(s5, 10), pw(s5, 12), 3.0},
      // Homogeneous factors: the band of total degrees holds the count.
      {pw(h, 40), pw(h, 35), 3.0},
      {pw(pool.add({v[0], i(1)}), 300), pw(pool.add({v[0], i(-1)}), 200), 3.0},
      {pool.add({pw(v[0], 1000), v[1], i(3)}), pw(pool.add({v[1], v[2], i(1)}), 20), 3.0},
      {pw(pool.add({v[0], pool.mul({i(-1), v[1]})}), 30), pw(h, 30), 4.0},
  };
  for (const Row& r : rows) {
    auto a = MultiPoly::from_expr(r.a, v, pool);
    auto b = MultiPoly::from_expr(r.b, v, pool);
    ASSERT_TRUE(a && b);
    auto prod = MultiPoly::mul_terms(a->terms, b->terms);
    ASSERT_TRUE(prod);
    const double measured = bytes_of(*prod);
    const double estimate = MultiPoly::product_bytes_estimate(a->terms, b->terms);
    EXPECT_GE(estimate, measured);
    EXPECT_LE(estimate, r.factor * measured) << estimate << " vs " << measured;
  }
}

TEST(Bound, TheNestedDagOfFortyLevelsIsBoundedByItsDegreeAtOnce) {
  // 2^40 + 1 terms of degree 2^40 in x; the tree has about 2^40 leaves, the
  // DAG about 120 nodes.
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = nested(pool, pool.add({x, pool.integer_i32(1)}), 40);
  ExpansionBounds bounds(pool);
  auto b = bounds.of(e);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->terms, std::ldexp(1.0, 40) + 1.0);
  EXPECT_EQ(b->total, std::ldexp(1.0, 40));
}

TEST(Bound, RationalCoefficientsCountTheirDenominators) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // (x/3 + 1/2)^5: denominators at most 6^5 over one common denominator.
  const ExprId e = pool.pow(pool.add({pool.mul({pool.intern(ExprData::rational(Rational(1, 3))), x}), pool.intern(ExprData::rational(Rational(1, 2)))}), pool.integer_i32(5));
  ExpansionBounds bounds(pool);
  auto b = bounds.of(e);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->terms, 6.0);
  EXPECT_NEAR(b->den_bits, 5.0 * std::log2(6.0), 1e-9);
  // The numerator over 6^5 is (2x + 3)^5, of l1 norm 5^5.
  EXPECT_NEAR(b->num_bits, 5.0 * std::log2(5.0), 1e-9);
}

// A walk long enough to poll the budget: unstopped the checked bound is
// the plain one; under every way of stopping it answers the refusal, and
// the plain form answers nothing.
TEST(ExpansionBounds, TheCheckedBoundAnswersTheWalksStop) {
  ExprPool pool;
  std::vector<ExprId> terms;
  for (int i = 0; i < 6000; ++i) terms.push_back(pool.symbol("s" + std::to_string(i), Domain::Real));
  const ExprId e = pool.add(terms);
  {
    ExpansionBounds plain(pool), checked(pool);
    auto want = plain.of(e);
    auto got = checked.of_or_stop(e);
    ASSERT_TRUE(want && got);
    EXPECT_EQ(got->terms, want->terms);
    EXPECT_EQ(got->total, want->total);
    EXPECT_EQ(got->degrees, want->degrees);
  }
  testing_support::expect_refusal_under_every_way(testing_support::FailingCalls<budget::BudgetError>{
      {"of_or_stop", [&]() -> std::optional<budget::BudgetError> {
         ExpansionBounds bounds(pool);
         auto b = bounds.of_or_stop(e);
         if (b) return std::nullopt;
         return b.error();
       }}});
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    ExpansionBounds bounds(pool);
    way.begin();
    EXPECT_FALSE(bounds.of(e).has_value()) << way.code;
    way.end();
    EXPECT_TRUE(budget::take_refusal().has_value()) << way.code;
  }
}

}  // namespace
}  // namespace tessaryn::poly::expansion_bound_test
