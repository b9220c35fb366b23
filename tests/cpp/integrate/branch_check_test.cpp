// The real-branch check: principal-branch complex evaluation, the pointwise
// comparison of F' with f, and the continuity check over an interval.
// Expected values come from std::complex or are derived by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "integrate/branch_check.h"
#include "kernel/display.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::branch_check_test {
namespace {

using namespace branch_check;
using Cx = std::complex<double>;

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Fx : testing_support::PoolFixtureXY {
  ExprId I = p.imaginary_unit();

  ExprId fl(double v) { return p.float_f64(53, v); }
  // a + b*I with a Float b.
  ExprId cplx(ExprId a, double b) { return add({a, mul({fl(b), I})}); }

};

Cx as_cx(ComplexValue v) { return {v.re, v.im}; }

// |got - want| <= tol * (|want| + 1), both parts finite.
void expect_close(std::optional<ComplexValue> got, Cx want, const std::string& what, double tol = 1e-12) {
  ASSERT_TRUE(got.has_value()) << what << ": no value, expected " << want;
  EXPECT_LE(std::abs(as_cx(*got) - want), tol * (std::abs(want) + 1.0))
      << what << ": got " << as_cx(*got) << ", expected " << want;
}

// --- may_leave_real_branch ---------------------------------------------------

TEST(MayLeaveRealBranch, ByNodeKind) {
  Fx f;
  ExprId x = f.x;
  ExprId fake_i = f.p.symbol("I", Domain::Real);
  std::pair<ExprId, ExprId> branch{f.p.lt(x, f.n(0)), f.neg(x)};
  struct Case {
    ExprId e;
    bool leaves;
  };
  const std::vector<Case> cases = {
      {x, false},
      {f.n(3), false},
      {f.q(2, 3), false},
      {f.fl(1.5), false},
      {f.p.pi(), false},
      {fake_i, false},  // only the Complex symbol "I" is the imaginary unit
      {f.I, true},
      {f.add({x, f.I}), true},
      {f.pw(x, f.n(2)), false},
      {f.pw(x, f.n(-1)), false},
      {f.pw(x, f.q(1, 2)), true},
      {f.pw(x, f.fl(2.0)), true},  // only an Integer exponent keeps the base's answer
      {f.pw(x, x), true},
      {f.pw(f.pw(x, f.q(1, 2)), f.n(2)), true},
      {f.fn("exp", x), false},
      {f.fn("sin", x), false},
      {f.fn("cos", x), false},
      {f.fn("tan", x), false},
      {f.fn("atan", x), false},
      {f.fn("sinh", x), false},
      {f.fn("cosh", x), false},
      {f.fn("tanh", x), false},
      {f.fn("asinh", x), false},
      {f.fn("exp", f.fn("log", x)), true},
      {f.fn("log", x), true},
      {f.fn("sqrt", x), true},
      {f.fn("asin", x), true},
      {f.fn("acos", x), true},
      {f.fn("acosh", x), true},
      {f.fn("atanh", x), true},
      {f.fn("erf", x), true},
      {f.p.piecewise({&branch, 1}, x), true},
      {f.p.lt(x, f.n(1)), true},
      {f.p.big_o(x), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_leave_real_branch(c.e, f.p), c.leaves) << f.text(c.e);
  }
}

TEST(MayLeaveRealBranch, DeepSharedDagIsWalkedOnce) {
  // 1000 levels of sharing: a tree walk would visit 2^1000 nodes.
  Fx f;
  ExprId e = f.x;
  for (int i = 0; i < 1000; ++i) e = f.add({f.fn("sin", e), f.fn("cos", e)});
  EXPECT_FALSE(may_leave_real_branch(e, f.p));
  EXPECT_TRUE(may_leave_real_branch(f.mul({e, f.fn("log", f.x)}), f.p));
}

// --- principal-branch functions ------------------------------------------------

TEST(PrincipalBranch, LogAndSqrtValuesAndCutRefusal) {
  expect_close(complex_log({2.0, 0.0}), std::log(Cx(2.0, 0.0)), "log 2");
  expect_close(complex_log({-2.0, 0.0}), Cx(std::log(2.0), kPi), "log -2");
  expect_close(complex_log({-1.0, 1e-11}), std::log(Cx(-1.0, 1e-11)), "log just off the cut");
  expect_close(complex_log({0.3, -0.7}), std::log(Cx(0.3, -0.7)), "log 0.3-0.7i");
  EXPECT_FALSE(complex_log({0.0, 0.0}));
  EXPECT_FALSE(complex_log({-0.0, 0.0}));
  // Within a relative 1e-12 of the negative axis, on either side: no value.
  EXPECT_FALSE(complex_log({-1.0, 1e-13}));
  EXPECT_FALSE(complex_log({-1.0, -1e-13}));
  EXPECT_FALSE(complex_log({-1.0, 1e-12}));
  EXPECT_FALSE(complex_log({-1e6, 1e-7}));

  std::optional<ComplexValue> r = complex_sqrt({-4.0, 0.0});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ComplexValue{0.0, 2.0}));
  r = complex_sqrt({9.0, 0.0});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ComplexValue{3.0, 0.0}));
  r = complex_sqrt({0.0, 0.0});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ComplexValue{0.0, 0.0}));
  expect_close(complex_sqrt({0.3, 0.7}), std::sqrt(Cx(0.3, 0.7)), "sqrt 0.3+0.7i");
  expect_close(complex_sqrt({-3.0, -0.5}), std::sqrt(Cx(-3.0, -0.5)), "sqrt -3-0.5i");
  EXPECT_FALSE(complex_sqrt({-1.0, 1e-13}));
  EXPECT_FALSE(complex_sqrt({-2.0, -1e-13}));
}

TEST(PrincipalBranch, PowIntegerPathIsExact) {
  // Repeated squaring: (1+i)^2 = 2i and (1+i)^-2 = -i/2 exactly; exp(2 log z)
  // would leave rounding noise in both parts.
  struct Case {
    ComplexValue z, w, want;
  };
  const std::vector<Case> cases = {
      {{1.0, 1.0}, {2.0, 0.0}, {0.0, 2.0}},
      {{1.0, 1.0}, {-2.0, 0.0}, {0.0, -0.5}},
      {{0.0, 1.0}, {3.0, 0.0}, {0.0, -1.0}},
      {{1.0, 1.0}, {0.0, 0.0}, {1.0, 0.0}},
      {{-2.0, 0.0}, {3.0, 0.0}, {-8.0, 0.0}},
      {{-2.0, 0.0}, {-2.0, 0.0}, {0.25, 0.0}},
      {{-1.0, 0.0}, {1024.0, 0.0}, {1.0, 0.0}},
      {{0.0, 0.0}, {0.0, 0.0}, {1.0, 0.0}},
  };
  for (const Case& c : cases) {
    std::optional<ComplexValue> r = complex_pow(c.z, c.w);
    ASSERT_TRUE(r) << as_cx(c.z) << "^" << as_cx(c.w);
    EXPECT_EQ(*r, c.want) << as_cx(c.z) << "^" << as_cx(c.w) << " gave " << as_cx(*r);
  }
  // (1+i)^10 = (2i)^5 = 32i.
  std::optional<ComplexValue> r = complex_pow({1.0, 1.0}, {10.0, 0.0});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ComplexValue{0.0, 32.0}));
}

TEST(PrincipalBranch, PowGeneralPath) {
  // Beyond |p| = 1024 the integer exponent goes through exp(p log z): the
  // principal log of -1 is i*pi, so (-1)^1025 keeps a small imaginary part.
  std::optional<ComplexValue> r = complex_pow({-1.0, 0.0}, {1025.0, 0.0});
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->re, -1.0, 1e-12);
  EXPECT_NE(r->im, 0.0);
  EXPECT_LT(std::fabs(r->im), 1e-10);

  // A positive real base with a real exponent: the real pow, imaginary part 0.
  r = complex_pow({2.0, 0.0}, {0.5, 0.0});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ComplexValue{std::sqrt(2.0), 0.0}));

  expect_close(complex_pow({-8.0, 0.0}, {1.0 / 3.0, 0.0}), Cx(1.0, std::sqrt(3.0)), "(-8)^(1/3)");
  expect_close(complex_pow({-4.0, 0.0}, {0.5, 0.0}), Cx(0.0, 2.0), "(-4)^(1/2)");
  expect_close(complex_pow({1.0, 1.0}, {0.5, 0.0}), std::pow(Cx(1.0, 1.0), 0.5), "(1+i)^(1/2)");
  expect_close(complex_pow({2.0, 0.0}, {0.0, 1.0}), std::pow(Cx(2.0, 0.0), Cx(0.0, 1.0)), "2^i");
  expect_close(complex_pow({0.3, -0.7}, {1.5, 0.25}), std::pow(Cx(0.3, -0.7), Cx(1.5, 0.25)),
               "(0.3-0.7i)^(1.5+0.25i)");
  expect_close(complex_pow({-1.0, 1e-11}, {0.5, 0.0}), std::pow(Cx(-1.0, 1e-11), 0.5), "just off the cut");
  // On the cut: no value.
  EXPECT_FALSE(complex_pow({-1.0, 1e-13}, {0.5, 0.0}));

  // Zero base: 0 for a real positive exponent, nothing otherwise.
  r = complex_pow({0.0, 0.0}, {0.5, 0.0});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ComplexValue{0.0, 0.0}));
  EXPECT_FALSE(complex_pow({0.0, 0.0}, {-0.5, 0.0}));
  EXPECT_FALSE(complex_pow({0.0, 0.0}, {0.5, 1.0}));
}

// --- complex evaluation of expressions ---------------------------------------

TEST(EvalComplex, FunctionsAgainstStdComplex) {
  Fx f;
  ExprId z = f.cplx(f.x, 0.7);  // x + 0.7 I
  struct Case {
    const char* name;
    Cx (*ref)(const Cx&);
  };
  const std::vector<Case> cases = {
      {"exp", [](const Cx& v) { return std::exp(v); }},   {"log", [](const Cx& v) { return std::log(v); }},
      {"sqrt", [](const Cx& v) { return std::sqrt(v); }}, {"sin", [](const Cx& v) { return std::sin(v); }},
      {"cos", [](const Cx& v) { return std::cos(v); }},   {"tan", [](const Cx& v) { return std::tan(v); }},
      {"sinh", [](const Cx& v) { return std::sinh(v); }}, {"cosh", [](const Cx& v) { return std::cosh(v); }},
      {"tanh", [](const Cx& v) { return std::tanh(v); }}, {"atan", [](const Cx& v) { return std::atan(v); }},
      {"asin", [](const Cx& v) { return std::asin(v); }}, {"acos", [](const Cx& v) { return std::acos(v); }},
  };
  for (const Case& c : cases) {
    for (double x : {0.3, -0.3, 1.9, -2.6}) {
      expect_close(eval_complex_at(f.fn(c.name, z), f.x, f.p, x), c.ref(Cx(x, 0.7)),
                   std::string(c.name) + " at " + std::to_string(x) + "+0.7i", 1e-11);
    }
  }
}

TEST(EvalComplex, RealAxisAndSpecialPoints) {
  Fx f;
  ExprId x = f.x;
  struct Case {
    ExprId e;
    double at;
    Cx want;
  };
  const double ln3 = std::log(3.0);
  const std::vector<Case> cases = {
      // Real arguments inside the real domain: the real functions.
      {f.fn("asin", x), 0.5, {std::asin(0.5), 0.0}},
      {f.fn("acos", x), -0.5, {std::acos(-0.5), 0.0}},
      {f.fn("tan", x), 1.2, {std::tan(1.2), 0.0}},
      {f.fn("tanh", x), -0.4, {std::tanh(-0.4), 0.0}},
      {f.fn("atan", x), 3.0, {std::atan(3.0), 0.0}},
      // Outside it: -i log(iz + sqrt(1 - z^2)) and its acos counterpart, with
      // 1 - z^2 on the negative axis taken from above, i.e. asin(2) and
      // acos(2) are their values from below the cut [1, inf), asin(-2) the
      // value from above (-inf, -1].
      {f.fn("asin", x), 2.0, std::asin(Cx(2.0, -0.0))},
      {f.fn("asin", x), -2.0, std::asin(Cx(-2.0, 0.0))},
      {f.fn("acos", x), 2.0, std::acos(Cx(2.0, -0.0))},
      {f.fn("asin", x), 2.0, {kPi / 2, -std::log(2.0 + std::sqrt(3.0))}},
      // atan(2i) = (i/2)(log 3 - log(-1)) = pi/2 + i ln(3)/2.
      {f.fn("atan", f.mul({x, f.I})), 2.0, {kPi / 2, ln3 / 2}},
      {f.fn("log", x), -2.0, {std::log(2.0), kPi}},
      {f.fn("sqrt", x), -4.0, {0.0, 2.0}},
      {f.pw(x, f.q(3, 2)), -4.0, {0.0, -8.0}},  // (-4)^(3/2) = 8 e^(3 pi i / 2)
      {f.mul({f.p.pi(), f.I, x}), 2.0, {0.0, 2.0 * kPi}},
      {f.add({}), 1.0, {0.0, 0.0}},
      {f.q(1, 3), 9.0, {1.0 / 3.0, 0.0}},
      {f.fl(0.1), 9.0, {0.1, 0.0}},
      {f.fn("exp", f.mul({f.p.pi(), f.I})), 0.0, {-1.0, 0.0}},
  };
  for (const Case& c : cases) {
    expect_close(eval_complex_at(c.e, x, f.p, c.at), c.want, f.text(c.e) + " at " + std::to_string(c.at));
  }
}

TEST(EvalComplex, FailuresAreNothing) {
  Fx f;
  ExprId x = f.x;
  std::pair<ExprId, ExprId> branch{f.p.lt(x, f.n(0)), f.neg(x)};
  const std::vector<ExprId> failing = {
      f.y,                                    // another symbol
      f.add({x, f.y}),                        // an operand fails
      f.fn("erf", x),                         // a function this evaluator does not know
      f.p.func("atan2", {x, f.n(1)}),         // two arguments
      f.p.piecewise({&branch, 1}, x),         // not arithmetic
      f.p.big_o(x),
      f.fn("log", f.cplx(f.n(-1), 1e-13)),    // log(-1 + 1e-13 i) sits on the cut
      f.fn("sqrt", f.cplx(f.n(-1), -1e-13)),
      f.pw(f.cplx(f.n(-1), 1e-13), f.q(1, 2)),
      f.fn("log", f.add({x, f.n(-2)})),       // log(0) at x = 2
      f.pw(f.add({x, f.n(-2)}), f.q(-1, 2)),  // 0^(-1/2)
      f.fn("atan", f.mul({x, f.I})),          // atan(i) at x = 1: log(0)
  };
  for (ExprId e : failing) {
    const double at = e == failing.back() ? 1.0 : 2.0;
    EXPECT_FALSE(eval_complex_at(e, x, f.p, at)) << f.text(e);
  }
}

TEST(EvalComplex, DepthCap) {
  Fx f;
  // sin applied 256 times: the innermost x sits at depth 256 and is
  // evaluated; one more level puts it at 257, which is refused.
  ExprId e = f.x;
  double want = 0.5;
  for (int i = 0; i < 256; ++i) {
    e = f.fn("sin", e);
    want = std::sin(want);
  }
  std::optional<ComplexValue> v = eval_complex_at(e, f.x, f.p, 0.5);
  ASSERT_TRUE(v);
  EXPECT_DOUBLE_EQ(v->re, want);
  EXPECT_EQ(v->im, 0.0);
  EXPECT_FALSE(eval_complex_at(f.fn("sin", e), f.x, f.p, 0.5));

  // A much deeper chain fails the same way instead of recursing on.
  ExprId deep = f.x;
  for (int i = 0; i < 1000; ++i) deep = f.add({f.fn("sin", deep), f.n(1)});
  EXPECT_FALSE(eval_complex_at(deep, f.x, f.p, 0.5));

  Memo memo;
  EXPECT_TRUE(eval_complex(f.x, f.x, 0.5, f.p, memo, kMaxEvalDepth));
  memo.clear();
  EXPECT_FALSE(eval_complex(f.x, f.x, 0.5, f.p, memo, kMaxEvalDepth + 1));
}

TEST(EvalComplex, SharedNodesEvaluatedOncePerPoint) {
  // e_{k+1} = sin(e_k) + cos(e_k): k levels have 2^k paths but 3k + 1 nodes.
  Fx f;
  std::vector<ExprId> levels{f.x};
  for (int i = 0; i < 100; ++i) {
    ExprId e = levels.back();
    levels.push_back(f.add({f.fn("sin", e), f.fn("cos", e)}));
  }

  // Every node's value is recorded once in the caller's memo, and a value
  // already there is used instead of evaluating the node again. (Checked on
  // a small level first, so that a broken memo fails here instead of
  // spending 2^100 evaluations below.)
  Memo memo;
  ASSERT_TRUE(eval_complex(levels[10], f.x, 0.25, f.p, memo, 0));
  ASSERT_EQ(memo.size(), 31u);
  ASSERT_EQ(memo.at(f.x), (ComplexValue{0.25, 0.0}));
  Memo seeded{{levels[1], ComplexValue{2.0, 3.0}}};
  std::optional<ComplexValue> v = eval_complex(f.fn("exp", levels[1]), f.x, 0.25, f.p, seeded, 0);
  ASSERT_TRUE(v);
  ASSERT_LE(std::abs(as_cx(*v) - std::exp(Cx(2.0, 3.0))), 1e-12 * std::abs(std::exp(Cx(2.0, 3.0))))
      << "exp of a memoised node gave " << as_cx(*v);
  EXPECT_FALSE(seeded.contains(f.x));

  double want = 0.25;
  for (int i = 0; i < 100; ++i) want = std::sin(want) + std::cos(want);
  memo.clear();
  v = eval_complex(levels.back(), f.x, 0.25, f.p, memo, 0);
  ASSERT_TRUE(v);
  EXPECT_NEAR(v->re, want, 1e-12);
  EXPECT_EQ(v->im, 0.0);
  EXPECT_EQ(memo.size(), 301u);

  // A fresh memo per point: another point gives that point's value.
  double want2 = -1.5;
  for (int i = 0; i < 100; ++i) want2 = std::sin(want2) + std::cos(want2);
  v = eval_complex_at(levels.back(), f.x, f.p, -1.5);
  ASSERT_TRUE(v);
  EXPECT_NEAR(v->re, want2, 1e-12);
}

// --- sample_point ----------------------------------------------------------------

TEST(SamplePoint, KeepsOnlyNonRealFiniteValues) {
  Fx f;
  ExprId x = f.x;

  std::optional<Sample> s = sample_point(f.fn("sqrt", x), x, f.p, -4.0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->x, -4.0);
  EXPECT_EQ(s->re, 0.0);
  EXPECT_EQ(s->im, 2.0);

  s = sample_point(f.fn("log", x), x, f.p, -1.0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->re, 0.0);
  EXPECT_DOUBLE_EQ(s->im, kPi);

  // A real value (imaginary part +0).
  EXPECT_FALSE(sample_point(f.fn("sqrt", x), x, f.p, 4.0));
  EXPECT_FALSE(sample_point(x, x, f.p, 2.0));

  // Imaginary part -0: sin(2 + 2^-1074 i) has imaginary part
  // cos(2) * 2^-1074, which rounds to -0.
  ExprId tiny = f.fn("sin", f.cplx(x, std::numeric_limits<double>::denorm_min()));
  std::optional<ComplexValue> v = eval_complex_at(tiny, x, f.p, 2.0);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->im, 0.0);
  ASSERT_TRUE(std::signbit(v->im));
  EXPECT_FALSE(sample_point(tiny, x, f.p, 2.0));

  // A NaN real part: at the point NaN, and from inf + (-inf).
  EXPECT_FALSE(sample_point(f.add({x, f.I}), x, f.p, kNaN));
  ExprId cancel = f.add({f.fn("exp", x), f.fn("sinh", f.neg(x)), f.I});
  v = eval_complex_at(cancel, x, f.p, 1000.0);
  ASSERT_TRUE(v);
  ASSERT_TRUE(std::isnan(v->re));
  ASSERT_EQ(v->im, 1.0);
  EXPECT_FALSE(sample_point(cancel, x, f.p, 1000.0));

  // No value at all.
  EXPECT_FALSE(sample_point(f.fn("log", x), x, f.p, 0.0));
  EXPECT_FALSE(sample_point(f.add({f.y, f.I}), x, f.p, 1.0));
}

// --- check_real_branch -----------------------------------------------------------

TEST(CheckRealBranch, Verdicts) {
  Fx f;
  ExprId x = f.x;
  ExprId sqrt_x = f.fn("sqrt", x);
  ExprId log_x = f.fn("log", x);
  ExprId two_thirds_x32 = f.mul({f.q(2, 3), f.pw(x, f.q(3, 2))});
  ExprId real_only = f.add({f.mul({f.pw(x, f.n(3)), f.fn("exp", x)}), f.mul({f.fn("sin", x), f.fn("cos", x)}),
                            f.fn("tan", x), f.fn("atan", x), f.fn("sinh", x),
                            f.mul({f.fn("cosh", x), f.fn("tanh", x)}), f.fn("asinh", x), f.pw(x, f.n(-2))});
  struct Case {
    const char* what;
    ExprId F, f;
    std::optional<double> want;
  };
  const std::vector<Case> cases = {
      // Integrands that cannot leave the real branch are not checked, even
      // against a wrong F.
      {"real-only integrand", log_x, real_only, std::nullopt},
      {"1/x with log x", log_x, f.pw(x, f.n(-1)), std::nullopt},
      // log x is non-real (imaginary part pi) at the negative points, where
      // the derivative of x log x - x is log x again.
      {"x log x - x", f.add({f.mul({x, log_x}), f.neg(x)}), log_x, std::nullopt},
      // x log(-x) - x has derivative log(-x), real where log x is not.
      {"x log(-x) - x", f.add({f.mul({x, f.fn("log", f.neg(x))}), f.neg(x)}), log_x, -0.3719},
      {"(2/3) x^(3/2)", two_thirds_x32, sqrt_x, std::nullopt},
      // -(2/3)(-x)^(3/2) has derivative (-x)^(1/2), real for x < 0.
      {"-(2/3)(-x)^(3/2)", f.mul({f.q(-2, 3), f.pw(f.neg(x), f.q(3, 2))}), sqrt_x, -0.3719},
      // sqrt(x - 5) is non-real at every sample point: the first one decides.
      {"(2/3)(x-5)^(3/2)", f.mul({f.q(2, 3), f.pw(f.add({x, f.n(-5)}), f.q(3, 2))}),
       f.fn("sqrt", f.add({x, f.n(-5)})), std::nullopt},
      {"-(2/3)(5-x)^(3/2)", f.mul({f.q(-2, 3), f.pw(f.add({f.n(5), f.neg(x)}), f.q(3, 2))}),
       f.fn("sqrt", f.add({x, f.n(-5)})), 0.3719},
      // The tolerance is 1e-6 (|f| + 1): an error of 1e-7 i passes, 1e-5 i not.
      {"within tolerance", f.add({two_thirds_x32, f.mul({f.fl(1e-7), x, f.I})}), sqrt_x, std::nullopt},
      {"beyond tolerance", f.add({two_thirds_x32, f.mul({f.fl(1e-5), x, f.I})}), sqrt_x, -0.3719},
      // sqrt(x^2 + 1) may leave the real branch but is real at every point.
      {"real everywhere", x, f.fn("sqrt", f.add({f.pw(x, f.n(2)), f.n(1)})), std::nullopt},
      // A derivative that cannot be evaluated (another symbol) is skipped.
      {"unevaluable F'", f.mul({f.y, sqrt_x}), sqrt_x, std::nullopt},
      // x^x cannot be differentiated: the check does not run.
      {"undifferentiable F", f.pw(x, x), log_x, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> got = check_real_branch(c.F, c.f, x, f.p);
    EXPECT_EQ(got, c.want) << c.what << ": F = " << f.text(c.F) << ", f = " << f.text(c.f);
  }
}

// --- check_interval --------------------------------------------------------------

std::string jump_text(const std::string& jump, const std::string& a, const std::string& b, const std::string& lo,
                      const std::string& hi) {
  return "the antiderivative jumps by " + jump + " between x = " + a + " and " + b +
         " on the non-real branch of the integrand, so it is not continuous on [" + lo + ", " + hi +
         "] and the fundamental-theorem difference F(b) - F(a) is not the integral";
}

std::string unevaluable_text(const std::string& lo, const std::string& hi) {
  return "the integrand is not real on part of [" + lo + ", " + hi +
         "], and the antiderivative could not be evaluated there on the principal branch at enough points to "
         "establish that it is continuous, so the fundamental-theorem difference F(b) - F(a) is not known to be "
         "the integral";
}

// check_interval outside any budget frame: its answer; a stop fails the test.
std::optional<std::string> interval_check(double lo, double hi, ExprId F, ExprId f, ExprId var, const ExprPool& pool) {
  auto r = check_interval(lo, hi, F, f, var, pool);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r ? *r : std::nullopt;
}

TEST(CheckInterval, ContinuousPrincipalBranchPasses) {
  Fx f;
  ExprId x = f.x;
  // sqrt(x) is non-real on the left half of [-1, 1]; (2/3) x^(3/2) is
  // continuous there on the principal branch.
  EXPECT_EQ(interval_check(-1.0, 1.0, f.mul({f.q(2, 3), f.pw(x, f.q(3, 2))}), f.fn("sqrt", x), x, f.p),
            std::nullopt);
  // log x with x log x - x on [-2, 3]: the grid misses 0, the imaginary part
  // pi x of F is continuous.
  ExprId log_x = f.fn("log", x);
  EXPECT_EQ(interval_check(-2.0, 3.0, f.add({f.mul({x, log_x}), f.neg(x)}), log_x, x, f.p), std::nullopt);
}

TEST(CheckInterval, JumpAcrossACut) {
  // F = c log(-1 + x i) crosses the cut of log at x = 0: its imaginary part
  // goes from -pi + atan(h) at x = -h to pi at 0 (h = 1/256), a jump of
  // c * hypot(ln(1 + h^2)/2, 2 pi - atan h) = c * 6.27928. f = c sqrt(x - 2)
  // is non-real everywhere and large enough that F's slope stays under the
  // threshold 50 h (|f| + 1) elsewhere.
  struct Case {
    ExprId (*scale)(Fx&);
    const char* jump;
  };
  const std::vector<Case> cases = {
      {[](Fx& f) { return f.q(1, 10); }, "6.279e-1"},
      {[](Fx& f) { return f.n(1); }, "6.279e0"},
      {[](Fx& f) { return f.n(100000); }, "6.279e5"},
  };
  for (const Case& c : cases) {
    Fx f;
    ExprId k = c.scale(f);
    ExprId F = f.mul({k, f.fn("log", f.add({f.n(-1), f.mul({f.x, f.I})}))});
    ExprId integrand = f.mul({k, f.fn("sqrt", f.add({f.x, f.n(-2)}))});
    EXPECT_EQ(interval_check(-1.0, 1.0, F, integrand, f.x, f.p),
              jump_text(c.jump, "-0.003906", "0.000000", "-1", "1"))
        << c.jump;
  }
}

TEST(CheckInterval, GatesBeforeTheGrid) {
  Fx f;
  ExprId x = f.x;
  ExprId jumping = f.fn("log", f.add({f.n(-1), f.mul({x, f.I})}));
  // Integrands that cannot leave the real branch: nothing, however F behaves.
  EXPECT_EQ(interval_check(-1.0, 1.0, jumping, f.pw(x, f.n(-1)), x, f.p), std::nullopt);
  EXPECT_EQ(interval_check(-1.0, 1.0, jumping, f.fn("exp", f.fn("sin", x)), x, f.p), std::nullopt);
  // Real on the whole grid although it could leave: nothing.
  EXPECT_EQ(interval_check(-1.0, 1.0, jumping, f.fn("sqrt", f.add({x, f.n(2)})), x, f.p), std::nullopt);

  // Empty, reversed and unbounded intervals are not checked; the same F
  // (which evaluates nowhere) is refused on a proper interval.
  ExprId never = f.fn("acosh", x);
  ExprId sqrt_x = f.fn("sqrt", x);
  EXPECT_EQ(interval_check(1.0, 1.0, never, sqrt_x, x, f.p), std::nullopt);
  EXPECT_EQ(interval_check(1.0, -1.0, never, sqrt_x, x, f.p), std::nullopt);
  EXPECT_EQ(interval_check(-1.0, kInf, never, sqrt_x, x, f.p), std::nullopt);
  EXPECT_EQ(interval_check(-kInf, 1.0, never, sqrt_x, x, f.p), std::nullopt);
  EXPECT_EQ(interval_check(kNaN, 1.0, never, sqrt_x, x, f.p), std::nullopt);
  EXPECT_EQ(interval_check(-1.0, 1.0, never, sqrt_x, x, f.p), unevaluable_text("-1", "1"));
}

TEST(CheckInterval, TooFewEvaluablePoints) {
  Fx f;
  ExprId x = f.x;
  ExprId never = f.fn("acosh", x);  // not known to the evaluator
  ExprId sqrt_x = f.fn("sqrt", x);
  // Bounds in plain decimal, never in exponent form.
  EXPECT_EQ(interval_check(-1e-5, 2.5e-5, never, sqrt_x, x, f.p), unevaluable_text("-0.00001", "0.000025"));
  EXPECT_EQ(interval_check(-1e22, 1e22, never, sqrt_x, x, f.p),
            unevaluable_text("-10000000000000000000000", "10000000000000000000000"));
  EXPECT_EQ(interval_check(-0.1, 0.7, never, sqrt_x, x, f.p), unevaluable_text("-0.1", "0.7"));

  // On [0, 512] (step 1), sqrt(x - k + 1e-13 i) is on the cut for x < k and
  // evaluates at the 513 - k points x >= k. Three quarters of 513 is 384.75:
  // 385 points suffice, 384 do not.
  ExprId integrand = f.fn("sqrt", f.add({x, f.n(-600)}));
  auto F = [&](int k) { return f.fn("sqrt", f.cplx(f.add({x, f.n(-k)}), 1e-13)); };
  EXPECT_EQ(interval_check(0.0, 512.0, F(128), integrand, x, f.p), std::nullopt);
  EXPECT_EQ(interval_check(0.0, 512.0, F(129), integrand, x, f.p), unevaluable_text("0", "512"));
}

TEST(RealForm, AntiderivativesWithoutARealValueWhereTheIntegrandIsReal) {
  Fx f;
  ExprId x = f.x;
  // log(x) for 1/x: not real for x < 0, where 1/x is; first such sample point.
  auto p = find_non_real_antiderivative(f.fn("log", x), f.pw(x, f.n(-1)), x, f.p);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, -0.3719);
  auto r = real_logarithm_form(f.fn("log", x), f.pw(x, f.n(-1)), x, f.p);
  ASSERT_TRUE(r);  // (1/2)·log(x^2): real at every point but 0
  EXPECT_FALSE(find_non_real_antiderivative(*r, f.pw(x, f.n(-1)), x, f.p));
  // An argument negative wherever it is real becomes its negative.
  const ExprId u = f.add({f.n(-1), f.pw(f.fn("tanh", x), f.n(2))});
  auto t = real_logarithm_form(f.fn("log", u), f.fn("tanh", x), x, f.p);
  ASSERT_TRUE(t);
  EXPECT_FALSE(find_non_real_antiderivative(*t, f.fn("tanh", x), x, f.p));
  EXPECT_EQ(f.p.kind(*t), Kind::Func);  // log(1 - tanh^2), no square
  // Real antiderivatives are left alone; so are integrands real nowhere.
  EXPECT_FALSE(find_non_real_antiderivative(f.fn("atan", x), f.pw(f.add({x, f.n(1)}), f.n(-1)), x, f.p));
  EXPECT_FALSE(real_logarithm_form(f.fn("atan", x), f.pw(f.add({x, f.n(1)}), f.n(-1)), x, f.p));
  // acosh below 1 is written through a logarithm of its real form.
  const ExprId integrand = f.pw(f.fn("sqrt", f.add({f.pw(x, f.n(2)), f.n(-1)})), f.n(-1));
  EXPECT_TRUE(find_non_real_antiderivative(f.fn("acosh", x), integrand, x, f.p));
  auto h = real_logarithm_form(f.fn("acosh", x), integrand, x, f.p);
  ASSERT_TRUE(h);
  EXPECT_FALSE(find_non_real_antiderivative(*h, integrand, x, f.p));
}

// Both checks on the same pairs (F, f): the gate on the integrand, the
// pointwise comparison at the sample points in table order, and the
// interval check with its two texts (bounds in plain decimal, the jump in
// exponent form with three decimals, grid points with six). The expected
// values are worked out by hand in the comments.
TEST(BranchChecks, PointwiseAndIntervalVerdictsSideBySide) {
  Fx f;
  ExprId x = f.x;
  ExprId t = f.p.symbol("t", Domain::Real);
  ExprId log_x = f.fn("log", x);
  ExprId sqrt_x = f.fn("sqrt", x);
  // A wrong antiderivative that the evaluator cannot even evaluate: any
  // check that ran on it over an interval with a non-real integrand would
  // refuse.
  ExprId never = f.fn("acosh", x);
  ExprId real_only = f.add({f.pw(x, f.n(3)), f.fn("exp", x), f.fn("sin", x), f.fn("cos", x), f.fn("tan", x),
                            f.fn("atan", x), f.fn("sinh", x), f.fn("cosh", x), f.fn("tanh", x), f.fn("asinh", x),
                            f.pw(f.add({x, f.n(2)}), f.n(-2))});
  // log(-1 + t i) crosses the cut of log at t = 0: from t = -h (h = 1/256)
  // to 0 its imaginary part goes from -pi + atan(h) to pi, a jump of
  // hypot(log(1 + h^2)/2, 2 pi - atan h) = 6.27928 (times the factor k).
  // Its slope is at most k, far below the bound 50 h (|f| + 1) for
  // f = k sqrt(t - 2), |f| >= k sqrt(1.5) on [-0.5, 1.5], which the jump
  // exceeds.
  auto crossing = [&](int k) { return f.mul({f.n(k), f.fn("log", f.add({f.n(-1), f.mul({t, f.I})}))}); };
  auto radical = [&](int k) { return f.mul({f.n(k), f.fn("sqrt", f.add({t, f.n(-2)}))}); };
  auto jump_text = [](const char* jump, const char* from, const char* to, const char* lo, const char* hi) {
    return std::string("the antiderivative jumps by ") + jump + " between t = " + from + " and " + to +
           " on the non-real branch of the integrand, so it is not continuous on [" + lo + ", " + hi +
           "] and the fundamental-theorem difference F(b) - F(a) is not the integral";
  };
  auto unevaluable_text = [](const char* lo, const char* hi) {
    return std::string("the integrand is not real on part of [") + lo + ", " + hi +
           "], and the antiderivative could not be evaluated there on the principal branch at enough points to "
           "establish that it is continuous, so the fundamental-theorem difference F(b) - F(a) is not known to "
           "be the integral";
  };
  struct Case {
    const char* what;
    ExprId var, F, integrand;
    double lo, hi;
    std::optional<double> pointwise;
    std::optional<std::string> interval;
  };
  const std::vector<Case> cases = {
      // Integrands that cannot leave the real branch: neither check runs,
      // however wrong or unevaluable F is.
      {"real-only integrand", x, never, real_only, -1.0, 1.0, std::nullopt, std::nullopt},
      {"1/x with log x", x, log_x, f.pw(x, f.n(-1)), -1.0, 2.0, std::nullopt, std::nullopt},
      // log x is non-real (imaginary part pi) at every negative point, where
      // x log x - x differentiates back to log x; its imaginary part pi x is
      // continuous.
      {"x log x - x", x, f.add({f.mul({x, log_x}), f.neg(x)}), log_x, -2.0, 3.0, std::nullopt, std::nullopt},
      // x log(-x) - x has the derivative log(-x), real where log x is not:
      // refused at -0.3719, the first negative sample point. Over [-2, -0.5]
      // it is real and continuous, and the interval check, which does not
      // differentiate, passes it.
      {"x log(-x) - x", x, f.add({f.mul({x, f.fn("log", f.neg(x))}), f.neg(x)}), log_x, -2.0, -0.5, -0.3719,
       std::nullopt},
      // sqrt(2 - x) is non-real only above 2, where (2/3)(x - 2)^(3/2) has
      // the real derivative sqrt(x - 2): refused at 2.1719, the first sample
      // point above 2. On its principal branch that F is continuous on [0, 3].
      {"(2/3)(x-2)^(3/2)", x, f.mul({f.q(2, 3), f.pw(f.add({x, f.n(-2)}), f.q(3, 2))}),
       f.fn("sqrt", f.add({f.n(2), f.neg(x)})), 0.0, 3.0, 2.1719, std::nullopt},
      // sqrt(x) on [-1, 1] with (2/3) x^(3/2): continuous on the principal
      // branch, and its derivative is sqrt(x) at every sample point.
      {"(2/3) x^(3/2)", x, f.mul({f.q(2, 3), f.pw(x, f.q(3, 2))}), sqrt_x, -1.0, 1.0, std::nullopt, std::nullopt},
      // An F the evaluator does not know: the interval check refuses for want
      // of points; its derivative (x^2 - 1)^(-1/2) is evaluable, and is
      // i/sqrt(1 - x^2), not i sqrt(|x|), at -0.3719.
      {"unevaluable F", x, never, sqrt_x, -2.5e-7, 0.1, -0.3719, unevaluable_text("-0.00000025", "0.1")},
      // Jumps across the cut of log, reported with the variable's name. F is
      // no antiderivative of f either: k i/(-1 + t i) is not k i sqrt(2 - t)
      // at the first sample point.
      {"jump 1", t, crossing(1), radical(1), -0.5, 1.5, 0.3719,
       jump_text("6.279e0", "-0.003906", "0.000000", "-0.5", "1.5")},
      {"jump 1000", t, crossing(1000), radical(1000), -0.5, 1.5, 0.3719,
       jump_text("6.279e3", "-0.003906", "0.000000", "-0.5", "1.5")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_real_branch(c.F, c.integrand, c.var, f.p), c.pointwise) << c.what;
    EXPECT_EQ(interval_check(c.lo, c.hi, c.F, c.integrand, c.var, f.p), c.interval) << c.what;
  }
  // A point within the cut tolerance has no value rather than a side.
  EXPECT_FALSE(eval_complex_at(f.fn("log", f.cplx(f.n(-1), 1e-13)), x, f.p, 0.0));
  EXPECT_TRUE(eval_complex_at(f.fn("log", f.cplx(f.n(-1), 1e-11)), x, f.p, 0.0));
}

// The look at whether f can leave the real branch walks f, and the walk
// polls the budget every few thousand nodes: on a stop the interval check
// answers the refusal left pending, not "nothing to check". f is a
// polynomial of 2000 terms, real everywhere, so unstopped it answers
// nothing.
TEST(CheckInterval, AStopOfTheWalkIsTheStop) {
  Fx f;
  ExprId x = f.x;
  std::vector<ExprId> terms;
  for (int64_t k = 1; k <= 2000; ++k) terms.push_back(f.mul({f.n(k + 7), f.pw(x, f.n(k))}));
  const ExprId poly = f.add(terms);
  const ExprId F = f.fn("log", f.add({f.n(-1), f.mul({x, f.I})}));
  const auto unstopped = check_interval(-1.0, 1.0, F, poly, x, f.p);
  ASSERT_TRUE(unstopped.has_value());
  EXPECT_EQ(*unstopped, std::nullopt);
  const auto leaves = may_leave_real_branch_or_stop(poly, f.p);
  ASSERT_TRUE(leaves.has_value());
  EXPECT_FALSE(*leaves);
  EXPECT_FALSE(budget::stopped());
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    const auto got = check_interval(-1.0, 1.0, F, poly, x, f.p);
    const auto walked = may_leave_real_branch_or_stop(poly, f.p);
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(pending.has_value()) << way.code;
    EXPECT_EQ(pending->code(), way.code);
    ASSERT_FALSE(got.has_value()) << way.code;
    EXPECT_EQ(got.error(), *pending);
    ASSERT_FALSE(walked.has_value()) << way.code;
    EXPECT_EQ(walked.error(), *pending);
  }
}

// The checked forms of the branch checks answer what the plain forms answer,
// and a budget stop (of a walk past its poll interval, of the
// differentiation or simplification) as the stop, the refusal left pending.
TEST(BranchChecks, CheckedFormsAnswerTheStop) {
  Fx f;
  const ExprId x = f.x;
  // log(x) beside a sum past the walks' poll interval: not real for x < 0,
  // where its derivative 1/x is.
  std::vector<ExprId> terms{f.fn("log", x)};
  for (int i = 1; i <= 5000; ++i) terms.push_back(f.mul({f.n(i), f.fn("cos", f.mul({f.n(i), x}))}));
  const ExprId F = f.add(terms);
  std::vector<ExprId> dterms{f.pw(x, f.n(-1))};
  for (int i = 1; i <= 5000; ++i) dterms.push_back(f.mul({f.n(-i * i), f.fn("sin", f.mul({f.n(i), x}))}));
  const ExprId dF = f.add(dterms);
  // (2/3)(x - 5)^(3/2) against sqrt(x - 5), non-real below 5 and right there.
  const ExprId root = f.fn("sqrt", f.add({x, f.n(-5)}));
  const ExprId G = f.mul({f.q(2, 3), f.add({x, f.n(-5)}), root});

  const auto non_real = find_non_real_antiderivative_or_stop(F, dF, x, f.p);
  ASSERT_TRUE(non_real);
  EXPECT_EQ(*non_real, find_non_real_antiderivative(F, dF, x, f.p));
  ASSERT_TRUE(non_real->has_value());
  EXPECT_LT(**non_real, 0.0);
  const auto real = real_logarithm_form_or_stop(F, dF, x, f.p);
  ASSERT_TRUE(real && *real);
  EXPECT_EQ(*real, real_logarithm_form(F, dF, x, f.p));
  const auto branch = check_real_branch_or_stop(G, root, x, f.p);
  ASSERT_TRUE(branch);
  EXPECT_EQ(*branch, check_real_branch(G, root, x, f.p));
  EXPECT_FALSE(branch->has_value());
  EXPECT_FALSE(budget::stopped());

  using Call = std::function<std::optional<budget::BudgetError>()>;
  auto stop_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::vector<std::pair<const char*, Call>> calls = {
      {"find_non_real_antiderivative_or_stop",
       [&] { return stop_of(find_non_real_antiderivative_or_stop(F, dF, x, f.p)); }},
      {"real_logarithm_form_or_stop", [&] { return stop_of(real_logarithm_form_or_stop(F, dF, x, f.p)); }},
      {"check_real_branch_or_stop", [&] { return stop_of(check_real_branch_or_stop(G, root, x, f.p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::branch_check_test
