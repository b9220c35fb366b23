// Period matrices of the Siegel upper half-space and their reduction
// towards the fundamental domain of Sp_2g(Z).
//
// A SiegelMatrix is a symmetric g x g matrix of complex balls (1 <= g <= 6),
// symmetric as ball identity: entries (i, j) and (j, i) have equal midpoints
// and radii. Positive definiteness of Im(tau) is proved on demand by a ball
// Cholesky factorisation.
//
// Reduction (siegel_reduce) alternates three steps, deciding on midpoints:
// an exact LLL reduction of (a rational approximation of) Im(tau) giving
// tau -> U^T tau U, integral shifts of the real part to |Re tau_ij| <= 1/2,
// and the quasi-inversion in the first coordinate while |tau_00| < 1. The
// accumulated symplectic matrix M is exact; M . tau = (A tau + B)(C tau + D)^-1
// is then computed from the input as an enclosure. The iterations poll the
// budget; a stop is answered as the budget's refusal (a ThetaError of
// Kind::Budget). This header includes no FLINT header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "ball/ball.h"
#include "flint/acb/theta_error.h"
#include "kernel/numbers.h"

namespace tessaryn {

inline constexpr std::size_t kMaxThetaGenus = 6;

class SiegelMatrix {
 public:
  // From all g*g entries, row-major: E-THETA-004, E-THETA-005 ("period
  // matrix"), E-THETA-006 (first asymmetric pair i < j).
  static std::expected<SiegelMatrix, ThetaError> make(std::size_t genus, std::vector<ComplexBall> entries);
  // From the g(g+1)/2 entries of the upper triangle, row by row.
  static std::expected<SiegelMatrix, ThetaError> from_upper_triangle(std::size_t genus,
                                                                     const std::vector<ComplexBall>& entries);
  // The 1 x 1 matrix [tau]; nothing is checked.
  static SiegelMatrix genus_one(ComplexBall tau);

  std::size_t genus() const noexcept { return genus_; }
  const std::vector<ComplexBall>& entries() const noexcept { return entries_; }
  const ComplexBall& entry(std::size_t i, std::size_t j) const { return entries_.at(i * genus_ + j); }

  // Im(tau) certainly positive definite at prec bits (E-THETA-003 first).
  std::expected<bool, ThetaError> in_siegel_upper_half_space(uint32_t prec) const;

 private:
  SiegelMatrix(std::size_t g, std::vector<ComplexBall> e) : entries_(std::move(e)), genus_(g) {}
  std::vector<ComplexBall> entries_;
  std::size_t genus_ = 1;
};

struct SiegelReduction {
  // The 2g x 2g symplectic matrix M, row-major.
  std::vector<Integer> symplectic;
  // M . tau as enclosures.
  SiegelMatrix reduced;
  std::size_t genus;
};

namespace acb {

// E-THETA-004 unless 1 <= g <= 6.
std::expected<void, ThetaError> check_genus(std::size_t g);

// E-THETA-003 (first), E-THETA-004, E-THETA-002, E-THETA-012. When no
// reduction is found (Im(tau) not positive definite at the midpoint, a
// non-finite entry) M is the identity.
std::expected<SiegelReduction, ThetaError> siegel_reduce(const SiegelMatrix& tau, uint32_t prec);
// tau certainly in the reduced domain with tolerance eps = 2^tol_exp:
// |Re tau_ij| <= 1/2 + eps, |tau_00| >= 1 - eps, and Im(tau) LLL-reduced up
// to eps (|Y_ij| <= (1/2 + eps) Y_ii for j > i in the Gram-Schmidt sense
// and the Lovasz condition at 3/4 - eps); for genus 1 exactly the classical
// fundamental domain.
std::expected<bool, ThetaError> siegel_is_reduced(const SiegelMatrix& tau, int64_t tol_exp, uint32_t prec);

}  // namespace acb
}  // namespace tessaryn
