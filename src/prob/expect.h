// Expectations E[f(X)] of an expression f written in a variate, and the two
// combination rules for affine expressions in several variates.
//
// E[f(X)] takes one of three routes by the law's support: the finite sum of
// f(k)·p(k) on {0, …, n}; the raw moments for a polynomial f on {0, 1, …};
// on a continuous support, the law's standard form with max/min payoffs
// split at their kinks, bounded expansion, completing the square in
// Gaussian exponents and one definite integral per term. A divergence probe
// runs first (a divergent integral has no value: E-PROB-006), and the
// assembled value passes the quadrature gate before it is released.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "prob/dists.h"

namespace tessaryn::prob::expect {

struct Kink {
  ExprId node = 0;
  ExprId left = 0;
  ExprId right = 0;
  ExprId point = 0;
};

using Variates = std::vector<std::pair<ExprId, Distribution>>;

std::expected<ProbResult, ProbError> expectation(ExprId f, ExprId var, const Distribution& law, ExprPool& pool);
std::expected<ProbResult, ProbError> expectation_affine(ExprId expr, const Variates& variates, ExprPool& pool);
std::expected<ProbResult, ProbError> variance_affine_independent(ExprId expr, const Variates& variates, ExprPool& pool);

// The coefficients of e in var, constant first (at most 13 at every stage),
// unsimplified; none when e is not such a polynomial; the budget's stop when
// it stops the reading.
using Coefficients = std::expected<std::optional<std::vector<ExprId>>, budget::BudgetError>;
Coefficients polynomial_coefficients(ExprId e, ExprId var, ExprPool& pool, int depth = 0);
// The kink of the first max or min of two arguments in e (depth first, left
// to right) whose difference is linear in var with a slope of known sign;
// nothing when there is none, the stop (ProbError carrying the budget
// refusal) when the budget stops the search.
std::expected<std::optional<Kink>, ProbError> find_kink(ExprId e, ExprId var, ExprPool& pool);
// e with products distributed over sums, down to a bounded depth and number
// of products (a product past it is kept), or the budget's stop.
using Rewritten = std::expected<ExprId, budget::BudgetError>;
Rewritten expand_bounded(ExprId e, ExprPool& pool, int depth = 0);
// (coefficient, u part) of a product term; the exponentials of the u part
// merged into one; the budget's stop when it stops the simplification.
std::expected<std::pair<ExprId, ExprId>, ProbError> split_term(ExprId term, ExprId u, ExprPool& pool);
// One coefficient per variate and the constant.
std::expected<std::pair<std::vector<ExprId>, ExprId>, ProbError> affine_decompose(ExprId expr, const Variates& variates,
                                                                                  ExprPool& pool);

}  // namespace tessaryn::prob::expect
