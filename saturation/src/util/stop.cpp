/*
 * Keeps one stop check per thread; each scope saves the check it replaces, so scopes must end in
 * reverse order.
 */
#include "util/stop.h"

namespace tessaryn::egraph {
namespace {

thread_local StopCheck installed = nullptr;

}  // namespace

ScopedStopCheck::ScopedStopCheck(StopCheck check) noexcept : saved_(installed) { installed = check; }

ScopedStopCheck::~ScopedStopCheck() { installed = saved_; }

bool stop_requested(std::uint64_t steps) { return installed != nullptr && installed(steps); }

}  // namespace tessaryn::egraph
