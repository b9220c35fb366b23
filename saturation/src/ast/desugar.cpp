/*
 * Turns parsed commands into a flat list of simpler ones by testing a command's variant kind and
 * appending its replacements in the order they must run. desugar_program loops over a command list
 * and joins the results. desugar_one does the work for one command and recurses through itself for
 * fail and through desugar_program for include. One Parser is passed down all of these calls, so
 * fresh names in included files come from the same generator, and the include depth travels with
 * it to bound the recursion. Errors come back as values, and the first one discards the output
 * gathered so far.
 */
#include "ast/desugar.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "util/internal_error.h"
#include "util/try.h"

namespace tessaryn::egraph {

const char* function_subtype_name(FunctionSubtype s) {
  switch (s) {
    case FunctionSubtype::Constructor: return "Constructor";
    case FunctionSubtype::Relation: return "Relation";
    case FunctionSubtype::Custom: return "Custom";
  }
  // Reached just for a value outside the three enumerators.
  return "";
}

std::string render_desugar_error(const DesugarError& e) {
  if (const auto* p = std::get_if<ParseError>(&e)) return p->render();
  return std::get<RunError>(e).message;
}

// Rules without a name of their own are identified by this text, so it must be taken while the
// command is still whole. A command containing "a" in double quotes gets a name containing 'a'.
Symbol command_rule_name(const Command& command) {
  std::string text = command_text(command);
  for (char& ch : text)
    if (ch == '"') ch = '\'';
  return Symbol(text);
}

namespace {

using NC = NormalizedCommand;
using Result = std::expected<std::vector<NC>, DesugarError>;

Result desugar_one(Command command, Parser& parser, std::size_t include_depth);

// A declared function without merge expression and global binding.
FunctionDecl function_decl(Span span, Symbol name, FunctionSubtype subtype, Signature signature,
                           std::optional<std::uint64_t> cost, bool unextractable) {
  FunctionDecl d;
  d.name = name;
  d.subtype = subtype;
  d.signature = std::move(signature);
  d.cost = cost;
  d.unextractable = unextractable;
  d.span = std::move(span);
  return d;
}

FunctionDecl constructor_of_variant(const Variant& v, Symbol datatype) {
  return function_decl(v.span, v.name, FunctionSubtype::Constructor, Signature{v.sorts, datatype}, v.cost, false);
}

// Decodes each sequence to its code point, because a correct bit pattern alone does not make it
// valid. Bytes E2 82 AC: the lead gives len 3 and cp 0x02, the next byte makes cp 0x82, the last
// 0x20AC, which is accepted. An empty string is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 0x6) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte in lead position (0x80 to 0xBF) or a byte from 0xF8 up matches none of
      // the patterns above.
      return false;
    }
    // Must precede the loop below, which reads len - 1 bytes after the lead; a sequence cut off by
    // the end of the text stops here.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects values written with more bytes than they need, those above 0x10FFFF, and the
    // surrogate range. C0 80, for example, has len 2 but decodes to 0, which is below 0x80.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Binary mode keeps the bytes as stored. An empty file yields an empty string, not nullopt, so the
// caller can tell it from a failure; a file that cannot be opened and one that is not UTF-8 look
// the same to the caller.
std::optional<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

// Consumes the command: the branches move fields out of it, so a field needed twice has to be
// copied before its move. Branches that return early do so while `out` is still empty, so nothing
// is lost.
Result desugar_one(Command command, Parser& parser, std::size_t include_depth) {
  std::vector<NC> out;
  auto push = [&](auto node) { out.push_back(NC{std::move(node)}); };
  // Stays default-constructed for other kinds of command; the three branches that read it are
  // exactly the cases filled in below.
  Symbol name_of_command;
  // Commands named after their own text need the text before they are taken apart.
  if (std::holds_alternative<Command::Rewrite>(command.node) ||
      std::holds_alternative<Command::BiRewrite>(command.node) ||
      (std::holds_alternative<Command::Rule>(command.node) && std::get<Command::Rule>(command.node).name.empty()))
    name_of_command = command_rule_name(command);

  auto& node = command.node;
  if (auto* n = std::get_if<Command::SetOption>(&node)) {
    push(NC::SetOption{n->name, std::move(n->value)});
  } else if (auto* n = std::get_if<Command::Sort>(&node)) {
    push(NC::Sort{n->span, n->name, std::move(n->container)});
  } else if (auto* n = std::get_if<Command::Datatype>(&node)) {
    push(NC::Sort{n->span, n->name, std::nullopt});
    for (const Variant& v : n->variants) push(NC::Function{constructor_of_variant(v, n->name)});
  } else if (auto* n = std::get_if<Command::Datatypes>(&node)) {
    // Three passes, so that names exist before they are used: plain sorts, then containers, which
    // may refer to those sorts, then constructors, which may take either. With a sort Math, a
    // container MathVec over it and a variant Sum taking MathVec, the output is Math, MathVec,
    // Sum, whatever the order of the entries.
    for (DatatypeEntry& e : n->entries)
      if (!e.is_container) push(NC::Sort{e.span, e.name, std::nullopt});
    for (DatatypeEntry& e : n->entries)
      if (e.is_container) push(NC::Sort{e.span, e.name, std::move(e.container)});
    for (DatatypeEntry& e : n->entries)
      if (!e.is_container)
        for (const Variant& v : e.variants) push(NC::Function{constructor_of_variant(v, e.name)});
  } else if (auto* n = std::get_if<Command::Constructor>(&node)) {
    push(NC::Function{function_decl(n->span, n->name, FunctionSubtype::Constructor, std::move(n->signature), n->cost,
                                    n->unextractable)});
  } else if (auto* n = std::get_if<Command::Relation>(&node)) {
    push(NC::Function{function_decl(n->span, n->name, FunctionSubtype::Relation,
                                    Signature{std::move(n->inputs), Symbol("Unit")}, std::nullopt, true)});
  } else if (auto* n = std::get_if<Command::Function>(&node)) {
    // The helper leaves merge unset, so it is attached afterwards; it is the one declaration kind
    // here that can carry a merge expression.
    FunctionDecl d =
        function_decl(n->span, n->name, FunctionSubtype::Custom, std::move(n->signature), std::nullopt, true);
    d.merge = std::move(n->merge);
    push(NC::Function{std::move(d)});
  } else if (auto* n = std::get_if<Command::Ruleset>(&node)) {
    push(NC::Ruleset{n->name});
  } else if (auto* n = std::get_if<Command::UnstableCombinedRuleset>(&node)) {
    push(NC::UnstableCombinedRuleset{n->name, std::move(n->rulesets)});
  } else if (auto* n = std::get_if<Command::Rule>(&node)) {
    Symbol name = n->name.empty() ? name_of_command : n->name;
    push(NC::Rule{name, n->ruleset, std::move(n->rule)});
  } else if (auto* n = std::get_if<Command::Rewrite>(&node)) {
    TSR_TRY(auto rules, rewrite_to_rule(n->ruleset, name_of_command, std::move(n->rewrite), n->subsume));
    return rules;
  } else if (auto* n = std::get_if<Command::BiRewrite>(&node)) {
    std::string text(name_of_command.str());
    // Built from copies, and before the next line moves the original rewrite away. The conditions
    // go into both directions.
    Rewrite reversed{n->rewrite.span, n->rewrite.rhs, n->rewrite.lhs, n->rewrite.conditions};
    // The suffixes keep the two rule names distinct. With subsume false, rewrite_to_rule has no
    // error to return, so either side may be something other than a call.
    TSR_TRY(auto first, rewrite_to_rule(n->ruleset, Symbol(text + "=>"), std::move(n->rewrite), false));
    TSR_TRY(auto second, rewrite_to_rule(n->ruleset, Symbol(text + "<="), std::move(reversed), false));
    for (NC& c : first) out.push_back(std::move(c));
    for (NC& c : second) out.push_back(std::move(c));
  } else if (auto* n = std::get_if<Command::Action>(&node)) {
    push(NC::Action{std::move(n->action)});
  } else if (auto* n = std::get_if<Command::RunSchedule>(&node)) {
    push(NC::RunSchedule{std::move(n->schedule)});
  } else if (std::holds_alternative<Command::PrintStats>(node)) {
    push(NC::PrintStats{});
  } else if (auto* n = std::get_if<Command::Simplify>(&node)) {
    // The order matters: the extract reads the variable bound by the let, and both must lie
    // between the Push and its matching Pop.
    Symbol v = parser.symbol_gen.fresh(Symbol("desugar_simplify"));
    push(NC::Push{1});
    push(NC::Action{Action::make_let(n->span, v, std::move(n->expr))});
    push(NC::RunSchedule{std::move(n->schedule)});
    push(NC::Action{Action::make_extract(n->span, ProgramExpr::make_var(n->span, v),
                                         ProgramExpr::make_lit(n->span, Literal::of_int(0)))});
    push(NC::Pop{n->span, 1});
  } else if (auto* n = std::get_if<Command::QueryExtract>(&node)) {
    ProgramExpr lit = ProgramExpr::make_lit(n->span, Literal::of_int(static_cast<std::int64_t>(n->variants)));
    if (n->expr.is_var()) {
      push(NC::Action{Action::make_extract(n->span, std::move(n->expr), std::move(lit))});
    } else {
      // A compound expression has to be matched first, so it becomes a rule in a ruleset of its
      // own, which is then run. For (f x), the body is (= v (f x)) and the head extracts v. The
      // fresh names keep it apart from the program's own rules.
      Symbol v = parser.symbol_gen.fresh(Symbol("desugar_qextract_var"));
      Symbol r = parser.symbol_gen.fresh(Symbol("desugar_qextract_ruleset"));
      Symbol rn = parser.symbol_gen.fresh(Symbol("desugar_qextract_rulename"));
      std::vector<Fact> check_facts;
      // Copies the expression, since the rule body below takes it by move.
      check_facts.push_back(Fact::make_fact(n->expr));
      push(NC::Check{n->span, std::move(check_facts)});
      push(NC::Ruleset{r});
      egraph::Rule rule;
      rule.span = n->span;
      rule.head.push_back(Action::make_extract(n->span, ProgramExpr::make_var(n->span, v), std::move(lit)));
      rule.body.push_back(Fact::make_eq(n->span, ProgramExpr::make_var(n->span, v), std::move(n->expr)));
      push(NC::Rule{rn, r, std::move(rule)});
      push(NC::RunSchedule{Schedule::make_run(n->span, RunStep{r, std::nullopt})});
    }
  } else if (auto* n = std::get_if<Command::Check>(&node)) {
    push(NC::Check{n->span, std::move(n->facts)});
  } else if (auto* n = std::get_if<Command::PrintFunction>(&node)) {
    push(NC::PrintFunction{n->span, n->table, n->rows});
  } else if (auto* n = std::get_if<Command::PrintSize>(&node)) {
    push(NC::PrintSize{n->span, n->table});
  } else if (auto* n = std::get_if<Command::Input>(&node)) {
    push(NC::Input{n->span, n->table, std::move(n->file)});
  } else if (auto* n = std::get_if<Command::Output>(&node)) {
    push(NC::Output{n->span, std::move(n->file), std::move(n->exprs)});
  } else if (auto* n = std::get_if<Command::Push>(&node)) {
    push(NC::Push{n->count});
  } else if (auto* n = std::get_if<Command::Pop>(&node)) {
    push(NC::Pop{n->span, n->count});
  } else if (auto* n = std::get_if<Command::Fail>(&node)) {
    // One command may become several, but Fail wraps a single one: the last. A birewrite inside
    // fail gives its first rule as a plain command and its second inside Fail.
    TSR_TRY(std::vector<NC> inner, desugar_one(n->command.take(), parser, include_depth));
    // Possible when the inner command includes a file without commands; back() below needs at
    // least one element.
    if (inner.empty())
      return std::unexpected(RunError{n->span.render() + "\nthe command inside fail desugars to no command"});
    NC last = std::move(inner.back());
    inner.pop_back();
    for (NC& c : inner) out.push_back(std::move(c));
    push(NC::Fail{n->span, NodePtr<NC>(std::move(last))});
  } else if (auto* n = std::get_if<Command::Include>(&node)) {
    // Checked before the file is read, so a file that includes itself ends in this error and not
    // in endless recursion. Commands at depth 63 may still include; those at depth 64 may not.
    if (include_depth >= kMaxIncludeDepth)
      return std::unexpected(
          RunError{n->span.render() + " includes nested more than " + std::to_string(kMaxIncludeDepth) + " levels deep"});
    std::optional<std::string> text = read_text_file(n->file);
    if (!text) return std::unexpected(RunError{n->span.render() + " Failed to read file " + n->file});
    auto parsed = parse::parse_program_text(parser, n->file, std::move(*text));
    if (!parsed) return std::unexpected(DesugarError(std::move(parsed.error())));
    return desugar_program(std::move(*parsed), parser, include_depth + 1);
  }
  return out;
}

}  // namespace

// For (rewrite (Add a b) (Add b a)) the rule has the body (= rewrite_var__ (Add a b)) and the head
// (union rewrite_var__ (Add b a)): the variable stands for whatever the left side matched and is
// merged with the right side.
std::expected<std::vector<NormalizedCommand>, RunError> rewrite_to_rule(Symbol ruleset, Symbol name, Rewrite rewrite,
                                                                        bool subsume) {
  // Refers into the by-value parameter and stays usable throughout, because the moves below take
  // the other members and leave the span alone.
  const Span& span = rewrite.span;
  ProgramExpr v = ProgramExpr::make_var(span, Symbol("rewrite_var__"));
  egraph::Rule rule;
  rule.span = span;
  rule.head.push_back(Action::make_union(span, v, std::move(rewrite.rhs)));
  if (subsume) {
    if (!rewrite.lhs.is_call()) return std::unexpected(RunError{"Subsumed rewrite must have a function call on the lhs"});
    // Copies the head and arguments of the left side, so this has to come before the body takes
    // lhs by move.
    rule.head.push_back(Action::make_change(span, ChangeKind::Subsume, rewrite.lhs.head, rewrite.lhs.args));
  }
  rule.body.push_back(Fact::make_eq(span, v, std::move(rewrite.lhs)));
  for (Fact& f : rewrite.conditions) rule.body.push_back(std::move(f));
  std::vector<NormalizedCommand> out;
  out.push_back(NormalizedCommand{NormalizedCommand::Rule{name, ruleset, std::move(rule)}});
  return out;
}

std::expected<std::vector<NormalizedCommand>, DesugarError> desugar_program(std::vector<Command> commands,
                                                                            Parser& parser,
                                                                            std::size_t include_depth) {
  std::vector<NormalizedCommand> out;
  for (Command& c : commands) {
    TSR_TRY(std::vector<NormalizedCommand> part, desugar_one(std::move(c), parser, include_depth));
    for (NormalizedCommand& n : part) out.push_back(std::move(n));
  }
  return out;
}

// Depth 0 means the command counts as part of the program itself, with the full include nesting
// still available.
std::expected<std::vector<NormalizedCommand>, DesugarError> desugar_command(Command command, Parser& parser) {
  return desugar_one(std::move(command), parser, 0);
}

}  // namespace tessaryn::egraph
