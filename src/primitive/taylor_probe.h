// The question the registry's Taylor probe asks of validated numerics.
#pragma once

#include <optional>
#include <string>

#include "kernel/pool.h"

namespace tessaryn::primitive {

// Nothing when the expression can be bounded by Taylor models, otherwise a
// text naming the first construct without a rule.
std::optional<std::string> taylor_bounds_blocker(ExprId expr, const ExprPool& pool);

}  // namespace tessaryn::primitive
