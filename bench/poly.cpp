// Polynomial arithmetic: Fateman's product f * (f + 1), f = (1+x+y+z+t)^n for n = 10, 15, 20
// (at n = 20 10626 terms each, 135751 in the product) through MultiPoly against
// FLINT's fmpz_mpoly_mul called directly on ready FLINT inputs (the limit)
// and GiNaC's expand; univariate factorisation through UniPoly against
// fmpz_poly_factor directly.
//
//   build/bench/bench_poly --benchmark_min_time=2
//
// A MultiPoly product stays in FLINT until its terms are read: the
// MultiPoly rows time the product and its term count (the operands' FLINT
// forms are made on the first product and kept), the Terms rows add reading
// the terms back, and the FLINT rows time the product alone. GiNaC is compared when the program was built with it
// (TESSARYN_HAVE_GINAC).
#ifdef TESSARYN_HAVE_GINAC
#include <ginac/ginac.h>
#endif

#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_factor.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_main.h"
#include "flint/poly_raw.h"
#include "kernel/pool.h"
#include "poly/multipoly.h"
#include "poly/unipoly.h"

namespace {

using tessaryn::ExprId;
using tessaryn::ExprPool;
using tessaryn::Integer;
using tessaryn::poly::MultiPoly;

struct Fateman {
  ExprPool pool;
  std::vector<ExprId> vars;
  MultiPoly f, g;
  explicit Fateman(int n) {
    for (const char* n : {"x", "y", "z", "t"}) vars.push_back(pool.symbol(n, tessaryn::Domain::Real));
    const ExprId s = pool.add({pool.integer(Integer(1)), vars[0], vars[1], vars[2], vars[3]});
    f = *MultiPoly::from_expr(pool.pow(s, pool.integer(Integer(n))), vars, pool);
    g = MultiPoly::add(f, MultiPoly::from_i64(vars, 1));
  }
};

// One instance per exponent, built on first use.
Fateman& fateman(int n) {
  static Fateman F10(10), F15(15), F20(20);
  return n == 10 ? F10 : n == 15 ? F15 : F20;
}

void BM_FatemanMultiPoly(benchmark::State& state) {
  Fateman& F = fateman(static_cast<int>(state.range(0)));
  std::size_t terms = 0;
  for (auto _ : state) {
    auto p = MultiPoly::mul(F.f, F.g);
    terms = p->terms.size();
    benchmark::DoNotOptimize(p);
  }
  state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_FatemanMultiPoly)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_FatemanMultiPolyTerms(benchmark::State& state) {
  Fateman& F = fateman(static_cast<int>(state.range(0)));
  std::size_t terms = 0;
  for (auto _ : state) {
    auto p = MultiPoly::mul(F.f, F.g);
    const tessaryn::poly::TermMap& view = p->terms.view();
    terms = view.size();
    benchmark::DoNotOptimize(view.data());
  }
  state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_FatemanMultiPolyTerms)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_FatemanFlintDirect(benchmark::State& state) {
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 4, ORD_LEX);
  fmpz_mpoly_t f, g, h, s;
  fmpz_mpoly_init(f, ctx);
  fmpz_mpoly_init(g, ctx);
  fmpz_mpoly_init(h, ctx);
  fmpz_mpoly_init(s, ctx);
  const char* vars[] = {"x", "y", "z", "t"};
  fmpz_mpoly_set_str_pretty(s, "1+x+y+z+t", vars, ctx);
  fmpz_mpoly_pow_ui(f, s, static_cast<ulong>(state.range(0)), ctx);
  fmpz_mpoly_add_ui(g, f, 1, ctx);
  for (auto _ : state) {
    fmpz_mpoly_mul(h, f, g, ctx);
    benchmark::DoNotOptimize(h);
  }
  state.counters["terms"] = static_cast<double>(fmpz_mpoly_length(h, ctx));
  fmpz_mpoly_clear(f, ctx);
  fmpz_mpoly_clear(g, ctx);
  fmpz_mpoly_clear(h, ctx);
  fmpz_mpoly_clear(s, ctx);
  fmpz_mpoly_ctx_clear(ctx);
}
BENCHMARK(BM_FatemanFlintDirect)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);

#ifdef TESSARYN_HAVE_GINAC
void BM_FatemanGinac(benchmark::State& state) {
  GiNaC::symbol x("x"), y("y"), z("z"), t("t");
  const GiNaC::ex f = GiNaC::expand(GiNaC::pow(1 + x + y + z + t, 20));
  const GiNaC::ex g = f + 1;
  std::size_t terms = 0;
  for (auto _ : state) {
    GiNaC::ex h = GiNaC::expand(f * g);
    terms = h.nops();
    benchmark::DoNotOptimize(h);
  }
  state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_FatemanGinac)->Unit(benchmark::kMillisecond);
#endif

// A product of `count` random dense polynomials of degree `degree` with
// coefficients below 2^bits (irreducible with high probability).
tessaryn::poly::FlintPoly random_product(int count, int degree, int bits, unsigned seed) {
  std::mt19937_64 rng(seed);
  tessaryn::poly::FlintPoly p = tessaryn::poly::FlintPoly::constant_i64(1);
  for (int k = 0; k < count; ++k) {
    std::vector<int64_t> c(degree + 1);
    for (auto& v : c) v = static_cast<int64_t>(rng() >> (64 - bits)) - (int64_t{1} << (bits - 1));
    c[degree] = 1 + static_cast<int64_t>(rng() % 1000);
    p = tessaryn::poly::FlintPoly::mul(p, tessaryn::poly::FlintPoly::from_i64s(c));
  }
  return p;
}

void BM_FactorUniPoly(benchmark::State& state) {
  const auto p = random_product(static_cast<int>(state.range(0)), 100, 50, 7);
  const tessaryn::poly::UniPoly u{p, 0};
  for (auto _ : state) {
    auto f = tessaryn::poly::UniPolyFactorization::factor(u);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FactorUniPoly)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_FactorFlintDirect(benchmark::State& state) {
  const auto p = random_product(static_cast<int>(state.range(0)), 100, 50, 7);
  for (auto _ : state) {
    fmpz_poly_factor_t fac;
    fmpz_poly_factor_init(fac);
    fmpz_poly_factor(fac, tessaryn::flint::raw(p));
    benchmark::DoNotOptimize(fac);
    fmpz_poly_factor_clear(fac);
  }
}
BENCHMARK(BM_FactorFlintDirect)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

// x^120 - 1: the binomial path against FLINT's general factoriser.
void BM_FactorXn1UniPoly(benchmark::State& state) {
  std::vector<int64_t> c(121, 0);
  c[0] = -1;
  c[120] = 1;
  const tessaryn::poly::UniPoly u{tessaryn::poly::FlintPoly::from_i64s(c), 0};
  for (auto _ : state) benchmark::DoNotOptimize(tessaryn::poly::UniPolyFactorization::factor(u));
}
BENCHMARK(BM_FactorXn1UniPoly)->Unit(benchmark::kMicrosecond);

void BM_FactorXn1FlintDirect(benchmark::State& state) {
  std::vector<int64_t> c(121, 0);
  c[0] = -1;
  c[120] = 1;
  const auto p = tessaryn::poly::FlintPoly::from_i64s(c);
  for (auto _ : state) {
    fmpz_poly_factor_t fac;
    fmpz_poly_factor_init(fac);
    fmpz_poly_factor(fac, tessaryn::flint::raw(p));
    benchmark::DoNotOptimize(fac);
    fmpz_poly_factor_clear(fac);
  }
}
BENCHMARK(BM_FactorXn1FlintDirect)->Unit(benchmark::kMicrosecond);

}  // namespace

TESSARYN_BENCHMARK_MAIN();
