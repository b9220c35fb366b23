// The Risch differential equation over Q(x): solutions substituted back
// exactly, "no solution" cases derived by hand, refusals at the named caps
// and on budget stops (never reported as "no solution"), and the exact
// linear solve.
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.h"
#include "cad/cad.h"
#include "flint/qmat.h"
#include "integrate/risch/rde.h"
#include "poly/errors.h"
#include "poly/ratfn.h"
#include "support.h"

namespace tessaryn::rde_test {
namespace {

using namespace risch_test;
using namespace rational_rde;

RatFn F(const RatUniPoly& n, const RatUniPoly& d) { return RatFn::make(n, d); }

RatFn deriv(const RatFn& y) {
  // (n'd − n d') / d².
  return RatFn::make(qgcd::sub(qgcd::mul_charged(qgcd::derivative(y.num), y.den),
                               qgcd::mul_charged(y.num, qgcd::derivative(y.den))),
                     qgcd::mul_charged(y.den, y.den));
}

// y' + f·y.
RatFn apply(const RatFn& f, const RatFn& y) { return RatFn::add(deriv(y), RatFn::mul(f, y)); }

// A Solved answer satisfies the equation exactly and is in canonical form.
void expect_solves(const RdeOutcome& o, const RatFn& f, const RatFn& g) {
  ASSERT_TRUE(o.is_solved());
  ASSERT_FALSE(o.den.empty());
  EXPECT_EQ(o.den.back(), q(1));
  EXPECT_EQ(qgcd::gcd(o.num, o.den), Pi({1}));
  EXPECT_EQ(apply(f, F(o.num, o.den)), g);
}

TEST(RischRde, WorkedSolutions) {
  struct Case {
    RatUniPoly fn, fd, gn, gd, yn, yd;
  };
  const std::vector<Case> cases{
      {Pi({1}), Pi({1}), Pi({1}), Pi({1}), Pi({1}), Pi({1})},                    // y' + y = 1
      {Pi({1}), Pi({0, 1}), Pi({1}), Pi({1}), P({q(0), q(1, 2)}), Pi({1})},      // f = 1/x: y = x/2
      {Pi({}), Pi({1}), Pi({1}), Pi({1}), Pi({0, 1}), Pi({1})},                  // y' = 1
      {Pi({}), Pi({1}), Pi({-1}), Pi({0, 0, 1}), Pi({1}), Pi({0, 1})},           // y' = −1/x²
      {Pi({2}), Pi({0, 1}), Pi({2}), Pi({0, 1}), Pi({1}), Pi({1})},              // f = 2/x, g = 2/x: y = 1 chosen
  };
  for (const Case& c : cases) {
    RdeOutcome o = solve_rde(c.fn, c.fd, c.gn, c.gd);
    expect_solves(o, F(c.fn, c.fd), F(c.gn, c.gd));
  }
  RdeOutcome o = solve_rde(Pi({1}), Pi({0, 1}), Pi({1}), Pi({1}));
  EXPECT_EQ(o.num, P({q(0), q(1, 2)}));
  EXPECT_EQ(o.den, Pi({1}));
  RdeOutcome p = solve_polynomial_part(Pi({}), Pi({-1}), Pi({0, 0, 1}));
  EXPECT_EQ(p.num, Pi({1}));
  EXPECT_EQ(p.den, Pi({0, 1}));
  // Zero numerator of g: y = 0 whatever the denominator.
  for (RdeOutcome z : {solve_rde(Pi({1}), Pi({0, 1}), Pi({0, 0}), Pi({0})),
                       solve_polynomial_part(Pi({}), Pi({0, 0}), Pi({}))}) {
    ASSERT_TRUE(z.is_solved());
    EXPECT_TRUE(z.num.empty());
    EXPECT_EQ(z.den, Pi({1}));
  }
}

// Each equation has no rational solution (argument in the comment).
TEST(RischRde, NoSolutionCases) {
  struct Case {
    RatUniPoly fn, fd, gn, gd;
  };
  const std::vector<Case> cases{
      // y' − y/x = 1: (y/x)' = 1/x, y = x(log x + C).
      {Pi({-1}), Pi({0, 1}), Pi({1}), Pi({1})},
      // y' = 1/x: y = log x + C.
      {Pi({}), Pi({1}), Pi({1}), Pi({0, 1})},
      // y' + y/x = 1/x²: (xy)' = 1/x, xy = log x + C.
      {Pi({1}), Pi({0, 1}), Pi({1}), Pi({0, 0, 1})},
      // y' + y = 1/x: a pole of y at 0 would give g a double pole, so y is a
      // polynomial, and then y' + y is a polynomial.
      {Pi({1}), Pi({1}), Pi({1}), Pi({0, 1})},
      // y' + 2x·y = 1: a polynomial y of degree n gives degree n + 1 ≥ 1 on
      // the left; a pole of y would stay a pole.
      {Pi({0, 2}), Pi({1}), Pi({1}), Pi({1})},
      // y' + y/(x² + 1) = 1/(x² + 1): y = 1 works... shifted to g = x/(x²+1):
      // f has no simple pole with a positive integer residue over Q(x)
      // (the residues ∓i/2 are not integers), h = 1, deg y ≤ −1 + 1 = 0,
      // y = c gives c/(x²+1) ≠ x/(x²+1).
      {Pi({1}), Pi({1, 0, 1}), Pi({0, 1}), Pi({1, 0, 1})},
  };
  for (const Case& c : cases) {
    RdeOutcome o = solve_rde(c.fn, c.fd, c.gn, c.gd);
    EXPECT_TRUE(o.is_no_solution()) << "kind " << static_cast<int>(o.kind);
  }
  EXPECT_TRUE(solve_polynomial_part(Pi({}), Pi({1}), Pi({0, 1})).is_no_solution());
}

TEST(RischRde, RefusalsAtTheNamedCaps) {
  auto refused_with = [](const RdeOutcome& o, AlgRdeError e) {
    return o.is_refused() && !o.budget && o.error == e;
  };
  EXPECT_TRUE(refused_with(solve_rde(Pi({1}), Pi({0, 0}), Pi({1}), Pi({1})), AlgRdeError::ZeroDenominator));
  EXPECT_TRUE(refused_with(solve_rde(Pi({1}), Pi({0, 1}), Pi({1}), Pi({0})), AlgRdeError::ZeroDenominator));
  EXPECT_TRUE(refused_with(solve_polynomial_part(Pi({}), Pi({1}), Pi({0})), AlgRdeError::ZeroDenominator));
  // Residue 1025 exceeds the residue cap; 1024 passes it and meets the
  // ansatz cap (q = x^1024).
  EXPECT_TRUE(refused_with(solve_rde(Pi({1025}), Pi({0, 1}), Pi({1}), Pi({1})), AlgRdeError::ResidueBoundTooLarge));
  EXPECT_TRUE(refused_with(solve_rde(Pi({1024}), Pi({0, 1}), Pi({1}), Pi({1})), AlgRdeError::AnsatzTooLarge));
  EXPECT_TRUE(refused_with(solve_rde(Pi({-(1L << 40)}), Pi({0, 1}), Pi({1}), Pi({1})),
                           AlgRdeError::ResidueBoundTooLarge));
  // Residue −600 at 0: y ~ x^600 at infinity is admissible, so the degree
  // bound reaches the ansatz cap; this is a refusal, not "no solution".
  EXPECT_TRUE(refused_with(solve_rde(Pi({-600}), Pi({0, 1}), Pi({1}), Pi({1})), AlgRdeError::AnsatzTooLarge));
  // y' = g with g of degree 510: the bound max(deg g, 0) + 2 is 512 (refused);
  // with degree 509 it is 511 and y = x^510/510 is found.
  RatUniPoly x510(511), x509(510);
  x510.back() = q(1);
  x509.back() = q(1);
  EXPECT_TRUE(refused_with(solve_polynomial_part(Pi({}), x510, Pi({1})), AlgRdeError::AnsatzTooLarge));
  RdeOutcome big = solve_polynomial_part(Pi({}), x509, Pi({1}));
  ASSERT_TRUE(big.is_solved());
  EXPECT_EQ(qgcd::degree(big.num), 510);
  EXPECT_EQ(big.num.back(), q(1, 510));
  // A residue of −300 gives a degree bound of 300 < 512: solved.
  expect_solves(solve_rde(Pi({-300}), Pi({0, 1}), Pi({1}), Pi({1})), F(Pi({-300}), Pi({0, 1})), RatFn::from_i64(1));

  for (AlgRdeError e : {AlgRdeError::ZeroDenominator, AlgRdeError::ResidueBoundTooLarge,
                        AlgRdeError::AnsatzTooLarge, AlgRdeError::CheckFailed, AlgRdeError::NoCompleteBound,
                        AlgRdeError::NotProvedIrreducible, AlgRdeError::Stopped}) {
    const std::string_view t = fmt(e);
    EXPECT_FALSE(t.empty());
    EXPECT_NE(t.back(), '.');
  }
  EXPECT_EQ(fmt(AlgRdeError::AnsatzTooLarge), "the RDE ansatz exceeds the internal size cap");
  EXPECT_EQ(fmt(AlgRdeError::ZeroDenominator), "malformed input (zero denominator)");
}

// The refusal texts of the Risch equation solvers, kind by kind in their
// declared order, next to the resultant failure's texts, which the CAD error
// shows for its resultant variant. (The lattice error's debugging rendering,
// built with them, is checked kind by kind with the lattice code.)
TEST(NeighbouringErrorTexts, RdeRefusalsAndResultantFailures) {
  struct Refusal {
    AlgRdeError kind;
    uint8_t value;
    const char* text;
  };
  const Refusal refusals[] = {
      {AlgRdeError::ZeroDenominator, 0, "malformed input (zero denominator)"},
      {AlgRdeError::ResidueBoundTooLarge, 1,
       "the integer-residue search needed for the denominator bound exceeds the internal cap"},
      {AlgRdeError::AnsatzTooLarge, 2, "the RDE ansatz exceeds the internal size cap"},
      {AlgRdeError::CheckFailed, 3, "the candidate solution failed the exact substitution check"},
      {AlgRdeError::NoCompleteBound, 4,
       "no provably complete denominator/degree bound is available for this coupled equation over an algebraic "
       "extension"},
      {AlgRdeError::NotProvedIrreducible, 5,
       "the minimal polynomial of the algebraic generator was not proved irreducible over \u211a(x)"},
      {AlgRdeError::Stopped, 6, "the budget stopped the solver"},
  };
  static_assert(sizeof(AlgRdeError) == 1);
  for (const Refusal& r : refusals) {
    EXPECT_EQ(static_cast<uint8_t>(r.kind), r.value) << r.text;
    EXPECT_EQ(fmt(r.kind), r.text);
    // A refused outcome keeps its kind.
    EXPECT_EQ(RdeOutcome::refused(r.kind).error, r.kind);
    EXPECT_TRUE(RdeOutcome::refused(r.kind).is_refused());
  }

  using poly::ConversionError;
  using poly::ResultantError;
  using cad::CadError;
  EXPECT_EQ(ResultantError::flint_failure().message(), "FLINT resultant computation failed (E-RES-003)");
  for (const ConversionError& e : {ConversionError::unexpected_symbol("z"), ConversionError::negative_exponent(),
                                   ConversionError::unsupported_function("sin")}) {
    EXPECT_EQ(ResultantError::not_polynomial(e).message(), "not a polynomial: " + e.message());
    EXPECT_EQ(CadError::resultant(ResultantError::not_polynomial(e)).message(), "not a polynomial: " + e.message());
  }
  EXPECT_EQ(CadError::resultant(ResultantError::flint_failure()).message(),
            "FLINT resultant computation failed (E-RES-003)");
  EXPECT_EQ(ResultantError::not_polynomial(ConversionError::unexpected_symbol("z")).message(),
            "not a polynomial: unexpected free symbol 'z' in polynomial expression");
}

TEST(RischRde, BudgetStopIsARefusalNotNoSolution) {
  budget::request_cancel();
  RdeOutcome a = solve_rde(Pi({-1}), Pi({0, 1}), Pi({1}), Pi({1}));          // otherwise "no solution"
  RdeOutcome b = solve_rde(Pi({1}), Pi({0, 1}), Pi({1}), Pi({1}));           // otherwise solved
  RdeOutcome c = solve_polynomial_part(Pi({}), Pi({1}), Pi({0, 1}));         // otherwise "no solution"
  budget::clear_cancel();
  for (const RdeOutcome& o : {a, b, c}) {
    ASSERT_TRUE(o.is_refused());
    ASSERT_TRUE(o.budget.has_value());
    EXPECT_EQ(o.budget->kind(), budget::BudgetError::Kind::Cancelled);
  }
  EXPECT_TRUE(budget::take_refusal().has_value());
  EXPECT_TRUE(solve_rde(Pi({-1}), Pi({0, 1}), Pi({1}), Pi({1})).is_no_solution());
  // A refusal already pending (as a product without an error channel leaves
  // it) is an earlier stop of the same call: each solver answers it.
  const budget::BudgetError pending = budget::BudgetError::Steps{1, 2};
  for (int which = 0; which < 3; ++which) {
    budget::record_refusal(pending);
    const RdeOutcome o = which == 0   ? solve_rde(Pi({-1}), Pi({0, 1}), Pi({1}), Pi({1}))
                         : which == 1 ? solve_rde(Pi({1}), Pi({0, 1}), Pi({1}), Pi({1}))
                                      : solve_polynomial_part(Pi({}), Pi({1}), Pi({0, 1}));
    const std::optional<budget::BudgetError> taken = budget::take_refusal();
    ASSERT_TRUE(o.is_refused()) << which;
    ASSERT_TRUE(o.budget.has_value()) << which;
    EXPECT_EQ(*o.budget, pending) << which;
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, pending);
  }
}

TEST(RischRde, RandomSolvableEquationsAreSolvedExactly) {
  std::mt19937 rng(2027);
  std::uniform_int_distribution<long> c(-5, 5);
  auto rand_poly = [&](int deg) {
    RatUniPoly p;
    for (int i = 0; i <= deg; ++i) p.push_back(q(c(rng), 1 + (c(rng) & 1)));
    if (p.back().is_zero()) p.back() = q(1);
    return p;
  };
  int solved = 0;
  for (int round = 0; round < 120; ++round) {
    // f with simple poles whose residues are often positive integers, and y
    // with poles there and elsewhere.
    RatFn f;
    switch (round % 4) {
      case 0: f = F(rand_poly(round % 3), Pi({1})); break;
      case 1: f = F(Pi({(round % 3) + 1}), Pi({-(round % 5), 1})); break;
      case 2: f = F(rand_poly(1), qgcd::mul_charged(Pi({1, 1}), Pi({-2, 0, 1}))); break;
      default: f = RatFn::add(F(Pi({2}), Pi({0, 1})), F(rand_poly(0), Pi({1, 0, 0, 1}))); break;
    }
    RatFn y = F(rand_poly(round % 4), qgcd::mul_charged(rand_poly(1), round % 2 ? rand_poly(1) : Pi({0, 0, 1})));
    if (round % 7 == 0) y = F(rand_poly(3), Pi({1}));
    const RatFn g = apply(f, y);
    RdeOutcome o = solve_rde(f.num, f.den, g.num, g.den);
    if (o.is_refused()) {
      EXPECT_FALSE(o.budget.has_value());
      EXPECT_TRUE(o.error == AlgRdeError::AnsatzTooLarge || o.error == AlgRdeError::ResidueBoundTooLarge)
          << fmt(o.error);
      continue;
    }
    expect_solves(o, f, g);
    ++solved;
  }
  EXPECT_GT(solved, 100);

  // Poles of y of order k exactly where f has a simple pole of residue k:
  // there y' and f·y cancel, and only the weak normaliser finds the pole.
  for (long k = 1; k <= 4; ++k) {
    for (long a = -2; a <= 2; ++a) {
      const RatUniPoly lin = Pi({-a, 1});
      const RatFn f = RatFn::add(F(Pi({k}), lin), F(rand_poly(a & 1), Pi({1})));
      RatUniPoly den = Pi({1});
      for (long i = 0; i < k; ++i) den = qgcd::mul_charged(den, lin);
      RatUniPoly yn = rand_poly(2);
      if (yn[0] == q(0)) yn[0] = q(1);
      RatFn y = F(yn, den);
      if (qgcd::degree(y.den) != k) continue;
      const RatFn g = apply(f, y);
      expect_solves(solve_rde(f.num, f.den, g.num, g.den), f, g);
    }
  }
}

TEST(RischLinear, ExactGaussJordan) {
  auto s0 = qmat::solve({}, {}, 3);
  ASSERT_TRUE(s0 && *s0);
  EXPECT_EQ(**s0, Pi({0, 0, 0}));
  auto bad = qmat::solve({Pi({0, 0}), Pi({1, 1})}, Pi({1, 2}), 2);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->has_value());
  // x + y = 2 alone: the free variable y is 0.
  auto under = qmat::solve({Pi({1, 1})}, Pi({2}), 2);
  ASSERT_TRUE(under && *under);
  EXPECT_EQ(**under, Pi({2, 0}));
  // Pivot on a later row: 0·a + b = 1, a + b = 3.
  auto swap = qmat::solve({Pi({0, 1}), Pi({1, 1})}, Pi({1, 3}), 2);
  ASSERT_TRUE(swap && *swap);
  EXPECT_EQ(**swap, Pi({2, 1}));

  std::mt19937 rng(11);
  std::uniform_int_distribution<long> c(-4, 4);
  for (int round = 0; round < 40; ++round) {
    const std::size_t n = 1 + round % 6;
    std::vector<std::vector<Rational>> a(n + 1, std::vector<Rational>(n));
    std::vector<Rational> x(n), b(n + 1);
    for (auto& v : x) v = q(c(rng), 1 + (c(rng) & 3));
    for (std::size_t i = 0; i <= n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        a[i][j] = q(c(rng));
        b[i] += a[i][j] * x[j];
      }
    }
    auto s = qmat::solve(a, b, n);
    ASSERT_TRUE(s && *s);
    for (std::size_t i = 0; i <= n; ++i) {
      Rational lhs;
      for (std::size_t j = 0; j < n; ++j) lhs += a[i][j] * (**s)[j];
      EXPECT_EQ(lhs, b[i]);
    }
    b[0] += q(1);  // an overdetermined row made inconsistent, unless row 0 depends on nothing
    auto t = qmat::solve(a, b, n);
    ASSERT_TRUE(t);
    if (t->has_value()) {
      Rational lhs;
      for (std::size_t j = 0; j < n; ++j) lhs += a[0][j] * (**t)[j];
      EXPECT_EQ(lhs, b[0]);
    }
  }
}

}  // namespace
}  // namespace tessaryn::rde_test
