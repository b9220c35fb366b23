// Scaling of the parallel simplifiers: a sum of 10^4 independent subterms
// (each with symbols of its own, so no work is shared between them), on 1,
// 2, 4 and 8 worker threads of a oneTBB arena, against the sequential
// engine on the same input.
//
//   build/bench/bench_simplify_par --benchmark_repetitions=5
//   build/bench/bench_simplify_par --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//     --benchmark_filter='control_.*/(1|8)/|simplify_(par|redex)/(1|8)/'
//
// (the second, one command line: only the rows of the 8-thread speed-ups,
// fastest of ten).
//
// On a shared machine the times vary with the load of the other processes;
// the "min" rows (the fastest repetition) are the ones to compare.
//
// Every iteration builds the input in a fresh pool outside the timing (a
// pool that already holds the results would turn the work into look-ups),
// then times the whole call: all passes to the fixed point and the fact
// stage. The speed-up of a row is the time of its 1-thread row divided by
// its own time.
//
// The independent-sums rows split the input into eight sums simplified on
// eight threads of their own, in one pool or in eight: the speed-up the
// shared pool leaves to any parallel simplifier of one pool.
//
// The control rows run an embarrassingly parallel loop (a sum of sines,
// no memory traffic, no locks) on the same arenas: their speed-up is what
// the machine gives at that moment, the bound for the simplifier rows.
// The random-access control rows bound memory-bound work: eight threads
// (or one thread eight times in turn) each read and update random words of
// a buffer of their own, 4 or 32 MiB (the size of one thread's share of the
// simplifier's pool, tables and memo lies between), so no line is shared;
// their speed-up is what the memory system leaves to work that misses the
// caches as interning does. The copy control rows bound bandwidth-bound
// work: each of the eight parts copies a private 32 MiB buffer into another
// four times (the simplifier writes fresh memory at a high rate: new
// nodes, table growth, memo and log growth).
//
// The last line of the output gives the hypervisor's steal over the run as
// a share of the busy processor time; with a share much above zero the
// 8-thread rows measure how often the host takes processors away.
#include <sys/resource.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "kernel/pool.h"
#include "simplify/engine.h"
#include "simplify/parallel.h"

namespace {

using tessaryn::Domain;
using tessaryn::ExprId;
using tessaryn::ExprPool;

constexpr int kTerms = 10000;

// Subterm i: (a + a + 0) * (b * 1) + sin(2 * 3 + a * 0) + a^2 * a^-1 * b
// + (a + b)^1 * 2 * 3 with symbols a = u_i, b = v_i: folding, neutral
// elements, like terms and factors at several levels.
ExprId subterm(ExprPool& p, int i) {
  const ExprId a = p.symbol("u" + std::to_string(i), Domain::Real);
  const ExprId b = p.symbol("v" + std::to_string(i), Domain::Real);
  const ExprId zero = p.integer_i32(0), one = p.integer_i32(1), two = p.integer_i32(2), three = p.integer_i32(3);
  const ExprId t1 = p.mul({p.add({a, a, zero}), p.mul({b, one})});
  const ExprId t2 = p.func("sin", {p.add({p.mul({two, three}), p.mul({a, zero})})});
  const ExprId t3 = p.mul({p.pow(a, two), p.pow(a, p.integer_i32(-1)), b});
  const ExprId t4 = p.mul({p.pow(p.add({a, b}), one), two, three});
  return p.add({t1, t2, t3, t4});
}

struct Input {
  std::unique_ptr<ExprPool> pool = std::make_unique<ExprPool>();
  ExprId root = 0;
  Input() {
    std::vector<ExprId> terms;
    terms.reserve(kTerms);
    for (int i = 0; i < kTerms; ++i) terms.push_back(subterm(*pool, i));
    root = pool->add(std::move(terms));
  }
};

// CPU time of the whole process (all threads), in seconds.
double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The counter cpu_ms is the CPU time of all threads per call: when it stays
// flat from 1 to 8 threads the work parallelises without overhead, and the
// wall time is then bounded by the cores the machine has free.
template <class Run>
void timed(benchmark::State& state, int threads, Run&& run) {
  tbb::task_arena arena(threads);
  double cpu = 0;
  double made = 0;
  for (auto _ : state) {
    Input in;
    const std::size_t before = in.pool->len();
    const double cpu0 = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    tessaryn::Derived d = arena.execute([&] { return run(in.root, *in.pool); });
    const auto end = std::chrono::steady_clock::now();
    cpu += process_cpu_seconds() - cpu0;
    made += static_cast<double>(in.pool->len() - before);
    benchmark::DoNotOptimize(d.value);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["threads"] = threads;
  state.counters["cpu_ms"] = benchmark::Counter(1e3 * cpu / static_cast<double>(state.iterations()));
  state.counters["new_nodes"] = benchmark::Counter(made / static_cast<double>(state.iterations()));
}

void BM_sequential_simplify(benchmark::State& state) {
  timed(state, 1, [](ExprId e, ExprPool& p) { return tessaryn::rules::simplify(e, p); });
}
void BM_simplify_par(benchmark::State& state) {
  timed(state, static_cast<int>(state.range(0)),
        [](ExprId e, ExprPool& p) { return tessaryn::rules::simplify_par(e, p); });
}
void BM_simplify_redex(benchmark::State& state) {
  timed(state, static_cast<int>(state.range(0)),
        [](ExprId e, ExprPool& p) { return tessaryn::redex::simplify_redex(e, p); });
}

void BM_control_parallel_loop(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double sum = arena.execute([] {
      return tbb::parallel_reduce(
          tbb::blocked_range<long>(0, 20000000), 0.0,
          [](const tbb::blocked_range<long>& r, double acc) {
            for (long i = r.begin(); i != r.end(); ++i) acc += std::sin(static_cast<double>(i));
            return acc;
          },
          std::plus<double>());
    });
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["threads"] = threads;
}

// Runs part(0) ... part(kParts - 1) on the calling thread one after the
// other (threads = 1) or each on a thread of its own, and returns the
// seconds it took.
template <class Part>
double time_parts(int threads, int parts, Part&& part) {
  const auto start = std::chrono::steady_clock::now();
  if (threads == 1) {
    for (int t = 0; t < parts; ++t) part(t);
  } else {
    std::vector<std::thread> workers;
    for (int t = 0; t < parts; ++t) workers.emplace_back(part, t);
    for (std::thread& w : workers) w.join();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The timing loop of a control row: the parts on state.range(0) threads.
template <class Part>
void time_control(benchmark::State& state, int parts, Part&& part) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) state.SetIterationTime(time_parts(threads, parts, part));
  state.counters["threads"] = threads;
}

void BM_control_random_access(benchmark::State& state) {
  constexpr int kParts = 8;
  constexpr long kUpdates = 2'000'000;  // per part
  const std::size_t words = static_cast<std::size_t>(state.range(1)) * 1024 * 1024 / sizeof(uint64_t);
  std::vector<std::vector<uint64_t>> buffers(kParts, std::vector<uint64_t>(words, 1));
  auto part = [&](int t) {
    std::vector<uint64_t>& a = buffers[t];
    uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(t + 1), s = 0;
    for (long i = 0; i < kUpdates; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      uint64_t& w = a[x % words];
      s += w;
      w += static_cast<uint64_t>(i);
    }
    benchmark::DoNotOptimize(s);
  };
  time_control(state, kParts, part);
}

void BM_control_copy(benchmark::State& state) {
  constexpr int kParts = 8;
  constexpr int kCopies = 4;
  constexpr std::size_t kBytes = std::size_t{32} << 20;
  std::vector<std::vector<char>> from(kParts, std::vector<char>(kBytes, 1)), to(kParts, std::vector<char>(kBytes, 2));
  auto part = [&](int t) {
    for (int i = 0; i < kCopies; ++i) {
      std::memcpy(to[t].data(), from[t].data(), kBytes);
      from[t][static_cast<std::size_t>(i)] ^= 1;
    }
    benchmark::DoNotOptimize(to[t].data());
  };
  time_control(state, kParts, part);
}

// The bound that one shared pool sets: the input's subterms split into
// `threads` sums of their own, each simplified by the sequential engine on
// a thread of its own -- no shared memo, no task scheduling, no root work --
// either all in one pool (range(1) = 1, as simplify_par must) or each in a
// pool of its own (range(1) = 0). With one thread the sums run one after
// the other (range(0) = 1: the same eight sums on the calling thread). The
// gap between the two 8-thread rows is what interning into one pool costs
// on this machine; simplify_par on 8 threads cannot beat the shared row's
// speed-up over the 1-thread row.
void BM_independent_sums(benchmark::State& state) {
  constexpr int kSums = 8;
  const int threads = static_cast<int>(state.range(0));
  const bool shared = state.range(1) == 1;
  for (auto _ : state) {
    std::vector<std::unique_ptr<ExprPool>> pools;
    for (int t = 0; t < (shared ? 1 : kSums); ++t) pools.push_back(std::make_unique<ExprPool>());
    std::vector<ExprId> roots;
    for (int t = 0; t < kSums; ++t) {
      ExprPool& p = *pools[shared ? 0 : t];
      std::vector<ExprId> terms;
      for (int i = t * (kTerms / kSums); i < (t + 1) * (kTerms / kSums); ++i) terms.push_back(subterm(p, i));
      roots.push_back(p.add(std::move(terms)));
    }
    auto run = [&](int t) {
      tessaryn::Derived d = tessaryn::rules::simplify(roots[t], *pools[shared ? 0 : t]);
      benchmark::DoNotOptimize(d.value);
    };
    state.SetIterationTime(time_parts(threads, kSums, run));
  }
  state.counters["threads"] = threads;
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_control_parallel_loop)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_control_random_access)
    ->Args({1, 4})->Args({8, 4})->Args({1, 32})->Args({8, 32})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_control_copy)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_independent_sums)
    ->Args({1, 0})->Args({8, 0})->Args({1, 1})->Args({8, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_sequential_simplify)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_simplify_par)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_simplify_redex)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace

TESSARYN_BENCHMARK_MAIN();
