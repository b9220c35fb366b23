// The self-initialising quadratic sieve, the last stage of the factorisation
// of a composite without small factors. It works in pieces that poll the
// budget (the sieve of one polynomial, a few columns of the linear algebra),
// keeps everything in memory (no relation files) and shares no state between
// calls, so that several threads may factor at once and a stop is prompt.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::nt {

// Sizes the sieve is tuned for.
inline constexpr uint64_t kSieveMinBits = 40;
inline constexpr uint64_t kSieveMaxBits = 260;

// A factor 1 < d < n of the odd composite n of kSieveMinBits to kSieveMaxBits bits,
// which must not be a perfect power. Nothing when every congruence of
// squares found was trivial (rare; the caller goes on with other methods),
// or the refusal of a budget check.
std::expected<std::optional<Integer>, budget::BudgetError> sieve_find_factor(const Integer& n);

}  // namespace tessaryn::nt
