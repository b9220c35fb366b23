#include "integrate/risch/qpoly_ops.h"

#include <flint/fmpq_poly.h>
#include <flint/fmpz.h>
#include <flint/fmpz_vec.h>

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "poly/qpoly.h"

namespace tessaryn {

namespace {

// Products and divisions of at least this many coefficient pairs, or of
// operands and result of at least this many words, run in FLINT on a common
// denominator; below both the schoolbook loops of the polynomial layer are
// cheaper than the conversion, and cost no budget step.
constexpr uint64_t kFlintPairs = 4096;
constexpr uint64_t kFlintWords = 4096;
// A large product or division charges one budget step per this many 64-bit
// words of its operands and result, so that a step limit tracks the work
// done and not only the number of calls.
constexpr uint64_t kWordsPerStep = 256;

uint64_t sat_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

uint64_t words_of(std::span<const Rational> p) {
  uint64_t w = 0;
  for (const Rational& c : p) w += mpz_size(mpq_numref(c.get())) + mpz_size(mpq_denref(c.get()));
  return w;
}

// The work of a product or division, as words of its operands plus the
// estimated words of its result: the number of result coefficients times
// the sum of the average operand coefficient sizes.
uint64_t work_words(std::span<const Rational> a, std::span<const Rational> b, uint64_t result_terms) {
  const uint64_t wa = words_of(a), wb = words_of(b);
  const uint64_t avg = wa / std::max<uint64_t>(a.size(), 1) + wb / std::max<uint64_t>(b.size(), 1) + 1;
  return wa + wb + sat_mul(result_terms, avg);
}

// Charges the work to the budget. A refusal is recorded in the thread's slot
// (the operation still completes exactly), and the caller's next poll stops.
void charge(uint64_t words) {
  if (words >= kWordsPerStep) (void)budget::stop_requested(words / kWordsPerStep);
}

// A rational polynomial in FLINT's representation: integer coefficients over
// one common denominator.
struct FlintQ {
  fmpq_poly_t p;
  FlintQ() { fmpq_poly_init(p); }
  explicit FlintQ(std::span<const Rational> a) {
    fmpq_poly_init(p);
    std::size_t n = a.size();
    while (n > 0 && a[n - 1].is_zero()) --n;
    if (n == 0) return;
    // The lcm of the denominators, then every numerator scaled to it: linear
    // in the length (setting coefficients one by one would rescale all).
    fmpz_t den, t;
    fmpz_init_set_ui(den, 1);
    fmpz_init(t);
    for (std::size_t i = 0; i < n; ++i) {
      fmpz_set_mpz(t, mpq_denref(a[i].get()));
      fmpz_lcm(den, den, t);
    }
    fmpq_poly_fit_length(p, static_cast<slong>(n));
    fmpz* c = fmpq_poly_numref(p);
    for (std::size_t i = 0; i < n; ++i) {
      fmpz_set_mpz(t, mpq_denref(a[i].get()));
      fmpz_divexact(t, den, t);
      fmpz_set_mpz(c + i, mpq_numref(a[i].get()));
      fmpz_mul(c + i, c + i, t);
    }
    fmpz_swap(fmpq_poly_denref(p), den);
    _fmpq_poly_set_length(p, static_cast<slong>(n));
    fmpq_poly_canonicalise(p);
    fmpz_clear(den);
    fmpz_clear(t);
  }
  ~FlintQ() { fmpq_poly_clear(p); }
  FlintQ(const FlintQ&) = delete;
  FlintQ& operator=(const FlintQ&) = delete;

  RatUniPoly take() const {
    const slong n = fmpq_poly_length(p);
    RatUniPoly out(static_cast<std::size_t>(n));
    for (slong i = 0; i < n; ++i) fmpq_poly_get_coeff_mpq(out[static_cast<std::size_t>(i)].get(), p, i);
    return out;
  }
};

std::size_t trimmed_size(std::span<const Rational> p) {
  std::size_t n = p.size();
  while (n > 0 && p[n - 1].is_zero()) --n;
  return n;
}

}  // namespace

namespace poly_rde {

RatUniPoly qpoly_trim(RatUniPoly p) {
  qpoly::trim(p);
  return p;
}

int64_t qpoly_degree(std::span<const Rational> p) { return qpoly::degree(p); }

RatUniPoly qpoly_add(std::span<const Rational> a, std::span<const Rational> b) { return qpoly::add(a, b); }

RatUniPoly qpoly_mul(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  const std::span<const Rational> a = a_in.first(trimmed_size(a_in)), b = b_in.first(trimmed_size(b_in));
  if (a.empty() || b.empty()) return {};
  const uint64_t work = work_words(a, b, a.size() + b.size() - 1);
  if (sat_mul(a.size(), b.size()) < kFlintPairs && work < kFlintWords) return qpoly::mul(a, b);
  charge(work);
  FlintQ fa(a), fb(b), out;
  fmpq_poly_mul(out.p, fa.p, fb.p);
  return out.take();
}

std::optional<RatUniPoly> qpoly_mul_admitted(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  const std::span<const Rational> a = a_in.first(trimmed_size(a_in)), b = b_in.first(trimmed_size(b_in));
  if (a.empty() || b.empty()) return RatUniPoly{};
  if (work_words(a, b, a.size() + b.size() - 1) > kMaxProductWords) return std::nullopt;
  RatUniPoly out = qpoly_mul(a, b);
  if (budget::stopped()) return std::nullopt;
  return out;
}

}  // namespace poly_rde

namespace number_field {

bool qpoly_is_zero(std::span<const Rational> p) {
  return std::all_of(p.begin(), p.end(), [](const Rational& c) { return c.is_zero(); });
}

}  // namespace number_field

namespace rational_rde {

RatUniPoly qpoly_one() { return RatUniPoly{Rational(1, 1)}; }

RatUniPoly qpoly_scale(std::span<const Rational> p, const Rational& s) { return qpoly::scale(p, s); }

RatUniPoly qpoly_sub(std::span<const Rational> a, std::span<const Rational> b) { return qpoly::sub(a, b); }

RatUniPoly qpoly_monic(std::span<const Rational> p) { return qpoly::monic(p); }

std::pair<RatUniPoly, RatUniPoly> qpoly_div_rem(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  const std::span<const Rational> a = a_in.first(trimmed_size(a_in)), b = b_in.first(trimmed_size(b_in));
  // A zero divisor and the short cases stay with the polynomial layer (which
  // panics on the former).
  if (b.empty() || a.size() < b.size()) return qpoly::div_rem(a, b);
  const uint64_t work = work_words(a, b, a.size());
  if (sat_mul(a.size() - b.size() + 1, b.size()) < kFlintPairs && work < kFlintWords) return qpoly::div_rem(a, b);
  charge(work);
  FlintQ fa(a), fb(b), q, r;
  fmpq_poly_divrem(q.p, r.p, fa.p, fb.p);
  return {q.take(), r.take()};
}

RatUniPoly qpoly_quo(std::span<const Rational> a, std::span<const Rational> b) { return qpoly_div_rem(a, b).first; }

bool qpoly_equal(std::span<const Rational> a, std::span<const Rational> b) {
  const long da = qpoly::degree(a);
  if (da != qpoly::degree(b)) return false;
  for (long i = 0; i <= da; ++i) {
    if (!(a[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

Rational qpoly_coeff(std::span<const Rational> p, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= p.size()) return Rational();
  return p[static_cast<std::size_t>(i)];
}

std::vector<Rational> qpoly_coeffs(std::span<const Rational> p, int64_t lo, int64_t hi) {
  std::vector<Rational> out;
  for (int64_t i = lo; i < hi; ++i) out.push_back(qpoly_coeff(p, i));
  return out;
}

std::vector<Rational> qpoly_derivative(std::span<const Rational> from_one) {
  std::vector<Rational> out;
  out.reserve(from_one.size());
  for (std::size_t j = 0; j < from_one.size(); ++j) {
    out.push_back(from_one[j] * Rational(static_cast<long>(j + 1), 1));
  }
  return out;
}

RatUniPoly qpoly_deriv(std::span<const Rational> p) { return qgcd::derivative(p); }

namespace {

// The full budget check, or a refusal already pending (a charged product
// recorded one); a refusal is recorded for the caller's entry point.
bool budget_refuses() { return budget::stop_requested(); }

}  // namespace

std::optional<RatUniPoly> qpoly_pow_capped(std::span<const Rational> p, uint32_t k) {
  const uint64_t d = static_cast<uint64_t>(std::max<int64_t>(poly_rde::qpoly_degree(p), 1));
  // d <= 2^63 and k < 2^32: the product overflows only when d is huge, which
  // the quotient test catches before multiplying.
  if (k != 0 && d > kMaxPowerDegree / k) return std::nullopt;
  RatUniPoly out = qpoly_one();
  for (uint32_t i = 0; i < k; ++i) {
    if (budget_refuses()) return std::nullopt;
    out = poly_rde::qpoly_mul(out, p);
  }
  if (budget::stopped()) return std::nullopt;
  return out;
}

std::optional<RatUniPoly> gcd_budgeted(std::span<const Rational> a, std::span<const Rational> b) {
  if (budget_refuses()) return std::nullopt;
  return qgcd::gcd(a, b);
}

bool factor_refused(std::span<const Rational> p) {
  const std::size_t n = trimmed_size(p);
  return budget::stop_requested(1 + sat_mul(n, words_of(p.first(n)) + n) / kWordsPerStep);
}

std::optional<RatUniPoly> qpoly_inverse_mod_polled(std::span<const Rational> a, std::span<const Rational> m) {
  const std::span<const Rational> mt = m.first(trimmed_size(m));
  if (mt.size() < 2) return std::nullopt;
  if (budget_refuses()) return std::nullopt;
  FlintQ r0(mt), r1, s0, s1, q, r, t;
  {
    FlintQ fa(a);
    fmpq_poly_rem(r1.p, fa.p, r0.p);
  }
  fmpq_poly_one(s1.p);
  // The remainder sequence m, a mod m, ... with the cofactors of a; one
  // budget poll per division, charged with the size of the remainders.
  while (!fmpq_poly_is_zero(r1.p)) {
    const uint64_t words = static_cast<uint64_t>(fmpq_poly_length(r0.p)) *
                           (fmpz_size(fmpq_poly_denref(r0.p)) + 2 + _fmpz_vec_max_limbs(fmpq_poly_numref(r0.p),
                                                                                          fmpq_poly_length(r0.p)));
    if (budget::stop_requested(1 + words / kWordsPerStep)) return std::nullopt;
    fmpq_poly_divrem(q.p, r.p, r0.p, r1.p);
    fmpq_poly_swap(r0.p, r1.p);
    fmpq_poly_swap(r1.p, r.p);
    fmpq_poly_mul(t.p, q.p, s1.p);
    fmpq_poly_sub(t.p, s0.p, t.p);
    fmpq_poly_swap(s0.p, s1.p);
    fmpq_poly_swap(s1.p, t.p);
  }
  // r0 is the gcd, s0 its cofactor: a·s0 ≡ r0 (mod m).
  if (fmpq_poly_degree(r0.p) != 0) return std::nullopt;
  fmpq_t c;
  fmpq_init(c);
  fmpq_poly_get_coeff_fmpq(c, r0.p, 0);
  fmpq_poly_scalar_div_fmpq(s0.p, s0.p, c);
  fmpq_clear(c);
  FlintQ fm(mt);
  fmpq_poly_rem(s0.p, s0.p, fm.p);
  return s0.take();
}

std::optional<std::vector<RatUniPoly>> qpoly_factor_powers(
    std::span<const std::pair<RatUniPoly, uint32_t>> factors) {
  std::vector<RatUniPoly> out;
  out.reserve(factors.size());
  for (const auto& [p, k] : factors) {
    std::optional<RatUniPoly> power = qpoly_pow_capped(p, k);
    if (!power) return std::nullopt;
    out.push_back(std::move(*power));
  }
  return out;
}

}  // namespace rational_rde
}  // namespace tessaryn
