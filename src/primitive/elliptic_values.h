// Double-precision values of the elliptic integrals (internal), parameter
// convention m:
//   K(m)         = int_0^(pi/2) dt / sqrt(1 - m sin^2 t),
//   E(m)         = int_0^(pi/2) sqrt(1 - m sin^2 t) dt,
//   F(phi, m)    = int_0^phi dt / sqrt(1 - m sin^2 t),
//   E(phi, m)    = int_0^phi sqrt(1 - m sin^2 t) dt,
//   Pi(n, phi, m) = int_0^phi dt / ((1 - n sin^2 t) sqrt(1 - m sin^2 t)).
// Each answers nothing where the integral has no real value: a non-finite
// argument, an integrand that turns imaginary on [0, phi] (m sin^2 t > 1),
// or one that is infinite and not integrable there (F and Pi with m = 1
// across pi/2, Pi where 1 - n sin^2 t reaches 0).
#pragma once

#include <optional>

namespace tessaryn::primitive::elliptic {

std::optional<double> k_value(double m);
std::optional<double> e_complete_value(double m);
std::optional<double> f_value(double phi, double m);
std::optional<double> e_value(double phi, double m);
std::optional<double> pi_value(double n, double phi, double m);

}  // namespace tessaryn::primitive::elliptic
