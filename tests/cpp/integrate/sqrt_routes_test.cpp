// The route slots of the algebraic fallback: the order in which installed
// routes are tried, which answers end the search, and how the genus-one
// and weighted square-root routes are combined with the dispatcher's own
// steps. The routes here are stand-ins that record their calls; every one
// that answers gives a true antiderivative, so the dispatcher's gate passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrate/engine.h"
#include "integrate/sqrt_dispatch.h"

namespace tessaryn::sqrt_routes_test {
namespace {

using integrate::IntegralResult;
using integrate::IntegrationError;
namespace sd = integrate;

std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}
// What the stand-ins answer: 0 decline, 1 the value `answer`, 2 a NotImplemented failure.
int g_mode[static_cast<unsigned>(sd::DispatchRoute::Count)] = {};
int g_sqrt_mode[static_cast<unsigned>(sd::SqrtRoute::Count)] = {};
ExprId g_answer = 0;

template <sd::DispatchRoute R>
std::optional<IntegralResult> stand_in(ExprId, ExprId, ExprPool&) {
  calls().push_back("route" + std::to_string(static_cast<unsigned>(R)));
  switch (g_mode[static_cast<unsigned>(R)]) {
    case 1: { Derived d; d.value = g_answer; return d; }
    case 2: return std::unexpected(IntegrationError::not_implemented("stand-in failure"));
    default: return std::nullopt;
  }
}
template <sd::SqrtRoute R>
std::optional<IntegralResult> sqrt_stand_in(const sd::SqrtParts&, ExprPool&) {
  calls().push_back("sqrt" + std::to_string(static_cast<unsigned>(R)));
  switch (g_sqrt_mode[static_cast<unsigned>(R)]) {
    case 1: { Derived d; d.value = g_answer; return d; }
    case 2: return std::unexpected(IntegrationError::not_implemented("stand-in failure"));
    default: return std::nullopt;
  }
}

// Installs the stand-ins and puts the previous routes back afterwards.
class SqrtRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    calls().clear();
    for (auto& m : g_mode) m = 0;
    for (auto& m : g_sqrt_mode) m = 0;
    install<0>();
    sqrt_install<0>();
  }
  void TearDown() override {
    for (unsigned i = 0; i < saved_.size(); ++i)
      sd::install_dispatch_route(static_cast<sd::DispatchRoute>(i), saved_[i]);
    for (unsigned i = 0; i < saved_sqrt_.size(); ++i)
      sd::install_sqrt_route(static_cast<sd::SqrtRoute>(i), saved_sqrt_[i]);
  }
  template <unsigned I>
  void install() {
    if constexpr (I < static_cast<unsigned>(sd::DispatchRoute::Count)) {
      saved_.push_back(
          sd::install_dispatch_route(static_cast<sd::DispatchRoute>(I), &stand_in<static_cast<sd::DispatchRoute>(I)>));
      install<I + 1>();
    }
  }
  template <unsigned I>
  void sqrt_install() {
    if constexpr (I < static_cast<unsigned>(sd::SqrtRoute::Count)) {
      saved_sqrt_.push_back(
          sd::install_sqrt_route(static_cast<sd::SqrtRoute>(I), &sqrt_stand_in<static_cast<sd::SqrtRoute>(I)>));
      sqrt_install<I + 1>();
    }
  }
  static std::string r(sd::DispatchRoute x) { return "route" + std::to_string(static_cast<unsigned>(x)); }
  static std::string s(sd::SqrtRoute x) { return "sqrt" + std::to_string(static_cast<unsigned>(x)); }

  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  std::vector<integrate::Method> saved_;
  std::vector<sd::SqrtMethod> saved_sqrt_;
};

TEST_F(SqrtRoutes, FallbackOrderAndWhichAnswersEndTheSearch) {
  using R = sd::DispatchRoute;
  // Two radicals: the dispatcher refuses with NotImplemented, so the routes
  // after it get their turn.
  const ExprId two = p.add({p.func("sqrt", {x}), p.func("sqrt", {p.add({x, p.integer_i32(1)})})});
  g_answer = p.symbol("F", Domain::Real);

  // Nothing applies: every slot is asked once, in order, and the
  // dispatcher's NotImplemented stands.
  auto none = sd::integrate_algebraic_fallback(two, x, p);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), IntegrationError::Kind::NotImplemented);
  EXPECT_EQ(calls(), (std::vector<std::string>{r(R::Genus0Parametrize), r(R::ArcsinQuadratic), r(R::Genus0Euler),
                                               r(R::Genus0EulerGeneral), r(R::Genus0EulerConicPoint),
                                               r(R::RationalizingSubstitution), r(R::PowerPullback)}));

  // The first route that answers ends the search, whatever the answer.
  struct Case {
    R route;
    int mode;
    bool ok;
    std::size_t calls;
  };
  const Case cases[] = {{R::Genus0Parametrize, 1, true, 1}, {R::Genus0Parametrize, 2, false, 1},
                        {R::ArcsinQuadratic, 1, true, 2},   {R::Genus0EulerGeneral, 2, false, 4},
                        {R::RationalizingSubstitution, 1, true, 6}};
  for (const Case& c : cases) {
    calls().clear();
    for (auto& m : g_mode) m = 0;
    g_mode[static_cast<unsigned>(c.route)] = c.mode;
    auto got = sd::integrate_algebraic_fallback(two, x, p);
    EXPECT_EQ(got.has_value(), c.ok) << r(c.route);
    if (got) {
      EXPECT_EQ(got->value, g_answer);
    }
    EXPECT_EQ(calls().size(), c.calls) << r(c.route);
    EXPECT_EQ(calls().back(), r(c.route));
  }

  // The pullback answers only with a result: its failure leaves the
  // dispatcher's.
  for (int mode : {1, 2}) {
    calls().clear();
    for (auto& m : g_mode) m = 0;
    g_mode[static_cast<unsigned>(R::PowerPullback)] = mode;
    auto got = sd::integrate_algebraic_fallback(two, x, p);
    ASSERT_EQ(got.has_value(), mode == 1);
    if (!got) {
      EXPECT_NE(got.error().message().find("exactly one sqrt(P(x)) generator"), std::string::npos);
    }
  }

  // A dispatcher answer (linear radicand) is final: no route after it runs.
  calls().clear();
  for (auto& m : g_mode) m = 0;
  auto lin = sd::integrate_algebraic_fallback(p.mul({x, p.func("sqrt", {p.add({x, p.integer_i32(1)})})}), x, p);
  ASSERT_TRUE(lin) << lin.error().message();
  for (const std::string& c : calls()) {
    EXPECT_NE(c, r(R::Genus0Euler));
    EXPECT_NE(c, r(R::PowerPullback));
  }
}

TEST_F(SqrtRoutes, GenusOneRoutesAndTheWeightedRoute) {
  using S = sd::SqrtRoute;
  // x*sqrt(x^2 + 1): A = 0, B = x; the true antiderivative (x^2+1)^(3/2)/3.
  const ExprId P = p.add({p.pow(x, p.integer_i32(2)), p.integer_i32(1)});
  const ExprId f = p.mul({x, p.func("sqrt", {P})});
  const ExprId F = p.mul({p.rational_i32(1, 3), p.pow(P, p.rational_i32(3, 2))});
  g_answer = F;

  // Each genus-one route in turn: the first that answers gives the whole
  // integrand, tagged by the dispatcher.
  const std::pair<S, const char*> tags[] = {{S::EllipticLog, "genus1_elliptic_log"},
                                            {S::FirstKindOutput, "genus1_elliptic_firstkind_output"},
                                            {S::HigherKindOutput, "genus1_elliptic_higherkind_output"}};
  for (const auto& [route, tag] : tags) {
    calls().clear();
    for (auto& m : g_sqrt_mode) m = 0;
    g_sqrt_mode[static_cast<unsigned>(route)] = 1;
    auto got = sd::integrate_sqrt_radical(f, x, p);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_FALSE(got->log.steps.empty());
    EXPECT_EQ(got->log.steps.back().rule, tag);
    EXPECT_EQ(calls().back(), s(route));
  }
  // A genus-one failure lets the next route answer.
  calls().clear();
  for (auto& m : g_sqrt_mode) m = 0;
  g_sqrt_mode[static_cast<unsigned>(S::EllipticLog)] = 2;
  g_sqrt_mode[static_cast<unsigned>(S::HigherKindOutput)] = 1;
  auto next = sd::integrate_sqrt_radical(f, x, p);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(next->log.steps.back().rule, "genus1_elliptic_higherkind_output");
  EXPECT_EQ(calls(), (std::vector<std::string>{s(S::EllipticLog), s(S::FirstKindOutput), s(S::HigherKindOutput)}));
  // The weighted route's failure is the dispatcher's.
  for (auto& m : g_sqrt_mode) m = 0;
  g_sqrt_mode[static_cast<unsigned>(S::WeightedSqrt)] = 2;
  auto failed = sd::integrate_sqrt_radical(f, x, p);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("stand-in failure"), std::string::npos);

  // The weighted route answers the B part; the dispatcher adds its step and
  // the gate checks the sum.
  for (auto& m : g_sqrt_mode) m = 0;
  g_sqrt_mode[static_cast<unsigned>(S::WeightedSqrt)] = 1;
  auto weighted = sd::integrate_sqrt_radical(f, x, p);
  ASSERT_TRUE(weighted) << weighted.error().message();
  EXPECT_EQ(weighted->log.steps.back().rule, "algebraic_risch");
  // A wrong weighted answer is caught by the gate.
  g_answer = p.mul({p.integer_i32(2), F});
  auto wrong = sd::integrate_sqrt_radical(f, x, p);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message().find("verification gate"), std::string::npos);
  // Without an answer of the weighted route a quadratic radicand has no
  // route in the dispatcher itself.
  g_sqrt_mode[static_cast<unsigned>(S::WeightedSqrt)] = 0;
  auto declined = sd::integrate_sqrt_radical(f, x, p);
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().kind(), IntegrationError::Kind::NotImplemented);
}

}  // namespace
}  // namespace tessaryn::sqrt_routes_test
