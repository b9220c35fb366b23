// The double-precision pre-screen of sample boxes: five interior points,
// the end points never evaluated, a failure or non-finite value drops the box.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integrate/prescreen.h"
#include "kernel/pool.h"

namespace tessaryn::integrate::gate::prescreen_test {
namespace {

struct Fixture {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId minus(ExprId a, ExprId b) { return p.add({a, p.mul({p.integer_i32(-1), b})}); }
  ExprId inv(ExprId a) { return p.pow(a, p.integer_i32(-1)); }
};

TEST(Prescreen, BoxesKeptAndDropped) {
  Fixture f;
  const ExprId pole_half = f.inv(f.minus(f.x, f.p.rational_i32(1, 2)));
  const ExprId pole_two = f.inv(f.minus(f.x, f.p.integer_i32(2)));
  const ExprId log_x = f.p.func("log", {f.x});
  struct Case {
    ExprId e;
    double lo, hi;
    bool kept;
  };
  const std::vector<Case> cases = {
      // x = 0.5 is the third point.
      {pole_half, 0.0, 1.0, false},
      {pole_half, 1.0, 0.0, false},
      {pole_half, 0.6, 3.0, true},
      // The end points are not probed: poles at 0 and 1 leave the box kept.
      {f.inv(f.x), 0.0, 1.0, true},
      {f.inv(f.minus(f.x, f.p.integer_i32(1))), 0.0, 1.0, true},
      {log_x, 0.0, 1.0, true},
      // log of a negative number at interior points.
      {log_x, -1.0, 1.0, false},
      {log_x, 1.0, -1.0, false},
      // A degenerate box probes its one point five times.
      {pole_two, 2.0, 2.0, false},
      {pole_two, 3.0, 3.0, true},
      {f.p.func("sqrt", {f.x}), -0.5, -0.5, false},
      // Overflow to infinity at an interior point.
      {f.p.func("exp", {f.x}), 700.0, 800.0, false},
      {f.p.func("exp", {f.x}), 0.0, 700.0, true},
      // Another symbol cannot be evaluated.
      {f.p.add({f.x, f.y}), 0.0, 1.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prescreen_box(c.e, f.x, f.p, c.lo, c.hi), c.kept) << to_plain_string(f.p, c.e) << " on [" << c.lo << ", "
                                                                 << c.hi << "]";
    const Prescreen probe{c.e, f.x, &f.p};
    EXPECT_EQ(probe(c.lo, c.hi), c.kept);
  }
}

TEST(Prescreen, PositionsAreCountedFromLo) {
  Fixture f;
  // A pole exactly at lo + (hi - lo) * t for each probed t, forward and
  // reversed: the box is dropped; shifting the pole off the probed points
  // keeps it.
  for (const double t : kPrescreenPositions) {
    for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{{0.0, 4.0}, {4.0, 0.0}, {-8.0, 8.0}}) {
      const double at = lo + (hi - lo) * t;
      const ExprId pole = f.inv(f.minus(f.x, f.p.float_f64(53, at)));
      EXPECT_FALSE(prescreen_box(pole, f.x, f.p, lo, hi)) << at;
      const ExprId off = f.inv(f.minus(f.x, f.p.float_f64(53, at + 0.01)));
      EXPECT_TRUE(prescreen_box(off, f.x, f.p, lo, hi)) << at;
    }
  }
}

}  // namespace
}  // namespace tessaryn::integrate::gate::prescreen_test
