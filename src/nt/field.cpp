/*
 * Does word-size modular arithmetic in two groups: dense polynomials, linear solves and
 * interpolation on one side, logarithms in the multiplicative group on the other. Polynomial
 * powers go through the mulmod, which forms the whole product and then reduces it by the same
 * division that the gcd uses. A logarithm is cut by smallest_log_prime into digits in subgroups of
 * prime order, each found by smallest_log with a BabyTable, and the pieces are then recombined.
 * Inverses are taken throughout, so p has to be prime. A budget refusal inside a loop travels up
 * as the error and the partial result is dropped.
 */
#include "nt/field.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/panic.h"
#include "budget/budget.h"
#include "budget/work_meter.h"
#include "gfp/gfp.h"

namespace tessaryn::interp {

std::vector<uint64_t> random_nonzero_residues(XorShift64& rng, std::size_t count, uint64_t p) {
  std::vector<uint64_t> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    uint64_t v;
    // Zeros are redrawn, not shifted, which needs p > 1 and a non-zero state: otherwise each draw
    // is 0 and the loop never ends.
    do v = rng.step() % p;
    while (v == 0);
    out.push_back(v);
  }
  return out;
}

std::vector<uint64_t> random_residues(XorShift64& rng, std::size_t count, uint64_t p) {
  std::vector<uint64_t> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(rng.step() % p);
  return out;
}

std::vector<uint64_t> powers(uint64_t b, uint64_t start, uint64_t end, uint64_t p) {
  std::vector<uint64_t> out;
  // Besides giving the empty list, this keeps the unsigned end - start below from wrapping into a
  // huge reservation.
  if (end <= start) return out;
  out.reserve(end - start);
  b %= p;
  // One modular power reaches the first entry, then each further entry costs one product: b = 3,
  // start = 2, end = 5, p = 7 gives 2, 6, 4.
  uint64_t cur = gfp::pow_mod(b, start, p);
  for (uint64_t e = start; e < end; ++e) {
    out.push_back(cur);
    cur = gfp::mul_mod(cur, b, p);
  }
  return out;
}

// --- dense polynomials ----------------------------------------------------------------

FpPoly poly_trim(FpPoly a) {
  while (a.size() > 1 && a.back() == 0) a.pop_back();
  // An empty vector becomes [0], so callers may read back() after trimming.
  if (a.empty()) a.push_back(0);
  return a;
}

int64_t poly_degree(const FpPoly& a) noexcept {
  // Scans down from the top instead of relying on the size, so leading zeros in an untrimmed
  // vector do no harm.
  for (std::size_t i = a.size(); i > 0; --i)
    if (a[i - 1] != 0) return static_cast<int64_t>(i - 1);
  return -1;
}

FpPoly poly_monic(FpPoly a, uint64_t p) {
  a = poly_trim(std::move(a));
  uint64_t lc = a.back();
  // After trimming, a zero leading entry can only mean the zero polynomial, which has no leading
  // coefficient to invert.
  if (lc == 0) return FpPoly{0};
  if (lc == 1) return a;
  uint64_t inv = gfp::inv_mod(lc, p);
  for (uint64_t& c : a) c = gfp::mul_mod(c, inv, p);
  return a;
}

std::expected<std::optional<std::pair<FpPoly, FpPoly>>, budget::BudgetError> poly_divrem_or_stop(const FpPoly& a_in,
                                                                                                 const FpPoly& b_in,
                                                                                                 uint64_t p) {
  FpPoly b = poly_trim(b_in);
  FpPoly r = poly_trim(a_in);
  int64_t db = poly_degree(b);
  if (db < 0) return std::nullopt;
  int64_t dr = poly_degree(r);
  // Also takes the zero dividend, whose degree is -1, so the size computed for q below is at least
  // 1.
  if (dr < db) return std::pair{FpPoly{0}, std::move(r)};
  FpPoly q(static_cast<std::size_t>(dr - db + 1), 0);
  // The divisor's leading coefficient is inverted once here; each quotient coefficient then needs
  // only a product.
  uint64_t l = gfp::inv_mod(b[static_cast<std::size_t>(db)], p);
  budget::WorkMeter meter;
  // Each pass cancels the top term of r. For x^3 + 1 by x + 1 modulo 5, c is 1, 4, 1 at shifts 2,
  // 1, 0, giving q = [1, 4, 1] and r = [0].
  while (dr >= db) {
    if (auto s = meter.poll(static_cast<uint64_t>(db) + 1); !s) return std::unexpected(std::move(s.error()));
    uint64_t c = gfp::mul_mod(r[static_cast<std::size_t>(dr)], l, p);
    std::size_t shift = static_cast<std::size_t>(dr - db);
    q[shift] = c;
    if (c != 0)
      for (std::size_t i = 0; i <= static_cast<std::size_t>(db); ++i)
        r[shift + i] = gfp::sub_mod(r[shift + i], gfp::mul_mod(c, b[i], p), p);
    r[static_cast<std::size_t>(dr)] = 0;
    // Trimming may drop several degrees at once; the quotient entries passed over keep the 0 they
    // were filled with.
    r = poly_trim(std::move(r));
    dr = poly_degree(r);
  }
  return std::pair{poly_trim(std::move(q)), std::move(r)};
}

namespace {

std::expected<FpPoly, budget::BudgetError> poly_mul(const FpPoly& a, const FpPoly& b, uint64_t p) {
  // Catches empty vectors too, for which the size computed below would not fit the product.
  if (poly_degree(a) < 0 || poly_degree(b) < 0) return FpPoly{0};
  FpPoly out(a.size() + b.size() - 1, 0);
  budget::WorkMeter meter;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == 0) continue;
    if (auto s = meter.poll(b.size()); !s) return std::unexpected(std::move(s.error()));
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] = gfp::add_mod(out[i + j], gfp::mul_mod(a[i], b[j], p), p);
  }
  return poly_trim(std::move(out));
}

// The remainder of a division by a non-zero m.
std::expected<FpPoly, budget::BudgetError> reduced(const FpPoly& a, const FpPoly& m, uint64_t p) {
  auto qr = poly_divrem_or_stop(a, m, p);
  if (!qr) return std::unexpected(std::move(qr.error()));
  // The optional is read without a test, so every caller checks first that its divisor has degree
  // 0 or more.
  return std::move((*qr)->second);
}

}  // namespace

std::expected<FpPoly, budget::BudgetError> poly_mulmod_or_stop(const FpPoly& a, const FpPoly& b, const FpPoly& m,
                                                               uint64_t p) {
  if (poly_degree(m) < 0) return FpPoly{0};
  auto ab = poly_mul(a, b, p);
  if (!ab) return std::unexpected(std::move(ab.error()));
  return reduced(*ab, m, p);
}

std::expected<FpPoly, budget::BudgetError> poly_powmod_or_stop(const FpPoly& base_in, uint64_t e, const FpPoly& m,
                                                               uint64_t p) {
  if (poly_degree(m) < 0) return FpPoly{0};
  FpPoly result{1};
  auto base = reduced(base_in, m, p);
  if (!base) return std::unexpected(std::move(base.error()));
  // Square and multiply from the lowest bit: for e = 5 the result takes in base, then base^4.
  while (e > 0) {
    if (e & 1) {
      auto r = poly_mulmod_or_stop(result, *base, m, p);
      if (!r) return std::unexpected(std::move(r.error()));
      result = std::move(*r);
    }
    e >>= 1;
    // No squaring follows the highest bit, since its result would not be used.
    if (e > 0) {
      auto sq = poly_mulmod_or_stop(*base, *base, m, p);
      if (!sq) return std::unexpected(std::move(sq.error()));
      *base = std::move(*sq);
    }
  }
  return result;
}

std::expected<FpPoly, budget::BudgetError> poly_gcd_or_stop(FpPoly a, FpPoly b, uint64_t p) {
  a = poly_trim(std::move(a));
  b = poly_trim(std::move(b));
  while (poly_degree(b) >= 0) {
    // If a has the smaller degree, the first remainder is a itself, so this pass merely swaps the
    // two.
    auto r = reduced(a, b, p);
    if (!r) return std::unexpected(std::move(r.error()));
    a = std::move(b);
    b = std::move(*r);
  }
  return poly_monic(std::move(a), p);
}

FpPoly poly_derivative(const FpPoly& a, uint64_t p) {
  if (a.size() <= 1) return FpPoly{0};
  FpPoly out(a.size() - 1, 0);
  // The index is reduced because it can reach p or more; terms whose exponent is a multiple of p
  // vanish, so x^5 modulo 5 gives [0].
  for (std::size_t k = 1; k < a.size(); ++k) out[k - 1] = gfp::mul_mod(static_cast<uint64_t>(k) % p, a[k], p);
  return poly_trim(std::move(out));
}

uint64_t poly_eval(const FpPoly& a, uint64_t x, uint64_t p) noexcept {
  uint64_t acc = 0;
  for (std::size_t i = a.size(); i > 0; --i) acc = gfp::add_mod(gfp::mul_mod(acc, x, p), a[i - 1], p);
  return acc;
}

// --- linear systems ----------------------------------------------------------------

std::expected<std::optional<std::vector<uint64_t>>, budget::BudgetError> solve_transposed_vandermonde_or_stop(
    std::span<const uint64_t> nodes, std::span<const uint64_t> rhs, unsigned first_power, uint64_t p) {
  const std::size_t j = nodes.size();
  std::vector<uint64_t> out(j, 0);
  if (j == 0) return out;
  {
    std::vector<uint64_t> sorted(nodes.begin(), nodes.end());
    std::sort(sorted.begin(), sorted.end());
    // Equal nodes would make the value inverted below zero. The comparison is on plain words, so
    // nodes must already be reduced; sorting a copy keeps out in the order of nodes.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
    if (first_power > 0 && sorted.front() == 0) return std::nullopt;
  }
  // M(z) = prod (z - node_t), coefficients constant term first, monic.
  budget::WorkMeter meter;
  std::vector<uint64_t> master(j + 1, 0);
  master[0] = 1;
  for (std::size_t t = 0; t < j; ++t) {
    if (auto s = meter.poll(t + 1); !s) return std::unexpected(std::move(s.error()));
    // A zero node is kept apart because p - 0 would be p, outside the residue range.
    const uint64_t neg = nodes[t] == 0 ? 0 : p - nodes[t];
    // Multiplies by (z - node) in place, from the top down so that master[k - 1] still holds its
    // old value. Nodes 2 and 3 modulo 7 lead to [6, 2, 1].
    for (std::size_t k = t + 1; k > 0; --k) master[k] = gfp::add_mod(master[k - 1], gfp::mul_mod(master[k], neg, p), p);
    master[0] = gfp::mul_mod(master[0], neg, p);
  }
  std::vector<uint64_t> q(j);
  // q vanishes at every node but node_t, so weighting the equations by its coefficients leaves c_t
  // alone. With nodes 2, 3 modulo 7 and rhs 2, 5, the first q is [4, 1], at and dot are both 6,
  // and c = 1.
  for (std::size_t t = 0; t < j; ++t) {
    if (auto s = meter.poll(3 * static_cast<uint64_t>(j)); !s) return std::unexpected(std::move(s.error()));
    // q = M / (z - node): synthetic division from the top.
    const uint64_t a = nodes[t];
    q[j - 1] = master[j];
    for (std::size_t k = j - 1; k > 0; --k) q[k - 1] = gfp::add_mod(master[k], gfp::mul_mod(q[k], a, p), p);
    uint64_t dot = 0, at = 0;
    for (std::size_t k = j; k > 0; --k) at = gfp::add_mod(gfp::mul_mod(at, a, p), q[k - 1], p);
    for (std::size_t s = 0; s < j; ++s) dot = gfp::add_mod(dot, gfp::mul_mod(q[s], rhs[s], p), p);
    // sum_s q_s rhs_s = c'_t q(node_t), with c'_t = c_t node_t^first_power.
    uint64_t c = gfp::mul_mod(dot, gfp::inv_mod(at, p), p);
    // The node is non-zero here, as a zero node with first_power > 0 was turned away above.
    if (first_power > 0) c = gfp::mul_mod(c, gfp::inv_mod(gfp::pow_mod(a, first_power, p), p), p);
    out[t] = c;
  }
  return out;
}

// --- multiplicative group --------------------------------------------------------------

uint64_t primitive_root(uint64_t p) {
  // The search below starts at 2 and would find no candidate for p = 2.
  if (p == 2) return 1;
  if (p == 3) return 2;
  if (!gfp::is_prime_u64(p)) panic(fmt::format("primitive_root: no root found for prime {}", p));
  const std::vector<uint64_t> qs = gfp::distinct_prime_factors_u64(p - 1);
  for (uint64_t g = 2; g < p; ++g) {
    bool ok = true;
    // If the order of g is a proper divisor of p - 1, it divides (p - 1) / q for some prime q, so
    // these tests suffice. For p = 7, 2 fails as 2^3 = 1, while 3 passes with 3^3 = 6 and 3^2 = 2.
    for (uint64_t q : qs)
      if (gfp::pow_mod(g, (p - 1) / q, p) == 1) {
        ok = false;
        break;
      }
    if (ok) return g;
  }
  panic(fmt::format("primitive_root: no root found for prime {}", p));
}

namespace {

// Open addressing from a residue to the first exponent that produced it.
class BabyTable {
 public:
  // The capacity is a power of two, as the mask needs, and at least twice the entries: 9 entries
  // get 32 slots. The table never grows, so the free slots are what ends each probe.
  explicit BabyTable(std::size_t entries) {
    std::size_t cap = 16;
    while (cap < 2 * entries) cap <<= 1;
    keys_.assign(cap, 0);
    vals_.assign(cap, kEmpty);
    mask_ = cap - 1;
  }
  // Repeats the constructor's sizing rule so that memory can be admitted before it is allocated;
  // the two must change together.
  static std::size_t bytes_for(std::size_t entries) {
    std::size_t cap = 16;
    while (cap < 2 * entries) cap <<= 1;
    return cap * (sizeof(uint64_t) + sizeof(uint32_t));
  }
  void insert_first(uint64_t key, uint32_t val) {
    std::size_t h = slot(key);
    while (vals_[h] != kEmpty) {
      if (keys_[h] == key) return;  // keep the first (smallest) exponent
      h = (h + 1) & mask_;
    }
    keys_[h] = key;
    vals_[h] = val;
  }
  std::optional<uint32_t> find(uint64_t key) const {
    std::size_t h = slot(key);
    // Stopping at the first free slot is enough because entries are never removed.
    while (vals_[h] != kEmpty) {
      if (keys_[h] == key) return vals_[h];
      h = (h + 1) & mask_;
    }
    return std::nullopt;
  }

 private:
  // Free slots are marked in vals_, not keys_, so any key may be stored but no exponent may equal
  // this value.
  static constexpr uint32_t kEmpty = 0xFFFFFFFFU;
  std::size_t slot(uint64_t key) const noexcept {
    // The shift brings higher bits of the product, which depend on more of the key, down to where
    // the mask picks the index.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & mask_;
  }
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> vals_;
  std::size_t mask_ = 0;
};

}  // namespace

std::expected<std::optional<uint64_t>, budget::BudgetError> smallest_log(uint64_t base, uint64_t value,
                                                                         uint64_t order, uint64_t p) {
  if (order == 0 || base == 0 || value == 0) return std::nullopt;
  if (value == 1) return uint64_t{0};
  // m = ceil(sqrt(order)).
  uint64_t m = static_cast<uint64_t>(std::sqrt(static_cast<double>(order)));
  while (static_cast<unsigned __int128>(m) * m < order) ++m;
  while (m > 1 && static_cast<unsigned __int128>(m - 1) * (m - 1) >= order) --m;
  // This bound also keeps every exponent j within the 32 bits the table stores.
  if (m > kMaxBabySteps) return std::nullopt;
  if (auto r = budget::check_alloc_bytes(BabyTable::bytes_for(m)); !r) return std::unexpected(std::move(r.error()));
  BabyTable table(m);
  uint64_t cur = 1;
  for (uint64_t j = 0; j < m; ++j) {
    table.insert_first(cur, static_cast<uint32_t>(j));
    cur = gfp::mul_mod(cur, base, p);
    if ((j & 0x3FFF) == 0x3FFF)
      if (auto s = budget::poll(); !s) return std::unexpected(std::move(s.error()));
  }
  // cur = base^m; giant steps multiply by base^-m.
  const uint64_t giant = gfp::inv_mod(cur, p);
  // gamma is value * base^(-i*m), so a match with base^j gives the exponent i*m + j. For base 3,
  // value 6, order 6, p = 7: m = 3, giant = 6, gamma goes 6, 1, and i = 1, j = 0 give 3.
  uint64_t gamma = value;
  for (uint64_t i = 0; i <= m; ++i) {
    if (auto j = table.find(gamma)) {
      unsigned __int128 e = static_cast<unsigned __int128>(i) * m + *j;
      if (e < order) return static_cast<uint64_t>(e);
      // i rises and the table keeps the smallest j, so the first match is the smallest exponent
      // and no later one can fall below order.
      return std::nullopt;
    }
    gamma = gfp::mul_mod(gamma, giant, p);
    if ((i & 0x3FFF) == 0x3FFF)
      if (auto s = budget::poll(); !s) return std::unexpected(std::move(s.error()));
  }
  return std::nullopt;
}

uint64_t multiplicative_order(uint64_t a, uint64_t p) {
  uint64_t n = p - 1;
  // Starts from p - 1 and removes a prime as long as the power stays 1. For a = 2, p = 7, n goes
  // from 6 to 3 and stops, as 2^1 is not 1.
  for (uint64_t q : gfp::distinct_prime_factors_u64(p - 1))
    while (n % q == 0 && gfp::pow_mod(a, n / q, p) == 1) n /= q;
  return n;
}

std::expected<std::optional<uint64_t>, budget::BudgetError> smallest_log_prime(uint64_t base, uint64_t value,
                                                                               uint64_t p) {
  base %= p;
  value %= p;
  if (base == 0 || value == 0) return std::nullopt;
  if (value == 1) return uint64_t{0};
  const uint64_t n = multiplicative_order(base, p);
  if (gfp::pow_mod(value, n, p) != 1) return std::nullopt;  // not in the cyclic group <base>
  // Up to this prime the baby-step table stays within its limit, so smallest_log does not give up
  // on size.
  constexpr uint64_t kMaxPrime = kMaxBabySteps * kMaxBabySteps;
  unsigned __int128 e = 0, modulus = 1;
  for (uint64_t q : gfp::distinct_prime_factors_u64(n)) {
    if (q > kMaxPrime) return std::nullopt;
    uint64_t qk = 1;
    unsigned k = 0;
    while ((n / qk) % q == 0) {
      qk *= q;
      ++k;
    }
    // In the subgroup of order q^k: g = base^(n/q^k), h = value^(n/q^k).
    const uint64_t g = gfp::pow_mod(base, n / qk, p);
    const uint64_t h = gfp::pow_mod(value, n / qk, p);
    const uint64_t gamma = gfp::pow_mod(g, qk / q, p);  // of order q
    const uint64_t ginv = gfp::inv_mod(g, p);
    uint64_t x = 0, qj = 1;
    // Finds x in base q, lowest digit first; the power removes the digits not yet known. For base
    // 2, value 3, p = 5: q^k = 4, gamma = 4, both digits are 1 and x = 3.
    for (unsigned j = 0; j < k; ++j) {
      // (g^-x h)^(q^(k-1-j)) = gamma^(d_j)
      const uint64_t t = gfp::mul_mod(gfp::pow_mod(ginv, x, p), h, p);
      const uint64_t hj = gfp::pow_mod(t, qk / qj / q, p);
      auto d = smallest_log(gamma, hj, q, p);
      if (!d) return std::unexpected(std::move(d.error()));
      if (!*d) return std::nullopt;
      x += **d * qj;
      qj *= q;
    }
    // e = x (mod q^k), combined with e (mod modulus).
    const uint64_t a = static_cast<uint64_t>(e % qk);
    const uint64_t v = static_cast<uint64_t>(modulus % qk);
    // The modulus here is a prime power, so the inverse must not rely on a prime modulus. It
    // exists because modulus holds only powers of other primes.
    const uint64_t w = gfp::inv_mod(v, qk);
    const uint64_t tt = static_cast<uint64_t>((static_cast<unsigned __int128>(x % qk) + qk - a) % qk);
    const uint64_t step = static_cast<uint64_t>(static_cast<unsigned __int128>(w) * tt % qk);
    // Keeps the earlier remainders and adds the new one: e = 1 modulo 4 with x = 2 modulo 3 gives
    // step 1 and e = 5. e stays below modulus, hence finally below n, and fits 64 bits.
    e += modulus * step;
    modulus *= qk;
  }
  return static_cast<uint64_t>(e);
}

std::expected<std::optional<uint64_t>, budget::BudgetError> discrete_log_or_stop(uint64_t g, uint64_t b, uint64_t p) {
  if (p < 2 || b % p == 0) return std::nullopt;
  // The only non-zero residue modulo 2 is 1, whose logarithm is 0.
  if (p == 2) return uint64_t{0};
  return smallest_log_prime(g, b, p);
}

std::expected<std::vector<std::pair<uint64_t, uint32_t>>, budget::BudgetError> dense_interp_or_stop(
    std::span<const uint64_t> values, uint64_t p) {
  std::vector<std::pair<uint64_t, uint32_t>> out;
  const std::size_t n = values.size();
  if (n == 0) return out;
  // n = p is still allowed: the last point becomes 0 and all points stay distinct.
  if (static_cast<unsigned __int128>(n) > p) return out;  // two points coincide modulo p
  // Newton's divided differences at x_r = (r + 1) mod p.
  std::vector<uint64_t> xs(n), c(values.begin(), values.end());
  for (std::size_t r = 0; r < n; ++r) {
    xs[r] = static_cast<uint64_t>(r + 1) % p;
    c[r] %= p;
  }
  for (std::size_t k = 1; k < n; ++k) {
    // Runs downwards so that c[r - 1] is still the difference of the previous order. Values 1, 4,
    // 9 modulo 11 become 1, 3, 1.
    for (std::size_t r = n - 1; r >= k; --r) {
      uint64_t num = gfp::sub_mod(c[r], c[r - 1], p);
      uint64_t den = gfp::sub_mod(xs[r], xs[r - k], p);
      c[r] = gfp::mul_mod(num, gfp::inv_mod(den, p), p);
    }
    if ((k & 0xFF) == 0)
      if (auto s = budget::poll(); !s) return std::unexpected(std::move(s.error()));
  }
  // Back to the monomial basis: poly = c_{n-1}; poly = poly * (x - x_k) + c_k.
  std::vector<uint64_t> poly(n, 0);
  std::size_t len = 1;
  poly[0] = c[n - 1];
  for (std::size_t k = n - 1; k > 0; --k) {
    const uint64_t xk = xs[k - 1];
    // poly *= (x - xk)
    poly[len] = 0;
    // Goes from the top down because each entry needs the old one below it. Coefficients 1, 3, 1
    // at points 1, 2, 3 grow from 1 to x + 1 to x^2, so the answer is the single pair (1, 2).
    for (std::size_t i = len; i > 0; --i) poly[i] = gfp::sub_mod(poly[i - 1], gfp::mul_mod(poly[i], xk, p), p);
    poly[0] = gfp::sub_mod(0, gfp::mul_mod(poly[0], xk, p), p);
    ++len;
    poly[0] = gfp::add_mod(poly[0], c[k - 1], p);
  }
  for (std::size_t e = 0; e < n; ++e)
    if (poly[e] != 0) out.emplace_back(poly[e], static_cast<uint32_t>(e));
  return out;
}

}  // namespace tessaryn::interp
