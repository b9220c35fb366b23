#include "solver/errors/solver_error.h"

#include <algorithm>

#include <fmt/format.h>

namespace tessaryn::solver {

std::string_view SolverError::code() const noexcept {
  switch (kind_) {
    case Kind::NotPolynomial: return "E-SOLVE-001";
    case Kind::DegreeTooHigh: return "E-SOLVE-002";
    case Kind::EquationCountMismatch: break;
  }
  return "E-SOLVE-003";
}

std::string SolverError::message() const {
  switch (kind_) {
    case Kind::NotPolynomial: return "not a polynomial: " + detail_;
    case Kind::DegreeTooHigh:
      return fmt::format(
          "back-substitution requires solving a degree-{} univariate polynomial (only degree \u2264 2 is currently "
          "supported)",
          degree_);
    case Kind::EquationCountMismatch: break;
  }
  return "number of equations must equal number of variables for zero-dimensional solving";
}

std::string UndefinedEquation::message() const { return "equation is undefined everywhere: " + detail; }

void SideConditions::record(ExprId id) {
  if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(id);
}

std::vector<AssumptionFact> SideConditions::facts() const {
  std::vector<AssumptionFact> out;
  out.reserve(ids_.size());
  for (ExprId id : ids_) out.push_back(AssumptionFact::non_zero(id));
  return out;
}

}  // namespace tessaryn::solver
