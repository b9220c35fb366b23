/*
 * Turns an evaluation error into display text: the error supplies its catalogue code, and its kind
 * decides which payload fields fill the message. The pool is read only to name an unbound symbol.
 */
#include "eval/error_text.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::eval {

std::string error_message(const EvalError& error, const ExprPool& pool) {
  using error_catalog::format_message;
  using error_catalog::format_message_form;
  const std::string_view code = error.code();
  switch (error.kind) {
    case EvalErrorKind::UnboundSymbol: {
      // The membership test must come first, as the id may not belong to this pool. An id of some
      // other kind of node is reported by number too.
      if (pool.contains_id(error.symbol) && pool.kind(error.symbol) == Kind::Symbol) {
        return format_message(code, {pool.node(error.symbol).name()});
      }
      return format_message_form(code, "id", {error.symbol});
    }
    case EvalErrorKind::FloatInExactMode:
    case EvalErrorKind::NonIntegerExponent:
    case EvalErrorKind::ZeroToNegativePower:
    case EvalErrorKind::NotAPredicate:
    case EvalErrorKind::NonFinite:
    case EvalErrorKind::IntervalFailed: return format_message(code);
    case EvalErrorKind::UnknownFunction: return format_message(code, {error.text});
    case EvalErrorKind::Unsupported:
      // The word picks the code: branch_cut (011), the two exponent words
      // (012), anything else (006, which shows the word).
      if (error.text == "branch_cut" || error.text == "unrepresentable_exponent") return format_message(code);
      if (error.text == "exact_pow_overflow") return format_message_form(code, "bits");
      return format_message(code, {error.text});
    case EvalErrorKind::PredicateArity:
      // The arguments are the predicate's name, the count it takes and the count it got; a Not
      // with two operands uses the form "one" with 1 and 2.
      return format_message_form(code, error.expected == 1 ? "one" : "",
                                 {predicate_kind_name(static_cast<PredicateKind>(error.predicate_kind)),
                                  error.expected, error.actual});
  }
  // Reached by a kind that has no case above.
  return "evaluation failed";
}

}  // namespace tessaryn::eval
