// Compiled queries and the plans of their generic-join runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ast/typed.h"
#include "engine/function.h"
#include "util/ordered_map.h"

namespace tessaryn::egraph::engine {

// An argument of a compiled atom: a variable (by name), a literal (with its
// value word) or a global reference (a broken invariant at run time).
struct QueryTerm {
  enum class Kind : std::uint8_t { Var, Literal, Global };
  Kind kind = Kind::Literal;
  Symbol var;
  Literal lit;
  Value value;
};

struct QueryAtom {
  bool is_function = false;
  std::uint32_t function = 0;  // position in the e-graph's function map
  Symbol name;                 // the function's or primitive's name
  std::shared_ptr<const SpecializedPrimitive> primitive;
  std::vector<QueryTerm> args;  // inputs, then the output
};

struct VarInfo {
  // Positions of the function atoms holding the variable, one per argument
  // occurrence, in query order.
  std::vector<std::uint32_t> occurences;
};

struct CompiledQuery {
  Query query;                  // the core query, for display
  std::vector<QueryAtom> atoms; // function and primitive atoms in query order
  std::vector<std::uint32_t> function_atoms;  // indices into atoms of the function atoms
  OrderedMap<Symbol, VarInfo> vars;  // slot order of the match tuple
  std::string debug() const;
};

// A test one row of an atom must pass: columns i and j equal (SameColumns)
// or column i holding a value (ColumnIs).
struct RowCheck {
  bool same_columns = false;
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  Value value;
};

// What every access to one function atom shares: the table, the timestamp
// window [lo, hi), the atom's own row checks and whether subsumed rows count.
struct AtomAccess {
  const Function* function = nullptr;
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  std::vector<RowCheck> checks;
  bool with_subsumed = false;
};

struct JoinVarInfo {
  std::vector<std::uint32_t> occurences;  // distinct atom positions, ascending
  std::uint64_t links = 0;
  std::uint64_t size_estimate = 0;
};

struct CallArg {
  bool is_var = false;
  std::uint32_t slot = 0;  // tuple slot of a variable
  Value value;             // a literal's word
};

struct JoinInstr {
  enum class Kind : std::uint8_t { Intersect, ConstrainConstant, Call };
  Kind kind = Kind::Intersect;
  // Intersect
  std::uint32_t value_idx = 0;
  Symbol variable;
  JoinVarInfo info;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> accesses;  // (atom, column), ascending by atom
  // ConstrainConstant
  std::uint32_t atom = 0;
  std::uint32_t column = 0;
  Value value;
  // Call
  const QueryAtom* call = nullptr;
  std::vector<CallArg> args;  // the inputs
  CallArg result;             // the last argument
  bool check = false;
};

struct JoinPlan {
  std::vector<JoinInstr> program;
  std::vector<Symbol> join_order;
  std::vector<std::optional<std::uint32_t>> first_columns;  // per function atom
  std::vector<AtomAccess> atoms;                            // per function atom
};

// The text of a program for the debug log.
std::string program_text(const JoinPlan& plan);

}  // namespace tessaryn::egraph::engine
