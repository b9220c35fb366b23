// The folder python/theta holds `ComplexBall` and the ball-argument conversion, `SiegelMatrix`,
// `SiegelReduction`, `ThetaValues`, the modular, elliptic and Riemann theta functions, the
// characteristic helpers and the availability probes.
//
// Shared pieces of the theta area of the module: the ComplexBall class, the
// ball-argument conversion and the checked precision arguments. ThetaError
// is raised through raise_core_error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ball/ball.h"
#include "flint/acb/theta_error.h"
#include "lib/errors.h"
#include "lib/ref.h"
#include "lib/types.h"

namespace tessaryn::lib {

using PyComplexBall = Instance<ComplexBall>;
extern ClassSpec kComplexBallClass;

// A u32 argument (fallback when absent); OverflowError above 2^32 - 1.
std::optional<uint32_t> u32_arg(PyObject* obj, const char* name, uint32_t fallback);
// E-THETA-003 pending unless 2 <= prec <= 2^20.
bool checked_prec(uint32_t prec);
PyObject* wrap_ball(ComplexBall z);
PyObject* ball_list(std::span<const ComplexBall> balls);
// A ComplexBall as it is; a complex, float or int exactly; a Fraction or
// Decimal to one ulp at prec; TypeError "expected a ComplexBall, a complex,
// a float or an int" otherwise.
std::optional<ComplexBall> ball_from_py(PyObject* obj, uint32_t prec);
std::optional<std::vector<ComplexBall>> balls_from_iterable(PyObject* obj, uint32_t prec);

}  // namespace tessaryn::lib
