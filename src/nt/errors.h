// The refusals of the number-theory layer.
//
// NumberTheoryError ("E-NT-001" to "E-NT-005"): a text that is not a decimal
// integer, an argument outside its domain (with a fixed text), a congruence
// without solution, a modulus that is not prime, an unsupported root degree.
//
// ArithmeticError: what the functions with a work cap return. A work cap
// ("E-NT-006") names the function and its limit; the other two kinds
// carry a NumberTheoryError or a budget refusal unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::nt {

// The kinds of a NumberTheoryError and their payloads, E-NT-001 to E-NT-005
// in order.
struct NumberTheoryErrorFields {
  enum class Kind : uint8_t { InvalidInput, InvalidArgument, NoSolution, NotPrime, UnsupportedRoot };

  // The first two kinds name the catalogue form of their sentence (a static
  // text): InvalidInput{"decimal"} is the parser's refusal, "invalid decimal
  // integer string".
  struct InvalidInput {
    std::string_view form;
    std::string_view form_key() const { return form; }
    bool operator==(const InvalidInput&) const = default;
  };
  struct InvalidArgument {
    std::string_view form;
    std::string_view form_key() const { return form; }
    bool operator==(const InvalidArgument&) const = default;
  };
  struct NoSolution {
    bool operator==(const NoSolution&) const = default;
  };
  struct NotPrime {
    bool operator==(const NotPrime&) const = default;
  };
  struct UnsupportedRoot {
    bool operator==(const UnsupportedRoot&) const = default;
  };
  using Payload = std::variant<InvalidInput, InvalidArgument, NoSolution, NotPrime, UnsupportedRoot>;
};

// code() is "E-NT-001" ... "E-NT-005"; message() the catalogue's text.
class NumberTheoryError : public error_catalog::FieldedError<NumberTheoryErrorFields> {
 public:
  using FieldedError::FieldedError;
};

}  // namespace tessaryn::nt

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::nt::NumberTheoryError::Kind> {
  static constexpr std::string_view codes[] = {"E-NT-001", "E-NT-002", "E-NT-003", "E-NT-004", "E-NT-005"};
};

namespace tessaryn::nt {

// The kinds of an ArithmeticError and their payloads, in kind order.
struct ArithmeticErrorFields {
  // WorkCap is E-NT-006; NumberTheory and Budget carry a NumberTheoryError
  // and a budget refusal unchanged.
  enum class Kind : uint8_t { WorkCap, NumberTheory, Budget };

  // "<function> refuses arguments above <limit> here; the value exists, this
  // module just will not spend unbounded time computing it".
  struct WorkCap {
    std::string function;  // the Python name, or a description of what is capped
    uint64_t limit;
    auto fields() const { return std::tie(function, limit); }
    bool operator==(const WorkCap&) const = default;
  };
  using Payload = std::variant<WorkCap, NumberTheoryError, budget::BudgetError>;
};

// code() is "E-NT-006" for a work cap, the carried error's code otherwise.
class ArithmeticError : public error_catalog::FieldedError<ArithmeticErrorFields> {
 public:
  using FieldedError::FieldedError;

  const WorkCap* work_cap() const noexcept { return get_if<WorkCap>(); }
  const NumberTheoryError* number_theory() const noexcept { return get_if<NumberTheoryError>(); }
  const budget::BudgetError* budget() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::nt

// The codes of the kinds, in the order of the kind enum; the carrying kinds
// have the carried error's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::nt::ArithmeticError::Kind> {
  static constexpr std::string_view codes[] = {"E-NT-006", "", ""};
};
