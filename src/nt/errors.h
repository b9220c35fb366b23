// The refusals of the number-theory layer.
//
// NumberTheoryError ("E-NT-001" to "E-NT-005"): a text that is not a decimal
// integer, an argument outside its domain (with a fixed text), a congruence
// without solution, a modulus that is not prime, an unsupported root degree.
//
// ArithmeticError: what the functions with a work cap return. A work cap
// ("E-NT-006") names the function and its limit; the other two variants
// carry a NumberTheoryError or a budget refusal unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::nt {

class NumberTheoryError {
 public:
  // Variants in code order: E-NT-001 ... E-NT-005.
  enum class Kind : uint8_t { InvalidInput, InvalidArgument, NoSolution, NotPrime, UnsupportedRoot };

  // The first two variants name the catalogue form of their sentence.
  static NumberTheoryError invalid_input(std::string_view form) { return {Kind::InvalidInput, form}; }
  static NumberTheoryError invalid_argument(std::string_view form) { return {Kind::InvalidArgument, form}; }
  static NumberTheoryError no_solution() { return {Kind::NoSolution, {}}; }
  static NumberTheoryError not_prime() { return {Kind::NotPrime, {}}; }
  static NumberTheoryError unsupported_root() { return {Kind::UnsupportedRoot, {}}; }
  // The parser's refusal: InvalidInput "invalid decimal integer string".
  static NumberTheoryError invalid_decimal() { return invalid_input("decimal"); }

  Kind kind() const noexcept { return kind_; }
  // "E-NT-001" ... "E-NT-005".
  std::string_view code() const noexcept;
  // The catalogue's text: the named form for the first two variants.
  std::string message() const;

  friend bool operator==(const NumberTheoryError&, const NumberTheoryError&) = default;

 private:
  NumberTheoryError(Kind k, std::string_view form) : kind_(k), form_(form) {}
  Kind kind_;
  std::string form_;
};

}  // namespace tessaryn::nt

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::nt::NumberTheoryError::Kind> {
  static constexpr std::string_view codes[] = {"E-NT-001", "E-NT-002", "E-NT-003", "E-NT-004", "E-NT-005"};
};

namespace tessaryn::nt {

class ArithmeticError {
 public:
  struct WorkCap {
    std::string function;  // the Python name, or a description of what is capped
    uint64_t limit;
    friend bool operator==(const WorkCap&, const WorkCap&) = default;
  };
  using Variant = std::variant<WorkCap, NumberTheoryError, budget::BudgetError>;

  ArithmeticError(WorkCap w) : v_(std::move(w)) {}            // NOLINT(implicit)
  ArithmeticError(NumberTheoryError e) : v_(std::move(e)) {}  // NOLINT(implicit)
  ArithmeticError(budget::BudgetError e) : v_(e) {}           // NOLINT(implicit)

  const WorkCap* work_cap() const noexcept { return std::get_if<WorkCap>(&v_); }
  const NumberTheoryError* number_theory() const noexcept { return std::get_if<NumberTheoryError>(&v_); }
  const budget::BudgetError* budget() const noexcept { return std::get_if<budget::BudgetError>(&v_); }

  // "E-NT-006" for a work cap, the carried error's code otherwise.
  std::string_view code() const noexcept;
  // A work cap: "<function> refuses arguments above <limit> here; the value
  // exists, this module just will not spend unbounded time computing it";
  // the carried error's text otherwise.
  std::string message() const;

  friend bool operator==(const ArithmeticError&, const ArithmeticError&) = default;

 private:
  Variant v_;
};

}  // namespace tessaryn::nt
