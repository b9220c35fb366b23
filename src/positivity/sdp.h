// The numeric step of the PSD Gram search: a point of an affine family of
// symmetric matrices G(t) = G₀ + Σ tₖ·Dₖ that is (nearly) positive
// semidefinite, found in double precision by projections between the
// affine family (least squares in the Frobenius inner product) and the PSD
// cone (eigenvalue clipping after a cyclic Jacobi decomposition), and the
// continued-fraction rounding that turns its parameters into rationals.
//
// Nothing here decides anything: the candidates only propose points, which
// the exact search (gram_search.h) rounds and checks in rational arithmetic.
// Numeric failures (a singular direction Gram matrix, a non-finite result)
// drop a start or a candidate and never raise. The budget is polled per
// floor of the continuation, every 100 Douglas–Rachford steps and before
// each refinement; a stop answers the budget's refusal (also recorded in the
// thread's pending slot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::positivity {

// The last continued-fraction convergent h/k of x with 1 ≤ k ≤
// max_denominator (stopping at a partial quotient above 10¹⁵, a 64-bit
// overflow, a remainder below 1e-13 or 40 quotients), with the sign of x;
// 0 for x = 0; nothing for a NaN or infinite x or when no convergent fits.
std::optional<Rational> rational_approximation(uint64_t max_denominator, double x);

// The double nearest to q (ties to even).
double to_double(const Rational& q);

namespace sdp {

// Square symmetric matrices, row-major.
using DMatrix = std::vector<std::vector<double>>;

struct NumericGramFamily {
  DMatrix base;
  std::vector<DMatrix> directions;
  // M_ij = ⟨D_i, D_j⟩ and its Cholesky factor (row-major lower triangle);
  // `factored` is false when a pivot was ≤ 1e-12 before its square root.
  std::vector<std::vector<double>> gram;
  std::vector<std::vector<double>> chol;
  bool factored = false;
};

NumericGramFamily family_new(DMatrix base, std::vector<DMatrix> directions);
DMatrix family_point(const NumericGramFamily& f, const std::vector<double>& t);
// The parameters of the Frobenius-nearest point of the family to x; nothing
// when the direction Gram matrix is singular.
std::optional<std::vector<double>> project_affine(const NumericGramFamily& f, const DMatrix& x);

struct Eigen {
  std::vector<double> values;                // the rotated diagonal, in index order
  std::vector<std::vector<double>> vectors;  // vectors[i] belongs to values[i]
};
// Cyclic Jacobi: at most 60 sweeps, stopping when the strict upper
// triangle's sum of squares is ≤ 1e-24; entries below 1e-18 are skipped.
Eigen jacobi_eigen(const DMatrix& a);
// Σ max(λᵢ, floor)·vᵢvᵢᵀ (a NaN eigenvalue clips to the floor).
DMatrix project_psd(const DMatrix& x, double floor);
// The smallest Jacobi eigenvalue (NaNs ignored); +∞ for an empty matrix.
double min_eigenvalue(const DMatrix& x);
// The eigenvalue indices ordered by ascending |λ|, stably.
std::vector<std::size_t> abs_order(const std::vector<double>& values);
// Copies of the eigenvectors at the first min(k, |order|) indices of order.
std::vector<std::vector<double>> smallest_eigenvectors(const std::vector<std::size_t>& order,
                                                       const std::vector<std::vector<double>>& vectors, std::size_t k);
// The eigenvectors of the k eigenvalues of smallest absolute value (all of
// them when there are fewer), in that order.
std::vector<std::vector<double>> near_kernel(const DMatrix& x, std::size_t k);

std::optional<std::vector<double>> alternating_projections(const NumericGramFamily& f, std::vector<double> start,
                                                           uint32_t limit, double floor);
// Alternating projections (150 steps) at the floors 1, 0.3, …, 0.00001, 0;
// the start when every stage fails.
std::expected<std::vector<double>, budget::BudgetError> floor_continuation(const NumericGramFamily& f,
                                                                         std::vector<double> start);
// For each start in order: y* = floor_continuation(start) and the pair
// (smallest eigenvalue of G(y*), y*).
std::expected<std::vector<std::pair<double, std::vector<double>>>, budget::BudgetError> score_starts(
    const NumericGramFamily& f, std::vector<std::vector<double>> starts);
std::expected<std::optional<std::vector<double>>, budget::BudgetError> douglas_rachford(
    const NumericGramFamily& f, std::vector<double> start, uint32_t limit, double floor, double relaxation);

// One ranked candidate: the numeric matrix G(t) it reached and its
// parameters over the given (not orthonormalised) directions, absent when
// back-substitution met a pivot below 1e-12.
struct Candidate {
  double score = 0;
  DMatrix matrix;
  std::optional<std::vector<double>> params;
};

// The ranked candidates for the family (G₀, D₁..D_b), b ≥ 1: the directions
// orthonormalised by modified Gram–Schmidt, nine SplitMix64 starts through
// the floor continuation, ranked by smallest eigenvalue (largest first,
// stable), the best two refined by Douglas–Rachford (15000 steps, floor 0),
// re-ranked, and mapped back to the given directions.
std::expected<std::vector<Candidate>, budget::BudgetError> candidates(const DMatrix& base,
                                                                     const std::vector<DMatrix>& directions);

// Exact rational matrices to doubles, entry by entry (to_double).
DMatrix to_f64_matrix(const std::vector<std::vector<Rational>>& m);

}  // namespace sdp
}  // namespace tessaryn::positivity
