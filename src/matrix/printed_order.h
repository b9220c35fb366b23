// The order of expressions by their printed text, for lists whose order must
// not depend on how the pool numbered their entries.
#pragma once

#include "kernel/pool.h"

namespace tessaryn::expr_order {

// a before b when a's plain text is smaller byte by byte (unsigned), a proper
// prefix first. Different expressions that print alike compare equal, so
// sorts that use it must be stable.
bool printed_less(const ExprPool& pool, ExprId a, ExprId b);

// printed_less as a comparison object that holds the pool, for std::sort and
// friends.
struct PrintedLess {
  const ExprPool* pool;
  bool operator()(ExprId a, ExprId b) const { return printed_less(*pool, a, b); }
};

}  // namespace tessaryn::expr_order
