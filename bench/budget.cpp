// Cost of the budget poll that long algorithms run in their inner loops:
// without a frame (one thread-local look-up), with a step-limit frame, with
// a wall-clock frame, and in a worker that adopted the caller's frame; and
// of the counting GMP allocation functions that every big-number allocation
// of the library goes through: a 128-bit MPFR float made and cleared (a
// block the thread keeps), a batch of 300 of them (a Taylor model's worth),
// and an integer grown past the kept sizes.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <gmp.h>
#include <mpfr.h>

#include <chrono>
#include <cstdint>
#include <vector>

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

void BM_counted_float(benchmark::State& state) {
  budget::ensure_gmp_accounting();
  for (auto _ : state) {
    mpfr_t f;
    mpfr_init2(f, 128);
    benchmark::DoNotOptimize(f);
    mpfr_clear(f);
  }
}
BENCHMARK(BM_counted_float);

void BM_counted_float_batch(benchmark::State& state) {
  budget::ensure_gmp_accounting();
  std::vector<__mpfr_struct> fs(300);
  for (auto _ : state) {
    for (auto& f : fs) mpfr_init2(&f, 128);
    benchmark::DoNotOptimize(fs.data());
    for (auto& f : fs) mpfr_clear(&f);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fs.size()));
}
BENCHMARK(BM_counted_float_batch);

void BM_counted_integer_growth(benchmark::State& state) {
  budget::ensure_gmp_accounting();
  for (auto _ : state) {
    mpz_t z;
    mpz_init_set_ui(z, 3);
    mpz_pow_ui(z, z, 2000);  // reallocations past the kept block sizes
    benchmark::DoNotOptimize(z);
    mpz_clear(z);
  }
}
BENCHMARK(BM_counted_integer_growth);

}  // namespace

TESSARYN_BENCHMARK_MAIN()
