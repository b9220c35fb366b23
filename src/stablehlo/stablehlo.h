// StableHLO text of a scalar expression: an MLIR module with one function
// whose parameters are the inputs, every value a tensor<f64>. The text is
// written from templates (no MLIR library behind it).
//
// Every node is lowered once: a sub-expression shared in the DAG gets one
// SSA value, so the text stays linear in the number of distinct nodes.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::stablehlo {

// The module text; the empty text when some node cannot be lowered (a
// symbol that is not an input, a function without a StableHLO operation, a
// non-finite constant, a node kind without a numeric meaning). A function
// name that is not an MLIR symbol name ([A-Za-z_][A-Za-z0-9_$.]*) is
// refused with a message, so caller text never enters the module unchecked.
// The budget is polled once per node; a stop answers the empty text and
// leaves the refusal in the thread's pending slot.
std::expected<std::string, std::string> print_module(ExprId expr, std::span<const ExprId> inputs,
                                                     std::string_view fn_name, const ExprPool& pool);

// Why print_module_or_stop has no text: the function name's message, or the
// budget's stop.
using ModuleError = std::variant<std::string, budget::BudgetError>;

// print_module with the budget's stop as the error.
std::expected<std::string, ModuleError> print_module_or_stop(ExprId expr, std::span<const ExprId> inputs,
                                                             std::string_view fn_name, const ExprPool& pool);

// The decimal text of a constant: the shortest digits that read back,
// positional, with ".0" added when there is no point.
std::string constant_text(double x);

bool is_symbol_name(std::string_view name);

}  // namespace tessaryn::stablehlo
