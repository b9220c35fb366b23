// The tower-work record of the calling thread: how many integrations are
// active on it and how many guarded tower-field steps they have made since
// the outermost one began.
//
// The integration entry point opens the record (the outermost call resets
// the count) and closes it on every way out; the step guard of the tower
// field counts one unit per guarded step and refuses, like a cancellation,
// once an active integration has used its allowance. So one outermost
// integration and everything it calls make at most kTowerWorkLimit guarded
// steps, however many solver calls they spread over. Outside an integration
// the count grows but never refuses.
#pragma once

#include <cstdint>

namespace tessaryn::tower_field {

inline constexpr std::uint64_t kTowerWorkLimit = 600;

struct TowerWorkCounter {
  std::uint64_t active = 0;  // integrate calls active on this thread
  std::uint64_t work = 0;    // guarded steps since the outermost call began
};

// The calling thread's record.
TowerWorkCounter& tower_work_counter() noexcept;

// Counts one unit of tower work: false when an integration is active and
// the count before this unit had reached the limit.
bool count_tower_work() noexcept;

// Opens the record for one integrate call and closes it when destroyed.
class TowerWorkScope {
 public:
  TowerWorkScope() noexcept {
    TowerWorkCounter& c = tower_work_counter();
    if (c.active == 0) c.work = 0;
    ++c.active;
  }
  ~TowerWorkScope() {
    TowerWorkCounter& c = tower_work_counter();
    if (c.active > 0) --c.active;
  }
  TowerWorkScope(const TowerWorkScope&) = delete;
  TowerWorkScope& operator=(const TowerWorkScope&) = delete;
};

}  // namespace tessaryn::tower_field
