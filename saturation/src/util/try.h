// Propagation of std::expected errors.
#pragma once

#include <expected>
#include <utility>

#define TSR_CONCAT_INNER(a, b) a##b
#define TSR_CONCAT(a, b) TSR_CONCAT_INNER(a, b)

// TSR_TRY(auto x, expr): evaluates expr (a std::expected); on error returns
// std::unexpected(error) from the enclosing function, else binds the value.
#define TSR_TRY(decl, expr)                                                   \
  auto TSR_CONCAT(tsr_try_, __LINE__) = (expr);                               \
  if (!TSR_CONCAT(tsr_try_, __LINE__))                                        \
    return std::unexpected(std::move(TSR_CONCAT(tsr_try_, __LINE__).error())); \
  decl = std::move(*TSR_CONCAT(tsr_try_, __LINE__))

// TSR_CHECK(expr): for std::expected<void, E>.
#define TSR_CHECK(expr)                                                        \
  do {                                                                         \
    auto tsr_check_ = (expr);                                                  \
    if (!tsr_check_) return std::unexpected(std::move(tsr_check_.error()));    \
  } while (0)
