// Reading positivity side conditions as hypotheses about named symbols, for
// the tactics of Lean certificates.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/assumption_fact.h"
#include "kernel/pool.h"

namespace tessaryn::lean {

// The names of the symbols, in list order, when every condition says that a
// Symbol node is positive; nothing as soon as one condition is of another
// kind or about another node. No conditions give no names. A subject id the
// pool never handed out panics "ExprPool: ExprId out of range".
std::optional<std::vector<std::string>> positive_symbol_names(std::span<const AssumptionFact> conditions,
                                                              const ExprPool& pool);

}  // namespace tessaryn::lean
