/*
 * Integrands are read here as reduced fractions over ℚ(x), and squares of sqrt(−1) are folded. The
 * reader calls small_int_exponent back through kQxFractionRules, and its numerator and denominator
 * then go to RatFn for reduction.
 */
#include "integrate/rational/qx_fraction.h"

#include <utility>
#include <vector>

#include "integrate/risch/expr_poly.h"

namespace tessaryn {

namespace rational_integrate {

std::optional<int64_t> small_int_exponent(ExprId exp, const ExprPool& pool) {
  return alg_tower::eval_small_int(exp, pool, 8);
}

std::expected<std::optional<RatFn>, budget::BudgetError> reduced_ratfn_or_stop(ExprId e, ExprId x,
                                                                               const ExprPool& pool) {
  auto f = ratfn::expr_to_qx_fraction_or_refusal(e, x, pool, kQxFractionRules);
  if (!f) {
    // Only a budget stop travels as an error; other refusals become an empty value, so callers
    // must test both layers.
    if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  auto reduced = RatFn::make_or_stop(std::move(f->num), std::move(f->den));
  if (!reduced) return std::unexpected(reduced.error());
  return std::optional<RatFn>{std::move(*reduced)};
}

}  // namespace rational_integrate

namespace alg_tower {

ExprId fold_sqrt_minus_one_squares(ExprId e, ExprPool& pool) {
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Pow: {
      const ExprId b = d.base(), x = d.exp();
      const ExprData& bd = pool.node(b);
      const ExprData& xd = pool.node(x);
      // The argument is compared by id, which relies on the pool giving equal integers one id.
      if (xd.kind() == Kind::Integer && xd.integer() == Integer(2) && bd.kind() == Kind::Func &&
          bd.name() == "sqrt" && bd.args().size() == 1 && bd.args()[0] == pool.integer_i32(-1))
        return pool.integer_i32(-1);
      // Folding the base first turns (sqrt(−1)^2)^3 into pool.pow(−1, 3); sqrt(−1)^4 is not
      // folded, since only exponent 2 matches above.
      const ExprId fb = fold_sqrt_minus_one_squares(b, pool);
      const ExprId fx = fold_sqrt_minus_one_squares(x, pool);
      return pool.pow(fb, fx);
    }
    case Kind::Mul:
    case Kind::Add: {
      std::vector<ExprId> xs;
      for (ExprId c : d.args()) xs.push_back(fold_sqrt_minus_one_squares(c, pool));
      // d is read again after recursion may have added nodes, so node references must survive pool
      // growth.
      return d.kind() == Kind::Mul ? pool.mul(std::move(xs)) : pool.add(std::move(xs));
    }
    default:
      return e;
  }
}

}  // namespace alg_tower
}  // namespace tessaryn
