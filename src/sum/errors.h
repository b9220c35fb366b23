// The errors of symbolic summation (SumError, E-SUM-001 .. 003) and of
// symbolic products (ProductError, E-PROD-001 .. 004). Each family's last
// kind is a budget stop of the computation, carried with its own code
// (E-BUDGET-00n) and message.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::sum {

// In code order E-SUM-001 .. E-SUM-003, then the budget's stop.
enum class SumErrorKind : uint8_t { NotHypergeometric, NotGosperSummable, BoundSubstitution, Stopped };

}  // namespace tessaryn::sum

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::sum::SumErrorKind> {
  static constexpr std::string_view codes[] = {"E-SUM-001", "E-SUM-002", "E-SUM-003", ""};
};

namespace tessaryn::sum {

class SumError : public error_catalog::StopCodedError<SumErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;

  // "sum: not hypergeometric: {message}" (E-SUM-001).
  static SumError not_hypergeometric(std::string message) {
    return SumError(Kind::NotHypergeometric, std::move(message));
  }
  // "sum: term is not Gosper-summable" (E-SUM-002); a non-empty `detail`
  // (why the answer is a refusal rather than a decision) follows the fixed
  // text after " — ".
  static SumError not_gosper_summable(std::string detail = {}) {
    return SumError(Kind::NotGosperSummable, std::move(detail));
  }
  // "sum: bound substitution: {message}" (E-SUM-003).
  static SumError bound_substitution(std::string message) {
    return SumError(Kind::BoundSubstitution, std::move(message));
  }
  // The budget stopped the computation: the refusal's own code and message.
  static SumError stopped(budget::BudgetError stop) { return SumError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }

  friend bool operator==(const SumError&, const SumError&) = default;
};

}  // namespace tessaryn::sum

namespace tessaryn::product {

// In code order E-PROD-001 .. E-PROD-004, then the budget's stop.
enum class ProductErrorKind : uint8_t {
  UnsupportedTermShape,
  FactorisationFailed,
  NonLinearFactor,
  BoundSubstitution,
  Stopped
};

}  // namespace tessaryn::product

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::product::ProductErrorKind> {
  static constexpr std::string_view codes[] = {"E-PROD-001", "E-PROD-002", "E-PROD-003", "E-PROD-004", ""};
};

namespace tessaryn::product {

class ProductError : public error_catalog::StopCodedError<ProductErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;

  // "product: unsupported term shape: {message}" (E-PROD-001).
  static ProductError unsupported(std::string message) {
    return ProductError(Kind::UnsupportedTermShape, std::move(message));
  }
  // "product: polynomial factorisation failed" (E-PROD-002).
  static ProductError factorisation_failed() { return ProductError(Kind::FactorisationFailed); }
  // "product: term has a non-linear irreducible factor over ℤ" (E-PROD-003).
  static ProductError non_linear_factor() { return ProductError(Kind::NonLinearFactor); }
  // "product: bound substitution: {message}" (E-PROD-004).
  static ProductError bound_substitution(std::string message) {
    return ProductError(Kind::BoundSubstitution, std::move(message));
  }
  // The budget stopped the computation: the refusal's own code and message.
  static ProductError stopped(budget::BudgetError stop) { return ProductError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }

  friend bool operator==(const ProductError&, const ProductError&) = default;
};

}  // namespace tessaryn::product

