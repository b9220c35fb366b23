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
// Both loops poll the caller's budget every 1024 steps (or attempts) and
// admit the trajectory's bytes as it grows; a stop is the Budget variant,
// never a shortened trajectory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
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
  std::string display() const;
  // The remediation hint; empty for E-ODE-020 and Budget.
  std::string_view hint() const noexcept;
  const std::optional<budget::BudgetError>& budget_error() const noexcept { return budget_; }

 private:
  NumericOdeError(Kind k, std::string text, std::size_t a, std::size_t b)
      : kind_(k), text_(std::move(text)), given_(a), expected_(b) {}
  Kind kind_;
  std::string text_;
  std::size_t given_, expected_;
  std::optional<budget::BudgetError> budget_;
};

// The right-hand sides of an ODE flattened into one tape. Build it once and
// evaluate it at every stage.
class VectorField {
 public:
  // Never fails: a right-hand side that cannot be flattened (an unbound
  // symbol, an unknown function, an unsupported node) is remembered and
  // reported, in right-hand-side order, by the first evaluation.
  static VectorField build(const ode::ODE& ode, const ExprPool& pool);
  std::size_t dim() const noexcept { return outputs_.size(); }
  // dy = f(t, y); the UnknownSymbol / NonFiniteValue error of the first
  // failing right-hand side in order.
  std::optional<NumericOdeError> eval(double t, const double* y, double* dy);

  enum class Op : uint8_t { Add, Mul, Add2, Mul2, Pow, Call1, Atan2, Abs, Sign };
  struct Instr {
    Op op;
    uint32_t dst, a, b;  // Add/Mul: operand span [a, a + b) in args_; Add2/Mul2: two registers
    double (*fn)(double) = nullptr;
  };

 private:
  std::vector<double> regs_;
  std::vector<Instr> tape_;
  std::vector<uint32_t> args_;
  std::vector<uint32_t> outputs_;
  std::vector<std::string> failed_;  // per rhs: the plain text when not flattened, else empty
  std::size_t states_ = 0;
  bool any_failed_ = false;
};

std::expected<OdeTrajectory, NumericOdeError> rk4(const ode::ODE& ode, std::span<const double> y0,
                                                  const Rk4Options& options, const ExprPool& pool, double t_start,
                                                  double t_end);
std::expected<OdeTrajectory, NumericOdeError> rk45(const ode::ODE& ode, std::span<const double> y0,
                                                   const Rk45Options& options, const ExprPool& pool, double t_start,
                                                   double t_end);

}  // namespace tessaryn::numeric
