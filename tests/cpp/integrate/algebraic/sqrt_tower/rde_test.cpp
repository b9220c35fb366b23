// The Risch equation b' + (P'/(2P))·b = B: solutions are found for every B
// built as (b·√P)'/√P from a known b, the proofs of no solution hold on
// hand-checked cases, and the refusals (non-squarefree or constant P, a
// degree bound above the cap) give no verdict.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "../../../support/budget_stops.h"
#include "budget/budget.h"
#include "flint/qmat.h"
#include "integrate/algebraic/sqrt_tower/sqrt_rde.h"
#include "poly/ratfn.h"

namespace tessaryn::rde_test {
namespace {

using sqrt_rde::SqrtRdeResult;
using K = SqrtRdeResult::Kind;

RatUniPoly Q(std::initializer_list<long> c) {
  RatUniPoly p;
  for (long v : c) p.push_back(Rational(v, 1));
  return qgcd::trimmed(p);
}

// B = b' + P'/(2P)·b for b = q/h.
RatFn weight_of(const RatUniPoly& P, const RatFn& b) {
  const RatFn db = RatFn::add(RatFn::make(qgcd::derivative(b.num), b.den),
                              RatFn::neg(RatFn::mul(b, RatFn::make(qgcd::derivative(b.den), b.den))));
  const RatFn f = RatFn::make(qgcd::derivative(P), qgcd::scale(P, Rational(2, 1)));
  return RatFn::add(db, RatFn::mul(f, b));
}

TEST(SqrtRde, RecoversKnownAlgebraicParts) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-5, 5);
  const RatUniPoly radicands[] = {Q({1, 0, 0, 1}), Q({-1, 1, 0, 0, 2}), Q({0, 1}), Q({1, 0, 1}),
                                  Q({3, -1, 0, 1, 0, 1})};
  int solved = 0;
  for (const RatUniPoly& P : radicands) {
    for (int trial = 0; trial < 6; ++trial) {
      RatUniPoly q, h{Rational(1, 1)};
      for (int i = 0; i < 1 + trial % 4; ++i) q.push_back(Rational(coef(rng), 1));
      if (trial % 2) h = Q({coef(rng) == 0 ? 2 : 3, 1});  // a pole at a non-branch or branch point
      if (trial % 3 == 2) h = qgcd::mul_charged(h, Q({1, 0, 1}));
      const RatFn b = RatFn::make(qgcd::trimmed(q), h);
      const RatFn B = weight_of(P, b);
      const SqrtRdeResult r = sqrt_rde::solve_sqrt_rde(P, B.num, B.den);
      auto show = [](const RatUniPoly& v) {
        std::string o;
        for (const auto& c : v) o += c.to_string() + " ";
        return o;
      };
      ASSERT_EQ(r.kind, K::Solved) << "P = " << show(P) << " b = " << show(b.num) << "/ " << show(b.den);
      EXPECT_EQ(RatFn::make(r.q, r.h), b);
      ++solved;
    }
  }
  EXPECT_EQ(solved, 30);
  // The hand examples: b = x for (3/2)·√x and for (2x² + 1)/(x² + 1)·√(x² + 1).
  auto r1 = sqrt_rde::solve_sqrt_rde(Q({0, 1}), Q({3}), Q({2}));
  EXPECT_EQ(r1.kind, K::Solved);
  EXPECT_EQ(RatFn::make(r1.q, r1.h), RatFn::make(Q({0, 1}), Q({1})));
  auto r2 = sqrt_rde::solve_sqrt_rde(Q({1, 0, 1}), Q({1, 0, 2}), Q({1, 0, 1}));
  EXPECT_EQ(RatFn::make(r2.q, r2.h), RatFn::make(Q({0, 1}), Q({1})));
  auto r0 = sqrt_rde::solve_sqrt_rde(Q({1, 0, 0, 1}), {}, Q({1}));
  EXPECT_EQ(r0.kind, K::Solved);
  EXPECT_TRUE(r0.q.empty());
}

// A budget stop is no verdict carrying the refusal (the one left pending),
// under each way of stopping and under every step limit: a run answers what
// the unstopped run answers, or stops; never a proof or a solution while a
// refusal is pending.
TEST(SqrtRde, BudgetStopIsUndecidedWithTheRefusal) {
  struct Case {
    const char* what;
    RatUniPoly P, A, E;
  };
  RatUniPoly high(200);
  high.back() = Rational(3, 1);
  const Case cases[] = {
      {"solved, b = x", Q({1, 0, 1}), Q({1, 0, 2}), Q({1, 0, 1})},
      {"no solution", Q({1, 0, 0, 1}), Q({1}), Q({1})},
      {"degree bound 200", Q({1, 0, 0, 1}), high, Q({1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    using Call = std::function<std::optional<budget::BudgetError>()>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"solve_sqrt_rde", [&] {
           const SqrtRdeResult r = sqrt_rde::solve_sqrt_rde(c.P, c.A, c.E);
           if (r.refusal) {
             EXPECT_EQ(r.kind, K::Undecided);
           }
           return r.refusal;
         }},
    };
    testing_support::expect_refusal_under_every_way(calls);
    const SqrtRdeResult want = sqrt_rde::solve_sqrt_rde(c.P, c.A, c.E);
    int stops = 0;
    for (std::uint64_t steps = 1; steps <= 400; steps += steps < 40 ? 1 : steps / 4) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const SqrtRdeResult got = sqrt_rde::solve_sqrt_rde(c.P, c.A, c.E);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (got.refusal) {
        EXPECT_EQ(got.kind, K::Undecided) << steps;
        EXPECT_EQ(got.refusal, pending) << steps;
        ++stops;
        continue;
      }
      EXPECT_FALSE(pending.has_value()) << steps << ": answered while " << pending->message();
      EXPECT_EQ(got.kind, want.kind) << steps;
      EXPECT_EQ(got.q, want.q) << steps;
      EXPECT_EQ(got.h, want.h) << steps;
    }
    EXPECT_GT(stops, 0);
  }
}

TEST(SqrtRde, NoSolutionAndRefusals) {
  // √(x³ + 1) and 1/(x − 1)²·√x have no algebraic part: for the first, the
  // leading terms 2·(n − 0)·x^(n+2) + 3·x^(n+2) never vanish, so deg L(q) =
  // deg q + 2 ≠ 0 = deg(2P·1); for the second L(q) = R = 2x is inconsistent.
  EXPECT_EQ(sqrt_rde::solve_sqrt_rde(Q({1, 0, 0, 1}), Q({1}), Q({1})).kind, K::NoSolution);
  EXPECT_EQ(sqrt_rde::solve_sqrt_rde(Q({0, 1}), Q({1}), Q({1, -2, 1})).kind, K::NoSolution);
  // A simple pole away from the branch points has no rational b.
  EXPECT_EQ(sqrt_rde::solve_sqrt_rde(Q({1, 0, 0, 1}), Q({1}), Q({-2, 1})).kind, K::NoSolution);
  EXPECT_EQ(sqrt_rde::solve_sqrt_rde(Q({0, 0, 1, 1}), Q({1}), Q({1})).kind, K::Undecided);  // x²(x + 1)
  EXPECT_EQ(sqrt_rde::solve_sqrt_rde(Q({5}), Q({1}), Q({1})).kind, K::Undecided);
  EXPECT_EQ(sqrt_rde::solve_sqrt_rde(Q({0, 1}), Q({1}), {}).kind, K::Undecided);
  // The degree bound: P = x, B = x^(k−1) gives R = 2x^k and N = k; with
  // k = 512 it is solved (b = 2x^k/(2k + 1)), with k = 513 refused.
  for (long k : {512L, 513L}) {
    RatUniPoly B(static_cast<std::size_t>(k));
    B.back() = Rational(1, 1);
    auto r = sqrt_rde::solve_sqrt_rde(Q({0, 1}), B, Q({1}));
    if (k == 512) {
      ASSERT_EQ(r.kind, K::Solved);
      ASSERT_EQ(qgcd::degree(r.q), k);
      EXPECT_EQ(r.q.back(), Rational(2, 2 * k + 1));
    } else {
      EXPECT_EQ(r.kind, K::Undecided);
    }
  }
}

TEST(SqrtRde, ABudgetStopIsUndecidedWithTheStopsRefusal) {
  // P = x, B = x^99: b = 2x^100/201 from a system of 101 columns. A cancel
  // stops it at the first column; a step limit anywhere on the way. Every
  // stop is Undecided carrying the budget's own refusal.
  RatUniPoly B(100);
  B.back() = Rational(1, 1);
  budget::request_cancel();
  const SqrtRdeResult c = sqrt_rde::solve_sqrt_rde(Q({0, 1}), B, Q({1}));
  budget::clear_cancel();
  (void)budget::take_refusal();
  EXPECT_EQ(c.kind, K::Undecided);
  ASSERT_TRUE(c.refusal.has_value());
  EXPECT_EQ(c.refusal->code(), "E-BUDGET-003");
  int stopped = 0;
  for (std::uint64_t steps : {1u, 2u, 4u, 8u, 16u, 64u, 256u, 1024u, 1u << 20}) {
    budget::push_budget(budget::Budget{.max_steps = steps});
    const SqrtRdeResult r = sqrt_rde::solve_sqrt_rde(Q({0, 1}), B, Q({1}));
    const bool pending = budget::take_refusal().has_value();
    budget::pop_budget();
    if (r.kind == K::Solved) {
      EXPECT_FALSE(r.refusal.has_value()) << steps;
      ASSERT_EQ(qgcd::degree(r.q), 100) << steps;
      EXPECT_EQ(r.q.back(), Rational(2, 201)) << steps;
      continue;
    }
    EXPECT_EQ(r.kind, K::Undecided) << steps;
    ASSERT_TRUE(r.refusal.has_value()) << steps;
    EXPECT_EQ(r.refusal->code(), "E-BUDGET-002") << steps;
    EXPECT_TRUE(pending) << steps;
    ++stopped;
  }
  EXPECT_GT(stopped, 0);
  EXPECT_LT(stopped, 9);
}

TEST(SqrtRde, LinearSystemConsistency) {
  using R = Rational;
  std::vector<std::vector<R>> rows{{R(1, 1), R(1, 1)}, {R(2, 1), R(2, 1)}};
  EXPECT_FALSE(*qmat::solve(rows, {R(2, 1), R(5, 1)}, 2));
  std::vector<std::vector<R>> ok{{R(0, 1), R(2, 1)}, {R(1, 1), R(1, 1)}};
  EXPECT_EQ(*qmat::solve(ok, {R(4, 1), R(3, 1)}, 2), (std::vector<R>{R(1, 1), R(2, 1)}));
  EXPECT_EQ(sqrt_rde::max_degree(std::nullopt, std::vector<RatUniPoly>{}), std::nullopt);
  EXPECT_EQ(sqrt_rde::max_degree(-1, std::vector<RatUniPoly>{{}, Q({0, 0, 1})}), 2);
}

}  // namespace
}  // namespace tessaryn::rde_test
