#include "nt/factor_engine.h"

#include <flint/fmpz.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>

#include "flint/fmpz_bridge.h"
#include "flint/isolated.h"
#include "nt/sieve.h"
#include "nt/word_primes.h"

namespace tessaryn::nt {

namespace {

using budget::BudgetError;

// ECM levels: the factor size (bits) they aim at, the stage-one bound and
// the number of curves; stage two runs to ten times the stage-one bound.
struct EcmLevel {
  uint32_t factor_bits;
  uint64_t b1;
  uint32_t curves;
};
constexpr std::array<EcmLevel, 5> kEcmLevels = {{
    {50, 2000, 30},
    {66, 11000, 120},
    {83, 50000, 400},
    {100, 250000, 900},
    {116, 1000000, 2200},
}};
// The largest level whose curves are repeated without end: one curve takes
// about a second on 300-bit inputs (in a child process, see run_curve).
constexpr std::size_t kLastLevel = 3;

class FlintRand {
 public:
  FlintRand() { flint_randinit(s_); }
  ~FlintRand() { flint_randclear(s_); }
  FlintRand(const FlintRand&) = delete;
  FlintRand& operator=(const FlintRand&) = delete;
  flint_rand_s* get() noexcept { return s_; }

 private:
  flint_rand_t s_;
};

// The steps a curve run on this thread is charged before it runs: its
// first bound times the square of m's size in words, a step per 4000 (a
// curve of the first level, about 5 ms on 260-bit inputs, is charged 12),
// so that a step limit stops the search at about two steps per millisecond
// of work rather than after as many curves of any size.
uint64_t curve_steps(const EcmLevel& level, uint64_t bits) {
  const uint64_t words = (bits + 63) / 64;
  return std::max<uint64_t>(1, level.b1 * words * words / 4000);
}

// One ECM curve; the factor it found, if any.
std::optional<Integer> ecm_curve(const flint::ScopedFmpz& m, const EcmLevel& level, FlintRand& rand) {
  flint::ScopedFmpz f;
  if (fmpz_factor_ecm(f.get(), 1, level.b1, 10 * level.b1, rand.get(), m.get()) <= 0) return std::nullopt;
  if (fmpz_is_one(f.get()) || fmpz_equal(f.get(), m.get())) return std::nullopt;
  return flint::integer_from_fmpz(f.get());
}

// From this first bound on a curve is one FLINT call of a tenth of a second
// (b1 = 50000 on 260-bit inputs) to seconds, which polls nothing: it runs in
// a child process (flint::run_isolated) while this thread polls the budget,
// charged a step per millisecond waited, and a stop kills the child.
constexpr uint64_t kApartCurveB1 = 50000;

// One curve of `level` on m (`bits` bits), apart for the large levels; the
// factor it found, if any, or the budget's refusal.
std::expected<std::optional<Integer>, BudgetError> run_curve(const flint::ScopedFmpz& m, const EcmLevel& level,
                                                             uint64_t bits, FlintRand& rand) {
  if (level.b1 < kApartCurveB1) {
    if (auto r = budget::check_charging(curve_steps(level, bits)); !r) return std::unexpected(r.error());
    return ecm_curve(m, level, rand);
  }
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  // The child draws its curve from a copy of the generator: the parent's is
  // moved on first, so that each child draws a curve of its own.
  (void)n_randlimb(rand.get());
  {
    flint::ScopedFmpz t;
    fmpz_randm(t.get(), rand.get(), m.get());
  }
  flint::IsolatedRun run = flint::run_isolated(
      [&] {
        std::optional<Integer> f = ecm_curve(m, level, rand);
        return f ? f->to_string() : std::string("-");
      },
      flint::StopPolls::Returning);
  if (run.outcome == flint::IsolatedRun::Outcome::Stopped) return std::unexpected(std::move(*run.refusal));
  if (run.outcome == flint::IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
  if (run.outcome == flint::IsolatedRun::Outcome::Done) {
    if (run.output == "-") return std::optional<Integer>();
    Integer d;
    if (mpz_set_str(d.get(), run.output.c_str(), 10) == 0 && d > Integer(1)) {
      flint::ScopedFmpz fd(d);
      if (fmpz_cmp(fd.get(), m.get()) < 0 && fmpz_divisible(m.get(), fd.get())) return std::optional<Integer>(std::move(d));
    }
  }
  // No child could be started (or its answer was unreadable): the curve
  // runs here, asked of the budget afterwards.
  std::optional<Integer> f = ecm_curve(m, level, rand);
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  return f;
}

}  // namespace

std::expected<Integer, BudgetError> strip_small_primes(const Integer& m,
                                                      std::vector<std::pair<Integer, uint64_t>>& found) {
  static_assert(kTrialLimit == 1u << 16, "the table of word primes ends at 2^16");
  static_assert(sizeof(mp_limb_t) == sizeof(uint64_t));
  Integer rest = m;
  const mp_bitcnt_t twos = mpz_scan1(rest.get(), 0);
  if (twos > 0) {
    mpz_fdiv_q_2exp(rest.get(), rest.get(), twos);
    found.emplace_back(Integer(2), twos);
  }
  const auto primes = odd_primes_below_65536();
  std::size_t count = 0;
  for (const OddPrime& q : primes) {
    if (rest.is_one()) break;
    if (++count % 1024 == 0)
      if (auto r = budget::check(); !r) return std::unexpected(r.error());
    // Up to two limbs the test is two multiplications; beyond, GMP's.
    bool divides;
    if (const std::size_t limbs = mpz_size(rest.get()); limbs <= 2) {
      const uint64_t lo = mpz_getlimbn(rest.get(), 0), hi = limbs == 2 ? mpz_getlimbn(rest.get(), 1) : 0;
      divides = odd_prime_divides(q, hi, lo);
    } else {
      divides = mpz_divisible_ui_p(rest.get(), q.p) != 0;
    }
    if (!divides) continue;
    uint64_t e = 0;
    do {
      mpz_divexact_ui(rest.get(), rest.get(), q.p);
      ++e;
    } while (mpz_divisible_ui_p(rest.get(), q.p));
    found.emplace_back(Integer(static_cast<unsigned long>(q.p)), e);
  }
  return rest;
}

std::expected<Integer, BudgetError> split_composite(const Integer& m, uint64_t sieve_bits) {
  const uint64_t bits = m.bit_length();
  const flint::ScopedFmpz fm(m);
  FlintRand rand;
  // ECM first, for factors up to about a third of m's size when the sieve
  // follows (beyond that the sieve is faster), else for all levels.
  const bool sieve_follows = bits <= sieve_bits && bits >= kSieveMinBits;
  for (std::size_t l = 0; l < kEcmLevels.size(); ++l) {
    const EcmLevel& level = kEcmLevels[l];
    if (sieve_follows && 3 * level.factor_bits > bits) break;
    if (!sieve_follows && l > kLastLevel) break;
    for (uint32_t c = 0; c < level.curves; ++c) {
      auto f = run_curve(fm, level, bits, rand);
      if (!f) return std::unexpected(f.error());
      if (*f) return std::move(**f);
    }
  }
  if (sieve_follows) {
    if (auto r = budget::check(); !r) return std::unexpected(r.error());
    auto f = sieve_find_factor(m);
    if (!f) return std::unexpected(f.error());
    if (*f) return std::move(**f);
    // The sieve found only trivial congruences: ECM from the smallest
    // level, as if no sieve had run.
    for (std::size_t l = 0; l <= kLastLevel; ++l) {
      for (uint32_t c = 0; c < kEcmLevels[l].curves; ++c) {
        auto g = run_curve(fm, kEcmLevels[l], bits, rand);
        if (!g) return std::unexpected(g.error());
        if (*g) return std::move(**g);
      }
    }
  }
  for (;;) {
    auto f = run_curve(fm, kEcmLevels[kLastLevel], bits, rand);
    if (!f) return std::unexpected(f.error());
    if (*f) return std::move(**f);
  }
}

}  // namespace tessaryn::nt
