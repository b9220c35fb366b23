// Cooperative stops of the front end's long loops.
//
// The front end does not see the caller's budget. The runtime installs, for
// the time it runs a program on the calling thread, a check that long loops
// of the front end (the sort inference solver) call every few thousand
// steps. A check that answers true asks the loop to stop: the loop gives up
// with an error of its own kind, and the installer reports why it stopped.
#pragma once

#include <cstdint>

namespace tessaryn::egraph {

// Answers true to stop; `steps` is the work done since the last question, in
// the budget's steps (a step per 2^14 elementary operations, at least one).
// A plain function: it keeps whatever it learns (the refusal of a budget,
// say) for the thread it runs on.
using StopCheck = bool (*)(std::uint64_t steps);

// Installs `check` on the calling thread for the scope (nested scopes
// install over each other and restore the outer check when they end).
class ScopedStopCheck {
 public:
  explicit ScopedStopCheck(StopCheck check) noexcept;
  ~ScopedStopCheck();
  ScopedStopCheck(const ScopedStopCheck&) = delete;
  ScopedStopCheck& operator=(const ScopedStopCheck&) = delete;

 private:
  StopCheck saved_;
};

// The answer of the check installed on the calling thread, asked with
// `steps` (false when there is none).
bool stop_requested(std::uint64_t steps = 1);

}  // namespace tessaryn::egraph
