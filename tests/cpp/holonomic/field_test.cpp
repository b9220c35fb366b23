// The exact field arithmetic under summation and telescoping: subresultant
// gcds over Z[x] and Z[n][k] with the field meter, RatFn, and ℚ(n)(k).
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.h"
#include "flint/poly.h"
#include "holonomic/qnk.h"
#include "poly/int_gcd.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"

namespace tessaryn::qfield::field_test {
namespace {

using poly::FieldMeter;
using poly::FieldMeterScope;
using poly::FieldRefusal;
using poly::IntBiPoly;
using poly::IntBiPolyOps;
using poly::IntPoly;
using poly::IntPolyOps;

// Builds an integer polynomial from coefficients listed lowest power first. Trimming drops zero
// top coefficients, so ip({}) is the zero polynomial, held as an empty vector, and equal
// polynomials compare equal.
IntPoly ip(std::initializer_list<long> c) {
  IntPoly p;
  for (long v : c) p.emplace_back(v);
  return IntPolyOps::trim(std::move(p));
}

// The same for rational coefficients: rp({-2, 1}) is x - 2. The trim keeps the last entry nonzero,
// as the degree is read from the length.
RatUniPoly rp(std::initializer_list<long> c) {
  RatUniPoly p;
  for (long v : c) p.emplace_back(v, 1L);
  qgcd::trim(p);
  return p;
}

Rational q(long a, long b = 1) { return Rational(a, b); }

// --- gcds -----------------------------------------------------------------------------

TEST(IntGcd, Table) {
  struct Case {
    IntPoly a, b, want;
  };
  // The gcd includes the common integer content and has a positive leading coefficient. So -2x - 2
  // with zero gives 2x + 2, and 6 with 4x + 2 gives 2. For (2x + 2)(x - 3) and 4x + 4 the answer
  // is 2x + 2, not x + 1.
  const Case cases[] = {
      {ip({-1, 0, 1}), ip({1, 2, 1}), ip({1, 1})},
      {ip({-2, -2}), ip({}), ip({2, 2})},
      {ip({}), ip({}), ip({})},
      {ip({6}), ip({2, 4}), ip({2})},
      {IntPolyOps::mul(ip({2, 2}), ip({-3, 1})), ip({4, 4}), ip({2, 2})},
      {IntPolyOps::mul(ip({1, 0, 1}), ip({5, -3, 2})), IntPolyOps::mul(ip({1, 0, 1}), ip({7, 1})), ip({1, 0, 1})},
  };
  for (const Case& c : cases) EXPECT_EQ(IntPolyOps::gcd(c.a, c.b), c.want);
}

TEST(IntGcd, AgreesWithFlintOnRandomProducts) {
  // The fixed seed makes each run test the same polynomials, so a failure can be repeated.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<long> coef(-20, 20);
  auto random_poly = [&](int deg) {
    IntPoly p;
    for (int i = 0; i <= deg; ++i) p.emplace_back(coef(rng));
    // A zero top coefficient is replaced, which keeps the degree as asked and the vector trimmed.
    if (p.back().is_zero()) p.back() = Integer(3);
    return p;
  };
  for (int trial = 0; trial < 60; ++trial) {
    // Both operands get the common factor g, so the gcd is often more than a constant. The degrees
    // go down to 0, which also covers constant operands.
    const IntPoly g = random_poly(static_cast<int>(rng() % 4));
    const IntPoly a = IntPolyOps::mul(g, random_poly(static_cast<int>(rng() % 5)));
    const IntPoly b = IntPolyOps::mul(g, random_poly(static_cast<int>(rng() % 5)));
    // FLINT serves as an independent reference, and both sides must agree in content and sign too.
    const flint::FlintPoly want = flint::FlintPoly::gcd(flint::FlintPoly::from_integers(a),
                                                        flint::FlintPoly::from_integers(b));
    EXPECT_EQ(IntPolyOps::gcd(a, b), want.to_integers());
  }
}

TEST(IntGcd, ExactDivision) {
  // x^2 + 1 leaves the remainder 2 on division by x + 1, so there is no exact quotient. In the
  // next case 2x^2 - 2 = (2x + 2)(x - 1).
  EXPECT_FALSE(IntPolyOps::exact_div(ip({1, 0, 1}), ip({1, 1})));
  EXPECT_EQ(*IntPolyOps::exact_div(ip({-2, 0, 2}), ip({2, 2})), ip({-1, 1}));
  EXPECT_FALSE(IntPolyOps::exact_div(ip({1}), ip({}))) << "zero divisor";
}

// Bivariate polynomials: coefficient i is the IntPoly in n of k^i.
TEST(IntBiGcd, ContentTimesPrimitivePart) {
  const IntBiPoly A{ip({0, 1}), ip({0, 1})};        // n k + n
  const IntBiPoly B{ip({0, 0, 1}), ip({0, 0, 1})};  // n^2 k + n^2
  // A = n(k + 1) and B = n^2 (k + 1). The gcd of the contents is n and the common primitive part
  // is k + 1, and their product is A again.
  EXPECT_EQ(IntBiPolyOps::gcd(A, B), A);
  const IntBiPoly C{ip({0, 2}), ip({4})};  // 4k + 2n, content 2
  EXPECT_EQ(IntBiPolyOps::gcd(C, IntBiPoly{}), C) << "a zero operand gives the other unchanged";
  // (k + n)(k - 1) and (k + n)(k + 2n): gcd k + n up to sign.
  const IntBiPoly kn{ip({0, 1}), ip({1})};
  auto mul = [](const IntBiPoly& a, const IntBiPoly& b) {
    IntBiPoly r(a.size() + b.size() - 1);
    // Adds a[i] * b[j] to the coefficient of k^(i+j). The sum is written as a subtraction of the
    // negated product, since r - (-a)b = r + ab.
    for (std::size_t i = 0; i < a.size(); ++i)
      for (std::size_t j = 0; j < b.size(); ++j)
        r[i + j] = IntPolyOps::sub(r[i + j], IntPolyOps::mul(IntPolyOps::scale(a[i], Integer(-1)), b[j]));
    return IntBiPolyOps::trim(std::move(r));
  };
  const IntBiPoly g = IntBiPolyOps::gcd(mul(kn, IntBiPoly{ip({-1}), ip({1})}), mul(kn, IntBiPoly{ip({0, 2}), ip({1})}));
  // The size is checked first: two coefficients mean degree 1 in k, and thus a common factor that
  // was really found.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE((g == kn || g == IntBiPoly{ip({0, -1}), ip({-1})}));
}

TEST(FieldMeter, OffMeansNoCountNoBudgetNoSizeLimit) {
  // The test depends on no meter scope being active on this thread.
  ASSERT_FALSE(FieldMeter::is_on());
  budget::push_budget(budget::Budget{.max_steps = 0});
  // Numbers far above 2^20 bits, and an exhausted budget: the gcd runs.
  IntPoly big{Integer::pow2(1u << 21), Integer(1)};
  // big is x + 2^(2^21), and the cofactors x + 1 and x + 2 share no factor, so the exact gcd is
  // big itself.
  EXPECT_EQ(IntPolyOps::gcd(IntPolyOps::mul(big, ip({1, 1})), IntPolyOps::mul(big, ip({2, 1}))), big);
  budget::pop_budget();
  EXPECT_FALSE(FieldMeter::pending());
}

// Goes through the three reasons for a refusal in turn: too many operations, coefficients that are
// too large, and the budget. A refused gcd answers 1, which still divides both operands, so the
// refusal must be read to know that the answer was given up.
TEST(FieldMeter, StopsGiveOneAndRecordTheRefusal) {
  const IntPoly a = IntPolyOps::mul(ip({1, 1}), ip({3, 1})), b = IntPolyOps::mul(ip({1, 1}), ip({5, 1}));
  {
    // Turns the meter on for this block. Its destructor puts the previous state back, as the
    // checks after the block confirm.
    FieldMeterScope meter;
    EXPECT_EQ(IntPolyOps::gcd(a, b), ip({1, 1})) << "a gcd within the limits is exact";
    // count() gives access to the counter itself. Setting it to the limit makes the next operation
    // the one that is over.
    FieldMeter::count() = FieldMeter::kMaxOps;
    EXPECT_EQ(IntPolyOps::gcd(a, b), ip({1}));
    ASSERT_TRUE(meter.refusal());
    EXPECT_EQ(meter.refusal()->kind, FieldRefusal::Kind::TooManyOps);
    // The value is the count that broke the limit, so it is one more than the largest count
    // allowed.
    EXPECT_EQ(meter.refusal()->value, FieldMeter::kMaxOps + 1);
    // With a refusal pending every gcd answers 1 at once.
    const IntBiPoly A{ip({0, 1}), ip({0, 1})};
    // The exact answer would be A. The gcd answers 1 here without looking at its operands.
    EXPECT_EQ(IntBiPolyOps::gcd(A, A), IntBiPolyOps::one());
    meter.clear();
    // clear() is followed by a separate reset of the counter. With the counter still at its limit,
    // the next gcd would be refused for its count and not for its size.
    FieldMeter::count() = 0;
    IntPoly big{Integer::pow2(1u << 21), Integer(1)};
    // The same product that ran with the meter off is now refused, because 2^(2^21) is beyond the
    // size limit.
    EXPECT_EQ(IntPolyOps::gcd(IntPolyOps::mul(big, ip({1, 1})), IntPolyOps::mul(big, ip({2, 1}))), ip({1}));
    ASSERT_TRUE(meter.refusal());
    EXPECT_EQ(meter.refusal()->kind, FieldRefusal::Kind::TooLarge);
    meter.clear();
    // With a limit of zero steps, the first poll is already one too many.
    budget::push_budget(budget::Budget{.max_steps = 0});
    EXPECT_EQ(IntPolyOps::gcd(a, b), ip({1}));
    budget::pop_budget();
    ASSERT_TRUE(meter.refusal());
    EXPECT_EQ(meter.refusal()->kind, FieldRefusal::Kind::Budget);
    EXPECT_TRUE(meter.refusal()->budget);
    // A budget refusal is also the thread's pending refusal, for the entry
    // point to report.
    const std::optional<budget::BudgetError> slot = budget::take_refusal();
    ASSERT_TRUE(slot);
    EXPECT_EQ(*slot, *meter.refusal()->budget);
  }
  EXPECT_FALSE(FieldMeter::is_on()) << "the scope restores the meter";
  EXPECT_FALSE(FieldMeter::pending());
}

// Two fractions over ℚ(n)(k) whose sum and product need several gcds.
QnkFrac fraction_x();
// Declared ahead because the definitions rest on the Q(n)(k) helpers further down.
QnkFrac fraction_y();

// Work units are gathered until they make a whole budget step. Once a step is refused the meter is
// halted, and operations then return fixed values without computing. The test follows this from
// the first unit to the halted state and back to normal.
TEST(FieldMeter, WorkChargesStepsAndABudgetStopHaltsEveryOperation) {
  constexpr uint64_t W = FieldMeter::kWorkPerStep;
  // Off: work polls nothing, even past an exhausted budget.
  budget::push_budget(budget::Budget{.max_steps = 0});
  EXPECT_TRUE(FieldMeter::work(100 * W));
  EXPECT_FALSE(budget::stopped());
  budget::pop_budget();

  // The operands, including the products xx and xy, are built before the meter is on. They
  // therefore cost no steps of the small budget below.
  const IntPoly a = IntPolyOps::mul(ip({1, 1}), ip({3, 1})), b = IntPolyOps::mul(ip({1, 1}), ip({5, 1}));
  const RatFn u = RatFn::normalize({rp({1, 2}), rp({3, 0, 1})}), v = RatFn::from_poly(rp({-1, 1}));
  const QnkFrac x = fraction_x(), y = fraction_y();
  const QnkPoly xx = QnkPoly::mul(x.num, x.den), xy = QnkPoly::mul(x.num, y.den);
  {
    FieldMeterScope meter;
    budget::push_budget(budget::Budget{.max_steps = 3});
    // Keeps a reference to the frame, so that the steps it has taken can be read between the
    // calls.
    const budget::FrameRef frame = budget::current_frame();
    EXPECT_TRUE(FieldMeter::work(W - 1));
    EXPECT_EQ(frame.steps_taken(), 0u) << "less than a step of work is not polled";
    EXPECT_TRUE(FieldMeter::work(1));
    EXPECT_EQ(frame.steps_taken(), 1u);
    // Two and a half steps of work charge two steps, for a total of 3, and half a step is carried
    // over.
    EXPECT_TRUE(FieldMeter::work(2 * W + W / 2));
    EXPECT_EQ(frame.steps_taken(), 3u) << "one step per kWorkPerStep units, the rest kept";
    // The carried half and this half make one more whole step, the fourth under a limit of 3.
    EXPECT_FALSE(FieldMeter::work(W / 2)) << "the fourth step passes the limit";
    EXPECT_EQ(FieldMeter::count(), std::optional<uint64_t>(0)) << "work counts no operation of the meter";
    ASSERT_TRUE(meter.refusal());
    EXPECT_EQ(meter.refusal()->kind, FieldRefusal::Kind::Budget);
    ASSERT_TRUE(budget::refusal_slot());
    EXPECT_EQ(budget::refusal_slot()->kind(), budget::BudgetError::Kind::Steps);
    EXPECT_TRUE(FieldMeter::halted());
    // Remembered so that the check after the calls can show that none of them charged a step.
    const uint64_t taken = frame.steps_taken();
    // Halted: every operation returns at once its abandoned value, and
    // nothing polls or counts any more.
    EXPECT_EQ(IntPolyOps::mul(a, b), IntPoly{});
    // The abandoned value depends on the operation: a gcd gives 1, sums, products and shifts give
    // zero, and divisions give no result. None of them tells by itself that a stop took place, so
    // the caller has to ask the meter.
    EXPECT_EQ(IntPolyOps::gcd(a, b), ip({1}));
    EXPECT_FALSE(IntPolyOps::exact_div(a, ip({1, 1})));
    EXPECT_EQ(IntBiPolyOps::gcd(IntBiPoly{a, b}, IntBiPoly{b, a}), IntBiPolyOps::one());
    EXPECT_EQ(RatFn::mul(u, v, ratfn::metered), RatFn::zero());
    EXPECT_EQ(RatFn::add(u, v, ratfn::metered), RatFn::zero());
    EXPECT_EQ(QnkPoly::mul(x.num, y.num), QnkPoly{});
    EXPECT_FALSE(QnkPoly::div_rem(xx, x.den));
    EXPECT_EQ(QnkPoly::gcd(x.num, xy), QnkPoly::one());
    EXPECT_EQ(QnkFrac::add(x, y), QnkFrac::zero());
    EXPECT_EQ(QnkFrac::mul(x, y), QnkFrac::zero());
    // The power still holds a value, namely zero. An absent result is what a negative power of
    // zero gives.
    EXPECT_EQ(*QnkFrac::pow(x, 3), QnkFrac::zero());
    EXPECT_EQ(QnkFrac::shift_k(x, 2), QnkFrac::zero());
    EXPECT_EQ(frame.steps_taken(), taken);
    EXPECT_EQ(FieldMeter::count(), std::optional<uint64_t>(0));
    budget::pop_budget();
    // A refusal that other code left on the thread halts a meter that is
    // on at its next poll, with that refusal, and it stays halted ...
    meter.clear();
    // Clearing the meter does not empty the thread's slot, which still holds the step refusal. The
    // meter counts as halted again only once an operation polls.
    EXPECT_FALSE(FieldMeter::halted());
    EXPECT_EQ(IntPolyOps::gcd(a, b), ip({1})) << "the gcd's entry poll halts the meter";
    EXPECT_TRUE(FieldMeter::halted());
    ASSERT_TRUE(FieldMeter::budget_stop());
    EXPECT_EQ(FieldMeter::budget_stop()->kind(), budget::BudgetError::Kind::Steps);
    EXPECT_EQ(QnkFrac::mul(x, y), QnkFrac::zero());
    // The meter keeps its own copy of the refusal, so emptying the thread's slot does not release
    // it. Both must be cleared before exact results come back.
    budget::take_refusal();
    EXPECT_TRUE(FieldMeter::halted());
    meter.clear();
    EXPECT_FALSE(FieldMeter::halted());
    EXPECT_EQ(IntPolyOps::gcd(a, b), ip({1, 1}));
  }
  // ... and never one that is off.
  budget::record_refusal(budget::BudgetError::Cancelled{});
  EXPECT_FALSE(FieldMeter::halted());
  // With the meter off, the metered arithmetic must give the same result as the plain one,
  // although a refusal is pending on the thread.
  EXPECT_EQ(RatFn::mul(u, v, ratfn::metered), RatFn::mul(u, v, ratfn::plain));
  EXPECT_NE(QnkFrac::mul(x, y), QnkFrac::zero());
  // Empties the slot so that the cancelled refusal does not reach the next test.
  budget::take_refusal();
}

TEST(FieldMeter, AStepLimitAnywhereInAFractionOperationAbandonsItOrLeavesItExact) {
  const QnkFrac x = fraction_x(), y = fraction_y();
  // Combines a sum, a shift in k, a product and a difference, so that a limit can strike inside
  // different operations and inside the gcds they call.
  const auto op = [&] { return QnkFrac::sub(QnkFrac::mul(QnkFrac::add(x, y), QnkFrac::shift_k(y, 1)), x); };
  QnkFrac exact;
  uint64_t total = 0;
  {
    FieldMeterScope meter;
    // The limit is far above what is needed. The frame is here to count the steps of one complete
    // run, which then serve as the total for the sweep.
    budget::push_budget(budget::Budget{.max_steps = uint64_t{1} << 40});
    exact = op();
    total = budget::current_frame().steps_taken();
    budget::pop_budget();
    ASSERT_FALSE(meter.refusal());
  }
  ASSERT_GT(total, 20u) << "the operation must poll often enough to be stopped in many places";
  // Without a budget the result is the same.
  {
    FieldMeterScope meter;
    EXPECT_EQ(op(), exact);
  }
  // Every limit below the total stops the operation with the step refusal
  // and the abandoned value zero; the total itself lets it answer exactly.
  // (Every limit up to 40, then about a hundred spread over the rest.)
  std::vector<uint64_t> limits;
  for (uint64_t l = 0; l <= 40; ++l) limits.push_back(l);
  // The stride grows with the total, so the number of runs stays near a hundred however long the
  // operation is.
  for (uint64_t l = 41; l < total; l += 1 + total / 97) limits.push_back(l);
  // The last failing limit and the first sufficient one are added by hand, since the stride may
  // jump over them.
  limits.push_back(total - 1);
  limits.push_back(total);
  for (uint64_t limit : limits) {
    // A new scope for each limit, so that neither a refusal nor left-over work passes from one run
    // to the next.
    FieldMeterScope meter;
    budget::push_budget(budget::Budget{.max_steps = limit});
    const QnkFrac r = op();
    // The steps must be read before the pop, which removes the frame that counts them.
    const uint64_t taken = budget::current_frame().steps_taken();
    budget::pop_budget();
    // Takes the refusal out of the slot as well as reading it. Left there, it would halt the next
    // run at its first poll.
    const std::optional<budget::BudgetError> refusal = budget::take_refusal();
    if (limit < total) {
      ASSERT_TRUE(refusal) << limit;
      ASSERT_TRUE(refusal->get_if<budget::BudgetError::Steps>()) << limit;
      // Nothing polled after the refusal: the steps it saw are all there were.
      EXPECT_EQ(refusal->get_if<budget::BudgetError::Steps>()->taken, taken) << limit;
      ASSERT_TRUE(meter.refusal()) << limit;
      EXPECT_EQ(meter.refusal()->kind, FieldRefusal::Kind::Budget) << limit;
      EXPECT_EQ(r, QnkFrac::zero()) << limit;
    } else {
      // A limit equal to the total is enough: the budget refuses the step that goes past the
      // limit, not the one that reaches it.
      EXPECT_FALSE(refusal);
      EXPECT_EQ(r, exact);
    }
  }
}

// --- RatFn -------------------------------------------------------------------------------

TEST(MeteredRatFn, NormalFormsAndAbsentResults) {
  // Worked values for the first table: 2x/(4x + 2) is divided through by 4 and becomes (x/2)/(x +
  // 1/2). For normalize, 2(x^2 - 1)/(3(x + 1)) loses the factor x + 1 and becomes (2x - 2)/3.
  const RatFn zero = RatFn::zero(), one = RatFn::one();
  // from_num_den: monic denominator, no cancellation.
  EXPECT_EQ(RatFn::from_num_den(rp({0, 2}), rp({2, 4})), (RatFn{{q(0), q(1, 2)}, {q(1, 2), q(1)}}));
  // A zero numerator gives the one form of zero, whatever the denominator was.
  EXPECT_EQ(RatFn::from_num_den({}, rp({3, 1})), zero);
  EXPECT_EQ(RatFn::from_num_den(rp({1}), {}), (RatFn{rp({1}), {}})) << "a zero denominator stays";
  // normalize cancels and makes the denominator monic.
  EXPECT_EQ(RatFn::normalize({rp({-2, 0, 2}), rp({3, 3})}), (RatFn{{q(-2, 3), q(2, 3)}, rp({1})}));
  // add cancels through the gcd of the denominators: x/(x+1) + 1/(x+1) = 1.
  EXPECT_EQ(RatFn::add({rp({0, 1}), rp({1, 1})}, {rp({1}), rp({1, 1})}, ratfn::metered), one);
  // A zero operand gives an exact copy of the other, even unnormalised.
  const RatFn odd{rp({1}), rp({2, 2})};
  // 1/(2x + 2) comes back with its denominator still not monic. An addition makes the result
  // normal only if both operands are nonzero.
  EXPECT_EQ(RatFn::add(zero, odd, ratfn::metered), odd);
  EXPECT_EQ(RatFn::mul(zero, odd, ratfn::metered), zero);
  // Division by zero and the reciprocal of zero give no result, as does evaluation at a pole. For
  // 1/(x - 2) that is x = 2, while x = 3 gives 1.
  EXPECT_FALSE(RatFn::div(one, zero, ratfn::metered));
  EXPECT_FALSE(RatFn::recip(zero, ratfn::metered));
  const RatFn inv_x_minus_2{rp({1}), rp({-2, 1})};
  EXPECT_FALSE(RatFn::eval_at(inv_x_minus_2, q(2)));
  EXPECT_EQ(*RatFn::eval_at(inv_x_minus_2, q(3)), q(1));
  EXPECT_EQ(RatFn::x_pow(-2), (RatFn{rp({1}), rp({0, 0, 1})}));
  // Shifting by 3 replaces x with x + 3.
  EXPECT_EQ(RatFn::shift({rp({0, 1}), rp({1})}, 3), (RatFn{rp({3, 1}), rp({1})}));
  // The metered gcd helpers.
  EXPECT_EQ(ratfn::metered_gcd({}, rp({4, 2})), rp({2, 1}));
  // Over the rationals a nonzero constant divides everything, so the monic gcd with it is 1.
  EXPECT_EQ(ratfn::metered_gcd(rp({3}), rp({1, 5, 7})), rp({1}));
  EXPECT_EQ(ratfn::metered_gcd({}, {}), RatUniPoly{});
}

// Checks the results in two ways: the different arithmetics must reach identical normal forms, and
// the values at sample points must obey the ordinary rules for rationals.
TEST(MeteredRatFn, ArithmeticAgreesWithValuesAtPoints) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<long> coef(-6, 6);
  auto poly = [&](int deg) {
    RatUniPoly p;
    for (int i = 0; i <= deg; ++i) p.emplace_back(coef(rng), static_cast<long>(1 + rng() % 3));
    if (p.back().is_zero()) p.back() = q(1);
    return p;
  };
  // Common factors on purpose, so that cancellation paths run.
  const RatUniPoly shared = rp({-1, 1});
  // The denominator always contains x - 1 and the numerator does about half the time. Sums
  // therefore meet a common denominator factor, and normalize often has something to cancel.
  auto fn = [&] {
    return RatFn::normalize({qgcd::mul(poly(static_cast<int>(rng() % 3)), rng() % 2 ? shared : rp({1})),
                             qgcd::mul(poly(1 + static_cast<int>(rng() % 2)), shared)});
  };
  // Integers and proper fractions of both signs. The point 1 is left out, as the shared factor
  // vanishes there.
  const Rational points[] = {q(2), q(-3, 2), q(5, 7), q(11)};
  for (int trial = 0; trial < 40; ++trial) {
    const RatFn a = fn(), b = fn();
    const RatFn sum = RatFn::add(a, b, ratfn::metered), prod = RatFn::mul(a, b, ratfn::metered);
    const RatFn diff = RatFn::sub(a, b, ratfn::metered);
    EXPECT_EQ(sum, RatFn::add(a, b, ratfn::plain)) << "normal forms are unique";
    EXPECT_EQ(prod, RatFn::mul(a, b, ratfn::plain));
    // The canonical arithmetic reaches the same normal forms.
    EXPECT_EQ(sum, RatFn::add(a, b));
    EXPECT_EQ(prod, RatFn::mul(a, b));
    EXPECT_EQ(RatFn::neg(a), RatFn::make(qgcd::neg(a.num), a.den));
    for (const Rational& r : points) {
      auto va = RatFn::eval_at(a, r), vb = RatFn::eval_at(b, r);
      // A point where either operand has a pole has no value to compare with.
      if (!va || !vb) continue;
      EXPECT_EQ(*RatFn::eval_at(sum, r), *va + *vb);
      EXPECT_EQ(*RatFn::eval_at(diff, r), *va - *vb);
      EXPECT_EQ(*RatFn::eval_at(prod, r), *va * *vb);
      // The quotient is absent when b is the zero function, and b may also vanish at just this
      // point. Either way va / vb cannot be formed.
      if (auto d = RatFn::div(a, b, ratfn::metered); d && !vb->is_zero()) {
        EXPECT_EQ(*RatFn::eval_at(*d, r), *va / *vb);
      }
    }
  }
}

// --- ℚ(n)(k) ----------------------------------------------------------------------------------

// The constant c, the polynomial n (as a coefficient), and polynomials in k.
RatFn c(long a, long b = 1) { return RatFn::from_const(q(a, b)); }
RatFn nn() { return RatFn::from_poly(rp({0, 1})); }
// Entry i is the coefficient of k^i, so kp({nn(), c(1)}) is k + n. Trimming removes zero top
// coefficients, which the degree and equality depend on.
QnkPoly kp(std::vector<RatFn> cs) { return QnkPoly::trim(QnkPoly{std::move(cs)}); }

// (k + n)(n k + 1/(n + 1)) / ((k^2 - n)(k + 3)) and
// (2k - n^2)(k + n) / ((k + 3)(k + 1/n)).
QnkFrac fraction_x() {
  // r is 1/(n + 1), a coefficient with a denominator of its own. The factor k + 3 recurs in the
  // second fraction's denominator, so adding the two has a real gcd to find.
  const RatFn r = RatFn::normalize({rp({1}), rp({1, 1})});
  return QnkFrac::normalize({QnkPoly::mul(kp({nn(), c(1)}), kp({r, nn()})),
                             QnkPoly::mul(kp({RatFn::neg(nn()), c(0), c(1)}), kp({c(3), c(1)}))});
}

QnkFrac fraction_y() {
  // r is 1/n. The factor k + n in the numerator is shared with the first fraction.
  const RatFn r = RatFn::normalize({rp({1}), rp({0, 1})});
  return QnkFrac::normalize(
      {QnkPoly::mul(kp({RatFn::neg(RatFn::mul(nn(), nn(), ratfn::metered)), c(2)}), kp({nn(), c(1)})),
       QnkPoly::mul(kp({c(3), c(1)}), kp({r, c(1)}))});
}

// Evaluates f at n = n0 and k = k0 with plain rationals, as a check independent of the field
// operations. There is no value where a coefficient has a pole at n0 or the denominator is zero.
std::optional<Rational> value(const QnkFrac& f, const Rational& n0, const Rational& k0) {
  auto poly_at = [&](const QnkPoly& p) -> std::optional<Rational> {
    Rational acc;
    // Horner's scheme from the top coefficient down. For k + n at n0 = 4 and k0 = 2 the sum goes
    // 1, then 1 * 2 + 4 = 6. An empty polynomial gives 0.
    for (std::size_t i = p.coeffs.size(); i-- > 0;) {
      auto ci = RatFn::eval_at(p.coeffs[i], n0);
      if (!ci) return std::nullopt;
      acc = acc * k0 + *ci;
    }
    return acc;
  };
  auto a = poly_at(f.num), b = poly_at(f.den);
  if (!a || !b || b->is_zero()) return std::nullopt;
  return *a / *b;
}

TEST(Qnk, NormalizeTable) {
  // (k^2 - n^2)/(2k + 2n) = (k - n)/2.
  const QnkPoly num = kp({RatFn::neg(RatFn::mul(nn(), nn(), ratfn::metered)), c(0), c(1)});
  const QnkPoly den = kp({RatFn::mul(c(2), nn(), ratfn::metered), c(2)});
  // The numerator is (k - n)(k + n) and the denominator 2(k + n). After the gcd k + n is
  // cancelled, the remaining 2 moves into the numerator, which leaves the denominator monic.
  const QnkFrac r = QnkFrac::normalize({num, den});
  EXPECT_EQ(r.num, kp({RatFn::mul(c(-1, 2), nn(), ratfn::metered), c(1, 2)}));
  EXPECT_EQ(r.den, QnkPoly::one());
  // n/(n k): no gcd (degree 0 in k), the monic step gives 1/k.
  const QnkFrac s = QnkFrac::normalize({kp({nn()}), kp({c(0), nn()})});
  EXPECT_EQ(s.num, QnkPoly::one());
  EXPECT_EQ(s.den, QnkPoly::k());
  // An all-zero numerator vector is zero; a zero denominator stays.
  EXPECT_EQ(QnkFrac::normalize({QnkPoly{{RatFn::zero(), RatFn::zero()}}, kp({c(1), c(1)})}), QnkFrac::zero());
  // The fraction is returned just as it was, without even trimming the zero coefficient from the
  // denominator.
  const QnkFrac bad{QnkPoly::k(), QnkPoly{{RatFn::zero()}}};
  EXPECT_EQ(QnkFrac::normalize(bad), bad);
}

TEST(Qnk, PolynomialOperations) {
  // Replaces k with k + 1, so k^2 becomes k^2 + 2k + 1.
  EXPECT_EQ(QnkPoly::shift_k(kp({c(0), c(0), c(1)}), 1), kp({c(1), c(2), c(1)}));
  const QnkPoly kn = kp({nn(), c(1)});
  // The gcd is monic in k: the factor 2 is dropped here, and 2k + 4 with zero gives k + 2 below.
  EXPECT_EQ(QnkPoly::gcd(kn, QnkPoly::scale(kn, c(2))), kn);
  EXPECT_EQ(QnkPoly::gcd(kp({c(1), c(1)}), kp({c(3)})), QnkPoly::one());
  EXPECT_EQ(QnkPoly::gcd({}, kp({c(4), c(2)})), kp({c(2), c(1)}));
  // clear_denominators: (k+1)·1/k is not a polynomial.
  const QnkFrac fs[] = {QnkFrac::normalize({QnkPoly::one(), kp({c(1), c(1)})}),
                        QnkFrac::normalize({QnkPoly::one(), QnkPoly::k()})};
  EXPECT_FALSE(QnkFrac::clear_denominators(fs, kp({c(1), c(1)})));
  // The list operations of the telescoping drivers.
  const QnkFrac over_k = QnkFrac::normalize({QnkPoly::one(), QnkPoly::k()});
  // The list holds 1/k and k + n, one entry with a denominator and one without, so that both kinds
  // pass through the list operations.
  const QnkFrac list[] = {over_k, QnkFrac::from_poly(kn)};
  const auto scaled = QnkFrac::times_x_pow_each(list, 1, 2);  // times n^2, n^4
  EXPECT_EQ(scaled[0], QnkFrac::normalize({kp({RatFn::x_pow(2)}), QnkPoly::k()}));
  EXPECT_EQ(scaled[1], QnkFrac::from_poly(QnkPoly::scale(kn, RatFn::x_pow(4))));
  const auto polys = QnkFrac::times_to_poly_each(list, QnkFrac::from_poly(QnkPoly::scale(QnkPoly::k(), c(3))));
  // 1/k times 3k is the constant 3, so the denominator is gone and the entry is a polynomial.
  EXPECT_EQ(polys[0], kp({c(3)}));
  EXPECT_EQ(polys[1], QnkPoly::mul(kn, kp({c(0), c(3)})));
  // specialize_n: all coefficients vanishing, or a pole, give nothing.
  EXPECT_FALSE(QnkPoly::specialize_n(kp({RatFn::from_poly(rp({-2, 1}))}), 2));
  // The coefficient 1/(n - 3) has a pole at n = 3, so the whole specialisation fails. At n = 4 the
  // polynomial k + n becomes k + 4, listed as 4, 1.
  EXPECT_FALSE(QnkPoly::specialize_n(kp({c(1), RatFn::normalize({rp({1}), rp({-3, 1})})}), 3));
  EXPECT_EQ(*QnkPoly::specialize_n(kn, 4), (std::vector<Rational>{q(4), q(1)}));
}

TEST(Qnk, PowersAndFieldAxiomsAtPoints) {
  const QnkFrac x = QnkFrac::normalize({kp({nn(), c(1)}), kp({c(-1), c(0), c(1)})});  // (k+n)/(k^2-1)
  // The zeroth power of zero is 1, as for rationals, and a negative power of zero does not exist.
  EXPECT_EQ(*QnkFrac::pow(QnkFrac::zero(), 0), QnkFrac::one());
  EXPECT_FALSE(QnkFrac::pow(QnkFrac::zero(), -1));
  const QnkFrac inv = *QnkFrac::div(QnkFrac::one(), x);
  EXPECT_EQ(*QnkFrac::pow(x, -2), QnkFrac::mul(inv, inv));
  const QnkFrac y = QnkFrac::normalize({kp({c(2), nn()}), kp({RatFn::mul(nn(), nn(), ratfn::metered), c(3)})});
  // The order is fixed, since the checks below pick the results by index: sum, difference,
  // product, quotient, shift of x in k, shift of y in n.
  const QnkFrac ops[] = {QnkFrac::add(x, y), QnkFrac::sub(x, y), QnkFrac::mul(x, y), *QnkFrac::div(x, y),
                         QnkFrac::shift_k(x, 2), QnkFrac::shift_n(y, -1)};
  for (long n0 : {2L, 5L, -3L})
    for (long k0 : {0L, 4L, 7L}) {
      const Rational N(n0, 1L), K(k0, 1L);
      auto vx = value(x, N, K), vy = value(y, N, K);
      // Points at a pole of x or y are skipped, and so are zeros of y, where the quotient has no
      // value.
      if (!vx || !vy || vy->is_zero()) continue;
      EXPECT_EQ(*value(ops[0], N, K), *vx + *vy);
      EXPECT_EQ(*value(ops[1], N, K), *vx - *vy);
      EXPECT_EQ(*value(ops[2], N, K), *vx * *vy);
      EXPECT_EQ(*value(ops[3], N, K), *vx / *vy);
      // A shifted fraction can have its poles elsewhere than the original, so its value is tested
      // for separately. Shifting k by 2 must equal x at k + 2, and shifting n by -1 must equal y
      // at n - 1.
      if (auto s = value(ops[4], N, K); s) {
        EXPECT_EQ(*s, *value(x, N, K + Rational(2, 1)));
      }
      if (auto s = value(ops[5], N, K); s) {
        EXPECT_EQ(*s, *value(y, N - Rational(1, 1), K));
      }
    }
  // Normal forms: denominator monic in k, reduced.
  for (const QnkFrac& f : ops) {
    // A monic denominator with no common factor makes the form unique, which is why the tests can
    // compare fractions with plain equality.
    EXPECT_EQ(f.den.leading_coeff(), RatFn::one());
    EXPECT_EQ(QnkPoly::gcd(f.num, f.den), QnkPoly::one());
  }
}

}  // namespace
}  // namespace tessaryn::qfield::field_test
