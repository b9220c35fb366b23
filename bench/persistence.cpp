// Pool persistence: writing and reading pool files and DAG byte strings of
// 10^4, 10^5 and 10^6 nodes (the DAG with every node of the pool as a root).
// Saving includes the fsync of the file and its directory. Bytes/s gives the throughput (MB/s), items/s
// the nodes per second; a reader that is linear in size keeps items/s flat
// across the three sizes (the oN fit reports the per-node cost).
#include <benchmark/benchmark.h>

#include "bench_main.h"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/dag_format.h"
#include "kernel/pool.h"
#include "kernel/pool_file.h"

namespace {

using namespace tessaryn;

// A pool of n nodes in the mix of a symbolic workload: symbols, small and
// large integers, rationals, 53-bit floats, and sums, products, powers and
// function applications over earlier nodes.
struct Workload {
  std::unique_ptr<ExprPool> pool = std::make_unique<ExprPool>();
  std::vector<ExprId> ids;
};

const Workload& workload(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Workload>> cache;
  auto& slot = cache[n];
  if (slot) return *slot;
  slot = std::make_unique<Workload>();
  ExprPool& p = *slot->pool;
  std::mt19937_64 rng(n);
  auto any = [&] { return slot->ids[rng() % slot->ids.size()]; };
  for (int i = 0; i < 64; ++i) slot->ids.push_back(p.symbol("x" + std::to_string(i), Domain::Real));
  while (p.len() < n) {
    ExprId id;
    switch (rng() % 10) {
      case 0: id = p.integer_i64(static_cast<int64_t>(rng() % 1000000)); break;
      case 1: id = p.integer(Integer(static_cast<long>(rng() >> 1)) * Integer(static_cast<long>(rng() >> 1))); break;
      case 2: id = p.rational_i64_pair(static_cast<int64_t>(rng() % 100000), static_cast<int64_t>(rng() % 997 + 2)); break;
      case 3: id = p.float_f64(53, static_cast<double>(rng()) / 7.0); break;
      case 4:
      case 5: id = p.add({any(), any(), any()}); break;
      case 6:
      case 7: id = p.mul({any(), any()}); break;
      case 8: id = p.pow(any(), any()); break;
      default: id = p.func(rng() % 2 ? "sin" : "exp", {any()}); break;
    }
    slot->ids.push_back(id);
  }
  return *slot;
}

std::string bench_path() {
  return (std::filesystem::temp_directory_path() / ("tessaryn-bench-" + std::to_string(::getpid()) + ".pool"))
      .string();
}

void report(benchmark::State& state, std::size_t bytes, std::size_t nodes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nodes));
  state.SetComplexityN(static_cast<int64_t>(nodes));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_SavePoolFile(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)));
  std::string path = bench_path();
  for (auto _ : state) {
    auto r = pool_persist::save_pool_file(*w.pool, path);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
  report(state, std::filesystem::file_size(path), w.pool->len());
  std::remove(path.c_str());
}

void BM_LoadPoolFile(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)));
  std::string path = bench_path();
  if (!pool_persist::save_pool_file(*w.pool, path)) state.SkipWithError("save failed");
  for (auto _ : state) {
    auto pool = std::make_unique<ExprPool>();
    if (!pool_persist::load_pool_file_into(path, *pool)) state.SkipWithError("load failed");
    state.PauseTiming();
    pool.reset();  // drop the pool untimed
    state.ResumeTiming();
  }
  report(state, std::filesystem::file_size(path), w.pool->len());
  std::remove(path.c_str());
}

void BM_DagToBytes(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)));
  // Every node a root: the DAG is the whole pool.
  const std::vector<ExprId>& roots = w.ids;
  std::size_t bytes = 0, nodes = 0;
  for (auto _ : state) {
    std::string b = pool_persist::dag_to_bytes(*w.pool, roots);
    bytes = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  {
    ExprPool q;
    std::string b = pool_persist::dag_to_bytes(*w.pool, roots);
    (void)pool_persist::read_dag_bytes(q, b);
    nodes = q.len();
  }
  report(state, bytes, nodes);
}

void BM_ReadDagBytes(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)));
  std::string b = pool_persist::dag_to_bytes(*w.pool, w.ids);
  std::size_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto q = std::make_unique<ExprPool>();
    state.ResumeTiming();
    auto r = pool_persist::read_dag_bytes(*q, b);
    if (!r) state.SkipWithError(r.error().message().c_str());
    state.PauseTiming();
    nodes = q->len();
    q.reset();
    state.ResumeTiming();
  }
  report(state, b.size(), nodes);
}

constexpr int64_t kMin = 10000, kMax = 1000000;

BENCHMARK(BM_SavePoolFile)->RangeMultiplier(10)->Range(kMin, kMax)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LoadPoolFile)->RangeMultiplier(10)->Range(kMin, kMax)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_DagToBytes)->RangeMultiplier(10)->Range(kMin, kMax)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ReadDagBytes)->RangeMultiplier(10)->Range(kMin, kMax)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

TESSARYN_BENCHMARK_MAIN()
