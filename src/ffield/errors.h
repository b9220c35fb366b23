// FiniteFieldError: the refusals of finite fields and of matrices over them,
// codes "E-GFQ-001" to "E-GFQ-012" in kind order, and the budget stop of a
// matrix operation (Kind::Stop: a refused memory admission or a stop of a
// polled computation, with the refusal's own E-BUDGET-00n code and message).
// The remediation of a code is the catalogue's raised text
// (error_catalog::remediation_for).
//
// A stop is also left in the calling thread's pending-refusal slot
// (budget::refusal_slot), so that enclosing work without an error channel
// stops too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::ffield {

using Shape = std::pair<uint64_t, uint64_t>;  // (rows, cols)

// The kinds of a FiniteFieldError and their payloads, in kind order.
struct FiniteFieldErrorFields {
  // E-GFQ-001 to E-GFQ-012 in order; Stop is a budget stop (E-BUDGET-00n),
  // passed on unchanged.
  enum class Kind : uint8_t {
    NotPrime, ModulusTooLarge, DegreeOutOfRange, BadDefiningPolynomial, MalformedElement, FieldMismatch,
    DimensionMismatch, NotSquare, Singular, Inconsistent, IndexOutOfBounds, DimensionTooLarge, Stop
  };

  // The characteristic's decimal text. For a characteristic that is
  // root^exponent (root prime, exponent >= 2) asked for in extension degree
  // `degree`, the message names the field the caller meant,
  // FiniteField(root, exponent * degree); root 0 is a characteristic that
  // is no prime power.
  struct NotPrime {
    std::string modulus;
    uint64_t root = 0;
    uint64_t exponent = 0;
    uint64_t degree = 1;
    std::string message(std::string_view code) const;
    bool operator==(const NotPrime&) const = default;
  };
  // The numeral.
  using ModulusTooLarge = error_catalog::TextField<struct ModulusTooLargeTag>;
  struct DegreeOutOfRange {
    uint64_t degree;
    auto fields() const { return std::tie(degree); }
    bool operator==(const DegreeOutOfRange&) const = default;
  };
  // The reason.
  using BadDefiningPolynomial = error_catalog::TextField<struct BadDefiningPolynomialTag>;
  struct MalformedElement {
    uint64_t got, degree;  // coefficient count, field degree
    auto fields() const { return std::tie(got, degree); }
    bool operator==(const MalformedElement&) const = default;
  };
  struct FieldMismatch {
    std::string lhs, rhs;  // the fields' texts
    auto fields() const { return std::tie(lhs, rhs); }
    bool operator==(const FieldMismatch&) const = default;
  };
  struct DimensionMismatch {
    std::string op;  // the operation word
    Shape lhs, rhs;
    auto fields() const { return std::tie(op, lhs.first, lhs.second, rhs.first, rhs.second); }
    bool operator==(const DimensionMismatch&) const = default;
  };
  struct NotSquare {
    std::string op;
    Shape shape;
    auto fields() const { return std::tie(op, shape.first, shape.second); }
    bool operator==(const NotSquare&) const = default;
  };
  struct Singular {
    Shape shape;
    auto fields() const { return std::tie(shape.first, shape.second); }
    bool operator==(const Singular&) const = default;
  };
  struct Inconsistent {
    bool operator==(const Inconsistent&) const = default;
  };
  struct IndexOutOfBounds {
    uint64_t i, j, rows, cols;
    auto fields() const { return std::tie(i, j, rows, cols); }
    bool operator==(const IndexOutOfBounds&) const = default;
  };
  struct DimensionTooLarge {
    Shape shape;
    auto fields() const { return std::tie(shape.first, shape.second); }
    bool operator==(const DimensionTooLarge&) const = default;
  };
  using Payload =
      std::variant<NotPrime, ModulusTooLarge, DegreeOutOfRange, BadDefiningPolynomial, MalformedElement, FieldMismatch,
                   DimensionMismatch, NotSquare, Singular, Inconsistent, IndexOutOfBounds, DimensionTooLarge,
                   budget::BudgetError>;
};

// code() is "E-GFQ-001" … "E-GFQ-012", for a stop its own "E-BUDGET-00n";
// category() that of the code's catalogue row: 0 invalid input, 1
// mathematical condition, 2 unsupported, 3 resource limit.
class FiniteFieldError : public error_catalog::FieldedError<FiniteFieldErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The budget stop, for Kind::Stop; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::ffield

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::ffield::FiniteFieldError::Kind> {
  static constexpr std::string_view codes[] = {"E-GFQ-001", "E-GFQ-002", "E-GFQ-003", "E-GFQ-004",
                                               "E-GFQ-005", "E-GFQ-006", "E-GFQ-007", "E-GFQ-008",
                                               "E-GFQ-009", "E-GFQ-010", "E-GFQ-011", "E-GFQ-012", ""};
};
