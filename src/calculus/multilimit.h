// Two-variable limits lim f(x, y) as (x, y) → (a, b): a verdict, or the
// budget's refusal when it stops the computation. "value" with the limit,
// "dne" with two approach paths of different values, or "undecided". The
// decision is numeric and heuristic: a
// regularity test on three rings of sample points, one-variable limits
// along ten fixed paths, and a radial confirmation on 720 directions and
// seven radii for rational functions.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::multilimit {

struct PathValue {
  std::string description;
  ExprId value = 0;
  double value_numeric = 0;
};

struct Verdict {
  enum class Status { Value, Dne, Undecided } status = Status::Undecided;
  ExprId value = 0;                 // Value
  std::optional<PathValue> path_a;  // Dne
  std::optional<PathValue> path_b;
};

// The ten approach paths of the directional sampler: t ↦ the point (u, v)
// of the path its label names, in double precision without any check for
// overflow or non-finite values.
std::pair<double, double> path_u_axis(double t);       // v = 0
std::pair<double, double> path_v_axis(double t);       // u = 0
std::pair<double, double> path_diagonal(double t);     // v = u
std::pair<double, double> path_antidiagonal(double t); // v = -u
std::pair<double, double> path_slope_two(double t);    // v = 2·u
std::pair<double, double> path_slope_three(double t);  // v = 3·u
std::pair<double, double> path_v_square(double t);     // v = u²
std::pair<double, double> path_v_cube(double t);       // v = u³
std::pair<double, double> path_u_square(double t);     // u = v²
std::pair<double, double> path_u_cube(double t);       // u = v³

// A path of the sampler: the label it reports and its map.
struct SamplerPath {
  std::string_view label;
  std::pair<double, double> (*map)(double t);
};
// The ten paths in the order they are tried.
extern const std::array<SamplerPath, 10> kSamplerPaths;

// The verdict, or the first budget stop met by the simplifications, walks,
// evaluations, zero tests and path limits it is made of (also left pending
// on the thread, as the budget's poll leaves it).
std::expected<Verdict, budget::BudgetError> multilimit(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b,
                                                       ExprPool& pool);

}  // namespace tessaryn::multilimit
