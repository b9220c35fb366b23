/*
 * Applies a user rule to one node: pattern_match compares the left side with the node and collects
 * bindings, then pattern_instantiate rebuilds the right side from them. Unlike the matcher's
 * search, this comparison tries no rearrangement, lets no wildcard absorb surplus operands and
 * does not touch the budget. It shares only the binding rule and the lower-case test with the
 * matcher.
 */
#include "pattern/pattern_rule.h"

#include <variant>
#include <vector>

#include "pattern/views.h"

namespace tessaryn::pattern {

using matcher::Bindings;

// The set is moved through the operands, so after a failure the partial bindings are gone and the
// caller gets nothing back.
std::optional<Bindings> pattern_match_list(std::span<const ExprId> pattern, std::span<const ExprId> target,
                                           Bindings b, const ExprPool& pool) {
  if (pattern.size() != target.size()) return std::nullopt;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    auto next = pattern_match(pattern[k], target[k], std::move(b), pool);
    if (!next) return std::nullopt;
    b = std::move(*next);
  }
  return b;
}

std::optional<Bindings> pattern_match(ExprId p, ExprId t, Bindings b, const ExprPool& pool) {
  const ExprData& pn = pool.node(p);
  const ExprData& tn = pool.node(t);
  switch (pn.kind()) {
    case Kind::Symbol: {
      // A wildcard accepts a node of any kind, so this test comes before the kinds are compared;
      // other symbols match by name.
      if (matcher::starts_lower_case(pn.name())) {
        if (!matcher::bind(b, std::string(pn.name()), t)) return std::nullopt;
        return b;
      }
      if (tn.kind() == Kind::Symbol && tn.name() == pn.name()) return b;
      return std::nullopt;
    }
    case Kind::Add:
    case Kind::Mul:
      if (tn.kind() != pn.kind()) return std::nullopt;
      return pattern_match_list(pn.ids(), tn.ids(), std::move(b), pool);
    case Kind::Func:
      if (tn.kind() != Kind::Func || tn.name() != pn.name()) return std::nullopt;
      return pattern_match_list(pn.args(), tn.args(), std::move(b), pool);
    case Kind::Pow: {
      if (tn.kind() != Kind::Pow) return std::nullopt;
      auto base = pattern_match(pn.base(), tn.base(), std::move(b), pool);
      if (!base) return std::nullopt;
      return pattern_match(pn.exp(), tn.exp(), std::move(*base), pool);
    }
    default:
      if (p == t) return b;
      return std::nullopt;
  }
}

// Rebuilds the template bottom-up, operands before the node that holds them.
ExprId pattern_instantiate(ExprId r, const Bindings& b, ExprPool& pool) {
  // The shape owns copies of the operand lists, so the pool may grow below.
  const matcher::NodeShape shape = matcher::node_shape(pool, r);
  auto all = [&](const std::vector<ExprId>& ids) {
    std::vector<ExprId> out;
    out.reserve(ids.size());
    for (ExprId c : ids) out.push_back(pattern_instantiate(c, b, pool));
    return out;
  };
  if (const auto* w = std::get_if<matcher::Wildcard>(&shape)) {
    auto it = b.find(w->name);
    // A wildcard that the left side never bound stays as the plain symbol: with f(a) -> g(a, b),
    // f(X) becomes g(X, b).
    return it == b.end() ? r : it->second;
  }
  if (const auto* v = std::get_if<matcher::AddView>(&shape)) return pool.add(all(v->operands));
  if (const auto* v = std::get_if<matcher::MulView>(&shape)) return pool.mul(all(v->operands));
  if (const auto* v = std::get_if<matcher::PowView>(&shape)) {
    // Separate statements fix the order in which base and exponent are built; as call arguments
    // their order would be unspecified.
    const ExprId base = pattern_instantiate(v->base, b, pool);
    const ExprId exp = pattern_instantiate(v->exponent, b, pool);
    return pool.pow(base, exp);
  }
  if (const auto* v = std::get_if<matcher::FuncView>(&shape)) return pool.func(v->name, all(v->args));
  // Literal symbols, numbers and other kinds are returned as they are, so a wildcard nested inside
  // such another kind is not replaced.
  return r;
}

RuleOutcome PatternRule::apply(ExprId node, ExprPool& pool) const {
  auto b = pattern_match(lhs_, node, Bindings{}, pool);
  if (!b) return std::nullopt;
  const ExprId r = pattern_instantiate(rhs_, *b, pool);
  // Returning the same node as a step would report a change where there is none.
  if (r == node) return std::nullopt;
  return one_step(kPatternRuleName, node, r);
}

}  // namespace tessaryn::pattern
