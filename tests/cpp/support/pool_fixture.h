// The pool most tests build their expressions in: the real symbol x (and y,
// made right after it, in PoolFixtureXY) and the small builders the cases
// are written with. A test's own symbols are members of its fixture, made
// after these in the order they are declared; a builder the fixture
// declares under one of these names hides the one here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::testing_support {

struct PoolFixture {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);

  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId q(int64_t num, int64_t den) { return p.rational_i64_pair(num, den); }
  ExprId pw(ExprId base, ExprId exponent) { return p.pow(base, exponent); }
  ExprId fn(std::string_view name, ExprId arg) { return p.func(name, {arg}); }
  // The pool's canonical sum and product (sorted, flattened).
  ExprId add(std::vector<ExprId> terms) { return p.add(std::move(terms)); }
  ExprId mul(std::vector<ExprId> factors) { return p.mul(std::move(factors)); }
  ExprId neg(ExprId a) { return p.mul({n(-1), a}); }
  ExprId inv(ExprId a) { return p.pow(a, n(-1)); }
  std::string text(ExprId e) const { return to_plain_string(p, e); }
};

struct PoolFixtureXY : PoolFixture {
  ExprId y = p.symbol("y", Domain::Real);
};

}  // namespace tessaryn::testing_support
