// The budget poll of the evaluators' walks (internal to src/eval).
#pragma once

#include "budget/budget.h"

namespace tessaryn::eval::detail {

// Polls the thread's budget (budget::poll, the full check) on the first node
// and then on every 64th: one budget step per poll. The refusal is the
// answer (also recorded for callers without an error channel), and the walk
// stops.
class BudgetPoll {
 public:
  // The refusal when the walk must stop.
  budget::CheckResult poll() {
    if (--countdown_ != 0) return {};
    countdown_ = kEvery;
    return budget::poll();
  }

 private:
  static constexpr int kEvery = 64;
  int countdown_ = 1;
};

}  // namespace tessaryn::eval::detail
