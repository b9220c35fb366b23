/*
 * Renders LLL and lattice-geometry errors as debug strings: each fmt_debug visits the payload and
 * calls the debug method of the alternative it holds. Budget errors go through the shared
 * budget_debug instead, and a geometry error holding an LllError nests that error's own text.
 */
#include "lattice/errors.h"

#include <fmt/format.h>

#include "error_catalog/error_catalog.h"

namespace tessaryn {

// Doubled braces are fmt's escape for literal ones: row 2 with 3 expected and 1 actual column
// prints "RaggedBasis { row: 2, expected_cols: 3, got: 1 }".
std::string LllErrorFields::RaggedBasis::debug() const {
  return fmt::format("RaggedBasis {{ row: {}, expected_cols: {}, got: {} }}", row, expected_cols, got);
}
std::string LllErrorFields::InvalidDelta::debug() const { return fmt::format("InvalidDelta({})", delta.to_string()); }
std::string LllErrorFields::IterationLimit::debug() const {
  return fmt::format("IterationLimit {{ iterations: {} }}", iterations);
}

namespace {
std::string budget_debug(const budget::BudgetError& e) { return fmt::format("Budget({})", e.code()); }
}  // namespace

std::string LllError::fmt_debug() const {
  return std::visit(
      []<class A>(const A& a) -> std::string {
        // Chosen at compile time, so a new payload alternative needs either a debug method or its
        // own branch here, or the visit does not compile.
        if constexpr (std::is_same_v<A, budget::BudgetError>) {
          return budget_debug(a);
        } else {
          return a.debug();
        }
      },
      payload());
}

using G = LatticeGeometryErrorFields;
std::string G::NonSquareGram::debug() const {
  return fmt::format("NonSquareGram {{ rows: {}, cols: {} }}", rows, cols);
}
std::string G::AsymmetricGram::debug() const { return fmt::format("AsymmetricGram {{ row: {}, col: {} }}", row, col); }
std::string G::NotPositiveDefinite::debug() const { return fmt::format("NotPositiveDefinite {{ pivot: {} }}", pivot); }
std::string G::RankTooLarge::debug() const { return fmt::format("RankTooLarge {{ rank: {}, max: {} }}", rank, max); }
std::string G::EnumerationBudget::debug() const { return fmt::format("EnumerationBudget {{ budget: {} }}", budget); }
std::string G::NonIntegralGram::debug() const {
  return fmt::format("NonIntegralGram {{ row: {}, col: {} }}", row, col);
}
std::string G::DimensionMismatch::debug() const {
  return fmt::format("DimensionMismatch {{ expected: {}, got: {} }}", expected, got);
}
std::string G::InvalidParameter::debug() const { return fmt::format("InvalidParameter {{ detail: \"{}\" }}", detail); }
std::string G::Internal::debug() const { return fmt::format("Internal {{ detail: \"{}\" }}", detail); }

std::string LatticeGeometryError::fmt_debug() const {
  return std::visit(
      []<class A>(const A& a) -> std::string {
        if constexpr (std::is_same_v<A, LllError>) {
          // The wrapper shows where the failure arose: an iteration limit of 500 prints
          // "Reduction(IterationLimit { iterations: 500 })", and a budget refusal inside the
          // reduction prints as Reduction(Budget(...)), while one held directly prints as
          // Budget(...).
          return fmt::format("Reduction({})", a.fmt_debug());
        } else if constexpr (std::is_same_v<A, budget::BudgetError>) {
          return budget_debug(a);
        } else {
          return a.debug();
        }
      },
      payload());
}

}  // namespace tessaryn
