// Integer number theory and integer matrices: nt::factorint on semiprimes of
// 40 to 60 digits, and the Hermite normal form, the Smith diagonal and the
// determinant of 50 x 50 random integer matrices (flint_mat::hnf,
// flint_mat::snf_diagonal, flint_mat::det, admission included), and
// FLINT's fmpz_mat_hnf and fmpz_mat_det alone on the ready FLINT matrix.
//
//   build/bench/bench_nt --benchmark_min_time=1
//
// The cases come from the file named by TESSARYN_BENCH_NT_INPUT when it is
// set, one per line:
//   F <name> <decimal integer>                       a number to factor
//   P <name> <decimal integer>                       a number to test for primality
//   M <name> <rows> <cols> <entries, row-major>      a matrix
// and are otherwise made here (same shapes, fixed seeds).
// bench/python_nt.py writes such a file, runs this program on it and times
// PARI/GP's factor, mathnf and matsnf on the same inputs in one run;
// bench/python_nt_small.py does so for the primality rows and
// bench/python_matrix.py for the determinants of its integer matrices.
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_main.h"
#include "flint/int_det.h"
#include "flint/int_mat.h"
#include "nt/number_theory.h"

namespace {

using namespace tessaryn;

struct FactorCase {
  std::string name, n;
};
struct PrimeCase {
  std::string name, n;
};
struct MatrixCase {
  std::string name;
  std::size_t rows = 0, cols = 0;
  std::vector<Integer> entries;
};

std::string random_digits(std::mt19937_64& rng, int digits) {
  std::string s(1, static_cast<char>('1' + rng() % 9));
  while (static_cast<int>(s.size()) < digits) s.push_back(static_cast<char>('0' + rng() % 10));
  return s;
}

void default_cases(std::vector<FactorCase>& fs, std::vector<MatrixCase>& ms) {
  std::mt19937_64 rng(20);
  for (int digits : {40, 50, 60}) {
    const int half = digits / 2;
    auto p = nt::nextprime(random_digits(rng, half), true);
    auto q = nt::nextprime(random_digits(rng, digits - half), true);
    Integer n = *integer::parse_decimal(*p);
    n *= *integer::parse_decimal(*q);
    fs.push_back({std::to_string(digits), n.to_string()});
  }
  MatrixCase m{"50x50", 50, 50, {}};
  for (std::size_t i = 0; i < 2500; ++i) m.entries.emplace_back(static_cast<int64_t>(rng() % 2001) - 1000);
  ms.push_back(std::move(m));
}

void read_cases(const char* path, std::vector<FactorCase>& fs, std::vector<PrimeCase>& ps,
                std::vector<MatrixCase>& ms) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, name;
    words >> kind >> name;
    if (kind == "F" || kind == "P") {
      std::string n;
      words >> n;
      if (kind == "F") fs.push_back({name, n}); else ps.push_back({name, n});
    } else if (kind == "M") {
      MatrixCase m;
      m.name = name;
      words >> m.rows >> m.cols;
      std::string e;
      while (words >> e) m.entries.push_back(*integer::parse_decimal(e));
      ms.push_back(std::move(m));
    }
  }
}

// A determinant `det` timed on the ready FLINT matrix of case c.
template <typename Det>
void register_ready_det(const std::string& name, const MatrixCase& c, Det det) {
  benchmark::RegisterBenchmark(name.c_str(), [&c, det](benchmark::State& state) {
    fmpz_mat_t a;
    fmpz_t d;
    fmpz_mat_init(a, static_cast<slong>(c.rows), static_cast<slong>(c.cols));
    fmpz_init(d);
    for (std::size_t k = 0; k < c.entries.size(); ++k)
      fmpz_set_mpz(fmpz_mat_entry(a, static_cast<slong>(k / c.cols), static_cast<slong>(k % c.cols)),
                   c.entries[k].get());
    for (auto _ : state) {
      if (!det(d, a)) state.SkipWithError("det stopped");
      benchmark::DoNotOptimize(d);
    }
    fmpz_clear(d);
    fmpz_mat_clear(a);
  })->Unit(benchmark::kMillisecond);
}

void register_all() {
  static std::vector<FactorCase> fs;
  static std::vector<PrimeCase> ps;
  static std::vector<MatrixCase> ms;
  if (const char* path = std::getenv("TESSARYN_BENCH_NT_INPUT")) {
    read_cases(path, fs, ps, ms);
  } else {
    default_cases(fs, ms);
  }
  for (const FactorCase& c : fs)
    benchmark::RegisterBenchmark(("BM_Factorint/" + c.name).c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) {
        auto r = nt::factorint(c.n);
        if (!r || r->factors.empty()) state.SkipWithError("factorint failed");
        benchmark::DoNotOptimize(r);
      }
    })->Unit(benchmark::kMillisecond);
  for (const PrimeCase& c : ps)
    benchmark::RegisterBenchmark(("BM_Isprime/" + c.name).c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) {
        auto r = nt::isprime(c.n);
        if (!r) state.SkipWithError("isprime failed");
        benchmark::DoNotOptimize(r);
      }
    })->Unit(benchmark::kMillisecond);
  for (const MatrixCase& c : ms) {
    benchmark::RegisterBenchmark(("BM_Hnf/" + c.name).c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) {
        auto r = flint_mat::hnf(c.entries, c.rows, c.cols);
        if (!r) state.SkipWithError("hnf refused");
        benchmark::DoNotOptimize(r);
      }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Snf/" + c.name).c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) {
        auto r = flint_mat::snf_diagonal(c.entries, c.rows, c.cols);
        if (!r) state.SkipWithError("snf refused");
        benchmark::DoNotOptimize(r);
      }
    })->Unit(benchmark::kMillisecond);
    // FLINT's fmpz_mat_hnf alone on the ready FLINT matrix: the limit.
    benchmark::RegisterBenchmark(("BM_HnfFlintDirect/" + c.name).c_str(), [&c](benchmark::State& state) {
      fmpz_mat_t a, h;
      fmpz_mat_init(a, static_cast<slong>(c.rows), static_cast<slong>(c.cols));
      fmpz_mat_init(h, static_cast<slong>(c.rows), static_cast<slong>(c.cols));
      for (std::size_t k = 0; k < c.entries.size(); ++k)
        fmpz_set_mpz(fmpz_mat_entry(a, static_cast<slong>(k / c.cols), static_cast<slong>(k % c.cols)),
                     c.entries[k].get());
      for (auto _ : state) {
        fmpz_mat_hnf(h, a);
        benchmark::DoNotOptimize(h);
      }
      fmpz_mat_clear(h);
      fmpz_mat_clear(a);
    })->Unit(benchmark::kMillisecond);
    if (c.rows == c.cols) {
      benchmark::RegisterBenchmark(("BM_Det/" + c.name).c_str(), [&c](benchmark::State& state) {
        for (auto _ : state) {
          auto r = flint_mat::det(c.entries, c.rows);
          if (!r) state.SkipWithError("det refused");
          benchmark::DoNotOptimize(r);
        }
      })->Unit(benchmark::kMillisecond);
      // FLINT's fmpz_mat_det alone on the ready FLINT matrix (the limit of
      // a determinant from Python rows), and our determinant on the same.
      register_ready_det("BM_DetFlintDirect/" + c.name, c, [](fmpz_t d, const fmpz_mat_t a) {
        fmpz_mat_det(d, a);
        return true;
      });
      register_ready_det("BM_DetIntegerDirect/" + c.name, c, [](fmpz_t d, const fmpz_mat_t a) {
        return flint::integer_det(d, a).has_value();
      });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  tessaryn::install_layers();
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
