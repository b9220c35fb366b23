// Interning throughput: re-interning an existing node and interning new
// 3-operand sums, against an absl::flat_hash_map keyed by the same node data,
// single-threaded and on several threads; and building large sums.
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <array>
#include <mutex>
#include <shared_mutex>

#include "kernel/pool.h"

namespace {

using tessaryn::Domain;
using tessaryn::ExprData;
using tessaryn::ExprId;
using tessaryn::ExprPool;

// The reference: the same node data (kind + operand ids) as a map key.
struct Key {
  uint8_t kind;
  std::array<ExprId, 3> ids;
  bool operator==(const Key&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const Key& k) {
    return H::combine(std::move(h), k.kind, k.ids[0], k.ids[1], k.ids[2]);
  }
};

ExprPool& shared_pool() {
  static ExprPool* pool = [] {
    auto* p = new ExprPool();
    for (int i = 0; i < 1024; ++i) p->symbol("s" + std::to_string(i), Domain::Real);
    return p;
  }();
  return *pool;
}

// Each thread re-interns its own share of 4096 existing sums, so that the
// threads spread over the shards as real workloads do.
constexpr uint32_t kExisting = 4096;

void BM_ReinternExisting(benchmark::State& state) {
  ExprPool& p = shared_pool();
  static std::once_flag once;
  std::call_once(once, [&] {
    for (uint32_t i = 0; i < kExisting; ++i) p.intern(ExprData::add({i % 1024, (i / 1024) + 1, 1000}));
  });
  uint32_t i = static_cast<uint32_t>(state.thread_index()) * 512;
  for (auto _ : state) {
    uint32_t k = i++ % kExisting;
    benchmark::DoNotOptimize(p.intern(ExprData::add({k % 1024, (k / 1024) + 1, 1000})));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReinternExisting)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_MapReinternExisting(benchmark::State& state) {
  static absl::flat_hash_map<Key, ExprId> map;
  static std::shared_mutex mu;
  static std::once_flag once;
  std::call_once(once, [&] {
    for (uint32_t i = 0; i < kExisting; ++i) map.try_emplace(Key{4, {i % 1024, (i / 1024) + 1, 1000}}, i);
  });
  uint32_t i = static_cast<uint32_t>(state.thread_index()) * 512;
  for (auto _ : state) {
    uint32_t k = i++ % kExisting;
    std::shared_lock lock(mu);
    auto it = map.find(Key{4, {k % 1024, (k / 1024) + 1, 1000}});
    benchmark::DoNotOptimize(it->second);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapReinternExisting)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_InternNewAdd3(benchmark::State& state) {
  static ExprPool* pool = nullptr;
  if (state.thread_index() == 0) {
    delete pool;
    pool = new ExprPool();
    for (int i = 0; i < 1024; ++i) pool->symbol("s" + std::to_string(i), Domain::Real);
  }
  // Threads build disjoint sets of new sums.
  uint32_t t = static_cast<uint32_t>(state.thread_index());
  uint64_t k = 0;
  for (auto _ : state) {
    uint64_t n = k++ * 8 + t;
    ExprId a = static_cast<ExprId>(n % 1024), b = static_cast<ExprId>((n / 1024) % 1024),
           c = static_cast<ExprId>((n / (1024 * 1024)) % 1024);
    benchmark::DoNotOptimize(pool->intern(ExprData::add({a, b, c})));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternNewAdd3)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_MapInsertNewAdd3(benchmark::State& state) {
  static absl::flat_hash_map<Key, ExprId>* map = nullptr;
  static std::mutex mu;
  if (state.thread_index() == 0) {
    delete map;
    map = new absl::flat_hash_map<Key, ExprId>();
  }
  uint32_t t = static_cast<uint32_t>(state.thread_index());
  uint64_t k = 0;
  for (auto _ : state) {
    uint64_t n = k++ * 8 + t;
    Key key{4,
            {static_cast<ExprId>(n % 1024), static_cast<ExprId>((n / 1024) % 1024),
             static_cast<ExprId>((n / (1024 * 1024)) % 1024)}};
    std::lock_guard lock(mu);
    benchmark::DoNotOptimize(map->try_emplace(key, static_cast<ExprId>(map->size())));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapInsertNewAdd3)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

// add() of n operands: should be linear in n.
void BM_AddMany(benchmark::State& state) {
  ExprPool p;
  std::vector<ExprId> ops;
  for (int64_t i = 0; i < state.range(0); ++i) ops.push_back(p.integer_i64(i));
  int64_t round = 0;
  for (auto _ : state) {
    std::vector<ExprId> v = ops;
    v.push_back(p.integer_i64(-1 - round++));  // a new sum each time
    benchmark::DoNotOptimize(p.add(std::move(v)));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddMany)->Arg(10000)->Arg(100000)->Arg(1000000)->Complexity(benchmark::oN);

}  // namespace

TESSARYN_BENCHMARK_MAIN()
