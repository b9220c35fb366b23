// The poll of loops whose iterations differ widely in cost: each iteration
// counts its work, and once kPollWork units have gathered since the last
// poll the budget is polled (budget::poll), charged one step per kPollWork
// units. A unit is about one word operation (a modular multiply-add, one
// limb operation of GMP, one multiply-add of doubles).
#pragma once

#include <cstdint>

#include "budget/budget.h"

namespace tessaryn::budget {

inline constexpr std::uint64_t kPollWork = std::uint64_t{1} << 14;

struct WorkMeter {
  std::uint64_t pending = 0;
  // Counts `work`; the refusal when the budget stopped (also recorded in the
  // slot, as budget::poll does), for loops with an error channel of their own.
  CheckResult poll(std::uint64_t work) {
    pending += work;
    if (pending < kPollWork) return {};
    const std::uint64_t steps = pending / kPollWork;
    pending %= kPollWork;
    return budget::poll(steps);
  }
  // Counts `work`; false when the budget stopped (the refusal is pending),
  // for loops that stop through the slot (a bool or optional answer).
  bool add(std::uint64_t work) { return poll(work).has_value(); }
};

}  // namespace tessaryn::budget
