#include "nt/arith.h"

#include <flint/arith.h>
#include <flint/fmpq.h>
#include <flint/fmpz.h>

#include <algorithm>
#include <bit>
#include <limits>

#include "budget/budget.h"
#include "flint/fmpq_bridge.h"
#include "flint/fmpz_bridge.h"
#include "flint/isolated.h"
#include "flint/poly_raw.h"
#include "flint/thread_cleanup.h"
#include "nt/number_theory.h"

namespace tessaryn::arith {

namespace {

using flint::ScopedFmpz;
using nt::NumberTheoryError;

ArithmeticError cap(std::string_view name, uint64_t limit) {
  return ArithmeticError(ArithmeticError::WorkCap{std::string(name), limit});
}

std::expected<Integer, ArithmeticError> read_positive(std::string_view text) {
  auto v = integer::parse_decimal(text);
  if (!v) return std::unexpected(ArithmeticError(v.error()));
  if (v->sign() < 0) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"nonnegative"}));
  if (v->is_zero()) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"positive"}));
  return std::move(*v);
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

template <class Fill>
std::string fmpz_text(Fill fill) {
  flint::register_thread_cleanup();
  ScopedFmpz r;
  fill(r.get());
  return flint::to_decimal_string(r.get());
}

Rational rational_of(const fmpq_t q) {
  Integer num = flint::integer_from_fmpz(fmpq_numref(q));
  Integer den = flint::integer_from_fmpz(fmpq_denref(q));
  return Rational(num, den);
}

// FLINT's Bernoulli, Euler and harmonic numbers are one call each (at most
// about half a second within the caps, the harmonic numbers a second): the
// budget is asked first, charged `steps` for the work to come, and looked at
// again afterwards, so a wall limit or a cancel that came meanwhile refuses
// the result.
std::optional<ArithmeticError> before_single_call(uint64_t steps) {
  if (auto r = budget::check_charging(std::max<uint64_t>(1, steps)); !r) return ArithmeticError(r.error());
  return std::nullopt;
}

// A step per 2^24 of n^2, the order of the work of B_n and E_n.
uint64_t square_steps(uint64_t n) { return (n * n) >> 24; }

std::optional<ArithmeticError> after_single_call() {
  if (auto r = budget::check(); !r) return ArithmeticError(r.error());
  return std::nullopt;
}

}  // namespace

std::expected<int32_t, ArithmeticError> moebius_mu(std::string_view text) {
  auto n = read_positive(text);
  if (!n) return std::unexpected(n.error());
  auto f = nt::factor(*n, "moebius_mu");
  if (!f) return std::unexpected(f.error());
  flint::register_thread_cleanup();
  flint::ScopedFmpzFactor ff(f->factors);
  return static_cast<int32_t>(fmpz_factor_moebius_mu(ff.get()));
}

std::expected<std::string, ArithmeticError> euler_number(uint64_t n) {
  if (n > kEulerCap) return std::unexpected(cap("euler_number", kEulerCap));
  if (auto e = before_single_call(square_steps(n))) return std::unexpected(*e);
  std::string text = fmpz_text([&](fmpz* r) { arith_euler_number(r, n); });
  if (auto e = after_single_call()) return std::unexpected(*e);
  return text;
}

std::expected<std::string, ArithmeticError> divisor_sigma(uint64_t k, std::string_view text) {
  auto n = read_positive(text);
  if (!n) return std::unexpected(n.error());
  if (n->is_one()) return std::string("1");
  const uint64_t bits = saturating_mul(saturating_mul(2, k), n->bit_length());
  if (auto r = budget::check_bit_alloc(bits, 4); !r) return std::unexpected(ArithmeticError(r.error()));
  auto f = nt::factor(*n, "divisor_sigma");
  if (!f) return std::unexpected(f.error());
  flint::register_thread_cleanup();
  flint::ScopedFmpzFactor ff(f->factors);
  return fmpz_text([&](fmpz* r) { fmpz_factor_divisor_sigma(r, k, ff.get()); });
}

namespace {

// The decimal text of FLINT's value, computed in a child process that a
// budget stop kills (for single calls of a second and more); on the calling
// thread when no child could be started. A stop is returned, recorded
// nowhere.
template <class Fill>
std::expected<std::string, ArithmeticError> fmpz_text_apart(Fill fill) {
  flint::IsolatedRun run = flint::run_isolated([&] { return fmpz_text(fill); }, flint::StopPolls::Returning);
  if (run.outcome == flint::IsolatedRun::Outcome::Stopped) return std::unexpected(ArithmeticError(*run.refusal));
  if (run.outcome == flint::IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
  if (run.outcome == flint::IsolatedRun::Outcome::Done && !run.output.empty()) return std::move(run.output);
  std::string text = fmpz_text(fill);
  if (auto e = after_single_call()) return std::unexpected(*e);
  return text;
}

// FLINT's Stirling numbers are one call each, of about n^2.3 for the first
// kind (3 s at the cap) and far less for the second (0.1 s at the cap): the
// budget is charged `steps` and asked before and after, and the first kind
// runs apart from kStirlingApartFrom on.
template <void (*Fn)(fmpz_t, ulong, ulong)>
std::expected<std::string, ArithmeticError> stirling(std::string_view name, uint64_t n, uint64_t k, bool apart,
                                                     uint64_t steps) {
  if (n > kStirlingCap || k > kStirlingCap) return std::unexpected(cap(name, kStirlingCap));
  if (auto e = before_single_call(steps)) return std::unexpected(*e);
  const auto fill = [&](fmpz* r) { Fn(r, n, k); };
  if (apart && n >= kStirlingApartFrom) return fmpz_text_apart(fill);
  std::string text = fmpz_text(fill);
  if (auto e = after_single_call()) return std::unexpected(*e);
  return text;
}

}  // namespace

// The first kind is charged a step per 2^20 of n·k; from kStirlingApartFrom
// on it runs apart, and the wait for the child polls.
std::expected<std::string, ArithmeticError> stirling_first(uint64_t n, uint64_t k) {
  return stirling<arith_stirling_number_1>("stirling_first", n, k, true, (n * k) >> 20);
}
std::expected<std::string, ArithmeticError> stirling_first_unsigned(uint64_t n, uint64_t k) {
  return stirling<arith_stirling_number_1u>("stirling_first_unsigned", n, k, true, (n * k) >> 20);
}
// S(n, k) is a sum of about k terms of about n·log2(k) bits: a step per
// 2^14 of its k·n·log2(k) / 64 word operations, that is per 2^20 of
// n·k·log2(k).
std::expected<std::string, ArithmeticError> stirling_second(uint64_t n, uint64_t k) {
  const uint64_t log_k = static_cast<uint64_t>(std::bit_width(std::max<uint64_t>(k, 1)));
  return stirling<arith_stirling_number_2>("stirling_second", n, k, false, (n * k * log_k) >> 20);
}

std::expected<std::string, ArithmeticError> sum_of_squares(uint64_t k, std::string_view text) {
  if (k == 0)
    return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"squares"}));
  auto n = integer::parse_decimal(text);
  if (!n) return std::unexpected(ArithmeticError(n.error()));
  if (n->sign() < 0) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"nonnegative"}));
  if (k == 3 || k == 5) {
    if (*n > Integer(kSquaresSmallKCap)) return std::unexpected(cap("sum_of_squares", kSquaresSmallKCap));
  } else if (k >= 6) {
    if (*n > Integer(kSquaresLargeKCap)) return std::unexpected(cap("sum_of_squares", kSquaresLargeKCap));
    const uint64_t nv = n->to_u64();
    const uint64_t width = Integer(2 * k).bit_length() + 2;
    const uint64_t bits = std::max<uint64_t>(64, saturating_mul(nv, width));
    if (auto r = budget::check_bit_alloc(bits, 3 * nv + 3); !r) return std::unexpected(ArithmeticError(r.error()));
  }
  // For k = 2 and 4 the count is a divisor sum, which needs the factors of n:
  // above one word they come from the polling factorisation, and the count
  // from the classical formulas (the same values as FLINT's).
  if ((k == 1 || k == 2 || k == 4) && n->bit_length() > 64) {
    if (k == 1) return std::string(mpz_perfect_square_p(n->get()) ? "2" : "0");
    auto f = nt::factor(*n, "sum_of_squares");
    if (!f) return std::unexpected(f.error());
    Integer r(k == 2 ? 4 : 8);
    if (k == 2) {
      // 4 * prod over p = 1 (mod 4) of (e + 1), 0 when some p = 3 (mod 4) has odd e.
      for (const auto& [p, e] : f->factors) {
        const unsigned long m4 = mpz_fdiv_ui(p.get(), 4);
        if (m4 == 1) r *= Integer(e + 1);
        else if (m4 == 3 && e % 2 == 1) return std::string("0");
      }
    } else {
      // 8 * sigma(odd part of n), times 3 when n is even.
      for (const auto& [p, e] : f->factors) {
        if (p == 2L) {
          r *= Integer(3);
          continue;
        }
        Integer pe;
        mpz_pow_ui(pe.get(), p.get(), e + 1);
        Integer s = pe - Integer(1);
        mpz_divexact(s.get(), s.get(), (p - Integer(1)).get());
        r *= s;
      }
    }
    return r.to_string();
  }
  flint::register_thread_cleanup();
  ScopedFmpz fn(*n);
  const auto fill = [&](fmpz* r) { arith_sum_of_squares(r, k, fn.get()); };
  // For k = 3 and 5 FLINT sums over the squares below n, about n^0.7 of
  // work in one call (6 s at the cap): from kSquaresApartFrom on it runs
  // apart, below it is charged and asked before and after.
  if ((k == 3 || k == 5) && *n >= Integer(kSquaresApartFrom)) return fmpz_text_apart(fill);
  if (auto e = before_single_call(1)) return std::unexpected(*e);
  std::string value = fmpz_text(fill);
  if (auto e = after_single_call()) return std::unexpected(*e);
  return value;
}

namespace {

// Hexadecimal text of numerator and denominator, one line each.
std::string fmpq_hex(const fmpq_t q) {
  char* a = fmpz_get_str(nullptr, 16, fmpq_numref(q));
  char* b = fmpz_get_str(nullptr, 16, fmpq_denref(q));
  std::string out = std::string(a) + "\n" + b;
  flint_free(a);
  flint_free(b);
  return out;
}

std::optional<Rational> rational_from_hex(const std::string& text) {
  const std::size_t at = text.find('\n');
  if (at == std::string::npos) return std::nullopt;
  Integer num, den;
  if (mpz_set_str(num.get(), text.substr(0, at).c_str(), 16) != 0) return std::nullopt;
  if (mpz_set_str(den.get(), text.substr(at + 1).c_str(), 16) != 0) return std::nullopt;
  return Rational(num, den);
}

// A rational that FLINT computes in one call which polls nothing: taken
// directly when it is short, else in a child process that a stop ends (the
// value comes back as hexadecimal text; a child that could not run leaves
// the direct call). A stop is returned, recorded nowhere.
template <class Compute>
std::expected<Rational, ArithmeticError> one_flint_call(bool apart, const Compute& compute) {
  const auto direct = [&] {
    flint::ScopedFmpq q;
    compute(q.get());
    return rational_of(q.get());
  };
  if (apart) {
    flint::IsolatedRun run = flint::run_isolated(
        [&] {
          flint::ScopedFmpq q;
          compute(q.get());
          return fmpq_hex(q.get());
        },
        flint::StopPolls::Returning);
    if (run.outcome == flint::IsolatedRun::Outcome::Stopped) return std::unexpected(ArithmeticError(*run.refusal));
    if (run.outcome == flint::IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
    if (run.outcome == flint::IsolatedRun::Outcome::Done) {
      if (auto r = rational_from_hex(run.output)) return std::move(*r);
    }
  }
  Rational r = direct();
  if (auto e = after_single_call()) return std::unexpected(*e);
  return r;
}

}  // namespace

std::expected<Rational, ArithmeticError> harmonic_number(uint64_t n) {
  if (n > kHarmonicCap) return std::unexpected(cap("harmonic_number", kHarmonicCap));
  // A step per 2^12 terms.
  if (auto e = before_single_call(n >> 12)) return std::unexpected(*e);
  flint::register_thread_cleanup();
  // FLINT's sum is one call of up to a second.
  return one_flint_call(n >= kHarmonicApartFrom,
                        [n](fmpq* q) { arith_harmonic_number(q, static_cast<slong>(n)); });
}

std::expected<Rational, ArithmeticError> bernoulli_number(uint64_t n) {
  if (n > kBernoulliCap) return std::unexpected(cap("bernoulli_number", kBernoulliCap));
  if (auto e = before_single_call(square_steps(n))) return std::unexpected(*e);
  flint::register_thread_cleanup();
  // FLINT's B_n is one call of up to a second at the cap.
  return one_flint_call(n >= kBernoulliApartFrom, [n](fmpq* q) { arith_bernoulli_number(q, n); });
}

std::expected<std::string, ArithmeticError> partition_number(uint64_t n) {
  if (n > kPartitionCap) return std::unexpected(cap("partition_number", kPartitionCap));
  return fmpz_text([&](fmpz* r) { arith_number_of_partitions(r, n); });
}

}  // namespace tessaryn::arith

namespace tessaryn::arith {

uint64_t euler_phi(uint64_t n) {
  if (n == 0) return 0;
  uint64_t phi = n;
  uint64_t m = n;
  for (uint64_t d = 2; d <= m / d; ++d) {
    if (m % d != 0) continue;
    while (m % d == 0) m /= d;
    phi = phi / d * (d - 1);
  }
  if (m > 1) phi = phi / m * (m - 1);
  return phi;
}

std::expected<std::vector<Integer>, ArithmeticError> cyclotomic_polynomial(uint64_t n) {
  if (n == 0) return std::vector<Integer>{Integer(1)};
  const uint64_t degree = euler_phi(n);
  if (degree > kCyclotomicDegreeCap) return std::unexpected(cap("cyclotomic_polynomial (degree phi(n))", kCyclotomicDegreeCap));
  // The coefficients stay small for every n within the cap; 64 bits each is
  // the admission's estimate (FLINT holds small values inline).
  if (auto r = budget::check_bit_alloc(64, degree + 1); !r) return std::unexpected(ArithmeticError(r.error()));
  flint::register_thread_cleanup();
  flint::FlintPoly p;
  // FLINT's polynomial is one call, of about a second at the cap for n with
  // seven odd prime factors: from kCyclotomicApartWork on it runs in a child
  // process that a stop ends.
  uint64_t work = degree;
  for (uint64_t m = n >> std::countr_zero(n), d = 3; m > 1 && work < kCyclotomicApartWork; d += 2) {
    if (d > m / d) d = m;  // m is prime
    if (m % d != 0) continue;
    while (m % d == 0) m /= d;
    work <<= 1;
  }
  const bool apart = work >= kCyclotomicApartWork;
  if (auto computed = flint::poly_compute_or_stop(
          flint::raw(p), apart, [n](fmpz_poly_struct* out) { fmpz_poly_cyclotomic(out, n); },
          flint::StopPolls::Returning);
      !computed)
    return std::unexpected(ArithmeticError(std::move(computed.error())));
  // Millions of coefficients take a while to copy: polled per 2^16.
  const fmpz_poly_struct* raw = flint::raw(p);
  std::vector<Integer> out(static_cast<std::size_t>(raw->length));
  for (slong i = 0; i < raw->length; ++i) {
    if ((i & 0xFFFF) == 0xFFFF)
      if (auto s = budget::poll(); !s) return std::unexpected(ArithmeticError(std::move(s.error())));
    fmpz_get_mpz(out[static_cast<std::size_t>(i)].get(), raw->coeffs + i);
  }
  return out;
}

}  // namespace tessaryn::arith
