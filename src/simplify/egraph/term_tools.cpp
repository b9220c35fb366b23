/*
 * Matches and rearranges pool terms for the trigonometric rules. The two matchers return nothing
 * on a mismatch, so a rule can try them on a term of another kind. Only fold_numeric_terms may add
 * nodes to the pool; the other term helpers just read it or compare ids.
 */
#include "simplify/egraph/term_tools.h"

#include <algorithm>

#include "simplify/rules.h"

namespace tessaryn::rulesets {

std::optional<ExprId> unary_arg(const ExprPool& pool, ExprId id, std::string_view name) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Func || n.name() != name || n.args().size() != 1) return std::nullopt;
  return n.args()[0];
}

// Sees only the power form: a product of two equal applications gives nothing.
std::optional<ExprId> square_argument(const ExprPool& pool, std::string_view name, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Pow || !rules::is_integer_value(pool, n.exp(), 2)) return std::nullopt;
  return unary_arg(pool, n.base(), name);
}

Ids product_factors(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Mul) return Ids(n.args().begin(), n.args().end());
  return Ids{id};
}

bool same_multiset(Ids a, Ids b) {
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

Ids fold_numeric_terms(ExprPool& pool, const Ids& terms) {
  if (terms.empty()) return {};
  Rational sum;
  Ids out;
  for (ExprId t : terms) {
    const ExprData& n = pool.node(t);
    if (n.kind() == Kind::Integer) {
      sum += Rational(n.integer());
    } else if (n.kind() == Kind::Rational) {
      sum += n.rational();
    } else {
      out.push_back(t);
    }
  }
  // The terms x, 1/2, 1/2 give x, 1, while x, 1, -1 give x alone and 1, -1 give 0.
  if (sum.is_zero() && !out.empty()) return out;
  out.push_back(sum.is_integer() ? pool.integer(sum.num()) : pool.rational_from_parts(sum.num(), sum.den()));
  return out;
}

bool pair_scan_stopped(std::size_t& pairs, std::optional<budget::BudgetError>& stop) {
  // The caller must keep one counter through its whole scan, or the 4096th pair is never reached.
  if ((++pairs & 0xFFF) != 0) return false;
  budget::CheckResult s = budget::poll();
  if (s) return false;
  stop = s.error();
  return true;
}

}  // namespace tessaryn::rulesets
