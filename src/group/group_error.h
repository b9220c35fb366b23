// GroupError: the refusals of permutations and permutation groups, codes
// "E-GRP-001" to "E-GRP-006", and the budget refusal that an admission or a
// long computation on them may meet.
//
// A value is cheap to copy (the chain cell of a group hands out copies of a
// cached refusal). `message()` is the text the user sees; the remediation of
// a code is the catalogue's raised text (error_catalog::remediation_for).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::group {

class GroupError {
 public:
  enum class Kind : uint8_t {
    NotAPermutation,         // E-GRP-001
    DegreeMismatch,          // E-GRP-002
    PointOutOfRange,         // E-GRP-003
    EnumerationCap,          // E-GRP-004
    BsgsDegreeLimit,         // E-GRP-005
    ConstructorUnavailable,  // E-GRP-006
    Budget,                  // a budget refusal (E-BUDGET-00x), passed on unchanged
  };

  // The degree that was asked for and what was wrong ("image of 2 is 7,
  // which is not below 5").
  static GroupError not_a_permutation(uint64_t degree, std::string detail);
  static GroupError degree_mismatch(uint64_t left, uint64_t right);
  static GroupError point_out_of_range(uint64_t point, uint64_t degree);
  // `order` is the decimal text of the exact group order.
  static GroupError enumeration_cap(uint64_t cap, std::string order);
  static GroupError bsgs_degree_limit(uint64_t degree, uint64_t limit);
  // `name` and `reason` are static texts.
  static GroupError constructor_unavailable(std::string_view name, uint64_t n, std::string_view reason);
  static GroupError budget(budget::BudgetError refusal);

  Kind kind() const noexcept { return kind_; }
  // "E-GRP-00n"; for a budget refusal its own "E-BUDGET-00n".
  std::string_view code() const noexcept;
  // The category of the code's catalogue row: 0 invalid input, 2
  // unsupported, 3 resource limit.
  int category() const noexcept;
  std::string message() const;
  // The budget refusal, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept {
    return budget_ ? &*budget_ : nullptr;
  }

  // Fields, by kind: NotAPermutation (a = degree, text = detail);
  // DegreeMismatch (a = left, b = right); PointOutOfRange (a = point,
  // b = degree); EnumerationCap (a = cap, text = order); BsgsDegreeLimit
  // (a = degree, b = limit); ConstructorUnavailable (a = n, name, text =
  // reason).
  uint64_t a() const noexcept { return a_; }
  uint64_t b() const noexcept { return b_; }
  const std::string& text() const noexcept { return text_; }

  friend bool operator==(const GroupError&, const GroupError&) = default;

 private:
  GroupError(Kind k) noexcept : kind_(k) {}  // NOLINT(implicit)
  Kind kind_;
  uint64_t a_ = 0;
  uint64_t b_ = 0;
  std::string text_;
  std::string name_;
  std::optional<budget::BudgetError> budget_;
};

}  // namespace tessaryn::group

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::group::GroupError::Kind> {
  static constexpr std::string_view codes[] = {"E-GRP-001", "E-GRP-002", "E-GRP-003", "E-GRP-004", "E-GRP-005",
                                               "E-GRP-006", ""};
};

namespace tessaryn::group {

// Admission of an array of `count` 64-bit words about to be allocated for a
// permutation or a per-point table: the budget's check_alloc_bytes of
// 8·count bytes (saturating), as a GroupError of Kind::Budget on refusal.
std::optional<GroupError> admit_words(uint64_t count);

}  // namespace tessaryn::group
