#include "solver/errors/solver_error.h"

#include <algorithm>

#include "error_catalog/error_catalog.h"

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
    case Kind::NotPolynomial: return error_catalog::format_message(code(), {detail_});
    case Kind::DegreeTooHigh: return error_catalog::format_message(code(), {degree_});
    case Kind::EquationCountMismatch: break;
  }
  return error_catalog::format_message(code());
}

std::string UndefinedEquation::message() const { return error_catalog::format_message(code(), {detail}); }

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
