#include "flint/int_det.h"

#include <flint/fmpq.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_vec.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/nmod_mat.h"

namespace tessaryn::flint {

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// Entries are split into planes of signed 64-bit digits in base 2^50 (the
// top digit of magnitude at most 2^51), so that a digit times a residue
// below 2^59 fits in 110 bits and a row's sum of up to 2^16 of them fits a
// signed 128-bit word.
constexpr int kDigitBits = 50;
constexpr int kTopBits = 51;
constexpr long kMaxDim = 1L << 16;
// The lifting primes lie just below 2^59, the bound the digit products
// above assume; FLINT's LU and dot products modulo them need two-limb sums,
// its cheapest case per bit of modulus.
constexpr ulong kLiftPrimeStart = (1UL << 59) - (1UL << 40);
constexpr int kLiftPrimeBits = 58;  // every lifting prime exceeds 2^58

int bit_length(unsigned long v) { return v == 0 ? 0 : 64 - __builtin_clzl(v); }

// p^-1 modulo 2^128 for odd p (Newton's iteration doubles the correct bits).
u128 inverse_mod_2_128(ulong p) {
  u128 x = p;  // right modulo 2^3
  for (int i = 0; i < 6; ++i) x *= 2 - static_cast<u128>(p) * x;
  return x;
}

// v mod p in [0, p) for a signed 128-bit v.
ulong mod_p(i128 v, ulong p, ulong pinv) {
  const bool neg = v < 0;
  const u128 m = neg ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v);
  const ulong r = n_ll_mod_preinv(static_cast<ulong>(m >> 64), static_cast<ulong>(m), p, pinv);
  return neg && r != 0 ? p - r : r;
}

// The matrix as digit planes: plane l holds digit l of every entry, row-major.
struct Planes {
  long n = 0;
  int count = 0;
  std::vector<int64_t> digits;  // count * n * n
  // B with prod_i (|row_i|^2 + 1) < 2^B.
  long bound_bits = 0;
  // Residuals too wide for a signed 128-bit word are kept as `digits_per_residual`
  // base-2^50 digits (wide); else as one such word.
  bool wide = false;
  long digits_per_residual = 0;

  const int64_t* row(int plane, long i) const {
    return digits.data() + (static_cast<std::size_t>(plane) * n + i) * n;
  }
};

// log2 of prod_i (|row_i|^2 + 1), rounded up with a margin for the rounding
// of the double sums: for entries of any size (each scaled by its row's
// largest power of two).
long hadamard_bits(const fmpz_mat_t a) {
  const long n = fmpz_mat_nrows(a), c = fmpz_mat_ncols(a);
  double log2_bound = 0;
  std::vector<double> mant(static_cast<std::size_t>(c));
  std::vector<slong> expo(static_cast<std::size_t>(c));
  for (long i = 0; i < n; ++i) {
    slong top = LONG_MIN;
    for (long k = 0; k < c; ++k) {
      const fmpz* e = fmpz_mat_entry(a, i, k);
      if (fmpz_is_zero(e)) {
        mant[k] = 0;
        expo[k] = 0;
        continue;
      }
      mant[k] = fmpz_get_d_2exp(&expo[k], e);
      top = std::max(top, expo[k]);
    }
    if (top == LONG_MIN) continue;  // a zero row: log2(0 + 1)
    double norm = 0;
    for (long k = 0; k < c; ++k)
      if (mant[k] != 0) {
        const double v = std::ldexp(mant[k], static_cast<int>(std::max<slong>(expo[k] - top, -1100)));
        norm += v * v;
      }
    // norm * 2^(2 top) is |row|^2 within a relative 2^-36; the +1 matters
    // only for small rows.
    const double scaled = norm * (1 + std::ldexp(1.0, -30));
    log2_bound += top < 400 ? std::log2(std::ldexp(scaled, static_cast<int>(2 * top)) + 1)
                            : std::log2(scaled) + 2.0 * static_cast<double>(top) + std::ldexp(1.0, -30);
  }
  // Each logarithm is off by a few units in its last place; fewer than 2^16
  // additions of numbers below 2^40 round by at most 2^-10: a tenth of a bit
  // covers both.
  return static_cast<long>(std::ceil(log2_bound + 0.1));
}

// False if the matrix is too large for the digit arithmetic; the budget's
// refusal when its planes are too large to admit.
std::expected<bool, budget::BudgetError> split(const fmpz_mat_t a, Planes& out) {
  const long n = fmpz_mat_nrows(a);
  const long max_bits = FLINT_ABS(fmpz_mat_max_bits(a));
  if (n >= kMaxDim) return false;
  // The residuals stay below 2 n max|a| + 1 in absolute value: one signed
  // 128-bit word holds them, or digits of base 2^50 with a signed top digit
  // and a bit to spare.
  const long residual_bits = max_bits + bit_length(static_cast<unsigned long>(n)) + 2;
  out.wide = residual_bits > 126;
  if (out.wide) out.digits_per_residual = (residual_bits + 1 + kDigitBits - 1) / kDigitBits + 1;
  int count = 1;
  while (max_bits > kTopBits + static_cast<long>(kDigitBits) * (count - 1)) ++count;
  const double bytes = 8.0 * (static_cast<double>(count) * n * n + static_cast<double>(out.digits_per_residual) * n);
  if (auto r = budget::check_alloc_bytes(static_cast<uint64_t>(std::min(bytes, 1.8e19))); !r)
    return std::unexpected(r.error());
  out.n = n;
  out.count = count;
  out.digits.assign(static_cast<std::size_t>(count) * n * n, 0);
  if (out.wide) {
    out.bound_bits = hadamard_bits(a);
  }
  const std::size_t plane = static_cast<std::size_t>(n) * n;
  const int64_t mask = (int64_t{1} << kDigitBits) - 1;
  ScopedFmpz low, rest;
  double log2_bound = 0;
  for (long i = 0; i < n; ++i) {
    double norm = 0;
    for (long k = 0; k < n; ++k) {
      const fmpz* e = fmpz_mat_entry(a, i, k);
      const std::size_t at = static_cast<std::size_t>(i) * n + k;
      if (!COEFF_IS_MPZ(*e)) {
        // A small fmpz is below 2^62 in absolute value.
        int64_t v = *e;
        const double dv = static_cast<double>(v);
        norm += dv * dv;
        for (int l = 0; l + 1 < count; ++l) {
          out.digits[l * plane + at] = v & mask;
          v >>= kDigitBits;  // floor division
        }
        out.digits[(count - 1) * plane + at] = v;
      } else {
        const double dv = out.wide ? 0.0 : fmpz_get_d(e);
        norm += dv * dv;
        fmpz_set(rest.get(), e);
        for (int l = 0; l + 1 < count; ++l) {
          fmpz_fdiv_r_2exp(low.get(), rest.get(), kDigitBits);
          out.digits[l * plane + at] = static_cast<int64_t>(fmpz_get_ui(low.get()));
          fmpz_fdiv_q_2exp(rest.get(), rest.get(), kDigitBits);
        }
        out.digits[(count - 1) * plane + at] = fmpz_get_si(rest.get());
      }
    }
    // The double sum is within a relative 2^-36 of the exact one (n < 2^16
    // terms, each rounded to 53 bits); 2^-30 more covers it.
    log2_bound += std::log2(norm * (1 + std::ldexp(1.0, -30)) + 1);
  }
  // Each logarithm is below 2^9 and off by a few units in its last place;
  // the partial sums stay below 2^25, so each addition rounds by at most
  // 2^-28 and fewer than 2^16 of them by 2^-12: a hundredth of a bit covers
  // both.
  if (!out.wide) out.bound_bits = static_cast<long>(std::ceil(log2_bound + 0.01));
  return true;
}

// A wide residual: digits d_0 .. d_{D-2} in [0, 2^50) and a signed top
// digit d_{D-1}, the value sum_j d_j 2^(50 j).
struct WideResiduals {
  long n = 0;
  long len = 0;  // D
  std::vector<int64_t> digits;  // n * D
  int64_t* at(long i) { return digits.data() + static_cast<std::size_t>(i) * len; }

  void set_small(long i, int64_t v) {
    int64_t* d = at(i);
    const int64_t mask = (int64_t{1} << kDigitBits) - 1;
    for (long j = 0; j + 1 < len; ++j) {
      d[j] = v & mask;
      v >>= kDigitBits;
    }
    d[len - 1] = v;
  }

  // The value modulo p, by Horner's rule from the top digit.
  ulong mod(long i, ulong p, ulong pinv, ulong base_mod_p) {
    const int64_t* d = at(i);
    const int64_t top = d[len - 1];
    ulong v = top >= 0 ? n_mod2_preinv(static_cast<ulong>(top), p, pinv)
                       : n_negmod(n_mod2_preinv(static_cast<ulong>(-top), p, pinv), p);
    for (long j = len - 2; j >= 0; --j)
      v = n_addmod(n_mulmod2_preinv(v, base_mod_p, p, pinv), static_cast<ulong>(d[j]), p);
    return v;
  }
};

// One lifting step of a wide row: t = r - sum_l s_l 2^(50 l), then r = t / p
// exactly, by Hensel division in base 2^50 (pinv50 = p^-1 mod 2^50). Only
// t modulo 2^(50 (D - 1)) is needed: the quotient's absolute value is below
// 2^(50 (D - 1) - 1), which fixes its sign.
void wide_step(int64_t* r, long len, const i128* s, int count, ulong p, uint64_t pinv50, std::vector<int64_t>& t) {
  const int64_t mask = (int64_t{1} << kDigitBits) - 1;
  const long low = len - 1;  // digits below the top
  i128 carry = 0;
  for (long j = 0; j < low; ++j) {
    i128 v = static_cast<i128>(r[j]) + carry;
    if (j < count) v -= s[j];
    t[j] = static_cast<int64_t>(v & mask);
    carry = v >> kDigitBits;  // floor division
  }
  for (long j = 0; j < low; ++j) {
    const uint64_t q = (static_cast<uint64_t>(t[j]) * pinv50) & static_cast<uint64_t>(mask);
    const u128 prod = static_cast<u128>(q) * p;
    // t[j] - (prod mod 2^50) is zero by the choice of q.
    if (j + 1 < low) {
      t[j + 1] -= static_cast<int64_t>((prod >> kDigitBits) & static_cast<u128>(mask));
      const int64_t c = t[j + 1] >> kDigitBits;
      t[j + 1] -= c * (int64_t{1} << kDigitBits);
      if (j + 2 < low) t[j + 2] += c - static_cast<int64_t>(prod >> (2 * kDigitBits));
    }
    r[j] = static_cast<int64_t>(q);
  }
  r[low] = r[low - 1] >= (int64_t{1} << (kDigitBits - 1)) ? -1 : 0;
}

// x mod p^k from its base-p digits digit(j), j < k, by halves: the low half
// plus p^(half) times the high half, with powers[j] = p^(2^j).
void from_digits(fmpz_t out, const std::vector<ulong>& y, long n, long i, long lo, long len, long k,
                 const std::vector<ScopedFmpz>& powers, int level) {
  if (lo >= k) {
    fmpz_zero(out);
    return;
  }
  if (len == 1) {
    fmpz_set_ui(out, y[static_cast<std::size_t>(lo) * n + i]);
    return;
  }
  const long half = len / 2;
  ScopedFmpz high;
  from_digits(out, y, n, i, lo, half, k, powers, level - 1);
  from_digits(high.get(), y, n, i, lo + half, half, k, powers, level - 1);
  if (!fmpz_is_zero(high.get())) fmpz_addmul(out, high.get(), powers[level - 1].get());
}

}  // namespace

std::expected<bool, budget::BudgetError> integer_det_dixon(fmpz_t det, const fmpz_mat_t a) {
  const long n = fmpz_mat_nrows(a);
  if (n != fmpz_mat_ncols(a)) panic("determinant of a non-square integer matrix");
  if (n == 0) {
    fmpz_one(det);
    return true;
  }
  Planes planes;
  if (const std::expected<bool, budget::BudgetError> split_up = split(a, planes); !split_up || !*split_up)
    return split_up;

  // A prime modulo which a is invertible, and P a = L U modulo it (L unit
  // lower triangular, U upper triangular, both kept in lu, row-major).
  ulong p = kLiftPrimeStart;
  std::vector<ulong> lu;
  std::vector<slong> perm(static_cast<std::size_t>(n));
  std::vector<ulong> inv_diag(static_cast<std::size_t>(n));
  ulong det_mod_p = 0;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 3) return false;
    p = n_nextprime(p, 1);
    NmodMat am(n, n, p);
    fmpz_mat_get_nmod_mat(am.get(), a);
    if (nmod_mat_lu(perm.data(), am.get(), 1) != n) continue;
    lu.resize(static_cast<std::size_t>(n) * n);
    det_mod_p = 1;
    for (long i = 0; i < n; ++i) {
      for (long k = 0; k < n; ++k) lu[static_cast<std::size_t>(i) * n + k] = nmod_mat_entry(am.get(), i, k);
      const ulong u = nmod_mat_entry(am.get(), i, i);
      det_mod_p = n_mulmod2_preinv(det_mod_p, u, p, am.get()->mod.ninv);
      inv_diag[i] = n_invmod(u, p);
    }
    // The sign of the permutation: each cycle of length c has c - 1
    // transpositions.
    std::vector<uint8_t> seen(static_cast<std::size_t>(n), 0);
    long transpositions = 0;
    for (long i = 0; i < n; ++i) {
      if (seen[i] != 0) continue;
      long len = 0;
      for (long j = i; seen[j] == 0; j = perm[j]) {
        seen[j] = 1;
        ++len;
      }
      transpositions += len - 1;
    }
    if (transpositions % 2 != 0 && det_mod_p != 0) det_mod_p = p - det_mod_p;
    break;
  }
  const ulong pinv = n_preinvert_limb(p);
  nmod_t lu_mod;
  nmod_init(&lu_mod, p);
  const int dot_limbs = _nmod_vec_dot_bound_limbs(n, lu_mod);
  const u128 pinv128 = inverse_mod_2_128(p);

  // p^k > 2 P, where P = prod_i (|row_i|^2 + 1) bounds the square of det(a)
  // and of every Cramer numerator of a x = b (Hadamard), so that each
  // x_i * d is recovered from its residue by rational reconstruction.
  const long k = (planes.bound_bits + 1 + kLiftPrimeBits - 1) / kLiftPrimeBits;

  // Dixon's lifting: r_0 = b, y_j = a^-1 r_j mod p, r_{j+1} = (r_j - a y_j) / p;
  // then x = sum_j y_j p^j modulo p^k.
  std::vector<i128> r(planes.wide ? 0 : static_cast<std::size_t>(n));
  WideResiduals wr;
  if (planes.wide) {
    wr.n = n;
    wr.len = planes.digits_per_residual;
    wr.digits.assign(static_cast<std::size_t>(n) * wr.len, 0);
    for (long i = 0; i < n; ++i) wr.set_small(i, (i % 2 == 0) ? 1 : -1);
  } else {
    for (long i = 0; i < n; ++i) r[i] = (i % 2 == 0) ? 1 : -1;
  }
  const ulong base_mod_p = n_mod2_preinv(ulong{1} << kDigitBits, p, pinv);
  const uint64_t pinv50 = static_cast<uint64_t>(pinv128) & ((uint64_t{1} << kDigitBits) - 1);
  std::vector<i128> sums(static_cast<std::size_t>(planes.count));
  std::vector<int64_t> scratch(static_cast<std::size_t>(std::max(wr.len, 1L)));
  std::vector<ulong> rm(static_cast<std::size_t>(n));
  std::vector<ulong> y(static_cast<std::size_t>(k) * n);
  for (long step = 0; step < k; ++step) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    // y_j solves L U y = P r_j: forward, then back substitution.
    for (long i = 0; i < n; ++i)
      rm[i] = planes.wide ? wr.mod(perm[i], p, pinv, base_mod_p) : mod_p(r[perm[i]], p, pinv);
    ulong* yj = y.data() + static_cast<std::size_t>(step) * n;
    for (long i = 0; i < n; ++i) {
      const ulong s = _nmod_vec_dot(lu.data() + static_cast<std::size_t>(i) * n, rm.data(), i, lu_mod, dot_limbs);
      rm[i] = n_submod(rm[i], s, p);
    }
    for (long i = n - 1; i >= 0; --i) {
      const ulong s = _nmod_vec_dot(lu.data() + static_cast<std::size_t>(i) * n + i + 1, yj + i + 1, n - i - 1, lu_mod, dot_limbs);
      yj[i] = n_mulmod2_preinv(n_submod(rm[i], s, p), inv_diag[i], p, pinv);
    }
    if (planes.wide) {
      for (long i = 0; i < n; ++i) {
        for (int l = 0; l < planes.count; ++l) {
          const int64_t* row = planes.row(l, i);
          i128 s = 0;
          for (long c = 0; c < n; ++c) s += static_cast<i128>(row[c]) * static_cast<int64_t>(yj[c]);
          sums[l] = s;
        }
        wide_step(wr.at(i), wr.len, sums.data(), planes.count, p, pinv50, scratch);
      }
      continue;
    }
    for (long i = 0; i < n; ++i) {
      // r_i - (a y)_i modulo 2^128; the quotient by p is the exact new
      // residual, which fits a signed 128-bit word.
      u128 t = static_cast<u128>(r[i]);
      for (int l = 0; l < planes.count; ++l) {
        const int64_t* row = planes.row(l, i);
        i128 s = 0;
        for (long c = 0; c < n; ++c) s += static_cast<i128>(row[c]) * static_cast<int64_t>(yj[c]);
        t -= static_cast<u128>(s) << (kDigitBits * l);
      }
      r[i] = static_cast<i128>(t * pinv128);
    }
  }

  ScopedFmpz modulus;
  fmpz_set_ui(modulus.get(), p);
  fmpz_pow_ui(modulus.get(), modulus.get(), static_cast<ulong>(k));
  int levels = 0;
  while ((1L << levels) < k) ++levels;
  std::vector<ScopedFmpz> powers(static_cast<std::size_t>(levels));
  for (int j = 0; j < levels; ++j) {
    if (j == 0) fmpz_set_ui(powers[0].get(), p);
    else fmpz_mul(powers[j].get(), powers[j - 1].get(), powers[j - 1].get());
  }

  // d, the lcm of the denominators of the first entries of x, divides
  // det(a): d x_i = det(a_i) / (det(a) / d) by Cramer's rule, a fraction
  // within the reconstruction's bounds. Entries are taken until three in a
  // row add nothing; whatever d misses the cofactor primes below recover.
  ScopedFmpz d(1), xi, t, num, den;
  int unchanged = 0;
  for (long i = 0; i < n && unchanged < 3; ++i) {
    from_digits(xi.get(), y, n, i, 0, 1L << levels, k, powers, levels);
    fmpz_mul(t.get(), d.get(), xi.get());
    fmpz_mod(t.get(), t.get(), modulus.get());
    if (_fmpq_reconstruct_fmpz(num.get(), den.get(), t.get(), modulus.get()) == 0) return false;
    if (fmpz_is_one(den.get())) {
      ++unchanged;
    } else {
      unchanged = 0;
      fmpz_mul(d.get(), d.get(), den.get());
    }
  }

  // The cofactor q = det(a) / d, |q| <= sqrt(P) / d, from its residues
  // modulo primes whose product Q has Q d > 2 sqrt(P).
  ScopedFmpz target, covered, q;
  fmpz_one(target.get());
  fmpz_mul_2exp(target.get(), target.get(), static_cast<ulong>((planes.bound_bits + 1) / 2 + 1));
  fmpz_set(covered.get(), d.get());
  ScopedFmpz prod(1);
  ulong prime = p;
  ulong residue = det_mod_p;
  for (bool first = true;; first = false) {
    if (!first) {
      if (auto s = budget::check(); !s) return std::unexpected(s.error());
      // Primes just below 2^59, as for the solve: FLINT's LU is cheapest per
      // bit of modulus there.
      prime = n_nextprime(prime, 1);
      NmodMat am(n, n, prime);
      fmpz_mat_get_nmod_mat(am.get(), a);
      residue = nmod_mat_det(am.get());
    }
    const ulong dm = fmpz_fdiv_ui(d.get(), prime);
    if (dm == 0) continue;  // d is not invertible modulo this prime
    const ulong qr = n_mulmod2_preinv(residue, n_invmod(dm, prime), prime, n_preinvert_limb(prime));
    if (fmpz_is_one(prod.get())) {
      fmpz_set_ui(q.get(), qr);
      fmpz_set_ui(prod.get(), prime);
    } else {
      fmpz_CRT_ui(q.get(), q.get(), prod.get(), qr, prime, 1);
      fmpz_mul_ui(prod.get(), prod.get(), prime);
    }
    fmpz_mul_ui(covered.get(), covered.get(), prime);
    if (fmpz_cmp(covered.get(), target.get()) > 0) break;
  }
  // The symmetric residue of q modulo the product of the primes.
  fmpz_smod(q.get(), q.get(), prod.get());
  fmpz_mul(det, d.get(), q.get());
  return true;
}

budget::CheckResult integer_det_multimodular(fmpz_t det, const fmpz_mat_t a) {
  const long n = fmpz_mat_nrows(a);
  if (n != fmpz_mat_ncols(a)) panic("determinant of a non-square integer matrix");
  if (n == 0) {
    fmpz_one(det);
    return {};
  }
  // |det| <= sqrt(P) < 2^(B/2): primes whose product exceeds 2^(B/2 + 1)
  // fix it as a symmetric residue.
  const long bound = hadamard_bits(a);
  ScopedFmpz target, prod(1), value;
  fmpz_one(target.get());
  fmpz_mul_2exp(target.get(), target.get(), static_cast<ulong>(bound / 2 + 2));
  ulong prime = kLiftPrimeStart;
  while (fmpz_cmp(prod.get(), target.get()) <= 0) {
    if (auto s = budget::check(); !s) return s;
    prime = n_nextprime(prime, 1);
    NmodMat am(n, n, prime);
    fmpz_mat_get_nmod_mat(am.get(), a);
    const ulong residue = nmod_mat_det(am.get());
    if (fmpz_is_one(prod.get())) {
      fmpz_set_ui(value.get(), residue);
    } else {
      fmpz_CRT_ui(value.get(), value.get(), prod.get(), residue, prime, 1);
    }
    fmpz_mul_ui(prod.get(), prod.get(), prime);
  }
  fmpz_smod(det, value.get(), prod.get());
  return {};
}

budget::CheckResult integer_det_bareiss(fmpz_t det, const fmpz_mat_t a) {
  const long n = fmpz_mat_nrows(a);
  if (n != fmpz_mat_ncols(a)) panic("determinant of a non-square integer matrix");
  if (n == 0) {
    fmpz_one(det);
    return {};
  }
  // Fraction-free elimination: after step k every entry below and right of
  // the pivot is a (k + 2)-minor, so the division by the previous pivot is
  // exact. Polled per row, charged by its entries.
  fmpz_mat_t m;
  fmpz_mat_init_set(m, a);
  struct Clear {
    fmpz_mat_struct* m;
    ~Clear() { fmpz_mat_clear(m); }
  } clear{m};
  ScopedFmpz prev(1), t;
  bool negate = false;
  for (long k = 0; k + 1 < n; ++k) {
    if (fmpz_is_zero(fmpz_mat_entry(m, k, k))) {
      long r = k + 1;
      while (r < n && fmpz_is_zero(fmpz_mat_entry(m, r, k))) ++r;
      if (r == n) {
        fmpz_zero(det);
        return {};
      }
      fmpz_mat_swap_rows(m, nullptr, k, r);
      negate = !negate;
    }
    const fmpz* pivot = fmpz_mat_entry(m, k, k);
    for (long i = k + 1; i < n; ++i) {
      if (auto s = budget::check_charging(static_cast<std::uint64_t>(n - k)); !s) return s;
      const fmpz* lead = fmpz_mat_entry(m, i, k);
      for (long j = k + 1; j < n; ++j) {
        fmpz* e = fmpz_mat_entry(m, i, j);
        fmpz_mul(t.get(), e, pivot);
        fmpz_submul(t.get(), lead, fmpz_mat_entry(m, k, j));
        fmpz_divexact(e, t.get(), prev.get());
      }
    }
    fmpz_set(prev.get(), pivot);
  }
  fmpz_set(det, fmpz_mat_entry(m, n - 1, n - 1));
  if (negate) fmpz_neg(det, det);
  return {};
}

budget::CheckResult integer_det(fmpz_t det, const fmpz_mat_t a) {
  const long n = fmpz_mat_nrows(a);
  const long bits = FLINT_ABS(fmpz_mat_max_bits(a));
  // FLINT's elimination is quick on small numbers: one uninterrupted call.
  if (n < kIntDetDixonAnyEntriesDim && n * bits < kIntDetDixonMinRowBits) {
    fmpz_mat_det(det, a);
    return {};
  }
  if (n < kIntDetDixonMinDim) {
    if (n * bits <= kIntDetDirectRowBits) {
      fmpz_mat_det(det, a);
      return {};
    }
    // Long entries: the same elimination as FLINT's, polled.
    return integer_det_bareiss(det, a);
  }
  const std::expected<bool, budget::BudgetError> lifted = integer_det_dixon(det, a);
  if (!lifted) return std::unexpected(lifted.error());
  if (*lifted) return {};
  // Singular modulo the lifting primes (most likely singular): the residues
  // modulo enough primes, polled between them.
  return integer_det_multimodular(det, a);
}

}  // namespace tessaryn::flint
