// Orthogonal coordinate charts of three-dimensional space: three distinct
// coordinate symbols and their scale factors (Lamé coefficients), the
// standard Cartesian, cylindrical and spherical charts, and the error of the
// vector-calculus code.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"

namespace tessaryn::vector {

// The kinds of a VectorError and their payloads, E-VEC-001 to E-VEC-005 in
// order; Budget is a budget stop (E-BUDGET-00n), passed on unchanged.
struct VectorErrorFields {
  enum class Kind : uint8_t {
    DiffFailed,
    DuplicateCoordinate,
    NotASymbol,
    NotOrthogonal,
    DegenerateScaleFactor,
    Budget,
  };
  // The differentiation error's text.
  using DiffFailed = error_catalog::TextField<struct DiffFailedTag>;
  // The symbol's text.
  using DuplicateCoordinate = error_catalog::TextField<struct DuplicateCoordinateTag>;
  // The expression's text.
  using NotASymbol = error_catalog::TextField<struct NotASymbolTag>;
  struct NotOrthogonal {
    uint32_t i, j;
    std::string product;
    auto fields() const { return std::tie(i, j, product); }
  };
  // Scale factors are numbered from 1 in the message; a factor proved zero
  // has its own sentence.
  struct DegenerateScaleFactor {
    uint32_t index;
    bool zero;
    std::string factor;
    std::string_view form_key() const { return zero ? "zero" : ""; }
    auto fields() const { return std::tuple(index + 1, std::string_view(factor)); }
  };
  using Payload = std::variant<DiffFailed, DuplicateCoordinate, NotASymbol, NotOrthogonal, DegenerateScaleFactor,
                               budget::BudgetError>;
};

class VectorError : public error_catalog::FieldedError<VectorErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The budget stop, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::vector

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::vector::VectorError::Kind> {
  static constexpr std::string_view codes[] = {"E-VEC-001", "E-VEC-002", "E-VEC-003", "E-VEC-004", "E-VEC-005", ""};
};

namespace tessaryn::vector {

struct Coordinates {
  std::string label;
  std::array<ExprId, 3> vars{};
  std::array<ExprId, 3> scale_factors{};

  static std::expected<Coordinates, VectorError> cartesian(ExprId x, ExprId y, ExprId z, ExprPool& pool);
  static std::expected<Coordinates, VectorError> cylindrical(ExprId rho, ExprId phi, ExprId z, ExprPool& pool);
  static std::expected<Coordinates, VectorError> spherical(ExprId r, ExprId theta, ExprId phi, ExprPool& pool);

  // All three scale factors are the Integer 1.
  bool is_cartesian(const ExprPool& pool) const;
  // simplify(h₁·h₂·h₃), or the simplifier's budget stop as VectorError's
  // stop kind.
  std::expected<ExprId, VectorError> jacobian(ExprPool& pool) const;
};

namespace coordinates {
// Three distinct symbols, tested in a fixed order (the first failure wins).
std::expected<void, VectorError> check_symbols(ExprId c1, ExprId c2, ExprId c3, const ExprPool& pool);
std::expected<ExprId, VectorError> volume_element(const Coordinates& chart, ExprPool& pool);
}  // namespace coordinates

}  // namespace tessaryn::vector
