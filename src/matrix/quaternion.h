// Hamilton quaternions w + x i + y j + z k with expression components, and
// the numeric conversions between rotation matrices and quaternions.
//
// i^2 = j^2 = k^2 = ijk = -1, so ij = k and ji = -k. Composition follows the
// active rotation v -> q v q^-1: q1 * q2 applies q2 first, and the rotation
// matrix of q1 * q2 is the product of the two matrices. Every component a
// result holds has been through the default simplifier once. Operations that
// divide by |q|^2 first prove it non-zero with the zero test and refuse
// otherwise (ZeroNorm with the norm's text, decided when it is proved zero).
// Only from_rotation_matrix is numeric: it picks its branch by comparing
// entries, so it evaluates them to doubles first.
//
// All operations are pure functions of their arguments and the pool.
#pragma once

#include <array>
#include <expected>
#include <utility>

#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"

namespace tessaryn {

struct Quaternion {
  ExprId w = 0, x = 0, y = 0, z = 0;

  friend bool operator==(const Quaternion&, const Quaternion&) = default;

  using Vec3 = std::array<ExprId, 3>;

  // (1, 0, 0, 0) with Integer components.
  static Quaternion identity(ExprPool& pool);

  // The operations below simplify what they build; a budget stop of the
  // simplifier is the error, QuaternionError's stop kind carrying the
  // refusal (the first one met).

  // Component-wise sums, simplified.
  static std::expected<Quaternion, QuaternionError> add(const Quaternion& a, const Quaternion& b, ExprPool& pool);
  // Every component times s, simplified.
  static std::expected<Quaternion, QuaternionError> scale(const Quaternion& q, ExprId s, ExprPool& pool);
  // a + (-1) * b.
  static std::expected<Quaternion, QuaternionError> sub(const Quaternion& a, const Quaternion& b, ExprPool& pool);
  // The Hamilton product a * b: each component one sum of four products,
  // simplified once.
  static std::expected<Quaternion, QuaternionError> mul(const Quaternion& a, const Quaternion& b, ExprPool& pool);
  // (w, -x, -y, -z); w is kept as it is.
  static std::expected<Quaternion, QuaternionError> conjugate(const Quaternion& q, ExprPool& pool);
  // w^2 + x^2 + y^2 + z^2, simplified.
  static std::expected<ExprId, QuaternionError> norm_squared(const Quaternion& q, ExprPool& pool);
  // sqrt(|q|^2), simplified; nothing is tested.
  static std::expected<ExprId, QuaternionError> norm(const Quaternion& q, ExprPool& pool);
  // Each component through the simplifier.
  static std::expected<Quaternion, QuaternionError> simplify(const Quaternion& q, ExprPool& pool);

  // |q|^2 once the zero test proves it non-zero.
  static std::expected<ExprId, QuaternionError> checked_norm_squared(const Quaternion& q, ExprPool& pool);
  // conj(q) / |q|^2.
  static std::expected<Quaternion, QuaternionError> inverse(const Quaternion& q, ExprPool& pool);
  // q / |q|.
  static std::expected<Quaternion, QuaternionError> normalize(const Quaternion& q, ExprPool& pool);
  // The vector part of q (0, v) q^-1.
  static std::expected<Vec3, QuaternionError> rotate(const Quaternion& q, const Vec3& v, ExprPool& pool);
  // The unit axis v / |v| and the angle 2 atan2(|v|, w) of the vector part v;
  // IdentityRotation unless |v|^2 is proved non-zero.
  static std::expected<std::pair<Vec3, ExprId>, QuaternionError> to_axis_angle(const Quaternion& q, ExprPool& pool);
  // (cos(angle/2), sin(angle/2) u) for the unit axis u (the axis itself when
  // its squared length is the node 1); ZeroNorm unless that squared length
  // is proved non-zero.
  static std::expected<Quaternion, QuaternionError> from_axis_angle(const Vec3& axis, ExprId angle, ExprPool& pool);
  // The 3x3 matrix R with R v = rotate(q, v), every entry divided by |q|^2,
  // so q need not be a unit quaternion.
  static std::expected<Matrix, QuaternionError> to_rotation_matrix(const Quaternion& q, ExprPool& pool);
  // The unit quaternion of a numeric proper rotation matrix, with 53-bit
  // Float components; NotARotation (texts in the .cpp) for a shape other than
  // 3x3, an entry that is no finite number, columns that are not
  // orthonormal, det R != +1, or a result that does not reproduce R (all
  // within an absolute 1e-9).
  static std::expected<Quaternion, QuaternionError> from_rotation_matrix(const Matrix& m, ExprPool& pool);
  // max |a_k - b_k| over the nine entries.
  static double max_entry_discrepancy(const std::array<double, 9>& a, const std::array<double, 9>& b);
};

namespace quaternion {

// The absolute tolerance of the three checks of from_rotation_matrix.
inline constexpr double kRotationTolerance = 1e-9;

// (w, x, y, z) of a row-major rotation matrix by Shepperd's method: the
// trace branch when the trace is positive, else the branch of the largest
// diagonal entry (strict comparisons, ties go to the later branch). Not
// renormalised; the sign is the branch's.
std::array<double, 4> from_rotation_f64(const std::array<double, 9>& r);
// The row-major rotation matrix of (w, x, y, z), divided by
// w^2 + x^2 + y^2 + z^2 so any non-zero scale gives the same matrix.
std::array<double, 9> rotation_matrix_f64(double w, double x, double y, double z);

}  // namespace quaternion

}  // namespace tessaryn
