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

#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"

namespace tessaryn::asymptotic {

enum class AsymptoticError : uint8_t {
  BadTermCount,        // E-ASYMPT-001
  NoSeriesAtInfinity,  // E-ASYMPT-002
  Differentiation,     // E-ASYMPT-003
  NumericGateRejected, // E-ASYMPT-004
  UnsupportedScale,    // E-ASYMPT-005
};

}  // namespace tessaryn::asymptotic

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::asymptotic::AsymptoticError> {
  static constexpr std::string_view codes[] = {"E-ASYMPT-001", "E-ASYMPT-002", "E-ASYMPT-003", "E-ASYMPT-004",
                                               "E-ASYMPT-005"};
};

namespace tessaryn::asymptotic {

// The code of the kind, from the table above.
std::string_view code(AsymptoticError e) noexcept;
// The code's message form in the error catalogue.
std::string message(AsymptoticError e);

std::expected<std::vector<ExprId>, AsymptoticError> expand(ExprId f, ExprId var, uint32_t n_terms, ExprPool& pool);

// e = t^k · rest with rest bounded and expandable at t = 0 (as far as the
// rules see), or nothing.
std::optional<std::pair<int64_t, ExprId>> split_power(ExprId e, ExprId t, ExprPool& pool);

// The longest prefix of `terms` that passes the gate against g.
std::vector<ExprId> numeric_gate(ExprId g, ExprId var, const std::vector<ExprId>& terms, const ExprPool& pool);

}  // namespace tessaryn::asymptotic
