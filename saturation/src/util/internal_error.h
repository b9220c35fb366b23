// Broken invariants of the equality-saturation engine.
//
// Errors that program text can cause are values (ParseError, TypeError,
// RunError, ...). A broken invariant between the engine's own stages -- an
// id never handed out, an unassigned variable after a successful solve --
// stops processing: `internal_error` throws tessaryn::InternalFailure, which
// the Python boundary turns into its internal-failure exception. Nothing
// here aborts the process.
#pragma once

#include <string>

namespace tessaryn::egraph {

[[noreturn]] void internal_error(std::string message);

}  // namespace tessaryn::egraph
