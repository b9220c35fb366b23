// Residues of rational functions of one variable with rational
// coefficients at exact points z0 = a + b i of Q(i).
//
// The residue is the coefficient of (x - z0)^-1 of the Laurent expansion at
// z0, exact, returned as the expression a' + b' I. A point that is not a
// pole gives 0; poles of order up to 32 are handled, through truncated
// Taylor series with Gaussian-rational coefficients.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "poly/gauss.h"
#include "poly/ratunipoly.h"
#include "poly/text_sink.h"

namespace tessaryn::residue {

using gauss::GaussPoly;
using gauss::GaussRational;

inline constexpr uint32_t kMaxPoleOrder = 32;

class ResidueError {
 public:
  enum class Kind : uint8_t {
    NotRationalFunction = 0,
    ZeroDenominator = 1,
    PoleOrderTooHigh = 2,
    DivisionByZero = 3,
    Stopped = 4,
  };
  static constexpr ResidueError not_rational() { return ResidueError(Kind::NotRationalFunction, 0); }
  // A rational function of the variable whose exponent or power degree
  // passes what the conversion forms: NotRationalFunction's code, with its
  // own text and remediation.
  static constexpr ResidueError too_large() { return ResidueError(Kind::NotRationalFunction, 0, true); }
  static constexpr ResidueError zero_denominator() { return ResidueError(Kind::ZeroDenominator, 0); }
  static constexpr ResidueError pole_order_too_high(uint32_t m) { return ResidueError(Kind::PoleOrderTooHigh, m); }
  static constexpr ResidueError division_by_zero() { return ResidueError(Kind::DivisionByZero, 0); }
  // The budget stopped the residue: the refusal, whose code, text,
  // remediation and category the error reports.
  static constexpr ResidueError stopped(const budget::BudgetError& refusal) {
    ResidueError e(Kind::Stopped, 0);
    e.stop_ = refusal;
    return e;
  }

  Kind kind() const noexcept { return kind_; }
  // The pole order of PoleOrderTooHigh.
  uint32_t order() const noexcept { return order_; }
  // Whether the input is a rational function too large to convert.
  bool is_too_large() const noexcept { return too_large_; }
  // "E-RESIDUE-001" .. "E-RESIDUE-004"; a stop's own "E-BUDGET-00n".
  std::string_view code() const noexcept;
  // The catalogue's remediation of the code, or its too-large variant.
  std::optional<std::string_view> remediation() const noexcept;
  // Writes "residue: not a rational function of the variable" (or, too
  // large, the code's "too-large" form), "residue: zero denominator",
  // "residue: pole order <m> too high" (m in decimal) or "residue: division
  // by zero during extraction"; the sink's first failure is returned.
  poly::SinkResult fmt(poly::TextSink& sink) const;
  // The text of fmt as a string.
  std::string message() const;
  // The catalogue category: 0 invalid input, 1 mathematical condition, 2
  // unsupported, 3 a resource limit (a stop).
  uint8_t category() const noexcept;
  // The budget refusal of a stopped residue, else null.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

  friend bool operator==(const ResidueError&, const ResidueError&) = default;

 private:
  constexpr ResidueError(Kind k, uint32_t m, bool too_large = false) : kind_(k), order_(m), too_large_(too_large) {}
  Kind kind_;
  uint32_t order_;
  bool too_large_;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace tessaryn::residue

// The codes of the kinds, in the order of the kind enum; a stopped residue
// reports its budget refusal's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::residue::ResidueError::Kind> {
  static constexpr std::string_view codes[] = {"E-RESIDUE-001", "E-RESIDUE-002", "E-RESIDUE-003", "E-RESIDUE-004",
                                               ""};
};

namespace tessaryn::residue {

// The residue of `expr` (a rational function of `var` over Q) at z0;
// Stopped with the budget's refusal when the budget stops the conversion.
std::expected<ExprId, ResidueError> residue(ExprPool& pool, ExprId expr, ExprId var, const GaussRational& z0);

// sum c_k z0^k with a running power.
GaussRational eval_at_point(const RatUniPoly& p, const GaussRational& z0);
// The multiplicity of z0 as a root of D (D non-zero).
uint32_t pole_order(const RatUniPoly& D, const GaussRational& z0);
// The coefficient of (x - z0)^-1 of N / D where z0 is a root of D of
// multiplicity m; nothing when (x - z0)^m does not divide D or a series
// inverse does not exist.
std::optional<GaussRational> laurent_residue(const GaussPoly& N, const GaussPoly& D, const GaussRational& z0,
                                             uint32_t m);
// re + im I: the constant re (when non-zero), then I, -1 * I, or im * I.
ExprId to_expr(const GaussRational& v, ExprPool& pool);

}  // namespace tessaryn::residue
