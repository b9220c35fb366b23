// The precision driver, the period-matrix checks and the theta lattice sum
// against FLINT's own genus-1 theta functions.
#include <acb_modular.h>
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "flint/acb/bridge.h"
#include "flint/acb/complex_ops.h"
#include "theta/modular.h"
#include "theta/riemann.h"
#include "theta/siegel.h"

namespace tessaryn {
namespace {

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
  EXPECT_EQ(seen, (std::vector<uint32_t>{85, 170, 340, 680, 1104}));
  const auto* e = r.error().get_if<ThetaError::AccuracyNotReached>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->achieved_bits, std::optional<int64_t>(1));  // 1 +/- 1/4
  EXPECT_EQ(e->precision, 1104u);
  // A stop between steps leaves the budget refusal pending.
  budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
  seen.clear();
  auto stopped = theta::run_precision("probe", theta::Precision::accurate_to(53), kernel);
  budget::pop_budget();
  EXPECT_FALSE(stopped);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(budget::take_refusal().has_value());
}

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
    acb_neg(t1.get(), t1.get());
    acb_srcptr ref[] = {t3.get(), t4.get(), t2.get(), t1.get()};
    for (int k = 0; k < 4; ++k) {
      auto b = acb::to_complex_ball(ref[k], 128);
      ASSERT_TRUE(b);
      EXPECT_TRUE(acb::complex_overlaps(v->values()[static_cast<std::size_t>(k)], *b)) << x << " " << y << " " << k;
      EXPECT_GT(v->values()[static_cast<std::size_t>(k)].accuracy_bits(), 60) << x << " " << y << " " << k;
    }
  }
}

TEST(SiegelMatrixChecks, SymmetryIsBallIdentity) {
  const ComplexBall a = acb::complex_from_midpoint_radius(0.5, 1e-20, 0.0, 0.0, 64);
  const ComplexBall b = acb::complex_from_midpoint_radius(0.5, 2e-20, 0.0, 0.0, 64);
  const ComplexBall d = acb::exact_complex(0.0, 1.0, 64);
  auto refused = SiegelMatrix::make(2, {d, a, b, d});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ThetaError(ThetaError::NotSymmetric{0, 1}));
  auto ok = SiegelMatrix::from_upper_triangle(2, {d, a, d});
  ASSERT_TRUE(ok);
  auto pd = ok->in_siegel_upper_half_space(64);
  ASSERT_TRUE(pd);
  EXPECT_TRUE(*pd);
}

}  // namespace
}  // namespace tessaryn
