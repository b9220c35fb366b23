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

#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"

namespace tessaryn::vector {

class VectorError {
 public:
  enum class Kind : uint8_t {
    DiffFailed,             // E-VEC-001 (the differentiation error's text)
    DuplicateCoordinate,    // E-VEC-002 (the symbol's text)
    NotASymbol,             // E-VEC-003 (the expression's text)
    NotOrthogonal,          // E-VEC-004 (positions i, j; the product's text)
    DegenerateScaleFactor,  // E-VEC-005 (position, zero flag; the factor's text)
  };
  static VectorError diff_failed(std::string text) { return VectorError(Kind::DiffFailed, std::move(text)); }
  static VectorError duplicate(std::string name) { return VectorError(Kind::DuplicateCoordinate, std::move(name)); }
  static VectorError not_a_symbol(std::string text) { return VectorError(Kind::NotASymbol, std::move(text)); }
  static VectorError not_orthogonal(uint32_t i, uint32_t j, std::string product) {
    VectorError e(Kind::NotOrthogonal, std::move(product));
    e.i_ = i;
    e.j_ = j;
    return e;
  }
  static VectorError degenerate(uint32_t index, bool zero, std::string factor) {
    VectorError e(Kind::DegenerateScaleFactor, std::move(factor));
    e.i_ = index;
    e.zero_ = zero;
    return e;
  }
  Kind kind() const noexcept { return kind_; }
  std::string_view code() const noexcept;
  std::string message() const;

 private:
  VectorError(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  uint32_t i_ = 0, j_ = 0;
  bool zero_ = false;
};

}  // namespace tessaryn::vector

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::vector::VectorError::Kind> {
  static constexpr std::string_view codes[] = {"E-VEC-001", "E-VEC-002", "E-VEC-003", "E-VEC-004", "E-VEC-005"};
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
  // simplify(h₁·h₂·h₃).
  ExprId jacobian(ExprPool& pool) const;
};

namespace coordinates {
// Three distinct symbols, tested in a fixed order (the first failure wins).
std::expected<void, VectorError> check_symbols(ExprId c1, ExprId c2, ExprId c3, const ExprPool& pool);
ExprId volume_element(const Coordinates& chart, ExprPool& pool);
}  // namespace coordinates

}  // namespace tessaryn::vector
