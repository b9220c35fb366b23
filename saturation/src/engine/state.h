// The engine state behind an EGraph (internal to the runtime).
//
// Everything an e-graph is, except its stack of saved states: parser state
// and fresh-name generator, union-find, functions, rulesets, type registry,
// reports, messages, the extract report, the timestamp and the flags. The
// operations of the runtime are members, grouped by file: function.cpp and
// state.cpp (declarations, table listing), actions.cpp (action programs),
// rebuild.cpp, gj.cpp (queries and fact checks), extract.cpp, run.cpp
// (rulesets, schedules, the run loop) and commands.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/parser.h"
#include "ast/typecheck.h"
#include "engine/error.h"
#include "engine/function.h"
#include "engine/query.h"
#include "engine/report.h"
#include "engine/termdag.h"
#include "engine/unionfind.h"
#include "sort/builtin.h"
#include "sort/engine_access.h"
#include "sort/primitive.h"

namespace tessaryn::egraph::engine {

template <class T>
using Result = std::expected<T, EngineError>;

inline constexpr std::uint32_t kNoFunction = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMaxTimestamp = 0xFFFFFFFFu;

struct CompiledRule {
  std::shared_ptr<const CompiledQuery> query;
  ProgramRef program;
};

struct Ruleset {
  bool combined = false;
  Symbol name;
  OrderedMap<Symbol, CompiledRule> rules;  // plain: in order of addition
  std::vector<Symbol> members;             // combined: in the given order
};

// A rule is identified by its ruleset and its name: two rulesets may hold
// rules of one name, and each keeps its own matches and last-run timestamp.
struct RuleKey {
  Symbol ruleset;
  Symbol rule;
  friend bool operator==(const RuleKey&, const RuleKey&) = default;
};
struct RuleKeyHash {
  std::size_t operator()(const RuleKey& k) const noexcept {
    return (static_cast<std::size_t>(k.ruleset.id()) << 32 | k.rule.id()) * 0x9E3779B97F4A7C15ull;
  }
};

struct RuleMatches {
  std::vector<Value> matches;  // k values per match, back to back
  bool matched = false;
};

// Answers true to continue the enumeration, false to stop it.
using MatchCallback = std::function<bool(std::span<const Value>)>;

// The first rows of a function as terms.
struct TableListing {
  std::vector<std::pair<TermId, TermId>> rows;  // (call term, output term)
  TermDag dag;
};

class State final : public EngineAccess {
 public:
  State();
  State(const State&) = default;
  State& operator=(const State&) = default;

  Parser parser;
  UnionFind unionfind;
  OrderedMap<Symbol, Function> functions;
  OrderedMap<Symbol, Ruleset> rulesets;
  std::unordered_map<RuleKey, std::uint32_t, RuleKeyHash> rule_last_run_timestamp;
  TypeRegistry registry = new_type_registry();
  RunReport overall_run_report;
  std::optional<std::string> fact_directory;
  std::optional<RunReport> recent_run_report;
  std::optional<std::vector<std::string>> messages{std::vector<std::string>{}};
  std::optional<ExtractReport> extract_report;
  std::uint32_t timestamp = 0;
  bool interactive_mode = false;
  bool seminaive = true;
  // Functions whose tables changed since they were last rebuilt.
  std::vector<std::uint32_t> dirty_functions;
  // Per sort name, the functions with a column of that eq sort; and the
  // functions with a column holding a container of e-class ids.
  OrderedMap<Symbol, std::vector<std::uint32_t>> functions_by_eq_sort;
  std::vector<std::uint32_t> eq_container_functions;

  // ---- EngineAccess ----
  UnionFindAccess& union_find() override { return unionfind; }
  const TypeRegistry& type_registry() const override { return registry; }
  NameGenerator& name_generator() override { return parser.symbol_gen; }
  std::expected<Value, RunError> eval_expr(const ResolvedExpr& expr, const std::vector<ResolvedVar>& binding,
                                           std::span<const Value> values) override;

  void print_msg(std::string text) {
    if (messages) messages->push_back(std::move(text));
  }

  // ---- functions (state.cpp) ----
  std::uint32_t function_index(Symbol name) const;
  Function& function_at(std::uint32_t index) { return (functions.begin() + index)->second; }
  const Function& function_at(std::uint32_t index) const { return (functions.begin() + index)->second; }
  void mark_dirty(std::uint32_t index) {
    Function& f = function_at(index);
    if (!f.dirty) {
      f.dirty = true;
      dirty_functions.push_back(index);
    }
  }
  Result<void> declare_function(const ResolvedFunctionDecl& decl);
  Result<TableListing> table_terms(Symbol name, std::size_t n);
  bool tables_changed() const;
  std::size_t live_row_count() const;
  // The lowest counter from which the fresh-name generator draws no name
  // that the state still holds: one past the number that ends any function,
  // ruleset or rule name beginning with the generator's prefix (the names
  // that outlive the command that drew them). The variables of stored rules
  // and programs are local to them and do not count.
  std::uint64_t first_unheld_fresh_number() const;

  // ---- action programs (actions.cpp) ----
  ProgramRef compile_actions(const std::vector<ResolvedVar>& binding, const std::vector<CoreAction>& actions) const;
  ProgramRef compile_expr(const std::vector<ResolvedVar>& binding, const std::vector<CoreAction>& actions,
                          const ResolvedAtomArg& target) const;
  Result<void> run_actions(std::vector<Value>& stack, std::span<const Value> subst, const ActionProgram& program);
  // Lowers, compiles and runs an expression without variables; its value.
  Result<Value> eval_resolved_expr(const ResolvedExpr& expr);

  // ---- rebuilding (rebuild.cpp) ----
  Result<std::size_t> rebuild();
  Result<std::size_t> rebuild_pass();
  Result<std::size_t> apply_deferred_merges(std::uint32_t function, std::vector<DeferredMerge>& merges);

  // ---- queries (gj.cpp) ----
  CompiledQuery compile_query(Query query, const std::vector<ResolvedVar>& ordering) const;
  std::optional<JoinPlan> plan_join(const CompiledQuery& compiled,
                                    std::span<const std::pair<std::uint32_t, std::uint32_t>> windows,
                                    bool with_subsumed) const;
  Result<void> run_join(const CompiledQuery& compiled, std::uint32_t t, bool with_subsumed, const MatchCallback& cb);
  Result<void> verify_facts(const Span& span, const std::vector<ResolvedFact>& facts);

  // ---- extraction (extract.cpp) ----
  std::vector<std::uint32_t> extractable_functions() const;
  Result<ExtractedTerm> extract(Value value, TermDag& dag, const SortRef& sort);
  Result<std::vector<TermId>> extract_variants(const SortRef& sort, Value value, std::size_t limit, TermDag& dag);

  // ---- rulesets, schedules, the run loop (run.cpp) ----
  Result<void> add_ruleset(Symbol name);
  Result<void> add_combined_ruleset(Symbol name, const std::vector<Symbol>& members);
  Result<Symbol> add_rule(Symbol name, Symbol ruleset, const ResolvedRule& rule);
  Result<RunReport> run_schedule(const ResolvedSchedule& schedule);
  Result<RunReport> run_iteration(const Span& span, const ResolvedRunStep& config);

  // ---- commands (commands.cpp) ----
  // The rebuild that precedes every command.
  Result<void> rebuild_before_command();
  // Executes a command other than push, pop, fail and input.
  Result<void> execute(ResolvedCommand command);

 private:
  Result<void> search_ruleset(Symbol ruleset, RunReport& report,
                              std::unordered_map<RuleKey, RuleMatches, RuleKeyHash>& results);
  Result<void> apply_ruleset(Symbol ruleset, RunReport& report,
                             std::unordered_map<RuleKey, RuleMatches, RuleKeyHash>& results);
  Result<void> join_pass(std::optional<std::uint32_t> seminaive_atom,
                         std::span<const std::pair<std::uint32_t, std::uint32_t>> windows,
                         const CompiledQuery& compiled, bool with_subsumed, const MatchCallback& cb);
};

// Time since a start point, for reports.
inline Duration elapsed_since(std::chrono::steady_clock::time_point start) {
  return Duration::from(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start));
}

}  // namespace tessaryn::egraph::engine
