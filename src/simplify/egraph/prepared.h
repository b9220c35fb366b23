// The per-thread cache of prepared e-graphs: e-graphs on which exactly one
// prelude text has run, kept under that text.
//
// A call takes a copy of the cached e-graph (the copy and the cached one
// change independently afterwards), so the schedule never runs on a cached
// e-graph. A thread keeps at most 16 entries: when a 17th distinct prelude
// is to be inserted, the cache is emptied first. Prepared e-graphs refuse
// the commands that read or write files. An e-graph never leaves the thread
// that made it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "engine/egraph.h"

namespace tessaryn::egraph {

inline constexpr std::size_t kPreparedCacheEntries = 16;

// A copy of the cached e-graph for `prelude`, or a fresh one on which the
// prelude has just run (and a copy of which is then cached); the engine's
// error when running the prelude fails (nothing is cached then).
std::expected<EGraph, EngineError> prepared_egraph(const std::string& prelude);

// The number of entries of the calling thread's cache, and its removal (for
// tests and benchmarks).
std::size_t prepared_cache_size();
void clear_prepared_cache();

}  // namespace tessaryn::egraph
