// GroupError: the refusals of permutations and permutation groups, codes
// "E-GRP-001" to "E-GRP-006", and the budget refusal that an admission or a
// long computation on them may meet.
//
// A value is cheap to copy (the chain cell of a group hands out copies of a
// cached refusal). `message()` is the text the user sees, the payload's
// fields in the code's catalogue form; the remediation of a code is the
// catalogue's raised text (error_catalog::remediation_for).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::group {

// The kinds of a GroupError and their payloads, in kind order.
struct GroupErrorFields {
  // E-GRP-001 to E-GRP-006 in order; Budget is a budget refusal
  // (E-BUDGET-00n), passed on unchanged.
  enum class Kind : uint8_t {
    NotAPermutation, DegreeMismatch, PointOutOfRange, EnumerationCap, BsgsDegreeLimit, ConstructorUnavailable, Budget
  };

  // The degree that was asked for and what was wrong ("image of 2 is 7,
  // which is not below 5").
  struct NotAPermutation {
    uint64_t degree;
    std::string detail;
    auto fields() const { return std::tuple(last_point(degree), std::string_view(detail)); }
    bool operator==(const NotAPermutation&) const = default;
  };
  struct DegreeMismatch {
    uint64_t left, right;
    auto fields() const { return std::tie(left, right); }
    bool operator==(const DegreeMismatch&) const = default;
  };
  struct PointOutOfRange {
    uint64_t point, degree;
    auto fields() const { return std::tuple(point, last_point(degree), degree); }
    bool operator==(const PointOutOfRange&) const = default;
  };
  // `order` is the decimal text of the exact group order.
  struct EnumerationCap {
    uint64_t cap;
    std::string order;
    auto fields() const { return std::tie(order, cap); }
    bool operator==(const EnumerationCap&) const = default;
  };
  struct BsgsDegreeLimit {
    uint64_t degree, limit;
    auto fields() const { return std::tie(degree, limit); }
    bool operator==(const BsgsDegreeLimit&) const = default;
  };
  // `name` and `reason` are static texts.
  struct ConstructorUnavailable {
    std::string name;
    uint64_t n;
    std::string reason;
    auto fields() const { return std::tie(name, n, reason); }
    bool operator==(const ConstructorUnavailable&) const = default;
  };
  using Payload = std::variant<NotAPermutation, DegreeMismatch, PointOutOfRange, EnumerationCap, BsgsDegreeLimit,
                               ConstructorUnavailable, budget::BudgetError>;

  // degree - 1, written as 0 for degree 0 (the messages name the last point).
  static uint64_t last_point(uint64_t degree) noexcept { return degree == 0 ? 0 : degree - 1; }
};

// code() is "E-GRP-00n", for a budget refusal its own "E-BUDGET-00n";
// category() that of the code's catalogue row: 0 invalid input, 2
// unsupported, 3 resource limit.
class GroupError : public error_catalog::FieldedError<GroupErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The budget refusal, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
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
