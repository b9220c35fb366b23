// The folder src/ode holds the ODE system record (`ODE`, `OdeError`), hybrid models (`Event`,
// `HybridODE`) and the lowering of one n-th-order equation; power-series and Frobenius solutions of
// second-order linear equations with their exact residual check (`series_solve`, `SeriesOdeError`);
// sensitivity analysis (Jacobians, forward sensitivity and adjoint systems); the numeric
// integrators RK4 and Dormand–Prince RK45 over a flattened right-hand-side tape, or native code of
// it from the compiler installed at start-up (`NumericOdeError`); Pantelides index reduction of
// DAEs (`DaeError`); acausal circuit components and their flattening into a DAE; the state-variable
// names of a lowered equation.
//
// The explicit first-order system d(state_vars)/dt = rhs driven by a time
// variable: the one representation of an ODE system that the solvers and
// the Python class ODE share.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"

namespace tessaryn::ode {

// In code order E-ODE-001 .. E-ODE-003, then the budget's stop.
enum class OdeErrorKind : std::uint8_t { CountMismatch = 0, NotFirstOrder = 1, Differentiation = 2, Stopped = 3 };

}  // namespace tessaryn::ode

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::ode::OdeErrorKind> {
  static constexpr std::string_view codes[] = {"E-ODE-001", "E-ODE-002", "E-ODE-003", ""};
};

namespace tessaryn::ode {

// The errors of the model: E-ODE-001 to E-ODE-003. "variable and RHS count
// mismatch" (followed by ": {detail}" for a repeated state variable), "ODE is
// not first-order", "differentiation error: {detail}"; and Stopped, the
// budget stop, with its refusal's own code and message.
class OdeError : public error_catalog::StopCodedError<OdeErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;
  static OdeError count_mismatch() { return OdeError(Kind::CountMismatch); }
  // A state variable listed more than once: the right-hand sides outnumber
  // the distinct state variables. `detail` names the variable and places.
  static OdeError repeated_state(std::string detail) { return OdeError(Kind::CountMismatch, std::move(detail)); }
  static OdeError not_first_order() { return OdeError(Kind::NotFirstOrder); }
  static OdeError differentiation(std::string m) { return OdeError(Kind::Differentiation, std::move(m)); }
  // The budget stopped the computation: the refusal's own code and message.
  static OdeError stopped(budget::BudgetError stop) { return OdeError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }
};

struct ODE {
  std::vector<ExprId> state_vars;
  // One symbol per state: "d" + name + "/dt" for a symbol state, "d?/dt" for
  // any other node (Real, commutative).
  std::vector<ExprId> derivatives;
  std::vector<ExprId> rhs;
  std::vector<std::pair<ExprId, ExprId>> initial_conditions;
  ExprId time_var = 0;

  // Unequal lengths are CountMismatch, and so is a state variable that is
  // listed twice (two right-hand sides for one variable leave the system
  // without meaning: the integrators would return numbers for it); nothing
  // else is checked. A budget stop is Stopped.
  static std::expected<ODE, OdeError> create(std::vector<ExprId> state_vars, std::vector<ExprId> rhs, ExprId time_var,
                                             ExprPool& pool);
  // "  {derivative} = {rhs}" per state, then "  {var}(0) = {value}" per
  // initial condition, joined by "\n".
  std::string fmt_equations(const ExprPool& pool) const;
  // No right-hand side mentions the time variable (through sums, products,
  // powers and function arguments); the refusal when the budget stopped the
  // search.
  std::expected<bool, budget::BudgetError> is_autonomous(const ExprPool& pool) const;
  std::size_t order() const noexcept { return state_vars.size(); }
  // x^(order) = rhs as a first-order system. order 0 is NotFirstOrder;
  // order 1 keeps `var` as the state; order k >= 2 takes the Real symbols
  // name, name_1, ..., name_{k-1} (name = var's name, or "x" for a
  // non-symbol) with right-hand sides name_1, ..., name_{k-1}, rhs. `rhs`
  // is taken as written: it refers to the intermediate derivatives by
  // those symbols. A budget stop is Stopped.
  static std::expected<ODE, OdeError> lower_to_first_order(ExprId var, ExprId rhs, uint64_t order, ExprId time_var,
                                                           ExprPool& pool);
};

// One discrete event of a hybrid model: its guard (the condition whose
// crossing fires it), the reset pairs (variable, new value) applied when it
// fires, and the crossing direction (+1 upwards, -1 downwards, 0 either).
struct Event {
  std::string name;
  ExprId condition = 0;
  std::vector<std::pair<ExprId, ExprId>> reset_map;
  std::int8_t direction = 0;
};

// An ODE system with an ordered list of events.
struct HybridODE {
  ODE ode;
  std::vector<Event> events;

  // The guard of every event, in the order the events were added.
  std::vector<ExprId> guards() const;
  // `model` with `event` appended unchanged to its event list.
  static HybridODE with_event(HybridODE model, Event event);
};

}  // namespace tessaryn::ode
