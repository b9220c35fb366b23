/*
 * Tests and factors 64-bit words, solves and multiplies matrices over GF(p), and reduces
 * bit-packed matrices over GF(2). Modular powers drive the primality test, which in turn tells the
 * recursive factor search when to stop splitting. The GF(2) entry points share one elimination
 * template and give it a callback that polls the budget; a refusal travels back through a local
 * optional.
 */
#include "gfp/gfp.h"

#include <algorithm>
#include <numeric>
#include <span>

#include "budget/budget.h"

namespace tessaryn::gfp {

uint64_t pow_mod(uint64_t base, uint64_t e, uint64_t p) noexcept {
  // Without this, e = 0 would return 1, which is not a residue modulo 1.
  if (p == 1) return 0;
  uint64_t r = 1;
  base %= p;
  while (e > 0) {
    if (e & 1) r = mul_mod(r, base, p);
    base = mul_mod(base, base, p);
    e >>= 1;
  }
  return r;
}

// --- multiplicative structure ---

namespace {

// Expects n − 1 = d·2^s with d odd. It looks for 1 or −1 at a^d, then for −1 among the next s − 1
// squarings. False proves n composite; true only means that this base found no proof. For n = 9
// and a = 2 the values are 2, 4, 7, never 8, so 9 fails.
bool miller_rabin_base(uint64_t n, uint64_t d, unsigned s, uint64_t a) noexcept {
  uint64_t x = pow_mod(a % n, d, n);
  if (x == 1 || x == n - 1) return true;
  for (unsigned r = 1; r < s; ++r) {
    x = mul_mod(x, x, n);
    if (x == n - 1) return true;
  }
  return false;
}

uint64_t gcd_u64(uint64_t a, uint64_t b) noexcept { return std::gcd(a, b); }

// A non-trivial factor of the odd composite n (Pollard's rho, Brent's cycle
// search with batched gcds); the constants move on when a run fails.
uint64_t rho_factor(uint64_t n) {
  for (uint64_t c = 1;; ++c) {
    uint64_t y = 2, x = 2, q = 1, g = 1, ys = 2;
    const uint64_t m = 128;
    uint64_t r = 1;
    auto f = [&](uint64_t v) { return add_mod(mul_mod(v, v, n), c % n, n); };
    do {
      x = y;
      for (uint64_t i = 0; i < r; ++i) y = f(y);
      uint64_t k = 0;
      do {
        // The start of the batch is kept so that it can be replayed if the batched gcd overshoots.
        ys = y;
        for (uint64_t i = 0; i < std::min(m, r - k); ++i) {
          y = f(y);
          // Multiplying up to 128 differences into q costs one gcd for the whole batch instead of
          // one for each step.
          q = mul_mod(q, x > y ? x - y : y - x, n);
        }
        g = gcd_u64(q, n);
        k += m;
      } while (k < r && g == 1);
      r <<= 1;
    } while (g == 1);
    // Here the product has collected all of n, so the batch is replayed from ys with a gcd at
    // every step, against the same x. If that also gives n, the next c is tried.
    if (g == n) {
      do {
        ys = f(ys);
        g = gcd_u64(x > ys ? x - ys : ys - x, n);
      } while (g == 1);
    }
    if (g != n) return g;
  }
}

void collect_factors(uint64_t n, std::vector<uint64_t>& out) {
  if (n == 1) return;
  // Primes must be caught before rho_factor: for a prime its gcd can only be 1 or n, so it would
  // never return.
  if (is_prime_u64(n)) {
    out.push_back(n);
    return;
  }
  uint64_t d = rho_factor(n);
  // Both parts are smaller than n, so the recursion ends. Repeated primes are pushed repeatedly,
  // and the caller removes the duplicates.
  collect_factors(d, out);
  collect_factors(n / d, out);
}

}  // namespace

bool is_prime_u64(uint64_t n) noexcept {
  if (n == 2 || n == 3 || n == 5 || n == 7) return true;
  if (n < 2 || n % 2 == 0 || n % 3 == 0 || n % 5 == 0) return false;
  uint64_t d = n - 1;
  unsigned s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  static constexpr uint64_t kSmallBases[] = {2, 3, 5, 7};
  static constexpr uint64_t kLargeBases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  std::span<const uint64_t> bases = n < 3215031751ULL ? std::span<const uint64_t>(kSmallBases)
                                                       : std::span<const uint64_t>(kLargeBases);
  for (uint64_t a : bases) {
    if (a >= n) continue;
    if (!miller_rabin_base(n, d, s, a)) return false;
  }
  return true;
}


std::vector<uint64_t> distinct_prime_factors_u64(uint64_t n) {
  std::vector<uint64_t> out;
  if (n <= 1) return out;
  // The bound is checked against the shrinking n. For 12, q = 2 leaves 3, the loop ends as 9 > 3,
  // and 3 is picked up below. A composite left over has no prime factor below 1000, so it is odd,
  // as rho_factor requires.
  for (uint64_t q = 2; q < 1000 && q * q <= n; q += (q == 2 ? 1 : 2)) {
    if (n % q != 0) continue;
    out.push_back(q);
    while (n % q == 0) n /= q;
  }
  if (n > 1) collect_factors(n, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::vector<uint64_t>> solve(std::vector<uint64_t> a, std::vector<uint64_t> rhs, uint64_t n,
                                           uint64_t p) {
  // The right-hand side is treated as an n × 1 matrix and overwritten with the solution. Both
  // vectors are by-value copies, so the caller's data stays as it was.
  if (!gauss_jordan(PrimeField{p}, a.data(), n, rhs.data(), 1)) return std::nullopt;
  return rhs;
}

void mat_mul(uint64_t p, const Word* a, const Word* b, Word* out, uint64_t rows, uint64_t inner, uint64_t cols) {
  if (p < (uint64_t{1} << 28)) {
    for (uint64_t i = 0; i < rows; ++i) {
      const Word* ar = a + i * inner;
      for (uint64_t j = 0; j < cols; ++j) {
        Word acc = 0;
        for (uint64_t t = 0; t < inner; ++t) {
          // Each product is below 2^56, so sixteen of them plus a reduced remainder stay below
          // 2^61 and cannot overflow the word.
          acc += ar[t] * b[t * cols + j];
          if ((t & 15) == 15) acc %= p;
        }
        out[i * cols + j] = acc % p;
      }
    }
  } else if (p < (uint64_t{1} << 60)) {
    for (uint64_t i = 0; i < rows; ++i) {
      const Word* ar = a + i * inner;
      for (uint64_t j = 0; j < cols; ++j) {
        unsigned __int128 acc = 0;
        for (uint64_t t = 0; t < inner; ++t) {
          // Products are below 2^120 here, so eight and a remainder fit easily in 128 bits.
          acc += static_cast<unsigned __int128>(ar[t]) * b[t * cols + j];
          if ((t & 7) == 7) acc %= p;
        }
        out[i * cols + j] = static_cast<Word>(acc % p);
      }
    }
  } else {
    for (uint64_t i = 0; i < rows; ++i) {
      const Word* ar = a + i * inner;
      for (uint64_t j = 0; j < cols; ++j) {
        Word acc = 0;
        // For p near 2^64 a single product can almost fill 128 bits, so every term is reduced
        // before it is added.
        for (uint64_t t = 0; t < inner; ++t) acc = add_mod(acc, mul_mod(ar[t], b[t * cols + j], p), p);
        out[i * cols + j] = acc;
      }
    }
  }
}

namespace gf2 {

void pack_bits(std::span<const uint8_t> bytes, uint64_t from, uint64_t count, uint64_t* out) {
  const uint64_t w = words_for(count);
  for (uint64_t i = 0; i < w; ++i) out[i] = 0;
  // Bit j = 70 goes to word 1, bit 6. The words are filled by OR, which is why they had to be
  // cleared.
  for (uint64_t j = 0; j < count; ++j) out[j >> 6] |= static_cast<uint64_t>(bytes[from + j] & 1) << (j & 63);
}

void unpack_bits(const uint64_t* words, uint64_t count, uint8_t* out) {
  for (uint64_t j = 0; j < count; ++j) out[j] = static_cast<uint8_t>((words[j >> 6] >> (j & 63)) & 1);
}

namespace {

// One poll per 16 pivots: a pivot costs rows · words word operations. The
// refusal of a stopping poll is kept in `stop`.
auto pivot_poll(uint64_t rows, uint64_t words, std::optional<budget::BudgetError>& stop) {
  // The callback holds `stop` by reference, so the optional must outlive the elimination.
  return [rows, words, &stop](uint64_t, uint64_t rank, bool after_pivot) {
    if (!after_pivot || (rank & 15) != 0) return true;
    // The charge grows with the matrix: 1000 rows of 64 words cost 1 + 15 = 16 units.
    budget::CheckResult s = budget::poll(1 + rows * words / 4096);
    if (!s) stop = std::move(s.error());
    return s.has_value();
  };
}

}  // namespace

std::expected<uint64_t, budget::BudgetError> rank_or_stop(std::vector<uint64_t>& storage, uint64_t rows,
                                                          uint64_t words) {
  std::optional<budget::BudgetError> stop;
  // All 64 bits of each word count as columns, so any padding bits must be zero or they could
  // raise the rank. Clearing the pivot rows as well would not change the rank, so the reduction is
  // off.
  auto e = eliminate(storage, rows, words, words * 64, false, pivot_poll(rows, words, stop));
  // `stop` is set whenever the callback returns false, the only way eliminate yields nothing, so
  // the dereference is valid.
  if (!e) return std::unexpected(std::move(*stop));
  return e->pivot_rows.size();
}

std::optional<uint64_t> rank(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words) {
  auto r = rank_or_stop(storage, rows, words);
  if (!r) return std::nullopt;
  return *r;
}

std::expected<uint64_t, budget::BudgetError> rref_or_stop(std::vector<uint64_t>& storage, uint64_t rows,
                                                          uint64_t words, uint64_t cols) {
  std::optional<budget::BudgetError> stop;
  auto e = eliminate(storage, rows, words, cols, true, pivot_poll(rows, words, stop));
  if (!e) return std::unexpected(std::move(*stop));
  // The pivot rows first, in pivot order; the other rows are zero.
  std::vector<uint64_t> ordered(storage.size(), 0);
  // The elimination never swaps rows, so pivots sit wherever they were found: pivot rows {2, 0}
  // put row 2 first and row 0 second. A separate buffer keeps a copy from overwriting a row still
  // to be read.
  for (std::size_t i = 0; i < e->pivot_rows.size(); ++i)
    std::memcpy(&ordered[i * words], &storage[e->pivot_rows[i] * words], words * sizeof(uint64_t));
  storage.swap(ordered);
  return e->pivot_rows.size();
}

std::optional<uint64_t> rref(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words, uint64_t cols) {
  auto r = rref_or_stop(storage, rows, words, cols);
  if (!r) return std::nullopt;
  return *r;
}

}  // namespace gf2

}  // namespace tessaryn::gfp
