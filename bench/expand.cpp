// Polynomial expansion of expressions: (x+y+z+1)^20 (1771 terms) and
// Fateman's f * (f + 1), f = (1+x+y+z+t)^20 (135751 terms), through
// simplify_expanded against GiNaC's expand and FLINT's fmpz_mpoly called
// directly (the limit: pow_ui, add_ui and mul on FLINT inputs, no
// expressions at either end).
//
//   build/bench/bench_expand --benchmark_min_time=1
//
// bench/python_expand.py runs this program and SymPy in one run and prints
// the ratios. The tessaryn rows start from the unexpanded expression in a
// fresh pool (made outside the timing) and end with the expanded sum as an
// expression: "simplify_expanded" is the whole call (pre-pass, then the
// rule engine to its fixed point), "pre_pass" the polynomial expansion of
// the node alone (poly_expand::expand_node). GiNaC's rows likewise start
// from its unexpanded expression and end with its expanded sum.
#include <flint/fmpz_mpoly.h>

#include <memory>
#include <optional>

#include "bench_main.h"
#include "kernel/pool.h"
#include "simplify/expanded.h"
#include "simplify/poly_expand.h"

// After the library's headers: GiNaC's headers define names that clash with
// the Abseil headers those include.
#ifdef TESSARYN_HAVE_GINAC
#include <ginac/ginac.h>
#endif

namespace {

using tessaryn::Domain;
using tessaryn::ExprId;
using tessaryn::ExprPool;

// The two inputs in a fresh pool.
struct Input {
  std::unique_ptr<ExprPool> pool = std::make_unique<ExprPool>();
  ExprId expr = 0;
  static Input power() {
    Input in;
    ExprPool& p = *in.pool;
    const ExprId s = p.add({p.symbol("x", Domain::Real), p.symbol("y", Domain::Real), p.symbol("z", Domain::Real),
                            p.integer_i32(1)});
    in.expr = p.pow(s, p.integer_i32(20));
    return in;
  }
  static Input fateman() {
    Input in;
    ExprPool& p = *in.pool;
    const ExprId s = p.add({p.integer_i32(1), p.symbol("x", Domain::Real), p.symbol("y", Domain::Real),
                            p.symbol("z", Domain::Real), p.symbol("t", Domain::Real)});
    const ExprId f = p.pow(s, p.integer_i32(20));
    in.expr = p.mul({f, p.add({f, p.integer_i32(1)})});
    return in;
  }
};

std::size_t term_count(const ExprPool& p, ExprId e) {
  return p.kind(e) == tessaryn::Kind::Add ? p.node(e).args().size() : 1;
}

template <Input (*Make)()>
void BM_SimplifyExpanded(benchmark::State& state) {
  std::size_t terms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<Input> in{Make()};
    state.ResumeTiming();
    tessaryn::Derived d = tessaryn::simplify::simplify_expanded(in->expr, *in->pool);
    terms = term_count(*in->pool, d.value);
    state.PauseTiming();
    in.reset();
    state.ResumeTiming();
  }
  state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_SimplifyExpanded<&Input::power>)->Name("power20/simplify_expanded")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifyExpanded<&Input::fateman>)->Name("fateman/simplify_expanded")->Unit(benchmark::kMillisecond);

template <Input (*Make)()>
void BM_PrePass(benchmark::State& state) {
  std::size_t terms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<Input> in{Make()};
    state.ResumeTiming();
    std::optional<ExprId> r = tessaryn::poly_expand::expand_node(in->expr, *in->pool);
    terms = r ? term_count(*in->pool, *r) : 0;
    state.PauseTiming();
    in.reset();
    state.ResumeTiming();
  }
  state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_PrePass<&Input::power>)->Name("power20/pre_pass")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrePass<&Input::fateman>)->Name("fateman/pre_pass")->Unit(benchmark::kMillisecond);

// FLINT directly: the sum is a ready fmpz_mpoly; the power (and for Fateman
// f + 1 and the product) are timed.
void BM_FlintPower(benchmark::State& state) {
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 3, ORD_LEX);
  fmpz_mpoly_t s, f;
  fmpz_mpoly_init(s, ctx);
  fmpz_mpoly_init(f, ctx);
  const char* vars[] = {"x", "y", "z"};
  fmpz_mpoly_set_str_pretty(s, "x+y+z+1", vars, ctx);
  for (auto _ : state) {
    fmpz_mpoly_pow_ui(f, s, 20, ctx);
    benchmark::DoNotOptimize(f);
  }
  state.counters["terms"] = static_cast<double>(fmpz_mpoly_length(f, ctx));
  fmpz_mpoly_clear(s, ctx);
  fmpz_mpoly_clear(f, ctx);
  fmpz_mpoly_ctx_clear(ctx);
}
BENCHMARK(BM_FlintPower)->Name("power20/flint")->Unit(benchmark::kMillisecond);

void BM_FlintFateman(benchmark::State& state) {
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 4, ORD_LEX);
  fmpz_mpoly_t s, f, g, h;
  fmpz_mpoly_init(s, ctx);
  fmpz_mpoly_init(f, ctx);
  fmpz_mpoly_init(g, ctx);
  fmpz_mpoly_init(h, ctx);
  const char* vars[] = {"x", "y", "z", "t"};
  fmpz_mpoly_set_str_pretty(s, "1+x+y+z+t", vars, ctx);
  for (auto _ : state) {
    fmpz_mpoly_pow_ui(f, s, 20, ctx);
    fmpz_mpoly_add_ui(g, f, 1, ctx);
    fmpz_mpoly_mul(h, f, g, ctx);
    benchmark::DoNotOptimize(h);
  }
  state.counters["terms"] = static_cast<double>(fmpz_mpoly_length(h, ctx));
  fmpz_mpoly_clear(s, ctx);
  fmpz_mpoly_clear(f, ctx);
  fmpz_mpoly_clear(g, ctx);
  fmpz_mpoly_clear(h, ctx);
  fmpz_mpoly_ctx_clear(ctx);
}
BENCHMARK(BM_FlintFateman)->Name("fateman/flint")->Unit(benchmark::kMillisecond);

#ifdef TESSARYN_HAVE_GINAC
void BM_GinacPower(benchmark::State& state) {
  GiNaC::symbol x("x"), y("y"), z("z");
  const GiNaC::ex e = GiNaC::pow(x + y + z + 1, 20);
  std::size_t terms = 0;
  for (auto _ : state) {
    GiNaC::ex h = GiNaC::expand(e);
    terms = h.nops();
    benchmark::DoNotOptimize(h);
  }
  state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_GinacPower)->Name("power20/ginac")->Unit(benchmark::kMillisecond);

void BM_GinacFateman(benchmark::State& state) {
  GiNaC::symbol x("x"), y("y"), z("z"), t("t");
  const GiNaC::ex f = GiNaC::pow(1 + x + y + z + t, 20);
  const GiNaC::ex e = f * (f + 1);
  std::size_t terms = 0;
  for (auto _ : state) {
    GiNaC::ex h = GiNaC::expand(e);
    terms = h.nops();
    benchmark::DoNotOptimize(h);
  }
  state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_GinacFateman)->Name("fateman/ginac")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

TESSARYN_BENCHMARK_MAIN();
