// The engine's syntax tree: expressions, facts, actions, schedules and rules.
//
// The tree is generic over the type of a call head and of a variable. The
// parser builds the form in which both are `Symbol` (ProgramExpr, Fact,
// Action, ...); lowering pairs call heads with result variables (MappedExpr);
// the type checker builds the resolved form (ResolvedExpr in ast/typed.h).
//
// Expressions may nest as deep as the program text does, so copying,
// destroying and walking them never recurses: the special members of
// GenericExpr and the walkers below use explicit stacks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ast/literal.h"
#include "ast/span.h"
#include "ast/symbol.h"
#include "util/tree.h"

namespace tessaryn::egraph {

enum class ExprKind : std::uint8_t { Lit, Var, Call };

template <class Head, class Leaf>
struct GenericExpr {
  ExprKind kind = ExprKind::Lit;
  Span span;
  Literal lit;   // Lit
  Leaf var{};    // Var
  Head head{};   // Call
  std::vector<GenericExpr> args;  // Call (may be empty)

  static GenericExpr make_lit(Span span, Literal lit) {
    GenericExpr e;
    e.kind = ExprKind::Lit;
    e.span = std::move(span);
    e.lit = std::move(lit);
    return e;
  }
  static GenericExpr make_var(Span span, Leaf var) {
    GenericExpr e;
    e.kind = ExprKind::Var;
    e.span = std::move(span);
    e.var = std::move(var);
    return e;
  }
  static GenericExpr make_call(Span span, Head head, std::vector<GenericExpr> args) {
    GenericExpr e;
    e.kind = ExprKind::Call;
    e.span = std::move(span);
    e.head = std::move(head);
    e.args = std::move(args);
    return e;
  }

  bool is_lit() const noexcept { return kind == ExprKind::Lit; }
  bool is_var() const noexcept { return kind == ExprKind::Var; }
  bool is_call() const noexcept { return kind == ExprKind::Call; }

  GenericExpr() = default;
  GenericExpr(const GenericExpr& o) : kind(o.kind), span(o.span), lit(o.lit), var(o.var), head(o.head) {
    if (o.args.empty()) return;
    std::vector<std::pair<const GenericExpr*, GenericExpr*>> work{{&o, this}};
    while (!work.empty()) {
      auto [src, dst] = work.back();
      work.pop_back();
      dst->args.reserve(src->args.size());
      for (const GenericExpr& a : src->args) dst->args.push_back(GenericExpr(a, Shallow{}));
      for (std::size_t i = 0; i < src->args.size(); ++i)
        if (!src->args[i].args.empty()) work.emplace_back(&src->args[i], &dst->args[i]);
    }
  }
  GenericExpr(GenericExpr&& o) noexcept = default;
  GenericExpr& operator=(const GenericExpr& o) {
    if (this != &o) *this = GenericExpr(o);
    return *this;
  }
  GenericExpr& operator=(GenericExpr&& o) noexcept {
    if (this == &o) return *this;
    // `o` may live inside our own arguments: keep them alive until the move
    // is done, then take them apart without recursion.
    std::vector<GenericExpr> old = std::move(args);
    kind = o.kind;
    span = std::move(o.span);
    lit = std::move(o.lit);
    var = std::move(o.var);
    head = std::move(o.head);
    args = std::move(o.args);
    dismantle(old);
    return *this;
  }
  ~GenericExpr() {
    if (!args.empty()) dismantle(args);
  }

 private:
  struct Shallow {};
  GenericExpr(const GenericExpr& o, Shallow) : kind(o.kind), span(o.span), lit(o.lit), var(o.var), head(o.head) {}

  static void dismantle(std::vector<GenericExpr>& v) { dismantle_children(v, &GenericExpr::args); }
};

// Post-order fold over an expression with an explicit stack.
//   enter(node) -> S        called for a Call before its arguments
//   leaf(node) -> optional<R>  for Lit and Var nodes
//   leave(node, S&&, std::vector<R>&& args) -> optional<R>  after the arguments
// An empty optional stops the walk; the result is then empty too. Nodes are
// visited left to right, as a recursive walk would.
template <class Node, class Enter, class LeafFn, class Leave>
auto fold_expr(const Node& root, Enter&& enter, LeafFn&& leaf, Leave&& leave)
    -> std::invoke_result_t<LeafFn&, const Node&> {
  using Opt = std::invoke_result_t<LeafFn&, const Node&>;
  using R = typename Opt::value_type;
  using S = std::invoke_result_t<Enter&, const Node&>;
  if (!root.is_call()) return leaf(root);
  struct Frame {
    const Node* node;
    std::size_t next;
    S state;
    std::vector<R> results;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&root, 0, enter(root), {}});
  stack.back().results.reserve(root.args.size());
  while (true) {
    Frame& f = stack.back();
    if (f.next < f.node->args.size()) {
      const Node& child = f.node->args[f.next++];
      if (child.is_call()) {
        S st = enter(child);
        stack.push_back(Frame{&child, 0, std::move(st), {}});
        stack.back().results.reserve(child.args.size());
        continue;
      }
      Opt r = leaf(child);
      if (!r) return Opt();
      f.results.push_back(std::move(*r));
      continue;
    }
    Opt r = leave(*f.node, std::move(f.state), std::move(f.results));
    stack.pop_back();
    if (!r) return Opt();
    if (stack.empty()) return r;
    stack.back().results.push_back(std::move(*r));
  }
}

// Visits every node in pre-order, left to right (parents before arguments).
// `fn` may change the node it is given (for example replace a variable by a
// call); the arguments it leaves are visited afterwards. `Node` is deduced
// const for a const tree, which is then visited read-only.
template <class Node, class Fn>
void for_each_node(Node& root, Fn&& fn) {
  std::vector<Node*> stack{&root};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    fn(*n);
    for (std::size_t i = n->args.size(); i-- > 0;) stack.push_back(&n->args[i]);
  }
}

// Facts: an equality of two expressions, or one expression that must match.
template <class E>
struct GenericFact {
  enum class Kind : std::uint8_t { Eq, Fact };
  Kind kind = Kind::Fact;
  Span span;  // Eq only
  E lhs;      // Eq: left side; Fact: the expression
  E rhs;      // Eq: right side

  static GenericFact make_eq(Span span, E lhs, E rhs) {
    GenericFact f;
    f.kind = Kind::Eq;
    f.span = std::move(span);
    f.lhs = std::move(lhs);
    f.rhs = std::move(rhs);
    return f;
  }
  static GenericFact make_fact(E e) {
    GenericFact f;
    f.kind = Kind::Fact;
    f.lhs = std::move(e);
    return f;
  }
  bool is_eq() const noexcept { return kind == Kind::Eq; }
  const E& expr() const noexcept { return lhs; }
};

enum class ChangeKind : std::uint8_t { Delete = 0, Subsume = 1 };
inline const char* change_kind_name(ChangeKind k) { return k == ChangeKind::Delete ? "delete" : "subsume"; }

// Actions, in tag order Let, Set, Change, Union, Extract, Panic, Expr.
template <class Head, class Leaf>
struct GenericAction {
  using E = GenericExpr<Head, Leaf>;
  enum class Kind : std::uint8_t { Let, Set, Change, Union, Extract, Panic, Expr };
  Kind kind = Kind::Expr;
  Span span;
  Leaf var{};                       // Let: the bound name
  Head head{};                      // Set, Change: the table
  ChangeKind change = ChangeKind::Delete;  // Change
  std::vector<E> args;              // Set, Change: the key expressions
  E e1;  // Let: value; Set: value; Union: lhs; Extract: expression; Expr: expression
  E e2;  // Union: rhs; Extract: number of variants
  std::string message;              // Panic

  static GenericAction make_let(Span span, Leaf var, E e) {
    GenericAction a;
    a.kind = Kind::Let;
    a.span = std::move(span);
    a.var = std::move(var);
    a.e1 = std::move(e);
    return a;
  }
  static GenericAction make_set(Span span, Head head, std::vector<E> args, E value) {
    GenericAction a;
    a.kind = Kind::Set;
    a.span = std::move(span);
    a.head = std::move(head);
    a.args = std::move(args);
    a.e1 = std::move(value);
    return a;
  }
  static GenericAction make_change(Span span, ChangeKind k, Head head, std::vector<E> args) {
    GenericAction a;
    a.kind = Kind::Change;
    a.span = std::move(span);
    a.change = k;
    a.head = std::move(head);
    a.args = std::move(args);
    return a;
  }
  static GenericAction make_union(Span span, E lhs, E rhs) {
    GenericAction a;
    a.kind = Kind::Union;
    a.span = std::move(span);
    a.e1 = std::move(lhs);
    a.e2 = std::move(rhs);
    return a;
  }
  static GenericAction make_extract(Span span, E e, E variants) {
    GenericAction a;
    a.kind = Kind::Extract;
    a.span = std::move(span);
    a.e1 = std::move(e);
    a.e2 = std::move(variants);
    return a;
  }
  static GenericAction make_panic(Span span, std::string message) {
    GenericAction a;
    a.kind = Kind::Panic;
    a.span = std::move(span);
    a.message = std::move(message);
    return a;
  }
  static GenericAction make_expr(Span span, E e) {
    GenericAction a;
    a.kind = Kind::Expr;
    a.span = std::move(span);
    a.e1 = std::move(e);
    return a;
  }
};

// One run of a ruleset (the empty symbol names the default ruleset), with an
// optional stop condition; present-but-empty differs from absent.
template <class F>
struct GenericRunStep {
  Symbol ruleset;
  std::optional<std::vector<F>> until;
};

// Schedules, in tag order Saturate, Repeat, Run, Sequence.
template <class F>
struct GenericSchedule {
  enum class Kind : std::uint8_t { Saturate, Repeat, Run, Sequence };
  Kind kind = Kind::Sequence;
  Span span;
  std::uint64_t count = 0;                 // Repeat
  std::vector<GenericSchedule> children;   // Saturate, Repeat: exactly one; Sequence: the list
  GenericRunStep<F> run;                   // Run

  static GenericSchedule make_saturate(Span span, GenericSchedule inner) {
    GenericSchedule s;
    s.kind = Kind::Saturate;
    s.span = std::move(span);
    s.children.push_back(std::move(inner));
    return s;
  }
  static GenericSchedule make_repeat(Span span, std::uint64_t count, GenericSchedule inner) {
    GenericSchedule s;
    s.kind = Kind::Repeat;
    s.span = std::move(span);
    s.count = count;
    s.children.push_back(std::move(inner));
    return s;
  }
  static GenericSchedule make_run(Span span, GenericRunStep<F> step) {
    GenericSchedule s;
    s.kind = Kind::Run;
    s.span = std::move(span);
    s.run = std::move(step);
    return s;
  }
  static GenericSchedule make_sequence(Span span, std::vector<GenericSchedule> items) {
    GenericSchedule s;
    s.kind = Kind::Sequence;
    s.span = std::move(span);
    s.children = std::move(items);
    return s;
  }
  const GenericSchedule& inner() const { return children.front(); }
};

// A rule: what it matches (body) and what it does (head).
template <class Head, class Leaf>
struct GenericRule {
  Span span;
  std::vector<GenericAction<Head, Leaf>> head;
  std::vector<GenericFact<GenericExpr<Head, Leaf>>> body;
};

// The parsed form: call heads and variables are symbols.
using ProgramExpr = GenericExpr<Symbol, Symbol>;
using Fact = GenericFact<ProgramExpr>;
using Action = GenericAction<Symbol, Symbol>;
using RunStep = GenericRunStep<Fact>;
using Schedule = GenericSchedule<Fact>;
using Rule = GenericRule<Symbol, Symbol>;

// An owning pointer to one heap node that copies deeply: copying it copies
// the node. Commands that hold a command (fail) hold it through one.
template <class T>
class NodePtr {
 public:
  NodePtr() : p_(std::make_unique<T>()) {}
  explicit NodePtr(T v) : p_(std::make_unique<T>(std::move(v))) {}
  NodePtr(const NodePtr& o) : p_(std::make_unique<T>(*o.p_)) {}
  NodePtr(NodePtr&&) noexcept = default;
  NodePtr& operator=(const NodePtr& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  NodePtr& operator=(NodePtr&&) noexcept = default;
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  // Moves the node out; the pointer keeps a moved-from node.
  T take() { return std::move(*p_); }

 private:
  std::unique_ptr<T> p_;
};

// Name of a symbol head or variable, for printing.
inline std::string_view display_name(const Symbol& s) { return s.str(); }

}  // namespace tessaryn::egraph
