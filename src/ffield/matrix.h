// Dense matrices over a finite field (`GfMatrix`) and their linear algebra.
//
// A matrix holds its field and one FLINT matrix chosen by the field's degree
// k and never changed: an nmod_mat modulo p for k = 1 (the Prime form), an
// fq_nmod_mat in the field's context for k > 1 (the Extension form). Entries
// are always reduced; at this interface an entry is a GfElement
// (ffield/field.h). Every operation that takes two matrices first requires
// the same field (FieldMismatch with the two field texts).
//
// Memory admission (`check_budget`) runs before every allocating operation
// except zeros_unchecked, zeros_polled, clone, neg and transpose (and their
// checked forms): a shape with a dimension of 2^63 or more or more than
// 2^32 entries is refused with DimensionTooLarge; otherwise rows·cols·s + 8·rows bytes (s = 8 for k = 1,
// 8k + 48 for k > 1), summed over the operation's shapes, go to the budget
// (budget::check_alloc_bytes), and also to a fixed ceiling of 2^36 bytes on
// systems where the budget knows no memory size. A refusal fails the
// operation with the Stop kind carrying it (also left in the thread's
// pending-refusal slot). Nothing is allocated before the checks pass, so
// FLINT never meets a shape it would abort on.
//
// Stopping. Large work polls the budget (budget/budget.h) and fails with
// the Stop kind carrying the refusal (also left pending): over a prime field the
// eliminations and products of at least about 10^9 entry updates, over an
// extension field the allocation, copy and entry-wise operations of at
// least 2^19 entries, the characteristic polynomial (by a polled reduction
// to Hessenberg form) and, where FLINT's blocked algorithms are several
// times faster than any elimination that could poll, the eliminations and
// products of at least about 2^22 weighted entry updates, which run as
// FLINT's calls in a child process that is ended on a stop
// (flint/isolated.h). The answers are FLINT's in every case.
//
// Rows, columns and results are 0-based; solve and nullspace work on column
// vectors (A·X = B, A·x = 0). Operations return new matrices and leave their
// operands unchanged; only set_entry / set_entry_raw change a matrix.
// Matrices are plain values used by one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ffield/errors.h"
#include "ffield/field.h"

namespace tessaryn::ffield {

// The most entries a matrix may have.
inline constexpr uint64_t kMaxMatrixEntries = uint64_t{1} << 32;
// The byte ceiling of admission where the budget knows no memory size.
inline constexpr uint64_t kFallbackByteCeiling = uint64_t{1} << 36;

struct GfRref;

class GfMatrix {
 public:
  GfMatrix(const GfMatrix& other);
  GfMatrix& operator=(const GfMatrix& other);
  GfMatrix(GfMatrix&&) noexcept;
  GfMatrix& operator=(GfMatrix&&) noexcept;
  ~GfMatrix();

  // Admission of the given shapes for a field of degree k (see above).
  static std::expected<void, FiniteFieldError> check_budget(uint32_t k, std::initializer_list<Shape> shapes);

  // The rows × cols zero matrix, admitted.
  static std::expected<GfMatrix, FiniteFieldError> zeros(const FiniteField& field, uint64_t rows, uint64_t cols);
  // The same without admission: the caller guarantees a shape that exists.
  static GfMatrix zeros_unchecked(const FiniteField& field, uint64_t rows, uint64_t cols);
  // zeros_unchecked with the budget polled while the entries of a large
  // extension matrix are initialised (each is an allocation); a stop frees
  // what was made and fails as checked_rank's does.
  static std::expected<GfMatrix, FiniteFieldError> zeros_polled(const FiniteField& field, uint64_t rows,
                                                                uint64_t cols);
  static std::expected<GfMatrix, FiniteFieldError> identity(const FiniteField& field, uint64_t n);
  // Row-major entries: admission, then exactly rows·cols entries (else
  // DimensionMismatch "fill" with (count, 1)), then MalformedElement for the
  // first entry with more than k coefficients. Entries are written as given
  // (normalised elements).
  static std::expected<GfMatrix, FiniteFieldError> from_flat(const FiniteField& field, uint64_t rows, uint64_t cols,
                                                             std::span<const GfElement> entries);
  // Row-major constants, each reduced mod p.
  static std::expected<GfMatrix, FiniteFieldError> from_flat_u64(const FiniteField& field, uint64_t rows,
                                                                 uint64_t cols, std::span<const uint64_t> values);

  GfMatrix clone() const { return *this; }
  // The copy, polled as zeros_polled is for a large extension matrix.
  std::expected<GfMatrix, FiniteFieldError> checked_clone() const;

  uint64_t rows() const noexcept { return rows_; }
  uint64_t cols() const noexcept { return cols_; }
  Shape shape() const noexcept { return {rows_, cols_}; }
  const FiniteField& field() const noexcept { return field_; }

  // IndexOutOfBounds for i >= rows or j >= cols.
  std::expected<GfElement, FiniteFieldError> entry(uint64_t i, uint64_t j) const;
  GfElement entry_unchecked(uint64_t i, uint64_t j) const;
  // All entries, row-major.
  std::vector<GfElement> entries() const;
  // One u64 per entry, row-major; none when some entry is not in GF(p).
  std::optional<std::vector<uint64_t>> to_prime_entries() const;
  // Bounds first, then MalformedElement for more than k coefficients.
  std::expected<void, FiniteFieldError> set_entry(uint64_t i, uint64_t j, const GfElement& value);
  // Writes the coefficients as they are; in the Prime form a list that does
  // not hold exactly one coefficient writes 0.
  void set_entry_raw(uint64_t i, uint64_t j, std::span<const uint64_t> coeffs);

  bool is_zero() const;
  // False for different fields or shapes; never an error.
  bool eq(const GfMatrix& other) const;
  friend bool operator==(const GfMatrix& a, const GfMatrix& b) { return a.eq(b); }

  std::expected<GfMatrix, FiniteFieldError> add(const GfMatrix& other) const;
  std::expected<GfMatrix, FiniteFieldError> sub(const GfMatrix& other) const;
  std::expected<GfMatrix, FiniteFieldError> mul(const GfMatrix& other) const;
  GfMatrix neg() const;
  // neg, polled for a large extension matrix (a stop fails as checked_rank's
  // does); add, sub and scalar_mul poll the same way.
  std::expected<GfMatrix, FiniteFieldError> checked_neg() const;
  std::expected<GfMatrix, FiniteFieldError> scalar_mul(const GfElement& c) const;
  GfMatrix transpose() const;
  // The transpose, with the budget polled for a matrix whose elimination is
  // polled over a prime field or a large extension matrix (a stop fails as
  // checked_rank's does).
  std::expected<GfMatrix, FiniteFieldError> checked_transpose() const;
  // A^e by squaring from the lowest bit; e = 0 gives the identity. A must
  // be square (the errors are those of identity and mul).
  std::expected<GfMatrix, FiniteFieldError> power(uint64_t e) const;
  // Each entry padded with zeros to k coefficients, row-major.
  std::vector<uint64_t> entry_key() const;
  // Each distinct matrix of the levels once, in order of first appearance.
  static std::vector<GfMatrix> distinct_matrices(const FiniteField& field,
                                                 std::span<const std::vector<GfMatrix>> levels);
  // "GfMatrix 2x2 over GF(3)\n  [1, 0]\n  [0, 1]\n".
  std::string text() const;

  // --- linear algebra ---
  uint64_t rank() const;
  // The rank, with the budget polled for a large matrix (see Stopping); a
  // stop fails with the Stop kind carrying the refusal. rref, determinant,
  // charpoly, nullspace, solve, inverse and mul stop the same way.
  std::expected<uint64_t, FiniteFieldError> checked_rank() const;
  // R = U·A in reduced row echelon form, from the reduction of [A | I].
  std::expected<GfRref, FiniteFieldError> rref() const;
  // NotSquare "determinant". The 0×0 determinant is 1.
  std::expected<GfElement, FiniteFieldError> determinant() const;
  // det(x·I − A), lowest coefficient first, monic, n + 1 entries; NotSquare
  // "charpoly".
  std::expected<std::vector<GfElement>, FiniteFieldError> charpoly() const;
  // cols × d, its columns a basis of {x : A·x = 0}.
  std::expected<GfMatrix, FiniteFieldError> nullspace() const;
  // One X with A·X = B (cols × B.cols); Inconsistent when there is none.
  std::expected<GfMatrix, FiniteFieldError> solve(const GfMatrix& rhs) const;
  // NotSquare "inverse", then admission, then Singular.
  std::expected<GfMatrix, FiniteFieldError> inverse() const;

  // The FLINT matrix: an `nmod_mat_struct*` (Prime form) or an
  // `fq_nmod_mat_struct*` (Extension form), for .cpp files that include
  // FLINT.
  void* flint_matrix() noexcept;
  const void* flint_matrix() const noexcept;

 private:
  struct Storage;
  struct Unallocated {};
  GfMatrix(FiniteField field, uint64_t rows, uint64_t cols);
  // The extension form's matrix left uninitialised (ext_live false).
  GfMatrix(FiniteField field, uint64_t rows, uint64_t cols, Unallocated);
  std::expected<void, FiniteFieldError> same_field_as(const GfMatrix& other) const;
  // The determinant of a square extension matrix by FLINT's LU on a copy.
  GfElement fq_determinant() const;
  FiniteField field_;
  uint64_t rows_ = 0;
  uint64_t cols_ = 0;
  std::unique_ptr<Storage> s_;
};

// The reduced row echelon form of an m × n matrix A.
struct GfRref {
  GfMatrix matrix;                // R, m × n
  GfMatrix transform;             // U, m × m, invertible, U·A = R
  std::vector<uint64_t> pivots;   // the first non-zero column of each non-zero row of R
  uint64_t rank = 0;              // pivots.size()
};

}  // namespace tessaryn::ffield
