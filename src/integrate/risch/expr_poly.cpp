/*
 * Reads expression trees as numbers, coefficient vectors or degrees, and takes products and powers
 * apart by structure. The coefficient reader recurses through sums and through the single
 * x-dependent factor of a product, and hands the parts free of x to the constant reader. The
 * degree reader is separate and more lenient, since it needs no coefficient values. Exponents and
 * constant sizes are bounded before anything is allocated or multiplied out.
 */
#include "integrate/risch/expr_poly.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"

namespace tessaryn {

namespace alg_tower {

// Each level of nesting uses up one unit of depth, and a leaf still reads at depth 0. Overflow is
// tested on the running sum or product, so a sum may fail on a partial result although its total
// would fit.
std::optional<int64_t> eval_small_int(ExprId expr, const ExprPool& pool, int depth) {
  if (depth < 0) return std::nullopt;
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case Kind::Integer:
      if (!n.integer().fits_i64()) return std::nullopt;
      return n.integer().to_i64();
    case Kind::Add: {
      int64_t s = 0;
      for (ExprId a : n.args()) {
        std::optional<int64_t> v = eval_small_int(a, pool, depth - 1);
        if (!v || __builtin_add_overflow(s, *v, &s)) return std::nullopt;
      }
      return s;
    }
    case Kind::Mul: {
      int64_t p = 1;
      for (ExprId a : n.args()) {
        std::optional<int64_t> v = eval_small_int(a, pool, depth - 1);
        if (!v || __builtin_mul_overflow(p, *v, &p)) return std::nullopt;
      }
      return p;
    }
    case Kind::Pow: {
      std::optional<int64_t> b = eval_small_int(n.base(), pool, depth - 1);
      std::optional<int64_t> e = eval_small_int(n.exp(), pool, depth - 1);
      // The bound on the exponent also bounds the loop below. An exponent of 0 skips the loop and
      // gives 1, for base 0 as well.
      if (!b || !e || *e < 0 || *e > 32) return std::nullopt;
      int64_t p = 1;
      for (int64_t i = 0; i < *e; ++i) {
        if (__builtin_mul_overflow(p, *b, &p)) return std::nullopt;
      }
      return p;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace alg_tower

namespace poly_rde {

namespace {

void add_at(RatUniPoly& acc, std::size_t k, const Rational& c) {
  // Growing fills the gap with zero coefficients, and += lets like powers from different terms of
  // a sum collect in one slot.
  if (acc.size() <= k) acc.resize(k + 1);
  acc[k] += c;
}

// Bits of a rational, for the size guard of constant powers.
uint64_t bits_of(const Rational& r) {
  return mpz_sizeinbase(r.num_ptr(), 2) + mpz_sizeinbase(r.den_ptr(), 2);
}

// A constant power may hold at most this many bits.
constexpr uint64_t kMaxConstantBits = uint64_t{1} << 20;

}  // namespace

std::optional<Rational> rational_constant(ExprId expr, const ExprPool& pool) {
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case Kind::Integer:
      return Rational(n.integer());
    case Kind::Rational:
      return n.rational();
    case Kind::Mul: {
      Rational p(1, 1);
      for (ExprId a : n.args()) {
        std::optional<Rational> v = rational_constant(a, pool);
        if (!v) return std::nullopt;
        p *= *v;
      }
      return p;
    }
    case Kind::Pow: {
      const ExprData& e = pool.node(n.exp());
      // The exponent must itself be an Integer node; a sum or product that would evaluate to an
      // integer is not folded here.
      if (e.kind() != Kind::Integer || !e.integer().fits_i64()) return std::nullopt;
      std::optional<Rational> b = rational_constant(n.base(), pool);
      if (!b) return std::nullopt;
      const int64_t k = e.integer().to_i64();
      if (k < 0 && b->is_zero()) return std::nullopt;
      // Negating the smallest 64-bit integer would overflow, so one is added before the negation
      // and again after it: k = -3 gives -(-2) + 1 = 3.
      const uint64_t mag = k < 0 ? static_cast<uint64_t>(-(k + 1)) + 1 : static_cast<uint64_t>(k);
      if (mag > kMaxConvertExponent) return std::nullopt;
      // Dividing the limit avoids overflow in bits·mag, and mag > 0 keeps the divisor nonzero. The
      // base 2 = 2/1 counts 2 + 1 = 3 bits; at exponent 8192 a base may have at most 2^20/8192 =
      // 128 bits.
      if (!b->is_zero() && mag > 0 && bits_of(*b) > kMaxConstantBits / mag) return std::nullopt;
      Rational p(1, 1);
      for (uint64_t i = 0; i < mag; ++i) p *= *b;
      if (k < 0) p = Rational(1, 1) / p;
      return p;
    }
    default:
      return std::nullopt;
  }
}

bool add_expr_coeffs(ExprId expr, ExprId x, const ExprPool& pool, RatUniPoly& acc) {
  if (expr == x) {
    add_at(acc, 1, Rational(1, 1));
    return true;
  }
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case Kind::Integer:
      add_at(acc, 0, Rational(n.integer()));
      return true;
    case Kind::Rational:
      add_at(acc, 0, n.rational());
      return true;
    case Kind::Add:
      for (ExprId a : n.args()) {
        if (!add_expr_coeffs(a, x, pool, acc)) return false;
      }
      return true;
    case Kind::Mul: {
      Rational c(1, 1);
      std::optional<ExprId> variable;
      for (ExprId a : n.args()) {
        if (pool.contains_free(a, x)) {
          // A second factor containing x ends the reading, so x·(x + 1) is refused although it is
          // a polynomial.
          if (variable) return false;
          variable = a;
          continue;
        }
        std::optional<Rational> v = rational_constant(a, pool);
        if (!v) return false;
        c *= *v;
      }
      if (!variable) {
        add_at(acc, 0, c);
        return true;
      }
      // The factor is read into its own vector because c must scale only its terms, not what acc
      // already holds. For 3 + 2·(x + 5), acc is {3}, fresh is {5, 1}, and the result is {13, 2}.
      RatUniPoly fresh;
      if (!add_expr_coeffs(*variable, x, pool, fresh)) return false;
      for (std::size_t k = 0; k < fresh.size(); ++k) add_at(acc, k, c * fresh[k]);
      return true;
    }
    case Kind::Pow:
      if (n.base() == x) {
        std::optional<int64_t> k = alg_tower::eval_small_int(n.exp(), pool, 8);
        // Tested before add_at, which would allocate k + 1 coefficients.
        if (!k || *k < 0 || static_cast<uint64_t>(*k) > kMaxConvertExponent) return false;
        add_at(acc, static_cast<std::size_t>(*k), Rational(1, 1));
        return true;
      }
      // A power with another base counts only as a constant: 2^3 is added to the constant term,
      // while (x + 1)^2 contains x and is refused below.
      [[fallthrough]];
    default: {
      if (pool.contains_free(expr, x)) return false;
      std::optional<Rational> v = rational_constant(expr, pool);
      if (!v) return false;
      add_at(acc, 0, *v);
      return true;
    }
  }
}

std::optional<RatUniPoly> qpoly_from_expr(ExprId expr, ExprId x, const ExprPool& pool) {
  RatUniPoly acc;
  if (!add_expr_coeffs(expr, x, pool, acc)) return std::nullopt;
  return qgcd::trimmed(std::move(acc));
}

std::pair<ExprId, ExprId> split_constant_factor(ExprId expr, ExprId x, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1);
  const ExprData& n = pool.node(expr);
  // Anything but a product goes whole to one side, with 1 on the other. A sum such as 2 + 2x is
  // not searched for a common factor.
  if (n.kind() != Kind::Mul) {
    if (pool.contains_free(expr, x)) return {one, expr};
    return {expr, one};
  }
  auto [variable, constant] = partition_by_free_symbol(n.args(), x, pool);
  if (constant.empty()) return {one, expr};
  const ExprId c = constant.size() == 1 ? constant[0] : pool.mul(std::move(constant));
  const ExprId v = variable.empty() ? one : variable.size() == 1 ? variable[0] : pool.mul(std::move(variable));
  return {c, v};
}

}  // namespace poly_rde

namespace rational_rde {

// The degree is read from structure, without cancelling terms: a sum takes the largest degree of
// its terms, a product adds those of its factors, so x·(x + 1) has degree 2. A coefficient free of
// x may be any expression, not just a rational number.
ExprDegree expr_degree(ExprId expr, ExprId x, const ExprPool& pool) {
  // Post-order with a memo, so that a node shared many times in the DAG is
  // read once.
  // The degree of a node that needs no operand, or nothing for a sum or a
  // product that depends on x.
  auto direct = [&](ExprId e) -> std::optional<ExprDegree> {
    if (e == x) return ExprDegree{true, 1};
    if (!pool.contains_free(e, x)) return ExprDegree{true, 0};
    const ExprData& n = pool.node(e);
    switch (n.kind()) {
      case Kind::Pow: {
        if (n.base() == x) {
          const ExprData& ex = pool.node(n.exp());
          if (ex.kind() != Kind::Integer || !ex.integer().fits_u64() || ex.integer().to_u64() > UINT32_MAX)
            return ExprDegree{};
          return ExprDegree{true, static_cast<uint32_t>(ex.integer().to_u64())};
        }
        if (!pool.contains_free(n.base(), x)) return ExprDegree{true, 0};
        // Powers of compound bases containing x get no degree, even (x + 1)^2.
        return ExprDegree{};
      }
      case Kind::Mul:
      case Kind::Add: return std::nullopt;
      default: return ExprDegree{};
    }
  };
  // The direct reading of each node, taken once.
  walk::NodeMemo<std::optional<ExprDegree>> read;
  // Each node is asked for twice, once when the walk chooses its operands and once when its degree
  // is computed; the memo saves the second search for x.
  auto reading = [&](ExprId e) {
    auto [it, fresh] = read.try_emplace(e);
    if (fresh) it->second = direct(e);
    return it->second;
  };
  const auto degree = walk::post_order_compute<ExprDegree>(
      expr, pool,
      [&](ExprId e, const ExprData& n, const walk::NodeMemo<ExprDegree>& done) -> std::optional<ExprDegree> {
        // A node with a direct reading offered no operands to the walk, so it must return here:
        // done need not hold entries for its arguments, and the loop below would look them up.
        if (auto v = reading(e)) return *v;
        ExprDegree out{true, 0};
        for (ExprId a : n.args()) {
          const ExprDegree d = done.at(a);
          if (!d.ok) {
            out = ExprDegree{};
            break;
          }
          if (n.kind() == Kind::Mul) {
            if (__builtin_add_overflow(out.degree, d.degree, &out.degree)) {
              out = ExprDegree{};
              break;
            }
          } else {
            out.degree = std::max(out.degree, d.degree);
          }
        }
        return out;
      },
      [&](ExprId e, const ExprData& n) { return reading(e) ? std::span<const ExprId>{} : n.args(); });
  // A stop has no degree either; the refusal is in the pending slot.
  if (!degree) return ExprDegree{};
  return degree->value_or(ExprDegree{});
}

ExprId pow_int(ExprId u, int64_t n, ExprPool& pool) {
  if (n == 1) return u;
  const ExprData& node = pool.node(u);
  if (node.kind() == Kind::Pow) {
    std::optional<int64_t> m = alg_tower::eval_small_int(node.exp(), pool, 8);
    int64_t k = 0;
    // For integers m and n, (b^m)^n = b^(m·n): (x^3)^2 becomes x^6, and (x^-1)^-1 becomes x
    // itself. If m·n overflows, the power stays nested.
    if (m && !__builtin_mul_overflow(*m, n, &k)) {
      const ExprId base = node.base();
      if (k == 1) return base;
      return pool.pow(base, pool.integer_i64(k));
    }
  }
  if (n == 0) return pool.integer_i32(1);
  return pool.pow(u, pool.integer_i64(n));
}

}  // namespace rational_rde
}  // namespace tessaryn
