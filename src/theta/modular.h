// Modular and elliptic functions on complex balls: eta, j, lambda, Delta,
// the normalised Eisenstein series, the Jacobi theta functions and the
// Weierstrass functions with the lattice invariants and roots of Z + tau Z,
// all through FLINT's acb_modular / acb_elliptic, with the precision policy
// shared by the Riemann theta functions: evaluate once at a working
// precision (Precision::Bits), or double the working precision until every
// ball of the result carries the requested relative accuracy
// (Precision::AccurateTo), refusing with E-THETA-010 at the cap. The loop
// polls the budget between precision steps, and a long evaluation runs where
// a stop can end it; a stop is answered as the budget's refusal (a ThetaError
// of Kind::Budget, its code E-BUDGET-00n). This header includes no FLINT
// header.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "ball/ball.h"
#include "flint/acb/theta_error.h"

namespace tessaryn::theta {

struct Precision {
  enum class Kind : uint8_t { Bits, AccurateTo };
  Kind kind = Kind::Bits;
  uint32_t value = 256;
  static Precision bits(uint32_t p) { return {Kind::Bits, p}; }
  static Precision accurate_to(uint32_t t) { return {Kind::AccurateTo, t}; }
};

// Start and cap of the accuracy loop for a target of t bits.
uint32_t accuracy_start(uint32_t t);
uint32_t accuracy_cap(uint32_t t);

// The most Eisenstein series one call computes (FLINT makes that many
// balls of 96 bytes each).
inline constexpr uint64_t kMaxEisensteinCount = uint64_t{1} << 20;

// The accuracy loop over a kernel evaluated at working precision w. Before
// each evaluation `pre(w)` may refuse (the Siegel check of theta); between
// steps the budget is polled: a stop is answered as the budget's refusal
// (also left pending, as every poll leaves it).
using Kernel = std::function<std::expected<std::vector<ComplexBall>, ThetaError>(uint32_t w)>;
using PreCheck = std::function<std::expected<void, ThetaError>(uint32_t w)>;
std::expected<std::vector<ComplexBall>, ThetaError> run_precision(const std::string& name, Precision precision,
                                                                  const Kernel& kernel,
                                                                  const PreCheck& pre = nullptr);

// Whether Im(tau) is certainly positive.
std::expected<bool, ThetaError> check_tau(const ComplexBall& tau);

std::expected<ComplexBall, ThetaError> dedekind_eta(const ComplexBall& tau, Precision precision);
std::expected<ComplexBall, ThetaError> j_invariant(const ComplexBall& tau, Precision precision);
std::expected<ComplexBall, ThetaError> modular_lambda(const ComplexBall& tau, Precision precision);
std::expected<ComplexBall, ThetaError> modular_discriminant(const ComplexBall& tau, Precision precision);
// E_4, E_6, ..., E_{2 count + 2}; the empty list for count 0 (before any
// check); E-THETA-005 ("Eisenstein series count") above kMaxEisensteinCount,
// and the budget's refusal when the balls cannot be admitted.
std::expected<std::vector<ComplexBall>, ThetaError> eisenstein_series(const ComplexBall& tau, uint64_t count,
                                                                      Precision precision);
// [theta_1, theta_2, theta_3, theta_4] at (z, tau), q = exp(pi i tau).
std::expected<std::array<ComplexBall, 4>, ThetaError> jacobi_theta(const ComplexBall& z, const ComplexBall& tau,
                                                                   Precision precision);
std::expected<std::array<ComplexBall, 4>, ThetaError> jacobi_theta_null(const ComplexBall& tau, Precision precision);
std::expected<ComplexBall, ThetaError> weierstrass_p(const ComplexBall& z, const ComplexBall& tau, Precision precision);
std::expected<ComplexBall, ThetaError> weierstrass_p_prime(const ComplexBall& z, const ComplexBall& tau,
                                                           Precision precision);
std::expected<ComplexBall, ThetaError> weierstrass_zeta(const ComplexBall& z, const ComplexBall& tau,
                                                        Precision precision);
std::expected<ComplexBall, ThetaError> weierstrass_sigma(const ComplexBall& z, const ComplexBall& tau,
                                                         Precision precision);
// [g2, g3] with p'^2 = 4 p^3 - g2 p - g3.
std::expected<std::array<ComplexBall, 2>, ThetaError> weierstrass_invariants(const ComplexBall& tau,
                                                                             Precision precision);
// [e1, e2, e3], the roots of 4 x^3 - g2 x - g3.
std::expected<std::array<ComplexBall, 3>, ThetaError> weierstrass_roots(const ComplexBall& tau, Precision precision);

}  // namespace tessaryn::theta
