// ℚ(x) of poly/ratfn.h: expressions as fractions by the three sets of rules
// in use (the default, the integration code's and the asymptotic methods').
// Accepted fractions are checked by exact evaluation at rational points
// against a direct evaluation of the expression; refusals against the rule
// that makes them.
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "fps/asymptotic_common.h"
#include "integrate/rational/qx_fraction.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"
#include "poly/int_gcd.h"
#include "poly/ratfn.h"
#include "../support/budget_stops.h"

namespace tessaryn::ratfn_test {
namespace {

RatUniPoly Pi(std::initializer_list<long> cs) {
  RatUniPoly p;
  for (long a : cs) p.push_back(Rational(a, 1));
  return p;
}

// The value of an expression at var = t by exact arithmetic on the tree:
// numbers, var, sums, products and powers whose exponent is an Integer node
// or a sum of Integer nodes; nothing at a pole or for anything else.
std::optional<Rational> value_at(ExprId e, ExprId var, const Rational& t, const ExprPool& pool) {
  if (e == var) return t;
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Integer: return Rational(d.integer());
    case Kind::Rational: return d.rational();
    case Kind::Add:
    case Kind::Mul: {
      Rational acc(d.kind() == Kind::Add ? 0 : 1, 1);
      for (ExprId c : d.args()) {
        auto v = value_at(c, var, t, pool);
        if (!v) return std::nullopt;
        acc = d.kind() == Kind::Add ? acc + *v : acc * *v;
      }
      return acc;
    }
    case Kind::Pow: {
      auto b = value_at(d.base(), var, t, pool);
      auto k = value_at(d.exp(), var, t, pool);
      if (!b || !k || !k->is_integer() || !k->num().fits_i64()) return std::nullopt;
      const int64_t n = k->num().to_i64();
      if (n < 0 && b->is_zero()) return std::nullopt;
      Rational acc(1, 1);
      for (int64_t i = 0; i < (n < 0 ? -n : n); ++i) acc *= *b;
      return n < 0 ? Rational(1, 1) / acc : acc;
    }
    default: return std::nullopt;
  }
}

struct Conversions : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(long v) { return pool.integer(Integer(v)); }
  ExprId pw(ExprId b, long k) { return pool.pow(b, i(k)); }
};

TEST_F(Conversions, RuleSetsAcceptAndRefuseByTheirRules) {
  const ratfn::ExprRules plain{};
  const ratfn::ExprRules& integration = rational_integrate::kQxFractionRules;
  const ratfn::ExprRules& asymptotic = fps::asymptotic_common::kFractionRules;
  const ExprId big = pool.integer(Integer::pow2(70));
  const ExprId xp1 = pool.add({x, i(1)});
  struct Case {
    std::string what;
    ExprId e;
    bool plain, integration, asymptotic;
  };
  const std::vector<Case> cases{
      {"a polynomial", pool.add({pw(x, 3), pool.mul({pool.rational_i32(1, 2), x}), i(-1)}), true, true, true},
      {"a fraction with a negative power", pool.mul({pw(xp1, -2), pool.add({x, i(3)})}), true, true, true},
      {"a sum of fractions", pool.add({pool.mul({i(2), pw(x, -1)}), pw(xp1, -3)}), true, true, true},
      {"a constant zero", i(0), true, true, true},
      {"an Integer past 64 bits", pool.add({x, big}), true, true, true},
      {"a power above 64", pw(x, 65), true, true, false},
      {"a power whose degree passes 8192", pw(pool.add({pw(x, 4097), i(1)}), 2), false, false, false},
      {"degree 8192 exactly", pw(pool.add({pw(x, 4096), i(1)}), 2), true, true, false},
      {"an exponent that evaluates to 3", pool.pow(xp1, pool.add({i(1), i(2)})), false, true, false},
      {"a negative power of zero", pool.pow(pool.mul({i(0), x}), i(-1)), false, false, false},
      {"another symbol", pool.mul({x, y}), false, false, false},
      {"a function", pool.func("sin", {x}), false, false, false},
      {"a float", pool.float_f64(53, 0.5), false, false, false},
      {"a rational exponent", pool.pow(x, pool.rational_i32(1, 2)), false, false, false},
  };
  const Rational points[] = {Rational(1, 3), Rational(2, 1), Rational(-5, 7), Rational(7, 2)};
  for (const Case& c : cases) {
    const std::pair<const ratfn::ExprRules*, bool> runs[] = {
        {&plain, c.plain}, {&integration, c.integration}, {&asymptotic, c.asymptotic}};
    for (int r = 0; r < 3; ++r) {
      auto f = ratfn::expr_to_qx_fraction(c.e, x, pool, *runs[r].first);
      ASSERT_EQ(f.has_value(), runs[r].second) << c.what << ", rules " << r;
      if (!f) continue;
      EXPECT_FALSE(f->den.empty()) << c.what;
      EXPECT_EQ(qgcd::trimmed(f->num), f->num) << c.what;
      for (const Rational& t : points) {
        auto want = value_at(c.e, x, t, pool);
        ASSERT_TRUE(want) << c.what;
        EXPECT_EQ(qgcd::eval_at(f->num, t) / qgcd::eval_at(f->den, t), *want) << c.what << " at " << t.to_string();
      }
    }
  }
  EXPECT_FALSE(budget::take_refusal().has_value());
}

TEST_F(Conversions, EqualDenominatorsAddNumeratorsOnlyUnderTheIntegrationRules) {
  // 1/(x+1) + x/(x+1): (1 + x)/(x + 1) when the numerators are added,
  // ((x + 1) + x(x + 1))/(x + 1)² when the sum is cross-multiplied.
  const ExprId inv = pool.pow(pool.add({x, i(1)}), i(-1));
  const ExprId e = pool.add({inv, pool.mul({x, inv})});
  auto merged = ratfn::expr_to_qx_fraction(e, x, pool, rational_integrate::kQxFractionRules);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->num, Pi({1, 1}));
  EXPECT_EQ(merged->den, Pi({1, 1}));
  auto crossed = ratfn::expr_to_qx_fraction(e, x, pool);
  ASSERT_TRUE(crossed);
  EXPECT_EQ(crossed->num, Pi({1, 2, 1}));
  EXPECT_EQ(crossed->den, Pi({1, 2, 1}));
}

TEST_F(Conversions, DeepExpressionsConvertWithoutRecursion) {
  // f₀ = x, fᵢ₊₁ = 1 + (−1)·fᵢ: 120000 nested sums and products, each fᵢ of
  // degree one (x or 1 − x).
  ExprId e = x;
  for (int k = 0; k < 60000; ++k) e = pool.add({i(1), pool.mul({i(-1), e})});
  for (const ratfn::ExprRules* r : {&rational_integrate::kQxFractionRules, &fps::asymptotic_common::kFractionRules}) {
    auto f = ratfn::expr_to_qx_fraction(e, x, pool, *r);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->num, Pi({0, 1}));
    EXPECT_EQ(f->den, Pi({1}));
  }
}

TEST_F(Conversions, BudgetStopsRefuseAndAreRecorded) {
  const ExprId e = pw(pool.add({x, i(1)}), 40);
  budget::request_cancel();
  EXPECT_FALSE(ratfn::expr_to_qx_fraction(e, x, pool).has_value());
  EXPECT_FALSE(ratfn::expr_to_qx_fraction(e, x, pool, rational_integrate::kQxFractionRules).has_value());
  budget::clear_cancel();
  EXPECT_TRUE(budget::take_refusal().has_value());
  EXPECT_TRUE(ratfn::expr_to_qx_fraction(e, x, pool).has_value());
}

// Under a spent step frame or a cancel, a conversion that consults the
// budget and RatFn::pow_or_stop answer the refusal left pending as their
// stop, not as a size or shape refusal; a refusal already pending at entry
// stops a conversion whose products are charged. Unstopped, they answer
// the power.
TEST_F(Conversions, AStopIsTheConversionsStopValue) {
  const ExprId e = pw(pool.add({x, i(1)}), 40);
  const ratfn::ExprRules charged{.work = ratfn::Work::Charged};
  const ratfn::ExprRules admitted{.work = ratfn::Work::Admitted};
  const std::vector<std::pair<const char*, const ratfn::ExprRules*>> rule_sets = {
      {"polled powers", nullptr}, {"charged", &charged}, {"admitted", &admitted}};
  const RatFn base{Pi({1, 1}), Pi({0, 0, 3})};
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    for (const auto& [name, rules] : rule_sets) {
      stop.begin();
      auto f = rules ? ratfn::expr_to_qx_fraction_or_refusal(e, x, pool, *rules)
                     : ratfn::expr_to_qx_fraction_or_refusal(e, x, pool);
      stop.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_FALSE(f.has_value()) << name << " " << stop.code;
      EXPECT_EQ(f.error().kind(), ratfn::QxRefusalKind::Stopped) << name;
      ASSERT_NE(f.error().budget_refusal(), nullptr) << name;
      ASSERT_TRUE(pending.has_value()) << name;
      EXPECT_EQ(*f.error().budget_refusal(), *pending) << name;
      EXPECT_EQ(pending->code(), stop.code) << name;
    }
    stop.begin();
    auto p = RatFn::pow_or_stop(base, -3);
    stop.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(p.has_value()) << stop.code;
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(p.error(), *pending);
    EXPECT_EQ(p.error().code(), stop.code);
  }
  // A refusal pending at entry: a small sum, which polls nothing itself.
  budget::record_refusal(budget::BudgetError::Cancelled{});
  auto f = ratfn::expr_to_qx_fraction_or_refusal(pool.add({x, i(1)}), x, pool, charged);
  ASSERT_TRUE(budget::take_refusal().has_value());
  ASSERT_FALSE(f.has_value());
  ASSERT_NE(f.error().budget_refusal(), nullptr);
  EXPECT_EQ(f.error().budget_refusal()->code(), "E-BUDGET-003");

  auto p = RatFn::pow_or_stop(base, -3);
  ASSERT_TRUE(p.has_value() && p->has_value());
  EXPECT_EQ(**p, RatFn::make(Pi({0, 0, 0, 0, 0, 0, 27}), Pi({1, 3, 3, 1})));
  for (const Rational& t : {Rational(1, 3), Rational(-5, 2)}) {
    auto v = RatFn::eval_at(**p, t);
    ASSERT_TRUE(v);
    const Rational b = (t + Rational(1, 1)) / (Rational(3, 1) * t * t);
    EXPECT_EQ(*v, Rational(1, 1) / (b * b * b));
  }
  auto g = ratfn::expr_to_qx_fraction_or_refusal(e, x, pool, charged);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(qgcd::eval_at(g->num, Rational(1, 1)) / qgcd::eval_at(g->den, Rational(1, 1)),
            Rational(Integer::pow2(40)));
  EXPECT_FALSE(budget::take_refusal().has_value());
}

// A polynomial of the given length with coefficients of several words:
// (i + seed)^40, alternating in sign.
RatUniPoly wide(long length, unsigned long seed) {
  RatUniPoly p(static_cast<std::size_t>(length));
  for (long i = 0; i < length; ++i) {
    mpz_ui_pow_ui(mpq_numref(p[i].get()), static_cast<unsigned long>(i) + seed, 40);
    if (i % 2) mpq_neg(p[i].get(), p[i].get());
  }
  return p;
}

// The checked arithmetic on operands large enough to be charged (and, with
// the meter on, to report enough work for a poll): unstopped each answers
// the plain form's value; under every way of stopping each answers the
// refusal left pending.
TEST(CheckedArithmetic, AnswersThePlainValueOrTheStop) {
  const RatUniPoly G = wide(90, 3);
  const RatFn a{qgcd::mul(wide(90, 5), G), qgcd::mul(wide(90, 7), G)};
  const RatFn b{wide(90, 11), wide(90, 13)};
  using Checked = std::expected<RatFn, budget::BudgetError>;
  using CheckedOpt = std::expected<std::optional<RatFn>, budget::BudgetError>;
  struct Op {
    const char* name;
    bool metered;  // run with the field meter on
    std::function<Checked()> checked;
    std::function<RatFn()> plain;
  };
  auto opt = [](CheckedOpt r) -> Checked {
    if (!r) return std::unexpected(r.error());
    EXPECT_TRUE(r->has_value());
    return r->value_or(RatFn::zero());
  };
  const std::vector<Op> ops = {
      {"make", false, [&] { return RatFn::make_or_stop(a.num, a.den); }, [&] { return RatFn::make(a.num, a.den); }},
      {"add", false, [&] { return RatFn::add_or_stop(a, b); }, [&] { return RatFn::add(a, b); }},
      {"sub plain", false, [&] { return RatFn::sub_or_stop(a, b, ratfn::plain); },
       [&] { return RatFn::sub(a, b, ratfn::plain); }},
      {"mul", false, [&] { return RatFn::mul_or_stop(a, b); }, [&] { return RatFn::mul(a, b); }},
      {"mul plain", false, [&] { return RatFn::mul_or_stop(a, b, ratfn::plain); },
       [&] { return RatFn::mul(a, b, ratfn::plain); }},
      {"recip", false, [&] { return opt(RatFn::recip_or_stop(a)); }, [&] { return *RatFn::recip(a); }},
      {"normalize metered", true, [&] { return RatFn::normalize_or_stop(a); }, [&] { return RatFn::normalize(a); }},
      {"add metered", true, [&] { return RatFn::add_or_stop(a, b, ratfn::metered); },
       [&] { return RatFn::add(a, b, ratfn::metered); }},
      {"mul metered", true, [&] { return RatFn::mul_or_stop(a, b, ratfn::metered); },
       [&] { return RatFn::mul(a, b, ratfn::metered); }},
  };
  for (const Op& op : ops) {
    std::optional<poly::FieldMeterScope> meter;
    if (op.metered) meter.emplace();
    const RatFn want = op.plain();
    if (op.metered) meter.emplace();
    const Checked got = op.checked();
    ASSERT_TRUE(got.has_value()) << op.name << ": " << got.error().message();
    EXPECT_EQ(*got, want) << op.name;
  }
  EXPECT_FALSE(budget::stopped());
  testing_support::FailingCalls<budget::BudgetError> calls;
  for (const Op& op : ops) {
    calls.push_back({op.name, [&op]() -> std::optional<budget::BudgetError> {
                       std::optional<poly::FieldMeterScope> meter;
                       if (op.metered) meter.emplace();
                       const Checked r = op.checked();
                       if (r) return std::nullopt;
                       return r.error();
                     }});
  }
  const RatFn long_fn{wide(300, 2), wide(300, 4)};
  calls.push_back({"eval_at metered", [&]() -> std::optional<budget::BudgetError> {
                     poly::FieldMeterScope meter;
                     auto v = RatFn::eval_at_or_stop(long_fn, Rational(1, 3));
                     if (v) return std::nullopt;
                     return v.error();
                   }});
  testing_support::expect_refusal_under_every_way(calls);
  {
    poly::FieldMeterScope meter;
    auto v = RatFn::eval_at_or_stop(long_fn, Rational(1, 3));
    ASSERT_TRUE(v && v->has_value());
    EXPECT_EQ(**v, qgcd::eval_at(long_fn.num, Rational(1, 3)) / qgcd::eval_at(long_fn.den, Rational(1, 3)));
  }
}

}  // namespace
}  // namespace tessaryn::ratfn_test
