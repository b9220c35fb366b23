// Whether the bounding entry points can bound an expression at all.
//
// The answer comes from running the real evaluator on a fixed probe box
// (every free symbol on [0.25, 0.5], order 1, 64 bits), so it cannot drift
// from what the entry points do. Only a missing rule (Unsupported) blocks;
// a domain violation or an overflow on the probe box does not, since other
// boxes may avoid it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::taylor {

// The evaluator's text for the first construct without a rule ("function
// `floor`", "function `atan2` with 2 arguments", "expression node ..."), or
// nothing when every construct has one. An expression without symbols is
// probed on a one-entry box whose variable is the expression itself.
std::optional<std::string> bounds_supported(ExprId expr, const ExprPool& pool);

// Every function name of the expression without a rule for its argument
// count (as the primitive registry's Taylor probe answers it), sorted by
// bytes, without repeats.
std::vector<std::string> unsupported_functions(ExprId expr, const ExprPool& pool);

// One walk (explicit stack, each node once): the Symbol ids, sorted
// ascending without repeats, and the (function name, argument count) pairs
// in the order met.
struct SymbolsAndCalls {
  std::vector<ExprId> symbols;
  std::vector<std::pair<std::string, uint32_t>> calls;
};
SymbolsAndCalls collect_symbols_and_calls(ExprId expr, const ExprPool& pool);

// Installs bounds_supported as the primitive registry's Taylor probe
// (startup calls it once).
void install_support_probe() noexcept;

}  // namespace tessaryn::taylor
