/*
 * Runs programs against an e-graph and manages its saved states. Program text is parsed whole,
 * then run_commands takes each command through desugaring, type checking and removal of globals
 * before run_command executes it. run_command deals itself with the commands that swap or re-enter
 * the state and hands the rest to State::execute. Fact files join the same path: run_input turns
 * their lines into commands and sends those back through run_command. Messages gather in the live
 * state and are drained when a run succeeds.
 */
#include "engine/egraph.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "ast/desugar.h"
#include "ast/parser.h"
#include "ast/remove_globals.h"
#include "engine/log.h"
#include "engine/poll.h"
#include "engine/state.h"
#include "util/internal_error.h"
#include "util/stop.h"

namespace tessaryn::egraph {

using engine::State;
using RC = ResolvedCommand;

namespace {

// A type error, or the budget's refusal when checking stopped on one.
EngineError type_check_error(TypeError error) {
  // A stopped check becomes a budget error only if a refusal was recorded; without one it stays a
  // type error like the others.
  if (std::holds_alternative<TypeError::Stopped>(error.kind))
    if (std::optional<budget::BudgetError> refusal = engine::take_front_end_refusal())
      return EngineError(EngineError::Budget{*refusal});
  return EngineError(EngineError::TypeError{std::move(error)});
}

EngineError file_access_refused(const Span& span, std::string_view command) {
  return EngineError::stopped(span.render() + "\nFile access is disabled: the command " + std::string(command) +
                              " is refused");
}

// The refusal of the first command (fail wrappers looked through) that
// would read or write a file.
std::optional<EngineError> find_file_command(const std::vector<Command>& commands) {
  // Commands are looked at in program order and the first match decides the error. The inner loop
  // unwraps nested fails, so (fail (fail (input ...))) is found as well.
  for (const Command& top : commands) {
    const Command* c = &top;
    while (auto* f = std::get_if<Command::Fail>(&c->node)) c = &*f->command;
    if (auto* n = std::get_if<Command::Include>(&c->node)) return file_access_refused(n->span, "include");
    if (auto* n = std::get_if<Command::Input>(&c->node)) return file_access_refused(n->span, "input");
    if (auto* n = std::get_if<Command::Output>(&c->node)) return file_access_refused(n->span, "output");
  }
  return std::nullopt;
}

}  // namespace

EGraph::EGraph() : state_(std::make_unique<State>()) {}

// Copies the live state and each saved one into objects of their own, so pushes, pops and runs on
// one e-graph do not replace states of the other. The file permission goes along.
EGraph::EGraph(const EGraph& other)
    : state_(std::make_unique<State>(*other.state_)), files_allowed_(other.files_allowed_) {
  saved_.reserve(other.saved_.size());
  for (const auto& s : other.saved_) saved_.push_back(std::make_unique<State>(*s));
}

// Builds a full temporary copy and then move-assigns it, so an exception during copying leaves
// this e-graph as it was.
EGraph& EGraph::operator=(const EGraph& other) {
  if (this != &other) *this = EGraph(other);
  return *this;
}

// Defaulted here because destroying a State through unique_ptr needs the complete type, which the
// header only declares. A moved-from e-graph holds no state: it may be assigned to or destroyed,
// but methods that read state_ must not be called.
EGraph::EGraph(EGraph&& other) noexcept = default;
EGraph& EGraph::operator=(EGraph&& other) noexcept = default;
EGraph::~EGraph() = default;

// The copy goes onto the stack and the live state stays in use.
void EGraph::push() { saved_.push_back(std::make_unique<State>(*state_)); }

std::expected<void, EngineError> EGraph::pop() {
  // The span made here is only a placeholder for direct callers; the pop command replaces it with
  // its own.
  if (saved_.empty()) return std::unexpected(EngineError(EngineError::Pop{Span::here()}));
  std::unique_ptr<State> restored = std::move(saved_.back());
  saved_.pop_back();
  // Reports and messages made since the push survive it.
  if (state_->extract_report) restored->extract_report = std::move(state_->extract_report);
  if (state_->recent_run_report) restored->recent_run_report = std::move(state_->recent_run_report);
  restored->overall_run_report = std::move(state_->overall_run_report);
  // Moved even when the optional is empty, which is how disabled messages stay disabled. What is
  // not carried over, such as the registry, the tables and interactive_mode, returns to its saved
  // value.
  restored->messages = std::move(state_->messages);
  // Destroys the old live state, so references obtained earlier from accessors such as
  // type_registry or extract_report are no longer valid.
  state_ = std::move(restored);
  return {};
}

void EGraph::disable_messages() { state_->messages.reset(); }
bool EGraph::messages_enabled() const { return state_->messages.has_value(); }
void EGraph::print_msg(std::string text) { state_->print_msg(std::move(text)); }
const std::optional<ExtractReport>& EGraph::extract_report() const { return state_->extract_report; }
const std::optional<RunReport>& EGraph::recent_run_report() const { return state_->recent_run_report; }
const RunReport& EGraph::overall_run_report() const { return state_->overall_run_report; }
std::uint32_t EGraph::timestamp() const { return state_->timestamp; }
bool EGraph::interactive_mode() const { return state_->interactive_mode; }
void EGraph::set_fact_directory(std::optional<std::string> directory) { state_->fact_directory = std::move(directory); }
// The flag lives in EGraph and not in State, so a pop cannot bring back an earlier permission.
void EGraph::forbid_file_access() { files_allowed_ = false; }
const TypeRegistry& EGraph::type_registry() const { return state_->registry; }

// Tells an undeclared function (none) from a declared one without rows (0).
std::optional<std::size_t> EGraph::table_size(std::string_view function) const {
  std::uint32_t fi = state_->function_index(Symbol(function));
  if (fi == engine::kNoFunction) return std::nullopt;
  return state_->function_at(fi).table.len();
}

std::expected<std::vector<std::string>, EngineError> EGraph::run_program_text(std::optional<std::string> file_name,
                                                                              std::string text) {
  // Reading and parsing a long program polls the caller's budget too.
  engine::take_front_end_refusal();
  std::expected<std::vector<Command>, ParseError> commands;
  {
    // The inner scope removes this stop check once parsing ends; run_commands then installs its
    // own.
    ScopedStopCheck stop(&engine::front_end_stop);
    commands = parse::parse_program_text(state_->parser, std::move(file_name), std::move(text));
  }
  if (!commands) {
    // A stop during parsing also surfaces as a parse failure, so the refusal is asked for first;
    // otherwise running out of budget would be reported as a syntax error.
    if (std::optional<budget::BudgetError> refusal = engine::take_front_end_refusal())
      return std::unexpected(EngineError(EngineError::Budget{*refusal}));
    return std::unexpected(EngineError(EngineError::ParseError{std::move(commands.error())}));
  }
  return run_commands(std::move(*commands));
}

// The file check covers the whole program before anything runs. The fresh-name counter is only
// ever moved back: with the counter at 40 and the first unheld number 12 it becomes 12, with 50 it
// stays at 40.
std::expected<std::vector<std::string>, EngineError> EGraph::run_commands(std::vector<Command> commands) {
  if (!files_allowed_)
    if (std::optional<EngineError> refused = find_file_command(commands)) return std::unexpected(std::move(*refused));
  // Each program draws its fresh names from the lowest number that no name
  // the e-graph still holds carries, so running programs over and over
  // reuses the same names instead of interning new ones for good.
  state_->parser.symbol_gen.rewind(
      std::min(state_->parser.symbol_gen.counter(), state_->first_unheld_fresh_number()));
  // The type checker's solver polls the caller's budget through this check.
  engine::take_front_end_refusal();
  ScopedStopCheck stop(&engine::front_end_stop);
  for (Command& c : commands) {
    // Polled once per command, so a long program of short commands still notices a refusal.
    if (auto p = engine::poll_budget(); !p) return std::unexpected(std::move(p.error()));
    auto normalized = desugar_command(std::move(c), state_->parser);
    if (!normalized) {
      // Desugaring fails with one of two error kinds; a ParseError keeps its structure, while a
      // RunError passes on only its message.
      if (auto* p = std::get_if<ParseError>(&normalized.error()))
        return std::unexpected(EngineError(EngineError::ParseError{std::move(*p)}));
      return std::unexpected(EngineError::stopped(std::get<RunError>(normalized.error()).message));
    }
    auto typed = typecheck::typecheck_command(state_->registry, state_->parser.symbol_gen, *normalized);
    if (!typed) return std::unexpected(type_check_error(std::move(typed.error())));
    // Runs after typing and can yield several commands for one source command, each executed in
    // turn.
    std::vector<ResolvedCommand> ready = remove_globals(std::move(*typed), state_->parser.symbol_gen);
    for (ResolvedCommand& r : ready) {
      auto result = run_command(std::move(r));
      // The flag is read after the command has run, so the option that turns the mode on already
      // answers "(done)". On failure "(error)" is stored before the return and stays among the
      // messages.
      if (state_->interactive_mode) state_->print_msg(result ? "(done)" : "(error)");
      if (!result) return std::unexpected(std::move(result.error()));
    }
  }
  flush_log();
  if (!state_->messages) return std::vector<std::string>{};
  std::vector<std::string> out;
  for (std::string& m : *state_->messages) {
    // Folds a run of empty messages into one: a, empty, empty, b becomes a, empty, b. A single
    // leading empty message is kept.
    if (m.empty() && !out.empty() && out.back().empty()) continue;
    out.push_back(std::move(m));
  }
  // Empties the list but keeps the optional engaged, since an empty optional means messages are
  // off.
  state_->messages->clear();
  return out;
}

std::expected<void, EngineError> EGraph::run_command(ResolvedCommand command) {
  // Comes before the dispatch, so a push saves a state that is already rebuilt.
  if (auto r = state_->rebuild_before_command(); !r) return r;
  auto& node = command.node;
  if (auto* n = std::get_if<RC::Push>(&node)) {
    for (std::uint64_t i = 0; i < n->count; ++i) push();
    TSR_LOG(LogLevel::Info, kLogEngine, "Pushed {} levels.", n->count);
    return {};
  }
  if (auto* n = std::get_if<RC::Pop>(&node)) {
    // Stops at the first missing level without putting back those already popped: pop 3 with two
    // saved states restores both and then fails.
    for (std::uint64_t i = 0; i < n->count; ++i)
      if (!pop()) return std::unexpected(EngineError(EngineError::Pop{n->span}));
    TSR_LOG(LogLevel::Info, kLogEngine, "Popped {} levels.", n->count);
    return {};
  }
  if (auto* n = std::get_if<RC::Fail>(&node)) {
    Span span = n->span;
    // Re-enters this method with the wrapped command. Changes it made before failing are not
    // rolled back, even though the fail itself then succeeds.
    auto r = run_command(n->command.take());
    if (r) return std::unexpected(EngineError(EngineError::ExpectFail{span}));
    // A stop of the whole run is not a failure of the command.
    if (r.error().ends_run()) return r;
    TSR_LOG(LogLevel::Info, kLogEngine, "Command failed as expected: {}", r.error().message());
    return {};
  }
  if (auto* n = std::get_if<RC::Input>(&node)) {
    // Repeated here because run_command is public and can be called without the scan in
    // run_commands. The output check below must also be made here, as State does not hold the
    // flag.
    if (!files_allowed_) return std::unexpected(file_access_refused(n->span, "input"));
    return run_input(n->table, n->file);
  }
  if (auto* n = std::get_if<RC::Output>(&node); n && !files_allowed_)
    return std::unexpected(file_access_refused(n->span, "output"));
  return state_->execute(std::move(command));
}

namespace {

bool is_trim_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Returns a view into the caller's text, so that text must outlive it. A blank field becomes an
// empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_trim_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_trim_space(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts an optional sign and decimal digits that fill the whole text; an empty text, a lone sign
// or a value out of range gives none.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  // The wide type lets the range test follow the multiplication: v is at most 2^63 before each
  // step, so ten times that plus a digit still fits.
  unsigned __int128 v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    if (v > (static_cast<unsigned __int128>(1) << 63)) return std::nullopt;
  }
  // The magnitude 2^63 is valid only with a minus sign: -9223372036854775808 passes,
  // 9223372036854775808 does not. The negation below is done in 128 bits because that magnitude
  // does not fit int64.
  if (!neg && v == (static_cast<unsigned __int128>(1) << 63)) return std::nullopt;
  return neg ? static_cast<std::int64_t>(-static_cast<__int128>(v)) : static_cast<std::int64_t>(v);
}

// Decimal floats with an optional sign and exponent, and the words inf,
// infinity and nan in any case.
std::optional<double> parse_f64(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  auto lower_is = [&](std::string_view w) {
    if (body.size() != w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(body[i])) != w[i]) return false;
    return true;
  };
  bool neg = !s.empty() && s[0] == '-';
  if (lower_is("inf") || lower_is("infinity")) return neg ? -HUGE_VAL : HUGE_VAL;
  if (lower_is("nan")) return std::nan("");
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." fails.
  // An exponent needs a digit of its own, which rules out "1e".
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++e;
    if (e == 0) return std::nullopt;
  }
  // Text left over is refused before strtod sees it, so forms it would accept, such as hexadecimal
  // "0x10", give none here.
  if (i != body.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise. The copy is taken from
  // s, so the sign is included.
  std::string text(s);
  return std::strtod(text.c_str(), nullptr);
}

// Integers are tried first because parse_f64 accepts them too: "5" is an int, "5.0" a float, "abc"
// and an empty field strings. The column's sort plays no part; type checking compares the two
// later.
ProgramExpr field_expr(std::string_view field, const Span& span) {
  if (auto i = parse_i64(field)) return ProgramExpr::make_lit(span, Literal::of_int(*i));
  if (auto f = parse_f64(field)) return ProgramExpr::make_lit(span, Literal::of_float(*f));
  return ProgramExpr::make_lit(span, Literal::of_string(Symbol(field)));
}

}  // namespace

std::expected<void, EngineError> EGraph::run_input(Symbol table, const std::string& file) {
  const FuncType* f = state_->registry.lookup_function(table);
  if (!f) return std::unexpected(EngineError::stopped("Unrecognized function name " + table.string()));
  for (const SortRef& s : f->input) {
    std::string_view n = s->name().str();
    if (n != "i64" && n != "f64" && n != "String")
      return std::unexpected(EngineError::stopped("Unsupported type " + std::string(n) + " for input"));
  }
  FunctionSubtype subtype = f->subtype;
  // A constructor's output sort is not checked, since its lines carry arguments only.
  if (subtype != FunctionSubtype::Constructor) {
    std::string_view n = f->output->name().str();
    if (n != "i64" && n != "String" && n != "Unit")
      return std::unexpected(EngineError::stopped("Unsupported type " + std::string(n) + " for input"));
  }
  std::filesystem::path path =
      state_->fact_directory ? std::filesystem::path(*state_->fact_directory) : std::filesystem::path();
  path /= file;
  std::string p = path.string();
  TSR_LOG(LogLevel::Info, kLogEngine, "Opening file '{}'...", debug_string(p));
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::unexpected(EngineError::stopped(fmt::format("Failed to open file {}: {}", p, os_error_text(errno))));
  // The whole file stays in memory while lines and fields are cut from it as views, so contents
  // must not change during the loop.
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(EngineError::stopped(fmt::format("Failed to read file {}", p)));

  Span here = Span::here();
  std::vector<NormalizedCommand> actions;
  std::size_t lines = 0;
  std::string_view rest = contents;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A final newline adds no extra line, and a last line without one still counts. A blank line
    // in between is kept as a line with one empty field.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lines;
    std::vector<ProgramExpr> fields;
    std::size_t start = 0;
    // Adds one field more than there are tabs: "1", tab, "2", tab gives three, the last empty. At
    // least one field therefore exists when back() is used below.
    while (true) {
      std::size_t tab = line.find('\t', start);
      fields.push_back(field_expr(trim(line.substr(start, tab == std::string_view::npos ? tab : tab - start)), here));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    Action a;
    // For a custom function the last field is the value: a line with 1, 2 and 5 sets f(1, 2) to 5.
    // Otherwise all fields are arguments and the call itself is the action.
    if (subtype == FunctionSubtype::Custom) {
      ProgramExpr value = std::move(fields.back());
      fields.pop_back();
      a = Action::make_set(here, table, std::move(fields), std::move(value));
    } else {
      a = Action::make_expr(here, ProgramExpr::make_call(here, table, std::move(fields)));
    }
    NormalizedCommand c;
    c.node = NormalizedCommand::Action{std::move(a)};
    actions.push_back(std::move(c));
  }
  // All lines are checked together before the first one is executed, so a type error anywhere in
  // the file adds no facts.
  auto typed = typecheck::typecheck_command(state_->registry, state_->parser.symbol_gen, actions);
  if (!typed) return std::unexpected(type_check_error(std::move(typed.error())));
  std::size_t done = 0;
  for (ResolvedCommand& c : *typed) {
    if (++done % engine::kPollEvery == 0)
      if (auto p = engine::poll_budget(); !p) return std::unexpected(std::move(p.error()));
    // Each fact runs as a full command, rebuild included. If one fails, or the budget refuses, the
    // facts before it stay.
    if (auto r = run_command(std::move(c)); !r) return r;
  }
  TSR_LOG(LogLevel::Info, kLogEngine, "Read {} facts into {} from '{}'.", lines, table, file);
  return {};
}

}  // namespace tessaryn::egraph
