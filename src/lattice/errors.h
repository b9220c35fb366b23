// The errors of the lattice code: LllError (basis validation and LLL
// reduction, codes E-LAT-001 to 004) and LatticeGeometryError (every other
// lattice operation, E-LAT-005 to 014), whose first kind wraps an LllError.
// Each also carries the budget refusal (E-BUDGET-00n) that stopped the
// computation, as its own last kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"

namespace tessaryn {

// The kinds of an LllError and their payloads, in kind order. Each payload
// also gives its debugging rendering (`debug()`).
struct LllErrorFields {
  // Budget is the budget refusal that stopped the reduction, passed on
  // unchanged.
  enum class Kind : uint8_t { EmptyBasis, RaggedBasis, InvalidDelta, IterationLimit, Budget };

  struct EmptyBasis {
    std::string debug() const { return "EmptyBasis"; }
  };
  // Row `row` has `got` entries where row 0 has `expected_cols`.
  struct RaggedBasis {
    uint64_t row, expected_cols, got;
    auto fields() const { return std::tie(row, got, expected_cols); }
    std::string debug() const;
  };
  struct InvalidDelta {
    Rational delta;
    std::string debug() const;
  };
  struct IterationLimit {
    uint64_t iterations;
    auto fields() const { return std::tie(iterations); }
    std::string debug() const;
  };
  using Payload = std::variant<EmptyBasis, RaggedBasis, InvalidDelta, IterationLimit, budget::BudgetError>;
};

// code() is "E-LAT-001" ... "E-LAT-004", for a budget refusal its own
// "E-BUDGET-00n"; message() e.g. "row 1 has length 1; expected ambient
// dimension 2".
class LllError : public error_catalog::FieldedError<LllErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The debugging rendering: "EmptyBasis", "RaggedBasis { row: 1,
  // expected_cols: 2, got: 1 }", "InvalidDelta(1/4)", "IterationLimit {
  // iterations: 5 }", "Budget(E-BUDGET-002)".
  std::string fmt_debug() const;

  // The budget refusal, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::LllError::Kind> {
  static constexpr std::string_view codes[] = {"E-LAT-001", "E-LAT-002", "E-LAT-003", "E-LAT-004", ""};
};

namespace tessaryn {

// The kinds of a LatticeGeometryError and their payloads, in kind order;
// the first kind carries an LllError.
struct LatticeGeometryErrorFields {
  enum class Kind : uint8_t {
    Reduction,
    NonSquareGram,
    AsymmetricGram,
    NotPositiveDefinite,
    RankTooLarge,
    EnumerationBudget,
    NonIntegralGram,
    DimensionMismatch,
    InvalidParameter,
    NoBasis,
    Internal,
    Budget,  // the budget refusal that stopped the operation, passed on unchanged
  };

  struct NonSquareGram {
    uint64_t rows, cols;
    auto fields() const { return std::tie(rows, cols); }
    std::string debug() const;
  };
  struct AsymmetricGram {
    uint64_t row, col;
    auto fields() const { return std::tie(row, col, col, row); }
    std::string debug() const;
  };
  struct NotPositiveDefinite {
    uint64_t pivot;  // counts from 1
    auto fields() const { return std::tie(pivot); }
    std::string debug() const;
  };
  struct RankTooLarge {
    uint64_t rank, max;
    auto fields() const { return std::tie(max, rank); }
    std::string debug() const;
  };
  struct EnumerationBudget {
    uint64_t budget;
    auto fields() const { return std::tie(budget); }
    std::string debug() const;
  };
  struct NonIntegralGram {
    uint64_t row, col;
    auto fields() const { return std::tie(row, col); }
    std::string debug() const;
  };
  struct DimensionMismatch {
    uint64_t expected, got;
    auto fields() const { return std::tie(expected, got); }
    std::string debug() const;
  };
  struct InvalidParameter {
    const char* detail;  // a static text
    auto fields() const { return std::tie(detail); }
    std::string debug() const;
  };
  struct NoBasis {
    std::string debug() const { return "NoBasis"; }
  };
  struct Internal {
    const char* detail;  // a static text
    auto fields() const { return std::tie(detail); }
    std::string debug() const;
  };
  using Payload =
      std::variant<LllError, NonSquareGram, AsymmetricGram, NotPositiveDefinite, RankTooLarge, EnumerationBudget,
                   NonIntegralGram, DimensionMismatch, InvalidParameter, NoBasis, Internal, budget::BudgetError>;
};

// code() is "E-LAT-005" ... "E-LAT-014" (Reduction: the wrapped error's
// code; Budget: the refusal's own "E-BUDGET-00n").
class LatticeGeometryError : public error_catalog::FieldedError<LatticeGeometryErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The wrapped reduction error of the Reduction kind, else nullptr.
  const LllError* reduction() const noexcept { return get_if<LllError>(); }
  // The budget refusal that stopped the operation: the Budget kind's, or
  // that of a wrapped reduction error of LllError's Budget kind; nullptr
  // otherwise.
  const budget::BudgetError* budget_refusal() const noexcept {
    if (const LllError* r = reduction()) return r->budget_refusal();
    return get_if<budget::BudgetError>();
  }
  // The debugging rendering used by broken-invariant messages, e.g.
  // "NonSquareGram { rows: 1, cols: 2 }", "Reduction(EmptyBasis)", "NoBasis",
  // "Budget(E-BUDGET-003)".
  std::string fmt_debug() const;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum; a reduction error
// reports the wrapped LllError's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::LatticeGeometryError::Kind> {
  static constexpr std::string_view codes[] = {"",          "E-LAT-005", "E-LAT-006", "E-LAT-007",
                                               "E-LAT-008", "E-LAT-009", "E-LAT-010", "E-LAT-011",
                                               "E-LAT-012", "E-LAT-013", "E-LAT-014", ""};
};

