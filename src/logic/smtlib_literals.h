// The small pieces SMT-LIB terms are assembled from: the literals 0 and 1,
// integer literals (SMT-LIB has no negative numerals), the Int-to-Real
// conversion, and the n-ary application with its sort coercion and its
// non-linearity test. The term writer that calls them passes its term
// printer in; every printed term carries whether it is Real-sorted.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "kernel/walk.h"

namespace tessaryn::logic::smtlib {

struct Term {
  std::string text;
  bool is_real = false;
};

// The writer's state: conversions between Int and Real allowed (the logic
// has both sorts), and whether the formula has turned out non-linear.
struct WriterState {
  bool allow_conversions = false;
  bool nonlinear = false;
};

// The writer's error (its printer's); `stop` is the budget refusal when the
// budget stopped the writer.
struct WriteError {
  std::string message;
  std::optional<budget::BudgetError> stop;
};

using TermPrinter = std::function<std::expected<Term, WriteError>(ExprId)>;

std::string one_literal(bool real);
std::string zero_literal(bool real);
// "7", "(- 7)", the digits in full.
std::string integer_literal(const Integer& n);
std::string coerce_to_real(const WriterState& state, std::string text, bool term_is_real, bool context_wants_real);
// kFound when the term mentions a symbol (other than pi and the imaginary
// unit the writer treats as constants: every Symbol node counts), kStopped
// with the refusal (stop()) when the budget stops the search.
walk::SearchOutcome mentions_symbol(ExprId id, const ExprPool& pool);
// The text of the writer's error when the budget stops it.
inline constexpr std::string_view kExportStopped = "the export was stopped";
// "(op a b ...)"; with `track_nonlinear`, more than one operand mentioning a
// symbol marks the state non-linear. The first operand error is returned,
// or, when the budget stops the search for symbols, kExportStopped with the
// refusal as `stop`.
std::expected<Term, WriteError> nary_application(WriterState& state, std::string_view op,
                                                 std::span<const ExprId> operands, bool track_nonlinear,
                                                 const ExprPool& pool, const TermPrinter& print_term);

}  // namespace tessaryn::logic::smtlib
