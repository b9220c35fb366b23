// Normal forms and S-polynomials: the divisor choice, the fraction-free and
// rational roads, the generic road.
#include <gtest/gtest.h>

#include "poly/groebner/reduce.h"
#include "poly_text.h"

namespace tessaryn::groebner::reduce_test {
namespace {

using testing::parse_poly;

const std::vector<std::string> kXY{"x", "y"};
GbPoly P(const std::string& s) { return parse_poly(s, kXY); }

TEST(Reduce, EdgeCases) {
  // Modulo nothing: unchanged (exact), primitive multiple (fraction-free).
  EXPECT_EQ(*reduce(P("3/2*x+3"), {}, MonomialOrder::Lex), P("3/2*x+3"));
  EXPECT_EQ(*Reducer::new_fraction_free({}, MonomialOrder::Lex).normal_form_fraction_free(P("3/2*x+3")), P("x+2"));
  // The constant 1 reduces everything to zero; zero keeps its variable count.
  const std::vector<GbPoly> one{P("1")};
  EXPECT_TRUE(reduce(P("x^3*y+7"), one, MonomialOrder::GrevLex)->is_zero());
  auto z = reduce(GbPoly(5), one, MonomialOrder::Lex);
  EXPECT_TRUE(z->is_zero());
  EXPECT_EQ(z->n_vars(), 5u);
  // x + y modulo x − 1/2: exactly y + 1/2; fraction-free 2y + 1.
  const std::vector<GbPoly> half{P("x-1/2")};
  EXPECT_EQ(*reduce(P("x+y"), half, MonomialOrder::Lex), P("y+1/2"));
  EXPECT_EQ(*Reducer::new_fraction_free(half, MonomialOrder::Lex).normal_form_fraction_free(P("x+y")), P("2*y+1"));
  // Every reducible term goes, not only the leading one.
  EXPECT_EQ(*reduce(P("x^2+x*y"), std::vector<GbPoly>{P("x-y")}, MonomialOrder::Lex), P("2*y^2"));
}

TEST(Reduce, DivisorChoice) {
  // The first step takes the lower index: x² modulo [x − 1, x − 2] and the
  // same two swapped.
  EXPECT_EQ(*reduce(P("x^2"), std::vector<GbPoly>{P("x-1"), P("x-2")}, MonomialOrder::Lex), P("1"));
  EXPECT_EQ(*reduce(P("x^2"), std::vector<GbPoly>{P("x-2"), P("x-1")}, MonomialOrder::Lex), P("4"));
  // The divisor of the previous term is tried first: under GrLex, x·y⁵ is
  // reduced by x·y − 2, then x²·y by it again (not by x² − 1 at index 0).
  const std::vector<GbPoly> g{P("x^2-1"), P("x*y-2")};
  EXPECT_EQ(*reduce(P("x*y^5+x^2*y"), g, MonomialOrder::GrLex), P("2*y^4+2*x"));
  const Reducer r = Reducer::new_rational(g, MonomialOrder::GrLex);
  EXPECT_EQ(r.find_divisor(Exponents{2, 1}, 0, std::nullopt), 0u);
  EXPECT_EQ(r.find_divisor(Exponents{2, 1}, 1, std::nullopt), 1u);
  EXPECT_EQ(r.find_divisor(Exponents{2, 1}, 0, 0u), 1u);
  EXPECT_FALSE(r.find_divisor(Exponents{0, 3}, 0, std::nullopt));
}

TEST(Reduce, SPolynomials) {
  // S(x² − y, x·y − 1) in Lex is x − y² before reduction.
  EXPECT_EQ(spoly(P("x^2-y"), P("x*y-1"), MonomialOrder::Lex), P("x-y^2"));
  EXPECT_TRUE(spoly(P("x"), GbPoly(2), MonomialOrder::Lex).is_zero());
}

TEST(Reduce, ReducerEditsAndTheGenericRoad) {
  Reducer r = Reducer::new_fraction_free(std::vector<GbPoly>{P("x-1")}, MonomialOrder::Lex);
  EXPECT_TRUE(r.normal_form(P("x^3-1"))->is_zero());
  r.push(P("y^2+1"));
  EXPECT_EQ(*r.normal_form(P("x*y^2")), P("-1"));
  r.replace(0, P("x+1"));
  EXPECT_EQ(*r.normal_form(P("x*y^2")), P("1"));
  r.remove(1);
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(*r.normal_form(P("x*y^2")), P("-1*y^2"));
  // Elements over different variable counts: plain GbPoly arithmetic, where
  // divisibility needs equal lengths.
  const GbPoly x1 = GbPoly::from_terms(1, {{{1}, Rational(1, 1)}, {{0}, Rational(-2, 1)}});
  const std::vector<GbPoly> mixed{x1, P("y-3")};
  auto nf = reduce(P("x*y+y"), mixed, MonomialOrder::Lex);
  EXPECT_EQ(*nf, P("3*x+3"));
  EXPECT_EQ(*normal_form_generic(P("x*y+y"), mixed, MonomialOrder::Lex), P("3*x+3"));
}

}  // namespace
}  // namespace tessaryn::groebner::reduce_test
