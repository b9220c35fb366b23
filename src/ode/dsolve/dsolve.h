// The folder src/ode/dsolve holds the symbolic solver of one scalar ODE (`dsolve::solve`): the
// request, context, constant supply and solution records, `DsolveError`, dispatch by order, the
// shared operations (quadrature, alternative forms, exponential of an integral), the substitution
// check of candidates with its real and complex samplers, the first-order methods (Clairaut,
// separable, linear, Bernoulli, exact with integrating factors, homogeneous, Riccati) and the
// solving of relations for y, linear equations with constant coefficients (characteristic roots
// from the integer factorisation, symbolic closed forms to degree two, undetermined coefficients)
// and variation of parameters, second-order equations with variable coefficients (Euler–Cauchy,
// reduction of order); linear systems y' = A·y + f(t) by Putzer's e^{At} (`dsolve_system::solve`,
// `DsolveSystemError`).
//
// The symbolic solver of one scalar ordinary differential equation.
//
// The equation is an expression F read as F = 0, written in the independent
// variable x, the unknown y and plain derivative symbols (derivs[0] stands
// for y', derivs[1] for y'', ...). The highest derivative the equation uses
// is the order; symbols listed past it are dropped. First-order equations go to the first-order methods (Clairaut,
// separable, linear, Bernoulli, exact with integrating factors,
// homogeneous, Riccati); linear equations of higher order with constant
// coefficients go to the constant-coefficient solver, second-order ones
// with coefficients in x to Euler–Cauchy and then reduction of order. Every answer has passed
// the substitution check before it leaves. Arbitrary constants are issued per call and never
// collide with a symbol of the equation.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.h"
#include "ode/dsolve/errors.h"
#include "simplify/assumption_fact.h"
#include "simplify/assumptions.h"

namespace tessaryn::dsolve {

struct DsolveRequest {
  std::vector<ExprId> derivs;  // y', y'', ... in increasing order
  ExprId x = 0;
  ExprId y = 0;
  ExprId equation = 0;
};

enum class SolutionForm : std::uint8_t { Explicit = 0, Implicit = 1 };

struct SolutionCandidate {
  std::vector<ExprId> constants;  // in issue order
  SolutionForm form = SolutionForm::Explicit;
  ExprId expression = 0;  // y(x), or the left side of the relation = 0
  std::string_view method;
};

struct DsolveOutput {
  std::vector<SolutionCandidate> solutions;
  std::vector<AssumptionFact> side_conditions;
  std::vector<std::string> notes;
};

// Issues the arbitrary constants C1, C2, ... of one call, skipping names
// that are taken (the symbols of the equation).
class ConstantSupply {
 public:
  struct Snapshot {
    std::size_t issued = 0;
    std::uint64_t counter = 1;
  };
  void take(std::string name) { taken_.push_back(std::move(name)); }
  ExprId fresh(ExprPool& pool);
  Snapshot snapshot() const noexcept { return {issued_.size(), counter_}; }
  // Withdraws every name issued after `s` and restores the counter.
  void rollback(const Snapshot& s);
  const std::vector<std::string>& issued() const noexcept { return issued_; }

 private:
  bool is_taken(const std::string& name) const;
  std::vector<std::string> taken_;
  std::vector<std::string> issued_;
  std::uint64_t counter_ = 1;
};

struct DsolveContext {
  ConstantSupply constant_supply;
  std::vector<AssumptionFact> side_conditions;
  std::vector<std::string> notes;
  assumptions::AssumptionContext assumptions;
};

using DsolveResult = std::expected<DsolveOutput, DsolveError>;

// The solver. A budget stop ends it with a Stopped error (the refusal waits
// in the thread's pending slot).
DsolveResult solve(const DsolveRequest& request, const assumptions::AssumptionContext& assumptions, ExprPool& pool);

// The equation read as a_0*y + a_1*y' + ... + a_n*y^(n) = r.
struct LinearCoefficients {
  std::vector<ExprId> a;
  ExprId r = 0;
};
std::expected<LinearCoefficients, DsolveError> linear_coefficients(const DsolveRequest& request, ExprPool& pool);

}  // namespace tessaryn::dsolve
