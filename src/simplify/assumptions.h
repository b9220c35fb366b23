// What is assumed about expressions: explicit assumption sets, the
// per-thread stack of ambient assumptions, the facts that symbol domains
// imply, and the sign and realness queries that read them.
//
// Two ways in. An `AssumptionContext` is an explicit set of predicates
// (x > 0, y != 0, ...) grown one refinement at a time, each tested for
// consistency with the ones before; the positive and non-zero facts it
// implies authorise conditional rewrites. The ambient stack holds, per
// thread, frames of predicates of one pool each (push_context/pop_context);
// every query on that thread sees them, and so do the stack segments and
// workers that carry a run's per-thread state (simplify/ambient.h).
//
// Signs. `known_sign` answers negative, zero, positive or unknown. A definite
// answer is a promise for every admissible value of the symbols (their
// domains and the assumptions in force): the expression is then defined
// there, real, and of that sign. Anything not established that way is
// unknown: a square root or cube root of a negative quantity, exp and cosh of
// a possibly complex argument, 0 to a negative or zero power, a zero factor
// beside a factor that may be infinite or undefined. The only exception is
// the symbol "∞" (domain Positive), which counts as positive by itself and
// as a factor beside definite finite factors; sums, powers and functions
// that mention a non-finite value are unknown.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "simplify/assumption_fact.h"
#include "simplify/rule.h"

namespace tessaryn {

// The sign code of sign inference and the limit engine. Unknown is 255, not
// 3: test for it by comparing with kSignUnknown.
using Sign = uint8_t;
inline constexpr Sign kSignNegative = 0;
inline constexpr Sign kSignZero = 1;
inline constexpr Sign kSignPositive = 2;
inline constexpr Sign kSignUnknown = 255;

namespace assumptions {

// --- the ambient stack --------------------------------------------------------

// One frame: a copy of an assumption set's predicates and the identity of
// the pool they belong to.
struct Frame {
  std::vector<ExprId> predicates;
  const ExprPool* pool = nullptr;
};
// The frames visible on a thread, innermost last. A view is immutable: push
// and pop replace the thread's view, so a reader (or a segment that adopted
// the view) keeps a consistent list for its whole walk.
using FrameList = std::vector<Frame>;
using StackView = std::shared_ptr<const FrameList>;

// Pushes a new innermost frame (a copy of the ids) on the calling thread.
void push_context(std::span<const ExprId> predicates, const ExprPool& pool);
// Removes the innermost frame; nothing when there is none.
void pop_context();
// The calling thread's frames (never null). Panics "the assumption stack
// was accessed during thread teardown" once the thread's stack is gone.
StackView current_view();
// Makes `view` the calling thread's frames for its scope (a segment or
// worker working for the thread that took the view).
class AdoptView {
 public:
  explicit AdoptView(StackView view);
  ~AdoptView();
  AdoptView(const AdoptView&) = delete;
  AdoptView& operator=(const AdoptView&) = delete;

 private:
  StackView saved_;
};
// Number of frames visible on the calling thread.
std::size_t frame_count();

// Pops the innermost frame when dropped (the Python-side assumption scope
// owns one).
class ContextScope {
 public:
  ContextScope() noexcept = default;
  ~ContextScope() { pop_context(); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
};

// --- queries ---------------------------------------------------------------------

// The sign of `expr` (see the top of this file). `depth` is the recursion
// depth (callers pass 0); past depth 24 the answer is unknown.
Sign known_sign(ExprId expr, const ExprPool& pool, uint32_t depth = 0);
// The same, with `facts` in force beside the ambient frames and the symbol
// domains: Positive(s) and InDomain(s, Positive) make s positive, and a
// NonZero fact makes s non-zero where that decides a sign (an even power).
Sign known_sign_under(ExprId expr, const ExprPool& pool, std::span<const AssumptionFact> facts);

// Whether `expr` is defined and real for every admissible value of its
// symbols. Functions count as real-valued only when listed (sin, cos, atan,
// sinh, cosh, tanh, asinh, exp, erf, erfc, abs, floor, ceil, round, sign of
// a real argument; sqrt of a non-negative and log of a positive one); any
// other function (lambert_w, gamma, ...) is not known to be real.
bool is_real(ExprId expr, const ExprPool& pool);
bool is_real_under(ExprId expr, const ExprPool& pool, std::span<const AssumptionFact> facts);

// The sign that predicate `pred` gives `subject`: p is `subject` compared
// with a number c (either side): x > c with c >= 0, x >= c with c > 0 and
// 0 < x ... positive; x < c with c <= 0, x <= c with c < 0 ... negative;
// x = c the sign of c; And: the first definite answer of its conjuncts;
// anything else unknown.
Sign sign_from_predicate(ExprId pred, ExprId subject, const ExprPool& pool);
// An Integer 0 or a Rational equal to 0 (a Float zero is not).
bool is_zero_number(ExprId id, const ExprPool& pool);
// The equalities symbol = number (Integer, Rational or Float, either side,
// also inside conjunctions) of every frame of `pool`, outermost first.
std::vector<std::pair<ExprId, ExprId>> active_facts(const ExprPool& pool);
// The facts a predicate implies: Positive(x) for 0 < x, x > 0 and x > c,
// x >= c with a positive c (and mirrored); NonZero for x != 0; the facts of
// the conjuncts of an And, in order; nothing else.
std::vector<AssumptionFact> facts_from_predicate(ExprId pred, const ExprPool& pool);
// The facts of every predicate of every frame of `pool` on the calling
// thread, outermost first, without duplicates.
std::vector<AssumptionFact> ambient_facts(const ExprPool& pool);

// Appends `fact` unless an equal fact is there.
void append_fact(std::vector<AssumptionFact>& facts, const AssumptionFact& fact);

// --- admissible values -------------------------------------------------------------

// Whether the doubles of `assignment` are admissible values of their symbols,
// for the numeric probes that bind parameters to sample values: each value
// lies in its symbol's domain (Integer: an integer; Positive: > 0;
// NonNegative: >= 0; NonZero: ≠ 0; Real and Complex: any finite real), and
// no predicate of an ambient frame of `pool` on the calling thread that
// mentions assigned symbols and no other symbol (pi aside) is false at the
// values. A predicate that also mentions unassigned symbols, or that cannot
// be evaluated, rules nothing out.
bool admissible_assignment(std::span<const std::pair<ExprId, double>> assignment, const ExprPool& pool);
// admissible_assignment answering the budget's refusal when it stops the
// walk or the evaluation of an ambient predicate (the refusal also recorded,
// as the walk's poll records it). The plain form answers true then: a
// predicate it cannot look at rules nothing out.
std::expected<bool, budget::BudgetError> admissible_assignment_or_stop(
    std::span<const std::pair<ExprId, double>> assignment, const ExprPool& pool);
// The same for one symbol.
bool admissible_value(ExprId s, double v, const ExprPool& pool);

// --- domain facts ------------------------------------------------------------------

// The state of the walk collect_domain_facts.
struct DomainFactWalk {
  const ExprPool& pool;
  std::vector<AssumptionFact>& facts;
  std::vector<ExprId> stack;
  std::unordered_set<ExprId> visited;
};
// One step of the walk: a node without the pool's domain-fact flag is
// skipped whole; a Symbol of domain NonZero appends NonZero(symbol), one of
// domain Positive Positive(symbol) then NonZero(symbol), each unless present;
// a compound node seen for the first time pushes its children (the last one
// pushed is visited first).
void domain_fact_step(ExprId node, DomainFactWalk& walk);
// Appends the facts implied by the domains of the symbols of `expr` to
// `facts` (no duplicates). Iterative.
void collect_domain_facts(ExprId expr, const ExprPool& pool, std::vector<AssumptionFact>& facts);

// --- assumption sets ------------------------------------------------------------------

struct AssumptionContext {
  std::vector<ExprId> predicates;       // in order of assertion
  std::vector<AssumptionFact> facts;    // derived, without duplicates

  // Adds `predicate` unless it contradicts the predicates asserted so far;
  // true (and the context unchanged) on a contradiction. Undecided questions
  // are no contradiction.
  bool refine(ExprId predicate, ExprPool& pool);
  // The default rules under the context's facts and the facts of the
  // expression's symbol domains, at most 100 passes, without expansion; a
  // stop of the run is the error value.
  std::expected<Derived, budget::BudgetError> simplify_or_stop(ExprId expr, ExprPool& pool) const;
};

// Whether the conjunction of `predicates` is certainly unsatisfiable over
// the reals: a subject compared with numbers (and restricted by its symbol
// domain, integrality included) whose constraints leave no value, a literal
// False, or a comparison of two numbers that fails. Anything it cannot
// decide counts as satisfiable.
bool certainly_unsatisfiable(std::span<const ExprId> predicates, const ExprPool& pool);

// The error of a contradicting refinement: "E-SIMPLIFY-001", whose message
// is the code's form in the error catalogue.
struct AssumptionError {
  static constexpr std::string_view kCode = "E-SIMPLIFY-001";
  static constexpr std::string_view kRemediation =
      "remove the conflicting refinement or create a separate Assumptions(pool)";
};

}  // namespace assumptions
}  // namespace tessaryn
