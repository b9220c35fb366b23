// Real-root isolation: random dense polynomials of degree 100 and 500 with
// 20-bit coefficients, Mignotte polynomials x^n - 2 (100 x - 1)^2 (two roots
// about 100^-(n+2)/2 apart), and the Wilkinson polynomial of degree 50; the
// refinement of one interval to a 53-bit ball.
//
//   build/bench/bench_roots --benchmark_min_time=1
//
// The comparison with SymPy's real_roots and PARI/GP's polrootsreal, run on
// the same inputs from Python, is bench/python_roots.py.
#include <cstdint>
#include <random>
#include <vector>

#include "bench_main.h"
#include "roots/real_roots.h"

namespace {

using tessaryn::Integer;
using tessaryn::flint::FlintPoly;
namespace rr = tessaryn::real_roots;

// The coefficients that bench/python_roots.py draws too: Python's
// random.Random is not reproduced here, so the inputs are of the same kind,
// not the same numbers.
FlintPoly random_poly(int degree, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<Integer> c;
  for (int i = 0; i <= degree; ++i) c.emplace_back(static_cast<long>(rng() % (1u << 21)) - (1L << 20));
  if (c.back().is_zero()) c.back() = Integer(1);
  return FlintPoly::from_integers(c);
}

FlintPoly mignotte(int n, long a) {
  const std::vector<int64_t> lin{-1, a};
  const FlintPoly l = FlintPoly::from_i64s(lin);
  return FlintPoly::sub(FlintPoly::monomial(Integer(1), static_cast<uint64_t>(n)),
                        FlintPoly::mul(FlintPoly::constant_i64(2), FlintPoly::mul(l, l)));
}

FlintPoly wilkinson(int n) {
  FlintPoly p = FlintPoly::constant_i64(1);
  for (int k = 1; k <= n; ++k) {
    const std::vector<int64_t> lin{-k, 1};
    p = FlintPoly::mul(p, FlintPoly::from_i64s(lin));
  }
  return p;
}

void run(benchmark::State& state, const FlintPoly& p) {
  std::size_t roots = 0;
  for (auto _ : state) {
    auto r = rr::isolate(p);
    roots = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["roots"] = static_cast<double>(roots);
}

void BM_IsolateRandom(benchmark::State& state) { run(state, random_poly(static_cast<int>(state.range(0)), 11)); }
BENCHMARK(BM_IsolateRandom)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_IsolateMignotte(benchmark::State& state) { run(state, mignotte(static_cast<int>(state.range(0)), 100)); }
BENCHMARK(BM_IsolateMignotte)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_IsolateWilkinson(benchmark::State& state) { run(state, wilkinson(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_IsolateWilkinson)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_RefineToBall(benchmark::State& state) {
  const FlintPoly p = random_poly(100, 11);
  const std::vector<rr::RootInterval> roots = *rr::isolate(p);
  for (auto _ : state) {
    for (const rr::RootInterval& iv : roots) benchmark::DoNotOptimize(rr::refine(p, iv, 53));
  }
  state.counters["roots"] = static_cast<double>(roots.size());
}
BENCHMARK(BM_RefineToBall)->Unit(benchmark::kMicrosecond);

}  // namespace

TESSARYN_BENCHMARK_MAIN();
