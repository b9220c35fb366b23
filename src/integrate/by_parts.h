// Integration by parts: split the integrand into u (differentiated) and dv
// (integrated), prefer u by kind (log, inverse trig, algebraic, trig, exp,
// other), chain up to three integrations by parts, let the engine integrate
// what is left, and solve for the integral when what is left is a rational
// multiple of the integrand. Answers are accepted only when the
// antiderivative check passes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "integrate/engine.h"

namespace tessaryn::integrate::by_parts {

struct ByPartsCandidate {
  ExprId u = 0;
  ExprId dv = 0;
  std::uint8_t priority = 5;
  std::uint8_t whole = 0;  // 1: u is the whole integrand, dv = 1
};

// The priority of e as the u of a split, lower first: 0 log, 1 inverse
// trigonometric, 2 what is free of var (symbols, numbers), 3 trigonometric
// and hyperbolic, 4 exp and powers of a base free of var, 5 other functions
// and nodes; a sum or product takes the least of its operands that depend on
// var, a power and a sqrt that of the base. 5 when the budget stops its walk
// (the refusal left pending); the `_or_stop` form answers the stop.
std::uint8_t factor_priority(ExprId e, ExprId var, const ExprPool& pool);
std::expected<std::uint8_t, budget::BudgetError> factor_priority_or_stop(ExprId e, ExprId var, const ExprPool& pool);
// The splits of e by priority of u (the whole e as u last among equals).
std::vector<ByPartsCandidate> candidates(ExprId e, ExprId var, ExprPool& pool);
std::expected<std::vector<ByPartsCandidate>, budget::BudgetError> candidates_or_stop(ExprId e, ExprId var,
                                                                                    ExprPool& pool);
// The smallest equivalent form of v (an antiderivative of dv) that still
// differentiates back to dv; v itself when none is smaller.
ExprId smaller_v(ExprId v, ExprId dv, ExprId var, ExprPool& pool);
// smaller_v, or the budget's stop met by the forms or the checks.
std::expected<ExprId, budget::BudgetError> smaller_v_or_stop(ExprId v, ExprId dv, ExprId var, ExprPool& pool);
// An antiderivative, nothing when the chain finds none, or the budget stop
// (IntegrationError::stopped, whose refusal is also recorded in the thread's
// slot) when the budget stops the chain or an integral inside it.
using ByPartsResult = MaybeAntiderivative;
ByPartsResult run_by_parts(ExprId s, const ByPartsCandidate& c, ExprId var, ExprPool& pool);
// Appends one "int_by_parts" step on success.
ByPartsResult integrate_by_parts(ExprId f, ExprId var, ExprPool& pool, std::vector<RewriteStep>& steps);
// The engine's method form of integrate_by_parts.
std::optional<IntegralResult> method(ExprId expr, ExprId var, ExprPool& pool);

}  // namespace tessaryn::integrate::by_parts
