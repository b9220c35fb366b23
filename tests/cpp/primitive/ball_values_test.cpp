// The ball values of the primitives contain the true values: each ball is
// checked against arb at much higher precision at nine points spread over
// the input ball, at several working precisions, near zeros, poles, branch
// points and at large arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/arb_reference.h"
#include "primitive/primitive.h"

namespace tessaryn::ball_values_test {
namespace {

// One input ball, mid +/- rad, for the function registered under name. A zero radius means an
// exact point, which is sampled once and also held to a narrow result.
struct Case {
  const char* name;
  double mid;
  double rad;
};

const Case kCases[] = {
    {"sin", 0, 0},           {"sin", 1, 0},              {"sin", 1e10, 0},          {"sin", 3.14159, 1e-3},
    {"sin", 100, 2},         {"sin", -7.5, 1e-12},       {"sin", 1e-300, 0},        {"cos", 1.5707963267948966, 0},
    {"cos", 0, 0.5},         {"cos", -1e5, 1e-3},        {"tan", 1.5, 0.05},        {"tan", -1.57, 0.0007},
    {"tan", 0.5, 0},         {"tan", 1.5707963267948966, 0}, {"tan", 1.5708, 0.001}, {"asin", 1, 0},
    {"asin", -1, 0},         {"asin", 0.999, 0.001},     {"asin", -0.5, 0.5},       {"asin", 0.3, 0},
    {"acos", 0.5, 0.5},      {"acos", -0.999999, 1e-6},  {"acos", 0, 0.9999},       {"atan", 0, 0},
    {"atan", 1e300, 0},      {"atan", -3, 2},            {"exp", 0, 0},             {"exp", 700, 1},
    {"exp", -745, 0},        {"exp", 1, 1e-10},          {"log", 1e-300, 0},        {"log", 1, 0.5},
    {"log", 2, 0},           {"log", 1e300, 1e299},      {"sqrt", 0, 0},            {"sqrt", 2, 0},
    {"sqrt", 1e-10, 1e-10},  {"sqrt", 4, 3},             {"sinh", -1, 2},           {"sinh", 20, 0.1},
    {"sinh", 1e-20, 0},      {"cosh", -1, 2},            {"cosh", -700, 0},         {"cosh", 3, 0.5},
    {"tanh", 0, 0},          {"tanh", 20, 0.1},          {"tanh", -0.3, 1},         {"asinh", 0, 0},
    {"asinh", -1e10, 1},     {"asinh", 0.5, 1},          {"acosh", 1, 0},           {"acosh", 1.0000001, 1e-7},
    {"acosh", 10, 2},        {"atanh", 0, 0},            {"atanh", 0.999999, 1e-7}, {"atanh", -0.5, 0.4},
    {"erf", 0, 0},           {"erf", 0.5, 0.1},          {"erf", -3, 0.5},          {"erf", 1e-10, 0},
    {"erfc", 5, 0},          {"erfc", 27, 0},            {"erfc", -3, 0.5},         {"erfc", 0.5, 0.1},
    {"gamma", 0.001, 0},     {"gamma", 1.5, 0.5},        {"gamma", 0.5, 0.49},      {"gamma", 10, 1e-3},
    {"gamma", 170, 0},       {"gamma", 1e-10, 0},        {"digamma", 0.5, 0.2},     {"digamma", -1.35, 0.15},
    {"digamma", 1e-5, 0},    {"digamma", -0.5, 0.1},     {"digamma", 100, 10},      {"digamma", -3.999, 0.0005},
    {"trigamma", 0.5, 0.2},  {"trigamma", 1, 0},         {"trigamma", 1e-3, 0},     {"trigamma", 50, 5},
    {"trigamma", 1e6, 0},    {"bessel_j0", 0, 0},        {"bessel_j0", 2.404825557695773, 0},
    {"bessel_j0", 100, 1},   {"bessel_j0", -30, 0.5},    {"bessel_j1", 0, 0},       {"bessel_j1", 3.8317059702075125, 0},
    {"bessel_j1", 1e-5, 0},  {"bessel_j1", 50, 3},       {"lambert_w", 0, 0},       {"lambert_w", 1, 0},
    {"lambert_w", -0.2, 0},  {"lambert_w", 1, 0.1},      {"lambert_w", -0.36787944117144, 0},
    {"lambert_w", 1e100, 0}, {"lambert_w", 10, 5},       {"lambert_w", -0.3, 0.05},  {"fresnels", 0, 0},
    {"fresnels", 1, 0.01},   {"fresnels", 5.999, 0},     {"fresnels", 6, 0},        {"fresnels", -1, 0},
    {"fresnels", 20, 1e-6},  {"fresnels", 100.5, 0},     {"fresnelc", 0, 0},        {"fresnelc", 1, 0.01},
    {"fresnelc", 6, 0},      {"fresnelc", -2.5, 0.1},    {"fresnelc", 1e4, 0},      {"dilog", -1, 0},
    {"dilog", 0.5, 0},       {"dilog", 0.75, 0.1},       {"dilog", -10, 1},         {"dilog", 1, 0},
    {"dilog", 0.999, 0.001}, {"dilog", -1e6, 0},         {"Ei", -1, 0.5},           {"Ei", 1, 0.5},
    {"Ei", -30, 0},          {"Ei", 50, 0},              {"Ei", 1e-10, 0},          {"Ei", -1e-10, 0},
    {"Ei", -700, 0},         {"li", 0, 0},               {"li", 3, 1},              {"li", 0.5, 0.1},
    {"li", 1.5, 0.2},        {"li", 1e10, 0},            {"li", 1e-5, 0},           {"Si", 0, 0},
    {"Si", 1, 0},            {"Si", 10, 0.5},            {"Si", -20, 0},            {"Si", 100, 0},
    {"Ci", 10, 1},           {"Ci", 0.001, 0},           {"Ci", 1, 0.5},            {"Ci", 50, 0},
    {"Shi", -3, 0},          {"Shi", 3, 1},              {"Shi", 0, 0},             {"Shi", 20, 0.5},
    {"Chi", 7, 0},           {"Chi", 0.5, 0.1},          {"Chi", 1e-6, 0},          {"Chi", 30, 2},
    {"abs", -1, 2},          {"abs", -5, 1},             {"abs", 3, 0},             {"floor", 2.5, 0.3},
    {"floor", -1, 0},        {"floor", 0.999, 0.002},    {"floor", -3.5, 2},        {"ceil", 2.5, 0.3},
    {"ceil", -1, 0},         {"ceil", 0.999, 0.002},
};

// The sample point mid + rad (2j/8 - 1), exactly.
Float sample(double mid, double rad, int j) {
  // The bits of two finite doubles span fewer than 2100 binary places, so 2400 bits hold their sum
  // without rounding, even for 1e300 with 1e299.
  Float t(2400);
  Float r(2400, rad);
  // The factor runs from -8 at j = 0 through 0 at j = 4 to 8 at j = 8, so after the division the
  // offsets go from -rad through 0 to +rad in steps of rad/4.
  mpfr_mul_si(r.get(), r.get(), 2 * j - 8, MPFR_RNDN);
  mpfr_div_ui(r.get(), r.get(), 8, MPFR_RNDN);
  mpfr_set_d(t.get(), mid, MPFR_RNDN);
  mpfr_add(t.get(), t.get(), r.get(), MPFR_RNDN);
  return t;
}

TEST(BallValues, ContainTheTrueValues) {
  const PrimitiveRegistry& reg = PrimitiveRegistry::global_unprobed();
  int checked = 0;
  for (const Case& c : kCases) {
    for (uint32_t prec : {8u, 24u, 53u, 128u, 256u}) {
      // The input keeps at least 53 bits even when the working precision is 8. Rounding mid or rad
      // to 8 bits would move the ball, and the sample points taken from the doubles could then lie
      // outside it.
      ArbBall x(Float(std::max(prec, 53u), c.mid), Float(std::max(prec, 53u), c.rad), prec);
      auto b = reg.ball_by_name(c.name, std::span<const ArbBall>(&x, 1));
      // At a low working precision the outward-rounded endpoints may leave
      // the domain (atanh of 0.999999 at 8 bits reaches 1): a refusal is
      // sound there; from 53 bits on every case has a value.
      if (!b && prec < 53) continue;
      ASSERT_TRUE(b.has_value()) << c.name << "(" << c.mid << " +/- " << c.rad << ") at " << prec;
      if (!b->is_finite()) continue;  // the whole line contains everything
      ++checked;
      Float lo = b->lower(), hi = b->upper();
      for (int j = 0; j <= 8; ++j) {
        // With a zero radius the nine samples coincide, so only j = 4, the midpoint itself, is
        // evaluated.
        if (c.rad == 0 && j != 4) continue;
        Float t = sample(c.mid, c.rad, j);
        // The reference is itself an interval, computed with far more bits than the ball: at 53
        // bits the two precision arguments are 340 and 85. A reference about as wide as the ball
        // would make a correct ball fail the next check.
        auto ref = testing_ref::tight_value(c.name, std::span<const Float>(&t, 1), 4 * prec + 128, prec + 32);
        ASSERT_TRUE(ref.has_value()) << c.name << "(" << c.mid << " +/- " << c.rad << ") reference at sample " << j;
        // Both ends of the reference interval must lie in the ball, which covers the true value
        // wherever it sits between them. The MPFR comparison is false when an operand is NaN, so a
        // NaN end fails too.
        EXPECT_TRUE(mpfr_lessequal_p(lo.get(), ref->lo.get()) && mpfr_lessequal_p(ref->hi.get(), hi.get()))
            << c.name << "(" << c.mid << " +/- " << c.rad << ") at " << prec << " bits, sample " << j
            << ": ball " << b->fmt() << " misses " << mpfr_get_d(ref->lo.get(), MPFR_RNDN);
      }
      // A point ball gives a narrow enclosure.
      if (c.rad == 0 && prec >= 53 && std::string(c.name) != "floor" && std::string(c.name) != "ceil") {
        double width = b->upper_f64() - b->lower_f64();
        // The bound is absolute for values up to 1 and relative above. cosh(-700) is about 5e303,
        // where an absolute width of 1e-12 would be far below the spacing of doubles.
        double scale = std::max(1.0, std::fabs(b->mid().to_double()));
        EXPECT_LE(width, 1e-12 * scale) << c.name << "(" << c.mid << ") at " << prec << ": " << b->fmt();
      }
    }
  }
  // Refusals and infinite balls are skipped above, so this lower limit keeps the test from passing
  // with hardly anything compared.
  EXPECT_GT(checked, 600);
}

// Pseudo-random balls over each function's domain (deterministic), with
// radii from exact points to wide: every ball returned contains the values
// at nine points of the input ball.
TEST(BallValues, RandomBallsContainTheirValues) {
  // lo and hi bound the midpoint only. The radius may carry the ball over the edge of the domain,
  // and a refusal there is accepted.
  struct Range {
    const char* name;
    double lo, hi;
  };
  const Range ranges[] = {
      {"sin", -50, 50},   {"cos", -50, 50},     {"tan", -3, 3},        {"asin", -1, 1},      {"acos", -1, 1},
      {"atan", -20, 20},  {"exp", -50, 50},     {"log", 0, 100},       {"sqrt", 0, 100},     {"sinh", -20, 20},
      {"cosh", -20, 20},  {"tanh", -5, 5},      {"asinh", -50, 50},    {"acosh", 1, 50},     {"atanh", -1, 1},
      {"erf", -6, 6},     {"erfc", -6, 12},     {"gamma", 0, 30},      {"digamma", -6, 20},  {"trigamma", 0, 20},
      {"bessel_j0", -40, 40}, {"bessel_j1", -40, 40}, {"lambert_w", -0.36, 30}, {"fresnels", -12, 12},
      {"fresnelc", -12, 12}, {"dilog", -30, 1}, {"Ei", -40, 40},      {"li", 0, 50},        {"Si", -40, 40},
      {"Ci", 0, 40},      {"Shi", -30, 30},     {"Chi", 0, 30},        {"abs", -5, 5},       {"floor", -5, 5},
      {"ceil", -5, 5},
  };
  const PrimitiveRegistry& reg = PrimitiveRegistry::global_unprobed();
  // The seed must not be zero, since the shifts and xors below map zero to zero and every draw
  // would then be 0.
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 53 bits scaled by 2^-53 convert without rounding and give a value in [0, 1).
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  int checked = 0;
  for (const Range& r : ranges) {
    for (int i = 0; i < 24; ++i) {
      // All ranges draw from one sequence, so inserting a range or changing the number of balls
      // changes every later ball.
      const double mid = r.lo + (r.hi - r.lo) * next();
      const int kind = i % 4;
      // Kind 0 is an exact point and takes no draw. Kinds 1, 2 and 3 have radii below 2^-5, 2^-9
      // and 2^-13 times max(1, |mid|), so at mid = 40 a ball of kind 1 is narrower than +/- 1.25.
      const double rad = kind == 0 ? 0.0 : std::ldexp(next(), -4 * kind - 1) * std::max(1.0, std::fabs(mid));
      for (uint32_t prec : {24u, 53u, 160u}) {
        ArbBall x(Float(53, mid), Float(53, rad), prec);
        auto b = reg.ball_by_name(r.name, std::span<const ArbBall>(&x, 1));
        if (!b || !b->is_finite()) continue;  // refusals are checked elsewhere
        ++checked;
        Float lo = b->lower(), hi = b->upper();
        for (int j = 0; j <= 8; ++j) {
          if (rad == 0 && j != 4) continue;
          Float t = sample(mid, rad, j);
          auto ref = testing_ref::tight_value(r.name, std::span<const Float>(&t, 1), 4 * prec + 128, prec + 32);
          // A ball without a reference value means the function answered where the reference finds
          // nothing to enclose. That counts as a failure, but the remaining samples still run.
          if (!ref) {
            ADD_FAILURE() << r.name << " has a ball at " << mid << " +/- " << rad << " but no reference value";
            continue;
          }
          EXPECT_TRUE(mpfr_lessequal_p(lo.get(), ref->lo.get()) && mpfr_lessequal_p(ref->hi.get(), hi.get()))
              << r.name << "(" << mid << " +/- " << rad << ") at " << prec << " bits, sample " << j << ": ball "
              << b->fmt() << " misses " << mpfr_get_d(ref->lo.get(), MPFR_RNDN);
        }
      }
    }
  }
  // The 35 ranges with 24 balls at 3 precisions make 2520 attempts, so more than half of them must
  // give a finite ball that is really compared.
  EXPECT_GT(checked, 1500);
}

TEST(BallValues, RefuseOutsideTheirDomains) {
  const PrimitiveRegistry& reg = PrimitiveRegistry::global_unprobed();
  struct Refusal {
    const char* name;
    double mid, rad;
  };
  // Touching a singular point or leaving the domain in part is enough for a refusal: log at 0.5
  // +/- 0.5 reaches 0, dilog at 1.25 +/- 0.75 passes the branch point 1, and li at 0.9 +/- 0.2
  // covers its pole at 1. A refusal does not prove that no value exists, because Si(1500),
  // Ei(-710) and gamma(-2.5) are all finite.
  const Refusal refusals[] = {
      {"asin", 1.00000005, 1e-7}, {"acos", -1, 1e-9},   {"log", 0, 1},      {"log", 0.5, 0.5},
      {"sqrt", -1, 0.5},          {"acosh", 0.5, 0},    {"atanh", 0.5, 0.5}, {"gamma", 0.5, 0.5},
      {"gamma", -2.5, 0.1},       {"digamma", 0, 0.5},  {"digamma", -2, 0}, {"trigamma", 0, 0},
      {"trigamma", -0.5, 0.1},    {"lambert_w", -0.3679, 0}, {"dilog", 1.25, 0.75}, {"Ei", 0.1, 0.2},
      {"li", 0.5, 0.6},           {"li", 0.9, 0.2},     {"Ci", 2, 3},       {"Chi", 0, 0},
      {"Si", 1500, 0},            {"Ei", -710, 0},      {"EllipticK", 0.5, 0}, {"heaviside", 1, 0},
  };
  for (const Refusal& r : refusals) {
    ArbBall x(Float(53, r.mid), Float(53, r.rad), 53);
    EXPECT_FALSE(reg.ball_by_name(r.name, std::span<const ArbBall>(&x, 1)).has_value())
        << r.name << "(" << r.mid << " +/- " << r.rad << ")";
  }
  // A ball with an infinite radius: the endpoint-based balls refuse.
  ArbBall wide(Float(53, 1.0), Float(53, INFINITY), 53);
  // tan refuses here, although a finite ball over one of its poles is answered with 0 +/- inf, as
  // EdgeShapes checks.
  for (const char* name : {"acosh", "atanh", "Ei", "li", "Shi", "Chi", "Ci", "tan", "gamma", "digamma"}) {
    EXPECT_FALSE(reg.ball_by_name(name, std::span<const ArbBall>(&wide, 1)).has_value()) << name;
  }
  // Shi at 1500 needs no guard bits (all terms positive) and answers.
  ArbBall big(Float(53, 1500.0), Float(53, 0.0), 53);
  EXPECT_TRUE(reg.ball_by_name("Shi", std::span<const ArbBall>(&big, 1)).has_value());
  // Counts other than one.
  std::vector<ArbBall> two(2, ArbBall::exact_f64(0.5, 53));
  // Calling numeric_ball on the function itself goes around ball_by_name, so the refusal of two
  // arguments comes from the function.
  for (const char* name : {"sin", "fresnels", "Ei", "gamma", "abs", "dilog"}) {
    EXPECT_FALSE(PrimitiveRegistry::global_unprobed().find(name)->numeric_ball(two).has_value()) << name;
  }
}

TEST(BallValues, EdgeShapes) {
  const PrimitiveRegistry& reg = PrimitiveRegistry::global_unprobed();
  auto eval = [&](const char* name, double mid, double rad, uint32_t prec = 53) {
    ArbBall x(Float(53, mid), Float(53, rad), prec);
    return reg.ball_by_name(name, std::span<const ArbBall>(&x, 1));
  };
  // tan over a pole: 0 +/- inf.
  auto t = eval("tan", 1.5707963267948966, 0.01);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->mid().is_zero());
  EXPECT_TRUE(t->rad().is_inf());
  // asin of the exact 1 encloses pi/2; acos of [0, 1] encloses [0, pi/2].
  auto a = eval("asin", 1, 0);
  EXPECT_TRUE(a->contains_f64(M_PI / 2));
  auto ac = eval("acos", 0.5, 0.5);
  // acos decreases, so the right end 1 of the input gives the lower bound 0 and the left end 0
  // gives the upper bound pi/2.
  EXPECT_LE(ac->lower_f64(), 0.0);
  EXPECT_GE(ac->upper_f64(), M_PI / 2);
  // gamma over [1, 2]: upper bound 1, lower bound Euler's constant (the
  // tangent from 2), both up to rounding.
  auto g = eval("gamma", 1.5, 0.5);
  EXPECT_NEAR(g->upper_f64(), 1.0, 1e-12);
  // The true minimum on [1, 2] is about 0.886, so this bound is valid but not tight. gamma is
  // convex there and lies above its tangent at 2, whose slope is 1 - 0.5772 = 0.4228; at 1 that
  // tangent has the value 1 - 0.4228 = 0.5772.
  EXPECT_NEAR(g->lower_f64(), 0.5772156649015329, 1e-12);
  // abs of [-3, 1] is [0, 3].
  auto ab = eval("abs", -1, 2);
  // Zero lies inside the input, so the lower bound is 0 and not the smaller endpoint value 1. The
  // interval [0, 3] has midpoint and radius 1.5.
  EXPECT_EQ(ab->mid().to_double(), 1.5);
  EXPECT_EQ(ab->rad().to_double(), 1.5);
  // dilog over [-1, 0] encloses [-pi^2/12, 0].
  auto d = eval("dilog", -0.5, 0.5);
  EXPECT_LE(d->lower_f64(), -M_PI * M_PI / 12);
  EXPECT_GE(d->upper_f64(), 0.0);
  // Si and Shi of the exact 0 are exactly 0; li of the exact 0 is 0 +/- 0.
  for (const char* name : {"Si", "Shi", "li"}) {
    auto z = eval(name, 0, 0);
    ASSERT_TRUE(z) << name;
    EXPECT_TRUE(z->mid().is_zero()) << name;
    EXPECT_TRUE(z->rad().is_zero()) << name;
  }
  // The Ci ball of [9, 11] has a radius of at least 1/9 (Lipschitz 1/lo).
  auto ci = eval("Ci", 10, 1);
  // The derivative cos(x)/x is at most 1/9 in size on [9, 11], and the input radius is 1.
  EXPECT_GE(ci->rad().to_double(), 1.0 / 9.0);
  // fresnels of 1 +/- 0.01 keeps at least the input radius.
  auto fs = eval("fresnels", 1, 0.01);
  // The derivative sin(pi x^2/2) never exceeds 1 in size, so the input radius is carried over with
  // the factor 1.
  EXPECT_GE(fs->rad().to_double(), 0.01);
  // floor of [2.2, 2.8] is exactly 2 up to padding; of [-1.5, 0.5] covers -2..0.
  auto fl = eval("floor", 2.5, 0.3);
  EXPECT_EQ(fl->mid().to_double(), 2.0);
  EXPECT_LT(fl->rad().to_double(), 1e-14);
  auto fl2 = eval("floor", -0.5, 1.0);
  // The floors of [-1.5, 0.5] are -2, -1 and 0, so the ball has to span both jumps.
  EXPECT_LE(fl2->lower_f64(), -2.0);
  EXPECT_GE(fl2->upper_f64(), 0.0);
}

// A midpoint held at fewer bits than the working precision: the value must
// still be enclosed at the working precision (the midpoint's own rounding
// would otherwise be left out).
TEST(BallValues, LowPrecisionMidpointsStayEnclosed) {
  const PrimitiveRegistry& reg = PrimitiveRegistry::global_unprobed();
  for (const char* name : {"sin", "cos", "erf", "erfc", "bessel_j0", "bessel_j1"}) {
    // 1.0 is exact in 24 bits, so the input itself carries no error and only the precision used
    // for the result is being tested.
    ArbBall x(Float(24, 1.0), Float(24, 0.0), 200);
    auto b = reg.ball_by_name(name, std::span<const ArbBall>(&x, 1));
    ASSERT_TRUE(b) << name;
    auto ref = testing_ref::value1(name, 1.0, 900);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(b->contains(ref->lo) && b->contains(ref->hi)) << name << " " << b->fmt();
    // 200 bits resolve about 1e-60, whereas a result rounded to the midpoint's 24 bits would be
    // off by up to about 1e-8. The limit tells the two apart with room for guard losses.
    EXPECT_LT(b->rad().to_double(), 1e-50) << name;
  }
}

}  // namespace
}  // namespace tessaryn::ball_values_test
