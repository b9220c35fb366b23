/*
 * Splits an expression into a polynomial in a chosen subexpression G and a rest that is not
 * recognised as such. Each term is matched as coefficient times an integer power of G, equal
 * powers are grouped, and each group is added up into one coefficient. Negative powers are
 * accepted too.
 */
#include "integrate/generators.h"
#include "kernel/walk.h"

#include <map>

namespace tessaryn::integrate {
namespace {

// Handles G itself, integer powers and products. For (2*G)^3 the inner call gives coefficient 2
// and power 1, and the result is 2^3 with power 3.
std::optional<std::pair<ExprId, std::int64_t>> power_of(ExprId t, ExprId G, ExprPool& pool, int depth) {
  if (depth > 64) return std::nullopt;
  if (t == G) return std::pair{pool.integer_i32(1), std::int64_t{1}};
  const ExprData& d = pool.node(t);
  if (d.kind() == Kind::Pow) {
    const auto m = build::small_integer(d.exp(), pool);
    // The exponent must be an integer, because (a*b)^m = a^m * b^m does not hold in general for
    // fractional m.
    if (!m) return std::nullopt;
    if (d.base() == G) return std::pair{pool.integer_i32(1), *m};
    const Kind bk = pool.node(d.base()).kind();
    if (bk != Kind::Mul && bk != Kind::Pow) return std::nullopt;
    auto inner = power_of(d.base(), G, pool, depth + 1);
    if (!inner) return std::nullopt;
    std::int64_t km = 0;
    if (__builtin_mul_overflow(inner->second, *m, &km) || km == 0) return std::nullopt;
    return std::pair{pool.pow(inner->first, pool.integer_i64(*m)), km};
  }
  if (d.kind() == Kind::Mul) {
    std::int64_t k = 0;
    std::vector<ExprId> coeff;
    for (ExprId f : d.ids()) {
      const ExprData& fd = pool.node(f);
      // Powers of direct factors add up: x * G^3 * G^-1 gives coefficient x and power 2.
      if (f == G) {
        if (__builtin_add_overflow(k, 1, &k)) return std::nullopt;
      } else if (fd.kind() == Kind::Pow && fd.base() == G && build::small_integer(fd.exp(), pool)) {
        if (__builtin_add_overflow(k, *build::small_integer(fd.exp(), pool), &k)) return std::nullopt;
      } else {
        coeff.push_back(f);
      }
    }
    // Zero means that G does not occur as a factor or that its powers cancel; the term then
    // belongs to the rest.
    if (k == 0) return std::nullopt;
    const ExprId c = build::product_of(std::move(coeff), pool);
    return std::pair{c, k};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<ExprId, std::int64_t>> generator_power_of_term(ExprId term, ExprId G, ExprPool& pool) {
  return power_of(term, G, pool, 0);
}

// For 3*G^2 + x*G^2 + G + 5 the coefficients are 3 + x at power 2 and 1 at power 1, and the rest
// is 5. An expression that is not a sum is treated as a single term.
GeneratorPolynomial collect_by_generator_power(ExprId expr, ExprId G, ExprPool& pool) {
  GeneratorPolynomial out;
  const ExprData& d = pool.node(expr);
  if (d.kind() != Kind::Add) {
    if (auto s = generator_power_of_term(expr, G, pool)) {
      out.rest = pool.integer_i32(0);
      out.coefficients.push_back({s->second, s->first});
    } else {
      out.rest = expr;
    }
    return out;
  }
  risch::PowerGroups groups;
  std::vector<ExprId> rest;
  // The ids are copied out first, since the calls in the loop can add nodes to the pool.
  const std::vector<ExprId> terms(d.ids().begin(), d.ids().end());
  for (ExprId t : terms) {
    if (auto s = generator_power_of_term(t, G, pool)) groups[s->second].push_back(s->first);
    else rest.push_back(t);
  }
  std::vector<std::pair<ExprId, std::int64_t>> sums;
  risch::sum_power_groups(std::move(groups), pool, sums);
  for (const auto& [c, k] : sums) out.coefficients.push_back({k, c});
  out.rest = build::sum_of(std::move(rest), pool);
  return out;
}

}  // namespace tessaryn::integrate

namespace tessaryn::risch {

// A group with one member is passed on as it is, without a one-term sum around it. The groups are
// consumed, and results are appended after whatever out already holds.
void sum_power_groups(PowerGroups&& groups, ExprPool& pool, std::vector<std::pair<ExprId, std::int64_t>>& out) {
  PowerGroups taken = std::move(groups);
  for (auto& [k, ids] : taken) out.emplace_back(ids.size() == 1 ? ids[0] : pool.add(std::move(ids)), k);
}

}  // namespace tessaryn::risch
