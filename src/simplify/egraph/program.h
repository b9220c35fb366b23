// The engine program of the e-graph simplifier: the prelude (the datatype
// Expr, the rulesets and the constant-folding rules) and the schedule (the
// expression, the phased run lines and the extraction).
//
// The prelude depends only on the rule groups chosen, so few distinct
// preludes exist and each is run once per thread (the driver caches the
// prepared e-graph under the prelude's text); the schedule is written and
// parsed anew for every expression.
#pragma once

#include <string>
#include <string_view>

#include "simplify/egraph/config.h"

namespace tessaryn::egraph {

// What the prelude holds besides the fixed parts.
struct PreludeOptions {
  bool disjoint_schedule = true;
  bool include_trig_rules = true;
  // The cancellation rewrites x·x^-1 -> 1 (both operand orders). The driver
  // leaves them out when some power's base may be zero, since they would
  // turn a hidden 0/0 into 1.
  bool cancel_inverses = true;
};

PreludeOptions prelude_options(const EgraphConfig& config, bool cancel_inverses = true);

// "(rewrite " + lhs + " " + rhs + " :ruleset " + ruleset + ")".
std::string rewrite_line(std::string_view lhs, std::string_view rhs, std::string_view ruleset);

// The prelude text.
std::string prelude_text(const PreludeOptions& options);

// The schedule text: the let lines (each ending in a newline), the line
// "(let __expr <root>)", the run lines with the effective counts of
// `config`, and "(extract __expr)".
std::string schedule_text(const EgraphConfig& config, std::string_view let_lines, std::string_view root);

}  // namespace tessaryn::egraph
