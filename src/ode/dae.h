// Structural index reduction of a DAE by Pantelides' algorithm.
//
// Every chain x, dx/dt, ddx/dt/dt, ... of a variable is one unknown whose
// matching column is its highest derivative present in the system (an
// algebraic variable is its own column). Equations are matched to columns;
// when an equation cannot be matched, every equation and column the failed
// augmenting-path search visited is differentiated once (the equations
// through their total time derivative, the columns moved to their next
// jet), and matching starts again. Differentiated equations stay in the
// result but take no further part in the matching.
//
// The algorithm ends exactly when the system has a complete matching of
// its equations to the chains (all derivative orders of a variable taken
// together); that is checked first, and a system without one is
// structurally inconsistent. A chain needing more than 10 differentiations
// is refused as an index too high. Each round polls the budget; a stop ends
// the call with DaeError's Stopped kind carrying the refusal, as the
// prolongation road does.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "diffalg/diffalg.h"
#include "kernel/pool.h"

namespace tessaryn::dae {

struct IndexReduction {
  DAE dae;                          // index = the largest differentiation count
  std::vector<uint64_t> counts;     // per equation of the reduced system
  uint64_t added = 0;               // equations appended
  uint64_t rounds = 0;              // matching rounds that differentiated something
};

std::expected<IndexReduction, DaeError> pantelides(const DAE& dae, ExprPool& pool);

// Augmenting-path search from equation `eq` (iterative, so chains of any
// length use no call stack). `adjacency[e]` lists the columns of equation
// e; `column_match[c]` is the equation matched to column c or -1. Marks the
// equations and columns it visits; on success flips the path.
bool augment(std::size_t eq, std::span<const std::vector<std::size_t>> adjacency, std::vector<int64_t>& column_match,
             std::vector<char>& visited_columns, std::vector<char>& visited_equations);

}  // namespace tessaryn::dae
