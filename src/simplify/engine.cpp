#include "simplify/engine.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include "budget/budget.h"
#include "kernel/id_hash.h"
#include "kernel/stack_guard.h"
#include "simplify/assumptions.h"
#include "simplify/colored.h"
#include "simplify/quick_decline.h"
#include "simplify/rules.h"
#include "simplify/run_records.h"

namespace tessaryn::rules {

namespace {

// The records of a run (results of rewrites, settled flags, and the nodes
// on which every rule of the run's list was tried and declined). Rules are
// functions of the node (and of what the pool holds, which only grows: what
// a declining rule interned is found again), so they decline there again;
// such a node is not offered to them a second time. Kept across the passes
// of a run.
using Memo = RunRecords;

constexpr std::string_view kRewriteLimitStep = "rewrite_limit_reached";

// When the run must stop: a budget refusal (cancel flag, wall clock, steps,
// memory), one a rule answers (stop_with), or the rewrite cap. The budget
// is polled at every node and at every rule application; each poll is one
// step of the innermost frame.
// Polls may run on stack-segment threads (which adopt the caller's frame),
// so the refusal is kept here and handed to the calling thread's pending
// slot when the run ends (finish).
//
// The frame innermost when the run starts is the innermost one at every
// poll of the run: a rule pops the frames it pushes before it returns, and
// stack segments adopt the caller's frame. Without a frame budget::check()
// only tests the cancel flags (the process-wide one and the thread's
// token), so a run that starts without one tests just those: the same
// answers at the same polls, without the frame look-up and the result
// wrapping.
class RunControl {
 public:
  RunControl() : framed_(budget::is_budget_active()) {}
  bool stopped() const noexcept { return stopped_; }
  void stop() noexcept { stopped_ = true; }
  // A stop a rule answered: the run ends with its refusal (the first one
  // is kept).
  void stop_with(const budget::BudgetError& refusal) {
    if (!refusal_) refusal_ = refusal;
    stopped_ = true;
  }
  // True (and stopped from then on) when the run must end.
  bool poll() {
    if (stopped_) return true;
    if (!framed_) [[likely]] {
      if (!budget::is_cancelled()) [[likely]] return false;
      refusal_ = budget::BudgetError(budget::BudgetError::Cancelled{});
      return stopped_ = true;
    }
    budget::CheckResult r = budget::check();
    if (r) return false;
    refusal_ = r.error();
    return stopped_ = true;
  }
  // On the calling thread, after the run: a budget refusal goes to the
  // thread's pending slot, where the entry point finds it. Answers the
  // run's stop: the first refusal recorded -- its own (a poll's or one a
  // rule answered) -- or else what the closing poll answers: a refusal the
  // caller left pending before the run (the run's own polls check the
  // budget without reading the slot), or a stop met by that final check.
  std::optional<budget::BudgetError> finish() const {
    if (refusal_) budget::record_refusal(*refusal_);
    if (budget::CheckResult r = budget::poll(); !r) return r.error();
    return std::nullopt;
  }

 private:
  std::optional<budget::BudgetError> refusal_;
  bool framed_;
  bool stopped_ = false;
};

// The rules whose kind mask admits a node kind, in list order; for sums,
// products, powers and functions (not in plain runs, which try every rule)
// also, per quick test, the positions of the rules that make it.
struct KindRules {
  absl::InlinedVector<const SimplifyRule*, 16> list;
  bool filtered = false;  // then fewer than 32 rules
  // Per quick test, the positions of the rules that make it (0 for a test
  // no rule of the list makes), and the tests some rule makes (bit t).
  std::array<uint32_t, kQuickTests> positions{};
  uint32_t tests = 0;
};

bool holds_expansion(const RuleList& rules) {
  for (const SimplifyRule* r : rules) {
    if (r == &expand_pow() || r == &expand_mul()) return true;
  }
  return false;
}

// The KindRules of one rule list, made for a kind when first asked for.
struct RuleTables {
  std::array<KindRules, kKindCount> by_kind;
  uint32_t kinds_ready = 0;
  bool expands = false;  // the list holds an expansion rule (set by fill_all)

  const KindRules& for_kind(const RuleList& rules, Kind k, bool plain) {
    const auto i = static_cast<std::size_t>(k);
    if ((kinds_ready >> i & 1) == 0) {
      KindRules& kr = by_kind[i];
      append_rules_for_kind(rules, k, kr.list);
      kr.filtered =
          !plain && (k == Kind::Add || k == Kind::Mul || k == Kind::Pow || k == Kind::Func) && kr.list.size() < 32;
      for (std::size_t r = 0; kr.filtered && r < kr.list.size(); ++r) {
        const QuickTest t = quick_test_for(kr.list[r], k);
        if (t == QuickTest::kNone) continue;
        kr.positions[static_cast<std::size_t>(t)] |= uint32_t{1} << r;
        kr.tests |= uint32_t{1} << static_cast<unsigned>(t);
      }
      kinds_ready |= uint32_t{1} << i;
    }
    return by_kind[i];
  }
  // Every kind made at once, for tables shared between runs and threads.
  void fill_all(const RuleList& rules, bool plain) {
    for (int k = 0; k < kKindCount; ++k) for_kind(rules, static_cast<Kind>(k), plain);
    expands = holds_expansion(rules);
  }
};

// The default list with the default settings, and its tables, one for
// plain runs and one for the others, made once and only read afterwards.
const SimplifyConfig& default_config() {
  static const SimplifyConfig config{};
  return config;
}
const RuleList& default_list() {
  static const RuleList rules = default_rules(default_config());
  return rules;
}
const RuleTables& default_tables(bool plain) {
  static const RuleTables filtered = [] {
    RuleTables t;
    t.fill_all(default_list(), false);
    return t;
  }();
  static const RuleTables unfiltered = [] {
    RuleTables t;
    t.fill_all(default_list(), true);
    return t;
  }();
  return plain ? unfiltered : filtered;
}

struct Pass {
  ExprPool& pool;
  const RuleList& rules;
  Memo& memo;
  bool track_irreducible;  // false: every node is offered to the rules
  RunControl& ctl;
  std::vector<RewriteStep>& steps;
  // The rule tables: shared ones made for `rules` in advance, else this
  // pass's own, made as the kinds are met.
  const RuleTables* shared;
  std::optional<RuleTables> own;

  Pass(ExprPool& p, const RuleList& r, Memo& m, bool irreducible, RunControl& c, std::vector<RewriteStep>& s,
       const RuleTables* tables = nullptr)
      : pool(p), rules(r), memo(m), track_irreducible(irreducible), ctl(c), steps(s), shared(tables) {
    if (shared == nullptr) own.emplace();
  }

  const KindRules& rules_for(Kind k) {
    if (shared != nullptr) return shared->by_kind[static_cast<std::size_t>(k)];
    return own->for_kind(rules, k, plain_runs());
  }

  // The node's rewrite in this pass: the memo's answer when it has one,
  // else the node rewritten now. `settled` tells whether the node's record
  // is settled afterwards (false when the run stopped before rewriting it).
  ExprId visit(ExprId node, bool& settled) {
    const RunRecords::Record* r = memo.find(node);
    if (r != nullptr && memo.live(*r)) {
      settled = r->settled;
      return r->result_plus_one - 1;
    }
    return rewrite_fresh(node, r != nullptr && r->irreducible, settled);
  }
  ExprId rewrite_pass(ExprId node) {
    bool settled = false;
    return visit(node, settled);
  }
  ExprId rewrite_fresh(ExprId node, bool marked, bool& settled);
  ExprId rebuild_children(ExprId node, const ExprData& n, bool& children_settled);
  ExprId apply_rules_at_node(ExprId node, const ExprData* data, bool marked, ExprId self, bool& mark_self);
  bool children_settled(ExprId node) const;
  void settle_result(ExprId result);
};

bool sorted_ids(std::span<const ExprId> ids) { return std::is_sorted(ids.begin(), ids.end()); }

// The positions of the rules sure to decline on a node whose failing
// quick tests are `failing` (bit t for test t).
uint32_t declining(const KindRules& kr, uint32_t failing) {
  uint32_t out = 0;
  for (uint32_t f = failing & kr.tests; f != 0; f &= f - 1) out |= kr.positions[static_cast<std::size_t>(__builtin_ctz(f))];
  return out;
}

// The first position at or after `from` whose bit is set (32 when none).
std::size_t next_candidate(uint32_t candidates, std::size_t from) {
  const uint32_t rest = from >= 32 ? 0 : candidates >> from << from;
  return rest == 0 ? 32 : static_cast<std::size_t>(__builtin_ctz(rest));
}

// A child's record, once it has a result, keeps it (and its settled flag)
// for the rest of the pass: set_result runs for a node only when the memo
// had no result for it, settle_result only writes a node without one, and
// the records are dropped only between passes. So the settled flags the
// children's visits report are those the memo holds once the node is
// rewritten, and the node is settled from them without looking its
// children up again.
//
// `marked` is the node's irreducible mark as its visit found it. A mark is
// never taken back in a run, so the only way it can be stale when the
// rules are reached is a mark set on the node while its children were
// rewritten; the rules are then offered a node they decline once more,
// which changes nothing (they are functions of the node, and what a
// declining rule interns is already in the pool).
ExprId Pass::rewrite_fresh(ExprId node, bool marked, bool& settled) {
  settled = false;
  if (ctl.poll()) return node;
  const std::size_t before = steps.size();
  ExprId result = node;
  bool children = false;
  bool irreducible = false;
  // A stack segment adopts the run's per-thread state (budget frame,
  // assumptions, the run's event sink), so where the node is rewritten
  // does not show in the result. The node's entry (which never moves) is
  // handed on to the rule round when the rebuild leaves the node as it is.
  stack::rewrite_guarded([&](bool) {
    const ExprData& n = pool.node(node);
    const ExprId m = rebuild_children(node, n, children);
    result = m == node ? apply_rules_at_node(node, &n, marked, node, irreducible)
                       : apply_rules_at_node(m, nullptr, false, node, irreducible);
  });
  settled = result == node && steps.size() == before && children;
  memo.set_result(node, result, settled, pool, irreducible);
  if (result != node) settle_result(result);
  return result;
}

// A rewrite's result on which every rule declined, with settled children
// (and, for a sum or product, its operands in order), would be rewritten to
// itself with no step whenever the run meets it: rebuilding its children
// changes nothing and no rule applies. It is recorded as such at once, so
// the next pass does not walk the part of the new value that is final.
// (apply_rules_at_node only returns before a full round of declines when
// the run stops.)
void Pass::settle_result(ExprId result) {
  if (!track_irreducible || ctl.stopped() || memo.result(result) != nullptr) return;
  if (!children_settled(result)) return;
  const ExprData& n = pool.node(result);
  if ((n.kind() == Kind::Add || n.kind() == Kind::Mul) && !sorted_ids(n.args())) return;
  memo.set_result(result, result, true, pool);
}

// The node with its children rewritten; `all_settled` tells whether every
// child the rebuild visits (those children_settled looks at) is settled.
ExprId Pass::rebuild_children(ExprId node, const ExprData& n, bool& all_settled) {
  bool settled = true;
  auto visit_child = [&](ExprId c) {
    bool s = false;
    const ExprId r = visit(c, s);
    settled &= s;
    return r;
  };
  ExprId out_id = node;
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul: {
      auto args = n.args();
      absl::InlinedVector<ExprId, 8> out;
      out.reserve(args.size());
      bool changed = false;
      for (ExprId a : args) {
        const ExprId r = visit_child(a);
        changed |= r != a;
        out.push_back(r);
      }
      if (!changed && sorted_ids(args)) break;
      const std::span<const ExprId> ids(out.data(), out.size());
      out_id = n.kind() == Kind::Add ? pool.add(ids) : pool.mul(ids);
      break;
    }
    case Kind::Pow: {
      const ExprId b = n.base(), e = n.exp();
      ExprId nb = visit_child(b);
      ExprId ne = visit_child(e);
      if (nb == b && ne == e) break;
      out_id = pool.pow(nb, ne);
      break;
    }
    case Kind::Func:
    case Kind::Predicate: {
      absl::InlinedVector<ExprId, 4> out;
      bool changed = false;
      for (ExprId a : n.args()) {
        const ExprId r = visit_child(a);
        changed |= r != a;
        out.push_back(r);
      }
      if (!changed) break;
      out_id = pool.intern(n.with_ids(IdVec(std::span<const ExprId>(out.data(), out.size()))));
      break;
    }
    case Kind::Piecewise: {
      std::vector<ExprId> ids(n.ids().begin(), n.ids().end());
      bool changed = false;
      for (std::size_t i = 0; i < n.branch_count(); ++i) {
        ExprId v = n.value(i);
        ExprId r = visit_child(v);
        changed |= r != v;
        ids[2 * i + 1] = r;
      }
      ExprId d = n.default_value();
      ExprId rd = visit_child(d);
      changed |= rd != d;
      ids.back() = rd;
      if (!changed) break;
      out_id = pool.intern(n.with_ids(IdVec(ids)));
      break;
    }
    case Kind::Forall:
    case Kind::Exists: {
      const ExprId v = n.var(), b = n.body();
      ExprId rb = visit_child(b);
      if (rb == b) break;
      out_id = pool.intern(n.with_ids(IdVec{v, rb}));
      break;
    }
    case Kind::BigO: {
      const ExprId a = n.arg();
      ExprId r = visit_child(a);
      if (r == a) break;
      out_id = pool.big_o(r);
      break;
    }
    default:
      break;
  }
  all_settled = settled;
  return out_id;
}

// The rule rounds at `node`. With its entry `data` the caller also gives
// its irreducible mark (`marked`), which the first round then need not
// look up. When every rule declines on the node reached and that node is
// `self`, whose result the caller records next, its irreducible mark is
// left to that record (mark_self); any other node reached is marked here.
ExprId Pass::apply_rules_at_node(ExprId node, const ExprData* data, bool marked, ExprId self, bool& mark_self) {
  ExprId current = node;
  uint32_t rewrites = 0;
  while (!ctl.stopped()) {
    if (track_irreducible && (data != nullptr ? marked : memo.irreducible(current))) break;
    bool applied = false;
    const ExprData& cn = data != nullptr ? *data : pool.node(current);
    data = nullptr;  // a rewrite below moves on to another node
    const Kind kind = cn.kind();
    const KindRules& kr = rules_for(kind);
    // Read once: the rules' calls below may, as far as the compiler knows,
    // change the table.
    const SimplifyRule* const* list = kr.list.data();
    const std::size_t n = kr.list.size();
    const bool filtered = kr.filtered;
    // The positions still to try: every rule, less those whose quick test
    // fails on the node's operands.
    uint32_t candidates = 0;
    if (filtered) {
      const uint32_t failing = kind == Kind::Pow    ? failing_power_tests(summarize_power(pool, cn))
                               : kind == Kind::Func ? failing_function_tests(summarize_function(pool, cn))
                                                    : failing_operand_tests(summarize_operands(pool, cn));
      candidates = ((uint32_t{1} << n) - 1) & ~declining(kr, failing);
    }
    for (std::size_t r = filtered ? next_candidate(candidates, 0) : 0; r < n;
         r = filtered ? next_candidate(candidates, r + 1) : r + 1) {
      const SimplifyRule* rule = list[r];
      RuleOutcome app = rule->apply(current, pool);
      if (app.declined()) continue;
      if (app.stopped()) [[unlikely]] {
        // The rule's inner computation stopped: so does the run, with that
        // refusal.
        ctl.stop_with(app.stop());
        break;
      }
      for (RewriteStep& s : app->steps) steps.push_back(std::move(s));
      current = app->result;
      applied = true;
      break;
    }
    if (!applied) {
      // A full round without a stop in between: no rule applies here.
      if (track_irreducible && !ctl.stopped()) {
        if (current == self) mark_self = true;
        else memo.mark_irreducible(current, pool);
      }
      break;
    }
    if (++rewrites >= kMaxRewritesPerNode) {
      steps.push_back(RewriteStep{kRewriteLimitStep, current, current, {}});
      ctl.stop();
      break;
    }
    if (ctl.poll()) break;
  }
  return current;
}

bool Pass::children_settled(ExprId node) const {
  auto settled = [&](ExprId c) { return memo.settled(c); };
  const ExprData& n = pool.node(node);
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul:
    case Kind::Func:
    case Kind::Predicate:
      for (ExprId a : n.args()) {
        if (!settled(a)) return false;
      }
      return true;
    case Kind::Pow:
      return settled(n.base()) && settled(n.exp());
    case Kind::Piecewise:
      for (std::size_t i = 0; i < n.branch_count(); ++i) {
        if (!settled(n.value(i))) return false;
      }
      return settled(n.default_value());
    case Kind::Forall:
    case Kind::Exists:
      return settled(n.body());
    case Kind::BigO:
      return settled(n.arg());
    default:
      return true;
  }
}

// Drops the entries of the last pass that are not settled. Settled entries
// stay valid: their node was left unchanged with no step, as were all its
// children, and rules are functions of the node alone.
void prepare_memo(Memo& memo) { memo.drop_unsettled(); }

constexpr int kMaxFactRounds = 4;

thread_local bool t_plain_runs = false;

}  // namespace

PlainRunScope::PlainRunScope() noexcept : saved_(t_plain_runs) { t_plain_runs = true; }
PlainRunScope::~PlainRunScope() { t_plain_runs = saved_; }
bool plain_runs() noexcept { return t_plain_runs; }

// The expansion rules record an event when they decline (the sink is
// drained after the passes, and the passes of a later fact round must
// record it again).
bool declines_cacheable(const RuleList& rules, const SimplifyConfig& config) {
  return !config.expand && !t_plain_runs && !holds_expansion(rules);
}

namespace {

// simplify_with_sink, with the rule tables of `rules` made in advance or
// null.
// `stop`, when given, receives the run's stop (RunControl::finish).
Derived run_with_sink(ExprId expr, ExprPool& pool, const RuleList& rules, const SimplifyConfig& config,
                      EventSink& sink, const RuleTables* tables, std::vector<RewriteStep> earlier = {},
                      std::optional<budget::BudgetError>* stop = nullptr) {
  EventSinkScope scope(&sink);
  std::optional<SplitMemoScope> split_memo;
  if (!t_plain_runs) split_memo.emplace(pool);
  Derived out;
  out.value = expr;
  out.log.steps = std::move(earlier);
  Memo memo;
  RunControl ctl;
  // Most runs are short: room for their steps at once.
  if (out.log.steps.capacity() == 0) out.log.steps.reserve(16);
  const bool cacheable =
      tables != nullptr ? !config.expand && !t_plain_runs && !tables->expands : declines_cacheable(rules, config);
  Pass pass(pool, rules, memo, cacheable, ctl, out.log.steps, tables);
  ExprId current = expr;
  auto run_passes = [&]() {
    for (uint64_t iter = 0; iter < config.max_iterations; ++iter) {
      if (ctl.poll()) break;
      prepare_memo(memo);
      ExprId next = pass.rewrite_pass(current);
      const bool changed = next != current;
      current = next;
      if (!changed || ctl.stopped()) break;
    }
    // The scope above made `sink` the current one, so this drains it.
    out.log.steps = append_expand_limit_steps(std::move(out.log.steps), true, pool);
  };
  run_passes();
  // The facts in force: the caller's, those of the thread's assumption
  // frames for this pool, and those of the symbol domains. Under them the
  // fact-conditioned rebuild may rewrite further; when it does, the rules
  // get another turn at the new value.
  if (!ctl.stopped()) {
    std::vector<AssumptionFact> facts;
    for (const AssumptionFact& f : config.facts) assumptions::append_fact(facts, f);
    for (const AssumptionFact& f : assumptions::ambient_facts(pool)) assumptions::append_fact(facts, f);
    assumptions::collect_domain_facts(current, pool, facts);
    for (int round = 0; round < kMaxFactRounds && !facts.empty() && !ctl.stopped(); ++round) {
      poly_expand::RebuildResult r = poly_expand::colored_rebuild(current, pool, facts);
      for (RewriteStep& s : r.steps) out.log.steps.push_back(std::move(s));
      if (r.value == current || r.stop) {
        current = r.value;
        break;
      }
      current = r.value;
      // The rules get another turn; only when they change the value can the
      // rebuild find anything new (on its own output it would merely pick
      // another member of the classes it already formed).
      const ExprId rebuilt = current;
      run_passes();
      if (current == rebuilt) break;
    }
  }
  out.value = current;
  std::optional<budget::BudgetError> refusal = ctl.finish();
  if (stop != nullptr) *stop = std::move(refusal);
  return out;
}

}  // namespace

Derived simplify_with_sink(ExprId expr, ExprPool& pool, const RuleList& rules, const SimplifyConfig& config,
                           EventSink& sink) {
  return run_with_sink(expr, pool, rules, config, sink, nullptr);
}

std::expected<Derived, budget::BudgetError> simplify_with_sink_or_stop(ExprId expr, ExprPool& pool,
                                                                        const RuleList& rules,
                                                                        const SimplifyConfig& config, EventSink& sink) {
  std::optional<budget::BudgetError> stop;
  Derived out = run_with_sink(expr, pool, rules, config, sink, nullptr, {}, &stop);
  if (stop) return std::unexpected(std::move(*stop));
  return out;
}

Derived simplify_with_rules(ExprId expr, ExprPool& pool, const RuleList& rules, const SimplifyConfig& config) {
  EventSink sink;
  return simplify_with_sink(expr, pool, rules, config, sink);
}

Derived simplify(ExprId expr, ExprPool& pool) { return simplify_after({}, expr, pool); }

std::expected<Derived, budget::BudgetError> simplify_or_stop(ExprId expr, ExprPool& pool) {
  EventSink sink;
  std::optional<budget::BudgetError> stop;
  Derived out =
      run_with_sink(expr, pool, default_list(), default_config(), sink, &default_tables(t_plain_runs), {}, &stop);
  if (stop) return std::unexpected(std::move(*stop));
  return out;
}

std::expected<ExprId, budget::BudgetError> simplified_or_stop(ExprId expr, ExprPool& pool) {
  std::expected<Derived, budget::BudgetError> r = simplify_or_stop(expr, pool);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->value;
}

std::expected<Derived, budget::BudgetError> simplify_with_rules_or_stop(ExprId expr, ExprPool& pool,
                                                                         const RuleList& rules,
                                                                         const SimplifyConfig& config) {
  EventSink sink;
  return simplify_with_sink_or_stop(expr, pool, rules, config, sink);
}

Derived simplify_after(std::vector<RewriteStep> earlier, ExprId expr, ExprPool& pool) {
  EventSink sink;
  return run_with_sink(expr, pool, default_list(), default_config(), sink, &default_tables(t_plain_runs),
                       std::move(earlier));
}

}  // namespace tessaryn::rules

namespace tessaryn::engine {

namespace {

// The batch run: the values where it ended, and its stop (as
// RunControl::finish answers it) in `stop`.
std::vector<Derived> run_batch(std::span<const ExprId> ids, ExprPool& pool, std::optional<budget::BudgetError>& stop) {
  using namespace rules;
  const RuleList& list = default_list();
  std::vector<Derived> out(ids.size());
  std::vector<bool> done(ids.size(), false);
  EventSink sink;
  EventSinkScope scope(&sink);
  std::optional<SplitMemoScope> split_memo;
  if (!t_plain_runs) split_memo.emplace(pool);
  for (std::size_t i = 0; i < ids.size(); ++i) out[i].value = ids[i];
  Memo memo;
  RunControl ctl;
  for (int iter = 0; iter < 100; ++iter) {
    if (ctl.poll()) break;
    prepare_memo(memo);
    bool any_changed = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (done[i]) continue;
      Pass pass(pool, list, memo, !t_plain_runs, ctl, out[i].log.steps, &default_tables(t_plain_runs));
      ExprId next = pass.rewrite_pass(out[i].value);
      if (next == out[i].value) done[i] = true;
      else any_changed = true;
      out[i].value = next;
      if (ctl.stopped()) break;
    }
    if (!any_changed || ctl.stopped()) break;
  }
  stop = ctl.finish();
  return out;
}

}  // namespace

std::vector<Derived> simplify_batch(std::span<const ExprId> ids, ExprPool& pool) {
  std::optional<budget::BudgetError> stop;
  return run_batch(ids, pool, stop);
}

std::expected<std::vector<Derived>, budget::BudgetError> simplify_batch_or_stop(std::span<const ExprId> ids,
                                                                                ExprPool& pool) {
  std::optional<budget::BudgetError> stop;
  std::vector<Derived> out = run_batch(ids, pool, stop);
  if (stop) return std::unexpected(std::move(*stop));
  return out;
}

}  // namespace tessaryn::engine
