// ArbBall: the Python face of the real ball (midpoint, radius, working
// precision) whose interval [mid - rad, mid + rad] encloses a value.
#pragma once

#include "ball/ball.h"
#include "lib/ref.h"
#include "lib/types.h"

namespace tessaryn::lib {

using PyArbBall = Instance<ArbBall>;
extern constinit ClassSpec kArbBallClass;

// A new ArbBall object holding `ball`.
PyObject* wrap_arb_ball(ArbBall ball);

}  // namespace tessaryn::lib
