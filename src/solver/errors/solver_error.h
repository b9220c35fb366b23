// The error type of the equation solvers and the two per-thread records
// through which a solve hands information to the Python layer after a call.
//
// SolverError: the conversions of expressions into Gröbner polynomials fail
// with NotPolynomial ("E-SOLVE-001"), back-substitution with DegreeTooHigh
// ("E-SOLVE-002"), the numeric route with EquationCountMismatch
// ("E-SOLVE-003").
//
// Per-thread records (each thread sees only its own; a solve empties both
// when it starts, the Python layer takes them right after the call):
//   - the side-condition list: expression ids assumed non-zero, in the order
//     of first recording, without duplicates;
//   - the error-detail slot: one optional text, the detail of an equation
//     that denotes no function (raised as "E-SOLVE-005").
// Touching a record while it is already in use on the same thread (from
// inside its own access) is a broken invariant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simplify/assumption_fact.h"

namespace tessaryn::solver {

class SolverError {
 public:
  enum class Kind : uint8_t { NotPolynomial, DegreeTooHigh, EquationCountMismatch };

  static SolverError not_polynomial(std::string message) {
    return SolverError(Kind::NotPolynomial, std::move(message), 0);
  }
  static SolverError degree_too_high(uint64_t degree) { return SolverError(Kind::DegreeTooHigh, {}, degree); }
  static SolverError equation_count_mismatch() { return SolverError(Kind::EquationCountMismatch, {}, 0); }

  Kind kind() const noexcept { return kind_; }
  // The text carried by NotPolynomial (without the "not a polynomial: "
  // prefix); empty for the other kinds.
  const std::string& detail() const noexcept { return detail_; }
  // The degree carried by DegreeTooHigh.
  uint64_t degree() const noexcept { return degree_; }

  // "E-SOLVE-001" ... "E-SOLVE-003".
  std::string_view code() const noexcept;
  // The display text:
  //   NotPolynomial          "not a polynomial: " + detail
  //   DegreeTooHigh          "back-substitution requires solving a degree-<d> univariate polynomial (only
  //                           degree ≤ 2 is currently supported)"
  //   EquationCountMismatch  "number of equations must equal number of variables for zero-dimensional solving"
  std::string message() const;
  // (The remediation sentences the raised exceptions carry are the Python
  // layer's per-code texts.)

  friend bool operator==(const SolverError&, const SolverError&) = default;

 private:
  SolverError(Kind k, std::string detail, uint64_t degree) : kind_(k), detail_(std::move(detail)), degree_(degree) {}
  Kind kind_;
  std::string detail_;
  uint64_t degree_;
};

// The detail of an equation that denotes no function; it travels through the
// error-detail slot, not through SolverError.
struct UndefinedEquation {
  std::string detail;
  // "equation is undefined everywhere: " + detail.
  std::string message() const;
  static constexpr std::string_view code() noexcept { return "E-SOLVE-005"; }
};

// --- the side-condition list ---------------------------------------------------------

// Appends `id` to the calling thread's list unless it is already there.
void record_side_condition(ExprId id);
// The calling thread's list, each id as a non-zero condition; the list is
// left empty.
std::vector<AssumptionFact> take_side_conditions();

// --- the error-detail slot ---------------------------------------------------------

// Stores `text`, dropping any previous detail.
void set_error_detail(std::string text);
// The calling thread's detail; the slot is left empty.
std::optional<std::string> take_error_detail();

// Empties both records of the calling thread (done when a solve starts).
void clear_records();

}  // namespace tessaryn::solver
