/*
 * Builds three-dimensional coordinate charts, each made of a label, three coordinate symbols and
 * three scale factors held as expressions in the caller's pool. Every factory passes its symbols
 * through the same check before it returns a chart. The volume element is later derived from the
 * stored scale factors alone.
 */
#include "vector/coordinates.h"

#include "error_catalog/error_catalog.h"
#include "simplify/engine.h"

namespace tessaryn::vector {

namespace coordinates {

// The first failure wins, and the third argument is examined only after the first two are known to
// differ: (x, x, 2) reports the duplicate x, not the non-symbol 2.
std::expected<void, VectorError> check_symbols(ExprId c1, ExprId c2, ExprId c3, const ExprPool& pool) {
  auto is_sym = [&](ExprId c) { return pool.kind(c) == Kind::Symbol; };
  if (!is_sym(c1)) return std::unexpected(VectorError::NotASymbol{to_plain_string(pool, c1)});
  if (!is_sym(c2)) return std::unexpected(VectorError::NotASymbol{to_plain_string(pool, c2)});
  if (c1 == c2) return std::unexpected(VectorError::DuplicateCoordinate{to_plain_string(pool, c1)});
  if (!is_sym(c3)) return std::unexpected(VectorError::NotASymbol{to_plain_string(pool, c3)});
  if (c1 == c3) return std::unexpected(VectorError::DuplicateCoordinate{to_plain_string(pool, c1)});
  if (c2 == c3) return std::unexpected(VectorError::DuplicateCoordinate{to_plain_string(pool, c2)});
  return {};
}

// Multiplies the three factors and simplifies; for a spherical chart 1 * r * (r sin theta) amounts
// to r^2 sin theta. An error from the simplifier is passed on as a VectorError.
std::expected<ExprId, VectorError> volume_element(const Coordinates& chart, ExprPool& pool) {
  auto r = rules::simplified_or_stop(
      pool.mul({chart.scale_factors[0], chart.scale_factors[1], chart.scale_factors[2]}), pool);
  if (!r) return std::unexpected(VectorError(std::move(r.error())));
  return *r;
}

}  // namespace coordinates

namespace {
std::expected<Coordinates, VectorError> make(std::string_view label, ExprId a, ExprId b, ExprId c,
                                             std::array<ExprId, 3> h, const ExprPool& pool) {
  if (auto ok = coordinates::check_symbols(a, b, c, pool); !ok) return std::unexpected(ok.error());
  return Coordinates{std::string(label), {a, b, c}, h};
}
}  // namespace

std::expected<Coordinates, VectorError> Coordinates::cartesian(ExprId x, ExprId y, ExprId z, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1);
  return make("cartesian", x, y, z, {one, one, one}, pool);
}

// A step in phi sweeps an arc of radius rho, hence the middle factor.
std::expected<Coordinates, VectorError> Coordinates::cylindrical(ExprId rho, ExprId phi, ExprId z, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1);
  return make("cylindrical", rho, phi, z, {one, rho, one}, pool);
}

std::expected<Coordinates, VectorError> Coordinates::spherical(ExprId r, ExprId theta, ExprId phi, ExprPool& pool) {
  // Checked before h3 is built, so rejected arguments add no sine or product to the pool.
  if (auto ok = coordinates::check_symbols(r, theta, phi, pool); !ok) return std::unexpected(ok.error());
  const ExprId one = pool.integer_i32(1);
  // The factor makes theta the polar angle from the axis and phi the azimuth; swapping them
  // changes the geometry.
  const ExprId h3 = pool.mul({r, pool.func("sin", {theta})});
  return Coordinates{"spherical", {r, theta, phi}, {one, r, h3}};
}

// Looks at the scale factors, not the label.
bool Coordinates::is_cartesian(const ExprPool& pool) const {
  return pool.is_integer_one(scale_factors[0]) && pool.is_integer_one(scale_factors[1]) &&
         pool.is_integer_one(scale_factors[2]);
}

std::expected<ExprId, VectorError> Coordinates::jacobian(ExprPool& pool) const {
  return coordinates::volume_element(*this, pool);
}

}  // namespace tessaryn::vector
