// Text renderings of expressions: the DAG as a Graphviz DOT graph (one box
// per distinct node, one edge per operand) and an SVG line plot of a
// univariate expression sampled in double precision.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::plot {

// Symbol and function names in labels are escaped (backslash and double
// quote, and line breaks written as \n), so any name keeps the graph valid.
std::string plot_dot(ExprId expr, const ExprPool& pool);

// n_pts (at least 2) samples of expr with var bound to lo + (hi - lo) i/(n-1),
// finite values kept. Refused with a message when lo or hi is not finite,
// hi - lo overflows, lo equals hi (the horizontal scale would divide by
// zero), or the padding leaves no drawing area (2 * padding >= width or
// height). The budget is polled while sampling and writing: a stop gives
// a message and leaves the refusal in the thread's pending slot.
std::expected<std::string, std::string> plot_svg(ExprId expr, ExprId var, double lo, double hi, uint32_t width,
                                                 uint32_t height, uint64_t n_pts, uint32_t padding,
                                                 const ExprPool& pool);

// Why plot_svg_or_stop has no SVG: the message of a refused argument, or the
// budget's stop.
using PlotError = std::variant<std::string, budget::BudgetError>;

// plot_svg with the budget's stop (met by its own polls or by the
// evaluator) as the error.
std::expected<std::string, PlotError> plot_svg_or_stop(ExprId expr, ExprId var, double lo, double hi, uint32_t width,
                                                       uint32_t height, uint64_t n_pts, uint32_t padding,
                                                       const ExprPool& pool);

}  // namespace tessaryn::plot
