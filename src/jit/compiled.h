// The folder src/jit holds compiled functions (`CompiledFn`: native code through LLVM ORC, register
// programs, tree functions), native functions of several expressions (`CompiledVectorFn`), batch
// evaluation on oneTBB, the compile cache, DOT and SVG plots, integer relations by LLL
// (`PslqError`), `JitError`, `UnboundSymbolsError`.
//
// Compiled numeric functions of an expression over an ordered input list.
//
// compile_expr turns an expression into a CompiledFn of one of three tiers:
//   - native machine code built at run time (native_backend.h), with a
//     one-point entry and a bulk entry that loops over many points;
//   - a register program run by the interpreter (eval/program.h);
//   - a tree function that walks owned copies of the expression's nodes, for
//     expressions without a register program (Piecewise, predicates, ...).
// The tier is chosen once: native when the expression has more than 64
// distinct nodes or more than 16 evaluations are expected, the interpreter
// otherwise; a native build that fails falls back to the interpreter tiers
// without a word.
//
// Compilation refuses an expression that depends on a symbol the input list
// does not bind (the details wait in the thread's unbound-symbols slot until
// take_unbound_symbols_error), and one that applies a function the primitive
// registry does not know, which would have no value at any point.
//
// A CompiledFn is immutable and may be called from any number of threads at
// once. The entry points check every length before any code runs (a wrong
// length is a broken invariant: callers check first and report it).
//
// compile_vector builds native code for several expressions over one input
// list (CompiledVectorFn), with no interpreted tier of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"

namespace tessaryn {
class EvalProgram;
}

namespace tessaryn::jit {

enum class CompileMode : uint8_t { Interpreter = 0, Native = 1, Auto = 2 };

struct CompileOptions {
  std::optional<uint64_t> expected_evals;
  CompileMode mode = CompileMode::Auto;
  friend bool operator==(const CompileOptions&, const CompileOptions&) = default;
};

// The free symbols an input list misses ("E-JIT-005").
struct UnboundSymbolsError {
  std::vector<std::string> unbound;   // distinct, ascending byte order
  std::vector<std::string> shadowed;  // members of unbound that name some input symbol
  std::string message() const;
};

enum class JitErrorKind : uint8_t {
  UnsupportedNode,
  CompilationFailed,
  InitError,
  NotAvailable,
  UnknownFunction,
  Stopped
};

}  // namespace tessaryn::jit

// The codes of the kinds, in the order of the kind enum ("E-JIT-005", the
// unbound-symbol refusal, is carried by the slot, not by a kind); Stopped
// shows its refusal's own code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::jit::JitErrorKind> {
  static constexpr std::string_view codes[] = {"E-JIT-001", "E-JIT-002", "E-JIT-003", "E-JIT-003", "E-JIT-001", ""};
};

// The forms of the kinds: an initialisation failure and an unregistered
// function have forms of their own under the codes they share with another
// kind.
template <>
struct tessaryn::error_catalog::KindForms<tessaryn::jit::JitErrorKind> {
  static constexpr std::string_view keys[] = {"", "", "init", "", "unknown", ""};
};

namespace tessaryn::jit {

// "unsupported expression node: <detail>", "JIT compilation failed:
// <detail>", "LLVM ORC init error: <detail>", "JIT not available: <detail>",
// the refusal of an unregistered function named by the detail, and
// Stopped: a budget stop of the compilation, with the refusal's own code
// and message.
class JitError : public error_catalog::StopCodedError<JitErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }
};

struct NativeCode;
struct NativeVectorCode;

// The node-map evaluator over owned copies of the nodes reached from root.
class TreeFunction;

class CompiledFn {
 public:
  enum class Tier : uint8_t { Native = 0, Tree = 1, Interpreter = 2 };

  CompiledFn(CompiledFn&&) noexcept;
  CompiledFn& operator=(CompiledFn&&) noexcept;
  ~CompiledFn();

  Tier tier() const noexcept { return tier_; }
  bool is_native() const noexcept { return tier_ == Tier::Native; }
  std::size_t n_inputs() const noexcept { return n_inputs_; }

  // The value at one point (x has n_inputs values).
  double call(std::span<const double> x) const;
  // Variable-major flat input: input j of point i is flat[i + j * n_points].
  void call_bulk(std::span<const double> flat, std::span<double> out, std::size_t n_points) const;
  // One column per input, each of n_points values.
  void call_batch_columns(std::span<const std::span<const double>> columns, std::span<double> out,
                          std::size_t n_points) const;
  // The same over the global thread pool, in chunks of 2048 points.
  void call_batch_parallel(std::span<const std::span<const double>> columns, std::span<double> out,
                           std::size_t n_points) const;
  // The work of chunk c of call_batch_parallel.
  void batch_parallel_job(std::span<const std::span<const double>> columns, std::span<double> out,
                          std::size_t chunk) const;

  static constexpr std::size_t kChunk = 2048;

 private:
  friend std::expected<CompiledFn, JitError> compile_expr(ExprId, std::span<const ExprId>, const ExprPool&,
                                                          CompileOptions);
  CompiledFn() = default;
  void check_columns(std::span<const std::span<const double>> columns, std::size_t n_points) const;

  Tier tier_ = Tier::Interpreter;
  std::size_t n_inputs_ = 0;
  std::unique_ptr<NativeCode> native_;
  std::unique_ptr<TreeFunction> tree_;
  std::unique_ptr<EvalProgram> program_;
};

using SharedCompiledFn = std::shared_ptr<const CompiledFn>;

struct VectorCompileOptions {
  // Every power with the value of the C library's pow bit for bit, as a
  // program that calls pow for each power computes it (powers other than
  // x^0, x^1, x^2, x^-1 and x^(1/2) call pow; those three take their
  // correctly rounded form only where pow must give the same double).
  bool library_powers = false;
};

// Several expressions over one input list as one function of native code
// that writes the value of the i-th expression into out[i], computing each
// node the expressions share once. There is no interpreted tier: a build
// that cannot be native is refused, and the caller keeps its own evaluator.
class CompiledVectorFn {
 public:
  using Entry = void (*)(const double* inputs, double* out);

  CompiledVectorFn(CompiledVectorFn&&) noexcept;
  CompiledVectorFn& operator=(CompiledVectorFn&&) noexcept;
  ~CompiledVectorFn();

  std::size_t n_inputs() const noexcept { return n_inputs_; }
  std::size_t n_outputs() const noexcept { return n_outputs_; }
  // The values at one point (x has n_inputs values, out n_outputs).
  void call(std::span<const double> x, std::span<double> out) const;
  // The entry without the length checks, for loops that checked them once;
  // valid while this object lives.
  Entry entry() const noexcept { return entry_; }

 private:
  friend std::expected<CompiledVectorFn, JitError> compile_vector(std::span<const ExprId>, std::span<const ExprId>,
                                                                  const ExprPool&, VectorCompileOptions);
  CompiledVectorFn() = default;

  std::size_t n_inputs_ = 0;
  std::size_t n_outputs_ = 0;
  Entry entry_ = nullptr;
  std::unique_ptr<NativeVectorCode> native_;
};

// Refused as compile_expr refuses each expression (unbound symbols,
// unregistered functions), when native code cannot be built in this process
// (NotAvailable, InitError), for a node or an exact exponent native code
// does not take (UnsupportedNode) and on any failure of the code generator.
std::expected<CompiledVectorFn, JitError> compile_vector(std::span<const ExprId> roots,
                                                         std::span<const ExprId> inputs, const ExprPool& pool,
                                                         VectorCompileOptions options = {});

std::expected<CompiledFn, JitError> compile_expr(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool,
                                                 CompileOptions options);

// The calling thread's recorded unbound-symbols refusal, leaving the slot empty.
std::optional<UnboundSymbolsError> take_unbound_symbols_error();

// The number of distinct nodes reached from root through the arguments of
// Add, Mul and Func, base and exponent of Pow and the argument of BigO;
// the refusal when the budget stops the count.
std::expected<std::size_t, budget::BudgetError> node_count(ExprId root, const ExprPool& pool);

// The native tier's name ("orc": LLVM's ORC just-in-time compiler).
inline constexpr std::string_view kNativeTierName = "orc";

// Whether native code can be built in this process (the host target is known
// to the code generator).
bool native_available();

}  // namespace tessaryn::jit
