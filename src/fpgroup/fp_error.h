// The one error type of finitely presented groups: words, presentations,
// coset enumeration, subgroup presentations, abelian invariants and
// cohomology all refuse with an FpGroupError value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "group/group_error.h"
#include "flint/int_mat.h"

namespace tessaryn::fpgroup {

class FpGroupError {
 public:
  enum class Kind : uint8_t {
    BadLetter,              // E-FPGRP-001
    MalformedPresentation,  // E-FPGRP-002
    Parse,                  // E-FPGRP-003
    CosetLimit,             // E-FPGRP-004
    InfiniteGroup,          // E-FPGRP-005
    CosetCapTooLarge,       // E-FPGRP-006
    CosetOutOfRange,        // E-FPGRP-007
    DegreeUnsupported,      // E-FPGRP-008
    CohomologyTooLarge,     // E-FPGRP-009
    MalformedModule,        // E-FPGRP-010
    NotAnAction,            // E-FPGRP-011
    Group,                  // a wrapped GroupError (E-GRP-00n)
    NormalForm,             // a wrapped NormalFormError (E-NFM-00n)
    Internal,               // E-FPGRP-012
    WordTooLong,            // E-FPGRP-013
    TableTooLarge,          // E-FPGRP-014
    Budget,                 // a budget stop (E-BUDGET-00n), passed on unchanged
  };

  static FpGroupError bad_letter(uint64_t rank, int64_t letter);
  static FpGroupError malformed_presentation(std::string detail);
  static FpGroupError parse(std::string detail, uint64_t position);
  static FpGroupError coset_limit(uint64_t live, uint64_t defined, uint64_t cap);
  static FpGroupError infinite_group(std::string abelianisation);
  static FpGroupError coset_cap_too_large(uint64_t cap, uint64_t ceiling);
  static FpGroupError coset_out_of_range(uint64_t coset, uint64_t index);
  static FpGroupError degree_unsupported(uint64_t degree, uint64_t largest);
  static FpGroupError cohomology_too_large(std::string detail);
  static FpGroupError malformed_module(std::string detail);
  static FpGroupError not_an_action(std::string detail);
  static FpGroupError group(group::GroupError e);
  static FpGroupError normal_form(NormalFormError e);
  static FpGroupError internal(std::string detail);
  static FpGroupError word_too_long(unsigned __int128 length, uint64_t cap);
  static FpGroupError table_too_large(uint64_t order, uint64_t cap);
  static FpGroupError budget(budget::BudgetError e);

  Kind kind() const noexcept { return kind_; }
  // "E-FPGRP-0nn", or the wrapped error's own code.
  std::string_view code() const noexcept;
  // The category of the code's catalogue row (a wrapped NormalFormError's
  // and a budget stop's included): 0 invalid input, 1 mathematical
  // condition, 2 unsupported, 3 resource limit, 4 internal; the wrapped
  // GroupError's for Group.
  int category() const noexcept;
  std::string message() const;

  const budget::BudgetError* budget_refusal() const noexcept;
  const group::GroupError* group_error() const noexcept { return group_ ? &*group_ : nullptr; }

  // Fields by kind: BadLetter (a = rank, letter); CosetLimit (a = live,
  // b = defined, c = cap); CosetCapTooLarge (a = cap, b = ceiling);
  // CosetOutOfRange (a = coset, b = index); DegreeUnsupported (a = degree,
  // b = largest); Parse (a = position, detail); TableTooLarge (a = order,
  // b = cap); WordTooLong (length, b = cap); text kinds (detail).
  uint64_t a() const noexcept { return a_; }
  uint64_t b() const noexcept { return b_; }
  uint64_t c() const noexcept { return c_; }
  int64_t letter() const noexcept { return letter_; }
  unsigned __int128 length() const noexcept { return length_; }
  const std::string& detail() const noexcept { return detail_; }

 private:
  explicit FpGroupError(Kind k) noexcept : kind_(k) {}
  Kind kind_;
  uint64_t a_ = 0, b_ = 0, c_ = 0;
  int64_t letter_ = 0;
  unsigned __int128 length_ = 0;
  std::string detail_;
  std::optional<group::GroupError> group_;
  std::optional<NormalFormError> normal_form_;
  std::optional<budget::BudgetError> budget_;
};

}  // namespace tessaryn::fpgroup

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::fpgroup::FpGroupError::Kind> {
  static constexpr std::string_view codes[] = {"E-FPGRP-001", "E-FPGRP-002", "E-FPGRP-003", "E-FPGRP-004",
                                               "E-FPGRP-005", "E-FPGRP-006", "E-FPGRP-007", "E-FPGRP-008",
                                               "E-FPGRP-009", "E-FPGRP-010", "E-FPGRP-011", "", "", "E-FPGRP-012",
                                               "E-FPGRP-013", "E-FPGRP-014", ""};
};

namespace tessaryn::fpgroup {

// The decimal text of an unsigned 128-bit number.
std::string u128_text(unsigned __int128 v);

// A budget poll as an FpGroupError.
std::optional<FpGroupError> poll_budget();

}  // namespace tessaryn::fpgroup
