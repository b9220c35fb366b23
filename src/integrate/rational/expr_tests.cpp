/*
 * Answers structural questions about an expression by reading pool nodes and building none. The
 * degree query walks the expression recursively, alternating a memo lookup with a rule per node
 * kind, and a part without a degree makes the product or sum around it fail as well. The result is
 * syntactic: terms are not combined, so x² + (−1)·x² still counts as degree 2.
 */
#include "integrate/rational/expr_tests.h"

#include <unordered_map>

#include "kernel/id_hash.h"

namespace tessaryn {

namespace k_rational_integrate {

std::vector<ExprId> operands(const ExprPool& pool, ExprId e) {
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Add:
    case Kind::Mul:
    case Kind::Func:
      return {d.args().begin(), d.args().end()};
    case Kind::Pow:
      return {d.base(), d.exp()};
    default:
      return {};
  }
}

namespace {

struct Degree {
  ExprId x;
  const ExprPool& pool;
  std::unordered_map<ExprId, std::optional<uint32_t>, ExprIdHash> memo;

  // Failures are memoised as well as degrees, so a subexpression shared by several parents is
  // examined once per query.
  std::optional<uint32_t> run(ExprId e) {
    auto it = memo.find(e);
    if (it != memo.end()) return it->second;
    std::optional<uint32_t> r = go(e);
    memo.emplace(e, r);
    return r;
  }
  std::optional<uint32_t> go(ExprId e) {
    if (e == x) return 1u;
    // This test precedes the kind switch, so any function or power free of x counts as a constant
    // of degree 0.
    if (!pool.contains_free(e, x)) return 0u;
    const ExprData& d = pool.node(e);
    switch (d.kind()) {
      case Kind::Pow: {
        if (d.base() != x) return std::nullopt;
        const ExprData& k = pool.node(d.exp());
        if (k.kind() != Kind::Integer || k.integer().sign() < 0 || !k.integer().fits_u64() ||
            k.integer().to_u64() > 0xffffffffull)
          return std::nullopt;
        return static_cast<uint32_t>(k.integer().to_u64());
      }
      case Kind::Mul: {
        uint64_t sum = 0;
        for (ExprId f : d.args()) {
          auto g = run(f);
          if (!g) return std::nullopt;
          sum += *g;
          // Checked after each addition: both operands are then below 2³², so the 64-bit sum
          // cannot wrap.
          if (sum > 0xffffffffull) return std::nullopt;
        }
        return static_cast<uint32_t>(sum);
      }
      case Kind::Add: {
        uint32_t best = 0;
        for (ExprId f : d.args()) {
          auto g = run(f);
          if (!g) return std::nullopt;
          best = std::max(best, *g);
        }
        return best;
      }
      default:
        return std::nullopt;
    }
  }
};

}  // namespace

std::optional<uint32_t> degree_in(ExprId e, ExprId x, const ExprPool& pool) {
  Degree d{x, pool, {}};
  return d.run(e);
}

}  // namespace k_rational_integrate
}  // namespace tessaryn
