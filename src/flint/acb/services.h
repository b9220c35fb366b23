// Complex-ball services backed by FLINT's ball functions: the enclosure of
// pi and the unary and binary operations on ComplexBall.
//
// Each service first runs the ball backend check (the FLINT layout
// self-test, E-THETA-002 when it failed), then converts its operands into
// FLINT balls exactly (E-THETA-012 when a float cannot move), computes with
// FLINT at the given precision and converts the result back; a result that
// FLINT cannot bound comes back as an indeterminate ball. This header
// includes no FLINT header.
#pragma once

#include <cstdint>
#include <expected>

#include "ball/ball.h"
#include "flint/acb/theta_error.h"

namespace tessaryn::ball {

// Operation codes of acb_unary_op; a code above 4 acts as kLog.
struct UnaryCode {
  static constexpr uint8_t kNeg = 0;
  static constexpr uint8_t kConj = 1;
  static constexpr uint8_t kSqrt = 2;
  static constexpr uint8_t kExp = 3;
  static constexpr uint8_t kLog = 4;
};

// Operation codes of acb_binary_op; a code above 4 acts as kPow.
struct BinaryCode {
  static constexpr uint8_t kAdd = 0;
  static constexpr uint8_t kSub = 1;
  static constexpr uint8_t kMul = 2;
  static constexpr uint8_t kDiv = 3;
  static constexpr uint8_t kPow = 4;
};

// A ball enclosing pi from FLINT's arb_const_pi at prec bits, with working
// precision prec. E-THETA-003 (prec, max 1048576) for prec outside
// 2 ..= 1048576, then E-THETA-002 when the backend check fails.
std::expected<ArbBall, ThetaError> pi_enclosure(uint32_t prec);

// -z, conj(z), sqrt(z), exp(z) or log(z) (principal branches) by code, at
// prec bits; the result has working precision prec. Callers keep prec
// within 2 ..= 1048576; anything else is refused with E-THETA-003 before
// FLINT is reached.
std::expected<ComplexBall, ThetaError> acb_unary_op(uint8_t code, const ComplexBall& z, uint32_t prec);

// x + y, x - y, x * y, x / y or x^y (principal branch) by code, at prec
// bits; x is converted (and checked) before y. A prec outside
// 2 ..= 1048576 is refused with E-THETA-003.
std::expected<ComplexBall, ThetaError> acb_binary_op(uint8_t code, const ComplexBall& x, const ComplexBall& y,
                                                     uint32_t prec);

}  // namespace tessaryn::ball
