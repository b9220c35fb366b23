// Resultants (modular images in one or two variables, FLINT beyond) and
// subresultant remainder sequences (our own pseudo-division over big
// integers).
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "kernel/derivation.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/errors.h"

namespace tessaryn::resultant {

using poly::ResultantError;

// The resultant of p and q in var as an expression, with the one-step log
// "Resultant". NotPolynomial when p or q does not convert; Stopped with the
// budget's refusal when the budget stops the computation.
std::expected<Derived, ResultantError> resultant(ExprId p, ExprId q, ExprId var, ExprPool& pool);

struct Sequence {
  std::vector<ExprId> polys;
  DerivationLog log;
};
// The subresultant sequence [A, B, S2, ..., Sk] (A the one of larger
// degree), with the one-step log "SubresultantPRS"; refused as resultant()
// is.
std::expected<Sequence, ResultantError> subresultant_prs(ExprId p, ExprId q, ExprId var, ExprPool& pool);

using IntVec = std::vector<Integer>;  // constant term first, no trailing zeros
// The pseudo-remainder of a by b; nothing when b is zero or when a step does
// not divide; the budget's refusal on a stop (also recorded on the thread).
std::expected<std::optional<IntVec>, budget::BudgetError> prem(const IntVec& a, const IntVec& b);
// Every coefficient divided by d; nothing when d is 0 or one is not divisible.
std::optional<IntVec> exact_div_scalar(const IntVec& a, const Integer& d);

}  // namespace tessaryn::resultant
