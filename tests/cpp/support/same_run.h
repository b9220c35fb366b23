// Checks that two runs of one computation, each in its own fresh pool, did
// the same thing: the pools hold the same nodes under the same ids (so the
// nodes were created in the same order), and the results have the same
// values and the same logs, step for step.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel/display.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::testing_support {

// Node for node: equal kinds and payloads, and child lists of equal ids.
inline ::testing::AssertionResult same_pools(const ExprPool& a, const ExprPool& b) {
  if (a.len() != b.len())
    return ::testing::AssertionFailure() << "pool sizes differ: " << a.len() << " vs " << b.len();
  for (ExprId i = 0; i < a.len(); ++i) {
    if (!(a.node(i) == b.node(i)))
      return ::testing::AssertionFailure() << "node " << i << " differs: " << to_plain_string(a, i) << " vs "
                                           << to_plain_string(b, i);
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_derived(const Derived& a, const Derived& b) {
  if (a.value != b.value) return ::testing::AssertionFailure() << "values differ: " << a.value << " vs " << b.value;
  if (a.log.variable != b.log.variable) return ::testing::AssertionFailure() << "log variables differ";
  if (a.log.size() != b.log.size())
    return ::testing::AssertionFailure() << "log sizes differ: " << a.log.size() << " vs " << b.log.size();
  for (std::size_t i = 0; i < a.log.size(); ++i) {
    const RewriteStep& s = a.log.steps[i];
    const RewriteStep& t = b.log.steps[i];
    if (s.rule != t.rule || s.before != t.before || s.after != t.after || s.side_conditions != t.side_conditions)
      return ::testing::AssertionFailure() << "step " << i + 1 << " differs: " << s.rule << " vs " << t.rule;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tessaryn::testing_support
