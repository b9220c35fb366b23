// The q-Pochhammer symbol and integer powers in Q(x), the rounding of an
// affine function at an integer, and the callers that evaluate q-terms and
// support windows with them. Values are compared with products computed
// directly in exact rationals at sample points.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "holonomic/q_support_window.h"
#include "holonomic/q_term.h"
#include "holonomic/q_zeilberger.h"
#include "poly/ratfn.h"

#include "../support/budget_stops.h"

namespace tessaryn::qzeil::q_pochhammer_test {
namespace {

using qfield::QPochhammerValue;
using Kind = QPochhammerValue::Kind;

Rational r(long a, long b = 1) { return Rational(a, b); }

Rational rpow(const Rational& q0, int64_t e) {
  Rational out(1, 1);
  const Rational b = e < 0 ? Rational(1, 1) / q0 : q0;
  for (int64_t i = 0; i < (e < 0 ? -e : e); ++i) out = out * b;
  return out;
}

// (q0^c; q0^d)_n straight from the definition; nothing at a pole.
std::optional<Rational> pochhammer_at(const Rational& q0, int64_t c, int64_t d, int64_t n) {
  Rational p(1, 1);
  if (n >= 0) {
    for (int64_t i = 0; i < n && !p.is_zero(); ++i) p = p * (Rational(1, 1) - rpow(q0, c + d * i));
    return p;
  }
  for (int64_t j = 1; j <= -n; ++j) p = p * (Rational(1, 1) - rpow(q0, c - d * j));
  if (p.is_zero()) return std::nullopt;
  return Rational(1, 1) / p;
}

RatFn x() { return RatFn::x_pow(1); }

TEST(QPochhammer, ValuesPolesAndRefusals) {
  struct Case {
    int64_t c, d, n;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {1, 1, 2, Kind::Value},    {0, 1, 1, Kind::Value},    {2, 1, -1, Kind::Value},   {1, 1, -1, Kind::Pole},
      {5, -2, 0, Kind::Value},   {0, 0, 0, Kind::Value},    {-3, 2, 4, Kind::Value},   {3, 1, -2, Kind::Value},
      {2, 1, -2, Kind::Pole},    {-2, 1, 5, Kind::Value},   {-1, 1, -3, Kind::Value}, {7, 3, -3, Kind::Value},
      {1, 1, 4097, Kind::Refused}, {1, 1, -4097, Kind::Refused}, {1, 1, INT64_MIN, Kind::Refused},
      // The exponents are taken in order: 0 ends the product before an overflow.
      {0, INT64_MAX, 3, Kind::Value}, {1, INT64_MAX, 3, Kind::Refused}, {INT64_MIN, 1, -1, Kind::Refused},
      {1, INT64_MAX, -2, Kind::Refused},
      // Past the dense representation.
      {qfield::kMaxDenseExponent + 1, 1, 1, Kind::Refused},
  };
  const Rational points[] = {r(2), r(-1, 3), r(5, 7)};
  for (const Case& c : cases) {
    const QPochhammerValue v = qfield::q_pochhammer(c.c, c.d, c.n);
    const std::string what = std::to_string(c.c) + ", " + std::to_string(c.d) + ", " + std::to_string(c.n);
    ASSERT_EQ(v.kind, c.kind) << what;
    if (c.kind != Kind::Value) continue;
    for (const Rational& q0 : points) {
      const auto want = pochhammer_at(q0, c.c, c.d, c.n);
      ASSERT_TRUE(want) << what;
      EXPECT_EQ(RatFn::eval_at(v.value, q0), want) << what << " at " << q0.to_string();
    }
  }
  // The quoted cases as exact elements.
  const RatFn one_minus_x = RatFn::sub(RatFn::one(), x(), ratfn::metered);
  EXPECT_EQ(qfield::q_pochhammer(1, 1, 2).value, RatFn::from_poly({r(1), r(-1), r(-1), r(1)}));
  EXPECT_TRUE(qfield::q_pochhammer(0, 1, 1).value.is_zero());
  EXPECT_EQ(qfield::q_pochhammer(2, 1, -1).value, *RatFn::recip(one_minus_x, ratfn::metered));
  EXPECT_EQ(qfield::q_pochhammer(0, 1, 0).value, RatFn::one());
}

TEST(QPochhammer, TheLengthCapIsInclusive) {
  // |n| = 4096 is not refused (a first factor 1 - x^0 answers 0 for n > 0
  // and a pole for n < 0 before any product), 4097 is. A long run,
  // (x; 1)_200 = (1 - x)^200, is checked against the binomial theorem.
  EXPECT_TRUE(qfield::q_pochhammer(0, 7, 4096).value.is_zero());
  EXPECT_EQ(qfield::q_pochhammer(0, 7, 4096).kind, Kind::Value);
  EXPECT_EQ(qfield::q_pochhammer(1, 1, -4096).kind, Kind::Pole);
  EXPECT_EQ(qfield::q_pochhammer(0, 7, 4097).kind, Kind::Refused);
  EXPECT_EQ(qfield::q_pochhammer(1, 1, -4097).kind, Kind::Refused);
  const QPochhammerValue run = qfield::q_pochhammer(1, 0, 200);
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run.value.num.size(), 201u);
  Rational binom(1, 1);
  for (long i = 0; i <= 200; ++i) {
    EXPECT_EQ(run.value.num[i], i % 2 ? -binom : binom) << i;
    binom = binom * Rational(200 - i, i + 1);
  }
}

TEST(QPochhammer, OneMinusAPowerOfX) {
  struct Case {
    int64_t a;
    RatFn want;
  };
  const std::vector<Case> cases = {
      {0, RatFn::zero()},
      {1, RatFn::from_poly({r(1), r(-1)})},
      {3, RatFn::from_poly({r(1), r(0), r(0), r(-1)})},
      {-2, RatFn::from_num_den({r(-1), r(0), r(1)}, {r(0), r(0), r(1)})},
  };
  for (const Case& c : cases) EXPECT_EQ(qfield::one_minus_x_pow(c.a), c.want) << c.a;
}

TEST(QPochhammer, IntegerPowers) {
  const RatFn f = RatFn::normalize({{r(1), r(-1)}, {r(2), r(1)}});  // (1 - x)/(2 + x)
  const RatFn half = RatFn::from_const(r(1, 2));
  struct Case {
    const char* what;
    RatFn base;
    int64_t n;
    bool has_value;
  };
  const std::vector<Case> cases = {
      {"0^3", RatFn::zero(), 3, false},    {"0^0", RatFn::zero(), 0, true},
      {"0^-1", RatFn::zero(), -1, false},  {"x^-2", x(), -2, true},
      {"f^3", f, 3, true},                 {"f^-4", f, -4, true},
      {"f^1", f, 1, true},                 {"(1/2)^4096", half, 4096, true},
      {"(1/2)^-4096", half, -4096, true},  {"(1/2)^4097", half, 4097, false},
      {"x^-4097", x(), -4097, false},      {"f^min", f, INT64_MIN, false},
  };
  const Rational points[] = {r(3), r(-1, 5)};
  for (const Case& c : cases) {
    const auto p = RatFn::pow(c.base, c.n, ratfn::metered);
    ASSERT_EQ(p.has_value(), c.has_value) << c.what;
    if (!p) continue;
    for (const Rational& q0 : points) {
      const Rational b = *RatFn::eval_at(c.base, q0);
      EXPECT_EQ(RatFn::eval_at(*p, q0), rpow(b, c.n)) << c.what;
    }
  }
  EXPECT_EQ(*RatFn::pow(RatFn::zero(), 0, ratfn::metered), RatFn::one());
  EXPECT_EQ(*RatFn::pow(x(), -2, ratfn::metered), RatFn::from_num_den({r(1)}, {r(0), r(0), r(1)}));
}

TEST(AffineRounding, FloorAndCeilingAtAnInteger) {
  const Rational big = Rational(*Integer::from_string("9223372036854775808"));  // 2^63
  const Rational top(INT64_MAX, 1);
  struct Case {
    Rational s, t;
    int64_t n;
    int64_t floor, ceil;
  };
  const std::vector<Case> cases = {
      {r(1, 2), r(0), 3, 1, 2},
      {r(-1, 2), r(0), 3, -2, -1},        // v = -3/2
      {r(2), r(1), 3, 7, 7},              // integral v
      {r(1, 3), r(-1, 3), 1, 0, 0},
      {r(0), r(-7, 2), 100, -4, -3},
      {r(3, 4), r(1, 4), -5, -4, -3},     // v = -7/2
      {r(1), r(0), INT64_MIN, INT64_MIN, INT64_MIN},
      {top, r(0), 1, INT64_MAX, INT64_MAX},
      {r(0), top + r(1, 2), 0, INT64_MAX, 1},  // the ceiling 2^63 reads as 0 + 1
      {big, r(0), 1, 0, 0},               // an integral floor outside 64 bits reads as 0
      {big, r(1, 2), 1, 0, 1},            // and the ceiling then adds its 1
      {big, r(0), -2, 0, 0},
      {r(-1, 2), -big, 1, 0, 1},
  };
  for (const Case& c : cases) {
    const std::string what = c.s.to_string() + " n + " + c.t.to_string() + " at " + std::to_string(c.n);
    EXPECT_EQ(affine_floor_at(c.s, c.t, c.n), c.floor) << what;
    EXPECT_EQ(affine_ceil_at(c.s, c.t, c.n), c.ceil) << what;
  }
}

struct Env {
  ExprPool pool;
  ExprId q = pool.symbol("q", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  QContext cx{pool, q, n, k};
  ExprId I(long v) { return pool.integer_i64(v); }
};

TEST(QPochhammer, SummandValuesAndWindowsUseThem) {
  Env e;
  // qbinomial(n, k): window 0 .. n, computed through the rounding above.
  auto F = parse_qterm(e.pool.func("qbinomial", {e.n, e.k}), e.cx);
  ASSERT_TRUE(F);
  EXPECT_EQ(support_window_at(*F, 7, 0), (std::pair<int64_t, int64_t>{0, 7}));
  EXPECT_EQ(support_window_at(*F, 4096, 0), (std::pair<int64_t, int64_t>{0, 4096}));
  auto wide = support_window_at(*F, 4097, 0);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().detail(), "the support window at n = 4097 spans 4097 terms (limit 4096)");
  // [5 choose 2]_q at q = 2 is (1 - 2^5)(1 - 2^4) / ((1 - 2)(1 - 2^2)) = 155.
  auto v = qterm_value(*F, 5, 2);
  ASSERT_TRUE(v && *v);
  EXPECT_EQ(RatFn::eval_at(**v, r(2)), r(155));
  // A base of 1 needs no power; a base 2^k at k = 5000 is past the power limit.
  auto G = parse_qterm(e.pool.func("qpochhammer", {e.I(1), e.I(1), e.I(2)}), e.cx);
  ASSERT_TRUE(G);
  auto g = qterm_value(*G, 0, 5000);
  ASSERT_TRUE(g && *g);
  EXPECT_EQ(RatFn::eval_at(**g, r(3)), r(-2) * r(-8));
  auto H = parse_qterm(e.pool.mul({e.pool.pow(e.I(2), e.k), e.pool.func("qpochhammer", {e.I(1), e.I(1), e.I(2)})}), e.cx);
  ASSERT_TRUE(H);
  auto h = qterm_value(*H, 0, 5000);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().code(), "E-HOLO-024");
  EXPECT_EQ(h.error().detail(),
            "evaluating the summand at (n, k) = (0, 5000) needs a power of its base beyond the limit |e| <= 4096");
  auto h1 = qterm_value(*H, 0, 4096);
  ASSERT_TRUE(h1 && *h1);
  EXPECT_EQ(RatFn::eval_at(**h1, r(1, 2)), rpow(r(2), 4096) * r(1, 2) * r(3, 4));
  // A vanishing q-Pochhammer factor under a positive power is 0, under a
  // negative one a pole.
  auto Z = parse_qterm(e.pool.pow(e.pool.func("qpochhammer", {e.k, e.I(1), e.I(2)}), e.I(3)), e.cx);
  ASSERT_TRUE(Z);
  auto z = qterm_value(*Z, 0, 0);
  ASSERT_TRUE(z && *z);
  EXPECT_TRUE((*z)->is_zero());
  auto P = parse_qterm(e.pool.pow(e.pool.func("qpochhammer", {e.k, e.I(1), e.I(2)}), e.I(-2)), e.cx);
  ASSERT_TRUE(P);
  auto p = qterm_value(*P, 0, 0);
  ASSERT_TRUE(p);
  EXPECT_FALSE(*p);
}

// Wherever a step limit stops the q-Zeilberger search, its failure is the
// Stopped value with the pending refusal, and a Stopped value always has
// one pending.
// The checked symbol and power answer what the plain ones answer (a value,
// a pole, a size refusal, nothing for 0^-1), and a stop met at a poll
// between the factors or the products as the budget's refusal, recorded,
// where the plain forms answer a refusal or nothing.
TEST(QPochhammer, CheckedFormsAnswerTheStop) {
  struct Case {
    int64_t c, d, n;
  };
  for (const Case& c : std::vector<Case>{{1, 1, 5}, {2, -1, -3}, {1, 1, -1}, {1, 1, 4097}, {0, 3, 2}}) {
    auto checked = qfield::q_pochhammer_or_stop(c.c, c.d, c.n);
    ASSERT_TRUE(checked) << c.c << " " << c.d << " " << c.n;
    EXPECT_EQ(*checked, qfield::q_pochhammer(c.c, c.d, c.n)) << c.c << " " << c.d << " " << c.n;
  }
  using qfield::QqnkFrac;
  const QqnkFrac NK = *QqnkFrac::monomial(1, 1, 0);
  const QqnkFrac y = *QqnkFrac::recip(QqnkFrac::sub(QqnkFrac::one(), NK));
  for (int64_t e : {-3, 0, 1, 4}) {
    auto checked = QqnkFrac::pow_or_stop(y, e);
    ASSERT_TRUE(checked && *checked) << e;
    EXPECT_EQ(**checked, *QqnkFrac::pow(y, e)) << e;
  }
  auto pole = QqnkFrac::pow_or_stop(QqnkFrac::zero(), -1);
  ASSERT_TRUE(pole);
  EXPECT_FALSE(*pole);
  EXPECT_FALSE(budget::take_refusal());

  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    auto symbol = qfield::q_pochhammer_or_stop(1, 1, 5);
    auto power = QqnkFrac::pow_or_stop(y, 3);
    const QPochhammerValue plain_symbol = qfield::q_pochhammer(1, 1, 5);
    const bool plain_power = QqnkFrac::pow(y, 3).has_value();
    way.end();
    const std::optional<budget::BudgetError> left = budget::take_refusal();
    ASSERT_TRUE(left) << way.code;
    ASSERT_FALSE(symbol) << way.code;
    EXPECT_EQ(symbol.error().code(), way.code);
    EXPECT_EQ(symbol.error(), *left);
    ASSERT_FALSE(power) << way.code;
    EXPECT_EQ(power.error(), *left);
    EXPECT_EQ(plain_symbol.kind, Kind::Refused) << way.code;
    EXPECT_FALSE(plain_power) << way.code;
  }
}

TEST(QZeilberger, EveryStopIsTheStopValue) {
  Env e;
  const ExprId qb = e.pool.func("qbinomial", {e.n, e.k});
  const ExprId t = e.pool.mul({qb, qb});
  EXPECT_GT(testing_support::sweep_step_limits(50000, [&] { return q_zeilberger(t, e.q, e.n, e.k, e.pool, QZeilbergerOpts{}); }), 5);
}

// Under every step limit the q-search answers the recurrence it finds
// unstopped (the same coefficients and certificate, simplified) or the stop
// with the refusal left pending: never a relation
// verified on values the halted field arithmetic abandoned, never another
// refusal while one is pending.
TEST(QZeilberger, AnswersTheRecurrenceOrTheStop) {
  Env e;
  const ExprId qb = e.pool.func("qbinomial", {e.n, e.k});
  const ExprId terms[] = {qb, e.pool.mul({qb, e.pool.pow(e.q, e.k)})};
  const auto same = [](const QZeilbergerCertificate& got, const QZeilbergerCertificate& want) {
    return got.solution.order == want.solution.order && got.solution.A == want.solution.A &&
           got.solution.R == want.solution.R && got.solution.coeffs == want.solution.coeffs &&
           got.solution.certificate == want.solution.certificate && certificate_side_conditions(got.verdict) ==
           certificate_side_conditions(want.verdict);
  };
  for (const ExprId t : terms) {
    auto search = [&] { return q_zeilberger(t, e.q, e.n, e.k, e.pool, QZeilbergerOpts{}); };
    const auto want = search();
    ASSERT_TRUE(want) << want.error().message();
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(300, search, same), 5);
  }
}

}  // namespace
}  // namespace tessaryn::qzeil::q_pochhammer_test
