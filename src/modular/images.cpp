/*
 * Moves polynomials between the integers and the fields F_p. reduce makes an image modulo one
 * prime, and crt_lift joins the images of several primes, monomial by monomial, into integer
 * coefficients of least absolute value. rational_reconstruction turns a residue into a fraction,
 * while mignotte_bound and select_lucky_prime supply a coefficient bound and a prime for such
 * work. The functions share no state. Bad input and budget stops come back as the error of a
 * std::expected, and a search without a result is an empty optional inside a success.
 */
#include "modular/images.h"

#include <fmt/format.h>

#include <iterator>
#include <limits>

#include <algorithm>
#include <set>

#include "error_catalog/error_catalog.h"
#include "gfp/gfp.h"

namespace tessaryn::modular {

namespace {

// Takes its argument by value, so the map key it is called with stays intact. {2, 0, 0} becomes
// {2} and {0, 0} becomes the empty vector, the key of the constant term.
Exponents trimmed(Exponents e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
  return e;
}

}  // namespace

namespace exponent {

uint32_t max_total_degree(std::map<Exponents, uint64_t>::const_iterator first,
                          std::map<Exponents, uint64_t>::const_iterator last, uint32_t start) {
  uint32_t best = start;
  for (; first != last; ++first) {
    uint64_t sum = 0;
    for (uint32_t e : first->first) sum += e;
    // The check has to precede the cast: exponents 2^32 - 1 and 1 sum to 2^32, which the cast
    // would turn into degree 0.
    if (sum > std::numeric_limits<uint32_t>::max()) poly::exponent_overflow_panic();
    best = std::max(best, static_cast<uint32_t>(sum));
  }
  return best;
}

}  // namespace exponent

uint32_t MultiPolyFp::total_degree() const {
  // Without this return, std::next below would step past the end of an empty map.
  if (terms.empty()) return 0;
  // The first term's degree (with the same overflow check) starts the fold
  // over the others.
  const uint32_t first = exponent::max_total_degree(terms.begin(), std::next(terms.begin()), 0);
  return exponent::max_total_degree(std::next(terms.begin()), terms.end(), first);
}

// Terms come in map order, so the constant term is first and prints as its bare residue. Modulo 7,
// the terms {} -> 3 and {0, 2} -> 5 give "3 + 5*x1^2 (mod 7)".
std::string MultiPolyFp::to_string() const {
  std::string out;
  if (terms.empty()) return fmt::format("0 (mod {})", modulus);
  bool first = true;
  for (const auto& [e, c] : terms) {
    if (!first) out += " + ";
    first = false;
    out += std::to_string(c);
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      out += fmt::format("*x{}", i);
      if (e[i] != 1) out += fmt::format("^{}", e[i]);
    }
  }
  return out + fmt::format(" (mod {})", modulus);
}

std::string_view ModularError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

std::string ModularError::message() const {
  if (kind_ == Kind::InvalidModulus) return error_catalog::format_message(code(), {modulus_});
  return error_catalog::format_message(code());
}

// The quotient is rounded down, so the remainder is non-negative for negative n too: -3 modulo 5
// is 2. A zero m would be a division by zero.
uint64_t residue_u64(const Integer& n, uint64_t m) { return mpz_fdiv_ui(n.get(), m); }

std::expected<MultiPolyFp, ModularError> reduce(const poly::MultiPoly& p, uint64_t modulus) {
  if (!gfp::is_prime_u64(modulus)) return std::unexpected(ModularError::invalid_modulus(modulus));
  MultiPolyFp out;
  out.vars = p.vars;
  out.modulus = modulus;
  for (const poly::Term& t : p.terms) {
    uint64_t r = residue_u64(t.coeff, modulus);
    // A coefficient divisible by the modulus leaves no term, which keeps the map free of zeros.
    // emplace does not add to an existing entry, so the exponent vectors of p must be distinct.
    if (r != 0) out.terms.emplace(t.exp, r);
  }
  return out;
}

std::expected<Integer, budget::BudgetError> mignotte_bound(const poly::MultiPoly& p) {
  if (p.is_zero()) return Integer(1);
  // For 3x^2 - 4x + 1 the sum is 8 and the degree 2, so the bound is 8 * 2^2 = 32.
  Integer s;
  for (const poly::Term& t : p.terms) {
    if (t.coeff.sign() >= 0) s += t.coeff;
    else s -= t.coeff;
  }
  const uint32_t d = poly::MultiPoly::total_degree(p);
  if (auto r = budget::check_bit_alloc(static_cast<uint64_t>(s.bit_length()) + d, 1); !r)
    return std::unexpected(r.error());
  mpz_mul_2exp(s.get(), s.get(), d);
  return s;
}

// Tries the candidates in increasing order. With avoid = 6 and used = {5}, 2 and 3 divide 6, 5 is
// taken, and 7 is returned.
std::expected<std::optional<uint64_t>, budget::BudgetError> select_lucky_prime(const Integer& avoid,
                                                                               std::span<const uint64_t> used) {
  // The used primes sorted, for a search per candidate instead of a scan.
  if (auto s = budget::poll(1 + used.size() / 256); !s) return std::unexpected(s.error());
  std::vector<uint64_t> taken(used.begin(), used.end());
  std::sort(taken.begin(), taken.end());
  // A residue of `avoid` costs a pass over its limbs: a step per 256 of them,
  // and a candidate's primality test and search count as one limb.
  const uint64_t limbs = avoid.is_zero() ? 0 : mpz_size(avoid.get());
  uint64_t work = 0;
  for (uint64_t i = 2; i <= kLuckyPrimeLimit; ++i) {
    // Work is counted in limbs and charged as work / 256 steps, so the budget is polled about once
    // per 256 steps instead of per candidate.
    if (++work >= 65536) {
      if (auto s = budget::poll(work / 256); !s) return std::unexpected(s.error());
      work = 0;
    }
    if (!gfp::is_prime_u64(i)) continue;
    if (std::binary_search(taken.begin(), taken.end(), i)) continue;
    // Every prime divides zero, so a zero `avoid` has to skip the divisibility test or the search
    // would find nothing.
    if (avoid.is_zero()) return i;
    work += limbs;
    if (residue_u64(avoid, i) != 0) return i;
  }
  return std::nullopt;
}

std::expected<std::optional<std::pair<Integer, Integer>>, budget::BudgetError> rational_reconstruction(
    const Integer& n, const Integer& m) {
  if (m <= Integer(1)) return std::nullopt;
  Integer r1 = n.floor_mod(m);
  if (r1.is_zero()) return std::pair{Integer(0), Integer(1)};
  Integer half;
  mpz_fdiv_q_2exp(half.get(), m.get(), 1);
  Integer bound;
  mpz_sqrt(bound.get(), half.get());
  // The loop keeps r1 = t1 * n (mod m) and stops at the first remainder within the bound. For n =
  // 34, m = 101 the bound is 7: the remainders run 34, 33, 1 and the cofactors 1, -2, 3, giving
  // 1/3, and indeed 3 * 34 = 102 = 1 (mod 101).
  Integer r0 = m, t0(0), t1(1), q, tmp;
  while (r1 > bound) {
    // Each step divides numbers of up to the modulus's size: the number of
    // steps grows with that size.
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    mpz_tdiv_q(q.get(), r0.get(), r1.get());
    tmp = r0 - q * r1;
    r0 = std::move(r1);
    r1 = std::move(tmp);
    tmp = t0 - q * t1;
    t0 = std::move(t1);
    t1 = std::move(tmp);
  }
  // The remainder can fall to zero when n and m share a factor above the bound: n = 50, m = 100
  // goes from 50 straight to 0.
  if (r1.is_zero() || t1.is_zero() || t1.abs() > bound) return std::nullopt;
  if (t1.sign() > 0) return std::pair{std::move(r1), std::move(t1)};
  // The sign moves to the numerator, since the denominator has to be positive.
  return std::pair{-r1, -t1};
}

std::expected<poly::MultiPoly, ModularError> crt_lift(std::span<const std::pair<MultiPolyFp, uint64_t>> images) {
  if (images.empty()) return std::unexpected(ModularError::no_images());
  const std::vector<ExprId>& vars = images.front().first.vars;
  std::set<uint64_t> seen;
  for (const auto& [img, prime] : images) {
    if (!gfp::is_prime_u64(prime)) return std::unexpected(ModularError::invalid_modulus(prime));
    // The insertion both tests for a repeated prime and records this one. Distinct primes are what
    // makes the inverse in the lifting loop exist.
    if (img.vars != vars || img.modulus != prime || !seen.insert(prime).second)
      return std::unexpected(ModularError::incompatible_images());
  }
  // Residues per trimmed exponent vector (an image whose vectors differ only
  // in trailing zeros names the same monomial twice: the residues add).
  std::vector<std::map<Exponents, uint64_t>> residues(images.size());
  std::set<Exponents> keys;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const uint64_t p = images[i].second;
    for (const auto& [e, c] : images[i].first.terms) {
      Exponents k = trimmed(e);
      uint64_t& slot = residues[i][k];
      slot = gfp::add_mod(slot, c % p, p);
      keys.insert(std::move(k));
    }
  }
  poly::MultiPoly out;
  out.vars = vars;
  Integer modulus(images.front().second);
  for (std::size_t i = 1; i < images.size(); ++i) modulus *= Integer(images[i].second);
  Integer half;
  mpz_fdiv_q_2exp(half.get(), modulus.get(), 1);
  for (const Exponents& k : keys) {
    // A monomial absent from an image has residue 0 there and still takes part: coefficient 5 is
    // absent modulo 5 but has residue 5 modulo 7.
    auto lookup = [&](std::size_t i) -> uint64_t {
      auto it = residues[i].find(k);
      return it == residues[i].end() ? 0 : it->second;
    };
    Integer x(lookup(0));
    Integer m(images.front().second);
    // Before each round x lies in [0, m) and agrees with the residues used so far; adding a
    // multiple of m keeps those and fixes the next one. For 2 mod 3 and 3 mod 5: w = 2, t = 1, k2
    // = 2, so x = 2 + 3 * 2 = 8. With M = 15 and half = 7, 8 becomes -7.
    for (std::size_t i = 1; i < images.size(); ++i) {
      const uint64_t mi = images[i].second;
      const uint64_t ri = lookup(i);
      const uint64_t a = residue_u64(x, mi);
      const uint64_t v = residue_u64(m, mi);
      const uint64_t w = mi == 1 ? 0 : gfp::inv_mod(v, mi);
      const uint64_t t = gfp::sub_mod(ri, a, mi);
      const uint64_t k2 = gfp::mul_mod(w, t, mi);
      mpz_addmul_ui(x.get(), m.get(), k2);
      mpz_mul_ui(m.get(), m.get(), mi);
    }
    if (x > half) x -= modulus;
    // Residues that were added up can cancel modulo every prime, so a key may still give zero. The
    // set's order puts the terms in lexicographic order.
    if (!x.is_zero()) out.terms.push_back(poly::Term{k, std::move(x)});
  }
  return out;
}

}  // namespace tessaryn::modular
