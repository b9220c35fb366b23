/*
 * Turns an expression into a list of coefficients indexed by the power of θ.
 * poly_coefficients_or_stop starts a list holding the Integer 0 and hands it to
 * collect_poly_terms, which descends through sums and products and adds each piece, times the
 * multiplier, to that shared list. grow_with_zeros must admit a power before its slot is written.
 * A false answer or a budget refusal may leave earlier pieces in the list, so only a true answer
 * makes it usable. distribute_power stands apart and splits a power of a product into powers of
 * its factors.
 */
#include "integrate/risch/tower_poly.h"

#include "budget/budget.h"
#include "integrate/risch/expr_poly.h"
#include "kernel/walk.h"

namespace tessaryn::tower {

namespace {

// The largest polynomial in θ a product of dependent factors may multiply
// out to (terms).
constexpr std::size_t kMaxProductTerms = 4096;

// Indexes the list unchecked, so slot k has to exist: slot 0 does from the start, a higher one
// after grow_with_zeros.
void add_to(std::vector<ExprId>& list, std::size_t k, ExprId c, ExprPool& pool) {
  list[k] = pool.add({list[k], c});
}

}  // namespace

bool is_integer_one(ExprId expr, const ExprPool& pool) { return pool.is_integer_one(expr); }

budget::CheckResult grow_with_zeros(std::vector<ExprId>& list, uint64_t index, ExprPool& pool) {
  if (index < list.size()) return {};
  auto refuse = [](budget::BudgetError e) -> budget::CheckResult {
    budget::record_refusal(e);
    return std::unexpected(std::move(e));
  };
  if (budget::is_cancelled()) return refuse(budget::BudgetError::Cancelled{});
  if (budget::CheckResult w = budget::check_wall(); !w) return refuse(w.error());
  uint64_t limit = kMaxGrowth;
  if (budget::FrameRef f = budget::current_frame(); f && f.max_steps()) limit = *f.max_steps();
  // The early return above leaves index ≥ list.size(), so the subtraction cannot wrap. A list of 1
  // slot asked for index 5 needs 5 new ones, and that number is held against the limit.
  const uint64_t needed = index - list.size() + 1;
  if (needed > limit) return refuse(budget::BudgetError::Steps{limit, needed});
  list.resize(static_cast<std::size_t>(index + 1), pool.integer_i32(0));
  return {};
}

std::expected<bool, budget::BudgetError> collect_poly_terms(ExprId e, ExprId theta, ExprPool& pool,
                                                            std::vector<ExprId>& list, ExprId c, int depth) {
  if (depth <= 0) return false;
  if (list.empty()) list.push_back(pool.integer_i32(0));
  const bool c_one = pool.is_integer_one(c);
  if (e == theta) {
    if (auto g = grow_with_zeros(list, 1, pool); !g) return std::unexpected(g.error());
    add_to(list, 1, c, pool);
    return true;
  }
  // Tested before the switch so that a θ-free expression of any kind, a function or a fractional
  // power too, becomes part of the constant term instead of reaching the rejecting cases.
  if (!pool.contains_free(e, theta)) {
    add_to(list, 0, c_one ? e : pool.mul({c, e}), pool);
    return true;
  }
  const ExprData n = pool.get(e);
  switch (n.kind()) {
    case Kind::Add:
      for (ExprId a : n.args()) {
        if (auto r = collect_poly_terms(a, theta, pool, list, c, depth - 1); !r || !*r) return r;
      }
      return true;
    case Kind::Mul: {
      // The net exponent of θ over the factors: θ^3·x·θ^-1 gives j = 2 and others = [x]. A single
      // negative exponent is accepted, a negative sum is not.
      int64_t j = 0;
      std::vector<ExprId> others;
      for (ExprId f : n.args()) {
        if (f == theta) {
          if (__builtin_add_overflow(j, 1, &j)) return false;
          continue;
        }
        const ExprData& fn = pool.node(f);
        if (fn.kind() == Kind::Pow && fn.base() == theta && pool.node(fn.exp()).kind() == Kind::Integer) {
          const Integer& k = pool.node(fn.exp()).integer();
          if (!k.fits_i64() || __builtin_add_overflow(j, k.to_i64(), &j)) return false;
          continue;
        }
        others.push_back(f);
      }
      if (j < 0) return false;
      // Factors that hold θ inside (a sum, a power of a sum) are read as
      // polynomials in θ and multiplied out; the others are coefficients.
      std::vector<ExprId> dependent, free;
      for (ExprId f : others) (pool.contains_free(f, theta) ? dependent : free).push_back(f);
      if (!dependent.empty()) {
        std::vector<ExprId> product{pool.integer_i32(1)};
        for (ExprId f : dependent) {
          std::vector<ExprId> fl{pool.integer_i32(0)};
          // Each factor is read with multiplier 1 into a list of its own, and c enters once,
          // through scale below. Passing c down would multiply it in once per factor.
          if (auto r = collect_poly_terms(f, theta, pool, fl, pool.integer_i32(1), depth - 1); !r || !*r) return r;
          if (product.size() + fl.size() > kMaxProductTerms) return false;
          // Degrees add, so lists of 2 and 2 coefficients give 3 slots, the highest index being 1
          // + 1.
          std::vector<ExprId> next(product.size() + fl.size() - 1, pool.integer_i32(0));
          for (std::size_t a = 0; a < product.size(); ++a)
            for (std::size_t b = 0; b < fl.size(); ++b) next[a + b] = pool.add({next[a + b], pool.mul({product[a], fl[b]})});
          product = std::move(next);
          if (auto s = budget::poll(); !s) return std::unexpected(s.error());
        }
        if (!c_one) free.push_back(c);
        const ExprId scale = build::product_of(free, pool);
        // For x·θ^2·(θ + 1), j is 2 and product has 2 entries, so top is 3 and x is added to slots
        // 2 and 3.
        const uint64_t top = static_cast<uint64_t>(j) + product.size() - 1;
        if (auto g = grow_with_zeros(list, top, pool); !g) return std::unexpected(g.error());
        for (std::size_t k = 0; k < product.size(); ++k)
          add_to(list, static_cast<std::size_t>(j) + k, pool.mul({scale, product[k]}), pool);
        return true;
      }
      if (j == 0) {
        add_to(list, 0, c_one ? e : pool.mul({c, e}), pool);
        return true;
      }
      ExprId contribution = c;
      if (!others.empty()) {
        if (c_one) {
          contribution = others.size() == 1 ? others[0] : pool.mul(others);
        } else {
          others.push_back(c);
          contribution = pool.mul(others);
        }
      }
      if (auto g = grow_with_zeros(list, static_cast<uint64_t>(j), pool); !g) return std::unexpected(g.error());
      add_to(list, static_cast<std::size_t>(j), contribution, pool);
      return true;
    }
    case Kind::Pow: {
      if (n.base() != theta) return false;
      const ExprData& ex = pool.node(n.exp());
      // The exponent's sign and range are checked before any growth, so a negative or huge power
      // answers false rather than a step refusal.
      if (ex.kind() != Kind::Integer || !ex.integer().fits_u64() || ex.integer().to_u64() > UINT32_MAX) return false;
      const uint64_t k = ex.integer().to_u64();
      if (auto g = grow_with_zeros(list, k, pool); !g) return std::unexpected(g.error());
      add_to(list, static_cast<std::size_t>(k), c, pool);
      return true;
    }
    default:
      return false;
  }
}

std::expected<std::optional<std::vector<ExprId>>, budget::BudgetError> poly_coefficients_or_stop(ExprId expr,
                                                                                                 ExprId theta,
                                                                                                 ExprPool& pool) {
  std::vector<ExprId> list{pool.integer_i32(0)};
  std::expected<bool, budget::BudgetError> read = collect_poly_terms(expr, theta, pool, list, pool.integer_i32(1), 20);
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::optional<std::vector<ExprId>>{};
  return std::optional<std::vector<ExprId>>{std::move(list)};
}

std::optional<std::vector<ExprId>> distribute_power(ExprId expr, ExprPool& pool) {
  const ExprData n = pool.get(expr);
  if (n.kind() != Kind::Pow) return std::nullopt;
  // Splitting needs an integer exponent: with k = 1/2 and both factors −1, the root of the product
  // is 1 but the product of the roots is −1.
  std::optional<int64_t> k = alg_tower::eval_small_int(n.exp(), pool, 8);
  if (!k) return std::nullopt;
  const ExprData b = pool.get(n.base());
  if (b.kind() != Kind::Mul) return std::nullopt;
  std::vector<ExprId> out;
  for (ExprId f : b.args()) out.push_back(rational_rde::pow_int(f, *k, pool));
  return out;
}

}  // namespace tessaryn::tower
