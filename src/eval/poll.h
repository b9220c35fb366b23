// The budget poll of the evaluators' walks (internal to src/eval).
#pragma once

#include "budget/budget.h"

namespace tessaryn::eval::detail {

// Polls the thread's budget (the full check) on the first node and then on
// every 64th: one budget step per poll. A refusal is left in the thread's
// pending slot, and the walk stops.
class BudgetPoll {
 public:
  // True when the walk must stop.
  bool stop() {
    if (--countdown_ != 0) return false;
    countdown_ = kEvery;
    return budget::stop_requested();
  }

 private:
  static constexpr int kEvery = 64;
  int countdown_ = 1;
};

}  // namespace tessaryn::eval::detail
