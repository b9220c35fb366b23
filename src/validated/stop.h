// When a bounding search must stop: the process-wide cancel flag, the
// caller's per-call cancel token, and the wall-clock limit of the calling
// thread's innermost budget frame.
//
// A search opens a StopScope on its thread for its whole run. The search
// loop polls `poll_pass` once per pass (it also counts one budget step);
// Taylor-model products and compositions poll `poll_interrupt` every few
// hundred coefficient products, and the arithmetic and the evaluator count
// their work with `charge_work`, which charges it to the budget as steps
// (one per budget::kPollWork units), so that a step limit stops a box whose
// model is large or slow as promptly as a wall limit does. Once any poll
// answers true the scope is stopped for good: the arithmetic that noticed it
// returns a model with the indeterminate remainder (still a valid
// enclosure), and the search ends with `budget_exhausted` instead of
// reporting whatever the remaining work makes of that model.
//
// Without an open scope nothing is polled and nothing stops.
//
// From kApartPrecision bits on, one MPFR or arb call of a rule (a sine, an
// exponential, one product of two balls at 2^20 bits) can take a second and
// more and polls nothing, so a search runs each whole evaluation of a box
// (a Taylor range, an integral piece, an interval enclosure) through
// `run_apart`: in a child process, while this thread polls the scope and
// the budget and ends the child on a stop. The child hands its result back
// as text that reads back exactly, so the answer is the one the calling
// thread would have computed.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "ball/ball.h"
#include "ball/eval.h"
#include "ball/validated_error.h"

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
  friend bool charge_work(std::uint64_t work);
  friend bool interrupted();
  friend std::optional<std::string> run_apart(const std::function<std::string()>& work);

using BallOrError = std::expected<ArbBall, ValidatedError>;

// `compute` at working precision `prec`: through run_apart from
// kApartPrecision bits on, else (and when no child could run it) on this
// thread. A stop gives the NotFinite error "the computation was stopped"
// with the scope stopped, as the evaluator's own stop does.
BallOrError ball_apart(uint32_t prec, const std::function<BallOrError()>& compute);
// The error a stopped computation gives.
ValidatedError stopped_error();
  bool check_flags_and_deadline();

  const std::atomic<bool>* token_;
  StopScope* outer_;
  bool has_deadline_ = false;
  long long deadline_ns_ = 0;  // steady-clock nanoseconds
  bool stopped_ = false;
  std::uint64_t pending_work_ = 0;  // units counted by charge_work and not charged yet
};

// Inside the arithmetic: the cancel flag, the token or the deadline has been
// reached (or the scope is already stopped). False without a scope.
bool poll_interrupt();
// The search loop's poll: as poll_interrupt, then one budget::check_wall
// (a step); any refusal stops the scope. False without a scope.
bool poll_pass();
// The innermost scope has been stopped. False without a scope.
bool interrupted();
// Inside the arithmetic and the evaluator: counts `work` units (about one
// word operation each, as budget::WorkMeter counts them) on the innermost
// scope, a counter update only; once budget::kPollWork units have gathered,
// polls as poll_interrupt and charges one budget step per kPollWork units
// (budget::check_charging); a refusal stops the scope. True when the scope
// is stopped. Without a scope nothing is counted and it answers false.
bool charge_work(std::uint64_t work);

// The working precision from which a search evaluates its boxes apart: the
// one from which the ball layer evaluates apart too (an elementary function
// of one ball takes about 0.1 s there, twice that at twice the precision).
inline constexpr uint32_t kApartPrecision = ball::kIsolatedEvalPrecision;

// Runs `work` in a child process and answers its text. Meanwhile this
// thread polls the innermost scope (as poll_interrupt) and the budget
// (budget::check_charging, one step per millisecond waited, without
// recording a refusal) every few milliseconds; on a stop, also one seen
// before the child starts, it ends the child, stops the scope and answers
// nothing. Nothing as well, with the scope not stopped, when there is no
// open scope or no child could run the work: the caller then computes on
// its own thread. The child runs `work` with no scope and no budget frame
// (it polls nothing and starts no child of its own); it must read only what
// it captured.
std::optional<std::string> run_apart(const std::function<std::string()>& work);

using BallOrError = std::expected<ArbBall, ValidatedError>;

// `compute` at working precision `prec`: through run_apart from
// kApartPrecision bits on, else (and when no child could run it) on this
// thread. A stop gives the NotFinite error "the computation was stopped"
// with the scope stopped, as the evaluator's own stop does.
BallOrError ball_apart(uint32_t prec, const std::function<BallOrError()>& compute);
// The error a stopped computation gives.
ValidatedError stopped_error();

}  // namespace tessaryn::validated
