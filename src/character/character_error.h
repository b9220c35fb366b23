// CharacterError: the one error family of conjugacy classes and character
// tables ("E-CHAR-001" to "E-CHAR-009"), the errors of the layers beneath
// carried inside it unchanged (permutation groups, number fields, finite
// fields), and a budget stop passed on as it is. The limit constants of the
// area live here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "ffield/errors.h"
#include "group/group_error.h"
#include "nfield/field.h"

namespace tessaryn::character {

// Cap on |G| for conjugacy classes when the caller gives none.
inline constexpr uint64_t kDefaultClassCap = 20000;
// Hard ceiling on any class cap.
inline constexpr uint64_t kMaxClassCap = 200000;
// Cap on |G| for a character table when the caller gives none.
inline constexpr uint64_t kDefaultTableCap = 5000;
// Ceiling on phi(exp G), the degree of the field of character values.
inline constexpr uint64_t kMaxExponentFieldDegree = 256;

class CharacterError {
 public:
  enum class Kind : uint8_t {
    Group,                 // the wrapped GroupError's code
    NumberField,           // the wrapped NumberFieldError's code
    FiniteField,           // the wrapped FiniteFieldError's code
    ClassCap,              // E-CHAR-001 (a = cap, text = order)
    ClassCapCeiling,       // E-CHAR-002 (a = cap, b = ceiling)
    ExponentFieldCeiling,  // E-CHAR-003 (a = e, b = phi(e), c = max)
    NoWorkingPrime,        // E-CHAR-004 (a = e, b = last candidate, text = order)
    NotInGroup,            // E-CHAR-005 (text = element in cycle notation)
    ClassIndex,            // E-CHAR-006 (a = index, b = count)
    CheckFailed,           // E-CHAR-007 (check, text = detail)
    SplitIncomplete,       // E-CHAR-008 (a = got, b = required)
    Internal,              // E-CHAR-009 (text = detail)
    Budget,                // a budget stop (E-BUDGET-00n), passed on
  };

  // A GroupError / NumberFieldError carrying a budget refusal becomes Budget.
  static CharacterError group(group::GroupError e);
  static CharacterError number_field(numfield::NumberFieldError e);
  // A finite-field refusal whose cause is a pending budget refusal (matrix
  // admission) becomes Budget, taking the refusal from the thread's slot.
  static CharacterError finite_field(ffield::FiniteFieldError e);
  static CharacterError class_cap(uint64_t cap, std::string order);
  static CharacterError class_cap_ceiling(uint64_t cap, uint64_t ceiling);
  static CharacterError exponent_field_ceiling(uint64_t e, uint64_t degree, uint64_t max);
  static CharacterError no_working_prime(uint64_t e, uint64_t last, std::string order);
  static CharacterError not_in_group(std::string element);
  static CharacterError class_index(uint64_t index, uint64_t count);
  static CharacterError check_failed(std::string_view check, std::string detail);
  static CharacterError split_incomplete(uint64_t got, uint64_t required);
  static CharacterError internal(std::string detail);
  static CharacterError budget(budget::BudgetError refusal);

  Kind kind() const noexcept { return kind_; }
  // "E-CHAR-00n"; the wrapped error's code for the wrapping kinds; the
  // budget refusal's code for Budget.
  std::string code() const;
  // The catalogue category of the code (0 invalid input, 1 mathematical
  // condition, 3 resource limit, 4 internal), the wrapped error's for Group
  // and NumberField; a wrapped finite-field error counts as invalid input.
  int category() const noexcept;
  std::string message() const;

  const budget::BudgetError* budget_refusal() const noexcept { return budget_ ? &*budget_ : nullptr; }
  const group::GroupError* group_error() const noexcept { return group_ ? &*group_ : nullptr; }
  const numfield::NumberFieldError* number_field_error() const noexcept { return nf_ ? &*nf_ : nullptr; }
  const ffield::FiniteFieldError* finite_field_error() const noexcept { return ff_ ? &*ff_ : nullptr; }
  std::string_view check() const noexcept { return check_; }
  uint64_t a() const noexcept { return a_; }
  uint64_t b() const noexcept { return b_; }
  const std::string& text() const noexcept { return text_; }

 private:
  explicit CharacterError(Kind k) noexcept : kind_(k) {}
  Kind kind_;
  uint64_t a_ = 0;
  uint64_t b_ = 0;
  uint64_t c_ = 0;
  std::string text_;
  std::string_view check_;
  std::optional<group::GroupError> group_;
  std::optional<numfield::NumberFieldError> nf_;
  std::optional<ffield::FiniteFieldError> ff_;
  std::optional<budget::BudgetError> budget_;
};

}  // namespace tessaryn::character

// The codes of the kinds, in the order of the kind enum; the wrapping kinds
// and Budget have the carried error's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::character::CharacterError::Kind> {
  static constexpr std::string_view codes[] = {"",           "",           "",           "E-CHAR-001", "E-CHAR-002",
                                               "E-CHAR-003", "E-CHAR-004", "E-CHAR-005", "E-CHAR-006", "E-CHAR-007",
                                               "E-CHAR-008", "E-CHAR-009", ""};
};
