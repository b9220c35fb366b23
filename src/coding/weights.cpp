// Weight distributions by exhaustive enumeration, and WeightEnumerator.
//
// The enumeration walks the code as a vector space over GF(p): its K = k·deg
// basis vectors are a^t·g_r (g_r the generator rows, a the field's
// generator, t < deg), and every codeword is reached once by a p-ary
// counter over K digits, each step adding one basis vector (a carry adds the
// next one too, p additions of a vector being zero). Over characteristic 2
// the words are bit-packed, one bit plane per coefficient, the step is an
// XOR in Gray-code order and the weight a popcount of the planes' union;
// otherwise the weight is kept up to date over the support of each added
// vector. Nothing is allocated inside the walk.
#include <fmt/format.h>

#include <bit>
#include <limits>

#include "budget/budget.h"
#include "coding/code.h"
#include "coding/krawtchouk.h"

namespace tessaryn::coding {
namespace {

using ffield::GfElement;
using ffield::GfMatrix;
using u128 = unsigned __int128;

// Counts the codewords of a linear code by Hamming weight and transforms such counts into those of
// the dual code. The capped routine prices the enumeration, refuses what is too large, and then
// either obtains the histogram from the smaller dual code or expands the generator over the prime
// field and hands it to one of three walkers. The LinearCode methods first require an alphabet
// size that fits 64 bits, then read their answers from that histogram. WeightEnumerator validates
// a list of counts on creation, and its MacWilliams transform passes the result through the same
// validation. The shortcut through the dual therefore depends on both halves of the code.
u128 sat_mul128(u128 a, u128 b) {
  if (a != 0 && b > kNoCap / a) return kNoCap;
  return a * b;
}

// The K basis vectors over GF(p), coordinate j at words j·deg … j·deg+deg−1.
std::expected<std::vector<std::vector<uint64_t>>, CodingError> prime_basis(const LinearCode& c) {
  const ffield::FiniteField& f = c.field();
  const uint32_t deg = f.degree();
  const uint64_t n = c.length();
  const uint64_t k = c.dimension();
  const uint64_t p = f.characteristic();
  // Row r scaled by a^t lands at index r * deg + t. Over GF(4) with k = 2 there are four vectors,
  // and row 1 with t = 1 is the last of them.
  std::vector<std::vector<uint64_t>> out(k * deg, std::vector<uint64_t>(n * deg));
  u128 pt = 1;
  // pt runs through p^t, the number of the field element a^t.
  for (uint32_t t = 0; t < deg; ++t, pt *= p) {
    auto scaled = c.generator().scalar_mul(ffield::element_of_number(f, pt));
    if (!scaled) return std::unexpected(CodingError::from_field_error("scale the generator", scaled.error()));
    const std::vector<GfElement> entries = scaled->entries();
    for (uint64_t r = 0; r < k; ++r) {
      std::vector<uint64_t>& v = out[r * deg + t];
      for (uint64_t j = 0; j < n; ++j) {
        const GfElement& e = entries[r * n + j];
        // An element may hold fewer than deg coefficients, and the absent ones keep the zero from
        // the allocation.
        for (std::size_t s = 0; s < e.size() && s < deg; ++s) v[j * deg + s] = e[s];
      }
    }
  }
  return out;
}

void walk_binary(const std::vector<std::vector<uint64_t>>& basis, uint64_t n, uint32_t deg,
                 std::vector<uint64_t>& hist) {
  // One plane takes W words, one bit per coordinate, so n = 65 already needs two words.
  const uint64_t W = (n + 63) / 64;
  const uint64_t K = basis.size();
  // Packed: plane s of vector b at words (b·deg + s)·W … .
  std::vector<uint64_t> packed(K * deg * W);
  for (uint64_t b = 0; b < K; ++b)
    for (uint64_t j = 0; j < n; ++j)
      for (uint32_t s = 0; s < deg; ++s)
        if (basis[b][j * deg + s] != 0) packed[(b * deg + s) * W + j / 64] |= uint64_t{1} << (j % 64);
  // The shift requires K below 64.
  const uint64_t total = uint64_t{1} << K;
  // The zero word is counted up front because both loops start at i = 1, after the first vector
  // has been added.
  hist[0] += 1;
  if (deg == 1 && W == 1) {
    uint64_t acc = 0;
    for (uint64_t i = 1; i < total; ++i) {
      // Step i toggles the vector whose index is the number of trailing zeros of i. The steps 1,
      // 2, 3, 4 toggle vectors 0, 1, 0, 2 and give the words b0, b0+b1, b1, b1+b2, so no
      // combination comes twice.
      acc ^= packed[std::countr_zero(i)];
      hist[std::popcount(acc)] += 1;
    }
    return;
  }
  std::vector<uint64_t> acc(deg * W);
  for (uint64_t i = 1; i < total; ++i) {
    const uint64_t* v = &packed[static_cast<uint64_t>(std::countr_zero(i)) * deg * W];
    for (uint64_t w = 0; w < deg * W; ++w) acc[w] ^= v[w];
    uint64_t weight = 0;
    for (uint64_t w = 0; w < W; ++w) {
      // A coordinate counts once however many of its coefficients are non-zero. Planes 011 and 110
      // have the union 111, which is weight 3, not 4.
      uint64_t any = 0;
      for (uint32_t s = 0; s < deg; ++s) any |= acc[s * W + w];
      weight += static_cast<uint64_t>(std::popcount(any));
    }
    hist[weight] += 1;
  }
}

// Prime fields with p < 128: one byte per coordinate, dense additions that
// the compiler vectorises, the weight counted afresh after each step.
void walk_small_prime(const std::vector<std::vector<uint64_t>>& basis, uint64_t n, uint8_t p,
                      std::vector<uint64_t>& hist) {
  const uint64_t K = basis.size();
  // Rounding the length up to a multiple of 32 gives the inner loops whole blocks, for example 64
  // bytes for n = 40. The padding stays zero in every vector and so adds nothing to the weight.
  const uint64_t N = (n + 31) / 32 * 32;
  std::vector<uint8_t> vecs(K * N, 0);
  for (uint64_t b = 0; b < K; ++b)
    for (uint64_t j = 0; j < n; ++j) vecs[b * N + j] = static_cast<uint8_t>(basis[b][j]);
  std::vector<uint8_t> acc(N, 0);
  std::vector<uint64_t> digits(K);
  hist[0] += 1;
  while (true) {
    uint64_t i = 0;
    while (i < K) {
      const uint8_t* v = &vecs[i * N];
      uint8_t* a = acc.data();
      for (uint64_t w = 0; w < N; ++w) {
        // Both operands are below p, so the sum is at most 2 * 126 = 252 for p = 127 and fits a
        // byte. This is why the walk is limited to p < 128.
        const uint8_t s = static_cast<uint8_t>(a[w] + v[w]);
        // Reduction without a branch: if s is below p the subtraction wraps to something larger
        // than s, so the smaller of the two is the residue. For p = 5, 3 + 4 = 7 gives t = 2 and
        // takes 2, while 1 + 2 = 3 gives t = 254 and keeps 3.
        const uint8_t t = static_cast<uint8_t>(s - p);
        a[w] = s < t ? s : t;
      }
      // A digit that reaches p has had its vector added p times, which cancels it, so the digit
      // returns to 0 and the carry adds the next vector. With p = 3 the third addition of b0 is
      // followed by b1, and the word is exactly b1.
      if (++digits[i] < p) break;
      digits[i] = 0;
      ++i;
    }
    // All digits have wrapped, so the accumulator is the zero word again. Leaving before the count
    // keeps that word from being counted twice.
    if (i == K) break;
    uint64_t weight = 0;
    for (uint64_t w = 0; w < N; ++w) weight += acc[w] != 0 ? 1 : 0;
    hist[weight] += 1;
  }
}

void walk_odd(const std::vector<std::vector<uint64_t>>& basis, uint64_t n, uint32_t deg, uint64_t p,
              std::vector<uint64_t>& hist) {
  const uint64_t K = basis.size();
  // The support of each basis vector, and its coefficients there.
  std::vector<std::vector<uint64_t>> support(K);
  for (uint64_t b = 0; b < K; ++b)
    for (uint64_t j = 0; j < n; ++j)
      for (uint32_t s = 0; s < deg; ++s)
        if (basis[b][j * deg + s] != 0) {
          // The break after this push lists a coordinate once even if several of its coefficients
          // are non-zero. A repeated entry would add the vector there twice.
          support[b].push_back(j);
          break;
        }
  std::vector<uint64_t> acc(n * deg);
  std::vector<uint64_t> digits(K);
  uint64_t weight = 0;
  const auto add = [&](uint64_t b) {
    const std::vector<uint64_t>& v = basis[b];
    for (uint64_t j : support[b]) {
      uint64_t* a = &acc[j * deg];
      const uint64_t* x = &v[j * deg];
      bool was = false, now = false;
      for (uint32_t s = 0; s < deg; ++s) {
        // The old coefficient has to be read before it is overwritten below, since the weight
        // changes by comparing the coordinate before and after the addition.
        was |= a[s] != 0;
        uint64_t sum = a[s] + x[s];
        // For p above 2^63 the sum can wrap past 64 bits, which shows as a sum smaller than a[s].
        // Subtracting p modulo 2^64 still yields the right residue.
        if (sum < a[s] || sum >= p) sum -= p;
        a[s] = sum;
        now |= sum != 0;
      }
      // The change is +1, 0 or -1. The -1 is an unsigned wrap that cancels in the addition, and
      // the weight cannot fall below zero because a coordinate that was non-zero had been counted.
      weight += static_cast<uint64_t>(now) - static_cast<uint64_t>(was);
    }
  };
  hist[0] += 1;
  while (true) {
    uint64_t i = 0;
    while (i < K) {
      add(i);
      if (++digits[i] < p) break;
      digits[i] = 0;
      ++i;
    }
    if (i == K) break;  // every digit wrapped: back at the zero word
    hist[weight] += 1;
  }
}

// q of 2^64 or more is refused where an alphabet size is needed.
std::expected<void, CodingError> check_u64_alphabet(const LinearCode& c, const char* reason) {
  // A failure to compute the order is returned as it is, and only an order past 64 bits becomes
  // UnusableAlphabet with the caller's reason.
  auto q = code::field_order(c.field());
  if (!q) return std::unexpected(std::move(q.error()));
  if (*q > std::numeric_limits<uint64_t>::max())
    return std::unexpected(CodingError(CodingError::UnusableAlphabet{code::u128_text(*q), reason}));
  return {};
}

constexpr const char* kEnumerationReason = "the enumeration needs q to fit a u64";

}  // namespace

namespace code {

std::expected<std::vector<uint64_t>, CodingError> weight_distribution_capped(const LinearCode& c, u128 cap) {
  const uint64_t n = c.length();
  const uint64_t k = c.dimension();
  const uint32_t deg = c.field().degree();
  auto qq = field_order(c.field());
  if (!qq) return std::unexpected(std::move(qq.error()));
  const u128 q = *qq;
  // Clamping the exponent does not change the outcome, because for q >= 2 a power that large is
  // far beyond 128 bits anyway.
  const uint64_t kk = std::min<uint64_t>(k, std::numeric_limits<uint32_t>::max());
  std::optional<u128> qk = pow_u128(q, kk);
  if (!qk) {
    if (cap != kNoCap)
      return std::unexpected(CodingError(CodingError::EnumerationTooLarge{
          fmt::format("q^k with q = {}, k = {}", u128_text(q), k), fmt::format("at most {} codewords", u128_text(cap)),
          n}));
    // Without a cap an overflowing count is saturated instead of refused, which leaves the
    // decision to the work limit below.
    qk = kNoCap;
  }
  if (*qk > cap)
    return std::unexpected(CodingError(CodingError::EnumerationTooLarge{
        u128_text(*qk), fmt::format("at most {} codewords", u128_text(cap)), n}));
  // The work estimate is codewords times coordinates times coefficients: q = 3, k = 10, n = 20
  // over a prime field gives 59049 * 20 = 1180980 updates. It is tested before the dual is
  // considered, so a cheap dual does not lift the limit.
  const u128 updates = sat_mul128(sat_mul128(*qk, n), deg);
  if (updates > ENUMERATION_WORK_CAP)
    return std::unexpected(CodingError(CodingError::EnumerationTooLarge{
        u128_text(*qk),
        fmt::format("at most {} coordinate updates; this needs {}", ENUMERATION_WORK_CAP, u128_text(updates)), n}));
  const u128 table = sat_mul128(sat_mul128(sat_mul128(q, k), n), deg);
  if (table > ENUMERATION_WORK_CAP)
    return std::unexpected(CodingError(CodingError::EnumerationTooLarge{
        u128_text(*qk),
        fmt::format("the table of scalar multiples would need {} words, past {}", u128_text(table),
                    ENUMERATION_WORK_CAP),
        n}));
  std::vector<uint64_t> hist(n + 1);
  // The zero code has just the zero word, and there is no basis to walk.
  if (k == 0) {
    hist[0] = 1;
    return hist;
  }
  // With fewer parity checks than dimensions the dual code is the smaller
  // one: its distribution, transformed by MacWilliams, is this one's (the
  // transform is exact; any inconsistency would fall back to enumeration).
  if (c.redundancy() < k && *qk > 4096) {
    // The recursion goes one level deep at most: the dual has dimension n - k and redundancy k,
    // which is the larger number, so the condition above fails for it. A [31, 26] binary code is
    // thereby replaced by a dual of 2^5 = 32 words.
    auto dual = weight_distribution_capped(c.dual(), cap);
    // Only a budget stop ends the call here. Any other error of the dual is dropped and the direct
    // enumeration below takes over.
    if (!dual && dual.error().budget_refusal()) return std::unexpected(std::move(dual.error()));
    if (dual) {
      std::vector<Integer> b;
      b.reserve(dual->size());
      for (uint64_t v : *dual) b.emplace_back(v);
      auto e = WeightEnumerator::create(static_cast<uint64_t>(q), std::move(b));
      if (e) {
        auto a = e->macwilliams();
        if (a && a->coefficients().size() == n + 1) {
          for (uint64_t i = 0; i <= n; ++i) hist[i] = a->coefficients()[i].to_u64();
          return hist;
        }
        // A stop of the transform ends the call; only an inconsistent
        // transform falls back to enumeration.
        if (!a && a.error().budget_refusal()) return std::unexpected(std::move(a.error()));
      }
    }
  }
  auto basis = prime_basis(c);
  if (!basis) return std::unexpected(std::move(basis.error()));
  const uint64_t p = c.field().characteristic();
  // The packed walk serves every degree over characteristic 2. The byte walk holds a single
  // coefficient per coordinate, so it needs a prime field, and all remaining fields take the
  // general walk.
  if (p == 2) walk_binary(*basis, n, deg, hist);
  else if (deg == 1 && p < 128) walk_small_prime(*basis, n, static_cast<uint8_t>(p), hist);
  else walk_odd(*basis, n, deg, p, hist);
  return hist;
}

}  // namespace code

std::expected<std::vector<Integer>, CodingError> LinearCode::weight_distribution() const {
  if (auto ok = check_u64_alphabet(*this, kEnumerationReason); !ok) return std::unexpected(std::move(ok.error()));
  auto h = code::weight_distribution_capped(*this, ENUMERATION_CAP);
  if (!h) return std::unexpected(std::move(h.error()));
  std::vector<Integer> out;
  out.reserve(h->size());
  for (uint64_t a : *h) out.emplace_back(a);
  return out;
}

// The difference of two codewords is a codeword, so the minimum distance is the least non-zero
// weight that occurs. The search starts at 1 to pass over the zero word, and a code with no other
// word answers an empty optional.
std::expected<std::optional<uint64_t>, CodingError> LinearCode::minimum_distance() const {
  if (auto ok = check_u64_alphabet(*this, kEnumerationReason); !ok) return std::unexpected(std::move(ok.error()));
  auto h = code::weight_distribution_capped(*this, ENUMERATION_CAP);
  if (!h) return std::unexpected(std::move(h.error()));
  for (uint64_t w = 1; w < h->size(); ++w)
    if ((*h)[w] != 0) return std::optional<uint64_t>(w);
  return std::optional<uint64_t>();
}

// The check is made here first so that the error names the transform as its reason and not the
// enumeration. It also makes the narrowing of the order to 64 bits below lossless.
std::expected<WeightEnumerator, CodingError> LinearCode::weight_enumerator() const {
  if (auto ok = check_u64_alphabet(*this, "the weight enumerator's Krawtchouk transform needs q to fit a u64"); !ok)
    return std::unexpected(std::move(ok.error()));
  auto d = weight_distribution();
  if (!d) return std::unexpected(std::move(d.error()));
  return WeightEnumerator::create(static_cast<uint64_t>(*field().order()), std::move(*d));
}

// --- WeightEnumerator ---

std::expected<WeightEnumerator, CodingError> WeightEnumerator::create(uint64_t q, std::vector<Integer> coefficients) {
  // The list holds A_0 to A_n, so an empty one has no length at all and is reported as n = 0.
  if (coefficients.empty()) return std::unexpected(CodingError(CodingError::NonPositiveLength{0}));
  if (q < 2)
    return std::unexpected(
        CodingError(CodingError::UnusableAlphabet{std::to_string(q), "an alphabet needs at least two symbols"}));
  // These tests are necessary but not sufficient for a linear code. The list 1, 1, 1 with q = 2 is
  // accepted here, and the MacWilliams transform refuses it: its sum at j = 2 is 1, not divisible
  // by 3.
  if (!coefficients[0].is_one())
    return std::unexpected(CodingError(CodingError::NotAWeightDistribution{fmt::format(
        "A_0 = {} but a linear code contains the zero word exactly once", coefficients[0].to_string())}));
  for (std::size_t i = 0; i < coefficients.size(); ++i)
    if (coefficients[i].sign() < 0)
      return std::unexpected(CodingError(
          CodingError::NotAWeightDistribution{fmt::format("A_{} = {} is negative", i, coefficients[i].to_string())}));
  return WeightEnumerator(q, std::move(coefficients));
}

// The sum of the counts is the number of codewords, the divisor |C| of the MacWilliams transform.
Integer WeightEnumerator::size() const {
  Integer s;
  for (const Integer& a : coefficients_) s += a;
  return s;
}

std::optional<uint64_t> WeightEnumerator::minimum_distance() const {
  for (uint64_t i = 1; i < coefficients_.size(); ++i)
    if (coefficients_[i].sign() > 0) return i;
  return std::nullopt;
}

// Sums A_i x^(n-i) y^i term by term. GMP takes 0^0 as 1, so x = 0 leaves just A_n y^n, and x = y =
// 1 gives size().
Integer WeightEnumerator::evaluate(const Integer& x, const Integer& y) const {
  const uint64_t n = length();
  Integer sum, xp, yp, term;
  for (uint64_t i = 0; i <= n; ++i) {
    if (coefficients_[i].is_zero()) continue;
    mpz_pow_ui(xp.get(), x.get(), static_cast<uint32_t>(n - i));
    mpz_pow_ui(yp.get(), y.get(), static_cast<uint32_t>(i));
    term = coefficients_[i] * xp;
    term *= yp;
    sum += term;
  }
  return sum;
}

namespace {

// S_j = Σ_i A_i K_j(i; n, q) for j = 0 … n, through the columns K_·(i) of
// the non-zero A_i; polled (a stop answers its refusal, also left pending).
std::expected<std::vector<Integer>, budget::BudgetError> delsarte_sums(const std::vector<Integer>& a, uint64_t q) {
  // The list must not be empty, or the subtraction would wrap.
  const uint64_t n = a.size() - 1;
  std::vector<Integer> sums(n + 1);
  for (uint64_t i = 0; i <= n; ++i) {
    if (a[i].is_zero()) continue;
    if (auto s = budget::poll(n + 1); !s) return std::unexpected(s.error());
    // One run of the recurrence gives K_0 to K_n at x = i, the contribution of A_i to all the sums
    // at once. Skipping a zero A_i therefore saves a whole run.
    const auto col = krawtchouk::values_at(static_cast<int64_t>(i), n, q, n);
    if (!col) return std::unexpected(col.error());
    for (uint64_t j = 0; j <= n; ++j) mpz_addmul(sums[j].get(), a[i].get(), (*col)[j].get());
  }
  return sums;
}

}  // namespace

std::expected<WeightEnumerator, CodingError> WeightEnumerator::macwilliams() const {
  const Integer c = size();
  if (c.is_zero())
    return std::unexpected(
        CodingError(CodingError::NotAWeightDistribution{"the code is empty, so there is nothing to divide by"}));
  const uint64_t n = length();
  auto sums = delsarte_sums(coefficients_, q_);
  if (!sums) return std::unexpected(CodingError(sums.error()));
  const std::vector<Integer>& s = *sums;
  std::vector<Integer> b(n + 1);
  Integer rem;
  for (uint64_t j = 0; j <= n; ++j) {
    // For the words 000 and 111 the counts 1, 0, 0, 1 give the sums 2, 0, 6, 0, and dividing by
    // |C| = 2 gives 1, 0, 3, 0, the even-weight code of length 3.
    mpz_tdiv_qr(b[j].get(), rem.get(), s[j].get(), c.get());
    if (!rem.is_zero())
      return std::unexpected(CodingError(CodingError::NotAWeightDistribution{fmt::format(
          "the MacWilliams sum at j = {} is {}, which is not divisible by |C| = {}; for a linear code over GF({}) it "
          "always is, so this input is not one",
          j, s[j].to_string(), c.to_string(), q_)}));
    if (b[j].sign() < 0)
      return std::unexpected(CodingError(
          CodingError::NotAWeightDistribution{fmt::format("the transform gives B_{} = {} < 0", j, b[j].to_string())}));
  }
  // The sum at j = 0 equals |C| because K_0 is 1, so B_0 = 1 and the result meets the first
  // condition of create.
  return create(q_, std::move(b));
}

// Only the signs of the sums matter, with no division, so this is weaker than a successful
// transform. The counts 1, 1, 1 with q = 2 give 3, 0, 1 and pass, while 1, 3, 0 gives -2 at j = 2
// and fails.
std::expected<bool, budget::BudgetError> WeightEnumerator::is_dual_feasible() const {
  const auto s = delsarte_sums(coefficients_, q_);
  if (!s) return std::unexpected(s.error());
  for (const Integer& v : *s)
    if (v.sign() < 0) return false;
  return true;
}

std::string WeightEnumerator::text() const {
  const uint64_t n = length();
  std::string out;
  for (uint64_t i = 0; i <= n; ++i) {
    const Integer& a = coefficients_[i];
    if (a.is_zero()) continue;
    const uint64_t e = n - i;
    std::string term;
    // Holds only for length 0, where no variable follows and a coefficient of 1 must still be
    // printed.
    const bool constant = e == 0 && i == 0;
    if (!a.is_one() || constant) term = a.to_string();
    // Appends one variable to the term, leaving out a zero power and an exponent of 1. The counts
    // 1, 0, 3, 0 print as x^3 + 3*x*y^2.
    const auto factor = [&](const char* var, uint64_t power) {
      if (power == 0) return;
      if (!term.empty()) term += "*";
      term += var;
      if (power >= 2) term += "^" + std::to_string(power);
    };
    factor("x", e);
    factor("y", i);
    if (!out.empty()) out += " + ";
    out += term;
  }
  return out.empty() ? "0" : out;
}

}  // namespace tessaryn::coding
