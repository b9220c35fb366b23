// The steps of a derivation and the values that carry one: what the
// rewrite engine logs, and what the layers beneath and above it hand on
// (resultants, derivatives, sums, the Lean export) without depending on the
// engine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/assumption_fact.h"
#include "kernel/pool.h"

namespace tessaryn {

// One step of a derivation: `before` was rewritten to `after` by the rule
// (or pseudo-rule) named `rule`, valid under the side conditions.
struct RewriteStep {
  std::string_view rule;  // static text
  ExprId before = 0;
  ExprId after = 0;
  std::vector<AssumptionFact> side_conditions;
};

// The ordered steps of one derivation, and the variable of differentiation
// when the derivation is a derivative (the Lean export reads it).
struct DerivationLog {
  std::vector<RewriteStep> steps;
  std::optional<ExprId> variable;

  bool empty() const noexcept { return steps.empty(); }
  std::size_t size() const noexcept { return steps.size(); }

  // "(no steps)" for an empty log; otherwise one line per step,
  //   "step <i>: <rule> applied to <before> → <after>"
  // followed by "  [<condition>]" per side condition, lines joined by "\n".
  std::string fmt(const ExprPool& pool) const;
};

// A value with the derivation that produced it.
struct Derived {
  DerivationLog log;
  ExprId value = 0;
};

}  // namespace tessaryn
