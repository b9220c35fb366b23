// Permutations of the points 0..degree-1 (`Permutation`).
//
// Conventions of the whole group folder:
// - points are 0-based; only `from_cycles_one_based` reads 1-based input;
// - composition is left to right: p.compose(q) applies p first, then q, so
//   (p·q)(i) = q(p(i)).
//
// A permutation owns its image list (entry i is the image of i); the degree
// is the list's length, and degree 0 (the empty permutation) is valid.
// Every constructor checks that the list is a bijection, so every value is
// valid. Equality and ordering are those of the image lists (lexicographic,
// a shorter list before a longer one with the same prefix).
//
// Constructors that allocate a degree-sized array ask the budget first
// (8 bytes per point): a degree that cannot be held is refused with a
// GroupError of kind Budget instead of exhausting memory.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "group/group_error.h"
#include "kernel/numbers.h"

namespace tessaryn::group {

class Permutation {
 public:
  // The permutation of degree 0.
  Permutation() = default;

  // Validates `images` (consumed either way): the first position whose image
  // is not below the length, or repeats an earlier image, fails with
  // NotAPermutation ("image of {i} is {c}, which is not below {n}" /
  // "{c} is the image of two different points"); at one position the range
  // test comes first.
  static std::expected<Permutation, GroupError> from_images(std::vector<uint64_t> images);
  // 0-based disjoint cycles on `degree` points; points not named are fixed;
  // empty cycles are skipped. A point not below the degree, or named twice
  // anywhere, fails with NotAPermutation.
  static std::expected<Permutation, GroupError> from_cycles(uint64_t degree,
                                                            const std::vector<std::vector<uint64_t>>& cycles);
  // The same from cycles on 1..=degree (a point 0 or above the degree fails
  // first); a repeated point is reported under its 0-based number.
  static std::expected<Permutation, GroupError> from_cycles_one_based(
      uint64_t degree, const std::vector<std::vector<uint64_t>>& cycles);
  // The identity of `degree` points, after the budget admits the array.
  static std::expected<Permutation, GroupError> identity(uint64_t degree);
  // The identity of a degree the caller already holds an array of (no
  // admission).
  static Permutation identity_of(uint64_t degree);
  // Takes `images` as they are: the caller guarantees a bijection of
  // 0..size-1 (results of arithmetic on valid permutations).
  static Permutation from_trusted(std::vector<uint64_t> images) noexcept;

  uint64_t degree() const noexcept { return images_.size(); }
  std::span<const uint64_t> images() const noexcept { return images_; }
  // The image of `point`, which the caller keeps below the degree.
  uint64_t operator[](uint64_t point) const noexcept { return images_[point]; }

  // The image of `point`; PointOutOfRange when it is not below the degree.
  std::expected<uint64_t, GroupError> apply(uint64_t point) const;
  // self first, then other; DegreeMismatch (self's degree, other's) when the
  // degrees differ (never padded).
  std::expected<Permutation, GroupError> compose(const Permutation& other) const;
  // compose for operands of one degree (the caller guarantees it).
  Permutation then(const Permutation& other) const;
  Permutation inverse() const;
  // The same permutation on `degree` points, the added points fixed;
  // DegreeMismatch (current, requested) for a smaller degree; admitted.
  std::expected<Permutation, GroupError> extend_degree(uint64_t degree) const;
  // Any signed power; a negative exponent powers the inverse, the magnitude
  // taken unsigned (so -2^63 is fine). O(degree · log |e|).
  Permutation pow(int64_t exponent) const;

  bool is_identity() const noexcept;
  // The moved points, ascending.
  std::vector<uint64_t> support() const;
  // The cycles of length >= 2, each from its least point in walk order, in
  // ascending order of their least points.
  std::vector<std::vector<uint64_t>> cycles() const;
  // All cycle lengths, fixed points included, descending; they sum to the
  // degree.
  std::vector<uint64_t> cycle_type() const;
  // The multiplicative order, exact at any degree.
  Integer order() const;
  // +1 for an even permutation, -1 for an odd one.
  int sign() const;
  bool is_even() const { return sign() > 0; }
  // Disjoint-cycle notation "(0 1 2)(3 4)"; "()" without non-trivial cycles.
  std::string fmt_cycles() const;

  friend bool operator==(const Permutation&, const Permutation&) = default;
  friend std::strong_ordering operator<=>(const Permutation& a, const Permutation& b) noexcept;

 private:
  explicit Permutation(std::vector<uint64_t> images) noexcept : images_(std::move(images)) {}
  std::vector<uint64_t> images_;
};

}  // namespace tessaryn::group
