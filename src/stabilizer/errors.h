// StabilizerError: the one error of the quantum-code layer (Pauli
// operators, stabilizer groups, the symplectic algebra over GF(2),
// stabilizer and CSS codes, the classical matrix groups), codes
// "E-STAB-001" to "E-STAB-013" in variant order; Field wraps a finite-field
// refusal unchanged and carries its E-GFQ code, and the last variant is the
// budget stop of a computation, passed on unchanged with its own
// E-BUDGET-00n code and message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "ffield/errors.h"

namespace tessaryn::stabilizer {

inline constexpr uint64_t STABILIZER_MAX_QUBITS = 1024;

class StabilizerError {
 public:
  struct NotGf2 {
    std::string field;
  };
  struct DimensionMismatch {
    std::string expected;
    std::string got;
    std::string_view op;  // static text
  };
  struct QubitMismatch {
    uint64_t left;
    uint64_t right;
  };
  struct AnticommutingGenerators {
    uint64_t first;
    uint64_t second;
  };
  struct CssConditionViolated {
    uint64_t hx_row;
    uint64_t hz_row;
  };
  struct MinusIdentity {
    std::vector<uint64_t> indices;
  };
  struct NoLogicalQubits {
    uint64_t n;
  };
  struct DistanceSearchTooLarge {
    uint64_t exponent;
    uint64_t cap;
  };
  struct TooManyQubits {
    uint64_t qubits;
    uint64_t max;
  };
  struct InvalidPauli {
    std::string message;
  };
  struct EnumerationTooLarge {
    std::string candidates;
    uint64_t cap;
  };
  struct FieldMismatch {
    std::string left;
    std::string right;
  };
  struct Internal {
    std::string message;
  };
  struct Field {
    ffield::FiniteFieldError error;
  };
  using Variant = std::variant<NotGf2, DimensionMismatch, QubitMismatch, AnticommutingGenerators,
                               CssConditionViolated, MinusIdentity, NoLogicalQubits, DistanceSearchTooLarge,
                               TooManyQubits, InvalidPauli, EnumerationTooLarge, FieldMismatch, Internal, Field,
                               budget::BudgetError>;

  template <class T>
    requires std::is_constructible_v<Variant, T>
  StabilizerError(T v) : v_(std::move(v)) {}  // NOLINT(implicit)

  const Variant& variant() const noexcept { return v_; }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&v_);
  }
  // "E-STAB-001" … "E-STAB-013"; the wrapped error's code for Field, the
  // stop's own "E-BUDGET-00n" for a budget stop.
  std::string code() const;
  // The category of the code's catalogue row: 0 invalid input, 1
  // mathematical condition, 2 unsupported, 3 resource limit, 4 internal;
  // the wrapped error's for Field.
  int category() const noexcept;
  std::string message() const;
  // The budget stop, for a computation the budget stopped; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }

 private:
  Variant v_;
};

// The error wrapping a failed finite-field operation, and the one reporting
// a broken invariant of the code's own computation. A budget stop of the
// finite-field layer (a stop of its work or a refused admission) becomes
// this family's budget stop.
StabilizerError field_error(ffield::FiniteFieldError e);
inline StabilizerError internal_error(std::string message) {
  return StabilizerError(StabilizerError::Internal{std::move(message)});
}

}  // namespace tessaryn::stabilizer
