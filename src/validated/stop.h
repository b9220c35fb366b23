// When a bounding search must stop: the process-wide cancel flag, the
// caller's per-call cancel token, and the wall-clock limit of the calling
// thread's innermost budget frame.
//
// A search opens a StopScope on its thread for its whole run. The search
// loop polls `poll_pass` once per pass (it also counts one budget step);
// Taylor-model products and compositions poll `poll_interrupt` every few
// hundred coefficient products (no step is counted there, so the step count
// of a search does not depend on the size of its models). Once either poll
// answers true the scope is stopped for good: the arithmetic that noticed it
// returns a model with the indeterminate remainder (still a valid
// enclosure), and the search ends with `budget_exhausted` instead of
// reporting whatever the remaining work makes of that model.
//
// Without an open scope nothing is polled and nothing stops.
#pragma once

#include <atomic>

namespace tessaryn::validated {

class StopScope {
 public:
  // `token` may be null. Scopes nest (an inner scope shares the outer one's
  // deadline and adds its own token).
  explicit StopScope(const std::atomic<bool>* token);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

  // Some poll of this scope answered true.
  bool stopped() const noexcept { return stopped_; }

 private:
  friend bool poll_interrupt();
  friend bool poll_pass();
  friend bool interrupted();
  bool check_flags_and_deadline();

  const std::atomic<bool>* token_;
  StopScope* outer_;
  bool has_deadline_ = false;
  long long deadline_ns_ = 0;  // steady-clock nanoseconds
  bool stopped_ = false;
};

// Inside the arithmetic: the cancel flag, the token or the deadline has been
// reached (or the scope is already stopped). False without a scope.
bool poll_interrupt();
// The search loop's poll: as poll_interrupt, then one budget::check_wall
// (a step); any refusal stops the scope. False without a scope.
bool poll_pass();
// The innermost scope has been stopped. False without a scope.
bool interrupted();

}  // namespace tessaryn::validated
