// Parsed commands of the engine's program text, the parse error and the
// fresh-name generator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ast/expr.h"

namespace tessaryn::egraph {

// A rewrite: lhs => rhs under conditions.
struct Rewrite {
  Span span;
  ProgramExpr lhs;
  ProgramExpr rhs;
  std::vector<Fact> conditions;
};

// One constructor of a datatype.
struct Variant {
  Span span;
  Symbol name;
  std::vector<Symbol> sorts;  // argument sort names
  std::optional<std::uint64_t> cost;
};

struct Signature {
  std::vector<Symbol> inputs;  // input sort names
  Symbol output;               // output sort name
};

// The container part of `(sort Name (Container args...))`.
struct ContainerDecl {
  Symbol container;
  std::vector<ProgramExpr> args;
};

// One entry of datatype*: either variants or a container sort.
struct DatatypeEntry {
  Span span;
  Symbol name;
  bool is_container = false;
  std::vector<Variant> variants;  // !is_container
  ContainerDecl container;        // is_container
};

// A parsed command; `node` holds one of the 26 kinds, in tag order.
struct Command {
  struct SetOption { Symbol name; ProgramExpr value; };
  struct Sort { Span span; Symbol name; std::optional<ContainerDecl> container; };
  struct Datatype { Span span; Symbol name; std::vector<Variant> variants; };
  struct Datatypes { Span span; std::vector<DatatypeEntry> entries; };
  struct Constructor { Span span; Symbol name; Signature signature; std::optional<std::uint64_t> cost; bool unextractable = false; };
  struct Relation { Span span; Symbol name; std::vector<Symbol> inputs; };
  struct Function { Span span; Symbol name; Signature signature; std::optional<ProgramExpr> merge; };
  struct Ruleset { Symbol name; };
  struct UnstableCombinedRuleset { Symbol name; std::vector<Symbol> rulesets; };
  struct Rule { Symbol name; Symbol ruleset; egraph::Rule rule; };
  struct Rewrite { Symbol ruleset; egraph::Rewrite rewrite; bool subsume = false; };
  struct BiRewrite { Symbol ruleset; egraph::Rewrite rewrite; };
  struct Action { egraph::Action action; };
  struct RunSchedule { Schedule schedule; };
  struct PrintStats {};
  struct Simplify { Span span; Schedule schedule; ProgramExpr expr; };
  struct QueryExtract { Span span; std::uint64_t variants = 0; ProgramExpr expr; };
  struct Check { Span span; std::vector<Fact> facts; };
  struct PrintFunction { Span span; Symbol table; std::uint64_t rows = 0; };
  struct PrintSize { Span span; std::optional<Symbol> table; };
  struct Input { Span span; Symbol table; std::string file; };
  struct Output { Span span; std::string file; std::vector<ProgramExpr> exprs; };
  struct Push { std::uint64_t count = 1; };
  struct Pop { Span span; std::uint64_t count = 1; };
  struct Fail { Span span; NodePtr<Command> command; };
  struct Include { Span span; std::string file; };

  std::variant<SetOption, Sort, Datatype, Datatypes, Constructor, Relation, Function, Ruleset,
               UnstableCombinedRuleset, Rule, Rewrite, BiRewrite, Action, RunSchedule, PrintStats,
               Simplify, QueryExtract, Check, PrintFunction, PrintSize, Input, Output, Push, Pop,
               Fail, Include>
      node;
};

// A parse error: the span of the offending text and a message. Rendered as
// "{span}\nparse error: {message}".
struct ParseError {
  Span span;
  std::string message;
  std::string render() const { return span.render() + "\nparse error: " + message; }
};

// Fresh names: the prefix, the hint and the counter; the counter then grows by
// one. One counter serves every hint.
//
// Fresh names are interned symbols, which live as long as the process. So
// that repeated work does not intern ever new names, the owner may set the
// counter back (`rewind`) once the names drawn since are no longer used: the
// same names are drawn again instead of new ones.
class NameGenerator {
 public:
  explicit NameGenerator(std::string prefix = "$") : prefix_(std::move(prefix)) {}
  Symbol fresh(Symbol hint);
  std::uint64_t counter() const noexcept { return counter_; }
  const std::string& prefix() const noexcept { return prefix_; }
  // The next fresh name ends in `counter`. Names drawn from `counter` on
  // may be drawn again, so nothing that still uses one may meet its new use.
  void rewind(std::uint64_t counter) noexcept { counter_ = counter; }

 private:
  std::string prefix_;
  std::uint64_t counter_ = 0;
};

}  // namespace tessaryn::egraph
