// Sums written as polynomials in one tower generator G (an exp or log node):
// the coefficient of each power of G and the rest that is no power of G.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/engine.h"

namespace tessaryn::integrate {

struct GeneratorPolynomial {
  ExprId rest = 0;  // Integer 0 when none
  std::vector<std::pair<std::int64_t, ExprId>> coefficients;  // by power ascending, one per power
};

// (c, k) with term = c*G^k and k != 0, or nothing.
std::optional<std::pair<ExprId, std::int64_t>> generator_power_of_term(ExprId term, ExprId G, ExprPool& pool);
GeneratorPolynomial collect_by_generator_power(ExprId expr, ExprId G, ExprPool& pool);

}  // namespace tessaryn::integrate

namespace tessaryn::risch {

// Terms grouped by the power of a generator: key -> non-empty list of terms.
using PowerGroups = std::map<std::int64_t, std::vector<ExprId>>;

// Appends one (sum, key) pair per group to `out`, in ascending order of key:
// a group of one term is that term (no node is built), a larger one the
// pool's sum of its terms. The groups are consumed.
void sum_power_groups(PowerGroups&& groups, ExprPool& pool, std::vector<std::pair<ExprId, std::int64_t>>& out);

}  // namespace tessaryn::risch
