// Packed matrices over GF(q) for the matrix-group algorithms (internal to
// src/matgroup).
//
// The stabilizer chain, the orbit searches and the permutation actions
// multiply many small matrices (degree at most 16); a GfMatrix product goes
// through memory admission and a FLINT allocation each time, which costs
// more than the arithmetic. Here a matrix is a flat row-major array of
// words, `width()` words per entry, and the arithmetic is one of three kinds
// chosen by the field once:
//
// - Prime (GF(p), any p below 2^64): an entry is its residue (width 1);
// - Table (GF(p^k), k > 1, q <= 2^16): an entry is its number t in the
//   element numbering of matgroup::field_elements (the base-p digits of t
//   are its coefficients, lowest first; width 1), multiplied through
//   logarithm tables of a primitive element, added digit-wise (XOR over
//   characteristic 2, an addition table for q <= 256, Zech logarithms
//   above);
// - Poly (larger extension fields): an entry is its k coefficients, zero
//   padded (width k, the layout of GfMatrix::entry_key), multiplied with
//   FLINT's fq_nmod in the field's context.
//
// In every kind equal entries have equal words, so equal matrices have equal
// word arrays: hashing and comparing words is comparing matrices. The zero
// entry is all zero words; the entry 1 is the word 1 followed by zeros.
//
// A CodeField is immutable once made and may be shared by threads.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "ffield/errors.h"
#include "ffield/field.h"
#include "ffield/matrix.h"

namespace tessaryn::matgroup::detail {

using Word = uint64_t;
using Words = std::vector<Word>;

class CodeField {
 public:
  enum class Kind : uint8_t { Prime, Table, Poly };
  // The largest extension field whose arithmetic runs on tables.
  static constexpr uint64_t kMaxTableOrder = 65536;

  explicit CodeField(const ffield::FiniteField& field);

  const ffield::FiniteField& field() const noexcept { return field_; }
  Kind kind() const noexcept { return kind_; }
  // Words per entry.
  uint32_t width() const noexcept { return width_; }

  // --- entries (each `width()` words) ---
  bool entry_is_zero(const Word* e) const noexcept;
  bool entry_is_one(const Word* e) const noexcept;
  void set_zero(Word* e) const noexcept;
  void set_one(Word* e) const noexcept;
  // out = a·b, out = a + b, out = a − b, out = a^-1 (a non-zero). `out` may
  // alias an operand.
  void mul(const Word* a, const Word* b, Word* out) const;
  void add(const Word* a, const Word* b, Word* out) const;
  void sub(const Word* a, const Word* b, Word* out) const;
  void inv(const Word* a, Word* out) const;
  // An element's words and back.
  void encode_element(const ffield::GfElement& e, Word* out) const;
  ffield::GfElement decode_element(const Word* e) const;
  // The words of element number t (ffield::element_of_number, t < q), and
  // the number of an entry.
  void encode_number(uint64_t t, Word* out) const;
  uint64_t number_of(const Word* e) const;

  // --- matrices (row-major; rows·cols·width words) ---
  // out (rows × cols) = a (rows × inner) · b (inner × cols); `out` must not
  // alias an operand.
  void mul(const Word* a, const Word* b, Word* out, uint64_t rows, uint64_t inner, uint64_t cols) const;
  Words mul(const Words& a, const Words& b, uint64_t rows, uint64_t inner, uint64_t cols) const;
  bool is_identity(const Word* a, uint64_t n) const noexcept;
  Words identity(uint64_t n) const;
  Words zeros(uint64_t rows, uint64_t cols) const { return Words(rows * cols * width_, 0); }
  // Row r of an n-column matrix, as 1 × n words.
  std::span<const Word> row(const Words& m, uint64_t r, uint64_t n) const noexcept {
    return {m.data() + r * n * width_, n * width_};
  }
  // The smallest r with row r ≠ e_r (n × n), or n when there is none.
  uint64_t first_moved_row(const Word* a, uint64_t n) const noexcept;

  // A GfMatrix over this field (the caller checks the field) as words.
  Words encode(const ffield::GfMatrix& m) const;
  // Words as a GfMatrix (memory admission of GfMatrix applies).
  std::expected<ffield::GfMatrix, ffield::FiniteFieldError> decode(const Word* a, uint64_t rows, uint64_t cols) const;
  std::expected<ffield::GfMatrix, ffield::FiniteFieldError> decode(const Words& a, uint64_t rows,
                                                                   uint64_t cols) const {
    return decode(a.data(), rows, cols);
  }

  struct Tables;

 private:
  ffield::FiniteField field_;
  Kind kind_ = Kind::Prime;
  uint32_t width_ = 1;
  uint64_t p_ = 2;
  std::shared_ptr<const Tables> tables_;
};

// A set of word vectors of one length, numbered in insertion order, with a
// hash index: the points of an orbit. Lookup and insertion are one probe
// sequence on a hash of the words.
class VectorSet {
 public:
  explicit VectorSet(uint64_t words_per_vector = 1) : len_(words_per_vector) {}
  uint64_t size() const noexcept { return count_; }
  uint64_t words_per_vector() const noexcept { return len_; }
  const Word* at(uint64_t i) const noexcept { return data_.data() + i * len_; }
  std::span<const Word> span_at(uint64_t i) const noexcept { return {at(i), len_}; }
  // The number of `v`, or -1.
  int64_t find(const Word* v) const noexcept;
  // Appends `v` (which must not be present) and returns its number.
  uint64_t insert(const Word* v);
  void clear() noexcept;
  uint64_t bytes() const noexcept { return data_.capacity() * 8 + slots_.capacity() * 4; }

 private:
  uint64_t hash(const Word* v) const noexcept;
  void grow();
  uint64_t len_;
  uint64_t count_ = 0;
  std::vector<Word> data_;
  std::vector<uint32_t> slots_;  // 0 empty, else number + 1
};

}  // namespace tessaryn::matgroup::detail
