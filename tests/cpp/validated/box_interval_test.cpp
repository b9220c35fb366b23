// Interval programs: enclosures of sample grids, tight ends of monotone
// pieces and critical points, and the boxes left to the Taylor model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "validated/bounds.h"
#include "validated/box_interval.h"
#include "../support/pool_fixture.h"

namespace tessaryn::box_interval_test {
namespace {

// Builds expressions over the fixture's pool `p` and its symbols `x` and `y`. `eval` compiles and
// runs a program in one step; tests that must tell a failed compile from a box without a value
// call `compile` themselves.
struct Program : ::testing::Test, testing_support::PoolFixtureXY {
  ExprId f(const char* name, ExprId a) { return p.func(name, {a}); }

  // Compiles for the variable list {x, y} at 128 bits and pushes the box entries in that same
  // order. `y` defaults to the point [0, 0], so one-variable cases pass only the x ends. A failed
  // compile also returns nullopt, but records a test failure first, so a caller expecting "no
  // value" cannot pass because of it.
  std::optional<ArbBall> eval(ExprId e, double xl, double xh, double yl = 0, double yh = 0) {
    auto prog = bounds::IntervalProgram::compile(e, p, {x, y}, 128);
    EXPECT_TRUE(prog.has_value());
    if (!prog) return std::nullopt;
    bounds::Box box;
    box.push_back({x, Float(128, xl), Float(128, xh)});
    box.push_back({y, Float(128, yl), Float(128, yh)});
    return prog->eval(box);
  }
};

// Checks containment only: an enclosure that is far too wide still passes here. How close the ends
// must be is checked by the next test.
TEST_F(Program, EnclosesSampleGrids) {
  struct Case {
    ExprId e;
    // The same function as `e` in plain double arithmetic, written by hand, so the two must be
    // changed together.
    std::function<double(double, double)> g;
    double xl, xh, yl, yh;
  };
  const ExprId xy = p.mul({x, y});
  const std::vector<Case> cases = {
      {p.add({f("exp", xy), p.mul({n(-1), y, f("exp", p.mul({n(-1), x}))})}),
       [](double a, double b) { return std::exp(a * b) - b * std::exp(-a); }, -1, 1, -1, 1},
      {p.mul({f("sin", p.add({x, p.mul({n(2), y})})), f("cos", xy)}),
       [](double a, double b) { return std::sin(a + 2 * b) * std::cos(a * b); }, -3, 2, -1, 4},
      {p.add({f("atan", xy), f("tanh", p.add({x, p.mul({n(-1), y})}))}),
       [](double a, double b) { return std::atan(a * b) + std::tanh(a - b); }, -1, 1, -1, 1},
      {p.add({f("sqrt", p.add({n(2), xy})), p.mul({f("erf", x), p.pow(p.add({n(2), y}), n(-1))})}),
       [](double a, double b) { return std::sqrt(2 + a * b) + std::erf(a) / (2 + b); }, -1, 1, -1, 1},
      {p.add({f("cosh", x), f("asinh", y), f("acos", p.mul({p.rational_i32(1, 2), x}))}),
       [](double a, double b) { return std::cosh(a) + std::asinh(b) + std::acos(a / 2); }, -1.5, 0.5, -2, 3},
      {p.pow(p.add({n(2), y}), p.rational_i32(3, 2)),
       [](double, double b) { return std::pow(2 + b, 1.5); }, 0, 0, -1, 1},
      {p.pow(x, n(4)), [](double a, double) { return std::pow(a, 4); }, -1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    auto r = eval(c.e, c.xl, c.xh, c.yl, c.yh);
    ASSERT_TRUE(r.has_value());
    const double lo = r->lower_f64(), hi = r->upper_f64();
    // 41 by 41 points with both ends included: on [-1, 1] the step is 0.05, and i = 40 gives
    // exactly 1. For a point interval such as [0, 0] all samples coincide.
    for (int i = 0; i <= 40; ++i) {
      for (int j = 0; j <= 40; ++j) {
        const double a = c.xl + (c.xh - c.xl) * i / 40, b = c.yl + (c.yh - c.yl) * j / 40;
        const double v = c.g(a, b);
        // `g` and the sample point carry double rounding errors, so a correct enclosure may miss
        // `v` by a few units in the last place. The slack is absolute near zero and relative for
        // large values: 1e-13 at v = 0, about 1.1e-12 at v = 10.
        const double slack = 1e-13 * (1 + std::fabs(v));
        EXPECT_LE(lo, v + slack) << a << " " << b;
        EXPECT_GE(hi, v - slack) << a << " " << b;
      }
    }
  }
}

TEST_F(Program, TightOnMonotonePiecesAndCriticalPoints) {
  struct Case {
    ExprId e;
    double xl, xh, lo, hi;
  };
  const double pi = std::acos(-1.0);
  // The expected ends come from the interval's ends and the critical points inside it. x^2 on [-1,
  // 2] has end values 1 and 4, but its minimum at 0 gives [0, 4]. x*x treats its factors as
  // independent, so -1 * 2 gives the lower end -2.
  const std::vector<Case> cases = {
      {f("sin", x), 1, 2, std::sin(1.0), 1},                  // maximum at pi/2 inside
      {f("sin", x), 2, 4, std::sin(4.0), std::sin(2.0)},      // decreasing piece
      {f("cos", x), -0.5, 3.5, -1, 1},                        // both extrema
      {f("cos", x), 0.5, 3.0, std::cos(3.0), std::cos(0.5)},  // decreasing piece
      {f("sin", x), 0, 7 * pi, -1, 1},                        // more than a period
      {f("tan", x), -1, 1.5, std::tan(-1.0), std::tan(1.5)},
      {p.pow(x, n(2)), -1, 2, 0, 4},
      {p.pow(x, n(3)), -2, 1, -8, 1},
      {p.pow(x, n(-2)), 0.5, 2, 0.25, 4},
      {f("cosh", x), -1, 2, 1, std::cosh(2.0)},
      {f("abs", x), -3, -1, 1, 3},
      {f("erfc", x), -1, 1, std::erfc(1.0), std::erfc(-1.0)},
      {p.mul({x, x}), -1, 2, -2, 4},  // two occurrences: the natural extension
  };
  for (const Case& c : cases) {
    auto r = eval(c.e, c.xl, c.xh);
    ASSERT_TRUE(r.has_value()) << c.xl;
    // With the two checks below, which have no slack, each end must lie on the outer side of the
    // expected value and within 1e-14 of it.
    EXPECT_NEAR(r->lower_f64(), c.lo, 1e-14) << c.xl << " " << c.xh;
    EXPECT_NEAR(r->upper_f64(), c.hi, 1e-14) << c.xl << " " << c.xh;
    EXPECT_LE(r->lower_f64(), c.lo);
    EXPECT_GE(r->upper_f64(), c.hi);
  }
}

TEST_F(Program, DecidesPolesAndExtremaAtTheirEdges) {
  // Box ends one double from pi/2 (1.5707963267948966 lies below it,
  // 1.5707963267948968 above): whether the box holds the pole of tan or the
  // extremum of sin is decided there exactly; ends far from every critical
  // point are decided at once.
  const double below = 1.5707963267948966, above = 1.5707963267948968;
  // If both literals became the same double, the cases below would demand both a value and no
  // value for the same box.
  ASSERT_LT(below, above);
  struct Case {
    ExprId e;
    double xl, xh;
    bool has_value;
    double lo, hi;  // when it has one: lo is the least value, hi a lower bound of the greatest
  };
  // tan(below) is about 1.6e16, hence the bound 1e16 for its upper end. Replacing `below` by
  // `above` moves the pole into the box, and the negated ends repeat this at -pi/2.
  const std::vector<Case> cases = {
      {f("tan", x), 1.0, below, true, std::tan(1.0), 1e16},
      {f("tan", x), 1.0, above, false, 0, 0},
      {f("tan", x), -above, -1.0, false, 0, 0},
      {f("tan", x), -below, -1.0, true, std::tan(-below), std::tan(-1.0)},
      {f("tan", x), 4.0, 4.5, true, std::tan(4.0), std::tan(4.5)},
      {f("sin", x), above, 3.0, true, std::sin(3.0), std::sin(above)},
      {f("cos", x), -3.0, 3.0, true, std::cos(3.0), 1},  // pi lies outside
      {f("cos", x), 3.0, 3.5, true, -1, std::cos(3.0)},  // the minimum at pi inside
  };
  for (const Case& c : cases) {
    // Compiled apart from the evaluation, so a missing result below can only come from `eval` on
    // this box.
    auto prog = bounds::IntervalProgram::compile(c.e, p, {x, y}, 128);
    ASSERT_TRUE(prog.has_value());
    bounds::Box box;
    box.push_back({x, Float(128, c.xl), Float(128, c.xh)});
    box.push_back({y, Float(128, 0.0), Float(128, 0.0)});
    auto r = prog->eval(box);
    ASSERT_EQ(r.has_value(), c.has_value) << c.xl << " " << c.xh;
    if (!r) continue;
    EXPECT_LE(r->lower_f64(), c.lo) << c.xl << " " << c.xh;
    EXPECT_GE(r->upper_f64(), c.hi) << c.xl << " " << c.xh;
    // Skips the case whose lower end is tan(-below), about -1.6e16; there only the one-sided check
    // above applies. For tan(4.0), about 1.16, the tolerance is about 2.2e-13.
    if (std::fabs(c.lo) < 1e15) EXPECT_NEAR(r->lower_f64(), c.lo, 1e-13 * (1 + std::fabs(c.lo)));
  }
}

// Touching the edge is enough: sqrt has no value on [0, 1] although sqrt(0) is finite. abs is
// defined everywhere, but [-1, 1] holds its kink at 0; on [-3, -1] it does get a value.
TEST_F(Program, LeavesDomainEdgesToTheTaylorModel) {
  // Each of these reaches the edge of an open domain: no value.
  const std::vector<std::pair<ExprId, std::pair<double, double>>> cases = {
      {f("log", x), {-1, 1}},      {f("log", x), {0, 1}},        {f("sqrt", x), {0, 1}},
      {f("tan", x), {1.5, 1.7}},   {p.pow(x, n(-1)), {-1, 1}},   {f("abs", x), {-1, 1}},
      {f("asin", x), {0.5, 1}},    {f("acosh", x), {1, 2}},      {f("atanh", x), {-1, 0}},
      {p.pow(x, p.rational_i32(1, 2)), {-1, 1}},
  };
  for (const auto& [e, b] : cases) EXPECT_FALSE(eval(e, b.first, b.second).has_value()) << b.first;
}

TEST_F(Program, CompilesOnlyWhatHasARule) {
  const ExprId z = p.symbol("z", Domain::Real);
  // `z` is missing from the variable list, so the refusal comes from `compile`, before any box is
  // given.
  EXPECT_FALSE(bounds::IntervalProgram::compile(p.add({x, z}), p, {x, y}, 128).has_value());
  EXPECT_FALSE(bounds::IntervalProgram::compile(f("floor", x), p, {x, y}, 128).has_value());
  EXPECT_TRUE(bounds::IntervalProgram::compile(p.mul({p.pi(), x}), p, {x, y}, 128).has_value());
  // A shared sub-expression is one instruction: a deep chain compiles and
  // evaluates at once.
  ExprId e = x;
  // Written out as a tree, `x` would occur 2^60 times, so this finishes only if the work follows
  // the distinct sub-expressions.
  for (int i = 0; i < 60; ++i) e = f("sin", p.add({e, e}));
  auto prog = bounds::IntervalProgram::compile(e, p, {x, y}, 128);
  ASSERT_TRUE(prog.has_value());
  bounds::Box box;
  box.push_back({x, Float(128, 0.1), Float(128, 0.1)});
  box.push_back({y, Float(128, 0.0), Float(128, 0.0)});
  auto r = prog->eval(box);
  ASSERT_TRUE(r.has_value());
  // The outermost operation is sin, so the ends must stay within [-1, 1] with no slack, whatever
  // error has built up over the 60 levels.
  EXPECT_GE(r->lower_f64(), -1.0);
  EXPECT_LE(r->upper_f64(), 1.0);
}

}  // namespace
}  // namespace tessaryn::box_interval_test
