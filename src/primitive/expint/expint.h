// Exponential, logarithmic, sine and cosine integrals: double-precision
// kernels, arbitrary-precision series with rigorous error bounds, and the
// ball values of Ei, li, Si, Ci, Shi and Chi.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "ball/ball.h"
#include "kernel/pool.h"

namespace tessaryn::expint {

// --- double precision --------------------------------------------------------
// Ei(x): nothing for NaN, -inf at 0.
std::optional<double> ei_f64(double x);
std::optional<double> li_f64(double x);
double si_f64(double x);
std::optional<double> ci_f64(double x);
double shi_f64(double x);
std::optional<double> chi_f64(double x);

// --- arbitrary precision --------------------------------------------------------
enum class ExpintKind : uint8_t { Ei, Si, Ci, Shi, Chi };

// The series of `kind` at x: (midpoint, radius) at prec bits with the true
// value within the radius of the midpoint; nothing for non-finite x, the
// log family at 0, Ci and Chi below 0, when more than 2048 guard bits are
// needed or the sum does not converge within 4096 terms.
std::optional<std::pair<Float, Float>> series_ball(ExpintKind kind, const Float& x, uint32_t prec);
// li at a point: nothing for non-finite or negative x and at 1.
std::optional<std::pair<Float, Float>> li_point_ball(const Float& x, uint32_t prec);
// The ball covering [low, high].
ArbBall hull_ball(const Float& low, const Float& high, uint32_t prec);

std::optional<ArbBall> ei_ball(const ArbBall& x);
std::optional<ArbBall> li_ball(const ArbBall& x);
std::optional<ArbBall> si_ball(const ArbBall& x);
std::optional<ArbBall> ci_ball(const ArbBall& x);
std::optional<ArbBall> shi_ball(const ArbBall& x);
std::optional<ArbBall> chi_ball(const ArbBall& x);

// --- derivative builders ----------------------------------------------------------
// Mul[name(u), Pow(u, -1), du] and Mul[adjoint, name(u), Pow(u, -1)].
ExprId diff_name_over_arg(std::string_view name, ExprId u, ExprId du, ExprPool& pool);
ExprId adjoint_name_over_arg(std::string_view name, ExprId u, ExprId adjoint, ExprPool& pool);

}  // namespace tessaryn::expint
