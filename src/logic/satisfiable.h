// The folder src/logic holds satisfiability of predicate expressions (the propositional DPLL solver
// with watched literals, the one-symbol interval solver), the SMT-LIB 2 writer (`SmtError`) with
// its literals and applications.
//
// Satisfiability of predicate expressions: a propositional solver (Tseitin
// clauses, DPLL with two watched literals) for formulas over bare symbols,
// and an interval solver for conjunctions and disjunctions of one symbol
// against a rational literal. The interval solver honours the symbols'
// domains (an Integer symbol takes integer values, a Positive one positive
// values, and so on); a witness value always lies in its symbol's domain,
// and a Complex symbol in an order atom is Undecided. Every refusal and
// limit is Undecided, a budget stop is Stopped (with the refusal); neither
// ever means unsatisfiable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::logic {

inline constexpr uint32_t SAT_MAX_NODES = 4096;
inline constexpr uint32_t SAT_MAX_SYMBOLS = 64;
inline constexpr uint32_t SAT_MAX_VARIABLES = 4160;
inline constexpr uint64_t SAT_MAX_DECISIONS = 2000000;
// The number of alternatives the interval solver keeps while it distributes
// conjunctions over disjunctions; more gives Undecided.
inline constexpr std::size_t SAT_MAX_ALTERNATIVES = 4096;

// A model: symbol name to value text ("true"/"false", or a rational "p/q").
using Model = std::map<std::string, std::string>;

struct SatVerdict {
  enum class Kind : uint8_t { Sat, Unsat, Undecided, Stopped };
  Kind kind = Kind::Undecided;
  // Sat: the model found (empty when the formula has no symbols).
  Model witness;
  // Stopped: the budget refusal that ended the search.
  std::optional<budget::BudgetError> stop;

  static SatVerdict stopped(budget::BudgetError refusal) { return SatVerdict{Kind::Stopped, {}, std::move(refusal)}; }
  // The budget refusal of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return stop ? &*stop : nullptr; }
};

// The indices begin, begin + 1, ..., end - 1 of two parallel lists.
struct IndexRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// For each index of `range`, in order, inserts (names[i], "true" or "false"
// by values[i]) into `map`; a name already present takes the new value, so a
// repeated name keeps its last occurrence. An empty range leaves the map
// unchanged; a range past either list is a broken invariant.
void model_to_strings(std::span<const std::string_view> names, std::span<const bool> values, IndexRange range,
                      Model& map);

// Never fails. A budget stop (polled per decision and per distributed
// conjunction) gives Stopped, carrying the refusal (which poll() also
// records in the thread's slot).
SatVerdict satisfiable(const ExprPool& pool, ExprId id);

// The interval witness step 1/10000.
Rational interval_witness_step();

}  // namespace tessaryn::logic
