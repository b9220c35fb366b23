// Dense linear algebra over GF(65521) and GF(2^8) on 500 x 500 matrices:
// GfMatrix rank, determinant and inverse against the same FLINT routines
// called directly on a ready FLINT matrix (the limit of the wrapper). Over
// GF(2^8) FLINT has no determinant; the direct line is fq_nmod_mat_lu on a
// copy and the product of the pivots, as GfMatrix computes it.
//
// Run: build/bench/bench_ffield (python3 bench/python_ffield_group.py prints
// the ratios).
#include <flint/fq_nmod.h>
#include <flint/fq_nmod_mat.h>
#include <flint/nmod_mat.h>

#include <random>
#include <vector>

#include "bench_main.h"
#include "ffield/field.h"
#include "ffield/matrix.h"

namespace {

using tessaryn::ffield::FiniteField;
using tessaryn::ffield::GfElement;
using tessaryn::ffield::GfMatrix;

constexpr uint64_t kN = 500;

// The fixed seed gives the same matrix in each run, so timings of different runs compare. Both
// fields go through here; only the number and range of the coefficients differ.
GfMatrix random_matrix(const FiniteField& f) {
  std::mt19937_64 rng(500);
  std::vector<GfElement> entries;
  entries.reserve(kN * kN);
  for (uint64_t i = 0; i < kN * kN; ++i) {
    // One coefficient per power of the generator, each reduced below the characteristic: a single
    // residue for GF(65521), eight bits for GF(2^8).
    std::vector<uint64_t> c(f.degree());
    for (auto& x : c) x = rng() % f.characteristic();
    entries.push_back(*f.element_from_coeffs(c));
  }
  return *GfMatrix::from_flat(f, kN, kN, entries);
}

const FiniteField& prime_field() {
  static const FiniteField f = *FiniteField::prime(65521);
  return f;
}
// Characteristic 2 and degree 8, so 256 elements.
const FiniteField& ext_field() {
  static const FiniteField f = *FiniteField::create(2, 8);
  return f;
}
// The field's static is complete before the matrix's, because it is made while the matrix is being
// initialized. Statics are destroyed in reverse order, so the field outlives the matrix.
const GfMatrix& prime_matrix() {
  static const GfMatrix m = random_matrix(prime_field());
  return m;
}
const GfMatrix& ext_matrix() {
  static const GfMatrix m = random_matrix(ext_field());
  return m;
}
// The FLINT context comes as an untyped pointer, and this cast fits the extension field only. The
// direct calls on ext_matrix() must use the context its entries were made with; the nmod routines
// take none.
const fq_nmod_ctx_struct* ctx() { return static_cast<const fq_nmod_ctx_struct*>(ext_field().flint_context()); }

// --- GfMatrix ---
void BM_gf_rank_p(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(prime_matrix().rank());
}
void BM_gf_det_p(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(prime_matrix().determinant());
}
void BM_gf_inv_p(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(prime_matrix().inverse());
}
void BM_gf_rank_q(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(ext_matrix().rank());
}
void BM_gf_det_q(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(ext_matrix().determinant());
}
void BM_gf_inv_q(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(ext_matrix().inverse());
}

// --- FLINT directly ---
void BM_flint_rank_p(benchmark::State& s) {
  // Borrowed from the wrapper, not copied: both rows work on the same entries, and the pointer
  // must not be cleared here.
  const auto* a = static_cast<const nmod_mat_struct*>(prime_matrix().flint_matrix());
  for (auto _ : s) benchmark::DoNotOptimize(nmod_mat_rank(a));
}
void BM_flint_det_p(benchmark::State& s) {
  const auto* a = static_cast<const nmod_mat_struct*>(prime_matrix().flint_matrix());
  for (auto _ : s) benchmark::DoNotOptimize(nmod_mat_det(a));
}
void BM_flint_inv_p(benchmark::State& s) {
  const auto* a = static_cast<const nmod_mat_struct*>(prime_matrix().flint_matrix());
  nmod_mat_t x;
  // The result matrix is allocated once outside the loop and overwritten on each pass. Its modulus
  // must be that of the input.
  nmod_mat_init(x, kN, kN, 65521);
  for (auto _ : s) benchmark::DoNotOptimize(nmod_mat_inv(x, a));
  nmod_mat_clear(x);
}
void BM_flint_rank_q(benchmark::State& s) {
  const auto* a = static_cast<const fq_nmod_mat_struct*>(ext_matrix().flint_matrix());
  for (auto _ : s) benchmark::DoNotOptimize(fq_nmod_mat_rank(a, ctx()));
}
void BM_flint_det_q(benchmark::State& s) {
  const auto* a = static_cast<const fq_nmod_mat_struct*>(ext_matrix().flint_matrix());
  std::vector<slong> perm(kN);
  fq_nmod_mat_t w;
  fq_nmod_mat_init(w, kN, kN, ctx());
  fq_nmod_t d;
  fq_nmod_init(d, ctx());
  for (auto _ : s) {
    // The factorization works in place, so each pass needs a new copy of the input; the copy is
    // part of the timing.
    fq_nmod_mat_set(w, a, ctx());
    fq_nmod_mat_lu(perm.data(), w, 1, ctx());
    fq_nmod_one(d, ctx());
    // L has a unit diagonal, so the determinant is the product of U's diagonal up to the sign of
    // the row permutation. In characteristic 2, -1 equals 1, so perm is not needed for the result.
    for (uint64_t i = 0; i < kN; ++i) fq_nmod_mul(d, d, fq_nmod_mat_entry(w, i, i), ctx());
    benchmark::DoNotOptimize(d);
  }
  fq_nmod_clear(d, ctx());
  fq_nmod_mat_clear(w, ctx());
}
void BM_flint_inv_q(benchmark::State& s) {
  // The cast only drops const for the call. The matrix is shared with the other benchmarks and
  // must keep its entries, which is why the inverse goes to a separate x.
  auto* a = const_cast<fq_nmod_mat_struct*>(static_cast<const fq_nmod_mat_struct*>(ext_matrix().flint_matrix()));
  fq_nmod_mat_t x;
  fq_nmod_mat_init(x, kN, kN, ctx());
  for (auto _ : s) benchmark::DoNotOptimize(fq_nmod_mat_inv(x, a, ctx()));
  fq_nmod_mat_clear(x, ctx());
}

}  // namespace

// Registered in pairs, the wrapper and then FLINT, so that the two times of a ratio stand on
// neighbouring lines of the output and are measured close together.
BENCHMARK(BM_gf_rank_p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_rank_p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gf_det_p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_det_p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gf_inv_p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_inv_p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gf_rank_q)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_rank_q)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gf_det_q)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_det_q)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gf_inv_q)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_inv_q)->Unit(benchmark::kMillisecond);

TESSARYN_BENCHMARK_MAIN();
