/*
 * Declares functions, looks up their indexes and evaluates single expressions for the engine
 * state. A declaration becomes a table, one index per column and a merge rule, and its index is
 * then filed under each eq sort it holds. Evaluation has a fixed order: lower to core actions,
 * compile, run on an empty stack, take the top value. Lowering draws fresh names from the
 * generator in parser, and a scan of the names still held tells how low its counter may go.
 */
#include "engine/state.h"

#include <algorithm>

#include "ast/lowering.h"
#include "util/internal_error.h"

namespace tessaryn::egraph::engine {

Value literal_value(const Literal& lit) {
  switch (lit.kind) {
    case Literal::Kind::Int: return i64_value(lit.i);
    case Literal::Kind::Float: return f64_value(lit.f);
    case Literal::Kind::String: return string_value(lit.s);
    case Literal::Kind::Bool: return bool_value(lit.b);
    case Literal::Kind::Unit: return unit_value();
  }
  return unit_value();
}

State::State() {
  Ruleset plain;
  plain.name = Symbol();
  rulesets.insert_or_assign(Symbol(), std::move(plain));
}

std::uint32_t State::function_index(Symbol name) const {
  std::size_t p = functions.position(name);
  return p == functions.npos ? kNoFunction : static_cast<std::uint32_t>(p);
}

// The function is built in a local and moved into functions near the end, so an unknown sort or a
// merge that fails to lower leaves functions and the per-sort lists as they were.
Result<void> State::declare_function(const ResolvedFunctionDecl& decl) {
  Function f;
  for (Symbol in : decl.signature.inputs) {
    SortRef s = registry.lookup_sort(in);
    if (!s) return std::unexpected(EngineError(EngineError::TypeError{TypeError::UndefinedSort{in, decl.span}}));
    f.input_sorts.push_back(std::move(s));
  }
  f.output_sort = registry.lookup_sort(decl.signature.output);
  if (!f.output_sort)
    return std::unexpected(
        EngineError(EngineError::TypeError{TypeError::UndefinedSort{decl.signature.output, decl.span}}));
  if (decl.merge) {
    // Order matters: the program is compiled against this list, so its values are supplied as old
    // first, then new.
    std::vector<ResolvedVar> binding{ResolvedVar{Symbol("old"), f.output_sort, false},
                                     ResolvedVar{Symbol("new"), f.output_sort, false}};
    ResolvedBound bound;
    for (const ResolvedVar& v : binding) bound.insert(v);
    auto lowered = lower_expr_to_core(*decl.merge, registry, bound, parser.symbol_gen);
    if (!lowered) return std::unexpected(EngineError(EngineError::TypeError{std::move(lowered.error())}));
    f.merge = MergeKind::Program;
    f.merge_program = compile_expr(binding, lowered->actions, lowered->result);
  } else {
    f.merge = decl.subtype == FunctionSubtype::Constructor ? MergeKind::Union : MergeKind::AssertEq;
  }
  f.decl = decl;
  f.table = Table(f.input_sorts.size());
  // One more than the inputs, for the output: with two inputs, columns 0 and 1 are keys and column
  // 2 is the output, as in Table::column.
  std::size_t columns = f.input_sorts.size() + 1;
  for (std::size_t c = 0; c < columns; ++c) {
    const SortRef& s = f.column_sort(c);
    Symbol n = s->name();
    if (std::find(f.column_sort_names.begin(), f.column_sort_names.end(), n) == f.column_sort_names.end())
      f.column_sort_names.push_back(n);
    f.indexes.push_back(std::make_shared<ColumnIndex>(n));
    if (s->is_eq_container_sort()) {
      f.rebuild_indexes.emplace_back(CompositeIndex{});
      f.has_eq_container_columns = true;
    } else {
      // An empty entry keeps rebuild_indexes aligned with the column numbers.
      f.rebuild_indexes.emplace_back(std::nullopt);
    }
    if (s->is_eq_sort() || s->is_eq_container_sort()) f.has_eq_columns = true;
  }
  Symbol name = decl.name;
  std::vector<Symbol> eq_sorts;
  for (std::size_t c = 0; c < columns; ++c) {
    const SortRef& s = f.column_sort(c);
    if (s->is_eq_sort() && std::find(eq_sorts.begin(), eq_sorts.end(), s->name()) == eq_sorts.end())
      eq_sorts.push_back(s->name());
  }
  // Copied now because f is moved from in the insertion below; eq_sorts likewise has to be
  // gathered before the move.
  bool container = f.has_eq_container_columns;
  if (!functions.insert_or_assign(name, std::move(f)))
    return std::unexpected(
        EngineError::stopped("Typechecking should have caught function already bound: " + name.string()));
  auto index = static_cast<std::uint32_t>(functions.size() - 1);
  for (Symbol s : eq_sorts) functions_by_eq_sort.get_or_insert(s).push_back(index);
  if (container) eq_container_functions.push_back(index);
  return {};
}

bool State::tables_changed() const {
  // At timestamp 0 any declared function answers true, as a fresh table's max_ts is 0. An insert
  // that keeps the existing row still raises max_ts and counts here too.
  for (const auto& [name, f] : functions)
    if (f.table.max_ts() >= timestamp) return true;
  return false;
}

std::size_t State::live_row_count() const {
  std::size_t n = 0;
  for (const auto& [name, f] : functions) n += f.table.len();
  return n;
}

std::uint64_t State::first_unheld_fresh_number() const {
  const std::string& prefix = parser.symbol_gen.prefix();
  std::uint64_t first = 0;
  // A fresh name ends in its counter; digits that end the hint as well make
  // the number read larger than the counter, which only keeps more names.
  auto note = [&](Symbol name) {
    std::string_view s = name.str();
    if (s.size() <= prefix.size() || s.substr(0, prefix.size()) != prefix) return;
    // The scan stops at the prefix, so digits within the prefix are not read as the counter. With
    // a prefix of "v", the name "vx12" gives the tail "12" and raises first to at least 13.
    std::size_t digits = s.size();
    while (digits > prefix.size() && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
    std::string_view tail = s.substr(digits);
    if (tail.empty()) return;
    std::uint64_t n = 0;
    for (char c : tail) {
      std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Checked before multiplying, since n * 10 + d would wrap past 64 bits. Such a number pins
      // first at its maximum, and later names cannot lower it.
      if (n > (UINT64_MAX - d) / 10) {
        first = UINT64_MAX;
        return;
      }
      n = n * 10 + d;
    }
    if (n != UINT64_MAX) first = std::max(first, n + 1);
  };
  // Every live global is a function of the state. The registry may still
  // know the sort of a global whose function is gone (the one a simplify
  // binds between its push and pop); drawing that name again only records
  // its new sort.
  for (const auto& [name, f] : functions) note(name);
  for (const auto& [name, f] : registry.functions) note(name);
  for (const auto& [name, rs] : rulesets) {
    note(name);
    for (const auto& [rule, compiled] : rs.rules) note(rule);
  }
  return first;
}

std::expected<Value, RunError> State::eval_expr(const ResolvedExpr& expr, const std::vector<ResolvedVar>& binding,
                                                std::span<const Value> values) {
  // The names drawn here are the variables of a program that is run once
  // and dropped: the next evaluation draws them again.
  struct Rewind {
    NameGenerator& gen;
    std::uint64_t counter;
    // Runs on every return, error returns included, and goes back to the counter read before
    // lowering.
    ~Rewind() { gen.rewind(counter); }
  } rewind{parser.symbol_gen, parser.symbol_gen.counter()};
  ResolvedBound bound;
  // The values must match binding by position: its names are bound here for lowering, and the
  // program is compiled against the same list.
  for (const ResolvedVar& v : binding) bound.insert(v);
  auto lowered = lower_expr_to_core(expr, registry, bound, parser.symbol_gen);
  if (!lowered) return std::unexpected(RunError{lowered.error().message()});
  ProgramRef program = compile_expr(binding, lowered->actions, lowered->result);
  std::vector<Value> stack;
  auto r = run_actions(stack, values, *program);
  if (!r) return std::unexpected(RunError{r.error().message()});
  if (stack.empty()) internal_error("an expression program left no value");
  return stack.back();
}

// Starts with no bound variables and passes no values. Unlike eval_expr it does not rewind the
// generator, so names drawn by lowering stay used up.
Result<Value> State::eval_resolved_expr(const ResolvedExpr& expr) {
  ResolvedBound bound;
  auto lowered = lower_expr_to_core(expr, registry, bound, parser.symbol_gen);
  if (!lowered) return std::unexpected(EngineError(EngineError::TypeError{std::move(lowered.error())}));
  ProgramRef program = compile_expr({}, lowered->actions, lowered->result);
  std::vector<Value> stack;
  auto r = run_actions(stack, {}, *program);
  if (!r) return std::unexpected(std::move(r.error()));
  if (stack.empty()) internal_error("an expression program left no value");
  return stack.back();
}

}  // namespace tessaryn::egraph::engine
