// The admission of printed texts: the tree size of an expression, computed
// on its DAG, against the budget's single-result ceiling; the bounded text of
// an expression for messages.
#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kernel/display.h"
#include "kernel/walk.h"

namespace tessaryn::display {

namespace {

// tree_size with the memo of the walk in the caller's hands (its size is the
// number of distinct nodes visited).
std::expected<std::uint64_t, budget::BudgetError> tree_size(const ExprPool& pool, ExprId id,
                                                            walk::NodeMemo<std::uint64_t>& sizes) {
  walk::Computed<std::uint64_t> size = walk::post_order_compute<std::uint64_t>(
      id, pool, sizes, [](ExprId, const ExprData& n, const walk::NodeMemo<std::uint64_t>& memo) {
        std::uint64_t total = 1;
        for (ExprId c : n.ids()) {
          const std::uint64_t s = memo.at(c);
          total = s > UINT64_MAX - total ? UINT64_MAX : total + s;
        }
        return std::optional<std::uint64_t>(total);
      });
  if (!size) return std::unexpected(size.error().refusal);
  return **size;
}

}  // namespace

std::expected<std::uint64_t, budget::BudgetError> tree_size(const ExprPool& pool, ExprId id) {
  walk::NodeMemo<std::uint64_t> sizes;
  return tree_size(pool, id, sizes);
}

// A budget stop of the size walk reads as a size beyond any bound, so the
// description is written (with the distinct nodes counted so far).
std::string message_text(const ExprPool& pool, ExprId e) {
  walk::NodeMemo<std::uint64_t> sizes;
  const std::uint64_t size = tree_size(pool, e, sizes).value_or(UINT64_MAX);
  if (size <= kMaxMessageTreeNodes) return to_plain_string(pool, e);
  return fmt::format("⟨an expression of {} distinct nodes, {} as a tree, too large to print⟩", sizes.size(),
                     size >= (std::uint64_t{1} << 62) ? std::string("beyond 4.6e18 nodes")
                                                      : fmt::format("{:.3g} nodes", static_cast<double>(size)));
}

std::expected<std::uint64_t, budget::BudgetError> admit_text(const ExprPool& pool, ExprId id) {
  const std::expected<std::uint64_t, budget::BudgetError> size = tree_size(pool, id);
  if (!size) return std::unexpected(size.error());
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
