// User rewrite rules: a pair (pattern, template) as a rule of the rewrite
// engine.
//
// The pattern is matched against a node structurally and in order (sums and
// products operand by operand in stored order); its symbols whose names
// start with a lower-case letter are wildcards. The template is built with
// the bindings: sums and products through the canonical builders, powers
// and applications interned as they are. A rule whose result is the node
// itself declines. The engine bounds a rule that keeps matching with its
// per-node rewrite limit, like any other rule.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/pool.h"
#include "pattern/match.h"
#include "simplify/rule.h"

namespace tessaryn::pattern {

inline constexpr std::string_view kPatternRuleName = "pattern_rule";

std::optional<matcher::Bindings> pattern_match(ExprId pattern, ExprId target, matcher::Bindings b,
                                               const ExprPool& pool);
std::optional<matcher::Bindings> pattern_match_list(std::span<const ExprId> pattern, std::span<const ExprId> target,
                                                    matcher::Bindings b, const ExprPool& pool);
ExprId pattern_instantiate(ExprId tmpl, const matcher::Bindings& b, ExprPool& pool);

class PatternRule final : public SimplifyRule {
 public:
  PatternRule(ExprId lhs, ExprId rhs) : lhs_(lhs), rhs_(rhs) {}
  std::string_view name() const noexcept override { return kPatternRuleName; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override;
  uint16_t kind_mask() const noexcept override { return KIND_ANY; }
  ExprId lhs() const noexcept { return lhs_; }
  ExprId rhs() const noexcept { return rhs_; }

 private:
  ExprId lhs_;
  ExprId rhs_;
};

}  // namespace tessaryn::pattern
