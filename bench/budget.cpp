// Cost of the budget poll that long algorithms run in their inner loops:
// without a frame (one thread-local look-up), with a step-limit frame, with
// a wall-clock frame, and in a worker that adopted the caller's frame.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <chrono>
#include <cstdint>

#include "budget/budget.h"

namespace budget = tessaryn::budget;

namespace {

constexpr std::uint64_t kHuge = ~std::uint64_t{0};

void BM_check_no_frame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(budget::check());
}
BENCHMARK(BM_check_no_frame);

void BM_check_wall_no_frame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(budget::check_wall());
}
BENCHMARK(BM_check_wall_no_frame);

void BM_check_step_frame(benchmark::State& state) {
  budget::push_budget(budget::Budget{.max_steps = kHuge});
  for (auto _ : state) benchmark::DoNotOptimize(budget::check());
  budget::pop_budget();
}
BENCHMARK(BM_check_step_frame);

void BM_check_full_frame(benchmark::State& state) {
  budget::push_budget(budget::Budget{
      .max_steps = kHuge, .max_bytes = kHuge, .wall = std::chrono::hours(24)});
  for (auto _ : state) benchmark::DoNotOptimize(budget::check());
  budget::pop_budget();
}
BENCHMARK(BM_check_full_frame);

// Several threads counting steps against one shared frame. The frame is made
// once before the threads start; the handle keeps it alive after the pop.
budget::FrameRef g_shared_frame;

void make_shared_frame(const benchmark::State&) {
  budget::push_budget(budget::Budget{.max_steps = kHuge});
  g_shared_frame = budget::current_frame();
  budget::pop_budget();
}
void drop_shared_frame(const benchmark::State&) { g_shared_frame = budget::FrameRef(); }

void BM_check_adopted_frame(benchmark::State& state) {
  budget::AdoptFrame adopt(g_shared_frame);
  for (auto _ : state) benchmark::DoNotOptimize(budget::check());
}
BENCHMARK(BM_check_adopted_frame)
    ->Setup(make_shared_frame)
    ->Teardown(drop_shared_frame)
    ->Threads(1)
    ->Threads(4);

}  // namespace

TESSARYN_BENCHMARK_MAIN()
