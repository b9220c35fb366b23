// Asymptotic expansion at +∞ on the power scale: f(var) as var → +∞, the
// dominant term first, each term a coefficient times a power of var (after
// a peel, times log(var) or exp(u)). Every answer passes a numeric gate
// that compares the partial sums with f at var = 10^2, 10^4, 10^6.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"

namespace tessaryn::asymptotic {

enum class AsymptoticErrorKind : uint8_t {
  BadTermCount,        // E-ASYMPT-001
  NoSeriesAtInfinity,  // E-ASYMPT-002
  Differentiation,     // E-ASYMPT-003
  NumericGateRejected, // E-ASYMPT-004
  UnsupportedScale,    // E-ASYMPT-005
  Stopped,             // the budget's stop, with the refusal's own code
};

}  // namespace tessaryn::asymptotic

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::asymptotic::AsymptoticErrorKind> {
  static constexpr std::string_view codes[] = {"E-ASYMPT-001", "E-ASYMPT-002", "E-ASYMPT-003", "E-ASYMPT-004",
                                               "E-ASYMPT-005", ""};
};

namespace tessaryn::asymptotic {

// The error of asymptotic_expand: a kind with the code's fixed text, or
// Stopped, which carries the budget's refusal (its own code and message).
class AsymptoticError : public error_catalog::StopCodedError<AsymptoticErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }
};

// The code of the error (a stop's own code).
std::string_view code(const AsymptoticError& e) noexcept;
// The error's message: the code's form in the error catalogue, a stop's own
// text.
std::string message(const AsymptoticError& e);

// The terms, most significant first; a budget stop is answered as Stopped.
std::expected<std::vector<ExprId>, AsymptoticError> expand(ExprId f, ExprId var, uint32_t n_terms, ExprPool& pool);

// e = t^k · rest with rest bounded and expandable at t = 0 (as far as the
// rules see), or nothing; the refusal when the budget stops the walk or a
// simplification in it (left pending on the thread as well).
std::expected<std::optional<std::pair<int64_t, ExprId>>, budget::BudgetError> split_power(ExprId e, ExprId t,
                                                                                         ExprPool& pool);

}  // namespace tessaryn::asymptotic
