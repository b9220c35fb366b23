// The folder src/funcfield holds hyperelliptic function fields y² = a(x) over ℚ: the normalised
// model with its genus and normalisation record, `FunctionFieldError`; the ℚ[x], series and
// nullspace helpers; places of degree one and divisors as formal sums of them (the
// `Place`/`Divisor` record: canonical order, texts, equality, partial order, arithmetic), divisors
// built on a field and the canonical divisor; elements (p + q·y)/d and their divisors,
// `ElementParts`; Mumford divisor classes on the monicised model with Cantor's law (the torsion
// code's Mumford arithmetic), their orders by reduction and exact confirmation, principality;
// Riemann–Roch spaces.
//
// Hyperelliptic function fields Q(x)[y]/(y^2 - a(x)): the normalised model
// with its genus, the record of how an input model was normalised, and the
// error family every function-field operation reports.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "funcfield/divisor_record.h"
#include "funcfield/util.h"
#include "kernel/numbers.h"
#include "poly/ratunipoly.h"

namespace tessaryn::funcfield {

// E-FFLD-001 to E-FFLD-011 in order; Stopped is a budget stop
// (E-BUDGET-00n), which has no code of its own.
enum class FunctionFieldErrorKind : uint8_t {
  UnsupportedCurve = 1,
  ImaginaryModelOnly,
  NonRationalPlace,
  PointNotOnCurve,
  NonZeroDegree,
  OrderUndecided,
  NotTorsion,
  ZeroFunction,
  DifferentCurves,
  TooLarge,
  Withheld,
  Stopped,
};

// A refusal: the variant and its full display text. A computation stopped
// by the caller's budget is Stopped (made by stopped()): it carries the
// budget's refusal, whose code and text it reports.
struct FunctionFieldError {
  FunctionFieldErrorKind kind;
  std::string text;
  std::optional<budget::BudgetError> refusal = std::nullopt;
  static FunctionFieldError stopped(const budget::BudgetError& refusal);
  static FunctionFieldError too_large(const std::string& what);
  static FunctionFieldError withheld(const std::string& what);
  static FunctionFieldError non_rational(const std::string& what);
  // The variant `kind` with its catalogue message: the main form, or the
  // form `key`, filled with `fields`.
  static FunctionFieldError catalogued(FunctionFieldErrorKind kind,
                                       std::initializer_list<error_catalog::MessageField> fields = {});
  static FunctionFieldError catalogued_form(FunctionFieldErrorKind kind, std::string_view key,
                                            std::initializer_list<error_catalog::MessageField> fields = {});
  // "E-FFLD-" and the variant's position in three digits ("" for Stopped).
  static std::string code_of(FunctionFieldErrorKind kind);
  // The variant's code; a stop's own "E-BUDGET-00n".
  std::string code() const { return refusal ? std::string(refusal->code()) : code_of(kind); }
  const std::string& message() const { return text; }
  // The budget refusal of a Stopped error, else null.
  const budget::BudgetError* budget_refusal() const noexcept { return refusal ? &*refusal : nullptr; }
};

// How the input y was rewritten into the normalised coordinate
// W = scale·(2·c2·y + c1(x)) / b(x) (from_coeffs) or W = scale·y / b(x)
// (hyperelliptic), with W^2 = a(x).
struct Normalisation {
  RatUniPoly c1;
  RatUniPoly b;
  Rational c2;
  Rational scale;
  // Built from a(x) alone rather than from the y-coefficients.
  bool from_radicand = false;
};

struct RiemannRochSpace;

class FunctionField {
 public:
  // The y-coefficients of f(x, y) = sum c_i(x) y^i, lowest power first,
  // each an x-coefficient list, constant term first.
  static std::expected<FunctionField, FunctionFieldError> from_coeffs(const std::vector<RatUniPoly>& coeffs);
  // y^2 = a(x) itself.
  static std::expected<FunctionField, FunctionFieldError> hyperelliptic(const RatUniPoly& a);

  uint64_t genus() const { return genus_; }
  const RatUniPoly& curve() const { return a_; }
  int64_t curve_degree() const;
  bool is_imaginary() const;
  const Normalisation& normalisation_record() const { return norm_; }
  std::string normalisation() const;
  bool is_normalised() const;
  bool contains_point(const Rational& x, const Rational& y) const;
  bool is_branch_point(const Rational& x) const;
  // a(x) by Horner's rule.
  Rational eval(const Rational& x) const;
  std::expected<void, FunctionFieldError> require_imaginary(std::string_view operation) const;
  std::expected<void, FunctionFieldError> ensure_same_curve(const FunctionField& other) const;
  // Same normalised a(x); the normalisation and genus are not compared.
  bool equals(const FunctionField& other) const;
  // "y² = x^3 + 1".
  std::string fmt() const;
  // K = (2g − 2)·∞ (imaginary model only).
  std::expected<Divisor, FunctionFieldError> canonical_divisor() const;
  // Whether D is the divisor of a function (divisor_class.cpp): E-FFLD-009
  // across curves, then the refusals of DivisorClass::of.
  std::expected<bool, FunctionFieldError> is_principal(const Divisor& D) const;
  // A basis of L(D) (riemann_roch.cpp).
  std::expected<RiemannRochSpace, FunctionFieldError> riemann_roch(const Divisor& D) const;

 private:
  static std::expected<FunctionField, FunctionFieldError> from_discriminant(RatUniPoly D, Rational c2, RatUniPoly c1,
                                                                            bool from_radicand);
  RatUniPoly a_;
  Normalisation norm_;
  uint64_t genus_ = 0;
};

// The rational written in lowest terms ("3", "-1/2").
std::string rational_text(const Rational& q);
// The curve text of y² = a(x) ("y² = x^3 + -1·x").
std::string curve_text(const RatUniPoly& a);


}  // namespace tessaryn::funcfield
