// Translation between pool expressions and terms of the e-graph
// simplifier's datatype `Expr`, both ways.
//
// Forward, every pool node is classified (`node_view`) and written as a
// term: 64-bit integers as (Num v), sums and products as left-nested binary
// Add and Mul chains, (Pow b e), the five known one-argument functions as
// Sin, Cos, Exp, Log and Sqrt, any other one-argument function with a plain
// name as (Fn "name" arg), and every other node as an opaque variable
// (Var "a<k>"), numbered in the order the writer meets them. The nested form
// writes a shared subexpression once per occurrence; the shared form binds
// every child to a name (let __t<k> ...) first, so each distinct node is
// written once.
//
// Backward, an extracted term is turned into pool nodes again
// (`term_to_expr`); opaque variables go back to the nodes they stand for.
//
// All walks use explicit stacks: expressions of any depth are translated
// without growing the call stack.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::egraph {

class TermDag;

// The classification of one pool node.
struct EgraphNodeView {
  enum class Kind : std::uint8_t { Num, Add, Mul, Pow, Unary, Fn, Opaque };
  Kind kind = Kind::Opaque;
  std::int64_t num = 0;           // Num
  std::vector<ExprId> children;   // Add, Mul: the arguments; Pow: base, exponent; Unary, Fn: the argument
  std::string_view constructor;   // Unary: "Sin", "Cos", "Exp", "Log" or "Sqrt"
  std::string_view name;          // Fn: the function's name (the pool's text)
};

EgraphNodeView node_view(const ExprPool& pool, ExprId id);
// The constructor of a known one-argument function: sin, cos, exp, log,
// sqrt (exact names).
std::optional<std::string_view> datatype_name(std::string_view function) noexcept;
// Add, Mul, Pow, Unary and Fn nodes; Num and Opaque nodes are leaves.
bool is_structural(EgraphNodeView::Kind kind) noexcept;
// Whether some structural node is reachable from `root` along two paths.
bool has_shared_structure(const ExprPool& pool, ExprId root);

// The state of one translation: the opaque variables named so far, both
// ways (the two maps always hold the same pairs).
struct SexprContext {
  explicit SexprContext(const ExprPool& p) : pool(p) {}
  const ExprPool& pool;
  absl::flat_hash_map<ExprId, std::string> opaque_names;
  absl::flat_hash_map<std::string, ExprId> names;
};

// Appends (Var "a<k>") for an opaque node, naming it first when it is new.
void write_opaque_var(SexprContext& ctx, ExprId id, std::string& out);
// "(Add " (or whatever constructor) m - 1 times, the first child, then
// " " + child + ")" for each further child. No children is a broken
// invariant.
void write_nary(std::string_view constructor, std::span<const std::string> children, std::string& out);
// Appends the nested form of `id`.
void expr_to_sexpr(SexprContext& ctx, ExprId id, std::string& out);

// Binding names of the shared form, by node.
using LetMemo = absl::flat_hash_map<ExprId, std::string>;
// Appends the shared form of `id` to `out`: every child replaced by its
// binding name, the bindings it needs appended to `let_lines` (children
// before parents, leaves included, "(let __t<k> <form>)" per line). The node
// itself is not bound.
void expr_to_sexpr_shared(SexprContext& ctx, ExprId id, std::string& out, LetMemo& memo, std::string& let_lines);
// The binding name of `id`, binding it (and, first, its children) when it
// has none yet.
std::string let_bind(SexprContext& ctx, ExprId id, LetMemo& memo, std::string& let_lines);

// The outcome of converting one term back.
struct Converted {
  bool ok = false;
  ExprId id = 0;  // meaningful only when ok
};
using TermMemo = absl::flat_hash_map<std::uint64_t, Converted>;
using NameMap = absl::flat_hash_map<std::string, ExprId>;
// The pool expression of the term `term` of `dag`: (Num v) an Integer,
// (Var "a<k>") the node `names` gives, Add and Mul the pool's sum and
// product of the flattened operands of both children, Pow, Sin ... Sqrt and
// (Fn "f" x) the corresponding nodes. Any other term fails (ok false);
// failures are memoised like results.
Converted term_to_expr(const TermDag& dag, std::uint64_t term, ExprPool& pool, const NameMap& names, TermMemo& memo);

// The operands of a sum, nested sums flattened in argument order; any other
// node as the one-element list [id]. The same for products.
std::vector<ExprId> flatten_add_terms(ExprId id, const ExprPool& pool);
std::vector<ExprId> flatten_mul_factors(ExprId id, const ExprPool& pool);
inline std::vector<ExprId> sum_operands(ExprId id, const ExprPool& pool) { return flatten_add_terms(id, pool); }
inline std::vector<ExprId> product_operands(ExprId id, const ExprPool& pool) { return flatten_mul_factors(id, pool); }

}  // namespace tessaryn::egraph
