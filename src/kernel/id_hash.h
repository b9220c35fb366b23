// The hash of expression ids, for the hash maps and sets keyed by ExprId.
#pragma once

#include <cstddef>

#include "kernel/pool.h"

namespace tessaryn {

// Multiplicative (Fibonacci) hashing: consecutive ids, the common case of
// the nodes of one expression, spread over the whole table.
struct ExprIdHash {
  std::size_t operator()(ExprId id) const noexcept { return id * 0x9e3779b97f4a7c15ULL; }
};

}  // namespace tessaryn
