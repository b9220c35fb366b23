// Operations and queries on ComplexBall beyond the arithmetic services:
// pi and the roots of unity, the checked unary and binary operations at a
// working precision, real-ball arithmetic through FLINT, and the questions
// asked of an enclosure before it is believed (its value when accurate
// enough, certain containment, overlap, outward intervals).
//
// ComplexBall itself lives below the FLINT layer (ball/ball.h), so these are
// free functions here rather than members. Every function that makes a ball
// keeps ComplexBall::prec equal to the real part's working precision. This
// header includes no FLINT header.
#pragma once

#include <complex>
#include <cstdint>
#include <expected>
#include <utility>

#include "ball/ball.h"
#include "flint/acb/theta_error.h"

namespace tessaryn::acb {

// E-THETA-003 unless 2 <= prec <= 2^20.
std::expected<void, ThetaError> check_precision(uint64_t prec);

// The exact ball re + im i: each midpoint the double in an MPFR float of
// max(prec, 53) bits, radii exact zeros, working precision prec.
ComplexBall exact_complex(double re, double im, uint32_t prec);
// [mid_re +/- |rad_re|] + i [mid_im +/- |rad_im|] from doubles, stored
// exactly (non-finite inputs give indeterminate parts).
ComplexBall complex_from_midpoint_radius(double mid_re, double rad_re, double mid_im, double rad_im, uint32_t prec);

// pi + 0i: E-THETA-003, then E-THETA-002.
std::expected<ComplexBall, ThetaError> complex_pi(uint32_t prec);
// exp(2 pi i / n), computed at d = min(prec + 32, 2^20) bits and reported at
// working precision d: E-THETA-003 first, then E-THETA-005 for n = 0.
std::expected<ComplexBall, ThetaError> root_of_unity(uint32_t n, uint32_t prec);

// The unary and binary operations of the services (ball/acb codes) with
// E-THETA-003 for a working precision outside 2..=2^20.
std::expected<ComplexBall, ThetaError> complex_unary(uint8_t code, const ComplexBall& z, uint32_t prec);
std::expected<ComplexBall, ThetaError> complex_binary(uint8_t code, const ComplexBall& x, const ComplexBall& y,
                                                      uint32_t prec);

// Real balls through FLINT: op 0 add, 1 sub, 2 mul, 3 div, 4 pow (anything
// above acts as pow). No precision check (callers make it).
std::expected<ArbBall, ThetaError> arb_binary_op(uint8_t op, const ArbBall& x, const ArbBall& y, uint32_t prec);

// The midpoints as doubles when the ball is finite (else E-THETA-011 naming
// "value") and carries at least min_accuracy_bits bits (else E-THETA-010).
std::expected<std::complex<double>, ThetaError> complex_value(const ComplexBall& z, int64_t min_accuracy_bits);

// Upper bound of the distance from the double nearest the midpoint to any
// point of the part; +inf when the part is not finite.
double part_radius_upper(const ArbBall& part);
// An outward interval of doubles enclosing the part ((-inf, inf) when not
// finite).
std::pair<double, double> part_interval(const ArbBall& part);
// The part certainly contains x (true for a part with a NaN or infinite
// radius; false for a NaN x).
bool part_contains(const ArbBall& part, double x);
// The two parts share a point as far as their bounds show.
bool parts_overlap(const ArbBall& a, const ArbBall& b);

bool complex_contains(const ComplexBall& z, double re, double im);
bool complex_contains_zero(const ComplexBall& z);
bool complex_overlaps(const ComplexBall& z, const ComplexBall& w);
// Any of the four floats is NaN or infinite.
bool complex_is_indeterminate(const ComplexBall& z);
bool complex_is_exact(const ComplexBall& z);

}  // namespace tessaryn::acb
