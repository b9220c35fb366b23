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

namespace tessaryn {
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
  // below about -170.624 the value is a zero with the sign of sin(πx)
  for (double x : {-171.5, -172.5, -200.25}) {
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
}  // namespace tessaryn
