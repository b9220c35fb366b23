// The walking and building vocabulary of expressions.
//
// Every walk here but one visits each node of a shared graph once (a
// visited set); for_each_occurrence visits a node each time it occurs (for
// counts of occurrences, lists that keep repeats, tests for a second
// visit), under a cap. Each keeps its own stack (any depth is safe) and
// polls the budget every kPollNodes visits: on a refusal it stops at once
// and leaves the refusal in the thread's pending slot
// (budget::stop_requested), so the entry point reports the refusal instead
// of the walk's partial answer.
//
// Outcomes. A stop is its own outcome, never an answer: find_node answers
// Search::kFound, kAbsent or kStopped; for_each_node answers
// Walked::kComplete or kStopped; for_each_occurrence answers
// Occurrences::kComplete, kEnded, kStopped or kCapped; post_order_compute
// answers the value, nothing, or Stopped. A stopped outcome carries the
// budget's refusal (`stop()`, `Stopped::refusal`), which the caller returns
// as its own stop; no form folds a stop into an answer. Code that walks
// expressions uses these instead of a loop of its own; a loop stays written
// out only where it does something these cannot (a walk that rebuilds with
// a changing context, or one whose order of visits is part of its result).
//
// Children. A walk descends through a node's `ids()` (for a Pow the base,
// then the exponent; for a binder its variable as well) unless its descend
// callback says otherwise: a callback that answers bool keeps or stops the
// descent below a node, one that answers a list of ids descends into those
// ids only.
//
// Builders. neg, recip, sum_of and product_of go through the pool's
// canonical constructors (a sum of no terms is 0, of one term the term).
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/id_hash.h"
#include "kernel/pool.h"

namespace tessaryn::walk {

// Nodes visited between two polls of the budget.
inline constexpr std::uint32_t kPollNodes = 4096;

// The outcome of a search: a node was found, none is there, or the budget
// stopped the search before it could tell.
enum class Search : std::uint8_t { kAbsent, kFound, kStopped };
// The outcome of a walk that visits: every node was visited, or the budget
// stopped the walk (some nodes were not visited).
enum class Walked : std::uint8_t { kComplete, kStopped };

// A walk's outcome, one of the values of the enum E, with the budget's
// refusal when it is the stop kStop. It converts to E, so that it compares
// and switches as E does.
template <class E, E kStop>
class Outcome {
 public:
  Outcome(E value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  explicit Outcome(budget::BudgetError refusal) : value_(kStop), refusal_(std::move(refusal)) {}
  operator E() const noexcept { return value_; }  // NOLINT(google-explicit-constructor)
  // The refusal that stopped the walk; null for any other outcome.
  const budget::BudgetError* stop() const noexcept { return refusal_ ? &*refusal_ : nullptr; }

 private:
  E value_;
  std::optional<budget::BudgetError> refusal_;
};
using SearchOutcome = Outcome<Search, Search::kStopped>;
using WalkedOutcome = Outcome<Walked, Walked::kStopped>;

// The error of a computing walk that the budget stopped, with the refusal
// (also left in the thread's pending slot).
struct Stopped {
  budget::BudgetError refusal;
  friend bool operator==(const Stopped&, const Stopped&) = default;
};
// A computed value, nothing (a node's value was nothing), or Stopped.
template <class T>
using Computed = std::expected<std::optional<T>, Stopped>;

namespace detail {

// Counts visits and polls the budget every kPollNodes of them; true once
// the walk must stop, with the refusal in `refusal()`.
class Poll {
 public:
  bool stop() {
    if (++count_ < kPollNodes) return false;
    count_ = 0;
    budget::CheckResult r = budget::poll();
    if (r) return false;
    refusal_ = std::move(r.error());
    return true;
  }
  const budget::BudgetError& refusal() const { return *refusal_; }

 private:
  std::uint32_t count_ = 0;
  std::optional<budget::BudgetError> refusal_;
};

// Pushes the children that `descend` admits below `id` (last child first,
// so that the first child is visited first).
template <class Descend>
void push_admitted(ExprId id, const ExprData& n, Descend& descend, std::vector<ExprId>& stack) {
  using R = std::invoke_result_t<Descend&, ExprId, const ExprData&>;
  if constexpr (std::is_same_v<R, bool>) {
    if (!descend(id, n)) return;
    const auto ids = n.ids();
    for (std::size_t i = ids.size(); i-- > 0;) stack.push_back(ids[i]);
  } else {
    const auto kids = descend(id, n);
    for (auto it = std::rbegin(kids); it != std::rend(kids); ++it) stack.push_back(*it);
  }
}

}  // namespace detail

// Descends through every child.
struct AllChildren {
  bool operator()(ExprId, const ExprData&) const { return true; }
};

// Descends through the operands of Add, Mul, Pow and Func only: the
// arithmetic of an expression, without piecewise parts, predicates,
// binders or orders.
struct ArithmeticChildren {
  bool operator()(ExprId, const ExprData& n) const {
    const Kind k = n.kind();
    return k == Kind::Add || k == Kind::Mul || k == Kind::Pow || k == Kind::Func;
  }
};

// Descends as ExprPool::children lists children: the arithmetic operands
// and the argument of an order term O().
struct OperandChildren {
  bool operator()(ExprId id, const ExprData& n) const {
    return ArithmeticChildren{}(id, n) || n.kind() == Kind::BigO;
  }
};

// A node's children last first: the descent of walks whose order of visits
// fixes the order in which they intern new nodes (and so the order of
// commutative operands in what they build).
inline std::vector<ExprId> last_first(std::span<const ExprId> ids) { return {ids.rbegin(), ids.rend()}; }

// A bool descent policy whose admitted children are visited last first.
template <class Descend>
struct LastFirst {
  Descend admits{};
  std::vector<ExprId> operator()(ExprId id, const ExprData& n) const {
    return admits(id, n) ? last_first(n.ids()) : std::vector<ExprId>{};
  }
};

// Descends through the terms of a sum, the factors of a product and the
// base of a power only (not its exponent): the shape of a polynomial's
// expression.
struct TermsFactorsAndBases {
  std::span<const ExprId> operator()(ExprId, const ExprData& n) const {
    if (n.kind() == Kind::Add || n.kind() == Kind::Mul) return n.args();
    if (n.kind() == Kind::Pow) return n.ids().first(1);
    return {};
  }
};

// The arithmetic children with only the base of a power: the terms of a
// sum, the factors of a product, the arguments of a call.
struct ArithmeticBases {
  std::span<const ExprId> operator()(ExprId, const ExprData& n) const {
    if (n.kind() == Kind::Add || n.kind() == Kind::Mul || n.kind() == Kind::Func) return n.args();
    if (n.kind() == Kind::Pow) return n.ids().first(1);
    return {};
  }
};

// Whether some node reachable from `e` (through the children that
// `descend` admits) satisfies hit(id, node): kFound, kAbsent, or kStopped
// when the budget stops the search first. Pre-order, first child first.
template <class Hit, class Descend = AllChildren>
SearchOutcome find_node(ExprId e, const ExprPool& pool, Hit&& hit, Descend&& descend = {}) {
  absl::flat_hash_set<ExprId, ExprIdHash> seen;
  std::vector<ExprId> stack{e};
  detail::Poll poll;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (poll.stop()) return SearchOutcome(poll.refusal());
    const ExprData& n = pool.node(id);
    if (hit(id, n)) return Search::kFound;
    detail::push_admitted(id, n, descend, stack);
  }
  return Search::kAbsent;
}

// Calls visit(id, node) once for every node reachable from `e`, pre-order
// with the first child first. A visit that answers bool decides whether
// the walk descends below the node; a void visit always descends (through
// the children that `descend` admits). kStopped when the budget stopped
// the walk before every node was visited.
template <class Visit, class Descend = AllChildren>
WalkedOutcome for_each_node(ExprId e, const ExprPool& pool, Visit&& visit, Descend&& descend = {}) {
  absl::flat_hash_set<ExprId, ExprIdHash> seen;
  std::vector<ExprId> stack{e};
  detail::Poll poll;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (poll.stop()) return WalkedOutcome(poll.refusal());
    const ExprData& n = pool.node(id);
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, ExprId, const ExprData&>, bool>) {
      if (!visit(id, n)) continue;
    } else {
      visit(id, n);
    }
    detail::push_admitted(id, n, descend, stack);
  }
  return Walked::kComplete;
}

// What a visit of an occurrence walk asks for: descend below this
// occurrence, skip what is below it, or end the walk.
enum class Step : std::uint8_t { kDescend, kSkip, kEnd };
// The outcome of an occurrence walk: every occurrence was visited, a visit
// ended it (Step::kEnd), the budget stopped it, or it reached its cap.
enum class Occurrences : std::uint8_t { kComplete, kEnded, kStopped, kCapped };
using OccurrencesOutcome = Outcome<Occurrences, Occurrences::kStopped>;
// No cap on the visits of an occurrence walk: only the budget stops it.
inline constexpr std::uint64_t kNoOccurrenceCap = UINT64_MAX;

// Calls visit(id, node) for every occurrence of a node in the tree that `e`
// stands for: a node that k parents share, or that one parent lists k times,
// is visited k times, each time with what is below it. Pre-order, first
// child first, through the children that `descend` admits. A visit answers
// void (descend), bool (descend or not) or a Step. The tree of a shared
// graph can be exponentially larger than the graph: the budget is polled
// every kPollNodes visits, and the walk ends with kCapped rather than make
// a visit past the `cap`-th, so that a caller whose budget has no limit is
// still bounded.
template <class Visit, class Descend = AllChildren>
OccurrencesOutcome for_each_occurrence(ExprId e, const ExprPool& pool, std::uint64_t cap, Visit&& visit,
                                Descend&& descend = {}) {
  using R = std::invoke_result_t<Visit&, ExprId, const ExprData&>;
  std::vector<ExprId> stack{e};
  detail::Poll poll;
  std::uint64_t visits = 0;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (visits == cap) return Occurrences::kCapped;
    ++visits;
    if (poll.stop()) return OccurrencesOutcome(poll.refusal());
    const ExprData& n = pool.node(id);
    if constexpr (std::is_same_v<R, Step>) {
      const Step step = visit(id, n);
      if (step == Step::kEnd) return Occurrences::kEnded;
      if (step == Step::kSkip) continue;
    } else if constexpr (std::is_same_v<R, bool>) {
      if (!visit(id, n)) continue;
    } else {
      visit(id, n);
    }
    detail::push_admitted(id, n, descend, stack);
  }
  return Occurrences::kComplete;
}

template <class T>
using NodeMemo = absl::flat_hash_map<ExprId, T, ExprIdHash>;

// The value of `root` computed bottom-up: value(id, node, memo) is called
// once per node after the values of the children that `descend` admits are
// in `memo` (children not admitted get no value), and answers the node's
// value or nothing. The first nothing ends the walk with nothing; a budget
// stop ends it with Stopped. `memo` may hold values from an earlier walk of
// the same pool, which are used as they are.
template <class T, class Value, class Descend = AllChildren>
Computed<T> post_order_compute(ExprId root, const ExprPool& pool, NodeMemo<T>& memo, Value&& value,
                               Descend&& descend = {}) {
  if (auto it = memo.find(root); it != memo.end()) return std::optional<T>(it->second);
  // (node, children pushed)
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  std::vector<ExprId> kids;
  detail::Poll poll;
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    if (memo.contains(id)) {
      stack.pop_back();
      continue;
    }
    const ExprData& n = pool.node(id);
    if (!expanded) {
      if (poll.stop()) return std::unexpected(Stopped{poll.refusal()});
      stack.back().second = true;
      kids.clear();
      detail::push_admitted(id, n, descend, kids);
      for (ExprId c : kids)
        if (!memo.contains(c)) stack.push_back({c, false});
      continue;
    }
    stack.pop_back();
    std::optional<T> v = value(id, n, std::as_const(memo));
    if (!v) return std::optional<T>();
    memo.emplace(id, std::move(*v));
  }
  return std::optional<T>(memo.at(root));
}

// The same with a memo of its own.
template <class T, class Value, class Descend = AllChildren>
Computed<T> post_order_compute(ExprId root, const ExprPool& pool, Value&& value, Descend&& descend = {}) {
  NodeMemo<T> memo;
  return post_order_compute<T>(root, pool, memo, std::forward<Value>(value), std::forward<Descend>(descend));
}

// The symbols reachable from `e` through the children that `descend`
// admits, in first-seen pre-order (first child first), each once, without
// those for which skip(id, node) holds.
template <class Skip, class Descend = AllChildren>
std::vector<ExprId> symbols_if(ExprId e, const ExprPool& pool, Skip&& skip, Descend&& descend = {}) {
  std::vector<ExprId> out;
  for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& n) {
        if (n.kind() == Kind::Symbol && !skip(id, n)) out.push_back(id);
      },
      std::forward<Descend>(descend));
  return out;
}

// Every symbol reachable from `e`, in the same order.
template <class Descend = AllChildren>
std::vector<ExprId> symbols(ExprId e, const ExprPool& pool, Descend&& descend = {}) {
  return symbols_if(e, pool, [](ExprId, const ExprData&) { return false; }, std::forward<Descend>(descend));
}

// Appends to `out` the symbols of `e`'s arithmetic: those reachable through
// Add, Mul, Pow (base, then exponent) and Func arguments, in first-seen
// pre-order (first child first), without pi and I and without the symbols
// already in `out`. Nothing below another kind of node (a binder, a
// piecewise, a predicate, an order term) is looked at. It does not poll the
// budget: the list is always complete.
void append_arithmetic_symbols(ExprId e, const ExprPool& pool, std::vector<ExprId>& out);
// The symbols that occur free in `e` (ExprPool::contains_free), looked for
// below every kind of node, pi and I included, in ascending id order. A
// symbol met only as the variable of a Forall, Exists or RootSum or inside
// its scope is left out. A budget stop leaves the list partial and the
// refusal in the pending slot.
std::vector<ExprId> free_symbols_by_id(ExprId e, const ExprPool& pool);
// The names of every symbol reachable through Add, Mul, Pow and Func (pi
// and I included), sorted and without repeats.
std::vector<std::string> symbol_names(ExprId e, const ExprPool& pool);

// Whether `x` occurs free in `e` (ExprPool::contains_free).
inline bool depends_on(ExprId e, ExprId x, const ExprPool& pool) { return pool.contains_free(e, x); }

}  // namespace tessaryn::walk

namespace tessaryn::build {

// −e, 1/e, the sum and the product of a list (0 and 1 for an empty one).
inline ExprId neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer_i32(-1), e}); }
inline ExprId recip(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer_i32(-1)); }
inline ExprId sum_of(std::span<const ExprId> terms, ExprPool& pool) { return pool.add(terms); }
inline ExprId product_of(std::span<const ExprId> factors, ExprPool& pool) { return pool.mul(factors); }
inline ExprId sum_of(std::vector<ExprId> terms, ExprPool& pool) { return pool.add(std::move(terms)); }
inline ExprId product_of(std::vector<ExprId> factors, ExprPool& pool) { return pool.mul(std::move(factors)); }

// The value of an Integer node that fits a signed 64-bit integer; nothing
// for every other node.
std::optional<std::int64_t> small_integer(ExprId e, const ExprPool& pool);
// The same for a signed 32-bit integer.
std::optional<std::int32_t> small_int32(ExprId e, const ExprPool& pool);

}  // namespace tessaryn::build
