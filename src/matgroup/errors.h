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
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "ffield/errors.h"
#include "group/group_error.h"

namespace tessaryn::matgroup {

// The kinds of a MatGroupError and their payloads, in kind order.
struct MatGroupErrorFields {
  // Field and Group wrap a FiniteFieldError and a GroupError, E-MATGRP-001
  // to E-MATGRP-013 follow in order, and Budget is the thread's budget
  // stopping the work (E-BUDGET-00n).
  enum class Kind : uint8_t {
    Field, Group, NotSquare, WrongDegree, FieldMismatch, SingularGenerator, DegreeTooLarge, OrbitTooLarge,
    SchreierBudget, TooManyElements, FieldTooLarge, Unsupported, CommutantTooLarge, ZeroVector, Internal, Budget
  };

  struct NotSquare {
    uint64_t rows, cols;
    auto fields() const { return std::tie(rows, cols); }
    bool operator==(const NotSquare&) const = default;
  };
  struct WrongDegree {
    uint64_t expected, got;
    auto fields() const { return std::tie(expected, got); }
    bool operator==(const WrongDegree&) const = default;
  };
  struct FieldMismatch {
    std::string group_field, other_field;
    auto fields() const { return std::tie(group_field, other_field); }
    bool operator==(const FieldMismatch&) const = default;
  };
  struct SingularGenerator {
    uint64_t index;  // 0-based
    auto fields() const { return std::tie(index); }
    bool operator==(const SingularGenerator&) const = default;
  };
  struct DegreeTooLarge {
    uint64_t degree, max;
    auto fields() const { return std::tie(degree, max); }
    bool operator==(const DegreeTooLarge&) const = default;
  };
  struct OrbitTooLarge {
    uint64_t passed, cap;  // points passed
    auto fields() const { return std::tie(passed, cap); }
    bool operator==(const OrbitTooLarge&) const = default;
  };
  struct SchreierBudget {
    uint64_t budget;
    auto fields() const { return std::tie(budget); }
    bool operator==(const SchreierBudget&) const = default;
  };
  struct TooManyElements {
    std::string order;  // decimal
    uint64_t cap;
    auto fields() const { return std::tie(order, cap); }
    bool operator==(const TooManyElements&) const = default;
  };
  struct FieldTooLarge {
    std::string q;
    uint64_t cap;
    auto fields() const { return std::tie(q, cap); }
    bool operator==(const FieldTooLarge&) const = default;
  };
  struct Unsupported {
    std::string construction, reason;
    auto fields() const { return std::tie(construction, reason); }
    bool operator==(const Unsupported&) const = default;
  };
  struct CommutantTooLarge {
    uint64_t dimension;
    std::string count;  // decimal
    uint64_t cap;
    auto fields() const { return std::tie(dimension, count, cap); }
    bool operator==(const CommutantTooLarge&) const = default;
  };
  struct ZeroVector {
    bool operator==(const ZeroVector&) const = default;
  };
  // The broken invariant.
  using Internal = error_catalog::TextField<struct InternalTag>;
  using Payload =
      std::variant<ffield::FiniteFieldError, group::GroupError, NotSquare, WrongDegree, FieldMismatch,
                   SingularGenerator, DegreeTooLarge, OrbitTooLarge, SchreierBudget, TooManyElements, FieldTooLarge,
                   Unsupported, CommutantTooLarge, ZeroVector, Internal, budget::BudgetError>;
};

// code() is "E-MATGRP-0nn", the wrapped error's own code for Field, Group,
// Budget; category() the catalogue category of the code: 0 invalid input, 1
// mathematical condition, 2 unsupported, 3 resource limit, 4 internal; the
// wrapped error's for Field and Group.
class MatGroupError : public error_catalog::FieldedError<MatGroupErrorFields> {
 public:
  using FieldedError::FieldedError;
  // A FiniteFieldError becomes the Field variant; one that carries a budget
  // stop (a stop of the GF(q) work or a refused admission) the Budget
  // variant. Chosen over the payload constructor for every FiniteFieldError.
  MatGroupError(ffield::FiniteFieldError e);  // NOLINT(implicit)

  // A GroupError of kind Budget becomes a Budget variant.
  static MatGroupError group(group::GroupError e);

  const ffield::FiniteFieldError* field_error() const noexcept { return get_if<ffield::FiniteFieldError>(); }
  const group::GroupError* group_error() const noexcept { return get_if<group::GroupError>(); }
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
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
