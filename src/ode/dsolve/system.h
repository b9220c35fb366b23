// Linear systems with constant coefficients, y' = A·y + f(t), read from an
// ODE record: A = ∂rhs/∂state (free of the states and of t), the
// eigenvalues (the diagonal of a triangular A, else the matrix eigenvalue
// routine: any entries for 1×1 and 2×2, numeric entries above), the
// spectrum check, e^{At} by Putzer's expansion and, for a non-zero forcing
// term, y = Φ(t)·(c + ∫Φ(−t)·f dt). Two eigenvalues whose difference may
// vanish are kept apart under a side condition and a note. Every answer is
// substituted back (exactly, else at fixed complex samples) before it is
// returned.
//
// Initial conditions x_k(0) = v of the record fix the constants they
// determine (a linear system at t = 0, solved exactly); the answer is the
// particular solution and `constants` lists only the constants that stay
// free (all of them without conditions, none when every state has one).
// Conditions that cannot be imposed are refused as Unsupported: one on a
// variable that is not a state, a value that depends on the time or the
// states or is not finite, a solution without a value at t = 0,
// conditions that contradict each other or whose consistency the zero test
// cannot settle.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "ode/model.h"
#include "simplify/assumption_fact.h"
#include "simplify/assumptions.h"

namespace tessaryn::dsolve_system {

class DsolveSystemError {
 public:
  // In code order, E-ODE-030 ... E-ODE-034; Stopped is a budget stop, which
  // carries the refusal and shows its code and message.
  enum class Kind : std::uint8_t {
    NotLinear = 0,
    TimeDependentCoefficient = 1,
    NoClosedFormSpectrum = 2,
    Unsupported = 3,
    VerificationFailed = 4,
    Stopped = 5,
  };
  DsolveSystemError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  // An Unsupported refusal of the initial conditions: its remedy is not the
  // one of the forcing term that does not integrate, which shares the code.
  static DsolveSystemError conditions(std::string m) {
    DsolveSystemError e(Kind::Unsupported, std::move(m));
    e.conditions_ = true;
    return e;
  }
  // The budget stopped the computation with `refusal` (also recorded in the
  // thread's pending slot unless one is there; the value carries the first).
  static DsolveSystemError stopped(const budget::BudgetError& refusal);
  Kind kind() const noexcept { return kind_; }
  const std::string& detail() const noexcept { return message_; }
  // The refusal of Stopped; nullptr for every other kind.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }
  // The catalogue's remediation of the code, or its initial-conditions
  // variant for a refusal of the conditions.
  std::optional<std::string_view> remediation() const noexcept;
  std::string_view code() const noexcept;
  // "dsolve_system: system is not linear in the state: {message}", ...
  std::string message() const;

 private:
  Kind kind_;
  std::string message_;
  bool conditions_ = false;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace tessaryn::dsolve_system

// The codes of the kinds, in the order of the kind enum; Stopped reports its
// refusal's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::dsolve_system::DsolveSystemError::Kind> {
  static constexpr std::string_view codes[] = {"E-ODE-030", "E-ODE-031", "E-ODE-032", "E-ODE-033", "E-ODE-034", ""};
};

namespace tessaryn::dsolve_system {

struct DsolveSystemSolution {
  std::vector<ExprId> state_vars;
  std::vector<ExprId> y_of_t;
  std::vector<ExprId> constants;  // the free ones, in issue order
  std::vector<std::vector<ExprId>> fundamental_matrix;  // rows of e^{At}
  std::vector<AssumptionFact> side_conditions;
  std::vector<std::string> notes;
  std::string_view method;  // "linear_system_putzer[_variation_of_parameters]"
};

std::expected<DsolveSystemSolution, DsolveSystemError> solve(const ode::ODE& ode,
                                                             const assumptions::AssumptionContext& assumptions,
                                                             ExprPool& pool);

}  // namespace tessaryn::dsolve_system
