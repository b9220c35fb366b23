/*
 * Solves c[0]·u(n) + c[1]·u(n+1) + c[2]·u(n+2) = 0, or its order-1 form, as an expression in n.
 * The entry point polls the budget, then closed_form picks a case by coefficient count and by the
 * sign of the discriminant. Tests run on rational numbers before any simplification, while roots
 * and weights are built as pool expressions passed through one shared simplifier, whose stop is
 * read at the end.
 */
#include "recurrence/homogeneous.h"

#include <optional>
#include <vector>

#include "budget/budget.h"
#include "kernel/walk.h"
#include "recurrence/exprs.h"
#include "simplify/engine.h"

namespace tessaryn::recurrence {

namespace {

ExprId mul2(ExprPool& pool, ExprId a, ExprId b) { return pool.mul({a, b}); }
ExprId add2(ExprPool& pool, ExprId a, ExprId b) { return pool.add({a, b}); }

// The closed form, each step simplified by `s`.
template <class Simplify>
std::expected<ExprId, LinearRecurrenceError> closed_form(ExprPool& pool, ExprId n, std::span<const Rational> c,
                                                         std::span<const ExprId> initials, Simplify& s) {
  // The order is one less than the coefficient count; catching short spans first also keeps the
  // subtraction below from wrapping on an empty one.
  if (c.size() < 2) return std::unexpected(LinearRecurrenceError::unsupported_order(0));
  if (c.size() > 3) return std::unexpected(LinearRecurrenceError::unsupported_order(c.size() - 1));

  if (c.size() == 2) {
    if (initials.size() != 1) return std::unexpected(LinearRecurrenceError::initial_count(1, initials.size()));
    if (c[1].is_zero())
      return std::unexpected(LinearRecurrenceError::unsupported_order(1, LinearRecurrenceError::Reason::ZeroLeading));
    // With c = {-3, 1} the ratio is 3, giving u(n) = u0·3^n.
    const ExprId rho = rational_expr(pool, (Rational() - c[0]) / c[1]);
    return s(mul2(pool, initials[0], pool.pow(rho, n)));
  }

  if (initials.size() != 2) return std::unexpected(LinearRecurrenceError::initial_count(2, initials.size()));
  if (c[2].is_zero())
    return std::unexpected(LinearRecurrenceError::unsupported_order(2, LinearRecurrenceError::Reason::ZeroLeading));
  // Dividing by the leading coefficient gives the characteristic equation r² + P·r + Q = 0; c =
  // {-1, -1, 1} yields P = Q = -1 and D = 5.
  const Rational P = c[1] / c[2], Q = c[0] / c[2];
  const Rational D = P * P - Rational(4, 1) * Q;
  // Complex roots are outside this closed form.
  if (D.sign() < 0)
    return std::unexpected(
        LinearRecurrenceError::unsupported_order(2, LinearRecurrenceError::Reason::ComplexRoots, D.to_string()));
  const ExprId u0 = initials[0], u1 = initials[1];
  const ExprId half = pool.rational_i32(1, 2);
  const ExprId minus_p = rational_expr(pool, -P);
  if (D.sign() > 0) {
    const ExprId sq = sqrt_of_rational(pool, D);
    const ExprId r1 = s(mul2(pool, half, s(add2(pool, minus_p, sq))));
    const ExprId r2 = s(mul2(pool, half, s(add2(pool, minus_p, build::neg(sq, pool)))));
    const ExprId delta = s(add2(pool, r1, build::neg(r2, pool)));
    // The weights solve a + b = u0 and a·r1 + b·r2 = u1; D > 0 keeps the roots distinct, so delta
    // is not zero.
    const ExprId a = quotient(pool, s(add2(pool, u1, build::neg(s(mul2(pool, u0, r2)), pool))), delta);
    const ExprId b = quotient(pool, s(add2(pool, s(mul2(pool, u0, r1)), build::neg(u1, pool))), delta);
    return s(add2(pool, s(mul2(pool, a, pool.pow(r1, n))), s(mul2(pool, b, pool.pow(r2, n)))));
  }
  const Rational r = -P / Rational(2, 1);
  if (r.is_zero())
    return std::unexpected(LinearRecurrenceError::unsupported_order(2, LinearRecurrenceError::Reason::ZeroDoubleRoot));
  const ExprId re = rational_expr(pool, r);
  // Setting n = 1 in (u0 + t·n)·r^n fixes t, which divides by r and so needs the zero test above.
  // With r = 2, u0 = 1, u1 = 6, t is 2.
  const ExprId t = quotient(pool, s(add2(pool, u1, build::neg(s(mul2(pool, u0, re)), pool))), re);
  return s(mul2(pool, s(add2(pool, u0, mul2(pool, t, n))), pool.pow(re, n)));
}

}  // namespace

std::expected<ExprId, LinearRecurrenceError> solve_linear_homogeneous(ExprPool& pool, ExprId n,
                                                                      std::span<const Rational> c,
                                                                      std::span<const ExprId> initials) {
  // A refusal pending at entry is this call's stop, whichever path it takes.
  if (auto polled = budget::poll(); !polled) return std::unexpected(LinearRecurrenceError::stopped(polled.error()));
  // The first stop of a simplification; the steps after it are skipped, and
  // the expression built meanwhile means nothing.
  rules::CheckedSimplifier s(pool);
  auto r = closed_form(pool, n, c, initials, s);
  // closed_form never looks at the stop itself, so it must be read before r is handed back.
  if (s.stop()) return std::unexpected(LinearRecurrenceError::stopped(*s.stop()));
  return r;
}

}  // namespace tessaryn::recurrence
