#include "solver/errors/solver_error.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/panic.h"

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

namespace {

struct Records {
  std::vector<ExprId> conditions;
  std::optional<std::string> detail;
  bool busy = false;
};

Records& thread_records() {
  thread_local Records records;
  return records;
}

// Marks the records in use for one access; a nested access is a broken
// invariant.
class Access {
 public:
  Access() : r_(thread_records()) {
    if (r_.busy) panic("solver per-thread record accessed re-entrantly");
    r_.busy = true;
  }
  ~Access() { r_.busy = false; }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  Records& operator*() { return r_; }
  Records* operator->() { return &r_; }

 private:
  Records& r_;
};

}  // namespace

void record_side_condition(ExprId id) {
  Access a;
  if (std::find(a->conditions.begin(), a->conditions.end(), id) == a->conditions.end()) a->conditions.push_back(id);
}

std::vector<AssumptionFact> take_side_conditions() {
  std::vector<ExprId> ids;
  {
    Access a;
    ids = std::exchange(a->conditions, {});
  }
  std::vector<AssumptionFact> out;
  out.reserve(ids.size());
  for (ExprId id : ids) out.push_back(AssumptionFact::non_zero(id));
  return out;
}

void set_error_detail(std::string text) {
  Access a;
  a->detail = std::move(text);
}

std::optional<std::string> take_error_detail() {
  Access a;
  return std::exchange(a->detail, std::nullopt);
}

void clear_records() {
  Access a;
  a->conditions.clear();
  a->detail.reset();
}

}  // namespace tessaryn::solver
