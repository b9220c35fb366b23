// The lattice core for bench/python_lattice.py, one operation per process:
//
//   bench_lattice lll <file> <modes> [reps], modes one or more of (comma-separated):
//     ours                                  lll::reduce_rows at delta = 99/100
//     fmpz                                  FLINT's fmpz_lll alone (delta 0.99,
//                                           eta 0.51)
//     fplll                                 fplll's lll_reduction with the
//                                           defaults of `fplll -a lll -d 0.99`
//                                           (wrapper method, eta 0.51), when
//                                           fplll is installed
//   bench_lattice compare <file>            both reductions of the file, then
//                                           checks that they are bases of the
//                                           input's lattice (equal Hermite
//                                           normal forms) and which of them
//                                           is exactly LLL-reduced at 99/100
//   bench_lattice min <file>                minimum and kissing number of a
//                                           Gram matrix
//   bench_lattice leech -                   the Leech lattice's construction
//                                           and kissing number
//
// The file holds a matrix in fplll's format ([[a b ...] [c d ...] ...]).
// `lll` prints, per mode, the seconds of the reduction alone, the fastest of
// `reps` runs in this process (default 1; the modes take turns; the input's
// conversion to the peer's matrix type is not timed), and a check value (the
// first reduced row's squared norm).
// fplll first: FLINT's fmpz_lll.h defines macros named like fplll's constants.
#ifdef TESSARYN_HAVE_FPLLL
#include <fplll.h>
#endif

#include <flint/fmpz.h>
#include <flint/fmpz_lll.h>
#include <flint/fmpz_mat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lattice/flint_backend.h"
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

Integer first_norm(const lll::Rows& r) {
  Integer s;
  for (const Integer& v : r[0]) s += v * v;
  return s;
}

// One reduction with `mode`, its seconds (reduction only) and the rows.
bool reduce_once(const std::string& mode, const lll::Rows& rows, double& seconds, lll::Rows& out) {
  const std::size_t n = rows.size(), m = rows[0].size();
  if (mode == "ours") {
    auto t0 = std::chrono::steady_clock::now();
    auto r = lll::reduce_rows(rows, Rational(99, 100));
    seconds = seconds_since(t0);
    if (!r) return false;
    out = std::move(*r);
    return true;
  }
  if (mode == "fmpz") {
    fmpz_mat_t B;
    fmpz_mat_init(B, static_cast<slong>(n), static_cast<slong>(m));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < m; ++j) fmpz_set_mpz(fmpz_mat_entry(B, i, j), rows[i][j].get());
    auto t0 = std::chrono::steady_clock::now();
    fmpz_lll_t fl;
    fmpz_lll_context_init(fl, 0.99, 0.51, Z_BASIS, APPROX);
    fmpz_lll(B, nullptr, fl);
    seconds = seconds_since(t0);
    out.assign(n, lll::Row(m));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < m; ++j) fmpz_get_mpz(out[i][j].get(), fmpz_mat_entry(B, i, j));
    fmpz_mat_clear(B);
    return true;
  }
#ifdef TESSARYN_HAVE_FPLLL
  if (mode == "fplll") {
    fplll::ZZ_mat<mpz_t> B(static_cast<int>(n), static_cast<int>(m));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < m; ++j) mpz_set(B[i][j].get_data(), rows[i][j].get());
    auto t0 = std::chrono::steady_clock::now();
    const int status = fplll::lll_reduction(B, 0.99, 0.51, fplll::LM_WRAPPER, fplll::FT_DEFAULT, 0, fplll::LLL_DEFAULT);
    seconds = seconds_since(t0);
    if (status != 0) return false;
    out.assign(n, lll::Row(m));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < m; ++j) mpz_set(out[i][j].get(), B[i][j].get_data());
    return true;
  }
#endif
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return false;
}

// The non-zero rows of the Hermite normal form: equal for two bases exactly
// when they span the same lattice.
lll::Rows hnf(const lll::Rows& rows) { return *flint_backend::hnf_rows(rows, rows[0].size()); }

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
    std::vector<std::string> modes;
    std::stringstream list(argc > 3 ? argv[3] : "ours");
    for (std::string m; std::getline(list, m, ',');) modes.push_back(m);
    const int reps = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    std::vector<double> best(modes.size(), 1e300);
    std::vector<lll::Rows> out(modes.size());
    // The modes take turns, so that a slow or fast spell of a shared
    // machine falls on all of them alike.
    for (int r = 0; r < reps; ++r)
      for (std::size_t k = 0; k < modes.size(); ++k) {
        double s = 0;
        if (!reduce_once(modes[k], rows, s, out[k])) return 1;
        best[k] = std::min(best[k], s);
      }
    for (std::size_t k = 0; k < modes.size(); ++k)
      std::printf("%s%.6f %s", k ? " " : "", best[k], first_norm(out[k]).to_string().c_str());
    std::printf("\n");
    return 0;
  }
  if (what == "compare") {
    double s = 0;
    lll::Rows ours, peer;
    if (!reduce_once("ours", rows, s, ours) || !reduce_once("fplll", rows, s, peer)) return 1;
    const lll::Rows h = hnf(rows);
    const bool same = hnf(ours) == h && hnf(peer) == h;
    const auto ours_check = lll::is_lll_reduced(ours, Rational(99, 100));
    const auto peer_check = lll::is_lll_reduced(peer, Rational(99, 100));
    std::printf("same-lattice %s ours-reduced %s fplll-reduced %s\n", same ? "yes" : "no",
                ours_check ? std::string(*ours_check).c_str() : "yes",
                peer_check ? std::string(*peer_check).c_str() : "yes");
    return same && !ours_check ? 0 : 1;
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
      std::fprintf(stderr, "%s\n", k.error().message().c_str());
      return 1;
    }
    std::printf("%.6f %s %llu\n", s, L->minimum()->to_string().c_str(), static_cast<unsigned long long>(*k));
    return 0;
  }
  return 2;
}
