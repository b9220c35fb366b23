// The tower-work record: one allowance of guarded tower-field steps per
// outermost integration, shared by every solver call and nested integration
// below it, opened and closed by the entry point.
#include <gtest/gtest.h>

#include "integrate/engine.h"
#include "integrate/risch/tower_field.h"
#include "integrate/risch/tower_work.h"

namespace tessaryn::tower_work_test {
namespace {

using tower_field::StepGuard;
using tower_field::tower_work_counter;

// Steps of two solver calls with generous allowances of their own, and the
// record as the method saw it.
struct Seen {
  std::uint64_t active = 0;
  int first = 0, second = 0, nested_active = 0;
};
Seen g_seen;

int passes(StepGuard& g, int n) {
  int ok = 0;
  for (int i = 0; i < n; ++i)
    if (g.step()) ++ok;
  return ok;
}

std::optional<integrate::IntegralResult> nested_probe(ExprId, ExprId, ExprPool&) {
  if (g_seen.nested_active == 0) g_seen.nested_active = static_cast<int>(tower_work_counter().active);
  return std::nullopt;
}

// Spends on its first call only (other methods may integrate sub-problems
// that reach it again).
std::optional<integrate::IntegralResult> spend(ExprId e, ExprId v, ExprPool& p) {
  if (g_seen.active != 0) return std::nullopt;
  g_seen.active = tower_work_counter().active;
  StepGuard a(400), b(400);
  g_seen.first = passes(a, 400);
  // A nested integration shares the outer allowance: it must not reset it.
  integrate::install_risch_norman(&nested_probe);
  (void)integrate::integrate_nested(p.func("exp", {p.pow(v, p.integer_i32(3))}), v, p);
  integrate::install_risch_norman(&spend);
  g_seen.second = passes(b, 400);
  (void)e;
  return std::nullopt;
}

TEST(TowerWork, OneAllowancePerOutermostIntegration) {
  integrate::install_risch(nullptr, nullptr);
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId g = p.func("exp", {p.pow(x, p.integer_i32(2))});  // no rule takes it
  integrate::install_risch_norman(&spend);
  for (int round = 0; round < 2; ++round) {
    g_seen = {};
    (void)integrate::integrate(g, x, p);
    ASSERT_GE(g_seen.active, 1u);
    EXPECT_EQ(g_seen.nested_active, static_cast<int>(g_seen.active) + 1);
    EXPECT_EQ(g_seen.first, 400);
    // 600 guarded steps per integration in all: the second call gets the
    // rest, whatever its own allowance (the nested call made none). Each
    // round starts afresh.
    EXPECT_EQ(g_seen.second, 200) << "round " << round;
    EXPECT_EQ(tower_work_counter().active, 0u);
  }
  integrate::install_risch_norman(nullptr);
  // Outside an integration only the solver's own allowance counts.
  StepGuard free_standing(1000);
  EXPECT_EQ(passes(free_standing, 1000), 1000);
}

}  // namespace
}  // namespace tessaryn::tower_work_test
