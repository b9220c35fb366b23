// The folder src/coding holds classical linear codes over GF(q): `LinearCode` (canonical generator
// and parity check, Hamming, Golay, repetition, extension, dual, membership), capped weight
// enumeration, `WeightEnumerator` with the MacWilliams transform, Krawtchouk values and
// polynomials, the Singleton, Hamming and certified Delsarte bounds (`DelsarteBound`),
// `CodingError`.
//
// Linear [n, k] codes over GF(q) (`LinearCode`), their weight distributions
// by exhaustive enumeration under fixed caps, and the weight enumerator
// with its MacWilliams transform (`WeightEnumerator`).
//
// A code holds a generator and a parity-check matrix, both in reduced row
// echelon form without zero rows (the one canonical basis of a subspace),
// so two constructions of one subspace give equal records and
// from_generator(c.generator()) reproduces c exactly. All matrix work is
// the GfMatrix layer's; its refusals are wrapped as FieldBackend with the
// label of the failing step, and its budget stops (a refused allocation with
// the refusal pending) come back as the Budget kind, carrying the refusal.
//
// Enumeration visits all q^k codewords and is refused, before anything is
// visited or allocated, past 2^22 codewords, 2^26 coordinate updates or a
// table of scalar multiples of more than 2^26 words: there is no partial
// answer, because a minimum over some codewords only bounds the distance.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "coding/errors.h"
#include "ffield/field.h"
#include "ffield/matrix.h"
#include "kernel/numbers.h"

namespace tessaryn::coding {

inline constexpr uint64_t ENUMERATION_CAP = uint64_t{1} << 22;
inline constexpr uint64_t ENUMERATION_WORK_CAP = uint64_t{1} << 26;
inline constexpr unsigned __int128 kNoCap = ~static_cast<unsigned __int128>(0);

class WeightEnumerator;

class LinearCode {
 public:
  static std::expected<LinearCode, CodingError> from_generator(const ffield::GfMatrix& g);
  static std::expected<LinearCode, CodingError> from_parity_check(const ffield::GfMatrix& h);
  static std::expected<LinearCode, CodingError> hamming(const ffield::FiniteField& field, uint32_t r);
  static std::expected<LinearCode, CodingError> repetition(const ffield::FiniteField& field, uint64_t n);
  static std::expected<LinearCode, CodingError> golay_binary();

  const ffield::GfMatrix& generator() const noexcept { return generator_; }
  const ffield::GfMatrix& parity_check() const noexcept { return parity_check_; }
  const ffield::FiniteField& field() const noexcept { return generator_.field(); }
  uint64_t length() const noexcept { return length_; }
  uint64_t dimension() const noexcept { return generator_.rows(); }
  uint64_t redundancy() const noexcept { return parity_check_.rows(); }

  std::expected<LinearCode, CodingError> extend() const;
  LinearCode dual() const;
  // q^k.
  Integer size() const;
  // Whether the 1 × n word is a codeword. Another shape, or a word over
  // another field, is FieldBackend wrapping the GF(q) refusal.
  std::expected<bool, CodingError> contains(const ffield::GfMatrix& word) const;
  std::expected<bool, CodingError> is_self_orthogonal() const;
  std::expected<bool, CodingError> is_self_dual() const;

  std::expected<std::vector<Integer>, CodingError> weight_distribution() const;
  // None for the zero code.
  std::expected<std::optional<uint64_t>, CodingError> minimum_distance() const;
  std::expected<WeightEnumerator, CodingError> weight_enumerator() const;

 private:
  LinearCode(ffield::GfMatrix g, ffield::GfMatrix h, uint64_t n)
      : generator_(std::move(g)), parity_check_(std::move(h)), length_(n) {}
  ffield::GfMatrix generator_;
  ffield::GfMatrix parity_check_;
  uint64_t length_;
};

namespace code {

// The non-zero rows of the reduced row echelon form of a.
std::expected<ffield::GfMatrix, CodingError> row_basis(const ffield::GfMatrix& a);
// The canonical basis of the dual of b's row space (n columns).
std::expected<ffield::GfMatrix, CodingError> dual_basis(const ffield::GfMatrix& b, uint64_t n);
// q as 128 bits; UnusableAlphabet ("p^k") when it does not fit.
std::expected<unsigned __int128, CodingError> field_order(const ffield::FiniteField& field);
// The q elements in the shared numbering (ffield::element_of_number), at
// most 2^22 of them.
std::expected<std::vector<ffield::GfElement>, CodingError> field_elements(const ffield::FiniteField& field);
// The weight histogram A_0 … A_n by enumerating every codeword, refused
// past `cap` codewords and past the work caps.
std::expected<std::vector<uint64_t>, CodingError> weight_distribution_capped(const LinearCode& c,
                                                                             unsigned __int128 cap);
// base^e in 128 bits; none on overflow.
std::optional<unsigned __int128> pow_u128(unsigned __int128 base, uint64_t e);
// Decimal text of a 128-bit number.
std::string u128_text(unsigned __int128 v);

}  // namespace code

class WeightEnumerator {
 public:
  // Checks, in order: a non-empty list (NonPositiveLength 0), q >= 2, A_0 = 1,
  // no negative entry.
  static std::expected<WeightEnumerator, CodingError> create(uint64_t q, std::vector<Integer> coefficients);

  const std::vector<Integer>& coefficients() const noexcept { return coefficients_; }
  uint64_t length() const noexcept { return coefficients_.size() - 1; }
  uint64_t alphabet_size() const noexcept { return q_; }

  Integer size() const;
  std::optional<uint64_t> minimum_distance() const;
  Integer evaluate(const Integer& x, const Integer& y) const;
  // The enumerator of the dual code; NotAWeightDistribution when a sum is
  // not divisible by |C| or a coefficient comes out negative; the Budget
  // kind, carrying the refusal, when the budget stops the transform.
  std::expected<WeightEnumerator, CodingError> macwilliams() const;
  // Every Delsarte inequality Σ_i A_i K_j(i; n, q) >= 0, j = 0 … n; the
  // refusal when the budget stops the sums.
  std::expected<bool, budget::BudgetError> is_dual_feasible() const;
  // "x^7 + 7*x^4*y^3 + 7*x^3*y^4 + y^7".
  std::string text() const;

  friend bool operator==(const WeightEnumerator& a, const WeightEnumerator& b) {
    return a.q_ == b.q_ && a.coefficients_ == b.coefficients_;
  }

 private:
  WeightEnumerator(uint64_t q, std::vector<Integer> c) : q_(q), coefficients_(std::move(c)) {}
  uint64_t q_;
  std::vector<Integer> coefficients_;
};

}  // namespace tessaryn::coding
