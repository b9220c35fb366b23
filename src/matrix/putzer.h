// Putzer's expansion of e^{A t} for a square matrix of expressions from a
// list of its eigenvalues (with repetitions):
//
//   e^{A t} = r_1(t) P_0 + ... + r_n(t) P_{n-1},  P_0 = I,
//   P_k = (A - lambda_k I) P_{k-1},
//
// with r_1 = e^{lambda_1 t} and r_k' = lambda_k r_k + r_{k-1}, r_k(0) = 0.
// The functions r_k are kept exactly as sums of terms c t^p e^{mu t}, so
// repeated eigenvalues need no limits and defective matrices come out
// right. Whether two eigenvalues are equal (and what the gap mu - lambda is)
// is the caller's decision, through a GapDecider.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"

namespace tessaryn::putzer {

// One term c t^p e^{mu t}.
struct PutzerTerm {
  uint64_t power = 0;
  ExprId coeff = 0;
  ExprId exponent = 0;
};

class GapDecider {
 public:
  virtual ~GapDecider() = default;
  // (distinct, gap): distinct false means mu and lambda are treated as
  // equal; gap is mu - lambda as the decider formed it. A budget stop of
  // the decision is the error value.
  virtual std::expected<std::pair<bool, ExprId>, budget::BudgetError> decide(ExprId mu, ExprId lambda,
                                                                             ExprPool& pool) = 0;
};

// The functions r_1 ... r_m of the eigenvalue list, each with its terms in
// order of first occurrence, like terms merged and terms whose coefficient
// is proved zero dropped. Empty for an empty list. A budget stop is the
// error value (also recorded in the pending slot).
using CheckedFunctions = std::expected<std::vector<std::vector<PutzerTerm>>, budget::BudgetError>;
CheckedFunctions check_functions(const std::vector<ExprId>& eigenvalues, GapDecider& decider, ExprPool& pool);

// e^{A t}, every entry through the expanded simplification; nothing for an
// empty eigenvalue list; a budget stop as the error value. The caller
// guarantees one eigenvalue per row.
std::expected<std::optional<Matrix>, budget::BudgetError> check_exp_at(const Matrix& a,
                                                                       const std::vector<ExprId>& eigenvalues,
                                                                       ExprId t, GapDecider& decider,
                                                                       ExprPool& pool);

}  // namespace tessaryn::putzer
