// The integrators' right-hand sides on both tiers: native code gives the
// tape's values bit for bit (also the errors it reports), whole RK4 and RK45
// runs are the same on both, fields the native tier cannot take run on the
// tape, a stage that is not finite is found whichever stage it is, and the
// budget stops a native run.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "ode/integrate_rk.h"
#include "ode/model.h"

namespace tessaryn::integrate_rk_test {
namespace {

using numeric::NumericOdeError;
using numeric::OdeTrajectory;
using numeric::VectorField;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bit equality; any NaN equals any NaN (no NaN is ever shown with its bits).
bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Runs `body` with no native compiler installed, then puts the old one back.
void without_compiler(const std::function<void()>& body) {
  const numeric::NativeFieldCompiler saved = numeric::native_field_compiler();
  numeric::install_native_field_compiler(nullptr);
  body();
  numeric::install_native_field_compiler(saved);
}

// A pool with the systems of the tests.
struct Systems {
  ExprPool p;
  ExprId t = p.symbol("t", Domain::Real);
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId q(int32_t a, int32_t b) { return p.rational_i32(a, b); }
  ExprId neg(ExprId e) { return p.mul({n(-1), e}); }
  ExprId sub(ExprId a, ExprId b) { return p.add({a, neg(b)}); }
  ExprId fn(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
  ode::ODE make(std::vector<ExprId> states, std::vector<ExprId> rhs) {
    auto o = ode::ODE::create(std::move(states), std::move(rhs), t, p);
    EXPECT_TRUE(o.has_value());
    return *o;
  }
  ode::ODE lorenz() {
    return make({x, y, z}, {p.mul({n(10), sub(y, x)}), sub(p.mul({x, sub(n(28), z)}), y),
                            sub(p.mul({x, y}), p.mul({q(8, 3), z}))});
  }
  // Powers with exponents 2, -1 and 1/2 (and others), division, functions
  // of the C library and the time.
  ode::ODE powers() {
    return make({x, y}, {p.add({y, neg(p.mul({q(1, 10), p.pow(x, n(3))}))}),
                         p.add({neg(x), p.mul({q(1, 5), p.add({n(1), neg(p.pow(x, n(2)))}), y}),
                                p.mul({q(1, 20), fn("sin", {t})}),
                                p.mul({q(1, 50), p.pow(p.add({n(4), p.pow(y, n(2))}), q(1, 2))}),
                                p.mul({q(1, 30), p.pow(p.add({n(2), fn("cos", {x})}), n(-1))}),
                                p.mul({q(1, 40), fn("atan", {fn("exp", {neg(p.pow(t, n(2)))})})}),
                                p.mul({q(1, 60), fn("abs", {fn("log", {p.add({n(3), fn("tanh", {y})})})})})})});
  }
  ode::ODE chain(int length) {
    std::vector<ExprId> states, rhs;
    for (int i = 0; i < length; ++i) states.push_back(p.symbol("c" + std::to_string(i), Domain::Real));
    rhs.push_back(neg(states[0]));
    for (int i = 1; i < length; ++i) rhs.push_back(sub(states[i - 1], states[i]));
    return make(states, rhs);
  }
};

struct Fixture : ::testing::Test, Systems {};

// The error's code and text, or "" for none.
std::string describe(const std::optional<NumericOdeError>& e) {
  return e ? std::string(e->code()) + " " + e->message() : std::string();
}

TEST_F(Fixture, NativeFieldGivesTheTapeValuesBitForBit) {
  if (numeric::native_field_compiler() == nullptr) GTEST_SKIP() << "no native compiler installed";
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  std::uniform_int_distribution<int> e(-40, 40);
  // Squares that lie at or next to a midpoint between two doubles, where
  // pow may round either way.
  std::vector<double> hard = {0.0, -0.0, 1.0, 2.0, 0.5, kNaN, INFINITY, -INFINITY, 1e-300, -1e300, 5e-324};
  for (uint64_t m = 94906267ull; hard.size() < 400; m += 2) hard.push_back(std::ldexp(static_cast<double>(m), -26));
  for (const ode::ODE& o : {lorenz(), powers(), chain(7)}) {
    VectorField tape = VectorField::build(o, p);
    VectorField native = VectorField::build(o, p);
    ASSERT_TRUE(native.native_eligible());
    ASSERT_TRUE(native.use_native(true));
    EXPECT_FALSE(tape.native());
    const std::size_t dim = o.order();
    std::vector<double> point(dim + 1), a(dim), b(dim);
    for (int k = 0; k < 3000; ++k) {
      for (double& v : point) v = k < 2000 ? std::ldexp(u(rng), e(rng) / 8) : hard[rng() % hard.size()];
      if (k % 7 == 0) point[1] = -point[1];
      const auto ea = tape.eval_point(point.data(), a.data());
      const auto eb = native.eval_point(point.data(), b.data());
      ASSERT_EQ(describe(ea), describe(eb)) << "at point " << k;
      if (ea) continue;
      for (std::size_t i = 0; i < dim; ++i) ASSERT_TRUE(same_bits(a[i], b[i])) << "component " << i << " at " << k;
    }
  }
}

// A fresh pool for each case, so no native code is at hand from an earlier one.
struct TwoRuns {
  std::expected<OdeTrajectory, NumericOdeError> r45, r4;
};

TEST(IntegrateRk, WholeRunsAreTheSameOnBothTiers) {
  if (numeric::native_field_compiler() == nullptr) GTEST_SKIP() << "no native compiler installed";
  struct Case {
    const char* name;
    std::function<ode::ODE(Systems&)> make;
    std::vector<double> y0;
    double t_end;
  };
  const std::vector<Case> cases = {
      {"lorenz", [](Systems& f) { return f.lorenz(); }, {1.0, 1.0, 1.0}, 30.0},
      {"powers", [](Systems& f) { return f.powers(); }, {2.0, 0.0}, 40.0},
      {"chain", [](Systems& f) { return f.chain(12); }, std::vector<double>(12, 0.5), 60.0},
  };
  for (const Case& c : cases) {
    Systems f;
    const ode::ODE o = c.make(f);
    const numeric::Rk45Options o45{0.01, 1e-12, 0.05, 1e-9, 1e-11, 1000000};
    const numeric::Rk4Options o4{0.01, 1000000};
    TwoRuns tape, native;
    without_compiler([&] {
      tape.r45 = numeric::rk45(o, c.y0, o45, f.p, 0.0, c.t_end);
      tape.r4 = numeric::rk4(o, c.y0, o4, f.p, 0.0, c.t_end);
    });
    // The process keeps the code: both runs find it at their start.
    ASSERT_TRUE(VectorField::build(o, f.p).use_native(true)) << c.name;
    native.r45 = numeric::rk45(o, c.y0, o45, f.p, 0.0, c.t_end);
    native.r4 = numeric::rk4(o, c.y0, o4, f.p, 0.0, c.t_end);
    for (auto [a, b] : {std::pair{&tape.r45, &native.r45}, std::pair{&tape.r4, &native.r4}}) {
      ASSERT_TRUE(*a && *b) << c.name;
      ASSERT_GT((*a)->size(), 600u) << c.name;
      ASSERT_EQ((*a)->t.size(), (*b)->t.size()) << c.name;
      for (std::size_t i = 0; i < (*a)->t.size(); ++i) ASSERT_TRUE(same_bits((*a)->t[i], (*b)->t[i])) << c.name;
      for (std::size_t i = 0; i < (*a)->y.size(); ++i) ASSERT_TRUE(same_bits((*a)->y[i], (*b)->y[i])) << c.name;
    }
  }
}

TEST_F(Fixture, FieldsTheNativeTierCannotTakeRunOnTheTape) {
  // 2^53 + 3: the tape's truncation, 2^53 + 2, is not the nearest double.
  const ExprId odd_big = p.integer(Integer(9007199254740995ull));
  const ExprId huge_power = p.pow(y, p.integer(Integer((1ull << 62) + 1)));
  // x' = -x + c(y) with y fixed at 3/4: x(200) is c to the tolerance.
  struct Case {
    ExprId c;
    bool eligible;  // the field may go native, but the compiler refuses it
    double limit;
  };
  const std::vector<Case> cases = {
      {fn("sign", {p.add({n(1), p.pow(t, n(2))})}), false, 1.0},
      {fn("atan2", {y, n(1)}), false, std::atan2(0.75, 1.0)},
      {fn("log", {y, n(2)}), false, std::log(0.75)},  // the tape ignores the second argument
      {fn("ln", {p.add({n(2), y})}), false, std::log(2.75)},
      {p.mul({odd_big, y}), false, 9007199254740994.0 * 0.75},
      {p.add({n(1), huge_power}), true, 1.0},  // the exponent has no exact double
  };
  for (const Case& c : cases) {
    const ode::ODE o = make({x, y}, {p.add({neg(x), c.c}), n(0)});
    VectorField f = VectorField::build(o, p);
    EXPECT_EQ(f.native_eligible(), c.eligible);
    EXPECT_FALSE(f.use_native(true));
    const std::vector<double> y0 = {1.0, 0.75};
    const numeric::Rk45Options opts{0.01, 1e-12, 0.01, 1e-10, 1e-12, 1000000};
    auto r = numeric::rk45(o, y0, opts, p, 0.0, 200.0);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_GE(r->size(), 20001u);  // every step at h_max
    EXPECT_NEAR(r->state(r->size() - 1)[0], c.limit, 1e-8 * std::fabs(c.limit));
    // The same run without a compiler gives the same values.
    std::optional<OdeTrajectory> plain;
    without_compiler([&] {
      auto again = numeric::rk45(o, y0, opts, p, 0.0, 200.0);
      if (again) plain = std::move(*again);
    });
    ASSERT_TRUE(plain);
    EXPECT_EQ(r->y, plain->y);
  }
}

TEST_F(Fixture, AStageThatIsNotFiniteIsFoundWhicheverStageItIs) {
  // w' = 1, x' = -1 / (t - c), v' = 1 / (t - c) with an initial step of 1
  // from 0: the stages sit at 0, 0.2, 0.3, 0.8, 8/9 and 1, so c picks the
  // one that divides by zero; the first component that is not finite (x's
  // -inf) is reported.
  for (double c : {0.2, 0.3, 0.8}) {
    for (bool native : {false, true}) {
      if (native && numeric::native_field_compiler() == nullptr) continue;
      ExprPool pool;
      const ExprId tt = pool.symbol("t", Domain::Real);
      const ExprId inverse = pool.pow(pool.add({tt, pool.float_f64(53, -c)}), pool.integer_i64(-1));
      auto o = ode::ODE::create(
          {pool.symbol("w", Domain::Real), pool.symbol("x", Domain::Real), pool.symbol("v", Domain::Real)},
          {pool.integer_i64(1), pool.mul({pool.integer_i64(-1), inverse}), inverse}, tt, pool);
      ASSERT_TRUE(o);
      std::optional<NumericOdeError> error;
      auto run = [&] {
        auto r = numeric::rk45(*o, std::vector<double>{0.0, 0.0, 0.0}, {1.0, 1e-12, 1.0, 1e-6, 1e-9, 100}, pool, 0.0,
                               1.0);
        if (!r) error = r.error();
      };
      if (native) {
        ASSERT_TRUE(VectorField::build(*o, pool).use_native(true));
        run();
      } else {
        without_compiler(run);
      }
      ASSERT_TRUE(error) << c;
      EXPECT_EQ(error->code(), "E-ODE-023");
      const std::string at = c == 0.2 ? "0.2" : c == 0.3 ? "0.3" : "0.8";
      EXPECT_EQ(error->message(), "vector field produced a non-finite value: f(" + at + ") = -inf") << native;
    }
  }
}

TEST_F(Fixture, TheBudgetStopsANativeRun) {
  if (numeric::native_field_compiler() == nullptr) GTEST_SKIP() << "no native compiler installed";
  const ode::ODE o = lorenz();
  ASSERT_TRUE(VectorField::build(o, p).use_native(true));
  // Some thousands of steps are allowed; the run needs a million.
  budget::push_budget(budget::Budget{.max_steps = 6000});
  auto r = numeric::rk45(o, std::vector<double>{1.0, 1.0, 1.0}, {0.01, 1e-12, 1e-3, 1e-8, 1e-10, 10000000}, p, 0.0,
                         1000.0);
  budget::pop_budget();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), NumericOdeError::Kind::Budget);
  ASSERT_TRUE(r.error().budget_error().has_value());
}

}  // namespace
}  // namespace tessaryn::integrate_rk_test
