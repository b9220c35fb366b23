// The rules of the default rule list and the operations they share.
//
// Default list, in order: flatten_mul, flatten_add, mul_zero, add_zero,
// mul_one, pow_zero, pow_one, const_fold, primitive_simplify, sqrt_integer,
// collect_add_terms, collect_mul_factors, canonical_order,
// distribute_neg_over_add, sqrt_of_even_power; with expansion switched on,
// expand_pow and expand_mul follow.
//
// Every rule builds new nodes only through the pool's constructors. Since
// ids grow in creation order and canonical operand order is id order, the
// order in which a rule creates nodes shows in later results; the rules keep
// a fixed creation order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/memory.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "simplify/rule.h"
#include "simplify/small_rational.h"

namespace tessaryn::rules {

// The default rule list (fifteen rules; seventeen with `config.expand`).
RuleList default_rules(const SimplifyConfig& config);

// The rule objects (process-wide, stateless).
const SimplifyRule& flatten_mul();
const SimplifyRule& flatten_add();
const SimplifyRule& mul_zero();
const SimplifyRule& add_zero();
const SimplifyRule& mul_one();
const SimplifyRule& pow_zero();
const SimplifyRule& pow_one();
const SimplifyRule& const_fold();
const SimplifyRule& primitive_simplify();
const SimplifyRule& sqrt_integer();
const SimplifyRule& collect_add_terms();
const SimplifyRule& collect_mul_factors();
const SimplifyRule& canonical_order();
const SimplifyRule& distribute_neg_over_add();
const SimplifyRule& sqrt_of_even_power();
const SimplifyRule& expand_pow();
const SimplifyRule& expand_mul();
// The exponential rules of the limit code: exp(u)^n -> exp(n*u), and the
// exponential factors of a product merged into one exp of a sum.
const SimplifyRule& exp_pow();
const SimplifyRule& collect_exp();

// The rule list of the limit code: the default list (without expansion)
// followed by exp_pow and collect_exp.
RuleList limit_rules();

// --- shared operations ------------------------------------------------------

// A term split into an exact coefficient (absent: 1; in machine words while
// it fits) and the rest.
struct SplitTerm {
  std::optional<CompactRational> coefficient;
  ExprId rest = 0;
  // Whether build_term(coefficient, rest) gives the term back (its id):
  // true unless the split changed the term's form (two numeric factors, a
  // factor 1, a nested product, factors out of canonical order).
  bool rebuilds_itself = false;
  ExprId term = 0;  // the term split
};

// Integer n -> (n, 1); Rational q -> (q, 1) when rationals are allowed, else
// (absent, term); a Mul with at least one Integer (or, when allowed,
// Rational) operand -> (product of those, the other operands: 1 when none,
// the operand when one, their product otherwise -- interned now, even if
// the caller then declines); anything else -> (absent, term). Floats are
// never coefficients.
SplitTerm split_coefficient(ExprId term, ExprPool& pool, bool allow_rational);

// What split_coefficient gives without the coefficient's value: the rest
// (interned as split_coefficient interns it), whether there is a
// coefficient, and whether it is zero.
struct SplitShape {
  ExprId rest = 0;
  bool has_coefficient = false;
  bool zero = false;
  bool rebuilds_itself = false;  // as in SplitTerm
};
SplitShape split_shape(ExprId term, ExprPool& pool, bool allow_rational);
// split_coefficient of a term whose shape (split_shape with the same flag)
// is known: the shape's rest, with the coefficient read off the term.
SplitTerm split_coefficient(ExprId term, const SplitShape& shape, ExprPool& pool, bool allow_rational);

// A memo of the rests of split terms for the runs of the rule engine on the
// calling thread. While a scope is active, split_shape and split_coefficient
// answer a term of `pool` seen before from the memo instead of interning its
// rest again. The answer is the same: a rest, once interned, stays in the
// pool, and interning it again would only find it. Scopes nest (LIFO, one
// thread); a thread without one (a stack segment, a worker of a parallel
// driver) computes every split afresh.
class SplitMemoScope {
 public:
  explicit SplitMemoScope(const ExprPool& pool);
  ~SplitMemoScope();
  SplitMemoScope(const SplitMemoScope&) = delete;
  SplitMemoScope& operator=(const SplitMemoScope&) = delete;
  struct Memo;

 private:
  std::unique_ptr<Memo> memo_;
  Memo* saved_;
};

// rest == 1 -> the number; coefficient == 1 -> rest; otherwise the number
// (interned first) times rest.
ExprId build_term(const CompactRational& coefficient, ExprId rest, ExprPool& pool);
inline ExprId build_term(const Rational& coefficient, ExprId rest, ExprPool& pool) {
  return build_term(CompactRational(coefficient), rest, pool);
}

// A power whose base is the Integer 0 and whose exponent is a negative
// Integer or negative Rational.
bool is_pole_power(const ExprPool& pool, ExprId id);

// The node is the Integer `value`. A small value is answered from the
// pool's table of small Integers, without reading the node's entry.
bool is_large_integer_value(const ExprPool& pool, ExprId id, long value);
inline bool is_integer_value(const ExprPool& pool, ExprId id, long value) {
  if (value >= -ExprPool::kSmallIntegers && value <= ExprPool::kSmallIntegers) return pool.is_small_integer(id, value);
  return is_large_integer_value(pool, id, value);
}

// The bit budget of the numbers the simplifier forms by folding: a power
// q^k is formed when |k| times the larger bit length of q's parts is within
// it, a product of numbers when the bit lengths of their numerators, and
// those of their denominators, each add up to at most it. One GMP
// multiplication of larger operands cannot be stopped by the budget, and
// products of products double in size at each step.
inline constexpr uint64_t kNumberBitBudget = 65536;

// The bit lengths of an Integer or Rational node's numerator and denominator
// (a numerator 0 has bit length 0, a denominator 1 bit length 1).
std::pair<uint64_t, uint64_t> number_bits(const ExprPool& pool, ExprId id);

// |exponent| * max(bit length of q's numerator, of its denominator) <=
// kNumberBitBudget.
bool power_within_bit_budget(const Rational& q, uint64_t exponent);

// Whether the node is Mul[-1, I] (exactly these two operands, either order).
bool is_negative_imaginary_unit(const ExprPool& pool, ExprId id);

// Sign-free tests with a depth budget (false once the budget is used up).
bool is_real_expr(const ExprPool& pool, ExprId id, int budget);
bool is_nonnegative_expr(const ExprPool& pool, ExprId id, int budget);

// --- wide loops -------------------------------------------------------------

// A rule's loop with one independent item per operand of a very wide sum or
// product (splitting off coefficients, building the collected terms) may run
// on the thread pool. The fork-join driver installs a runner for the threads
// of its run; the sequential engine and the level-scheduled driver fix the
// order in which nodes are created and install none. Below kWideLoopItems
// items, without a runner, or under a creation gate (kernel/pool.h) the
// loop runs in index order on the calling thread.
inline constexpr std::size_t kWideLoopItems = 1024;

class WideLoopRunner {
 public:
  // Calls body(ctx, i) once for every i in [0, n), in any order, on any of
  // the run's threads; returns when all calls have returned.
  virtual void run(std::size_t n, void* ctx, void (*body)(void*, std::size_t)) const = 0;

 protected:
  ~WideLoopRunner() = default;
};
// The calling thread's runner (nullptr: none).
const WideLoopRunner* wide_loop_runner() noexcept;
// Installs `runner` on the calling thread for its scope (nullptr for none);
// scopes nest in LIFO order on one thread.
class WideLoopScope {
 public:
  explicit WideLoopScope(const WideLoopRunner* runner) noexcept;
  ~WideLoopScope();
  WideLoopScope(const WideLoopScope&) = delete;
  WideLoopScope& operator=(const WideLoopScope&) = delete;

 private:
  const WideLoopRunner* saved_;
};

// f(i) for every i in [0, n): on the installed runner when the loop has at
// least `min_items` items (a loop over parts of a wide list passes a smaller
// bound) and no creation gate is set, else in order on this thread.
template <class F>
void for_each_index(std::size_t n, F&& f, std::size_t min_items = kWideLoopItems) {
  const WideLoopRunner* runner = n >= min_items ? wide_loop_runner() : nullptr;
  if (runner == nullptr || creation_gate() != nullptr) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  using Fn = std::remove_reference_t<F>;
  runner->run(n, const_cast<void*>(static_cast<const void*>(&f)),
              [](void* ctx, std::size_t i) { (*static_cast<Fn*>(ctx))(i); });
}

// The chunks of a wide loop: f(chunk, begin, end) for the kWideChunks
// consecutive ranges that split [0, n), on the runner as for_each_index
// does; a short list or a thread without a runner makes one call,
// f(0, 0, n). For the scans of a wide list that keep one result per chunk.
inline constexpr std::size_t kWideChunks = 16;
template <class F>
void for_each_chunk(std::size_t n, F&& f) {
  if (n < kWideLoopItems || wide_loop_runner() == nullptr || creation_gate() != nullptr) {
    f(std::size_t{0}, std::size_t{0}, n);
    return;
  }
  for_each_index(
      kWideChunks, [&](std::size_t c) { f(c, c * n / kWideChunks, (c + 1) * n / kWideChunks); }, 1);
}

// for_each_chunk, with any chunk the runner left undone (its loop cancelled
// because another task of the run failed) run afterwards on the calling
// thread, with the same bounds: f sees every index of [0, n) exactly once.
template <class F>
void for_each_chunk_fully(std::size_t n, F&& f) {
  std::array<std::size_t, kWideChunks> done{};  // the items of each chunk run
  for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
    f(c, begin, end);
    done[c] = end - begin;
  });
  std::size_t total = 0;
  for (std::size_t d : done) total += d;
  if (total == n) return;
  // Only the runner's chunks can be left undone (one call on this thread
  // covers the whole range).
  for (std::size_t c = 0; c < kWideChunks; ++c) {
    const std::size_t begin = c * n / kWideChunks, end = (c + 1) * n / kWideChunks;
    if (done[c] == 0 && begin < end) f(c, begin, end);
  }
}

// Whether pred(i) holds for some i in [0, n): a scan in the chunks of
// for_each_chunk_fully, each chunk stopping at its first hit.
template <class Pred>
bool any_index_wide(std::size_t n, Pred&& pred) {
  std::array<char, kWideChunks> found{};
  for_each_chunk_fully(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (pred(i)) {
        found[c] = 1;
        return;
      }
    }
  });
  return std::find(found.begin(), found.end(), 1) != found.end();
}

// The n value-initialised elements of a wide loop's per-item results,
// constructed and destroyed on the runner, in the chunks of for_each_chunk.
// A std::vector of them would be constructed and destroyed on the calling
// thread alone; when its memory was last written on the run's other
// threads (a buffer freed and taken again), that walk alone fetches every
// line of it from their caches in turn. A chunk the runner leaves undone
// (its loop cancelled because another task of the run failed) is done on
// the calling thread, so every element is constructed and destroyed
// exactly once. T's default constructor and destructor must not throw.
template <class T>
class WideArray {
  static_assert(std::is_nothrow_default_constructible_v<T> && std::is_nothrow_destructible_v<T>);

 public:
  explicit WideArray(std::size_t n) : data_(std::allocator<T>().allocate(n)), size_(n) {
    populate_for_write(data_, n * sizeof(T));
    in_chunks([this](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) std::construct_at(data_ + i);
    });
  }
  ~WideArray() {
    in_chunks([this](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) std::destroy_at(data_ + i);
    });
    std::allocator<T>().deallocate(data_, size_);
  }
  WideArray(const WideArray&) = delete;
  WideArray& operator=(const WideArray&) = delete;

  std::size_t size() const noexcept { return size_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  std::span<T> span() noexcept { return {data_, size_}; }
  std::span<const T> span() const noexcept { return {data_, size_}; }

 private:
  // f(begin, end) over ranges that cover [0, size_) once.
  template <class F>
  void in_chunks(F&& f) noexcept {
    for_each_chunk_fully(size_, [&](std::size_t, std::size_t begin, std::size_t end) { f(begin, end); });
  }

  T* data_;
  std::size_t size_;
};

// A stable partition of the indices [0, n) by bucket, in the chunks of
// for_each_chunk: every chunk counts its indices per bucket, then hands each
// index to place(position, i) at its bucket's next free position after
// those of the chunks before it, so a bucket lists its indices in
// ascending order. bucket_of(i) must be below `buckets` (at most 256).
// Returns the buckets' first positions and, last, n.
template <class BucketOf, class Place>
std::vector<std::size_t> partition_wide(std::size_t n, std::size_t buckets, BucketOf&& bucket_of, Place&& place) {
  std::vector<uint8_t> bucket(n);
  std::vector<std::size_t> at(kWideChunks * buckets, 0);
  for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      bucket[i] = static_cast<uint8_t>(bucket_of(i));
      ++at[c * buckets + bucket[i]];
    }
  });
  std::vector<std::size_t> first(buckets + 1, 0);
  std::size_t next = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    first[b] = next;
    for (std::size_t c = 0; c < kWideChunks; ++c) {
      const std::size_t count = at[c * buckets + b];
      at[c * buckets + b] = next;
      next += count;
    }
  }
  first[buckets] = next;
  for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) place(at[c * buckets + bucket[i]]++, i);
  });
  return first;
}

// Sorts `ids` ascending. A list of kWideLoopItems ids or more, on a thread
// with a runner and no creation gate, is scattered into ranges of values
// and the ranges are sorted on the runner.
void sort_ids_wide(std::span<ExprId> ids);

// pool.add(operands) for kind Add, pool.mul(operands) for kind Mul: the same
// node. A wide list on a thread with a runner (as for_each_index) has its
// nested sums (products) spliced and its ids sorted on the runner, so the
// pool is handed a flat list in order; a product with a factor that does
// not commute, a nested node that is not flat, or a short list goes to the
// pool's constructor as it is.
ExprId sum_or_product_wide(ExprPool& pool, Kind kind, std::span<const ExprId> operands);

// --- expansion admission ---------------------------------------------------

// The most products one expand_pow or expand_mul step builds as expression
// nodes: (m terms)^e for a power, the product of the operand counts of the
// sums for a full distribution. Powers above the exponent 4 keep the
// tighter bound of 4096 products.
inline constexpr uint64_t kMaxRuleExpansionTerms = uint64_t{1} << 20;
inline constexpr uint64_t kMaxRulePowerTerms = 4096;

// Whether a rule may build `products` new product nodes now: within
// `limit`, and, from 4096 products on, admitted by the calling thread's
// budget (the bytes the nodes take, then the full poll). A refusal of the
// budget -- its byte limit, cancel flag, deadline, steps -- is the answer,
// which the expansion rules answer as their stop (recorded in the thread's
// pending slot as well, as a poll records its refusal); only a size the
// process cannot hold is declined (false) as the expansion limit.
std::expected<bool, budget::BudgetError> rule_expansion_admitted(uint64_t products, uint64_t limit);

// --- expansion-limit events -------------------------------------------------

// A power (or product) left unexpanded because its expansion would be too
// large. Events are kept per pool: an id means something only in its pool.
struct ExpandLimitEvent {
  const ExprPool* pool = nullptr;
  ExprId node = 0;
  uint32_t exponent = 0;  // 1 for a product
  uint64_t terms = 0;     // operands of the base sum (factors of a product)
  bool product = false;
};

// The events of one simplifier run (or of a thread outside any run): at most
// 64, never two for the same (pool, node). Stack segments and worker threads
// that work for a run record into the run's sink (simplify/ambient.h), so a
// run sees every event of its own work, and only those.
class EventSink {
 public:
  static constexpr std::size_t kMaxEvents = 64;
  void record(const ExpandLimitEvent& e);
  // Removes and returns the events of `pool`, in recorded order.
  std::vector<ExpandLimitEvent> take(const ExprPool& pool);
  void clear();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ExpandLimitEvent> events_;
};

// The sink the calling thread records into: the innermost installed one,
// else the thread's own. Panics "expansion-limit events accessed during
// thread teardown" after the thread's own sink is gone.
EventSink& current_event_sink();
// Installs a sink on the calling thread for its scope (nested scopes in LIFO
// order, on one thread). Passing nullptr restores the thread's own sink.
class EventSinkScope {
 public:
  explicit EventSinkScope(EventSink* sink) noexcept;
  ~EventSinkScope();
  EventSinkScope(const EventSinkScope&) = delete;
  EventSinkScope& operator=(const EventSinkScope&) = delete;

 private:
  EventSink* saved_;
};
// The installed sink, nullptr when the thread records into its own.
EventSink* installed_event_sink() noexcept;

// Records an event in the current sink (dropped when 64 are held or the
// node is already there).
void record_expand_limit(const ExprPool& pool, ExprId node, uint32_t exponent, uint64_t terms, bool product = false);
// Empties the current sink.
void clear_expand_limit_events();
// Takes the current sink's events of `pool`, in recorded order, as steps
// named "expand_pow_limit_reached" (a power) or "expand_mul_limit_reached"
// (a product) with before = after = the node.
std::vector<RewriteStep> take_expand_limit_steps(const ExprPool& pool);
// The steps of a list of events, as above.
std::vector<RewriteStep> expand_limit_steps(const std::vector<ExpandLimitEvent>& events);
// With `flag` set, takes the current sink's events of `pool` as steps (as
// take_expand_limit_steps does, so the sink holds none of them afterwards)
// and appends them after `steps`; without it, `steps` comes back unchanged
// and the sink is not touched.
std::vector<RewriteStep> append_expand_limit_steps(std::vector<RewriteStep> steps, bool flag,
                                                   const ExprPool& pool);

}  // namespace tessaryn::rules

namespace tessaryn::const_fold {

// The constant-folding rewrite of one node (the apply of `const_fold`).
RuleOutcome fold_node(ExprId node, ExprPool& pool);
// conjugate(id) when immediate: a number is its own conjugate and
// conjugate(conjugate(y)) is y.
std::optional<ExprId> conjugate_fold(ExprId id, const ExprPool& pool);
// Some id of the list mentions infinity or a non-finite float.
bool mentions_non_finite(std::span<const ExprId> ids, const ExprPool& pool);

}  // namespace tessaryn::const_fold
