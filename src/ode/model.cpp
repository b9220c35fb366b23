/*
 * Builds the first-order ODE record and answers simple questions about it. An equation of higher
 * order becomes a chain of fresh state symbols and then goes through create, so both ways of
 * building a system share the same length and duplicate checks. The remaining functions only read
 * a finished record or copy guards and events around. Long loops and searches ask the budget and
 * pass a stop on as an error.
 */
#include "ode/model.h"

#include <unordered_map>

#include "budget/budget.h"
#include "kernel/display.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "ode/fresh_symbols.h"

namespace tessaryn::ode {

std::expected<ODE, OdeError> ODE::create(std::vector<ExprId> state_vars, std::vector<ExprId> rhs, ExprId time_var,
                                         ExprPool& pool) {
  if (state_vars.size() != rhs.size()) return std::unexpected(OdeError::count_mismatch());
  // Maps each state to the index where it first stood. emplace leaves an existing entry alone, so
  // for the states x, y, x the message names positions 0 and 2.
  std::unordered_map<ExprId, std::size_t, ExprIdHash> first;
  for (std::size_t i = 0; i < state_vars.size(); ++i) {
    auto [it, fresh] = first.emplace(state_vars[i], i);
    if (fresh) continue;
    std::string name = to_plain_string(pool, state_vars[i]);
    return std::unexpected(OdeError::repeated_state(
        "the state variable " + name + " is listed twice (positions " + std::to_string(it->second) + " and " +
        std::to_string(i) + "); each state variable takes exactly one right-hand side"));
  }
  ODE out;
  for (ExprId s : state_vars) {
    // Polls once per 4096 states, first when 4095 derivatives are stored; a shorter system passes
    // without a poll.
    if (out.derivatives.size() % 4096 == 4095) {
      if (auto c = budget::poll(4096); !c) return std::unexpected(OdeError::stopped(c.error()));
    }
    const ExprData& n = pool.node(s);
    std::string name = n.kind() == Kind::Symbol ? "d" + std::string(n.name()) + "/dt" : std::string("d?/dt");
    out.derivatives.push_back(pool.symbol(name, Domain::Real));
  }
  out.state_vars = std::move(state_vars);
  out.rhs = std::move(rhs);
  out.time_var = time_var;
  return out;
}

std::expected<ODE, OdeError> ODE::lower_to_first_order(ExprId var, ExprId rhs, uint64_t order, ExprId time_var,
                                                       ExprPool& pool) {
  if (order == 0) return std::unexpected(OdeError::not_first_order());
  if (order == 1) return create({var}, {rhs}, time_var, pool);
  const ExprData& v = pool.node(var);
  const std::string name = v.kind() == Kind::Symbol ? std::string(v.name()) : std::string("x");
  // The state variables name, name_1, ..., name_{order-1}.
  auto named = ode_fresh_symbol_names(name, pool, 0, order);
  if (!named) return std::unexpected(OdeError::stopped(named.error()));
  std::vector<ExprId> states = std::move(*named);
  // Each state's derivative is the next state, so order 3 on x gives states x, x_1, x_2 with
  // right-hand sides x_1, x_2, rhs. The copy must be taken before states is moved away.
  std::vector<ExprId> rhs_list(states.begin() + 1, states.end());
  rhs_list.push_back(rhs);
  return create(std::move(states), std::move(rhs_list), time_var, pool);
}

std::string ODE::fmt_equations(const ExprPool& pool) const {
  std::string out;
  auto line = [&](ExprId a, std::string_view mid, ExprId b) {
    if (!out.empty()) out += '\n';
    out += "  ";
    display::fmt_plain(pool, a, out);
    out += mid;
    display::fmt_plain(pool, b, out);
  };
  for (std::size_t i = 0; i < derivatives.size() && i < rhs.size(); ++i) line(derivatives[i], " = ", rhs[i]);
  for (const auto& [v, value] : initial_conditions) line(v, "(0) = ", value);
  return out;
}

std::expected<bool, budget::BudgetError> ODE::is_autonomous(const ExprPool& pool) const {
  for (ExprId r : rhs) {
    const walk::SearchOutcome found = walk::find_node(
        r, pool, [&](ExprId id, const ExprData&) { return id == time_var; }, walk::ArithmeticChildren{});
    // Tested before the match, so an interrupted search is not mistaken for one that found no time
    // variable.
    if (const budget::BudgetError* stop = found.stop()) return std::unexpected(*stop);
    if (found == walk::Search::kFound) return false;
  }
  return true;
}

std::vector<ExprId> HybridODE::guards() const {
  std::vector<ExprId> g;
  g.reserve(events.size());
  for (const Event& e : events) g.push_back(e.condition);
  return g;
}

HybridODE HybridODE::with_event(HybridODE model, Event event) {
  model.events.push_back(std::move(event));
  return model;
}

}  // namespace tessaryn::ode
