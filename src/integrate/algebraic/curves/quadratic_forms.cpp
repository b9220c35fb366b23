#include "integrate/algebraic/curves/quadratic_forms.h"

#include <optional>

#include "eval/tree_f64.h"

namespace tessaryn::coates {
namespace {

ExprId inv(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer_i32(-1)); }

// alpha is zero when it is the number 0 or a constant expression that
// evaluates to exactly 0.
bool is_zero_coefficient(ExprId alpha, ExprPool& pool) {
  if (std::optional<Rational> r = pool.as_rational(alpha)) return r->is_zero();
  if (pool.has_symbol(alpha)) return false;
  std::optional<double> v = eval::eval_f64_fresh(alpha, jit::BindingMap{}, pool);
  return v && *v == 0.0;
}

}  // namespace

ExprId inverse_sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprPool& pool) {
  const ExprId root_alpha = pool.func("sqrt", {alpha});
  const ExprId two = pool.integer_i32(2);
  const ExprId arg = pool.add({pool.mul({two, root_alpha, s}), pool.mul({two, alpha, x}), beta});
  return pool.mul({inv(root_alpha, pool), pool.func("log", {arg})});
}

ExprId sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprId gamma, ExprPool& pool) {
  const ExprId lin = pool.add({pool.mul({pool.integer_i32(2), alpha, x}), beta});
  const ExprId first = pool.mul({inv(pool.mul({pool.integer_i32(4), alpha}), pool), lin, s});
  const ExprId disc = pool.add({pool.mul({pool.integer_i32(4), alpha, gamma}),
                                pool.mul({pool.integer_i32(-1), pool.pow(beta, pool.integer_i32(2))})});
  const ExprId j0 = inverse_sqrt_quadratic_integral(s, x, alpha, beta, pool);
  const ExprId second = pool.mul({inv(pool.mul({pool.integer_i32(8), alpha}), pool), disc, j0});
  return pool.add({first, second});
}

std::expected<ExprId, std::string> quadratic_sqrt_power_integral(int64_t p, ExprId q, ExprId s, ExprId x, ExprId alpha,
                                                                 ExprId beta, ExprId gamma, ExprPool& pool,
                                                                 std::vector<RewriteStep>& steps) {
  if (p < -1 || p > 1)
    return std::unexpected("∫ P^" + std::to_string(p) + "·sqrt(P) with quadratic P: higher powers not implemented");
  if (is_zero_coefficient(alpha, pool))
    return std::unexpected("∫ P^" + std::to_string(p) +
                           "·sqrt(P) with quadratic P: the coefficient of x^2 is 0, P is not quadratic");
  ExprId result;
  std::string_view rule;
  if (p == -1) {
    result = inverse_sqrt_quadratic_integral(s, x, alpha, beta, pool);
    rule = "alg_j0_quad";
  } else if (p == 0) {
    result = sqrt_quadratic_integral(s, x, alpha, beta, gamma, pool);
    rule = "alg_sqrt_quad_base";
  } else {
    const ExprId lin = pool.add({pool.mul({pool.integer_i32(2), alpha, x}), beta});
    const ExprId first = pool.mul({inv(pool.mul({pool.integer_i32(8), alpha}), pool), lin, q, s});
    const ExprId disc = pool.add({pool.mul({pool.integer_i32(4), alpha, gamma}),
                                  pool.mul({pool.integer_i32(-1), pool.pow(beta, pool.integer_i32(2))})});
    const ExprId i0 = sqrt_quadratic_integral(s, x, alpha, beta, gamma, pool);
    const ExprId second =
        pool.mul({inv(pool.mul({pool.integer_i32(16), alpha}), pool), pool.integer_i32(3), disc, i0});
    result = pool.add({first, second});
    rule = "alg_p_3_2_quad";
  }
  steps.push_back(RewriteStep{rule, q, result, {}});
  return result;
}

}  // namespace tessaryn::coates
