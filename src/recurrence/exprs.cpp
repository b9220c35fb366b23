/*
 * Builds unsimplified quotient and root nodes, and exact number nodes, for the recurrence solvers.
 */
#include "recurrence/exprs.h"

#include "simplify/engine.h"

namespace tessaryn::recurrence {

ExprId rational_expr(ExprPool& pool, const Rational& q) {
  if (q.is_integer()) return pool.integer(q.num());
  return pool.rational_from_parts(q.num(), q.den());
}

ExprId quotient(ExprPool& pool, ExprId a, ExprId b) {
  return pool.intern(ExprData::mul({a, pool.pow(b, pool.integer_i32(-1))}));
}

ExprId sqrt_of_rational(ExprPool& pool, const Rational& d) {
  // Multiplying p/q by q/q leaves one integer under the root: 5/4 becomes sqrt(20)/4.
  const Integer p = d.num(), q = d.den();
  const ExprId root = pool.func("sqrt", {pool.integer(p * q)});
  return quotient(pool, root, pool.integer(q));
}

}  // namespace tessaryn::recurrence
