/*
 * Reduces a DAE's index by alternating matching and differentiation until every active equation
 * has its own column. pantelides first extends the variables with the derivatives the equations
 * mention, checks that a complete matching to the chains exists, then lets match and augment find
 * what must be differentiated. The lists vars and ders are paired by position, as are eqs, counts
 * and active; they grow only at the end, so indices held by a round stay valid.
 */
#include "ode/dae.h"

#include <algorithm>

#include "simplify/engine.h"

namespace tessaryn::dae {

// Expects `eq` to be unmatched and the visited marks to be cleared by the caller. A failed search
// leaves column_match unchanged; its marks are then the useful result.
bool augment(std::size_t eq, std::span<const std::vector<std::size_t>> adjacency, std::vector<int64_t>& column_match,
             std::vector<char>& visited_columns, std::vector<char>& visited_equations) {
  struct Frame {
    std::size_t eq;
    std::size_t next;
  };
  std::vector<Frame> stack{{eq, 0}};
  visited_equations[eq] = 1;
  // An augmenting-path search in the matching graph, not an expression walk.
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto& adj = adjacency[top.eq];
    if (top.next == adj.size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before the column is tried, so next - 1 is the edge each frame on the
    // stack currently uses.
    const std::size_t c = adj[top.next++];
    if (visited_columns[c]) continue;
    visited_columns[c] = 1;
    if (column_match[c] < 0) {
      // Each equation on the path takes the column it tried last. If equation 0 holds column 0 but
      // also has column 1, and equation 1 has only column 0, the search from 1 ends with column 0
      // owned by 1 and column 1 by 0.
      for (const Frame& f : stack) column_match[adjacency[f.eq][f.next - 1]] = static_cast<int64_t>(f.eq);
      return true;
    }
    const auto owner = static_cast<std::size_t>(column_match[c]);
    visited_equations[owner] = 1;
    // The push may reallocate the stack, so `top` must not be used after it.
    stack.push_back({owner, 0});
  }
  return false;
}

namespace {

constexpr uint64_t kMaxDifferentiations = 10;

// Promotes every derivative symbol (and jet of one) that `eq` mentions,
// until no position changes.
void promote_all(std::vector<ExprId>& vars, std::vector<ExprId>& ders, ExprId eq, ExprPool& pool) {
  for (;;) {
    const std::size_t before = vars.size();
    equation_incidence(vars, ders, eq, pool);
    if (vars.size() == before) return;
  }
}

// Maximum matching of the equations flagged in `rows` to columns; the
// matched column of each column index, -1 when free.
std::vector<int64_t> match(std::span<const std::vector<std::size_t>> adjacency, std::size_t columns,
                           std::span<const char> rows, std::optional<std::size_t>& first_unmatched) {
  std::vector<int64_t> column_match(columns, -1);
  first_unmatched.reset();
  for (std::size_t e = 0; e < adjacency.size(); ++e) {
    if (!rows[e]) continue;
    // Marks are cleared for each equation, since earlier searches ran against a different
    // matching.
    std::vector<char> vc(columns, 0), ve(adjacency.size(), 0);
    if (!augment(e, adjacency, column_match, vc, ve) && !first_unmatched) first_unmatched = e;
  }
  return column_match;
}

}  // namespace

std::expected<IndexReduction, DaeError> pantelides(const DAE& input, ExprPool& pool) {
  const std::size_t pairs = std::min(input.variables.size(), input.derivatives.size());
  std::vector<ExprId> eqs = input.equations;
  std::vector<ExprId> vars(input.variables.begin(), input.variables.begin() + pairs);
  std::vector<ExprId> ders(input.derivatives.begin(), input.derivatives.begin() + pairs);
  std::vector<uint64_t> counts(eqs.size(), 0);
  std::vector<char> active(eqs.size(), 1);
  for (ExprId e : eqs) promote_all(vars, ders, e, pool);

  // The chain of every position: the position of its root variable.
  auto chains = [&] {
    std::vector<std::size_t> root(vars.size());
    // For x, dx, ddx at positions 0, 1, 2, ders[0] gives root[1] = 0 and ders[1] gives root[2] =
    // root[1] = 0. One lookup is enough because earlier roots are already resolved; this needs a
    // derivative to stand after its variable.
    for (std::size_t j = 0; j < vars.size(); ++j) {
      root[j] = j;
      for (std::size_t i = 0; i < j; ++i)
        if (ders[i] == vars[j]) { root[j] = root[i]; break; }
    }
    return root;
  };
  {
    const auto root = chains();
    std::vector<std::vector<std::size_t>> adj(eqs.size());
    for (std::size_t e = 0; e < eqs.size(); ++e) {
      for (std::size_t j = 0; j < vars.size(); ++j)
        if (pool.contains_free(eqs[e], vars[j]) || pool.contains_free(eqs[e], ders[j])) adj[e].push_back(root[j]);
      // An equation with both x and dx lists the same root twice, so duplicates are removed.
      std::sort(adj[e].begin(), adj[e].end());
      adj[e].erase(std::unique(adj[e].begin(), adj[e].end()), adj[e].end());
    }
    std::optional<std::size_t> bad;
    match(adj, vars.size(), active, bad);
    if (bad) return std::unexpected(DaeError{DaeError::Kind::StructurallyInconsistent, {}});
  }

  IndexReduction out;
  for (;;) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(DaeError::stopped(polled.error()));
    // Active columns: positions whose derivative symbol is not a variable.
    std::vector<char> column_active(vars.size(), 0);
    // Recomputed every round, because appending a derivative to vars retires the column below it.
    for (std::size_t j = 0; j < vars.size(); ++j)
      column_active[j] = std::find(vars.begin(), vars.end(), ders[j]) == vars.end();
    std::vector<std::vector<std::size_t>> adj(eqs.size());
    for (std::size_t e = 0; e < eqs.size(); ++e) {
      // Retired equations keep an empty row, so row numbers still equal equation indices.
      if (!active[e]) continue;
      for (std::size_t j = 0; j < vars.size(); ++j)
        if (column_active[j] && pool.contains_free(eqs[e], vars[j])) adj[e].push_back(j);
    }
    std::optional<std::size_t> unmatched;
    std::vector<int64_t> column_match = match(adj, vars.size(), active, unmatched);
    if (!unmatched) break;
    // The failed search from the first unmatched equation marks the
    // structurally singular subset.
    std::vector<char> vc(vars.size(), 0), ve(eqs.size(), 0);
    // This search fails again, as later matches cannot open a path for an equation that had none.
    // It marks one more equation than columns: two equations that share only column x mark both
    // equations and that one column.
    augment(*unmatched, adj, column_match, vc, ve);
    ++out.rounds;
    const std::size_t old_vars = vars.size();
    for (std::size_t j = 0; j < old_vars; ++j) {
      if (!vc[j]) continue;
      // Visited columns are active, so ders[j] is not yet in vars and no duplicate arises. The
      // loop stops at old_vars because vc has no entry for the positions appended here.
      vars.push_back(ders[j]);
      ders.push_back(jet_symbol(ders[j], pool));
    }
    const std::size_t old_eqs = eqs.size();
    for (std::size_t e = 0; e < old_eqs; ++e) {
      if (!ve[e]) continue;
      // An equation already differentiated ten times is refused here, before the work is done.
      if (counts[e] + 1 > kMaxDifferentiations) return std::unexpected(DaeError{DaeError::Kind::IndexTooHigh, {}});
      auto d = differentiate_equation(eqs[e], vars, ders, input.time_var, pool);
      if (!d) {
        if (d.error().refusal) return std::unexpected(DaeError::stopped(*d.error().refusal));
        return std::unexpected(DaeError{DaeError::Kind::Differentiation, d.error().text});
      }
      auto simplified = rules::simplified_or_stop(*d, pool);
      if (!simplified) return std::unexpected(DaeError::stopped(std::move(simplified.error())));
      const ExprId g = *simplified;
      // Only the newest derivative goes on being matched; the equation it came from stays in eqs.
      active[e] = 0;
      eqs.push_back(g);
      counts.push_back(counts[e] + 1);
      active.push_back(1);
      ++out.added;
      // The derivative can mention symbols that are not variables yet, and the next round's
      // adjacency looks only at vars.
      promote_all(vars, ders, g, pool);
    }
  }
  // A constraint differentiated twice leaves counts 0, 1 and 2, which gives index 2.
  uint64_t index = 0;
  for (uint64_t c : counts) index = std::max(index, c);
  if (out.added == 0) {
    // With nothing appended the input is returned as it came, without the variables promoted
    // above.
    out.dae = input;
  } else {
    out.dae.equations = std::move(eqs);
    out.dae.variables = std::move(vars);
    out.dae.derivatives = std::move(ders);
    out.dae.time_var = input.time_var;
  }
  out.dae.index = index;
  out.counts = std::move(counts);
  return out;
}

}  // namespace tessaryn::dae
