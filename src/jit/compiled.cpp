/*
 * Turns an expression into a callable and runs it on one point, a batch or parallel chunks.
 * compile_expr first refuses unbound symbols and unregistered functions, then settles on one of
 * three tiers: native code, a register program, or a walk over the stored tree. The call methods
 * dispatch on that tier. compile_vector makes the same checks but has native code only, with no
 * tier to fall back on. Details of an unbound-symbol refusal travel beside the returned error in a
 * thread-local, so they must be taken on the thread that compiled.
 */
#include "jit/compiled.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/panic.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "eval/program.h"
#include "eval/tree_f64.h"
#include "eval/tree_nodes.h"
#include "jit/native_backend.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "primitive/primitive.h"

namespace tessaryn::jit {

// Calls return plain doubles with no error channel, so an evaluation that yields no value is
// reported as this.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

namespace {
// The names joined by ", ".
std::string join_names(const std::vector<std::string>& names) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
  return s;
}
}  // namespace

std::string UnboundSymbolsError::message() const {
  constexpr std::string_view kCode = "E-JIT-005";
  const bool one = unbound.size() == 1;
  const std::string names = join_names(unbound);
  // Shadowed names select their own message forms, singular or plural by the count of unbound
  // names, not of shadowed ones.
  if (shadowed.empty()) {
    return one ? error_catalog::format_message_form(kCode, "one", {names})
               : error_catalog::format_message(kCode, {names});
  }
  return error_catalog::format_message_form(kCode, one ? "one-shadowed" : "shadowed", {names, join_names(shadowed)});
}

namespace {

// Set by check_expression, reset at the start of compile_expr and compile_vector, and emptied by
// take_unbound_symbols_error. It therefore describes the latest compile on this thread, or nothing
// if that compile had no unbound symbol.
thread_local std::optional<UnboundSymbolsError> t_unbound;
// Register buffer that single-point interpreter calls on this thread hand on to one another, which
// saves an allocation per call while the register count stays the same.
thread_local std::vector<double> t_scratch;

// One binder's scope, linked to the enclosing one by index into a vector. Index 0 is the outermost
// scope and binds nothing. For y bound inside x the entries are 1 = {0, x} and 2 = {1, y}.
struct ScopeEntry {
  std::size_t parent;
  ExprId bound;
};

// The unbound-symbol check and the search for unregistered functions, in
// one walk over (node, scope) pairs with a visited set, so shared DAGs are
// walked once per scope.
std::optional<JitError> check_expression(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool) {
  absl::flat_hash_set<ExprId> input_set;
  for (ExprId id : inputs) {
    // Inputs that are not symbols are left out, so they cannot excuse symbols found in the
    // expression.
    if (pool.kind(id) == Kind::Symbol) input_set.insert(id);
  }
  std::vector<ScopeEntry> scopes{{0, 0}};
  std::vector<std::pair<ExprId, std::size_t>> stack{{root, 0}};
  absl::flat_hash_set<std::pair<ExprId, std::size_t>> visited;
  std::set<std::string> unbound;
  std::optional<std::string> unknown_function;
  const PrimitiveRegistry& registry = PrimitiveRegistry::global_lookup();
  // Written out: a node is visited once per binder scope, which decides
  // whether a symbol is bound.
  std::uint32_t visits = 0;
  while (!stack.empty()) {
    // Copied out of the stack, since the pushes below may reallocate it.
    auto [id, scope] = stack.back();
    stack.pop_back();
    if (input_set.contains(id) || !visited.insert({id, scope}).second) continue;
    // The first visit polls too, so a cancel made before the call is seen at once.
    if (visits++ % walk::kPollNodes == 0) {
      if (auto stop = budget::poll(); !stop) return JitError(stop.error());
    }
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Symbol: {
        if (n.name() == kPiName) break;
        bool bound = false;
        // Climbs from the innermost binder outwards and stops before entry 0, whose bound id is
        // only a filler and must not be compared. With x outside y, a use of x in the inner body
        // tests entry 2, then entry 1, and is bound.
        for (std::size_t s = scope; s != 0; s = scopes[s].parent) {
          if (scopes[s].bound == id) {
            bound = true;
            break;
          }
        }
        if (!bound) unbound.insert(std::string(n.name()));
        break;
      }
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
        break;
      case Kind::Func:
        // Keeps the first unregistered name only. The walk goes on, because an unbound symbol
        // found later takes precedence in the result.
        if (!unknown_function && registry.find(n.name()) == nullptr) unknown_function = std::string(n.name());
        [[fallthrough]];
      case Kind::Add:
      case Kind::Mul:
      case Kind::Predicate:
      case Kind::Pow:
      case Kind::BigO:
      case Kind::Piecewise:
        // Pushed in reverse so that operands are popped left to right, which makes the function
        // reported the first one in operand order.
        for (auto it = n.ids().rbegin(); it != n.ids().rend(); ++it) stack.push_back({*it, scope});
        break;
      case Kind::Forall:
      case Kind::Exists:
        // Scopes are appended and not popped: pending stack items and the visited set refer to
        // them by index.
        scopes.push_back({scope, n.var()});
        stack.push_back({n.body(), scopes.size() - 1});
        break;
      case Kind::RootSum:
        scopes.push_back({scope, n.var()});
        stack.push_back({n.body(), scopes.size() - 1});
        // The polynomial is in the scope of the bound variable just as the body is.
        stack.push_back({n.poly(), scopes.size() - 1});
        break;
    }
  }
  if (!unbound.empty()) {
    // Inputs are matched by id but shadowing by name. If the input is one symbol named x and the
    // expression uses a different symbol also named x, the second is unbound and is listed as
    // shadowed too. The ordered sets make the lists sorted and free of duplicates.
    std::set<std::string> input_names;
    for (ExprId id : input_set) input_names.insert(std::string(pool.node(id).name()));
    UnboundSymbolsError e;
    for (const std::string& s : unbound) {
      e.unbound.push_back(s);
      if (input_names.contains(s)) e.shadowed.push_back(s);
    }
    std::string text = e.message();
    t_unbound = std::move(e);
    return JitError(JitError::Kind::UnsupportedNode, std::move(text));
  }
  if (unknown_function) return JitError(JitError::Kind::UnknownFunction, *unknown_function);
  return std::nullopt;
}

// Whether some exact integer exponent has no exact double (native code has
// no parity rule for huge exponents): kFound, kAbsent, or kStopped with the
// refusal.
walk::SearchOutcome inexact_exponent(ExprId root, const ExprPool& pool) {
  // Looks at integer exponents and at rationals with denominator 1. For example 2^53 + 1 has no
  // double and would round to 2^53, turning an odd power into an even one and losing the sign of a
  // negative base.
  const auto inexact = [&](ExprId, const ExprData& n) {
    if (n.kind() != Kind::Pow) return false;
    const ExprData& e = pool.node(n.exp());
    if (e.kind() == Kind::Integer) return !numeric::integer_is_exact_f64(e.integer());
    return e.kind() == Kind::Rational && mpz_cmp_ui(e.rational().den_ptr(), 1) == 0 &&
           !numeric::integer_is_exact_f64(Integer(e.rational().num_ptr()));
  };
  // Through the operands of sums, products, powers, functions and O().
  return walk::find_node(root, pool, inexact, walk::OperandChildren{});
}

}  // namespace

// The last tier: gathers the reachable nodes into a table once, so that call needs no pool. Leaves
// and kinds outside the switch are entered in the table, but their children are not followed.
class TreeFunction {
 public:
  TreeFunction(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool)
      : inputs_(inputs.begin(), inputs.end()), root_(root) {
    std::vector<ExprId> stack{root};
    // Written out: the table must be complete, and a budget stop would end
    // the walk vocabulary's visit early.
    while (!stack.empty()) {
      const ExprId id = stack.back();
      stack.pop_back();
      if (nodes_.contains(id)) continue;
      const ExprData& n = pool.node(id);
      nodes_.emplace(id, n);
      switch (n.kind()) {
        case Kind::Add:
        case Kind::Mul:
        case Kind::Func:
        case Kind::Predicate:
        case Kind::Pow:
        case Kind::Piecewise:
          for (ExprId c : n.ids()) stack.push_back(c);
          break;
        default:
          break;
      }
    }
  }

  double call(std::span<const double> x) const {
    // Bindings and memo are local to the call, so concurrent calls share no mutable state here. If
    // an input id is repeated, its last value wins.
    BindingMap bindings(inputs_.size());
    for (std::size_t k = 0; k < std::min(inputs_.size(), x.size()); ++k) bindings.insert_or_assign(inputs_[k], x[k]);
    MemoTable memo;
    return eval_tree_f64(root_, bindings, nodes_, memo).value_or(kNaN);
  }

 private:
  std::vector<ExprId> inputs_;
  NodeMap nodes_;
  ExprId root_;
};

// The moves and the destructor are defined here because the owned TreeFunction is a complete type
// only in this source file.
CompiledFn::CompiledFn(CompiledFn&&) noexcept = default;
CompiledFn& CompiledFn::operator=(CompiledFn&&) noexcept = default;
CompiledFn::~CompiledFn() = default;

std::expected<std::size_t, budget::BudgetError> node_count(ExprId root, const ExprPool& pool) {
  std::size_t count = 0;
  const walk::WalkedOutcome walked = walk::for_each_node(
      root, pool, [&](ExprId, const ExprData&) { ++count; },
      walk::OperandChildren{});
  // A stopped walk has counted only part of the tree, so the error is returned in place of a
  // misleading number.
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return count;
}

// Lists the reachable nodes once each, children before parents, using explicit frames so that deep
// expressions do not exhaust the call stack. For Add(a, Mul(a, b)) the result is a, b, Mul, Add.
std::vector<ExprId> post_order(ExprId root, const ExprPool& pool) {
  std::vector<ExprId> out;
  absl::flat_hash_set<ExprId> seen;
  struct Frame {
    ExprId id;
    std::vector<ExprId> kids;
    std::size_t next;
  };
  std::vector<Frame> stack;
  seen.insert(root);
  stack.push_back({root, pool.children(root), 0});
  // Written out: the order is the generated code's, and the list must be
  // complete, which a budget stop of the walk vocabulary would not give.
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.kids.size()) {
      const ExprId c = f.kids[f.next++];
      // The push may move the frames and leave f dangling, so the child is read and next advanced
      // beforehand. A child already seen has been emitted by now, since expressions have no
      // cycles.
      if (seen.insert(c).second) stack.push_back({c, pool.children(c), 0});
      continue;
    }
    out.push_back(f.id);
    stack.pop_back();
  }
  return out;
}

std::expected<CompiledFn, JitError> compile_expr(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool,
                                                 CompileOptions options) {
  // Without this, a compile refused for another reason could be paired with the unbound symbols of
  // an earlier one.
  t_unbound.reset();
  if (auto refused = check_expression(root, inputs, pool)) return std::unexpected(std::move(*refused));
  CompiledFn fn;
  fn.n_inputs_ = inputs.size();
  bool native = false;
  switch (options.mode) {
    case CompileMode::Interpreter: break;
    case CompileMode::Auto:
      // More than 16 expected evaluations choose native without counting nodes. Otherwise size
      // decides: 16 evaluations of a 65-node expression go native, while the same with 64 nodes
      // does not.
      if (options.expected_evals && *options.expected_evals > 16) {
        native = true;
      } else {
        const std::expected<std::size_t, budget::BudgetError> count = node_count(root, pool);
        if (!count) return std::unexpected(JitError(count.error()));
        native = *count > 64;
      }
      break;
    case CompileMode::Native: native = true; break;
  }
  walk::SearchOutcome inexact = walk::Search::kAbsent;
  if (native) inexact = inexact_exponent(root, pool);
  if (const budget::BudgetError* stop = inexact.stop()) return std::unexpected(JitError(*stop));
  // Native is a preference, even in Native mode: an inexact exponent, or a build failure other
  // than a budget stop, falls through to the interpreter.
  if (native && inexact == walk::Search::kAbsent) {
    auto code = build_module(root, inputs, pool);
    if (code) {
      fn.tier_ = CompiledFn::Tier::Native;
      fn.native_ = std::make_unique<NativeCode>(std::move(*code));
      return fn;
    }
    // A stop ends the compilation: the other tiers are not tried.
    if (code.error().budget_refusal()) return std::unexpected(std::move(code.error()));
  }
  // No program means the interpreter cannot take this expression, which leaves the tree tier.
  if (std::optional<EvalProgram> p = program::compile(pool, root, inputs)) {
    fn.tier_ = CompiledFn::Tier::Interpreter;
    fn.program_ = std::make_unique<EvalProgram>(std::move(*p));
    return fn;
  }
  fn.tier_ = CompiledFn::Tier::Tree;
  fn.tree_ = std::make_unique<TreeFunction>(root, inputs, pool);
  return fn;
}

CompiledVectorFn::CompiledVectorFn(CompiledVectorFn&&) noexcept = default;
CompiledVectorFn& CompiledVectorFn::operator=(CompiledVectorFn&&) noexcept = default;
CompiledVectorFn::~CompiledVectorFn() = default;

std::expected<CompiledVectorFn, JitError> compile_vector(std::span<const ExprId> roots,
                                                         std::span<const ExprId> inputs, const ExprPool& pool,
                                                         VectorCompileOptions options) {
  t_unbound.reset();
  // The first refused root ends the whole compile. An inexact exponent is an error here, where
  // compile_expr would change tier.
  for (ExprId root : roots) {
    if (auto refused = check_expression(root, inputs, pool)) return std::unexpected(std::move(*refused));
    const walk::SearchOutcome inexact = inexact_exponent(root, pool);
    if (const budget::BudgetError* stop = inexact.stop()) return std::unexpected(JitError(*stop));
    if (inexact == walk::Search::kFound) {
      return std::unexpected(
          JitError(JitError::Kind::UnsupportedNode, "a power whose integer exponent has no exact double"));
    }
  }
  auto code = build_vector_module(roots, inputs, pool, options.library_powers);
  if (!code) return std::unexpected(std::move(code.error()));
  CompiledVectorFn fn;
  fn.n_inputs_ = inputs.size();
  fn.n_outputs_ = roots.size();
  // The entry pointer is read before code is moved from; native_ then keeps the module object it
  // came from alongside it.
  fn.entry_ = code->eval;
  fn.native_ = std::make_unique<NativeVectorCode>(std::move(*code));
  return fn;
}

void CompiledVectorFn::call(std::span<const double> x, std::span<double> out) const {
  // The entry receives bare pointers without lengths, so these two checks are what keeps it inside
  // the buffers.
  if (x.size() != n_inputs_) panic(fmt::format("expected {} inputs, got {}", n_inputs_, x.size()));
  if (out.size() != n_outputs_) panic(fmt::format("expected room for {} values, got {}", n_outputs_, out.size()));
  entry_(x.data(), out.data());
}

std::optional<UnboundSymbolsError> take_unbound_symbols_error() { return std::exchange(t_unbound, std::nullopt); }

bool native_available() { return native_backend_available(); }

double CompiledFn::call(std::span<const double> x) const {
  if (x.size() != n_inputs_) panic(fmt::format("expected {} inputs, got {}", n_inputs_, x.size()));
  switch (tier_) {
    case Tier::Native:
      return native_->eval(x.data(), static_cast<int64_t>(x.size()));
    case Tier::Tree:
      return tree_->call(x);
    case Tier::Interpreter: {
      // Takes the buffer out of the thread-local, so a nested call on this thread would start with
      // an empty one instead of overwriting these registers.
      std::vector<double> regs = std::exchange(t_scratch, {});
      const std::vector<double>& init = program_->initial_registers();
      // Registers start from the program's initial values on every call, whatever program used the
      // buffer last. Equal sizes allow a copy in place.
      if (regs.size() == init.size()) {
        std::copy(init.begin(), init.end(), regs.begin());
      } else {
        regs = init;
      }
      // Inputs fill the first registers, so this must hold before the copy below or it would write
      // past the end.
      if (program_->input_count() > regs.size() || program_->input_count() != x.size()) {
        panic("register file shorter than the program's input count");
      }
      std::copy(x.begin(), x.end(), regs.begin());
      const double v = program::run(*program_, regs).value_or(kNaN);
      t_scratch = std::move(regs);
      return v;
    }
  }
  panic("CompiledFn: unknown tier");
}

void CompiledFn::call_bulk(std::span<const double> flat, std::span<double> out, std::size_t n_points) const {
  // The product alone can wrap: with 64-bit sizes, 2^63 points of 2 inputs multiply to 0 and would
  // match an empty array. The division catches that, as 0 / 2 is not 2^63. With no inputs the
  // array must be empty and any number of points is accepted.
  if (flat.size() != n_points * n_inputs_ || (n_inputs_ != 0 && flat.size() / n_inputs_ != n_points)) {
    panic(fmt::format("inputs_flat length {} != n_inputs({}) * n_points({})", flat.size(), n_inputs_, n_points));
  }
  if (out.size() < n_points) panic("output shorter than n_points");
  if (tier_ == Tier::Interpreter) {
    if (program_->unsupported()) {
      std::fill_n(out.begin(), n_points, kNaN);
      return;
    }
    // One register file serves all points and only the inputs are rewritten between them, so a
    // program must not count on finding its other registers back at their initial values.
    std::vector<double> regs = program_->initial_registers();
    const std::size_t n = program_->input_count();
    for (std::size_t i = 0; i < n_points; ++i) {
      // Values are laid out variable by variable. With 3 points and 2 inputs, point 1 reads
      // flat[1] and flat[4].
      for (std::size_t j = 0; j < n; ++j) regs[j] = flat[i + j * n_points];
      out[i] = program::run(*program_, regs).value_or(kNaN);
    }
    return;
  }
  if (tier_ == Tier::Native && native_->bulk != nullptr) {
    native_->bulk(flat.data(), static_cast<int64_t>(n_inputs_), out.data(), static_cast<int64_t>(n_points));
    return;
  }
  // Reached by the tree tier, and by native code without a bulk entry; gathers the scattered
  // inputs of a point and uses call.
  std::vector<double> point(n_inputs_);
  for (std::size_t i = 0; i < n_points; ++i) {
    for (std::size_t j = 0; j < n_inputs_; ++j) point[j] = flat[i + j * n_points];
    out[i] = call(point);
  }
}

// Equal column lengths let the batch methods index any column by point number without further
// checks.
void CompiledFn::check_columns(std::span<const std::span<const double>> columns, std::size_t n_points) const {
  if (columns.size() != n_inputs_) panic(fmt::format("expected {} input arrays, got {}", n_inputs_, columns.size()));
  for (const auto& c : columns) {
    if (c.size() != n_points) panic("all input arrays must have the same length");
  }
}

void CompiledFn::call_batch_columns(std::span<const std::span<const double>> columns, std::span<double> out,
                                    std::size_t n_points) const {
  check_columns(columns, n_points);
  if (out.size() < n_points) panic("output shorter than n_points");
  if (tier_ == Tier::Interpreter) {
    // The interpreter reads the columns directly; the last argument is the point to start at. A
    // longer out keeps its tail untouched.
    program::run_batch(*program_, columns, out.first(n_points), 0);
    return;
  }
  std::vector<double> flat;
  flat.reserve(n_points * n_inputs_);
  // Joining columns end to end gives the layout call_bulk expects: {1, 2} and {3, 4} become 1, 2,
  // 3, 4.
  for (const auto& c : columns) flat.insert(flat.end(), c.begin(), c.end());
  call_bulk(flat, out, n_points);
}

void CompiledFn::batch_parallel_job(std::span<const std::span<const double>> columns, std::span<double> out,
                                    std::size_t chunk) const {
  // Chunks cover disjoint ranges of out, so workers write without a lock. The last one is cut
  // short at out.size().
  const std::size_t first = chunk * kChunk;
  const std::size_t last = std::min(first + kChunk, out.size());
  std::span<double> slice = out.subspan(first, last - first);
  if (tier_ == Tier::Interpreter) {
    program::run_batch(*program_, columns, slice, first);
    return;
  }
  const std::size_t n_in = std::min(n_inputs_, columns.size());
  if (tier_ == Tier::Native && native_->bulk != nullptr && n_in == n_inputs_) {
    // The chunk's inputs, variable-major, in the worker's own scratch; the
    // bulk entry runs the single-point code on each point, so the values are
    // those of call() bit for bit, without a dispatch per point.
    thread_local std::vector<double> t_chunk_inputs;
    t_chunk_inputs.resize(n_in * slice.size());
    for (std::size_t k = 0; k < n_in; ++k) {
      // Columns are packed at a stride of the slice length, not of the full point count, matching
      // the number of points passed to the bulk entry.
      std::copy_n(columns[k].begin() + static_cast<std::ptrdiff_t>(first), slice.size(),
                  t_chunk_inputs.begin() + static_cast<std::ptrdiff_t>(k * slice.size()));
    }
    native_->bulk(t_chunk_inputs.data(), static_cast<int64_t>(n_in), slice.data(),
                  static_cast<int64_t>(slice.size()));
    return;
  }
  std::vector<double> point(n_inputs_, 0.0);
  for (std::size_t j = 0; j < slice.size(); ++j) {
    for (std::size_t k = 0; k < n_in; ++k) point[k] = columns[k][first + j];
    slice[j] = call(point);
  }
}

void CompiledFn::call_batch_parallel(std::span<const std::span<const double>> columns, std::span<double> out,
                                     std::size_t n_points) const {
  check_columns(columns, n_points);
  // Stricter than the other batch methods, because batch_parallel_job takes the end of the last
  // chunk from out.size(); a longer out would send it past the columns.
  if (out.size() != n_points) panic("output length differs from n_points");
  // Rounds up: kChunk + 1 points make two chunks, the second with a single point. Zero points make
  // none, and the loop has nothing to run.
  const std::size_t chunks = (n_points + kChunk - 1) / kChunk;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t c = r.begin(); c != r.end(); ++c) batch_parallel_job(columns, out, c);
  });
}

}  // namespace tessaryn::jit
