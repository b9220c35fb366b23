// Stoppable products and gcds of integer polynomials: the same result as
// FLINT's direct call whether the call runs in place or (when large) in a
// child process, the binary form that brings a child's result back reads
// every kind of coefficient exactly, and a budget stop refuses the call.
#include <gtest/gtest.h>

#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "budget/budget.h"
#include "flint/isolated.h"
#include "flint/mpoly.h"
#include "flint/poly.h"
#include "flint/poly_raw.h"
#include "../support/budget_stops.h"

namespace tessaryn::flint {
namespace {

// An owned fmpz_poly of length `len` whose coefficients are random, of
// `bits` bits and either sign.
struct Poly {
  fmpz_poly_t p;
  Poly() { fmpz_poly_init(p); }
  Poly(slong len, flint_bitcnt_t bits, flint_rand_t state) {
    fmpz_poly_init(p);
    fmpz_t c;
    fmpz_init(c);
    for (slong i = len - 1; i >= 0; --i) {
      fmpz_randbits(c, state, bits);
      fmpz_poly_set_coeff_fmpz(p, i, c);
    }
    fmpz_clear(c);
  }
  ~Poly() { fmpz_poly_clear(p); }
  Poly(const Poly&) = delete;
  Poly& operator=(const Poly&) = delete;
};

struct Rand {
  flint_rand_t s;
  Rand() { flint_randinit(s); }
  ~Rand() { flint_randclear(s); }
};

TEST(Polled, TheBinaryFormReadsBackEveryCoefficient) {
  Poly p;
  const char* values[] = {"0",  "1", "-1", "9223372036854775807", "-9223372036854775808", "18446744073709551616",
                          "-340282366920938463463374607431768211457", "4611686018427387904", "-4611686018427387905"};
  slong i = 0;
  for (const char* v : values) {
    fmpz_t c;
    fmpz_init(c);
    ASSERT_EQ(fmpz_set_str(c, v, 10), 0);
    fmpz_poly_set_coeff_fmpz(p.p, i++, c);
    fmpz_clear(c);
  }
  std::string form;
  append_fmpz_poly(form, p.p);
  Poly q;
  std::size_t at = 0;
  ASSERT_TRUE(read_fmpz_poly(form, at, q.p));
  EXPECT_EQ(at, form.size());
  EXPECT_TRUE(fmpz_poly_equal(p.p, q.p));
  // A form cut short anywhere is refused, never read as another value.
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, form.size() / 2, form.size() - 1}) {
    Poly r;
    std::size_t pos = 0;
    EXPECT_FALSE(read_fmpz_poly(std::string_view(form).substr(0, cut), pos, r.p)) << cut;
  }
}

TEST(Polled, ProductsAndGcdsAgreeWithTheDirectCall) {
  Rand rand;
  struct Case {
    slong len_a, len_b, len_c;
    flint_bitcnt_t bits;
  };
  // Small cases run in place, the last ones cross the size above which the
  // call runs in a child.
  const Case cases[] = {{1, 1, 1, 10}, {30, 20, 5, 64}, {200, 300, 40, 200}, {40000, 30000, 0, 120}, {9000, 8000, 300, 150}};
  for (const Case& c : cases) {
    Poly a(c.len_a, c.bits, rand.s), b(c.len_b, c.bits, rand.s);
    Poly want, got;
    fmpz_poly_mul(want.p, a.p, b.p);
    ASSERT_TRUE(poly_mul_polled(got.p, a.p, b.p));
    EXPECT_TRUE(fmpz_poly_equal(want.p, got.p)) << c.len_a;
    if (c.len_c == 0) continue;
    // gcd(a·f, b·f) for a common factor f.
    Poly f(c.len_c, 20, rand.s), af, bf;
    fmpz_poly_mul(af.p, a.p, f.p);
    fmpz_poly_mul(bf.p, b.p, f.p);
    Poly gwant, ggot;
    fmpz_poly_gcd(gwant.p, af.p, bf.p);
    ASSERT_TRUE(poly_gcd_polled(ggot.p, af.p, bf.p));
    EXPECT_TRUE(fmpz_poly_equal(gwant.p, ggot.p)) << c.len_a;
  }
}

TEST(Polled, AStopRefusesTheCall) {
  Rand rand;
  Poly a(40000, 120, rand.s), b(30000, 120, rand.s), r;
  budget::push_budget(budget::Budget{.max_steps = 50});
  EXPECT_FALSE(poly_mul_polled(r.p, a.p, b.p));
  budget::pop_budget();
  std::optional<budget::BudgetError> stop = budget::take_refusal();
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->code(), "E-BUDGET-002");

  budget::request_cancel();
  EXPECT_FALSE(poly_gcd_polled(r.p, a.p, b.p));
  budget::clear_cancel();
  stop = budget::take_refusal();
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->code(), "E-BUDGET-003");
  // The next call is right.
  Poly want;
  fmpz_poly_mul(want.p, a.p, b.p);
  ASSERT_TRUE(poly_mul_polled(r.p, a.p, b.p));
  EXPECT_TRUE(fmpz_poly_equal(want.p, r.p));
}

// The checked multivariate product and power run in a child answer a stop as
// its refusal (the one left pending), and unstopped FLINT's own result. The
// parent polls while it waits for the child, so the work is long enough
// (tens of milliseconds) that a stop is always met before the child is done.
TEST(Polled, TheCheckedMultivariateCallsAnswerTheStop) {
  auto ctx = MpolyCtx::make(4);
  FlintMpoly base(ctx), p(ctx);
  const char* names[] = {"x", "y", "z", "w"};
  ASSERT_EQ(fmpz_mpoly_set_str_pretty(base.get(), "1 + 3*x - y + 2*z + w", names, ctx->get()), 0);
  ASSERT_NE(fmpz_mpoly_pow_ui(p.get(), base.get(), 15, ctx->get()), 0);
  FlintMpoly want_mul(ctx), want_pow(ctx);
  fmpz_mpoly_mul(want_mul.get(), p.get(), p.get(), ctx->get());
  ASSERT_NE(fmpz_mpoly_pow_ui(want_pow.get(), base.get(), 30, ctx->get()), 0);
  const std::vector<std::tuple<const char*, std::function<std::expected<bool, budget::BudgetError>(FlintMpoly&)>,
                               const FlintMpoly*>>
      calls = {
          {"mpoly_mul_or_stop", [&](FlintMpoly& r) { return mpoly_mul_or_stop(r, p, p, true); }, &want_mul},
          {"mpoly_pow_or_stop", [&](FlintMpoly& r) { return mpoly_pow_or_stop(r, base, 30, true); }, &want_pow},
      };
  for (const auto& [name, call, want] : calls) {
    FlintMpoly r(ctx);
    const auto done = call(r);
    ASSERT_TRUE(done.has_value()) << name;
    EXPECT_TRUE(*done) << name;
    EXPECT_TRUE(fmpz_mpoly_equal(r.get(), want->get(), ctx->get())) << name;
    for (const testing_support::StopWay& way : testing_support::stop_ways()) {
      FlintMpoly s(ctx);
      way.begin();
      const auto stopped = call(s);
      way.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_FALSE(stopped.has_value()) << name << " " << way.code;
      EXPECT_EQ(stopped.error().code(), way.code) << name;
      ASSERT_TRUE(pending.has_value()) << name;
      EXPECT_EQ(stopped.error(), *pending) << name;
    }
  }
}

// The checked univariate calls and the polled big integer answer a stop as
// its refusal, the one left pending, and unstopped what FLINT answers.
TEST(Polled, TheCheckedCallsAnswerTheStopAsItsRefusal) {
  Rand rand;
  Poly a(3000, 80, rand.s), b(2000, 80, rand.s);
  const int64_t xp1[] = {1, 1}, quartic[] = {-1, 0, 0, 0, 1};
  const FlintPoly linear = FlintPoly::from_i64s(xp1), x4m1 = FlintPoly::from_i64s(quartic);
  // A result of more than 1 MiB: the power runs in a child.
  constexpr uint32_t kPower = 3000;
  const auto slow = [](Integer& out) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    out = Integer(12345);
  };
  using Refusal = std::optional<budget::BudgetError>;
  const auto refusal_of = [](const auto& r) -> Refusal {
    if (r) return std::nullopt;
    return r.error();
  };
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"poly_mul_or_stop", [&] { Poly r; return refusal_of(poly_mul_or_stop(r.p, a.p, b.p)); }},
      {"poly_gcd_or_stop", [&] { Poly r; return refusal_of(poly_gcd_or_stop(r.p, a.p, b.p)); }},
      {"integer_compute_or_stop", [&] { return refusal_of(integer_compute_or_stop(true, slow)); }},
      {"FlintPoly::pow_or_stop", [&] { return refusal_of(FlintPoly::pow_or_stop(linear, kPower)); }},
      {"FlintPoly::factor_flint_or_stop", [&] { return refusal_of(x4m1.factor_flint_or_stop()); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  Poly r, want;
  ASSERT_TRUE(poly_mul_or_stop(r.p, a.p, b.p));
  fmpz_poly_mul(want.p, a.p, b.p);
  EXPECT_TRUE(fmpz_poly_equal(r.p, want.p));
  ASSERT_TRUE(poly_gcd_or_stop(r.p, a.p, b.p));
  fmpz_poly_gcd(want.p, a.p, b.p);
  EXPECT_TRUE(fmpz_poly_equal(r.p, want.p));
  EXPECT_EQ(integer_compute_or_stop(true, slow).value(), Integer(12345));
  auto power = FlintPoly::pow_or_stop(linear, kPower);
  ASSERT_TRUE(power && *power);
  Integer middle;
  mpz_bin_uiui(middle.get(), kPower, kPower / 2);
  EXPECT_EQ((*power)->coeff(kPower / 2), middle);
  auto factors = x4m1.factor_flint_or_stop();
  ASSERT_TRUE(factors);
  EXPECT_EQ(factors->factors.size(), 3u);
}

// The Returning forms answer a stop as its refusal and record nothing in the
// budget's slot; a refusal already pending there is neither answered nor
// discarded by them, where the Recording form of the same call answers it.
TEST(Polled, TheReturningFormsAnswerTheStopAndRecordNothing) {
  // Each call outlasts the first poll of its run (a few milliseconds).
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
  const auto slow = [&](Integer& out) {
    pause();
    out = Integer(12345);
  };
  const std::string digits(std::size_t{1} << 21, '7');
  using Refusal = std::optional<budget::BudgetError>;
  const auto refusal_of = [](const auto& r) -> Refusal {
    if (r) return std::nullopt;
    return r.error();
  };
  const StopPolls returning = StopPolls::Returning;
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"run_isolated",
       [&] {
         return run_isolated(
                    [&] {
                      pause();
                      return std::string("done");
                    },
                    returning)
             .refusal;
       }},
      {"run_isolated_or_stop",
       [&] {
         return refusal_of(run_isolated_or_stop(
             [&](IsolatedWriter& w) {
               pause();
               return w.put("done", 4) && w.flush();
             },
             [](std::string_view v) { return v == "done"; }, returning));
       }},
      {"integer_compute_or_stop", [&] { return refusal_of(integer_compute_or_stop(true, slow, returning)); }},
      {"decimal_digits_or_stop", [&] { return refusal_of(decimal_digits_or_stop(digits, returning)); }},
      {"charge_long_text_or_stop", [&] { return refusal_of(charge_long_text_or_stop(digits.size(), returning)); }},
      {"poly_compute_or_stop",
       [&] {
         Poly r;
         return refusal_of(poly_compute_or_stop(
             r.p, true,
             [&](fmpz_poly_struct* out) {
               pause();
               fmpz_poly_set_si(out, 7);
             },
             returning));
       }},
  };
  for (const auto& [name, call] : calls) EXPECT_FALSE(call().has_value()) << name;
  EXPECT_FALSE(budget::stopped());
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    for (const auto& [name, call] : calls) {
      way.begin();
      const Refusal got = call();
      way.end();
      const Refusal pending = budget::take_refusal();
      ASSERT_TRUE(got.has_value()) << name << " " << way.code;
      EXPECT_EQ(got->code(), way.code) << name;
      EXPECT_FALSE(pending.has_value()) << name << " " << way.code;
    }
  }
  const budget::BudgetError earlier = budget::BudgetError::Steps{3, 4};
  for (const auto& [name, call] : calls) {
    budget::record_refusal(earlier);
    EXPECT_FALSE(call().has_value()) << name;
    EXPECT_EQ(budget::take_refusal(), earlier) << name;
  }
  budget::record_refusal(earlier);
  const auto recorded = integer_compute_or_stop(true, slow);
  EXPECT_EQ(budget::take_refusal(), earlier);
  ASSERT_FALSE(recorded.has_value());
  EXPECT_EQ(recorded.error(), earlier);
  // Unstopped, the values are the direct calls'.
  EXPECT_EQ(integer_compute_or_stop(true, slow, returning).value(), Integer(12345));
  Integer want;
  mpz_set_str(want.get(), digits.c_str(), 10);
  EXPECT_EQ(decimal_digits_or_stop(digits, returning).value(), want);
  Poly r;
  ASSERT_TRUE(poly_compute_or_stop(r.p, true, [](fmpz_poly_struct* out) { fmpz_poly_set_si(out, -9); }, returning));
  EXPECT_EQ(fmpz_poly_length(r.p), 1);
  EXPECT_EQ(fmpz_get_si(fmpz_poly_get_coeff_ptr(r.p, 0)), -9);
}

}  // namespace
}  // namespace tessaryn::flint
