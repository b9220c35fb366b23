// Long library calls that poll nothing, run in a child process so that a
// budget stop can end them.
//
// FLINT's factoriser and a few other FLINT routines are single calls of
// seconds on hard inputs, with no hook to poll from. run_isolated forks:
// the child runs the work and writes its result (text) to a pipe, then
// leaves with _exit, touching nothing of the parent's; the calling thread
// meanwhile polls the budget every few milliseconds, charging one step per
// millisecond waited, and on a stop kills the child (SIGKILL) and reaps it,
// so nothing runs on after the call. The child shares no memory with the
// parent after the fork: the work must read only what it captured and
// return everything as its text.
//
// run_isolated_with is the same run for large results: the child's work
// writes its result through an IsolatedWriter (large pieces go out by
// reference, without a copy), into a memory file when the system gives one,
// and the parent reads it as one view of the mapped file.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::flint {

// How the parent's polls of a run meet a budget stop. Recording polls with
// budget::poll: a refusal already pending on the thread ends the run, and a
// new one is recorded in the budget's slot. Returning polls with
// budget::check_charging: the slot is neither looked at nor written, and the
// stop is answered only as the run's value, for families that return a stop
// and record none.
enum class StopPolls : bool { Recording, Returning };

// The budget's poll charging `steps` steps (0 counts as 1), as `polls` says.
inline budget::CheckResult poll_as(StopPolls polls, std::uint64_t steps) {
  return polls == StopPolls::Recording ? budget::poll(steps) : budget::check_charging(steps);
}

struct IsolatedRun {
  enum class Outcome {
    Done,         // the child's text is in `output`
    Stopped,      // a budget stop; its refusal is in `refusal`
    OutOfMemory,  // the child's work threw std::bad_alloc
    Failed,       // no child could be started, or it died otherwise
  };
  Outcome outcome = Outcome::Failed;
  std::string output;
  // The refusal that ended a Stopped run of run_isolated(work) or
  // run_isolated(work, polls) (also left in the budget's slot when its polls
  // are Recording); nothing otherwise.
  std::optional<budget::BudgetError> refusal;
};

IsolatedRun run_isolated(const std::function<std::string()>& work);
// The same run with its polls as `polls` says (run_isolated(work) is
// Recording).
IsolatedRun run_isolated(const std::function<std::string()>& work, StopPolls polls);
// The same run with `stop` deciding at each poll whether the child is ended
// (it gets the milliseconds waited since the last poll; run_isolated's own
// poll is budget::poll charging that many steps). Stopped then
// leaves the budget's slot as `stop` left it.
IsolatedRun run_isolated(const std::function<std::string()>& work, const std::function<bool(std::uint64_t)>& stop);

using IsolatedOutcome = IsolatedRun::Outcome;

// The output of a finished run; nothing on a stop (then `stopped` is set)
// or when no child ran; std::bad_alloc when the child ran out of memory.
std::optional<std::string> isolated_output(IsolatedRun&& run, bool& stopped);

// The child's output. Pieces of kDirectBytes and more are written from
// where they lie, so they must stay unchanged until the next flush(), which
// the work calls before they go; smaller ones are copied into a buffer.
// False once a write failed.
class IsolatedWriter {
 public:
  explicit IsolatedWriter(int fd) : fd_(fd) {}
  bool put(const void* data, std::size_t size);
  // Writes out everything put so far.
  bool flush();

 private:
  static constexpr std::size_t kDirectBytes = 4096;
  static constexpr std::size_t kBufferBytes = 1 << 16;
  bool write_pieces();
  int fd_;
  bool ok_ = true;
  std::vector<char> buffer_;
  std::vector<iovec> pieces_;
};

// Runs work(writer) in a child process as run_isolated does; when the
// child is done and its work answered true, read(its output) runs in the
// parent (the view lives only for that call) and Done means that read
// answered true. Failed when read answered false, when the work answered
// false, or when no child could be started.
IsolatedOutcome run_isolated_with(const std::function<bool(IsolatedWriter&)>& work,
                                  const std::function<bool(std::string_view)>& read);
// The same run answering a budget stop as its refusal (also recorded in the
// budget's slot when its polls are Recording, as every poll records it); the
// outcome is then never Stopped.
std::expected<IsolatedOutcome, budget::BudgetError> run_isolated_or_stop(
    const std::function<bool(IsolatedWriter&)>& work, const std::function<bool(std::string_view)>& read,
    StopPolls polls = StopPolls::Recording);

// A big integer that one GMP or FLINT call computes without polling (a
// power, the reading of a long numeral): compute(out) directly when `large`
// is false, else in a child process as run_isolated_with runs it while
// this thread polls the budget, the value coming back as its limbs. Nothing
// on a stop (the refusal is in the budget's slot); std::bad_alloc when the
// child ran out of memory; the direct call when no child could be started.
// The caller charges the budget for the work.
std::optional<Integer> integer_compute_polled(bool large, const std::function<void(Integer&)>& compute);
// The same answering a stop as its refusal (also recorded in the budget's
// slot when `polls` is Recording).
std::expected<Integer, budget::BudgetError> integer_compute_or_stop(bool large,
                                                                    const std::function<void(Integer&)>& compute,
                                                                    StopPolls polls = StopPolls::Recording);

// GMP reads a numeral in one call that polls nothing, about a second for ten
// million digits: the numeral `digits` (decimal digits, a '-' first for a
// negative one) read by integer_compute_polled, apart from kApartDigits
// digits on. The callers charge the budget a step per kDigitsPerStep
// characters of a long text before they look at it. Nothing on a stop.
inline constexpr std::size_t kApartDigits = std::size_t{1} << 17;
inline constexpr std::size_t kDigitsPerStep = std::size_t{1} << 16;
std::optional<Integer> decimal_digits_polled(const std::string& digits);
// The same reading, the budget's refusal on a stop (also recorded in its
// slot when `polls` is Recording).
std::expected<Integer, budget::BudgetError> decimal_digits_or_stop(const std::string& digits,
                                                                   StopPolls polls = StopPolls::Recording);
// That charge: true when the text is short or the budget lets the reading go
// on; false on a stop (the refusal is in the budget's slot).
bool charge_long_text(std::size_t size);
// The same charge, the budget's refusal on a stop (also recorded in its slot
// when `polls` is Recording).
budget::CheckResult charge_long_text_or_stop(std::size_t size, StopPolls polls = StopPolls::Recording);

}  // namespace tessaryn::flint
