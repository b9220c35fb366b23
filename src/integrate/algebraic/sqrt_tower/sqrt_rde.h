// The Risch differential equation b' + (P'/(2P))·b = B over ℚ(x), for a
// squarefree polynomial P of degree at least one: b·√P is then an
// antiderivative of B·√P. Three answers kept apart: a solution (checked
// exactly), a proof that no rational b exists, and no verdict.
//
// Why the proof is complete: a pole of b of order e at a point where P does
// not vanish gives B a pole of order e + 1; at a root of P (simple, since P
// is squarefree) the term b/(2(x − r)) cannot cancel it (its coefficient is
// 1/2 − e ≠ 0). So the denominator of b divides h = gcd(E, E'), and with
// b = q/h the equation is a polynomial one, L(q) = R, whose degree bound
// follows from the leading terms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "poly/ratunipoly.h"

namespace tessaryn::sqrt_rde {

// Unknowns beyond this degree bound are never set up: no verdict.
inline constexpr int64_t kMaxDegreeBound = 512;

struct SqrtRdeResult {
  enum class Kind : uint8_t { Solved, NoSolution, Undecided };
  Kind kind = Kind::Undecided;
  // Solved: b = q/h, h monic, q trimmed.
  RatUniPoly q;
  RatUniPoly h;
  // Undecided because the budget stopped the solve: the stop's refusal
  // (also left pending in the thread's refusal slot).
  std::optional<budget::BudgetError> refusal;
};

// B = A/E.
SqrtRdeResult solve_sqrt_rde(std::span<const Rational> P, std::span<const Rational> A, std::span<const Rational> E);

// x^i.
RatUniPoly monomial(std::size_t i);
// The largest degree among `start` and the polynomials (−1 for zero), or
// nothing when there is neither.
std::optional<int64_t> max_degree(std::optional<int64_t> start, std::span<const RatUniPoly> polys);

}  // namespace tessaryn::sqrt_rde
