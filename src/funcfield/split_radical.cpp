/*
 * Does arithmetic on pairs P + Q·y over pool expressions, where y² = c. Products replace y² by c,
 * so a result is again a pair, and powers are built from products by repeated squaring. Splitting
 * an expression into such a pair is left to the integrator.
 */
#include "funcfield/split_radical.h"

#include "integrate/rational/recognize.h"
#include "integrate/sqrt_dispatch.h"

namespace tessaryn::radical_split {

namespace {

RadicalParts one_zero(ExprPool& pool) { return {pool.integer_i64(1), pool.integer_i64(0)}; }

// Halves n at each level and reuses h, so the depth is logarithmic: n = 5 squares x² to x⁴ and
// multiplies by x.
RadicalParts pow_unsigned(const RadicalParts& x, uint64_t n, ExprId c, ExprPool& pool) {
  if (n == 0) return one_zero(pool);
  if (n == 1) return x;
  const RadicalParts h = pow_unsigned(x, n / 2, c, pool);
  const RadicalParts s = mul_parts(h, h, c, pool);
  return n % 2 == 1 ? mul_parts(s, x, c, pool) : s;
}

}  // namespace

RadicalParts mul_parts(const RadicalParts& x, const RadicalParts& z, ExprId c, ExprPool& pool) {
  const ExprId first = pool.add({pool.mul({x.p, z.p}), pool.mul({x.q, z.q, c})});
  const ExprId second = pool.add({pool.mul({x.p, z.q}), pool.mul({x.q, z.p})});
  return {first, second};
}

RadicalParts pow_parts(const RadicalParts& x, int64_t n, ExprId c, ExprPool& pool) {
  if (n >= 0) return pow_unsigned(x, static_cast<uint64_t>(n), c, pool);
  // |n| as an unsigned word: −(n + 1) cannot overflow, even for n = −2^63.
  const uint64_t m = static_cast<uint64_t>(-(n + 1)) + 1;
  const ExprId minus_one = pool.integer_i64(-1);
  if (elliptic_output::is_zero_constant(x.p, pool)) {
    // (b·y)⁻¹ = y / (b·c).
    return pow_unsigned({pool.integer_i64(0), pool.pow(pool.mul({x.q, c}), minus_one)}, m, c, pool);
  }
  // D is the norm a² − b²·c, and the inverse is (a − b·y)/D. For 3 + y with c = 2, D = 7 and the
  // inverse is 3/7 − y/7. Inverting once leaves a positive power to compute.
  const ExprId D = pool.add({pool.pow(x.p, pool.integer_i64(2)), pool.mul({minus_one, pool.pow(x.q, pool.integer_i64(2)), c})});
  const ExprId inv = pool.pow(D, minus_one);
  return pow_unsigned({pool.mul({x.p, inv}), pool.mul({minus_one, x.q, inv})}, m, c, pool);
}

std::optional<RadicalParts> split_over_radical(ExprId e, ExprId y, ExprId c, ExprPool& pool) {
  // The integrator's splitter (an iterative walk with a memo over the DAG).
  auto s = integrate::sqrt_dispatch::split_by_sqrt(e, y, c, pool);
  if (!s) return std::nullopt;
  return RadicalParts{s->first, s->second};
}

}  // namespace tessaryn::radical_split
