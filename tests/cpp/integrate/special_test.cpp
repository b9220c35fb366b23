// Special-function antiderivatives: which shapes answer and with which
// function, and which integrands are left alone. Answers are differentiated
// back by central differences at points where they are real.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/special.h"
#include "kernel/display.h"
#include "../support/pool_fixture.h"
#include "../support/antiderivative_check.h"

namespace tessaryn::special_test {
namespace {

namespace sp = integrate::special;

struct Fx : testing_support::PoolFixture {
  ExprId a = p.symbol("a", Domain::Positive);
  ExprId r = p.symbol("r", Domain::Real);
  ExprId lin(int c, int d) { return add({mul({n(c), x}), n(d)}); }
  double at(ExprId e, double v) {
    jit::BindingMap b;
    b.insert_or_assign(x, v);
    b.insert_or_assign(a, 1.7);
    jit::MemoTable m;
    auto res = jit::eval_f64(e, b, p, m);
    return res ? *res : NAN;
  }
  void expect_antiderivative(ExprId F, ExprId f) {
    testing_support::expect_antiderivative_by_differences(
        p, F, f, [this](ExprId e, double t) { return at(e, t); },
        {.points = {0.23, 0.41, 0.77, 1.3, 1.9, 2.6}, .min_compared = 3});
  }
  bool mentions(ExprId e, const std::string& name) { return text(e).find(name + "(") != std::string::npos; }
};

TEST(SpecialFunctions, EachShapeAnswersWithItsFunction) {
  Fx f;
  const ExprId x = f.x, inv_x = f.pw(f.x, f.n(-1)), x2 = f.pw(f.x, f.n(2));
  struct Row {
    ExprId e;
    const char* fn;
  };
  const std::vector<Row> rows = {
      {f.mul({f.fn("sin", x), inv_x}), "Si"},
      {f.mul({f.n(3), f.fn("exp", x), inv_x}), "Ei"},
      {f.mul({f.fn("cosh", f.mul({f.n(2), x})), inv_x}), "Chi"},
      {f.mul({f.fn("sinh", x), inv_x}), "Shi"},
      {f.mul({f.fn("exp", f.lin(2, 1)), inv_x}), "Ei"},               // shifted argument, exp only
      {f.mul({f.fn("sin", x), f.pw(x, f.n(-2))}), "Ci"},              // n = 2
      {f.mul({f.fn("exp", x), f.pw(x, f.n(-3))}), "Ei"},              // n = 3, 2, 1
      {f.mul({f.fn("cos", x), f.pw(f.lin(2, 0), f.n(-4))}), "Si"},    // n = 4 through cos, sin, cos
      {f.pw(f.fn("log", f.lin(2, 3)), f.n(-1)), "li"},
      {f.fn("exp", f.mul({f.n(-1), x2})), "erf"},
      {f.fn("exp", f.add({f.mul({f.n(-3), x2}), f.mul({f.n(2), x}), f.n(1)})), "erf"},
      {f.fn("exp", f.mul({f.n(-1), f.a, x2})), "erf"},                // -A a Positive symbol
      {f.mul({x2, f.fn("exp", f.mul({f.n(-1), x2}))}), "erf"},
      {f.mul({f.pw(x, f.n(6)), f.fn("exp", f.mul({f.n(-2), x2}))}), "erf"},
      {f.fn("sin", x2), "fresnels"},
      {f.fn("sin", f.mul({f.n(-1), x2})), "fresnels"},
      {f.fn("cos", f.mul({f.n(-3), x2})), "fresnelc"},
      {f.mul({f.fn("log", x), f.pw(f.lin(-1, 1), f.n(-1))}), "dilog"},
      {f.mul({f.fn("log", x), f.pw(f.lin(2, 1), f.n(-1))}), "dilog"},
  };
  for (const Row& r : rows) {
    auto found = sp::try_special_function_integral(r.e, x, f.p);
    ASSERT_TRUE(found.has_value()) << f.text(r.e) << ": " << found.error().message();
    const std::optional<Derived>& d = *found;
    ASSERT_TRUE(d.has_value()) << f.text(r.e);
    EXPECT_TRUE(f.mentions(d->value, r.fn)) << f.text(d->value);
    ASSERT_EQ(d->log.steps.size(), 1u);
    EXPECT_EQ(d->log.steps[0].rule, "special_function_integral");
    EXPECT_EQ(d->log.steps[0].before, r.e);
    f.expect_antiderivative(d->value, r.e);
  }
}

TEST(SpecialFunctions, IntegrandsOutsideTheShapesGetNothing) {
  Fx f;
  const ExprId x = f.x, inv_x = f.pw(f.x, f.n(-1)), x2 = f.pw(f.x, f.n(2));
  for (ExprId e : {
           f.mul({f.fn("sin", f.lin(2, 1)), inv_x}),                        // only exp has the shifted form
           f.mul({f.fn("sin", x), f.pw(f.lin(1, 1), f.n(-1))}),              // delta not zero
           f.fn("exp", x2),                                                 // -A = -1 is not positive
           f.fn("exp", f.mul({f.n(-1), f.r, x2})),                          // -A a Real symbol
           f.mul({x, f.fn("exp", f.mul({f.n(-1), x2}))}),                   // odd moment
           f.fn("sin", f.add({x2, f.n(1)})),                                // C must be zero
           f.mul({f.fn("log", x), inv_x}),                                  // d must not be zero
           f.mul({f.fn("log", f.mul({f.n(2), x})), f.pw(f.lin(1, 1), f.n(-1))}),  // argument not var
           f.mul({f.fn("sin", x), f.fn("exp", x), inv_x}),                  // three dependent factors
       }) {
    const auto F = sp::special_function_antiderivative(e, x, f.p);
    ASSERT_TRUE(F.has_value()) << f.text(e) << ": " << F.error().message();
    EXPECT_FALSE(F->has_value()) << f.text(e);
  }
}

TEST(SpecialFunctions, FloatGaussianCandidate) {
  Fx f;
  const ExprId x = f.x;
  auto fl = [&](double v) { return f.p.float_f64(53, v); };
  // exp(-0.5 x^2 + 1.5 x + 0.25): K·erf(sqrt(0.5)·(x - 1.5)) with Floats.
  const ExprId E = f.add({f.mul({fl(-0.5), f.pw(x, f.n(2))}), f.mul({fl(1.5), x}), fl(0.25)});
  auto G = integrate::special::float_gaussian_candidate(E, x, f.p);
  ASSERT_TRUE(G);
  f.expect_antiderivative(*G, f.fn("exp", E));
  // Exact coefficients are read as doubles too; a positive or missing
  // quadratic coefficient, or a symbolic one, gives nothing.
  auto H = integrate::special::float_gaussian_candidate(f.mul({f.n(-3), f.pw(x, f.n(2))}), x, f.p);
  ASSERT_TRUE(H);
  f.expect_antiderivative(*H, f.fn("exp", f.mul({f.n(-3), f.pw(x, f.n(2))})));
  EXPECT_FALSE(integrate::special::float_gaussian_candidate(f.pw(x, f.n(2)), x, f.p));
  EXPECT_FALSE(integrate::special::float_gaussian_candidate(f.mul({f.n(2), x}), x, f.p));
  EXPECT_FALSE(integrate::special::float_gaussian_candidate(f.mul({f.r, f.pw(x, f.n(2))}), x, f.p));
  // Through the builder: the Float integrand is answered (the exact shape's
  // candidate is tried first).
  auto F = integrate::special::special_function_antiderivative(f.fn("exp", E), x, f.p);
  ASSERT_TRUE(F && *F);
  f.expect_antiderivative(**F, f.fn("exp", E));
}

TEST(SpecialFunctions, AStopInsideIsTheStop) {
  // Unbudgeted, e^(-x^2) and sin(x)/x have their forms; under every step
  // limit the search answers that form or the stop itself (E-BUDGET-002,
  // whose refusal is also recorded in the thread's slot), never nothing, so
  // that no caller can read a stop as "there is no form".
  Fx f;
  for (ExprId g : {f.fn("exp", f.neg(f.mul({f.x, f.x}))), f.mul({f.fn("sin", f.x), f.inv(f.x)})}) {
    const auto want = sp::special_function_antiderivative(g, f.x, f.p);
    ASSERT_TRUE(want && *want) << f.text(g);
    int stopped = 0;
    for (std::uint64_t steps = 1; steps < 600; ++steps) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const auto F = sp::special_function_antiderivative(g, f.x, f.p);
      const std::optional<budget::BudgetError> recorded = budget::take_refusal();
      budget::pop_budget();
      if (!F) {
        ASSERT_NE(F.error().budget_refusal(), nullptr) << f.text(g) << " at " << steps << ": " << F.error().message();
        EXPECT_EQ(F.error().code(), "E-BUDGET-002") << f.text(g) << " at " << steps;
        EXPECT_EQ(recorded, *F.error().budget_refusal()) << f.text(g) << " at " << steps;
        ++stopped;
        continue;
      }
      ASSERT_TRUE(*F) << f.text(g) << " answered nothing at " << steps;
      EXPECT_FALSE(recorded) << f.text(g) << " answered with a stop pending at " << steps;
      EXPECT_EQ(**F, **want) << f.text(g) << " at " << steps;
    }
    EXPECT_GT(stopped, 0) << f.text(g);
    // A wall limit already passed stops the first poll.
    budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
    const auto F = sp::special_function_antiderivative(g, f.x, f.p);
    const auto refusal = budget::take_refusal();
    budget::pop_budget();
    ASSERT_FALSE(F.has_value()) << f.text(g);
    ASSERT_NE(F.error().budget_refusal(), nullptr) << f.text(g);
    EXPECT_EQ(F.error().budget_refusal()->kind(), budget::BudgetError::Kind::WallClock);
    ASSERT_TRUE(refusal) << f.text(g);
    EXPECT_EQ(*refusal, *F.error().budget_refusal());
  }
}

TEST(SpecialFunctions, TheMethodAnswersAStopAsTheStop) {
  // The engine's method form: under a step limit that cuts the search
  // short, or a cancel, it answers the stop as its error value (the budget's
  // own code), never "does not apply".
  Fx f;
  for (ExprId g : {f.fn("exp", f.neg(f.mul({f.x, f.x}))), f.mul({f.fn("sin", f.x), f.inv(f.x)})}) {
    const auto want = sp::method(g, f.x, f.p);
    ASSERT_TRUE(want && *want) << f.text(g);
    int stopped = 0;
    for (std::uint64_t steps = 1; steps < 600; ++steps) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const auto r = sp::method(g, f.x, f.p);
      const auto pending = budget::take_refusal();
      budget::pop_budget();
      ASSERT_TRUE(r) << f.text(g) << " at " << steps;
      if (*r) {
        // An answer with a stop pending is discarded by the caller.
        if (!pending) EXPECT_EQ(f.text((*r)->value), f.text((*want)->value)) << steps;
        continue;
      }
      ASSERT_NE(r->error().budget_refusal(), nullptr) << r->error().message();
      EXPECT_EQ(r->error().code(), "E-BUDGET-002");
      EXPECT_TRUE(pending) << steps;
      ++stopped;
    }
    EXPECT_GT(stopped, 0) << f.text(g);
    budget::request_cancel();
    const auto r = sp::method(g, f.x, f.p);
    budget::clear_cancel();
    (void)budget::take_refusal();
    ASSERT_TRUE(r && !*r) << f.text(g);
    ASSERT_NE(r->error().budget_refusal(), nullptr);
    EXPECT_EQ(r->error().code(), "E-BUDGET-003");
  }
}

TEST(SpecialFunctions, AnUndecidedGaussianIsNamedOrTheStop) {
  // e^(r·x^2) with r real: -r has no sign the domains decide, and the
  // method names the Gaussian; under every step limit it answers that
  // refusal or the stop, never the refusal with a stop pending.
  Fx f;
  const ExprId g = f.fn("exp", f.mul({f.r, f.x, f.x}));
  const auto want = sp::method(g, f.x, f.p);
  ASSERT_TRUE(want && !*want) << f.text(g);
  ASSERT_EQ(want->error().budget_refusal(), nullptr) << want->error().message();
  const std::string message = want->error().message();
  EXPECT_NE(message.find("Gaussian"), std::string::npos) << message;
  int stopped = 0;
  for (std::uint64_t steps = 1; steps < 400; ++steps) {
    budget::push_budget(budget::Budget{.max_steps = steps});
    const auto r = sp::method(g, f.x, f.p);
    const auto pending = budget::take_refusal();
    budget::pop_budget();
    ASSERT_TRUE(r && !*r) << steps;
    if (const budget::BudgetError* stop = r->error().budget_refusal()) {
      EXPECT_EQ(r->error().code(), "E-BUDGET-002") << steps;
      ASSERT_TRUE(pending) << steps;
      EXPECT_EQ(*pending, *stop) << steps;
      ++stopped;
      continue;
    }
    EXPECT_FALSE(pending) << "the refusal with a stop pending at " << steps;
    EXPECT_EQ(r->error().message(), message) << steps;
  }
  EXPECT_GT(stopped, 0);
}

}  // namespace
}  // namespace tessaryn::special_test
