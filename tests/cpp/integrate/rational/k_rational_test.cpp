// Rational functions over K = ℚ(√2) (t² = 2): rational parts, polynomial
// parts and logarithms at the roots of a log denominator of degree at most
// two, each checked against a hand-derived antiderivative.
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../support/budget_stops.h"
#include "budget/budget.h"
#include "integrate/rational/k_rational.h"

namespace tessaryn::k_rational_test {
namespace {

// The integral over K of a run that must not stop.
std::optional<k_rational_integrate::KRationalIntegral> integrate_rational_over_nf(const numfield::NumberField& k,
                                                                                  number_field::NfDescriptor desc,
                                                                                  const NfPoly& a, const NfPoly& d) {
  return testing_support::unstopped(k_rational_integrate::integrate_rational_over_nf_or_stop(k, desc, a, d));
}

struct K2 {
  numfield::NumberField k = *numfield::NumberField::make(RatUniPoly{Rational(-2, 1), Rational(), Rational(1, 1)});
  NfElem c(long v) { return k.from_i64(v); }
  NfElem q(long a, long b) { return k.coords_of(Rational(a, b)); }
  NfElem t() { return k.reduce(RatUniPoly{Rational(), Rational(1, 1)}); }  // √2
  number_field::NfDescriptor desc{number_field::kQuadraticFieldTag, 2};
  NfPoly mul(const NfPoly& a, const NfPoly& b) { return NfPolyOps::mul(k, a, b); }
  NfPoly lin(const NfElem& a) { return NfPoly{k.neg(a), c(1)}; }  // x − a
  bool eq(const NfPoly& a, const NfPoly& b) { return NfPolyOps::eq(NfPolyOps::trim(a), NfPolyOps::trim(b)); }
};

TEST(KRational, LogarithmsAtRootsInTheField) {
  K2 f;
  // 1/(x − √2): one logarithm, coefficient 1 at the root √2.
  auto r = integrate_rational_over_nf(f.k, f.desc, NfPoly{f.c(1)}, f.lin(f.t()));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->numerator.empty());
  ASSERT_EQ(r->log_terms.size(), 1u);
  EXPECT_EQ(r->log_terms[0].coefficient, f.c(1));
  EXPECT_EQ(r->log_terms[0].root, f.t());
  // 1/(x² − 2): roots ±√2 with residues ±1/(2√2) = ±√2/4.
  auto s = integrate_rational_over_nf(f.k, f.desc, NfPoly{f.c(1)}, NfPoly{f.c(-2), f.c(0), f.c(1)});
  ASSERT_TRUE(s);
  ASSERT_EQ(s->log_terms.size(), 2u);
  EXPECT_EQ(f.k.add(s->log_terms[0].coefficient, s->log_terms[1].coefficient), NfElem{});
  const NfElem quarter_t = f.k.mul(f.q(1, 4), f.t());
  for (const auto& lt : s->log_terms)
    EXPECT_EQ(lt.coefficient, lt.root == f.t() ? quarter_t : f.k.neg(quarter_t));
  // 1/(x² − 3): √3 is not in ℚ(√2).
  EXPECT_FALSE(integrate_rational_over_nf(f.k, f.desc, NfPoly{f.c(1)}, NfPoly{f.c(-3), f.c(0), f.c(1)}));
  // The descriptor is handed to the root finder: a general-field tag finds
  // the same roots; a tag-0 descriptor naming another field finds none.
  auto g = integrate_rational_over_nf(f.k, {number_field::kGeneralFieldTag, 0}, NfPoly{f.c(1)},
                                      NfPoly{f.c(-2), f.c(0), f.c(1)});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->log_terms.size(), 2u);
  EXPECT_FALSE(integrate_rational_over_nf(f.k, {number_field::kQuadraticFieldTag, 3}, NfPoly{f.c(1)},
                                          NfPoly{f.c(-2), f.c(0), f.c(1)}));
  // A cubic log denominator is out of reach.
  EXPECT_FALSE(integrate_rational_over_nf(f.k, f.desc, NfPoly{f.c(1)}, NfPoly{f.c(1), f.c(0), f.c(0), f.c(1)}));
}

TEST(KRational, RationalAndPolynomialParts) {
  K2 f;
  // (x² + 1)/x² = 1 + 1/x²: x − 1/x = (x² − 1)/x.
  auto r = integrate_rational_over_nf(f.k, f.desc, NfPoly{f.c(1), f.c(0), f.c(1)}, NfPoly{f.c(0), f.c(0), f.c(1)});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->log_terms.empty());
  EXPECT_TRUE(f.eq(r->numerator, NfPoly{f.c(-1), f.c(0), f.c(1)}));
  EXPECT_TRUE(f.eq(r->denominator, NfPoly{f.c(0), f.c(1)}));
  // 1/(x − √2)³: −1/2 over (x − √2)².
  const NfPoly l = f.lin(f.t());
  auto c = integrate_rational_over_nf(f.k, f.desc, NfPoly{f.c(1)}, f.mul(l, f.mul(l, l)));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->log_terms.empty());
  EXPECT_TRUE(f.eq(c->numerator, NfPoly{f.q(-1, 2)}));
  EXPECT_TRUE(f.eq(c->denominator, f.mul(l, l)));
  // 2(x − √2)/(x − √2)² behaves like 2/(x − √2).
  auto d = integrate_rational_over_nf(f.k, f.desc, NfPolyOps::scale(f.k, l, f.c(2)), f.mul(l, l));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->log_terms.size(), 1u);
  EXPECT_EQ(d->log_terms[0].coefficient, f.c(2));
  // Constant denominators and multiples of D decline.
  EXPECT_FALSE(integrate_rational_over_nf(f.k, f.desc, NfPoly{f.c(1)}, NfPoly{f.c(3)}));
  EXPECT_FALSE(integrate_rational_over_nf(f.k, f.desc, f.mul(l, l), l));
}

TEST(KRational, EvaluationAndCommonDenominator) {
  K2 f;
  // (x² + x·√2 + 1) at √2: 2 + 2 + 1 = 5.
  EXPECT_EQ(k_rational_integrate::nf_poly_eval(f.k, NfPoly{f.c(1), f.t(), f.c(1)}, f.t()), f.c(5));
  EXPECT_TRUE(k_rational_integrate::nf_poly_eval(f.k, NfPoly{}, f.t()).empty());
  const NfPoly l = f.lin(f.t());
  std::vector<k_rational_integrate::HermiteTerm> terms{{NfPoly{f.c(1)}, l, 1}, {NfPoly{f.c(1)}, l, 1}};
  const auto cd = k_rational_integrate::common_denominator(terms, NfPoly{f.c(1)}, f.k);
  ASSERT_TRUE(cd.has_value());
  EXPECT_TRUE(f.eq(*cd, f.mul(l, l)));
}

// Hermite's reduction and the common denominator over K answer their stop
// as the refusal: unstopped, 1/((x − √2)³(x + 1)) reduces to rational terms over (x − √2)^j and a
// log part over the squarefree (x − √2)(x + 1); under every way of stopping
// the arithmetic it answers the refusal left pending.
TEST(KRational, HermiteReductionAnswersTheStop) {
  K2 f;
  const NfPoly l = f.lin(f.t());
  const NfPoly d = f.mul(f.mul(l, f.mul(l, l)), NfPoly{f.c(1), f.c(1)});
  auto h = k_rational_integrate::hermite_reduce(f.k, NfPoly{f.c(1)}, d);
  ASSERT_TRUE(h && *h);
  EXPECT_TRUE(f.eq((*h)->log_denominator, f.mul(l, NfPoly{f.c(1), f.c(1)})));
  ASSERT_FALSE((*h)->rational_terms.empty());
  for (const k_rational_integrate::HermiteTerm& t : (*h)->rational_terms) {
    auto power = testing_support::unstopped(NfPolyOps::pow_or_stop(f.k, l, t.power));
    ASSERT_TRUE(power);
    EXPECT_TRUE(f.eq(t.denominator, *power));
  }
  // Three fifth powers: the last product of their common denominator has
  // more than 64 coefficient pairs, so it polls.
  const auto fifth = testing_support::unstopped(NfPolyOps::pow_or_stop(f.k, l, 5));
  ASSERT_TRUE(fifth);
  const k_rational_integrate::HermiteTerm fifth_term{NfPoly{f.c(1)}, *fifth, 5};
  const std::vector<k_rational_integrate::HermiteTerm> fifths(3, fifth_term);
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"hermite_reduce", [&]() -> std::optional<budget::BudgetError> {
         auto r = k_rational_integrate::hermite_reduce(f.k, NfPoly{f.c(1)}, d);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"common_denominator", [&]() -> std::optional<budget::BudgetError> {
         auto r = k_rational_integrate::common_denominator(fifths, NfPoly{f.c(1)}, f.k);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

// The integral over K answers, under every way of stopping its gcds, divisions, reduction and
// products, and under every step limit along them, the refusal left
// pending: 1/((x − √2)³(x + 1)) has rational, polynomial-free and
// logarithmic parts, 1/(x² − 2) two logarithms (also found through the
// general field's square root, whose factorisation polls).
TEST(KRational, CheckedIntegralAnswersTheStop) {
  K2 f;
  const NfPoly l = f.lin(f.t());
  const NfPoly cubed = f.mul(f.mul(l, f.mul(l, l)), NfPoly{f.c(1), f.c(1)});
  const NfPoly quadratic{f.c(-2), f.c(0), f.c(1)};
  struct Stop {
    budget::BudgetError refusal;
    const budget::BudgetError* budget_refusal() const { return &refusal; }
    std::string_view code() const { return refusal.code(); }
    std::string message() const { return refusal.message(); }
  };
  using Integral = std::optional<k_rational_integrate::KRationalIntegral>;
  auto same = [&](const Integral& x, const Integral& y) {
    if (!x || !y) return !x && !y;
    const k_rational_integrate::KRationalIntegral &a = *x, &b = *y;
    if (a.log_terms.size() != b.log_terms.size()) return false;
    for (std::size_t i = 0; i < a.log_terms.size(); ++i)
      if (a.log_terms[i].coefficient != b.log_terms[i].coefficient || a.log_terms[i].root != b.log_terms[i].root)
        return false;
    return f.eq(a.numerator, b.numerator) && f.eq(a.denominator, b.denominator);
  };
  testing_support::FailingCalls<budget::BudgetError> calls;
  int stops = 0;
  const number_field::NfDescriptor general{number_field::kGeneralFieldTag, 0};
  const std::pair<const NfPoly*, number_field::NfDescriptor> runs[] = {
      {&cubed, f.desc}, {&quadratic, f.desc}, {&quadratic, general}};
  for (const auto& [d, desc] : runs) {
    auto checked = [&f, d, desc]() -> std::expected<Integral, Stop> {
      auto r = k_rational_integrate::integrate_rational_over_nf_or_stop(f.k, desc, NfPoly{f.c(1)}, *d);
      if (!r) return std::unexpected(Stop{r.error()});
      return std::move(*r);
    };
    const auto want = checked();
    ASSERT_TRUE(want && *want);
    stops += testing_support::expect_the_answer_or_the_stop(40, checked, same);
    calls.emplace_back("integrate_rational_over_nf_or_stop", [&f, d, desc]() -> std::optional<budget::BudgetError> {
      auto r = k_rational_integrate::integrate_rational_over_nf_or_stop(f.k, desc, NfPoly{f.c(1)}, *d);
      if (r) return std::nullopt;
      return r.error();
    });
  }
  EXPECT_GT(stops, 0);
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::k_rational_test
