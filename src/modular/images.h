// The folder src/modular holds modular images (`MultiPolyFp`, reduction, Chinese-remainder lifting,
// rational reconstruction, coefficient bounds, lucky primes, `ModularError`), sparse interpolation
// over F_p (Ben-Or/Tiwari, Zippel; `SparseInterpError`), the sparse modular gcd (`SparseGcdError`),
// the minimal polynomial of a matrix.
//
// Modular images of integer polynomials and their reconstruction:
// MultiPolyFp (a multivariate polynomial over F_p for a word-size prime p),
// reduction of a MultiPoly modulo p, Chinese-remainder lifting of images to
// the symmetric range, rational reconstruction, the Mignotte-style
// coefficient bound and the choice of a prime that avoids a divisor.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/multipoly.h"

namespace tessaryn::modular {

using poly::Exponents;

// A polynomial over F_p: coefficients are residues in [1, p) (no zero
// coefficient; the zero polynomial has no terms), keyed by exponent vectors
// in the lexicographic order of MultiPoly (a proper prefix first). Vectors
// stay as their producer made them: reduction copies the trimmed vectors of
// the MultiPoly, interpolation gives one entry per variable, and vectors
// that differ only in trailing zeros are different keys.
namespace exponent {
// The larger of `start` and the exponent sum of every term of [first, last)
// of a term map (keys: exponent vectors). Sums are taken in 64 bits; one of
// 2^32 or more is the exponent-overflow panic (E-POLY-004). The order of the
// terms does not change the result.
uint32_t max_total_degree(std::map<Exponents, uint64_t>::const_iterator first,
                          std::map<Exponents, uint64_t>::const_iterator last, uint32_t start);
}  // namespace exponent

struct MultiPolyFp {
  std::vector<ExprId> vars;
  uint64_t modulus = 0;
  std::map<Exponents, uint64_t> terms;

  bool is_zero() const noexcept { return terms.empty(); }
  // The largest exponent sum; 0 for the zero polynomial. A term whose sum
  // does not fit in 32 bits is a broken invariant (the exponent-overflow
  // panic, E-POLY-004), never a truncated degree.
  uint32_t total_degree() const;
  // "0 (mod p)", or the terms joined by " + ", each its residue followed by
  // "*x<i>" (and "^<e>" for e != 1) per non-zero exponent, then " (mod p)".
  std::string to_string() const;
};

class ModularError {
 public:
  // Variants in code order: E-MOD-001 ... E-MOD-004.
  enum class Kind : uint8_t { InvalidModulus, IncompatibleImages, NoImages, ReconstructionFailed };
  static ModularError invalid_modulus(uint64_t m) { return {Kind::InvalidModulus, m}; }
  static ModularError incompatible_images() { return {Kind::IncompatibleImages, 0}; }
  static ModularError no_images() { return {Kind::NoImages, 0}; }
  static ModularError reconstruction_failed() { return {Kind::ReconstructionFailed, 0}; }

  Kind kind() const noexcept { return kind_; }
  uint64_t modulus() const noexcept { return modulus_; }
  std::string_view code() const noexcept;
  std::string message() const;
  friend bool operator==(const ModularError&, const ModularError&) = default;

 private:
  ModularError(Kind k, uint64_t m) : kind_(k), modulus_(m) {}
  Kind kind_;
  uint64_t modulus_;
};

}  // namespace tessaryn::modular

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::modular::ModularError::Kind> {
  static constexpr std::string_view codes[] = {"E-MOD-001", "E-MOD-002", "E-MOD-003", "E-MOD-004"};
};

namespace tessaryn::modular {

// n mod m in [0, m) for m > 0.
uint64_t residue_u64(const Integer& n, uint64_t m);

// The image of `p` modulo the prime `modulus`: residues by the non-negative
// remainder, zero terms dropped, exponent vectors copied. InvalidModulus for
// a modulus that is not prime (0 and 1 included).
std::expected<MultiPolyFp, ModularError> reduce(const poly::MultiPoly& p, uint64_t modulus);

// The bound S * 2^d, S the sum of the absolute coefficient values and d the
// total degree (1 for the zero polynomial). Its size is admitted first
// (the budget's bit-size admission: above 2^31 bits it is refused), so a
// total degree near 2^32 is a refusal instead of a 512 MiB power.
std::expected<Integer, budget::BudgetError> mignotte_bound(const poly::MultiPoly& p);

// The smallest prime i in 2 .. 1000000 that is not in `used` and, when
// `avoid` is non-zero, does not divide it. Nothing when there is none; the
// refusal on a budget stop: the search polls the budget, charged by the
// residues it computes.
std::expected<std::optional<uint64_t>, budget::BudgetError> select_lucky_prime(const Integer& avoid,
                                                                               std::span<const uint64_t> used);
inline constexpr uint64_t kLuckyPrimeLimit = 1000000;

// (a, b), b > 0, with a = b n (mod m) and |a|, b <= floor(sqrt(floor(m/2)));
// nothing when m <= 1 or when no such pair comes out of the extended
// Euclidean algorithm; the refusal when the budget stops the loop.
std::expected<std::optional<std::pair<Integer, Integer>>, budget::BudgetError> rational_reconstruction(
    const Integer& n, const Integer& m);

// The polynomial over the integers whose coefficients are, monomial by
// monomial, the Chinese-remainder combinations of the images' residues,
// taken in the symmetric range (x when x <= floor(M/2), else x - M, M the
// product of the primes). Each pair's prime is the modulus of its image.
// Refusals: NoImages for an empty list; InvalidModulus for a prime that is
// not prime (0 and 1 included); IncompatibleImages for variable lists that
// differ from the first image's, for an image whose own modulus is not its
// pair's prime, and for a prime given twice.
std::expected<poly::MultiPoly, ModularError> crt_lift(std::span<const std::pair<MultiPolyFp, uint64_t>> images);

}  // namespace tessaryn::modular
