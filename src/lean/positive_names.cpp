/*
 * Collects the subject names of a list of positivity conditions in one pass, giving up at the
 * first condition that is not about a named symbol, so a caller gets every name or none.
 */
#include "lean/positive_names.h"

namespace tessaryn::lean {

std::optional<std::vector<std::string>> positive_symbol_names(std::span<const AssumptionFact> conditions,
                                                              const ExprPool& pool) {
  std::vector<std::string> names;
  names.reserve(conditions.size());
  for (const AssumptionFact& c : conditions) {
    if (c.kind != AssumptionFact::Positive) return std::nullopt;
    std::optional<std::string> name = pool.symbol_name(c.subject);
    if (pool.kind(c.subject) != Kind::Symbol || !name) return std::nullopt;
    names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace tessaryn::lean
