// Tower generators in discovery order and sums as polynomials in one
// generator; expectations derived by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "integrate/engine.h"
#include "integrate/generators.h"

namespace tessaryn::integrate::generators_test {
namespace {

TEST(TowerGenerators, DiscoveryOrder) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId ex = p.func("exp", {x});
  const ExprId eex = p.func("exp", {ex});
  auto l = collect_tower_generators(eex, x, p);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].generator, eex);  // the outer generator first
  EXPECT_EQ(l[1].generator, ex);
  EXPECT_FALSE(l[1].is_log);
  EXPECT_EQ(l[1].argument, x);
  // log(2)*x: the logarithm does not depend on x.
  EXPECT_TRUE(collect_tower_generators(p.mul({p.func("log", {p.integer_i32(2)}), x}), x, p).empty());
  // The arguments of a two-argument application are not searched.
  EXPECT_TRUE(collect_tower_generators(p.func("atan2", {ex, x}), x, p).empty());
  // Repeats listed once; the exponent of a power is walked.
  const ExprId lg = p.func("log", {x});
  l = collect_tower_generators(p.add({p.pow(x, lg), lg, p.mul({lg, ex})}), x, p);
  ASSERT_EQ(l.size(), 2u);
}

TEST(TowerGenerators, PolynomialInOneGenerator) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId G = p.func("exp", {x});
  const ExprId one = p.integer_i32(1);
  // exp(x) + 3 exp(x)^2 + exp(x) x + 1: [(1, 1 + x), (2, 3)], rest 1.
  const ExprId e = p.add({G, p.mul({p.integer_i32(3), p.pow(G, p.integer_i32(2))}), p.mul({G, x}), one});
  const GeneratorPolynomial gp = collect_by_generator_power(e, G, p);
  EXPECT_EQ(gp.rest, one);
  ASSERT_EQ(gp.coefficients.size(), 2u);
  EXPECT_EQ(gp.coefficients[0].first, 1);
  EXPECT_EQ(gp.coefficients[0].second, p.add({one, x}));
  EXPECT_EQ(gp.coefficients[1].first, 2);
  EXPECT_EQ(gp.coefficients[1].second, p.integer_i32(3));
  // x exp(x)^(-1): (x, -1).
  auto s = generator_power_of_term(p.mul({x, p.pow(G, p.integer_i32(-1))}), G, p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, x);
  EXPECT_EQ(s->second, -1);
  // (x exp(x)^2)^3 = x^3 exp(x)^6; a term free of G does not split.
  ExprPool& q = p;
  auto c = generator_power_of_term(q.pow(q.mul({x, q.pow(G, q.integer_i32(2))}), q.integer_i32(3)), G, q);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->second, 6);
  EXPECT_EQ(c->first, q.pow(x, q.integer_i32(3)));
  EXPECT_FALSE(generator_power_of_term(p.mul({x, p.integer_i32(2)}), G, p));
  const GeneratorPolynomial none = collect_by_generator_power(x, G, p);
  EXPECT_EQ(none.rest, x);
  EXPECT_TRUE(none.coefficients.empty());
}

TEST(TowerGenerators, SumPowerGroups) {
  ExprPool p;
  const ExprId a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real), c = p.symbol("c", Domain::Real);
  const ExprId d = p.symbol("d", Domain::Real);
  const ExprId bc = p.add({b, c});
  // Groups {5: [b, c], -1: [d], 2: [a]}: one entry per key, ascending; a group
  // of one is its own term and builds no node.
  risch::PowerGroups groups{{5, {b, c}}, {-1, {d}}, {2, {a}}};
  std::vector<std::pair<ExprId, std::int64_t>> out{{c, 9}};  // appended to, not replaced
  const std::size_t nodes = p.len();
  risch::sum_power_groups(std::move(groups), p, out);
  EXPECT_EQ(p.len(), nodes);  // b + c was built above
  const std::vector<std::pair<ExprId, std::int64_t>> want{{c, 9}, {d, -1}, {a, 2}, {bc, 5}};
  EXPECT_EQ(out, want);
  risch::sum_power_groups({}, p, out);
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace tessaryn::integrate::generators_test
