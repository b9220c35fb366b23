#include "kernel/walk.h"

#include <algorithm>

namespace tessaryn::walk {

std::vector<ExprId> free_symbols(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out;
  pool.free_symbols(e, out);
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
