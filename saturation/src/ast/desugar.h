// Desugaring: parsed commands -> normalized commands.
//
// Datatypes, constructors, relations and functions become function
// declarations, rewrites become rules, simplify and query-extract become
// sequences of plain commands, includes are inlined, and every rule gets a
// name. Fresh names come from the parser's NameGenerator.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ast/command.h"
#include "ast/parser.h"
#include "ast/printer.h"
#include "ast/run_error.h"

namespace tessaryn::egraph {

enum class FunctionSubtype : std::uint8_t { Constructor = 0, Relation = 1, Custom = 2 };
const char* function_subtype_name(FunctionSubtype s);

// The declaration of a function table. The merge expression is a ProgramExpr
// before type checking and a ResolvedExpr after it.
template <class E>
struct GenericFunctionDecl {
  Symbol name;
  FunctionSubtype subtype = FunctionSubtype::Custom;
  Signature signature;
  std::optional<E> merge;
  std::optional<std::uint64_t> cost;
  bool unextractable = false;
  bool global_binding = false;  // only for the function holding a global binding
  Span span;
};
using FunctionDecl = GenericFunctionDecl<ProgramExpr>;

// A desugared command, generic over the expression form (the resolved form
// is ResolvedCommand in ast/typecheck.h). Seventeen kinds, in tag order.
template <class H, class L, class FDecl>
struct GenericNormalizedCommand {
  using Expr = GenericExpr<H, L>;
  using FactT = GenericFact<Expr>;
  using ActionT = GenericAction<H, L>;
  using ScheduleT = GenericSchedule<FactT>;

  struct SetOption { Symbol name; Expr value; };
  struct Sort { Span span; Symbol name; std::optional<ContainerDecl> container; };
  struct Function { FDecl decl; };
  struct Ruleset { Symbol name; };
  struct UnstableCombinedRuleset { Symbol name; std::vector<Symbol> rulesets; };
  struct Rule { Symbol name; Symbol ruleset; GenericRule<H, L> rule; };
  struct Action { ActionT action; };
  struct RunSchedule { ScheduleT schedule; };
  struct PrintStats {};
  struct Check { Span span; std::vector<FactT> facts; };
  struct PrintFunction { Span span; Symbol table; std::uint64_t rows = 0; };
  struct PrintSize { Span span; std::optional<Symbol> table; };
  struct Output { Span span; std::string file; std::vector<Expr> exprs; };
  struct Push { std::uint64_t count = 1; };
  struct Pop { Span span; std::uint64_t count = 1; };
  struct Fail { Span span; NodePtr<GenericNormalizedCommand> command; };
  struct Input { Span span; Symbol table; std::string file; };

  std::variant<SetOption, Sort, Function, Ruleset, UnstableCombinedRuleset, Rule, Action, RunSchedule, PrintStats,
               Check, PrintFunction, PrintSize, Output, Push, Pop, Fail, Input>
      node;
};
using NormalizedCommand = GenericNormalizedCommand<Symbol, Symbol, FunctionDecl>;

// Errors of desugaring: a parse error of an included file, or a condition
// that ends the run (an unreadable include, a :subsume rewrite whose lhs is
// not a call, a fail with nothing to wrap, includes nested too deeply).
using DesugarError = std::variant<ParseError, RunError>;
std::string render_desugar_error(const DesugarError& e);

// Deepest nesting of include files.
inline constexpr std::size_t kMaxIncludeDepth = 64;

// The commands desugared in order, their results concatenated; the first
// error ends it. `include_depth` is the nesting of include files the
// commands come from (0 for a program's own commands).
std::expected<std::vector<NormalizedCommand>, DesugarError> desugar_program(std::vector<Command> commands,
                                                                            Parser& parser,
                                                                            std::size_t include_depth = 0);
std::expected<std::vector<NormalizedCommand>, DesugarError> desugar_command(Command command, Parser& parser);
// The one rule of a rewrite: body (= rewrite_var__ lhs) then the conditions,
// head (union rewrite_var__ rhs) then, with subsume, (subsume lhs).
std::expected<std::vector<NormalizedCommand>, RunError> rewrite_to_rule(Symbol ruleset, Symbol name, Rewrite rewrite,
                                                                        bool subsume);
// The command's program text with every double quote replaced by a single
// quote, interned.
Symbol command_rule_name(const Command& command);

// Program text of a desugared (or type-checked) command: declarations print
// as the constructor, relation or function command they stand for, rules in
// the rule layout with their name.
template <class E>
void print_function_decl(std::string& out, const GenericFunctionDecl<E>& d) {
  switch (d.subtype) {
    case FunctionSubtype::Constructor:
      print_constructor_command(out, d.name, d.signature, d.cost, d.unextractable);
      return;
    case FunctionSubtype::Relation:
      print_relation_command(out, d.name, d.signature.inputs);
      return;
    case FunctionSubtype::Custom:
      print_function_command(out, d.name, d.signature, d.merge);
      return;
  }
}

template <class H, class L, class FDecl>
void print_normalized_command(std::string& out, const GenericNormalizedCommand<H, L, FDecl>& c) {
  using C = GenericNormalizedCommand<H, L, FDecl>;
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, typename C::SetOption>) {
          print_set_option_command(out, n.name, n.value);
        } else if constexpr (std::is_same_v<T, typename C::Sort>) {
          print_sort_command(out, n.name, n.container);
        } else if constexpr (std::is_same_v<T, typename C::Function>) {
          print_function_decl(out, n.decl);
        } else if constexpr (std::is_same_v<T, typename C::Ruleset>) {
          out += "(ruleset ";
          out += n.name.str();
          out += ')';
        } else if constexpr (std::is_same_v<T, typename C::UnstableCombinedRuleset>) {
          print_combined_ruleset_command(out, n.name, n.rulesets);
        } else if constexpr (std::is_same_v<T, typename C::Rule>) {
          print_rule(out, n.rule, n.ruleset, n.name);
        } else if constexpr (std::is_same_v<T, typename C::Action>) {
          print_action(out, n.action);
        } else if constexpr (std::is_same_v<T, typename C::RunSchedule>) {
          out += "(run-schedule ";
          print_schedule(out, n.schedule);
          out += ')';
        } else if constexpr (std::is_same_v<T, typename C::PrintStats>) {
          out += "(print-stats)";
        } else if constexpr (std::is_same_v<T, typename C::Check>) {
          print_check_command(out, n.facts);
        } else if constexpr (std::is_same_v<T, typename C::PrintFunction>) {
          out += "(print-function " + n.table.string() + " " + std::to_string(n.rows) + ")";
        } else if constexpr (std::is_same_v<T, typename C::PrintSize>) {
          out += "(print-size ";
          if (n.table) out += n.table->str();
          out += ')';
        } else if constexpr (std::is_same_v<T, typename C::Output>) {
          print_output_command(out, n.file, n.exprs);
        } else if constexpr (std::is_same_v<T, typename C::Push>) {
          out += "(push " + std::to_string(n.count) + ")";
        } else if constexpr (std::is_same_v<T, typename C::Pop>) {
          out += "(pop " + std::to_string(n.count) + ")";
        } else if constexpr (std::is_same_v<T, typename C::Fail>) {
          out += "(fail ";
          print_normalized_command(out, *n.command);
          out += ')';
        } else if constexpr (std::is_same_v<T, typename C::Input>) {
          out += "(input " + n.table.string() + " ";
          append_string_literal(out, n.file);
          out += ')';
        }
      },
      c.node);
}

}  // namespace tessaryn::egraph
