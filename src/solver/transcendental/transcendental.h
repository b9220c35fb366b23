// One equation f(x) = 0 in closed form when f is affine in a single
// trigonometric kernel (sin, cos, tan of an affine argument), has the
// Lambert-W shape A·exp(arg) + B with A a constant multiple of arg, or is a
// polynomial of degree at most 2 in a single exp or log kernel.
//
// Partial answers by design: inverse trigonometric functions, W and the
// logarithm are taken on their principal branch (W₀), so the trigonometric
// and Lambert shapes give at most one solution and no integer families. A
// solution found so carries a `PrincipalBranch` record saying which inverse
// was taken and what the other solutions are, so that a caller can tell a
// principal value from the whole solution set.
//
// The unknown is read over the reals unless its domain is Complex. Where
// the equation has no real solution but complex ones (sin(x) = 2, x·eˣ = −1,
// eˣ = −1), the answer is the principal complex value (asin(2),
// lambert_w(−1), log(−1)) with its record, marked `non_real`. The exp/log
// kernel shape inverts log by exp, whose solution is unique, and exp by the
// real log, which gives the one real solution of eˣ = c > 0 without a record
// for a real unknown; for a Complex unknown it carries the record of the
// family log(c) + 2πin. The empty list is answered only where no solution
// exists at all (eˣ = 0, a kernel polynomial without a term of positive
// degree).
//
// The Lambert argument z is compared with −1/e by a ball of e^-1 (a rational
// z is never exactly −1/e, so raising the precision decides it).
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
enum class Inverse : uint8_t { Asin, Acos, Atan, LambertW, Log };

// The name of the inverse as a function ("asin", "acos", "atan", "lambert_w",
// "log").
std::string_view inverse_name(Inverse f);

// A solution that an inverse function gave on its principal branch: the
// equation was reduced to kernel = level, with kernel = sin(argument),
// cos(argument), tan(argument), argument·exp(argument) or exp(argument), and
// solved by argument = principal, the principal value of the inverse at
// level (asin(level), …, lambert_w(level), log(level)).
//
// `others` are the other solutions as values of the argument:
//   asin a:  π − a + 2πn and a + 2πn (n ranging over the integers),
//   acos a:  −a + 2πn and a + 2πn,
//   atan a:  a + πn,
//   log a:   a + 2πi·n,
// each an expression in the integer symbol `n`; for a real principal value
// of asin, acos or atan they are the other real solutions. W has no such
// closed family: its other real solution is the branch W₋₁(level), which
// exists when −1/e < level < 0; `others` is empty then, and
// `second_real_branch` says whether that branch gives a real solution (Yes
// for a rational level in (−1/e, 0), Unknown when the level has no rational
// value); the branches W_k, k ≠ 0, −1, give the complex solutions. A Lambert
// solution of a real unknown whose level is a rational ≥ 0 is the only real
// one and carries no record.
//
// `non_real`: the principal value is not real, and the equation has no real
// solution (a sine or cosine level outside [−1, 1], a Lambert level below
// −1/e, an exponential level below 0).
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
  bool non_real = false;
};

// Whether a real solution other than the principal value may exist: a real
// principal value of asin, acos or atan (its families are real), or a
// Lambert level whose branch W₋₁ may be real.
bool other_real_solutions(const PrincipalBranch& b);

struct Solution {
  ExprId value;
  std::optional<PrincipalBranch> branch;  // set when value came from a principal branch
  bool non_real = false;                  // the value is certainly not real
};

// The solutions (at most two; empty when the recognised shape has no
// solution at all), or nothing when no shape applies or its closed form is
// out of reach.
std::optional<std::vector<Solution>> solve_transcendental(ExprId e, ExprId x, ExprPool& pool);

// The factors of a Mul node; nothing for any other node.
std::optional<std::vector<ExprId>> mul_factors(ExprId e, const ExprPool& pool);

}  // namespace tessaryn::transcendental
