// Finitely generated abelian groups (free rank and invariant factors) and
// the integer-lattice tools behind abelian invariants and cohomology: the
// structure of a quotient of two lattices and generators of the kernel of an
// integer map into a product of cyclic groups.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fpgroup/fp_error.h"
#include "kernel/numbers.h"

namespace tessaryn::fpgroup {

// Z^free_rank + Z/d1 + ... + Z/dt with each d >= 2 dividing the next.
struct AbelianInvariants {
  std::vector<Integer> torsion;
  uint64_t free_rank = 0;

  // Nothing exactly when free_rank > 0 (a proof that the group is
  // infinite); otherwise the product of the torsion factors.
  std::optional<Integer> order() const;
  bool is_trivial() const noexcept { return free_rank == 0 && torsion.empty(); }
  // "0", or "Z", "Z^n" and "Z/d" parts joined by " + ".
  std::string fmt() const;

  friend bool operator==(const AbelianInvariants&, const AbelianInvariants&) = default;
};

namespace abelian {

using Vector = std::vector<Integer>;

// The c unit vectors of length c.
std::vector<Vector> unit_rows(uint64_t c);

// A basis of the lattice spanned by `rows` (each of length n) in Hermite
// echelon form, with the pivot column of each basis row.
std::expected<std::pair<std::vector<Vector>, std::vector<uint64_t>>, FpGroupError> echelon_basis(
    const std::vector<Vector>& rows, uint64_t n);

// The structure of L(K) / L(S) in Z^n; L(S) must lie inside L(K).
std::expected<AbelianInvariants, FpGroupError> quotient_invariants(uint64_t n, const std::vector<Vector>& kernel,
                                                                   const std::vector<Vector>& sub);

// Generators of { x in Z^c : x . A = 0 modulo m_j in every column j }, A
// given by its c rows of length d; a modulus 0 demands exact 0.
std::expected<std::vector<Vector>, FpGroupError> kernel_mod(const std::vector<Vector>& a, uint64_t c, uint64_t d,
                                                            const Vector& moduli);
// The same lattice, 64 columns at a time, entries kept below the lcm of the
// moduli between blocks. Polls the budget per block.
std::expected<std::vector<Vector>, FpGroupError> blocked_kernel_mod(const std::vector<Vector>& a, uint64_t c,
                                                                    uint64_t d, const Vector& moduli);

}  // namespace abelian

}  // namespace tessaryn::fpgroup
