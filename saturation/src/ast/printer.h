// The program printer: syntax-tree nodes back to program text.
//
// The layout is exact (desugaring names rules after their printed text). The
// same templates print the parsed form and the resolved form of type
// checking, whose heads and variables print as their names (found through
// `display_name`). Expressions are printed with an explicit stack.
#pragma once

#include <string>
#include <vector>

#include "ast/command.h"
#include "ast/expr.h"

namespace tessaryn::egraph {

template <class H, class L>
void print_expr(std::string& out, const GenericExpr<H, L>& root) {
  auto leaf = [&out](const GenericExpr<H, L>& e) {
    if (e.is_lit())
      append_literal_text(out, e.lit);
    else
      out += display_name(e.var);
  };
  if (!root.is_call()) {
    leaf(root);
    return;
  }
  struct Frame {
    const GenericExpr<H, L>* e;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](const GenericExpr<H, L>& e) {
    out += '(';
    out += display_name(e.head);
    out += ' ';
    stack.push_back(Frame{&e, 0});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.e->args.size()) {
      const GenericExpr<H, L>& c = f.e->args[f.next];
      if (f.next > 0) out += ' ';
      ++f.next;
      if (c.is_call())
        open(c);
      else
        leaf(c);
    } else {
      out += ')';
      stack.pop_back();
    }
  }
}

// Debug form of an expression (diagnostics only): Lit(span, Int(1)),
// Var(span, x), Call(span, f, [args]).
std::string span_debug(const Span& s);
template <class H, class L>
void print_expr_debug(std::string& out, const GenericExpr<H, L>& root) {
  auto leaf = [&out](const GenericExpr<H, L>& e) {
    if (e.is_lit()) {
      out += "Lit(" + span_debug(e.span) + ", " + literal_debug(e.lit) + ")";
    } else {
      out += "Var(" + span_debug(e.span) + ", ";
      out += display_name(e.var);
      out += ")";
    }
  };
  if (!root.is_call()) {
    leaf(root);
    return;
  }
  struct Frame {
    const GenericExpr<H, L>* e;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](const GenericExpr<H, L>& e) {
    out += "Call(" + span_debug(e.span) + ", ";
    out += display_name(e.head);
    out += ", [";
    stack.push_back(Frame{&e, 0});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.e->args.size()) {
      const GenericExpr<H, L>& c = f.e->args[f.next];
      if (f.next > 0) out += ", ";
      ++f.next;
      if (c.is_call())
        open(c);
      else
        leaf(c);
    } else {
      out += "])";
      stack.pop_back();
    }
  }
}

// Debug form of a fact: Eq(span, lhs, rhs) or Fact(expr), with the
// expressions in their debug form.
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
      out += "(set (";
      out += display_name(a.head);
      out += ' ';
      for (std::size_t i = 0; i < a.args.size(); ++i) {
        if (i) out += ' ';
        print_expr(out, a.args[i]);
      }
      out += ") ";
      print_expr(out, a.e1);
      out += ')';
      return;
    case K::Change:
      out += '(';
      out += change_kind_name(a.change);
      out += " (";
      out += display_name(a.head);
      out += ' ';
      for (std::size_t i = 0; i < a.args.size(); ++i) {
        if (i) out += ' ';
        print_expr(out, a.args[i]);
      }
      out += "))";
      return;
    case K::Union:
      out += "(union ";
      print_expr(out, a.e1);
      out += ' ';
      print_expr(out, a.e2);
      out += ')';
      return;
    case K::Extract:
      out += "(extract ";
      print_expr(out, a.e1);
      out += ' ';
      print_expr(out, a.e2);
      out += ')';
      return;
    case K::Panic:
      out += "(panic ";
      out += quote_string(a.message);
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
    for (std::size_t i = 0; i < r.until->size(); ++i) {
      if (i) out += ' ';
      print_fact(out, (*r.until)[i]);
    }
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
      for (std::size_t i = 0; i < s.children.size(); ++i) {
        if (i) out += ' ';
        print_schedule(out, s.children[i]);
      }
      out += ')';
      return;
  }
}

// The rule layout shared by rule commands and desugared rules.
template <class H, class L>
void print_rule(std::string& out, const GenericRule<H, L>& rule, Symbol ruleset, Symbol name) {
  const char* indent = "       ";
  out += "(rule (";
  for (std::size_t i = 0; i < rule.body.size(); ++i) {
    if (i) {
      out += '\n';
      out += indent;
    }
    print_fact(out, rule.body[i]);
  }
  out += ")\n      (";
  for (std::size_t i = 0; i < rule.head.size(); ++i) {
    if (i) {
      out += '\n';
      out += indent;
    }
    print_action(out, rule.head[i]);
  }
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

// Debug form of a span for diagnostics: "a..b" (Text), "file:line:col"
// (Host), "Panic".
std::string span_debug(const Span& s);

}  // namespace tessaryn::egraph
