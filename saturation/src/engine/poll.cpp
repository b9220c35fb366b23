/*
 * Turns a refusal by the budget check into an engine error or, for the front end, into a stop
 * answer whose refusal is kept per thread.
 */
#include "engine/poll.h"

namespace tessaryn::egraph::engine {
namespace {

thread_local std::optional<budget::BudgetError> front_end_refusal;

}  // namespace

std::expected<void, EngineError> poll_budget() {
  if (auto r = budget::check(); !r) return std::unexpected(EngineError(EngineError::Budget{r.error()}));
  return {};
}

bool front_end_stop(std::uint64_t steps) {
  // After a refusal every call answers true without charging steps, until take_front_end_refusal
  // clears it.
  if (front_end_refusal) return true;
  budget::CheckResult r = budget::check_charging(steps);
  if (r) return false;
  front_end_refusal = r.error();
  return true;
}

std::optional<budget::BudgetError> take_front_end_refusal() {
  std::optional<budget::BudgetError> r = front_end_refusal;
  front_end_refusal.reset();
  return r;
}

}  // namespace tessaryn::egraph::engine
