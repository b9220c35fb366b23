// Fincke-Pohst enumeration of the integer vectors x with Q(x - y) within a
// bound, Q(x) = sum_k D_k (x_k + sum_{i>k} L_ik x_i)^2 from the LDL^T
// factors of an LLL-reduced Gram matrix: short vectors, theta counts and
// closest vectors. Depth first from the last coordinate, each level's range
// exact and visited in ascending order; the symmetric flag keeps one vector
// of every pair +-x (the one whose last non-zero coordinate is positive).
//
// Every call of a level counts one node; a run whose count passes the node
// budget stops with EnumerationBudget (a budget b allows exactly b calls).
// Every 2^16 nodes the calling thread's budget is polled as well (cancel
// flag, wall clock): a stop ends the run with the refusal as the Budget
// kind (also recorded in the pending slot), which the Python boundary
// raises as BudgetExceededError. The searches without a target run on integers, the common
// denominator of the factors scaled out.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "lattice/errors.h"

namespace tessaryn::enumerate {

struct EnumerationContext {
  std::vector<std::vector<Rational>> L;  // row i holds L_ij for j < i
  std::vector<Rational> D;
  std::vector<Rational> D_ranges;  // the copy of D the per-level ranges read
  uint64_t rank = 0;
  uint64_t budget = 0;
  uint64_t counter = 0;
  uint64_t work = 0;  // word operations since the last poll of the budget
  std::optional<budget::BudgetError> stop;  // the refusal that stopped the run

  EnumerationContext(std::vector<std::vector<Rational>> l, std::vector<Rational> d, uint64_t node_budget)
      : L(std::move(l)), D(std::move(d)), D_ranges(D), rank(D.size()), budget(node_budget) {}
};

using Coeffs = std::vector<Integer>;

struct ShortVectorCollector {
  std::optional<Rational> best;
  uint64_t count = 0;
  bool keep_all = false;
  std::vector<Coeffs> kept;
  Coeffs best_vector;
};

struct ThetaCollector {
  std::vector<Integer> counts;  // indexed by norm 0 .. max_norm
  std::optional<std::string> detail;
};

struct ClosestCollector {
  std::optional<Coeffs> best;
  std::optional<Rational> distance;
};

using Outcome = std::expected<void, LatticeGeometryError>;

Outcome short_vectors(EnumerationContext& ctx, const Rational& bound, bool symmetric, ShortVectorCollector& out);
Outcome theta_counts(EnumerationContext& ctx, const Rational& bound, bool symmetric, ThetaCollector& out);
Outcome closest(EnumerationContext& ctx, const Rational& bound, const std::vector<Rational>& target, bool symmetric,
                ClosestCollector& out);

// The integers x with D (x + c)^2 <= R: (lo, hi), empty (1, 0) for R < 0.
std::pair<Integer, Integer> level_interval(const Rational& D, const Rational& c, const Rational& R);

// The nearest-plane answer for the target y (coefficients in the context's
// basis) and its squared distance Q(x - y).
std::pair<Coeffs, Rational> babai(const EnumerationContext& ctx, const std::vector<Rational>& target);

}  // namespace tessaryn::enumerate
