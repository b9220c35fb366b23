// Sparse interpolation: Ben-Or/Tiwari for one variable and Zippel's method
// for several, on black boxes of known sparse polynomials.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "budget/budget.h"
#include "gfp/gfp.h"
#include "kernel/pool.h"
#include "modular/interp.h"
#include "../support/budget_stops.h"

namespace tessaryn::interp::interp_test {
namespace {

using Sparse = std::map<std::vector<uint32_t>, uint64_t>;  // full-length exponent vectors

uint64_t eval(const Sparse& f, std::span<const uint64_t> pt, uint64_t p) {
  uint64_t acc = 0;
  for (const auto& [e, c] : f) {
    uint64_t t = c;
    for (std::size_t i = 0; i < e.size(); ++i) t = gfp::mul_mod(t, gfp::pow_mod(pt[i], e[i], p), p);
    acc = gfp::add_mod(acc, t, p);
  }
  return acc;
}

Sparse random_sparse(std::mt19937_64& rng, std::size_t nvars, std::size_t terms, uint32_t maxdeg, uint64_t p) {
  Sparse f;
  while (f.size() < terms) {
    std::vector<uint32_t> e(nvars);
    for (auto& x : e) x = static_cast<uint32_t>(rng() % (maxdeg + 1));
    f[e] = rng() % (p - 1) + 1;
  }
  return f;
}

TEST(SparseInterpUnivariate, TheThreeTermExample) {
  std::vector<uint64_t> calls;
  UnivariateOracle f = [&](uint64_t v) {
    calls.push_back(v);
    return (gfp::pow_mod(v, 100, 997) + 3 * gfp::pow_mod(v, 17, 997) + 5) % 997;
  };
  auto r = sparse_interp_univariate(f, 3, 997);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (TermList{{5, 0}, {1, 100}, {3, 17}}));
  EXPECT_EQ(calls, powers(7, 0, 6, 997));  // 7 is the primitive root of 997
}

TEST(SparseInterpUnivariate, EdgeCasesAndRefusals) {
  int calls = 0;
  UnivariateOracle counting = [&](uint64_t) { return ++calls, uint64_t{0}; };
  EXPECT_TRUE(sparse_interp_univariate(counting, 0, 997)->empty());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(sparse_interp_univariate(counting, 5, 997)->empty());
  EXPECT_EQ(calls, 10);
  // Exponents are found modulo p - 1.
  UnivariateOracle x6 = [](uint64_t v) { return gfp::pow_mod(v, 6, 7); };
  EXPECT_EQ(*sparse_interp_univariate(x6, 1, 7), (TermList{{1, 0}}));
  auto bad = sparse_interp_univariate(x6, 1, 6);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-INTERP-001");
  EXPECT_EQ(bad.error().message(), "invalid prime 6: must be a prime ≥ 3");
  // 2T < p is required: 3 terms fit 7, 4 do not.
  EXPECT_TRUE(sparse_interp_univariate(x6, 3, 7));
  auto small = sparse_interp_univariate(x6, 4, 7);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().code(), "E-INTERP-002");
  EXPECT_EQ(small.error().message(), "prime 7 is too small for term_bound 4: need prime > 2·T = 8");
  EXPECT_TRUE(sparse_interp_univariate(x6, 0, 2));
  // The bound is compared exactly: 2 * 2^63 is not below 2^64 - 59, though
  // it is 0 modulo 2^64.
  auto wide = sparse_interp_univariate(x6, uint64_t{1} << 63, 18446744073709551557ULL);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().code(), "E-INTERP-002");
  EXPECT_EQ(wide.error().message(),
            "prime 18446744073709551557 is too small for term_bound 9223372036854775808: need prime > 2·T = "
            "18446744073709551616");
}

TEST(SparseInterpUnivariate, RecoversRandomSparsePolynomials) {
  std::mt19937_64 rng(11);
  // A prime whose multiplicative group has only small prime factors, and
  // one of 40 bits for the baby steps.
  for (uint64_t p : {4611686018427388319ULL, 1099511627791ULL}) {
    for (int round = 0; round < 10; ++round) {
      const std::size_t t = 1 + rng() % 25;
      Sparse f;
      while (f.size() < t) f[{static_cast<uint32_t>(rng() % 100000)}] = rng() % (p - 1) + 1;
      // Values handed back above p are reduced.
      UnivariateOracle box = [&](uint64_t v) {
        uint64_t val = eval(f, std::span<const uint64_t>(&v, 1), p);
        return val < UINT64_MAX - p ? val + p : val;
      };
      auto r = sparse_interp_univariate(box, t + rng() % 3, p);
      ASSERT_TRUE(r) << r.error().message();
      Sparse got;
      for (auto [c, e] : *r) got[{e}] = c;
      EXPECT_EQ(got, f) << "round " << round << " p " << p;
    }
  }
}

// sum_k 3^k v^(241 k) for k < t, in closed form: a black box of a few
// powers whose 2t samples cost nothing beside the work after them.
UnivariateOracle geometric_box(uint64_t t, uint64_t p, int& calls) {
  return [t, p, &calls](uint64_t v) {
    ++calls;
    const uint64_t w = gfp::mul_mod(3, gfp::pow_mod(v, 241, p), p);
    if (w == 1) return t % p;
    return gfp::mul_mod(gfp::sub_mod(gfp::pow_mod(w, t, p), 1, p), gfp::inv_mod(gfp::sub_mod(w, 1, p), p), p);
  };
}

TEST(SparseInterpUnivariate, TheWorkAfterTheSamplesRunsThroughTheHookAndPolls) {
  const uint64_t p = 1000003, t = 600;
  int calls = 0;
  UnivariateOracle box = geometric_box(t, p, calls);
  int hooked = 0, calls_at_hook = -1, calls_in_hook = 0;
  AfterSampling after = [&](const std::function<void()>& work) {
    ++hooked;
    calls_at_hook = calls;
    work();
    calls_in_hook = calls - calls_at_hook;
  };
  auto r = sparse_interp_univariate(box, t, p, after);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(calls_at_hook, static_cast<int>(2 * t));
  EXPECT_EQ(calls_in_hook, 0);
  Sparse want, got;
  for (uint64_t k = 0; k < t; ++k) want[{static_cast<uint32_t>(241 * k)}] = gfp::pow_mod(3, k, p);
  for (auto [c, e] : *r) got[{e}] = c;
  EXPECT_EQ(got, want);
  // A step limit that the 2t samples (a step each) leave room under is
  // reached in the work after them, which is charged by its word operations.
  int hooked_under_limit = 0;
  AfterSampling counted = [&](const std::function<void()>& work) {
    ++hooked_under_limit;
    work();
  };
  budget::push_budget(budget::Budget{.max_steps = 2 * t + 50});
  auto stopped = sparse_interp_univariate(box, t, p, counted);
  const bool stopped_flag = budget::stopped();
  budget::pop_budget();
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(stopped_flag);
  EXPECT_EQ(hooked_under_limit, 1);
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code(), "E-BUDGET-002");
}

// Each loop of the work after the samples polls the budget as it goes,
// charged by its word operations: a step limit far below the work stops
// it, where a poll at the end (or none) would not have.
TEST(SparseInterpUnivariate, TheFieldLoopsChargeTheirWork) {
  const uint64_t p = 1000003;
  std::mt19937_64 rng(5);
  auto residues = [&](std::size_t n) {
    std::vector<uint64_t> v(n);
    for (auto& x : v) x = rng() % p;
    return v;
  };
  const std::vector<uint64_t> seq = residues(1200);
  const FpPoly a = residues(1200), b = residues(600);
  FpPoly m = residues(600);
  m.push_back(1);
  std::vector<uint64_t> nodes(800);
  std::iota(nodes.begin(), nodes.end(), 1);
  const std::vector<uint64_t> rhs = residues(800);
  const std::vector<std::pair<const char*, std::function<void()>>> loops = {
      {"berlekamp_massey", [&] { (void)berlekamp_massey(seq, p); }},
      {"poly_divrem", [&] { (void)poly_divrem_or_stop(a, b, p); }},
      {"poly_mulmod", [&] { (void)poly_mulmod_or_stop(a, b, m, p); }},
      {"poly_powmod", [&] { (void)poly_powmod_or_stop(b, p, m, p); }},
      {"poly_gcd", [&] { (void)poly_gcd_or_stop(a, b, p); }},
      {"solve_transposed_vandermonde", [&] { (void)solve_transposed_vandermonde_or_stop(nodes, rhs, 0, p); }},
  };
  for (const auto& [name, run] : loops) {
    budget::push_budget(budget::Budget{.max_steps = 3});
    run();
    budget::pop_budget();
    auto refusal = budget::take_refusal();
    ASSERT_TRUE(refusal) << name;
    EXPECT_EQ(refusal->code(), "E-BUDGET-002") << name;
  }
  // Berlekamp-Massey answers that stop as its value.
  budget::push_budget(budget::Budget{.max_steps = 3});
  const auto stopped = berlekamp_massey(seq, p);
  budget::pop_budget();
  const auto pending = budget::take_refusal();
  ASSERT_FALSE(stopped);
  ASSERT_TRUE(pending);
  EXPECT_EQ(stopped.error(), *pending);
}

// The checked forms of the field loops answer a stop of every kind as the
// refusal, the one left pending; unstopped they answer no error.
TEST(SparseInterpUnivariate, TheCheckedFieldLoopsAnswerTheirStop) {
  const uint64_t p = 1000003;
  std::mt19937_64 rng(11);
  auto residues = [&](std::size_t n) {
    std::vector<uint64_t> v(n);
    for (auto& x : v) x = rng() % p;
    return v;
  };
  const FpPoly a = residues(1200), b = residues(600);
  FpPoly m = residues(600);
  m.push_back(1);
  std::vector<uint64_t> nodes(800);
  std::iota(nodes.begin(), nodes.end(), 1);
  const std::vector<uint64_t> rhs = residues(800), values = residues(600);
  auto refusal = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"poly_divrem_or_stop", [&] { return refusal(poly_divrem_or_stop(a, b, p)); }},
      {"poly_mulmod_or_stop", [&] { return refusal(poly_mulmod_or_stop(a, b, m, p)); }},
      {"poly_powmod_or_stop", [&] { return refusal(poly_powmod_or_stop(b, p, m, p)); }},
      {"poly_gcd_or_stop", [&] { return refusal(poly_gcd_or_stop(a, b, p)); }},
      {"solve_transposed_vandermonde_or_stop",
       [&] { return refusal(solve_transposed_vandermonde_or_stop(nodes, rhs, 0, p)); }},
      {"dense_interp_or_stop", [&] { return refusal(dense_interp_or_stop(values, p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

struct Zippel : ::testing::Test {
  ExprPool pool;
  std::vector<ExprId> vars(std::size_t n) {
    std::vector<ExprId> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(pool.symbol("v" + std::to_string(i), Domain::Real));
    return v;
  }
};

TEST_F(Zippel, TheBilinearExample) {
  Oracle f = [](std::span<const uint64_t> pt) { return (pt[0] * pt[1] + 3) % 1009; };
  auto r = sparse_interp(f, vars(2), 4, 3, 1009, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->terms, (std::map<std::vector<uint32_t>, uint64_t>{{{0, 0}, 3}, {{1, 1}, 1}}));
  EXPECT_EQ(r->modulus, 1009u);
  // With one term allowed the first variable keeps at most one term: every
  // attempt fails.
  auto fail = sparse_interp(f, vars(2), 1, 3, 1009, 0);
  ASSERT_FALSE(fail);
  EXPECT_TRUE(fail.error().code() == "E-INTERP-003" || fail.error().code() == "E-INTERP-004");
  // Equal seeds give equal results; seed 0 stands for the fixed word.
  auto a = sparse_interp(f, vars(2), 4, 3, 1009, 0), b = sparse_interp(f, vars(2), 4, 3, 1009, kDefaultSeed);
  EXPECT_EQ(a->terms, b->terms);
}

TEST_F(Zippel, NoVariables) {
  int calls = 0;
  Oracle c = [&](std::span<const uint64_t> pt) {
    EXPECT_TRUE(pt.empty());
    return ++calls, uint64_t{42};
  };
  auto r = sparse_interp(c, {}, 1, 0, 101, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->terms, (std::map<std::vector<uint32_t>, uint64_t>{{{}, 42}}));
  EXPECT_EQ(calls, 7);
}

TEST_F(Zippel, RecoversRandomSparsePolynomials) {
  std::mt19937_64 rng(3);
  const uint64_t p = 1099511627791ULL;
  for (int round = 0; round < 12; ++round) {
    const std::size_t n = 2 + round % 3;
    const std::size_t t = 3 + rng() % 15;
    const uint32_t d = round % 2 ? 30 : 6;  // the first variable by Ben-Or/Tiwari, or densely
    Sparse f = random_sparse(rng, n, t, d, p);
    int calls = 0;
    Oracle box = [&](std::span<const uint64_t> pt) {
      ++calls;
      return eval(f, pt, p);
    };
    auto r = sparse_interp(box, vars(n), t + 2, d, p, round);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->terms, f) << "round " << round;
    // Far fewer calls than the (d + 1)^n of a dense interpolation.
    EXPECT_LT(calls, static_cast<int>((d + 1) * (t + 2) * n + 2 * (t + 2) + 64));
  }
}

TEST_F(Zippel, TermBoundAboveTwoToTheThirtyTwo) {
  // T = 2^32 + 1 and D = 5: the degree bound is not above T, so the first
  // variable takes D + 1 = 6 values (read modulo 2^32, T would be 1 and the
  // first stage would ask for 2T values instead).
  const uint64_t p = 1099511627791ULL;
  int calls = 0;
  Oracle f = [&](std::span<const uint64_t> pt) {
    ++calls;
    return gfp::add_mod(gfp::mul_mod(gfp::pow_mod(pt[0], 5, p), pt[1], p), 7, p);
  };
  auto r = sparse_interp(f, vars(2), (uint64_t{1} << 32) + 1, 5, p, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->terms, (std::map<std::vector<uint32_t>, uint64_t>{{{0, 0}, 7}, {{5, 1}, 1}}));
  EXPECT_LT(calls, 40);
}

TEST_F(Zippel, StopsOnTheBudget) {
  Oracle f = [](std::span<const uint64_t> pt) { return pt[0]; };
  budget::push_budget(budget::Budget{.max_steps = 5});
  auto r = sparse_interp(f, vars(1), 1000, 2000, 1099511627791ULL, 0);
  budget::pop_budget();
  ASSERT_FALSE(r);
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code(), "E-BUDGET-002");
  EXPECT_EQ(r.error().kind(), SparseInterpError::Kind::Stopped);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), *refusal);
}

// A stop is Stopped carrying the refusal, never a failed root search or a
// singular system: in one variable, in several (the first variable by
// Ben-Or/Tiwari and densely), for a frame spent before the call, a cancel,
// and every step limit that stops the interpolation part way.
TEST_F(Zippel, EveryStopIsTheStoppedValue) {
  const uint64_t p = 1099511627791ULL;
  std::mt19937_64 rng(11);
  const Sparse sparse = random_sparse(rng, 3, 12, 30, p), dense = random_sparse(rng, 3, 12, 6, p);
  const Sparse uni = random_sparse(rng, 1, 20, 5000, p);
  Oracle sparse_box = [&](std::span<const uint64_t> pt) { return eval(sparse, pt, p); };
  Oracle dense_box = [&](std::span<const uint64_t> pt) { return eval(dense, pt, p); };
  UnivariateOracle uni_box = [&](uint64_t x) { return eval(uni, std::span<const uint64_t>(&x, 1), p); };
  const std::vector<ExprId> v3 = vars(3);
  const std::vector<std::function<std::expected<modular::MultiPolyFp, SparseInterpError>()>> several = {
      [&] { return sparse_interp(sparse_box, v3, 14, 30, p, 1); },
      [&] { return sparse_interp(dense_box, v3, 14, 6, p, 1); },
  };
  const auto one = [&] { return sparse_interp_univariate(uni_box, 22, p); };
  for (const auto& call : several) ASSERT_TRUE(call());
  ASSERT_TRUE(one());
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    stop.begin();
    auto a = several[0]();
    auto b = several[1]();
    auto c = one();
    stop.end();
    const std::optional<budget::BudgetError> refusal = budget::take_refusal();
    ASSERT_TRUE(refusal) << stop.code;
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    ASSERT_FALSE(c);
    for (const SparseInterpError* e : {&a.error(), &b.error(), &c.error()}) {
      EXPECT_EQ(e->kind(), SparseInterpError::Kind::Stopped) << e->message();
      ASSERT_NE(e->budget_refusal(), nullptr);
      EXPECT_EQ(*e->budget_refusal(), *refusal);
      EXPECT_EQ(e->code(), stop.code);
    }
  }
  for (const auto& call : several) EXPECT_GT(testing_support::sweep_step_limits(5000, call), 5);
  EXPECT_GT(testing_support::sweep_step_limits(200, one), 5);
}

// An oracle whose own work stops (here on the sixth call, under a frame of
// its own that the interpolation's polls do not see) answers the refusal:
// the interpolation ends at that call with Stopped carrying it and calls the
// oracle no more (in one variable, and in several with the first variable
// by Ben-Or/Tiwari and densely). Unstopped, each answers the polynomial.
TEST_F(Zippel, AnOraclesOwnStopEndsTheInterpolation) {
  const uint64_t p = 1099511627791ULL;
  std::mt19937_64 rng(5);
  const Sparse sparse = random_sparse(rng, 2, 6, 30, p), dense = random_sparse(rng, 2, 6, 4, p);
  const Sparse uni = random_sparse(rng, 1, 8, 500, p);
  int calls = 0;
  int stop_at = 0;  // 0: never
  bool called_after_stop = false;
  const auto box = [&](const Sparse& f, std::span<const uint64_t> pt) -> OracleValue {
    ++calls;
    if (stop_at != 0 && calls > stop_at) called_after_stop = true;
    if (calls == stop_at) {
      budget::push_budget(budget::Budget{.max_steps = 1});
      budget::CheckResult c;
      while ((c = budget::check())) {
      }
      budget::pop_budget();
      return std::unexpected(c.error());
    }
    return eval(f, pt, p);
  };
  Oracle sparse_box = [&](std::span<const uint64_t> pt) { return box(sparse, pt); };
  Oracle dense_box = [&](std::span<const uint64_t> pt) { return box(dense, pt); };
  UnivariateOracle uni_box = [&](uint64_t x) { return box(uni, std::span<const uint64_t>(&x, 1)); };
  const std::vector<ExprId> v2 = vars(2);
  using Answer = std::expected<modular::MultiPolyFp, SparseInterpError>;
  const std::vector<std::pair<const char*, std::function<Answer()>>> cases = {
      {"univariate",
       [&]() -> Answer {
         auto r = sparse_interp_univariate(uni_box, 10, p);
         if (!r) return std::unexpected(r.error());
         modular::MultiPolyFp out;
         for (const auto& [c, e] : *r) out.terms.emplace(modular::Exponents{e}, c);
         return out;
       }},
      {"sparse first variable", [&] { return sparse_interp(sparse_box, v2, 8, 30, p, 1); }},
      {"dense first variable", [&] { return sparse_interp(dense_box, v2, 8, 4, p, 1); }},
  };
  const std::vector<const Sparse*> wanted = {&uni, &sparse, &dense};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const auto& [name, call] = cases[k];
    calls = stop_at = 0;
    const Answer unstopped = call();
    ASSERT_TRUE(unstopped) << name << ": " << unstopped.error().message();
    EXPECT_EQ(unstopped->terms, *wanted[k]) << name;
    ASSERT_GT(calls, 6) << name;
    calls = 0;
    stop_at = 6;
    called_after_stop = false;
    const Answer e = call();
    (void)budget::take_refusal();
    ASSERT_FALSE(e) << name;
    EXPECT_EQ(e.error().kind(), SparseInterpError::Kind::Stopped) << name << ": " << e.error().message();
    ASSERT_NE(e.error().budget_refusal(), nullptr) << name;
    EXPECT_EQ(e.error().code(), "E-BUDGET-002") << name;
    EXPECT_FALSE(called_after_stop) << name;
    EXPECT_EQ(calls, 6) << name;
  }
}

}  // namespace
}  // namespace tessaryn::interp::interp_test
