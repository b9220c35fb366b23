// Ball computations run in a child process: the balls that come back are the
// direct call's, bit for bit (midpoints, radii, infinite and exact parts),
// and a budget stop ends a long one promptly.
#include <gtest/gtest.h>

#include <acb_modular.h>

#include <chrono>
#include <vector>

#include "budget/budget.h"
#include "flint/acb/isolated_balls.h"

namespace tessaryn::acb {
namespace {

// Eight balls of every kind: values of eta and log at two precisions, an
// exact one, zero, an indeterminate one and one with a huge exponent.
void compute_all(std::vector<Acb>& out) {
  Acb tau;
  acb_set_d_d(tau.get(), 0.1, 1.1);
  acb_modular_eta(out[0].get(), tau.get(), 4096);
  acb_modular_eta(out[1].get(), tau.get(), 53);
  acb_log(out[2].get(), tau.get(), 777);
  acb_log(out[3].get(), tau.get(), 20000);
  acb_set_d_d(out[4].get(), 0.375, -2.5);
  acb_zero(out[5].get());
  acb_indeterminate(out[6].get());
  acb_set_d_d(out[7].get(), 3.0, 1.0);
  acb_mul_2exp_si(out[7].get(), out[7].get(), 1000000);
  arb_add_error_2exp_si(acb_imagref(out[7].get()), -1000);
}

TEST(IsolatedBalls, TheChildsBallsAreTheDirectCallsExactly) {
  std::vector<Acb> direct(8), isolated(8);
  std::vector<acb_ptr> dp, ip;
  for (std::size_t i = 0; i < 8; ++i) {
    dp.push_back(direct[i].get());
    ip.push_back(isolated[i].get());
  }
  ASSERT_TRUE(fill_balls(dp, false, [&] { compute_all(direct); }).has_value());
  ASSERT_TRUE(fill_balls(ip, true, [&] { compute_all(isolated); }).has_value());
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(arb_equal(acb_realref(direct[i].get()), acb_realref(isolated[i].get())));
    EXPECT_TRUE(arb_equal(acb_imagref(direct[i].get()), acb_imagref(isolated[i].get())));
  }
  EXPECT_FALSE(acb_is_finite(isolated[6].get()));
  EXPECT_TRUE(acb_is_exact(isolated[4].get()));
}

TEST(IsolatedBalls, AStopEndsALongEvaluation) {
  Acb tau, out;
  acb_set_d_d(tau.get(), 1e-9, 1.0000001);
  const acb_ptr outs[] = {out.get()};
  budget::push_budget(budget::Budget{.wall = std::chrono::milliseconds(100)});
  const auto start = std::chrono::steady_clock::now();
  // Seconds of work at the precision cap.
  const budget::CheckResult r = fill_balls(outs, true, [&] { acb_modular_eta(out.get(), tau.get(), 1 << 20); });
  const auto took = std::chrono::steady_clock::now() - start;
  budget::pop_budget();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
  EXPECT_LT(took, std::chrono::seconds(1));
  // The stop is also left pending, as every poll leaves it.
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*refusal, r.error());
}

}  // namespace
}  // namespace tessaryn::acb
