// Derivative matrices of systems of expressions.
#pragma once

#include <expected>
#include <span>

#include "diff/diff_error.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "ode/model.h"
#include <vector>

namespace tessaryn::sensitivity {

// The Jacobian matrix: one row per function, one column per variable, entry
// (i, j) the derivative in the form differentiation returns of function i with respect to variable j
// (derivation logs dropped). The first differentiation failure, row by row
// and column by column, is returned instead. No functions give the 0x0
// matrix; no variables give a matrix of empty rows.
std::expected<Matrix, DiffError> jacobian(std::span<const ExprId> functions, std::span<const ExprId> variables,
                                          ExprPool& pool);

// The forward sensitivity system of x' = f(x, p): the states x followed, per
// parameter k in order, by the block S_k of sensitivities dS_<x>_<p> with
// S_k' = J·S_k + ∂f/∂p_k (each entry simplified). A state that is not a
// symbol is named y<i>, a parameter that is not a symbol p<k>. Initial
// conditions are the input's; no parameters give the input system. A
// budget stop of a matrix product is OdeError::Kind::Stopped.
struct SensitivitySystem {
  ode::ODE extended_ode;
  std::vector<ExprId> params;
  std::vector<std::vector<ExprId>> sensitivities;  // one block of n symbols per parameter
  std::size_t original_dim = 0;
  std::size_t n_params = 0;
};
std::expected<SensitivitySystem, ode::OdeError> sensitivity_system(const ode::ODE& ode, std::span<const ExprId> params,
                                                                   ExprPool& pool);

// The adjoint system λ' = −Jᵀ·λ with costates lambda_<x> and the initial
// conditions (λ_i, objective_grad[i]) for i < min(len(objective_grad), n).
// A budget stop of the matrix product or of the simplification of −Jᵀ·λ is
// OdeError::Kind::Stopped.
struct AdjointSystem {
  ode::ODE adjoint_ode;
  std::vector<ExprId> costates;
  std::vector<std::pair<ExprId, ExprId>> terminal;
};
std::expected<AdjointSystem, ode::OdeError> adjoint_system(const ode::ODE& ode, std::span<const ExprId> objective_grad,
                                                           ExprPool& pool);

}  // namespace tessaryn::sensitivity
