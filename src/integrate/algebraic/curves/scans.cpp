/*
 * Answers small questions about expression DAGs and polynomial data, and keeps no state between
 * calls. An expression walk pops a node from its stack, drops it if it was seen, looks at its kind
 * and pushes its operands reversed, so that the first operand is popped next.
 * has_constant_singularity and contains_root_sum take the visited set from the caller, so several
 * calls can share one set, while radical_index_lcm and collect_other_symbols start afresh.
 * Constants that are not literals are judged by numeric evaluation with no symbol bound.
 */
#include "integrate/algebraic/curves/scans.h"

#include <numeric>

#include "eval/tree_f64.h"
#include "simplify/engine.h"

namespace tessaryn::vanhoeij {
namespace {

// lcm <- lcm(lcm, d); false above the cap.
bool fold_index(uint64_t d, uint32_t& lcm) {
  // Dividing by the gcd first gives the lcm: from 4, d = 6 gives 4 / 2 * 6 = 12, which is
  // accepted, and a further d = 5 gives 60, which is refused with lcm still 12. The product is
  // formed in 128 bits so that it cannot wrap before the cap is tested, and the cap makes the cast
  // back lossless.
  const uint64_t g = std::gcd<uint64_t, uint64_t>(lcm, d);
  const unsigned __int128 v = static_cast<unsigned __int128>(lcm / g) * d;
  if (v > kMaxRadicalIndexLcm) return false;
  lcm = static_cast<uint32_t>(v);
  return true;
}

std::optional<double> value_of(ExprId e, const ExprPool& pool) {
  return eval::eval_f64_fresh(e, jit::BindingMap{}, pool);
}

// A literal exponent is decided exactly by its sign. Any other must be free of var and have a
// numeric value; one without a value counts as not negative.
bool is_negative_exponent(ExprId e, ExprId var, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Integer) return n.integer().sign() < 0;
  if (n.kind() == Kind::Rational) return n.rational().sign() < 0;
  if (pool.contains_free(e, var)) return false;
  std::optional<double> v = value_of(e, pool);
  return v && *v < 0.0;
}

}  // namespace

// For sqrt(x) * x^(1/3), lcm goes from 1 to 2 to 6, and a further factor x^(5/4) makes it 12. On
// false, lcm keeps what was folded before the refusal, so it is not a result then.
bool radical_index_lcm(ExprId expr, ExprId var, const ExprPool& pool, uint32_t& lcm) {
  std::unordered_set<ExprId> visited;
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    // Parts free of var are pruned before their radicals are looked at: sqrt(2) * x folds nothing.
    if (!pool.contains_free(id, var)) continue;
    const ExprData& n = pool.node(id);
    std::vector<ExprId> kids;
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
        kids.assign(n.ids().begin(), n.ids().end());
        break;
      case Kind::Pow: {
        const ExprData& ex = pool.node(n.exp());
        if (ex.kind() == Kind::Rational) {
          const Integer den = ex.rational().den();
          if (!den.fits_u64() || den.to_u64() > UINT32_MAX) return false;
          if (!fold_index(den.to_u64(), lcm)) return false;
        }
        kids = {n.base(), n.exp()};
        break;
      }
      case Kind::Func: {
        if (n.name() == "sqrt" && !fold_index(2, lcm)) return false;
        if (n.name() == "cbrt" && !fold_index(3, lcm)) return false;
        kids.assign(n.args().begin(), n.args().end());
        break;
      }
      default:
        break;
    }
    // Operands are scanned in order: push them reversed.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return true;
}

bool is_constant_zero(ExprId expr, ExprId var, const ExprPool& pool) {
  if (pool.contains_free(expr, var)) return false;
  jit::MemoTable memo;
  // The comparison is exact, with no tolerance, and an expression that yields no value counts as
  // not zero.
  std::optional<double> v = jit::eval_f64(expr, jit::BindingMap{}, pool, memo);
  return v && *v == 0.0;
}

// A visited set may be shared only between calls with the same var and pool, since the verdict on
// a node depends on both. After a true answer the singular node is already in the set, so asking
// again with that set passes over it.
bool has_constant_singularity(ExprId expr, ExprId var, const ExprPool& pool, std::unordered_set<ExprId>& visited) {
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    const ExprData& n = pool.node(id);
    std::vector<ExprId> kids;
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
        kids.assign(n.ids().begin(), n.ids().end());
        break;
      case Kind::Pow: {
        // The base must be free of var: x^(-1) is not reported, while a base 0 under the exponent
        // -1 is.
        if (is_negative_exponent(n.exp(), var, pool) && !pool.contains_free(n.base(), var)) {
          std::optional<double> b = value_of(n.base(), pool);
          if (b && *b == 0.0) return true;
        }
        kids = {n.base(), n.exp()};
        break;
      }
      case Kind::Func:
        if (n.name() == "log" && n.args().size() == 1 && is_constant_zero(n.args()[0], var, pool)) return true;
        kids.assign(n.args().begin(), n.args().end());
        break;
      default:
        break;
    }
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

void collect_other_symbols(ExprId expr, ExprId skip1, ExprId skip2, const ExprPool& pool, std::vector<ExprId>& out) {
  std::unordered_set<ExprId> visited;
  // Seeded from out, so a symbol the caller has already collected is not appended again.
  std::unordered_set<ExprId> listed(out.begin(), out.end());
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // This cuts one path only: a symbol below skip1 is still listed when it also occurs elsewhere
    // in expr.
    if (id == skip1 || id == skip2) continue;
    if (!visited.insert(id).second) continue;
    const ExprData& n = pool.node(id);
    std::vector<ExprId> kids;
    switch (n.kind()) {
      case Kind::Symbol:
        if (listed.insert(id).second) out.push_back(id);
        break;
      case Kind::Add:
      case Kind::Mul:
        kids.assign(n.ids().begin(), n.ids().end());
        break;
      case Kind::Pow:
        kids = {n.base(), n.exp()};
        break;
      case Kind::Func:
        kids.assign(n.args().begin(), n.args().end());
        break;
      default:
        break;
    }
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

std::pair<std::vector<ExprId>, bool> node_children(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul:
      return {std::vector<ExprId>(n.ids().begin(), n.ids().end()), false};
    case Kind::Pow:
      return {{n.base(), n.exp()}, false};
    case Kind::Func:
      return {std::vector<ExprId>(n.args().begin(), n.args().end()), false};
    case Kind::RootSum:
      // No children are needed here, as the flag alone ends the scan in contains_root_sum.
      return {{}, true};
    default:
      return {{}, false};
  }
}

bool contains_root_sum(ExprId expr, const ExprPool& pool, std::unordered_set<ExprId>& visited) {
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    auto [kids, root_sum] = node_children(pool, id);
    if (root_sum) return true;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

ExprId substitute_and_simplify(ExprId expr, ExprId from, ExprId to, ExprPool& pool) {
  SubstMap map{{from, to}};
  const ExprId s = pool.substitute(expr, map);
  return rules::simplify(s, pool).value;
}

bool avoids_variables(std::span<const uint32_t> positions, const std::map<std::vector<uint32_t>, Rational>& polynomial) {
  // A monomial too short to reach a position has exponent 0 there. Coefficients are not looked at,
  // and an empty polynomial avoids every variable. With {2, 0, 1}, position 1 passes and position
  // 2 fails.
  for (const auto& [mono, c] : polynomial)
    for (uint32_t p : positions)
      if (p < mono.size() && mono[p] != 0) return false;
  return true;
}

bool on_newton_line(const std::pair<Rational, Rational>& line, const std::pair<Rational, uint32_t>& point) {
  // With line (a, r) = (1/2, 1), the points (v, k) = (1, 0) and (0, 2) lie on it, and (0, 1) gives
  // 1/2 and does not.
  return point.first + Rational(static_cast<long>(point.second), 1) * line.first == line.second;
}

}  // namespace tessaryn::vanhoeij
