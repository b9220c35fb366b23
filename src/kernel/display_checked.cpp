// The admission of printed texts: the tree size of an expression, computed
// on its DAG, against the budget's single-result ceiling.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kernel/display.h"
#include "kernel/walk.h"

namespace tessaryn::display {

std::optional<std::uint64_t> tree_size(const ExprPool& pool, ExprId id) {
  walk::Computed<std::uint64_t> size = walk::post_order_compute<std::uint64_t>(
      id, pool, [](ExprId, const ExprData& n, const walk::NodeMemo<std::uint64_t>& memo) {
        std::uint64_t total = 1;
        for (ExprId c : n.ids()) {
          const std::uint64_t s = memo.at(c);
          total = s > UINT64_MAX - total ? UINT64_MAX : total + s;
        }
        return std::optional<std::uint64_t>(total);
      });
  if (!size) return std::nullopt;
  return **size;
}

std::expected<std::uint64_t, budget::BudgetError> admit_text(const ExprPool& pool, ExprId id) {
  const std::optional<std::uint64_t> size = tree_size(pool, id);
  if (!size) return std::unexpected(*budget::refusal_slot());
  if (!budget::result_cap().enabled && *size > kTextCeilingWithoutCap)
    return std::unexpected(budget::BudgetError(budget::BudgetError::ResultTooLarge{*size, kTextCeilingWithoutCap}));
  if (budget::CheckResult r = budget::check_alloc_bytes(*size); !r) return std::unexpected(r.error());
  return *size;
}

std::expected<std::string, budget::BudgetError> plain_text_checked(const ExprPool& pool, ExprId id) {
  if (auto admitted = admit_text(pool, id); !admitted) return std::unexpected(admitted.error());
  return plain_text_polled(pool, id);
}

std::expected<std::string, budget::BudgetError> unicode_text_checked(const ExprPool& pool, ExprId id) {
  if (auto admitted = admit_text(pool, id); !admitted) return std::unexpected(admitted.error());
  return unicode_text_polled(pool, id);
}

std::expected<std::string, budget::BudgetError> latex_text_checked(const ExprPool& pool, ExprId id) {
  if (auto admitted = admit_text(pool, id); !admitted) return std::unexpected(admitted.error());
  return latex_text_polled(pool, id);
}

}  // namespace tessaryn::display
