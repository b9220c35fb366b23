// The conjugacy classes of a permutation group (`ConjugacyClasses`), found
// by listing every element and taking the orbits of the group acting on
// itself by conjugation, with the class questions character tables ask: the
// class of an element, inverse classes, class members and the class
// multiplication coefficients and matrices.
//
// The whole group is held as a sorted list of elements, so construction is
// capped on |G| (the order itself stays exact at any size). Classes are
// ordered by (element order, size, representative), the representative
// being the lexicographically smallest member, so class 0 is the identity
// class and the numbering does not depend on the generators. Products are
// left to right, as for permutations. Listing and conjugation poll the
// budget; a stop is CharacterError::Budget and nothing partial is kept.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "character/character_error.h"
#include "group/perm_group.h"
#include "group/permutation.h"
#include "kernel/numbers.h"

namespace tessaryn::character {

struct ConjugacyClass {
  group::Permutation representative;  // the lexicographically smallest member
  uint64_t size = 0;
  uint64_t element_order = 0;
  Integer centraliser_order;  // |G| / size
};

class ConjugacyClasses {
 public:
  // In this order: ClassCapCeiling above kMaxClassCap; the chain's refusal
  // (wrapped); ClassCap when |G| > cap; then the partition.
  static std::expected<ConjugacyClasses, CharacterError> of_with_cap(const group::PermutationGroup& group,
                                                                     uint64_t cap);

  uint64_t degree() const noexcept { return degree_; }
  const Integer& order() const noexcept { return order_; }
  uint64_t exponent() const noexcept { return exponent_; }
  uint64_t count() const noexcept { return classes_.size(); }
  const std::vector<ConjugacyClass>& classes() const noexcept { return classes_; }
  std::vector<uint64_t> sizes() const;
  std::vector<uint64_t> element_orders() const;

  // ClassIndex (i, count) out of range.
  std::expected<const ConjugacyClass*, CharacterError> class_at(uint64_t i) const;
  std::expected<uint64_t, CharacterError> inverse_class(uint64_t i) const;
  // The members of class i, sorted ascending.
  std::expected<std::vector<group::Permutation>, CharacterError> class_elements(uint64_t i) const;
  // Group(DegreeMismatch) for another degree; NotInGroup for a non-member.
  std::expected<uint64_t, CharacterError> class_of(const group::Permutation& element) const;
  // a_ijk: pairs (x, y) in K_i × K_j with x·y = g_k; ClassIndex names the
  // first bad index of i, j, k.
  std::expected<uint64_t, CharacterError> multiplication_coefficient(uint64_t i, uint64_t j, uint64_t k) const;
  // M_k with M_k[i][j] = a_kij. Polls the budget.
  std::expected<std::vector<std::vector<uint64_t>>, CharacterError> multiplication_matrix(uint64_t k) const;

 private:
  ConjugacyClasses() = default;
  // The index of p in the sorted element list, or -1.
  int64_t index_of(const group::Permutation& p) const;

  uint64_t degree_ = 0;
  Integer order_;
  uint64_t exponent_ = 1;
  std::vector<group::Permutation> elements_;
  std::vector<uint32_t> class_of_;
  std::vector<ConjugacyClass> classes_;
  std::vector<std::vector<uint32_t>> members_;
  std::vector<uint64_t> inverse_;
};

}  // namespace tessaryn::character
