// The precision driver, the period-matrix checks and the theta lattice sum
// against FLINT's own genus-1 theta functions.
#include <acb_modular.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "flint/acb/bridge.h"
#include "flint/acb/complex_ops.h"
#include "flint/acb/services.h"
#include "theta/modular.h"
#include "theta/riemann.h"
#include "theta/siegel.h"

namespace tessaryn {
namespace {

// Checks the theta code against known constants, FLINT's own theta functions and the budget's stop
// protocol. The first two tests drive computations into an accuracy cap, a zero time limit, a step
// limit or a cancel, and compare the error returned with the refusal left pending in the budget.
// Pushed frames, the cancel request and the pending refusal live outside the tests, so each begin
// needs its end and a refusal is taken before the next case runs. The last two tests compare
// genus-1 values with FLINT and check which period matrices are accepted.
TEST(ThetaPrecision, LoopConstantsAndRefusalAtTheCap) {
  struct Row {
    uint32_t t, start, cap;
  } rows[] = {{53, 85, 1104}, {48, 80, 1024}, {2, 64, 1024}, {1048576, 1048576, 1048576}};
  for (const Row& r : rows) {
    EXPECT_EQ(theta::accuracy_start(r.t), r.start) << r.t;
    EXPECT_EQ(theta::accuracy_cap(r.t), r.cap) << r.t;
  }
  // A kernel that never gets accurate: evaluated at 85, 170, 340, 680, 1104.
  std::vector<uint32_t> seen;
  auto kernel = [&](uint32_t w) -> std::expected<std::vector<ComplexBall>, ThetaError> {
    seen.push_back(w);
    return std::vector<ComplexBall>{acb::complex_from_midpoint_radius(1.0, 0.25, 0.0, 0.0, w)};
  };
  auto r = theta::run_precision("probe", theta::Precision::accurate_to(53), kernel);
  ASSERT_FALSE(r);
  // Each width doubles the one before; after 680 comes 1360, which is above the cap, so the cap of
  // 1104 is tried as the last width.
  EXPECT_EQ(seen, (std::vector<uint32_t>{85, 170, 340, 680, 1104}));
  const auto* e = r.error().get_if<ThetaError::AccuracyNotReached>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->achieved_bits, std::optional<int64_t>(1));  // 1 +/- 1/4
  EXPECT_EQ(e->precision, 1104u);
  // A stop between steps is answered as the budget's refusal, which is also
  // left pending.
  budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
  seen.clear();
  auto stopped = theta::run_precision("probe", theta::Precision::accurate_to(53), kernel);
  budget::pop_budget();
  ASSERT_FALSE(stopped);
  // The zero wall limit has run out before the call, yet the kernel is evaluated once: the loop
  // meets the stop after the first width, not ahead of it.
  EXPECT_EQ(seen.size(), 1u);
  ASSERT_NE(stopped.error().budget_refusal(), nullptr);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-001");
  auto pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*pending, *stopped.error().budget_refusal());
}

// Each polling computation of the family (the accuracy loop, the Eisenstein
// normalisation, the Riemann theta sum, the Siegel reduction, the isolated
// modular and elementary evaluations), stopped by a step limit of one and by
// a pending cancel: the answer is the stop itself, with its own code, and the
// same stop is left pending; never a refusal of another kind.
class ThetaStops : public ::testing::Test {
 protected:
  // An ASSERT returns from the test body at once, so a cancel or refusal still set is cleared here
  // and cannot stop the next test.
  void TearDown() override {
    budget::clear_cancel();
    (void)budget::take_refusal();
  }
};

TEST_F(ThetaStops, AStopIsAnsweredAsTheBudgetRefusal) {
  // The computations answer different value types; keeping only the error lets one case table hold
  // them all, with nullopt for success.
  auto error_of = [](const auto& r) -> std::optional<ThetaError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const ComplexBall i64 = acb::exact_complex(0.0, 1.0, 64);
  const ComplexBall zero64 = acb::exact_complex(0.0, 0.0, 64);
  auto tau2 = SiegelMatrix::from_upper_triangle(
      2, {acb::exact_complex(0.1, 0.9, 64), acb::exact_complex(0.3, 0.2, 64), acb::exact_complex(-0.2, 1.3, 64)});
  ASSERT_TRUE(tau2);
  // The imaginary part has determinant 0.05·0.08 − 0.01² = 0.0039, so it is positive definite, but
  // its entries are small and the real parts reach −5.1, which leaves the reduction work to do.
  auto far = SiegelMatrix::from_upper_triangle(
      2, {acb::exact_complex(3.4, 0.05, 64), acb::exact_complex(0.7, 0.01, 64), acb::exact_complex(-5.1, 0.08, 64)});
  ASSERT_TRUE(far);
  const std::vector<ComplexBall> z2{zero64, zero64};
  auto never_accurate = [](uint32_t w) -> std::expected<std::vector<ComplexBall>, ThetaError> {
    return std::vector<ComplexBall>{acb::complex_from_midpoint_radius(1.0, 0.25, 0.0, 0.0, w)};
  };
  struct Case {
    const char* what;
    std::function<std::optional<ThetaError>()> run;
  };
  const Case cases[] = {
      {"accuracy loop",
       [&] { return error_of(theta::run_precision("probe", theta::Precision::accurate_to(53), never_accurate)); }},
      {"eisenstein_series", [&] { return error_of(theta::eisenstein_series(i64, 200, theta::Precision::bits(64))); }},
      {"riemann_theta", [&] { return error_of(acb::riemann_theta(z2, *tau2, theta::Precision::bits(64))); }},
      {"siegel_reduce", [&] { return error_of(acb::siegel_reduce(*far, 64)); }},
      {"j_invariant isolated",
       [&] { return error_of(theta::j_invariant(acb::exact_complex(1e-9, 1.0000001, 64), theta::Precision::bits(1 << 20))); }},
      {"exp isolated",
       [&] { return error_of(ball::acb_unary_op(ball::UnaryCode::kExp, acb::exact_complex(0.3, 0.4, 64), 1 << 20)); }},
  };
  struct Mode {
    const char* code;
    std::function<void()> begin, end;
  };
  // The one-step frame is not spent beforehand, so the computation's own polls have to use it up;
  // a case that polled too rarely would answer a value and fail below.
  const Mode modes[] = {
      {"E-BUDGET-002", [] { budget::push_budget(budget::Budget{.max_steps = 1}); }, [] { budget::pop_budget(); }},
      {"E-BUDGET-003", [] { budget::request_cancel(); }, [] { budget::clear_cancel(); }},
  };
  for (const Mode& m : modes)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + m.code);
      m.begin();
      const std::optional<ThetaError> e = c.run();
      // Ends the stop before any ASSERT can leave the body, so no frame or cancel outlives its
      // case. The refusal stays pending after this and is taken next.
      m.end();
      auto pending = budget::take_refusal();
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->kind(), ThetaError::Kind::Budget) << e->code() << " " << e->message();
      ASSERT_NE(e->budget_refusal(), nullptr);
      EXPECT_EQ(e->code(), m.code);
      EXPECT_EQ(e->message(), e->budget_refusal()->message());
      ASSERT_TRUE(pending.has_value());
      EXPECT_EQ(*pending, *e->budget_refusal());
    }
}

// Runs the lattice sum and FLINT on the same tau and z. Of the four taus, 0.45 + 0.06i lies inside
// the unit circle and −3.3 + 0.4i far outside the strip |Re| ≤ 1/2, so both are unreduced.
TEST(ThetaSum, GenusOneMatchesFlintJacobiThetaAlsoFarFromReduced) {
  // Genus-1 index order: theta_3, theta_4, theta_2, -theta_1.
  const std::pair<double, double> taus[] = {{0.2, 1.1}, {0.45, 0.06}, {-3.3, 0.4}, {0.0, 4.0}};
  for (auto [x, y] : taus) {
    const ComplexBall tau = acb::exact_complex(x, y, 128);
    const ComplexBall z = acb::exact_complex(0.31, -0.02, 128);
    auto v = acb::riemann_theta(std::span(&z, 1), SiegelMatrix::genus_one(tau), theta::Precision::bits(128));
    ASSERT_TRUE(v) << v.error().message();
    acb::Acb t1, t2, t3, t4;
    auto fz = acb::from_complex_ball(z);
    auto ft = acb::from_complex_ball(tau);
    acb_modular_theta(t1.get(), t2.get(), t3.get(), t4.get(), fz->get(), ft->get(), 128);
    // FLINT writes theta_1 to theta_4 in that order; the sign change and the reordering below
    // bring them to the index order of the lattice sum.
    acb_neg(t1.get(), t1.get());
    acb_srcptr ref[] = {t3.get(), t4.get(), t2.get(), t1.get()};
    for (int k = 0; k < 4; ++k) {
      auto b = acb::to_complex_ball(ref[k], 128);
      ASSERT_TRUE(b);
      EXPECT_TRUE(acb::complex_overlaps(v->values()[static_cast<std::size_t>(k)], *b)) << x << " " << y << " " << k;
      // Overlap alone would also pass for a very wide ball, so more than 60 of the 128 bits must
      // be accurate too.
      EXPECT_GT(v->values()[static_cast<std::size_t>(k)].accuracy_bits(), 60) << x << " " << y << " " << k;
    }
  }
}

// The off-diagonal balls share the midpoint 0.5 and overlap, but their radii are 1e-20 and 2e-20,
// so they are not the same ball and the matrix is refused, naming entry (0, 1).
TEST(SiegelMatrixChecks, SymmetryIsBallIdentity) {
  const ComplexBall a = acb::complex_from_midpoint_radius(0.5, 1e-20, 0.0, 0.0, 64);
  const ComplexBall b = acb::complex_from_midpoint_radius(0.5, 2e-20, 0.0, 0.0, 64);
  const ComplexBall d = acb::exact_complex(0.0, 1.0, 64);
  auto refused = SiegelMatrix::make(2, {d, a, b, d});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ThetaError(ThetaError::NotSymmetric{0, 1}));
  auto ok = SiegelMatrix::from_upper_triangle(2, {d, a, d});
  ASSERT_TRUE(ok);
  // With i on the diagonal and a real off-diagonal entry the imaginary part is the identity, which
  // is positive definite.
  auto pd = ok->in_siegel_upper_half_space(64);
  ASSERT_TRUE(pd);
  EXPECT_TRUE(*pd);
}

}  // namespace
}  // namespace tessaryn
