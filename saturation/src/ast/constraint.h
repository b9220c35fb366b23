// Sort constraints over the terms of lowered atoms, and the inference solver.
//
// Every argument position of every atom is a term (AtomArg; all occurrences
// of one variable, or of one literal, are one term). Each atom contributes
// constraints on the sorts of its terms; a fixed-point solver assigns one
// sort to every term or reports why none exists. Sorts are compared by name.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/command.h"
#include "ast/core.h"
#include "ast/type_error.h"
#include "ast/value.h"
#include "util/ordered_map.h"

namespace tessaryn::egraph {

class TypeRegistry;

// The assignment of sorts to terms. Assignments only grow while solving, so a
// "copy" is a mark in the journal of insertions; going back to a mark undoes
// the insertions made since, which keeps the copies of AllOf and OneOf cheap.
class SortAssignment {
 public:
  const SortRef* find(const AtomArg& t) const;
  // `t` must be unassigned.
  void insert(const AtomArg& t, SortRef s);
  std::size_t size() const noexcept { return journal_.size(); }

  std::size_t mark() const noexcept { return journal_.size(); }
  void rollback(std::size_t mark);
  std::vector<std::pair<AtomArg, SortRef>> changes_since(std::size_t mark) const;
  void reapply(std::vector<std::pair<AtomArg, SortRef>> changes);

 private:
  std::unordered_map<AtomArg, SortRef, AtomArgHash, AtomArgEq> map_;
  std::vector<AtomArg> journal_;
};

// Why an Unsatisfiable constraint cannot hold.
struct FailureCase {
  enum class Kind : std::uint8_t { ArityMismatch, FunctionMismatch };
  Kind kind = Kind::ArityMismatch;
  // ArityMismatch: the call (span, called name, all its terms with the result
  // last) and the number of terms the callee needs, result included.
  GenericAtom<Symbol, Symbol> atom;
  std::uint64_t expected = 0;
  // FunctionMismatch
  SortRef expected_output;
  std::vector<SortRef> expected_input;
  SortRef actual_output;
  std::vector<SortRef> actual_input;

  static FailureCase arity(Span span, Symbol name, std::vector<AtomArg> terms, std::uint64_t expected);
  static FailureCase function_mismatch(SortRef expected_output, std::vector<SortRef> expected_input,
                                       SortRef actual_output, std::vector<SortRef> actual_input);
  std::string debug() const;
};

struct SolveError {
  // Stopped: the check installed for the front end's loops (util/stop.h)
  // asked the solver to stop.
  enum class Kind : std::uint8_t { Inconsistent, Unassigned, NoAlternative, Impossible, Stopped };
  Kind kind = Kind::Unassigned;
  AtomArg term;                   // Inconsistent, Unassigned
  SortRef first, second;          // Inconsistent
  std::vector<SolveError> errors; // NoAlternative
  FailureCase failure;            // Impossible

  TypeError to_type_error() const;
};

class SolverConstraint {
 public:
  virtual ~SolverConstraint() = default;
  // Tries to make the assignment satisfy the constraint; true when it changed.
  virtual std::expected<bool, SolveError> update(SortAssignment& a) const = 0;
  virtual std::string describe() const = 0;
};
using ConstraintPtr = std::unique_ptr<SolverConstraint>;

ConstraintPtr make_same_sort(AtomArg x, AtomArg y);
ConstraintPtr make_has_sort(AtomArg x, SortRef s);
ConstraintPtr make_all_of(std::vector<ConstraintPtr> parts);
ConstraintPtr make_one_of(std::vector<ConstraintPtr> alternatives);
ConstraintPtr make_unsatisfiable(FailureCase c);

class InferenceProblem {
 public:
  // The query's constraints, then every term of every atom becomes required.
  std::expected<void, TypeError> add_query(const NameQuery& query, const TypeRegistry& reg);
  // The constraints of each core action; Let and LetArg require their variable.
  std::expected<void, TypeError> add_actions(const std::vector<NameCoreAction>& actions, const TypeRegistry& reg,
                                             NameGenerator& gen);
  // The variable must have the sort.
  void add_binding(Symbol name, const Span& span, SortRef sort);
  void add_constraint(ConstraintPtr c) { constraints_.push_back(std::move(c)); }
  void add_required(const AtomArg& t) { required_.insert(t); }

  // Runs the constraints to a fixed point, then requires the required terms.
  // Every few thousand constraint updates it asks the installed stop check
  // (util/stop.h) and gives up with a Stopped error when told to.
  std::expected<SortAssignment, SolveError> solve() const;

  const std::vector<ConstraintPtr>& constraints() const noexcept { return constraints_; }

 private:
  std::vector<ConstraintPtr> constraints_;
  OrderedSet<AtomArg, AtomArgHash, AtomArgEq> required_;
};

// The constraints of one call (argument terms, then the result term): the
// declared function's signature and each primitive's constraints, as one
// list (one alternative) or a OneOf of AllOfs; UnboundFunction when the name
// is neither a function nor a primitive.
std::expected<std::vector<ConstraintPtr>, TypeError> application_constraints(Symbol head,
                                                                            const std::vector<AtomArg>& terms,
                                                                            const Span& span,
                                                                            const TypeRegistry& reg);
// The constraint a literal or global term carries by itself (none for Var).
ConstraintPtr argument_constraints(const AtomArg& term, const TypeRegistry& reg);

}  // namespace tessaryn::egraph
