// The lattice core for bench/python_lattice.py, one operation per process:
//
//   bench_lattice lll <file> ours    lll::reduce_rows at delta = 99/100
//   bench_lattice lll <file> fmpz    FLINT's fmpz_lll alone (delta 0.99,
//                                    eta 0.51): the floor under ours
//   bench_lattice min <file>         minimum and kissing number of a Gram
//                                    matrix
//   bench_lattice leech -            the Leech lattice's construction and
//                                    kissing number
//
// The file holds a matrix in fplll's format ([[a b ...] [c d ...] ...]).
// Prints the seconds of the operation itself and a check value (the first
// reduced row's squared norm, or minimum and kissing number).
#include <flint/fmpz.h>
#include <flint/fmpz_lll.h>
#include <flint/fmpz_mat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lattice/lattice.h"
#include "lattice/lll.h"
#include "startup/startup.h"

namespace {

using namespace tessaryn;

std::vector<std::vector<Integer>> read_matrix(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::vector<std::vector<Integer>> rows;
  std::vector<Integer> row;
  std::string tok;
  int depth = 0;
  auto flush = [&] {
    if (!tok.empty()) row.push_back(*Integer::from_string(tok));
    tok.clear();
  };
  for (char c : text) {
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      flush();
      if (depth == 2) rows.push_back(std::move(row)), row.clear();
      --depth;
    } else if (c == ' ' || c == '\n' || c == '\t' || c == ',') {
      flush();
    } else {
      tok.push_back(c);
    }
  }
  return rows;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  install_layers();
  if (argc < 3) return 2;
  const std::string what = argv[1];
  if (what == "leech") {
    auto t0 = std::chrono::steady_clock::now();
    auto L = Lattice::leech();
    if (!L) return 1;
    auto k = L->kissing_number();
    const double s = seconds_since(t0);
    if (!k) return 1;
    std::printf("%.6f %s %llu\n", s, L->minimum()->to_string().c_str(), static_cast<unsigned long long>(*k));
    return 0;
  }
  auto rows = read_matrix(argv[2]);
  if (what == "lll") {
    const std::string mode = argc > 3 ? argv[3] : "ours";
    Integer norm;
    auto t0 = std::chrono::steady_clock::now();
    if (mode == "ours") {
      auto r = lll::reduce_rows(rows, Rational(99, 100));
      const double s = seconds_since(t0);
      if (!r) return 1;
      for (const Integer& v : (*r)[0]) norm += v * v;
      std::printf("%.6f %s\n", s, norm.to_string().c_str());
    } else {
      fmpz_mat_t B;
      fmpz_mat_init(B, static_cast<slong>(rows.size()), static_cast<slong>(rows[0].size()));
      for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
          fmpz_set_mpz(fmpz_mat_entry(B, i, j), rows[i][j].get());
      t0 = std::chrono::steady_clock::now();
      fmpz_lll_t fl;
      fmpz_lll_context_init(fl, 0.99, 0.51, Z_BASIS, APPROX);
      if (mode == "wrapper")
        fmpz_lll_wrapper(B, nullptr, fl);
      else
        fmpz_lll(B, nullptr, fl);
      const double s = seconds_since(t0);
      fmpz_t acc, sq;
      fmpz_init(acc);
      fmpz_init(sq);
      for (slong j = 0; j < fmpz_mat_ncols(B); ++j) {
        fmpz_mul(sq, fmpz_mat_entry(B, 0, j), fmpz_mat_entry(B, 0, j));
        fmpz_add(acc, acc, sq);
      }
      char* str = fmpz_get_str(nullptr, 10, acc);
      std::printf("%.6f %s\n", s, str);
      flint_free(str);
      fmpz_clear(acc);
      fmpz_clear(sq);
      fmpz_mat_clear(B);
    }
    return 0;
  }
  if (what == "min") {
    LatRatMat G;
    for (auto& r : rows) {
      std::vector<Rational> q;
      for (auto& v : r) q.emplace_back(v);
      G.push_back(std::move(q));
    }
    auto t0 = std::chrono::steady_clock::now();
    auto L = Lattice::from_gram(G);
    if (!L) return 1;
    auto k = L->kissing_number();
    const double s = seconds_since(t0);
    if (!k) {
      std::fprintf(stderr, "%s\n", k.error().fmt().c_str());
      return 1;
    }
    std::printf("%.6f %s %llu\n", s, L->minimum()->to_string().c_str(), static_cast<unsigned long long>(*k));
    return 0;
  }
  return 2;
}
