// CAD projection of two dense bivariate polynomials of total degree 10
// (random coefficients below 2^20, seeded): cad::project_polys, which forms
// Res_y(f, ∂f/∂y), Res_y(g, ∂g/∂y) and Res_y(f, g) through FLINT after a
// degree admission and checks each for identical vanishing, against the
// same derivatives and three fmpz_mpoly_resultant calls made directly on
// ready FLINT inputs (the limit). Goal: within 1.5x of the limit.
//
//   build/bench/bench_cad --benchmark_min_time=2
//
// Measured here (8-core x86-64 shared with other jobs): BM_CadProject
// 23.1 ms, BM_FlintResultantsDirect 24.0 ms: ratio 0.96.
#include <flint/fmpz_mpoly.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_main.h"
#include "cad/cad.h"
#include "kernel/pool.h"
#include "poly/multipoly.h"

namespace {

using tessaryn::ExprId;
using tessaryn::ExprPool;
using tessaryn::Integer;
using tessaryn::poly::MultiPoly;

// The text "c*x^i*y^j + ..." of a random dense polynomial of total degree d.
std::string random_text(int d, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s;
  for (int i = 0; i <= d; ++i) {
    for (int j = 0; i + j <= d; ++j) {
      const int64_t c = static_cast<int64_t>(rng() % (1u << 20)) - (1 << 19);
      if (!s.empty()) s += " + ";
      s += "(" + std::to_string(c) + ")*x^" + std::to_string(i) + "*y^" + std::to_string(j);
    }
  }
  return s;
}

struct Pair {
  ExprPool pool;
  std::vector<ExprId> vars;
  MultiPoly f, g;
  std::string tf, tg;
  Pair() {
    vars = {pool.symbol("x", tessaryn::Domain::Real), pool.symbol("y", tessaryn::Domain::Real)};
    tf = random_text(10, 1);
    tg = random_text(10, 2);
    f = from_text(tf);
    g = from_text(tg);
  }
  MultiPoly from_text(const std::string& t) {
    // Parsed by FLINT, read back term by term.
    fmpz_mpoly_ctx_t ctx;
    fmpz_mpoly_ctx_init(ctx, 2, ORD_LEX);
    fmpz_mpoly_t p;
    fmpz_mpoly_init(p, ctx);
    const char* names[] = {"x", "y"};
    fmpz_mpoly_set_str_pretty(p, t.c_str(), names, ctx);
    std::vector<ExprId> terms;
    for (slong k = 0; k < fmpz_mpoly_length(p, ctx); ++k) {
      ulong e[2];
      fmpz_mpoly_get_term_exp_ui(e, p, k, ctx);
      fmpz_t c;
      fmpz_init(c);
      fmpz_mpoly_get_term_coeff_fmpz(c, p, k, ctx);
      const ExprId coeff = pool.integer_i64(fmpz_get_si(c));
      fmpz_clear(c);
      terms.push_back(pool.mul({coeff, pool.pow(vars[0], pool.integer_i64(static_cast<int64_t>(e[0]))),
                                pool.pow(vars[1], pool.integer_i64(static_cast<int64_t>(e[1])))}));
    }
    fmpz_mpoly_clear(p, ctx);
    fmpz_mpoly_ctx_clear(ctx);
    return *MultiPoly::from_expr(pool.add(terms), vars, pool);
  }
};

Pair& pair() {
  static Pair P;
  return P;
}

void BM_CadProject(benchmark::State& state) {
  Pair& P = pair();
  std::size_t members = 0;
  for (auto _ : state) {
    auto r = tessaryn::cad::project_polys({P.f, P.g}, 1);
    members = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["members"] = static_cast<double>(members);
}
BENCHMARK(BM_CadProject)->Unit(benchmark::kMillisecond);

void BM_FlintResultantsDirect(benchmark::State& state) {
  Pair& P = pair();
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 2, ORD_LEX);
  fmpz_mpoly_t f, g, df, dg, r1, r2, r3;
  for (auto* p : {f, g, df, dg, r1, r2, r3}) fmpz_mpoly_init(p, ctx);
  const char* names[] = {"x", "y"};
  fmpz_mpoly_set_str_pretty(f, P.tf.c_str(), names, ctx);
  fmpz_mpoly_set_str_pretty(g, P.tg.c_str(), names, ctx);
  for (auto _ : state) {
    fmpz_mpoly_derivative(df, f, 1, ctx);
    fmpz_mpoly_derivative(dg, g, 1, ctx);
    fmpz_mpoly_resultant(r1, f, df, 1, ctx);
    fmpz_mpoly_resultant(r2, g, dg, 1, ctx);
    fmpz_mpoly_resultant(r3, f, g, 1, ctx);
    benchmark::DoNotOptimize(r3);
  }
  for (auto* p : {f, g, df, dg, r1, r2, r3}) fmpz_mpoly_clear(p, ctx);
  fmpz_mpoly_ctx_clear(ctx);
}
BENCHMARK(BM_FlintResultantsDirect)->Unit(benchmark::kMillisecond);

}  // namespace

TESSARYN_BENCHMARK_MAIN();
