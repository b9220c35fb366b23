// The main of the benchmark programs: the core's layers are connected
// (install_layers) before Google Benchmark runs, as the Python module does
// when it starts. At the end the host's steal share of the run is printed
// (host_steal.h).
#pragma once

#include <benchmark/benchmark.h>

#include "host_steal.h"
#include "startup/startup.h"

#define TESSARYN_BENCHMARK_MAIN()                          \
  int main(int argc, char** argv) {                        \
    tessaryn::install_layers();                            \
    benchmark::Initialize(&argc, argv);                    \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) \
      return 1;                                            \
    const auto cpu_before = tessaryn_bench::read_cpu_times(); \
    benchmark::RunSpecifiedBenchmarks();                   \
    tessaryn_bench::report_steal_since(cpu_before);        \
    benchmark::Shutdown();                                 \
    return 0;                                              \
  }
