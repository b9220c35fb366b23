#include "nt/number_theory.h"

#include <flint/aprcl.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <new>
#include <string>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/isolated.h"
#include "flint/thread_cleanup.h"
#include "gfp/gfp.h"
#include "nt/factor_engine.h"
#include "nt/field.h"
#include "nt/prime_proof.h"
#include "nt/sieve.h"

namespace tessaryn::nt {

static_assert(kFinalFactorBits <= kSieveMaxBits);

namespace {

using flint::ScopedFmpz;

struct Item {
  Integer m;
  uint64_t e;
};

std::string proof_cap_name(std::string_view who) { return std::string(who) + " (bit length of a prime to prove)"; }

// Bits of the part of m made of primes below kFormTrialLimit.
constexpr unsigned long kFormTrialLimit = 1ul << 14;
uint64_t smooth_bits(Integer m) {
  const uint64_t all = m.bit_length();
  mpz_fdiv_q_2exp(m.get(), m.get(), mpz_scan1(m.get(), 0));
  n_primes_t it;
  n_primes_init(it);
  n_primes_next(it);  // 2
  for (unsigned long p = n_primes_next(it); p < kFormTrialLimit; p = n_primes_next(it))
    while (mpz_divisible_ui_p(m.get(), p)) mpz_divexact_ui(m.get(), m.get(), p);
  n_primes_clear(it);
  return all - m.bit_length();
}

// The proofs of a probable prime n above 2^64 other than the n - 1 attempt:
// below kAprclBits fmpz_is_prime; where n + 1, or n - 1 and n + 1 together, have a large part
// over the small primes, fmpz_is_prime (its n + 1 and combined tests finish
// at once there); otherwise APRCL directly (fmpz_is_prime would first search
// n - 1 and n + 1 for larger factors, 15-50 % of its time from 150 to 512
// bits, in vain).
constexpr uint64_t kAprclBits = 150;
bool general_proof(const Integer& n) {
  const ScopedFmpz m(n);
  const uint64_t bits = n.bit_length();
  if (bits < kAprclBits) return fmpz_is_prime(m.get()) == 1;
  const uint64_t minus = smooth_bits(n - Integer(1)), plus = smooth_bits(n + Integer(1));
  if (3 * std::max(minus, plus) >= bits || 3 * (minus + plus) >= 2 * bits) return fmpz_is_prime(m.get()) == 1;
  aprcl_config config;
  aprcl_config_jacobi_init(config, m.get());
  const primality_test_status status = _aprcl_is_prime_jacobi(m.get(), config);
  aprcl_config_jacobi_clear(config);
  if (status == PRIME) return true;
  if (status == COMPOSITE) return false;
  return fmpz_is_prime(m.get()) == 1;  // undecided by the Jacobi sums (rare)
}

// The primality proof of a probable prime n above 2^64: below kAprclBits
// fmpz_is_prime; else the Pocklington / Brillhart–Lehmer–Selfridge proof
// where the known part of n - 1 (trial division, a bounded rho, large prime
// factors proved the same way) reaches the cube root of n, which costs a few
// modular powers; else the general proof.
bool prove_prime(const Integer& n) {
  if (n.bit_length() >= kAprclBits)
    if (const auto proved = prime_by_n_minus_1(n)) return *proved;
  return general_proof(n);
}

// A proof of a probable prime of kApartProofBits bits and more takes from a
// fifth of a second (512 bits) to seconds (1536 bits) in FLINT calls with no
// hook to poll from: it runs in a child process that a budget stop kills.
// Smaller ones run on this thread, and so do large ones when no child can
// be started, with the budget asked afterwards.
constexpr uint64_t kApartProofBits = 512;
template <class Proof>
std::expected<bool, ArithmeticError> proof_apart(const Integer& n, Proof proof) {
  if (n.bit_length() < kApartProofBits) return proof(n);
  flint::IsolatedRun run =
      flint::run_isolated([&] { return std::string(proof(n) ? "1" : "0"); }, flint::StopPolls::Returning);
  if (run.outcome == flint::IsolatedRun::Outcome::Stopped) return std::unexpected(ArithmeticError(*run.refusal));
  if (run.outcome == flint::IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
  if (run.outcome == flint::IsolatedRun::Outcome::Done && (run.output == "1" || run.output == "0"))
    return run.output == "1";
  const bool prime = proof(n);
  if (auto r = budget::check(); !r) return std::unexpected(ArithmeticError(r.error()));
  return prime;
}

}  // namespace

std::expected<bool, ArithmeticError> is_prime(const Integer& n, std::string_view who) {
  if (n.sign() <= 0) return false;
  if (n.fits_u64()) return gfp::is_prime_u64(n.to_u64());
  const uint64_t bits = n.bit_length();
  if (bits > kProbablePrimeBits)
    return std::unexpected(ArithmeticError(ArithmeticError::WorkCap{std::string(who) + " (bit length)", kProbablePrimeBits}));
  flint::register_thread_cleanup();
  ScopedFmpz m(n);
  if (!fmpz_is_probabprime(m.get())) return false;
  if (bits > kProofBits) return std::unexpected(ArithmeticError(ArithmeticError::WorkCap{proof_cap_name(who), kProofBits}));
  return proof_apart(n, prove_prime);
}

std::expected<Factorization, ArithmeticError> factor(const Integer& n, std::string_view who) {
  flint::register_thread_cleanup();
  Factorization out;
  out.sign = n.sign() < 0 ? -1 : 1;
  std::vector<std::pair<Integer, uint64_t>> primes;
  Integer whole = n.abs();
  if (!whole.fits_u64()) {
    auto rest = strip_small_primes(whole, primes);
    if (!rest) return std::unexpected(ArithmeticError(rest.error()));
    whole = std::move(*rest);
  }
  std::vector<Item> stack;
  stack.push_back({std::move(whole), 1});
  // A work list of cofactors to split, not an expression walk.
  while (!stack.empty()) {
    Item it = std::move(stack.back());
    stack.pop_back();
    if (auto r = budget::check(); !r) return std::unexpected(ArithmeticError(r.error()));
    if (it.m.is_one() || it.m.is_zero()) continue;
    if (it.m.fits_u64()) {
      // Most word-size parts left by the splitting are prime.
      if (gfp::is_prime_u64(it.m.to_u64())) {
        primes.emplace_back(std::move(it.m), it.e);
        continue;
      }
      n_factor_t f;
      n_factor_init(&f);
      n_factor(&f, it.m.to_u64(), 1);
      for (int i = 0; i < f.num; ++i) primes.emplace_back(Integer(static_cast<uint64_t>(f.p[i])), it.e * f.exp[i]);
      continue;
    }
    auto prime = is_prime(it.m, who);
    if (!prime) return std::unexpected(prime.error());
    if (*prime) {
      primes.emplace_back(std::move(it.m), it.e);
      continue;
    }
    {
      ScopedFmpz m(it.m), root;
      if (const int k = fmpz_is_perfect_power(root.get(), m.get()); k > 1) {
        stack.push_back({flint::integer_from_fmpz(root.get()), it.e * static_cast<uint64_t>(k)});
        continue;
      }
    }
    auto d = split_composite(it.m, kFinalFactorBits);
    if (!d) return std::unexpected(ArithmeticError(d.error()));
    Integer q;
    mpz_divexact(q.get(), it.m.get(), d->get());
    stack.push_back({std::move(q), it.e});
    stack.push_back({std::move(*d), it.e});
  }
  std::stable_sort(primes.begin(), primes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [p, e] : primes) {
    if (!out.factors.empty() && out.factors.back().first == p) {
      out.factors.back().second += e;
    } else {
      out.factors.emplace_back(std::move(p), e);
    }
  }
  return out;
}

namespace {

using integer::parse_decimal;

std::expected<Integer, ArithmeticError> parse(std::string_view text) {
  auto v = parse_decimal(text);
  if (!v) return std::unexpected(ArithmeticError(v.error()));
  return std::move(*v);
}

// n < 0: "expected a non-negative integer"; n = 0: "expected a positive
// integer".
std::expected<Integer, ArithmeticError> read_positive(std::string_view text) {
  auto v = parse(text);
  if (!v) return v;
  if (v->sign() < 0) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"nonnegative"}));
  if (v->is_zero()) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"positive"}));
  return v;
}

}  // namespace

std::expected<bool, ArithmeticError> isprime(std::string_view text) {
  auto n = parse(text);
  if (!n) return std::unexpected(n.error());
  if (n->sign() <= 0) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"isprime"}));
  if (n->is_one()) return false;
  return is_prime(*n, "nt_isprime");
}

std::expected<std::string, ArithmeticError> totient(std::string_view text) {
  auto n = read_positive(text);
  if (!n) return std::unexpected(n.error());
  auto f = factor(*n, "nt_totient");
  if (!f) return std::unexpected(f.error());
  flint::ScopedFmpzFactor ff(f->factors);
  ScopedFmpz r;
  fmpz_factor_euler_phi(r.get(), ff.get());
  return flint::to_decimal_string(r.get());
}

std::expected<std::string, ArithmeticError> nextprime(std::string_view text, bool proved) {
  auto n = parse(text);
  if (!n) return std::unexpected(n.error());
  if (*n < Integer(2)) return std::string("2");
  if (n->bit_length() > kNextPrimeBits)
    return std::unexpected(ArithmeticError(ArithmeticError::WorkCap{"nt_nextprime (bit length)", kNextPrimeBits}));
  if (proved && n->bit_length() >= kProofBits)
    return std::unexpected(ArithmeticError(ArithmeticError::WorkCap{proof_cap_name("nt_nextprime"), kProofBits}));
  // Word-size candidates first.
  if (n->fits_u64()) {
    for (uint64_t c = n->to_u64() + 1; c != 0; ++c) {
      if (gfp::is_prime_u64(c)) return Integer(c).to_string();
      if ((c & 0xFFFF) == 0)
        if (auto r = budget::check(); !r) return std::unexpected(ArithmeticError(r.error()));
    }
  }
  flint::register_thread_cleanup();
  // Odd candidates above max(n, 2^64), sieved by the small primes whose
  // residues move along with the candidate.
  Integer start = *n + Integer(1);
  if (start < Integer::pow2(64)) start = Integer::pow2(64);
  if (mpz_even_p(start.get())) start += Integer(1);
  ScopedFmpz c(start);
  std::vector<uint32_t> small;
  for (uint32_t q = 3; small.size() < 2000; q += 2)
    if (gfp::is_prime_u64(q)) small.push_back(q);
  std::vector<uint32_t> res(small.size());
  for (std::size_t i = 0; i < small.size(); ++i) res[i] = static_cast<uint32_t>(fmpz_fdiv_ui(c.get(), small[i]));
  for (;;) {
    bool divisible = false;
    for (std::size_t i = 0; i < small.size(); ++i)
      if (res[i] == 0) {
        divisible = true;
        break;
      }
    if (!divisible) {
      if (auto r = budget::check(); !r) return std::unexpected(ArithmeticError(r.error()));
      if (fmpz_is_probabprime(c.get())) {
        if (!proved) return flint::to_decimal_string(c.get());
        auto prime = proof_apart(flint::integer_from_fmpz(c.get()), [](const Integer& m) {
          const ScopedFmpz fm(m);
          return fmpz_is_prime(fm.get()) == 1;
        });
        if (!prime) return std::unexpected(prime.error());
        if (*prime) return flint::to_decimal_string(c.get());
      }
    }
    fmpz_add_ui(c.get(), c.get(), 2);
    for (std::size_t i = 0; i < small.size(); ++i) {
      res[i] += 2;
      if (res[i] >= small[i]) res[i] -= small[i];
    }
  }
}

std::expected<TextFactorization, ArithmeticError> factorint(std::string_view text) {
  auto n = parse(text);
  if (!n) return std::unexpected(n.error());
  if (n->is_zero()) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"factorint-zero"}));
  auto f = factor(*n, "nt_factorint");
  if (!f) return std::unexpected(f.error());
  TextFactorization out;
  out.sign = f->sign;
  for (const auto& [p, e] : f->factors) out.factors.emplace_back(p.to_string(), e);
  return out;
}

}  // namespace tessaryn::nt

namespace tessaryn::integer {

using nt::ArithmeticError;
using nt::NumberTheoryError;

std::expected<Integer, ArithmeticError> parse_decimal(std::string_view text) {
  // A long text is charged by its length before it is looked at, and its
  // numeral read apart (flint::decimal_digits_or_stop): a stop is the error,
  // recorded nowhere (the error carries it).
  auto stopped = [](const budget::BudgetError& refusal) { return std::unexpected(ArithmeticError(refusal)); };
  if (auto charged = flint::charge_long_text_or_stop(text.size(), flint::StopPolls::Returning); !charged)
    return stopped(charged.error());
  auto is_space = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; };
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string digits;
  if (negative) digits.push_back('-');
  bool seen_digit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      seen_digit = true;
    } else if (seen_digit && (is_space(c) || c == '_')) {
      continue;
    } else {
      return std::unexpected(ArithmeticError(NumberTheoryError::InvalidInput{"decimal"}));
    }
  }
  if (!seen_digit) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidInput{"decimal"}));
  auto out = flint::decimal_digits_or_stop(digits, flint::StopPolls::Returning);
  if (!out) return stopped(out.error());
  return std::move(*out);
}

namespace {

std::expected<Integer, ArithmeticError> parse(std::string_view text) {
  auto v = parse_decimal(text);
  if (!v) return std::unexpected(ArithmeticError(v.error()));
  return std::move(*v);
}

std::expected<Integer, ArithmeticError> read_modulus(std::string_view text) {
  auto v = parse(text);
  if (!v) return v;
  if (v->sign() < 0) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"nonnegative"}));
  if (v->is_zero()) return std::unexpected(ArithmeticError(NumberTheoryError::InvalidArgument{"positive"}));
  return v;
}

ArithmeticError from_nt(const NumberTheoryError& e) { return ArithmeticError(e); }

}  // namespace

std::optional<Integer> mod_inverse(const Integer& a, const Integer& m) {
  if (m.sign() <= 0) return std::nullopt;
  if (m.is_one()) return Integer(0);
  Integer r;
  if (mpz_invert(r.get(), a.get(), m.get()) == 0) return std::nullopt;
  if (r.sign() < 0) r += m;
  return r;
}

std::expected<std::string, ArithmeticError> nthroot_mod(std::string_view a_text, uint64_t k, std::string_view p_text) {
  if (k == 0) return std::unexpected(from_nt(NumberTheoryError::InvalidArgument{"root-degree"}));
  auto p = read_modulus(p_text);
  if (!p) return std::unexpected(p.error());
  auto prime = nt::is_prime(*p, "nt_nthroot_mod");
  if (!prime) return std::unexpected(prime.error());
  if (!*prime) return std::unexpected(from_nt(NumberTheoryError::NotPrime{}));
  auto a = parse(a_text);
  if (!a) return std::unexpected(a.error());
  flint::register_thread_cleanup();
  const Integer r = a->floor_mod(*p);
  // 0 is the only k-th root of 0 modulo a prime.
  if (r.is_zero()) return std::string("0");
  flint::ScopedFmpz fr(r), fp(*p), out;
  if (k == 2) {
    if (!fmpz_sqrtmod(out.get(), fr.get(), fp.get())) return std::unexpected(from_nt(NumberTheoryError::NoSolution{}));
    return flint::to_decimal_string(out.get());
  }
  const Integer pm1 = *p - Integer(1);
  Integer g;
  mpz_gcd_ui(g.get(), pm1.get(), k);
  if (!g.is_one()) return std::unexpected(from_nt(NumberTheoryError::UnsupportedRoot{}));
  // gcd(k, p - 1) = 1, so the inverse exists (0 when p - 1 = 1).
  flint::ScopedFmpz fd(*mod_inverse(Integer(k), pm1));
  fmpz_powm(out.get(), fr.get(), fd.get(), fp.get());
  return flint::to_decimal_string(out.get());
}

std::expected<std::string, ArithmeticError> discrete_log(std::string_view residue, std::string_view base,
                                                         std::string_view modulus) {
  auto p = read_modulus(modulus);
  if (!p) return std::unexpected(p.error());
  if (p->is_one()) return std::unexpected(from_nt(NumberTheoryError::InvalidArgument{"modulus"}));
  auto prime = nt::is_prime(*p, "nt_discrete_log");
  if (!prime) return std::unexpected(prime.error());
  if (!*prime) return std::unexpected(from_nt(NumberTheoryError::NotPrime{}));
  auto b_in = parse(base);
  if (!b_in) return std::unexpected(b_in.error());
  auto r_in = parse(residue);
  if (!r_in) return std::unexpected(r_in.error());
  const Integer b = b_in->floor_mod(*p);
  const Integer r = r_in->floor_mod(*p);
  if (b.is_zero()) {
    if (r.is_one()) return std::string("0");
    if (r.is_zero()) return std::string("1");
    return std::unexpected(from_nt(NumberTheoryError::NoSolution{}));
  }
  if (r.is_zero()) return std::unexpected(from_nt(NumberTheoryError::NoSolution{}));
  // Pohlig–Hellman in word arithmetic: moduli below 2^64 whose group order
  // has no prime factor beyond the baby-step limit.
  constexpr uint64_t kMaxPrimeFactor = interp::kMaxBabySteps * interp::kMaxBabySteps;
  if (!p->fits_u64())
    return std::unexpected(ArithmeticError(ArithmeticError::WorkCap{"nt_discrete_log (modulus)", UINT64_MAX}));
  const uint64_t pw = p->to_u64();
  const std::vector<uint64_t> qs = gfp::distinct_prime_factors_u64(interp::multiplicative_order(b.to_u64(), pw));
  if (!qs.empty() && qs.back() > kMaxPrimeFactor)
    return std::unexpected(ArithmeticError(
        ArithmeticError::WorkCap{"nt_discrete_log (largest prime factor of the order of the base)", kMaxPrimeFactor}));
  auto e = interp::smallest_log_prime(b.to_u64(), r.to_u64(), pw);
  if (!e) return std::unexpected(ArithmeticError(std::move(e.error())));
  if (!*e) return std::unexpected(from_nt(NumberTheoryError::NoSolution{}));
  return Integer(**e).to_string();
}

namespace {

// The error of a Jacobi symbol (a | n) whose n is not an odd integer above 1.
std::optional<NumberTheoryError> jacobi_modulus_error(const Integer& n) {
  if (n.sign() < 0) return NumberTheoryError::InvalidArgument{"nonnegative"};
  if (n.is_zero()) return NumberTheoryError::InvalidArgument{"positive"};
  if (n.is_one() || mpz_even_p(n.get())) return NumberTheoryError::InvalidArgument{"jacobi"};
  return std::nullopt;
}

// GMP's Jacobi symbol is one call that polls nothing, about a second at four
// million bits: from this many bits of the larger argument on it runs in a
// child process that a budget stop ends.
constexpr uint64_t kApartJacobiBits = uint64_t{1} << 18;
// One budget step per this many bits of the larger argument, charged before
// a run apart.
constexpr uint64_t kJacobiBitsPerStep = uint64_t{1} << 14;

}  // namespace

std::expected<int32_t, ArithmeticError> jacobi(std::string_view a_text, std::string_view n_text) {
  auto a = parse_decimal(a_text);
  if (!a) return std::unexpected(a.error());
  auto n = parse_decimal(n_text);
  if (!n) return std::unexpected(n.error());
  return jacobi(*a, *n);
}

std::expected<int32_t, ArithmeticError> jacobi(const Integer& a, const Integer& n) {
  if (auto e = jacobi_modulus_error(n)) return std::unexpected(ArithmeticError(*e));
  const uint64_t bits = std::max(a.bit_length(), n.bit_length());
  if (bits < kApartJacobiBits) return static_cast<int32_t>(mpz_jacobi(a.get(), n.get()));
  if (auto s = budget::poll(bits / kJacobiBitsPerStep); !s) return std::unexpected(ArithmeticError(std::move(s.error())));
  flint::IsolatedRun run =
      flint::run_isolated([&] { return std::to_string(mpz_jacobi(a.get(), n.get())); }, flint::StopPolls::Returning);
  if (run.outcome == flint::IsolatedRun::Outcome::Stopped) return std::unexpected(ArithmeticError(*run.refusal));
  if (run.outcome == flint::IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
  if (run.outcome == flint::IsolatedRun::Outcome::Done) {
    if (run.output == "1") return 1;
    if (run.output == "0") return 0;
    if (run.output == "-1") return -1;
  }
  const int32_t symbol = static_cast<int32_t>(mpz_jacobi(a.get(), n.get()));
  if (auto r = budget::check(); !r) return std::unexpected(ArithmeticError(r.error()));
  return symbol;
}

std::expected<Integer, ArithmeticError> quadratic_conductor(std::string_view text) {
  auto q = read_modulus(text);
  if (!q) return std::unexpected(q.error());
  if (*q < Integer(3) || mpz_even_p(q->get()))
    return std::unexpected(from_nt(NumberTheoryError::InvalidArgument{"quadratic-conductor"}));
  auto f = nt::factor(*q, "DirichletChi");
  if (!f) return std::unexpected(f.error());
  for (const auto& [p, e] : f->factors)
    if (e != 1) return std::unexpected(from_nt(NumberTheoryError::InvalidArgument{"squarefree"}));
  return std::move(*q);
}

std::expected<int32_t, ArithmeticError> dirichlet_chi_value(const Integer& conductor, std::string_view n) {
  auto a = parse_decimal(n);
  if (!a) return std::unexpected(a.error());
  return jacobi(*a, conductor);
}

}  // namespace tessaryn::integer
