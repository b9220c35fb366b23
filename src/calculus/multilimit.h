// Two-variable limits lim f(x, y) as (x, y) → (a, b): a verdict, never an
// error. "value" with the limit, "dne" with two approach paths of different
// values, or "undecided". The decision is numeric and heuristic: a
// regularity test on three rings of sample points, one-variable limits
// along ten fixed paths, and a radial confirmation on 720 directions and
// seven radii for rational functions.
#pragma once

#include <optional>
#include <string>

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

Verdict multilimit(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, ExprPool& pool);

}  // namespace tessaryn::multilimit
