#include "ode/fresh_symbols.h"

#include <fmt/format.h>

#include <string>
#include <unordered_set>

#include "budget/budget.h"
#include "kernel/walk.h"

namespace tessaryn::ode {

std::expected<std::vector<ExprId>, budget::BudgetError> ode_fresh_symbol_names(std::string_view base, ExprPool& pool,
                                                                              uint64_t start, uint64_t end,
                                                                              std::span<const ExprId> equations) {
  std::vector<ExprId> out;
  if (end <= start) return out;
  out.reserve(end - start);
  // The names taken by symbols of the equations.
  std::vector<ExprId> free;
  for (ExprId e : equations) walk::append_arithmetic_symbols(e, pool, free);
  std::unordered_set<std::string> taken;
  for (ExprId s : free) taken.emplace(pool.node(s).name());
  // Index i > 0 gets the i-th suffix that is not taken, counted from 1.
  uint64_t index = 0;  // the last index whose suffix is known
  uint64_t suffix = 0;
  auto name_of = [&](uint64_t i) -> std::string {
    if (i == 0) return std::string(base);
    while (index < i) {
      ++suffix;
      if (!taken.contains(fmt::format("{}_{}", base, suffix))) ++index;
    }
    return fmt::format("{}_{}", base, suffix);
  };
  for (uint64_t i = start; i < end; ++i) {
    if ((i - start) % 4096 == 4095) {
      if (auto c = budget::poll(4096); !c) return std::unexpected(c.error());
    }
    out.push_back(pool.symbol(name_of(i), Domain::Real));
  }
  return out;
}

}  // namespace tessaryn::ode
