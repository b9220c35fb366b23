// Recurrence asymptotics: characteristic roots with exact multiplicities,
// exact rational roots, integer zeros, the verdicts, and the fitted
// connection constant against known closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "budget/budget.h"
#include "holonomic/asymptotics.h"
#include "kernel/pool.h"
#include "../support/budget_stops.h"

namespace tessaryn::asymptotics::asymptotics_test {
namespace {

// Coefficients are listed from the lowest power up, so poly({-2, 5, -4, 1}) is t^3 - 4t^2 + 5t -
// 2. Nothing is trimmed: a zero in the last place would stay as the top coefficient.
Poly poly(std::initializer_list<long> cs) {
  Poly p;
  for (long c : cs) p.emplace_back(c, 1);
  return p;
}

// Holds the pool that a test's expressions live in. The pool must be declared before n, because
// members are initialised in declaration order and n is made from the pool.
struct Env {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  // Builds a*n + c, so lin(-4, -2) is -(4n + 2), the form a right-hand side takes once it is moved
  // to the left of the recurrence.
  ExprId lin(long a, long c) { return pool.add({pool.mul({pool.integer_i64(a), n}), pool.integer_i64(c)}); }
  // Lets a brace list be passed as recurrence coefficients. The order matters: the coefficient of
  // u(n) comes first, then that of u(n+1), and so on.
  std::vector<ExprId> ids(std::initializer_list<ExprId> v) { return v; }
};

TEST(RecurrenceAsymptotics, Roots) {
  // (t - 1)^2 (t - 2) = t^3 - 4t^2 + 5t - 2.
  auto r = testing_support::unstopped(check_characteristic_roots(poly({-2, 5, -4, 1})));
  ASSERT_TRUE(r);
  // The list counts distinct roots, so a cubic with a double root gives two entries. The larger
  // root is expected first, which the indexed checks below rely on.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_NEAR((*r)[0].re, 2, 1e-12);
  EXPECT_EQ((*r)[0].multiplicity, 1u);
  EXPECT_NEAR((*r)[1].re, 1, 1e-12);
  EXPECT_EQ((*r)[1].multiplicity, 2u);
  // t^2 + 1 has the roots i and -i. Both have modulus 1 and real part 0, so the modulus is the
  // value worth checking.
  auto c = testing_support::unstopped(check_characteristic_roots(poly({1, 0, 1})));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 2u);
  EXPECT_NEAR((*c)[0].modulus, 1, 1e-12);
  EXPECT_NE(format_roots(*c).find("i"), std::string::npos);
  EXPECT_EQ(format_roots(*r), "2.000000000000, 1.000000000000 (multiplicity 2)");
  // t^2 - 34t + 1 has the irrational roots 17 ± 12 sqrt(2). A floating approximation of one of
  // them must not be passed off as an exact rational.
  EXPECT_FALSE(exact_rational_root(poly({1, -34, 1}), 17 + 12 * std::sqrt(2.0)));
  EXPECT_EQ(exact_rational_root(poly({-3, 2}), 1.5), Rational(3, 2));
  // t^2 - 3t = t(t - 3) vanishes at 0 and 3. The second argument is the first index considered, so
  // starting from 1 drops the zero at 0.
  EXPECT_EQ(leading_integer_zeros(poly({0, -3, 1}), 0).first, (std::vector<int64_t>{0, 3}));
  EXPECT_EQ(leading_integer_zeros(poly({0, -3, 1}), 1).first, (std::vector<int64_t>{3}));
  Poly big{Rational(Integer(1L << 35)), Rational(1, 1)};
  // The one zero of t + 2^35 is -2^35, below the start index, yet the flag must be false. A caller
  // therefore has to read the flag and not just the list.
  EXPECT_FALSE(leading_integer_zeros(big, 0).second);
  EXPECT_EQ(divisors(12), (std::vector<uint64_t>{1, 2, 3, 4, 6, 12}));
}

// A recurrence is given as the coefficients of c0(n) u(n) + c1(n) u(n+1) + ... = 0, and the
// initial values begin with u(0). The expected constants come from the closed forms of the two
// sequences.
TEST(RecurrenceAsymptotics, CentralBinomialAndCatalan) {
  Env e;
  // (n+1) u(n+1) = (4n+2) u(n): C(2n, n) ~ 4^n n^(-1/2) / sqrt(pi).
  auto r = asymptotics_from_recurrence(e.ids({e.lin(-4, -2), e.lin(1, 1)}), e.n, std::vector<Rational>{Rational(1, 1)},
                                       0, e.pool);
  ASSERT_TRUE(r);
  EXPECT_EQ(verdict_word(r->verdict), "single_dominant_root");
  // The top-degree parts of -(4n + 2) and n + 1 give the characteristic polynomial t - 4, hence
  // the exact rate 4.
  EXPECT_EQ(r->growth_rate_exact, Rational(4, 1));
  // The ratio (4n + 2)/(n + 1) expands as 4(1 + (1/2 - 1)/n + ...), and the 1/n term is the
  // exponent -1/2.
  EXPECT_EQ(r->polynomial_exponent_exact, Rational(-1, 2));
  // The constant and the drift below describe a fit, so the test ends here unless the fit
  // converged.
  ASSERT_EQ(r->fit.status, ConnectionFit::Status::Converged);
  EXPECT_NEAR(r->fit.constant, 1 / std::sqrt(M_PI), 1e-6);
  EXPECT_LT(r->fit.drift, 1e-3);
  EXPECT_TRUE(r->leading_term);
  EXPECT_EQ(r->follows_dominant_root, true);
  // Catalan: (n+2) u(n+1) = (4n+2) u(n), alpha = -3/2, C = 1/sqrt(pi).
  auto c = asymptotics_from_recurrence(e.ids({e.lin(-4, -2), e.lin(1, 2)}), e.n, std::vector<Rational>{Rational(1, 1)},
                                       0, e.pool);
  ASSERT_TRUE(c);
  // Here (4n + 2)/(n + 2) expands as 4(1 + (1/2 - 2)/n + ...), which gives -3/2 with the same rate
  // 4.
  EXPECT_EQ(c->polynomial_exponent_exact, Rational(-3, 2));
  EXPECT_NEAR(c->fit.constant, 1 / std::sqrt(M_PI), 1e-6);
}

// The checked roots answer the roots of (t - 1)^2 (t - 3) with their
// multiplicities unstopped, and under a spent frame or a cancel the refusal
// of the squarefree gcds (left pending), never a shorter list or nothing.
TEST(RecurrenceAsymptotics, CheckedRootsAnswerTheStop) {
  const Poly chi = poly({-3, 7, -5, 1});
  auto roots = check_characteristic_roots(chi);
  // The result has two layers: the outer one fails on a budget stop, the inner one says whether
  // there are roots at all. Both must hold before the list is read.
  ASSERT_TRUE(roots && *roots);
  ASSERT_EQ((*roots)->size(), 2u);
  EXPECT_NEAR((**roots)[0].re, 3.0, 1e-12);
  EXPECT_EQ((**roots)[0].multiplicity, 1u);
  EXPECT_NEAR((**roots)[1].re, 1.0, 1e-12);
  EXPECT_EQ((**roots)[1].multiplicity, 2u);
  // Each entry reduces a call to the refusal it ended with, and nullopt means that it answered.
  // This common shape lets the shared helper drive calls with different result types.
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"check_characteristic_roots",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = check_characteristic_roots(chi);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

// The report copies the result's parts and adds only the method, the rigor
// and the variable.
// A stop under a cancel comes back as the Stopped failure carrying the
// pending refusal (E-BUDGET-003), not as an unsupported scale.
TEST(RecurrenceAsymptotics, ACancelIsTheStopValue) {
  Env e;
  // Empties the thread's refusal slot first, so that the refusal taken later can only come from
  // this call.
  budget::take_refusal();
  budget::request_cancel();
  auto r = asymptotics_from_recurrence(e.ids({e.lin(-4, -2), e.lin(1, 1)}), e.n, std::vector<Rational>{Rational(1, 1)},
                                       0, e.pool);
  // The cancel is cleared and the refusal taken before the first ASSERT. A failing ASSERT leaves
  // the test at once and would otherwise carry the cancel into later tests.
  budget::clear_cancel();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), fps::AsymptoticFailure::Kind::Stopped) << r.error().message();
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  // The error carries a copy of the refusal while the same refusal stays pending on the thread, so
  // the two must be equal.
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
}

TEST(RecurrenceAsymptotics, ReportCopiesTheResult) {
  Env e;
  auto derived = asymptotics_from_recurrence(e.ids({e.lin(-4, -2), e.lin(1, 2)}), e.n,
                                             std::vector<Rational>{Rational(1, 1)}, 0, e.pool);
  // The case table below dereferences the leading term, so it has to exist here.
  ASSERT_TRUE(derived && derived->leading_term);
  // Filled by hand without running the analysis. It has no leading term, so its report must have
  // an empty list of terms.
  RecurrenceAsymptotics bare;
  bare.n = e.n;
  bare.hypotheses = {fps::Hypothesis::assumed("h1"), fps::Hypothesis::checked("h2")};
  // The numbers in a row fit together: 1.5 against 1 is a relative error of 0.5, and 2 against 2
  // is 0.
  bare.verification = {{10, 1, 1.5, 0.5}, {20, 2, 2, 0}};
  bare.derivation = {"step one", "step two"};
  struct Case {
    const char* what;
    // Points at derived or bare, which both outlive the table.
    const RecurrenceAsymptotics* result;
    std::vector<ExprId> terms;
  };
  const std::vector<Case> cases = {
      {"a fitted leading term", &*derived, {*derived->leading_term}},
      {"no leading term", &bare, {}},
  };
  for (const Case& c : cases) {
    const fps::AsymptoticReport rep = recurrence_asymptotics::to_report(*c.result);
    EXPECT_EQ(rep.method, "poincare-perron") << c.what;
    EXPECT_EQ(rep.method.size(), 15u);
    EXPECT_EQ(rep.rigor, fps::Rigor::NumericallyConsistent) << c.what;
    EXPECT_EQ(rep.variable, e.n) << c.what;
    EXPECT_EQ(rep.terms, c.terms) << c.what;
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(rep.hypotheses.size(), c.result->hypotheses.size()) << c.what;
    for (std::size_t i = 0; i < rep.hypotheses.size(); ++i) {
      EXPECT_EQ(rep.hypotheses[i].statement, c.result->hypotheses[i].statement);
      EXPECT_EQ(rep.hypotheses[i].status, c.result->hypotheses[i].status);
    }
    ASSERT_EQ(rep.verification.size(), c.result->verification.size()) << c.what;
    for (std::size_t i = 0; i < rep.verification.size(); ++i) {
      const auto& a = rep.verification[i];
      const auto& b = c.result->verification[i];
      EXPECT_EQ(std::make_tuple(a.at, a.reference, a.approximation, a.relative_error),
                std::make_tuple(b.at, b.reference, b.approximation, b.relative_error));
    }
    EXPECT_EQ(rep.derivation, c.result->derivation) << c.what;
  }
  // Guards the comparison above: with empty lists in the derived result, its loops would have
  // compared nothing.
  EXPECT_FALSE(derived->hypotheses.empty());
  EXPECT_FALSE(derived->verification.empty());
}

TEST(RecurrenceAsymptotics, Verdicts) {
  Env e;
  auto I = [&](long v) { return e.pool.integer_i64(v); };
  // u(n+2) = 3u(n+1) - 2u(n): rho = 2, alpha = 0.
  auto ones = asymptotics_from_recurrence(e.ids({I(2), I(-3), I(1)}), e.n,
                                          std::vector<Rational>{Rational(1, 1), Rational(1, 1)}, 0, e.pool);
  ASSERT_TRUE(ones);
  EXPECT_EQ(ones->growth_rate_exact, Rational(2, 1));
  // The values 1, 1 give 3*1 - 2*1 = 1 again, so this solution stays at 1. The rate 2 belongs to
  // the recurrence, not to these values, and no constant can be fitted to it.
  EXPECT_EQ(ones->follows_dominant_root, false);
  EXPECT_EQ(ones->fit.status, ConnectionFit::Status::NoFit);
  // Starting from 0, 1 the same recurrence gives 0, 1, 3, 7, that is 2^n - 1. It follows the root
  // 2 with constant 1.
  auto pow2 = asymptotics_from_recurrence(e.ids({I(2), I(-3), I(1)}), e.n,
                                          std::vector<Rational>{Rational(0, 1), Rational(1, 1)}, 0, e.pool);
  ASSERT_TRUE(pow2);
  EXPECT_NEAR(pow2->fit.constant, 1, 1e-9);
  EXPECT_TRUE(pow2->leading_term);
  struct Case {
    std::vector<ExprId> coeffs;
    const char* word;
  };
  // The characteristic polynomials of the first two are t^2 + 1, with roots ±i, and (t - 1)^2. In
  // the third, n u(n) + u(n+1) = 0, the leading coefficient has a lower degree in n than the other
  // one.
  const Case cases[] = {
      {{I(1), I(0), I(1)}, "equal_modulus_roots"},
      {{I(1), I(-2), I(1)}, "repeated_dominant_root"},
      {{e.n, I(1)}, "degenerate_leading_coefficient"},
  };
  for (const Case& c : cases) {
    // No initial values are passed, so the verdict rests on the coefficients alone.
    auto r = asymptotics_from_recurrence(c.coeffs, e.n, std::nullopt, 0, e.pool);
    ASSERT_TRUE(r) << c.word;
    EXPECT_EQ(verdict_word(r->verdict), c.word);
    EXPECT_FALSE(r->growth_rate);
  }
  auto eq = asymptotics_from_recurrence(e.ids({I(1), I(0), I(1)}), e.n, std::nullopt, 0, e.pool);
  EXPECT_EQ(eq->verdict.count, 2u);
  EXPECT_NEAR(eq->verdict.modulus, 1, 1e-12);
  // u(n+1) = (n - 3) u(n) / 1 ... zero from index 4: u(n+1) - (n-3) u(n) = 0.
  auto z = asymptotics_from_recurrence(e.ids({e.lin(-1, 3), I(1)}), e.n, std::vector<Rational>{Rational(1, 1)}, 0,
                                       e.pool);
  ASSERT_TRUE(z);
  // The values do reach zero, but the coefficients have degrees 1 and 0 in n, and that mismatch
  // decides the verdict.
  EXPECT_EQ(verdict_word(z->verdict), "degenerate_leading_coefficient");
  // With n + 1 in front of u(n+1) the degrees match. The values run 1, -3, 3, -1, 0: the factor n
  // - 3 vanishes at n = 3, so u(4) and what follows are zero.
  auto ez = asymptotics_from_recurrence(e.ids({e.lin(-1, 3), e.lin(1, 1)}), e.n, std::vector<Rational>{Rational(1, 1)},
                                        0, e.pool);
  ASSERT_TRUE(ez);
  EXPECT_EQ(verdict_word(ez->verdict), "eventually_zero");
  EXPECT_EQ(ez->verdict.zero_from, 4);
  // Apery: rho = 17 + 12 sqrt 2, not rational; alpha = -3/2.
  auto cube = [&](long c) { return e.pool.pow(e.lin(1, c), I(3)); };
  // This is -(2n + 3)(17n^2 + 51n + 39), with top term -34 n^3. Beside the two cubes it gives t^2
  // - 34t + 1, whose larger root is 17 + 12 sqrt(2).
  const ExprId mid = e.pool.mul({I(-1), e.lin(2, 3), e.pool.add({e.pool.mul({I(17), e.pool.pow(e.n, I(2))}),
                                                                  e.pool.mul({I(51), e.n}), I(39)})});
  auto ap = asymptotics_from_recurrence(e.ids({cube(1), mid, cube(2)}), e.n,
                                        std::vector<Rational>{Rational(1, 1), Rational(5, 1)}, 0, e.pool);
  ASSERT_TRUE(ap);
  EXPECT_FALSE(ap->growth_rate_exact);
  EXPECT_NEAR(*ap->growth_rate, 17 + 12 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(*ap->polynomial_exponent, -1.5, 1e-9);
  // A(n) ~ (1+sqrt2)^2 / (2^(9/4) pi^(3/2)) rho^n n^(-3/2).
  EXPECT_NEAR(ap->fit.constant, std::pow(1 + std::sqrt(2.0), 2) / (std::pow(2.0, 2.25) * std::pow(M_PI, 1.5)), 1e-5);
  // Refusals.
  EXPECT_EQ(asymptotics_from_recurrence(e.ids({I(1)}), e.n, std::nullopt, 0, e.pool).error().code(), "E-ASYMPT-001");
  // A zero leading coefficient is dropped, which leaves order 0 and so the same refusal as a
  // single coefficient.
  EXPECT_EQ(asymptotics_from_recurrence(e.ids({I(1), I(0)}), e.n, std::nullopt, 0, e.pool).error().code(),
            "E-ASYMPT-001");
  // Two trailing zeros are dropped, leaving u(n+1) = 2u(n) of order 1.
  auto trimmed = asymptotics_from_recurrence(e.ids({I(-2), I(1), I(0), I(0)}), e.n, std::nullopt, 0, e.pool);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->order, 1u);
  // A coefficient sin(n) is not a polynomial in n and is refused under a code of its own.
  EXPECT_EQ(asymptotics_from_recurrence(e.ids({e.pool.func("sin", {e.n}), I(1)}), e.n, std::nullopt, 0, e.pool)
                .error()
                .code(),
            "E-ASYMPT-005");
}

}  // namespace
}  // namespace tessaryn::asymptotics::asymptotics_test
