// The error of every differentiation entry point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error_catalog/error_catalog.h"

namespace tessaryn {

class DiffError {
 public:
  // Variants in code order: E-DIFF-001 ... E-DIFF-004.
  enum class Kind : uint8_t {
    UnknownFunction,            // a function without a derivative rule, by name
    NonIntegerExponent,         // a power whose exponent is not an integer
    ForwardUnknownFunction,     // diff_forward: a function it has no rule for, by name
    ForwardNonIntegerExponent,  // diff_forward: a power whose exponent is not an integer
  };

  static DiffError unknown_function(std::string_view name) { return {Kind::UnknownFunction, name}; }
  // A registered built-in function (abs, sign, floor, ...) whose derivative
  // slot answers nothing: E-DIFF-001, with a message and remediation that say
  // the function is known but has no derivative rule.
  static DiffError no_derivative_rule(std::string_view name) {
    DiffError e{Kind::UnknownFunction, name};
    e.builtin_ = true;
    return e;
  }
  static DiffError non_integer_exponent() { return {Kind::NonIntegerExponent, {}}; }
  static DiffError forward_unknown_function(std::string_view name) {
    return {Kind::ForwardUnknownFunction, name};
  }
  static DiffError forward_non_integer_exponent() { return {Kind::ForwardNonIntegerExponent, {}}; }

  Kind kind() const noexcept { return kind_; }
  // The function's name (the two unknown-function variants); empty otherwise.
  const std::string& name() const noexcept { return name_; }
  // The function is a registered built-in without a derivative rule.
  bool builtin_without_rule() const noexcept { return builtin_; }

  // "E-DIFF-001" ... "E-DIFF-004".
  std::string_view code() const noexcept;
  // The display text: the code's message form in the error catalogue (the
  // form "builtin" for a built-in function without a derivative rule), filled
  // with the function's name where it has one.
  std::string message() const;
  // The remediation the error catalogue gives the code; for a built-in
  // function without a derivative rule, its variant "builtin" naming the
  // function.
  std::string remediation() const;

  friend bool operator==(const DiffError&, const DiffError&) = default;

 private:
  DiffError(Kind kind, std::string_view name) : kind_(kind), name_(name) {}
  Kind kind_;
  std::string name_;
  bool builtin_ = false;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::DiffError::Kind> {
  static constexpr std::string_view codes[] = {"E-DIFF-001", "E-DIFF-002", "E-DIFF-003", "E-DIFF-004"};
};
