// Printing cost against expression size: the plain, Unicode and LaTeX
// printers on expressions of 10^4, 10^5 and 10^6 nodes, both deep (a chain
// nested a million levels) and wide (a flat sum of products and powers).
// The time per output byte should stay flat as the size grows.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <memory>
#include <string>

#include "kernel/display.h"
#include "kernel/pool.h"

namespace tessaryn {
namespace {

enum Shape { kDeep = 0, kWide = 1 };
enum Printer { kPlain = 0, kUnicode = 1, kLatex = 2 };

struct Built {
  std::unique_ptr<ExprPool> pool;
  ExprId root;
};

// An expression of about `n` nodes.
Built build(int64_t n, Shape shape) {
  Built b{std::make_unique<ExprPool>(), 0};
  ExprPool& p = *b.pool;
  const ExprId x = p.symbol("x", Domain::Real);
  if (shape == kDeep) {
    // sin(x + 2 (x^-1 ...)) alternating, n levels in all.
    ExprId e = x;
    for (int64_t i = 0; i < n / 4; ++i) {
      e = p.func("sin", {e});
      e = p.pow(e, p.integer_i32(-1));
      e = p.intern(ExprData::mul(IdVec{p.integer_i32(2), e}));
      e = p.intern(ExprData::add(IdVec{x, e}));
    }
    b.root = e;
  } else {
    std::vector<ExprId> terms;
    for (int64_t i = 0; i < n / 4; ++i) {
      const ExprId s = p.symbol("x" + std::to_string(i), Domain::Real);
      terms.push_back(p.intern(ExprData::mul(IdVec{p.integer_i64(-(i + 2)), p.pow(s, p.integer_i32(2))})));
    }
    b.root = p.intern(ExprData::add(IdVec(terms)));
  }
  return b;
}

void BM_Print(benchmark::State& state) {
  const int64_t n = state.range(0);
  const auto shape = static_cast<Shape>(state.range(1));
  const auto printer = static_cast<Printer>(state.range(2));
  const Built b = build(n, shape);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s;
    switch (printer) {
      case kPlain: display::fmt_plain(*b.pool, b.root, s); break;
      case kUnicode: s = display::to_unicode_string(*b.pool, b.root); break;
      case kLatex: s = display::to_latex_string(*b.pool, b.root); break;
    }
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["nodes"] = static_cast<double>(b.pool->len());
  state.counters["ns_per_byte"] = benchmark::Counter(
      static_cast<double>(bytes) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Print)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {kDeep, kWide}, {kPlain, kUnicode, kLatex}})
    ->ArgNames({"nodes", "wide", "printer"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaryn

TESSARYN_BENCHMARK_MAIN()
