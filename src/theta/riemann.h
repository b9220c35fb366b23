// The folder src/theta holds modular and elliptic functions on complex balls through
// acb_modular/acb_elliptic with the accuracy loop (`Precision`), period matrices (`SiegelMatrix`)
// and their symplectic reduction (`SiegelReduction`), genus-g Riemann theta with characteristics
// summed on arb balls with a rigorous tail bound (`ThetaValues`).
//
// Genus-g Riemann theta functions with characteristics on our ball layer.
//
//   theta[a;b](z, tau) = sum over n in Z^g of
//       exp(pi i (n + a/2)^T tau (n + a/2) + 2 pi i (n + a/2)^T (z + b/2)),
//
// a, b in {0,1}^g, indexed by (a << g) | b with a_0 the most significant bit
// of the upper half and b_0 that of the lower half. (Genus 1: index 0 is
// theta_3, 1 theta_4, 2 theta_2, 3 is -theta_1.)
//
// The sum runs over the lattice points of an ellipsoid of Im(tau) (after an
// exact LLL reduction of Im(tau), which only renumbers the lattice), with a
// rigorous bound for every point left out: with Q the reduced quadratic
// form, lambda a lower bound of its smallest eigenvalue and c the centre of
// the terms,
//   sum_{Q(v - c) > R^2} exp(-pi Q(v - c)) <= exp(-pi eps R^2) (1 + 1/sqrt((1 - eps) lambda))^g,
// times exp(pi y^T Y^-1 y) for the size of the terms, added to every value.
// The number of points is admitted from the ellipsoid's volume before the
// sum, which polls the budget; a refused admission or a stop is answered as
// the budget's refusal (a ThetaError of Kind::Budget, its code
// E-BUDGET-00n). This header includes no FLINT header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "ball/ball.h"
#include "flint/acb/theta_error.h"
#include "theta/modular.h"
#include "theta/siegel.h"

namespace tessaryn {

class ThetaValues {
 public:
  ThetaValues(std::vector<ComplexBall> values, std::size_t genus, bool squared)
      : values_(std::move(values)), genus_(genus), squared_(squared) {}
  const std::vector<ComplexBall>& values() const noexcept { return values_; }
  std::size_t genus() const noexcept { return genus_; }
  bool is_squared() const noexcept { return squared_; }
  int64_t worst_accuracy_bits() const { return tessaryn::worst_accuracy_bits(values_); }
  // The value at (a, b); any non-zero entry counts as bit 1.
  std::expected<const ComplexBall*, ThetaError> get_characteristic(std::span<const uint8_t> a,
                                                                   std::span<const uint8_t> b) const;

 private:
  std::vector<ComplexBall> values_;
  std::size_t genus_;
  bool squared_;
};

std::expected<uint64_t, ThetaError> theta_characteristic_index(std::span<const uint8_t> a,
                                                               std::span<const uint8_t> b);
std::expected<bool, ThetaError> theta_characteristic_is_even(uint64_t ab, std::size_t genus);

namespace acb {

// The genus-g theta layer is present (ours, on arb balls).
bool riemann_theta_available() noexcept;

std::expected<std::pair<std::vector<bool>, std::vector<bool>>, ThetaError> theta_characteristic_bits(
    uint64_t ab, std::size_t genus);

std::expected<ThetaValues, ThetaError> riemann_theta(std::span<const ComplexBall> z, const SiegelMatrix& tau,
                                                     theta::Precision precision);
std::expected<ThetaValues, ThetaError> riemann_theta_squared(std::span<const ComplexBall> z, const SiegelMatrix& tau,
                                                             theta::Precision precision);
std::expected<ComplexBall, ThetaError> riemann_theta_characteristic(std::span<const ComplexBall> z,
                                                                    const SiegelMatrix& tau, uint64_t ab,
                                                                    theta::Precision precision);

}  // namespace acb
}  // namespace tessaryn
