// Polls of the caller's budget and cancel flag (internal to the runtime).
//
// Every loop of the runtime that can run long polls: the run loop once per
// iteration, the join machine, the application of matches, extraction and
// reading fact files every kPollEvery steps, rebuilding once per pass and
// the command loop once per command. The front end's reader, parser and
// solver ask the stop check that EGraph installs while it reads and runs a
// program (front_end_stop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "budget/budget.h"
#include "engine/error.h"

namespace tessaryn::egraph::engine {

// Steps (matches, join steps, row evaluations, ...) between two polls.
inline constexpr std::size_t kPollEvery = 1024;

// The full budget check; a refusal as the Budget error.
std::expected<void, EngineError> poll_budget();

// The stop check for the front end (util/stop.h): the full budget check,
// charging `steps`, whose refusal is kept for the calling thread and answers
// true.
bool front_end_stop(std::uint64_t steps);
// The refusal front_end_stop kept on the calling thread, if any (taking it
// clears it).
std::optional<budget::BudgetError> take_front_end_refusal();

}  // namespace tessaryn::egraph::engine
