// The program printer: syntax-tree nodes back to program text.
//
// The layout is exact (desugaring names rules after their printed text). The
// same templates print the parsed form and the resolved form of type
// checking, whose heads and variables print as their names (found through
// `display_name`). Expressions are printed with an explicit stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/command.h"
#include "ast/expr.h"

namespace tessaryn::egraph {

// Prints `items` separated by `sep`, each through `each`.
template <class T, class Fn>
void print_joined(std::string& out, const std::vector<T>& items, std::string_view sep, Fn&& each) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    each(items[i]);
  }
}

// The walk both expression layouts share, with an explicit stack: `leaf`
// prints a literal or a variable; a call prints through `open` (everything up
// to its first argument), then its arguments separated by `sep`, then `close`.
template <class H, class L, class Leaf, class Open>
void print_expr_layout(std::string& out, const GenericExpr<H, L>& root, Leaf&& leaf, Open&& open,
                       std::string_view sep, std::string_view close) {
  if (!root.is_call()) {
    leaf(root);
    return;
  }
  struct Frame {
    const GenericExpr<H, L>* e;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto enter = [&](const GenericExpr<H, L>& e) {
    open(e);
    stack.push_back(Frame{&e, 0});
  };
  enter(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.e->args.size()) {
      const GenericExpr<H, L>& c = f.e->args[f.next];
      if (f.next > 0) out += sep;
      ++f.next;
      if (c.is_call())
        enter(c);
      else
        leaf(c);
    } else {
      out += close;
      stack.pop_back();
    }
  }
}

template <class H, class L>
void print_expr(std::string& out, const GenericExpr<H, L>& root) {
  print_expr_layout(
      out, root,
      [&out](const GenericExpr<H, L>& e) {
        if (e.is_lit())
          append_literal_text(out, e.lit);
        else
          out += display_name(e.var);
      },
      [&out](const GenericExpr<H, L>& e) {
        out += '(';
        out += display_name(e.head);
        out += ' ';
      },
      " ", ")");
}

// Debugging text of an expression (diagnostics only): Lit(span, Int(1)),
// Var(span, x), Call(span, f, [args]).
std::string span_debug(const Span& s);
template <class H, class L>
void print_expr_debug(std::string& out, const GenericExpr<H, L>& root) {
  print_expr_layout(
      out, root,
      [&out](const GenericExpr<H, L>& e) {
        if (e.is_lit()) {
          out += "Lit(" + span_debug(e.span) + ", " + literal_debug(e.lit) + ")";
        } else {
          out += "Var(" + span_debug(e.span) + ", ";
          out += display_name(e.var);
          out += ")";
        }
      },
      [&out](const GenericExpr<H, L>& e) {
        out += "Call(" + span_debug(e.span) + ", ";
        out += display_name(e.head);
        out += ", [";
      },
      ", ", "])");
}

template <class E>
void print_exprs(std::string& out, const std::vector<E>& items, std::string_view sep = " ") {
  print_joined(out, items, sep, [&out](const E& e) { print_expr(out, e); });
}

// Debugging text of a fact: Eq(span, lhs, rhs) or Fact(expr), with the
// expressions in their debugging text.
template <class E>
void print_fact_debug(std::string& out, const GenericFact<E>& f) {
  if (f.is_eq()) {
    out += "Eq(" + span_debug(f.span) + ", ";
    print_expr_debug(out, f.lhs);
    out += ", ";
    print_expr_debug(out, f.rhs);
    out += ")";
  } else {
    out += "Fact(";
    print_expr_debug(out, f.lhs);
    out += ")";
  }
}

template <class E>
void print_fact(std::string& out, const GenericFact<E>& f) {
  if (f.is_eq()) {
    out += "(= ";
    print_expr(out, f.lhs);
    out += ' ';
    print_expr(out, f.rhs);
    out += ')';
  } else {
    print_expr(out, f.lhs);
  }
}

// "(head arg ...)": the table and keys of a set or change action.
template <class H, class L>
void print_table_call(std::string& out, const H& head, const std::vector<GenericExpr<H, L>>& args) {
  out += '(';
  out += display_name(head);
  out += ' ';
  print_exprs(out, args);
  out += ')';
}

// "<open>lhs rhs)", where `open` is the opening up to the first expression.
template <class E>
void print_expr_pair(std::string& out, std::string_view open, const E& lhs, const E& rhs) {
  out += open;
  print_expr(out, lhs);
  out += ' ';
  print_expr(out, rhs);
  out += ')';
}

template <class H, class L>
void print_action(std::string& out, const GenericAction<H, L>& a) {
  using K = typename GenericAction<H, L>::Kind;
  switch (a.kind) {
    case K::Let:
      out += "(let ";
      out += display_name(a.var);
      out += ' ';
      print_expr(out, a.e1);
      out += ')';
      return;
    case K::Set:
      out += "(set ";
      print_table_call(out, a.head, a.args);
      out += ' ';
      print_expr(out, a.e1);
      out += ')';
      return;
    case K::Change:
      out += '(';
      out += change_kind_name(a.change);
      out += ' ';
      print_table_call(out, a.head, a.args);
      out += ')';
      return;
    case K::Union:
      print_expr_pair(out, "(union ", a.e1, a.e2);
      return;
    case K::Extract:
      print_expr_pair(out, "(extract ", a.e1, a.e2);
      return;
    case K::Panic:
      out += "(panic ";
      append_string_literal(out, a.message);
      out += ')';
      return;
    case K::Expr:
      print_expr(out, a.e1);
      return;
  }
}

template <class F>
void print_run_step(std::string& out, const GenericRunStep<F>& r) {
  out += "(run";
  if (!r.ruleset.empty()) {
    out += ' ';
    out += r.ruleset.str();
  }
  if (r.until) {
    out += " :until ";
    print_joined(out, *r.until, " ", [&out](const F& f) { print_fact(out, f); });
  }
  out += ')';
}

template <class F>
void print_schedule(std::string& out, const GenericSchedule<F>& s) {
  using K = typename GenericSchedule<F>::Kind;
  switch (s.kind) {
    case K::Saturate:
      out += "(saturate ";
      print_schedule(out, s.inner());
      out += ')';
      return;
    case K::Repeat:
      out += "(repeat ";
      out += std::to_string(s.count);
      out += ' ';
      print_schedule(out, s.inner());
      out += ')';
      return;
    case K::Run:
      print_run_step(out, s.run);
      return;
    case K::Sequence:
      out += "(seq ";
      print_joined(out, s.children, " ", [&out](const GenericSchedule<F>& c) { print_schedule(out, c); });
      out += ')';
      return;
  }
}

// The rule layout shared by rule commands and desugared rules.
template <class H, class L>
void print_rule(std::string& out, const GenericRule<H, L>& rule, Symbol ruleset, Symbol name) {
  const char* indent = "       ";
  const char* next_line = "\n       ";  // a line break, then `indent`
  out += "(rule (";
  print_joined(out, rule.body, next_line, [&out](const auto& f) { print_fact(out, f); });
  out += ")\n      (";
  print_joined(out, rule.head, next_line, [&out](const auto& a) { print_action(out, a); });
  out += ")\n";
  out += indent;
  out += ' ';
  if (!ruleset.empty()) {
    out += ":ruleset ";
    out += ruleset.str();
  }
  out += ' ';
  if (!name.empty()) {
    out += ":name \"";
    out += name.str();
    out += '"';
  }
  out += ')';
}

void print_signature(std::string& out, const Signature& sig);

// Command layouts shared by parsed commands and desugared ones, whose
// expressions may be of either form.
template <class E>
void print_set_option_command(std::string& out, Symbol name, const E& value) {
  out += "(set-option ";
  out += name.str();
  out += ' ';
  print_expr(out, value);
  out += ')';
}
// "(sort Name)" or "(sort Name (Container args...))".
void print_sort_command(std::string& out, Symbol name, const std::optional<ContainerDecl>& container);
void print_constructor_command(std::string& out, Symbol name, const Signature& sig,
                               std::optional<std::uint64_t> cost, bool unextractable);
void print_relation_command(std::string& out, Symbol name, const std::vector<Symbol>& inputs);
// "(function name sig :merge e)", or ":no-merge" without a merge expression.
template <class E>
void print_function_command(std::string& out, Symbol name, const Signature& sig, const std::optional<E>& merge) {
  out += "(function ";
  out += name.str();
  out += ' ';
  print_signature(out, sig);
  if (merge) {
    out += " :merge ";
    print_expr(out, *merge);
  } else {
    out += " :no-merge";
  }
  out += ')';
}
void print_combined_ruleset_command(std::string& out, Symbol name, const std::vector<Symbol>& rulesets);
// "(check f1\nf2 ...)": one fact a line.
template <class F>
void print_check_command(std::string& out, const std::vector<F>& facts) {
  out += "(check ";
  print_joined(out, facts, "\n", [&out](const F& f) { print_fact(out, f); });
  out += ')';
}
template <class E>
void print_output_command(std::string& out, const std::string& file, const std::vector<E>& exprs) {
  out += "(output ";
  append_string_literal(out, file);
  out += ' ';
  print_exprs(out, exprs);
  out += ')';
}

void print_variant(std::string& out, const Variant& v);
void print_datatype_entry(std::string& out, const DatatypeEntry& e);
// "(rewrite lhs rhs[ :subsume][ :when (conds)][ :ruleset r])"; "birewrite"
// when bidirectional (never with :subsume).
void print_rewrite(std::string& out, const Rewrite& rw, Symbol ruleset, bool bidirectional, bool subsume);
void print_command(std::string& out, const Command& c);

std::string expr_text(const ProgramExpr& e);
std::string fact_text(const Fact& f);
std::string action_text(const Action& a);
std::string schedule_text(const Schedule& s);
std::string command_text(const Command& c);

template <class H, class L>
std::string text_of(const GenericExpr<H, L>& e) {
  std::string out;
  print_expr(out, e);
  return out;
}
template <class E>
std::string text_of(const GenericFact<E>& f) {
  std::string out;
  print_fact(out, f);
  return out;
}
template <class H, class L>
std::string text_of(const GenericAction<H, L>& a) {
  std::string out;
  print_action(out, a);
  return out;
}
template <class F>
std::string text_of(const GenericSchedule<F>& s) {
  std::string out;
  print_schedule(out, s);
  return out;
}

// Debugging text of a span for diagnostics: "a..b" (Text), "file:line:col"
// (Host), "Panic".
std::string span_debug(const Span& s);

}  // namespace tessaryn::egraph
