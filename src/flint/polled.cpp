// Stoppable forms of single FLINT calls on integer polynomials: products
// and gcds. A call whose estimated work is small runs directly; a larger one
// runs in a child process (run_isolated_with) while this thread polls the
// budget, and its result comes back in a binary form of its coefficients,
// copied limb by limb: no decimal conversion, so a large result costs little
// more than the copy. The same form, with the packed exponents, brings
// multivariate results back (flint/mpoly.h), and as a single value the big
// integers of integer_compute_polled (flint/isolated.h).
#include <flint/fmpz.h>
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_vec.h>
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/isolated.h"
#include "flint/mpoly.h"
#include "flint/poly.h"
#include "flint/poly_raw.h"

namespace tessaryn::flint {

namespace {

// Products of at least this many words of result, and gcds of at least this
// many words of operands, run in a child: about 30 ms of work on this
// machine's kind of processor, against the child's start of well under a
// millisecond for a process of a few hundred MiB.
constexpr double kIsolatedProductWords = 131072.0;  // 1 MiB
constexpr double kIsolatedGcdWords = 32768.0;       // 256 KiB, about 0.1 s
// One budget step per this many words of estimated work.
constexpr double kWordsPerStep = 256.0;

uint64_t steps_of(double words) {
  const double s = words / kWordsPerStep;
  if (!(s >= 1.0)) return 1;
  if (s >= 1.8e19) return UINT64_MAX;
  return static_cast<uint64_t>(s);
}

void append_word(std::string& out, uint64_t w) { out.append(reinterpret_cast<const char*>(&w), sizeof w); }

bool read_word(std::string_view in, std::size_t& at, uint64_t& w) {
  if (in.size() - at < sizeof w) return false;
  std::memcpy(&w, in.data() + at, sizeof w);
  at += sizeof w;
  return true;
}

// The limbs of the absolute value of the fmpz's of `v` (words) and of their
// number, rounded up.
double vec_words(const fmpz* v, slong n) {
  if (n <= 0) return 0.0;
  const double bits = static_cast<double>(FLINT_ABS(_fmpz_vec_max_bits(v, n)));
  return static_cast<double>(n) * (std::ceil(bits / 64.0) + 1.0);
}

// An isolated run's outcome as the answer of a polled call: true when the
// child's result was read into the target, false (the caller computes
// directly) when no child could be started or its text could not be read; a
// stop answers its refusal; std::bad_alloc when the child ran out of memory.
std::expected<bool, budget::BudgetError> isolated_outcome(const std::expected<IsolatedOutcome, budget::BudgetError>& outcome,
                                                          bool read) {
  if (!outcome) return std::unexpected(outcome.error());
  switch (*outcome) {
    case IsolatedOutcome::OutOfMemory: throw std::bad_alloc();
    case IsolatedOutcome::Done: return read;
    case IsolatedOutcome::Stopped:
    case IsolatedOutcome::Failed: return false;
  }
  return false;
}

// Runs `compute` (filling an initialised fmpz_poly) directly when `large`
// is false, else in a child polled as `polls` says, and leaves its result in
// r. A stop answers its refusal.
template <class Compute>
budget::CheckResult poly_call(fmpz_poly_struct* r, bool large, Compute compute,
                              StopPolls polls = StopPolls::Recording) {
  if (!large) {
    compute(r);
    return {};
  }
  std::string out;
  bool read = false;
  const auto outcome = run_isolated_or_stop(
      [&](IsolatedWriter& w) {
        fmpz_poly_t t;
        fmpz_poly_init(t);
        compute(t);
        append_fmpz_poly(out, t);
        fmpz_poly_clear(t);
        return w.put(out.data(), out.size()) && w.flush();
      },
      [&](std::string_view v) {
        std::size_t at = 0;
        read = read_fmpz_poly(v, at, r) && at == v.size();
        return read;
      },
      polls);
  auto answer = isolated_outcome(outcome, read);
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) compute(r);
  return {};
}

}  // namespace

// --- the binary form ---------------------------------------------------------------

void append_fmpz_vec(std::string& out, const fmpz* v, slong n) {
  for (slong i = 0; i < n; ++i) {
    const fmpz c = v[i];
    if (!COEFF_IS_MPZ(c)) {
      // A small value: one limb, the sign in the count.
      const slong s = c;
      if (s == 0) {
        append_word(out, 0);
        continue;
      }
      append_word(out, static_cast<uint64_t>(s < 0 ? -1 : 1));
      append_word(out, s < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(s) : static_cast<uint64_t>(s));
      continue;
    }
    const __mpz_struct* z = COEFF_TO_PTR(c);
    const int size = z->_mp_size;
    const std::size_t limbs = static_cast<std::size_t>(size < 0 ? -size : size);
    append_word(out, static_cast<uint64_t>(static_cast<int64_t>(size)));
    out.append(reinterpret_cast<const char*>(z->_mp_d), limbs * sizeof(mp_limb_t));
  }
}

bool read_fmpz_vec(std::string_view in, std::size_t& at, fmpz* v, slong n) {
  static_assert(sizeof(mp_limb_t) == sizeof(uint64_t), "one limb per word");
  for (slong i = 0; i < n; ++i) {
    uint64_t w = 0;
    if (!read_word(in, at, w)) return false;
    const int64_t size = static_cast<int64_t>(w);
    if (size == 0) {
      fmpz_zero(v + i);
      continue;
    }
    const uint64_t limbs = static_cast<uint64_t>(size < 0 ? -size : size);
    if (limbs > (in.size() - at) / sizeof(mp_limb_t)) return false;
    if (limbs == 1) {
      uint64_t m = 0;
      std::memcpy(&m, in.data() + at, sizeof m);
      at += sizeof m;
      fmpz_set_ui(v + i, m);
      if (size < 0) fmpz_neg(v + i, v + i);
      continue;
    }
    mpz_ptr z = _fmpz_promote(v + i);
    mp_limb_t* d = mpz_limbs_write(z, static_cast<mp_size_t>(limbs));
    std::memcpy(d, in.data() + at, limbs * sizeof(mp_limb_t));
    at += limbs * sizeof(mp_limb_t);
    mpz_limbs_finish(z, static_cast<mp_size_t>(size));
    _fmpz_demote_val(v + i);
  }
  return true;
}

namespace {

// The bytes append_fmpz_vec writes for v.
std::size_t vec_bytes(const fmpz* v, slong n) {
  std::size_t bytes = 0;
  for (slong i = 0; i < n; ++i) {
    if (!COEFF_IS_MPZ(v[i])) {
      bytes += v[i] == 0 ? sizeof(uint64_t) : 2 * sizeof(uint64_t);
      continue;
    }
    const int size = COEFF_TO_PTR(v[i])->_mp_size;
    bytes += sizeof(uint64_t) + static_cast<std::size_t>(size < 0 ? -size : size) * sizeof(mp_limb_t);
  }
  return bytes;
}

}  // namespace

void append_fmpz_poly(std::string& out, const fmpz_poly_struct* p) {
  out.reserve(out.size() + sizeof(uint64_t) + vec_bytes(p->coeffs, p->length));
  append_word(out, static_cast<uint64_t>(p->length));
  append_fmpz_vec(out, p->coeffs, p->length);
}

bool read_fmpz_poly(std::string_view in, std::size_t& at, fmpz_poly_struct* p) {
  uint64_t len = 0;
  if (!read_word(in, at, len) || len > (in.size() - at) / sizeof(uint64_t)) return false;
  fmpz_poly_zero(p);
  fmpz_poly_fit_length(p, static_cast<slong>(len));
  if (!read_fmpz_vec(in, at, p->coeffs, static_cast<slong>(len))) {
    _fmpz_poly_set_length(p, static_cast<slong>(len));
    fmpz_poly_zero(p);
    return false;
  }
  _fmpz_poly_set_length(p, static_cast<slong>(len));
  _fmpz_poly_normalise(p);
  return true;
}

// --- univariate --------------------------------------------------------------------

budget::CheckResult poly_mul_or_stop(fmpz_poly_struct* r, const fmpz_poly_struct* a, const fmpz_poly_struct* b) {
  if (a->length == 0 || b->length == 0) {
    if (auto s = budget::poll(); !s) return s;
    fmpz_poly_zero(r);
    return {};
  }
  const double bits = static_cast<double>(FLINT_ABS(_fmpz_vec_max_bits(a->coeffs, a->length)) +
                                          FLINT_ABS(_fmpz_vec_max_bits(b->coeffs, b->length))) +
                      std::log2(static_cast<double>(std::min(a->length, b->length)));
  const double words = static_cast<double>(a->length + b->length) * (std::ceil(bits / 64.0) + 1.0);
  if (auto s = budget::poll(steps_of(words)); !s) return s;
  return poly_call(r, words >= kIsolatedProductWords, [a, b](fmpz_poly_struct* out) { fmpz_poly_mul(out, a, b); });
}

budget::CheckResult poly_gcd_or_stop(fmpz_poly_struct* r, const fmpz_poly_struct* a, const fmpz_poly_struct* b) {
  const double words = vec_words(a->coeffs, a->length) + vec_words(b->coeffs, b->length);
  if (auto s = budget::poll(steps_of(words)); !s) return s;
  return poly_call(r, words >= kIsolatedGcdWords, [a, b](fmpz_poly_struct* out) { fmpz_poly_gcd(out, a, b); });
}

budget::CheckResult poly_compute_or_stop(fmpz_poly_struct* r, bool large,
                                         const std::function<void(fmpz_poly_struct*)>& compute, StopPolls polls) {
  return poly_call(r, large, compute, polls);
}

bool poly_mul_polled(fmpz_poly_struct* r, const fmpz_poly_struct* a, const fmpz_poly_struct* b) {
  return poly_mul_or_stop(r, a, b).has_value();
}

bool poly_gcd_polled(fmpz_poly_struct* r, const fmpz_poly_struct* a, const fmpz_poly_struct* b) {
  return poly_gcd_or_stop(r, a, b).has_value();
}

std::optional<FlintPoly> FlintPoly::mul_polled(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly r;
  if (!poly_mul_polled(flint::raw(r), flint::raw(a), flint::raw(b))) return std::nullopt;
  return r;
}

std::optional<FlintPoly> FlintPoly::gcd_polled(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly r;
  if (!poly_gcd_polled(flint::raw(r), flint::raw(a), flint::raw(b))) return std::nullopt;
  return r;
}

// --- big integers --------------------------------------------------------------------

std::expected<Integer, budget::BudgetError> integer_compute_or_stop(bool large,
                                                                    const std::function<void(Integer&)>& compute,
                                                                    StopPolls polls) {
  Integer r;
  if (!large) {
    compute(r);
    return r;
  }
  bool read = false;
  const auto outcome = run_isolated_or_stop(
      [&](IsolatedWriter& w) {
        Integer t;
        compute(t);
        ScopedFmpz f(t);
        std::string out;
        append_fmpz_vec(out, f.get(), 1);
        return w.put(out.data(), out.size()) && w.flush();
      },
      [&](std::string_view v) {
        std::size_t at = 0;
        ScopedFmpz f;
        read = read_fmpz_vec(v, at, f.get(), 1) && at == v.size();
        if (read) get_integer(r, f.get());
        return read;
      },
      polls);
  auto answer = isolated_outcome(outcome, read);
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) compute(r);
  return r;
}

std::optional<Integer> integer_compute_polled(bool large, const std::function<void(Integer&)>& compute) {
  auto r = integer_compute_or_stop(large, compute);
  if (!r) return std::nullopt;
  return std::move(*r);
}

budget::CheckResult charge_long_text_or_stop(std::size_t size, StopPolls polls) {
  if (size < kApartDigits) return {};
  return poll_as(polls, size / kDigitsPerStep);
}

bool charge_long_text(std::size_t size) { return charge_long_text_or_stop(size).has_value(); }

std::expected<Integer, budget::BudgetError> decimal_digits_or_stop(const std::string& digits, StopPolls polls) {
  return integer_compute_or_stop(
      digits.size() >= kApartDigits, [&](Integer& out) { mpz_set_str(out.get(), digits.c_str(), 10); }, polls);
}

std::optional<Integer> decimal_digits_polled(const std::string& digits) {
  auto r = decimal_digits_or_stop(digits);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// --- multivariate ------------------------------------------------------------------

// The packed form of p: its exponent width, length, the words of its
// exponents and its coefficients.
void append_fmpz_mpoly(std::string& out, const FlintMpoly& poly) {
  const fmpz_mpoly_struct* p = poly.get();
  const fmpz_mpoly_ctx_struct* ctx = poly.ctx();
  const slong words = static_cast<slong>(mpoly_words_per_exp(p->bits, ctx->minfo));
  out.reserve(out.size() + 2 * sizeof(uint64_t) + static_cast<std::size_t>(words * p->length) * sizeof(ulong) +
              vec_bytes(p->coeffs, p->length));
  append_word(out, static_cast<uint64_t>(p->bits));
  append_word(out, static_cast<uint64_t>(p->length));
  out.append(reinterpret_cast<const char*>(p->exps), static_cast<std::size_t>(words * p->length) * sizeof(ulong));
  append_fmpz_vec(out, p->coeffs, p->length);
}

bool read_fmpz_mpoly(std::string_view in, std::size_t& at, FlintMpoly& poly) {
  fmpz_mpoly_struct* p = poly.get();
  const fmpz_mpoly_ctx_struct* ctx = poly.ctx();
  uint64_t bits = 0, len = 0;
  if (!read_word(in, at, bits) || !read_word(in, at, len)) return false;
  if (bits == 0 || bits > FLINT_BITS * 64 || len > (in.size() - at) / sizeof(uint64_t)) return false;
  const slong words = static_cast<slong>(mpoly_words_per_exp(static_cast<flint_bitcnt_t>(bits), ctx->minfo));
  if (static_cast<uint64_t>(words) * len > (in.size() - at) / sizeof(ulong)) return false;
  fmpz_mpoly_ctx_struct* c = const_cast<fmpz_mpoly_ctx_struct*>(ctx);
  fmpz_mpoly_zero(p, c);
  fmpz_mpoly_fit_length_reset_bits(p, static_cast<slong>(len), static_cast<flint_bitcnt_t>(bits), c);
  std::memcpy(p->exps, in.data() + at, static_cast<std::size_t>(words) * len * sizeof(ulong));
  at += static_cast<std::size_t>(words) * len * sizeof(ulong);
  const bool ok = read_fmpz_vec(in, at, p->coeffs, static_cast<slong>(len));
  _fmpz_mpoly_set_length(p, static_cast<slong>(len), c);
  if (!ok) fmpz_mpoly_zero(p, c);
  return ok;
}

namespace {

// Runs compute(out) (out a zero polynomial of r's context; false when FLINT
// failed) directly or in a child, and leaves its result in r: true when
// done, false when FLINT failed, a budget stop as its refusal.
template <class Compute>
std::expected<bool, budget::BudgetError> mpoly_call(FlintMpoly& r, bool large, Compute compute) {
  if (!large) return compute(r);
  bool failed = false;
  bool read = false;
  const auto outcome = run_isolated_or_stop(
      [&](IsolatedWriter& w) {
        FlintMpoly t(r.context());
        // FLINT's failure goes back as an empty result.
        std::string form;
        if (compute(t)) append_fmpz_mpoly(form, t);
        return w.put(form.data(), form.size()) && w.flush();
      },
      [&](std::string_view v) {
        if (v.empty()) return failed = true;
        std::size_t at = 0;
        read = read_fmpz_mpoly(v, at, r) && at == v.size();
        return read;
      });
  if (!outcome) return std::unexpected(outcome.error());
  switch (*outcome) {
    case IsolatedOutcome::Done: return !failed;
    case IsolatedOutcome::OutOfMemory: throw std::bad_alloc();
    case IsolatedOutcome::Stopped:
    case IsolatedOutcome::Failed: break;
  }
  // No child could be started, or its result could not be read: the
  // direct call.
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  return compute(r);
}

PolledMpoly polled_answer(const std::expected<bool, budget::BudgetError>& r) {
  if (!r) return PolledMpoly::Stopped;
  return *r ? PolledMpoly::Done : PolledMpoly::Failed;
}

}  // namespace

std::expected<bool, budget::BudgetError> mpoly_mul_or_stop(FlintMpoly& r, const FlintMpoly& a, const FlintMpoly& b,
                                                           bool large) {
  return mpoly_call(r, large, [&a, &b](FlintMpoly& out) {
    fmpz_mpoly_mul(out.get(), a.get(), b.get(), out.ctx());
    return true;
  });
}

std::expected<bool, budget::BudgetError> mpoly_pow_or_stop(FlintMpoly& r, const FlintMpoly& p, unsigned long n,
                                                           bool large) {
  return mpoly_call(r, large,
                    [&p, n](FlintMpoly& out) { return fmpz_mpoly_pow_ui(out.get(), p.get(), n, out.ctx()) != 0; });
}

PolledMpoly mpoly_mul_polled(FlintMpoly& r, const FlintMpoly& a, const FlintMpoly& b, bool large) {
  return polled_answer(mpoly_mul_or_stop(r, a, b, large));
}

PolledMpoly mpoly_pow_polled(FlintMpoly& r, const FlintMpoly& p, unsigned long n, bool large) {
  return polled_answer(mpoly_pow_or_stop(r, p, n, large));
}

}  // namespace tessaryn::flint
