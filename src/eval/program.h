// Register programs: an expression DAG compiled into a flat, straight-line
// list of instructions over a register file, evaluated in double precision
// at one point or at many points.
//
// Registers 0 .. n-1 hold the inputs; then come one register per distinct
// node, in the order in which a depth-first, left-to-right walk first meets
// a leaf or finishes an operation. A constant's register holds its value
// from the start, a register of a symbol that is neither an input nor "pi"
// holds NaN, and an instruction's register is written by it. Shared
// sub-expressions get one register and one instruction. Running a program
// is one pass over its instructions with no allocation (calls of built-in
// functions with more than eight arguments excepted), no hashing and no
// recursion.
//
// A program that mentions a symbol that is neither an input nor "pi", or a
// function the primitive registry does not know, is flagged unsupported: it
// is returned, but it gives no value at any point (NaN in a batch).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "eval/tree_f64.h"
#include "kernel/pool.h"
#include "primitive/primitive.h"

namespace tessaryn {

// The operation of an instruction; the code is the ordinal.
enum class EvalOp : uint8_t {
  Add2 = 0,   // (+0.0 + r[a]) + r[b]
  AddN = 1,   // +0.0, then + r[i] for the registers of the operand span (a = start, b = count)
  Mul2 = 2,   // r[a] * r[b]
  MulN = 3,   // 1.0, then * r[i] over the operand span
  Pow = 4,    // r[a] ^ r[b], with the exact exponent `exact` (kNoExactExponent: none)
  Call1 = 5,  // function's double value at r[a]
  CallN = 6,  // function's double value at the registers of the operand span
};

inline constexpr uint32_t kNoExactExponent = 0xFFFFFFFFu;
inline constexpr uint32_t kMaxRegister = 0xFFFFFFFEu;

struct EvalInstr {
  EvalOp op = EvalOp::AddN;
  // The interpreter's code for the instruction, set by compile: the
  // operation's own code, or a form of it with the work fixed at compile
  // time (sums and products of three or four registers, squares and
  // reciprocals by an Integer exponent, direct calls), which gives the same
  // value without the loop or the tests.
  uint8_t handler = 1;
  uint32_t dst = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t exact = kNoExactExponent;
  const PrimitiveFunction* function = nullptr;  // Call1, CallN: an entry of the process-wide registry
  // Call1 of a function whose double value is a plain library function of
  // its argument (sin, exp, sqrt, ...): that function, called directly
  // instead of through the registry's interface (same value, never
  // refused); null otherwise.
  double (*direct)(double) = nullptr;
};

// An immutable compiled program; any number of threads may run it at once,
// each with its own register file.
class EvalProgram {
 public:
  // Copy these into a register file, then write the inputs into 0 .. n-1.
  const std::vector<double>& initial_registers() const noexcept { return initial_; }
  const std::vector<EvalInstr>& instructions() const noexcept { return instructions_; }
  const std::vector<uint32_t>& operands() const noexcept { return operands_; }
  // Owned copies of the Integer and Rational exponent nodes.
  const std::vector<ExprData>& exact_exponents() const noexcept { return exact_exponents_; }
  std::size_t input_count() const noexcept { return inputs_; }
  uint32_t output_register() const noexcept { return output_; }
  bool unsupported() const noexcept { return unsupported_; }

 private:
  friend class ProgramBuilder;
  std::vector<double> initial_;
  std::vector<EvalInstr> instructions_;
  std::vector<uint32_t> operands_;
  std::vector<ExprData> exact_exponents_;
  std::size_t inputs_ = 0;
  uint32_t output_ = 0;
  bool unsupported_ = false;
};

namespace program {

// The program of `root` over the inputs in order (a symbol listed twice maps
// to its last position; an input that is not a Symbol keeps a register that
// nothing reads; an input named "pi" shadows the constant). Nothing when the
// expression holds a Piecewise, Predicate, Forall, Exists, BigO or RootSum,
// when a register number would pass 0xFFFFFFFE or a list 2^32 entries, or
// when the budget stops the walk.
std::optional<EvalProgram> compile(const ExprPool& pool, ExprId root, std::span<const ExprId> inputs);
// compile with the budget's stop as the error.
std::expected<std::optional<EvalProgram>, budget::BudgetError> compile_or_stop(const ExprPool& pool, ExprId root,
                                                                              std::span<const ExprId> inputs);

// The value at one point: `registers` starts as a copy of the initial
// registers with the inputs written into 0 .. n-1, and is scratch. Nothing
// for an unsupported program or when a built-in function refuses its
// arguments. A register file shorter than the program's is a broken
// invariant.
std::optional<double> run(const EvalProgram& p, std::span<double> registers);
// run with the budget's stop (polled between blocks of instructions) as the
// error.
std::expected<std::optional<double>, budget::BudgetError> run_or_stop(const EvalProgram& p,
                                                                      std::span<double> registers);

// One value per element of `out`: point k reads element first + k of every
// column (one column per input, in input order); NaN where there is no
// value. A point beyond a column's end, or more columns than registers, is a
// broken invariant.
void run_batch(const EvalProgram& p, std::span<const std::span<const double>> columns, std::span<double> out,
               std::size_t first);

}  // namespace program

class UnivariateEvaluator;

namespace program {

// The evaluator's value at x. A call on an evaluator that is already in a
// call is a broken invariant.
std::optional<double> call_univariate(UnivariateEvaluator& f, double x);
// call_univariate with the budget's stop as the error.
std::expected<std::optional<double>, budget::BudgetError> call_univariate_or_stop(UnivariateEvaluator& f, double x);

}  // namespace program

// A reusable function of one real variable: a compiled program over
// [variable, the other bound symbols], or, when the expression has no
// program, the tree evaluator under the bindings. One caller at a time.
class UnivariateEvaluator {
 public:
  // Compiles `expr` over the input list [variable, every other symbol of
  // `bindings` in the map's iteration order], the template holding 0.0 for
  // the variable and those symbols' values; without a program, keeps a copy
  // of the bindings.
  static UnivariateEvaluator build(ExprId expr, ExprId variable, const jit::BindingMap& bindings,
                                   const ExprPool& pool);

  bool has_program() const noexcept { return program_.has_value(); }
  const EvalProgram* program() const noexcept { return program_ ? &*program_ : nullptr; }
  ExprId root() const noexcept { return root_; }
  ExprId variable() const noexcept { return variable_; }

 private:
  friend std::expected<std::optional<double>, budget::BudgetError> program::call_univariate_or_stop(
      UnivariateEvaluator& f, double x);
  UnivariateEvaluator() = default;
  const ExprPool* pool_ = nullptr;
  bool in_use_ = false;
  std::optional<EvalProgram> program_;
  jit::BindingMap bindings_;
  std::vector<double> template_;
  std::vector<double> registers_;
  ExprId root_ = 0;
  ExprId variable_ = 0;
};

}  // namespace tessaryn
