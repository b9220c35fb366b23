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

std::uint8_t factor_priority(ExprId e, ExprId var, const ExprPool& pool);
std::vector<ByPartsCandidate> candidates(ExprId e, ExprId var, ExprPool& pool);
// The smallest equivalent form of v (an antiderivative of dv) that still
// differentiates back to dv; v itself when none is smaller.
ExprId smaller_v(ExprId v, ExprId dv, ExprId var, ExprPool& pool);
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
