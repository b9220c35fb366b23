// The command parser: s-expressions -> commands, facts, actions, expressions
// and schedules. It checks shapes only; names are resolved later.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ast/command.h"
#include "ast/reader.h"

namespace tessaryn::egraph {

// Deepest nesting of `fail` commands and of schedules the parser accepts
// (expressions, facts and actions may nest without limit). The later stages
// (desugaring, type checking, running a schedule) recurse once per level of
// these, a few kilobytes each, so the limit keeps a program inside half a
// megabyte of stack whatever thread runs it.
inline constexpr std::size_t kMaxCommandNesting = 100;

// The parser state owned by an e-graph: the fresh-name generator with prefix
// "$" that desugaring, type checking, global removal and lowering draw from.
// Parsing itself does not touch it.
class Parser {
 public:
  NameGenerator symbol_gen{"$"};

  std::expected<Command, ParseError> parse_command(const SExpr& s);
  std::expected<Action, ParseError> parse_action(const SExpr& s);
  std::expected<Fact, ParseError> parse_fact(const SExpr& s);
  std::expected<ProgramExpr, ParseError> parse_expr(const SExpr& s);
  std::expected<Schedule, ParseError> parse_schedule(const SExpr& s);
  std::expected<Variant, ParseError> parse_variant(const SExpr& s);
  std::expected<DatatypeEntry, ParseError> parse_datatype_entry(const SExpr& s);

 private:
  std::size_t depth_ = 0;
};

// (key text with its colon, values) in source order.
using ParsedOptions = std::vector<std::pair<std::string, std::vector<const SExpr*>>>;
std::expected<ParsedOptions, ParseError> parse_options(const SExpr* args, std::size_t n);
// Input sorts from a list (what "input sorts", each "input sort"), output
// sort an atom ("output sort").
std::expected<Signature, ParseError> parse_signature(const SExpr& inputs, const SExpr& output);

namespace parse {
// Parses a whole program text; the file name only labels spans. The first
// error ends the parse and no command is returned.
std::expected<std::vector<Command>, ParseError> parse_program_text(Parser& parser,
                                                                   std::optional<std::string> file_name,
                                                                   std::string text);
}  // namespace parse

}  // namespace tessaryn::egraph
