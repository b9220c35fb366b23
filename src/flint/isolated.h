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
#pragma once

#include <functional>
#include <string>

namespace tessaryn::flint {

struct IsolatedRun {
  enum class Outcome {
    Done,         // the child's text is in `output`
    Stopped,      // a budget stop; the refusal is in the budget's slot
    OutOfMemory,  // the child's work threw std::bad_alloc
    Failed,       // no child could be started, or it died otherwise
  };
  Outcome outcome = Outcome::Failed;
  std::string output;
};

IsolatedRun run_isolated(const std::function<std::string()>& work);

}  // namespace tessaryn::flint
