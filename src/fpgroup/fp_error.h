// The one error type of finitely presented groups: words, presentations,
// coset enumeration, subgroup presentations, abelian invariants and
// cohomology all refuse with an FpGroupError value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "group/group_error.h"
#include "flint/int_mat.h"

namespace tessaryn::fpgroup {

// The decimal text of an unsigned 128-bit number.
std::string u128_text(unsigned __int128 v);

// The kinds of an FpGroupError and their payloads, in kind order.
struct FpGroupErrorFields {
  // E-FPGRP-001 to E-FPGRP-011, Group and NormalForm (a wrapped GroupError,
  // a wrapped NormalFormError), E-FPGRP-012 to E-FPGRP-014, and Budget (a
  // budget stop, passed on unchanged).
  enum class Kind : uint8_t {
    BadLetter, MalformedPresentation, Parse, CosetLimit, InfiniteGroup, CosetCapTooLarge, CosetOutOfRange,
    DegreeUnsupported, CohomologyTooLarge, MalformedModule, NotAnAction, Group, NormalForm, Internal, WordTooLong,
    TableTooLarge, Budget
  };

  struct BadLetter {
    uint64_t rank;
    int64_t letter;
    auto fields() const { return std::tie(letter, rank); }
  };
  using MalformedPresentation = error_catalog::TextField<struct MalformedPresentationTag>;
  struct Parse {
    std::string detail;
    uint64_t position;
    auto fields() const { return std::tie(position, detail); }
  };
  struct CosetLimit {
    uint64_t live, defined, cap;
    auto fields() const { return std::tie(cap, live, defined); }
  };
  // The abelianisation's text.
  using InfiniteGroup = error_catalog::TextField<struct InfiniteGroupTag>;
  struct CosetCapTooLarge {
    uint64_t cap, ceiling;
    auto fields() const { return std::tie(cap, ceiling); }
  };
  struct CosetOutOfRange {
    uint64_t coset, index;
    auto fields() const { return std::tie(coset, index); }
  };
  struct DegreeUnsupported {
    uint64_t degree, largest;
    auto fields() const { return std::tie(largest, degree); }
  };
  using CohomologyTooLarge = error_catalog::TextField<struct CohomologyTooLargeTag>;
  using MalformedModule = error_catalog::TextField<struct MalformedModuleTag>;
  using NotAnAction = error_catalog::TextField<struct NotAnActionTag>;
  using Internal = error_catalog::TextField<struct InternalTag>;
  struct WordTooLong {
    unsigned __int128 length;
    uint64_t cap;
    auto fields() const { return std::tuple(u128_text(length), cap); }
  };
  struct TableTooLarge {
    uint64_t order, cap;
    auto fields() const { return std::tie(order, cap, order, order); }
  };
  using Payload =
      std::variant<BadLetter, MalformedPresentation, Parse, CosetLimit, InfiniteGroup, CosetCapTooLarge,
                   CosetOutOfRange, DegreeUnsupported, CohomologyTooLarge, MalformedModule, NotAnAction,
                   group::GroupError, NormalFormError, Internal, WordTooLong, TableTooLarge, budget::BudgetError>;
};

// code() is "E-FPGRP-0nn", or the wrapped error's own code; category() that
// of the code's catalogue row (a wrapped NormalFormError's and a budget
// stop's included): 0 invalid input, 1 mathematical condition, 2
// unsupported, 3 resource limit, 4 internal; the wrapped GroupError's for
// Group.
class FpGroupError : public error_catalog::FieldedError<FpGroupErrorFields> {
 public:
  using FieldedError::FieldedError;

  // A budget stop met inside the permutation-group code stays a budget stop.
  static FpGroupError group(group::GroupError e);

  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
  const group::GroupError* group_error() const noexcept { return get_if<group::GroupError>(); }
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

// A budget poll as an FpGroupError.
std::optional<FpGroupError> poll_budget();

}  // namespace tessaryn::fpgroup
