// The main of the benchmark programs: the core's layers are connected
// (install_layers) before Google Benchmark runs, as the Python module does
// when it starts.
#pragma once

#include <benchmark/benchmark.h>

#include "startup/startup.h"

#define TESSARYN_BENCHMARK_MAIN()                          \
  int main(int argc, char** argv) {                        \
    tessaryn::install_layers();                            \
    benchmark::Initialize(&argc, argv);                    \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) \
      return 1;                                            \
    benchmark::RunSpecifiedBenchmarks();                   \
    benchmark::Shutdown();                                 \
    return 0;                                              \
  }
