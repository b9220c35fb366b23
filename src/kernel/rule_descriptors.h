// Names and node-kind masks of two rewrite rules of the simplifier.
//
// The rule engine asks each rule for its name and the mask of node kinds it
// applies to (one bit per kind: Add 1, Mul 2, Pow 4, ...). The two rules that
// bring exponentials into one shape for the limit code take theirs from here;
// the rewrite operations themselves live with the simplifier.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessaryn {

struct RuleDescriptor {
  std::string_view name;
  uint16_t kind_mask;
};

// exp(a)^n with an Integer n -> exp(n*a); applies to Pow nodes.
inline constexpr RuleDescriptor kExpPowRule{"exp_pow", 4};
// The exp factors of a product -> one exp of the sum; applies to Mul nodes.
inline constexpr RuleDescriptor kCollectExpRule{"collect_exp", 2};

}  // namespace tessaryn
