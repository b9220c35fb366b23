// The complex double-precision evaluator: constants and bindings, the
// principal branches and their refusals, exact integer powers, the final
// finiteness check, and root sums valued through it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "eval/complex_eval.h"
#include "eval/root_sum.h"
#include "eval/tree_f64.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::complex_test {
namespace {

constexpr double kPi = 3.141592653589793;
using Cx = complex_eval::Complex;

struct ComplexEval : ::testing::Test, testing_support::PoolFixture {
  ExprId z = p.symbol("z", Domain::Complex);
  ExprId I = p.imaginary_unit();
  complex_eval::Bindings b;
  ExprId fn(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
  std::expected<Cx, EvalError> eval(ExprId e) { return complex_eval::eval_complex(e, p, b); }
  // The code of the error, or "ok".
  std::string code(ExprId e) {
    auto r = eval(e);
    return r ? "ok" : std::string(r.error().code());
  }
};

TEST_F(ComplexEval, ValuesOfConstantsAndFunctions) {
  EXPECT_EQ(*eval(p.mul({I, I})), (Cx{-1.0, 0.0}));
  b.insert_or_assign(I, {2.0, 0.0});  // a binding takes precedence
  EXPECT_EQ(*eval(p.mul({I, I})), (Cx{4.0, 0.0}));
  b = {};
  const ExprId real_i = p.symbol("I", Domain::Real);
  auto unbound = eval(real_i);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().code(), "E-EVAL-001");
  EXPECT_EQ(unbound.error().symbol, real_i);
  EXPECT_EQ(*eval(p.pi()), (Cx{kPi, 0.0}));

  b.insert_or_assign(z, {0.3, -1.2});
  const std::complex<double> w(0.3, -1.2);
  struct Case {
    const char* name;
    std::complex<double> want;
  };
  const std::vector<Case> cases = {
      {"re", {0.3, 0.0}},         {"im", {-1.2, 0.0}},       {"conjugate", {0.3, 1.2}},
      {"exp", std::exp(w)},       {"sin", std::sin(w)},      {"cos", std::cos(w)},
      {"log", std::log(w)},       {"sqrt", std::sqrt(w)},    {"acos", std::acos(w)},
      {"arg", {std::arg(w), 0.0}},
  };
  for (const Case& c : cases) {
    auto v = eval(fn(c.name, {z}));
    ASSERT_TRUE(v) << c.name;
    EXPECT_LE(std::abs(std::complex<double>(v->re, v->im) - c.want), 1e-15 * std::abs(c.want)) << c.name;
  }
  EXPECT_EQ(*eval(fn("log", {n(-1)})), (Cx{0.0, kPi}));
  // Sums and products in operand order.
  EXPECT_EQ(*eval(p.add({z, p.mul({n(2), I})})), (Cx{0.3, 0.8}));
}

TEST_F(ComplexEval, RefusalsAndTheirCodes) {
  b.insert_or_assign(x, Cx{0.0, 0.0});
  struct Case {
    ExprId e;
    const char* code;
  };
  std::pair<ExprId, ExprId> branch{p.lt(x, n(0)), n(1)};
  const std::vector<Case> cases = {
      {fn("arg", {n(-1)}), "E-EVAL-011"},
      {fn("arg", {n(0)}), "E-EVAL-011"},
      {fn("log", {n(0)}), "E-EVAL-011"},
      {fn("log", {x}), "E-EVAL-011"},
      {p.pow(n(0), n(-1)), "E-EVAL-004"},
      {p.pow(n(0), p.rational_i32(-1, 2)), "E-EVAL-004"},
      {p.pow(n(0), I), "E-EVAL-004"},
      {p.pow(p.add({n(1), I}), p.integer(Integer::pow2(70))), "E-EVAL-012"},
      {p.pow(n(-2), p.integer(Integer::pow2(70) + Integer(1))), "E-EVAL-009"},
      {fn("atan2", {x, n(1)}), "E-EVAL-005"},
      {fn("tan", {x}), "E-EVAL-005"},
      {fn("exp", {n(1000)}), "E-EVAL-009"},
      {p.mul({fn("exp", {n(1000)}), n(0)}), "E-EVAL-009"},
      {p.add({n(1), p.piecewise({&branch, 1}, n(2))}), "E-EVAL-006"},
      {p.mul({n(2), p.lt(x, n(1))}), "E-EVAL-006"},
      {p.forall(x, p.lt(x, n(1))), "E-EVAL-006"},
      {p.big_o(x), "E-EVAL-006"},
  };
  for (const Case& c : cases) EXPECT_EQ(code(c.e), c.code) << to_plain_string(p, c.e);
  // The first error in operand order wins.
  const ExprId q = p.symbol("q", Domain::Real), log0 = fn("log", {n(0)});
  const ExprId both = p.add({q, log0});
  EXPECT_EQ(code(both), p.node(both).args()[0] == q ? "E-EVAL-001" : "E-EVAL-011");
  const ExprId both2 = p.mul({p.add({q, n(1)}), log0});
  EXPECT_EQ(code(both2), p.node(both2).args()[0] == log0 ? "E-EVAL-011" : "E-EVAL-001");
  auto unknown = eval(fn("tan", {x}));
  EXPECT_EQ(unknown.error().text, "tan");
  EXPECT_EQ(eval(p.forall(x, p.lt(x, n(1)))).error().text, "Forall");
  EXPECT_EQ(eval(p.big_o(x)).error().text, "BigO");
  EXPECT_EQ(eval(p.mul({n(2), p.lt(x, n(1))})).error().text, "unknown");

  // Only the final value is checked: an infinite intermediate that turns
  // finite passes.
  EXPECT_EQ(*eval(fn("arg", {fn("re", {fn("exp", {n(1000)})})})), (Cx{0.0, 0.0}));
}

TEST_F(ComplexEval, Powers) {
  b.insert_or_assign(x, Cx{0.0, 0.0});
  EXPECT_EQ(*eval(p.pow(n(0), n(0))), (Cx{1.0, 0.0}));
  EXPECT_EQ(*eval(p.pow(n(0), x)), (Cx{1.0, 0.0}));  // an exponent whose value is 0
  EXPECT_EQ(*eval(p.pow(n(0), p.rational_i32(1, 2))), (Cx{0.0, 0.0}));
  EXPECT_EQ(*eval(p.pow(n(-1), p.integer(Integer::pow2(70) + Integer(1)))), (Cx{-1.0, 0.0}));
  // Integer exponents by repeated squaring, exactly.
  EXPECT_EQ(*eval(p.pow(p.add({n(1), I}), n(8))), (Cx{16.0, 0.0}));
  auto inv = *eval(p.pow(p.add({n(1), I}), n(-2)));  // 1 / (2i)
  EXPECT_DOUBLE_EQ(inv.re, 0.0);
  EXPECT_DOUBLE_EQ(inv.im, -0.5);
  // An evaluated integral exponent takes the same path.
  b.insert_or_assign(x, Cx{3.0, 0.0});
  EXPECT_EQ(*eval(p.pow(p.add({n(1), I}), x)), (Cx{-2.0, 2.0}));
  // Other exponents: the principal power.
  auto r = *eval(p.pow(n(-4), p.rational_i32(1, 2)));
  EXPECT_NEAR(r.re, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(r.im, 2.0);
  auto ii = *eval(p.pow(I, I));  // i^i = exp(-pi/2)
  EXPECT_DOUBLE_EQ(ii.re, std::exp(-kPi / 2));
  EXPECT_EQ(ii.im, 0.0);
}

TEST_F(ComplexEval, SharedNodesOncePerCall) {
  ExprId e = z;
  for (int i = 0; i < 300; ++i) e = p.add({fn("sin", {e}), fn("cos", {e}), p.mul({e, I})});
  b.insert_or_assign(z, {0.1, 0.2});
  std::complex<double> want(0.1, 0.2);
  for (int i = 0; i < 300; ++i) want = std::sin(want) + std::cos(want) + want * std::complex<double>(0, 1);
  complex_eval::Memo memo;
  auto v = complex_eval::eval_node(e, p, b, memo);
  ASSERT_TRUE(v);
  if (std::isfinite(want.real())) EXPECT_NEAR(v->re, want.real(), 1e-9 * std::abs(want) + 1e-9);
  EXPECT_LE(memo.size(), 4u * 300 + 3);
}

TEST_F(ComplexEval, RootSums) {
  const ExprId t = p.symbol("t", Domain::Real);
  auto rs = [&](ExprId poly, ExprId body) {
    jit::BindingMap fb;
    fb.insert_or_assign(x, 0.5);
    return testing_support::unstopped(root_sum::eval_root_sum_or_stop(poly, t, body, fb, p));
  };
  const ExprId t2 = p.pow(t, n(2));
  EXPECT_NEAR(*rs(p.add({t2, n(-2)}), t2), 4.0, 1e-12);
  EXPECT_EQ(*rs(p.pow(t, n(3)), p.add({t, n(1)})), 3.0);  // three zero roots, no iteration
  EXPECT_NEAR(*rs(p.add({t2, n(1)}), t), 0.0, 1e-12);     // +-i cancel
  EXPECT_FALSE(rs(p.add({t, n(-1)}), p.mul({I, t})));     // i: not real
  EXPECT_FALSE(rs(n(3), t));                               // degree 0
  EXPECT_FALSE(rs(p.pow(p.add({t, n(1)}), n(25)), t));     // degree 25
  EXPECT_FALSE(rs(p.add({t2, p.mul({n(3), t})}), fn("log", {t})));  // log at the zero root
  EXPECT_FALSE(rs(p.add({t2, x}), t));                    // coefficients must be numbers
  // Rational coefficients, the caller's bindings, higher degrees.
  EXPECT_NEAR(*rs(p.add({p.mul({p.rational_i32(1, 2), t2}), n(-1)}), p.mul({x, t2})), 2.0, 1e-12);
  EXPECT_NEAR(*rs(p.add({p.pow(t, n(5)), n(-1)}), t2), 0.0, 1e-12);
  // Roots 1 and 2 of t^2 - 3t + 2: e + e^2.
  EXPECT_NEAR(*rs(p.add({t2, p.mul({n(-3), t}), n(2)}), fn("exp", {t})), std::exp(1.0) + std::exp(2.0), 1e-12);
  // A double root counts twice; the polynomial may come expanded or not.
  EXPECT_NEAR(*rs(p.pow(p.add({t, n(-3)}), n(2)), t), 6.0, 1e-6);
  // A binding of the root sum's own variable is replaced by the roots.
  jit::BindingMap own;
  own.insert_or_assign(t, 100.0);
  EXPECT_NEAR(*testing_support::unstopped(root_sum::eval_root_sum_or_stop(p.add({t2, n(-2)}), t, t2, own, p)), 4.0,
              1e-12);
  // Through the pool evaluator.
  jit::BindingMap none;
  EXPECT_NEAR(*eval::eval_f64_fresh(p.root_sum(p.add({t2, n(-2)}), t, t2), none, p), 4.0, 1e-12);

  // An installed polynomial conversion replaces the built-in one.
  root_sum::install_polynomial_converter(
      [](ExprId, ExprId, const ExprPool&) -> std::expected<std::optional<std::vector<Integer>>, budget::BudgetError> {
        return std::vector<Integer>{Integer(-9), Integer(0), Integer(1)};
      });
  EXPECT_NEAR(*rs(n(7), t2), 18.0, 1e-12);  // as if t^2 - 9
  root_sum::install_polynomial_converter(nullptr);
  EXPECT_FALSE(rs(n(7), t2));
}

// The polynomial layer's conversion of a root sum's polynomial answers its
// stop, and the checked evaluation answers it as its refusal, the one left
// pending; unstopped it answers the sum over the roots.
TEST_F(ComplexEval, CheckedRootSumsAnswerTheConversionsStop) {
  const ExprId t = p.symbol("t", Domain::Real);
  const jit::BindingMap none;
  const std::vector<std::pair<ExprId, ExprId>> sums = {
      {p.add({p.pow(t, n(2)), n(-2)}), p.pow(t, n(2))},
      {p.add({p.mul({p.rational_i32(1, 3), p.pow(t, n(3))}), p.mul({n(-1), t})}), fn("exp", {t})}};
  testing_support::FailingCalls<budget::BudgetError> calls;
  for (const auto& [poly, body] : sums) {
    const auto v = root_sum::eval_root_sum_or_stop(poly, t, body, none, p);
    ASSERT_TRUE(v && *v);
    calls.emplace_back("eval_root_sum_or_stop", [&, poly, body]() -> std::optional<budget::BudgetError> {
      const auto r = root_sum::eval_root_sum_or_stop(poly, t, body, none, p);
      if (r) return std::nullopt;
      return r.error();
    });
  }
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::complex_test
