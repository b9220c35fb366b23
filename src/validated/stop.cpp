// The stop scope of the bounding searches.
#include "validated/stop.h"

#include <charconv>
#include <chrono>
#include <new>
#include <string_view>

#include "ball/eval.h"
#include "budget/budget.h"
#include "budget/work_meter.h"
#include "flint/isolated.h"

namespace tessaryn::validated {

namespace {
// One chain of nested scopes per thread: it points at the scope opened last, and each scope links
// to the one before it through outer_. The free functions below take their scope from here, so a
// poll on a thread that opened none finds null.
thread_local StopScope* innermost = nullptr;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// The deadline is read once, when the scope opens, so the budget frame has to be in place on this
// thread before the scope is constructed.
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

// Unlinking restores the enclosing scope, which is right only if scopes close in the reverse order
// of opening, on the thread that opened them.
StopScope::~StopScope() { innermost = outer_; }

bool StopScope::check_flags_and_deadline() {
  if (stopped_) return true;
  // Stops travel inwards only: a stop or token of an enclosing scope stops this one, while
  // stopped_ is set on this scope alone and an outer scope learns of a stop by its own poll.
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
  // Comes before check_wall so that a stopped scope charges no further budget step.
  if (s->check_flags_and_deadline()) return true;
  if (!budget::check_wall()) s->stopped_ = true;
  return s->stopped_;
}

bool interrupted() {
  const StopScope* s = innermost;
  return s != nullptr && s->stopped_;
}

bool charge_work(std::uint64_t work) {
  StopScope* s = innermost;
  if (s == nullptr) return false;
  if (s->stopped_) return true;
  s->pending_work_ += work;
  if (s->pending_work_ < budget::kPollWork) return false;
  // Whole steps are charged and the rest is kept: with 2 * kPollWork + 5 units pending, two steps
  // go to the budget and 5 units stay for the next call.
  const std::uint64_t steps = s->pending_work_ / budget::kPollWork;
  s->pending_work_ %= budget::kPollWork;
  if (s->check_flags_and_deadline()) return true;
  if (!budget::check_charging(steps)) s->stopped_ = true;
  return s->stopped_;
}

std::optional<std::string> run_apart(const std::function<std::string()>& work) {
  StopScope* s = innermost;
  if (s == nullptr) return std::nullopt;
  // Runs on the waiting thread, so it marks the parent's scope; the child clears only its own copy
  // of innermost.
  auto stop = [s](std::uint64_t ms) {
    if (s->check_flags_and_deadline()) return true;
    if (!budget::check_charging(ms)) s->stopped_ = true;
    return s->stopped_;
  };
  if (stop(1)) return std::nullopt;
  flint::IsolatedRun run = flint::run_isolated(
      [&] {
        // The child's own copy of the thread: no scope to poll, no frame to
        // refuse, so it runs the work to its end.
        innermost = nullptr;
        budget::AdoptFrame no_frame{budget::FrameRef{}};
        return work();
      },
      stop);
  bool stopped = false;
  std::optional<std::string> out = flint::isolated_output(std::move(run), stopped);
  if (stopped) s->stopped_ = true;
  return out;
}

namespace {

// A ball or an error as text: "B <ball text>" or "E <kind number> <text>".
std::string ball_or_error_text(const BallOrError& r) {
  if (r) return "B " + ball::ball_text(*r);
  return "E " + std::to_string(static_cast<unsigned>(r.error().kind())) + " " + r.error().text();
}

std::optional<BallOrError> read_ball_or_error(std::string_view t) {
  if (t.size() < 2 || t[1] != ' ') return std::nullopt;
  if (t[0] == 'B') {
    auto b = ball::read_ball_text(t.substr(2));
    if (!b || !*b) return std::nullopt;
    return BallOrError(std::move(**b));
  }
  // For "E 2 no rule" the tail is "2 no rule": from_chars reads 2 and ends on the space at index
  // 1, so the text starts at index 2 and keeps its own spaces. A kind above InvalidRequest is
  // refused, since the cast below would make an error of no known kind.
  if (t[0] != 'E') return std::nullopt;
  t = t.substr(2);
  unsigned kind = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), kind);
  if (ec != std::errc() || end == t.data() + t.size() || *end != ' ' ||
      kind > static_cast<unsigned>(ValidatedError::Kind::InvalidRequest)) {
    return std::nullopt;
  }
  const std::size_t at = static_cast<std::size_t>(end - t.data()) + 1;
  return BallOrError(std::unexpected(ValidatedError(static_cast<ValidatedError::Kind>(kind), std::string(t.substr(at)))));
}

}  // namespace

ValidatedError stopped_error() { return ValidatedError::not_finite("the computation was stopped"); }

BallOrError ball_apart(uint32_t prec, const std::function<BallOrError()>& compute) {
  if (prec >= kApartPrecision) {
    std::optional<std::string> text = run_apart([&] { return ball_or_error_text(compute()); });
    // An empty answer means either a stop or no usable child. Testing the scope first keeps a
    // stopped computation from starting over on this thread; unreadable text falls through to the
    // plain call.
    if (interrupted()) return std::unexpected(stopped_error());
    if (text) {
      if (auto r = read_ball_or_error(*text)) return std::move(*r);
    }
  }
  return compute();
}

}  // namespace tessaryn::validated
