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
#include <tuple>
#include <variant>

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

// The kinds of a CharacterError and their payloads, in kind order.
struct CharacterErrorFields {
  // Group, NumberField and FiniteField carry the wrapped error (and its
  // code), E-CHAR-001 to E-CHAR-009 follow in order, and Budget is a budget
  // stop (E-BUDGET-00n), passed on.
  enum class Kind : uint8_t {
    Group, NumberField, FiniteField, ClassCap, ClassCapCeiling, ExponentFieldCeiling, NoWorkingPrime, NotInGroup,
    ClassIndex, CheckFailed, SplitIncomplete, Internal, Budget
  };

  struct ClassCap {
    uint64_t cap;
    std::string order;
    auto fields() const { return std::tie(order, cap); }
  };
  struct ClassCapCeiling {
    uint64_t cap, ceiling;
    auto fields() const { return std::tie(cap, ceiling); }
  };
  struct ExponentFieldCeiling {
    uint64_t e, degree, max;  // degree = phi(e)
    auto fields() const { return std::tie(e, e, e, degree, max); }
  };
  struct NoWorkingPrime {
    uint64_t e, last;  // last: the last candidate
    std::string order;
    auto fields() const { return std::tie(e, order, last); }
  };
  // The element in cycle notation.
  using NotInGroup = error_catalog::TextField<struct NotInGroupTag>;
  struct ClassIndex {
    uint64_t index, count;
    auto fields() const { return std::tie(index, count); }
  };
  struct CheckFailed {
    std::string_view check;  // a static text
    std::string detail;
    auto fields() const { return std::tie(check, detail); }
  };
  struct SplitIncomplete {
    uint64_t got, required;
    auto fields() const { return std::tie(got, required); }
  };
  using Internal = error_catalog::TextField<struct InternalTag>;
  using Payload = std::variant<group::GroupError, numfield::NumberFieldError, ffield::FiniteFieldError, ClassCap,
                               ClassCapCeiling, ExponentFieldCeiling, NoWorkingPrime, NotInGroup, ClassIndex,
                               CheckFailed, SplitIncomplete, Internal, budget::BudgetError>;
};

// code() is "E-CHAR-00n", the wrapped error's code for the wrapping kinds,
// the budget refusal's code for Budget; category() the catalogue category
// of the code (0 invalid input, 1 mathematical condition, 3 resource limit,
// 4 internal), the wrapped error's for the wrapping kinds.
class CharacterError : public error_catalog::FieldedError<CharacterErrorFields> {
 public:
  using FieldedError::FieldedError;

  // A GroupError / NumberFieldError carrying a budget refusal becomes Budget.
  static CharacterError group(group::GroupError e);
  static CharacterError number_field(numfield::NumberFieldError e);
  // A finite-field budget stop (a stop of the matrix work or a refused
  // admission) becomes Budget.
  static CharacterError finite_field(ffield::FiniteFieldError e);

  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
  const group::GroupError* group_error() const noexcept { return get_if<group::GroupError>(); }
  const numfield::NumberFieldError* number_field_error() const noexcept { return get_if<numfield::NumberFieldError>(); }
  const ffield::FiniteFieldError* finite_field_error() const noexcept { return get_if<ffield::FiniteFieldError>(); }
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
