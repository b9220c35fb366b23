/*
 * Infers a sort for the terms of queries and actions by collecting constraints and solving them to
 * a fixpoint. InferenceProblem turns atoms and actions into constraints and notes which terms must
 * end up with a sort. Its solve then runs the constraints over one shared SortAssignment, pass
 * after pass, until a whole pass changes nothing. The assignment keeps a journal, so a failed or
 * undecided alternative can be undone without copying the map. Conflicts travel as SolveError and
 * become a TypeError only through to_type_error.
 */
#include "ast/constraint.h"

#include <fmt/format.h>

#include "ast/printer.h"
#include "ast/typecheck.h"
#include "util/internal_error.h"
#include "util/stop.h"
#include "util/text.h"

namespace tessaryn::egraph {

// ---- terms ----

std::size_t AtomArgHash::operator()(const AtomArg& t) const noexcept {
  // The kind is mixed in, so a variable and a global with the same symbol hash differently. The
  // span is left out, so one name written at two places hashes alike.
  std::size_t h = static_cast<std::size_t>(t.kind) * 0x9E3779B97F4A7C15ull;
  if (t.is_literal()) return h ^ hash_literal(t.lit);
  return h ^ (static_cast<std::size_t>(t.var.id()) * 0x517cc1b727220a95ull);
}

std::string atom_arg_debug(const AtomArg& t) {
  switch (t.kind) {
    case AtomArg::Kind::Var: return fmt::format("Var({}, {})", span_debug(t.span), t.var);
    case AtomArg::Kind::Literal: return fmt::format("Literal({}, {})", span_debug(t.span), literal_debug(t.lit));
    case AtomArg::Kind::Global: return fmt::format("Global({}, {})", span_debug(t.span), t.var);
  }
  return "";
}

// Variables and globals both become variable expressions here; the difference between them is
// lost, which is enough for the error values built in to_type_error.
ProgramExpr atom_arg_to_expr(const AtomArg& t) {
  if (t.is_literal()) return ProgramExpr::make_lit(t.span, t.lit);
  return ProgramExpr::make_var(t.span, t.var);
}

// ---- assignment ----

const SortRef* SortAssignment::find(const AtomArg& t) const {
  // Null means that nothing is known about the term yet, which the constraints treat as a reason
  // to assign or wait, not as a conflict.
  auto it = map_.find(t);
  return it == map_.end() ? nullptr : &it->second;
}

// A term gets its sort once and keeps it until a rollback; even a second insert of the same sort
// is an internal error, so constraints call find first. The journal must record each insert, since
// rollback and changes_since know of no others.
void SortAssignment::insert(const AtomArg& t, SortRef s) {
  if (!map_.emplace(t, std::move(s)).second) internal_error("a term was assigned a sort twice");
  journal_.push_back(t);
}

// A mark is a length of the journal. With mark 2 and five entries, the last three terms lose their
// sorts, newest first, and the first two stay.
void SortAssignment::rollback(std::size_t mark) {
  while (journal_.size() > mark) {
    map_.erase(journal_.back());
    journal_.pop_back();
  }
}

// Copies the terms and sorts out, so the list stays usable after the rollback that erases them
// from the map.
std::vector<std::pair<AtomArg, SortRef>> SortAssignment::changes_since(std::size_t mark) const {
  std::vector<std::pair<AtomArg, SortRef>> out;
  for (std::size_t i = mark; i < journal_.size(); ++i) out.emplace_back(journal_[i], map_.at(journal_[i]));
  return out;
}

// Goes through insert, so the terms must be unassigned again, which holds after a rollback to the
// mark the changes were taken from.
void SortAssignment::reapply(std::vector<std::pair<AtomArg, SortRef>> changes) {
  for (auto& [t, s] : changes) insert(t, std::move(s));
}

// ---- failure cases and errors ----

FailureCase FailureCase::arity(Span span, Symbol name, std::vector<AtomArg> terms, std::uint64_t expected) {
  // Here terms and expected both count the output term, which comes last; to_type_error takes it
  // off again.
  FailureCase c;
  c.kind = Kind::ArityMismatch;
  c.atom = GenericAtom<Symbol, Symbol>{std::move(span), name, std::move(terms)};
  c.expected = expected;
  return c;
}

FailureCase FailureCase::function_mismatch(SortRef expected_output, std::vector<SortRef> expected_input,
                                           SortRef actual_output, std::vector<SortRef> actual_input) {
  FailureCase c;
  c.kind = Kind::FunctionMismatch;
  c.expected_output = std::move(expected_output);
  c.expected_input = std::move(expected_input);
  c.actual_output = std::move(actual_output);
  c.actual_input = std::move(actual_input);
  return c;
}

// Only the fields belonging to kind are filled, so the kind decides what may be read; the second
// form dereferences both output sorts, which must therefore be set.
std::string FailureCase::debug() const {
  if (kind == Kind::ArityMismatch) {
    std::string args = join_texts(atom.args, ", ", atom_arg_debug, "[", "]");
    return fmt::format("ArityMismatch {{ atom: GenericAtom {{ span: {}, head: {}, args: {} }}, expected: {} }}",
                       span_debug(atom.span), atom.head, args, expected);
  }
  return fmt::format(
      "FunctionMismatch {{ expected_output: {}, expected_input: {}, actual_output: {}, actual_input: {} }}",
      expected_output->debug(), sorts_debug(expected_input), actual_output->debug(), sorts_debug(actual_input));
}

TypeError SolveError::to_type_error() const {
  switch (kind) {
    case Kind::Inconsistent: return TypeError::Mismatch{atom_arg_to_expr(term), first, second};
    case Kind::Unassigned: return TypeError::InferenceFailure{atom_arg_to_expr(term)};
    // Each alternative's own failure is converted recursively, so nested choices keep their full
    // tree of reasons.
    case Kind::NoAlternative: {
      TypeError::AllAlternativeFailed all;
      for (const SolveError& e : errors) all.errors.push_back(e.to_type_error());
      return all;
    }
    case Kind::Stopped: return TypeError::Stopped{};
    case Kind::Impossible:
      if (failure.kind == FailureCase::Kind::ArityMismatch) {
        std::vector<ProgramExpr> args;
        // Drops the last term, the output, which is not an argument of the call. A function of two
        // inputs called with three arguments has four terms and expected 3; the error shows three
        // arguments and says 2. Writing i + 1 keeps an empty list from wrapping around.
        for (std::size_t i = 0; i + 1 < failure.atom.args.size(); ++i)
          args.push_back(atom_arg_to_expr(failure.atom.args[i]));
        return TypeError::Arity{ProgramExpr::make_call(failure.atom.span, failure.atom.head, std::move(args)),
                                failure.expected == 0 ? 0 : failure.expected - 1};
      }
      return TypeError::FunctionTypeMismatch{failure.expected_output, failure.expected_input, failure.actual_output,
                                             failure.actual_input};
  }
  internal_error("unknown solve error");
}

// ---- constraints ----

namespace {

// "(c1 sep c2 ...)" of the constraints' descriptions.
std::string describe_all(const std::vector<ConstraintPtr>& cs, std::string_view sep) {
  return join_texts(cs, sep, [](const ConstraintPtr& c) { return c->describe(); }, "(", ")");
}

SolveError inconsistent(const AtomArg& t, SortRef first, SortRef second) {
  SolveError e;
  e.kind = SolveError::Kind::Inconsistent;
  e.term = t;
  e.first = std::move(first);
  e.second = std::move(second);
  return e;
}

// Passes a known sort from one side to the other, in either direction. As for all constraints
// here, update returns true if it assigned something, false if it learned nothing new, and an
// error on a conflict. With neither side known it returns false and waits for a later pass.
class SameSort final : public SolverConstraint {
 public:
  SameSort(AtomArg x, AtomArg y) : x_(std::move(x)), y_(std::move(y)) {}
  std::expected<bool, SolveError> update(SortAssignment& a) const override {
    const SortRef* px = a.find(x_);
    const SortRef* py = a.find(y_);
    if (px && !py) {
      // The sort is copied before the insert, because px points into the map that the insert
      // changes.
      SortRef s = *px;
      a.insert(y_, std::move(s));
      return true;
    }
    if (py && !px) {
      SortRef s = *py;
      a.insert(x_, std::move(s));
      return true;
    }
    if (px && py) {
      // Sorts are compared by name, not by pointer.
      if ((*px)->name() == (*py)->name()) return false;
      return std::unexpected(inconsistent(x_, *px, *py));
    }
    return false;
  }
  std::string describe() const override { return atom_arg_debug(x_) + " = " + atom_arg_debug(y_); }

 private:
  AtomArg x_, y_;
};

// Fixes the sort of one term. On a conflict the required sort is reported first and the one
// already assigned second, the reverse of which would swap the two in the mismatch error.
class HasSort final : public SolverConstraint {
 public:
  HasSort(AtomArg x, SortRef s) : x_(std::move(x)), s_(std::move(s)) {}
  std::expected<bool, SolveError> update(SortAssignment& a) const override {
    const SortRef* px = a.find(x_);
    if (!px) {
      a.insert(x_, s_);
      return true;
    }
    if ((*px)->name() == s_->name()) return false;
    return std::unexpected(inconsistent(x_, s_, *px));
  }
  std::string describe() const override { return atom_arg_debug(x_) + " = " + s_->debug(); }

 private:
  AtomArg x_;
  SortRef s_;
};

// All parts hold or none leaves a trace: when one fails, the assignments made by the earlier parts
// are rolled back. Parts run once, in order, and see what earlier ones assigned; anything that
// needs another round is left to the loop in solve.
class AllOf final : public SolverConstraint {
 public:
  explicit AllOf(std::vector<ConstraintPtr> parts) : parts_(std::move(parts)) {}
  std::expected<bool, SolveError> update(SortAssignment& a) const override {
    std::size_t mark = a.mark();
    bool changed = false;
    for (const ConstraintPtr& p : parts_) {
      auto r = p->update(a);
      if (!r) {
        a.rollback(mark);
        return std::unexpected(std::move(r.error()));
      }
      changed = changed || *r;
    }
    return changed;
  }
  std::string describe() const override { return describe_all(parts_, " /\\ "); }

 private:
  std::vector<ConstraintPtr> parts_;
};

// Takes effect only when exactly one alternative fits the current assignment. Suppose a name is
// overloaded for i64 and for f64: with no argument known both fit and nothing is assigned; once
// one argument is known to be f64, the i64 alternative fails and the other one fixes the remaining
// terms. If none fits, the errors of all are returned together.
class OneOf final : public SolverConstraint {
 public:
  explicit OneOf(std::vector<ConstraintPtr> alts) : alts_(std::move(alts)) {}
  std::expected<bool, SolveError> update(SortAssignment& a) const override {
    std::size_t mark = a.mark();
    std::vector<SolveError> errors;
    bool succeeded = false;
    bool changed = false;
    std::vector<std::pair<AtomArg, SortRef>> kept;
    for (const ConstraintPtr& alt : alts_) {
      auto r = alt->update(a);
      if (!r) {
        a.rollback(mark);
        errors.push_back(std::move(r.error()));
        continue;
      }
      if (succeeded) {
        // Ambiguous for now; later passes may decide it.
        a.rollback(mark);
        return false;
      }
      succeeded = true;
      changed = *r;
      // The assignments of the first fit are set aside and undone, so that the next alternative is
      // tried from the same starting state and not against this one's choices.
      if (changed) {
        kept = a.changes_since(mark);
        a.rollback(mark);
      }
    }
    if (!succeeded) {
      SolveError e;
      e.kind = SolveError::Kind::NoAlternative;
      e.errors = std::move(errors);
      return std::unexpected(std::move(e));
    }
    // Reached only with a single fit, whose assignments are now put back for good.
    if (changed) a.reapply(std::move(kept));
    return changed;
  }
  std::string describe() const override { return describe_all(alts_, " \\/ "); }

 private:
  std::vector<ConstraintPtr> alts_;
};

// Carries a failure found during generation into solving. Inside a OneOf it merely rules out its
// alternative; on its own it ends the solve with this case.
class Unsatisfiable final : public SolverConstraint {
 public:
  explicit Unsatisfiable(FailureCase c) : case_(std::move(c)) {}
  std::expected<bool, SolveError> update(SortAssignment&) const override {
    SolveError e;
    e.kind = SolveError::Kind::Impossible;
    e.failure = case_;
    return std::unexpected(std::move(e));
  }
  std::string describe() const override { return case_.debug(); }

 private:
  FailureCase case_;
};

}  // namespace

// The constraint classes are local to this file, so other code creates them through these
// functions.
ConstraintPtr make_same_sort(AtomArg x, AtomArg y) { return std::make_unique<SameSort>(std::move(x), std::move(y)); }
ConstraintPtr make_has_sort(AtomArg x, SortRef s) { return std::make_unique<HasSort>(std::move(x), std::move(s)); }
ConstraintPtr make_all_of(std::vector<ConstraintPtr> parts) { return std::make_unique<AllOf>(std::move(parts)); }
ConstraintPtr make_one_of(std::vector<ConstraintPtr> alts) { return std::make_unique<OneOf>(std::move(alts)); }
ConstraintPtr make_unsatisfiable(FailureCase c) { return std::make_unique<Unsatisfiable>(std::move(c)); }

// ---- generation ----

std::expected<std::vector<ConstraintPtr>, TypeError> application_constraints(Symbol head,
                                                                            const std::vector<AtomArg>& terms,
                                                                            const Span& span,
                                                                            const TypeRegistry& reg) {
  // Each entry is one possible meaning of head: at most one from the declared function and one per
  // primitive of that name. The terms are the arguments followed by the output, so a function of
  // two inputs needs three terms.
  std::vector<std::vector<ConstraintPtr>> alts;
  if (const FuncType* f = reg.lookup_function(head)) {
    std::vector<ConstraintPtr> alt;
    if (terms.size() == f->input.size() + 1) {
      for (std::size_t k = 0; k < f->input.size(); ++k) alt.push_back(make_has_sort(terms[k], f->input[k]));
      alt.push_back(make_has_sort(terms.back(), f->output));
    } else {
      // A wrong count is recorded as a constraint instead of returned at once, because a primitive
      // of the same name may still accept these terms.
      alt.push_back(make_unsatisfiable(FailureCase::arity(span, head, terms, f->input.size() + 1)));
    }
    alts.push_back(std::move(alt));
  }
  if (const std::vector<PrimitiveRef>* prims = reg.lookup_primitives(head)) {
    for (const PrimitiveRef& p : *prims) alts.push_back(p->type_constraint(span)->constraints_for(terms, reg));
  }
  if (alts.empty()) return std::unexpected(TypeError(TypeError::UnboundFunction{head, span}));
  // A single meaning is returned unwrapped, so its constraints act one by one and its conflict is
  // reported directly, not as a list of failed alternatives.
  if (alts.size() == 1) return std::move(alts.front());
  std::vector<ConstraintPtr> wrapped;
  // Each meaning is bundled in an AllOf, so OneOf accepts or rejects it as a whole.
  for (auto& alt : alts) wrapped.push_back(make_all_of(std::move(alt)));
  std::vector<ConstraintPtr> out;
  out.push_back(make_one_of(std::move(wrapped)));
  return out;
}

// A variable says nothing about its own sort and gives null, so callers test the result before
// storing it.
ConstraintPtr argument_constraints(const AtomArg& term, const TypeRegistry& reg) {
  switch (term.kind) {
    case AtomArg::Kind::Var: return nullptr;
    case AtomArg::Kind::Literal: return make_has_sort(term, reg.literal_sort(term.lit.kind));
    case AtomArg::Kind::Global: {
      SortRef s = reg.lookup_global(term.var);
      if (!s) internal_error("All global variables should be bound before type checking");
      return make_has_sort(term, std::move(s));
    }
  }
  return nullptr;
}

// Constraints already added stay in the problem when a later atom fails, while the required terms
// are added only after all atoms went through.
std::expected<void, TypeError> InferenceProblem::add_query(const NameQuery& query, const TypeRegistry& reg) {
  for (const NameAtom& atom : query.atoms) {
    if (atom.head.is_eq) {
      if (atom.args.size() != 2) internal_error("assertion failed: an equality atom has two arguments");
      // An equality fixes no sort by itself; it only ties its two sides, whichever becomes known
      // first.
      constraints_.push_back(make_same_sort(atom.args[0], atom.args[1]));
    } else {
      auto cs = application_constraints(atom.head.call, atom.args, atom.span, reg);
      if (!cs) return std::unexpected(std::move(cs.error()));
      for (ConstraintPtr& c : *cs) constraints_.push_back(std::move(c));
    }
    for (const AtomArg& t : atom.args)
      if (ConstraintPtr c = argument_constraints(t, reg)) constraints_.push_back(std::move(c));
  }
  // Every term of the query has to end up with a sort, or solve reports it as unassigned.
  for (const NameAtom& atom : query.atoms)
    for (const AtomArg& t : atom.args) required_.insert(t);
  return {};
}

// Only the variables bound by Let and LetArg become required here; the other actions just add
// constraints on their terms.
std::expected<void, TypeError> InferenceProblem::add_actions(const std::vector<NameCoreAction>& actions,
                                                             const TypeRegistry& reg, NameGenerator& gen) {
  using K = NameCoreAction::Kind;
  auto args_of = [&](const std::vector<AtomArg>& terms) {
    for (const AtomArg& t : terms)
      if (ConstraintPtr c = argument_constraints(t, reg)) constraints_.push_back(std::move(c));
  };
  auto application = [&](Symbol head, const std::vector<AtomArg>& terms, const Span& span) -> std::expected<void, TypeError> {
    auto cs = application_constraints(head, terms, span, reg);
    if (!cs) return std::unexpected(std::move(cs.error()));
    for (ConstraintPtr& c : *cs) constraints_.push_back(std::move(c));
    args_of(terms);
    return {};
  };
  for (const NameCoreAction& a : actions) {
    switch (a.kind) {
      // The bound variable takes the place of the output term: binding v to f applied to x and y
      // gives the terms x, y, v.
      case K::Let: {
        std::vector<AtomArg> terms = a.args;
        terms.push_back(AtomArg::make_var(a.span, a.var));
        auto r = application(a.head, terms, a.span);
        if (!r) return r;
        required_.insert(AtomArg::make_var(a.span, a.var));
        break;
      }
      case K::LetArg: {
        AtomArg v = AtomArg::make_var(a.span, a.var);
        constraints_.push_back(make_same_sort(v, a.t1));
        args_of({a.t1});
        required_.insert(v);
        break;
      }
      case K::Extract:
        // The terms' own constraints come first, so that a literal count of
        // another sort is reported as expected to be an i64.
        args_of({a.t1, a.t2});
        constraints_.push_back(make_has_sort(a.t2, reg.literal_sort(Literal::Kind::Int)));
        break;
      case K::Set: {
        std::vector<AtomArg> terms = a.args;
        terms.push_back(a.t1);
        auto r = application(a.head, terms, a.span);
        if (!r) return r;
        break;
      }
      // This action names no output, so a fresh variable fills the last place to make the count
      // fit. Being new each time, it does not tie two actions on the same function together, and
      // it is not required to get a sort.
      case K::Change: {
        std::vector<AtomArg> terms = a.args;
        terms.push_back(AtomArg::make_var(a.span, gen.fresh(a.head)));
        auto r = application(a.head, terms, a.span);
        if (!r) return r;
        break;
      }
      case K::Union:
        constraints_.push_back(make_same_sort(a.t1, a.t2));
        args_of({a.t1, a.t2});
        break;
      case K::Panic:
        break;
    }
  }
  return {};
}

// Both fixes the sort of a name and makes it required, for names whose sort the caller already
// knows.
void InferenceProblem::add_binding(Symbol name, const Span& span, SortRef sort) {
  AtomArg v = AtomArg::make_var(span, name);
  constraints_.push_back(make_has_sort(v, std::move(sort)));
  required_.insert(v);
}

// Returns the first error met, so the order in which constraints were added decides which conflict
// is reported.
std::expected<SortAssignment, SolveError> InferenceProblem::solve() const {
  // Updates between two questions to the stop check. A pass costs one update
  // per constraint and a problem may need as many passes as it has
  // constraints, so large problems run long.
  constexpr std::size_t kUpdatesPerStopCheck = 4096;
  std::size_t updates = 0;
  SortAssignment a;
  // This ends because each pass that reports a change leaves at least one more term assigned, and
  // the terms are finite in number.
  while (true) {
    bool changed = false;
    for (const ConstraintPtr& c : constraints_) {
      // The count runs across passes: with 100 constraints the first question comes during pass
      // 41, and a problem solved in fewer than 4096 updates never asks.
      if (++updates % kUpdatesPerStopCheck == 0 && stop_requested()) {
        SolveError e;
        e.kind = SolveError::Kind::Stopped;
        return std::unexpected(std::move(e));
      }
      auto r = c->update(a);
      if (!r) return std::unexpected(std::move(r.error()));
      changed = changed || *r;
    }
    if (!changed) break;
  }
  // A choice still open at the end is no error by itself; it shows up here only if it left a
  // required term without a sort.
  for (const AtomArg& t : required_) {
    if (!a.find(t)) {
      SolveError e;
      e.kind = SolveError::Kind::Unassigned;
      e.term = t;
      return std::unexpected(std::move(e));
    }
  }
  return a;
}

}  // namespace tessaryn::egraph
