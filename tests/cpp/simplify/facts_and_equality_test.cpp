// Texts of assumption facts, and the structural equality that interning
// relies on for the nodes the rules build.
#include <gtest/gtest.h>

#include <cmath>

#include "simplify/assumption_fact.h"

namespace tessaryn::facts_and_equality_test {
namespace {

TEST(AssumptionFacts, Texts) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId s = p.add({x, p.integer_i32(1)});
  EXPECT_EQ(AssumptionFact::non_zero(x).to_string(p), "x \u2260 0");
  EXPECT_EQ(AssumptionFact::positive(s).to_string(p), "(x + 1) > 0");
  // Any kind other than 0 and 1 reads as membership of the fact's domain.
  AssumptionFact f{7, Domain::Positive, x};
  EXPECT_EQ(f.to_string(p), "x \u2208 Positive");
  const char* names[] = {"Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero"};
  for (int d = 0; d < 6; ++d) {
    EXPECT_EQ(AssumptionFact::in_domain(x, static_cast<Domain>(d)).to_string(p), std::string("x \u2208 ") + names[d]);
  }
  EXPECT_EQ(f, AssumptionFact::in_domain(x, Domain::Positive));
  EXPECT_FALSE(AssumptionFact::positive(x) == AssumptionFact::non_zero(x));
}

TEST(NodeEquality, FloatsAndOperandOrder) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  EXPECT_EQ(p.float_f64(53, 0.0), p.float_f64(53, -0.0));
  EXPECT_EQ(p.float_f64(53, NAN), p.float_f64(53, NAN));
  EXPECT_NE(p.float_f64(53, 1.0), p.float_f64(64, 1.0));
  EXPECT_NE(p.intern(ExprData::add(IdVec{x, y})), p.intern(ExprData::add(IdVec{y, x})));
  EXPECT_EQ(p.add({y, x}), p.add({x, y}));
}

}  // namespace
}  // namespace tessaryn::facts_and_equality_test
