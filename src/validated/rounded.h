// The balls of the elementary functions that the Taylor-model rules take at
// their expansion points, with the function values inside found faster.
//
// Each function here gives exactly the ball of the ArbBall function of the
// same name (the same images of the midpoint or of the endpoints at guarded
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

namespace tessaryn::taylor::rounded {

ArbBall sin(const ArbBall& x);
ArbBall cos(const ArbBall& x);
ArbBall exp(const ArbBall& x);
std::optional<ArbBall> log(const ArbBall& x);
ArbBall atan(const ArbBall& x);
ArbBall sinh(const ArbBall& x);
ArbBall asinh(const ArbBall& x);
std::optional<ArbBall> acosh(const ArbBall& x);
std::optional<ArbBall> atanh(const ArbBall& x);

}  // namespace tessaryn::taylor::rounded
