// The folder src/gfp holds word-size prime fields GF(p): residue arithmetic (products, powers,
// inverses; a division-free form for primes below 2^32), primality and distinct prime factors of
// words, the dense eliminations (Gauss–Jordan solves and inverses, determinants) written once over
// the entry arithmetic, products with delayed reduction, and GF(2) rows packed in words with their
// elimination (rank, reduced echelon form, left kernel).
//
// Word-size prime fields GF(p), p below 2^64, and GF(2) on packed bits: the
// one implementation of their arithmetic and linear algebra that every
// folder above calls.
//
// Sections, in this order:
// 1. Scalars: residues in [0, p) as unsigned 64-bit words, products through
//    128 bits (one 64-bit division when both factors fit in 32 bits); the
//    primality of a word and its distinct prime factors.
// 2. Dense elimination on row-major arrays of entries, each `width()` words:
//    the one sweep of src/elim/elim.h on these arrays, written once over
//    the entry arithmetic `F`: the word-size field
//    `PrimeField` below, its division-free form `SmallPrimeField` for p
//    below 2^32, or any type with the same members (the packed GF(q)
//    arithmetic of src/matgroup). Gauss–Jordan solves and inverses, the
//    determinant by forward elimination.
// 3. Dense products over GF(p) with delayed reduction.
// 4. GF(2) rows packed 64 bits to a word (bit j in bit j mod 64 of word
//    ⌊j / 64⌋): one elimination without row swaps that gives the rank, the
//    reduced row echelon form and the rows that reduce to zero (with the
//    identity block appended, the left kernel).
//
// A function that takes a modulus p expects its residue arguments in [0, p)
// and returns residues in [0, p). Nothing keeps state between calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "elim/elim.h"

namespace tessaryn::gfp {

using Word = uint64_t;

// --- 1. scalars ---------------------------------------------------------------------

inline uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t p) noexcept {
  if (((a | b) >> 32) == 0) return a * b % p;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % p);
}
inline uint64_t add_mod(uint64_t a, uint64_t b, uint64_t p) noexcept {
  uint64_t s = a + b;
  if (s < a || s >= p) s -= p;
  return s;
}
inline uint64_t sub_mod(uint64_t a, uint64_t b, uint64_t p) noexcept { return a >= b ? a - b : a + (p - b); }
// base^e mod p by squaring (the base reduced first); 0 for p = 1.
uint64_t pow_mod(uint64_t base, uint64_t e, uint64_t p) noexcept;
// The Bezout coefficient of v modulo m, in [0, m): v^-1 mod m when v is prime
// to m (any m, prime or not), 0 for v = 0 and for m = 0.
//
// Extended Euclid on words: the coefficients of v alternate in sign and
// grow in magnitude up to m / gcd(v, m), so their magnitudes fit in 64 bits
// and the sign is the parity of the step count.
inline uint64_t inv_mod(uint64_t v, uint64_t m) noexcept {
  if (m == 0) return 0;
  uint64_t r0 = m, r1 = v < m ? v : v % m;
  if (r1 == 0) return 0;
  // t0, t1: the magnitudes of the coefficients of v for r0 and r1; the
  // first is negative when `negative` holds, the second has the other sign.
  uint64_t t0 = 0, t1 = 1;
  bool negative = true;
  while (r1 != 0) {
    const uint64_t q = r0 / r1;
    const uint64_t r2 = r0 - q * r1;
    r0 = r1;
    r1 = r2;
    const uint64_t t2 = t0 + q * t1;
    t0 = t1;
    t1 = t2;
    negative = !negative;
  }
  // r0 is the last non-zero remainder; t0 the magnitude of its coefficient.
  if (t0 >= m) t0 %= m;
  return negative && t0 != 0 ? m - t0 : t0;
}

// Deterministic for every 64-bit n: trial by 2, 3, 5, then Miller–Rabin with
// the bases 2, 3, 5, 7 below 3215031751 and the first twelve primes above.
bool is_prime_u64(uint64_t n) noexcept;
// The distinct prime factors of n, ascending (trial division below 1000,
// then Pollard–Brent; deterministic); none for n <= 1.
std::vector<uint64_t> distinct_prime_factors_u64(uint64_t n);

// GF(p) as an entry arithmetic of width one for the eliminations below.
struct PrimeField {
  uint64_t p;
  static constexpr uint32_t width() noexcept { return 1; }
  static bool entry_is_zero(const Word* e) noexcept { return *e == 0; }
  static void set_zero(Word* e) noexcept { *e = 0; }
  static void set_one(Word* e) noexcept { *e = 1; }
  void mul(const Word* a, const Word* b, Word* out) const noexcept { *out = mul_mod(*a, *b, p); }
  void add(const Word* a, const Word* b, Word* out) const noexcept { *out = add_mod(*a, *b, p); }
  void sub(const Word* a, const Word* b, Word* out) const noexcept { *out = sub_mod(*a, *b, p); }
  void inv(const Word* a, Word* out) const noexcept { *out = inv_mod(*a, p); }
};

// GF(p) for a prime p < 2^32 as an entry arithmetic like PrimeField, with
// products reduced without a division: x mod p = x − ⌊x·r / 2^64⌋·p for the
// reciprocal r = ⌊2^64 / p⌋, less p once more when that is at least p (the
// quotient estimate is short by at most one for every 64-bit x). Inverses
// (of non-zero entries) are the powers a^(p − 2) on the same reduction.
struct SmallPrimeField {
  uint64_t p, recip;
  explicit SmallPrimeField(uint64_t prime) noexcept
      : p(prime), recip(static_cast<uint64_t>((static_cast<unsigned __int128>(1) << 64) / prime)) {}
  uint64_t reduce(uint64_t x) const noexcept {
    const uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(x) * recip) >> 64);
    const uint64_t r = x - q * p;
    return r >= p ? r - p : r;
  }
  static constexpr uint32_t width() noexcept { return 1; }
  static bool entry_is_zero(const Word* e) noexcept { return *e == 0; }
  static void set_zero(Word* e) noexcept { *e = 0; }
  static void set_one(Word* e) noexcept { *e = 1; }
  void mul(const Word* a, const Word* b, Word* out) const noexcept { *out = reduce(*a * *b); }
  void add(const Word* a, const Word* b, Word* out) const noexcept { *out = add_mod(*a, *b, p); }
  void sub(const Word* a, const Word* b, Word* out) const noexcept { *out = sub_mod(*a, *b, p); }
  void inv(const Word* a, Word* out) const noexcept {
    uint64_t r = 1, b = *a;
    for (uint64_t e = p - 2; e != 0; e >>= 1) {
      if (e & 1) r = reduce(r * b);
      b = reduce(b * b);
    }
    *out = r;
  }
};

// --- 2. dense elimination -------------------------------------------------------------

namespace detail {

// The n × n entries `a` and the n × m right-hand sides `b` (row-major,
// `width()` words an entry) as the matrix of elim::eliminate over the entry
// arithmetic F, in the reduced sweep or (`Forward`) the forward sweep of a
// determinant, which keeps the product of the pivots, negated once per row
// swap, in `det`. The rows are cleared entry by entry through F without
// testing the pivot row's entries for zero: on words the test costs about
// what it saves. `scratch` holds four entries.
template <class F, bool Forward>
struct WordRows {
  const F& f;
  Word* a;
  uint64_t n;
  Word* b;
  uint64_t m;
  uint32_t w;
  Word* iv;
  Word* factor;
  Word* t;
  Word* zero;
  Word* det;

  WordRows(const F& field, Word* a_, uint64_t n_, Word* b_, uint64_t m_, Word* scratch, Word* det_)
      : f(field), a(a_), n(n_), b(b_), m(m_), w(field.width()), iv(scratch), factor(iv + w), t(factor + w),
        zero(t + w), det(det_) {}
  Word* A(uint64_t i, uint64_t j) const { return a + (i * n + j) * w; }
  Word* B(uint64_t i, uint64_t j) const { return b + (i * m + j) * w; }

  std::size_t rows() const { return n; }
  bool is_zero(std::size_t i, std::size_t l) const { return f.entry_is_zero(A(i, l)); }
  void swap_rows(std::size_t p, std::size_t r, std::size_t l) {
    std::swap_ranges(A(p, l), A(p, 0) + n * w, A(r, l));
    if constexpr (Forward) {
      f.sub(zero, det, det);
    } else {
      std::swap_ranges(B(p, 0), B(p, 0) + m * w, B(r, 0));
    }
  }
  // The loops read the shape from locals: the entries are words like n and
  // m, so a store through an entry would otherwise reload the members.
  bool pivot(std::size_t r, std::size_t l) {
    const uint64_t n_ = n, m_ = m, w_ = w;
    Word* const pr = a + r * n_ * w_;
    Word* const inv = iv;
    if constexpr (Forward) {
      f.mul(det, pr + l * w_, det);
      f.inv(pr + l * w_, inv);
    } else {
      f.inv(pr + l * w_, inv);
      for (uint64_t j = l; j < n_; ++j) f.mul(pr + j * w_, inv, pr + j * w_);
      Word* const br = b + r * m_ * w_;
      for (uint64_t j = 0; j < m_; ++j) f.mul(br + j * w_, inv, br + j * w_);
    }
    return true;
  }
  void clear(std::size_t i, std::size_t r, std::size_t l) {
    const uint64_t n_ = n, m_ = m, w_ = w;
    Word* const ai = a + i * n_ * w_;
    const Word* const ar = a + r * n_ * w_;
    Word* const fac = factor;
    Word* const tt = t;
    if constexpr (Forward) {
      f.mul(ai + l * w_, iv, fac);
    } else {
      std::copy(ai + l * w_, ai + (l + 1) * w_, fac);
    }
    for (uint64_t j = l; j < n_; ++j) {
      f.mul(fac, ar + j * w_, tt);
      f.sub(ai + j * w_, tt, ai + j * w_);
    }
    if constexpr (!Forward) {
      Word* const bi = b + i * m_ * w_;
      const Word* const br = b + r * m_ * w_;
      for (uint64_t j = 0; j < m_; ++j) {
        f.mul(fac, br + j * w_, tt);
        f.sub(bi + j * w_, tt, bi + j * w_);
      }
    }
  }
  static constexpr bool stop_column() noexcept { return false; }
  static constexpr bool stop_row() noexcept { return false; }
};

// Room for the four scratch entries of WordRows: on the stack up to 16
// words an entry.
struct Scratch {
  Word small[64];
  std::vector<Word> big;
  explicit Scratch(uint32_t w) {
    if (4 * w > 64) big.assign(4 * w, 0);
  }
  Word* data() noexcept { return big.empty() ? small : big.data(); }
};

}  // namespace detail

// Gauss–Jordan on the n × n matrix `a` and the n × m right-hand sides `b`,
// both row-major and changed in place: true with a reduced to the identity
// and b holding A^-1·B, false (both unspecified) when A is singular. The
// pivot of a column is its first non-zero entry at or below the diagonal
// (elim::eliminate's reduced square sweep).
template <class F>
bool gauss_jordan(const F& f, Word* a, uint64_t n, Word* b, uint64_t m) {
  detail::Scratch scratch(f.width());
  detail::WordRows<F, false> rows(f, a, n, b, m, scratch.data(), nullptr);
  return elim::eliminate(rows, n, elim::Sweep::reduce_square) == elim::Outcome::done;
}

// The inverse of the n × n matrix `a` into `out` (n × n); false (and `out`
// unspecified) when it is singular. `a` is left alone.
template <class F>
bool invert(const F& f, const Word* a, Word* out, uint64_t n) {
  const uint32_t w = f.width();
  std::vector<Word> work(a, a + n * n * w);
  std::fill(out, out + n * n * w, Word{0});
  for (uint64_t i = 0; i < n; ++i) f.set_one(out + (i * n + i) * w);
  return gauss_jordan(f, work.data(), n, out, n);
}

// The determinant of the n × n matrix `m` into `det` (one entry) by forward
// elimination on `m` itself: the product of the pivots, negated once per
// row swap; zero (and true returned) at the first column without a pivot.
// Returns whether the matrix is singular.
template <class F>
bool determinant_in_place(const F& f, Word* m, uint64_t n, Word* det) {
  detail::Scratch scratch(f.width());
  detail::WordRows<F, true> rows(f, m, n, nullptr, 0, scratch.data(), det);
  f.set_zero(rows.zero);
  f.set_one(det);
  if (elim::eliminate(rows, n, elim::Sweep::forward_square) == elim::Outcome::done) return false;
  f.set_zero(det);
  return true;
}

// The same on a copy: `a` is left alone.
template <class F>
bool determinant(const F& f, const Word* a, uint64_t n, Word* det) {
  std::vector<Word> m(a, a + n * n * f.width());
  return determinant_in_place(f, m.data(), n, det);
}

// The solution x of the n × n system A·x = rhs over GF(p) (A row-major);
// nothing when A is singular.
std::optional<std::vector<uint64_t>> solve(std::vector<uint64_t> a, std::vector<uint64_t> rhs, uint64_t n,
                                           uint64_t p);

// --- 3. dense products ------------------------------------------------------------------

// out (rows × cols) = a (rows × inner) · b (inner × cols) over GF(p),
// row-major; `out` must not alias an operand. Sums are reduced every 16
// terms below p = 2^28 and every 8 terms (in 128 bits) below 2^60.
void mat_mul(uint64_t p, const Word* a, const Word* b, Word* out, uint64_t rows, uint64_t inner, uint64_t cols);

// --- 4. GF(2) packed rows ---------------------------------------------------------------

namespace gf2 {

inline uint64_t words_for(uint64_t bits) { return (bits + 63) / 64; }

// Bits from + 0 … from + count − 1 of `bytes` (lowest bit of each byte) into
// `out` (words_for(count) words, cleared first), and back.
void pack_bits(std::span<const uint8_t> bytes, uint64_t from, uint64_t count, uint64_t* out);
void unpack_bits(const uint64_t* words, uint64_t count, uint8_t* out);

// The result of `eliminate`: the pivot row of each pivot column, in column
// order (its length is the rank), and whether each row is a pivot row.
struct Echelon {
  std::vector<uint64_t> pivot_rows;
  std::vector<uint8_t> is_pivot;
};

// Gaussian elimination over GF(2) on `rows` packed rows of `words` words in
// place, pivoting on the first `cols` columns and never swapping rows: the
// pivot of a column is the first row that is not yet a pivot row and has
// the bit; it is added to every other non-pivot row with the bit, and with
// `reduce` also to the pivot rows with the bit (the reduced form). Rows that
// are not pivot rows are zero in the first `cols` columns at the end. Every
// row not yet a pivot row is zero left of the current column, so row
// additions start at the pivot's word.
//
// `poll(column, rank, after_pivot)` is called at the start of every column
// (after_pivot false) and after each pivot's additions (true); returning
// false stops the elimination with nothing.
template <class Poll>
std::optional<Echelon> eliminate(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words, uint64_t cols,
                                 bool reduce, Poll&& poll) {
  Echelon e;
  e.is_pivot.assign(rows, 0);
  for (uint64_t col = 0; col < cols; ++col) {
    if (!poll(col, static_cast<uint64_t>(e.pivot_rows.size()), false)) return std::nullopt;
    if (e.pivot_rows.size() == rows) continue;
    const uint64_t wi = col >> 6;
    const uint64_t bit = uint64_t{1} << (col & 63);
    uint64_t p = 0;
    while (p < rows && (e.is_pivot[p] != 0 || (storage[p * words + wi] & bit) == 0)) ++p;
    if (p == rows) continue;
    e.is_pivot[p] = 1;
    e.pivot_rows.push_back(p);
    const uint64_t* pr = &storage[p * words];
    for (uint64_t r = 0; r < rows; ++r) {
      if (r == p || (!reduce && e.is_pivot[r] != 0)) continue;
      uint64_t* row = &storage[r * words];
      if ((row[wi] & bit) == 0) continue;
      for (uint64_t t = wi; t < words; ++t) row[t] ^= pr[t];
    }
    if (!poll(col, static_cast<uint64_t>(e.pivot_rows.size()), true)) return std::nullopt;
  }
  return e;
}

// The rank of the packed rows (the storage is consumed); the budget's
// refusal when it stopped the elimination (polled every 16 pivots; also
// recorded in the thread's slot, as budget::poll records it).
std::expected<uint64_t, budget::BudgetError> rank_or_stop(std::vector<uint64_t>& storage, uint64_t rows,
                                                          uint64_t words);
// The same rank; nothing on a stop (the refusal is pending).
std::optional<uint64_t> rank(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words);

// Reduces the rows to reduced row echelon form in place, the pivot rows
// first in pivot order (the form is unique), and returns the rank; the
// budget's refusal when it stopped the elimination.
std::expected<uint64_t, budget::BudgetError> rref_or_stop(std::vector<uint64_t>& storage, uint64_t rows,
                                                          uint64_t words, uint64_t cols);
// The same form; nothing on a stop (the refusal is pending).
std::optional<uint64_t> rref(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words, uint64_t cols);

}  // namespace gf2

}  // namespace tessaryn::gfp
