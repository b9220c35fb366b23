/*
 * Builds SMT-LIB term text bottom-up: an application prints its operands through the caller's
 * printer, then joins them under one sort, Real as soon as one operand is Real. The writer state
 * outlives each call: its conversion flag is only read here, its non-linear flag only raised.
 */
#include "logic/smtlib_literals.h"
#include "kernel/walk.h"

#include <absl/container/flat_hash_set.h>

#include <vector>

namespace tessaryn::logic::smtlib {

std::string one_literal(bool real) { return real ? "(to_real 1)" : "1"; }
std::string zero_literal(bool real) { return real ? "(to_real 0)" : "0"; }

std::string integer_literal(const Integer& n) {
  if (n.sign() < 0) return "(- " + n.abs().to_string() + ")";
  return n.to_string();
}

// With conversions off, an Int term in a Real context keeps its text unchanged.
std::string coerce_to_real(const WriterState& state, std::string text, bool term_is_real, bool context_wants_real) {
  if (context_wants_real && !term_is_real && state.allow_conversions) return "(to_real " + text + ")";
  return text;
}

walk::SearchOutcome mentions_symbol(ExprId id, const ExprPool& pool) {
  return walk::find_node(id, pool, [](ExprId, const ExprData& n) { return n.kind() == Kind::Symbol; });
}

std::expected<Term, WriteError> nary_application(WriterState& state, std::string_view op,
                                                 std::span<const ExprId> operands, bool track_nonlinear,
                                                 const ExprPool& pool, const TermPrinter& print_term) {
  if (track_nonlinear) {
    // Counts operands, not distinct symbols: x times x gives 2 and raises the flag, 2 times x
    // gives 1 and leaves it as it was.
    int with_symbols = 0;
    for (ExprId o : operands) {
      const walk::SearchOutcome s = mentions_symbol(o, pool);
      if (const budget::BudgetError* stop = s.stop()) return std::unexpected(WriteError{std::string(kExportStopped), *stop});
      with_symbols += s == walk::Search::kFound;
    }
    if (with_symbols > 1) state.nonlinear = true;
  }
  // Joining waits until every operand is printed, because a later Real operand also converts
  // earlier Int ones: with conversions allowed, + over 1 and a Real x becomes (+ (to_real 1) x).
  std::vector<Term> printed;
  bool real = false;
  for (ExprId o : operands) {
    auto t = print_term(o);
    if (!t) return std::unexpected(std::move(t.error()));
    real = real || t->is_real;
    printed.push_back(std::move(*t));
  }
  std::string s = "(" + std::string(op);
  for (Term& t : printed) s += " " + coerce_to_real(state, std::move(t.text), t.is_real, real);
  return Term{s + ")", real};
}

}  // namespace tessaryn::logic::smtlib
