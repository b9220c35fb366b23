#include "simplify/parallel.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/spin_rw_mutex.h>
#include <tbb/task_group.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/id_hash.h"
#include "kernel/memory.h"
#include "kernel/stack_guard.h"
#include "simplify/ambient.h"
#include "simplify/assumptions.h"
#include "simplify/colored.h"
#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::simplify {

namespace {
std::atomic<uint64_t> g_forks{0};
}  // namespace

int worker_count() { return tbb::this_task_arena::max_concurrency(); }

uint64_t fork_count() noexcept { return g_forks.load(std::memory_order_relaxed); }

std::size_t memo_shard_count() {
  static const std::size_t count = [] {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    return std::bit_ceil(static_cast<std::size_t>(hw) * 16);
  }();
  return count;
}

}  // namespace tessaryn::simplify

namespace tessaryn {

namespace {

using Steps = std::vector<RewriteStep>;
constexpr std::string_view kRewriteLimitStep = "rewrite_limit_reached";
constexpr int kMaxFactRounds = 4;

// The stop state of one run, shared by every thread working for it. The
// first budget refusal met by any of them is kept and answered as the run's
// stop at the end (finish); from the first stop on, every
// worker returns as soon as it polls.
class alignas(64) SharedControl {
 public:
  bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
  // A stop without a refusal (the per-node rewrite cap).
  void stop() noexcept { stopped_.store(true, std::memory_order_release); }
  void record(const budget::BudgetError& e) {
    {
      std::lock_guard lock(mutex_);
      if (!refusal_) refusal_ = e;
    }
    stop();
  }
  // True when the run must end: a stop already made (a rule's stop among
  // them, recorded where the rule answered it), a refusal pending in this
  // thread's slot (left by the caller before the run, or recorded by a poll
  // of a rule's inner computation, which the rule also answers), or a
  // failing budget check (one step of the shared frame).
  bool poll() {
    if (stopped()) return true;
    if (std::optional<budget::BudgetError> r = budget::take_refusal()) {
      record(*r);
      return true;
    }
    budget::CheckResult c = budget::check();
    if (c) return false;
    record(c.error());
    return true;
  }
  // Moves a refusal left in this thread's slot into the run; called when a
  // task or a segment ends, so that no worker keeps a refusal of this run.
  void collect_slot() {
    if (std::optional<budget::BudgetError> r = budget::take_refusal()) record(*r);
  }
  // On the calling thread, after the run: answers the run's refusal (the
  // first one kept), which also stays in the thread's pending slot as a
  // poll leaves it.
  std::optional<budget::BudgetError> finish() {
    std::lock_guard lock(mutex_);
    if (refusal_) budget::record_refusal(*refusal_);
    return refusal_;
  }

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::optional<budget::BudgetError> refusal_;
};

// The rules, with the list of those each node kind admits (in list order),
// shared read-only by every worker.
struct alignas(64) SharedRules {
  RuleList rules;
  std::array<std::span<const SimplifyRule* const>, kKindCount> by_kind;
  uint16_t any_mask = 0;  // the kinds some rule applies to
  explicit SharedRules(RuleList r) : rules(std::move(r)) {
    for (const SimplifyRule* rule : rules) any_mask |= rule->kind_mask();
    std::array<std::vector<const SimplifyRule*>, kKindCount> lists;
    std::size_t total = 0;
    for (int k = 0; k < kKindCount; ++k) {
      append_rules_for_kind(rules, static_cast<Kind>(k), lists[static_cast<std::size_t>(k)]);
      total += lists[static_cast<std::size_t>(k)].size();
    }
    const std::size_t lines = (total * sizeof(const SimplifyRule*) + sizeof(Line) - 1) / sizeof(Line);
    table_.reset(new Line[std::max<std::size_t>(1, lines)]);
    auto* at = reinterpret_cast<const SimplifyRule**>(table_.get());
    for (int k = 0; k < kKindCount; ++k) {
      const std::vector<const SimplifyRule*>& l = lists[static_cast<std::size_t>(k)];
      std::copy(l.begin(), l.end(), at);
      by_kind[static_cast<std::size_t>(k)] = std::span<const SimplifyRule* const>(at, l.size());
      at += l.size();
    }
  }

 private:
  // The lists of all kinds in one block of whole cache lines, which every
  // worker reads at every node: a list in a heap block of its own would
  // share its line with whatever the allocator put beside it, and a thread
  // writing there would take the line from all the others.
  struct alignas(64) Line {
    unsigned char bytes[64];
  };
  std::unique_ptr<Line[]> table_;
};

// The nodes on which every rule of a run was tried and declined: rules are
// functions of the node (and of what the pool holds, which only grows: what
// a declining rule interned is found again), and every worker of the run
// has its state, so they decline there again, on any thread, and such a
// node is not offered to them a second time in the run. One byte per id,
// shared by the run's threads: a node declined on one thread is passed over
// on all of them (a pass meets the results of the last pass on other
// threads than those that made them). A byte, not a bit: a mark is a plain
// store, with no read-modify-write, and a cache line covers 64 ids, so the
// threads, which make their nodes in blocks of ids of their own, seldom
// write one line. The bytes lie in pages of 2^12 ids (4 KiB), found
// through a table of 256 tables per 2^24 ids and a table of 16 pages per
// 2^16 ids; tables and pages are made on first use and installed by
// compare-and-swap, so a small run makes about 6 KiB of them. A
// reader that misses a mark just made only tries the rules once more, so
// the marks need no ordering, only the pointers do.
class alignas(64) DeclinedNodes {
 public:
  DeclinedNodes() = default;
  ~DeclinedNodes() {
    for (void* m : tables_) {
      if (m == nullptr) continue;
      void** mid = static_cast<void**>(m);
      for (std::size_t i = 0; i < kFanout; ++i) {
        if (mid[i] == nullptr) continue;
        void** leaf = static_cast<void**>(mid[i]);
        for (std::size_t k = 0; k < kLeafFanout; ++k) std::free(leaf[k]);
        std::free(leaf);
      }
      std::free(mid);
    }
  }
  DeclinedNodes(const DeclinedNodes&) = delete;
  DeclinedNodes& operator=(const DeclinedNodes&) = delete;

  bool contains(ExprId id) const noexcept {
    void* mid = link(tables_[id >> 24]).load(std::memory_order_acquire);
    if (mid == nullptr) return false;
    void* leaf = link(static_cast<void**>(mid)[(id >> 16) & (kFanout - 1)]).load(std::memory_order_acquire);
    if (leaf == nullptr) return false;
    const void* page =
        link(static_cast<void**>(leaf)[(id >> kPageBits) & (kLeafFanout - 1)]).load(std::memory_order_acquire);
    if (page == nullptr) return false;
    return std::atomic_ref<const uint8_t>(static_cast<const uint8_t*>(page)[id & (kPageIds - 1)]).load(
               std::memory_order_relaxed) != 0;
  }
  // Marks `id`; without memory for its tables or page it stays unmarked
  // (the rules are then tried again when the node comes back).
  void insert(ExprId id) noexcept {
    void* mid = made(tables_[id >> 24], kFanout * sizeof(void*));
    if (mid == nullptr) return;
    void* leaf = made(static_cast<void**>(mid)[(id >> 16) & (kFanout - 1)], kLeafFanout * sizeof(void*));
    if (leaf == nullptr) return;
    void* page = made(static_cast<void**>(leaf)[(id >> kPageBits) & (kLeafFanout - 1)], kPageIds);
    if (page == nullptr) return;
    std::atomic_ref<uint8_t> mark(static_cast<uint8_t*>(page)[id & (kPageIds - 1)]);
    // Most marks are new; a mark already made is not written again.
    if (mark.load(std::memory_order_relaxed) == 0) mark.store(1, std::memory_order_relaxed);
  }

 private:
  static constexpr std::size_t kFanout = 256;
  static constexpr unsigned kPageBits = 12;
  static constexpr std::size_t kPageIds = std::size_t{1} << kPageBits;
  static constexpr std::size_t kLeafFanout = std::size_t{1} << (16 - kPageBits);
  // Pointers are read and written through atomic_ref only (none of them is
  // const: a look-up reads the same pointers an insertion sets).
  static std::atomic_ref<void*> link(void* const& p) noexcept {
    return std::atomic_ref<void*>(const_cast<void*&>(p));
  }
  // The block `p` points to, zeroed and installed first when there is none.
  static void* made(void*& p, std::size_t bytes) noexcept {
    void* have = link(p).load(std::memory_order_acquire);
    if (have != nullptr) return have;
    // Whole cache lines of their own: the tables are read at every node on
    // every thread, and must not share a line with what another thread
    // writes.
    const std::size_t rounded = (bytes + 63) / 64 * 64;
    void* fresh = std::aligned_alloc(64, rounded);
    if (fresh == nullptr) return nullptr;
    std::memset(fresh, 0, rounded);
    if (link(p).compare_exchange_strong(have, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
      return fresh;
    std::free(fresh);  // another thread installed one (now in `have`)
    return have;
  }
  // One table per 2^24 ids, of 256 tables per 2^16 ids, of 16 pages.
  std::array<void*, kFanout> tables_{};
};

// The rules at one node until none applies: after every rewrite the list
// starts again at its first rule. Polls after every rewrite; stops the run
// with a "rewrite_limit_reached" step after kMaxRewritesPerNode rewrites,
// and with the refusal a rule answers when its inner computation stopped.
// With a set of declined nodes, the nodes every rule declined are
// remembered there and passed over afterwards.
ExprId apply_rules_at_node(ExprId node, ExprPool& pool, const SharedRules& sr, SharedControl& ctl, Steps& steps,
                           DeclinedNodes* declined = nullptr) {
  ExprId current = node;
  uint32_t rewrites = 0;
  while (!ctl.stopped()) {
    if (declined != nullptr && declined->contains(current)) break;
    bool applied = false;
    for (const SimplifyRule* rule : sr.by_kind[static_cast<std::size_t>(pool.kind(current))]) {
      RuleOutcome app = rule->apply(current, pool);
      if (app.declined()) continue;
      if (app.stopped()) [[unlikely]] {
        // The rule's inner computation stopped: so does the run, with that
        // refusal.
        ctl.record(app.stop());
        break;
      }
      for (RewriteStep& s : app->steps) steps.push_back(std::move(s));
      current = app->result;
      applied = true;
      break;
    }
    if (!applied) {
      if (declined != nullptr && !ctl.stopped()) declined->insert(current);
      break;
    }
    if (++rewrites >= rules::kMaxRewritesPerNode) {
      steps.push_back(RewriteStep{kRewriteLimitStep, current, current, {}});
      ctl.stop();
      break;
    }
    if (ctl.poll()) break;
  }
  return current;
}

// The node rebuilt from its children's new ids (`child(c)` gives the new id
// of child c): sums and products through the pool's canonical constructors
// when an operand changed or the operands are out of id order, other kinds
// interned with the new children when one changed. The children are those
// the engine rewrites: operands, base and exponent, branch values and the
// default, a quantifier's body, the BigO argument.
template <class Child>
ExprId rebuild_with(ExprId node, ExprPool& pool, Child&& child) {
  const ExprData& n = pool.node(node);
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul: {
      auto args = n.args();
      std::vector<ExprId> out;
      out.reserve(args.size());
      bool changed = false;
      for (ExprId a : args) {
        const ExprId r = child(a);
        changed |= r != a;
        out.push_back(r);
      }
      if (!changed && std::is_sorted(args.begin(), args.end())) return node;
      return n.kind() == Kind::Add ? pool.add(std::move(out)) : pool.mul(std::move(out));
    }
    case Kind::Pow: {
      const ExprId b = n.base(), e = n.exp();
      const ExprId nb = child(b);
      const ExprId ne = child(e);
      if (nb == b && ne == e) return node;
      return pool.pow(nb, ne);
    }
    case Kind::Func:
    case Kind::Predicate: {
      std::vector<ExprId> out;
      out.reserve(n.args().size());
      bool changed = false;
      for (ExprId a : n.args()) {
        const ExprId r = child(a);
        changed |= r != a;
        out.push_back(r);
      }
      if (!changed) return node;
      return pool.intern(n.with_ids(IdVec(out)));
    }
    case Kind::Piecewise: {
      std::vector<ExprId> ids(n.ids().begin(), n.ids().end());
      bool changed = false;
      for (std::size_t i = 0; i < n.branch_count(); ++i) {
        const ExprId v = n.value(i);
        const ExprId r = child(v);
        changed |= r != v;
        ids[2 * i + 1] = r;
      }
      const ExprId d = n.default_value();
      const ExprId rd = child(d);
      changed |= rd != d;
      ids.back() = rd;
      if (!changed) return node;
      return pool.intern(n.with_ids(IdVec(ids)));
    }
    case Kind::Forall:
    case Kind::Exists: {
      const ExprId v = n.var(), b = n.body();
      const ExprId rb = child(b);
      if (rb == b) return node;
      return pool.intern(n.with_ids(IdVec{v, rb}));
    }
    case Kind::BigO: {
      const ExprId a = n.arg();
      const ExprId r = child(a);
      if (r == a) return node;
      return pool.big_o(r);
    }
    default:
      return node;
  }
}

// Calls f(c) for every child the rewrite visits, in the order rebuild_with
// visits them.
template <class F>
void for_each_rewritten_child(const ExprData& n, F&& f) {
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul:
    case Kind::Func:
    case Kind::Predicate:
      for (ExprId a : n.args()) f(a);
      return;
    case Kind::Pow:
      f(n.base());
      f(n.exp());
      return;
    case Kind::Piecewise:
      for (std::size_t i = 0; i < n.branch_count(); ++i) f(n.value(i));
      f(n.default_value());
      return;
    case Kind::Forall:
    case Kind::Exists:
      f(n.body());
      return;
    case Kind::BigO:
      f(n.arg());
      return;
    default:
      return;
  }
}

// The run whose state the calling thread has adopted for the chunk it is
// working on (nullptr outside any chunk).
thread_local const simplify::AmbientSnapshot* t_adopted = nullptr;

// Runs body(begin, end) on the chunks [begin, end) of [0, n), as tasks of
// the thread pool; each chunk of work adopts the run's state and hands a
// refusal left in its thread's slot to the run. A thread already working on
// a chunk of the same run (a nested fork) has the run's state and keeps it:
// adopting costs a few thread-local writes.
template <class Body>
void parallel_chunks(std::size_t n, const simplify::AmbientSnapshot& snap, SharedControl& ctl, Body&& body,
                     bool count_fork = true) {
  if (count_fork) simplify::g_forks.fetch_add(1, std::memory_order_relaxed);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    if (t_adopted == &snap) {
      body(r.begin(), r.end());
      return;
    }
    const simplify::AmbientSnapshot* saved = t_adopted;
    struct Restore {
      const simplify::AmbientSnapshot* saved;
      ~Restore() { t_adopted = saved; }
    } restore{saved};
    simplify::AdoptAmbient adopt(snap);
    t_adopted = &snap;
    body(r.begin(), r.end());
    ctl.collect_slot();
  });
}

// Runs body(i) for i in [0, n), in chunks as parallel_chunks does.
template <class Body>
void parallel_indices(std::size_t n, const simplify::AmbientSnapshot& snap, SharedControl& ctl, Body&& body,
                      bool count_fork = true) {
  parallel_chunks(
      n, snap, ctl,
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i) body(i);
      },
      count_fork);
}

// The fact stage after the passes, as the engine runs it: the facts in
// force (the config's, the thread's assumption frames for the pool, the
// value's symbol domains); with any, up to four rounds of the
// fact-conditioned rebuild, each followed by the passes again when the
// rebuild changed the value.
template <class RunPasses>
ExprId fact_stage(ExprId current, ExprPool& pool, const SimplifyConfig& config, SharedControl& ctl, Steps& log,
                  RunPasses&& run_passes) {
  if (ctl.stopped()) return current;
  std::vector<AssumptionFact> facts;
  for (const AssumptionFact& f : config.facts) assumptions::append_fact(facts, f);
  for (const AssumptionFact& f : assumptions::ambient_facts(pool)) assumptions::append_fact(facts, f);
  assumptions::collect_domain_facts(current, pool, facts);
  for (int round = 0; round < kMaxFactRounds && !facts.empty() && !ctl.stopped(); ++round) {
    poly_expand::RebuildResult r = poly_expand::colored_rebuild(current, pool, facts);
    for (RewriteStep& s : r.steps) log.push_back(std::move(s));
    if (r.stop) ctl.record(*r.stop);
    if (r.value == current || ctl.stopped()) {
      current = r.value;
      break;
    }
    current = r.value;
    const ExprId rebuilt = current;
    current = run_passes(current);
    if (current == rebuilt) break;
  }
  return current;
}

// Appends the step lists of `parts`, in order, to `steps`. Large lists are
// moved into place by the thread pool (each part to its own offset), so a
// sum of many operands does not concatenate its operands' steps on one
// thread.
void append_parts(Steps& steps, std::vector<Steps>& parts) {
  const std::size_t start = steps.size();
  std::vector<std::size_t> offset(parts.size() + 1, start);
  for (std::size_t i = 0; i < parts.size(); ++i) offset[i + 1] = offset[i] + parts[i].size();
  const std::size_t added = offset.back() - start;
  // Room beyond the parts: the steps that follow (the rules at the node)
  // must not move a large log again.
  if (steps.capacity() < offset.back()) steps.reserve(std::max(offset.back() + 64, 2 * steps.capacity()));
  // The room the parts go to is written end to end below, on one thread.
  populate_for_write(steps.data() + start, added * sizeof(RewriteStep));
  if (added < 4096) {
    for (Steps& p : parts) {
      for (RewriteStep& s : p) steps.push_back(std::move(s));
    }
    return;
  }
  steps.resize(offset.back());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts.size()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      std::move(parts[i].begin(), parts[i].end(), steps.begin() + static_cast<std::ptrdiff_t>(offset[i]));
      Steps().swap(parts[i]);
    }
  });
}

// --- fork-join ----------------------------------------------------------------

// The runner of the wide rule loops of a fork-join run (simplify/rules.h):
// the items as tasks of the thread pool, each chunk with the run's state.
// It travels in the run's snapshot, so every worker and stack segment of
// the run has it.
class WideLoops final : public rules::WideLoopRunner {
 public:
  void bind(const simplify::AmbientSnapshot& snap, SharedControl& ctl) {
    snap_ = &snap;
    ctl_ = &ctl;
  }
  void run(std::size_t n, void* ctx, void (*body)(void*, std::size_t)) const override {
    parallel_indices(n, *snap_, *ctl_, [&](std::size_t i) { body(ctx, i); }, /*count_fork=*/false);
  }

 private:
  const simplify::AmbientSnapshot* snap_ = nullptr;
  SharedControl* ctl_ = nullptr;
};

// The memo of a fork-join run, node -> result, for the nodes its lock-free
// table (PassMemo below) has no room for: split into shards, each guarded by
// its own reader-writer spin lock held for one look-up or one store.
// An entry is settled when its node came back unchanged, with no step, and
// all its children were settled: rules are functions of the node alone, so
// such an entry stays valid for the whole run. Between passes the other
// entries are dropped, so every pass rewrites each unsettled node afresh.
class ShardedMemo {
 public:
  struct Entry {
    ExprId result;
    bool settled;
  };

  ShardedMemo() : count_(simplify::memo_shard_count()) {
    if (!(count_ > 1)) panic("assertion failed: shard_amount > 1");
    if (!std::has_single_bit(count_)) panic("assertion failed: shard_amount.is_power_of_two()");
    shards_ = std::make_unique<Shard[]>(count_);
  }
  std::optional<Entry> find(ExprId id) const {
    const Shard& s = shard(id);
    tbb::spin_rw_mutex::scoped_lock lock(s.mutex, /*write=*/false);
    auto it = s.map.find(id);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }
  void store(ExprId id, Entry e) {
    Shard& s = shard(id);
    tbb::spin_rw_mutex::scoped_lock lock(s.mutex, /*write=*/true);
    s.map.insert_or_assign(id, e);
  }
  // Every entry (no other thread uses the memo then).
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < count_; ++i) {
      for (const auto& [id, e] : shards_[i].map) f(id, e);
    }
  }
  void clear() {
    for (std::size_t i = 0; i < count_; ++i) shards_[i].map.clear();
  }

 private:
  struct alignas(64) Shard {
    mutable tbb::spin_rw_mutex mutex;
    absl::flat_hash_map<ExprId, Entry, ExprIdHash> map;
  };
  // The high bits of the multiplicative hash pick the shard, so that the
  // tables inside a shard still see well-spread low bits.
  std::size_t index(ExprId id) const noexcept {
    const uint64_t h = static_cast<uint64_t>(id) * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>(h >> 40) & (count_ - 1);
  }
  const Shard& shard(ExprId id) const noexcept { return shards_[index(id)]; }
  Shard& shard(ExprId id) noexcept { return shards_[index(id)]; }

  std::size_t count_;
  std::unique_ptr<Shard[]> shards_;
};

// The memo a fork-join run consults: an open-addressed table read and
// written without locks, in front of the locked shards. Every node of a
// pass is looked up once and stored once (two threads may both store a
// node they met at once, with equal results); with the locked shards alone
// each of those took a shard's lock, whose cache line the other threads had
// just written. A slot is one word: the node in the high half, and in the
// low half its result, or kSettledResult for a settled entry (a settled
// node is its own result); the node is stored as its id + 1, so that an
// empty slot is 0. A slot is written once, from empty, by
// compare-and-swap, and is never changed within a pass, so a reader that
// sees the node sees its result. A node whose probe runs past kMaxProbe
// slots goes to the locked shards instead, and so does a look-up that does
// not find its node within that run, once anything was put there.
// Between passes (no other thread then) the table is rebuilt from the
// settled entries, at twice the size the last pass needed. Each thread
// keeps the settled words it stored, and the count of slots it took, so
// that the rebuild does not read the table: its lines were last written on
// the threads that stored into them, and reading them back on another
// thread fetches each from their caches.
class PassMemo {
 public:
  using Entry = ShardedMemo::Entry;

  PassMemo() : generation_(next_generation()) { resize(kMinCapacity); }

  std::optional<Entry> find(ExprId id) const {
    const uint64_t key = key_of(id);
    std::size_t i = home(id);
    for (std::size_t n = 0; n < kMaxProbe; ++n, i = (i + 1) & mask_) {
      const uint64_t s = slot(i).load(std::memory_order_acquire);
      if (s == kEmpty) return std::nullopt;
      if ((s & kKeyMask) == key) return decode(id, s);
    }
    if (!spilled_.load(std::memory_order_acquire)) return std::nullopt;
    return overflow_.find(id);
  }

  void store(ExprId id, Entry e) {
    if (e.settled && e.result != id) panic("a settled memo entry is its own result");
    const uint64_t key = key_of(id);
    const uint64_t word = key | (e.settled ? kSettledResult : uint64_t{e.result});
    std::size_t i = home(id);
    for (std::size_t n = 0; n < kMaxProbe; ++n, i = (i + 1) & mask_) {
      uint64_t s = slot(i).load(std::memory_order_relaxed);
      if (s == kEmpty) {
        if (slot(i).compare_exchange_strong(s, word, std::memory_order_release, std::memory_order_relaxed)) {
          Stored& mine = stored_by_this_thread();
          ++mine.slots;
          if (e.settled) mine.settled.push_back(word);
          return;
        }
      }
      // Taken, now or by the thread that won the slot: by this node (an
      // equal result) or by another.
      if ((s & kKeyMask) == key) return;
    }
    spilled_.store(true, std::memory_order_release);
    overflow_.store(id, e);
  }

  // Room for about `entries` entries before the first pass.
  void reserve(std::size_t entries) {
    if (2 * entries > capacity()) resize(std::bit_ceil(2 * entries));
  }

  // Keeps the settled entries only, in a table sized for the last pass
  // (between passes; no other thread uses the memo then). A large table is
  // cleared, and refilled from the threads' records, in pieces on the
  // thread pool.
  void drop_unsettled() {
    const std::size_t cap = capacity();
    std::vector<std::vector<uint64_t>> kept;
    std::size_t used_count = 0;
    for (Stored& mine : stored_) {
      used_count += mine.slots;
      mine.slots = 0;
      kept.push_back(std::exchange(mine.settled, {}));
    }
    if (spilled_.load(std::memory_order_relaxed)) {
      kept.emplace_back();
      overflow_.for_each([&](ExprId id, const Entry& e) {
        ++used_count;
        if (e.settled) kept.back().push_back(key_of(id) | kSettledResult);
      });
      overflow_.clear();
      spilled_.store(false, std::memory_order_relaxed);
    }
    const std::size_t need = std::max<std::size_t>(kMinCapacity, std::bit_ceil(2 * used_count + 1));
    if (need > cap || need * 4 <= cap) resize(std::min<std::size_t>(need, kMaxCapacity));
    else clear();
    // Stores are safe from several threads at once (each slot is taken by
    // compare-and-swap).
    std::vector<std::span<const uint64_t>> pieces;
    for (const std::vector<uint64_t>& words : kept) {
      for (std::size_t at = 0; at < words.size(); at += kPiece) {
        pieces.emplace_back(words.data() + at, std::min(kPiece, words.size() - at));
      }
    }
    for_pieces(pieces.size(), [&](std::size_t p) {
      for (uint64_t w : pieces[p]) {
        const auto id = static_cast<ExprId>((w >> 32) - 1);
        store(id, decode(id, w));
      }
    });
  }

 private:
  static constexpr uint64_t kEmpty = 0;
  static constexpr uint64_t kKeyMask = ~uint64_t{0} << 32;
  static constexpr uint64_t kSettledResult = 0xFFFFFFFFu;
  static constexpr std::size_t kMaxProbe = 32;
  static constexpr std::size_t kMinCapacity = std::size_t{1} << 12;
  static constexpr std::size_t kMaxCapacity = std::size_t{1} << 23;

  // No node has the id 2^32 - 1, so id + 1 fits the high half.
  static uint64_t key_of(ExprId id) noexcept { return (uint64_t{id} + 1) << 32; }
  static Entry decode(ExprId id, uint64_t s) noexcept {
    const uint64_t v = s & ~kKeyMask;
    if (v == kSettledResult) return {id, true};
    return {static_cast<ExprId>(v), false};
  }
  std::size_t capacity() const noexcept { return mask_ + 1; }
  // Nodes made together have neighbouring ids, and a pass meets them
  // together: the low 16 bits of the id stay as they are (up to a fixed
  // flip per block), so that such nodes share cache lines of the table, and
  // the blocks of 2^16 ids are spread over the table by a hash of the rest.
  std::size_t home(ExprId id) const noexcept {
    const uint64_t block = uint64_t{id} >> 16;
    const uint64_t spread = (block * 0x9e3779b97f4a7c15ULL) >> 32;
    return static_cast<std::size_t>(uint64_t{id} ^ spread) & mask_;
  }
  std::atomic_ref<uint64_t> slot(std::size_t i) const noexcept { return std::atomic_ref<uint64_t>(slots_[i]); }
  // body(p) for every piece p < n: on the thread pool from two pieces on
  // (the memo is used only by the run's threads, inside its arena).
  template <class Body>
  static void for_pieces(std::size_t n, Body&& body) {
    if (n < 2) {
      for (std::size_t p = 0; p < n; ++p) body(p);
      return;
    }
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t p) { body(p); });
  }
  // Every slot kEmpty.
  void clear() {
    const std::size_t cap = capacity();
    for_pieces((cap + kPiece - 1) / kPiece, [&](std::size_t p) {
      const std::size_t begin = p * kPiece;
      std::memset(slots_.get() + begin, 0, (std::min(cap, begin + kPiece) - begin) * sizeof(uint64_t));
    });
  }
  void resize(std::size_t cap) {
    slots_ = std::make_unique_for_overwrite<uint64_t[]>(cap);
    mask_ = cap - 1;
    populate_for_write(slots_.get(), cap * sizeof(uint64_t));
    clear();
  }

  // What one thread stored into the table since the last rebuild: the
  // slots it took, and the words of its settled entries.
  struct Stored {
    std::size_t slots = 0;
    std::vector<uint64_t> settled;
  };
  // The calling thread's record, through a per-thread cache of the last
  // memo it stored into (memos are told apart by a number no other memo of
  // the process has, so a memo made where a freed one lay is not mistaken
  // for it).
  Stored& stored_by_this_thread() {
    thread_local uint64_t cached_generation = 0;
    thread_local Stored* cached = nullptr;
    if (cached_generation != generation_) {
      cached = &stored_.local();
      cached_generation = generation_;
    }
    return *cached;
  }
  static uint64_t next_generation() noexcept {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  // Slots are read and written through atomic_ref only (a fresh table is
  // cleared before any thread sees it).
  static constexpr std::size_t kPiece = std::size_t{1} << 15;
  std::unique_ptr<uint64_t[]> slots_;
  std::size_t mask_ = 0;
  const uint64_t generation_;
  // The records' addresses stay fixed while the memo lives.
  tbb::enumerable_thread_specific<Stored> stored_;
  alignas(64) std::atomic<bool> spilled_{false};
  ShardedMemo overflow_;
};

struct ForkJoin {
  // The rules may split their loops over wide nodes across the threads:
  // this driver lets nodes be created in any order, so its threads also
  // take their new ids in blocks of their own.
  static constexpr bool kWideLoops = true;
  static constexpr bool kIdBlocks = true;
  static constexpr bool kRemembersDeclines = true;
  ExprPool& pool;
  const SharedRules& rules;
  SharedControl& ctl;
  const simplify::AmbientSnapshot& snap;
  PassMemo memo;
  bool first_pass = true;
  // The nodes every rule declined in this run (nullptr: not remembered).
  DeclinedNodes* declined = nullptr;

  ExprId pass(ExprId root, Steps& log) {
    memo.drop_unsettled();
    // A wide sum or product stores about a few entries per operand; the
    // memo gets room for them before the first pass.
    if (first_pass) {
      first_pass = false;
      const ExprData& n = pool.node(root);
      if ((n.kind() == Kind::Add || n.kind() == Kind::Mul) && n.args().size() >= rules::kWideLoopItems)
        memo.reserve(std::min<std::size_t>(4 * n.args().size(), std::size_t{1} << 18));
    }
    return rewrite_node(root, log).result;
  }

  // A node without children that no rule applies to: it comes back as it
  // is, settled, with no step, so the memo is not consulted.
  bool inert_leaf(ExprId node) const {
    switch (pool.kind(node)) {
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func:
      case Kind::Predicate:
      case Kind::Pow:
      case Kind::Piecewise:
      case Kind::Forall:
      case Kind::Exists:
      case Kind::BigO:
        return false;
      default:
        return (rules.any_mask & kind_bit(pool.kind(node))) == 0;
    }
  }

  struct Rewritten {
    ExprId result;
    bool settled;
  };

  // The rewritten node; its steps are appended to `steps`. The look-up and
  // the store are separate, so two threads meeting one node at once may
  // both rewrite it (with equal results).
  Rewritten rewrite_node(ExprId node, Steps& steps) {
    if (inert_leaf(node)) {
      if (ctl.poll()) return {node, false};
      return {node, true};
    }
    if (std::optional<ShardedMemo::Entry> e = memo.find(node)) return {e->result, e->settled};
    if (ctl.poll()) return {node, false};
    const std::size_t before = steps.size();
    ExprId result = node;
    bool children_settled = true;
    stack::rewrite_guarded([&](bool on_segment) {
      std::vector<Steps> parts;
      const ExprId rebuilt = rebuild_children(node, steps, children_settled, parts);
      // The operands' steps are in place before the rules run at the node.
      // (Moving a large log while the rules run does not pay: the move
      // competes with the rules' own loops for the threads, and its first
      // writes to fresh memory with their allocations, and it ends long
      // after them.)
      if (!parts.empty()) append_parts(steps, parts);
      result = apply_rules_at_node(rebuilt, pool, rules, ctl, steps, declined);
      // The segment thread ends with this work: nothing of the run may stay
      // in its slot.
      if (on_segment) ctl.collect_slot();
    });
    if (ctl.stopped()) return {result, false};
    const bool settled = children_settled && result == node && steps.size() == before;
    memo.store(node, {result, settled});
    return {result, settled};
  }

  // The node with its children rewritten; `all_settled` is cleared when a
  // child is not settled. The steps of operands rewritten in parallel are
  // left in `parts` (in operand order) for the caller to append.
  ExprId rebuild_children(ExprId node, Steps& steps, bool& all_settled, std::vector<Steps>& parts) {
    const ExprData& n = pool.node(node);
    const Kind k = n.kind();
    if ((k == Kind::Add || k == Kind::Mul) && n.args().size() >= simplify::kForkOperands) {
      auto args = n.args();
      std::vector<ExprId> out = populated_vector<ExprId>(args.size());
      std::vector<char> settled = populated_vector<char>(args.size(), 0);
      // The steps of a chunk of operands go to a list of the chunk's own
      // (one growing list per chunk, not per operand), kept with the
      // chunk's first operand; the lists, taken in the order of their first
      // operands, hold the steps in operand order.
      std::vector<std::pair<std::size_t, Steps>> chunk_steps;
      std::mutex chunk_steps_mutex;
      parallel_chunks(args.size(), snap, ctl, [&](std::size_t begin, std::size_t end) {
        Steps mine;
        for (std::size_t i = begin; i != end; ++i) {
          if (ctl.stopped()) {
            out[i] = args[i];
            continue;
          }
          const Rewritten r = rewrite_node(args[i], mine);
          out[i] = r.result;
          settled[i] = r.settled;
        }
        if (mine.empty()) return;
        std::lock_guard lock(chunk_steps_mutex);
        chunk_steps.emplace_back(begin, std::move(mine));
      });
      std::sort(chunk_steps.begin(), chunk_steps.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      parts.reserve(chunk_steps.size());
      for (auto& [begin, list] : chunk_steps) parts.push_back(std::move(list));
      for (char c : settled) all_settled = all_settled && c;
      // As rebuild_with does, with the splice and sort of the wide list on
      // the run's threads.
      if (std::equal(args.begin(), args.end(), out.begin()) && std::is_sorted(args.begin(), args.end())) return node;
      return rules::sum_or_product_wide(pool, k, out);
    }
    return rebuild_with(node, pool, [&](ExprId c) {
      const Rewritten r = rewrite_node(c, steps);
      all_settled = all_settled && r.settled;
      return r.result;
    });
  }
};

// --- level-scheduled ----------------------------------------------------------

constexpr uint32_t kUnknownLevel = 0xffffffffu;
constexpr ExprId kNoResult = 0xffffffffu;

struct Placement {
  uint32_t slot;
  uint32_t level;
};

using IdSet = absl::flat_hash_set<ExprId, ExprIdHash>;

// The nodes of one pass by height (0 for a node without rewritten
// children, else one more than the highest child, saturating). A node
// settled in an earlier pass (unchanged, no step, all children settled) is
// placed at height 0 without its children: its result is itself.
struct Schedule {
  absl::flat_hash_map<ExprId, Placement, ExprIdHash> place;
  std::vector<std::vector<ExprId>> levels;
  std::vector<ExprId> settled_nodes;

  void build(ExprId root, const ExprPool& pool, const IdSet& settled) {
    struct Entry {
      ExprId id;
      bool emit;
    };
    std::vector<Entry> stack{{root, false}};
    uint32_t next_slot = 0;
    std::vector<ExprId> children;
    // Written out: slots are numbered in the order nodes are met, and settled nodes stop the descent.
    while (!stack.empty()) {
      const Entry e = stack.back();
      stack.pop_back();
      if (!e.emit) {
        if (place.contains(e.id)) continue;
        if (settled.contains(e.id)) {
          place.emplace(e.id, Placement{next_slot++, 0});
          settled_nodes.push_back(e.id);
          continue;
        }
        place.emplace(e.id, Placement{next_slot++, kUnknownLevel});
        stack.push_back({e.id, true});
        children.clear();
        for_each_rewritten_child(pool.node(e.id), [&](ExprId c) { children.push_back(c); });
        for (ExprId c : children) {
          if (!place.contains(c)) stack.push_back({c, false});
        }
        continue;
      }
      uint32_t level = 0;
      for_each_rewritten_child(pool.node(e.id), [&](ExprId c) {
        auto it = place.find(c);
        if (it == place.end() || it->second.level == kUnknownLevel) panic("pushed before emitted");
        const uint32_t l = it->second.level;
        level = std::max(level, l == kUnknownLevel - 1 ? l : l + 1);
      });
      place.find(e.id)->second.level = level;
      if (levels.size() <= level) levels.resize(static_cast<std::size_t>(level) + 1);
      levels[level].push_back(e.id);
    }
  }

  uint32_t slot_of(ExprId id) const {
    auto it = place.find(id);
    if (it == place.end()) panic("no entry found for key");
    return it->second.slot;
  }
};

// The turn of the tasks of one parallel level. A task reads the pool freely
// but may create a node only once every task before it in the level's node
// order has finished, so nodes are created -- and ids handed out -- in the
// order a single thread would create them, and the sums and products built
// from them are ordered alike: the log and the value are the same on any
// number of threads. Tasks that create nothing never wait.
//
// The workers claim the tasks in blocks of consecutive tasks, in node
// order, and run a block's tasks one after another: the turn passes from a
// task to the next on the same thread without a wait, and from thread to
// thread only at the start of a block. A finished task wakes only the task
// whose turn it completes (a flag per task: tasks [0, i) are done), never
// every waiter; a waiter spins briefly and then sleeps, so a waiting thread
// takes no processor from the thread that has the turn.
class LevelOrder {
 public:
  LevelOrder(std::size_t n, std::size_t block)
      : n_(n), block_(block), turn_(std::make_unique<std::atomic<uint32_t>[]>(n + 1)), done_(n, 0) {
    turn_[0].store(1, std::memory_order_relaxed);
  }

  // The first task of the next block in node order; n or more when none
  // is left. The block ends at min(first + block_size(), n).
  std::size_t claim() noexcept { return block_ * next_.fetch_add(1, std::memory_order_relaxed); }
  std::size_t block_size() const noexcept { return block_; }

  void wait_for_predecessors(std::size_t i) {
    std::atomic<uint32_t>& t = turn_[i];
    for (int spin = 0; spin < kSpins; ++spin) {
      if (t.load(std::memory_order_acquire) != 0) return;
      __builtin_ia32_pause();
    }
    while (t.load(std::memory_order_acquire) == 0) t.wait(0, std::memory_order_acquire);
  }

  // A task failed: the level's remaining tasks may never run (the thread
  // pool cancels them), so nobody waits for a turn any more. The run fails
  // with the task's error, whatever the others make.
  void abandon() {
    for (std::size_t j = 0; j <= n_; ++j) {
      turn_[j].store(1, std::memory_order_release);
      turn_[j].notify_all();
    }
  }

  void finish(std::size_t i) {
    std::size_t from, to;
    {
      std::lock_guard lock(mu_);
      done_[i] = 1;
      from = finished_prefix_;
      while (finished_prefix_ < n_ && done_[finished_prefix_]) ++finished_prefix_;
      to = finished_prefix_;
    }
    for (std::size_t j = from + 1; j <= to; ++j) {
      turn_[j].store(1, std::memory_order_release);
      turn_[j].notify_one();
    }
  }

 private:
  static constexpr int kSpins = 64;
  const std::size_t n_;
  const std::size_t block_;
  std::atomic<std::size_t> next_{0};
  std::unique_ptr<std::atomic<uint32_t>[]> turn_;  // turn_[i] != 0: tasks [0, i) have finished
  std::mutex mu_;
  std::vector<char> done_;
  std::size_t finished_prefix_ = 0;  // tasks [0, finished_prefix_) have finished
};

// The gate of task `index`: its first creation waits for its turn; after
// that every task before it has finished and none after it creates.
class LevelTaskGate final : public CreationGate {
 public:
  LevelTaskGate(LevelOrder& order, std::size_t index)
      : order_(order), index_(index), exceptions_(std::uncaught_exceptions()) {}
  ~LevelTaskGate() {
    if (std::uncaught_exceptions() > exceptions_) order_.abandon();
    order_.finish(index_);
  }
  LevelTaskGate(const LevelTaskGate&) = delete;
  LevelTaskGate& operator=(const LevelTaskGate&) = delete;

  void before_create() override {
    if (turn_) return;
    order_.wait_for_predecessors(index_);
    turn_ = true;
  }

 private:
  LevelOrder& order_;
  std::size_t index_;
  int exceptions_;
  bool turn_ = false;
};

struct LevelScheduled {
  // Nodes are created in node order: the rules' loops stay on their thread,
  // and ids are taken one at a time.
  static constexpr bool kWideLoops = false;
  static constexpr bool kIdBlocks = false;
  static constexpr bool kRemembersDeclines = false;
  ExprPool& pool;
  const SharedRules& rules;
  SharedControl& ctl;
  const simplify::AmbientSnapshot& snap;
  IdSet settled;  // read by the workers of a pass, written only between levels
  Schedule schedule;
  std::vector<ExprId> results;

  ExprId lookup_result(ExprId id) const {
    const ExprId r = results[schedule.slot_of(id)];
    if (r == kNoResult) panic("no entry found for key");
    return r;
  }

  // The node rebuilt from its children's results, then the rules at it; the
  // final id goes to the node's slot. A run that has stopped leaves the node
  // as it is.
  void rewrite_node_at_level(ExprId node, Steps& steps) {
    const uint32_t slot = schedule.slot_of(node);
    if (ctl.poll()) {
      results[slot] = node;
      return;
    }
    const ExprId rebuilt = rebuild_with(node, pool, [&](ExprId c) { return lookup_result(c); });
    results[slot] = apply_rules_at_node(rebuilt, pool, rules, ctl, steps);
  }

  // After a level: its nodes that came back unchanged without a step and
  // whose children are all settled are settled from now on.
  void settle(ExprId node, bool no_steps) {
    if (!no_steps || results[schedule.slot_of(node)] != node) return;
    bool all = true;
    for_each_rewritten_child(pool.node(node), [&](ExprId c) { all = all && settled.contains(c); });
    if (all) settled.insert(node);
  }

  ExprId pass(ExprId root, Steps& log) {
    schedule = Schedule{};
    schedule.build(root, pool, settled);
    results.assign(schedule.place.size(), kNoResult);
    for (ExprId s : schedule.settled_nodes) results[schedule.slot_of(s)] = s;
    for (const std::vector<ExprId>& level : schedule.levels) {
      if (ctl.stopped()) break;
      // A level first runs a pilot of its leading nodes on this thread. When
      // the pilot creates nodes, the level's tasks would mostly wait for
      // their turns (one thread creates at a time), so the whole level runs
      // here; otherwise the rest runs in parallel.
      const std::size_t pilot = level.size() < simplify::kParallelLevelNodes
                                    ? level.size()
                                    : std::clamp<std::size_t>(level.size() / 64, 1, 256);
      const std::size_t created_before = pool.len();
      std::size_t serial_end = pilot;
      for (std::size_t i = 0; i < level.size(); ++i) {
        if (i == pilot) {
          if (pool.len() == created_before) break;
          serial_end = level.size();
        }
        const std::size_t before = log.size();
        rewrite_node_at_level(level[i], log);
        settle(level[i], log.size() == before);
        if (ctl.stopped()) break;
      }
      if (ctl.stopped()) break;
      if (serial_end == level.size()) continue;
      const std::span<const ExprId> rest = std::span<const ExprId>(level).subspan(serial_end);
      std::vector<Steps> parts(rest.size());
      // One loop per worker, each claiming the next block in node order;
      // eight blocks per loop balance the load of levels whose tasks only
      // find nodes.
      const std::size_t loops = std::min<std::size_t>(rest.size(), static_cast<std::size_t>(simplify::worker_count()));
      LevelOrder order(rest.size(), std::max<std::size_t>(1, rest.size() / (8 * loops)));
      parallel_indices(loops, snap, ctl, [&](std::size_t) {
        // A loop stops once the run has stopped or a task failed; the rest
        // of its block is then never run, so no task waits for a turn any
        // more (the level's result is dropped).
        for (std::size_t i = rest.size();; ++i) {
          if (ctl.stopped() || tbb::is_current_task_group_canceling()) {
            order.abandon();
            break;
          }
          if (i >= rest.size() || i % order.block_size() == 0) {
            i = order.claim();
            if (i >= rest.size()) break;
          }
          // The gate finishes the task's turn when it goes out of scope, also
          // when the rewrite fails. Isolation keeps a thread that waits inside
          // the rewrite (for nested work) from taking a later task of this
          // level, which could then wait for the unfinished task below it.
          LevelTaskGate gate(order, i);
          CreationGateScope scope(&gate);
          tbb::this_task_arena::isolate([&] { rewrite_node_at_level(rest[i], parts[i]); });
        }
      });
      if (ctl.stopped()) break;
      for (std::size_t i = 0; i < rest.size(); ++i) settle(rest[i], parts[i].empty());
      append_parts(log, parts);
    }
    if (ctl.stopped()) return root;
    return lookup_result(root);
  }
};

// The common frame of both drivers: the run's own expansion-limit sink, the
// passes to a fixpoint, the drained expansion-limit steps, the fact stage,
// and the run's refusal, also left pending on the calling thread, in
// `stop`. `Driver` holds what the passes of one run share.
template <class Driver>
Derived run_driver(ExprId expr, ExprPool& pool, const SimplifyConfig& config,
                   std::optional<budget::BudgetError>& stop) {
  rules::EventSink sink;
  rules::EventSinkScope scope(&sink);
  // The fork-join workers take their new ids in blocks of their own; the
  // level-scheduled driver hands out ids in node order, so it takes them one
  // at a time (also inside an enclosing fork-join run). The run outlives
  // every task of the driver.
  std::optional<IdBlockRun> id_blocks;
  if constexpr (Driver::kIdBlocks) id_blocks.emplace(pool);
  IdBlockScope id_block_scope(id_blocks ? &*id_blocks : nullptr);
  const SharedRules sr(rules::default_rules(config));
  SharedControl ctl;
  WideLoops wide;
  rules::WideLoopScope wide_scope(Driver::kWideLoops ? &wide : nullptr);
  // The workers adopt a borrowed copy of the caller's state, which `owned`
  // keeps alive for the whole run.
  const simplify::AmbientSnapshot owned = simplify::capture_ambient();
  const simplify::AmbientSnapshot snap = simplify::borrowed_ambient(owned);
  wide.bind(snap, ctl);
  Driver driver{pool, sr, ctl, snap, {}};
  std::optional<DeclinedNodes> declined;
  if constexpr (Driver::kRemembersDeclines) {
    if (rules::declines_cacheable(sr.rules, config)) driver.declined = &declined.emplace();
  }
  Derived out;
  auto run_passes = [&](ExprId current) {
    for (uint64_t iter = 0; iter < config.max_iterations; ++iter) {
      if (ctl.poll()) break;
      const ExprId next = driver.pass(current, out.log.steps);
      const bool changed = next != current;
      current = next;
      if (!changed || ctl.stopped()) break;
    }
    out.log.steps = rules::append_expand_limit_steps(std::move(out.log.steps), true, pool);
    return current;
  };
  ExprId current = run_passes(expr);
  current = fact_stage(current, pool, config, ctl, out.log.steps, run_passes);
  out.value = current;
  ctl.collect_slot();
  stop = ctl.finish();
  return out;
}

// The run of `Driver`, or its refusal.
template <class Driver>
std::expected<Derived, budget::BudgetError> run_driver_or_stop(ExprId expr, ExprPool& pool,
                                                               const SimplifyConfig& config) {
  std::optional<budget::BudgetError> stop;
  Derived out = run_driver<Driver>(expr, pool, config, stop);
  if (stop) return std::unexpected(std::move(*stop));
  return out;
}

}  // namespace

namespace rules {

std::expected<Derived, budget::BudgetError> simplify_fork_join_or_stop(ExprId expr, ExprPool& pool,
                                                                        const SimplifyConfig& config) {
  return run_driver_or_stop<ForkJoin>(expr, pool, config);
}

std::expected<Derived, budget::BudgetError> simplify_par_or_stop(ExprId expr, ExprPool& pool) {
  return simplify_fork_join_or_stop(expr, pool, SimplifyConfig{});
}

Derived simplify_par(ExprId expr, ExprPool& pool) {
  std::optional<budget::BudgetError> stop;
  return run_driver<ForkJoin>(expr, pool, SimplifyConfig{}, stop);
}

}  // namespace rules

namespace redex {

std::expected<Derived, budget::BudgetError> simplify_level_scheduled_or_stop(ExprId expr, ExprPool& pool,
                                                                              const SimplifyConfig& config) {
  return run_driver_or_stop<LevelScheduled>(expr, pool, config);
}

std::expected<Derived, budget::BudgetError> simplify_redex_or_stop(ExprId expr, ExprPool& pool) {
  return simplify_level_scheduled_or_stop(expr, pool, SimplifyConfig{});
}

Derived simplify_redex(ExprId expr, ExprPool& pool) {
  std::optional<budget::BudgetError> stop;
  return run_driver<LevelScheduled>(expr, pool, SimplifyConfig{}, stop);
}

}  // namespace redex

}  // namespace tessaryn
