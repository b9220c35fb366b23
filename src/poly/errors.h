// The refusals of the polynomial layer.
//
// ConversionError: an expression that is not a polynomial of the accepted
// shape, or polynomial arithmetic whose exponents or size would not fit
// ("E-POLY-001" to "E-POLY-007"); the conversion into Gröbner polynomials
// refuses with NotPolynomial and a free-form detail ("E-SOLVE-001", the code
// the solvers report it under). A conversion stopped by the budget is
// Stopped: it carries the thread's refusal and reports its code and text,
// so that a stop is never read as a refusal of the input. FactorError: a refused factorisation
// ("E-POLY-008" to "E-POLY-010"), or one the budget stopped (Stopped, with the
// refusal's own code and text). ResultantError: the refusals of the
// resultant and the subresultant sequence ("E-RES-001", "E-RES-003"), or a
// stop of the budget (Stopped, likewise).
// The remediation a code's exception carries is the error catalogue's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::poly {

class ConversionError {
 public:
  enum class Kind : uint8_t {
    UnexpectedSymbol,
    NonIntegerCoefficient,
    NegativeExponent,
    ExponentOverflow,
    NonConstantExponent,
    UnsupportedFunction,
    ZeroDenominator,
    NotPolynomial,
    Stopped,
  };
  static ConversionError unexpected_symbol(std::string name) { return {Kind::UnexpectedSymbol, std::move(name)}; }
  static ConversionError non_integer_coefficient() { return {Kind::NonIntegerCoefficient, {}}; }
  static ConversionError negative_exponent() { return {Kind::NegativeExponent, {}}; }
  static ConversionError exponent_overflow() { return {Kind::ExponentOverflow, {}}; }
  static ConversionError non_constant_exponent() { return {Kind::NonConstantExponent, {}}; }
  static ConversionError unsupported_function(std::string name) {
    return {Kind::UnsupportedFunction, std::move(name)};
  }
  static ConversionError zero_denominator() { return {Kind::ZeroDenominator, {}}; }
  static ConversionError not_polynomial(std::string detail) { return {Kind::NotPolynomial, std::move(detail)}; }
  // The stop of the budget, carrying its refusal.
  static ConversionError stopped(const budget::BudgetError& refusal) {
    ConversionError e{Kind::Stopped, {}};
    e.stop_ = refusal;
    return e;
  }

  Kind kind() const noexcept { return kind_; }
  // The symbol or function name of UnexpectedSymbol and UnsupportedFunction;
  // the detail of NotPolynomial (without the "not a polynomial: " prefix).
  const std::string& name() const noexcept { return name_; }
  std::string_view code() const noexcept;
  // The display text; for NotPolynomial "not a polynomial: " + detail.
  std::string message() const;
  // The budget refusal of a Stopped conversion, else null.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

  friend bool operator==(const ConversionError&, const ConversionError&) = default;

 private:
  ConversionError(Kind k, std::string name) : kind_(k), name_(std::move(name)) {}
  Kind kind_;
  std::string name_;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace tessaryn::poly

// The codes of the kinds, in the order of the kind enum; a stopped
// conversion reports its budget refusal's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::poly::ConversionError::Kind> {
  static constexpr std::string_view codes[] = {"E-POLY-001", "E-POLY-002", "E-POLY-003",  "E-POLY-004", "E-POLY-005",
                                               "E-POLY-006", "E-POLY-007", "E-SOLVE-001", ""};
};

namespace tessaryn::poly {

enum class FactorErrorKind : uint8_t { ZeroPolynomial, NonPrimeModulus, FlintFailure, Stopped };

}  // namespace tessaryn::poly

// A stopped factorisation reports its budget refusal's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::poly::FactorErrorKind> {
  static constexpr std::string_view codes[] = {"E-POLY-008", "E-POLY-009", "E-POLY-010", ""};
};

namespace tessaryn::poly {

// A factorisation refused for its input, failed in FLINT, or stopped by the
// budget; the value is its kind (the detail text stays empty) and, for
// Stopped (made by stopped()), the budget refusal, whose code, text and
// remediation it reports.
class FactorError : public error_catalog::CodedError<FactorErrorKind> {
 public:
  FactorError(Kind k) : CodedError(k) {}  // NOLINT(implicit)
  static FactorError stopped(const budget::BudgetError& refusal) {
    FactorError e(Kind::Stopped);
    e.stop_ = refusal;
    return e;
  }

  std::string_view code() const noexcept { return stop_ ? stop_->code() : CodedError::code(); }
  std::string message() const { return stop_ ? stop_->message() : CodedError::message(); }
  std::optional<std::string_view> remediation() const noexcept { return error_catalog::remediation_for(code()); }
  // The budget refusal of a Stopped factorisation, else null.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

  friend bool operator==(const FactorError&, const FactorError&) = default;

 private:
  std::optional<budget::BudgetError> stop_;
};

// NotPolynomial carries the conversion's error; Stopped, a remainder
// sequence or FLINT step the budget stopped, carries the refusal and reports
// its code and text.
class ResultantError {
 public:
  enum class Kind : uint8_t { NotPolynomial, FlintFailure, Stopped };
  // A conversion the budget stopped is the stop of the resultant.
  static ResultantError not_polynomial(ConversionError e) {
    if (const budget::BudgetError* stop = e.budget_refusal()) return stopped(*stop);
    return ResultantError(std::move(e));
  }
  static ResultantError flint_failure() { return ResultantError(); }
  static ResultantError stopped(const budget::BudgetError& refusal) {
    ResultantError e;
    e.stop_ = refusal;
    return e;
  }
  Kind kind() const noexcept {
    return stop_ ? Kind::Stopped : conversion_ ? Kind::NotPolynomial : Kind::FlintFailure;
  }
  // The carried conversion error of NotPolynomial.
  const std::optional<ConversionError>& conversion() const noexcept { return conversion_; }
  std::string_view code() const noexcept;
  std::string message() const;
  // The budget refusal of a Stopped resultant, else null.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

 private:
  ResultantError() = default;
  explicit ResultantError(ConversionError e) : conversion_(std::move(e)) {}
  std::optional<ConversionError> conversion_;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace tessaryn::poly

// A stopped resultant reports its budget refusal's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::poly::ResultantError::Kind> {
  static constexpr std::string_view codes[] = {"E-RES-001", "E-RES-003", ""};
};
