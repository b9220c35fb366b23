#include "kernel/walk.h"

#include <algorithm>

namespace tessaryn::walk {

void append_arithmetic_symbols(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  absl::flat_hash_set<ExprId> present(out.begin(), out.end());
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{e};
  // Written out: the list is complete whatever the budget (the walks above
  // poll it and may stop); symbols met again are skipped before the visited
  // test.
  while (!stack.empty()) {
    const ExprId cur = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(cur);
    if (n.kind() == Kind::Symbol) {
      if (!pool.is_constant_symbol(cur) && present.insert(cur).second) out.push_back(cur);
      continue;
    }
    if (!ArithmeticChildren{}(cur, n)) continue;
    // A node already walked contributes only symbols already seen.
    if (!seen.insert(cur).second) continue;
    const auto ids = n.ids();
    for (std::size_t i = ids.size(); i-- > 0;) stack.push_back(ids[i]);
  }
}

std::vector<ExprId> free_symbols_by_id(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out =
      symbols_if(e, pool, [&](ExprId id, const ExprData&) { return !pool.contains_free(e, id); });
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> symbol_names(ExprId e, const ExprPool& pool) {
  std::vector<std::string> names;
  for (ExprId s : symbols(e, pool, ArithmeticChildren{}))
    names.emplace_back(pool.node(s).name());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace tessaryn::walk

namespace tessaryn::build {

std::optional<std::int64_t> small_integer(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Integer || !n.integer().fits_i64()) return std::nullopt;
  return n.integer().to_i64();
}

std::optional<std::int32_t> small_int32(ExprId e, const ExprPool& pool) {
  const std::optional<std::int64_t> v = small_integer(e, pool);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

}  // namespace tessaryn::build
