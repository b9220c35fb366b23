// Gröbner bases over ℚ in the C++ core (no conversion from expressions):
// grevlex bases of cyclic-n and katsura-n by the Buchberger driver, and lex
// bases of cyclic-5 and katsura-n through FGLM. The comparison against Singular and SymPy, conversion
// included, is bench/python_groebner.py.
#include <cstdio>

#include "bench_main.h"
#include "poly/groebner/basis.h"
#include "../tests/cpp/poly/groebner/poly_text.h"

namespace {

using namespace tessaryn::groebner;
using namespace tessaryn::groebner::testing;

std::vector<GbPoly> system_of(bool cyclic, std::size_t n) {
  if (cyclic) return parse_system(cyclic_text(n), numbered_vars(n));
  return parse_system(katsura_text(n), numbered_vars(n + 1));
}

void BM_Grevlex(benchmark::State& state, bool cyclic, std::size_t n) {
  const std::vector<GbPoly> in = system_of(cyclic, n);
  std::size_t size = 0;
  for (auto _ : state) {
    auto g = GroebnerBasis::compute(in, MonomialOrder::GrevLex);
    if (!g) state.SkipWithError("budget");
    size = g->size();
  }
  state.counters["generators"] = static_cast<double>(size);
}

void BM_LexFglm(benchmark::State& state, bool cyclic, std::size_t n) {
  const std::vector<GbPoly> in = system_of(cyclic, n);
  std::size_t size = 0;
  for (auto _ : state) {
    auto g = GroebnerBasis::build_lex(in);
    if (!g) state.SkipWithError("budget");
    size = g->polys.size();
  }
  state.counters["generators"] = static_cast<double>(size);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Grevlex, cyclic5, true, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Grevlex, cyclic6, true, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Grevlex, katsura5, false, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Grevlex, katsura6, false, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Grevlex, katsura7, false, 7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexFglm, cyclic5, true, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexFglm, katsura5, false, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexFglm, katsura6, false, 6)->Unit(benchmark::kMillisecond);

TESSARYN_BENCHMARK_MAIN();
