// Satisfiability of predicate expressions: a propositional solver (Tseitin
// clauses, DPLL with two watched literals) for formulas over bare symbols,
// and an interval solver for conjunctions and disjunctions of one symbol
// against a rational literal. Every refusal, limit and budget stop is
// Undecided; Undecided never means unsatisfiable.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

struct SatVerdict {
  enum class Kind : uint8_t { Sat, Unsat, Undecided };
  Kind kind = Kind::Undecided;
  // Sat: symbol name to value text ("true"/"false", or a rational "p/q").
  std::vector<std::pair<std::string, std::string>> witness;
};

// Never fails. Budget stops (polled per decision and per distributed
// conjunction) give Undecided; the refusal stays in the thread's slot.
SatVerdict satisfiable(const ExprPool& pool, ExprId id);

// The interval witness step 1/10000.
Rational interval_witness_step();

}  // namespace tessaryn::logic
