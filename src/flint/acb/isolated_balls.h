// FLINT ball computations that run for seconds in one call, made stoppable.
//
// At high precision a single acb_modular / acb_elliptic / acb_log call runs
// for seconds and polls nothing. fill_balls runs such a computation either
// directly or, when asked to, in a child process (flint::run_isolated) that
// writes its output balls back as text: each real part and imaginary part as
// arb_dump_str, exact midpoint and radius, one per line. The parent reads
// them with arb_load_str into the caller's balls, so the result is the same
// ball the direct call gives. While the child works the calling thread polls
// the budget, and a stop kills the child.
//
// This header includes FLINT's ball headers (through bridge.h): include it
// from .cpp files only.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "budget/budget.h"
#include "flint/acb/bridge.h"

namespace tessaryn::acb {

// Runs `compute`, which writes every ball of `outs` (and nothing else that
// the caller reads afterwards). With `isolate` the work runs in a child
// process; when no child can be started, or its text cannot be read back,
// the work runs directly. A budget stop that ended the child is answered as
// its refusal (also left in the budget's pending slot, as every poll leaves
// it); the balls are then not written. A child that ran out of memory is
// reported as std::bad_alloc, as the direct call would.
budget::CheckResult fill_balls(std::span<const acb_ptr> outs, bool isolate, const std::function<void()>& compute);

// The precision from which the modular and elliptic functions run isolated:
// from here on one call takes a tenth of a second to minutes. A child costs a
// few milliseconds to start and computes as a first call does, without the
// memory the parent's earlier calls left warm (about half again the time of
// a repeated call at this precision).
inline constexpr unsigned long kIsolatedPrecision = 65536;
// The same for exp, log and pow, which stay under half a second below it.
inline constexpr unsigned long kIsolatedElementaryPrecision = 262144;

}  // namespace tessaryn::acb
