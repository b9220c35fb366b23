// Vector calculus in the core: no division in a Cartesian chart, the
// identities curl grad = 0 and div curl = 0 in curvilinear charts (values at
// sample points, since the simplifier need not cancel every quotient), the
// chart check order and the failures of charts from embeddings.
#include <gtest/gtest.h>

#include <cmath>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "kernel/pool.h"
#include "vector/vector.h"
#include "../support/budget_stops.h"

namespace tessaryn::vector_test {
namespace {

using vector::Coordinates;
using vector::VecField;

bool has_negative_power(const ExprPool& pool, ExprId e) {
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (pool.kind(id) == Kind::Pow) {
      auto q = pool.as_rational(pool.node(id).exp());
      if (q && q->sign() < 0) return true;
    }
    for (ExprId c : pool.children(id)) stack.push_back(c);
  }
  return false;
}

TEST(Vector, CartesianOperatorsBuildNoQuotients) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real),
               z = pool.symbol("z", Domain::Real);
  const Coordinates c = Coordinates::cartesian(x, y, z, pool).value();
  const ExprId f = pool.mul({x, y, z});
  const auto g = vector::gradient(f, c, pool).value();
  EXPECT_EQ(g[0], pool.mul({y, z}));
  EXPECT_EQ(g[1], pool.mul({x, z}));
  EXPECT_EQ(g[2], pool.mul({x, y}));
  const ExprId lap = vector::laplacian(pool.mul({x, x, y}), c, pool).value();
  EXPECT_FALSE(has_negative_power(pool, lap));
  EXPECT_EQ(lap, pool.mul({pool.integer_i32(2), y}));
}


// |e| at three points of the chart's coordinates, the largest.
double worst(const ExprPool& pool, ExprId e, const std::array<ExprId, 3>& u) {
  const double pts[3][3] = {{1.3, 0.7, -0.4}, {0.6, 1.9, 2.2}, {2.5, 0.35, 1.1}};
  double w = 0;
  for (const auto& p : pts) {
    jit::BindingMap b;
    for (int i = 0; i < 3; ++i) b.insert_or_assign(u[i], p[i]);
    jit::MemoTable memo;
    w = std::max(w, std::fabs(jit::eval_f64(e, b, pool, memo).value()));
  }
  return w;
}

TEST(Vector, IdentitiesHoldInCurvilinearCharts) {
  ExprPool pool;
  const ExprId r = pool.symbol("r", Domain::Real), th = pool.symbol("theta", Domain::Real),
               ph = pool.symbol("phi", Domain::Real);
  const ExprId rho = pool.symbol("rho", Domain::Real), phi = pool.symbol("phi2", Domain::Real),
               zc = pool.symbol("zc", Domain::Real);
  const Coordinates charts[] = {Coordinates::spherical(r, th, ph, pool).value(),
                                Coordinates::cylindrical(rho, phi, zc, pool).value()};
  for (const Coordinates& c : charts) {
    const auto& u = c.vars;
    // components built from exp, sin and powers so every derivative exists
    const ExprId f = pool.mul({pool.func("exp", {u[0]}), pool.func("sin", {u[1]}), u[2]});
    const auto g = vector::gradient(f, c, pool).value();
    const auto cg = vector::curl(g, c, pool).value();
    for (ExprId comp : cg) EXPECT_LT(worst(pool, comp, u), 1e-12) << c.label;
    const vector::VecField F{pool.mul({u[0], u[2]}), pool.func("cos", {u[1]}), pool.pow(u[0], pool.integer_i32(2))};
    const auto cf = vector::curl(F, c, pool).value();
    EXPECT_LT(worst(pool, vector::divergence(cf, c, pool).value(), u), 1e-12) << c.label;
    // the divergence of a gradient is the Laplacian
    const ExprId lap = vector::laplacian(f, c, pool).value();
    const ExprId dg = vector::divergence(g, c, pool).value();
    EXPECT_LT(worst(pool, pool.add({lap, pool.mul({pool.integer_i32(-1), dg})}), u), 1e-12) << c.label;
  }
}

// A stop while a chart is built from an embedding is the family's stop,
// carrying the refusal left pending, not a degenerate or non-orthogonal
// chart.
TEST(Vector, AStopOfTheChartChecksIsTheStop) {
  ExprPool pool;
  const ExprId r = pool.symbol("r", Domain::Real), ph = pool.symbol("phi", Domain::Real),
               z = pool.symbol("z", Domain::Real);
  const VecField embedding{pool.mul({r, pool.func("cos", {ph})}), pool.mul({r, pool.func("sin", {ph})}), z};
  const auto call = [&]() -> std::optional<vector::VectorError> {
    auto chart = vector::from_embedding({r, ph, z}, embedding, "cylindrical", pool);
    if (chart) return std::nullopt;
    return chart.error();
  };
  ASSERT_FALSE(call());
  ASSERT_FALSE(budget::stopped());
  testing_support::expect_stopped_under_every_way(
      testing_support::FailingCalls<vector::VectorError>{{"from_embedding", call}});
}

// Under every step limit the volume element, the differential operators of
// a curvilinear chart and a chart from an embedding answer what they answer
// without a limit or the stop carrying the refusal left pending: never
// components a stop left half simplified.
TEST(Vector, TheOperatorsAnswerTheValueOrTheStop) {
  ExprPool pool;
  const ExprId rho = pool.symbol("rho", Domain::Real), phi = pool.symbol("phi", Domain::Real),
               z = pool.symbol("z", Domain::Real);
  const Coordinates c = Coordinates::cylindrical(rho, phi, z, pool).value();
  const ExprId f = pool.mul({rho, rho, pool.func("sin", {phi}), z});
  const VecField F{pool.mul({rho, z}), pool.func("cos", {phi}), pool.mul({rho, rho})};
  const VecField embedding{pool.mul({rho, pool.func("cos", {phi})}), pool.mul({rho, pool.func("sin", {phi})}), z};
  using testing_support::expect_the_answer_or_the_stop;
  const auto same = [](const auto& u, const auto& w) { return u == w; };
  const auto same_chart = [](const Coordinates& u, const Coordinates& w) {
    return u.vars == w.vars && u.scale_factors == w.scale_factors;
  };
  const Coordinates spherical = Coordinates::spherical(rho, phi, z, pool).value();
  EXPECT_GT(expect_the_answer_or_the_stop(30, [&] { return spherical.jacobian(pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(30, [&] { return vector::gradient(f, c, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(30, [&] { return vector::divergence(F, c, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(30, [&] { return vector::curl(F, c, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(30, [&] { return vector::laplacian(f, c, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(30, [&] { return vector::vector_laplacian(F, c, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(
                30, [&] { return vector::from_embedding({rho, phi, z}, embedding, "cylindrical", pool); }, same_chart),
            0);
}

// The algebraic operations simplify each component they build: under every
// step limit each answers its unlimited value or the stop carrying the
// refusal left pending.
TEST(Vector, TheProductsAndNormsAnswerTheValueOrTheStop) {
  ExprPool pool;
  const ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
  const VecField u{pool.func("sin", {a}), b, pool.mul({a, b})}, v{pool.func("cos", {a}), a, pool.integer_i32(2)};
  using testing_support::expect_the_answer_or_the_stop;
  const auto same = [](const auto& x, const auto& y) { return x == y; };
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return vector::dot(u, v, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return vector::norm_squared(u, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return vector::norm(u, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return vector::cross(u, v, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return vector::scale(b, u, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return vector::sub(u, v, pool); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return vector::quotient_simplified(a, u[2], pool); }, same), 0);
}

TEST(Vector, FailuresCarryTheirReasons) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real),
               z = pool.symbol("z", Domain::Real);
  const Coordinates c = Coordinates::cartesian(x, y, z, pool).value();
  auto bad = vector::divergence({pool.func("mystery", {x}), x, y}, c, pool);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code(), "E-VEC-001");
  EXPECT_EQ(bad.error().message(),
            "could not differentiate a field component: cannot differentiate unknown function 'mystery'");
  auto dup = Coordinates::cylindrical(x, y, x, pool);
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().message(), "coordinate `x` appears twice; the three coordinates must be distinct symbols");
  auto notsym = Coordinates::cartesian(x, x, pool.integer_i32(2), pool);
  EXPECT_EQ(notsym.error().code(), "E-VEC-002");
  // skew embedding (u + v, v, w): t1·t2 = 1
  auto skew = vector::from_embedding({x, y, z}, {pool.add({x, y}), y, z}, "skew", pool);
  ASSERT_FALSE(skew.has_value());
  EXPECT_EQ(skew.error().message(),
            "the embedding is not orthogonal: tangent vectors 0 and 1 have inner product `1`, which was not shown "
            "to vanish");
  auto flat = vector::from_embedding({x, y, z}, {x, y, pool.integer_i32(0)}, "flat", pool);
  ASSERT_FALSE(flat.has_value());
  EXPECT_EQ(flat.error().code(), "E-VEC-005");
  EXPECT_EQ(flat.error().message(), "scale factor h3 = `0` is identically zero; the chart is degenerate");
  // A factor that was not shown to be non-zero, and positions past the first
  // chart slot, in the sentence of each failure.
  struct Case {
    vector::VectorError e;
    std::string_view code;
    std::string_view message;
  };
  const Case cases[] = {
      {vector::VectorError::DegenerateScaleFactor{0, false, "sin(theta)"}, "E-VEC-005",
       "scale factor h1 = `sin(theta)` could not be shown to be non-zero, and every operator divides by it"},
      {vector::VectorError::DegenerateScaleFactor{1, true, "0"}, "E-VEC-005",
       "scale factor h2 = `0` is identically zero; the chart is degenerate"},
      {vector::VectorError::NotOrthogonal{1, 2, "r*cos(phi)"}, "E-VEC-004",
       "the embedding is not orthogonal: tangent vectors 1 and 2 have inner product `r*cos(phi)`, which was not "
       "shown to vanish"},
      {vector::VectorError::NotASymbol{"{x}"}, "E-VEC-003", "`{x}` is not a symbol and cannot be used as a coordinate"},
      {vector::VectorError::DuplicateCoordinate{"phi"}, "E-VEC-002",
       "coordinate `phi` appears twice; the three coordinates must be distinct symbols"},
      {vector::VectorError::DiffFailed{"d"}, "E-VEC-001", "could not differentiate a field component: d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.message(), c.message);
  }
}

}  // namespace
}  // namespace tessaryn::vector_test
