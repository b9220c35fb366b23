// MatGroupError: the refusals of matrix groups over GF(q), codes
// "E-MATGRP-001" to "E-MATGRP-013", plus three variants that carry an error
// of another family unchanged: a FiniteFieldError of a matrix operation
// (E-GFQ codes), a GroupError of a permutation constructor (E-GRP codes),
// and a budget stop of the calling thread (E-BUDGET codes).
//
// A value is cheap to copy: the chain cell of a group hands out copies of a
// stored refusal. `message()` is the text the user sees; the remediation of
// a code is the catalogue's raised text (error_catalog::remediation_for), for the
// wrapped variants that of the wrapped code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "ffield/errors.h"
#include "group/group_error.h"

namespace tessaryn::matgroup {

class MatGroupError {
 public:
  enum class Kind : uint8_t {
    Field,              // a wrapped FiniteFieldError
    Group,              // a wrapped GroupError
    NotSquare,          // E-MATGRP-001: a = rows, b = cols
    WrongDegree,        // E-MATGRP-002: a = expected, b = got
    FieldMismatch,      // E-MATGRP-003: text = group field, text2 = other field
    SingularGenerator,  // E-MATGRP-004: a = index (0-based)
    DegreeTooLarge,     // E-MATGRP-005: a = degree, b = max
    OrbitTooLarge,      // E-MATGRP-006: a = points passed, b = cap
    SchreierBudget,     // E-MATGRP-007: a = budget
    TooManyElements,    // E-MATGRP-008: text = order (decimal), a = cap
    FieldTooLarge,      // E-MATGRP-009: text = q, a = cap
    Unsupported,        // E-MATGRP-010: text = construction, text2 = reason
    CommutantTooLarge,  // E-MATGRP-011: a = dimension, text = count (decimal), b = cap
    ZeroVector,         // E-MATGRP-012
    Internal,           // E-MATGRP-013: text = the broken invariant
    Budget,             // the thread's budget stopped the work (E-BUDGET-00x)
  };

  static MatGroupError field(ffield::FiniteFieldError e);
  // A GroupError of kind Budget becomes a Budget variant.
  static MatGroupError group(group::GroupError e);
  static MatGroupError not_square(uint64_t rows, uint64_t cols);
  static MatGroupError wrong_degree(uint64_t expected, uint64_t got);
  static MatGroupError field_mismatch(std::string group_field, std::string other_field);
  static MatGroupError singular_generator(uint64_t index);
  static MatGroupError degree_too_large(uint64_t degree, uint64_t max);
  static MatGroupError orbit_too_large(uint64_t passed, uint64_t cap);
  static MatGroupError schreier_budget(uint64_t budget);
  static MatGroupError too_many_elements(std::string order, uint64_t cap);
  static MatGroupError field_too_large(std::string q, uint64_t cap);
  static MatGroupError unsupported(std::string_view construction, std::string reason);
  static MatGroupError commutant_too_large(uint64_t dimension, std::string count, uint64_t cap);
  static MatGroupError zero_vector();
  static MatGroupError internal(std::string what);
  static MatGroupError budget(budget::BudgetError refusal);

  Kind kind() const noexcept { return kind_; }
  // "E-MATGRP-00n"; the wrapped error's own code for Field, Group, Budget.
  std::string code() const;
  // The catalogue category of the code: 0 invalid input, 1 mathematical
  // condition, 2 unsupported, 3 resource limit, 4 internal; the wrapped
  // error's for Field and Group.
  int category() const noexcept;
  std::string message() const;

  uint64_t a() const noexcept { return a_; }
  uint64_t b() const noexcept { return b_; }
  const std::string& text() const noexcept { return text_; }
  const std::string& text2() const noexcept { return text2_; }
  const ffield::FiniteFieldError* field_error() const noexcept { return field_ ? &*field_ : nullptr; }
  // A wrapped refused allocation of the GF(q) layer may follow a budget stop.
  bool may_follow_budget_stop() const noexcept { return field_ && field_->may_follow_budget_stop(); }
  const group::GroupError* group_error() const noexcept { return group_ ? &*group_ : nullptr; }
  const budget::BudgetError* budget_refusal() const noexcept { return budget_ ? &*budget_ : nullptr; }

  friend bool operator==(const MatGroupError&, const MatGroupError&) = default;

 private:
  explicit MatGroupError(Kind k) noexcept : kind_(k) {}
  Kind kind_;
  uint64_t a_ = 0;
  uint64_t b_ = 0;
  std::string text_;
  std::string text2_;
  std::optional<ffield::FiniteFieldError> field_;
  std::optional<group::GroupError> group_;
  std::optional<budget::BudgetError> budget_;
};

}  // namespace tessaryn::matgroup

// The codes of the kinds, in the order of the kind enum; the wrapping kinds
// have the wrapped error's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::matgroup::MatGroupError::Kind> {
  static constexpr std::string_view codes[] = {"",
                                               "",
                                               "E-MATGRP-001",
                                               "E-MATGRP-002",
                                               "E-MATGRP-003",
                                               "E-MATGRP-004",
                                               "E-MATGRP-005",
                                               "E-MATGRP-006",
                                               "E-MATGRP-007",
                                               "E-MATGRP-008",
                                               "E-MATGRP-009",
                                               "E-MATGRP-010",
                                               "E-MATGRP-011",
                                               "E-MATGRP-012",
                                               "E-MATGRP-013",
                                               ""};
};
