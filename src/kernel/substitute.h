// The substitution of ExprPool::substitute with the budget polled, for
// callers whose expressions and mappings may be large.
#pragma once

#include <optional>

#include "kernel/pool.h"

namespace tessaryn {

// ExprPool::substitute(expr, map), polling the budget every
// walk::kPollNodes nodes of the walk: nothing on a stop, with the refusal
// left in the thread's pending slot.
std::optional<ExprId> substitute_polled(ExprPool& pool, ExprId expr, const SubstMap& map);

}  // namespace tessaryn
