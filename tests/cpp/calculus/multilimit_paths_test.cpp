// The ten approach paths of the two-variable limit sampler: labels in the
// order they are tried, and the point each map gives (exact in binary); the
// verdict of each of its routes, or the budget's stop, under step limits.
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "calculus/multilimit.h"
#include "../support/budget_stops.h"

namespace tessaryn::multilimit_paths_test {
namespace {

TEST(MultilimitPaths, LabelsAndPoints) {
  const struct {
    const char* label;
    double u, v;  // at t = 0.5
    double u2, v2;  // at t = -2
  } want[] = {
      {"v = 0 (the u-axis)", 0.5, 0, -2, 0},  {"u = 0 (the v-axis)", 0, 0.5, 0, -2},
      {"v = u", 0.5, 0.5, -2, -2},            {"v = -u", 0.5, -0.5, -2, 2},
      {"v = 2\u00b7u", 0.5, 1, -2, -4},       {"v = 3\u00b7u", 0.5, 1.5, -2, -6},
      {"v = u\u00b2", 0.5, 0.25, -2, 4},      {"v = u\u00b3", 0.5, 0.125, -2, -8},
      {"u = v\u00b2", 0.25, 0.5, 4, -2},      {"u = v\u00b3", 0.125, 0.5, -8, -2},
  };
  ASSERT_EQ(multilimit::kSamplerPaths.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const multilimit::SamplerPath& p = multilimit::kSamplerPaths[i];
    EXPECT_EQ(std::string(p.label), want[i].label) << i;
    EXPECT_EQ(p.map(0.5), std::make_pair(want[i].u, want[i].v)) << want[i].label;
    EXPECT_EQ(p.map(-2), std::make_pair(want[i].u2, want[i].v2)) << want[i].label;
  }
  // No check for overflow: the cube of 1e200 is infinite.
  EXPECT_EQ(multilimit::path_v_cube(1e200).second, HUGE_VAL);
}

// The stop of a multilimit call in the form the step-limit sweep reads.
struct Stop {
  budget::BudgetError refusal;
  const budget::BudgetError* budget_refusal() const noexcept { return &refusal; }
  std::string_view code() const noexcept { return refusal.code(); }
  std::string message() const { return refusal.message(); }
};

bool same_path(const std::optional<multilimit::PathValue>& a, const std::optional<multilimit::PathValue>& b) {
  if (!a || !b) return !a && !b;
  return a->description == b->description && a->value == b->value && a->value_numeric == b->value_numeric;
}

// Each route of the verdict (the value at a regular point, two paths that
// disagree, the radial confirmation of a rational function, undecided)
// answers under every step limit what it answers unstopped, or the stop
// carrying the refusal left pending: never a verdict while a refusal is
// pending.
TEST(Multilimit, EachRouteAnswersTheVerdictOrTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId zero = pool.integer_i32(0);
  auto sq = [&](ExprId e) { return pool.pow(e, pool.integer_i32(2)); };
  auto over = [&](ExprId n, ExprId d) { return pool.mul({n, pool.pow(d, pool.integer_i32(-1))}); };
  const ExprId r2 = pool.add({sq(x), sq(y)});
  const struct {
    const char* name;
    ExprId f, a, b;
    multilimit::Verdict::Status status;
    std::uint64_t dense;
  } cases[] = {
      {"cos(x y) + 2", pool.add({pool.func("cos", {pool.mul({x, y})}), pool.integer_i32(2)}), zero, zero,
       multilimit::Verdict::Status::Value, 60},
      {"x y / (x^2 + y^2)", over(pool.mul({x, y}), r2), zero, zero, multilimit::Verdict::Status::Dne, 330},
      {"x^2 y^2 / (x^2 + y^2)", over(pool.mul({sq(x), sq(y)}), r2), zero, zero, multilimit::Verdict::Status::Value, 600},
      {"floor(x) + y", pool.add({pool.func("floor", {x}), y}), zero, zero, multilimit::Verdict::Status::Undecided, 200},
  };
  for (const auto& c : cases) {
    const auto call = [&]() -> std::expected<multilimit::Verdict, Stop> {
      auto v = multilimit::multilimit(c.f, x, y, c.a, c.b, pool);
      if (!v) return std::unexpected(Stop{v.error()});
      return *v;
    };
    const auto want = call();
    ASSERT_TRUE(want.has_value()) << c.name << ": " << want.error().message();
    EXPECT_EQ(want->status, c.status) << c.name;
    const auto same = [](const multilimit::Verdict& a, const multilimit::Verdict& b) {
      return a.status == b.status && a.value == b.value && same_path(a.path_a, b.path_a) &&
             same_path(a.path_b, b.path_b);
    };
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(c.dense, call, same), 0) << c.name;
  }
}

}  // namespace
}  // namespace tessaryn::multilimit_paths_test
