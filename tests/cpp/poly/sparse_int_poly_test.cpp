// SparseIntPoly: powers by repeated squaring and the log2 of the one-norm.
// Expected coefficients and logarithms were computed with SymPy and mpmath.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "budget/budget.h"
#include "poly/expand.h"

namespace tessaryn::poly::sparse_int_poly_test {
namespace {

using Terms = SparseIntPoly::Terms;

Terms terms(std::initializer_list<std::pair<uint32_t, const char*>> list) {
  Terms t;
  for (const auto& [e, c] : list) t.emplace(e, *Integer::from_string(c));
  return t;
}

std::map<uint32_t, std::string> text(const Terms& t) {
  std::map<uint32_t, std::string> out;
  for (const auto& [e, c] : t) out.emplace(e, c.to_string());
  return out;
}

TEST(SparseIntPoly, PowTable) {
  const Terms x_plus_1 = terms({{0, "1"}, {1, "1"}});
  const Terms zero;
  // (3x^5 - 2x + 7)^7 and (x - 1)^13 from SymPy.
  const Terms p = terms({{0, "7"}, {1, "-2"}, {5, "3"}});
  const Terms p7 = terms({{35, "2187"},     {31, "-10206"},   {30, "35721"},    {27, "20412"},    {26, "-142884"},
                          {25, "250047"},   {23, "-22680"},   {22, "238140"},   {21, "-833490"},  {20, "972405"},
                          {19, "15120"},    {18, "-211680"},  {17, "1111320"},  {16, "-2593080"}, {15, "2262897"},
                          {14, "105840"},   {13, "-740880"},  {12, "2593080"},  {11, "-4536546"}, {10, "3148299"},
                          {9, "246960"},    {8, "-1152480"},  {7, "3025132"},   {6, "-4232228"},  {5, "2437701"},
                          {4, "192080"},    {3, "-672280"},   {2, "1411788"},   {1, "-1647086"},  {0, "823543"}});
  const Terms xm1_13 = terms({{13, "1"},    {12, "-13"},  {11, "78"},  {10, "-286"}, {9, "715"},
                              {8, "-1287"}, {7, "1716"},  {6, "-1716"}, {5, "1287"}, {4, "-715"},
                              {3, "286"},   {2, "-78"},   {1, "13"},   {0, "-1"}});
  const struct {
    const char* what;
    Terms base;
    uint32_t n;
    Terms want;
  } cases[] = {
      {"(x+1)^2", x_plus_1, 2, terms({{0, "1"}, {1, "2"}, {2, "1"}})},
      {"(x+1)^0", x_plus_1, 0, terms({{0, "1"}})},
      {"(x+1)^1", x_plus_1, 1, x_plus_1},
      {"0^0", zero, 0, terms({{0, "1"}})},
      {"0^1", zero, 1, zero},
      {"0^3", zero, 3, zero},
      {"(3x^5-2x+7)^7", p, 7, p7},
      {"(x-1)^13", terms({{0, "-1"}, {1, "1"}}), 13, xm1_13},
      {"(2x^(2^30))^3", terms({{1u << 30, "2"}}), 3, terms({{3u << 30, "8"}})},
  };
  for (const auto& c : cases) {
    auto r = SparseIntPoly::pow(c.base, c.n);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(text(*r), text(c.want)) << c.what;
  }
}

TEST(SparseIntPoly, PowRefusesExponentsBeyond32Bits) {
  // x^(2^31) squared has the exponent 2^32.
  for (uint32_t n : {2u, 3u, 5u}) {
    auto r = SparseIntPoly::pow(terms({{1u << 31, "1"}}), n);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().code(), "E-POLY-004");
  }
  // The largest exponent still fits: x^(2^32 - 1) = (x^65535)^65537 is refused
  // only one step further.
  auto top = SparseIntPoly::pow(terms({{65535, "1"}}), 65537);
  ASSERT_TRUE(top);
  EXPECT_EQ(text(*top), text(terms({{UINT32_MAX, "1"}})));
  EXPECT_FALSE(SparseIntPoly::pow(terms({{65535, "1"}}), 65538));
}

TEST(SparseIntPoly, Log2OneNormTable) {
  const struct {
    const char* what;
    Terms p;
    double want;
  } cases[] = {
      {"zero", {}, 0.0},
      {"-1", terms({{0, "-1"}}), 0.0},
      {"3x^2 - 5", terms({{0, "-5"}, {2, "3"}}), 3.0},
      // mpmath: log2(12345678901234567890123 + 98765432109876543210987654321 + 1)
      {"large", terms({{0, "-98765432109876543210987654321"}, {3, "12345678901234567890123"}, {40, "-1"}}),
       96.3179930242354160991484799092},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(SparseIntPoly::log2_one_norm(c.p), c.want, 1e-12 * (1 + c.want)) << c.what;
  }
}

TEST(SparseIntPoly, Log2OneNormBeyondDoubleRange) {
  // log2(10^400 + 3), from mpmath.
  Terms p;
  p.emplace(0, Integer(3));
  p.emplace(7, *Integer::from_string("1" + std::string(400, '0')));
  EXPECT_NEAR(SparseIntPoly::log2_one_norm(p), 1328.7712379549449391481277718, 1e-9);
}

// A product of sparse maps polls the budget by the work of its coefficient
// products: a cancel comes back as the conversion's stop carrying the
// refusal left pending; unstopped, the product is the exact one.
TEST(SparseIntPoly, AStoppedMapProductAnswersTheRefusal) {
  expand::RationalMap a, b;
  for (uint32_t i = 0; i < 90; ++i) {
    a[2 * i] = Rational(static_cast<long>(i) + 1, 3);
    b[i] = Rational(-1, static_cast<long>(i) + 2);
  }
  budget::request_cancel();
  auto stopped = expand::mul_rational_maps(a, b);
  budget::clear_cancel();
  const std::optional<budget::BudgetError> refusal = budget::take_refusal();
  ASSERT_FALSE(stopped.has_value());
  ASSERT_NE(stopped.error().budget_refusal(), nullptr);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*stopped.error().budget_refusal(), *refusal);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
  auto product = expand::mul_rational_maps(a, b);
  ASSERT_TRUE(product.has_value());
  // The coefficient of x^d is the sum over 2i + j = d of (i + 1)/3 · (−1/(j + 2)).
  for (uint32_t d : {0u, 7u, 100u, 267u}) {
    Rational want;
    for (uint32_t i = 0; i < 90; ++i) {
      if (2 * i > d || d - 2 * i >= 90) continue;
      want += Rational(static_cast<long>(i) + 1, 3) * Rational(-1, static_cast<long>(d - 2 * i) + 2);
    }
    const auto it = product->find(d);
    EXPECT_EQ(it == product->end() ? Rational() : it->second, want) << d;
  }
  EXPECT_FALSE(budget::take_refusal().has_value());
}

}  // namespace
}  // namespace tessaryn::poly::sparse_int_poly_test
