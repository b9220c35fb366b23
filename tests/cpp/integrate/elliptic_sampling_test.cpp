// Sampling-domain pieces for elliptic outputs and the coefficient
// comparison of radicands. Expected pieces and answers are derived by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "integrate/elliptic_sampling.h"

namespace tessaryn::integrate::elliptic_sampling_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using elliptic_output::Piece;

TEST(EllipticSampling, SplitDomain) {
  elliptic_output::SampleDomain d{{-1, 2}, -kInf, kInf};
  EXPECT_EQ(elliptic_output::split_domain(d, kInf, 0),
            (std::vector<Piece>{{-kInf, -1}, {-1, 2}, {2, kInf}}));
  EXPECT_EQ(elliptic_output::split_domain(d, 4, 0.3), (std::vector<Piece>{{-4, -1}, {-1, 2}, {2, 4}}));
  d.breakpoints = {0, 0.2};
  EXPECT_EQ(elliptic_output::split_domain(d, 4, 0.3), (std::vector<Piece>{{-4, 0}, {0.2, 4}}));
  const elliptic_output::SampleDomain e{{2}, 1, 3};
  EXPECT_TRUE(elliptic_output::split_domain(e, 0.5, 0).empty());
  EXPECT_TRUE(elliptic_output::split_domain(e, 0, 0).empty());
  EXPECT_TRUE(elliptic_output::split_domain(d, 0, 0).empty());
  // A breakpoint on a clipped bound forms no piece of zero width.
  const elliptic_output::SampleDomain f{{-2, 0, 2}, -kInf, kInf};
  EXPECT_EQ(elliptic_output::split_domain(f, 2, 0), (std::vector<Piece>{{-2, 0}, {0, 2}}));
  // A NaN bound is ignored in favour of the clip.
  const elliptic_output::SampleDomain g{{}, std::nan(""), 1};
  EXPECT_EQ(elliptic_output::split_domain(g, 4, 0), (std::vector<Piece>{{-4, 1}}));
}

std::vector<Rational> qs(std::vector<long> v) {
  std::vector<Rational> out;
  for (long c : v) out.emplace_back(c, 1L);
  return out;
}

TEST(RadicandCoefficients, SliceComparison) {
  using jacobian_torsion::qpoly_equals_slice;
  EXPECT_TRUE(qpoly_equals_slice(qs({1, 0, 1}), qs({1, 0, 1, 0, 0})));
  EXPECT_FALSE(qpoly_equals_slice(qs({1, 0, 1, 0}), qs({1, 0, 1, 0, 0})));
  EXPECT_TRUE(qpoly_equals_slice({}, {}));
  EXPECT_TRUE(qpoly_equals_slice({}, qs({0, 0})));
  EXPECT_FALSE(qpoly_equals_slice(qs({0}), qs({0, 0})));
  EXPECT_FALSE(qpoly_equals_slice(qs({1, 0, -1}), qs({-1, 0, 1})));
  std::vector<Rational> half{Rational(1L, 2L)};
  EXPECT_TRUE(qpoly_equals_slice(half, {Rational(2L, 4L)}));
  EXPECT_FALSE(qpoly_equals_slice(half, {Rational(1L, 3L)}));
}

}  // namespace
}  // namespace tessaryn::integrate::elliptic_sampling_test

namespace tessaryn::integrate::elliptic_sampling_test {
namespace {

TEST(EllipticSampling, DependentFactors) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId sx = p.func("sin", {x});
  // 3 (free of x) is skipped; 2·x·y gives x; sin(x) itself.
  auto d = elliptic_output::dependent_factors({p.integer_i32(3), p.mul({p.integer_i32(2), x, y}), sx}, x, p);
  EXPECT_EQ(d, (std::vector<ExprId>{x, sx}));
  // Two dependent factors give their product.
  auto two = elliptic_output::dependent_factors({p.mul({y, x, sx})}, x, p);
  EXPECT_EQ(two, (std::vector<ExprId>{p.mul({x, sx})}));
  EXPECT_TRUE(elliptic_output::dependent_factors({y, p.integer_i32(1)}, x, p).empty());
}

}  // namespace
}  // namespace tessaryn::integrate::elliptic_sampling_test
