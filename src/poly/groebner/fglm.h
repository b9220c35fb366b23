// FGLM: the change of a reduced grevlex Gröbner basis of a zero-dimensional
// ideal into its reduced basis under another order (lex, or grlex), by
// linear algebra in the quotient ring.
//
// The candidates (monomials reachable from 1 by multiplying new standard
// monomials by one variable) are examined in increasing target order; each
// candidate's normal form modulo the grevlex basis is written in the
// coordinates of the grevlex normal set and tested for dependence on the
// coordinates of the new standard monomials found so far. A dependence is a
// new lex basis element. Normal forms of candidates are formed from their
// parent's coordinates and the normal forms of the products of one variable
// with one standard monomial (each computed once).
//
// The conversion gives up (answers nothing; the caller takes the direct
// road in the target order) when the normal set is not closed by degree 50, when more than
// D·(n + 2) + 200 candidates are popped (D the dimension of the quotient),
// or when fewer than D new standard monomials are found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "poly/groebner/gbpoly.h"
#include "poly/groebner/reduce.h"

namespace tessaryn::groebner::fglm {

struct ExponentsHash {
  std::size_t operator()(const Exponents& e) const noexcept;
};
using MonomialIndex = std::unordered_map<Exponents, std::size_t, ExponentsHash>;

// For every slot i < n, some non-zero polynomial has a grevlex leading
// monomial that is a pure power of x_i. True for n = 0; false for an empty
// basis otherwise.
bool is_zero_dimensional(std::span<const GbPoly> basis, std::size_t n);

// The standard monomials of a grevlex basis, ascending under GrevLex;
// nothing when degree 50 still has standard monomials.
GbResult<std::optional<std::vector<Exponents>>> normal_set(std::span<const GbPoly> basis, std::size_t n);

// Appends every exponent vector of total degree d in n variables (the entry
// at each position runs 0, 1, ..., the remaining degree; the last position
// takes the rest).
void monomials_of_degree(uint32_t d, std::size_t n, std::vector<Exponents>& out);

// The coordinate vector of a reduced polynomial (terms outside the index
// are ignored).
std::vector<Rational> coordinates(const GbPoly& reduced, const MonomialIndex& index, std::size_t D);

// Each element divided by `divisor` (which must not be zero).
std::vector<Rational> div_by_scalar(std::span<const Rational> v, const Rational& divisor);

// The dependency test of the conversion: vectors of dimension D are
// inserted one by one while they are independent. Independence is decided
// modulo a word-size prime (independent there means independent over ℚ); a
// vector dependent modulo the prime is solved exactly over ℚ on the prime's
// pivot coordinates and the solution checked on every coordinate, so every
// answer is exact (a failed check means the prime was unlucky: the vector is
// inserted and the prime replaced).
class DependencyTracker {
 public:
  explicit DependencyTracker(std::size_t dimension);
  DependencyTracker(DependencyTracker&&) noexcept;
  DependencyTracker& operator=(DependencyTracker&&) noexcept;
  ~DependencyTracker();
  // Nothing when v is independent of the vectors inserted so far (it is then
  // inserted); otherwise the coefficients r, one per inserted vector in
  // insertion order, with v = Σ r_k · (k-th inserted vector).
  std::optional<std::vector<Rational>> reduce_or_insert(std::vector<Rational> v);
  std::size_t inserted() const noexcept;
  std::size_t dimension() const noexcept;

  struct Impl;
  Impl& impl() noexcept { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The reduced lex basis of the ideal of a reduced grevlex basis in n
// variables (n < 2: the input unchanged), or nothing when the conversion
// gives up.
GbResult<std::optional<std::vector<GbPoly>>> grevlex_to_lex(std::span<const GbPoly> basis, std::size_t n);
// The same for any target order: the reduced basis under `target` (a
// GrevLex target, or n < 2, answers the input unchanged).
GbResult<std::optional<std::vector<GbPoly>>> grevlex_to(std::span<const GbPoly> basis, std::size_t n,
                                                        MonomialOrder target);

}  // namespace tessaryn::groebner::fglm
