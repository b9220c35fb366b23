// The balls of the elementary functions that the Taylor-model rules take at
// their expansion points, with the function values inside found faster.
//
// Each function here, rounded_f, gives exactly the ball of the ArbBall function f
// (the same images of the midpoint or of the endpoints at guarded
// precision, the same padding): only the correctly rounded MPFR values
// those images are made of are obtained differently. FLINT arb evaluates f
// at a few bits more than the target precision; when both ends of arb's
// ball round to the same float, that float is the correctly rounded value
// of f, the one MPFR returns. Otherwise (and for zero, NaN or infinite
// arguments, results outside MPFR's exponent range, or rounding other than
// to nearest) the MPFR function is called. At the rules' precisions arb is
// several times faster (at 160 bits the arctangent takes 8 µs in MPFR and
// 0.4 µs in arb). The ball layer itself cannot call arb, so the rules ask
// here.
#pragma once

#include <optional>

#include "ball/ball.h"

namespace tessaryn::taylor {

ArbBall rounded_sin(const ArbBall& x);
ArbBall rounded_cos(const ArbBall& x);
ArbBall rounded_exp(const ArbBall& x);
std::optional<ArbBall> rounded_log(const ArbBall& x);
ArbBall rounded_atan(const ArbBall& x);
ArbBall rounded_sinh(const ArbBall& x);
ArbBall rounded_asinh(const ArbBall& x);
std::optional<ArbBall> rounded_acosh(const ArbBall& x);
std::optional<ArbBall> rounded_atanh(const ArbBall& x);

}  // namespace tessaryn::taylor
