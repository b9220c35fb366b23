#include "eval/error_text.h"

#include <fmt/format.h>

namespace tessaryn::eval {

std::string error_message(const EvalError& error, const ExprPool& pool) {
  switch (error.kind) {
    case EvalErrorKind::UnboundSymbol: {
      if (pool.contains_id(error.symbol) && pool.kind(error.symbol) == Kind::Symbol) {
        return fmt::format("unbound symbol '{}'", pool.node(error.symbol).name());
      }
      return fmt::format("unbound symbol (expression id {})", error.symbol);
    }
    case EvalErrorKind::FloatInExactMode:
      return "float literal in exact mode";
    case EvalErrorKind::NonIntegerExponent:
      return "exact mode needs an integer literal as exponent";
    case EvalErrorKind::ZeroToNegativePower:
      return "0 raised to a negative power";
    case EvalErrorKind::UnknownFunction:
      return fmt::format("function '{}' has no value in this evaluation mode", error.text);
    case EvalErrorKind::Unsupported:
      if (error.text == "branch_cut") return "the value lies on a principal branch cut";
      if (error.text == "unrepresentable_exponent") {
        return "the exact integer exponent is too large for a complex power";
      }
      if (error.text == "exact_pow_overflow") return "the exact power would exceed 2^24 bits";
      return fmt::format("expression form not evaluable in this mode: {}", error.text);
    case EvalErrorKind::PredicateArity:
      return fmt::format("predicate {} takes {} argument{}, got {}",
                         predicate_kind_name(static_cast<PredicateKind>(error.predicate_kind)), error.expected,
                         error.expected == 1 ? "" : "s", error.actual);
    case EvalErrorKind::NotAPredicate:
      return "condition is not a predicate";
    case EvalErrorKind::NonFinite:
      return "result is not finite";
    case EvalErrorKind::IntervalFailed:
      return "interval evaluation failed";
  }
  return "evaluation failed";
}

}  // namespace tessaryn::eval
