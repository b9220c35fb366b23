// The error of every differentiation entry point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn {

// The kinds of a DiffError and their payloads, E-DIFF-001 to E-DIFF-004 in
// order; Budget is the budget refusal that stopped the differentiation
// (E-BUDGET-00n), passed on unchanged.
struct DiffErrorFields {
  enum class Kind : uint8_t {
    UnknownFunction,            // a function without a derivative rule, by name
    NonIntegerExponent,         // a power whose exponent is not an integer
    ForwardUnknownFunction,     // diff_forward: a function it has no rule for, by name
    ForwardNonIntegerExponent,  // diff_forward: a power whose exponent is not an integer
    Budget,                     // the budget stopped the differentiation
  };

  // The function's name. `builtin`: a registered built-in function (abs,
  // sign, floor, ...) whose derivative slot answers nothing, with the form
  // "builtin" and the remediation variant "builtin", which name the function
  // as known but without a derivative rule.
  struct UnknownFunction {
    std::string name;
    bool builtin = false;
    std::string_view form_key() const { return builtin ? "builtin" : ""; }
    auto fields() const { return std::tie(name); }
    std::optional<std::string> remediation_text(std::string_view code) const;
    bool operator==(const UnknownFunction&) const = default;
  };
  struct NonIntegerExponent {
    bool operator==(const NonIntegerExponent&) const = default;
  };
  // The function's name.
  using ForwardUnknownFunction = error_catalog::TextField<struct ForwardUnknownFunctionTag>;
  struct ForwardNonIntegerExponent {
    bool operator==(const ForwardNonIntegerExponent&) const = default;
  };
  using Payload = std::variant<UnknownFunction, NonIntegerExponent, ForwardUnknownFunction, ForwardNonIntegerExponent,
                               budget::BudgetError>;
};

// code() is "E-DIFF-001" ... "E-DIFF-004", for a budget refusal its own
// "E-BUDGET-00n"; message() the code's catalogue form filled with the
// function's name where it has one (a refusal's own message); remediation()
// the catalogue's for the code, for a built-in function without a derivative
// rule its variant "builtin" naming the function.
class DiffError : public error_catalog::FieldedError<DiffErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The budget refusal, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::DiffError::Kind> {
  static constexpr std::string_view codes[] = {"E-DIFF-001", "E-DIFF-002", "E-DIFF-003", "E-DIFF-004", ""};
};
