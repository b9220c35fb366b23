// Univariate integer polynomials: conversion from and to expressions, the
// size admission of products and powers, division, gcd, factorisation.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "poly/expand.h"
#include "poly/factor/binomial.h"
#include "poly/factor/mod.h"
#include "poly/multipoly.h"
#include "poly/unipoly.h"
#include "../support/budget_stops.h"

namespace tessaryn::poly::unipoly_test {
namespace {

std::vector<long> coeffs(const FlintPoly& p) {
  std::vector<long> out;
  for (const Integer& c : p.to_integers()) out.push_back(c.to_i64());
  return out;
}

FlintPoly from(std::vector<int64_t> c) { return FlintPoly::from_i64s(c); }

struct Fixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(long v) { return pool.integer(Integer(v)); }
  ExprId pw(ExprId b, long e) { return pool.pow(b, i(e)); }
};

TEST_F(Fixture, ConversionFromExpressions) {
  // 2x^3 + x - 5
  const ExprId e = pool.add({pool.mul({i(2), pw(x, 3)}), x, i(-5)});
  auto p = UniPoly::from_expr(e, x, pool);
  ASSERT_TRUE(p);
  EXPECT_EQ(coeffs(p->poly), (std::vector<long>{-5, 1, 0, 2}));
  // A big constant.
  auto big = UniPoly::from_expr(pool.integer(Integer::pow2(100)), x, pool);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->poly.coeff(0), Integer::pow2(100));
  // (x + 1)^3 and (x - x).
  auto cube = UniPoly::from_expr(pw(pool.add({x, i(1)}), 3), x, pool);
  EXPECT_EQ(coeffs(cube->poly), (std::vector<long>{1, 3, 3, 1}));
  EXPECT_TRUE(UniPoly::from_expr(pool.add({x, pool.mul({i(-1), x})}), x, pool)->is_zero());
  // x^0 and 0^0 are 1; 0^5 is 0.
  EXPECT_EQ(coeffs(UniPoly::from_expr(pw(x, 0), x, pool)->poly), (std::vector<long>{1}));
  EXPECT_EQ(coeffs(UniPoly::from_expr(pw(i(0), 0), x, pool)->poly), (std::vector<long>{1}));
  EXPECT_TRUE(UniPoly::from_expr(pw(i(0), 5), x, pool)->is_zero());
}

TEST_F(Fixture, InPlaceSumsMatchTheAddition) {
  // Random operands of mixed lengths, and pairs whose leading terms cancel:
  // the running sum must equal FlintPoly::add, normalised.
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int64_t>(seed >> 40) % 2001 - 1000;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<int64_t> ca(static_cast<std::size_t>(round % 7)), cb(static_cast<std::size_t>((round / 7) % 9));
    for (auto& c : ca) c = next();
    for (auto& c : cb) c = next();
    if (round % 5 == 0 && !ca.empty() && ca.size() == cb.size()) cb.back() = -ca.back();
    const FlintPoly a = from(ca), b = from(cb);
    FlintPoly acc = a;
    acc.add_in_place(b);
    EXPECT_EQ(acc, FlintPoly::add(a, b)) << round;
    FlintPoly by_coeff = a;
    for (std::size_t i = 0; i < cb.size(); ++i) by_coeff.add_to_coeff(i, Integer(cb[i]));
    EXPECT_EQ(by_coeff, FlintPoly::add(a, b)) << round;
    FlintPoly twice = a;
    twice.add_in_place(twice);
    EXPECT_EQ(twice, FlintPoly::add(a, a)) << round;
  }
  // A dense sum of monomials beside other terms: each term converted alone
  // and added up gives the same polynomial.
  std::vector<ExprId> terms;
  FlintPoly expected;
  for (int k = 0; k < 300; ++k) {
    const ExprId t = k % 3 == 0   ? pool.mul({i(k - 150), pw(x, k)})
                     : k % 3 == 1 ? pw(pool.add({x, i(k)}), 2)
                                  : pw(x, k);
    terms.push_back(t);
    expected = FlintPoly::add(expected, UniPoly::from_expr(t, x, pool)->poly);
  }
  terms.push_back(i(7));
  expected = FlintPoly::add(expected, FlintPoly::constant_i64(7));
  auto sum = UniPoly::from_expr(pool.add(terms), x, pool);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->poly, expected);
}

TEST_F(Fixture, ConversionRefusals) {
  struct Case {
    ExprId expr;
    const char* code;
  };
  const ExprId half = pool.rational_i32(1, 2);
  const std::vector<Case> cases = {
      {y, "E-POLY-001"},
      {pool.mul({half, x}), "E-POLY-002"},
      {pool.mul({pool.float_f64(53, 0.5), x}), "E-POLY-002"},
      {pw(x, -1), "E-POLY-003"},
      {pool.pow(x, pool.integer(Integer::pow2(32))), "E-POLY-004"},
      {pool.pow(x, half), "E-POLY-005"},
      {pool.pow(x, y), "E-POLY-005"},
      {pool.func("sin", {x}), "E-POLY-006"},
      // The exponent is read before the base.
      {pool.pow(pool.func("sin", {x}), half), "E-POLY-005"},
  };
  for (const Case& c : cases) {
    auto r = UniPoly::from_expr(c.expr, x, pool);
    ASSERT_FALSE(r) << to_plain_string(pool, c.expr);
    EXPECT_EQ(r.error().code(), c.code) << to_plain_string(pool, c.expr);
  }
  auto r = UniPoly::from_expr(y, x, pool);
  EXPECT_EQ(r.error().message(), "unexpected free symbol 'y' in polynomial expression");
  auto s = UniPoly::from_expr(pool.func("sin", {x}), x, pool);
  EXPECT_EQ(s.error().message(), "function 'sin' cannot appear in a polynomial");
}

TEST_F(Fixture, RationalConversionClearsDenominators) {
  // x/2 + 1/3 -> 3x + 2.
  const ExprId e = pool.add({pool.mul({pool.rational_i32(1, 2), x}), pool.rational_i32(1, 3)});
  auto p = UniPoly::from_expr_rational(e, x, pool);
  ASSERT_TRUE(p);
  EXPECT_EQ(coeffs(p->poly), (std::vector<long>{2, 3}));
  // (x/2 + 1)^2 expands rationally to 1 + x + x^2/4.
  auto m = expand::to_rational_map(pw(pool.add({pool.mul({pool.rational_i32(1, 2), x}), i(1)}), 2), x, pool);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->at(2), Rational(1, 4));
  EXPECT_EQ(m->at(1), Rational(1, 1));
}

TEST_F(Fixture, LargePowersTakeTheSparseRoad) {
  // x^5000000 * x^5000000 is built sparsely and made dense at degree 10^7.
  auto p = UniPoly::from_expr(pool.mul({pw(x, 5000000), pw(x, 5000001)}), x, pool);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->degree(), 10000001);
  EXPECT_EQ(p->poly.nonzero_terms(), 1u);
  // x^100000000 * x is refused at the dense conversion (degree above 2^26).
  auto q = UniPoly::from_expr(pool.mul({pw(x, 100000000), x}), x, pool);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().code(), "E-POLY-004");
  // (x + 1)^4194304 is refused by the power's memory estimate.
  auto r = UniPoly::from_expr(pw(pool.add({x, i(1)}), 4194304), x, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-POLY-004");
  // x^4294967295 * x overflows the degree sum in the expander.
  auto s = expand::to_integer_map(pool.mul({pool.pow(x, pool.integer(Integer(4294967295ul))), x}), x, pool);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code(), "E-POLY-004");
}

TEST_F(Fixture, ToExpressionShapes) {
  auto back = [&](std::vector<int64_t> c) { return UniPoly::to_expr(UniPoly{from(c), x}, pool); };
  EXPECT_EQ(back({}), i(0));
  EXPECT_EQ(back({5}), i(5));
  EXPECT_EQ(back({0, 1}), x);
  EXPECT_EQ(back({0, -1}), pool.mul({i(-1), x}));
  EXPECT_EQ(back({0, 1, 3}), pool.add({pool.mul({i(3), pw(x, 2)}), x}));
  // The monomials it adds up, zero coefficients skipped.
  auto m = elliptic_output::monomial_terms({Integer(0), Integer(-1), Integer(3)}, x, pool);
  EXPECT_EQ(m, (std::vector<ExprId>{pool.mul({i(-1), x}), pool.mul({i(3), pw(x, 2)})}));
  auto m2 = elliptic_output::monomial_terms({Integer(7), Integer(1), Integer(0), Integer(-1)}, x, pool);
  EXPECT_EQ(m2, (std::vector<ExprId>{i(7), x, pool.mul({i(-1), pw(x, 3)})}));
  EXPECT_TRUE(elliptic_output::monomial_terms({Integer(0), Integer(0)}, x, pool).empty());
}

TEST_F(Fixture, ProductAndPowerAdmission) {
  const UniPoly X{from({0, 1}), x};
  auto p = UniPoly::pow_checked(X, (1u << 26) + 1);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().code(), "E-POLY-004");
  // (x + 1)^20000 under a 10 MB frame: the degree passes, the estimate of
  // its coefficients passes the byte limit, which stops the power.
  budget::push_budget(budget::Budget{.max_bytes = 10000000});
  auto q = UniPoly::pow_checked(UniPoly{from({1, 1}), x}, 20000);
  budget::pop_budget();
  const std::optional<budget::BudgetError> power_stop = budget::take_refusal();
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().code(), "E-BUDGET-004");
  ASSERT_NE(q.error().budget_refusal(), nullptr);
  ASSERT_TRUE(power_stop.has_value());
  EXPECT_EQ(*q.error().budget_refusal(), *power_stop);
  // (3x)^5 directly; zero times anything skips the admission.
  EXPECT_EQ(coeffs(UniPoly::pow_checked(UniPoly{from({0, 3}), x}, 5)->poly), (std::vector<long>{0, 0, 0, 0, 0, 243}));
  // Under a 1 MB frame the byte limit stops a product of degree 140000,
  // while a zero operand skips the admission.
  const UniPoly big{FlintPoly::monomial(Integer(1), 70000), x};
  budget::push_budget(budget::Budget{.max_bytes = 1000000});
  auto refused = UniPoly::mul_checked(big, big);
  const std::optional<budget::BudgetError> product_stop = budget::take_refusal();
  auto z = UniPoly::mul_checked(UniPoly::zero(x), big);
  budget::pop_budget();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "E-BUDGET-004");
  ASSERT_NE(refused.error().budget_refusal(), nullptr);
  ASSERT_TRUE(product_stop.has_value());
  EXPECT_EQ(*refused.error().budget_refusal(), *product_stop);
  // Without the frame both convert exactly.
  auto power = UniPoly::pow_checked(UniPoly{from({1, 1}), x}, 20000);
  ASSERT_TRUE(power);
  EXPECT_EQ(power->degree(), 20000);
  auto product = UniPoly::mul_checked(big, big);
  ASSERT_TRUE(product);
  EXPECT_EQ(product->poly, FlintPoly::monomial(Integer(1), 140000));
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->is_zero());
  EXPECT_FALSE(FlintPoly::pow(FlintPoly::constant_i64(3), 1u << 31));
}

// A power refused by its size estimate: its own refusal (ExponentOverflow)
// when nothing is pending, and the Stopped value carrying a refusal already
// pending at entry (an earlier stop of the call), which stays pending.
TEST_F(Fixture, ASizeRefusedPowerEndsAsTheStopPendingAtEntry) {
  const UniPoly wide{FlintPoly::from_integers(std::vector<Integer>{Integer(1), Integer::pow2(1u << 20)}), x};
  auto refused = UniPoly::pow_checked(wide, 4096);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "E-POLY-004");
  EXPECT_EQ(refused.error().budget_refusal(), nullptr);
  EXPECT_FALSE(budget::stopped());
  const budget::BudgetError earlier{budget::BudgetError::Cancelled{}};
  budget::record_refusal(earlier);
  auto stopped = UniPoly::pow_checked(wide, 4096);
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(stopped);
  ASSERT_NE(stopped.error().budget_refusal(), nullptr);
  EXPECT_EQ(*stopped.error().budget_refusal(), earlier);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*pending, earlier);
  // A stop met when the refusal is reported (the budget is polled then) is
  // the answer too, under each way of stopping.
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    auto met = UniPoly::pow_checked(wide, 4096);
    way.end();
    const std::optional<budget::BudgetError> recorded = budget::take_refusal();
    ASSERT_FALSE(met);
    ASSERT_NE(met.error().budget_refusal(), nullptr) << way.code;
    EXPECT_EQ(met.error().code(), way.code);
    ASSERT_TRUE(recorded.has_value()) << way.code;
    EXPECT_EQ(*met.error().budget_refusal(), *recorded);
  }
}

TEST_F(Fixture, DivisionGcdSquarefree) {
  const UniPoly a{from({-1, 0, 1}), x};
  const UniPoly b{from({1, 2}), x};
  auto qr = UniPoly::pseudo_div_rem(a, b);
  ASSERT_TRUE(qr);
  EXPECT_EQ(coeffs(qr->first.poly), (std::vector<long>{-1, 2}));
  EXPECT_EQ(coeffs(qr->second.poly), (std::vector<long>{-3}));
  EXPECT_FALSE(UniPoly::gcd(a, UniPoly{from({1}), y}));
  EXPECT_THROW(UniPoly::pseudo_div_rem(a, UniPoly::zero(x)), InternalFailure);
  EXPECT_THROW(UniPoly::add(a, UniPoly{from({1}), y}), InternalFailure);
  EXPECT_EQ(coeffs(UniPoly::squarefree_part(UniPoly{from({-2, 5, -4, 1}), x}).poly), (std::vector<long>{2, -3, 1}));
  EXPECT_EQ(coeffs(UniPoly::squarefree_part(UniPoly{from({0, 0, 0, 1}), x}).poly), (std::vector<long>{0, 1}));
  EXPECT_EQ(coeffs(UniPoly::squarefree_part(UniPoly{from({0, 0, 4}), x}).poly), (std::vector<long>{0, 1}));
  EXPECT_EQ(coeffs(UniPoly::squarefree_part(UniPoly{from({0, 2, 2}), x}).poly), (std::vector<long>{0, 2, 2}));
  EXPECT_EQ(from({-1, 0, 2}).eval_rational(Rational(1, 2)), Rational(-1, 2));
  EXPECT_EQ(from({-1, 0, 1}).to_string(), "x^2-1");
  EXPECT_EQ(FlintPoly().to_string(), "0");
}

// (content, factor coefficient lists with multiplicities) of a factorisation.
std::pair<long, std::vector<std::pair<std::vector<long>, uint32_t>>> factored(std::vector<int64_t> c) {
  auto f = factor_raw(from(c));
  std::vector<std::pair<std::vector<long>, uint32_t>> list;
  for (auto& [g, m] : f->factors) list.emplace_back(coeffs(g), m);
  return {f->content.to_i64(), list};
}

TEST_F(Fixture, FactorisationOrderAndBinomials) {
  using L = std::vector<std::pair<std::vector<long>, uint32_t>>;
  struct Case {
    std::vector<int64_t> input;
    long content;
    L factors;
  };
  const std::vector<Case> cases = {
      {{-1, 0, 0, 0, 0, 0, 1}, 1, {{{-1, 1}, 1}, {{1, 1}, 1}, {{1, -1, 1}, 1}, {{1, 1, 1}, 1}}},
      {{1, 0, 0, 0, 0, 0, 1}, 1, {{{1, 0, 1}, 1}, {{1, 0, -1, 0, 1}, 1}}},
      {{1, 0, 0, 0, 1}, 1, {{{1, 0, 0, 0, 1}, 1}}},
      {{1, 0, 0, 1}, 1, {{{1, 1}, 1}, {{1, -1, 1}, 1}}},
      {{-16, 0, 0, 2}, 2, {{{-2, 1}, 1}, {{4, 2, 1}, 1}}},
      {{8, 0, 0, -1}, -1, {{{-2, 1}, 1}, {{4, 2, 1}, 1}}},
      {{-9, 0, 4}, 1, {{{-3, 2}, 1}, {{3, 2}, 1}}},
      {{0, 0, -1, 0, 0, 1}, 1, {{{-1, 1}, 1}, {{0, 1}, 2}, {{1, 1, 1}, 1}}},
      {{0, 4, 0, 1}, 1, {{{0, 1}, 1}, {{4, 0, 1}, 1}}},
      {{2, 0, -2}, -2, {{{-1, 1}, 1}, {{1, 1}, 1}}},
      {{-6, -12, -6}, -6, {{{1, 1}, 2}}},
      {{5}, 5, {}},
  };
  for (const Case& c : cases) {
    auto [content, list] = factored(c.input);
    EXPECT_EQ(content, c.content);
    EXPECT_EQ(list, c.factors);
  }
  // x^2 - 2 is declined by the binomial path and factored by FLINT.
  EXPECT_FALSE(binomial::factor_binomial(from({-2, 0, 1})));
  EXPECT_FALSE(binomial::factor_binomial(from({-1, 0, 2})));
  EXPECT_EQ(factored({-2, 0, 1}).second, (L{{{-2, 0, 1}, 1}}));
  auto zero = UniPolyFactorization::factor(UniPoly::zero(x));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().code(), "E-POLY-008");
}

TEST_F(Fixture, FactorisationsMultiplyBack) {
  // x^n - 1 for many n, and products with repeated factors.
  for (int n = 1; n <= 60; ++n) {
    std::vector<int64_t> c(n + 1, 0);
    c[0] = -1;
    c[n] = 1;
    const UniPoly p{from(c), x};
    auto f = UniPolyFactorization::factor(p);
    ASSERT_TRUE(f);
    EXPECT_TRUE(UniPolyFactorization::verify(f->unit, f->factors, p)) << n;
  }
  const FlintPoly q = FlintPoly::mul(*FlintPoly::pow(from({3, -2, 7}), 3), *FlintPoly::pow(from({-5, 0, 0, 4}), 2));
  const UniPoly p{FlintPoly::mul(q, from({0, -6})), x};
  auto f = UniPolyFactorization::factor(p);
  ASSERT_TRUE(f);
  EXPECT_TRUE(UniPolyFactorization::verify(f->unit, f->factors, p));
  EXPECT_EQ(f->unit, Integer(-6));
}

TEST(FactorModP, ResiduesAndErrors) {
  auto r = factor_mod::factor_univariate_mod_p(std::vector<int64_t>{-1, 0, 1}, 5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->unit, 1u);
  ASSERT_EQ(r->factors.size(), 2u);
  EXPECT_EQ(r->factors[0].first, (std::vector<uint64_t>{1, 1}));
  EXPECT_EQ(r->factors[1].first, (std::vector<uint64_t>{4, 1}));
  auto s = factor_mod::factor_univariate_mod_p(std::vector<int64_t>{1, 0, 1}, 2);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->factors.size(), 1u);
  EXPECT_EQ(s->factors[0].second, 2u);
  EXPECT_EQ(factor_mod::factor_univariate_mod_p(std::vector<int64_t>{2, 0, 4}, 7)->unit, 4u);
  for (uint64_t p : {0ul, 1ul, 4ul, 6ul})
    EXPECT_EQ(factor_mod::factor_univariate_mod_p(std::vector<int64_t>{1, 1}, p).error().code(), "E-POLY-009");
  EXPECT_EQ(factor_mod::factor_univariate_mod_p(std::vector<int64_t>{2, 4}, 2).error().code(), "E-POLY-008");
  // A 64-bit prime and coefficients of both signs reduce exactly.
  const uint64_t big = 18446744073709551557ull;
  auto t = factor_mod::factor_univariate_mod_p(std::vector<int64_t>{INT64_MIN, 0, 1}, big);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->modulus, big);
}

// A refusal already pending when the factorisation starts (an earlier stop
// of the enclosing computation) is not wiped: it ends this call too, as the
// Stopped value carrying it, and stays pending for whoever reports it.
TEST(FactorModP, ARefusalPendingAtEntryIsKeptAndEndsTheCall) {
  const budget::BudgetError earlier{budget::BudgetError::Cancelled{}};
  (void)budget::take_refusal();
  budget::record_refusal(earlier);
  auto r = factor_mod::factor_univariate_mod_p(std::vector<int64_t>{-1, 0, 0, 1}, 7);
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*pending, earlier);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), earlier);
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
}

// A factorisation the budget stops answers Stopped carrying the thread's
// refusal (its code and text), never a failure of FLINT: over Z, over Z in
// several variables and mod p, for a step limit and a cancel.
TEST_F(Fixture, StoppedFactorisationsCarryTheRefusal) {
  const UniPoly u{FlintPoly::mul(from({-2, 0, 1}), from({3, 1, 5})), x};
  const MultiPoly m{{x, y}, MultiPoly::from_expr(pool.add({pw(x, 2), pool.mul({i(-1), pw(y, 2)})}), {x, y}, pool)->terms};
  // A frame of one step spent before the call, and a cancel.
  const std::vector<testing_support::StopWay> stops = testing_support::stop_ways();
  const std::vector<std::pair<const char*, std::function<std::optional<FactorError>()>>> factorisations = {
      {"UniPolyFactorization::factor",
       [&]() -> std::optional<FactorError> {
         auto r = UniPolyFactorization::factor(u);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"factor_z",
       [&]() -> std::optional<FactorError> {
         auto r = factor_z(m);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"factor_univariate_mod_p",
       []() -> std::optional<FactorError> {
         auto r = factor_mod::factor_univariate_mod_p(std::vector<int64_t>{-1, 0, 0, 1}, 7);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  for (const testing_support::StopWay& stop : stops) {
    for (const auto& [name, factor] : factorisations) {
      stop.begin();
      const std::optional<FactorError> err = factor();
      stop.end();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      ASSERT_TRUE(err.has_value()) << name << " " << stop.code;
      EXPECT_EQ(err->kind(), FactorError::Kind::Stopped) << name << " " << stop.code;
      EXPECT_EQ(err->code(), stop.code) << name;
      ASSERT_NE(err->budget_refusal(), nullptr) << name;
      ASSERT_TRUE(refusal.has_value()) << name << " " << stop.code;
      EXPECT_EQ(*err->budget_refusal(), *refusal) << name;
      EXPECT_EQ(err->message(), refusal->message()) << name;
      EXPECT_EQ(err->remediation(), error_catalog::remediation_for(stop.code)) << name;
    }
  }
  // Unstopped, the same factorisations succeed, and a refusal of the input
  // carries no stop.
  for (const auto& [name, factor] : factorisations) EXPECT_FALSE(factor().has_value()) << name;
  EXPECT_EQ(UniPolyFactorization::factor(UniPoly::zero(x)).error().budget_refusal(), nullptr);
  EXPECT_FALSE(budget::stopped());
}

TEST_F(Fixture, CachedConversionSharesAndDeclines) {
  UniPoly::Cache cache;
  const ExprId s = pool.add({x, i(1)});
  auto p = UniPoly::from_expr_cached(pool.mul({s, s}), x, pool, cache);
  ASSERT_TRUE(p);
  EXPECT_EQ(coeffs(p->poly), (std::vector<long>{1, 2, 1}));
  EXPECT_TRUE(cache.contains(s));
  EXPECT_FALSE(UniPoly::from_expr_cached(pool.func("tan", {x}), x, pool, cache));
  EXPECT_FALSE(cache.contains(pool.func("tan", {x})));
  // Products of converted factors are admitted like any dense product: the
  // byte limit stops one past it.
  const ExprId huge = pool.mul({pw(x, 70000), pw(x, 70000)});
  budget::push_budget(budget::Budget{.max_bytes = 1000000});
  auto stopped = UniPoly::from_expr_cached(huge, x, pool, cache);
  budget::pop_budget();
  const std::optional<budget::BudgetError> refusal = budget::take_refusal();
  EXPECT_FALSE(stopped);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->code(), "E-BUDGET-004");
  EXPECT_TRUE(UniPoly::from_expr_cached(huge, x, pool, cache));
}

// Every refusal of the conversion and of factorisation, its code and its
// exact text, the payload (a symbol or function name) placed where it reads.
TEST(PolyErrorTexts, ConversionAndFactorisationRefusals) {
  struct Row {
    std::string_view code;
    std::string message;
    std::string_view want_code;
    std::string_view want;
  };
  using CE = ConversionError;
  using FK = FactorError::Kind;
  const Row rows[] = {
      {CE::unexpected_symbol("y_1").code(), CE::unexpected_symbol("y_1").message(), "E-POLY-001",
       "unexpected free symbol 'y_1' in polynomial expression"},
      {CE::non_integer_coefficient().code(), CE::non_integer_coefficient().message(), "E-POLY-002",
       "non-integer coefficient (rational or float) in polynomial"},
      {CE::negative_exponent().code(), CE::negative_exponent().message(), "E-POLY-003",
       "negative exponent yields a rational function, not a polynomial"},
      {CE::exponent_overflow().code(), CE::exponent_overflow().message(), "E-POLY-004",
       "exponent or degree too large to represent exactly (an exponent or total degree above 2^32 − 1 = "
       "4294967295, or a dense univariate degree above the memory ceiling)"},
      {CE::non_constant_exponent().code(), CE::non_constant_exponent().message(), "E-POLY-005",
       "exponent is not a constant integer"},
      {CE::unsupported_function("besselj").code(), CE::unsupported_function("besselj").message(), "E-POLY-006",
       "function 'besselj' cannot appear in a polynomial"},
      {CE::zero_denominator().code(), CE::zero_denominator().message(), "E-POLY-007", "denominator is zero"},
      {CE::not_polynomial("free symbol 'z' not in variable list").code(),
       CE::not_polynomial("free symbol 'z' not in variable list").message(), "E-SOLVE-001",
       "not a polynomial: free symbol 'z' not in variable list"},
      {FactorError(FK::ZeroPolynomial).code(), FactorError(FK::ZeroPolynomial).message(), "E-POLY-008",
       "cannot factor the zero polynomial"},
      {FactorError(FK::NonPrimeModulus).code(), FactorError(FK::NonPrimeModulus).message(), "E-POLY-009",
       "modulus must be a prime p ≥ 2"},
      {FactorError(FK::FlintFailure).code(), FactorError(FK::FlintFailure).message(), "E-POLY-010",
       "polynomial factorization failed internally (FLINT)"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.code, r.want_code);
    EXPECT_EQ(r.message, r.want) << r.want_code;
  }
  // A resultant of a non-polynomial carries the conversion's text.
  EXPECT_EQ(ResultantError::not_polynomial(CE::unsupported_function("sin")).message(),
            "not a polynomial: function 'sin' cannot appear in a polynomial");
}

}  // namespace
}  // namespace tessaryn::poly::unipoly_test
