// The share of processor time the hypervisor took from this machine's
// virtual processors while a benchmark ran (the "steal" column of the first
// line of /proc/stat), against the time they were busy. On a shared host a
// share well above zero means the parallel rows of that run measured the
// host as much as the code: a thread whose processor is taken away stalls
// every join that waits for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace tessaryn_bench {

struct CpuTimes {
  uint64_t busy = 0;   // user + nice + system
  uint64_t steal = 0;
  bool known = false;
};

inline CpuTimes read_cpu_times() {
  CpuTimes t;
  std::ifstream in("/proc/stat");
  std::string cpu;
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal && cpu == "cpu") {
    t.busy = user + nice + system;
    t.steal = steal;
    t.known = true;
  }
  return t;
}

// Prints one line to stderr: the steal since `start`, as a share of the
// busy time since then (nothing where /proc/stat is not readable).
inline void report_steal_since(const CpuTimes& start) {
  const CpuTimes end = read_cpu_times();
  if (!start.known || !end.known || end.busy <= start.busy) return;
  const double busy = static_cast<double>(end.busy - start.busy);
  const double steal = static_cast<double>(end.steal - start.steal);
  std::fprintf(stderr, "host steal during this run: %.2f of the busy processor time\n", steal / busy);
}

}  // namespace tessaryn_bench
