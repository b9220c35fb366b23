// The classical groups GL(n, q), SL(n, q) and Sp(2n, q) over any GF(q)
// (`MatrixGroup`): a kind, a field and a degree d, never a list of elements;
// a view on the classical groups of src/matgroup (matgroup/classical.h)
// with the limits, refusals and texts of the stabilizer layer. The order is
// the closed-form product of src/matgroup (admitted by the budget first);
// membership is a determinant or form test; the element list scans all
// q^(d²) candidate matrices with the family test of src/matgroup and the
// permutation action on the q^d − 1 non-zero row vectors uses its vector
// action; both refuse above a cap. Field
// elements are numbered as everywhere else (ffield::element_of_number: the
// base-p digits of the number are the coefficients, lowest first).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "ffield/field.h"
#include "ffield/matrix.h"
#include "group/group_error.h"
#include "group/perm_group.h"
#include "kernel/numbers.h"
#include "stabilizer/errors.h"

namespace tessaryn::stabilizer {

enum class MatrixGroupKind : uint8_t { GL = 0, SL = 1, Sp = 2 };

// The default candidate cap of the element list.
inline constexpr uint64_t STABILIZER_MAX_MATRIX_ENUMERATION = uint64_t{1} << 20;
// Any larger cap is lowered to this one: the list itself must fit in memory.
inline constexpr uint64_t kMaxMatrixEnumeration = uint64_t{1} << 22;

class MatrixGroup {
 public:
  // DimensionMismatch for n = 0 ("build a linear group").
  static std::expected<MatrixGroup, StabilizerError> classical(MatrixGroupKind kind, const ffield::FiniteField& field,
                                                               uint64_t n);
  static std::expected<MatrixGroup, StabilizerError> general_linear(const ffield::FiniteField& field, uint64_t n);
  static std::expected<MatrixGroup, StabilizerError> special_linear(const ffield::FiniteField& field, uint64_t n);
  // Degree 2n; DimensionMismatch ("build a symplectic group") for n = 0 and
  // for n whose 2n does not fit in 64 bits.
  static std::expected<MatrixGroup, StabilizerError> symplectic(const ffield::FiniteField& field, uint64_t n);

  const ffield::FiniteField& field() const noexcept { return field_; }
  uint64_t degree() const noexcept { return degree_; }
  MatrixGroupKind kind() const noexcept { return kind_; }
  // "GL", "SL", "Sp".
  const char* kind_text() const noexcept;
  // "GL(3, 2)": kind, degree, field order.
  std::string text() const;

  // The exact order. Its size (about d²·log₂ q bits) and the work of the
  // product are admitted by the budget first; a refusal is answered as the
  // budget stop, carrying it.
  std::expected<Integer, StabilizerError> order() const;
  // FieldMismatch, then DimensionMismatch ("matrix-group membership"), then
  // the test of the kind; a singular matrix is false, not an error.
  std::expected<bool, StabilizerError> contains(const ffield::GfMatrix& m) const;
  // The members among the q^(d²) candidates, in increasing candidate number
  // (entry c = row·d + column is element ⌊idx / q^c⌋ mod q). The cap is
  // lowered to kMaxMatrixEnumeration; EnumerationTooLarge (q^(d²), cap)
  // before any work when the candidates exceed it. Polls the budget.
  std::expected<std::vector<ffield::GfMatrix>, StabilizerError> elements_with_cap(uint64_t cap) const;
  std::expected<std::vector<ffield::GfMatrix>, StabilizerError> elements() const;
  // The action v ↦ v·M on the non-zero row vectors (vector u = 1 … q^d − 1
  // has coordinate c equal to element ⌊u / q^c⌋ mod q and is point u − 1),
  // generated greedily by elements not yet generated. EnumerationTooLarge
  // (q^d − 1, 256) first when the points exceed the permutation layer's
  // limit; then the element list's refusals.
  std::expected<group::PermutationGroup, StabilizerError> permutation_action() const;

 private:
  MatrixGroup(ffield::FiniteField field, uint64_t degree, MatrixGroupKind kind)
      : field_(std::move(field)), degree_(degree), kind_(kind) {}
  // Membership of a matrix already known to be d × d over the field.
  std::expected<bool, StabilizerError> member(const ffield::GfMatrix& m) const;
  ffield::FiniteField field_;
  uint64_t degree_ = 1;
  MatrixGroupKind kind_ = MatrixGroupKind::GL;
};

namespace matrix_group {
// The q elements in the shared numbering; EnumerationTooLarge ("GF(p^k)",
// 2^20) when q does not fit in 64 bits.
std::expected<std::vector<ffield::GfElement>, StabilizerError> field_elements(const MatrixGroup& g);
// A refusal of the permutation layer: its budget stop passed on as the
// budget stop, anything else as Internal naming it.
StabilizerError permutation_refusal(const group::GroupError& e);
}  // namespace matrix_group

}  // namespace tessaryn::stabilizer
