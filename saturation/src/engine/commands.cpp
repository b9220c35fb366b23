// Execution of one engine command (all but push, pop, fail and input, which
// EGraph::run_command handles itself since they replace or re-enter the
// state).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "ast/lowering.h"
#include "ast/printer.h"
#include "engine/log.h"
#include "engine/state.h"
#include "util/internal_error.h"

namespace tessaryn::egraph::engine {
namespace {

using RC = ResolvedCommand;

// Puts the command's own span on an unbound-function error and passes other errors through as they
// came. PrintFunction needs this because table_terms is given only a name and a row limit, so it
// has no span of the command to report.
EngineError with_span(EngineError e, const Span& span) {
  if (auto* t = std::get_if<EngineError::TypeError>(&e.kind))
    if (auto* u = std::get_if<TypeError::UnboundFunction>(&t->error.kind)) u->span = span;
  return e;
}

}  // namespace

// EGraph::run_command calls this ahead of each command, nested ones included, so execution starts
// from a rebuilt database. When rebuild returns zero, no log line is written.
Result<void> State::rebuild_before_command() {
  auto start = std::chrono::steady_clock::now();
  auto n = rebuild();
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n != 0)
    TSR_LOG(LogLevel::Info, kLogEngine, "Rebuild before command: {:>10}ms", elapsed_since(start).millis());
  return {};
}

// Tests the command kinds one after another. Every branch returns, so the call at the end is
// reached only by a kind that has no branch here. An error leaves at once, with no rollback of
// what the command did before it.
Result<void> State::execute(ResolvedCommand command) {
  auto& node = command.node;
  if (auto* n = std::get_if<RC::SetOption>(&node)) {
    std::string text = "Set option " + n->name.string() + " to " + text_of(n->value);
    if (n->name.str() == "interactive_mode") {
      if (!n->value.is_lit() || n->value.lit.kind != Literal::Kind::Int)
        return std::unexpected(EngineError::stopped("interactive_mode must be an integer"));
      // A nonzero integer turns the mode on: 0 gives false, 1 and -1 give true. The flag is part
      // of State, so a pop brings back the value held at the push.
      interactive_mode = n->value.lit.i != 0;
    } else {
      return std::unexpected(EngineError::stopped("Unknown option '" + n->name.string() + "'"));
    }
    TSR_LOG(LogLevel::Info, kLogEngine, "{}", text);
    return {};
  }
  // Only logs: run_commands has already put the declaration through typecheck_command, which is
  // handed the registry.
  if (auto* n = std::get_if<RC::Sort>(&node)) {
    TSR_LOG(LogLevel::Info, kLogEngine, "Declared sort {}.", n->name);
    return {};
  }
  if (auto* n = std::get_if<RC::Function>(&node)) {
    if (auto r = declare_function(n->decl); !r) return r;
    TSR_LOG(LogLevel::Info, kLogEngine, "Declared function {}.", n->decl.name);
    return {};
  }
  if (auto* n = std::get_if<RC::Ruleset>(&node)) {
    if (auto r = add_ruleset(n->name); !r) return r;
    TSR_LOG(LogLevel::Info, kLogEngine, "Declared ruleset {}.", n->name);
    return {};
  }
  if (auto* n = std::get_if<RC::UnstableCombinedRuleset>(&node)) {
    if (auto r = add_combined_ruleset(n->name, n->rulesets); !r) return r;
    TSR_LOG(LogLevel::Info, kLogEngine, "Declared ruleset {}.", n->name);
    return {};
  }
  if (auto* n = std::get_if<RC::Rule>(&node)) {
    auto r = add_rule(n->name, n->ruleset, n->rule);
    if (!r) return std::unexpected(std::move(r.error()));
    TSR_LOG(LogLevel::Info, kLogEngine, "Declared rule {}.", *r);
    return {};
  }
  if (auto* n = std::get_if<RC::Action>(&node)) {
    const ResolvedAction& a = n->action;
    // run_commands passes typed commands through remove_globals first, so a let arriving here
    // means that a caller skipped that step.
    if (a.kind == ResolvedAction::Kind::Let)
      return std::unexpected(EngineError::stopped("Globals should have been desugared away: " + a.var.name.string() +
                                                  " = " + text_of(a.e1)));
    // A top-level action has no rule around it that could bind variables, so the bound set, the
    // environment given to compile_actions and the value stack all start empty.
    ResolvedBound bound;
    auto core = lower_actions_to_core(std::vector<ResolvedAction>{a}, registry, bound, parser.symbol_gen);
    if (!core) return std::unexpected(EngineError(EngineError::TypeError{std::move(core.error())}));
    ProgramRef program = compile_actions({}, *core);
    std::vector<Value> stack;
    return run_actions(stack, {}, *program);
  }
  if (auto* n = std::get_if<RC::RunSchedule>(&node)) {
    auto report = run_schedule(n->schedule);
    if (!report) return std::unexpected(std::move(report.error()));
    TSR_LOG(LogLevel::Info, kLogEngine, "Ran schedule {}.", text_of(n->schedule));
    TSR_LOG(LogLevel::Info, kLogEngine, "Report: {}", report->fmt());
    // The merge has to come before the move, which may leave the report empty. A schedule that
    // fails has returned by now, with both stored reports untouched by this branch.
    overall_run_report.merge_from(*report);
    recent_run_report = std::move(*report);
    return {};
  }
  if (std::holds_alternative<RC::PrintStats>(node)) {
    std::string text = "Overall statistics:\n" + overall_run_report.fmt();
    TSR_LOG(LogLevel::Info, kLogEngine, "{}", text);
    print_msg(std::move(text));
    return {};
  }
  if (auto* n = std::get_if<RC::Check>(&node)) {
    if (auto r = verify_facts(n->span, n->facts); !r) return r;
    // The text of the facts is built only if it will be logged. The opening bracket is added here
    // and the closing one by the format string, so facts a and b read [a, b].
    if (log_enabled(LogLevel::Info, kLogEngine)) {
      std::string facts = "[";
      for (std::size_t i = 0; i < n->facts.size(); ++i) {
        if (i) facts += ", ";
        print_fact_debug(facts, n->facts[i]);
      }
      TSR_LOG(LogLevel::Info, kLogEngine, "Checked fact {}].", facts);
    }
    return {};
  }
  if (auto* n = std::get_if<RC::PrintFunction>(&node)) {
    TSR_LOG(LogLevel::Info, kLogEngine, "Printing up to {} tuples of table {}: ", n->rows, n->table);
    auto listing = table_terms(n->table, n->rows);
    if (!listing) return std::unexpected(with_span(std::move(listing.error()), n->span));
    // The index is not compared with kNoFunction; this relies on table_terms having already failed
    // for an undeclared name.
    std::uint32_t fi = function_index(n->table);
    // With output sort Unit a row prints as the call alone, such as (edge 1 2); otherwise the
    // output follows, as in (cost 1) -> 5. An empty table still prints the two parentheses, while
    // "(none)" goes only to the log.
    bool unit = function_at(fi).output_sort->name().str() == "Unit";
    std::string msg = "(\n";
    if (listing->rows.empty()) TSR_LOG(LogLevel::Info, kLogEngine, "   (none)");
    for (const auto& [call, out] : listing->rows) {
      std::string line = "   " + listing->dag.to_string(call);
      if (!unit) line += " -> " + listing->dag.to_string(out);
      TSR_LOG(LogLevel::Info, kLogEngine, "{}", line);
      msg += line + "\n";
    }
    msg += ")\n";
    print_msg(std::move(msg));
    return {};
  }
  if (auto* n = std::get_if<RC::PrintSize>(&node)) {
    if (n->table) {
      std::uint32_t fi = function_index(*n->table);
      if (fi == kNoFunction)
        return std::unexpected(EngineError(EngineError::TypeError{TypeError::UnboundFunction{*n->table, n->span}}));
      std::size_t size = function_at(fi).table.len();
      TSR_LOG(LogLevel::Info, kLogEngine, "Function {} has size {}", *n->table, size);
      print_msg(std::to_string(size));
      return {};
    }
    // Sorting the pairs by name makes the message independent of the order in which functions is
    // iterated. Two tables give "a: 2" and "b: 0" on separate lines, with no newline after the
    // last.
    std::vector<std::pair<std::string, std::size_t>> sizes;
    for (const auto& [name, f] : functions) sizes.emplace_back(name.string(), f.table.len());
    std::sort(sizes.begin(), sizes.end());
    std::string msg;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      TSR_LOG(LogLevel::Info, kLogEngine, "Function {} has size {}", sizes[i].first, sizes[i].second);
      if (i) msg += '\n';
      msg += sizes[i].first + ": " + std::to_string(sizes[i].second);
    }
    print_msg(std::move(msg));
    return {};
  }
  if (auto* n = std::get_if<RC::Output>(&node)) {
    std::filesystem::path path = fact_directory ? std::filesystem::path(*fact_directory) : std::filesystem::path();
    path /= n->file;
    std::string p = path.string();
    // Append mode creates a missing file and keeps earlier content, so repeated output commands
    // add lines. The file is opened before any expression is evaluated, so a later failure leaves
    // it in place with the lines already written.
    std::FILE* file = std::fopen(p.c_str(), "a");
    if (!file) return std::unexpected(EngineError(EngineError::IoError{p, os_error_text(errno), n->span}));
    // Closes the file on every way out of the branch, including the early error returns in the
    // loop.
    struct Closer {
      std::FILE* f;
      ~Closer() { std::fclose(f); }
    } closer{file};
    TermDag dag;
    for (const ResolvedExpr& e : n->exprs) {
      ResolvedBound bound;
      auto lowered = lower_expr_to_core(e, registry, bound, parser.symbol_gen);
      if (!lowered) return std::unexpected(EngineError(EngineError::TypeError{std::move(lowered.error())}));
      SortRef sort = expr_sort(e, registry);
      // The compiled program leaves the value of the expression on top of the stack, where it is
      // picked up below. Each expression gets its own bound set and stack; only the term dag is
      // shared between them.
      ProgramRef program = compile_expr({}, lowered->actions, lowered->result);
      std::vector<Value> stack;
      if (auto r = run_actions(stack, {}, *program); !r) return r;
      if (stack.empty()) internal_error("an expression program left no value");
      Value v = stack.back();
      auto best = extract(v, dag, sort);
      if (!best) return std::unexpected(std::move(best.error()));
      std::string line = dag.to_string(best->term) + "\n";
      // Flushing after each line makes a failed write show up here, while errno still describes
      // it. Closer ignores the result of fclose, so an error first met there would be lost.
      if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fflush(file) != 0)
        return std::unexpected(EngineError(EngineError::IoError{p, os_error_text(errno), n->span}));
    }
    TSR_LOG(LogLevel::Info, kLogEngine, "Output to '{}'.", debug_string(p));
    return {};
  }
  internal_error("this command is executed by the e-graph itself");
}

}  // namespace tessaryn::egraph::engine
