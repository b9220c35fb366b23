// Elements (p(x) + q(x)·y) / d(x) of a function field y² = a(x) and their
// divisors, read off the norm p² − q²·a. ElementParts, the same three lists
// without a field, lives with the curve toolkit (its lowest user) and is
// included from here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "funcfield/divisor_record.h"
#include "funcfield/field.h"
#include "integrate/algebraic/curves/element_parts.h"

namespace tessaryn::funcfield {

class FunctionFieldElement {
 public:
  // d = 1; p and q trimmed.
  static FunctionFieldElement make(const FunctionField& field, const RatUniPoly& p, const RatUniPoly& q);
  // E-FFLD-001 for a zero d. The lists are trimmed and nothing else: the
  // representation is kept as given.
  static std::expected<FunctionFieldElement, FunctionFieldError> with_denominator(const FunctionField& field,
                                                                                   const RatUniPoly& p,
                                                                                   const RatUniPoly& q,
                                                                                   const RatUniPoly& d);
  static FunctionFieldElement x(const FunctionField& field);
  static FunctionFieldElement y(const FunctionField& field);

  const FunctionField& field() const { return field_; }
  const RatUniPoly& p() const { return p_; }
  const RatUniPoly& q() const { return q_; }
  const RatUniPoly& d() const { return d_; }
  bool is_zero() const { return p_.empty() && q_.empty(); }
  // E-FFLD-009 across curves; nothing is cancelled.
  std::expected<FunctionFieldElement, FunctionFieldError> mul(const FunctionFieldElement& other) const;
  // p² − q²·a.
  RatUniPoly numerator_norm() const;
  // The same function on the same curve: p₁d₂ = p₂d₁ and q₁d₂ = q₂d₁, so
  // (2)/(2) equals 1.
  bool equals(const FunctionFieldElement& other) const;
  // "FunctionFieldElement(p=["0", "1"], q=[], d=["1"])".
  std::string repr() const;

 private:
  FunctionField field_;
  RatUniPoly p_, q_, d_;
};

// div(e) = div(numerator) − div(denominator): E-FFLD-002 on the real model,
// E-FFLD-008 for zero, E-FFLD-003 when a place of degree 2 is needed.
std::expected<Divisor, FunctionFieldError> divisor_of_function(const FunctionFieldElement& e);
// The divisor of the polynomial function p + q·y; `label` names it in texts.
std::expected<Divisor, FunctionFieldError> divisor_of_polynomial_function(const FunctionField& field,
                                                                          const RatUniPoly& p, const RatUniPoly& q,
                                                                          const std::string& label);

}  // namespace tessaryn::funcfield
