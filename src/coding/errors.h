// CodingError: the one error of the classical-code operations (linear codes,
// weight enumerators, Krawtchouk values and the code bounds), codes
// "E-CODE-001" to "E-CODE-008" in kind order, and the budget refusal that
// stops one of them (Kind::Budget, passed on unchanged with its own
// E-BUDGET-00n code and message).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "ffield/errors.h"

namespace tessaryn::coding {

// The kinds of a CodingError and their payloads, in kind order.
struct CodingErrorFields {
  // E-CODE-001 to E-CODE-008 in order; Budget is a budget stop
  // (E-BUDGET-00n), passed on unchanged.
  enum class Kind : uint8_t {
    NonPositiveLength,
    DistanceOutOfRange,
    FieldBackend,
    EnumerationTooLarge,
    LpTooLong,
    NotAWeightDistribution,
    SimplexUncertified,
    UnusableAlphabet,
    Budget,
  };

  struct NonPositiveLength {
    uint64_t n;
    auto fields() const { return std::tie(n); }
    bool operator==(const NonPositiveLength&) const = default;
  };
  struct DistanceOutOfRange {
    uint64_t d;
    uint64_t n;
    auto fields() const { return std::tie(n, d); }
    bool operator==(const DistanceOutOfRange&) const = default;
  };
  struct FieldBackend {
    std::string message;
    std::string_view op;  // the label of the failing step (static text)
    auto fields() const { return std::tie(op, message); }
    bool operator==(const FieldBackend&) const = default;
  };
  struct EnumerationTooLarge {
    std::string count;
    std::string cap;
    uint64_t n;
    auto fields() const { return std::tie(count, n, cap); }
    bool operator==(const EnumerationTooLarge&) const = default;
  };
  struct LpTooLong {
    uint64_t n;
    uint64_t max;
    auto fields() const { return std::tie(max, n); }
    bool operator==(const LpTooLong&) const = default;
  };
  struct NotAWeightDistribution {
    std::string detail;
    auto fields() const { return std::tie(detail); }
    bool operator==(const NotAWeightDistribution&) const = default;
  };
  struct SimplexUncertified {
    std::string detail;
    auto fields() const { return std::tie(detail); }
    bool operator==(const SimplexUncertified&) const = default;
  };
  struct UnusableAlphabet {
    std::string q;
    std::string reason;
    auto fields() const { return std::tie(q, reason); }
    bool operator==(const UnusableAlphabet&) const = default;
  };
  using Payload = std::variant<NonPositiveLength, DistanceOutOfRange, FieldBackend, EnumerationTooLarge, LpTooLong,
                               NotAWeightDistribution, SimplexUncertified, UnusableAlphabet, budget::BudgetError>;
};

// code() is "E-CODE-001" … "E-CODE-008", from the family's table, for a
// budget stop its own "E-BUDGET-00n".
class CodingError : public error_catalog::FieldedError<CodingErrorFields> {
 public:
  using FieldedError::FieldedError;

  // FieldBackend with the step's label and "{E-GFQ code}: {field message}";
  // the Budget kind, carrying the refusal, for a budget stop of the GF(q)
  // layer (a stop of its work or a refused admission).
  static CodingError from_field_error(std::string_view op, const ffield::FiniteFieldError& error);

  // The budget stop, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::coding

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::coding::CodingError::Kind> {
  static constexpr std::string_view codes[] = {"E-CODE-001", "E-CODE-002", "E-CODE-003", "E-CODE-004",
                                               "E-CODE-005", "E-CODE-006", "E-CODE-007", "E-CODE-008", ""};
};
