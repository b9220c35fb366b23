// The error of every differentiation entry point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaryn {

class DiffError {
 public:
  // Variants in code order: E-DIFF-001 ... E-DIFF-004.
  enum class Kind : uint8_t {
    UnknownFunction,            // "cannot differentiate unknown function '<name>'"
    NonIntegerExponent,         // "cannot differentiate power with non-integer exponent"
    ForwardUnknownFunction,     // "diff_forward: unknown function '<name>'"
    ForwardNonIntegerExponent,  // "diff_forward: non-integer exponent"
  };

  static DiffError unknown_function(std::string_view name) { return {Kind::UnknownFunction, name}; }
  static DiffError non_integer_exponent() { return {Kind::NonIntegerExponent, {}}; }
  static DiffError forward_unknown_function(std::string_view name) {
    return {Kind::ForwardUnknownFunction, name};
  }
  static DiffError forward_non_integer_exponent() { return {Kind::ForwardNonIntegerExponent, {}}; }

  Kind kind() const noexcept { return kind_; }
  // The function's name (the two unknown-function variants); empty otherwise.
  const std::string& name() const noexcept { return name_; }

  // "E-DIFF-001" ... "E-DIFF-004".
  std::string_view code() const noexcept;
  // The display text (the table above).
  std::string message() const;
  // The remediation sentence of the error catalogue.
  std::string_view remediation() const noexcept;

  friend bool operator==(const DiffError&, const DiffError&) = default;

 private:
  DiffError(Kind kind, std::string_view name) : kind_(kind), name_(name) {}
  Kind kind_;
  std::string name_;
};

}  // namespace tessaryn
