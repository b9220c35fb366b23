// The folder src/lattice holds exact lattices (`Lattice`, `LatticeVector`, `LllError`,
// `LatticeGeometryError`): LLL reduction of integer rows verified exactly (FLINT's `fmpz_lll` on
// growing prefixes of the rows and a floating-point L² of our own propose in short stoppable steps;
// a double-precision certificate with a-posteriori error bounds, or fraction-free Gram–Schmidt for
// what the bounds cannot decide, decides; an exact rational LLL for the rest), Hermite normal forms
// of rows, quadratic forms (Gram checks, LDLᵀ, inverse, Gram-matrix LLL), Fincke–Pohst enumeration
// under a node budget (short vectors, theta counts, closest vectors), the named lattices Z^n, A_n,
// D_n, E8 and Leech.
//
// Exact lattices: a positive-definite Gram matrix of rationals, optionally
// the basis rows it came from, and a set-once memo of the shortest-vector
// search. Construction from basis rows or a Gram matrix and the named
// lattices Z^n, A_n, D_n, E8 and Leech; determinant, covolume, integrality,
// the dual and the LLL-reduced lattice; the enumeration-based invariants
// (minimum, shortest and minimal vectors, kissing number, theta series,
// closest vector, densities, Hermite invariant).
//
// Everything is exact except the covolume, the densities and the Hermite
// invariant (doubles from exact values truncated toward zero).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/numbers.h"
#include "lattice/errors.h"

namespace tessaryn {

inline constexpr uint64_t kLatticeMaxEnumRank = 24;
inline constexpr uint64_t kLatticeDefaultEnumNodeBudget = 50000000;
inline constexpr uint64_t kLatticeMaxThetaNorm = 1000000;

using LatRatMat = std::vector<std::vector<Rational>>;
using LatIntMat = std::vector<std::vector<Integer>>;

// A minimal-vector search: one of each pair +-v in the reduced form's
// coordinates (all of them, or the first one found), the minimum, the
// kissing number (both signs) and the transformation U of the reduction.
struct ShortestVectorMemo {
  std::vector<std::vector<Integer>> vectors;
  Rational minimum;
  uint64_t kissing_number = 0;
  LatIntMat transform;
};

struct LatticeVector {
  std::vector<Integer> coefficients;
  std::optional<std::vector<Rational>> coordinates;
  Rational norm;
};

class Lattice {
 public:
  template <class T>
  using Result = std::expected<T, LatticeGeometryError>;

  static Result<Lattice> from_basis(const LatRatMat& rows);
  static Result<Lattice> from_integer_basis(const LatIntMat& rows);
  static Result<Lattice> from_gram(const LatRatMat& rows);
  static Result<Lattice> zn(uint64_t n);
  static Result<Lattice> a_n(uint64_t n);
  static Result<Lattice> d_n(uint64_t n);
  static Result<Lattice> e8();
  static Result<Lattice> leech();

  Lattice(const Lattice& o) : gram_(o.gram_), basis_(o.basis_), memo_(std::make_unique<MemoCell>()) {}
  Lattice(Lattice&&) noexcept = default;
  Lattice& operator=(Lattice&&) noexcept = default;

  std::size_t rank() const noexcept { return gram_.size(); }
  std::size_t ambient_dimension() const noexcept { return basis_ ? (*basis_)[0].size() : gram_.size(); }
  const LatRatMat& gram() const noexcept { return gram_; }
  const std::optional<LatRatMat>& basis() const noexcept { return basis_; }

  // det(G) and sqrt(det(G)), from the LDL^T pivots of the Gram matrix: the
  // factorisation polls the budget, and a stop is the error's stop payload.
  Result<Rational> determinant() const;
  Result<double> covolume() const;
  bool is_integral() const;
  bool is_even() const;
  Result<Lattice> dual() const;
  Result<Lattice> lll_reduced() const;

  // The memo, filled by one search under the default budget on first use.
  Result<ShortestVectorMemo> shortest_vector_memo() const;
  Result<ShortestVectorMemo> search_minimal_vectors(uint64_t budget, bool collect_all) const;
  Result<Rational> minimum() const;
  Result<Rational> minimum_with_budget(uint64_t budget) const;
  Result<LatticeVector> shortest_vector() const;
  Result<LatticeVector> shortest_vector_with_budget(uint64_t budget) const;
  Result<uint64_t> kissing_number() const;
  Result<uint64_t> kissing_number_with_budget(uint64_t budget) const;
  Result<std::vector<LatticeVector>> minimal_vectors(uint64_t budget) const;
  Result<std::vector<Integer>> theta_series(uint64_t max_norm, uint64_t budget) const;
  // The closest lattice vector to t (ambient coordinates); its norm is the
  // squared distance <v - t, v - t> to t itself.
  Result<LatticeVector> closest_vector(const std::vector<Rational>& target, uint64_t budget) const;
  Result<double> center_density() const;
  // Exact when rational: (lambda/4)^(n/2) / sqrt(det) squared is
  // (lambda/4)^n / det, so the value exists exactly when that is the square
  // of a rational (for every rank, odd ones included); nothing otherwise.
  Result<std::optional<Rational>> center_density_exact() const;
  Result<double> packing_density() const;
  Result<double> hermite_invariant() const;

  // Whether the memo holds a value (for tests of the set-once rule).
  bool memo_filled() const;

 private:
  struct MemoCell {
    std::mutex mutex;
    std::optional<ShortestVectorMemo> value;
  };
  Lattice(LatRatMat gram, std::optional<LatRatMat> basis)
      : gram_(std::move(gram)), basis_(std::move(basis)), memo_(std::make_unique<MemoCell>()) {}

  LatticeVector make_vector(const std::vector<Integer>& c, const LatIntMat& U, Rational norm) const;
  std::optional<std::vector<Rational>> coordinates_of(const std::vector<Integer>& coefficients) const;

  LatRatMat gram_;
  std::optional<LatRatMat> basis_;
  std::unique_ptr<MemoCell> memo_;
};

// The product of the LDL^T pivots of a square rational matrix, or its
// NotPositiveDefinite error, or the budget stop of the factorisation.
std::expected<Rational, LatticeGeometryError> gram_determinant(const LatRatMat& G);

}  // namespace tessaryn
