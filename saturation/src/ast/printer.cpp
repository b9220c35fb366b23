/*
 * Turns parsed commands back into program text by appending to a string the caller owns.
 * print_command picks a layout from the node type the command holds and passes the pieces to the
 * functions above it or to the templates of the header, which print expressions, facts, actions
 * and schedules. The print functions do not clear the string, so layouts nest by writing to the
 * same buffer one after another. The text functions near the end start from an empty string and
 * return it, which suits callers that want one node on its own.
 */
#include "ast/printer.h"

#include <fmt/format.h>

namespace tessaryn::egraph {
namespace {

// Names go out bare, with no quoting, and an empty list appends nothing, so the caller's
// surrounding spaces and parentheses stay as they are.
void join_symbols(std::string& out, const std::vector<Symbol>& items) {
  print_joined(out, items, " ", [&](Symbol s) { out += s.str(); });
}

// Shared by the sort command and by container entries of datatype*, so both read the same. A sort
// IntVec over container Vec with the argument i64 prints as (sort IntVec (Vec i64)).
void print_container(std::string& out, Symbol name, const ContainerDecl& c) {
  out += "(sort ";
  out += name.str();
  out += " (";
  out += c.container.str();
  out += ' ';
  print_exprs(out, c.args);
  out += "))";
}

}  // namespace

// Inputs keep their parentheses even when there are none: two Math inputs give "(Math Math) Math",
// no inputs give "() Math".
void print_signature(std::string& out, const Signature& sig) {
  out += '(';
  join_symbols(out, sig.inputs);
  out += ") ";
  out += sig.output.str();
}

void print_sort_command(std::string& out, Symbol name, const std::optional<ContainerDecl>& container) {
  if (container) {
    print_container(out, name, *container);
    return;
  }
  out += "(sort ";
  out += name.str();
  out += ')';
}

// Each option brings its own leading space, so leaving one out leaves no gap. With cost 2 and
// unextractable set, the result is (constructor Add (Math Math) Math :cost 2 :unextractable). A
// cost of 0 is still printed, because the test is whether a cost is present.
void print_constructor_command(std::string& out, Symbol name, const Signature& sig,
                               std::optional<std::uint64_t> cost, bool unextractable) {
  out += "(constructor ";
  out += name.str();
  out += ' ';
  print_signature(out, sig);
  if (cost) out += fmt::format(" :cost {}", *cost);
  if (unextractable) out += " :unextractable";
  out += ')';
}

void print_relation_command(std::string& out, Symbol name, const std::vector<Symbol>& inputs) {
  out += "(relation ";
  out += name.str();
  out += " (";
  join_symbols(out, inputs);
  out += "))";
}

void print_combined_ruleset_command(std::string& out, Symbol name, const std::vector<Symbol>& rulesets) {
  out += "(unstable-combined-ruleset ";
  out += name.str();
  out += ' ';
  join_symbols(out, rulesets);
  out += ')';
}

// The space before the sorts is written only when there are sorts, so a variant without arguments
// prints as (Leaf), and one with two sorts and a cost as (Add Math Math :cost 2).
void print_variant(std::string& out, const Variant& v) {
  out += '(';
  out += v.name.str();
  if (!v.sorts.empty()) {
    out += ' ';
    join_symbols(out, v.sorts);
  }
  if (v.cost) out += fmt::format(" :cost {}", *v.cost);
  out += ')';
}

// The is_container flag decides which fields are read: container when it is set, variants when it
// is not. A container entry carries its own "sort" head, while a variant entry starts directly
// with the type name, as in (Math (Num i64) (Neg Math)).
void print_datatype_entry(std::string& out, const DatatypeEntry& e) {
  if (e.is_container) {
    print_container(out, e.name, e.container);
    return;
  }
  out += '(';
  out += e.name.str();
  out += ' ';
  print_joined(out, e.variants, " ", [&](const Variant& v) { print_variant(out, v); });
  out += ')';
}

// The options follow in a fixed order: subsume, conditions, ruleset. An empty condition list or an
// empty ruleset name drops its keyword too, so a plain rewrite ends right after the right-hand
// side.
void print_rewrite(std::string& out, const Rewrite& rw, Symbol ruleset, bool bidirectional, bool subsume) {
  out += bidirectional ? "(birewrite " : "(rewrite ";
  print_expr(out, rw.lhs);
  out += ' ';
  print_expr(out, rw.rhs);
  if (subsume && !bidirectional) out += " :subsume";
  if (!rw.conditions.empty()) {
    out += " :when (";
    print_joined(out, rw.conditions, " ", [&](const Fact& f) { print_fact(out, f); });
    out += ')';
  }
  if (!ruleset.empty()) {
    out += " :ruleset ";
    out += ruleset.str();
  }
  out += ')';
}

// Each branch is chosen at compile time for one node type. The chain has no final else, so a node
// type added to the variant without a branch here still compiles and prints nothing.
void print_command(std::string& out, const Command& c) {
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        // n is a const reference, so T has to be the decayed type; compared with the reference
        // type, none of these tests would match.
        if constexpr (std::is_same_v<T, Command::SetOption>) {
          print_set_option_command(out, n.name, n.value);
        } else if constexpr (std::is_same_v<T, Command::Sort>) {
          print_sort_command(out, n.name, n.container);
        } else if constexpr (std::is_same_v<T, Command::Datatype>) {
          out += "(datatype ";
          out += n.name.str();
          out += ' ';
          print_joined(out, n.variants, " ", [&](const Variant& v) { print_variant(out, v); });
          out += ')';
        } else if constexpr (std::is_same_v<T, Command::Datatypes>) {
          out += "(datatype* ";
          print_joined(out, n.entries, " ", [&](const DatatypeEntry& e) { print_datatype_entry(out, e); });
          out += ')';
        } else if constexpr (std::is_same_v<T, Command::Constructor>) {
          print_constructor_command(out, n.name, n.signature, n.cost, n.unextractable);
        } else if constexpr (std::is_same_v<T, Command::Relation>) {
          print_relation_command(out, n.name, n.inputs);
        } else if constexpr (std::is_same_v<T, Command::Function>) {
          print_function_command(out, n.name, n.signature, n.merge);
        } else if constexpr (std::is_same_v<T, Command::Ruleset>) {
          out += "(ruleset ";
          out += n.name.str();
          out += ')';
        } else if constexpr (std::is_same_v<T, Command::UnstableCombinedRuleset>) {
          print_combined_ruleset_command(out, n.name, n.rulesets);
        } else if constexpr (std::is_same_v<T, Command::Rule>) {
          print_rule(out, n.rule, n.ruleset, n.name);
        } else if constexpr (std::is_same_v<T, Command::Rewrite>) {
          print_rewrite(out, n.rewrite, n.ruleset, false, n.subsume);
        } else if constexpr (std::is_same_v<T, Command::BiRewrite>) {
          print_rewrite(out, n.rewrite, n.ruleset, true, false);
        } else if constexpr (std::is_same_v<T, Command::Action>) {
          // An action has no wrapper of its own: the text of a let or union action already is the
          // text of the command.
          print_action(out, n.action);
        } else if constexpr (std::is_same_v<T, Command::RunSchedule>) {
          out += "(run-schedule ";
          print_schedule(out, n.schedule);
          out += ')';
        } else if constexpr (std::is_same_v<T, Command::PrintStats>) {
          out += "(print-stats)";
        } else if constexpr (std::is_same_v<T, Command::Simplify>) {
          out += "(simplify ";
          print_schedule(out, n.schedule);
          out += ' ';
          print_expr(out, n.expr);
          out += ')';
        } else if constexpr (std::is_same_v<T, Command::QueryExtract>) {
          out += fmt::format("(query-extract :variants {} ", n.variants);
          print_expr(out, n.expr);
          out += ')';
        } else if constexpr (std::is_same_v<T, Command::Check>) {
          print_check_command(out, n.facts);
        } else if constexpr (std::is_same_v<T, Command::PrintFunction>) {
          out += fmt::format("(print-function {} {})", n.table, n.rows);
        } else if constexpr (std::is_same_v<T, Command::PrintSize>) {
          out += "(print-size ";
          // The space before the name belongs to the opening text, so without a table the result
          // is (print-size ) with the space kept.
          if (n.table) out += n.table->str();
          out += ')';
        } else if constexpr (std::is_same_v<T, Command::Input>) {
          out += fmt::format("(input {} ", n.table);
          append_string_literal(out, n.file);
          out += ')';
        } else if constexpr (std::is_same_v<T, Command::Output>) {
          print_output_command(out, n.file, n.exprs);
        } else if constexpr (std::is_same_v<T, Command::Push>) {
          out += fmt::format("(push {})", n.count);
        } else if constexpr (std::is_same_v<T, Command::Pop>) {
          out += fmt::format("(pop {})", n.count);
        } else if constexpr (std::is_same_v<T, Command::Fail>) {
          out += "(fail ";
          // Recurses once per nested fail, so stack use grows with that nesting; the parser's
          // kMaxCommandNesting bounds it for parsed programs.
          print_command(out, *n.command);
          out += ')';
        } else if constexpr (std::is_same_v<T, Command::Include>) {
          out += "(include ";
          append_string_literal(out, n.file);
          out += ')';
        }
      },
      c.node);
}

// These fix the header's templates to the parsed form of each node. Command is not a template and
// has no text_of overload in the header, so command_text builds its string itself.
std::string expr_text(const ProgramExpr& e) { return text_of(e); }
std::string fact_text(const Fact& f) { return text_of(f); }
std::string action_text(const Action& a) { return text_of(a); }
std::string schedule_text(const Schedule& s) { return text_of(s); }
std::string command_text(const Command& c) {
  std::string out;
  print_command(out, c);
  return out;
}

// The same two numbers mean different things by kind: for Text they are the two ends of a range,
// for Host the line and the column. The return after the switch is reached only for a kind outside
// the three cases.
std::string span_debug(const Span& s) {
  switch (s.kind()) {
    case Span::Kind::Panic: return "Panic";
    case Span::Kind::Host: return fmt::format("{}:{}:{}", s.host_file(), s.start(), s.end());
    case Span::Kind::Text: return fmt::format("{}..{}", s.start(), s.end());
  }
  return "";
}

}  // namespace tessaryn::egraph
