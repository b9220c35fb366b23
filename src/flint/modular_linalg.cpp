// The inverse and the characteristic polynomial of a rational matrix from
// their images modulo word-size primes (qmat.h, int_mat.h).
//
// Both scale the matrix to integers, bound the integers they are after
// (Hadamard's bound), take the image modulo one prime after another until
// the product of the primes exceeds twice the bound, and lift the images by
// the Chinese remainder theorem in batches of primes. The budget is polled
// per prime, charged by the cubic work of each image, and polled again
// while the images are lifted and the rationals formed, so a wall or step
// limit or a cancel stops a large matrix within a few milliseconds; FLINT's
// own fmpq_mat_inv and fmpq_mat_charpoly are single calls of seconds there.
#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_vec.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/fmpq_bridge.h"
#include "flint/fmpz_bridge.h"
#include "flint/int_mat.h"
#include "flint/isolated.h"
#include "flint/nmod_mat.h"
#include "flint/qmat.h"
#include "flint/thread_cleanup.h"

namespace tessaryn {

namespace {

// The primes: the first above 2^62, then each next one.
constexpr ulong kFirstPrimeFrom = UWORD(1) << 62;
constexpr unsigned kPrimeBits = 62;  // every prime exceeds 2^62

// Residues kept in memory before a batch is lifted: the batch of primes is
// as large as this allows, from 1 to 64 primes.
constexpr std::size_t kResidueWords = std::size_t{1} << 22;

// An n x n matrix of integers, FLINT-owned.
class OwnedFmpzMat {
 public:
  OwnedFmpzMat(slong r, slong c) { fmpz_mat_init(m_, r, c); }
  ~OwnedFmpzMat() { fmpz_mat_clear(m_); }
  OwnedFmpzMat(const OwnedFmpzMat&) = delete;
  OwnedFmpzMat& operator=(const OwnedFmpzMat&) = delete;
  fmpz_mat_struct* get() noexcept { return m_; }
  const fmpz_mat_struct* get() const noexcept { return m_; }

 private:
  fmpz_mat_t m_;
};

// `count` integers lifted from their residues modulo the primes given one
// after another, |value| < product / 2 taken as the symmetric residue; the
// lifting polls as `polls` says: Recording for qmat's inverses, whose stops
// are also recorded in the budget's slot, Returning for flint_mat's, which
// are returned and recorded nowhere.
class LiftedIntegers {
 public:
  LiftedIntegers(std::size_t count, flint::StopPolls polls)
      : count_(count), batch_(std::clamp<std::size_t>(kResidueWords / std::max<std::size_t>(count, 1), 1, 64)),
        polls_(polls), values_(_fmpz_vec_init(static_cast<slong>(std::max<std::size_t>(count, 1)))) {
    residues_.resize(count_ * batch_);
    fmpz_one(modulus_.get());
  }
  ~LiftedIntegers() { _fmpz_vec_clear(values_, static_cast<slong>(std::max<std::size_t>(count_, 1))); }
  LiftedIntegers(const LiftedIntegers&) = delete;
  LiftedIntegers& operator=(const LiftedIntegers&) = delete;

  // The residue of value i modulo `prime` is residue(i). A budget stop
  // answers its refusal.
  template <class Residue>
  budget::CheckResult add(ulong prime, Residue residue) {
    const std::size_t j = primes_.size();
    for (std::size_t i = 0; i < count_; ++i) residues_[i * batch_ + j] = residue(i);
    primes_.push_back(prime);
    if (primes_.size() < batch_) return {};
    return flush();
  }

  // Lifts what is left and turns the values into symmetric residues. A
  // budget stop answers its refusal.
  budget::CheckResult finish() {
    if (auto s = flush(); !s) return s;
    flint::ScopedFmpz half;
    fmpz_fdiv_q_2exp(half.get(), modulus_.get(), 1);
    for (std::size_t i = 0; i < count_; ++i)
      if (fmpz_cmp(values_ + i, half.get()) > 0) fmpz_sub(values_ + i, values_ + i, modulus_.get());
    return {};
  }

  fmpz* value(std::size_t i) noexcept { return values_ + i; }

 private:
  budget::CheckResult flush() {
    if (primes_.empty()) return {};
    const std::size_t k = primes_.size();
    flint::ScopedFmpz batch_modulus(1), t;
    for (ulong p : primes_) fmpz_mul_ui(batch_modulus.get(), batch_modulus.get(), p);
    fmpz_comb_t comb;
    fmpz_comb_temp_t temp;
    fmpz_comb_init(comb, primes_.data(), static_cast<slong>(k));
    fmpz_comb_temp_init(temp, comb);
    const bool first = fmpz_is_one(modulus_.get());
    budget::CheckResult polled;
    for (std::size_t i = 0; i < count_; ++i) {
      if ((i & 63) == 0) {
        polled = flint::poll_as(polls_, 1 + (k * 64 >> 8));
        if (!polled) break;
      }
      const ulong* r = residues_.data() + i * batch_;
      if (k == 1) fmpz_set_ui(t.get(), r[0]);
      else fmpz_multi_CRT_ui(t.get(), r, comb, temp, 0);
      if (first) fmpz_swap(values_ + i, t.get());
      else fmpz_CRT(values_ + i, values_ + i, modulus_.get(), t.get(), batch_modulus.get(), 0);
    }
    fmpz_comb_temp_clear(temp);
    fmpz_comb_clear(comb);
    if (!polled) return polled;
    fmpz_mul(modulus_.get(), modulus_.get(), batch_modulus.get());
    primes_.clear();
    return {};
  }

  std::size_t count_;
  std::size_t batch_;
  flint::StopPolls polls_;
  fmpz* values_;
  std::vector<ulong> residues_;  // value-major: residue j of value i at i * batch_ + j
  std::vector<ulong> primes_;    // the primes of the batch not lifted yet
  flint::ScopedFmpz modulus_;    // the product of the primes lifted so far
};

// Bits of prod_i max(1, ||row i||) over the rows of the integer matrix: a
// bound for the absolute value of every minor (Hadamard).
uint64_t minor_bound_bits(const fmpz_mat_t a) {
  uint64_t bits = 0;
  flint::ScopedFmpz s;
  for (slong i = 0; i < fmpz_mat_nrows(a); ++i) {
    fmpz_zero(s.get());
    for (slong j = 0; j < fmpz_mat_ncols(a); ++j) fmpz_addmul(s.get(), fmpz_mat_entry(a, i, j), fmpz_mat_entry(a, i, j));
    // ||row|| <= 2^ceil(bits(s) / 2).
    if (!fmpz_is_zero(s.get())) bits += (fmpz_bits(s.get()) + 1) / 2;
  }
  return bits;
}

// Steps charged for one image of an n x n matrix: one per 2^16 of n^3.
uint64_t modular_image_steps(std::size_t n) { return 1 + ((static_cast<uint64_t>(n) * n * n) >> 16); }

// Largest entry bits of the integer matrix.
uint64_t entry_bits(const fmpz_mat_t a) {
  const slong b = fmpz_mat_max_bits(a);
  return static_cast<uint64_t>(b < 0 ? -b : b);
}

// Small matrices go to FLINT's single call, a few milliseconds at most:
// n^3 times the entry bits up to this bound, and at most this many rows.
constexpr uint64_t kInverseDirectWork = uint64_t{1} << 21;
constexpr std::size_t kInverseDirectRows = 12;
constexpr uint64_t kCharpolyDirectWork = uint64_t{1} << 22;
constexpr std::size_t kCharpolyDirectRows = 30;

bool direct(std::size_t n, uint64_t bits, std::size_t max_rows, uint64_t max_work) {
  return n <= max_rows && static_cast<uint64_t>(n) * n * n * std::max<uint64_t>(bits, 1) <= max_work;
}

// The primes whose product exceeds 2^(bits + 1): the number of them.
uint64_t lift_prime_count(uint64_t bits) { return (bits + 1) / kPrimeBits + 1; }

}  // namespace

namespace qmat {

std::expected<std::optional<ScaledInverse>, budget::BudgetError> inverse_scaled_or_stop(const Rows& rows) {
  const std::size_t n = rows.size();
  for (const auto& row : rows)
    if (row.size() != n) panic("rational grid");
  if (n == 0) return ScaledInverse{{}, Integer(1)};
  flint::register_thread_cleanup();
  const slong sn = static_cast<slong>(n);
  // Row i times the lcm d_i of its denominators: A = D^-1 A', so
  // A^-1 = A'^-1 D = adj(A') D / det(A').
  OwnedFmpzMat a(sn, sn);
  std::vector<Integer> scale(n);
  for (std::size_t i = 0; i < n; ++i) {
    Integer d(1);
    for (const Rational& q : rows[i]) mpz_lcm(d.get(), d.get(), q.den_ptr());
    Integer t;
    for (std::size_t j = 0; j < n; ++j) {
      mpz_divexact(t.get(), d.get(), rows[i][j].den_ptr());
      mpz_mul(t.get(), t.get(), rows[i][j].num_ptr());
      fmpz_set_mpz(fmpz_mat_entry(a.get(), static_cast<slong>(i), static_cast<slong>(j)), t.get());
    }
    scale[i] = std::move(d);
  }
  if (direct(n, entry_bits(a.get()), kInverseDirectRows, kInverseDirectWork)) {
    OwnedFmpzMat b(sn, sn);
    flint::ScopedFmpz den;
    if (fmpz_mat_inv(b.get(), den.get(), a.get()) == 0) return std::nullopt;
    const bool negative = fmpz_sgn(den.get()) < 0;
    ScaledInverse out;
    out.entries.resize(n * n);
    flint::get_integer(out.den, den.get());
    if (negative) mpz_neg(out.den.get(), out.den.get());
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        Integer& e = out.entries[i * n + j];
        flint::get_integer(e, fmpz_mat_entry(b.get(), static_cast<slong>(i), static_cast<slong>(j)));
        mpz_mul(e.get(), e.get(), scale[j].get());
        if (negative) mpz_neg(e.get(), e.get());
      }
    return out;
  }
  const uint64_t bits = minor_bound_bits(a.get());
  const uint64_t needed = lift_prime_count(bits);
  // The lifted adjugate: n^2 values of up to `bits` bits, and the residues
  // of a batch.
  if (auto ok = budget::check_bit_alloc(bits + 64, static_cast<uint64_t>(n) * n + 1); !ok) {
    budget::record_refusal(ok.error());
    return std::unexpected(ok.error());
  }
  LiftedIntegers lift(n * n + 1, flint::StopPolls::Recording);  // the adjugate row-major, then the determinant
  ulong prime = kFirstPrimeFrom;
  uint64_t used = 0, singular_bits = 0;
  while (used < needed) {
    if (auto s = budget::poll(modular_image_steps(n)); !s) return std::unexpected(s.error());
    prime = n_nextprime(prime, 1);
    flint::NmodMat am(sn, sn, prime), inv(sn, sn, prime);
    fmpz_mat_get_nmod_mat(am.get(), a.get());
    const ulong det = nmod_mat_det(am.get());
    if (det == 0) {
      // |det(A')| <= 2^bits: once the primes dividing it multiply past
      // that bound, it is 0.
      singular_bits += kPrimeBits;
      if (singular_bits > bits) return std::nullopt;
      continue;
    }
    if (nmod_mat_inv(inv.get(), am.get()) == 0) panic("modular inverse of a matrix of non-zero determinant");
    nmod_mat_scalar_mul(inv.get(), inv.get(), det);
    const nmod_mat_struct* adj = inv.get();
    const budget::CheckResult ok = lift.add(prime, [&](std::size_t i) {
      return i == n * n ? det : nmod_mat_entry(adj, static_cast<slong>(i / n), static_cast<slong>(i % n));
    });
    if (!ok) return std::unexpected(ok.error());
    ++used;
  }
  if (auto ok = lift.finish(); !ok) return std::unexpected(ok.error());
  ScaledInverse out;
  out.entries.resize(n * n);
  flint::get_integer(out.den, lift.value(n * n));
  const bool negative = mpz_sgn(out.den.get()) < 0;
  if (negative) mpz_neg(out.den.get(), out.den.get());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto s = budget::poll(1 + n / 64); !s) return std::unexpected(s.error());
    for (std::size_t j = 0; j < n; ++j) {
      Integer& e = out.entries[i * n + j];
      flint::get_integer(e, lift.value(i * n + j));
      mpz_mul(e.get(), e.get(), scale[j].get());
      if (negative) mpz_neg(e.get(), e.get());
    }
  }
  return std::optional<ScaledInverse>(std::move(out));
}

std::optional<ScaledInverse> inverse_scaled(const Rows& rows) {
  auto r = inverse_scaled_or_stop(rows);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::expected<std::optional<Rows>, budget::BudgetError> inverse_or_stop(const Rows& rows) {
  const std::size_t n = rows.size();
  if (n <= kInverseDirectRows) {
    // FLINT's rational inverse, for small matrices of short entries.
    uint64_t bits = 1;
    for (const auto& row : rows) {
      if (row.size() != n) panic("rational grid");
      for (const Rational& q : row)
        bits = std::max<uint64_t>(bits, mpz_sizeinbase(q.num_ptr(), 2) + mpz_sizeinbase(q.den_ptr(), 2));
    }
    if (direct(n, bits, kInverseDirectRows, kInverseDirectWork)) {
      if (n == 0) return Rows{};
      flint::register_thread_cleanup();
      const slong sn = static_cast<slong>(n);
      flint::ScopedFmpqMat a(sn, sn), b(sn, sn);
      for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c)
          fmpq_set_mpq(fmpq_mat_entry(a.get(), static_cast<slong>(r), static_cast<slong>(c)), rows[r][c].get());
      if (fmpq_mat_inv(b.get(), a.get()) == 0) return std::nullopt;
      Rows out(n, std::vector<Rational>(n));
      for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c)
          fmpq_get_mpq(out[r][c].get(), fmpq_mat_entry(b.get(), static_cast<slong>(r), static_cast<slong>(c)));
      return std::optional<Rows>(std::move(out));
    }
  }
  auto scaled = inverse_scaled_or_stop(rows);
  if (!scaled) return std::unexpected(scaled.error());
  std::optional<ScaledInverse>& s = *scaled;
  if (!s) return std::nullopt;
  Rows out(n, std::vector<Rational>(n));
  for (std::size_t i = 0; i < n; ++i) {
    if (auto polled = budget::poll(1 + n / 64); !polled) return std::unexpected(polled.error());
    for (std::size_t j = 0; j < n; ++j) {
      mpq_ptr q = out[i][j].get();
      mpz_swap(mpq_numref(q), s->entries[i * n + j].get());
      mpz_set(mpq_denref(q), s->den.get());
      mpq_canonicalize(q);
    }
  }
  return std::optional<Rows>(std::move(out));
}

std::optional<Rows> inverse(const Rows& rows) {
  auto r = inverse_or_stop(rows);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace qmat

namespace flint_mat {

std::expected<bool, Refusal> annihilates_rational(std::span<const Rational> entries, std::size_t n,
                                                  std::span<const Integer> coeffs) {
  if (entries.size() != n * n) panic("integer matrix entries do not match its shape (index out of range)");
  std::size_t k = coeffs.size();
  while (k > 0 && coeffs[k - 1].is_zero()) --k;
  if (k == 0) return true;  // the zero polynomial
  if (n == 0) return true;
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  flint::register_thread_cleanup();
  const slong sn = static_cast<slong>(n);
  Integer d(1);
  for (const Rational& q : entries) mpz_lcm(d.get(), d.get(), q.den_ptr());
  OwnedFmpzMat a(sn, sn), r(sn, sn), t(sn, sn);
  {
    Integer v;
    for (std::size_t i = 0; i < n * n; ++i) {
      mpz_divexact(v.get(), d.get(), entries[i].den_ptr());
      mpz_mul(v.get(), v.get(), entries[i].num_ptr());
      fmpz_set_mpz(fmpz_mat_entry(a.get(), static_cast<slong>(i / n), static_cast<slong>(i % n)), v.get());
    }
  }
  const std::size_t deg = k - 1;
  // R = b_deg I, then R = R M' + b_j I for j = deg - 1 .. 0, b_j = c_j d^(deg - j).
  fmpz_t b, dpow, fd;
  fmpz_init(b);
  fmpz_init_set_ui(dpow, 1);
  fmpz_init(fd);
  fmpz_set_mpz(fd, d.get());
  fmpz_set_mpz(b, coeffs[deg].get());
  for (slong i = 0; i < sn; ++i) fmpz_set(fmpz_mat_entry(r.get(), i, i), b);
  std::optional<Refusal> stopped;
  for (std::size_t j = deg; j-- > 0;) {
    // The refusal is answered, not left pending (the callers record it).
    if (auto s = budget::check_charging(modular_image_steps(n)); !s) {
      stopped = s.error();
      break;
    }
    fmpz_mat_mul(t.get(), r.get(), a.get());
    fmpz_mat_swap(t.get(), r.get());
    fmpz_mul(dpow, dpow, fd);
    fmpz_set_mpz(b, coeffs[j].get());
    fmpz_mul(b, b, dpow);
    for (slong i = 0; i < sn; ++i) fmpz_add(fmpz_mat_entry(r.get(), i, i), fmpz_mat_entry(r.get(), i, i), b);
  }
  const bool zero = !stopped && fmpz_mat_is_zero(r.get());
  fmpz_clear(b);
  fmpz_clear(dpow);
  fmpz_clear(fd);
  if (stopped) return std::unexpected(std::move(*stopped));
  return zero;
}

std::expected<std::vector<Rational>, Refusal> charpoly_rational(std::span<const Rational> entries, std::size_t n) {
  if (entries.size() != n * n) panic("integer matrix entries do not match its shape (index out of range)");
  std::vector<Rational> out;
  if (n == 0) {
    out.emplace_back(Integer(1));
    return out;
  }
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  flint::register_thread_cleanup();
  const slong sn = static_cast<slong>(n);
  if (n <= kCharpolyDirectRows) {
    // FLINT's rational characteristic polynomial, for small matrices of
    // short entries.
    uint64_t bits = 1;
    for (const Rational& q : entries)
      bits = std::max<uint64_t>(bits, mpz_sizeinbase(q.num_ptr(), 2) + mpz_sizeinbase(q.den_ptr(), 2));
    if (direct(n, bits, kCharpolyDirectRows, kCharpolyDirectWork)) {
      flint::ScopedFmpqMat m(sn, sn);
      for (std::size_t k = 0; k < n * n; ++k)
        fmpq_set_mpq(fmpq_mat_entry(m.get(), static_cast<slong>(k / n), static_cast<slong>(k % n)), entries[k].get());
      flint::ScopedFmpqPoly cp;
      fmpq_mat_charpoly(cp.get(), m.get());
      flint::ScopedFmpq c;
      for (slong i = 0; i <= sn; ++i) {
        fmpq_poly_get_coeff_fmpq(c.get(), cp.get(), i);
        out.push_back(flint::rational_from_fmpq(c.get()));
      }
      return out;
    }
  }
  // A = A' / d with d the lcm of every denominator: the coefficient of x^k
  // of det(x I - A) is that of det(x I - A') over d^(n - k).
  Integer d(1);
  for (const Rational& q : entries) mpz_lcm(d.get(), d.get(), q.den_ptr());
  OwnedFmpzMat a(sn, sn);
  {
    Integer t;
    for (std::size_t k = 0; k < n * n; ++k) {
      mpz_divexact(t.get(), d.get(), entries[k].den_ptr());
      mpz_mul(t.get(), t.get(), entries[k].num_ptr());
      fmpz_set_mpz(fmpz_mat_entry(a.get(), static_cast<slong>(k / n), static_cast<slong>(k % n)), t.get());
    }
  }
  // The coefficient of x^k is a sum of C(n, k) principal minors of size
  // n - k: at most 2^n times the Hadamard bound.
  const uint64_t bits = minor_bound_bits(a.get()) + n;
  if (auto r = budget::check_bit_alloc(std::min<uint64_t>(bits + 64, uint64_t{1} << 40), n + 1); !r)
    return std::unexpected(r.error());
  const uint64_t needed = lift_prime_count(bits);
  LiftedIntegers lift(n + 1, flint::StopPolls::Returning);
  ulong prime = kFirstPrimeFrom;
  for (uint64_t used = 0; used < needed; ++used) {
    // A refusal is answered, not left pending (the callers record it).
    if (auto s = budget::check_charging(modular_image_steps(n)); !s) return std::unexpected(s.error());
    prime = n_nextprime(prime, 1);
    flint::NmodMat am(sn, sn, prime);
    fmpz_mat_get_nmod_mat(am.get(), a.get());
    nmod_poly_t cp;
    nmod_poly_init(cp, prime);
    nmod_mat_charpoly(cp, am.get());
    const budget::CheckResult ok =
        lift.add(prime, [&](std::size_t i) { return nmod_poly_get_coeff_ui(cp, static_cast<slong>(i)); });
    nmod_poly_clear(cp);
    if (!ok) return std::unexpected(ok.error());
  }
  if (auto ok = lift.finish(); !ok) return std::unexpected(ok.error());
  out.resize(n + 1);
  Integer power(1);  // d^(n - k), from k = n down
  for (std::size_t k = n + 1; k-- > 0;) {
    mpq_ptr q = out[k].get();
    fmpz_get_mpz(mpq_numref(q), lift.value(k));
    mpz_set(mpq_denref(q), power.get());
    mpq_canonicalize(q);
    mpz_mul(power.get(), power.get(), d.get());
  }
  return out;
}

}  // namespace flint_mat

}  // namespace tessaryn
