// The stop scope of the bounding searches.
#include "validated/stop.h"

#include <chrono>

#include "budget/budget.h"

namespace tessaryn::validated {

namespace {
thread_local StopScope* innermost = nullptr;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

StopScope::StopScope(const std::atomic<bool>* token) : token_(token), outer_(innermost) {
  const budget::FrameRef frame = budget::current_frame();
  if (frame && frame.wall()) {
    has_deadline_ = true;
    deadline_ns_ =
        std::chrono::duration_cast<std::chrono::nanoseconds>((frame.start() + *frame.wall()).time_since_epoch())
            .count();
  }
  innermost = this;
}

StopScope::~StopScope() { innermost = outer_; }

bool StopScope::check_flags_and_deadline() {
  if (stopped_) return true;
  for (const StopScope* s = this; s != nullptr; s = s->outer_) {
    if (s->stopped_ || (s->token_ != nullptr && s->token_->load(std::memory_order_acquire))) {
      stopped_ = true;
      return true;
    }
  }
  if (budget::is_cancelled() || (has_deadline_ && now_ns() >= deadline_ns_)) stopped_ = true;
  return stopped_;
}

bool poll_interrupt() {
  StopScope* s = innermost;
  return s != nullptr && s->check_flags_and_deadline();
}

bool poll_pass() {
  StopScope* s = innermost;
  if (s == nullptr) return false;
  if (s->check_flags_and_deadline()) return true;
  if (!budget::check_wall()) s->stopped_ = true;
  return s->stopped_;
}

bool interrupted() {
  const StopScope* s = innermost;
  return s != nullptr && s->stopped_;
}

}  // namespace tessaryn::validated
