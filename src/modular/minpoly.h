// The minimal polynomial of a square matrix of expressions: the divisor of
// least degree of the characteristic polynomial that annihilates the matrix.
//
// The characteristic polynomial (in a fresh variable) is cleared of
// denominators and factored over the integers; the products of its
// irreducible factors up to their multiplicities are the candidates, tried
// in ascending degree (stably, in enumeration order), each evaluated at the
// matrix through the pool and its entries decided by the zero test. Only
// products that contain every irreducible factor are tried: every factor of
// the characteristic polynomial divides the minimal polynomial (they have
// the same roots), so the others cannot annihilate. The number of candidates
// is admitted by the budget (a step-growth admission) and the budget is
// polled before every candidate; the powers of the matrix are built once and
// shared by all candidates.
//
// The characteristic polynomial and the zero test are the linear-algebra
// code's; this routine takes them as callables. For matrices of rational
// numbers, `rational_charpoly` (FLINT) and `exact_zero_test` serve.
//
// A budget stop anywhere in the computation (a poll, a refused admission, a
// stopped conversion, factorisation or product, or a characteristic
// polynomial callback that answered a stop) is the error
// MinpolyError::Kind::Stopped carrying the refusal, never another kind.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "poly/errors.h"
#include "poly/unipoly.h"

namespace tessaryn::modular {

class MinpolyError {
 public:
  enum class Kind : uint8_t {
    NotSquare,        // E-LINALG-001: not square, or no characteristic polynomial
    MatrixOperation,  // E-LINALG-002: a product failed, or no candidate annihilates
    CharPoly,         // E-LINALG-004: carries the conversion error
    Factor,           // E-LINALG-005: carries the factorisation error
    Undecided,        // E-LINALG-007: an entry the zero test could not decide
    Stopped,          // the budget stop, with its refusal's own code
  };
  static MinpolyError not_square() { return MinpolyError(Kind::NotSquare); }
  static MinpolyError matrix_operation() { return MinpolyError(Kind::MatrixOperation); }
  static MinpolyError char_poly(poly::ConversionError e) {
    MinpolyError out(Kind::CharPoly);
    out.conversion_ = std::move(e);
    return out;
  }
  static MinpolyError factor(poly::FactorError e) {
    MinpolyError out(Kind::Factor);
    out.factor_ = e;
    return out;
  }
  // `detail` is the plain text of the simplified entry.
  static MinpolyError undecided(std::string detail) {
    MinpolyError out(Kind::Undecided);
    out.detail_ = std::move(detail);
    return out;
  }
  // The budget stopped the computation with `refusal` (also recorded in the
  // thread's pending slot, unless one is there already).
  static MinpolyError stopped(const budget::BudgetError& refusal) {
    budget::record_refusal(refusal);
    MinpolyError out(Kind::Stopped);
    out.stop_ = refusal;
    return out;
  }

  Kind kind() const noexcept { return kind_; }
  std::string_view code() const noexcept;
  const std::optional<poly::ConversionError>& conversion() const noexcept { return conversion_; }
  const std::optional<poly::FactorError>& factor_error() const noexcept { return factor_; }
  const std::string& detail() const noexcept { return detail_; }
  // The refusal of Stopped; nullptr for every other kind.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

 private:
  explicit MinpolyError(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<poly::ConversionError> conversion_;
  std::optional<poly::FactorError> factor_;
  std::string detail_;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace tessaryn::modular

// The codes of the kinds, in the order of the kind enum; a stop reports its
// refusal's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::modular::MinpolyError::Kind> {
  static constexpr std::string_view codes[] = {"E-LINALG-001", "E-LINALG-002", "E-LINALG-004", "E-LINALG-005",
                                               "E-LINALG-007", ""};
};

namespace tessaryn::modular {

// (det(lambda I - M) simplified, lambda), nothing when it cannot be
// computed, or the refusal of a budget stop met while computing it.
using CheckedCharPoly = std::expected<std::optional<std::pair<ExprId, ExprId>>, budget::BudgetError>;
using CharPolyFn = std::function<CheckedCharPoly(const Matrix&, ExprPool&)>;
enum class Verdict : uint8_t { Zero = 0, NonZero = 1, Undecided = 2 };
// The verdict on an expression, or the refusal of a budget stop the zero
// test met.
using CheckedVerdict = std::expected<Verdict, budget::BudgetError>;
using ZeroTestFn = std::function<CheckedVerdict(ExprPool&, ExprId)>;

// (the minimal polynomial as a simplified expression, its variable lambda).
std::expected<std::pair<ExprId, ExprId>, MinpolyError> minimal_polynomial(const Matrix& m, ExprPool& pool,
                                                                          const CharPolyFn& charpoly,
                                                                          const ZeroTestFn& zero_test);

// The expression of q in `var`: the Integer c0, then simplified products
// c_i * var and c_i * var^i, joined by one sum that is simplified again; the
// first stop of those simplifications as the error value.
std::expected<ExprId, budget::BudgetError> to_expr_simplified(const poly::UniPoly& q, ExprId var, ExprPool& pool);

// The characteristic polynomial of a square matrix whose entries are all
// Integer or Rational nodes, in a fresh symbol "__eigen_lambda_<k>" (k from
// a process-wide counter); nothing for any other entry, the refusal (also
// recorded) when the budget stopped FLINT's computation.
CheckedCharPoly rational_charpoly(const Matrix& m, ExprPool& pool);
// Zero and NonZero for numbers, Undecided for anything else.
Verdict exact_zero_test(ExprPool& pool, ExprId expr);

}  // namespace tessaryn::modular
