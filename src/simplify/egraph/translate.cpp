#include "simplify/egraph/translate.h"

#include <absl/container/flat_hash_set.h>

#include "base/panic.h"
#include "engine/egraph.h"
#include "kernel/walk.h"

namespace tessaryn::egraph {

namespace {

bool plain_function_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

[[noreturn]] void no_arguments(std::string_view constructor) {
  panic(std::string(constructor) + " node must have at least one argument \xE2\x80\x94 ExprPool invariant violated");
}

std::string_view constructor_of(EgraphNodeView::Kind kind) noexcept {
  return kind == EgraphNodeView::Kind::Add ? "Add" : "Mul";
}

void append_i64(std::string& out, std::int64_t v) { out += std::to_string(v); }

// The head text of a one-child constructor: "(Sin " or "(Fn \"name\" ".
void append_unary_head(std::string& out, const EgraphNodeView& v) {
  if (v.kind == EgraphNodeView::Kind::Unary) {
    out += '(';
    out += v.constructor;
    out += ' ';
  } else {
    out += "(Fn \"";
    out += v.name;
    out += "\" ";
  }
}

}  // namespace

EgraphNodeView node_view(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  EgraphNodeView v;
  switch (n.kind()) {
    case Kind::Integer:
      if (n.integer().fits_i64()) {
        v.kind = EgraphNodeView::Kind::Num;
        v.num = n.integer().to_i64();
      }
      break;
    case Kind::Add:
    case Kind::Mul:
      v.kind = n.kind() == Kind::Add ? EgraphNodeView::Kind::Add : EgraphNodeView::Kind::Mul;
      v.children.assign(n.args().begin(), n.args().end());
      break;
    case Kind::Pow:
      v.kind = EgraphNodeView::Kind::Pow;
      v.children = {n.base(), n.exp()};
      break;
    case Kind::Func:
      if (n.args().size() != 1) break;
      if (auto c = datatype_name(n.name())) {
        v.kind = EgraphNodeView::Kind::Unary;
        v.constructor = *c;
      } else if (plain_function_name(n.name())) {
        v.kind = EgraphNodeView::Kind::Fn;
        v.name = n.name();
      } else {
        break;
      }
      v.children = {n.args()[0]};
      break;
    default: break;
  }
  return v;
}

std::optional<std::string_view> datatype_name(std::string_view function) noexcept {
  if (function == "sin") return "Sin";
  if (function == "cos") return "Cos";
  if (function == "exp") return "Exp";
  if (function == "log") return "Log";
  if (function == "sqrt") return "Sqrt";
  return std::nullopt;
}

bool is_structural(EgraphNodeView::Kind kind) noexcept {
  return kind != EgraphNodeView::Kind::Num && kind != EgraphNodeView::Kind::Opaque;
}

bool has_shared_structure(const ExprPool& pool, ExprId root) {
  // The first second occurrence of a structural node ends the walk, so it
  // visits no more than the distinct nodes and one repeat.
  absl::flat_hash_set<ExprId> visited;
  const walk::Occurrences r = walk::for_each_occurrence(
      root, pool, walk::kNoOccurrenceCap,
      [&](ExprId id, const ExprData&) { return visited.insert(id).second ? walk::Step::kDescend : walk::Step::kEnd; },
      [&](ExprId id, const ExprData&) {
        std::vector<ExprId> structural;
        for (ExprId c : node_view(pool, id).children)
          if (is_structural(node_view(pool, c).kind)) structural.push_back(c);
        return structural;
      });
  // A budget stop answers true: the shared form is right for either shape.
  return r != walk::Occurrences::kComplete;
}

void write_opaque_var(SexprContext& ctx, ExprId id, std::string& out) {
  auto it = ctx.opaque_names.find(id);
  if (it == ctx.opaque_names.end()) {
    std::string name = "a" + std::to_string(ctx.opaque_names.size());
    ctx.names.emplace(name, id);
    it = ctx.opaque_names.emplace(id, std::move(name)).first;
  }
  out += "(Var \"";
  out += it->second;
  out += "\")";
}

void write_nary(std::string_view constructor, std::span<const std::string> children, std::string& out) {
  if (children.empty()) no_arguments(constructor);
  for (std::size_t i = 1; i < children.size(); ++i) {
    out += '(';
    out += constructor;
    out += ' ';
  }
  out += children[0];
  for (std::size_t i = 1; i < children.size(); ++i) {
    out += ' ';
    out += children[i];
    out += ')';
  }
}

void expr_to_sexpr(SexprContext& ctx, ExprId id, std::string& out) {
  // Work items: a node to write, or a fixed text (texts are static or live
  // in pool nodes, which never move).
  struct Item {
    bool is_text;
    ExprId id;
    std::string_view text;
  };
  std::vector<Item> stack{{false, id, {}}};
  std::vector<Item> reversed;
  // Written out: the text is written in order, a shared node each time it occurs.
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.is_text) {
      out += item.text;
      continue;
    }
    EgraphNodeView v = node_view(ctx.pool, item.id);
    switch (v.kind) {
      case EgraphNodeView::Kind::Num:
        out += "(Num ";
        append_i64(out, v.num);
        out += ')';
        break;
      case EgraphNodeView::Kind::Opaque: write_opaque_var(ctx, item.id, out); break;
      case EgraphNodeView::Kind::Add:
      case EgraphNodeView::Kind::Mul: {
        const std::string_view head = v.kind == EgraphNodeView::Kind::Add ? "(Add " : "(Mul ";
        if (v.children.empty()) no_arguments(constructor_of(v.kind));
        for (std::size_t i = 1; i < v.children.size(); ++i) out += head;
        // Pushed in reverse: c1, then " " c_i ")" for each further child.
        for (std::size_t i = v.children.size(); i-- > 1;) {
          stack.push_back({true, 0, ")"});
          stack.push_back({false, v.children[i], {}});
          stack.push_back({true, 0, " "});
        }
        stack.push_back({false, v.children[0], {}});
        break;
      }
      case EgraphNodeView::Kind::Pow:
        out += "(Pow ";
        stack.push_back({true, 0, ")"});
        stack.push_back({false, v.children[1], {}});
        stack.push_back({true, 0, " "});
        stack.push_back({false, v.children[0], {}});
        break;
      case EgraphNodeView::Kind::Unary:
      case EgraphNodeView::Kind::Fn:
        append_unary_head(out, v);
        stack.push_back({true, 0, ")"});
        stack.push_back({false, v.children[0], {}});
        break;
    }
  }
}

namespace {

// The shared form of a node whose children all have binding names.
void write_shared_form(SexprContext& ctx, ExprId id, const EgraphNodeView& v, const LetMemo& memo, std::string& out) {
  auto name = [&](ExprId c) -> const std::string& { return memo.at(c); };
  switch (v.kind) {
    case EgraphNodeView::Kind::Num:
      out += "(Num ";
      append_i64(out, v.num);
      out += ')';
      break;
    case EgraphNodeView::Kind::Opaque: write_opaque_var(ctx, id, out); break;
    case EgraphNodeView::Kind::Add:
    case EgraphNodeView::Kind::Mul: {
      std::vector<std::string> names;
      names.reserve(v.children.size());
      for (ExprId c : v.children) names.push_back(name(c));
      write_nary(constructor_of(v.kind), names, out);
      break;
    }
    case EgraphNodeView::Kind::Pow:
      out += "(Pow ";
      out += name(v.children[0]);
      out += ' ';
      out += name(v.children[1]);
      out += ')';
      break;
    case EgraphNodeView::Kind::Unary:
    case EgraphNodeView::Kind::Fn:
      append_unary_head(out, v);
      out += name(v.children[0]);
      out += ')';
      break;
  }
}

// Binds every child of `root` that has no name yet (and, first, their
// children), children in argument order, each node once.
void bind_children(SexprContext& ctx, ExprId root, LetMemo& memo, std::string& let_lines) {
  struct Frame {
    ExprId id;
    EgraphNodeView view;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({root, node_view(ctx.pool, root)});
  while (true) {
    Frame& f = stack.back();
    if (f.next < f.view.children.size()) {
      const ExprId c = f.view.children[f.next++];
      if (!memo.contains(c)) stack.push_back({c, node_view(ctx.pool, c)});
      continue;
    }
    if (stack.size() == 1) return;  // the root is never bound
    // Every child of the node is bound by now, so binding it writes one line.
    let_bind(ctx, f.id, memo, let_lines);
    stack.pop_back();
  }
}

}  // namespace

void expr_to_sexpr_shared(SexprContext& ctx, ExprId id, std::string& out, LetMemo& memo, std::string& let_lines) {
  bind_children(ctx, id, memo, let_lines);
  write_shared_form(ctx, id, node_view(ctx.pool, id), memo, out);
}

std::string let_bind(SexprContext& ctx, ExprId id, LetMemo& memo, std::string& let_lines) {
  if (auto it = memo.find(id); it != memo.end()) return it->second;
  std::string form;
  expr_to_sexpr_shared(ctx, id, form, memo, let_lines);
  std::string name = "__t" + std::to_string(memo.size());
  let_lines += "(let " + name + " " + form + ")\n";
  memo.emplace(id, name);
  return name;
}

// --- back conversion -------------------------------------------------------------

namespace {

struct Heads {
  Symbol num{"Num"}, var{"Var"}, add{"Add"}, mul{"Mul"}, pow{"Pow"}, sin{"Sin"}, cos{"Cos"}, exp{"Exp"}, log{"Log"},
      sqrt{"Sqrt"}, fn{"Fn"};
};
const Heads& heads() {
  static const Heads h;
  return h;
}

// The pool function name of a one-child constructor, or nothing.
std::optional<std::string_view> unary_function(Symbol head) {
  const Heads& h = heads();
  if (head == h.sin) return "sin";
  if (head == h.cos) return "cos";
  if (head == h.exp) return "exp";
  if (head == h.log) return "log";
  if (head == h.sqrt) return "sqrt";
  return std::nullopt;
}

// The children that must be converted before a term can be: those of a
// well-formed Add, Mul, Pow, unary or Fn application. Any other term
// converts without children (to a value or to failure).
void convertible_children(const Term& t, std::vector<std::uint64_t>& out) {
  out.clear();
  if (t.kind != Term::Kind::App) return;
  const Heads& h = heads();
  const std::size_t n = t.children.size();
  if ((t.name == h.add || t.name == h.mul || t.name == h.pow) && n == 2) {
    out.assign(t.children.begin(), t.children.end());
  } else if (unary_function(t.name) && n == 1) {
    out.push_back(t.children[0]);
  } else if (t.name == h.fn && n == 2) {
    out.push_back(t.children[1]);
  }
}

}  // namespace

Converted term_to_expr(const TermDag& dag, std::uint64_t term, ExprPool& pool, const NameMap& names, TermMemo& memo) {
  if (auto it = memo.find(term); it != memo.end()) return it->second;
  const Heads& h = heads();
  struct Frame {
    std::uint64_t id;
    bool expanded;
  };
  std::vector<Frame> stack{{term, false}};
  std::vector<std::uint64_t> kids;
  std::vector<ExprId> operands;
  auto child = [&](std::uint64_t c) -> Converted { return memo.at(c); };
  // The operands of a sum (product) chain: the children reached through
  // nested Add (Mul) terms, flattened; the chain's inner links are not
  // interned on their own (they are converted only where something else
  // needs them).
  auto chain_operands = [&](const Term& top, Symbol head, Kind kind) -> bool {
    operands.clear();
    std::vector<std::uint64_t> todo{top.children[1], top.children[0]};
    while (!todo.empty()) {
      const std::uint64_t c = todo.back();
      todo.pop_back();
      const Term& ct = dag.get(c);
      if (ct.kind == Term::Kind::App && ct.name == head && ct.children.size() == 2 && !memo.contains(c)) {
        todo.push_back(ct.children[1]);
        todo.push_back(ct.children[0]);
        continue;
      }
      const Converted r = child(c);
      if (!r.ok) return false;
      if (pool.kind(r.id) == kind) {
        std::vector<ExprId> flat = kind == Kind::Add ? flatten_add_terms(r.id, pool) : flatten_mul_factors(r.id, pool);
        operands.insert(operands.end(), flat.begin(), flat.end());
      } else {
        operands.push_back(r.id);
      }
    }
    return true;
  };
  // Written out: a walk of the e-graph's term DAG (term ids, not expressions), flattening chains of one head.
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (memo.contains(f.id)) continue;
    const Term& t = dag.get(f.id);
    if (!f.expanded) {
      stack.push_back({f.id, true});
      convertible_children(t, kids);
      // Chains of one head are walked through by chain_operands: push the
      // chain's non-link operands only.
      if (t.kind == Term::Kind::App && (t.name == h.add || t.name == h.mul) && kids.size() == 2) {
        std::vector<std::uint64_t> todo{kids[1], kids[0]};
        while (!todo.empty()) {
          const std::uint64_t c = todo.back();
          todo.pop_back();
          if (memo.contains(c)) continue;
          const Term& ct = dag.get(c);
          if (ct.kind == Term::Kind::App && ct.name == t.name && ct.children.size() == 2) {
            todo.push_back(ct.children[1]);
            todo.push_back(ct.children[0]);
          } else {
            stack.push_back({c, false});
          }
        }
        continue;
      }
      for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (!memo.contains(*it)) stack.push_back({*it, false});
      continue;
    }
    Converted out;
    if (t.kind == Term::Kind::App) {
      const std::size_t n = t.children.size();
      if (t.name == h.num && n == 1) {
        const Term& lit = dag.get(t.children[0]);
        if (lit.kind == Term::Kind::Lit && lit.lit.kind == Literal::Kind::Int) out = {true, pool.integer_i64(lit.lit.i)};
      } else if (t.name == h.var && n == 1) {
        const Term& lit = dag.get(t.children[0]);
        if (lit.kind == Term::Kind::Lit && lit.lit.kind == Literal::Kind::String) {
          auto it = names.find(lit.lit.s.string());
          if (it != names.end()) out = {true, it->second};
        }
      } else if ((t.name == h.add || t.name == h.mul) && n == 2) {
        const bool add = t.name == h.add;
        if (chain_operands(t, t.name, add ? Kind::Add : Kind::Mul))
          out = {true, add ? pool.add(std::move(operands)) : pool.mul(std::move(operands))};
        operands = {};
      } else if (t.name == h.pow && n == 2) {
        const Converted b = child(t.children[0]), e = child(t.children[1]);
        if (b.ok && e.ok) out = {true, pool.pow(b.id, e.id)};
      } else if (auto fname = unary_function(t.name); fname && n == 1) {
        const Converted a = child(t.children[0]);
        if (a.ok) out = {true, pool.func(*fname, {a.id})};
      } else if (t.name == h.fn && n == 2) {
        const Term& lit = dag.get(t.children[0]);
        const Converted a = child(t.children[1]);
        if (lit.kind == Term::Kind::Lit && lit.lit.kind == Literal::Kind::String && a.ok)
          out = {true, pool.func(lit.lit.s.str(), {a.id})};
      }
    }
    memo.emplace(f.id, out);
  }
  return memo.at(term);
}

namespace {

// The operands keep their repeats and order: a shared node is listed each
// time it occurs.
std::vector<ExprId> flatten(ExprId id, const ExprPool& pool, Kind kind) {
  std::vector<ExprId> out;
  walk::for_each_occurrence(id, pool, walk::kNoOccurrenceCap, [&](ExprId x, const ExprData& n) {
    if (n.kind() == kind) return true;
    out.push_back(x);
    return false;
  });
  return out;
}

}  // namespace

std::vector<ExprId> flatten_add_terms(ExprId id, const ExprPool& pool) { return flatten(id, pool, Kind::Add); }
std::vector<ExprId> flatten_mul_factors(ExprId id, const ExprPool& pool) { return flatten(id, pool, Kind::Mul); }

}  // namespace tessaryn::egraph
