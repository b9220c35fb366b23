#include "nt/sieve.h"

#include <flint/ulong_extras.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "gfp/gfp.h"
#include "nt/field.h"
#include "nt/word_primes.h"

// Self-initialising quadratic sieve (Contini's SIQS) with one large prime.
//
// With a multiplier k chosen by the Knuth–Schroeppel rule, polynomials
// g(x) = A x^2 + 2 B x + C, C = (B^2 - kN) / A, satisfy
// (A x + B)^2 - kN = A g(x), so (A x + B)^2 = A g(x) (mod N). A is a product
// of s primes q_j of the factor base, near sqrt(2 kN) / M for the sieve
// interval [-M, M); each A gives 2^(s-1) values of B = B_1 +- B_2 ... +- B_s,
// visited in Gray-code order so that each step moves every root by one
// precomputed amount. A value g(x) that factors over the factor base (or
// leaves one prime below the large-prime bound) is a relation; two relations
// with the same large prime multiply to a full one. Once there are more full
// relations than columns, Gaussian elimination over GF(2) finds products of
// relations whose Q-sides are squares, and gcd(X - Y, N) splits N.

namespace tessaryn::nt {

namespace {

using budget::BudgetError;

// Tuning by bit size of N: factor base size, sieve half-width M, large-prime
// bound as a multiple of the largest factor-base prime. Below 100 bits small
// bases and intervals win (measured on semiprimes of 70 to 100 bits): the
// relations come quickly, and the candidates' trial division and the
// elimination grow with the base.
struct Tuning {
  uint32_t bits;
  uint32_t base_size;
  uint32_t half_width;
};
constexpr std::array<Tuning, 12> kTuning = {{
    {40, 50, 4096},
    {64, 65, 4096},
    {80, 110, 8192},
    {100, 160, 16384},
    {120, 330, 32768},
    {140, 550, 32768},
    {160, 950, 32768},
    {180, 1900, 32768},
    {200, 3400, 32768},
    {220, 5400, 65536},
    {240, 8000, 65536},
    {260, 12000, 98304},
}};
constexpr uint32_t kLargePrimeMultiple = 200;
// Relations beyond the number of columns: each extra one is a dependency,
// and each dependency splits N with probability at least 1/2. Small factor
// bases get fewer: there the extra relations are a sizeable share of the
// sieving.
std::size_t extra_relations(std::size_t base_size) { return std::clamp<std::size_t>(base_size / 5, 24, 48); }
// Primes below this are not sieved (their share is in the threshold).
constexpr uint32_t kSmallestSieved = 30;

struct Plan {
  uint32_t base_size;
  uint32_t half_width;
};

Plan plan_for(uint64_t bits) {
  if (bits <= kTuning.front().bits) return {kTuning.front().base_size, kTuning.front().half_width};
  for (std::size_t i = 1; i < kTuning.size(); ++i) {
    if (bits <= kTuning[i].bits) {
      const Tuning& lo = kTuning[i - 1];
      const Tuning& hi = kTuning[i];
      const double t = double(bits - lo.bits) / double(hi.bits - lo.bits);
      return {static_cast<uint32_t>(lo.base_size + t * (hi.base_size - lo.base_size)), hi.half_width};
    }
  }
  return {kTuning.back().base_size, kTuning.back().half_width};
}

// The Knuth–Schroeppel multiplier: the k (square-free, below 100) for which
// the small primes divide (A x + B)^2 - kN most often, weighed against the
// growth of kN.
constexpr std::array<uint32_t, 31> kMultipliers = {1,  3,  5,  7,  11, 13, 15, 17, 19, 21, 23, 29, 31, 33, 35, 37,
                                                   39, 41, 43, 47, 51, 53, 55, 57, 59, 61, 65, 67, 69, 71, 73};

// What the multiplier's score needs of each odd prime p < 1000, computed
// once: the weights log p / p and 2 log p / (p - 1), and the symbols (k | p)
// of the candidates (0 when p divides k), so that the score of each k costs
// table look-ups and one symbol (N | p) per prime.
struct MultiplierTable {
  std::vector<uint32_t> primes;
  std::vector<double> divides_weight, residue_weight;
  std::vector<int8_t> symbols;  // symbols[c * primes.size() + i] = (kMultipliers[c] | primes[i])
};

const MultiplierTable& multiplier_table() {
  static const MultiplierTable table = [] {
    MultiplierTable t;
    for (const OddPrime& q : odd_primes_below_65536()) {
      if (q.p >= 1000) break;
      t.primes.push_back(q.p);
      t.divides_weight.push_back(std::log(double(q.p)) / double(q.p));
      t.residue_weight.push_back(2 * std::log(double(q.p)) / double(q.p - 1));
    }
    for (uint32_t k : kMultipliers)
      for (uint32_t p : t.primes) t.symbols.push_back(static_cast<int8_t>(k % p == 0 ? 0 : n_jacobi_unsigned(k % p, p)));
    return t;
  }();
  return table;
}

uint32_t choose_multiplier(const Integer& n) {
  const MultiplierTable& t = multiplier_table();
  const std::size_t count = t.primes.size();
  const uint64_t n8 = mpz_fdiv_ui(n.get(), 8);
  std::vector<int8_t> n_symbol(count);
  for (std::size_t i = 0; i < count; ++i) {
    const uint64_t r = mpz_fdiv_ui(n.get(), t.primes[i]);
    n_symbol[i] = static_cast<int8_t>(r == 0 ? 0 : n_jacobi_unsigned(r, t.primes[i]));
  }
  uint32_t best = 1;
  double best_score = -1e300;
  for (std::size_t c = 0; c < kMultipliers.size(); ++c) {
    const uint32_t k = kMultipliers[c];
    double score = -0.5 * std::log(double(k));
    switch ((k * n8) % 8) {
      case 1: score += 2 * std::log(2.0); break;
      case 5: score += std::log(2.0); break;
      default: score += 0.5 * std::log(2.0); break;
    }
    const int8_t* k_symbol = &t.symbols[c * count];
    for (std::size_t i = 0; i < count; ++i) {
      const int symbol = k_symbol[i] * n_symbol[i];  // (kN | p), 0 when p divides kN
      if (symbol == 0) {
        score += t.divides_weight[i];
      } else if (symbol == 1) {
        score += t.residue_weight[i];
      }
    }
    if (score > best_score) {
      best_score = score;
      best = k;
    }
  }
  return best;
}

// Column 0 is the sign; column j >= 1 is the factor-base prime primes[j].
struct FactorBase {
  std::vector<uint32_t> primes{1};
  std::vector<uint32_t> roots{0};    // sqrt(kN) mod p; 0 for 2 and the primes of k
  std::vector<uint8_t> logs{0};      // scaled log2 p
  std::vector<uint8_t> trial_only{1};  // 2, the primes of k: divided out, never sieved
  std::size_t first_sieved = 0;
  uint32_t largest() const { return primes.back(); }
};

// The factor base, or a prime factor of n met on the way.
std::variant<FactorBase, Integer> build_factor_base(const Integer& n, uint32_t k, uint32_t size) {
  FactorBase fb;
  fb.primes.push_back(2);
  fb.roots.push_back(0);
  fb.logs.push_back(1);
  fb.trial_only.push_back(1);
  // The odd primes from the shared table, beyond it from FLINT's iterator
  // (only factor bases of more than about 3,000 primes get there).
  const auto table = odd_primes_below_65536();
  std::size_t next = 0;
  n_primes_t it;
  n_primes_init(it);
  bool iterating = false;
  auto next_prime = [&]() -> uint64_t {
    if (next < table.size()) return table[next++].p;
    if (!iterating) {
      n_primes_jump_after(it, table.back().p);
      iterating = true;
    }
    return n_primes_next(it);
  };
  while (fb.primes.size() < size + 1) {
    const uint64_t p = next_prime();
    const uint64_t n_mod = mpz_fdiv_ui(n.get(), p);
    if (n_mod == 0) {
      n_primes_clear(it);
      return Integer(static_cast<unsigned long>(p));
    }
    const uint64_t r = n_mulmod2(k % p, n_mod, p);
    if (k % p == 0) {
      fb.primes.push_back(static_cast<uint32_t>(p));
      fb.roots.push_back(0);
      fb.logs.push_back(0);
      fb.trial_only.push_back(1);
    } else if (n_jacobi_unsigned(r, p) == 1) {
      fb.primes.push_back(static_cast<uint32_t>(p));
      fb.roots.push_back(static_cast<uint32_t>(n_sqrtmod(r, p)));
      fb.logs.push_back(0);
      fb.trial_only.push_back(p < kSmallestSieved ? 1 : 0);
    }
  }
  n_primes_clear(it);
  fb.first_sieved = fb.primes.size();
  for (std::size_t j = 2; j < fb.primes.size(); ++j)
    if (!fb.trial_only[j]) {
      fb.first_sieved = j;
      break;
    }
  return fb;
}

struct Relation {
  Integer y;                   // A x + B, reduced modulo N
  std::vector<uint32_t> cols;  // the columns of A g(x), with multiplicity
  Integer large;               // product of the large primes whose squares divide the Q-side
};

// The dependencies among the rows (each a list of row indices whose
// parity vectors sum to zero), by elimination on dense bit rows carrying
// their history. Polls the budget every few columns.
std::expected<std::vector<std::vector<std::size_t>>, BudgetError> dependencies(const std::vector<Relation>& rels,
                                                                               std::size_t ncols) {
  // Odd columns of each relation.
  std::vector<std::vector<uint32_t>> odd(rels.size());
  for (std::size_t r = 0; r < rels.size(); ++r) {
    std::vector<uint32_t> c = rels[r].cols;
    std::sort(c.begin(), c.end());
    for (std::size_t i = 0; i < c.size();) {
      std::size_t j = i;
      while (j < c.size() && c[j] == c[i]) ++j;
      if ((j - i) % 2 == 1) odd[r].push_back(c[i]);
      i = j;
    }
  }
  // Rows with a column no other row has cannot be in a dependency.
  std::vector<uint32_t> weight(ncols, 0);
  for (const auto& o : odd)
    for (uint32_t c : o) ++weight[c];
  std::vector<uint8_t> alive(rels.size(), 1);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t r = 0; r < rels.size(); ++r) {
      if (!alive[r]) continue;
      if (std::any_of(odd[r].begin(), odd[r].end(), [&](uint32_t c) { return weight[c] == 1; })) {
        alive[r] = 0;
        for (uint32_t c : odd[r]) --weight[c];
        changed = true;
      }
    }
  }
  std::vector<uint32_t> col_index(ncols, UINT32_MAX);
  std::size_t live_cols = 0;
  for (std::size_t c = 0; c < ncols; ++c)
    if (weight[c] > 0) col_index[c] = static_cast<uint32_t>(live_cols++);
  std::vector<std::size_t> rows;
  for (std::size_t r = 0; r < rels.size(); ++r)
    if (alive[r]) rows.push_back(r);
  const std::size_t nrows = rows.size();
  const std::size_t col_words = (live_cols + 63) / 64;
  const std::size_t words = col_words + (nrows + 63) / 64;
  std::vector<uint64_t> m(nrows * words, 0);
  for (std::size_t i = 0; i < nrows; ++i) {
    uint64_t* row = &m[i * words];
    for (uint32_t c : odd[rows[i]]) {
      const uint32_t k = col_index[c];
      row[k / 64] ^= uint64_t{1} << (k % 64);
    }
    row[col_words + i / 64] |= uint64_t{1} << (i % 64);
  }
  // Rows that reduce to zero on the parity columns carry a dependency in
  // their history block.
  std::optional<BudgetError> stopped;
  auto echelon = gfp::gf2::eliminate(m, nrows, words, live_cols, false, [&](uint64_t c, uint64_t, bool after_pivot) {
    if (after_pivot || c % 32 != 0) return true;
    if (auto r = budget::check(); !r) {
      stopped = r.error();
      return false;
    }
    return true;
  });
  if (!echelon) return std::unexpected(*stopped);
  const std::vector<uint8_t>& pivot = echelon->is_pivot;
  std::vector<std::vector<std::size_t>> deps;
  for (std::size_t i = 0; i < nrows; ++i) {
    if (pivot[i]) continue;
    const uint64_t* row = &m[i * words];
    if (std::any_of(row, row + col_words, [](uint64_t v) { return v != 0; })) continue;
    std::vector<std::size_t> d;
    for (std::size_t k = 0; k < nrows; ++k)
      if (row[col_words + k / 64] >> (k % 64) & 1) d.push_back(rows[k]);
    deps.push_back(std::move(d));
  }
  return deps;
}

// gcd(X - Y, n) for the dependency, when it is a proper factor.
std::optional<Integer> square_root_step(const Integer& n, const FactorBase& fb, const std::vector<Relation>& rels,
                                        const std::vector<std::size_t>& dep) {
  std::vector<uint32_t> count(fb.primes.size(), 0);
  Integer x(1), y(1);
  for (std::size_t r : dep) {
    for (uint32_t c : rels[r].cols) ++count[c];
    mpz_mul(x.get(), x.get(), rels[r].y.get());
    mpz_mod(x.get(), x.get(), n.get());
    mpz_mul(y.get(), y.get(), rels[r].large.get());
    mpz_mod(y.get(), y.get(), n.get());
  }
  Integer t;
  for (std::size_t c = 1; c < count.size(); ++c) {
    if (count[c] % 2 != 0) return std::nullopt;  // not a square: never for a true dependency
    if (count[c] == 0) continue;
    mpz_set_ui(t.get(), fb.primes[c]);
    mpz_powm_ui(t.get(), t.get(), count[c] / 2, n.get());
    mpz_mul(y.get(), y.get(), t.get());
    mpz_mod(y.get(), y.get(), n.get());
  }
  if (count[0] % 2 != 0) return std::nullopt;
  mpz_sub(t.get(), x.get(), y.get());
  Integer g = t.gcd(n);
  if (g.is_one() || g == n) return std::nullopt;
  return g;
}

class Siqs {
 public:
  Siqs(const Integer& n, uint32_t k, FactorBase fb, Plan plan)
      : n_(n), fb_(std::move(fb)), half_(plan.half_width) {
    mpz_mul_ui(kn_.get(), n_.get(), k);
    const std::size_t size = fb_.primes.size();
    large_bound_ = uint64_t{fb_.largest()} * kLargePrimeMultiple;
    // Threshold: log2 of the largest |g(x)|, less the large prime, the share
    // of the primes that are not sieved and a margin for values smaller than
    // the largest (tuned: more candidates that fail trial division cost less
    // than the relations a higher threshold misses).
    const double log_g = std::log2(double(half_)) + kn_.log2_abs() / 2 - 0.5;
    // Below about 110 bits a candidate's trial division costs more than
    // the sieve of its neighbourhood: a narrower margin.
    const double bits = double(n_.bit_length());
    const double margin = bits <= 110 ? 0.03 * bits : std::min(18.0, 0.1 * bits);
    const double threshold = log_g - std::log2(double(large_bound_)) - margin;
    const double scale = threshold > 100 ? 100 / threshold : 1.0;
    for (std::size_t j = 2; j < size; ++j)
      fb_.logs[j] = static_cast<uint8_t>(std::lround(std::log2(double(fb_.primes[j])) * scale));
    init_byte_ = static_cast<uint8_t>(128 - std::max(1L, std::lround(threshold * scale)));
    m_mod_.resize(size);
    mod_inverse_.resize(size);
    word_.resize(size);
    for (std::size_t j = 1; j < size; ++j) {
      m_mod_[j] = half_ % fb_.primes[j];
      mod_inverse_[j] = UINT64_MAX / fb_.primes[j] + 1;
      if (j >= 2) word_[j] = make_odd_prime(fb_.primes[j]);
    }
    root1_.assign(size, 0);
    root2_.assign(size, 0);
    ainv_.assign(size, 0);
    in_a_.assign(size, 0);
    sieve_.resize(2 * std::size_t{half_});
    rng_.state = mpz_fdiv_ui(n_.get(), UINT64_MAX) | 1;
  }

  std::expected<std::optional<Integer>, BudgetError> run() {
    const std::size_t extra = extra_relations(fb_.primes.size());
    std::size_t wanted = fb_.primes.size() + extra;
    for (int round = 0; round < 4; ++round) {
      while (full_.size() < wanted) {
        if (!choose_a()) return std::optional<Integer>{};
        if (auto r = sieve_all_b(wanted); !r) return std::unexpected(r.error());
      }
      auto deps = dependencies(full_, fb_.primes.size());
      if (!deps) return std::unexpected(deps.error());
      for (const auto& d : *deps)
        if (auto g = square_root_step(n_, fb_, full_, d)) return std::optional<Integer>(std::move(*g));
      // Every congruence was trivial: gather more relations and try again.
      wanted += extra;
    }
    return std::optional<Integer>{};
  }

 private:
  // A new A near sqrt(2 kN) / M as a product of factor-base primes, with its
  // B_j and the per-prime data of the first polynomial; false when no new A
  // can be found.
  bool choose_a() {
    const double target = (kn_.log2_abs() + 1) / 2 - std::log2(double(half_));
    const std::size_t size = fb_.primes.size();
    // Candidate primes: sieved ones of roughly target / s bits, about 11
    // bits each; below 96 bits of N about 8, so that each A gives more
    // polynomials (the choice of A and its roots cost as much as a few
    // polynomials' sieving there).
    const double prime_bits = n_.bit_length() < 96 ? 8.0 : 11.0;
    std::size_t s = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(target / prime_bits)), 2, 16);
    std::vector<std::size_t> pool;
    auto fill = [&](std::size_t t) {
      const double q_bits = target / double(t);
      const double lo = std::exp2(q_bits - 1.0), hi = std::exp2(q_bits + 1.0);
      pool.clear();
      for (std::size_t j = fb_.first_sieved; j < size; ++j)
        if (!fb_.trial_only[j] && fb_.primes[j] >= lo && fb_.primes[j] <= hi) pool.push_back(j);
    };
    // When the factor base does not reach primes that large, more and
    // smaller ones, as long as they are sieved primes; else the s with the
    // most candidates.
    std::size_t best_s = s, best_pool = 0;
    bool enough = false;
    for (std::size_t t = s; t <= 16; ++t) {
      if (t > s && std::exp2(target / double(t) + 1.0) < fb_.primes[fb_.first_sieved]) break;
      fill(t);
      if (pool.size() >= 2 * t + 4) {
        s = t;
        enough = true;
        break;
      }
      if (pool.size() > best_pool) {
        best_pool = pool.size();
        best_s = t;
      }
    }
    if (!enough) {
      s = best_s;
      fill(s);
    }
    if (pool.size() < s) {
      pool.clear();
      for (std::size_t j = fb_.first_sieved; j < size; ++j)
        if (!fb_.trial_only[j]) pool.push_back(j);
      if (pool.size() < s + 1) return false;
    }
    if (pick_a(pool, s, 200, 150)) return true;
    // The primes near target / s are used up (small N has few): any sieved
    // primes, A farther from the target.
    pool.clear();
    for (std::size_t j = fb_.first_sieved; j < size; ++j)
      if (!fb_.trial_only[j]) pool.push_back(j);
    for (std::size_t t = s; t >= 2 && t + 1 <= pool.size(); --t)
      if (pick_a(pool, t, 2000, 0)) return true;
    return false;
  }

  // A new A of s primes, s - 1 drawn from the pool and the last the one that
  // brings A closest to the target; tries before a gap above 1.5 bits is
  // accepted.
  bool pick_a(const std::vector<std::size_t>& pool, std::size_t s, int attempts, int strict) {
    const double target = (kn_.log2_abs() + 1) / 2 - std::log2(double(half_));
    const std::size_t size = fb_.primes.size();
    for (int attempt = 0; attempt < attempts; ++attempt) {
      std::vector<std::size_t> chosen;
      Integer a(1);
      while (chosen.size() + 1 < s) {
        const std::size_t j = pool[rng_.step() % pool.size()];
        if (std::find(chosen.begin(), chosen.end(), j) != chosen.end()) continue;
        chosen.push_back(j);
        mpz_mul_ui(a.get(), a.get(), fb_.primes[j]);
      }
      // The last prime brings A closest to the target.
      const double want_bits = target - a.log2_abs();
      std::size_t best = 0;
      double best_gap = 1e300;
      if (prime_bits_.empty())
        for (uint32_t q : fb_.primes) prime_bits_.push_back(std::log2(double(q)));
      for (std::size_t j = fb_.first_sieved; j < size; ++j) {
        if (fb_.trial_only[j] || std::find(chosen.begin(), chosen.end(), j) != chosen.end()) continue;
        const double gap = std::fabs(prime_bits_[j] - want_bits);
        if (gap < best_gap) {
          best_gap = gap;
          best = j;
        }
      }
      if (best == 0) continue;
      chosen.push_back(best);
      std::sort(chosen.begin(), chosen.end());
      uint64_t key = 1469598103934665603ULL;
      for (std::size_t j : chosen) key = (key ^ j) * 1099511628211ULL;
      if (best_gap > 1.5 && attempt < strict) continue;
      if (!used_a_.insert(key).second) continue;
      mpz_mul_ui(a.get(), a.get(), fb_.primes[best]);
      set_a(std::move(a), chosen);
      return true;
    }
    return false;
  }

  void set_a(Integer a, const std::vector<std::size_t>& chosen) {
    for (std::size_t j : a_primes_) in_a_[j] = 0;
    a_ = std::move(a);
    a_primes_ = chosen;
    for (std::size_t j : a_primes_) in_a_[j] = 1;
    const std::size_t s = chosen.size();
    b_parts_.assign(s, Integer());
    b_ = Integer(0);
    Integer a_over_q;
    for (std::size_t i = 0; i < s; ++i) {
      const uint32_t q = fb_.primes[chosen[i]];
      mpz_divexact_ui(a_over_q.get(), a_.get(), q);
      const uint64_t inv = n_invmod(mpz_fdiv_ui(a_over_q.get(), q), q);
      uint64_t gamma = n_mulmod2(fb_.roots[chosen[i]], inv, q);
      if (gamma > q / 2) gamma = q - gamma;
      mpz_mul_ui(b_parts_[i].get(), a_over_q.get(), gamma);
      b_ += b_parts_[i];
    }
    signs_.assign(s, 1);
    const std::size_t size = fb_.primes.size();
    b_steps_.assign(s * size, 0);
    for (std::size_t j = fb_.first_sieved; j < size; ++j) {
      if (fb_.trial_only[j] || in_a_[j]) continue;
      const uint64_t p = fb_.primes[j];
      const uint64_t ainv = n_invmod(mpz_fdiv_ui(a_.get(), p), p);
      ainv_[j] = static_cast<uint32_t>(ainv);
      const uint64_t t = fb_.roots[j];
      const uint64_t b = mpz_fdiv_ui(b_.get(), p);
      root1_[j] = static_cast<uint32_t>(n_mulmod2((t + p - b) % p, ainv, p));
      root2_[j] = static_cast<uint32_t>(n_mulmod2((2 * p - t - b) % p, ainv, p));
      for (std::size_t i = 1; i < s; ++i) {
        const uint64_t bi = mpz_fdiv_ui(b_parts_[i].get(), p);
        b_steps_[i * size + j] = static_cast<uint32_t>(n_mulmod2(2 * bi % p, ainv, p));
      }
    }
  }

  // Sieves the 2^(s-1) polynomials of the current A until `wanted` full
  // relations are there; polls the budget once per polynomial.
  budget::CheckResult sieve_all_b(std::size_t wanted) {
    const std::size_t s = a_primes_.size();
    const std::size_t count = std::size_t{1} << (s - 1);
    const std::size_t size = fb_.primes.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (auto r = budget::check(); !r) return r;
      if (i > 0) {
        const std::size_t v = static_cast<std::size_t>(std::countr_zero(i)) + 1;
        const int sign = signs_[v];
        const uint32_t* step = &b_steps_[v * size];
        for (std::size_t j = fb_.first_sieved; j < size; ++j) {
          if (fb_.trial_only[j] || in_a_[j]) continue;
          const uint32_t p = fb_.primes[j];
          if (sign > 0) {
            root1_[j] = add(root1_[j], step[j], p);
            root2_[j] = add(root2_[j], step[j], p);
          } else {
            root1_[j] = add(root1_[j], p - step[j], p);
            root2_[j] = add(root2_[j], p - step[j], p);
          }
        }
        Integer twice;
        mpz_mul_2exp(twice.get(), b_parts_[v].get(), 1);
        if (sign > 0) b_ -= twice; else b_ += twice;
        signs_[v] = -sign;
      }
      // C = (B^2 - kN) / A, exact.
      mpz_mul(c_.get(), b_.get(), b_.get());
      mpz_sub(c_.get(), c_.get(), kn_.get());
      mpz_divexact(c_.get(), c_.get(), a_.get());
      sieve_one(wanted);
      if (full_.size() >= wanted) return {};
    }
    return {};
  }

  static uint32_t add(uint32_t a, uint32_t b, uint32_t p) {
    const uint32_t s = a + b;
    return s >= p ? s - p : s;
  }

  // Sieves the current polynomial and checks its candidates until `wanted`
  // full relations are there.
  void sieve_one(std::size_t wanted) {
    const std::size_t len = sieve_.size();
    std::memset(sieve_.data(), init_byte_, len);
    uint8_t* sv = sieve_.data();
    const std::size_t size = fb_.primes.size();
    for (std::size_t j = fb_.first_sieved; j < size; ++j) {
      if (fb_.trial_only[j] || in_a_[j]) continue;
      const uint32_t p = fb_.primes[j];
      const uint8_t lg = fb_.logs[j];
      const std::size_t s1 = add(root1_[j], m_mod_[j], p);
      const std::size_t s2 = add(root2_[j], m_mod_[j], p);
      for (std::size_t i = s1; i < len; i += p) sv[i] += lg;
      for (std::size_t i = s2; i < len; i += p) sv[i] += lg;
    }
    for (std::size_t w = 0; w < len; w += 8) {
      uint64_t v;
      std::memcpy(&v, sv + w, 8);
      if (!(v & 0x8080808080808080ULL)) continue;
      for (std::size_t b = 0; b < 8; ++b)
        if (sv[w + b] & 0x80) candidate(static_cast<uint32_t>(w + b));
      if (full_.size() >= wanted) return;
    }
  }

  // i mod p for 32-bit i by one multiplication with the precomputed
  // 2^64 / p + 1 (exact for every 32-bit i and p).
  static uint32_t fast_mod(uint32_t i, uint64_t inverse, uint32_t p) {
    const uint64_t low = inverse * i;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * p) >> 64);
  }

  // Trial division of g(x) over the factor base, x = i - M for the sieve
  // position i; a full or partial relation.
  void candidate(uint32_t i) {
    const int64_t x = static_cast<int64_t>(i) - static_cast<int64_t>(half_);
    Integer& g = scratch_;
    mpz_mul_si(g.get(), a_.get(), x);
    mpz_addmul_ui(g.get(), b_.get(), 2);
    mpz_mul_si(g.get(), g.get(), x);
    mpz_add(g.get(), g.get(), c_.get());
    if (g.is_zero()) return;
    std::vector<uint32_t>& cols = cols_;
    cols.clear();
    if (g.sign() < 0) {
      cols.push_back(0);
      mpz_neg(g.get(), g.get());
    }
    const mp_bitcnt_t twos = mpz_scan1(g.get(), 0);
    if (twos > 0) {
      mpz_fdiv_q_2exp(g.get(), g.get(), twos);
      cols.insert(cols.end(), twos, 1);
    }
    // The cofactor moves into a word as soon as it fits (at once below about
    // 90 bits of N), where division by a prime is one multiplication.
    bool in_word = g.fits_u64();
    uint64_t v = in_word ? g.to_u64() : 0;
    const std::size_t size = fb_.primes.size();
    for (std::size_t j = 2; j < size; ++j) {
      const OddPrime& q = word_[j];
      bool divides;
      if (fb_.trial_only[j] || in_a_[j] || j < fb_.first_sieved) {
        divides = in_word ? odd_prime_divides(q, v) : mpz_divisible_ui_p(g.get(), q.p) != 0;
      } else {
        // The sieve hit i at the positions root + M (mod p).
        const uint32_t im = fast_mod(i, mod_inverse_[j], q.p);
        divides = im == add(root1_[j], m_mod_[j], q.p) || im == add(root2_[j], m_mod_[j], q.p);
      }
      if (!divides) continue;
      if (in_word) {
        while (odd_prime_divides(q, v)) {
          v *= q.inverse;
          cols.push_back(static_cast<uint32_t>(j));
        }
      } else {
        while (mpz_divisible_ui_p(g.get(), q.p)) {
          mpz_divexact_ui(g.get(), g.get(), q.p);
          cols.push_back(static_cast<uint32_t>(j));
        }
        if (g.fits_u64()) {
          in_word = true;
          v = g.to_u64();
        }
      }
    }
    for (std::size_t j : a_primes_) cols.push_back(static_cast<uint32_t>(j));
    // What is left is 1 or a large prime below the bound (which is below
    // 2^64), else the value is no relation.
    if (!in_word || (v != 1 && v >= large_bound_)) return;
    Relation rel;
    mpz_mul_si(rel.y.get(), a_.get(), x);
    mpz_add(rel.y.get(), rel.y.get(), b_.get());
    mpz_mod(rel.y.get(), rel.y.get(), n_.get());
    rel.cols = cols;
    canonical(rel.y);
    if (v == 1) {
      rel.large = Integer(1);
      add_full(std::move(rel));
      return;
    }
    const uint64_t lp = v;
    auto it = partial_.find(lp);
    if (it == partial_.end()) {
      rel.large = Integer(static_cast<unsigned long>(lp));
      partial_.emplace(lp, std::move(rel));
      return;
    }
    // Two relations with the same large prime: their product has its square.
    const Relation& other = it->second;
    if (other.y == rel.y) return;  // the same relation (or its negative) found twice

    Relation both;
    mpz_mul(both.y.get(), rel.y.get(), other.y.get());
    mpz_mod(both.y.get(), both.y.get(), n_.get());
    both.cols = std::move(rel.cols);
    both.cols.insert(both.cols.end(), other.cols.begin(), other.cols.end());
    both.large = Integer(static_cast<unsigned long>(lp));
    canonical(both.y);
    add_full(std::move(both));
  }

  // y or n - y, whichever is smaller: both have the same square, so a
  // relation and its negative are one relation.
  void canonical(Integer& y) const {
    Integer other;
    mpz_sub(other.get(), n_.get(), y.get());
    if (other < y) y = std::move(other);
  }

  // Appends a full relation unless it is already there: a relation found
  // twice (by two polynomials, or one pair of partial relations met twice)
  // makes a dependency whose congruence is trivial.
  void add_full(Relation rel) {
    const uint64_t key = mpz_fdiv_ui(rel.y.get(), UINT64_MAX);
    auto [lo, hi] = full_index_.equal_range(key);
    for (auto it = lo; it != hi; ++it)
      if (full_[it->second].y == rel.y) return;
    full_index_.emplace(key, full_.size());
    full_.push_back(std::move(rel));
  }

  const Integer& n_;
  Integer kn_;
  FactorBase fb_;
  uint32_t half_;
  uint64_t large_bound_ = 0;
  uint8_t init_byte_ = 0;
  interp::XorShift64 rng_{interp::kDefaultSeed};
  std::vector<uint32_t> m_mod_, root1_, root2_, ainv_, b_steps_;
  std::vector<uint64_t> mod_inverse_;  // 2^64 / p + 1, for fast_mod
  std::vector<OddPrime> word_;  // the odd factor-base primes' division constants
  std::vector<double> prime_bits_;     // log2 of the factor-base primes
  std::vector<uint32_t> cols_;         // the candidate's columns, reused
  std::vector<uint8_t> in_a_;
  std::vector<uint8_t> sieve_;
  Integer a_, b_, c_, scratch_;
  std::vector<std::size_t> a_primes_;
  std::vector<Integer> b_parts_;
  std::vector<int> signs_;
  std::unordered_set<uint64_t> used_a_;
  std::vector<Relation> full_;
  std::unordered_multimap<uint64_t, std::size_t> full_index_;  // hash of y -> index in full_
  std::unordered_map<uint64_t, Relation> partial_;
};

}  // namespace

std::expected<std::optional<Integer>, BudgetError> sieve_find_factor(const Integer& n) {
  const uint64_t bits = n.bit_length();
  const Plan plan = plan_for(bits);
  const uint32_t k = choose_multiplier(n);
  auto fb = build_factor_base(n, k, plan.base_size);
  if (auto* p = std::get_if<Integer>(&fb)) {
    if (*p == n) return std::optional<Integer>{};
    return std::optional<Integer>(std::move(*p));
  }
  Siqs siqs(n, k, std::move(std::get<FactorBase>(fb)), plan);
  return siqs.run();
}

}  // namespace tessaryn::nt
