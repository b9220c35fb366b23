// Rulesets, schedules and the run loop.
#include <chrono>
#include <unordered_set>

#include <fmt/format.h>

#include "ast/lowering.h"
#include "ast/printer.h"
#include "engine/log.h"
#include "engine/poll.h"
#include "engine/state.h"
#include "util/internal_error.h"

namespace tessaryn::egraph::engine {
namespace {

using Clock = std::chrono::steady_clock;
using MatchMap = std::unordered_map<RuleKey, RuleMatches, RuleKeyHash>;

// Visits the plain rulesets reachable from `root` in member order, timing
// every combined ruleset on the way (`on_combined` gets its elapsed time).
// Combined rulesets are walked with an explicit stack; one that is reached
// again while it is being walked (a cycle) stops the run.
template <class OnPlain, class OnCombined>
Result<void> walk_ruleset(const OrderedMap<Symbol, Ruleset>& rulesets, Symbol root, OnPlain&& on_plain,
                          OnCombined&& on_combined) {
  // A combined ruleset in progress: `next` is the index of the member to visit next, `start` the
  // time it was entered. `rs` points into the map, so the map must not change during the walk.
  struct Frame {
    const Ruleset* rs;
    std::size_t next;
    Clock::time_point start;
  };
  std::vector<Frame> stack;
  // Holds just the names now on the stack. A ruleset shared by two members is therefore walked
  // twice without error, while one met again below itself is reported as a cycle.
  std::unordered_set<Symbol> open;
  auto visit = [&](Symbol name) -> Result<void> {
    const Ruleset* rs = rulesets.find(name);
    if (!rs) return std::unexpected(EngineError::stopped("ruleset does not exist: " + name.string()));
    if (!rs->combined) return on_plain(*rs);
    if (!open.insert(name).second)
      return std::unexpected(EngineError::stopped("Combined ruleset " + name.string() + " contains itself"));
    stack.push_back(Frame{rs, 0, Clock::now()});
    return {};
  };
  if (auto r = visit(root); !r) return r;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.rs->members.size()) {
      // The member is copied and `next` advanced before the visit, because visit may push a frame
      // and reallocate the stack, which would leave `f` dangling.
      Symbol member = f.rs->members[f.next++];
      if (auto r = visit(member); !r) return r;
      continue;
    }
    // Reached once the members are done, so the elapsed time includes theirs. The name is read
    // through `f` before the pop destroys the frame.
    on_combined(f.rs->name, elapsed_since(f.start));
    open.erase(f.rs->name);
    stack.pop_back();
  }
  return {};
}

}  // namespace

Result<void> State::add_ruleset(Symbol name) {
  if (rulesets.contains(name))
    return std::unexpected(EngineError::stopped("Ruleset '" + name.string() + "' was already present"));
  Ruleset rs;
  rs.name = name;
  rulesets.insert_or_assign(name, std::move(rs));
  return {};
}

Result<void> State::add_combined_ruleset(Symbol name, const std::vector<Symbol>& members) {
  if (rulesets.contains(name))
    return std::unexpected(EngineError::stopped("Ruleset '" + name.string() + "' was already present"));
  // A member list that reaches the new ruleset itself (directly or through
  // declared combined rulesets) would make running it recurse without end.
  std::vector<Symbol> work(members.begin(), members.end());
  // Expands each name once, so members shared by several combined rulesets do not multiply the
  // work.
  std::unordered_set<Symbol> seen;
  while (!work.empty()) {
    Symbol m = work.back();
    work.pop_back();
    if (m == name)
      return std::unexpected(EngineError::stopped("Combined ruleset " + name.string() + " contains itself"));
    if (!seen.insert(m).second) continue;
    // A member that is not declared yet is accepted here; walk_ruleset reports it if it is still
    // unknown when run.
    if (const Ruleset* rs = rulesets.find(m); rs && rs->combined)
      work.insert(work.end(), rs->members.begin(), rs->members.end());
  }
  Ruleset rs;
  rs.combined = true;
  rs.name = name;
  rs.members = members;
  rulesets.insert_or_assign(name, std::move(rs));
  return {};
}

Result<Symbol> State::add_rule(Symbol name, Symbol ruleset, const ResolvedRule& rule) {
  auto core = lower_rule(rule, registry, parser.symbol_gen);
  if (!core) return std::unexpected(EngineError(EngineError::TypeError{std::move(core.error())}));
  // Taken before the body is moved away. The query and the action program are compiled from this
  // same list, so the slots of a match tuple line up with the substitution words the actions load.
  std::vector<ResolvedVar> vars = query_variables(core->body);
  auto compiled = std::make_shared<const CompiledQuery>(compile_query(std::move(core->body), vars));
  ProgramRef program = compile_actions(vars, core->head);
  Ruleset* rs = rulesets.find(ruleset);
  if (!rs) return std::unexpected(EngineError(EngineError::NoSuchRuleset{ruleset, rule.span}));
  if (rs->combined) return std::unexpected(EngineError(EngineError::CombinedRulesetError{ruleset, rule.span}));
  // The rule is filed only after all checks pass, so a failure leaves the ruleset as it was.
  if (rs->rules.contains(name))
    return std::unexpected(EngineError::stopped("Rule '" + name.string() + "' was already present"));
  rs->rules.insert_or_assign(name, CompiledRule{std::move(compiled), std::move(program)});
  return name;
}

// Recurses down to Run steps, each of which is one run_iteration, and merges their reports on the
// way up. The first error ends the schedule and the reports gathered so far are dropped.
Result<RunReport> State::run_schedule(const ResolvedSchedule& s) {
  using K = ResolvedSchedule::Kind;
  switch (s.kind) {
    case K::Run: return run_iteration(s.span, s.run);
    case K::Saturate: {
      RunReport report;
      while (true) {
        auto r = run_schedule(s.inner());
        if (!r) return r;
        report.merge_from(*r);
        // Tests the latest pass, not the merged report, whose flag stays true once any pass has
        // changed something.
        if (!r->updated) return report;
      }
    }
    case K::Repeat: {
      RunReport report;
      for (std::uint64_t i = 0; i < s.count; ++i) {
        auto r = run_schedule(s.inner());
        if (!r) return r;
        report.merge_from(*r);
        // The count is an upper limit: with a count of 10 and a third pass that changes nothing,
        // the loop ends after three.
        if (!r->updated) break;
      }
      return report;
    }
    case K::Sequence: {
      RunReport report;
      for (const ResolvedSchedule& c : s.children) {
        auto r = run_schedule(c);
        if (!r) return r;
        report.merge_from(*r);
      }
      return report;
    }
  }
  internal_error("unknown schedule");
}

// Rebuilds, tests the `until` facts, searches all rules and only then applies them, so no rule's
// search sees what another's actions write in the same iteration. Starting from timestamp 0, the
// rebuild runs at 0, search and actions at 1, and the next iteration's rebuild at 2.
Result<RunReport> State::run_iteration(const Span& span, const ResolvedRunStep& config) {
  if (auto p = poll_budget(); !p) return std::unexpected(std::move(p.error()));
  RunReport report;
  auto start = Clock::now();
  auto updates = rebuild();
  if (!updates) {
    if (updates.error().ends_run()) return std::unexpected(std::move(updates.error()));
    return std::unexpected(
        EngineError::stopped("Unsoundness detected during rebuild. Exiting: " + updates.error().message()));
  }
  TSR_LOG(LogLevel::Debug, kLogEngine, "database size: {}", live_row_count());
  TSR_LOG(LogLevel::Debug, kLogEngine, "Made {} updates", *updates);
  RunReport::add(report.ruleset_rebuild_times, config.ruleset, elapsed_since(start));
  ++timestamp;
  if (config.until) {
    auto held = verify_facts(span, *config.until);
    if (held) {
      if (log_enabled(LogLevel::Info, kLogEngine)) {
        std::string facts;
        for (std::size_t i = 0; i < config.until->size(); ++i) {
          if (i) facts += '\n';
          print_fact(facts, (*config.until)[i]);
        }
        TSR_LOG(LogLevel::Info, kLogEngine, "Breaking early because of facts:\n {}!", facts);
      }
      // Only the rebuild time is filled in and `updated` is still false, so an enclosing saturate
      // or repeat sees a pass without change.
      return report;
    }
    // Any other error just means that the facts do not hold yet, and the iteration goes on.
    if (held.error().ends_run()) return std::unexpected(std::move(held.error()));
  }
  // Read after the rebuild, so unions made by the rebuild are not counted as this iteration's
  // updates.
  std::size_t unions_before = unionfind.n_unions();
  RunReport sub;
  MatchMap results;
  if (auto r = search_ruleset(config.ruleset, sub, results); !r) return std::unexpected(std::move(r.error()));
  if (auto r = apply_ruleset(config.ruleset, sub, results); !r) return std::unexpected(std::move(r.error()));
  sub.updated = tables_changed() || unionfind.n_unions() != unions_before;
  report.merge_from(sub);
  TSR_LOG(LogLevel::Debug, kLogEngine, "database size: {}", live_row_count());
  ++timestamp;
  return report;
}

Result<void> State::search_ruleset(Symbol root, RunReport& report, MatchMap& results) {
  // Counts matches across all rules of the walk, so many rules with few matches each still reach a
  // poll.
  std::size_t polled = 0;
  auto on_plain = [&](const Ruleset& rs) -> Result<void> {
    auto start = Clock::now();
    for (const auto& [rule_name, rule] : rs.rules) {
      RuleKey key{rs.name, rule_name};
      auto it = rule_last_run_timestamp.find(key);
      // A rule that has never been applied searches from timestamp 0.
      std::uint32_t since = it == rule_last_run_timestamp.end() ? 0 : it->second;
      auto rule_start = Clock::now();
      RuleMatches rm;
      const CompiledQuery& q = *rule.query;
      std::size_t k = q.vars.size();
      std::optional<EngineError> refused;
      auto r = run_join(q, since, false, [&](std::span<const Value> tuple) {
        // Recorded separately because a query without variables yields empty tuples, which leave
        // `matches` empty even when it matched.
        rm.matched = true;
        if (tuple.size() != k) internal_error("a match's length differs from the number of query variables");
        // Matches lie end to end, k words each: three matches of two variables take six words.
        rm.matches.insert(rm.matches.end(), tuple.begin(), tuple.end());
        if (++polled % kPollEvery == 0) {
          if (auto p = poll_budget(); !p) {
            // The callback can only return a bool, so the error is carried out through `refused`
            // and returned after the join.
            refused = std::move(p.error());
            return false;
          }
        }
        return true;
      });
      if (!r) return r;
      if (refused) return std::unexpected(std::move(*refused));
      Duration took = elapsed_since(rule_start);
      TSR_LOG(LogLevel::Trace, kLogEngine, "Searched for {} in {:.3f}s ({} results)", rule_name, took.seconds(),
              rm.matches.size());
      RunReport::add(report.rule_search_times, rule_name, took);
      // Stored even when nothing matched, since apply_ruleset treats a missing entry as a broken
      // invariant.
      results.insert_or_assign(key, std::move(rm));
    }
    RunReport::add(report.ruleset_search_times, rs.name, elapsed_since(start));
    return {};
  };
  auto on_combined = [&](Symbol name, Duration d) { RunReport::add(report.ruleset_search_times, name, d); };
  return walk_ruleset(rulesets, root, on_plain, on_combined);
}

// Needs the results of search_ruleset for the same root, and walks the rulesets in the same order.
Result<void> State::apply_ruleset(Symbol root, RunReport& report, MatchMap& results) {
  std::size_t polled = 0;
  auto on_plain = [&](const Ruleset& rs) -> Result<void> {
    auto start = Clock::now();
    for (const auto& [rule_name, rule] : rs.rules) {
      RuleKey key{rs.name, rule_name};
      auto it = results.find(key);
      if (it == results.end()) internal_error("a rule's matches are missing");
      const RuleMatches& rm = it->second;
      std::size_t k = rule.query->vars.size();
      // Six stored words with two variables count as three matches. The guard also keeps k = 0 out
      // of the division.
      if (k > 0) report.rule_match_counts.get_or_insert(rule_name, 0) += rm.matches.size() / k;
      // Becomes `since` in the rule's next search.
      rule_last_run_timestamp[key] = timestamp;
      auto rule_start = Clock::now();
      std::vector<Value> stack;
      // Errors that end the run pass through unchanged; others are wrapped with the rule's name.
      auto fail = [&](EngineError e) -> Result<void> {
        if (e.ends_run()) return std::unexpected(std::move(e));
        return std::unexpected(
            EngineError::stopped("error while running actions for " + rule_name.string() + ": " + e.message()));
      };
      if (k == 0) {
        // Without variables there is nothing to substitute, so the actions run once, however often
        // the join reported the empty tuple.
        if (rm.matched) {
          if (auto r = run_actions(stack, {}, *rule.program); !r) return fail(std::move(r.error()));
        }
      } else {
        for (std::size_t i = 0; i + k <= rm.matches.size(); i += k) {
          // Programs address their let-bound values by position in the stack, so values left by
          // the previous match would shift every index.
          stack.clear();
          auto r = run_actions(stack, std::span<const Value>(rm.matches.data() + i, k), *rule.program);
          if (!r) return fail(std::move(r.error()));
          if (++polled % kPollEvery == 0)
            if (auto p = poll_budget(); !p) return std::unexpected(std::move(p.error()));
        }
      }
      RunReport::add(report.rule_apply_times, rule_name, elapsed_since(rule_start));
    }
    RunReport::add(report.ruleset_apply_times, rs.name, elapsed_since(start));
    return {};
  };
  auto on_combined = [&](Symbol name, Duration d) { RunReport::add(report.ruleset_apply_times, name, d); };
  return walk_ruleset(rulesets, root, on_plain, on_combined);
}

}  // namespace tessaryn::egraph::engine
