/*
 * Prints 128-bit counts and turns budget stops into FpGroupError values.
 */
#include "fpgroup/fp_error.h"

#include <algorithm>

#include "error_catalog/error_catalog.h"

namespace tessaryn::fpgroup {

std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  // Digits were gathered lowest first, so 120 stands as "021" until reversed; zero would give no
  // digits, hence the early return.
  std::reverse(s.begin(), s.end());
  return s;
}

std::optional<FpGroupError> poll_budget() {
  if (auto r = budget::check(); !r) return FpGroupError(r.error());
  return std::nullopt;
}

FpGroupError FpGroupError::group(group::GroupError g) {
  if (const budget::BudgetError* b = g.budget_refusal()) return *b;
  return g;
}

}  // namespace tessaryn::fpgroup
