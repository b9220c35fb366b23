// The component products of two three-vectors (unsimplified) and the
// Cartesian test of a chart's scale factors (only the Integer 1 counts).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "kernel/pool.h"
#include "vector/coordinates.h"
#include "vector/vector3.h"

namespace tessaryn::vector3_test {
namespace {

TEST(Vector3, ComponentProductsAreNotFolded) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId z = pool.symbol("z", Domain::Real);
  const std::array<ExprId, 3> a{x, y, z};
  // Simplified, x*1 would become x and y*0 would become 0, so these two factors expose any
  // folding; z*2 would stay a product either way.
  const std::array<ExprId, 3> b{pool.integer_i32(1), pool.integer_i32(0), pool.integer_i32(2)};
  const auto p = vector3::component_products(a, b, pool);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(pool.kind(p[i]), Kind::Mul) << i;
    auto ops = pool.children(p[i]);
    // Both operand lists are sorted by id, so the comparison doesn't depend on the order in which
    // the pool keeps a product's operands.
    std::sort(ops.begin(), ops.end());
    std::array<ExprId, 2> want{a[i], b[i]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ops, std::vector<ExprId>(want.begin(), want.end())) << i;
    EXPECT_EQ(p[i], pool.mul({a[i], b[i]}));
  }
}

TEST(Vector3, UnitScaleFactors) {
  ExprPool pool;
  const ExprId r = pool.symbol("r", Domain::Positive);
  const ExprId one = pool.integer_i32(1);
  vector::Coordinates c;
  c.vars = {pool.symbol("u", Domain::Real), pool.symbol("v", Domain::Real), pool.symbol("w", Domain::Real)};
  struct Case {
    std::array<ExprId, 3> h;
    bool unit;
  };
  // The entry that differs from `one` stands second, third, first and third in turn, so each
  // position is tested. The float 1.0 and r * r^-1 both have the value 1, yet false is expected
  // for them.
  const Case cases[] = {
      {{one, one, one}, true},
      {{one, r, one}, false},
      {{one, one, pool.float_f64(53, 1.0)}, false},
      {{pool.mul({r, pool.pow(r, pool.integer_i32(-1))}), one, one}, false},
      {{one, one, pool.integer_i32(-1)}, false},
  };
  for (const Case& k : cases) {
    // The symbols in `c.vars` stay the same, so only the scale factors can change the answer.
    c.scale_factors = k.h;
    EXPECT_EQ(c.is_cartesian(pool), k.unit);
  }
}

}  // namespace
}  // namespace tessaryn::vector3_test
