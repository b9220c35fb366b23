// The recursive Puiseux expander: the node rules, the binomial series, the
// composition of heads and the work limits.
#include <gtest/gtest.h>

#include "calculus/puiseux.h"
#include "kernel/pool.h"

namespace tessaryn::puiseux_engine_test {
namespace {

using puiseux::NoExpansionReason;
using puiseux::PuiseuxError;
using puiseux::PuiseuxSeries;

Rational R(long n, long d = 1) { return Rational(Integer(n), Integer(d)); }

struct F {
  ExprPool pool;
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId n(int v) { return pool.integer_i32(v); }
  ExprId fn(const char* name, ExprId a) { return pool.func(name, {a}); }
  // The series' terms as exponent → value of the (numeric) coefficient.
  std::vector<std::pair<std::string, std::string>> terms(const PuiseuxSeries& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [e, c] : s.terms) out.emplace_back(e.to_string(), to_plain_string(pool, c));
    return out;
  }
};

TEST(PuiseuxEngine, NodeRules) {
  F f;
  using T = std::vector<std::pair<std::string, std::string>>;
  // Constants: one term at exponent 0, none for zero.
  auto c = puiseux::expand_node(f.n(7), f.t, R(3), f.pool);
  ASSERT_TRUE(c);
  EXPECT_EQ(f.terms(*c), (T{{"0", "7"}}));
  EXPECT_EQ(c->order, R(3));
  auto z = puiseux::expand_node(f.pool.add({f.fn("sin", f.n(0)), f.n(0)}), f.t, R(3), f.pool);
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->terms.empty());
  // The variable itself.
  auto v = puiseux::expand_node(f.t, f.t, R(3), f.pool);
  ASSERT_TRUE(v);
  EXPECT_EQ(f.terms(*v), (T{{"1", "1"}}));
  // sqrt(t): the series core declines, the rational power applies.
  auto s = puiseux::expand_node(f.fn("sqrt", f.t), f.t, R(2), f.pool);
  ASSERT_TRUE(s);
  EXPECT_EQ(f.terms(*s), (T{{"1/2", "1"}}));
  // (t + t^2)^(-1/2) = t^(-1/2) (1 - t/2 + 3 t^2/8 …).
  auto p = puiseux::expand_node(f.pool.pow(f.pool.add({f.t, f.pool.pow(f.t, f.n(2))}), f.pool.rational_i32(-1, 2)),
                                f.t, R(2), f.pool);
  ASSERT_TRUE(p);
  EXPECT_EQ(f.terms(*p), (T{{"-1/2", "1"}, {"1/2", "-1/2"}, {"3/2", "3/8"}}));
  EXPECT_EQ(p->order, R(2));
}

TEST(PuiseuxEngine, RefusalsAndLimits) {
  F f;
  auto kind_of = [](const auto& r) { return r.error().kind; };
  // A piecewise that depends on t has no rule; one that does not is a constant.
  const std::pair<ExprId, ExprId> dep[] = {{f.pool.pred_eq(f.t, f.n(1)), f.n(2)}};
  auto pw = puiseux::expand_node(f.pool.piecewise(dep, f.t), f.t, R(2), f.pool);
  ASSERT_FALSE(pw);
  EXPECT_EQ(kind_of(pw), PuiseuxError::Kind::NoExpansion);
  EXPECT_EQ(pw.error().no_expansion, NoExpansionReason::UnsupportedShape);
  const ExprId a = f.pool.symbol("a", Domain::Real);
  const std::pair<ExprId, ExprId> indep[] = {{f.pool.pred_eq(a, f.n(1)), f.n(2)}};
  auto pc = puiseux::expand_node(f.pool.piecewise(indep, f.n(3)), f.t, R(2), f.pool);
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->terms.size(), 1u);
  // exp(1/t): a head at a pole; log(t): a logarithm of a vanishing quantity.
  auto e = puiseux::expand_node(f.fn("exp", f.pool.pow(f.t, f.n(-1))), f.t, R(2), f.pool);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().no_expansion, NoExpansionReason::HeadAtPole);
  auto l = puiseux::expand_node(f.fn("log", f.t), f.t, R(2), f.pool);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().no_expansion, NoExpansionReason::LogOfVanishing);
  // The depth cap is checked before the node is looked at.
  auto d = puiseux::expand_node(f.n(1), f.t, R(2), f.pool, puiseux::kMaxDepth);
  ASSERT_FALSE(d);
  EXPECT_EQ(kind_of(d), PuiseuxError::Kind::WorkCeiling);
  // A zero series to a non-integer power, and a binomial series past 96 terms.
  auto zp = puiseux::pow_series(PuiseuxSeries{{}, R(2)}, R(1, 2), R(2), f.pool);
  ASSERT_FALSE(zp);
  EXPECT_EQ(kind_of(zp), PuiseuxError::Kind::WorkCeiling);
  PuiseuxSeries B{{}, R(400)};
  B.terms.emplace(R(0), f.n(1));
  B.terms.emplace(R(1), f.n(1));
  auto big = puiseux::pow_series(B, R(1, 2), R(200), f.pool);
  ASSERT_FALSE(big);
  EXPECT_EQ(kind_of(big), PuiseuxError::Kind::WorkCeiling);
}

TEST(PuiseuxEngine, SeriesArithmetic) {
  F f;
  PuiseuxSeries a{{}, R(3)}, b{{}, R(5, 2)};
  a.terms.emplace(R(1, 2), f.n(1));
  a.terms.emplace(R(1), f.n(2));
  b.terms.emplace(R(1, 2), f.n(-1));
  b.terms.emplace(R(2), f.n(4));
  const PuiseuxSeries s = puiseux::add(a, b, f.pool);
  EXPECT_EQ(s.order, R(5, 2));
  EXPECT_EQ(s.terms.size(), 2u);  // the t^(1/2) terms cancel
  EXPECT_FALSE(s.terms.contains(R(1, 2)));
  const PuiseuxSeries m = puiseux::mul(a, b, f.pool);
  // order min(3 + 1/2, 5/2 + 1/2) = 3: −t − 2 t^(3/2) + 4 t^(5/2); 8 t^3 is
  // at the order and dropped.
  EXPECT_EQ(m.order, R(3));
  ASSERT_EQ(m.terms.size(), 3u);
  EXPECT_EQ(m.terms.at(R(1)), f.n(-1));
  EXPECT_EQ(m.terms.at(R(3, 2)), f.n(-2));
  EXPECT_EQ(m.terms.at(R(5, 2)), f.n(4));
}

}  // namespace
}  // namespace tessaryn::puiseux_engine_test
