// CPU time of one thread, for the tests that check that a computation stops:
// what the stopped work spent is bounded whatever else the machine runs,
// while its wall time grows with the machine's load.
#pragma once

#include <pthread.h>
#include <time.h>

namespace tessaryn::testing_cpu {

// Seconds of CPU time the thread behind `clock` has used so far.
inline double cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The CPU-time clock of the calling thread (readable from other threads).
inline clockid_t this_thread_clock() {
  clockid_t clock{};
  if (pthread_getcpuclockid(pthread_self(), &clock) != 0) return CLOCK_THREAD_CPUTIME_ID;
  return clock;
}

inline double thread_cpu_seconds() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace tessaryn::testing_cpu
