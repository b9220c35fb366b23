// One equation f(x) = 0 in closed form when f is affine in a single
// trigonometric kernel (sin, cos, tan of an affine argument), has the
// Lambert-W shape A·exp(arg) + B with A a constant multiple of arg, or is a
// polynomial of degree at most 2 in a single exp or log kernel.
//
// Partial answers by design: inverse trigonometric functions and W are
// taken on their principal branch (W₀), so the trigonometric and Lambert
// shapes give at most one solution and no integer families. A solution
// found so carries a `PrincipalBranch` record saying which inverse was
// taken and what the other solutions are, so that a caller can tell a
// principal value from the whole solution set. The exp/log kernel shape
// inverts exp by the real log and log by exp, whose real solutions are
// unique, and records nothing.
//
// The Lambert argument z must satisfy z >= -1/e; the test encloses e^-1 in
// a ball (a rational z is never exactly -1/e, so raising the precision
// decides it); below the bound the answer is the empty list.
//
// Walks stop 256 levels below their start.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::transcendental {

// The inverse function a solution was taken with, on its principal branch.
enum class Inverse : uint8_t { Asin, Acos, Atan, LambertW };

// The name of the inverse as a function ("asin", "acos", "atan", "lambert_w").
std::string_view inverse_name(Inverse f);

// A solution that an inverse function gave on its principal branch: the
// equation was reduced to kernel = level, with kernel = sin(argument),
// cos(argument), tan(argument) or argument·exp(argument), and solved by
// argument = principal, the principal value of the inverse at level
// (asin(level), …, lambert_w(level)).
//
// `others` are the other real solutions as values of the argument:
//   asin a:  π − a + 2πn and a + 2πn (n ranging over the integers),
//   acos a:  −a + 2πn and a + 2πn,
//   atan a:  a + πn,
// each an expression in the integer symbol `n`. W has no such closed
// family: its other real solution is the branch W₋₁(level), which exists
// when −1/e < level < 0; `others` is empty then, and `second_real_branch`
// says whether that branch gives a real solution (Yes for a rational level
// in (−1/e, 0), Unknown when the level has no rational value). A Lambert
// solution whose level is a rational ≥ 0 is the only real one and carries
// no record.
struct PrincipalBranch {
  enum class Second : uint8_t { No, Yes, Unknown };
  Inverse inverse;
  ExprId kernel;
  ExprId argument;
  ExprId level;
  ExprId principal;
  ExprId n;
  std::vector<ExprId> others;
  Second second_real_branch = Second::No;
};

struct Solution {
  ExprId value;
  std::optional<PrincipalBranch> branch;  // set when value came from a principal branch
};

// The solutions (at most two; empty when the recognised shape has no real
// solution), or nothing when no shape applies or its closed form is out of
// reach.
std::optional<std::vector<Solution>> solve_transcendental(ExprId e, ExprId x, ExprPool& pool);

// The factors of a Mul node; nothing for any other node.
std::optional<std::vector<ExprId>> mul_factors(ExprId e, const ExprPool& pool);

}  // namespace tessaryn::transcendental
