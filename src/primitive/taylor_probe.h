// The question the registry's Taylor probe asks of validated numerics.
//
// Validated numerics sits above the primitives, so it installs its support
// probe here at start-up (see startup/startup.h); asking before that is a
// broken invariant.
#pragma once

#include <optional>
#include <string>

#include "kernel/pool.h"

namespace tessaryn::primitive {

// Nothing when the expression can be bounded by Taylor models, otherwise a
// text naming the first construct without a rule.
std::optional<std::string> taylor_bounds_blocker(ExprId expr, const ExprPool& pool);

using TaylorBoundsProbe = std::optional<std::string> (*)(ExprId expr, const ExprPool& pool);
void install_taylor_bounds_probe(TaylorBoundsProbe probe) noexcept;

}  // namespace tessaryn::primitive
