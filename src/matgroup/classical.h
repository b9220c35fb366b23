// The orders of the classical groups as exact integers, without building a
// group (the constructors GL, SL, Sp and the Singer cycle are members of
// MatGroup, matgroup/group.h), and the tests and actions that treat a
// classical group as its family, field and degree (the classical groups of
// the stabilizer layer are views on them): membership of candidate matrices
// given by element numbers, and the action on numbered non-zero vectors,
// both on the packed arithmetic of the field.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ffield/field.h"
#include "ffield/matrix.h"
#include "gfp/gfp.h"
#include "kernel/numbers.h"
#include "matgroup/errors.h"

namespace tessaryn::matgroup::detail {
class CodeField;
}

namespace tessaryn::matgroup::classical {

// |GL(n, q)| = ∏_{i=0}^{n−1} (q^n − q^i); 1 for n = 0.
Integer gl_order(const Integer& q, uint64_t n);
// |SL(n, q)| = |GL(n, q)| / (q − 1); 1 for n = 0 (the trivial group, not the
// truncated quotient 1 / (q − 1)).
Integer sl_order(const Integer& q, uint64_t n);
// |Sp(2n, q)| = q^(n²) · ∏_{i=1}^{n} (q^(2i) − 1); 1 for n = 0.
Integer sp_order(const Integer& q, uint64_t n);

enum class Family : uint8_t { GL, SL, Sp };
// The checked order of one family, as the Python functions compute it, in
// this order: q < 2 is Unsupported (name "GL", "SL" or "Sp", reason "q must
// be at least 2: …"); the matrix size (n, or 2n saturating for Sp) above 16
// is DegreeTooLarge; a q that is not a prime power is Unsupported (no field
// of that order exists); the size of the result is admitted by the budget
// (budget::check_bit_alloc).
std::expected<Integer, MatGroupError> checked_order(Family family, uint64_t q, uint64_t n);

// Membership in GL(d, q) (det ≠ 0), SL(d, q) (det = 1) or Sp(d, q) (d even,
// Mᵀ·Ω·M = Ω for Ω = [[0, I], [−I, 0]]) of the d × d matrix whose row-major
// entries are the elements of the given numbers (ffield::element_of_number,
// each below q). Made once for a scan; one call per candidate.
class FamilyTest {
 public:
  FamilyTest(Family family, const ffield::FiniteField& field, uint64_t d);
  ~FamilyTest();
  FamilyTest(const FamilyTest&) = delete;
  FamilyTest& operator=(const FamilyTest&) = delete;
  bool contains(std::span<const uint64_t> numbers);

 private:
  Family family_;
  uint64_t d_;
  std::unique_ptr<const detail::CodeField> codes_;
  std::vector<uint64_t> words_, det_, scratch_;
  // A prime field below 2^32; with h·(p − 1)² + 1 below 2^64 (h = d / 2)
  // the form test reduces each of its sums once.
  std::optional<gfp::SmallPrimeField> small_;
  bool small_sums_fit_ = false;
};

// The action v ↦ v·M on the q^d − 1 non-zero row vectors over the field:
// vector t (t = 1 … q^d − 1) has coordinate c equal to element number
// ⌊t / q^c⌋ mod q and is point t − 1 (the numbering of
// MatGroup::nonzero_vectors). q^d must fit in 64 bits.
class VectorAction {
 public:
  VectorAction(const ffield::FiniteField& field, uint64_t d);
  ~VectorAction();
  VectorAction(const VectorAction&) = delete;
  VectorAction& operator=(const VectorAction&) = delete;
  uint64_t points() const noexcept { return points_; }
  // The point of (vector t)·m for each point t − 1; m is d × d over the field.
  std::vector<uint64_t> images(const ffield::GfMatrix& m) const;

 private:
  uint64_t d_, q_, points_;
  std::unique_ptr<const detail::CodeField> codes_;
};

}  // namespace tessaryn::matgroup::classical
