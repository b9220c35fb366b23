// The sparse modular gcd against FLINT's dense multivariate gcd, with
// leading coefficients other than +-1, common contents and random sparse
// inputs, and its refusals.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/pool.h"
#include "modular/gcd_sparse.h"
#include "../support/budget_stops.h"

namespace tessaryn::interp::gcd_sparse_test {
namespace {

using poly::MultiPoly;

struct Gcd : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId w = pool.symbol("w", Domain::Real);
  ExprId i(long v) { return pool.integer(Integer(v)); }
  MultiPoly M(ExprId e, std::vector<ExprId> vars) {
    auto r = MultiPoly::from_expr(e, std::move(vars), pool);
    if (!r) panic("conversion failed");
    return std::move(*r);
  }
  std::string S(const MultiPoly& p) { return MultiPoly::to_string(p, &pool); }
  // The dense reference: FLINT's gcd, primitive, lex-leading coefficient positive.
  MultiPoly dense(const MultiPoly& a, const MultiPoly& b) {
    MultiPoly g = *MultiPoly::gcd(a, b);
    g = MultiPoly::primitive_part(g);
    if (!g.terms.empty() && g.terms.back().coeff.sign() < 0) g = MultiPoly::neg(std::move(g));
    return g;
  }
  MultiPoly random_poly(std::mt19937_64& rng, std::vector<ExprId> vars, int terms, uint32_t deg, long coeff) {
    std::vector<ExprId> parts;
    for (int t = 0; t < terms; ++t) {
      std::vector<ExprId> f{i(static_cast<long>(rng() % (2 * coeff + 1)) - coeff)};
      for (ExprId v : vars) f.push_back(pool.pow(v, i(static_cast<long>(rng() % (deg + 1)))));
      parts.push_back(pool.mul(std::move(f)));
    }
    return M(pool.add(std::move(parts)), std::move(vars));
  }
};

TEST_F(Gcd, TheExampleAndTheRefusals) {
  const MultiPoly f = M(pool.mul({pool.add({x, i(-1)}), pool.add({x, y})}), {x, y});
  const MultiPoly g = M(pool.mul({pool.add({x, i(1)}), pool.add({x, y})}), {x, y});
  auto r = gcd_sparse(f, g, 4, 3, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(S(*r), "y + x");
  auto mixed = gcd_sparse(f, M(pool.add({x, y}), {y, x}), 4, 3, 0);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().code(), "E-INTERP-010");
  EXPECT_EQ(mixed.error().message(), "polynomials have incompatible variable lists");
  const MultiPoly m2x = M(pool.mul({i(-2), x}), {x, y}), zero = M(i(0), {x, y});
  EXPECT_EQ(S(*gcd_sparse(zero, m2x, 4, 3, 0)), "-2x");
  EXPECT_EQ(S(*gcd_sparse(m2x, zero, 4, 3, 0)), "-2x");
}

// The refusals the example inputs cannot reach, word for word: the two
// failures inside the interpolation, on their own and as the gcd's inner
// error, and the failed CRT lift.
TEST(SparseRefusalTexts, InterpolationAndLifting) {
  const SparseInterpError roots = SparseInterpError::RootsNotFound{};
  const SparseInterpError vandermonde = SparseInterpError::SingularVandermonde{};
  const std::string roots_text =
      "could not find the expected number of roots in F_p; the prime may be too small or the oracle is inconsistent";
  const std::string vandermonde_text = "Vandermonde system is singular; try a different seed or a larger prime";
  EXPECT_EQ(roots.code(), "E-INTERP-003");
  EXPECT_EQ(roots.message(), roots_text);
  EXPECT_EQ(vandermonde.code(), "E-INTERP-004");
  EXPECT_EQ(vandermonde.message(), vandermonde_text);
  struct Case {
    SparseGcdError error;
    const char* code;
    std::string text;
  };
  const Case cases[] = {
      {SparseGcdError::Interpolation{roots}, "E-INTERP-011", "interpolation step failed: " + roots_text},
      {SparseGcdError::Interpolation{vandermonde}, "E-INTERP-011", "interpolation step failed: " + vandermonde_text},
      {SparseGcdError::Interpolation{SparseInterpError::InvalidPrime{9}}, "E-INTERP-011",
       "interpolation step failed: invalid prime 9: must be a prime ≥ 3"},
      {SparseGcdError::Crt{"no modulus left"}, "E-INTERP-012", "CRT lifting failed: no modulus left"},
      {SparseGcdError::Crt{""}, "E-INTERP-012", "CRT lifting failed: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST_F(Gcd, LeadingCoefficientsOtherThanOne) {
  // The monic image of the gcd is x + y/2: scaling by gcd(lc f, lc g) = 4
  // lifts 2x + y.
  const ExprId h = pool.add({pool.mul({i(2), x}), y});
  const MultiPoly f = M(pool.mul({h, pool.add({x, i(-1)}), i(2)}), {x, y});
  const MultiPoly g = M(pool.mul({h, pool.add({x, i(1)}), i(2)}), {x, y});
  EXPECT_EQ(S(*gcd_sparse(f, g, 4, 3, 0)), "y + 2x");
  // A leading coefficient that is a polynomial in the other variables, and
  // a common content in them: gcd = (y + 1) (y x^2 + 3 z x + 1).
  const ExprId c = pool.add({y, i(1)});
  const ExprId gg = pool.add({pool.mul({y, pool.pow(x, i(2))}), pool.mul({i(3), z, x}), i(1)});
  const MultiPoly a = M(pool.mul({c, gg, pool.add({pool.mul({z, x}), i(5)})}), {x, y, z});
  const MultiPoly b = M(pool.mul({c, c, gg, pool.add({pool.mul({y, y, x}), z, i(-2)})}), {x, y, z});
  auto r = gcd_sparse(a, b, 8, 4, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(S(*r), S(dense(a, b)));
  // Coprime inputs give 1.
  EXPECT_EQ(S(*gcd_sparse(M(pool.add({x, y}), {x, y}), M(pool.add({x, i(-1)}), {x, y}), 4, 3, 0)), "1");
  // One variable: contents and leading coefficients are integers.
  const MultiPoly u = M(pool.mul({i(6), pool.add({pool.mul({i(3), x}), i(2)}), pool.add({x, i(4)})}), {x});
  const MultiPoly v = M(pool.mul({i(4), pool.add({pool.mul({i(3), x}), i(2)}), pool.add({x, i(-4)})}), {x});
  EXPECT_EQ(S(*gcd_sparse(u, v, 4, 3, 0)), "2 + 3x");
}

TEST_F(Gcd, EqualsTheDenseGcdOnRandomSparseInputs) {
  std::mt19937_64 rng(2024);
  for (int round = 0; round < 24; ++round) {
    std::vector<ExprId> vars{x, y, z, w};
    vars.resize(2 + round % 3);
    const MultiPoly gg = random_poly(rng, vars, 3 + round % 4, 4, 9);
    if (gg.is_zero()) continue;
    const MultiPoly a = MultiPoly::mul_owned(gg, random_poly(rng, vars, 4, 3, 20));
    const MultiPoly b = MultiPoly::mul_owned(gg, random_poly(rng, vars, 4, 3, 20));
    if (a.is_zero() || b.is_zero()) continue;
    auto r = gcd_sparse(a, b, 40, 12, round);
    ASSERT_TRUE(r) << "round " << round << ": " << r.error().message();
    EXPECT_EQ(S(*r), S(dense(a, b))) << "round " << round;
  }
}

TEST_F(Gcd, TooSmallABoundNeverGivesAWrongGcd) {
  // A gcd whose coefficient of x^0 has five terms in y, z: with a term bound
  // of 2 the interpolation cannot succeed, and no unchecked candidate comes
  // back.
  const ExprId gg = pool.add({x, y, z, pool.mul({y, z}), pool.pow(y, i(3)), pool.pow(z, i(2))});
  const MultiPoly a = M(pool.mul({gg, pool.add({x, i(2)})}), {x, y, z});
  const MultiPoly b = M(pool.mul({gg, pool.add({x, y, i(-3)})}), {x, y, z});
  auto r = gcd_sparse(a, b, 2, 3, 0);
  if (r) {
    EXPECT_EQ(S(*r), S(dense(a, b)));
  } else {
    EXPECT_TRUE(r.error().code() == "E-INTERP-011" || r.error().code() == "E-INTERP-012") << r.error().message();
    if (r.error().code() == "E-INTERP-011") {
      EXPECT_EQ(r.error().message().rfind("interpolation step failed: ", 0), 0u);
    }
  }
  // With enough room the same inputs work.
  EXPECT_EQ(S(*gcd_sparse(a, b, 8, 3, 0)), S(dense(a, b)));
}

TEST_F(Gcd, UnluckyAnchorsAreNotReturned) {
  // At an anchor y = a with a^2 = 1 (mod p) the cofactors x + 1 and x + y^2
  // become equal, so the image there has degree 2 instead of 1; with term
  // and degree bounds that start the primes at 11, such anchors come up
  // often (2 residues in 10). Over many seeds every answer is the gcd.
  const ExprId y2 = pool.pow(y, i(2));
  for (long lead : {1L, 3L, -2L}) {
    const ExprId h = pool.add({pool.mul({i(lead), x}), y});
    const MultiPoly f = M(pool.mul({h, pool.add({x, i(1)})}), {x, y});
    const MultiPoly g = M(pool.mul({h, pool.add({x, y2})}), {x, y});
    const std::string expect = S(dense(f, g));
    for (uint64_t seed = 0; seed < 48; ++seed) {
      auto r = gcd_sparse(f, g, 4, 3, seed);
      ASSERT_TRUE(r) << "lead " << lead << " seed " << seed << ": " << r.error().message();
      EXPECT_EQ(S(*r), expect) << "lead " << lead << " seed " << seed;
    }
  }
}

// A stop is Stopped carrying the refusal, never a failed CRT lift or
// interpolation: one variable and several, for a frame spent before the
// call, a cancel, and every step limit that stops the gcd part way.
TEST_F(Gcd, EveryStopIsTheStoppedValue) {
  std::mt19937_64 rng(7);
  const std::vector<ExprId> vars{x, y, z};
  const MultiPoly gg = random_poly(rng, vars, 6, 4, 9);
  const MultiPoly a = MultiPoly::mul_owned(gg, random_poly(rng, vars, 5, 3, 20));
  const MultiPoly b = MultiPoly::mul_owned(gg, random_poly(rng, vars, 5, 3, 20));
  const MultiPoly ux = M(pool.mul({pool.add({pool.pow(x, i(3)), i(-7)}), pool.add({x, i(5)})}), {x});
  const MultiPoly vx = M(pool.mul({pool.add({pool.pow(x, i(3)), i(-7)}), pool.add({x, i(-2)})}), {x});
  const std::vector<std::function<std::expected<MultiPoly, SparseGcdError>()>> calls = {
      [&] { return gcd_sparse(a, b, 40, 12, 3); },
      [&] { return gcd_sparse(ux, vx, 4, 4, 0); },
  };
  for (const auto& call : calls) ASSERT_TRUE(call());
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    for (const auto& call : calls) {
      stop.begin();
      auto r = call();
      stop.end();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      ASSERT_TRUE(refusal) << stop.code;
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), SparseGcdError::Kind::Stopped) << r.error().message();
      ASSERT_NE(r.error().budget_refusal(), nullptr);
      EXPECT_EQ(*r.error().budget_refusal(), *refusal);
      EXPECT_EQ(r.error().code(), stop.code);
    }
  }
  EXPECT_GT(testing_support::sweep_step_limits(5000, calls[0]), 5);
  EXPECT_GT(testing_support::sweep_step_limits(200, calls[1]), 2);
}

TEST_F(Gcd, EvaluationInTheFirstVariable) {
  modular::MultiPolyFp q;
  q.vars = {x, y, z};
  q.modulus = 7;
  q.terms = {{{}, 1}, {{2, 1}, 3}, {{1, 0, 1}, 2}};  // 1 + 3 x^2 y + 2 x z
  EXPECT_EQ(eval_first_var(q, std::vector<uint64_t>{2, 3}), (FpPoly{1, 6, 6}));
  // A variable without a value counts as 0.
  EXPECT_EQ(eval_first_var(q, std::vector<uint64_t>{2}), (FpPoly{1, 0, 6}));
  modular::MultiPolyFp zero;
  zero.modulus = 7;
  EXPECT_EQ(eval_first_var(zero, {}), (FpPoly{0}));
}

}  // namespace
}  // namespace tessaryn::interp::gcd_sparse_test
