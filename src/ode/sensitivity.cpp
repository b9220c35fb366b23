#include "ode/sensitivity.h"

#include <vector>

#include "diff/diff.h"

namespace tessaryn::sensitivity {

std::expected<Matrix, DiffError> jacobian(std::span<const ExprId> functions, std::span<const ExprId> variables,
                                          ExprPool& pool) {
  std::vector<ExprId> entries;
  entries.reserve(functions.size() * variables.size());
  for (ExprId f : functions) {
    for (ExprId x : variables) {
      auto d = diff_impl::diff(f, x, pool);
      if (!d) return std::unexpected(std::move(d.error()));
      entries.push_back(d->value);
    }
  }
  return Matrix(std::move(entries), functions.size(), functions.empty() ? 0 : variables.size());
}

}  // namespace tessaryn::sensitivity
