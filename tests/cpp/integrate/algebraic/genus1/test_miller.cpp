// Miller functions: the hand-derived small cases, and for random principal
// divisors on y^2 = x^3 + 17 a cross-check against the one-chord-per-unit
// construction (an independent accumulation): the two functions have the
// same divisor, so their quotient is the same constant at every point of
// the curve where both are defined.
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.h"
#include "integrate/algebraic/genus1/miller.h"

namespace tessaryn::elliptic::test_miller {
namespace {

Rational q(long n, long d = 1) { return Rational(n, d); }
CurvePoint pt(Rational x, Rational y) { return AffinePoint{std::move(x), std::move(y)}; }

std::optional<Rational> eval_line(const LineFunction& l, const AffinePoint& r) {
  if (l.is_vertical()) return r.x - l.value;
  return r.y - *l.slope * r.x - l.value;
}

// Prod factors at r, nothing when r is a zero or pole of a factor.
std::optional<Rational> eval_miller(const MillerFunction& f, const AffinePoint& r) {
  Rational v = q(1);
  for (const auto& side : {&f.numerators, &f.denominators}) {
    for (const LineFactor& lf : *side) {
      Rational l = *eval_line(lf.line, r);
      if (l.is_zero()) return std::nullopt;
      for (std::uint64_t i = 0; i < lf.power; ++i) v = side == &f.numerators ? v * l : v / l;
    }
  }
  return v;
}

// One chord step per unit of multiplicity (numerators and denominators as
// plain lists).
std::optional<Rational> eval_naive(const WeierstrassCurve& c, const std::vector<PointTerm>& terms,
                                   const AffinePoint& r) {
  Rational v = q(1);
  CurvePoint s;
  auto apply = [&](const LineStep& st, bool invert) -> bool {
    for (const auto& l : st.numerators) {
      Rational x = *eval_line(l, r);
      if (x.is_zero()) return false;
      v = invert ? v / x : v * x;
    }
    for (const auto& l : st.denominators) {
      Rational x = *eval_line(l, r);
      if (x.is_zero()) return false;
      v = invert ? v * x : v / x;
    }
    return true;
  };
  for (const PointTerm& t : terms) {
    for (std::int64_t i = 0; i < t.multiplicity; ++i) {
      LineStep st = chord_step(c, s, t.point);
      if (!apply(st, false)) return std::nullopt;
      s = st.sum;
    }
    for (std::int64_t i = 0; i < -t.multiplicity; ++i) {
      const CurvePoint tt = add(c, s, neg(t.point));
      LineStep st = chord_step(c, tt, t.point);
      if (!apply(st, true)) return std::nullopt;
      s = tt;
    }
  }
  EXPECT_FALSE(s);
  return v;
}

const WeierstrassCurve k17{q(0), q(17)};

TEST(Miller, SmallCases) {
  // No terms: the function 1.
  auto none = miller_function(k17, {});
  ASSERT_TRUE(none.function);
  EXPECT_TRUE(none.function->numerators.empty() && none.function->denominators.empty());
  // (P, 2) with y_P = 0 on Y^2 = X^3 - X: the vertical X - 1 alone.
  const WeierstrassCurve c{q(-1), q(0)};
  auto two = miller_function(c, {{pt(q(1), q(0)), 2}});
  ASSERT_TRUE(two.function);
  ASSERT_EQ(two.function->numerators.size(), 1u);
  EXPECT_TRUE(two.function->denominators.empty());
  EXPECT_EQ(two.function->numerators[0].line, LineFunction::vertical(q(1)));
  EXPECT_EQ(two.function->numerators[0].power, 1u);
  // P + Q + R = O, distinct affine points: the line through P and Q alone.
  const CurvePoint P = pt(q(-2), q(3)), Q = pt(q(-1), q(4));
  const CurvePoint R = neg(add(k17, P, Q));
  auto three = miller_function(k17, {{P, 1}, {Q, 1}, {R, 1}});
  ASSERT_TRUE(three.function);
  ASSERT_EQ(three.function->numerators.size(), 1u);
  EXPECT_TRUE(three.function->denominators.empty());
  EXPECT_EQ(three.function->numerators[0].line, LineFunction::line(q(1), q(5)));  // Y = X + 5
  // (P, 1), (P, -1): the function 1; a multiplicity 0 changes nothing.
  auto cancel = miller_function(k17, {{P, 1}, {Q, 0}, {P, -1}});
  ASSERT_TRUE(cancel.function);
  EXPECT_TRUE(cancel.function->numerators.empty() && cancel.function->denominators.empty());
  // Points that do not sum to O.
  auto bad = miller_function(k17, {{P, 1}, {Q, 1}});
  EXPECT_FALSE(bad.function);
  EXPECT_EQ(bad.refusal, MillerRefusal::NotPrincipal);
  // A budget stop ends the construction.
  budget::request_cancel();
  auto stopped = miller_function(k17, {{P, 6}, {neg(P), 6}});
  budget::clear_cancel();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  EXPECT_FALSE(stopped.function);
  EXPECT_EQ(stopped.refusal, MillerRefusal::Stopped);
  ASSERT_TRUE(stopped.stop);
  EXPECT_EQ(stopped.stop->code(), "E-BUDGET-003");
  EXPECT_EQ(stopped.stop, pending);
  auto big = miller_function(k17, {{P, static_cast<std::int64_t>(kMaxMillerMultiple) + 1}});
  EXPECT_FALSE(big.function);
  EXPECT_EQ(big.refusal, MillerRefusal::TooLarge);
}

TEST(Miller, CancelCommonLines) {
  const LineFunction a = LineFunction::line(q(1), q(5)), b = LineFunction::line(q(1), q(4));
  const LineFunction v1 = LineFunction::vertical(q(1)), v5 = LineFunction::vertical(q(5));
  // A line never equals a vertical (v5 against the line of intercept 5), a
  // pair cancels once, the order of what stays is kept.
  std::vector<LineFunction> num{a, v1, v1, b}, den{v5, v1, a, LineFunction::line(q(2), q(5))};
  cancel_common_lines(num, den);
  EXPECT_EQ(num, (std::vector<LineFunction>{v1, b}));
  EXPECT_EQ(den, (std::vector<LineFunction>{v5, LineFunction::line(q(2), q(5))}));
  // Nothing to cancel against.
  std::vector<LineFunction> only{a}, none;
  cancel_common_lines(only, none);
  EXPECT_EQ(only.size(), 1u);
  // With powers: the common power goes, a factor at power 0 disappears.
  std::vector<LineFactor> pn{{a, 3}, {v1, 1}}, pd{{v1, 4}, {a, 3}, {b, 2}};
  cancel_common_lines(pn, pd);
  EXPECT_TRUE(pn.empty());
  ASSERT_EQ(pd.size(), 2u);
  EXPECT_EQ(pd[0].line, v1);
  EXPECT_EQ(pd[0].power, 3u);
  EXPECT_EQ(pd[1].line, b);
}

TEST(Miller, TorsionPointOfOrderThree) {
  // (0, 3) on y^2 = x^3 + 9 has order 3; f has divisor 3[T] - 3[O] and agrees
  // with the naive construction up to a constant at multiples of (-2, 1),
  // a point of infinite order.
  const WeierstrassCurve c9{q(0), q(9)};
  const CurvePoint T = pt(q(0), q(3));
  ASSERT_EQ(small_order(c9, T), 3u);
  const std::vector<PointTerm> terms{{T, 3}};
  auto f = miller_function(c9, terms);
  ASSERT_TRUE(f.function);
  EXPECT_TRUE(f.function->denominators.empty());
  std::optional<Rational> ratio;
  int compared = 0;
  for (std::uint64_t k = 1; k <= 4; ++k) {
    const CurvePoint r = *scalar_mul(c9, k, pt(q(-2), q(1)));
    auto a = eval_miller(*f.function, *r);
    auto b = eval_naive(c9, terms, *r);
    if (!a || !b) continue;
    ++compared;
    if (!ratio) ratio = *a / *b;
    else EXPECT_EQ(*a / *b, *ratio);
  }
  EXPECT_GE(compared, 3);
  // The tangent at T is a flex line here: Y - 3 vanishes to order 3 at T.
  ASSERT_EQ(f.function->numerators.size(), 1u);
  EXPECT_EQ(f.function->numerators[0].line, LineFunction::line(q(0), q(3)));
}

TEST(Miller, RandomPrincipalDivisorsAgreeWithTheNaiveConstruction) {
  const std::vector<CurvePoint> base{pt(q(-2), q(3)), pt(q(-1), q(4)), pt(q(2), q(5)), pt(q(4), q(9)),
                                     pt(q(8), q(23))};
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> pick(0, 4), mult(-9, 9);
  for (int trial = 0; trial < 12; ++trial) {
    std::vector<PointTerm> terms;
    CurvePoint sum;
    for (int i = 0; i < 3; ++i) {
      const CurvePoint p = base[pick(rng)];
      const int m = mult(rng);
      terms.push_back({p, m});
      sum = add(k17, sum, *scalar_mul(k17, static_cast<std::uint64_t>(std::abs(m)), m < 0 ? neg(p) : p));
    }
    if (sum) terms.push_back({neg(sum), 1});
    auto f = miller_function(k17, terms);
    ASSERT_TRUE(f.function) << trial;
    // Test points: multiples of (52, 375) and (43, 282).
    std::optional<Rational> ratio;
    int compared = 0;
    for (const CurvePoint& g : {pt(q(52), q(375)), pt(q(43), q(282))}) {
      for (std::uint64_t k = 1; k <= 2; ++k) {
        const CurvePoint r = *scalar_mul(k17, k, g);
        auto a = eval_miller(*f.function, *r);
        auto b = eval_naive(k17, terms, *r);
        if (!a || !b) continue;
        ++compared;
        if (!ratio) ratio = *a / *b;
        else EXPECT_EQ(*a / *b, *ratio) << trial;
      }
    }
    EXPECT_GE(compared, 2) << trial;
  }
}

}  // namespace
}  // namespace tessaryn::elliptic::test_miller
