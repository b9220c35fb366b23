// The continuity check of antiderivatives: a jump where the integrand stays
// bounded is found (at the right place), while poles, steep but continuous
// answers and answers without real values on part of the line are not
// taken for jumps; and the engine refuses a jumping answer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "budget/budget.h"
#include "integrate/engine.h"
#include "integrate/jump_check.h"
#include "../support/pool_fixture.h"

namespace tessaryn::jump_check_test {
namespace {

struct Fx : testing_support::PoolFixture {
  ExprId sq(ExprId a) { return p.func("sqrt", {a}); }
};

// The scan's answer when it was not stopped (a stop fails the test).
std::optional<double> answer(const std::expected<std::optional<double>, budget::BudgetError>& r) {
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r ? *r : std::nullopt;
}

TEST(JumpCheck, FindsJumpsOnlyWhereTheIntegrandStaysBounded) {
  Fx t;
  const ExprId x = t.x;
  // sqrt((x^2-1)^2) = |x^2 - 1|; (x^3/3 - x) sqrt(P)/(x^2 - 1) differentiates
  // back everywhere but changes sign at -1 and 1.
  const ExprId S = t.add({t.pw(x, t.n(2)), t.n(-1)});
  const ExprId P = t.pw(S, t.n(2));
  const ExprId f1 = t.sq(P);
  const ExprId F1 = t.mul({t.add({t.mul({t.q(1, 3), t.pw(x, t.n(3))}), t.mul({t.n(-1), x})}), t.sq(P),
                           t.pw(S, t.n(-1))});
  auto j = answer(integrate::find_jump(F1, f1, x, t.p));
  ASSERT_TRUE(j.has_value());
  EXPECT_NEAR(std::abs(*j), 1.0, 1e-6);

  // exp(x)(x - 1) sqrt(x^2)/x for exp(x) sqrt(x^2): a jump at 0.
  const ExprId f2 = t.mul({t.p.func("exp", {x}), t.sq(t.pw(x, t.n(2)))});
  const ExprId F2 = t.mul({t.add({x, t.n(-1)}), t.pw(x, t.n(-1)), t.p.func("exp", {x}), t.sq(t.pw(x, t.n(2)))});
  auto j2 = answer(integrate::find_jump(F2, f2, x, t.p));
  ASSERT_TRUE(j2.has_value());
  EXPECT_NEAR(*j2, 0.0, 1e-6);

  struct NoJump {
    const char* what;
    ExprId F, f;
  };
  const ExprId x2p1 = t.add({t.pw(x, t.n(2)), t.n(1)});
  const NoJump none[] = {
      // continuous answer
      {"x sqrt(x^2+1)/2 + asinh(x)/2", t.add({t.mul({t.q(1, 2), x, t.sq(x2p1)}), t.mul({t.q(1, 2), t.p.func("asinh", {x})})}),
       t.sq(x2p1)},
      // a pole of the integrand: F blows up, no jump
      {"-1/x", t.mul({t.n(-1), t.pw(x, t.n(-1))}), t.pw(x, t.n(-2))},
      // a logarithmic singularity on both sides
      {"log(x^2)/2", t.mul({t.q(1, 2), t.p.func("log", {t.pw(x, t.n(2))})}), t.pw(x, t.n(-1))},
      // steep but continuous
      {"atan(1000 x)", t.p.func("atan", {t.mul({t.n(1000), x})}),
       t.mul({t.n(1000), t.pw(t.add({t.n(1), t.mul({t.n(1000000), t.pw(x, t.n(2))})}), t.n(-1))})},
      // no real values left of the radicand's root
      {"2/3 (x-1)^(3/2)", t.mul({t.q(2, 3), t.pw(t.add({x, t.n(-1)}), t.q(3, 2))}), t.sq(t.add({x, t.n(-1)}))},
  };
  for (const NoJump& c : none) EXPECT_FALSE(answer(integrate::find_jump(c.F, c.f, x, t.p)).has_value()) << c.what;
}

TEST(JumpCheck, TheEngineRefusesAJumpingAnswer) {
  Fx t;
  const ExprId x = t.x;
  // |x^2 - 1| written as a root of a square: answered only piecewise by
  // b(x) sqrt(P) with b = (x^3/3 - x)/(x^2 - 1), so the answer is declined.
  const ExprId P = t.add({t.pw(x, t.n(4)), t.mul({t.n(-2), t.pw(x, t.n(2))}), t.n(1)});
  auto r = integrate::integrate(t.sq(P), x, t.p);
  if (r) {
    // An answer, if one comes, must be continuous.
    EXPECT_FALSE(answer(integrate::find_jump(r->derived.value, t.sq(P), x, t.p)).has_value());
  } else {
    EXPECT_EQ(r.error().kind(), integrate::IntegrationError::Kind::NotImplemented);
    EXPECT_NE(r.error().message().find("jumps at"), std::string::npos) << r.error().message();
  }
  // A continuous answer passes.
  auto ok = integrate::integrate(t.mul({x, t.sq(t.add({t.pw(x, t.n(2)), t.n(1)}))}), x, t.p);
  EXPECT_TRUE(ok.has_value());
}

TEST(JumpCheck, AStoppedScanAnswersTheStop) {
  // A cancelled scan is the cancel itself (recorded in the slot too), not
  // "no jump", whether or not the answer would have jumped.
  Fx t;
  const ExprId x = t.x;
  const ExprId S = t.add({t.pw(x, t.n(2)), t.n(-1)});
  const ExprId f = t.sq(t.pw(S, t.n(2)));
  const ExprId jumping = t.mul({t.add({t.mul({t.q(1, 3), t.pw(x, t.n(3))}), t.mul({t.n(-1), x})}), f,
                                t.pw(S, t.n(-1))});
  const ExprId continuous = t.mul({t.q(1, 2), t.p.func("log", {t.pw(x, t.n(2))})});
  for (ExprId F : {jumping, continuous}) {
    budget::request_cancel();
    const auto r = integrate::find_jump(F, F == jumping ? f : t.pw(x, t.n(-1)), x, t.p);
    budget::clear_cancel();
    const std::optional<budget::BudgetError> slot = budget::take_refusal();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "E-BUDGET-003");
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(*slot, r.error());
  }
}

}  // namespace
}  // namespace tessaryn::jump_check_test
