// The term-ratio recogniser, Gosper's algorithm, the dispersion set, the
// product helpers, the texts of the sum and product refusals, the limits at
// an infinite bound and the Basel series.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "eval/evaluate.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"
#include "sum/errors.h"
#include "sum/gosper.h"
#include "sum/infinite_bound.h"
#include "sum/product.h"
#include "sum/recognizer.h"
#include "sum/sum.h"
#include "../support/budget_stops.h"

namespace tessaryn::sum {
namespace {

Rational q(long a, long b = 1) { return Rational(a, b); }

RatUniPoly rp(std::initializer_list<Rational> c) {
  RatUniPoly p(c);
  qgcd::trim(p);
  return p;
}

RatFn fn(RatUniPoly n, RatUniPoly d) { return RatFn::normalize({std::move(n), std::move(d)}); }

struct Env {
  ExprPool pool;
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId r(long a, long b) { return pool.rational_i64_pair(a, b); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pow(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId gamma(ExprId a) { return pool.func("gamma", {a}); }
};

TEST(TermRatio, Table) {
  Env e;
  const ExprId k1 = e.add({e.k, e.i(1)});
  struct Case {
    ExprId t;
    RatFn want;
  };
  const Case cases[] = {
      {e.k, fn(rp({q(1), q(1)}), rp({q(0), q(1)}))},
      {e.i(7), RatFn::one()},
      {e.n, RatFn::one()},
      {e.pool.float_f64(53, 2.5), RatFn::one()},
      {e.mul({e.n, e.k}), fn(rp({q(1), q(1)}), rp({q(0), q(1)}))},
      {e.pow(e.k, e.i(-1)), fn(rp({q(0), q(1)}), rp({q(1), q(1)}))},
      {e.pow(e.k, e.i(2)), fn(rp({q(1), q(2), q(1)}), rp({q(0), q(0), q(1)}))},
      {e.add({e.pow(e.k, e.i(2)), e.i(1)}), fn(rp({q(2), q(2), q(1)}), rp({q(1), q(0), q(1)}))},
      {e.pow(e.i(2), e.k), RatFn::from_const(q(2))},
      {e.pow(e.i(2), e.add({e.mul({e.i(3), e.k}), e.i(1)})), RatFn::from_const(q(8))},
      {e.pow(e.r(1, 2), e.mul({e.i(-1), e.k})), RatFn::from_const(q(2))},
      {e.gamma(e.add({e.mul({e.i(2), e.k}), e.i(1)})), fn(rp({q(2), q(6), q(4)}), rp({q(1)}))},
      {e.gamma(e.i(5)), RatFn::one()},
      {e.pow(k1, e.i(0)), RatFn::one()},
      {e.pow(e.i(2), e.add({e.k, e.n})), RatFn::from_const(q(2))},
  };
  for (const Case& c : cases) {
    auto r = term_ratio(c.t, e.k, e.pool);
    ASSERT_TRUE(r) << to_plain_string(e.pool, c.t) << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << to_plain_string(e.pool, c.t);
  }
}

TEST(TermRatio, LongPolynomialsShiftByOne) {
  // p(k) of degrees on both sides of the length from which the shift is
  // written out row by row: the ratio must be p(k + 1)/p(k), checked at
  // integer points against p evaluated there from its coefficients.
  Env e;
  std::mt19937 rng(7);
  std::uniform_int_distribution<long> coeff(-50, 50);
  for (int degree : {40, 255, 256, 400}) {
    std::vector<long> c(static_cast<std::size_t>(degree) + 1);
    std::vector<ExprId> terms;
    for (int i = 0; i <= degree; ++i) {
      c[i] = coeff(rng);
      if (i == degree && c[i] == 0) c[i] = 1;
      terms.push_back(e.mul({e.i(c[i]), e.pow(e.k, e.i(i))}));
    }
    auto p_at = [&](long x) {
      Integer v(0);
      for (int i = degree; i >= 0; --i) v = v * Integer(x) + Integer(c[i]);
      return v;
    };
    auto r = term_ratio(e.add(terms), e.k, e.pool);
    ASSERT_TRUE(r) << degree << ": " << r.error().message();
    for (long x : {-3L, 2L, 5L, 11L}) {
      const Integer below = p_at(x), above = p_at(x + 1);
      if (below.is_zero()) continue;
      const Rational at(Integer(x), Integer(1));
      EXPECT_EQ(qgcd::eval_at(r->num, at) * Rational(below, Integer(1)),
                qgcd::eval_at(r->den, at) * Rational(above, Integer(1)))
          << degree << " at " << x;
    }
  }
  // A step limit stops the shift of a long polynomial: a stop, not a ratio.
  std::vector<ExprId> terms;
  for (int i = 0; i <= 3000; ++i) terms.push_back(e.mul({e.i(i % 7 + 1), e.pow(e.k, e.i(i))}));
  const ExprId p = e.add(terms);
  budget::push_budget(budget::Budget{.max_steps = 100});
  auto stopped = term_ratio(p, e.k, e.pool);
  budget::pop_budget();
  ASSERT_FALSE(stopped);
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending);
  ASSERT_NE(stopped.error().budget_refusal(), nullptr) << stopped.error().message();
  EXPECT_EQ(stopped.error().kind(), SumError::Kind::Stopped);
  EXPECT_EQ(*stopped.error().budget_refusal(), *pending);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-002");
}

TEST(TermRatio, Refusals) {
  Env e;
  const ExprId x = e.pool.symbol("x", Domain::Real);
  struct Case {
    ExprId t;
    std::string message;
  };
  const Case cases[] = {
      {e.pow(e.i(3), e.mul({e.r(1, 2), e.k})), "geometric exponent slope must be an integer"},
      {e.pow(e.i(0), e.k), "geometric term with zero base"},
      {e.pow(x, e.k), "geometric base must be a rational constant"},
      {e.pow(e.k, e.k), "non-integer exponent"},
      {e.pow(e.i(2), e.pow(e.k, e.i(2))), "geometric exponent must be affine in k"},
      {e.gamma(e.mul({e.i(-1), e.k})), "gamma linear argument with negative slope not supported"},
      {e.gamma(e.pow(e.k, e.i(2))), "gamma argument must be linear in k"},
      {e.pool.func("sin", {e.k}), "unsupported hypergeometric factor `sin`"},
      {e.mul({e.pow(e.i(2), e.r(1, 2)), e.k}), "non-integer exponent"},
      {e.pow(e.i(2), e.add({e.k, e.mul({e.i(2), e.n})})), "geometric base must be a rational constant"},
      {e.mul({e.pool.func("sin", {e.n}), e.k}), "unsupported hypergeometric factor `sin`"},
      {e.pool.piecewise({}, e.k), "unsupported expression shape"},
      {e.pow(e.pow(e.i(0), e.i(-1)), e.k), "zero geometric base"},
  };
  for (const Case& c : cases) {
    auto r = term_ratio(c.t, e.k, e.pool);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code(), "E-SUM-001");
    EXPECT_EQ(r.error().message(), "sum: not hypergeometric: " + c.message);
  }
  // A polynomial with rational coefficients is a hypergeometric term: the
  // ratio of k + 1/2 is (k + 3/2)/(k + 1/2); one with another symbol is not.
  auto half = term_ratio(e.add({e.k, e.r(1, 2)}), e.k, e.pool);
  ASSERT_TRUE(half) << half.error().message();
  EXPECT_EQ(*half, fn(rp({q(3, 2), q(1)}), rp({q(1, 2), q(1)})));
  auto other = term_ratio(e.add({e.k, e.n}), e.k, e.pool);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message().rfind("sum: not hypergeometric: expected polynomial in k: ", 0), 0u);
  // A power past the degree limit is a refusal that says it did not decide.
  auto huge = term_ratio(e.pow(e.k, e.i(20000)), e.k, e.pool);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().code(), "E-SUM-002");
  EXPECT_EQ(huge.error().message().rfind("sum: term is not Gosper-summable — not decided: ", 0), 0u);
  auto gn = term_ratio(e.mul({e.gamma(e.n), e.k}), e.k, e.pool);
  ASSERT_FALSE(gn);
  EXPECT_EQ(gn.error().message(),
            "sum: not hypergeometric: gamma argument must be polynomial in k: unexpected free symbol 'n' in "
            "polynomial expression");
}

// T(k+1) - T(k) = t(k) with T = R t means R(k+1) r(k) - R(k) = 1.
void expect_certificate(const RatFn& ratio, const RatFn& R) {
  const RatFn lhs = RatFn::sub(RatFn::mul(RatFn::shift(R, 1), ratio, ratfn::metered), R, ratfn::metered);
  EXPECT_EQ(lhs, RatFn::one());
}

TEST(Gosper, EdgeCases) {
  // t = k: R = (k - 1)/2.
  const RatFn rk = fn(rp({q(1), q(1)}), rp({q(0), q(1)}));
  auto R = gosper_certificate(rk);
  ASSERT_TRUE(R && *R);
  EXPECT_EQ(**R, fn(rp({q(-1, 2), q(1, 2)}), rp({q(1)})));
  // t = 2^k: R = 1.
  auto R2 = gosper_certificate(RatFn::from_const(q(2)));
  ASSERT_TRUE(R2 && *R2);
  EXPECT_EQ(**R2, RatFn::one());
  // t = 1/(k(k+1)): R = -(k+1), T = -1/k.
  const RatFn rt = fn(rp({q(0), q(1)}), rp({q(2), q(1)}));
  auto R3 = gosper_certificate(rt);
  ASSERT_TRUE(R3 && *R3);
  EXPECT_EQ(**R3, fn(rp({q(-1), q(-1)}), rp({q(1)})));
  // t = 1/k: no antidifference, decided.
  auto R4 = gosper_certificate(fn(rp({q(0), q(1)}), rp({q(1), q(1)})));
  ASSERT_TRUE(R4);
  EXPECT_FALSE(*R4);
  // A zero ratio has the certificate 0.
  EXPECT_EQ(**gosper_certificate(RatFn::zero()), RatFn::zero());
}

TEST(Gosper, FarDispersionsAreFound) {
  // 1/(k(k+d)) for shifts beyond any fixed cap: the ratio k(k+d)/((k+1)(k+d+1)).
  for (long d : {1L, 7L, 40L, 75L}) {
    const RatFn r = fn(rp({q(0), q(d), q(1)}), rp({q(d + 1), q(d + 2), q(1)}));
    auto R = gosper_certificate(r);
    ASSERT_TRUE(R && *R) << d;
    expect_certificate(r, **R);
  }
  // The normal form of (k + 40)/k: the shift 40 is split off into c.
  auto nf = gosper_normal_form(rp({q(40), q(1)}), rp({q(0), q(1)}));
  ASSERT_TRUE(nf);
  EXPECT_EQ(nf->a, rp({q(1)}));
  EXPECT_EQ(nf->b, rp({q(1)}));
  EXPECT_EQ(qgcd::degree(nf->c), 40);
}

TEST(Gosper, DispersionSetMatchesTheDefinition) {
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 25; ++trial) {
    RatUniPoly p{q(1)}, qq{q(1)};
    for (int i = 0; i < 3; ++i) {
      p = qgcd::mul(p, rp({q(static_cast<long>(rng() % 30) - 15, static_cast<long>(1 + rng() % 2)), q(1)}));
      qq = qgcd::mul(qq, rp({q(static_cast<long>(rng() % 30) - 15), q(1)}));
    }
    if (rng() % 2) p = qgcd::mul(p, rp({q(1), q(0), q(1)}));
    if (rng() % 2) qq = qgcd::mul(qq, rp({q(5), q(4), q(1)}));  // (k+2)^2 + 1 = (k+2-2)^2+... shifts of k^2+1
    auto js = dispersion_set(p, qq);
    ASSERT_TRUE(js);
    std::vector<uint64_t> brute;
    for (long j = 1; j <= 64; ++j)
      if (qgcd::degree(qgcd::gcd(p, qgcd::compose_linear(qq, q(1), q(j)))) >= 1) brute.push_back(static_cast<uint64_t>(j));
    EXPECT_EQ(*js, brute);
  }
}

TEST(Gosper, ABudgetStopIsNotADecision) {
  // Γ(k)/Γ(k + 2000): the ratio k/(k + 2000) needs c of degree 1999.
  const RatFn r = fn(rp({q(0), q(1)}), rp({q(2000), q(1)}));
  budget::push_budget(budget::Budget{.max_steps = 100});
  auto R = gosper_certificate(r);
  budget::pop_budget();
  ASSERT_FALSE(R);
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending);
  EXPECT_EQ(R.error().kind(), SumError::Kind::Stopped) << R.error().message();
  ASSERT_NE(R.error().budget_refusal(), nullptr);
  EXPECT_EQ(*R.error().budget_refusal(), *pending);
  EXPECT_EQ(R.error().code(), "E-BUDGET-002");
  EXPECT_EQ(R.error().message(), pending->message());
}

// Under every step limit the WZ check of a pair answers what it answers
// unstopped (true for the pair of Σ binomial(n, k) = 2^n, false for a
// pair with the wrong G), or the stop with the refusal left pending, never
// an answer read from partial values of the field arithmetic.
TEST(Stops, WzCheckAnswersTheVerdictOrTheStop) {
  Env e;
  const ExprId two = e.i(2);
  const ExprId wz_f = e.mul({e.pool.func("binomial", {e.n, e.k}), e.pow(two, e.mul({e.i(-1), e.n}))});
  const ExprId wz_g = e.mul({e.i(-1), e.pool.func("binomial", {e.n, e.add({e.k, e.i(-1)})}),
                             e.pow(two, e.mul({e.i(-1), e.add({e.n, e.i(1)})}))});
  const ExprId wrong_g = e.mul({e.i(-1), e.pool.func("binomial", {e.n, e.k}), e.pow(two, e.mul({e.i(-1), e.n}))});
  for (const auto& [g, verdict] : {std::pair{wz_g, true}, std::pair{wrong_g, false}}) {
    auto check = [&, g = g] { return verify_wz_pair(wz_f, g, e.n, e.k, e.pool); };
    const auto want = check();
    ASSERT_TRUE(want.has_value()) << want.error().message();
    EXPECT_EQ(*want, verdict);
    const int stops =
        testing_support::expect_the_answer_or_the_stop(300, check, [](bool got, bool wanted) { return got == wanted; });
    EXPECT_GT(stops, 0);
  }
}

// A budget stop of every entry point comes back as the family's Stopped
// value carrying the thread's first refusal (E-BUDGET-003 for a cancel),
// never as another kind of refusal.
TEST(Stops, AreTheFamilysStopValue) {
  Env e;
  const ExprId b = e.gamma(e.add({e.k, e.i(1)}));
  const ExprId quad = e.add({e.pow(e.k, e.i(2)), e.i(3)});
  const ExprId lin = e.add({e.k, e.i(2)});
  // What a failed call showed: its code, its text and the stop it carries.
  struct Shown {
    std::string code, message;
    std::optional<budget::BudgetError> stop;
  };
  struct Case {
    const char* what;
    std::function<std::optional<Shown>()> run;
  };
  auto sum_err = [](const auto& r) -> std::optional<Shown> {
    if (r) return std::nullopt;
    const budget::BudgetError* stop = r.error().budget_refusal();
    return Shown{std::string(r.error().code()), r.error().message(),
                 stop ? std::optional<budget::BudgetError>(*stop) : std::nullopt};
  };
  // The WZ pair of Σ binomial(n, k) = 2^n: F = binomial(n, k)/2^n, G =
  // -binomial(n, k - 1)/2^(n+1).
  const ExprId two = e.i(2);
  const ExprId wz_f = e.mul({e.pool.func("binomial", {e.n, e.k}), e.pow(two, e.mul({e.i(-1), e.n}))});
  const ExprId wz_g = e.mul({e.i(-1), e.pool.func("binomial", {e.n, e.add({e.k, e.i(-1)})}),
                             e.pow(two, e.mul({e.i(-1), e.add({e.n, e.i(1)})}))});
  const auto wz = verify_wz_pair(wz_f, wz_g, e.n, e.k, e.pool);
  ASSERT_TRUE(wz && *wz);
  const Case cases[] = {
      {"verify_wz_pair", [&] { return sum_err(verify_wz_pair(wz_f, wz_g, e.n, e.k, e.pool)); }},
      {"sum_indefinite", [&] { return sum_err(sum_indefinite(e.mul({lin, b}), e.k, e.pool)); }},
      {"sum_definite", [&] { return sum_err(sum_definite(e.mul({lin, b}), e.k, e.i(0), e.n, e.pool)); }},
      {"sum_definite to infinity",
       [&] { return sum_err(sum_definite(e.pow(quad, e.i(-1)), e.k, e.i(0), e.pool.infinity(), e.pool)); }},
      {"product_indefinite", [&] { return sum_err(product::product_indefinite(lin, e.k, e.pool)); }},
      {"product_definite",
       [&] { return sum_err(product::product_definite(e.mul({lin, e.k}), e.k, e.i(1), e.n, e.pool)); }},
      {"product_definite to infinity",
       [&] {
         return sum_err(product::product_definite(e.mul({e.add({e.k, e.i(1)}), e.pow(e.add({e.k, e.i(2)}), e.i(-1))}),
                                                  e.k, e.i(1), e.pool.infinity(), e.pool));
       }},
  };
  // A step limit stops each call somewhere else: wherever it stops, a
  // failure that follows a refusal is the stop with that refusal, and a
  // stop value always has its refusal pending.
  int stops = 0;
  for (const Case& c : cases)
    for (uint64_t steps = 1; steps <= 4000; steps = steps * 3 / 2 + 1) {
      budget::take_refusal();
      budget::push_budget(budget::Budget{.max_steps = steps});
      const auto failed = c.run();
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (!failed) continue;
      EXPECT_EQ(failed->stop.has_value(), pending.has_value()) << c.what << " at " << steps << ": " << failed->message;
      if (failed->stop && pending) {
        EXPECT_EQ(*failed->stop, *pending) << c.what << " at " << steps;
      }
      stops += failed->stop.has_value();
    }
  EXPECT_GT(stops, 30);
  for (const Case& c : cases) {
    budget::take_refusal();
    budget::request_cancel();
    const auto failed = c.run();
    budget::clear_cancel();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(failed) << c.what << " answered under a cancel";
    ASSERT_TRUE(pending) << c.what;
    ASSERT_TRUE(failed->stop) << c.what << ": " << failed->message;
    EXPECT_EQ(*failed->stop, *pending) << c.what;
    EXPECT_EQ(failed->code, "E-BUDGET-003") << c.what;
    EXPECT_EQ(failed->message, pending->message()) << c.what;
  }
  // Integer bounds run the pole check (a factorisation, the values at the
  // candidates) and, for a range that ends next to the pole at k = -1, the
  // reduced antidifference: under every step limit the sum is its value or
  // the stop, never a value while a refusal is pending.
  const ExprId pole_pair = e.pow(e.mul({e.k, e.add({e.k, e.i(1)})}), e.i(-1));
  const auto same = [](const SumResult& a, const SumResult& b) { return a.derived.value == b.derived.value; };
  for (const auto& [lo, hi] : {std::pair{-40, -2}, std::pair{1, 30}})
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  200, [&] { return sum_definite(pole_pair, e.k, e.i(lo), e.i(hi), e.pool); }, same),
              5)
        << lo << ".." << hi;
  // So is a product, whose term is simplified and factored first.
  const ExprId ratio = e.mul({e.add({e.k, e.i(2)}), e.pow(e.add({e.k, e.i(5)}), e.i(-1))});
  // An empty range (the value 1) and a range through a root of the term
  // (the value 0) likewise.
  const ExprId through_root = e.add({e.k, e.i(-3)});
  struct Product {
    ExprId term, lo, hi;
  };
  const Product products[] = {{ratio, e.i(1), e.n}, {ratio, e.i(5), e.i(1)}, {through_root, e.i(1), e.i(10)}};
  for (const Product& p : products) {
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  200, [&] { return product::product_definite(p.term, e.k, p.lo, p.hi, e.pool); },
                  [](const Derived& a, const Derived& b) { return a.value == b.value; }),
              5)
        << to_plain_string(e.pool, p.term) << " from " << to_plain_string(e.pool, p.lo);
  }
}

// Summands whose ratio is not over ℚ: g(k + a) with a symbolic offset a,
// telescoped through the antidifference of g shifted back, its poles giving
// the side condition on the margin lo + a (decided by the domain of a, or
// left as a condition); and the geometric series of a^k. Under every step
// limit each sum answers its unstopped value or the stop carrying the
// refusal left pending, never another refusal while one is pending.
TEST(Stops, SumsPastGosperAnswerTheValueOrTheStop) {
  Env e;
  const auto same = [](const SumResult& x, const SumResult& y) {
    return x.derived.value == y.derived.value && x.derived.log.steps.size() == y.derived.log.steps.size();
  };
  std::vector<std::function<std::expected<SumResult, SumError>()>> calls;
  for (const Domain domain : {Domain::Positive, Domain::Integer}) {
    const ExprId a = e.pool.symbol(domain == Domain::Positive ? "a" : "b", domain);
    const ExprId ka = e.add({e.k, a});
    const ExprId f = e.pow(e.mul({ka, e.add({ka, e.i(1)})}), e.i(-1));
    calls.push_back([&e, f] { return sum_indefinite(f, e.k, e.pool); });
    calls.push_back([&e, f] { return sum_definite(f, e.k, e.i(0), e.n, e.pool); });
  }
  const ExprId geometric = e.pow(e.pool.symbol("a", Domain::Positive), e.k);
  calls.push_back([&e, geometric] { return sum_definite(geometric, e.k, e.i(0), e.n, e.pool); });
  for (const auto& call : calls) {
    const auto want = call();
    ASSERT_TRUE(want.has_value()) << want.error().message();
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(200, call, same), 5);
  }
}

TEST(Product, Helpers) {
  Env e;
  const ExprId one = e.i(1);
  EXPECT_EQ(product::strip_unit_factors(e.pow(one, e.n), e.pool), one);
  EXPECT_EQ(product::strip_unit_factors(e.mul({one, e.pow(one, e.k), e.n}), e.pool), e.n);
  auto cleared = product::clear_denominators(rp({q(1, 2), q(1, 3)}));
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->second, Integer(6));
  EXPECT_EQ(cleared->first.to_integers(), (std::vector<Integer>{Integer(3), Integer(2)}));
  EXPECT_EQ(product::rational_node(q(4, 2), e.pool), e.i(2));
  auto shape = product::product_term(e.pow(e.k, e.pool.integer_i64(INT32_MIN)), e.k, e.pool);
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.error().message(), "product: unsupported term shape: exp");
}

// Every kind of sum and product refusal with its code and whole text; the
// refusals that carry no detail say their fixed sentence alone, those with
// an optional detail add it after a dash.
TEST(Refusals, CodesAndTexts) {
  struct Case {
    std::string code, message;
    std::string_view want_code, want;
  };
  auto row = [](const auto& e, std::string_view code, std::string_view text) {
    return Case{std::string(e.code()), e.message(), code, text};
  };
  using product::ProductError;
  const std::string steps_text = budget::BudgetError(budget::BudgetError::Steps{3, 4}).message();
  const std::string cancel_text = budget::BudgetError(budget::BudgetError::Cancelled{}).message();
  const Case cases[] = {
      row(SumError::not_hypergeometric("non-integer exponent"), "E-SUM-001",
          "sum: not hypergeometric: non-integer exponent"),
      row(SumError::not_gosper_summable(), "E-SUM-002", "sum: term is not Gosper-summable"),
      row(SumError::not_gosper_summable("not decided: the step budget ran out"), "E-SUM-002",
          "sum: term is not Gosper-summable — not decided: the step budget ran out"),
      row(SumError::bound_substitution("the summand is undefined at k = 0"), "E-SUM-003",
          "sum: bound substitution: the summand is undefined at k = 0"),
      row(ProductError::unsupported("non-constant exponent"), "E-PROD-001",
          "product: unsupported term shape: non-constant exponent"),
      row(ProductError::factorisation_failed(), "E-PROD-002", "product: polynomial factorisation failed"),
      row(ProductError::non_linear_factor(), "E-PROD-003", "product: term has a non-linear irreducible factor over ℤ"),
      row(ProductError::bound_substitution("both bounds are infinite"), "E-PROD-004",
          "product: bound substitution: both bounds are infinite"),
      // A stop shows the refusal's own code and text.
      row(SumError::stopped(budget::BudgetError::Steps{3, 4}), "E-BUDGET-002", steps_text),
      row(ProductError::stopped(budget::BudgetError::Cancelled{}), "E-BUDGET-003", cancel_text),
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.want_code) << c.want;
    EXPECT_EQ(c.message, c.want) << c.want_code;
  }
}

// Σ_{k≥1} c/k^p against ζ(2) = π²/6 and ζ(4) = π⁴/90 (y = 0.7); a factor in
// which k occurs anywhere (here only inside a piecewise) is not a constant c.
TEST(Basel, ConstantFactorsAndRefusals) {
  Env e;
  ExprPool& p = e.pool;
  const ExprId y = p.symbol("y", Domain::Real);
  const ExprId oo = p.infinity();
  const double pi = 3.14159265358979323846;
  const std::pair<ExprId, ExprId> first_two[] = {{p.lt(e.k, e.i(3)), e.i(1)}};
  const ExprId window = p.piecewise(first_two, e.i(0));
  struct Case {
    const char* what;
    ExprId summand, lo, hi;
    std::optional<double> value;
  } cases[] = {
      {"3/k^2", e.mul({e.i(3), e.pow(e.k, e.i(-2))}), e.i(1), oo, 3 * pi * pi / 6},
      {"y/k^4", e.mul({y, e.pow(e.k, e.i(-4))}), e.i(1), oo, 0.7 * pi * pi * pi * pi / 90},
      {"k enters only through a piecewise factor", e.mul({window, e.pow(e.k, e.i(-2))}), e.i(1), oo, std::nullopt},
      {"k in the exponent of a factor", e.mul({e.pow(e.i(2), e.k), e.pow(e.k, e.i(-2))}), e.i(1), oo, std::nullopt},
      {"odd power", e.pow(e.k, e.i(-3)), e.i(1), oo, std::nullopt},
      {"lower bound 2", e.pow(e.k, e.i(-2)), e.i(2), oo, std::nullopt},
      {"finite upper bound", e.pow(e.k, e.i(-2)), e.i(1), e.n, std::nullopt},
  };
  evaluate::F64Bindings at;
  at.insert_or_assign(y, 0.7);
  for (const Case& c : cases) {
    const std::optional<ExprId> v = basel_sum(c.summand, e.k, c.lo, c.hi, p);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.what;
    if (!v) continue;
    auto x = evaluate::eval_f64_finite(*v, p, at);
    ASSERT_TRUE(x) << c.what;
    EXPECT_NEAR(*x, *c.value, 1e-12) << c.what;
  }
}

TEST(InfiniteBound, KindsAndTheBoundSymbol) {
  Env e;
  const ExprId oo = e.pool.infinity();
  EXPECT_EQ(bound_kind(oo, e.pool), BoundKind::PlusInfinity);
  EXPECT_EQ(bound_kind(e.mul({e.i(-1), oo}), e.pool), BoundKind::MinusInfinity);
  EXPECT_EQ(bound_kind(e.mul({e.i(2), oo}), e.pool), BoundKind::Finite);
  EXPECT_EQ(bound_kind(e.n, e.pool), BoundKind::Finite);
  // A symbol named hi of any domain in the summand moves the bound's name on.
  const ExprId theirs = e.pool.symbol("hi", Domain::Real);
  const ExprId avoid[] = {e.add({e.k, theirs}), e.k};
  const ExprId ours = infinite_bound_symbol("hi", avoid, e.pool);
  EXPECT_EQ(e.pool.node(ours).name(), "hi_1");
  const ExprId none[] = {e.k};
  EXPECT_EQ(e.pool.node(infinite_bound_symbol("lo", none, e.pool)).name(), "lo");
}

TEST(InfiniteBound, LimitsOfClosedForms) {
  Env e;
  const ExprId h = e.pool.symbol("hi", Domain::Integer);
  auto sh = [&](long a) { return e.add({h, e.i(a)}); };
  auto inv = [&](ExprId x) { return e.pow(x, e.i(-1)); };
  struct Case {
    const char* what;
    ExprId form;
    bool to_plus;
    BoundLimit::Kind kind;
    std::optional<ExprId> value;
  };
  const Case cases[] = {
      // Γ(hi)Γ(hi+2)/Γ(hi+1)^2 = (hi+1)/hi once the class of Γ(hi) is balanced.
      {"balanced gammas", e.mul({e.r(1, 2), e.gamma(h), e.gamma(sh(2)), e.pow(e.gamma(sh(1)), e.i(-2))}), true,
       BoundLimit::Kind::Value, e.r(1, 2)},
      {"gamma ratio to 0", e.mul({e.gamma(sh(1)), inv(e.gamma(sh(2)))}), true, BoundLimit::Kind::Value, e.i(0)},
      // Γ(hi+1)/Γ(hi+6) = 1/((hi+1)···(hi+5)): the partial sums of Γ(k)/Γ(k+5).
      {"telescoped gammas", e.add({e.r(1, 96), e.mul({e.gamma(sh(1)), e.add({e.i(-1), e.mul({e.r(-1, 4), sh(1)})}),
                                                      inv(e.gamma(sh(6)))})}),
       true, BoundLimit::Kind::Value, e.r(1, 96)},
      {"growth", e.pow(e.i(2), h), true, BoundLimit::Kind::PlusInfinity, std::nullopt},
      {"growth to minus", e.mul({e.i(-1), e.gamma(h)}), true, BoundLimit::Kind::MinusInfinity, std::nullopt},
      {"towards minus infinity", e.add({e.i(2), e.mul({e.i(-1), e.pow(e.i(2), h)})}), false, BoundLimit::Kind::Value,
       e.i(2)},
      {"oscillation", e.pow(e.i(-1), h), true, BoundLimit::Kind::Undecided, std::nullopt},
      // Γ(hi + 1/2)/Γ(hi + 1) tends to 0, but the classes 1/2 and 0 do not balance.
      {"unbalanced classes", e.mul({e.gamma(e.add({h, e.r(1, 2)})), inv(e.gamma(sh(1)))}), true,
       BoundLimit::Kind::Undecided, std::nullopt},
  };
  for (const Case& c : cases) {
    const BoundLimit r = limit_at_infinite_bound(c.form, h, c.to_plus, e.pool);
    EXPECT_EQ(r.kind, c.kind) << c.what << ": " << r.reason;
    if (c.value) {
      EXPECT_EQ(r.value, *c.value) << c.what;
    }
    if (c.kind == BoundLimit::Kind::Undecided) {
      EXPECT_FALSE(r.reason.empty()) << c.what;
    }
  }
}

TEST(InfiniteBound, ABudgetStopIsReportedAsStopped) {
  Env e;
  const ExprId h = e.pool.symbol("hi", Domain::Integer);
  const ExprId form = e.mul({e.gamma(h), e.gamma(e.add({h, e.i(200)})), e.pow(e.gamma(e.add({h, e.i(100)})), e.i(-2))});
  budget::push_budget(budget::Budget{.max_steps = 5});
  const BoundLimit r = limit_at_infinite_bound(form, h, true, e.pool);
  budget::pop_budget();
  EXPECT_EQ(r.kind, BoundLimit::Kind::Stopped) << r.reason;
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending);
  ASSERT_TRUE(r.stop);
  EXPECT_EQ(*r.stop, *pending);
  // A frame spent before the call and a cancel stop the balancing of the
  // Gamma functions itself: the answer is the stop with that refusal.
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    const BoundLimit s = limit_at_infinite_bound(form, h, true, e.pool);
    way.end();
    const std::optional<budget::BudgetError> left = budget::take_refusal();
    EXPECT_EQ(s.kind, BoundLimit::Kind::Stopped) << way.code << ": " << s.reason;
    ASSERT_TRUE(left && s.stop) << way.code;
    EXPECT_EQ(s.stop->code(), way.code);
    EXPECT_EQ(*s.stop, *left);
  }
}

}  // namespace
}  // namespace tessaryn::sum
