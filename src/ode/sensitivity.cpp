/*
 * Derives sensitivity and adjoint systems from an ODE by symbolic differentiation. Both start from
 * the Jacobian of the right-hand sides in the states, multiply it (or its transpose) by a column
 * of new symbols, and store the result as right-hand sides of a new ODE record. That record is
 * filled directly rather than through ODE::create, so the code here must itself keep states,
 * derivatives and right-hand sides equal in length and order. Failures of differentiation and of
 * matrix products are turned into the model's own error type.
 */
#include "ode/sensitivity.h"

#include <vector>

#include "budget/budget.h"
#include "diff/diff.h"
#include "simplify/engine.h"

#include <string>

namespace tessaryn::sensitivity {

std::expected<Matrix, DiffError> jacobian(std::span<const ExprId> functions, std::span<const ExprId> variables,
                                          ExprPool& pool) {
  std::vector<ExprId> entries;
  // Entries are laid out row by row, so with 3 variables the derivative of function 1 by variable
  // 2 lies at index 5. Swapping the two loops would transpose the matrix.
  entries.reserve(functions.size() * variables.size());
  for (ExprId f : functions) {
    for (ExprId x : variables) {
      auto d = diff_impl::diff(f, x, pool);
      if (!d) return std::unexpected(std::move(d.error()));
      entries.push_back(d->value);
    }
  }
  return Matrix(std::move(entries), functions.size(), functions.empty() ? 0 : variables.size());
}

namespace {

// The fallback carries the position, which keeps unnamed nodes apart: the state at index 2 becomes
// y2.
std::string name_or(const ExprPool& pool, ExprId id, const char* fallback, std::size_t index) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Symbol) return std::string(n.name());
  return fallback + std::to_string(index);
}

// Follows the naming rule of ODE::create, so the added rows print like those of the input system.
ExprId derivative_symbol(ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  std::string name = n.kind() == Kind::Symbol ? "d" + std::string(n.name()) + "/dt" : std::string("d?/dt");
  return pool.symbol(name, Domain::Real);
}

// A failed derivative; the differentiator's budget stop is passed on as the
// stop.
ode::OdeError diff_failure(const DiffError& e) {
  if (const budget::BudgetError* stop = e.budget_refusal()) return ode::OdeError::stopped(*stop);
  return ode::OdeError::differentiation(e.message());
}

// A product of a Jacobian and a column of symbols: a budget stop is the stop,
// anything else (it cannot happen for conforming shapes) a differentiation
// error.
ode::OdeError product_failure(const MatrixError& e) {
  if (const budget::BudgetError* stop = e.budget_refusal()) return ode::OdeError::stopped(*stop);
  return ode::OdeError::differentiation("matrix product failed");
}

}  // namespace

std::expected<SensitivitySystem, ode::OdeError> sensitivity_system(const ode::ODE& ode, std::span<const ExprId> params,
                                                                   ExprPool& pool) {
  const std::size_t n = ode.order();
  // J does not depend on the parameter and serves all blocks; Fp is read one column per parameter.
  auto J = jacobian(ode.rhs, ode.state_vars, pool);
  if (!J) return std::unexpected(diff_failure(J.error()));
  auto Fp = jacobian(ode.rhs, params, pool);
  if (!Fp) return std::unexpected(diff_failure(Fp.error()));
  SensitivitySystem out;
  // The copy brings the input's equations and initial conditions along; the blocks are appended
  // behind them, so the first original_dim entries stay the input's.
  out.extended_ode = ode;
  out.params.assign(params.begin(), params.end());
  out.original_dim = n;
  out.n_params = params.size();
  for (std::size_t k = 0; k < params.size(); ++k) {
    const std::string pname = name_or(pool, params[k], "p", k);
    std::vector<ExprId> block;
    for (std::size_t i = 0; i < n; ++i)
      block.push_back(pool.symbol("dS_" + name_or(pool, ode.state_vars[i], "y", i) + "_" + pname, Domain::Real));
    // Without states there is no column to multiply, but an empty block is still stored to keep
    // one block per parameter.
    if (n == 0) { out.sensitivities.push_back(std::move(block)); continue; }
    auto prod = Matrix::matmul(*J, Matrix(block, n, 1), pool);
    if (!prod) return std::unexpected(product_failure(prod.error()));
    for (std::size_t i = 0; i < n; ++i) {
      // For x' = -p·x the product gives -p·dS_x_p and the parameter column gives -x, so the new
      // right-hand side is -p·dS_x_p - x before simplification.
      ExprId sum = pool.add({prod->at(i, 0), Fp->at(i, k)});
      out.extended_ode.state_vars.push_back(block[i]);
      out.extended_ode.derivatives.push_back(derivative_symbol(pool, block[i]));
      auto simplified = rules::simplified_or_stop(sum, pool);
      if (!simplified) return std::unexpected(ode::OdeError::stopped(std::move(simplified.error())));
      out.extended_ode.rhs.push_back(*simplified);
    }
    out.sensitivities.push_back(std::move(block));
  }
  return out;
}

std::expected<AdjointSystem, ode::OdeError> adjoint_system(const ode::ODE& ode, std::span<const ExprId> objective_grad,
                                                           ExprPool& pool) {
  const std::size_t n = ode.order();
  auto J = jacobian(ode.rhs, ode.state_vars, pool);
  if (!J) return std::unexpected(diff_failure(J.error()));
  AdjointSystem out;
  for (std::size_t i = 0; i < n; ++i)
    out.costates.push_back(pool.symbol("lambda_" + name_or(pool, ode.state_vars[i], "y", i), Domain::Real));
  ode::ODE& a = out.adjoint_ode;
  a.time_var = ode.time_var;
  a.state_vars = out.costates;
  if (n > 0) {
    // The transpose makes row i sum over the equations j: the derivative of f_j by state i, times
    // costate j. Using J itself would be right only for a symmetric Jacobian.
    auto P = Matrix::matmul(Matrix::transpose(*J), Matrix(out.costates, n, 1), pool);
    if (!P) return std::unexpected(product_failure(P.error()));
    for (std::size_t i = 0; i < n; ++i) a.derivatives.push_back(derivative_symbol(pool, out.costates[i]));
    auto rhs = Matrix::scaled_first_column_or_stop(*P, pool.integer_i32(-1), 0, n, pool);
    if (!rhs) return std::unexpected(ode::OdeError::stopped(std::move(rhs.error())));
    a.rhs = std::move(*rhs);
  }
  // The shorter length decides: with 3 costates and 2 gradient entries the third costate gets no
  // condition, and surplus gradient entries are ignored.
  for (std::size_t i = 0; i < std::min(objective_grad.size(), n); ++i)
    out.terminal.emplace_back(out.costates[i], objective_grad[i]);
  // The pairs are held twice, here and in terminal; whoever changes one list must change the
  // other.
  a.initial_conditions = out.terminal;
  return out;
}

}  // namespace tessaryn::sensitivity
