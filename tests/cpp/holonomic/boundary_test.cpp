// Boundary verdicts: ranges and their valid-from bounds, the exact values
// of terms on lines, the structural cancellation and sampling of the
// difference, interior poles, and the texts.
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "holonomic/boundary.h"
#include "holonomic/zeilberger.h"
#include "kernel/pool.h"
#include "../support/budget_stops.h"

namespace tessaryn::boundary::boundary_test {
namespace {

// Shorthand for building summands in n and k inside one pool, plus the two steps the tests share:
// deriving a certificate and deciding the boundary with it. The pool comes first because the
// initialisers of n and k use it.
struct Env {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pow(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId binom(ExprId a, ExprId b) { return pool.func("binomial", {a, b}); }
  ExprId lin(long a, long c) { return add({mul({i(a), n}), i(c)}); }

  // Runs zeilberger on F and keeps the recurrence coefficients together with the certificate. The
  // two belong to this F, so a boundary check must be given the same summand. The range plays no
  // part, and one certificate can serve several ranges.
  CertificateInput cert(ExprId F) {
    auto r = zeilberger::zeilberger(F, n, k, pool, {});
    EXPECT_TRUE(r) << r.error().message();
    return CertificateInput{r->coeffs, r->certificate};
  }
  // Unwraps the result with value(), so it suits calls that no budget stops. The tests that expect
  // a stop call boundary_at themselves and look at the error.
  BoundaryReport at(ExprId F, ExprId lo, ExprId hi) { return boundary_at(cert(F), F, n, k, std::pair{lo, hi}, pool).value(); }
};

std::string reason(const BoundaryReport& r) { return verdict_reason(r.verdict, true); }

TEST(Boundary, BinomialRanges) {
  Env e;
  const ExprId F = e.binom(e.n, e.k);
  auto full = e.at(F, e.i(0), e.n);
  EXPECT_TRUE(std::holds_alternative<Vanishes>(full.verdict)) << reason(full);
  // The bound is the first n at which the range has at least -1 as upper minus lower limit. For
  // 0..n that is n = -1, where the range is just empty.
  EXPECT_EQ(full.valid_from, -1);
  EXPECT_TRUE(full.certificate_poles.empty());
  const auto sides = side_conditions(full, range_text(e.pool, e.i(0), e.n), e.pool);
  // There are two conditions: the first records the vanishing for this range, the second the n for
  // which it holds.
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_NE(sides[0].find("for k = 0..n was proved to vanish"), std::string::npos);
  EXPECT_NE(sides[1].find("integers n >= -1 only"), std::string::npos);

  // k = 0..n-1: S(n) = 2^n - 1, and S(n+1) - 2 S(n) = 1.
  auto part = e.at(F, e.i(0), e.add({e.n, e.i(-1)}));
  ASSERT_TRUE(std::holds_alternative<Nonzero>(part.verdict)) << reason(part);
  // At n = 1 the sums are S(1) = 1 and S(2) = 3, so S(2) - 2 S(1) = 1 shows that the right-hand
  // side is not zero.
  EXPECT_EQ(std::get<Nonzero>(part.verdict).witness_n, 1);
  EXPECT_EQ(std::get<Nonzero>(part.verdict).rhs, e.i(1));
  EXPECT_EQ(part.valid_from, 0);

  struct RangeCase {
    ExprId lo, hi;
    // Absent when the range itself is refused, since no n can then be named from which a verdict
    // would hold.
    std::optional<int64_t> vf;
    const char* text;  // empty: decided
  };
  // The first range is accepted: (n - 3) - 3 >= -1 gives n >= 5. The others fail in different
  // ways: backwards at every n, backwards for large n, a limit n/2 that is not an integer for odd
  // n, a fractional constant, and a limit that contains k.
  const RangeCase cases[] = {
      {e.i(3), e.add({e.n, e.i(-3)}), 5, ""},
      {e.i(5), e.i(3), std::nullopt, "the range is empty at every n: the declared summation range runs backwards"},
      {e.n, e.i(0), std::nullopt, "the range is empty for every sufficiently large n: "},
      {e.mul({e.pool.rational_i64_pair(1, 2), e.n}), e.n, std::nullopt,
       "lower limit k_lo: `"},
      {e.i(0), e.add({e.n, e.pool.rational_i64_pair(1, 2)}), std::nullopt, "has a non-integer constant part"},
      {e.i(0), e.add({e.n, e.k}), std::nullopt, "upper limit k_hi: `(n + k)` depends on the summation index k"},
  };
  for (const RangeCase& c : cases) {
    auto r = e.at(F, c.lo, c.hi);
    EXPECT_EQ(r.valid_from, c.vf) << c.text;
    // An empty text marks a range that was accepted, and its reason is not looked at.
    if (*c.text) {
      EXPECT_NE(reason(r).find(c.text), std::string::npos) << reason(r);
    }
  }
  // Without limits the call still succeeds, and the verdict's reason says what is lacking.
  auto none = boundary_at(e.cert(F), F, e.n, e.k, std::nullopt, e.pool).value();
  EXPECT_NE(reason(none).find("the summation limits were not supplied"), std::string::npos);
}

TEST(Boundary, InhomogeneousAndCorrections) {
  Env e;
  // sum_{k=0}^{n} C(n,k)/(k+1) = (2^{n+1} - 1)/(n+1): (n+2) S(n+1) - (2n+2) S(n) = 1.
  const ExprId F = e.mul({e.binom(e.n, e.k), e.pow(e.add({e.k, e.i(1)}), e.i(-1))});
  auto r = e.at(F, e.i(0), e.n);
  // At n = 0 the sums are S(0) = 1 and S(1) = 3/2, so 2 * 3/2 - 2 * 1 = 1. The recurrence holds
  // with a right-hand side that is not zero.
  ASSERT_TRUE(std::holds_alternative<Nonzero>(r.verdict)) << reason(r);
  // J = 2 over 0..64n needs 128 corrections and is decided; J = 2 past 128 n is refused.
  const ExprId A = e.mul({e.pow(e.binom(e.n, e.k), e.i(2)), e.pow(e.binom(e.add({e.n, e.k}), e.k), e.i(2))});
  // Derived once and used for both ranges below, since it does not depend on the limits.
  auto c = e.cert(A);
  // The upper limit 129n moves by 129 when n grows by one. With order 2 that makes 2 * 129 = 258
  // extra terms, while a slope of 128 would give just 256.
  auto far = boundary_at(c, A, e.n, e.k, std::pair{e.i(0), e.mul({e.i(129), e.n})}, e.pool).value();
  EXPECT_NE(reason(far).find("need 258 correction terms, past the supported limit of 256"), std::string::npos)
      << reason(far);
  auto apery = boundary_at(c, A, e.n, e.k, std::pair{e.i(0), e.n}, e.pool).value();
  EXPECT_TRUE(std::holds_alternative<Vanishes>(apery.verdict)) << reason(apery);
}

TEST(Boundary, InteriorPoles) {
  Env e;
  // C(n,k)/(n - 2k + 1): poles at k = (n+1)/2 inside 0..n for odd n.
  const ExprId F = e.mul({e.binom(e.n, e.k), e.pow(e.add({e.n, e.mul({e.i(-2), e.k}), e.i(1)}), e.i(-1))});
  auto r = e.at(F, e.i(0), e.n);
  // One pole inside the range is enough to withhold a verdict. For n = 3 the denominator n - 2k +
  // 1 is zero at k = 2, between 0 and 3.
  ASSERT_TRUE(std::holds_alternative<Undecided>(r.verdict));
  EXPECT_NE(reason(r).find("1/2*n + 1/2"), std::string::npos) << reason(r);
  EXPECT_FALSE(r.certificate_poles.empty());
  // A summand gamma pole at the lower end: Γ(k - 2) over 0..n.
  const ExprId Gm = e.mul({e.pool.func("gamma", {e.add({e.k, e.i(-2)})}), e.pow(e.pool.func("factorial", {e.k}), e.i(-1))});
  // A hand-made input with coefficients -1 and 1 and a zero certificate. It brings in no poles of
  // its own, so what the next two checks report comes from the summand.
  CertificateInput dummy{{e.i(-1), e.i(1)}, e.i(0)};
  auto g = boundary_at(dummy, Gm, e.n, e.k, std::pair{e.i(0), e.n}, e.pool).value();
  EXPECT_NE(reason(g).find("the summand is undefined at k = 0, which lies inside the summation range k = 0..n"),
            std::string::npos)
      << reason(g);
  // Γ(k - 2) has poles at k = 0, 1 and 2, yet a single entry is expected, and the text names k =
  // 0.
  ASSERT_EQ(g.certificate_poles.size(), 1u);
  // A denominator factor k^2 + n has integer zeros (n = -k^2) that are not on
  // a line: not analysed, so unknown, never vanishes.
  const ExprId Q = e.mul({e.binom(e.n, e.k), e.pow(e.add({e.pow(e.k, e.i(2)), e.n}), e.i(-1))});
  auto q = boundary_at(dummy, Q, e.n, e.k, std::pair{e.i(0), e.n}, e.pool).value();
  ASSERT_TRUE(std::holds_alternative<Undecided>(q.verdict));
  EXPECT_NE(reason(q).find("has zeros in k that are not affine in n"), std::string::npos) << reason(q);
}

// The line is k = a n + b, with a and b passed as the fourth and fifth arguments. The result is
// one of several alternatives: zero, a term in n, a pole with its order, or a failure with a
// reason.
TEST(Boundary, EvaluateOnLine) {
  Env e;
  auto F = qfield::parse_term(e.binom(e.n, e.k), e.n, e.k, e.pool);
  ASSERT_TRUE(F);
  // On k = n + 1 the binomial C(n, n+1) is zero, which has to be recognised exactly and not left
  // as a term.
  EXPECT_TRUE(std::holds_alternative<EvZero>(evaluate_on_line(QnkFrac::one(), *F, 0, 1, 1, true, 1)));
  auto t = evaluate_on_line(QnkFrac::one(), *F, 0, 1, 0, true, 1);
  ASSERT_TRUE(std::holds_alternative<TermInN>(t));
  // On k = n the value is 1, but it stays as n!/(n! 0!) with its three gamma factors. Combining
  // them is not the job of this step.
  EXPECT_EQ(std::get<TermInN>(t).gammas.size(), 3u);
  // 1/(k - n) on k = n is a simple pole.
  auto P = qfield::parse_term(e.pow(e.add({e.k, e.mul({e.i(-1), e.n})}), e.i(-1)), e.n, e.k, e.pool);
  auto p = evaluate_on_line(QnkFrac::one(), *P, 0, 1, 0, true, 1);
  ASSERT_TRUE(std::holds_alternative<EvPole>(p));
  EXPECT_EQ(std::get<EvPole>(p).order, 1u);
  // 2^k on k = 5000 n: exponent past 4096.
  auto X = qfield::parse_term(e.pow(e.i(2), e.k), e.n, e.k, e.pool);
  auto x = evaluate_on_line(QnkFrac::one(), *X, 0, 5000, 0, true, 1);
  ASSERT_TRUE(std::holds_alternative<EvFailed>(x));
  EXPECT_EQ(std::get<EvFailed>(x).reason, "an exponential factor has an unmanageable exponent");
}

TEST(Boundary, DecideDifference) {
  Env e;
  const RatFn one = RatFn::one();
  // The polynomial n itself, written lowest power first as 0 + 1*n.
  const RatFn n = RatFn::from_poly({Rational(0, 1), Rational(1, 1)});
  // Γ(n+1) - n Γ(n) cancels structurally.
  BoundaryTermList cancel{{one, {{1, Rational(1, 1), 1}}, Rational(1, 1)},
                          {RatFn::neg(n), {{1, Rational(0, 1), 1}}, Rational(1, 1)}};
  EXPECT_TRUE(std::holds_alternative<Vanishes>(decide_difference(cancel, e.n, 1, e.pool).value()));
  // An empty list is an empty sum, which is zero.
  EXPECT_TRUE(std::holds_alternative<Vanishes>(decide_difference({}, e.n, 1, e.pool).value()));
  BoundaryTermList constant{{one, {}, Rational(1, 1)}};
  auto v = decide_difference(constant, e.n, 3, e.pool).value();
  ASSERT_TRUE(std::holds_alternative<Nonzero>(v));
  // The constant 1 is nonzero at the very first n tried, so the witness is the start value 3.
  EXPECT_EQ(std::get<Nonzero>(v).witness_n, 3);
  EXPECT_EQ(std::get<Nonzero>(v).rhs, e.i(1));
  // Γ(n + 1/2) never has an integer argument: no usable sample.
  BoundaryTermList half{{one, {{1, Rational(1, 2), 1}}, Rational(1, 1)}};
  EXPECT_TRUE(std::holds_alternative<Undecided>(decide_difference(half, e.n, 1, e.pool).value()));
  BoundaryTermList big{{one, {{1, Rational(513, 1), 1}}, Rational(1, 1)}};
  // A shift of 513 in one gamma factor ends in a stated reason, not in a verdict about the
  // difference.
  EXPECT_EQ(std::get<Undecided>(decide_difference(big, e.n, 1, e.pool).value()).reason,
            "a boundary term could not be put in canonical hypergeometric form");
}

// A budget stop of the decision is HolonomicError's Stopped value carrying
// the refusal, never an Undecided verdict: a cancel met by the decision's
// polls, and a refusal already pending when it is entered.
TEST(Boundary, StopIsTheStoppedValue) {
  Env e;
  const ExprId F = e.binom(e.n, e.k);
  // Derived before the cancel is requested, so that the stop is met by the boundary decision and
  // not by zeilberger.
  const CertificateInput c = e.cert(F);
  // The same call succeeds without a stop, which ties the failures below to the budget alone.
  ASSERT_TRUE(boundary_at(c, F, e.n, e.k, std::pair{e.i(0), e.n}, e.pool));
  budget::request_cancel();
  auto cancelled = boundary_at(c, F, e.n, e.k, std::pair{e.i(0), e.n}, e.pool);
  // Clearing the cancel and taking the refusal come before the ASSERTs, because a failing ASSERT
  // would return and leave both set for later tests.
  budget::clear_cancel();
  const std::optional<budget::BudgetError> taken = budget::take_refusal();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), holonomic::HolonomicError::Kind::Stopped);
  EXPECT_EQ(cancelled.error().code(), "E-BUDGET-003");
  ASSERT_NE(cancelled.error().budget_refusal(), nullptr);
  EXPECT_EQ(cancelled.error().budget_refusal()->kind(), budget::BudgetError::Kind::Cancelled);
  // Returning the refusal inside the error does not consume it: the thread's slot still held an
  // equal one.
  EXPECT_EQ(taken, *cancelled.error().budget_refusal());

  // The numbers are chosen just to be recognisable. The refusal is planted by hand, and no budget
  // frame is exhausted.
  const budget::BudgetError earlier = budget::BudgetError::Steps{7, 8};
  budget::record_refusal(earlier);
  auto pending = boundary_at(c, F, e.n, e.k, std::pair{e.i(0), e.n}, e.pool);
  const std::optional<budget::BudgetError> left = budget::take_refusal();
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().code(), "E-BUDGET-002");
  ASSERT_NE(pending.error().budget_refusal(), nullptr);
  EXPECT_EQ(*pending.error().budget_refusal(), earlier);
  // The call must neither take nor replace the refusal it found, so the planted one is still
  // there.
  EXPECT_EQ(left, earlier);
}

// Under every step limit the decision answers the unstopped verdict or the
// stop with the refusal left pending: never a verdict read from a reading,
// a factor's text or a difference the budget stopped.
TEST(Boundary, EveryStepLimitGivesTheVerdictOrTheStop) {
  Env e;
  for (const ExprId F : {e.binom(e.n, e.k), e.mul({e.binom(e.n, e.k), e.binom(e.n, e.k)})}) {
    const CertificateInput c = e.cert(F);
    // For C(n, k) the sum over 0..n is 2^n and the difference vanishes. Over 1..n-1 it is 2^n - 2,
    // and S(n+1) - 2 S(n) = 2. The two ranges thus take the decision along different paths.
    for (const auto& [lo, hi] : {std::pair{e.i(0), e.n}, std::pair{e.i(1), e.lin(1, -1)}}) {
      // The limits are copied into the lambda by name, because C++17 does not let a lambda capture
      // structured bindings directly.
      auto decide = [&, lo = lo, hi = hi] { return boundary_at(c, F, e.n, e.k, std::pair{lo, hi}, e.pool); };
      const int stops = testing_support::expect_the_answer_or_the_stop(
          120, decide, [](const BoundaryReport& got, const BoundaryReport& want) {
            // Two reports count as equal when the bound, the kind of verdict and its full text
            // agree. The text brings in the details that the kind alone would hide.
            return got.valid_from == want.valid_from && got.verdict.index() == want.verdict.index() &&
                   verdict_reason(got.verdict, true) == verdict_reason(want.verdict, true);
          });
      // Without at least one real stop the sweep would have compared finished answers only and
      // shown nothing about stopping.
      EXPECT_GT(stops, 0);
    }
  }
}

TEST(Boundary, SmallHelpers) {
  // Rounds towards minus infinity: -3/2 becomes -2, where integer division in C++ would cut it to
  // -1.
  EXPECT_EQ(floor_rational(Rational(-3, 2)), Integer(-2));
  EXPECT_EQ(floor_rational(Rational(3, 2)), Integer(1));
  EXPECT_EQ(floor_rational(Rational(-2, 1)), Integer(-2));
  // 0^0 is taken as 1, while 0^-1 has no value. The exponent 4096 is still computed and 4097 is
  // refused.
  EXPECT_EQ(rational_pow(Rational(0, 1), 0), Rational(1, 1));
  EXPECT_FALSE(rational_pow(Rational(0, 1), -1));
  EXPECT_TRUE(rational_pow(Rational(3, 2), 4096));
  EXPECT_FALSE(rational_pow(Rational(3, 2), 4097));
  // The three parts are the factor of n, the constant and the exponent of the gamma. A zero factor
  // drops n from the text.
  EXPECT_EQ(gamma_text({2, Rational(-3, 2), 1}), "gamma(2*n - 3/2)^1");
  EXPECT_EQ(gamma_text({0, Rational(5, 1), -2}), "gamma(5)^-2");
  EXPECT_EQ(affine_text({1, -3}), "n - 3");
  EXPECT_EQ(affine_text({2, 5}), "2*n + 5");
  // Unlike affine_text, this form keeps the plus sign in front of a negative constant.
  EXPECT_EQ(rational_affine_text({Rational(1, 2), Rational(-3, 2)}), "1/2*n + -3/2");
  const std::vector<GammaInN> a{{-1, Rational(5, 1), 1}};
  // Γ(5 - n) has arguments 4, 3, 2, 1 for n = 1..4 and first meets a pole at n = 5, where the
  // argument is 0.
  EXPECT_EQ(first_infinite_gamma(a, 1)->second, 5);
  const std::vector<GammaInN> b{{1, Rational(-3, 1), 1}};
  // Γ(n - 3) already has the argument -2 at n = 1. From n = 4 on the argument is at least 1, so no
  // pole is found.
  EXPECT_EQ(first_infinite_gamma(b, 1)->second, 1);
  EXPECT_FALSE(first_infinite_gamma(b, 4));
  const std::vector<GammaInN> c{{1, Rational(1, 2), 1}, {1, Rational(-3, 1), 0}};
  // n + 1/2 is never an integer, and a gamma with exponent 0 contributes nothing, even though n -
  // 3 starts out negative.
  EXPECT_FALSE(first_infinite_gamma(c, 1));
}

}  // namespace
}  // namespace tessaryn::boundary::boundary_test
