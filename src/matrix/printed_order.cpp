/*
 * Renders both expressions to plain text on every call and compares the bytes.
 */
#include "matrix/printed_order.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/display.h"

namespace tessaryn::expr_order {

bool printed_less(const ExprPool& pool, ExprId a, ExprId b) {
  std::string sa, sb;
  display::fmt_plain(pool, a, sa);
  display::fmt_plain(pool, b, sb);
  // Only the common length is compared, so memcmp stays inside both strings.
  const std::size_t n = std::min(sa.size(), sb.size());
  // memcmp compares as unsigned bytes.
  const int c = n == 0 ? 0 : std::memcmp(sa.data(), sb.data(), n);
  if (c != 0) return c < 0;
  return sa.size() < sb.size();
}

}  // namespace tessaryn::expr_order
