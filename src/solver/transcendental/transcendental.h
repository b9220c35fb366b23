// One equation f(x) = 0 in closed form when f is affine in a single
// trigonometric kernel (sin, cos, tan of an affine argument), has the
// Lambert-W shape A·exp(arg) + B with A a constant multiple of arg, or is a
// polynomial of degree at most 2 in a single exp or log kernel (exp(k·u) for an
// integer k ≥ 2 read as exp(u)^k when exp(u) occurs too).
//
// Partial answers by design: inverse trigonometric functions, W and the
// logarithm are taken on their principal branch (W₀), so the trigonometric
// and Lambert shapes give at most one solution and no integer families. A
// solution found so carries a `PrincipalBranch` record saying which inverse
// was taken and what the other solutions are, so that a caller can tell a
// principal value from the whole solution set.
//
// The unknown is read over the reals unless its domain is Complex or
// NonZero (a NonZero symbol may take complex values). A real unknown gets
// real solutions only: where the recognised shape has none (sin(x) = 2,
// x·eˣ = −1, eˣ = −1, a kernel polynomial whose roots are not real) the
// list is empty, and `Answer::complex_only` tells that complex solutions
// exist. An unknown read over the complex numbers gets there the principal
// complex value (asin(2), lambert_w(−1), log(−1)) with its record, marked
// `non_real`. The exp/log kernel shape inverts log by exp, whose solution
// is unique, and exp by the real log, which gives the one real solution of
// eˣ = c > 0 without a record for a real unknown; for a complex one it
// carries the record of the family log(c) + 2πin. An empty list without
// `complex_only` means that no solution exists at all (eˣ = 0, a kernel
// polynomial without a term of positive degree).
//
// "No real solution" is concluded only where the kernel's argument c·x + k
// is real for a real x (c and k built of numbers and real symbols); any
// other argument keeps the principal value, which may then be real.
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
// `non_real`: no real value of the argument solves kernel = level (a sine
// or cosine level outside [−1, 1], a Lambert level below −1/e, an
// exponential level below 0); the principal value and the families are not
// real.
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

// Whether a solution other than the principal value may exist that counts
// for the unknown x: `other_real_solutions` for a real unknown; for one read
// over the complex numbers every family counts, and so do the branches
// W_k, k ≠ 0, of a Lambert level other than 0.
bool other_solutions_may_exist(const PrincipalBranch& b, ExprId x, const ExprPool& pool);

struct Solution {
  ExprId value;
  std::optional<PrincipalBranch> branch;  // set when value came from a principal branch
  bool non_real = false;                  // the value is certainly not real
};

// What a real unknown's empty list leaves out: the equation has complex
// solutions but no real one.
struct ComplexOnly {
  // The principal complex solution with its record, where the shape forms
  // one (a trigonometric, Lambert or exponential level).
  std::optional<Solution> principal;
  // Otherwise the kernel of a kernel polynomial whose roots are not real.
  std::optional<ExprId> kernel;
};

struct Answer {
  std::vector<Solution> solutions;         // at most two
  std::optional<ComplexOnly> complex_only;  // set only beside an empty list
};

// The solutions (empty when the recognised shape has no solution that
// counts for x), or nothing when no shape applies or its closed form is out
// of reach.
std::optional<Answer> solve_transcendental(ExprId e, ExprId x, ExprPool& pool);

}  // namespace tessaryn::transcendental
