// Puiseux series: expansions in fractional powers of h = var − point, found
// by the substitution var = point + s^e (s > 0) for the least ramification
// e ≤ 8 that gives a Laurent series in s, and released only after a
// numeric check of how fast the truncation residual decays as h → 0+ and,
// for a ramified expansion, an exact check of its e-th power.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::puiseux {

inline constexpr uint64_t kMaxRamification = 8;

struct Evidence {
  uint64_t rungs = 0;
  uint64_t conclusive_rungs = 0;
  double worst_margin = 0;
  bool power_check_passed = false;
};

struct PuiseuxExpansion {
  std::vector<std::pair<Rational, ExprId>> terms;  // ascending exponents, nonzero coefficients
  Rational remainder_order;
  uint64_t ramification = 1;
  ExprId h = 0;
  ExprId expr = 0;
  Evidence evidence;
};

struct PuiseuxError {
  enum class Kind : uint8_t { InvalidOrder, NoExpansion, Unverified } kind;
  std::string text;
  std::string_view code() const noexcept {
    return kind == Kind::InvalidOrder ? "E-SERIES-002" : kind == Kind::NoExpansion ? "E-SERIES-005" : "E-SERIES-006";
  }
};

// The exact check of an expansion S of ramification e >= 2 with terms below
// the order p: S^e, multiplied out, against an independent Laurent expansion
// of expr^e in h, compared below min(p + (e - 1)·v, p·e) (v the valuation).
// NotApplicable when no independent expansion forms, a coefficient
// difference cannot be evaluated, or expr^e keeps a root of something that
// vanishes at the point; Disagreed when a difference is not zero to 1e-9.
enum class PowerCheck : uint8_t { NotApplicable, Passed, Disagreed };
PowerCheck power_check(const std::vector<std::pair<Rational, ExprId>>& terms, const Rational& p, uint64_t e,
                       ExprId expr, ExprId var, ExprId point, ExprPool& pool);

std::expected<PuiseuxExpansion, PuiseuxError> puiseux_series(ExprId expr, ExprId var, ExprId point, uint32_t order,
                                                              ExprPool& pool);

}  // namespace tessaryn::puiseux
