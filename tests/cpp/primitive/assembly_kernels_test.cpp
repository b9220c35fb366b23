// Building a registry (the probed constructor, filing a primitive under a
// name that is already taken), the Lanczos gamma kernel against long double
// gamma and its fixed edge values, and the node classifier of forward-mode
// differentiation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kernel/pool.h"
#include "primitive/forward_shape.h"
#include "primitive/kernels.h"
#include "primitive/primitive.h"

namespace tessaryn::assembly_kernels_test {
namespace {

int g_alive = 0;

// A primitive of our own, counted while alive.
class Counted final : public PrimitiveFunction {
 public:
  explicit Counted(int tag) : tag_(tag) { ++g_alive; }
  ~Counted() override { --g_alive; }
  std::string_view name() const noexcept override { return "sin"; }
  std::string display(std::span<const ExprId>, const ExprPool&) const override { return "counted"; }
  std::optional<double> numeric_f64(std::span<const double>) const override { return tag_; }

 private:
  int tag_;
};

TEST(RegistryAssembly, ProbedRegistryAndReplacement) {
  PrimitiveRegistry probed = PrimitiveRegistry::with_capabilities();
  ASSERT_EQ(probed.size(), 50u);
  for (const PrimitiveFunction* f : primitive::all_primitives())
    EXPECT_EQ(probed.stored_capabilities(f->name()), PrimitiveRegistry::probe_capabilities(*f)) << f->name();
  EXPECT_NE(probed.stored_capabilities("sin"), 0u);

  PrimitiveRegistry r(false);
  ASSERT_EQ(g_alive, 0);
  r.register_primitive(std::make_unique<Counted>(7));
  EXPECT_EQ(r.size(), 50u);
  EXPECT_EQ(r.stored_capabilities("sin"), 0u);
  EXPECT_EQ(r.numeric_f64("sin", std::vector<double>{0.3}), 7.0);
  r.register_primitive(std::make_unique<Counted>(8));  // the first one is destroyed
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(r.size(), 50u);
  EXPECT_EQ(r.numeric_f64("sin", std::vector<double>{0.3}), 8.0);
  EXPECT_EQ(r.find("cos")->name(), "cos");
  {
    PrimitiveRegistry moved = std::move(r);
    EXPECT_EQ(moved.numeric_f64("sin", std::vector<double>{0.3}), 8.0);
  }
  EXPECT_EQ(g_alive, 0);
}

TEST(GammaF64, AgreesWithLongDoubleGamma) {
  using primitive::gamma_f64;
  // away from the poles (next to one, the reflection's sin(πx) loses the
  // digits that the rounding of π·x carries)
  for (int k = -30; k <= 170; ++k) {
    for (double frac : {0.13, 0.5, 0.77}) {
      const double x = k + frac;
      const long double ref = std::tgamma(static_cast<long double>(x));
      const double v = gamma_f64(x);
      ASSERT_TRUE(std::isfinite(v)) << x;
      EXPECT_LE(std::fabs((v - ref) / ref), 1e-12L) << x;
    }
  }
  // the logarithmic form of the power keeps 142.37 .. 171.62 finite
  for (double x : {142.5, 150.0, 160.25, 171.6}) {
    const long double ref = std::tgamma(static_cast<long double>(x));
    EXPECT_LE(std::fabs((gamma_f64(x) - ref) / ref), 1e-11L) << x;
  }
}

// Next to the negative integers the reflection's sine is taken of the exact
// remainder x − n: one, sixteen and 2^20 units in the last place on either
// side of −1, −2, −6, −89, −150 and −170 (mpmath gamma at 200 bits). Taken
// of the rounded π·x instead, these values were up to 5.5 times off.
TEST(GammaF64, NextToNegativeIntegersAgainstMpmath) {
  using primitive::gamma_f64;
  const std::pair<double, double> cases[] = {
      {-0.9999999999999998, -4503599627370496.4},  {-1.0000000000000002, 4503599627370495.6},
      {-0.9999999999999964, -281474976710656.42},  {-1.0000000000000036, 281474976710655.58},
      {-0.9999999997671694, -4294967296.4227843},  {-1.0000000002328306, 4294967295.5772157},
      {-1.9999999999999996, 1125899906842624.5},   {-2.0000000000000004, -1125899906842623.5},
      {-1.999999999999993, 70368744177664.461},    {-2.000000000000007, -70368744177663.539},
      {-1.9999999995343387, 1073741824.4613922},   {-2.0000000004656613, -1073741823.5386078},
      {-5.999999999999999, 1563749870614.7582},    {-6.000000000000001, -1563749870614.753},
      {-5.999999999999986, 97734366913.424823},    {-6.000000000000014, -97734366913.419621},
      {-5.999999999068677, 1491308.0914899782},    {-6.000000000931323, -1491308.0862877995},
      {-88.99999999999999, -4.2627171864571494e-123}, {-89.00000000000001, 4.2627171864566049e-123},
      {-88.99999999999977, -2.6641982415382707e-124}, {-89.00000000000023, 2.6641982415328257e-124},
      {-88.99999998509884, -4.0652441710746012e-129}, {-89.00000001490116, 4.0652436265802913e-129},
      {-149.99999999999997, 6.1582369322723207e-250}, {-150.00000000000003, -6.1582369322705655e-250},
      {-149.99999999999955, 3.8488980826784278e-251}, {-150.00000000000045, -3.8488980826608761e-251},
      {-149.99999997019768, 5.8729532742341156e-256}, {-150.00000002980232, -5.8729515190694139e-256},
      {-169.99999999999997, 4.8480580352354454e-294}, {-170.00000000000003, -4.8480580352340293e-294},
      {-169.99999999999955, 3.0300362720287915e-295}, {-170.00000000000045, -3.0300362720146302e-295},
      {-169.99999997019768, 4.6234691407174079e-300}, {-170.00000002980232, -4.6234677245833452e-300},
  };
  for (const auto& [x, ref] : cases) EXPECT_LE(std::fabs((gamma_f64(x) - ref) / ref), 1e-12) << x;
}

TEST(GammaF64, EdgeValues) {
  using primitive::gamma_f64;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (double pole : {0.0, -0.0, -1.0, -2.0, -170.0, -kInf}) EXPECT_EQ(gamma_f64(pole), kInf) << pole;
  EXPECT_TRUE(std::isnan(gamma_f64(std::nan(""))));
  EXPECT_NEAR(gamma_f64(0.5), 1.7724538509055159, 1e-15);
  EXPECT_NEAR(gamma_f64(-0.5), -3.5449077018110318, 1e-14);
  EXPECT_LT(gamma_f64(-0.5), 0.0);
  EXPECT_EQ(gamma_f64(171.7), kInf);
  EXPECT_EQ(gamma_f64(1e6), kInf);
  EXPECT_EQ(gamma_f64(kInf), kInf);
  EXPECT_EQ(gamma_f64(4.9e-324), kInf);  // π/sin(πx) overflows for a subnormal x
  // below about -255 (and already below about -190 at a distance from a
  // pole) the value is below every double: a zero with the sign of sin(πx)
  for (double x : {-200.25, -260.5, -300.75, -1e10 - 0.5, -0x1p52 + 0.5}) {
    const double v = gamma_f64(x);
    EXPECT_EQ(v, 0.0) << x;
    EXPECT_EQ(std::signbit(v), std::signbit(std::sin(3.141592653589793 * x))) << x;
  }
  // integers carry the approximation's error, within a few units
  EXPECT_NEAR(gamma_f64(1.0), 1.0, 1e-14);
  EXPECT_NEAR(gamma_f64(5.0), 24.0, 24e-13);
}

TEST(ForwardShape, ClassifiesEveryKind) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId y = p.symbol("y", Domain::Real);
  const ExprId x_pos = p.symbol("x", Domain::Positive);
  using S = diff::ForwardShape;
  EXPECT_EQ(diff::forward_shape(p, x, x).index(), 0u);
  EXPECT_EQ(diff::forward_shape(p, x_pos, x).index(), 1u);  // same name, another domain
  const ExprId half = p.rational_i32(1, 2);
  const ExprId pw = p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.gt(x, p.integer_i32(0)), x}}, y);
  for (ExprId c : {y, p.integer_i32(3), half, p.float_f64(53, 0.25), pw, p.gt(x, y), p.forall(x, p.gt(x, y)),
                   p.exists(x, p.gt(x, y)), p.big_o(x)})
    EXPECT_EQ(diff::forward_shape(p, c, x).index(), 1u) << c;
  const ExprId sum = p.add({x, y, half});
  S a = diff::forward_shape(p, sum, x);
  ASSERT_EQ(a.index(), 2u);
  const auto ids = p.node(sum).ids();
  EXPECT_EQ(std::get<S::Add>(a.shape).operands, std::vector<ExprId>(ids.begin(), ids.end()));
  const ExprId prod = p.mul({x, y});
  S m = diff::forward_shape(p, prod, x);
  ASSERT_EQ(m.index(), 3u);
  EXPECT_EQ(std::get<S::Mul>(m.shape).factors.size(), 2u);
  S w = diff::forward_shape(p, p.pow(x, half), x);
  ASSERT_EQ(w.index(), 4u);
  EXPECT_EQ(std::get<S::Pow>(w.shape).base, x);
  EXPECT_EQ(std::get<S::Pow>(w.shape).exp, half);
  S f1 = diff::forward_shape(p, p.func("mystery", {x}), x);
  ASSERT_EQ(f1.index(), 5u);
  EXPECT_EQ(std::get<S::Func>(f1.shape).name, "mystery");
  EXPECT_EQ(std::get<S::Func>(f1.shape).arg, x);
  const ExprId two = p.func("atan2", {x, y});
  const ExprId none = p.func("nullary", {});
  EXPECT_EQ(std::get<S::Func>(diff::forward_shape(p, two, x).shape).arg, two);
  EXPECT_EQ(std::get<S::Func>(diff::forward_shape(p, none, x).shape).arg, none);
  const ExprId r = p.root_sum(p.add({p.pow(y, p.integer_i32(2)), p.integer_i32(-2)}), y, p.mul({y, x}));
  S rs = diff::forward_shape(p, r, x);
  ASSERT_EQ(rs.index(), 6u);
  EXPECT_EQ(std::get<S::RootSum>(rs.shape).var, y);
}

}  // namespace
}  // namespace tessaryn::assembly_kernels_test
