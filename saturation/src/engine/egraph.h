// The equality-saturation engine: one e-graph and the execution of programs
// on it.
//
// An EGraph holds the database of function tables over e-class ids and
// values, the union-find, the declared rulesets, the registry of sorts and
// function types, the statistics of past runs and the messages of the
// current run. Program text is parsed as a whole; each parsed command is then
// desugared, type-checked, freed of global variables and executed before the
// next one is desugared, so later commands see what earlier ones declared.
// A run answers the messages its commands printed, or the first error (what
// ran before the error stays done; its messages are handed back, ahead of
// their own, by the next run that succeeds).
//
// Typical embedding (the e-graph simplifier's driver):
//
//   EGraph prepared;                                   // or a copy of a cached one
//   if (!prepared.run_program_text(std::nullopt, prelude)) ...;
//   EGraph g = prepared;                               // copies are independent
//   g.disable_messages();
//   auto r = g.run_program_text(std::nullopt, "(let __expr ...)\n(run ...)\n(extract __expr)");
//   if (r && g.extract_report() && g.extract_report()->kind == ExtractReport::Kind::Best) {
//     const TermDag& dag = *g.extract_report()->termdag;
//     TermId root = g.extract_report()->term;          // walk with dag.get(id)
//   }
//
// An e-graph is used by one thread at a time. Errors are values; broken
// invariants of the engine throw tessaryn::InternalFailure. Every loop that
// can run long (the command loop, type checking, the run loop, query
// execution, rebuilding, extraction, reading fact files) polls the calling
// thread's budget and the process-wide cancel flag (engine/poll.h), and a
// refusal ends the run with the Budget error.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/command.h"
#include "ast/typecheck.h"
#include "engine/error.h"
#include "engine/report.h"
#include "engine/termdag.h"

namespace tessaryn::egraph {

namespace engine {
class State;
}

class EGraph {
 public:
  // A fresh e-graph: the built-in sorts and primitives, the default ruleset
  // (named by the empty text, holding no rules), messages enabled.
  EGraph();
  // A complete, independent copy (sort and primitive objects and column
  // indexes are shared by reference count).
  EGraph(const EGraph& other);
  EGraph& operator=(const EGraph& other);
  EGraph(EGraph&& other) noexcept;
  EGraph& operator=(EGraph&& other) noexcept;
  ~EGraph();

  // Parses and runs a whole program text; the file name only labels spans.
  // Within one program fresh names are numbered on from the e-graph's
  // counter; a program starts again from the lowest number that no name the
  // e-graph holds (a function, ruleset or rule) carries, so running programs
  // over and over draws the same fresh names and interns no new ones.
  std::expected<std::vector<std::string>, EngineError> run_program_text(std::optional<std::string> file_name,
                                                                        std::string text);
  // Runs parsed commands in order.
  std::expected<std::vector<std::string>, EngineError> run_commands(std::vector<Command> commands);
  // Executes one type-checked, global-free command (after rebuilding).
  std::expected<void, EngineError> run_command(ResolvedCommand command);

  // Saves the whole state; `pop` restores the last saved one, keeping the
  // reports and messages made since (Pop when nothing is saved).
  void push();
  std::expected<void, EngineError> pop();
  // The number of saved states.
  std::size_t saved_states() const noexcept { return saved_.size(); }

  // Turns messages off for good (a pop keeps them off).
  void disable_messages();
  bool messages_enabled() const;
  // Appends a message when messages are enabled.
  void print_msg(std::string text);

  // The latest extraction, run report and the sum of all run reports.
  const std::optional<ExtractReport>& extract_report() const;
  const std::optional<RunReport>& recent_run_report() const;
  const RunReport& overall_run_report() const;
  std::uint32_t timestamp() const;
  bool interactive_mode() const;
  // File names of input and output commands are taken relative to it.
  void set_fact_directory(std::optional<std::string> directory);
  // Refuses, from now on and in every copy, the commands that read or write
  // files (include, input, output): a program holding one stops with an
  // error before any of its commands runs. For embedders that run programs
  // they did not write themselves or that must stay off the file system.
  void forbid_file_access();
  bool file_access_allowed() const noexcept { return files_allowed_; }

  // Inspection.
  const TypeRegistry& type_registry() const;
  // Live rows of a declared function; none when it is not declared.
  std::optional<std::size_t> table_size(std::string_view function) const;
  // The engine's internal state (for the engine's own tests).
  engine::State& state() { return *state_; }
  const engine::State& state() const { return *state_; }

 private:
  // Reads a fact file into a function (the input command).
  std::expected<void, EngineError> run_input(Symbol table, const std::string& file);

  std::unique_ptr<engine::State> state_;
  // Saved states live outside the state itself, so a push copies one state
  // and depth d holds d saved states.
  std::vector<std::unique_ptr<engine::State>> saved_;
  bool files_allowed_ = true;
};

}  // namespace tessaryn::egraph
