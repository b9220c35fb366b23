// Double-precision integrators of an ODE record: classical fixed-step RK4
// and adaptive Dormand–Prince RK5(4), both returning every accepted point.
//
// The right-hand sides are flattened once into an instruction tape over a
// register file (time, states, constants, shared sub-expressions), so a stage
// costs one pass over the tape and no allocation. The tape keeps the
// semantics of a plain tree walk: sums from 0.0 and products from 1.0 in
// operand order, integers as mpz_get_d, rationals as two such values
// divided, floats rounded to nearest, the C library's elementary functions.
//
// A field whose every value native code can give bit for bit -- every right-
// hand side flattened, constants whose nearest double is the tape's value,
// functions the tape takes from the C library with one argument -- may run
// as native code instead: one function for all right-hand sides, from the
// compiler installed at start-up (install_native_field_compiler). The
// integrators start on the tape and turn native when the process has the
// code already, or when the run has polled its budget once and what lies
// ahead of it pays for the compilation; the code is kept in a bounded
// process-wide cache for later runs of the same field. Where there is no
// compiler or it refuses, the tape runs to the end. Since both give the same
// values, the tier shows only in the time taken.
//
// Both loops poll the caller's budget every 1024 steps (or attempts) and
// admit the trajectory's bytes as it grows; a stop is the Budget variant,
// never a shortened trajectory. The stages work on flat arrays allocated
// once per run; the trajectory's arrays are written in place a block of
// 1024 points at a time, their room reserved ahead from the pace of the run.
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
#include "ode/model.h"

namespace tessaryn::numeric {

struct Rk4Options {
  double h = 0.01;
  uint64_t max_steps = 1000000;
};

struct Rk45Options {
  double h_init = 0.01;
  double h_min = 1e-12;
  double h_max = 1.0;
  double rtol = 1e-6;
  double atol = 1e-9;
  uint64_t max_steps = 1000000;  // accepted steps
};

// Every accepted point: t[k] and the state y[k*dim .. k*dim + dim).
struct OdeTrajectory {
  std::vector<double> t;
  std::vector<double> y;
  std::size_t dim = 0;
  std::size_t size() const noexcept { return t.size(); }
  std::span<const double> state(std::size_t k) const noexcept { return {y.data() + k * dim, dim}; }
};

// E-ODE-020 .. E-ODE-026 in variant order, E-ODE-027 for step options that
// cannot drive a run (a step that is not positive and finite, h_min above
// h_max, a negative or non-finite tolerance), and the budget's refusal.

class NumericOdeError {
 public:
  enum class Kind : uint8_t {
    NoStateVariables = 0,
    StepSizeCollapsed = 1,
    MaxStepsExceeded = 2,
    NonFiniteValue = 3,
    UnknownSymbol = 4,
    InitialConditionLength = 5,
    InvalidInterval = 6,
    InvalidStepOptions = 7,
    Budget = 8,
  };
  static NumericOdeError make(Kind k, std::string text = {}) { return {k, std::move(text), 0, 0}; }
  static NumericOdeError ic_length(std::size_t given, std::size_t expected) {
    return {Kind::InitialConditionLength, {}, given, expected};
  }
  static NumericOdeError budget(budget::BudgetError e) {
    NumericOdeError r{Kind::Budget, {}, 0, 0};
    r.budget_ = std::move(e);
    return r;
  }
  Kind kind() const noexcept { return kind_; }
  // "E-ODE-020" ...; empty for Budget.
  std::string_view code() const noexcept;
  std::string message() const;
  const std::optional<budget::BudgetError>& budget_error() const noexcept { return budget_; }
  // The budget stop of Budget; nothing for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept {
    return kind_ == Kind::Budget && budget_ ? &*budget_ : nullptr;
  }

 private:
  NumericOdeError(Kind k, std::string text, std::size_t a, std::size_t b)
      : kind_(k), text_(std::move(text)), given_(a), expected_(b) {}
  Kind kind_;
  std::string text_;
  std::size_t given_, expected_;
  std::optional<budget::BudgetError> budget_;
};

}  // namespace tessaryn::numeric

// The codes of the kinds, in the order of the kind enum; the budget's refusal
// has none of its own.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::numeric::NumericOdeError::Kind> {
  static constexpr std::string_view codes[] = {"E-ODE-020", "E-ODE-021", "E-ODE-022", "E-ODE-023", "E-ODE-024",
                                               "E-ODE-025", "E-ODE-026", "E-ODE-027", ""};
};

namespace tessaryn::numeric {

// Native code for the right-hand sides over the inputs (the time variable,
// then the states): entry(point, dy) reads point = [t, y_0 .. y_{n-1}] and
// writes dy_0 .. dy_{n-1} with the tape's values bit for bit (sums and
// products in operand order from 0.0 and 1.0, constants at their nearest
// double, every power with the C library's pow value). `owner` keeps the
// code alive.
struct NativeField {
  void (*entry)(const double* point, double* dy) = nullptr;
  std::shared_ptr<const void> owner;
};
using NativeFieldCompiler = std::optional<NativeField> (*)(std::span<const ExprId> rhs,
                                                           std::span<const ExprId> inputs, const ExprPool& pool);
// The compiler the fields ask; none (the tape only) until one is installed.
void install_native_field_compiler(NativeFieldCompiler compiler) noexcept;
NativeFieldCompiler native_field_compiler() noexcept;

// The right-hand sides of an ODE flattened into one tape. Build it once and
// evaluate it at every stage.
class VectorField {
 public:
  // Never fails: a right-hand side that cannot be flattened (an unbound
  // symbol, an unknown function, an unsupported node) is remembered and
  // reported, in right-hand-side order, by the first evaluation. The field
  // starts on the tape; `pool` must outlive it.
  static VectorField build(const ode::ODE& ode, const ExprPool& pool);
  std::size_t dim() const noexcept { return outputs_.size(); }
  // dy = f(t, y); the UnknownSymbol / NonFiniteValue error of the first
  // failing right-hand side in order.
  std::optional<NumericOdeError> eval(double t, const double* y, double* dy);
  // The same with point = [t, y_0 .. y_{n-1}].
  std::optional<NumericOdeError> eval_point(const double* point, double* dy);
  // dy at point = [t, y_0 .. y_{n-1}], finite or not; false when a right-
  // hand side could not be flattened. Where run fails, or dy holds a value
  // that is not finite, failure(t, dy) is the error eval would give.
  [[gnu::always_inline]] bool run(const double* point, double* dy) {
    if (native_.entry == nullptr) return run_tape(point, dy);
    native_.entry(point, dy);
    return true;
  }
  NumericOdeError failure(double t, const double* dy) const;

  // Whether every value of the field can come from native code.
  bool native_eligible() const noexcept { return native_eligible_; }
  // Whether native code evaluates the field.
  bool native() const noexcept { return native_.entry != nullptr; }
  // Turns to native code where the field is eligible: the process's code
  // for it, or, with `compile`, code compiled now and kept for later runs
  // (a refusal is kept too, and a field asks the compiler once). Returns
  // native().
  bool use_native(bool compile);

  enum class Op : uint8_t { Add, Mul, Add2, Mul2, Pow, Call1, Atan2, Abs, Sign };
  struct Instr {
    Op op;
    uint32_t dst, a, b;  // Add/Mul: operand span [a, a + b) in args_; Add2/Mul2: two registers
    double (*fn)(double) = nullptr;
  };

 private:
  bool run_tape(const double* point, double* dy);

  std::vector<double> regs_;
  std::vector<Instr> tape_;
  std::vector<uint32_t> args_;
  std::vector<uint32_t> outputs_;
  std::vector<std::string> failed_;  // per rhs: the plain text when not flattened, else empty
  std::size_t states_ = 0;
  bool any_failed_ = false;

  const ExprPool* pool_ = nullptr;
  std::vector<ExprId> inputs_;  // the time variable, then the states
  std::vector<ExprId> rhs_;
  bool native_eligible_ = false;
  bool compile_asked_ = false;
  NativeField native_;
  std::vector<double> point_;  // eval's [t, y]
};

std::expected<OdeTrajectory, NumericOdeError> rk4(const ode::ODE& ode, std::span<const double> y0,
                                                  const Rk4Options& options, const ExprPool& pool, double t_start,
                                                  double t_end);
std::expected<OdeTrajectory, NumericOdeError> rk45(const ode::ODE& ode, std::span<const double> y0,
                                                   const Rk45Options& options, const ExprPool& pool, double t_start,
                                                   double t_end);

}  // namespace tessaryn::numeric
