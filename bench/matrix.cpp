// Determinants: the exact determinant of rational matrices of n = 50, 100
// and 200 rows through det::det (which reads the Integer and Rational nodes,
// scales each row by the lcm of its denominators, calls FLINT and interns
// the result) against FLINT's fmpz_mat_det called directly on the ready,
// already scaled integer matrix (the limit); the 5x5 determinant of 25
// distinct symbols; and the inverse of a 4x4 symbolic matrix (the
// fraction-free route).
//
//   build/bench/bench_matrix --benchmark_min_time=1
//
// bench/python_matrix.py runs this program and compares the same rows with
// PARI/GP's matdet and SymPy's det in one run.
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_main.h"
#include "kernel/pool.h"
#include "matrix/det.h"
#include "matrix/inverse.h"
#include "matrix/matrix.h"

namespace {

using namespace tessaryn;

// Entries p/q with |p| < 2^20 and q in 1..4 (a quarter of them integers).
struct RationalCase {
  ExprPool pool;
  Matrix m;
  fmpz_mat_t scaled;  // every row times the lcm of its denominators
  explicit RationalCase(std::size_t n) {
    std::mt19937_64 rng(n * 7919);
    std::vector<ExprId> entries;
    fmpz_mat_init(scaled, static_cast<slong>(n), static_cast<slong>(n));
    for (std::size_t r = 0; r < n; ++r) {
      std::vector<std::pair<long, long>> row;
      long l = 1;
      for (std::size_t c = 0; c < n; ++c) {
        const long p = static_cast<long>(rng() % (1u << 21)) - (1 << 20);
        const long q = static_cast<long>(rng() % 4) + 1;
        row.push_back({p, q});
        entries.push_back(pool.rational_i64_pair(p, q));
        l = std::lcm(l, q);
      }
      for (std::size_t c = 0; c < n; ++c)
        fmpz_set_si(fmpz_mat_entry(scaled, static_cast<slong>(r), static_cast<slong>(c)),
                    row[c].first * (l / row[c].second));
    }
    m = Matrix(std::move(entries), n, n);
  }
  ~RationalCase() { fmpz_mat_clear(scaled); }
};

RationalCase& rational_case(std::size_t n) {
  static RationalCase c50(50), c100(100), c200(200);
  return n == 50 ? c50 : n == 100 ? c100 : c200;
}

void BM_RationalDetTessaryn(benchmark::State& state) {
  RationalCase& c = rational_case(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto d = det::det(c.m, c.pool);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_RationalDetTessaryn)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_RationalDetFlintDirect(benchmark::State& state) {
  RationalCase& c = rational_case(static_cast<std::size_t>(state.range(0)));
  fmpz_t d;
  fmpz_init(d);
  for (auto _ : state) {
    fmpz_mat_det(d, c.scaled);
    benchmark::DoNotOptimize(d);
  }
  fmpz_clear(d);
}
BENCHMARK(BM_RationalDetFlintDirect)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// det of the 5x5 matrix of the symbols a0 ... a24 (120 terms), in a fresh
// pool each time so nothing is found already interned.
void BM_SymbolicDet5(benchmark::State& state) {
  for (auto _ : state) {
    ExprPool pool;
    std::vector<ExprId> entries;
    for (int i = 0; i < 25; ++i) entries.push_back(pool.symbol("a" + std::to_string(i), Domain::Real));
    auto d = det::det(Matrix(std::move(entries), 5, 5), pool);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_SymbolicDet5)->Unit(benchmark::kMillisecond);

// The inverse of a 4x4 matrix of 16 symbols: determinant, zero test and all
// minors from one fraction-free elimination.
void BM_SymbolicInverse4(benchmark::State& state) {
  for (auto _ : state) {
    ExprPool pool;
    std::vector<ExprId> entries;
    for (int i = 0; i < 16; ++i) entries.push_back(pool.symbol("a" + std::to_string(i), Domain::Real));
    auto r = inverse::inverse(Matrix(std::move(entries), 4, 4), pool);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SymbolicInverse4)->Unit(benchmark::kMillisecond);

}  // namespace

TESSARYN_BENCHMARK_MAIN();
